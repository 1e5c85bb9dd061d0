// The property database (the EDB form of the CE database): volumes, sessions, databases
// and records of typed properties.
//
// Only the EDB calls exist here (a CE program selects them with EDB); the object store's
// CEDB databases are not modelled. Records are arrays of CEPROPVAL: a property identifier
// carries its number in the upper 16 bits and its value type (CEVT_*) in the lower 16.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD CEOID;
typedef CEOID* PCEOID;
typedef DWORD CEPROPID;
typedef CEPROPID* PCEPROPID;

#define TypeFromPropID(propid) LOWORD(propid)

/* A mounted volume's identifier. */
typedef struct _CEGUID {
  DWORD Data1;
  DWORD Data2;
  DWORD Data3;
  DWORD Data4;
} CEGUID, *PCEGUID;

static inline void CeGuidFill_(CEGUID* guid, DWORD value) {
  guid->Data1 = guid->Data2 = guid->Data3 = guid->Data4 = value;
}
static inline BOOL CeGuidIs_(const CEGUID* guid, DWORD value) {
  return guid->Data1 == value && guid->Data2 == value && guid->Data3 == value && guid->Data4 == value;
}
/* The object store's identifier (all zero) and an identifier that names no volume. */
#define CREATE_SYSTEMGUID(pguid) CeGuidFill_((pguid), 0)
#define CREATE_INVALIDGUID(pguid) CeGuidFill_((pguid), 0xFFFFFFFF)
#define CHECK_SYSTEMGUID(pguid) CeGuidIs_((pguid), 0)
#define CHECK_INVALIDGUID(pguid) CeGuidIs_((pguid), 0xFFFFFFFF)

/* ---- value types ---- */
#define CEVT_I2 2
#define CEVT_I4 3
#define CEVT_R8 5
#define CEVT_BOOL 11
#define CEVT_UI2 18
#define CEVT_UI4 19
#define CEVT_LPWSTR 31
#define CEVT_FILETIME 64
#define CEVT_BLOB 65

typedef struct _CEBLOB {
  DWORD dwCount;
  LPBYTE lpb;
} CEBLOB;

typedef union _CEVALUNION {
  SHORT iVal;
  USHORT uiVal;
  LONG lVal;
  ULONG ulVal;
  FILETIME filetime;
  LPWSTR lpwstr;
  CEBLOB blob;
  BOOL boolVal;
  double dblVal;
} CEVALUNION;

/* wFlags of a property value */
#define CEDB_PROPNOTFOUND 0x0100 /* read: the record lacks the property asked for */
#define CEDB_PROPDELETE 0x0200   /* write: remove the property from the record */

typedef struct _CEPROPVAL {
  CEPROPID propid;
  WORD wLenData; /* not used */
  WORD wFlags;
  CEVALUNION val;
} CEPROPVAL, *PCEPROPVAL;

/* ---- sort orders ---- */
#define CEDB_MAXSORTPROP 16
#define CEDB_MAXSORTORDER 16
#define SORTORDERSPECEX_VERSION 2

/* rgdwFlags of a sort property */
#define CEDB_SORT_DESCENDING 0x00000001
#define CEDB_SORT_CASEINSENSITIVE 0x00000002
#define CEDB_SORT_UNKNOWNFIRST 0x00000004 /* records that lack the property come first */
#define CEDB_SORT_NONNULL 0x00000400      /* every record must have the property */
/* wKeyFlags of a sort order */
#define CEDB_SORT_UNIQUE 0x0001

typedef struct _SORTORDERSPECEX {
  WORD wVersion;
  WORD wNumProps;
  WORD wKeyFlags;
  WORD wReserved;
  CEPROPID rgPropID[CEDB_MAXSORTPROP];
  DWORD rgdwFlags[CEDB_MAXSORTPROP];
} SORTORDERSPECEX;

/* ---- databases ---- */
#define CEDB_MAXDBASENAMELEN 128
#define CEDBASEINFOEX_VERSION 2

