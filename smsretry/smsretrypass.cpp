// The two passes the SMS worker threads run: ask the user about each failed message, or
// tell the user that it cannot be sent, and act on the answer.
#include <string.h>

#include "hal_log.h"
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

// On a Pocket PC the answer comes back through the event: a notice whose event could not
// be made can ask, but never hear the answer.
template <class NOTICE>
BOOL CanHearAnswer(NOTICE* pNotice) {
  return pNotice->GetSmartphone() || pNotice->GetAnswerEvent() != NULL;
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
  // The workers run a pass at each wake: a change acknowledged but not yet durable is made
  // so here at the latest.
  RetryOwedFlush();
  CSmsRetryWalk walk(m_dwMaxWalkRecords);
  if (!walk.Begin(*m_pDb)) return FALSE;
  // A read that yields the record just handled again would ask about it for ever.
  CEOID oidHandled = 0;
  SMSRETRY_ENTRY entry;
  while (!IsStopping() && walk.Next(&entry)) {
    if (entry.oid == oidHandled) break;
    oidHandled = entry.oid;
    OnSendFailRecord(&walk, entry);
  }
  LogWalkEnd(TEXT("RunSendFailPass"), walk);
  return TRUE;
}

BOOL CSmsRetry::RunUnableSendPass() {
  RetryOwedFlush();
  CSmsRetryWalk walk(m_dwMaxWalkRecords);
  if (!walk.Begin(*m_pDb)) return FALSE;
  SMSRETRY_ENTRY entry;
  while (!IsStopping() && walk.Next(&entry)) OnUnableSendRecord(&walk, entry);
  LogWalkEnd(TEXT("RunUnableSendPass"), walk);
  return TRUE;
}

// A walk that stopped short left records unread; at the bound every later walk stops
// there too, and the store refuses its updates and success reports until records go.
void CSmsRetry::LogWalkEnd(LPCWSTR pszPass, const CSmsRetryWalk& walk) {
  if (walk.GetError() == 0 || m_pLog == NULL) return;
  m_pLog->Printf(TEXT("CSmsRetry::%s(), walk stopped, dwError=0x%x, dwMaxRecords=%u."), pszPass, walk.GetError(),
                 m_dwMaxWalkRecords);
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
  if (!CanHearAnswer(m_pUserOption)) {
    // Left as it is, unasked: an answer that cannot come back would be read stale.
    if (m_pLog != NULL)
      m_pLog->Printf(TEXT("CSmsRetry::RunSendFailPass(), no answer event, dwMsgId=0x%x."), entry.dwMsgId);
    return;
  }

  SUMMARY summary;
  memset(&summary, 0, sizeof(summary));
  GetMessageSummary(entry.cbMessage, entry.pbMessage, summary.szRecipient, summary.szExcerpt);
  m_pUserOption->Show(dwKind, entry.dwErrorClass, entry.dwCauseCode, summary.szRecipient, summary.szExcerpt);
  const DWORD dwAnswer = AwaitAnswer(m_pUserOption, m_hStop);
  if (IsStopping()) return;

  if (dwAnswer == kAnswerNo) {
    DeleteRecordOf(pWalk, entry);
  } else if (dwKind == kKindRetry) {
    if (dwAnswer == kAnswerYes) ResendRecord(pWalk, entry);
  } else if (dwAnswer == kAnswerYes || dwAnswer == kAnswerOK) {
    // m_bInService is one 32-bit value written by the phone event logic: read as it stands.
    const BOOL bInService = m_pRil != NULL && m_pRil->m_bInService;
    if (dwAnswer == kAnswerYes && bInService && IsDigitalServiceAvailable())
      ResendRecord(pWalk, entry);
    else
      SetToldOf(pWalk, entry);
  }
}

void CSmsRetry::OnUnableSendRecord(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry) {
  if (entry.dwErrorClass != kSmsClassTemporary || entry.dwRetryCount < kRetriesBeforeUnable) return;
  if (m_pUnableSend == NULL) return;
  if (!CanHearAnswer(m_pUnableSend)) {
    if (m_pLog != NULL)
      m_pLog->Printf(TEXT("CSmsRetry::RunUnableSendPass(), no answer event, dwMsgId=0x%x."), entry.dwMsgId);
    return;
  }

  SUMMARY summary;
  memset(&summary, 0, sizeof(summary));
  GetMessageSummary(entry.cbMessage, entry.pbMessage, summary.szRecipient, summary.szExcerpt);
  m_pUnableSend->Show(kSmsClassTemporary, entry.dwCauseCode, summary.szRecipient, summary.szExcerpt);
  const DWORD dwAnswer = AwaitAnswer(m_pUnableSend, m_hStop);
  if (!IsStopping() && dwAnswer == kAnswerAcknowledged) DeleteRecordOf(pWalk, entry);
}

// The user answered about the copy read before the wait; meanwhile a success report may
// have deleted the record (the message went after all), and a report may have added
// another with its identifier. Only the record shown is acted on.
BOOL CSmsRetry::IsStillStored(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry) {
  if (CSmsRetryWalk::StillStored(pWalk->Db(), entry)) return TRUE;
  if (m_pLog != NULL)
    m_pLog->Printf(TEXT("CSmsRetry::OnAnswer(), record gone, oid=0x%x, dwMsgId=0x%x, dwError=0x%x."), entry.oid,
                   entry.dwMsgId, GetLastError());
  return FALSE;
}

// The pass's changes take the change lock for the look, the write and the flush only, so
// that an update's find-and-write is never split by them, and no report's change comes
// between the look and the write; never across the user's wait.
void CSmsRetry::DeleteRecordOf(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry) {
  EnterCriticalSection(&m_csChange);
  if (IsStillStored(pWalk, entry)) {
    pWalk->Db().DeleteRecord(entry.oid);
    FlushChange(pWalk->Db());
  }
  LeaveCriticalSection(&m_csChange);
}

void CSmsRetry::SetToldOf(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry) {
  CEPROPVAL prop;
  memset(&prop, 0, sizeof(prop));
  prop.propid = CSmsRetryDb::kPropRetries;
  prop.val.ulVal = 1;
  EnterCriticalSection(&m_csChange);
  // The registration-time pass deletes without the lock: a write onto a record it took
  // meanwhile fails, and there is nothing left to mark.
  if (IsStillStored(pWalk, entry) && CeWriteRecordProps(pWalk->Db().GetHandle(), entry.oid, 1, &prop) != 0)
    FlushChange(pWalk->Db());
  LeaveCriticalSection(&m_csChange);
}

void CSmsRetry::ResendRecord(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry) {
  // Only a whole radio message goes to the radio; the outcome is left to a later report.
  RILMESSAGE message;
  if (entry.pbMessage == NULL || entry.cbMessage != sizeof(message.rgbData)) return;
  memcpy(message.rgbData, entry.pbMessage, sizeof(message.rgbData));
  // Not under the lock: the radio's wait must not hold up the reports.
  if (!IsStillStored(pWalk, entry)) return;
  SendStoredMessage(&message);
}
