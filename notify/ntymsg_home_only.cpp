#include "ntymsg_home_only.h"

#include <string.h>

#include "resource.h"

CNtyMsg_Home_Only::CNtyMsg_Home_Only(CMyService* pService) : m_pService(pService) {
  m_szText[0] = 0;
  m_szSoftKey[0] = 0;
  memset(&m_dlg, 0, sizeof(m_dlg));
}

CNtyMsg_Home_Only::~CNtyMsg_Home_Only() {
  // The bubble goes before the icon it shows.
  Remove();
  if (m_nd.hicon != NULL) DestroyIcon(m_nd.hicon);
  m_nd.hicon = NULL;
}

void CNtyMsg_Home_Only::Setup() {
  const HINSTANCE hInstance = m_pService->GetInstance();
  IsSmartphone(&m_dlg.bSmartphone);
  m_strTitle.Load(hInstance, IDS_HOMEONLY_TITLE);
  if (m_dlg.bSmartphone) return;
  m_nd.pszTitle = m_strTitle;
  if (m_nd.hicon != NULL) DestroyIcon(m_nd.hicon);
  m_nd.hicon =
      static_cast<HICON>(LoadImageW(hInstance, MAKEINTRESOURCEW(IDI_MIP_ERROR), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  LoadStringW(hInstance, IDS_SK_DISMISS, m_szSoftKey, ARRAYSIZE(m_szSoftKey));
  m_nd.grfFlags = SHNF_CRITICAL | SHNF_FORCEMESSAGE;
  CreateSink(hInstance, m_pService->GetWnd());
}

void CNtyMsg_Home_Only::ShowFromRadio(LPVOID pvNotice) {
  CNtyMsg_Home_Only* pNotice = static_cast<CNtyMsg_Home_Only*>(pvNotice);
  if (pNotice == NULL || pNotice->m_pService->GetShowHomeOnly() == 0) return;
  // Setup is what loads the title; before it the notice has neither texts nor a sink.
  if (pNotice->m_strTitle.IsNull()) return;
  pNotice->Show();
}

void CNtyMsg_Home_Only::Show() {
  const HINSTANCE hInstance = m_pService->GetInstance();
  WCHAR szText[kNetTextChars];
  if (LoadStringW(hInstance, IDS_HOMEONLY_TEXT, szText, ARRAYSIZE(szText)) <= 0) szText[0] = 0;

  if (!m_dlg.bSmartphone) {
    WCHAR szBody[kNetBodyChars];
    FormatStatusBody(szBody, szText);
    SetHTML(szBody);
    m_nd.rgskn[0].pszTitle = m_szSoftKey;
    m_nd.rgskn[0].skc.wpCmd = kCommandDismiss;
    m_nd.rgskn[0].skc.grfFlags = 0;
    m_nd.csDuration = kNetDurationS;
    Add();
    return;
  }

  m_dlg.uMenuId = IDR_MENU_DISMISS;
  lstrcpynW(m_szText, szText, ARRAYSIZE(m_szText));
  MessageBeep(MB_ICONQUESTION);
  RunNetNoticeDialog(&m_dlg, hInstance, IDD_STATUS_NOTICE, m_pService->GetWnd(),
                     NoticeDialogStaticProc<CNtyMsg_Home_Only>, reinterpret_cast<LPARAM>(this), TRUE);
}

INT_PTR CNtyMsg_Home_Only::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    NoticeDialogInit(&m_dlg, hDlg, m_strTitle);
    SetDlgItemTextW(hDlg, IDC_STATUS_TEXT, m_szText);
    NoticeDialogStartTimer(&m_dlg);
    return 0;
  }
  return NetNoticeDialogProc(&m_dlg, FALSE, hDlg, uMsg, wParam, lParam);
}
