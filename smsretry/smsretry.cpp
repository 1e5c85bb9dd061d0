#include "smsretry.h"

#include <string.h>

#include "hal_log.h"
#include "myril.h"
#include "smsretrywalk.h"

namespace {

// What a further failure leaves in a stored record's retry count, by the class reported:
// a temporary failure counts the temporary failures after the first; a permanent one
// starts at 0 (the user is still to be told) only after temporary ones, else at 1.
const DWORD kIncrement = 0xFFFFFFFF;
struct UPDATE_RULE {
  DWORD dwReportedClass;
  DWORD dwRetriesAfterTemporary;  // when the stored record's class is 2 (kIncrement: count + 1)
  DWORD dwRetriesAfterOther;      // when it is any other class
};
const UPDATE_RULE kUpdateRules[] = {
    {kSmsClassTemporary, kIncrement, 0},
    {kSmsClassPermanent, 0, 1},
};

const UPDATE_RULE* FindUpdateRule(DWORD dwErrorClass) {
  for (size_t i = 0; i < ARRAYSIZE(kUpdateRules); ++i)
    if (kUpdateRules[i].dwReportedClass == dwErrorClass) return &kUpdateRules[i];
  return NULL;
}

DWORD RetriesAfter(const UPDATE_RULE& rule, const SMSRETRY_ENTRY& stored) {
  const DWORD dwRule =
      stored.dwErrorClass == kSmsClassTemporary ? rule.dwRetriesAfterTemporary : rule.dwRetriesAfterOther;
  if (dwRule != kIncrement) return dwRule;
  // Saturates: wrapping to 0 would make a message that ran out of retries new again.
  return stored.dwRetryCount == 0xFFFFFFFF ? stored.dwRetryCount : stored.dwRetryCount + 1;
}

CEPROPVAL Ui4(CEPROPID propid, DWORD dwValue) {
  CEPROPVAL prop;
  memset(&prop, 0, sizeof(prop));
  prop.propid = propid;
  prop.val.ulVal = dwValue;
  return prop;
}

// The first record of the walk with the identifier. FALSE with the reason in *pdwError:
// ERROR_NOT_FOUND when the walk ended without one, or the read's failure.
BOOL FindFirst(CSmsRetryWalk* pWalk, DWORD dwMsgId, SMSRETRY_ENTRY* pEntry, DWORD* pdwError) {
  while (pWalk->Next(pEntry))
    if (pEntry->dwMsgId == dwMsgId) return TRUE;
  *pdwError = pWalk->GetError() != 0 ? pWalk->GetError() : ERROR_NOT_FOUND;
  return FALSE;
}

struct UPDATE_CHANGE {
  const UPDATE_RULE* pRule;
  DWORD dwErrorClass;
  DWORD dwCauseCode;
};

BOOL WriteUpdate(CSmsRetryDb& db, const SMSRETRY_ENTRY& stored, const void* pvContext) {
  const UPDATE_CHANGE* pChange = static_cast<const UPDATE_CHANGE*>(pvContext);
  CEPROPVAL props[3] = {
      Ui4(CSmsRetryDb::kPropRetries, RetriesAfter(*pChange->pRule, stored)),
      Ui4(CSmsRetryDb::kPropClass, pChange->dwErrorClass),
      Ui4(CSmsRetryDb::kPropCause, pChange->dwCauseCode),
  };
  // A record deleted meanwhile by a walk that did not take the lock (a pass) makes this
  // write fail: ChangeFirst tells that from a write that failed on the record.
  return CeWriteRecordProps(db.GetHandle(), stored.oid, ARRAYSIZE(props), props) != 0;
}

BOOL Delete(CSmsRetryDb& db, const SMSRETRY_ENTRY& stored, const void*) { return db.DeleteRecord(stored.oid); }

}  // namespace

CSmsRetry::CSmsRetry(CSmsRetryDb* pDb, CMyRil* pRil, DWORD dwMaxWalkRecords)
    : m_pDb(pDb),
      m_pRil(pRil),
      m_dwMaxWalkRecords(dwMaxWalkRecords),
      m_pUserOption(NULL),
      m_pUnableSend(NULL),
      m_hStop(NULL),
      m_pLog(NULL),
      m_bFlushOwed(FALSE) {
  InitializeCriticalSection(&m_csChange);
}

