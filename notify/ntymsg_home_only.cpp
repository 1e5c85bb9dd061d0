#include "ntymsg_home_only.h"

#include "resource.h"

CNtyMsg_Home_Only::CNtyMsg_Home_Only(CMyService* pService) : CNetStatusNotice(pService) {}

void CNtyMsg_Home_Only::Setup() { SetupStatus(IDS_HOMEONLY_TITLE); }

void CNtyMsg_Home_Only::ShowFromRadio(LPVOID pvNotice) {
  CNtyMsg_Home_Only* pNotice = static_cast<CNtyMsg_Home_Only*>(pvNotice);
  if (pNotice == NULL || pNotice->m_pService->GetShowHomeOnly() == 0) return;
  // Before its set-up the notice has neither texts nor a sink.
  if (!pNotice->IsSetUp()) return;
  pNotice->Show();
}

void CNtyMsg_Home_Only::Show() {
  WCHAR szText[kNetTextChars];
  if (LoadStringW(m_pService->GetInstance(), IDS_HOMEONLY_TEXT, szText, ARRAYSIZE(szText)) <= 0) szText[0] = 0;
  ShowStatus(szText, kCommandDismiss, NoticeDialogStaticProc<CNtyMsg_Home_Only>, TRUE);
}

INT_PTR CNtyMsg_Home_Only::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // FALSE keeps the dialog open when it loses the foreground; its timer brings it back.
  return StatusDialogProc(hDlg, uMsg, wParam, lParam, FALSE);
}
