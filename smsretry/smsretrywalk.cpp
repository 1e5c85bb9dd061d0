#include "smsretrywalk.h"

#include <string.h>

CSmsRetryWalk::CSmsRetryWalk(DWORD dwMaxRecords)
    : m_dwMaxRecords(dwMaxRecords),
      m_pDb(&m_db),
      m_pbBuffer(NULL),
      m_cbBuffer(0),
      m_cRead(0),
      m_oidLast(0),
      m_bMore(FALSE),
      m_dwError(0),
      m_bWithMessage(TRUE),
      m_hHeap(NULL) {}

CSmsRetryWalk::~CSmsRetryWalk() { End(); }

BOOL CSmsRetryWalk::Begin(const CSmsRetryDb& store, BOOL bWithMessage) {
  End();
  if (!m_db.OpenLike(store)) return FALSE;
  if (Start(bWithMessage)) return TRUE;
  const DWORD dwError = GetLastError();
  m_db.CloseDatabase();
  SetLastError(dwError);
  return FALSE;
}

BOOL CSmsRetryWalk::BeginOn(CSmsRetryDb* pDb, BOOL bWithMessage) {
  End();
  m_pDb = pDb;
  return Start(bWithMessage);
}

BOOL CSmsRetryWalk::Start(BOOL bWithMessage) {
  m_bWithMessage = bWithMessage;
  m_hHeap = GetProcessHeap();
  if (!CeSeekDatabaseEx(m_pDb->GetHandle(), CEDB_SEEK_BEGINNING, 0, 0, NULL)) {
    // A seek to the first record of an empty database finds none: that walk starts and
    // meets nothing. Any other failure means it cannot start.
    return GetLastError() == ERROR_NO_MORE_ITEMS;
  }
  m_bMore = TRUE;
  return TRUE;
}

BOOL CSmsRetryWalk::Next(SMSRETRY_ENTRY* pEntry) {
  if (!m_bMore) return FALSE;
  // All properties (count 0, no list), or the five small ones; the read sets how many came.
  CEPROPID rgKeys[] = {CSmsRetryDb::kPropStamp, CSmsRetryDb::kPropMsgId, CSmsRetryDb::kPropClass,
                       CSmsRetryDb::kPropCause, CSmsRetryDb::kPropRetries};
  WORD cProps = m_bWithMessage ? 0 : ARRAYSIZE(rgKeys);
  const CEOID oid = CeReadRecordPropsEx(m_pDb->GetHandle(), CEDB_ALLOWREALLOC, &cProps, m_bWithMessage ? NULL : rgKeys,
                                        &m_pbBuffer, &m_cbBuffer, m_hHeap);
  // A read that yields the record before it again would walk in place for ever.
  if (oid == 0 || oid == m_oidLast) {
    if (oid == 0 && GetLastError() != ERROR_NO_MORE_ITEMS) m_dwError = GetLastError();
    m_bMore = FALSE;
    return FALSE;
  }
  // Checked once a record is there, so that a store of exactly the bound ends cleanly;
  // a record past it is not "no more records", or a caller looking for it would add it
  // again.
  if (m_cRead >= m_dwMaxRecords) {
    m_dwError = ERROR_MORE_DATA;
    m_bMore = FALSE;
    return FALSE;
  }
  ++m_cRead;
  m_oidLast = oid;

  memset(pEntry, 0, sizeof(*pEntry));
  pEntry->oid = oid;
  Pick(reinterpret_cast<const CEPROPVAL*>(m_pbBuffer), cProps, pEntry);
  return TRUE;
}

void CSmsRetryWalk::End() {
  if (m_pbBuffer != NULL) {
    LocalFree(m_pbBuffer);
    m_pbBuffer = NULL;
  }
  m_cbBuffer = 0;
  m_cRead = 0;
  m_oidLast = 0;
  m_bMore = FALSE;
  m_dwError = 0;
  m_db.CloseDatabase();
  m_pDb = &m_db;
}

void CSmsRetryWalk::Pick(const CEPROPVAL* pProps, WORD cProps, SMSRETRY_ENTRY* pEntry) {
  for (WORD i = 0; i < cProps; ++i) {
    const CEPROPVAL& prop = pProps[i];
    if (prop.wFlags & CEDB_PROPNOTFOUND) continue;
    switch (prop.propid) {  // the identifier carries the type: a value of another type is not it
      case CSmsRetryDb::kPropStamp:
        pEntry->ftStamp = prop.val.filetime;
        break;
      case CSmsRetryDb::kPropMsgId:
        pEntry->dwMsgId = prop.val.ulVal;
        break;
      case CSmsRetryDb::kPropClass:
        pEntry->dwErrorClass = prop.val.ulVal;
        break;
      case CSmsRetryDb::kPropCause:
        pEntry->dwCauseCode = prop.val.ulVal;
        break;
      case CSmsRetryDb::kPropMessage:
        pEntry->pbMessage = prop.val.blob.dwCount != 0 ? prop.val.blob.lpb : NULL;
        pEntry->cbMessage = pEntry->pbMessage != NULL ? prop.val.blob.dwCount : 0;
        break;
      case CSmsRetryDb::kPropRetries:
        pEntry->dwRetryCount = prop.val.ulVal;
        break;
      default:
        break;
    }
  }
}

BOOL CSmsRetryWalk::StillStored(const CSmsRetryDb& store, const SMSRETRY_ENTRY& entry) {
  CSmsRetryDb db;
  if (!db.OpenLike(store)) return FALSE;
  if (CeSeekDatabaseEx(db.GetHandle(), CEDB_SEEK_CEOID, entry.oid, 0, NULL) == 0) {
    const DWORD dwError = GetLastError();
    // The device answers a record deleted since with ERROR_KEY_DELETED.
    SetLastError(dwError == ERROR_KEY_DELETED ? ERROR_NOT_FOUND : dwError);
    return FALSE;
  }
  CEPROPID rgKeys[] = {CSmsRetryDb::kPropStamp, CSmsRetryDb::kPropMsgId};
  WORD cProps = ARRAYSIZE(rgKeys);
  LPBYTE pbBuffer = NULL;
  DWORD cbBuffer = 0;
  const CEOID oid =
      CeReadRecordPropsEx(db.GetHandle(), CEDB_ALLOWREALLOC, &cProps, rgKeys, &pbBuffer, &cbBuffer, GetProcessHeap());
  DWORD dwError = oid == 0 ? GetLastError() : 0;
  if (oid != 0) {
    SMSRETRY_ENTRY now;
    memset(&now, 0, sizeof(now));
    Pick(reinterpret_cast<const CEPROPVAL*>(pbBuffer), cProps, &now);
    const BOOL bSame = oid == entry.oid && now.dwMsgId == entry.dwMsgId &&
                       now.ftStamp.dwLowDateTime == entry.ftStamp.dwLowDateTime &&
                       now.ftStamp.dwHighDateTime == entry.ftStamp.dwHighDateTime;
    if (!bSame) dwError = ERROR_NOT_FOUND;
  } else if (dwError == ERROR_NO_MORE_ITEMS || dwError == ERROR_KEY_DELETED) {
    dwError = ERROR_NOT_FOUND;  // gone between the seek and the read
  }
  if (pbBuffer != NULL) LocalFree(pbBuffer);
  db.CloseDatabase();
  if (dwError != 0) {
    SetLastError(dwError);
    return FALSE;
  }
  return TRUE;
}