CSmsRetry::~CSmsRetry() {
  m_pDb->CloseDatabase();
  DeleteCriticalSection(&m_csChange);
}

BOOL CSmsRetry::OpenStore() { return m_pDb->CreateAndOpen(); }

BOOL CSmsRetry::AddRecord(const SmsRetryRecord* pRecord) {
  if (pRecord == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller's buffer may be unaligned; the copy is also what the blob points into.
  SmsRetryRecord record;
  memcpy(&record, pRecord, sizeof(record));
  return Add(record);
}

BOOL CSmsRetry::Add(const SmsRetryRecord& record) {
  SYSTEMTIME stNow;
  GetLocalTime(&stNow);
  CEPROPVAL props[6];
  memset(props, 0, sizeof(props));
  props[0].propid = CSmsRetryDb::kPropStamp;
  if (!SystemTimeToFileTime(&stNow, &props[0].val.filetime)) return FALSE;
  props[1] = Ui4(CSmsRetryDb::kPropMsgId, record.dwMsgId);
  props[2] = Ui4(CSmsRetryDb::kPropClass, record.dwErrorClass);
  props[3] = Ui4(CSmsRetryDb::kPropCause, record.dwCauseCode);
  props[4].propid = CSmsRetryDb::kPropMessage;
  props[4].val.blob.dwCount = sizeof(record.rmMessage);
  props[4].val.blob.lpb = const_cast<BYTE*>(record.rmMessage.rgbData);
  props[5] = Ui4(CSmsRetryDb::kPropRetries, 0);

  if (CeWriteRecordProps(m_pDb->GetHandle(), 0, ARRAYSIZE(props), props) == 0) return FALSE;
  // The record is written: a flush that fails now does not make the add fail, or the
  // report would be made, and added, again.
  FlushChange(*m_pDb);
  return TRUE;
}

BOOL CSmsRetry::ChangeFirst(DWORD dwMsgId, PFN_CHANGE pfnChange, const void* pvContext, BOOL bGoneIsDone,
                            BOOL* pbNoneToChange) {
  BOOL bDone = FALSE;
  BOOL bNoneToChange = FALSE;
  DWORD dwError = 0;
  // Two changes of one message cannot both read it before either writes.
  EnterCriticalSection(&m_csChange);
  CSmsRetryWalk walk(m_dwMaxWalkRecords);
  if (!walk.Begin(*m_pDb, FALSE)) {
    dwError = GetLastError();
  } else {
    SMSRETRY_ENTRY stored;
    if (FindFirst(&walk, dwMsgId, &stored, &dwError)) {
      bDone = pfnChange(walk.Db(), stored, pvContext);
      if (bDone) {
        FlushChange(walk.Db());
      } else {
        dwError = GetLastError();
        // A pass that takes no lock (the registration-time pass) may have deleted it since
        // the read. Only then is there no record to change; a write that failed on the
        // record means the report is in store already.
        if (!CSmsRetryWalk::StillStored(walk.Db(), stored) && GetLastError() == ERROR_NOT_FOUND) {
          if (bGoneIsDone) {
            bDone = TRUE;
          } else {
            bNoneToChange = TRUE;
            dwError = ERROR_NOT_FOUND;
          }
        }
      }
    } else {
      bNoneToChange = dwError == ERROR_NOT_FOUND;
    }
  }
  walk.End();
  LeaveCriticalSection(&m_csChange);
  if (pbNoneToChange != NULL) *pbNoneToChange = bNoneToChange;
  if (!bDone) SetLastError(dwError);
  return bDone;
}

void CSmsRetry::SetLog(HAL_CLog* pLog) { m_pLog = pLog; }

void CSmsRetry::FlushChange(CSmsRetryDb& db) {
  EnterCriticalSection(&m_csChange);
  if (db.Flush()) {
    // This flush wrote what an earlier one owed as well.
    if (m_bFlushOwed && m_pLog != NULL) m_pLog->Printf(TEXT("CSmsRetry::RetryFlush(), dwError=0x0."));
    m_bFlushOwed = FALSE;
  } else {
    const DWORD dwError = GetLastError();
    m_bFlushOwed = TRUE;
    if (m_pLog != NULL) m_pLog->Printf(TEXT("CSmsRetry::Flush(), failed, dwError=0x%x."), dwError);
  }
  LeaveCriticalSection(&m_csChange);
}

void CSmsRetry::RetryOwedFlush() {
  EnterCriticalSection(&m_csChange);
  if (m_bFlushOwed) {
    const BOOL bFlushed = m_pDb->Flush();
    const DWORD dwError = bFlushed ? 0 : GetLastError();
    m_bFlushOwed = !bFlushed;
    if (m_pLog != NULL) m_pLog->Printf(TEXT("CSmsRetry::RetryFlush(), dwError=0x%x."), dwError);
  }
  LeaveCriticalSection(&m_csChange);
}

BOOL CSmsRetry::UpdateById(DWORD dwMsgId, DWORD dwErrorClass, DWORD dwCauseCode) {
  return Update(dwMsgId, dwErrorClass, dwCauseCode, NULL);
}

BOOL CSmsRetry::Update(DWORD dwMsgId, DWORD dwErrorClass, DWORD dwCauseCode, BOOL* pbNoneToChange) {
  const UPDATE_RULE* pRule = FindUpdateRule(dwErrorClass);
  // Identifier 0 names no message, and only classes 2 and 3 change a record: the report
  // is for a new record then.
  if (dwMsgId == 0 || pRule == NULL) {
    if (pbNoneToChange != NULL) *pbNoneToChange = TRUE;
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }

  const UPDATE_CHANGE change = {pRule, dwErrorClass, dwCauseCode};
  return ChangeFirst(dwMsgId, WriteUpdate, &change, FALSE, pbNoneToChange);
}

BOOL CSmsRetry::DeleteById(DWORD dwMsgId) { return ChangeFirst(dwMsgId, Delete, NULL, TRUE, NULL); }

BOOL CSmsRetry::StoreReport(const SmsRetryRecord* pRecord) {
  if (pRecord == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SmsRetryRecord record;
  memcpy(&record, pRecord, sizeof(record));
  // One lock over the find and the add: two first reports of one message at once would
  // otherwise both find nothing and both add.
  EnterCriticalSection(&m_csChange);
  BOOL bNoneToChange = FALSE;
  BOOL bDone = Update(record.dwMsgId, record.dwErrorClass, record.dwCauseCode, &bNoneToChange);
  // Not when the record is there and only its write failed: that would store it twice.
  if (!bDone && bNoneToChange) bDone = Add(record);
  const DWORD dwError = GetLastError();
  LeaveCriticalSection(&m_csChange);
  SetLastError(dwError);
  return bDone;
}

BOOL CSmsRetry::SendById(DWORD dwMsgId) {
  RILMESSAGE message;
  DWORD dwError = 0;
  BOOL bFound = FALSE;
  {
    CSmsRetryWalk walk;
    if (!walk.Begin(*m_pDb)) return FALSE;
    SMSRETRY_ENTRY stored;
    if (FindFirst(&walk, dwMsgId, &stored, &dwError)) {
      // Only a whole radio message is handed to the radio: a shorter blob would be read
      // past its end.
      if (stored.cbMessage == sizeof(message.rgbData)) {
        memcpy(message.rgbData, stored.pbMessage, sizeof(message.rgbData));
        bFound = TRUE;
      } else {
        dwError = ERROR_INVALID_DATA;
      }
    }
  }  // the walk ends here: the radio's wait holds no handle and no lock
  if (!bFound) {
    SetLastError(dwError);
    return FALSE;
  }
  return SendStoredMessage(&message);
}

BOOL CSmsRetry::SendStoredMessage(const RILMESSAGE* pMessage) {
  if (m_pRil == NULL) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return SendInTurn(&m_pRil->m_cmdSendMsg, pMessage);
}

BOOL CSmsRetry::SendInTurn(HAL_CRIL_SendMsg* pCmd, const RILMESSAGE* pMessage) {
  const HRESULT hr = pCmd->ExecuteInTurn(pMessage, kSendOptions, kSendTimeoutMs);
  if (hr == RIL_RESULT_OK) return TRUE;
  // 0: no answer within the time-out (or no radio to ask); else the radio's failure code
  // or the layer's refusal.
  SetLastError(hr == 0 ? ERROR_TIMEOUT : ERROR_WRITE_FAULT);
  return FALSE;
}
