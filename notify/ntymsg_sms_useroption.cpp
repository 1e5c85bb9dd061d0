#include "ntymsg_sms_useroption.h"

#include <string.h>

#include "errorobj.h"
#include "myservice.h"
#include "resource.h"
#include "smscodes.h"

namespace {

const WCHAR kEventName[] = TEXT("SMSRetry_Wait_User_Option_Event");
const WCHAR kSmsProgram[] = TEXT("Pellicar.exe");

// Indexed by the kind passed to Show, so the order is fixed: 0 retry, 1 digital service, 2
// delivery failed. Setup loads the prompts into m_rgszPrompt in the same order.
const UINT kPromptIds[CNtyMsg_SMS_UserOption::kKinds] = {IDS_SMSRETRY_PROMPT_RETRY, IDS_SMSRETRY_PROMPT_DIGITAL,
                                                         IDS_SMSRETRY_PROMPT_FAILED};
const DWORD kKindDeliveryFailed = 2;

// Commands of the sink: the bubble's soft keys, and the SMS program's start from elsewhere.
const WORD kCmdStartSmsProgram = 1001;
const WORD kCmdYes = 1002;
const WORD kCmdNo = 1003;
const WORD kCmdOk = 1004;
// The plain notice's key: it only takes the bubble away.
const WORD kCmdPlainDismiss = 1009;

// These are the numbers that GetAnswer returns. 0 is kept for "no answer", so a new reply needs
// another nonzero value.
const DWORD kAnswerYes = 1;
const DWORD kAnswerNo = 2;
const DWORD kAnswerOk = 3;

const LONG kRecipientFontHeight = 18;
const COLORREF kRecipientColour = RGB(0, 0, 255);
const COLORREF kSeparatorColour = RGB(170, 170, 170);

}  // namespace

CNtyMsg_SMS_UserOption::CNtyMsg_SMS_UserOption(CMyService* pService)
    : m_pService(pService),
      m_hAnswerEvent(NULL),
      m_dwAnswer(0),
      m_bSetUp(FALSE),
      m_hWndRecipient(NULL),
      m_hWndSeparator(NULL),
      m_hFontRecipient(NULL) {
  memset(m_rgszPrompt, 0, sizeof(m_rgszPrompt));
  memset(m_szErrorClassLabel, 0, sizeof(m_szErrorClassLabel));
  memset(m_szCauseCodeLabel, 0, sizeof(m_szCauseCodeLabel));
  memset(m_szOK, 0, sizeof(m_szOK));
  memset(m_szYes, 0, sizeof(m_szYes));
  memset(m_szNo, 0, sizeof(m_szNo));
  memset(m_szDismiss, 0, sizeof(m_szDismiss));
  memset(&m_dlg, 0, sizeof(m_dlg));
  memset(&m_dlgTexts, 0, sizeof(m_dlgTexts));
}

// Only the event is released here; the recipient's font is deleted by Show once its dialog has
// ended.
CNtyMsg_SMS_UserOption::~CNtyMsg_SMS_UserOption() {
  if (m_hAnswerEvent != NULL) CloseHandle(m_hAnswerEvent);
}

void CNtyMsg_SMS_UserOption::Setup() {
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
  for (int i = 0; i < kKinds; i++) LoadText(hInstance, kPromptIds[i], m_rgszPrompt[i], kSmsTextChars);
  LoadText(hInstance, IDS_LABEL_ERROR_CLASS, m_szErrorClassLabel, kSmsTextChars);
  LoadText(hInstance, IDS_LABEL_CAUSE_CODE, m_szCauseCodeLabel, kSmsTextChars);
  if (!m_dlg.bSmartphone) {
    LoadText(hInstance, IDS_SK_OK, m_szOK, kSoftKeyChars);
    LoadText(hInstance, IDS_SK_YES, m_szYes, kSoftKeyChars);
    LoadText(hInstance, IDS_SK_NO, m_szNo, kSoftKeyChars);
  }
  // ShowPlain adds a bubble on either platform.
  LoadText(hInstance, IDS_SK_DISMISS, m_szDismiss, kSoftKeyChars);
  if (m_hAnswerEvent == NULL) m_hAnswerEvent = CreateEventW(NULL, FALSE, FALSE, kEventName);
  if (!m_dlg.bSmartphone) CreateSink(hInstance, m_pService->GetWnd());
  m_bSetUp = TRUE;
}

