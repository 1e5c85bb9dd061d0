// The two passes the SMS worker threads run: ask the user about each failed message, or
// tell the user that it cannot be sent, and act on the answer.
#include <string.h>

#include "myril.h"
#include "ntymsg_sms_unablesend.h"
#include "ntymsg_sms_useroption.h"
#include "smsretry.h"

namespace {

constexpr DWORD kKindRetry = 0;
constexpr DWORD kKindDigitalService = 1;
constexpr DWORD kKindDeliveryFailed = 2;
constexpr DWORD kAnswerYes = 1;
constexpr DWORD kAnswerNo = 2;
constexpr DWORD kAnswerOK = 3;
constexpr DWORD kAnswerAcknowledged = 1;
constexpr DWORD kRetriesBeforeUnable = 3;

BOOL IsDigitalServiceCause(DWORD dwCauseCode) { return dwCauseCode == 0x8005 || dwCauseCode == 0x8007; }

// The answer protocol: a Pocket PC's Show returns with the bubble up and the answer comes
// through the event, which stays set from the answer (or from a bubble that could not be
// added) until this wait; a Smartphone's returns with the answer.
// A stop (hStop, when there is one) ends the wait too: the caller then leaves the record as
// it is, whatever answer a closed dialog left behind.
template <class NOTICE>
DWORD AwaitAnswer(NOTICE* pNotice, HANDLE hStop) {
  if (!pNotice->GetSmartphone()) {
    const HANDLE rghWait[2] = {pNotice->GetAnswerEvent(), hStop};
    WaitForMultipleObjects(hStop != NULL ? 2 : 1, rghWait, FALSE, INFINITE);
  }
  return pNotice->GetAnswer();
}

struct SUMMARY {
  WCHAR szRecipient[CSmsRetry::kRecipientChars];
  WCHAR szExcerpt[CSmsRetry::kExcerptChars];
};

}  // namespace

void CSmsRetry::SetStopEvent(HANDLE hStop) { m_hStop = hStop; }

BOOL CSmsRetry::IsStopping() const { return m_hStop != NULL && WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0; }

void CSmsRetry::SetNotices(CNtyMsg_SMS_UserOption* pUserOption, CNtyMsg_SMS_UnableSend* pUnableSend) {
  m_pUserOption = pUserOption;
  m_pUnableSend = pUnableSend;
}

BOOL CSmsRetry::RunSendFailPass() {
  CSmsRetryWalk walk;
  if (!walk.Begin(*m_pDb)) return FALSE;
  // A read that yields the record just handled again would ask about it for ever.
  CEOID oidHandled = 0;
  SMSRETRY_ENTRY entry;
  while (!IsStopping() && walk.Next(&entry)) {
    if (entry.oid == oidHandled) break;
    oidHandled = entry.oid;
    OnSendFailRecord(&walk, entry);
  }
  return TRUE;
}

BOOL CSmsRetry::RunUnableSendPass() {
  CSmsRetryWalk walk;
  if (!walk.Begin(*m_pDb)) return FALSE;
  SMSRETRY_ENTRY entry;
  while (!IsStopping() && walk.Next(&entry)) OnUnableSendRecord(&walk, entry);
  return TRUE;
}

void CSmsRetry::OnSendFailRecord(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry) {
  DWORD dwKind;
  if (entry.dwErrorClass == kSmsClassTemporary && entry.dwRetryCount < kRetriesBeforeUnable)
    dwKind = kKindRetry;
  else if (entry.dwErrorClass == kSmsClassPermanent && entry.dwRetryCount == 0)
    dwKind = IsDigitalServiceCause(entry.dwCauseCode) ? kKindDigitalService : kKindDeliveryFailed;
  else
    return;
  if (m_pUserOption == NULL) return;

  SUMMARY summary;
  memset(&summary, 0, sizeof(summary));
  GetMessageSummary(entry.cbMessage, entry.pbMessage, summary.szRecipient, summary.szExcerpt);
  m_pUserOption->Show(dwKind, entry.dwErrorClass, entry.dwCauseCode, summary.szRecipient, summary.szExcerpt);
  const DWORD dwAnswer = AwaitAnswer(m_pUserOption, m_hStop);
  if (IsStopping()) return;

  if (dwAnswer == kAnswerNo) {
    DeleteRecordOf(pWalk, entry.oid);
  } else if (dwKind == kKindRetry) {
    if (dwAnswer == kAnswerYes) ResendRecord(entry);
  } else if (dwAnswer == kAnswerYes || dwAnswer == kAnswerOK) {
    // m_bInService is one 32-bit value written by the phone event logic: read as it stands.
    const BOOL bInService = m_pRil != NULL && m_pRil->m_bInService;
    if (dwAnswer == kAnswerYes && bInService && IsDigitalServiceAvailable())
      ResendRecord(entry);
    else
      SetToldOf(pWalk, entry.oid);
  }
}

void CSmsRetry::OnUnableSendRecord(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry) {
  if (entry.dwErrorClass != kSmsClassTemporary || entry.dwRetryCount < kRetriesBeforeUnable) return;
  if (m_pUnableSend == NULL) return;

  SUMMARY summary;
  memset(&summary, 0, sizeof(summary));
  GetMessageSummary(entry.cbMessage, entry.pbMessage, summary.szRecipient, summary.szExcerpt);
  m_pUnableSend->Show(kSmsClassTemporary, entry.dwCauseCode, summary.szRecipient, summary.szExcerpt);
  const DWORD dwAnswer = AwaitAnswer(m_pUnableSend, m_hStop);
  if (!IsStopping() && dwAnswer == kAnswerAcknowledged) DeleteRecordOf(pWalk, entry.oid);
}

// The pass's changes take the change lock for the write and flush only, so that an
// update's find-and-write is never split by them; never across the user's wait.
void CSmsRetry::DeleteRecordOf(CSmsRetryWalk* pWalk, CEOID oid) {
  EnterCriticalSection(&m_csChange);
  pWalk->Db().DeleteRecord(oid);
  pWalk->Db().Flush();
  LeaveCriticalSection(&m_csChange);
}

void CSmsRetry::SetToldOf(CSmsRetryWalk* pWalk, CEOID oid) {
  CEPROPVAL prop;
  memset(&prop, 0, sizeof(prop));
  prop.propid = CSmsRetryDb::kPropRetries;
  prop.val.ulVal = 1;
  EnterCriticalSection(&m_csChange);
  // A record deleted meanwhile makes the write fail: nothing is left to mark.
  if (CeWriteRecordProps(pWalk->Db().GetHandle(), oid, 1, &prop) == 0) GetLastError();
  pWalk->Db().Flush();
  LeaveCriticalSection(&m_csChange);
}

void CSmsRetry::ResendRecord(const SMSRETRY_ENTRY& entry) {
  // Only a whole radio message goes to the radio; the outcome is left to a later report.
  RILMESSAGE message;
  if (entry.pbMessage == NULL || entry.cbMessage != sizeof(message.rgbData)) return;
  memcpy(message.rgbData, entry.pbMessage, sizeof(message.rgbData));
  SendStoredMessage(&message);
}
