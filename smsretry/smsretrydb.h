// CSmsRetryDb: one open handle on the SMS retry database, and the volume it lives in.
//
// How to use it:
//  1) The store's own: CreateAndOpen() once at start-up mounts the volume, makes the
//     database when it is missing and opens it.
//  2) A handle of one's own, that is a read position no other handle moves:
//     OpenDatabase(TRUE) mounts first (a pass on a thread of its own); OpenLike(store)
//     opens the database that an open store holds, on its volume (every walk).
//  3) Read through GetHandle(); change the records through the same handle (the platform's
//     writes, or DeleteRecord), then Flush.
//  4) CloseDatabase, or let the destructor close it. A handle that mounted the volume
//     unmounts it as it closes (the platform counts mounts), so the store and the
//     registration-time pass leave no mount of theirs behind once they are closed.
// Its members change only while it opens and closes: share an open one, never one that
// is opening or closing.
#pragma once

#include <windbase.h>
#include <windows.h>

class CSmsRetryDb {
 public:
  // A record's six properties: number in the upper 16 bits, value type in the lower.
  static constexpr CEPROPID kPropStamp = 0x00650040;                  // FILETIME: local time of the add
  static constexpr CEPROPID kPropMsgId = 0x00660013;                  // UI4: the message identifier
  static constexpr CEPROPID kPropClass = 0x00670013;                  // UI4: error class of the last failure
  static constexpr CEPROPID kPropCause = 0x00680013;                  // UI4: cause code of the last failure
  static constexpr CEPROPID kPropMessage = 0x00690041;                // BLOB: the radio message
  static constexpr CEPROPID kPropRetries = 0x006A0013;                // UI4: 0 when added
  static constexpr DWORD kMountFlags = EDB_MOUNT_FLAG | OPEN_ALWAYS;  // 0x80000004
  static constexpr DWORD kCreateFlags = CEDB_VALIDNAME | CEDB_VALIDSORTSPEC | CEDB_VALIDDBFLAGS;  // 0x15

  CSmsRetryDb();
  ~CSmsRetryDb();

  // Mount, create when absent (a failure, which an existing database gives, is ignored),
  // open. FALSE with the platform's last error when the database could not be opened.
  BOOL CreateAndOpen();
  // Opens the database on the volume this object names, mounting it first when asked.
  // A handle already held is closed first.
  BOOL OpenDatabase(BOOL bMountFirst);
  // A handle of its own on the database that store holds open. FALSE with
  // ERROR_INVALID_HANDLE when store is not open.
  BOOL OpenLike(const CSmsRetryDb& store);
  void CloseDatabase();
  // Writes the volume through to storage.
  BOOL Flush();
  // The platform's result: FALSE (ERROR_INVALID_HANDLE) when nothing is open.
  BOOL DeleteRecord(CEOID oidRecord);

  BOOL IsOpen() const { return m_hDb != INVALID_HANDLE_VALUE; }
  HANDLE GetHandle() const { return m_hDb; }
  const CEGUID& GetVolume() const { return m_guidVolume; }

 private:
  CSmsRetryDb(const CSmsRetryDb&);
  CSmsRetryDb& operator=(const CSmsRetryDb&);

  BOOL Mount();
  void CloseHandles();  // the database and its session; a mount stays

  HANDLE m_hDb;         // INVALID_HANDLE_VALUE while nothing is open
  CEGUID m_guidVolume;  // what mounting the volume yields
  HANDLE m_hSession;    // held as long as the database handle opened in it
  BOOL m_bMounted;      // this object mounted the volume and owes one unmount
};