// The answer is stored before the event is set; the other way round, the woken caller could read
// the previous question's reply.
void CNtyMsg_SMS_UserOption::Unanswered() {
  m_dwAnswer = 0;
  if (m_hAnswerEvent != NULL) SetEvent(m_hAnswerEvent);
}

void CNtyMsg_SMS_UserOption::Show(DWORD dwKind, DWORD dwErrorClass, DWORD dwCauseCode, LPCWSTR pszRecipient,
                                  LPCWSTR pszMessage) {
  // No such question, no texts yet, or on a Pocket PC no event to bring an answer back:
  // nothing to ask, and nothing the passes could act on.
  if (dwKind >= static_cast<DWORD>(kKinds) || !m_bSetUp || (!m_dlg.bSmartphone && m_hAnswerEvent == NULL)) {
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
                   szCauseText, m_rgszPrompt[dwKind]);
    Sleep(kSmsShowDelayMs);
    // The record is composed and added in one hold of its lock: a plain notice shown
    // meanwhile from another thread comes wholly before or wholly after this question.
    CRecordLock lock(this);
    try {
      SetHTML(szBody);
    } catch (const CError&) {
      Unanswered();
      return;
    }
    m_nd.csDuration = kSmsDurationSec;
    if (dwKind == kKindDeliveryFailed) {
      SetSoftKey(0, m_szOK, kCmdOk, NOTIF_SOFTKEY_FLAGS_DISMISS);
      // Hidden, and with no command: an earlier question's "No" must not answer this one.
      SetSoftKey(1, TEXT(""), 0, NOTIF_SOFTKEY_FLAGS_DISMISS);
    } else {
      SetSoftKey(0, m_szYes, kCmdYes, NOTIF_SOFTKEY_FLAGS_DISMISS);
      SetSoftKey(1, m_szNo, kCmdNo, NOTIF_SOFTKEY_FLAGS_DISMISS);
    }
    // Cleared before the bubble is up, so that a press from then on, before or after the
    // caller begins to wait, is the one answer the wait sees, and no earlier answer is.
    m_dwAnswer = 0;
    ResetEvent(m_hAnswerEvent);
    if (Add() != S_OK) Unanswered();
    return;
  }

  m_dlg.uMenuId = dwKind == kKindDeliveryFailed ? IDR_MENU_OK : IDR_MENU_YESNO;
  FillSmsDialogTexts(&m_dlgTexts, pszRecipient, pszMessage, m_szErrorClassLabel, szClassText, m_szCauseCodeLabel,
                     szCauseText, m_rgszPrompt[dwKind]);
  Sleep(kSmsShowDelayMs);
  // A dialog that ends without a press (the service stops) answers nothing.
  m_dwAnswer = 0;
  RunSmsDialog(&m_dlg, hInstance, m_pService->GetWnd(), NoticeDialogStaticProc<CNtyMsg_SMS_UserOption>,
               reinterpret_cast<LPARAM>(this));
  if (m_hFontRecipient != NULL) {
    DeleteObject(m_hFontRecipient);
    m_hFontRecipient = NULL;
  }
}

void CNtyMsg_SMS_UserOption::ShowPlain() {
  if (!m_bSetUp) return;  // no question can have been asked yet
  WCHAR szText[kSmsTextChars];
  WCHAR szBody[kSmsBodyChars];
  LoadText(m_pService->GetInstance(), IDS_SMSRETRY_PLAIN, szText, kSmsTextChars);
  wsprintfW(szBody, g_szPlainBody, szText);
  CRecordLock lock(this);
  try {
    SetHTML(szBody);
    // Its own key: the question's Yes and No must not stay on a bubble that no longer asks.
    SetSoftKey(0, m_szDismiss, kCmdPlainDismiss, NOTIF_SOFTKEY_FLAGS_DISMISS);
    SetSoftKey(1, NULL, 0, NOTIF_SOFTKEY_FLAGS_DISMISS);
    Add();
  } catch (const CError&) {
    // Without memory for the body the question cannot stay up answerable either.
    Remove();
  }
  // The question it replaced ends unanswered: a worker waiting on it wakes and leaves
  // the message as it is.
  Unanswered();
}

