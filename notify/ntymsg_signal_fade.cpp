/*
 * Picks the text for a reason code, a configured one before a built-in one, and passes it to the
 * base class for display under the title that Setup gave it.
 */
#include "ntymsg_signal_fade.h"

#include "resource.h"
#include "settings.h"

const CNtyMsg_Signal_Fade::REASON CNtyMsg_Signal_Fade::s_rgReasons[2] = {
    {1, IDS_FADE_CALL_IS_LOST},
    {2, IDS_FADE_CALL_WAS_LOST},
};

CNtyMsg_Signal_Fade::CNtyMsg_Signal_Fade(CMyService* pService) : CNetStatusNotice(pService) {}

void CNtyMsg_Signal_Fade::Setup() { SetupStatus(IDS_FADE_TITLE); }

void CNtyMsg_Signal_Fade::Show(DWORD dwReason) {
  WCHAR szText[kNetTextChars];
  if (!ReadConfiguredText(kszRegSignalFadeAlert, dwReason, szText)) {
    const REASON* pReason = NULL;
    for (size_t i = 0; i < ARRAYSIZE(s_rgReasons) && pReason == NULL; ++i)
      if (s_rgReasons[i].dwReason == dwReason) pReason = &s_rgReasons[i];
    if (pReason == NULL) return;
    // A known reason whose string cannot be loaded goes on with an empty text; an unknown one, say
    // 3, has already returned.
    if (LoadStringW(m_pService->GetInstance(), pReason->uIdText, szText, ARRAYSIZE(szText)) <= 0) szText[0] = 0;
  }

  ShowStatus(szText, kCommandDismiss, NoticeDialogStaticProc<CNtyMsg_Signal_Fade>, FALSE);
}

INT_PTR CNtyMsg_Signal_Fade::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return StatusDialogProc(hDlg, uMsg, wParam, lParam, m_pService->GetAutoDisableSignalFade() != 0);
}