/* dwFlags: which members are valid, and database flags */
#define CEDB_VALIDNAME 0x00000001
#define CEDB_VALIDTYPE 0x00000002
#define CEDB_VALIDSORTSPEC 0x00000004
#define CEDB_VALIDMODTIME 0x00000008 /* not supported by EDB */
#define CEDB_VALIDDBFLAGS 0x00000010
#define CEDB_NOCOMPRESS 0x00010000

typedef struct _CEDBASEINFOEX {
  WORD wVersion;
  WORD wNumSortOrder;
  DWORD dwFlags;
  WCHAR szDbaseName[CEDB_MAXDBASENAMELEN];
  DWORD dwDbaseType;
  DWORD dwNumRecords;
  DWORD dwSize;            /* not used by EDB */
  FILETIME ftLastModified; /* not used by EDB */
  SORTORDERSPECEX rgSortSpecs[CEDB_MAXSORTORDER];
} CEDBASEINFOEX;

/* A property declared when the database is made. */
typedef struct _CEPROPSPEC {
  WORD wVersion;
  CEPROPID propid;
  DWORD dwFlags;
  LPWSTR pwszPropName;
  DWORD cchPropName;
} CEPROPSPEC;

/* Change notifications, which are not modelled: CeOpenDatabaseInSession takes none. */
typedef struct _CENOTIFYREQUEST {
  DWORD dwSize;
  HWND hwnd;
  DWORD dwFlags;
  HANDLE hHeap;
  DWORD dwParam;
} CENOTIFYREQUEST;

/* ---- flags of the calls ---- */
#define EDB_MOUNT_FLAG 0x80000000     /* CeMountDBVol: an EDB volume (with OPEN_ALWAYS etc.) */
#define CEDB_AUTOINCREMENT 0x00000001 /* open: every read moves on to the next record */
#define CEDB_ALLOWREALLOC 0x00000001  /* read: the buffer is a LocalAlloc block that may grow */

/* seek types */
#define CEDB_SEEK_CEOID 0x00000001
#define CEDB_SEEK_BEGINNING 0x00000002
#define CEDB_SEEK_END 0x00000004
#define CEDB_SEEK_CURRENT 0x00000008

/* last errors of these calls that the core headers do not name */
#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif
#ifndef ERROR_DUP_NAME
#define ERROR_DUP_NAME 52L
#endif
#ifndef ERROR_NOT_FOUND
#define ERROR_NOT_FOUND 1168L
#endif

/* ---- volumes ---- */
BOOL WINAPI CeMountDBVol(PCEGUID pceguid, LPWSTR lpszDBVol, DWORD dwFlags);
BOOL WINAPI CeUnmountDBVol(PCEGUID pceguid);
BOOL WINAPI CeFlushDBVol(PCEGUID pceguid);

/* ---- databases and sessions ---- */
CEOID WINAPI CeCreateDatabaseWithProps(PCEGUID pGuid, CEDBASEINFOEX* pInfo, DWORD cProps, CEPROPSPEC* prgProps);
HANDLE WINAPI CeCreateSession(PCEGUID pGuid);
HANDLE WINAPI CeOpenDatabaseInSession(HANDLE hSession, PCEGUID pGuid, PCEOID poid, LPWSTR lpwszName,
                                      SORTORDERSPECEX* pSort, DWORD dwFlags, CENOTIFYREQUEST* pRequest);

/* ---- records ---- */
CEOID WINAPI CeSeekDatabaseEx(HANDLE hDatabase, DWORD dwSeekType, DWORD dwValue, WORD wNumVals, LPDWORD lpdwIndex);
CEOID WINAPI CeReadRecordPropsEx(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, CEPROPID* prgPropID,
                                 LPBYTE* lplpBuffer, LPDWORD lpcbBuffer, HANDLE hHeap);
CEOID WINAPI CeWriteRecordProps(HANDLE hDbase, CEOID oidRecord, WORD cPropID, CEPROPVAL* rgPropVal);
BOOL WINAPI CeDeleteRecord(HANDLE hDatabase, CEOID oidRecord);

#ifdef __cplusplus
}
#endif
