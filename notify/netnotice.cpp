#include "netnotice.h"

#include <string.h>

#include "errorobj.h"
#include "myservice.h"
#include "regkey.h"
#include "resource.h"

namespace {

const WCHAR kDataCallBody[] = TEXT("<html><body><form method=\"POST\" action=>%s%d<br>%s</body></html>");
const WCHAR kStatusBody[] = TEXT("<html><body><form method=\"POST\" action=>%s</body></html>");

// Generous for a format with every text empty: the markup and at most 11 digits.
constexpr int kProbeChars = 2 * kNetBodyChars;

// CutText walks back over these to find the '&' of an entity that a cut has split. ';' is left
// out, so a finished entity stops the walk at once and is kept.
bool IsEntityChar(WCHAR ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '#';
}

}  // namespace

BOOL ReadConfiguredText(LPCWSTR pszSubKey, DWORD dwName, LPWSTR pszText) {
  pszText[0] = 0;
  WCHAR szPath[MAX_PATH];
  wsprintfW(szPath, TEXT("%s\\%s\\%s"), TEXT("Services"), TEXT("Talvorin"), pszSubKey);
  CRegKey key;
  if (key.Open(szPath) != ERROR_SUCCESS) return FALSE;
  WCHAR szName[16];
  // Signed: code 0xFFFFFFFF looks up the value named -1. The longest name has 11 characters, which
  // 16 hold.
  wsprintfW(szName, TEXT("%d"), static_cast<int>(dwName));
  const BOOL bFound = key.QueryString(szName, pszText, kNetTextChars);
  key.Close();
  return bFound;
}

void CutText(LPWSTR pszCut, LPCWSTR pszText, int cchKeep) {
  int cch = lstrlenW(pszText);
  if (cchKeep < 0) cchKeep = 0;
  if (cch > cchKeep) {
    cch = cchKeep;
    // An open '<' would swallow the markup after it as the tag's attributes.
    int iOpen = -1;
    // Ends with the index of the last '<' that no '>' follows within the kept part, or -1.
    for (int i = 0; i < cch; ++i) {
      if (pszText[i] == '<') iOpen = i;
      if (pszText[i] == '>') iOpen = -1;
    }
    if (iOpen >= 0) cch = iOpen;
    // "&am" would read as text, not as the character the configuration meant.
    int iAmp = cch;
    while (iAmp > 0 && IsEntityChar(pszText[iAmp - 1])) --iAmp;
    // "a &amp; b" kept to 5 is "a &am": the walk stops at index 3, finds '&' before it and leaves
    // "a ".
    if (iAmp > 0 && pszText[iAmp - 1] == '&') cch = iAmp - 1;
    if (cch > 0 && pszText[cch - 1] >= 0xD800 && pszText[cch - 1] <= 0xDBFF) --cch;
  }
  lstrcpynW(pszCut, pszText, cch + 1);
}

void FormatDataCallBody(LPWSTR pszBody, LPCWSTR pszLabel, DWORD dwCode, LPCWSTR pszText) {
  const int iCode = static_cast<int>(dwCode);
  WCHAR szProbe[kProbeChars];
  // Formatting with empty texts measures markup and digits: 58 plus 2 for code 33, so 259 - 60 =
  // 199 remain. The label is served first; one of 20 leaves 179 for the text.
  int cchRoom = kNetBodyChars - 1 - wsprintfW(szProbe, kDataCallBody, TEXT(""), iCode, TEXT(""));
  WCHAR szLabel[kNetBodyChars];
  CutText(szLabel, pszLabel, cchRoom);
  cchRoom -= lstrlenW(szLabel);
  WCHAR szText[kNetBodyChars];
  CutText(szText, pszText, cchRoom);
  wsprintfW(pszBody, kDataCallBody, szLabel, iCode, szText);
}

void FormatStatusBody(LPWSTR pszBody, LPCWSTR pszText) {
  WCHAR szProbe[kProbeChars];
  // The markup takes 54 characters, so 205 remain for the text.
  const int cchRoom = kNetBodyChars - 1 - wsprintfW(szProbe, kStatusBody, TEXT(""));
  WCHAR szText[kNetBodyChars];
  CutText(szText, pszText, cchRoom);
  wsprintfW(pszBody, kStatusBody, szText);
}

