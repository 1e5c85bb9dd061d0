#include "ntymsg_mip_error.h"

#include <string.h>

#include "errorobj.h"
#include "regkey.h"
#include "resource.h"
#include "settings.h"

CNtyMsg_MIP_Error::CNtyMsg_MIP_Error(CMyService* pService) : m_pService(pService), m_bSetUp(FALSE) {
  m_szLabel[0] = 0;
  m_szSoftKey[0] = 0;
  memset(&m_dlg, 0, sizeof(m_dlg));
  m_szErrorCodeLine[0] = 0;
  m_szConfigText[0] = 0;
}

void CNtyMsg_MIP_Error::Setup() {
  const HINSTANCE hInstance = m_pService->GetInstance();
  IsSmartphone(&m_dlg.bSmartphone);
  try {
    m_strTitle.Load(hInstance, IDS_MIP_TITLE);
  } catch (const CError&) {
    return;  // left not set up: a bubble titled with the window class is worse than none
  }
  if (!m_dlg.bSmartphone) {
    m_nd.pszTitle = m_strTitle;
    SetIcon(hInstance, IDI_MIP_ERROR);
  }
  LoadStringW(hInstance, IDS_LABEL_ERROR_CODE, m_szLabel, ARRAYSIZE(m_szLabel));
  if (!m_dlg.bSmartphone) {
    LoadStringW(hInstance, IDS_SK_DISMISS, m_szSoftKey, ARRAYSIZE(m_szSoftKey));
    m_nd.grfFlags = SHNF_CRITICAL | SHNF_FORCEMESSAGE;
    CreateSink(hInstance, m_pService->GetWnd());
  }
  m_bSetUp = TRUE;
}

void CNtyMsg_MIP_Error::Show(BOOL bShow, DWORD dwCode) {
  WCHAR szText[kNetTextChars];
  if (!ReadConfiguredText(kszRegDataFailCode, dwCode, szText)) return;

  WCHAR szCode[16];
  wsprintfW(szCode, TEXT("%d"), static_cast<int>(dwCode));
  CRegKey state;
  // Other components read the last code; a failure to record it does not stop the notice.
  if (state.Create(TEXT("Software\\State\\Talvorin")) == ERROR_SUCCESS) state.SetString(TEXT("CurrErrorCode"), szCode);
  state.Close();

  if (!bShow || !m_bSetUp) return;

  if (!m_dlg.bSmartphone) {
    WCHAR szBody[kNetBodyChars];
    FormatDataCallBody(szBody, m_szLabel, dwCode, szText);
    CRecordLock lock(this);
    try {
      SetHTML(szBody);
    } catch (const CError&) {
      return;  // nothing shown, and nothing thrown into the radio's thread
    }
    SetSoftKey(0, m_szSoftKey, kCommandDismiss, NOTIF_SOFTKEY_FLAGS_DISMISS);
    m_nd.csDuration = kNetDurationS;
    Add();
    return;
  }

  m_dlg.uMenuId = IDR_MENU_DISMISS;
  // Wide enough for the longest label and code; the line keeps what its member holds.
  WCHAR szLine[kNetTextChars + 16];
  wsprintfW(szLine, TEXT("%s %d"), m_szLabel, static_cast<int>(dwCode));
  lstrcpynW(m_szErrorCodeLine, szLine, ARRAYSIZE(m_szErrorCodeLine));
  lstrcpynW(m_szConfigText, szText, ARRAYSIZE(m_szConfigText));
  RunNetNoticeDialog(&m_dlg, m_pService->GetInstance(), IDD_MIP_ERROR, m_pService->GetWnd(),
                     NoticeDialogStaticProc<CNtyMsg_MIP_Error>, reinterpret_cast<LPARAM>(this), FALSE);
}

INT_PTR CNtyMsg_MIP_Error::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    NoticeDialogInit(&m_dlg, hDlg, m_strTitle);
    // SetSmsDialogTexts uses these two control ids for the error class and cause lines; here they
    // take the code line and the configured text.
    SetDlgItemTextW(hDlg, IDC_ERROR_CLASS, m_szErrorCodeLine);
    SetDlgItemTextW(hDlg, IDC_CAUSE_CODE, m_szConfigText);
    NoticeDialogStartTimer(&m_dlg);
    return 0;
  }
  return NetNoticeDialogProc(&m_dlg, m_pService->GetAutoDisableMIPError() != 0, hDlg, uMsg, wParam, lParam);
}
