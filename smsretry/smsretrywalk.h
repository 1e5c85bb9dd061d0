// CSmsRetryWalk: one walk over the stored records, from the first to the last, with a
// database handle (so a read position) and a read buffer of its own. Walks on other
// threads never move it, and it holds no lock: its owner may wait (for the user, for the
// radio) between two reads while every other operation goes on.
//
// How to use it:
//  1) CSmsRetryWalk walk; walk.Begin(store): FALSE when the walk cannot start (the store is
//     not open, or the platform refused the seek; its last error says why). An empty store
//     starts, and Next ends it at once.
//  2) while (walk.Next(&entry)) { ... } meets each record once, in the order they were
//     added (records added behind the walk's place are met too). The entry's message
//     points into the walk's buffer: valid until the next read. When Next returns FALSE,
//     GetError() tells the end of the records (0) from a walk that stopped short: a read
//     that failed, or a record beyond the walk's bound (ERROR_MORE_DATA). Only the end
//     of the records means that a record looked for is not there.
//  3) Change the record just read through walk.Db(), its own handle, then Flush.
//  4) End (or the destructor) releases the buffer and the handle.
// A record read some time ago (before a wait for the user) may have gone since:
// StillStored tells, before anything is done on the strength of the copy.
#pragma once

#include <windbase.h>
#include <windows.h>

#include "smsretrydb.h"

// One record's six values, picked by property identifier; a missing one reads as 0.
struct SMSRETRY_ENTRY {
  CEOID oid;
  FILETIME ftStamp;
  DWORD dwMsgId;
  DWORD dwErrorClass;
  DWORD dwCauseCode;
  DWORD dwRetryCount;
  const BYTE* pbMessage;  // NULL when the record holds no message
  DWORD cbMessage;
};

class CSmsRetryWalk {
 public:
  // A walk reads at most this many records. No handset holds this many (at 2.8 KB each
  // they would fill 180 MB), so only a walk that others keep feeding with records added
  // behind it reaches the bound; it must still end, and it ends as a failure, since the
  // records beyond are not read. The bound stays even though records that no pass ever
  // deletes (classes no pass acts on, identifier 0) can pile up to it: a walk that ended
  // quietly there would miss the record a report is for and store it again, or leave a
  // record unasked for ever. A store whose walks all stop at the bound refuses every
  // update and success report instead, which is loud, and the passes log it.
  static constexpr DWORD kMaxRecords = 0x10000;

  explicit CSmsRetryWalk(DWORD dwMaxRecords = kMaxRecords);
  ~CSmsRetryWalk();

  // bWithMessage FALSE: the reads leave out the 2756-byte message, most of a record's
  // bytes (pbMessage stays NULL), for walks that only look for a record.
  BOOL Begin(const CSmsRetryDb& store, BOOL bWithMessage = TRUE);
  // A walk over a handle its owner opened and keeps (a pass with a database of its own):
  // the walk moves that handle's read position and never closes it.
  BOOL BeginOn(CSmsRetryDb* pDb, BOOL bWithMessage = TRUE);
  // FALSE at the end of the records, or when the walk stops short (GetError).
  BOOL Next(SMSRETRY_ENTRY* pEntry);
  void End();
  // Why the last Next failed when it was not the end of the records (ERROR_MORE_DATA: a
  // record beyond the bound); 0 otherwise.
  DWORD GetError() const { return m_dwError; }

  CSmsRetryDb& Db() { return *m_pDb; }

  // Whether the record entry was read from is still in store, the same one: its record
  // identifier, time stamp and message identifier as read (a record added since may have
  // been given the identifier of one deleted). Reads through a handle of its own, so no
  // walk's place moves. FALSE with ERROR_NOT_FOUND when it has gone, or with the
  // platform's error when that cannot be told.
  static BOOL StillStored(const CSmsRetryDb& store, const SMSRETRY_ENTRY& entry);

 private:
  // Seeks m_pDb to its first record; FALSE (its last error set) when the walk cannot start.
  BOOL Start(BOOL bWithMessage);
  // The six values of a read record out of its cProps properties.
  static void Pick(const CEPROPVAL* pProps, WORD cProps, SMSRETRY_ENTRY* pEntry);

  CSmsRetryWalk(const CSmsRetryWalk&);
  CSmsRetryWalk& operator=(const CSmsRetryWalk&);

  const DWORD m_dwMaxRecords;
  CSmsRetryDb m_db;   // the walk's own handle, unless it walks its owner's
  CSmsRetryDb* m_pDb;  // the handle it reads: &m_db, or the owner's
  LPBYTE m_pbBuffer;  // grown by the platform's reads; LocalFree'd at the end
  DWORD m_cbBuffer;
  DWORD m_cRead;
  CEOID m_oidLast;
  BOOL m_bMore;
  DWORD m_dwError;
  BOOL m_bWithMessage;
  HANDLE m_hHeap;  // the process heap, asked once a walk rather than once a record
};
