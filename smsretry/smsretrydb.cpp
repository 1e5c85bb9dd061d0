#include "smsretrydb.h"

#include <string.h>

namespace {

const WCHAR kVolumePath[] = TEXT("\\Windows\\VYX_SMS_RETRY_EDB_VOL");
const WCHAR kDatabaseName[] = TEXT("VYX_SMS_RETRY_EDB_FILE");

// Ascending by one key property, records that lack it first.
void SetSortOrder(SORTORDERSPECEX* pSort, CEPROPID propid) {
  pSort->wVersion = SORTORDERSPECEX_VERSION;
  pSort->wNumProps = 1;
  pSort->wKeyFlags = 0;
  pSort->rgPropID[0] = propid;
  pSort->rgdwFlags[0] = CEDB_SORT_UNKNOWNFIRST;
}

}  // namespace

CSmsRetryDb::CSmsRetryDb() : m_hDb(INVALID_HANDLE_VALUE), m_hSession(INVALID_HANDLE_VALUE), m_bMounted(FALSE) {
  memset(&m_guidVolume, 0, sizeof(m_guidVolume));
}

CSmsRetryDb::~CSmsRetryDb() { CloseDatabase(); }

BOOL CSmsRetryDb::Mount() {
  // The platform's prototype takes a writable string.
  WCHAR szVolume[ARRAYSIZE(kVolumePath)];
  memcpy(szVolume, kVolumePath, sizeof(szVolume));
  if (!CeMountDBVol(&m_guidVolume, szVolume, kMountFlags)) return FALSE;
  m_bMounted = TRUE;
  return TRUE;
}

BOOL CSmsRetryDb::CreateAndOpen() {
  CloseDatabase();
  memset(&m_guidVolume, 0, sizeof(m_guidVolume));
  if (!Mount()) return FALSE;

  CEDBASEINFOEX info;
  memset(&info, 0, sizeof(info));
  info.wVersion = CEDBASEINFOEX_VERSION;
  info.dwFlags = kCreateFlags;
  lstrcpynW(info.szDbaseName, kDatabaseName, ARRAYSIZE(info.szDbaseName));
  info.dwDbaseType = 0;
  info.wNumSortOrder = 2;
  SetSortOrder(&info.rgSortSpecs[0], kPropStamp);
  SetSortOrder(&info.rgSortSpecs[1], kPropMsgId);
  // Fails when the database exists already, which is the usual case after the first boot.
  CeCreateDatabaseWithProps(&m_guidVolume, &info, 0, NULL);

  return OpenDatabase(FALSE);
}

BOOL CSmsRetryDb::OpenDatabase(BOOL bMountFirst) {
  if (bMountFirst) {
    CloseDatabase();
    if (!Mount()) return FALSE;
  } else {
    CloseHandles();  // a mount this object made is what the open stands on
  }

  m_hSession = CeCreateSession(&m_guidVolume);
  if (m_hSession == INVALID_HANDLE_VALUE || m_hSession == NULL) {
    m_hSession = INVALID_HANDLE_VALUE;
    return FALSE;
  }
  WCHAR szName[ARRAYSIZE(kDatabaseName)];
  memcpy(szName, kDatabaseName, sizeof(szName));
  CEOID oid = 0;
  // No sort order: a walk meets the records in the order they were added.
  m_hDb = CeOpenDatabaseInSession(m_hSession, &m_guidVolume, &oid, szName, NULL, CEDB_AUTOINCREMENT, NULL);
  if (m_hDb == INVALID_HANDLE_VALUE) {
    const DWORD dwError = GetLastError();
    CloseHandles();
    SetLastError(dwError);
    return FALSE;
  }
  return TRUE;
}

BOOL CSmsRetryDb::OpenLike(const CSmsRetryDb& store) {
  if (&store == this) return IsOpen();
  CloseDatabase();
  if (!store.IsOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  m_guidVolume = store.m_guidVolume;
  return OpenDatabase(FALSE);
}

void CSmsRetryDb::CloseDatabase() {
  CloseHandles();
  if (m_bMounted) {
    // Unmounting also writes the volume through, as a flush does.
    CeUnmountDBVol(&m_guidVolume);
    m_bMounted = FALSE;
  }
}

void CSmsRetryDb::CloseHandles() {
  if (m_hDb != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hDb);
    m_hDb = INVALID_HANDLE_VALUE;
  }
  if (m_hSession != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hSession);
    m_hSession = INVALID_HANDLE_VALUE;
  }
}

BOOL CSmsRetryDb::Flush() { return CeFlushDBVol(&m_guidVolume); }

BOOL CSmsRetryDb::DeleteRecord(CEOID oidRecord) {
  if (!IsOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CeDeleteRecord(m_hDb, oidRecord);
}
