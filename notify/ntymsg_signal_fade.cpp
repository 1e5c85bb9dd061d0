#include "ntymsg_signal_fade.h"

#include <string.h>

#include "resource.h"

const CNtyMsg_Signal_Fade::REASON CNtyMsg_Signal_Fade::s_rgReasons[2] = {
    {1, IDS_FADE_CALL_IS_LOST},
    {2, IDS_FADE_CALL_WAS_LOST},
};

CNtyMsg_Signal_Fade::CNtyMsg_Signal_Fade(CMyService* pService) : m_pService(pService) {
  m_szText[0] = 0;
  m_szSoftKey[0] = 0;
  memset(&m_dlg, 0, sizeof(m_dlg));
}

CNtyMsg_Signal_Fade::~CNtyMsg_Signal_Fade() {
  // The bubble goes before the icon it shows.
  Remove();
  if (m_nd.hicon != NULL) DestroyIcon(m_nd.hicon);
  m_nd.hicon = NULL;
}

void CNtyMsg_Signal_Fade::Setup() {
  const HINSTANCE hInstance = m_pService->GetInstance();
  IsSmartphone(&m_dlg.bSmartphone);
  m_strTitle.Load(hInstance, IDS_FADE_TITLE);
  if (m_dlg.bSmartphone) return;
  m_nd.pszTitle = m_strTitle;
  if (m_nd.hicon != NULL) DestroyIcon(m_nd.hicon);
  m_nd.hicon =
      static_cast<HICON>(LoadImageW(hInstance, MAKEINTRESOURCEW(IDI_MIP_ERROR), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  LoadStringW(hInstance, IDS_SK_DISMISS, m_szSoftKey, ARRAYSIZE(m_szSoftKey));
  m_nd.grfFlags = SHNF_CRITICAL | SHNF_FORCEMESSAGE;
  CreateSink(hInstance, m_pService->GetWnd());
}

void CNtyMsg_Signal_Fade::Show(DWORD dwReason) {
  const HINSTANCE hInstance = m_pService->GetInstance();
  WCHAR szText[kNetTextChars];
  if (!ReadConfiguredText(TEXT("SignalFadeAlert"), dwReason, szText)) {
    const REASON* pReason = NULL;
    for (size_t i = 0; i < ARRAYSIZE(s_rgReasons) && pReason == NULL; ++i)
      if (s_rgReasons[i].dwReason == dwReason) pReason = &s_rgReasons[i];
    if (pReason == NULL) return;
    if (LoadStringW(hInstance, pReason->uIdText, szText, ARRAYSIZE(szText)) <= 0) szText[0] = 0;
  }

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
                     NoticeDialogStaticProc<CNtyMsg_Signal_Fade>, reinterpret_cast<LPARAM>(this), FALSE);
}

INT_PTR CNtyMsg_Signal_Fade::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    NoticeDialogInit(&m_dlg, hDlg, m_strTitle);
    SetDlgItemTextW(hDlg, IDC_STATUS_TEXT, m_szText);
    NoticeDialogStartTimer(&m_dlg);
    return 0;
  }
  return NetNoticeDialogProc(&m_dlg, m_pService->GetAutoDisableSignalFade() != 0, hDlg, uMsg, wParam, lParam);
}