LRESULT CNtyMsg_SMS_UserOption::OnSinkMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg != WM_COMMAND) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  switch (LOWORD(wParam)) {
    case kCmdStartSmsProgram: {
      PROCESS_INFORMATION pi;
      memset(&pi, 0, sizeof(pi));
      // Not waited for; a program that cannot start is left at that.
      if (CreateProcessW(kSmsProgram, NULL, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &pi)) {
        if (pi.hThread != NULL) CloseHandle(pi.hThread);
        if (pi.hProcess != NULL) CloseHandle(pi.hProcess);
      }
      return 0;
    }
    case kCmdYes:
      m_dwAnswer = kAnswerYes;
      break;
    case kCmdNo:
      m_dwAnswer = kAnswerNo;
      break;
    case kCmdOk:
      m_dwAnswer = kAnswerOk;
      break;
    case kCmdPlainDismiss:
      return 0;  // the shell has taken the bubble away; there was nothing to answer
    default:
      return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
  // Stored first, then set (not pulsed): it stays set until the caller's wait takes it.
  if (m_hAnswerEvent != NULL) SetEvent(m_hAnswerEvent);
  return 0;
}

INT_PTR CNtyMsg_SMS_UserOption::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      NoticeDialogInit(&m_dlg, hDlg, m_strTitle);
      SetSmsDialogTexts(hDlg, &m_dlgTexts, m_pService->GetSMSRetryType() == 1);
      // Both handles are kept so that WM_CTLCOLORSTATIC can tell these controls from the other
      // static ones.
      m_hWndRecipient = GetDlgItem(hDlg, IDC_ADDRESS);
      m_hWndSeparator = GetDlgItem(hDlg, IDC_SEPARATOR);
      LOGFONTW lf;
      memset(&lf, 0, sizeof(lf));
      // The system font supplies the remaining attributes; only height and weight are replaced. If
      // the new font cannot be made, the control keeps the one it has.
      GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(lf), &lf);
      lf.lfHeight = kRecipientFontHeight;
      lf.lfWeight = FW_BOLD;
      if (m_hFontRecipient != NULL) DeleteObject(m_hFontRecipient);
      m_hFontRecipient = CreateFontIndirectW(&lf);
      if (m_hFontRecipient != NULL && m_hWndRecipient != NULL) {
        SendMessageW(m_hWndRecipient, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFontRecipient), TRUE);
      }
      NoticeDialogStartTimer(&m_dlg);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC hdc = reinterpret_cast<HDC>(wParam);
      HWND hWndControl = reinterpret_cast<HWND>(lParam);
      // The NULL tests matter when the dialog has no such control: its stored handle is then NULL
      // and must not match.
      if (hWndControl != NULL && hWndControl == m_hWndRecipient) SetTextColor(hdc, kRecipientColour);
      if (hWndControl != NULL && hWndControl == m_hWndSeparator) SetTextColor(hdc, kSeparatorColour);
      return 1;
    }
    case WM_TIMER:
      SetForegroundWindow(hDlg);
      return 0;
    case WM_COMMAND:
      // IDOK counts as Yes and IDCANCEL as No; the OK answer comes from IDM_OK alone. Other
      // commands return at once and leave the dialog open.
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDM_YES:
          m_dwAnswer = kAnswerYes;
          break;
        case IDCANCEL:
        case IDM_NO:
          m_dwAnswer = kAnswerNo;
          break;
        case IDM_OK:
          m_dwAnswer = kAnswerOk;
          break;
        default:
          return 0;
      }
      // Sent after the answer is stored, because closing lets Show return and the caller read it.
      SendMessageW(hDlg, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      NoticeDialogClose(&m_dlg);
      return 0;
    default:
      return DefWindowProcW(hDlg, uMsg, wParam, lParam);
  }
}
