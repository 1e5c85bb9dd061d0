#include "ntymsg_sms_unablesend.h"

#include <string.h>

#include "errorobj.h"
#include "myservice.h"
#include "resource.h"
#include "smscodes.h"

namespace {

// Windows hands out one event object per name. With the name that CNtyMsg_SMS_UserOption uses, an
// answer to either notice could release a wait on the other.
const WCHAR kEventName[] = TEXT("SMSRetry_Wait_Unable_Send_Event");
const WORD kCmdAcknowledged = 1005;
const DWORD kAnswerAcknowledged = 1;

}  // namespace

CNtyMsg_SMS_UnableSend::CNtyMsg_SMS_UnableSend(CMyService* pService)
    : m_pService(pService), m_hAnswerEvent(NULL), m_dwAnswer(0), m_bSetUp(FALSE) {
  memset(m_szPrompt, 0, sizeof(m_szPrompt));
  memset(m_szErrorClassLabel, 0, sizeof(m_szErrorClassLabel));
  memset(m_szCauseCodeLabel, 0, sizeof(m_szCauseCodeLabel));
  memset(m_szOK, 0, sizeof(m_szOK));
  memset(&m_dlg, 0, sizeof(m_dlg));
  memset(&m_dlgTexts, 0, sizeof(m_dlgTexts));
}

CNtyMsg_SMS_UnableSend::~CNtyMsg_SMS_UnableSend() {
  if (m_hAnswerEvent != NULL) CloseHandle(m_hAnswerEvent);
}

void CNtyMsg_SMS_UnableSend::Setup() {
  HINSTANCE hInstance = m_pService->GetInstance();
  IsSmartphone(&m_dlg.bSmartphone);
  try {
    m_strTitle.Load(hInstance, IDS_SMSRETRY_TITLE);
  } catch (const CError&) {
    // Without memory for it the title stays as it was.
  }
  if (!m_dlg.bSmartphone) {
    m_nd.pszTitle = m_strTitle;
    SetIcon(hInstance, IDI_SMS_NOTICE);
  }
  LoadText(hInstance, IDS_SMSRETRY_UNABLE_SEND, m_szPrompt, kSmsTextChars);
  LoadText(hInstance, IDS_LABEL_ERROR_CLASS, m_szErrorClassLabel, kSmsTextChars);
  LoadText(hInstance, IDS_LABEL_CAUSE_CODE, m_szCauseCodeLabel, kSmsTextChars);
  if (!m_dlg.bSmartphone) LoadText(hInstance, IDS_SK_OK, m_szOK, kSoftKeyChars);
  if (m_hAnswerEvent == NULL) m_hAnswerEvent = CreateEventW(NULL, FALSE, FALSE, kEventName);
  if (!m_dlg.bSmartphone) CreateSink(hInstance, m_pService->GetWnd());
  m_bSetUp = TRUE;
}

// The answer is written before the event is set, since the waiting caller may read it as soon as
// it wakes.
void CNtyMsg_SMS_UnableSend::Unanswered() {
  m_dwAnswer = 0;
  if (m_hAnswerEvent != NULL) SetEvent(m_hAnswerEvent);
}

void CNtyMsg_SMS_UnableSend::Show(DWORD dwErrorClass, DWORD dwCauseCode, LPCWSTR pszRecipient, LPCWSTR pszMessage) {
  // No texts yet, or on a Pocket PC no event to bring the acknowledgement back.
  if (!m_bSetUp || (!m_dlg.bSmartphone && m_hAnswerEvent == NULL)) {
    Unanswered();
    return;
  }
  HINSTANCE hInstance = m_pService->GetInstance();
  const BOOL bShort = m_pService->GetSMSRetryType() == 1;
  if (pszRecipient == NULL) pszRecipient = TEXT("");
  if (pszMessage == NULL) pszMessage = TEXT("");

  WCHAR szClassText[kSmsTextChars];
  WCHAR szCauseText[kSmsTextChars];
  LoadCodeText(hInstance, g_rgErrorClassTexts, g_cErrorClassTexts, dwErrorClass, szClassText, kSmsTextChars);
  LoadCodeText(hInstance, g_rgCauseCodeTexts, g_cCauseCodeTexts, dwCauseCode, szCauseText, kSmsTextChars);

  if (!m_dlg.bSmartphone) {
    WCHAR szBody[kSmsBodyChars];
    ComposeSmsBody(szBody, bShort, pszRecipient, pszMessage, m_szErrorClassLabel, szClassText, m_szCauseCodeLabel,
                   szCauseText, m_szPrompt);
    Sleep(kSmsShowDelayMs);
    // Composed and added in one hold of the record's lock.
    CRecordLock lock(this);
    try {
      SetHTML(szBody);
    } catch (const CError&) {
      Unanswered();
      return;
    }
    m_nd.csDuration = kSmsDurationSec;
    SetSoftKey(0, m_szOK, kCmdAcknowledged, NOTIF_SOFTKEY_FLAGS_DISMISS);
    SetSoftKey(1, NULL, 0, NOTIF_SOFTKEY_FLAGS_DISMISS);
    // Cleared before the bubble is up: a press from then on is the one answer the wait
    // sees, and no earlier one is.
    m_dwAnswer = 0;
    ResetEvent(m_hAnswerEvent);
    if (Add() != S_OK) Unanswered();
    return;
  }

  m_dlg.uMenuId = IDR_MENU_OK;
  FillSmsDialogTexts(&m_dlgTexts, pszRecipient, pszMessage, m_szErrorClassLabel, szClassText, m_szCauseCodeLabel,
                     szCauseText, m_szPrompt);
  Sleep(kSmsShowDelayMs);
  // A dialog that ends without a press (the service stops) answers nothing.
  m_dwAnswer = 0;
  RunSmsDialog(&m_dlg, hInstance, m_pService->GetWnd(), NoticeDialogStaticProc<CNtyMsg_SMS_UnableSend>,
               reinterpret_cast<LPARAM>(this));
}

LRESULT CNtyMsg_SMS_UnableSend::OnSinkMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_COMMAND && LOWORD(wParam) == kCmdAcknowledged) {
    m_dwAnswer = kAnswerAcknowledged;
    // Stored first, then set (not pulsed): it stays set until the caller's wait takes it.
    if (m_hAnswerEvent != NULL) SetEvent(m_hAnswerEvent);
    return 0;
  }
  return BB_CNotificationCallBack::OnSinkMessage(hWnd, uMsg, wParam, lParam);
}

INT_PTR CNtyMsg_SMS_UnableSend::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      NoticeDialogInit(&m_dlg, hDlg, m_strTitle);
      SetSmsDialogTexts(hDlg, &m_dlgTexts, m_pService->GetSMSRetryType() == 1);
      NoticeDialogStartTimer(&m_dlg);
      return 0;
    }
    case WM_TIMER:
      BringBack(hDlg);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        // Cancelling counts as acknowledging too, because the report has just one answer. It is
        // stored before WM_CLOSE is sent; a WM_CLOSE from elsewhere leaves the 0 that Show set.
        case IDOK:
        case IDCANCEL:
        case IDM_OK:
          m_dwAnswer = kAnswerAcknowledged;
          SendMessageW(hDlg, WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
      return 0;
    case WM_CLOSE:
      NoticeDialogClose(&m_dlg);
      return 0;
    default:
      return DefWindowProcW(hDlg, uMsg, wParam, lParam);
  }
}