INT_PTR NetNoticeDialogProc(NOTICE_DIALOG* pDlg, BOOL bCloseWhenInactive, HWND hDlg, UINT uMsg, WPARAM wParam,
                            LPARAM lParam) {
  switch (uMsg) {
    case WM_TIMER:
      BringBack(hDlg);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDM_DISMISS:
          // Comes back through the dialog's own procedure, so the keys end in the same WM_CLOSE
          // case as a lost activation or a service stop.
          SendMessageW(hDlg, WM_CLOSE, 0, 0);
          break;
      }
      return 0;
    case WM_ACTIVATE:
      // Posted: the window that takes the foreground finishes its activation first.
      if (LOWORD(wParam) == WA_INACTIVE && bCloseWhenInactive) PostMessageW(hDlg, WM_CLOSE, 0, 0);
      break;
    case WM_CLOSE:
      NoticeDialogClose(pDlg);
      return 0;
  }
  return DefWindowProcW(hDlg, uMsg, wParam, lParam);
}

void RunNetNoticeDialog(NOTICE_DIALOG* pDlg, HINSTANCE hInstance, UINT uTemplate, HWND hWndOwner, DLGPROC pfnStatic,
                        LPARAM lParam, BOOL bHandBackAlways) {
  // Has to be read before the modal dialog takes the foreground.
  const HWND hWndBefore = GetForegroundWindow();
  RunNoticeDialog(pDlg, hInstance, uTemplate, hWndOwner, pfnStatic, lParam);
  // Nothing was in front before (the home screen): there is nothing to give back.
  if (hWndBefore == NULL) return;
  if (bHandBackAlways || GetForegroundWindow() == hWndOwner) BringBack(hWndBefore);
}

CNetStatusNotice::CNetStatusNotice(CMyService* pService) : m_pService(pService), m_bSetUp(FALSE) {
  m_szText[0] = 0;
  m_szSoftKey[0] = 0;
  memset(&m_dlg, 0, sizeof(m_dlg));
}

void CNetStatusNotice::SetupStatus(UINT uTitleId) {
  const HINSTANCE hInstance = m_pService->GetInstance();
  IsSmartphone(&m_dlg.bSmartphone);
  try {
    m_strTitle.Load(hInstance, uTitleId);
  } catch (const CError&) {
    return;  // left not set up: a bubble titled with the window class is worse than none
  }
  if (!m_dlg.bSmartphone) {
    m_nd.pszTitle = m_strTitle;
    SetIcon(hInstance, IDI_MIP_ERROR);
    LoadStringW(hInstance, IDS_SK_DISMISS, m_szSoftKey, ARRAYSIZE(m_szSoftKey));
    m_nd.grfFlags = SHNF_CRITICAL | SHNF_FORCEMESSAGE;
    CreateSink(hInstance, m_pService->GetWnd());
  }
  m_bSetUp = TRUE;
}

void CNetStatusNotice::ShowStatus(LPCWSTR pszText, WORD wCmd, DLGPROC pfnStatic, BOOL bHandBackAlways) {
  // Before its set-up the notice has neither title, key nor sink.
  if (!m_bSetUp) return;
  if (!m_dlg.bSmartphone) {
    WCHAR szBody[kNetBodyChars];
    FormatStatusBody(szBody, pszText);
    CRecordLock lock(this);
    try {
      SetHTML(szBody);
    } catch (const CError&) {
      return;  // without memory for the body there is nothing to show
    }
    SetSoftKey(0, m_szSoftKey, wCmd, NOTIF_SOFTKEY_FLAGS_DISMISS);
    m_nd.csDuration = kNetDurationS;
    Add();
    return;
  }
  m_dlg.uMenuId = IDR_MENU_DISMISS;
  lstrcpynW(m_szText, pszText, ARRAYSIZE(m_szText));
  MessageBeep(MB_ICONQUESTION);
  RunNetNoticeDialog(&m_dlg, m_pService->GetInstance(), IDD_STATUS_NOTICE, m_pService->GetWnd(), pfnStatic,
                     reinterpret_cast<LPARAM>(this), bHandBackAlways);
}

INT_PTR CNetStatusNotice::StatusDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           BOOL bCloseWhenInactive) {
  if (uMsg == WM_INITDIALOG) {
    NoticeDialogInit(&m_dlg, hDlg, m_strTitle);
    SetDlgItemTextW(hDlg, IDC_STATUS_TEXT, m_szText);
    // Only after NoticeDialogInit, which stores the window the timer needs and resets uTimerId.
    NoticeDialogStartTimer(&m_dlg);
    return 0;
  }
  return NetNoticeDialogProc(&m_dlg, bCloseWhenInactive, hDlg, uMsg, wParam, lParam);
}
