// The database calls one by one: their main paths, their results and last errors.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "db_fixture.h"
#include "files/files.h"

namespace {

using namespace dbtest;
namespace fs = std::filesystem;

// Exercises the database calls of the simulated device one by one: mounting volumes, creating and
// opening databases, seeking, reading, writing, deleting and flushing records. Most tests take the
// same path: a mount yields a volume identifier, a database is created under it, a handle is
// opened on the database, and the record calls then work through that handle and its current
// position. Results are checked as callers see them, the return value first and the last error
// right after it, before another call can replace it. Error cases mostly sit in tables whose row
// name goes into the failure message. The last test checks which of these calls leave a line in
// the device's trace.
class DbCalls : public DeviceDb {
 protected:
  // Turns a device path into the path of the file behind it on the host, so that a test can write
  // that file without going through the device. A failed translation is recorded as a test failure
  // but does not stop the test.
  std::string Host(const char16_t* ce) {
    std::string host;
    DWORD error;
    EXPECT_TRUE(dev().files().HostPath(ce, &host, &error));
    return host;
  }
};

// Each row is checked in two steps: the mount's result and last error, then whether a database
// made beforehand can still be opened. The second step tells a volume that was opened from one
// that was emptied, since both mounts succeed. For example, OPEN_ALWAYS and CREATE_ALWAYS on a
// present volume both return TRUE, but only the first keeps the store.
TEST_F(DbCalls, MountDispositionsAsThePlatformHasThem) {
  struct Case {
    const char* name;
    DWORD flags;
    bool exists_before;
    bool ok;
    DWORD error;  // the last error afterwards; 0: left as it was
    bool store_kept;  // the database made before is still there afterwards
  } const cases[] = {
      {"open always, absent", EDB_MOUNT_FLAG | OPEN_ALWAYS, false, true, 0, false},
      {"open always, present", EDB_MOUNT_FLAG | OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, true},
      {"open always without the EDB flag", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, true},
      {"open existing, present", EDB_MOUNT_FLAG | OPEN_EXISTING, true, true, 0, true},
      {"open existing, absent", EDB_MOUNT_FLAG | OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, false},
      {"create new, absent", EDB_MOUNT_FLAG | CREATE_NEW, false, true, 0, false},
      {"create new, present", EDB_MOUNT_FLAG | CREATE_NEW, true, false, ERROR_FILE_EXISTS, true},
      {"create always, present", EDB_MOUNT_FLAG | CREATE_ALWAYS, true, true, 0, false},
      {"truncate existing, present", EDB_MOUNT_FLAG | TRUNCATE_EXISTING, true, true, 0, false},
      {"truncate existing, absent", EDB_MOUNT_FLAG | TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, false},
      {"no disposition", EDB_MOUNT_FLAG, true, false, ERROR_INVALID_PARAMETER, true},
      {"no such disposition", EDB_MOUNT_FLAG | 6, true, false, ERROR_INVALID_PARAMETER, true},
      {"unknown flag bits", 0x100 | OPEN_ALWAYS, true, false, ERROR_INVALID_PARAMETER, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts on a newly booted device. The rows that expect an absent volume would
    // otherwise find the one made by an earlier row.
    Boot();
    if (c.exists_before) {
      CEGUID guid = Mount();
      CreateStore(guid);
      // The volume must be fully unmounted before the call under test. While it is mounted,
      // CREATE_ALWAYS is refused with ERROR_ACCESS_DENIED, so the rows that empty a volume would
      // fail for another reason.
      ASSERT_TRUE(CeUnmountDBVol(&guid));
    }
    CEGUID guid;
    // A value that no row expects from the call. It separates a last error left alone from one set
    // to 0: a row with error 0 must still read 1234 afterwards.
    SetLastError(1234);
    const BOOL ok = CeMountDBVol(&guid, const_cast<LPWSTR>(kVolume), c.flags);
    EXPECT_EQ(ok != FALSE, c.ok);
    EXPECT_EQ(GetLastError(), c.error ? c.error : 1234u);
    // A refused mount gives no identifier to look through, so the volume is mounted in the
    // ordinary way first. After "create new, present" this finds the old file and the store opens;
    // after "open existing, absent" it makes an empty volume and the open below fails, as
    // store_kept says.
    if (!ok) guid = Mount();
    CEOID oid = 0;
    HANDLE h = CeOpenDatabaseInSession(nullptr, &guid, &oid, const_cast<LPWSTR>(kDatabase), nullptr, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.store_kept);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

// OPEN_ALWAYS creates the volume file but not the folder above it, so a missing parent is an error
// of the path. A name that belongs to an existing folder, a name with a colon in it and a null
// place for the identifier each have an error of their own.
TEST_F(DbCalls, AVolumeNeedsItsFolderAndCannotBeAFolder) {
  CEGUID guid;
  EXPECT_FALSE(CeMountDBVol(&guid, const_cast<LPWSTR>(u"\\Missing\\VOL"), EDB_MOUNT_FLAG | OPEN_ALWAYS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(CeMountDBVol(&guid, const_cast<LPWSTR>(u"\\Windows"), EDB_MOUNT_FLAG | OPEN_ALWAYS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CeMountDBVol(&guid, const_cast<LPWSTR>(u"\\Windows\\a:b"), EDB_MOUNT_FLAG | OPEN_ALWAYS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_FALSE(CeMountDBVol(nullptr, const_cast<LPWSTR>(kVolume), EDB_MOUNT_FLAG | OPEN_ALWAYS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(DbCalls, AFileThatIsNoVolumeIsRefused) {
  // The stream is a temporary, so it is closed, and the text written out, at the end of this
  // statement, before the mount reads the file. OPEN_ALWAYS then meets an existing file and must
  // refuse it, not replace it with a new volume.
  std::ofstream(Host(kVolume)) << "this is a text file, long enough to be read as a database header";
  CEGUID guid;
  EXPECT_FALSE(CeMountDBVol(&guid, const_cast<LPWSTR>(kVolume), EDB_MOUNT_FLAG | OPEN_ALWAYS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
}

TEST_F(DbCalls, AVolumeIsMountedOncePerDeviceAndCountedPerMount) {
  CEGUID first = Mount();
  CEGUID again = Mount(u"\\windows\\vyx_sms_retry_edb_vol");  // the same file, named without case
  // Both mounts give the same identifier, so either copy can be used for the unmounts below. The
  // count belongs to the volume, not to the variable that holds the identifier.
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
  EXPECT_FALSE(CHECK_SYSTEMGUID(&first));
  EXPECT_FALSE(CHECK_INVALIDGUID(&first));

  CEGUID other = Mount(u"\\Windows\\other.vol");
  EXPECT_NE(std::memcmp(&first, &other, sizeof first), 0);

  // A mounted volume cannot be emptied under its users.
  CEGUID g;
  EXPECT_FALSE(CeMountDBVol(&g, const_cast<LPWSTR>(kVolume), EDB_MOUNT_FLAG | CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

  // Two mounts need two unmounts. The first takes the count from 2 to 1, and the flush after it
  // still succeeds; the second takes it to 0, and from then on the identifier names no mounted
  // volume.
  EXPECT_TRUE(CeUnmountDBVol(&first));
  EXPECT_TRUE(CeFlushDBVol(&first));  // still mounted once
  EXPECT_TRUE(CeUnmountDBVol(&first));
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have three different types and the braced list could not be deduced. The third one maps a
  // failed session to FALSE, so that one check fits all of them.
  for (auto call : {+[](CEGUID* g) { return CeFlushDBVol(g); }, +[](CEGUID* g) { return CeUnmountDBVol(g); },
                    +[](CEGUID* g) { return BOOL(CeCreateSession(g) != INVALID_HANDLE_VALUE); }}) {
    EXPECT_FALSE(call(&first));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  CEDBASEINFOEX info = RetryStoreInfo();
  // Creating a database under an unmounted identifier reports ERROR_NOT_FOUND, unlike the three
  // calls above, which report ERROR_INVALID_PARAMETER.
  EXPECT_EQ(CeCreateDatabaseWithProps(&first, &info, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));
}

// The driver's flush fault: armed before the volume is mounted, it fails exactly the next
// N flushes of that volume, traced, and leaves the changes and other volumes alone.
TEST_F(DbCalls, AFlushFaultFailsTheNextNFlushesOfItsVolumeOnly) {
  std::string why;
  ASSERT_TRUE(sim::db::FailFlushes(dev(), kVolume, 2, ERROR_DISK_FULL, &why)) << why;
  CEGUID guid = Mount();
  CEGUID other = Mount(u"\\Windows\\OTHER_VOL");
  CreateStore(guid);
  HANDLE h = Open(guid);
  Add(h, 7);

  // This flush comes while the fault is armed. It must succeed and must not use up one of the two
  // failures, which the loop after it still expects in full.
  EXPECT_TRUE(CeFlushDBVol(&other));
  for (int i = 0; i < 2; ++i) {
    // Cleared on each pass, so that the second failure has to set ERROR_DISK_FULL itself and
    // cannot pass on the value left by the first.
    SetLastError(0);
    EXPECT_FALSE(CeFlushDBVol(&guid));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  }
  EXPECT_TRUE(CeFlushDBVol(&guid)) << "only the next two";
  EXPECT_EQ(dev().trace().Count("database", "volume.flush.fail"), 2u);
  EXPECT_EQ(WalkIds(h), std::vector<DWORD>{7}) << "a failed flush takes no change back";

  ASSERT_TRUE(sim::db::FailFlushes(dev(), kVolume, 5, ERROR_WRITE_FAULT, &why));
  // Arming again replaces what was armed before: the five failures just set are gone and the next
  // flush succeeds. An error of 0 is accepted here because the count is 0; with a count of 1 it is
  // refused below.
  ASSERT_TRUE(sim::db::FailFlushes(dev(), kVolume, 0, 0, &why));
  EXPECT_TRUE(CeFlushDBVol(&guid)) << "count 0 takes the fault away";

  EXPECT_FALSE(sim::db::FailFlushes(dev(), kVolume, 1, 0, &why)) << "a fault needs an error";
  EXPECT_FALSE(sim::db::FailFlushes(dev(), u"\\Windows", 1, ERROR_DISK_FULL, &why));
  EXPECT_NE(why.find("folder"), std::string::npos) << why;
  CloseHandle(h);
}

// The unmount takes the mount count to 0, yet the open database handle keeps the volume's file in
// use. Records can still be added and walked through it, and a later mount joins that same open
// file, so the record written in between is visible through the second handle too.
TEST_F(DbCalls, ADatabaseHandleOutlivesTheUnmountOfItsVolume) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  ASSERT_TRUE(CeUnmountDBVol(&guid));
  Add(h, 7);
  EXPECT_EQ(WalkIds(h), std::vector<DWORD>{7});
  // Mounting again while the handle is open meets the same open file.
  CEGUID again = Mount();
  HANDLE h2 = Open(again);
  EXPECT_EQ(WalkIds(h2), std::vector<DWORD>{7});
  CloseHandle(h);
  CloseHandle(h2);
}

TEST_F(DbCalls, CreatingADatabaseAndItsErrors) {
  CEGUID guid = Mount();
  CEOID oid = CreateStore(guid);
  EXPECT_NE(oid, 0u);

  struct Case {
    const char* name;
    // Each row edits one thing in an otherwise valid description, so the error can only come from
    // that edit or from the name. Rows that test the sort orders also change the first letter to
    // X, which makes the name new. The other rows keep the name of the store made above, so their
    // error also shows that these checks win over ERROR_DUP_NAME.
    void (*change)(CEDBASEINFOEX*);
    DWORD error;
  } const cases[] = {
      {"the same name without case", [](CEDBASEINFOEX* i) { i->szDbaseName[0] = u'v'; }, ERROR_DUP_NAME},
      {"structure version 1", [](CEDBASEINFOEX* i) { i->wVersion = 1; }, ERROR_INVALID_PARAMETER},
      {"no valid name", [](CEDBASEINFOEX* i) { i->dwFlags &= ~CEDB_VALIDNAME; }, ERROR_INVALID_PARAMETER},
      {"an empty name", [](CEDBASEINFOEX* i) { i->szDbaseName[0] = 0; }, ERROR_INVALID_PARAMETER},
      {"a name with no end",
       [](CEDBASEINFOEX* i) {
         // Fills the whole array, leaving no terminating zero within its bounds. The call has to
         // stop at the end of the array and report the length, not read on into the fields that
         // follow.
         for (auto& c : i->szDbaseName) c = u'x';
       },
       ERROR_BAD_LENGTH},
      {"a modification time", [](CEDBASEINFOEX* i) { i->dwFlags |= CEDB_VALIDMODTIME; }, ERROR_NOT_SUPPORTED},
      {"a sort on a blob",
       [](CEDBASEINFOEX* i) {
         i->szDbaseName[0] = u'X';
         i->rgSortSpecs[1].rgPropID[0] = kMessage;
       },
       ERROR_INVALID_PARAMETER},
      {"a sort order of version 1",
       [](CEDBASEINFOEX* i) {
         i->szDbaseName[0] = u'X';
         i->rgSortSpecs[0].wVersion = 1;
       },
       ERROR_INVALID_PARAMETER},
      {"a sort order without keys",
       [](CEDBASEINFOEX* i) {
         i->szDbaseName[0] = u'X';
         i->rgSortSpecs[0].wNumProps = 0;
       },
       ERROR_INVALID_PARAMETER},
      {"too many sort orders",
       [](CEDBASEINFOEX* i) {
         i->szDbaseName[0] = u'X';
         i->wNumSortOrder = CEDB_MAXSORTORDER + 1;
       },
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for every row, because the edit works in place and would otherwise pile up from
    // row to row.
    CEDBASEINFOEX info = RetryStoreInfo();
    c.change(&info);
    EXPECT_EQ(CeCreateDatabaseWithProps(&guid, &info, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }

  CEDBASEINFOEX info = RetryStoreInfo(u"Declared");
  // Two entries with the same property id. With a count of 2 the pair is refused as a duplicate;
  // with a count of 1 only the first entry is looked at and the same array is valid.
  CEPROPSPEC twice[2] = {{1, kCause, 0, nullptr, 0}, {1, kCause, 0, nullptr, 0}};
  EXPECT_EQ(CeCreateDatabaseWithProps(&guid, &info, 2, twice), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(CeCreateDatabaseWithProps(&guid, &info, 1, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CeCreateDatabaseWithProps(nullptr, &info, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // The name "Declared" was already used in the refused attempts above. That it can be created now
  // shows that none of them left a database behind; otherwise this would fail with ERROR_DUP_NAME.
  const CEOID declared = CeCreateDatabaseWithProps(&guid, &info, 1, twice);
  EXPECT_NE(declared, 0u);
  EXPECT_NE(declared, oid);
}

TEST_F(DbCalls, OpeningADatabaseByNameOrIdAndItsErrors) {
  CEGUID guid = Mount();
  const CEOID store = CreateStore(guid);
  CEGUID other = Mount(u"\\Windows\\other.vol");
  HANDLE session = CeCreateSession(&guid);
  HANDLE other_session = CeCreateSession(&other);

  CEOID oid = 0;
  // An id of 0 together with a name means opening by name. The name is matched without case, and
  // the id of the database found is written back through the pointer.
  HANDLE h = CeOpenDatabaseInSession(session, &guid, &oid, const_cast<LPWSTR>(u"vyx_sms_retry_edb_file"), nullptr,
                                     CEDB_AUTOINCREMENT, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(oid, store);  // a database opened by name tells its id
  CloseHandle(h);
  oid = store;
  // The other way round: a null name and an id that is not 0. No session is needed for either way.
  h = CeOpenDatabaseInSession(nullptr, &guid, &oid, nullptr, nullptr, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  CEGUID any;
  CREATE_INVALIDGUID(&any);
  oid = 0;
  h = CeOpenDatabaseInSession(nullptr, &any, &oid, const_cast<LPWSTR>(kDatabase), nullptr, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << "an invalid identifier looks in every mounted volume";
  CloseHandle(h);

  // Starts from a sort order the store does have and replaces its first key, so the row that uses
  // it fails for the key alone and not for a malformed structure.
  SORTORDERSPECEX undeclared = RetryStoreInfo().rgSortSpecs[0];
  undeclared.rgPropID[0] = kCause;
  CENOTIFYREQUEST request{};
  // The value of a session that once was valid. It is refused as a handle, with
  // ERROR_INVALID_HANDLE, while a live session of the wrong volume is a bad parameter.
  HANDLE closed = CeCreateSession(&guid);
  CloseHandle(closed);
  struct Case {
    const char* name;
    HANDLE session;
    CEGUID* guid;
    CEOID oid;
    const char16_t* db;
    SORTORDERSPECEX* sort;
    DWORD flags;
    CENOTIFYREQUEST* request;
    DWORD error;
  } const cases[] = {
      {"no such name", session, &guid, 0, u"NoSuchDb", nullptr, 0, nullptr, ERROR_FILE_NOT_FOUND},
      {"no such id", session, &guid, store + 1000, nullptr, nullptr, 0, nullptr, ERROR_FILE_NOT_FOUND},
      {"the name in another volume", other_session, &other, 0, kDatabase, nullptr, 0, nullptr, ERROR_FILE_NOT_FOUND},
      {"a session of another volume", other_session, &guid, 0, kDatabase, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"a closed session", closed, &guid, 0, kDatabase, nullptr, 0, nullptr, ERROR_INVALID_HANDLE},
      {"no name and no id", session, &guid, 0, nullptr, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"no volume", session, nullptr, 0, kDatabase, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"a sort order the database lacks", session, &guid, 0, kDatabase, &undeclared, 0, nullptr,
       ERROR_INVALID_PARAMETER},
      {"unknown flags", session, &guid, 0, kDatabase, nullptr, 2, nullptr, ERROR_INVALID_PARAMETER},
      {"notifications", session, &guid, 0, kDatabase, nullptr, 0, &request, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call takes the id by pointer and may write to it, so it gets a copy; the table is const
    // and its row stays as written.
    CEOID id = c.oid;
    EXPECT_EQ(CeOpenDatabaseInSession(c.session, c.guid, &id, const_cast<LPWSTR>(c.db), c.sort, c.flags, c.request),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  CloseHandle(session);
  CloseHandle(other_session);
}

TEST_F(DbCalls, AClosedOrForeignHandleIsInvalidForEveryRecordCall) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  Add(h, 1);
  Read r;
  // Reading once before the close puts the handle into the state it has in the middle of a walk.
  // If anything remembered from that read were used without checking the handle again, the closed
  // handle would still give records in the loop below.
  ASSERT_NE(Next(h, &r), 0u);  // a handle read through just before its close
  ASSERT_TRUE(CloseHandle(h));
  HANDLE session = CeCreateSession(&guid);  // a live handle, but not a database
  CEPROPVAL p = Ui4(kId, 1);
  // Five kinds of bad handle: one closed, the two customary invalid values, one that is live but
  // of another kind, and the process heap, which is no closable handle either. The record calls
  // must answer all of them alike.
  for (HANDLE bad : {h, INVALID_HANDLE_VALUE, HANDLE(nullptr), session, GetProcessHeap()}) {
    LPBYTE buffer = nullptr;
    DWORD bytes = 0;
    WORD count = 0;
    SetLastError(0);
    EXPECT_EQ(CeSeekDatabaseEx(bad, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(CeReadRecordPropsEx(bad, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &bytes, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A refused read allocates nothing, so a caller that sees 0 has no block to free.
    EXPECT_EQ(buffer, nullptr);
    SetLastError(0);
    EXPECT_EQ(CeWriteRecordProps(bad, 0, 1, &p), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(CeDeleteRecord(bad, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  }
  // The handle was closed above, so a second close fails and does not hit some other object.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(GetProcessHeap()));
  CloseHandle(session);
}

TEST_F(DbCalls, AnEmptyStoreAndAReadPastTheEnd) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  EXPECT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  Read r;
  EXPECT_EQ(Next(h, &r), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));

  // The reads above left the handle at the end of an empty store. The seek that follows finds the
  // new record and places the handle on it without consuming it, so the next read returns the same
  // id.
  const CEOID first = Add(h, 7);
  EXPECT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), first);
  EXPECT_EQ(Next(h, &r), first);
  // Reading past the end twice shows that the position stays there: the second read neither wraps
  // round to the first record nor loses the error.
  for (int i = 0; i < 2; ++i) {
    SetLastError(0);
    EXPECT_EQ(Next(h, &r), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  }
  CloseHandle(h);
}

TEST_F(DbCalls, EveryValueTypeComesBackExactly) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  std::vector<BYTE> message = Message(5);
  std::vector<BYTE> nothing;
  // The array has twelve places and six initializers; the language zeroes the rest, so the fields
  // not set by hand below are 0. The blob and string values hold pointers, so the vectors behind
  // them have to live until the record is written.
  CEPROPVAL props[12] = {Time(kStamp, 0x01DD82A9BBA1A6FFull),  // 100 ns units that no SYSTEMTIME holds
                         Ui4(kId, 0xFFFFFFFFu),
                         Ui4(kClass, 3),
                         Ui4(kCause, 0x8000),
                         Blob(kMessage, message),
                         Ui4(kRetries, 0)};
  // A property id carries its number in the upper 16 bits and its value type in the lower 16. kId,
  // for example, is 0x00660013: number 0x66, type 0x13, which is CEVT_UI4.
  props[6].propid = (0x70 << 16) | CEVT_I2;
  props[6].val.iVal = -2;
  props[7].propid = (0x71 << 16) | CEVT_UI2;
  props[7].val.uiVal = 65535;
  props[8].propid = (0x72 << 16) | CEVT_I4;
  props[8].val.lVal = INT_MIN;
  props[9].propid = (0x73 << 16) | CEVT_R8;
  props[9].val.dblVal = -0.1;
  props[10] = Text((0x74 << 16) | CEVT_LPWSTR, u"Caf\u00e9 \u4e2d\u6587");
  props[11] = Blob((0x75 << 16) | CEVT_BLOB, nothing);
  // Properties 0x70 to 0x75 are not part of the store's description. They are accepted because
  // this is the first record of an empty database, which is the only time new properties are
  // learned.
  const CEOID oid = CeWriteRecordProps(h, 0, 12, props);
  ASSERT_NE(oid, 0u);

  ASSERT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), oid);
  WORD count = 0;
  LPBYTE buffer = nullptr;
  DWORD bytes = 0;
  // A null buffer with CEDB_ALLOWREALLOC makes the call allocate a local block itself. The caller
  // owns it and frees it with LocalFree, strings and blobs included, since they are not separate
  // allocations.
  ASSERT_EQ(CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &bytes, nullptr), oid);
  ASSERT_EQ(count, 12);
  EXPECT_LE(bytes, LocalSize(buffer));
  const auto* pv = reinterpret_cast<const CEPROPVAL*>(buffer);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(pv[i].propid, props[i].propid) << i;  // in the order written
  EXPECT_EQ(pv[0].val.filetime.dwLowDateTime, props[0].val.filetime.dwLowDateTime);
  EXPECT_EQ(pv[0].val.filetime.dwHighDateTime, props[0].val.filetime.dwHighDateTime);
  EXPECT_EQ(pv[1].val.ulVal, 0xFFFFFFFFu);
  ASSERT_EQ(pv[4].val.blob.dwCount, kMessageBytes);
  EXPECT_EQ(std::memcmp(pv[4].val.blob.lpb, message.data(), kMessageBytes), 0);
  EXPECT_EQ(pv[6].val.iVal, -2);
  EXPECT_EQ(pv[7].val.uiVal, 65535);
  EXPECT_EQ(pv[8].val.lVal, INT_MIN);
  EXPECT_EQ(pv[9].val.dblVal, -0.1);
  EXPECT_EQ(std::u16string(pv[10].val.lpwstr), u"Caf\u00e9 \u4e2d\u6587");
  EXPECT_EQ(pv[11].val.blob.dwCount, 0u);
  // Strings and blobs live in the same buffer, after the array.
  for (int i : {4, 10}) {
    const BYTE* data = i == 4 ? pv[i].val.blob.lpb : reinterpret_cast<const BYTE*>(pv[i].val.lpwstr);
    EXPECT_GE(data, buffer + 12 * sizeof(CEPROPVAL));
    EXPECT_LT(data, buffer + bytes);
  }
  LocalFree(buffer);
  CloseHandle(h);
}

TEST_F(DbCalls, AReadGrowsTheCallersBlockOnlyWhenTheRecordIsLarger) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  Add(h, 1);
  // The middle record has two plain numbers and no blob, between two records of six properties
  // with a full message. The walk therefore goes large, small, large.
  CEPROPVAL small[2] = {Ui4(kId, 2), Ui4(kClass, 2)};
  CeWriteRecordProps(h, 0, 2, small);
  Add(h, 3);
  ASSERT_NE(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);

  // Sixteen bytes cannot hold the first record, so the first read must grow the block. The pointer
  // is passed by address and changes, and only the new value may be used or freed afterwards.
  LPBYTE buffer = static_cast<LPBYTE>(LocalAlloc(LPTR, 16));
  DWORD bytes = 16;
  WORD count = 0;
  const LPBYTE before = buffer;
  ASSERT_NE(CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &bytes, GetProcessHeap()), 0u);
  EXPECT_NE(buffer, before) << "a fixed block grows by moving";
  EXPECT_GT(bytes, kMessageBytes);
  EXPECT_GE(LocalSize(buffer), bytes);
  const LPBYTE grown = buffer;
  for (WORD expected : {2, 6}) {  // a smaller record, then one as large as the first
    ASSERT_NE(CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &bytes, GetProcessHeap()), 0u);
    EXPECT_EQ(count, expected);
    EXPECT_EQ(buffer, grown) << "no growth while the block is large enough";
  }
  // LocalFree returns null on success, which shows that the block grown by the read is still an
  // ordinary local block.
  EXPECT_EQ(LocalFree(buffer), nullptr);

  // A buffer of the caller's own, too small and not to be grown: the size needed, and
  // the record is still the next one to read.
  ASSERT_NE(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  BYTE fixed[64];
  LPBYTE p = fixed;
  bytes = sizeof fixed;
  EXPECT_EQ(CeReadRecordPropsEx(h, 0, &count, nullptr, &p, &bytes, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GT(bytes, kMessageBytes);
  // The failed read reported the size it needs, and a vector of just that size is enough for the
  // second try. The id of 1 checked below proves that the failure did not move on to the next
  // record.
  std::vector<BYTE> big(bytes);
  p = big.data();
  Read r;
  const CEOID oid = CeReadRecordPropsEx(h, 0, &count, nullptr, &p, &bytes, nullptr);
  ASSERT_NE(oid, 0u);
  EXPECT_EQ(Capture(oid, count, p).Ui4Of(kId), 1u);

  // A buffer that is no local block, offered for growth, is not the platform's to move.
  // (Inside a larger block, so that looking for a block's header before it reads memory.)
  ASSERT_NE(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  std::vector<BYTE> foreign(128);
  p = foreign.data() + 64;
  bytes = 64;
  EXPECT_EQ(CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, nullptr, &p, &bytes, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(p, foreign.data() + 64);

  struct Case {
    const char* name;
    DWORD flags;
    bool count, buffer, size;
    HANDLE heap;
  } const cases[] = {
      {"unknown flags", 2, true, true, true, nullptr},
      {"no count", CEDB_ALLOWREALLOC, false, true, true, nullptr},
      {"no buffer pointer", CEDB_ALLOWREALLOC, true, false, true, nullptr},
      {"no size", CEDB_ALLOWREALLOC, true, true, false, nullptr},
      {"another heap", CEDB_ALLOWREALLOC, true, true, true, h},
      {"no buffer and no growth", 0, true, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LPBYTE none = nullptr;
    DWORD size = 0;
    EXPECT_EQ(CeReadRecordPropsEx(h, c.flags, c.count ? &count : nullptr, nullptr, c.buffer ? &none : nullptr,
                                  c.size ? &size : nullptr, c.heap),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(none, nullptr);
  }
  CloseHandle(h);
}

TEST_F(DbCalls, AReadOfNamedPropertiesKeepsTheirOrderAndMarksTheMissing) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID oid = Add(h, 7, 3, 0x8005);
  ASSERT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_CEOID, oid, 0, nullptr), oid);
  // Asked in an order other than the record's, with 0x7F0013 in the middle, which the record
  // lacks. The missing one still takes an entry, marked CEDB_PROPNOTFOUND, so entry i always
  // answers name i. As nothing here is a string or a blob, the answer is exactly three entries
  // long.
  CEPROPID wanted[3] = {kCause, 0x7F0013, kId};
  WORD count = 3;
  LPBYTE buffer = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, wanted, &buffer, &bytes, nullptr), oid);
  const auto* pv = reinterpret_cast<const CEPROPVAL*>(buffer);
  EXPECT_EQ(bytes, 3 * sizeof(CEPROPVAL));
  EXPECT_EQ(pv[0].propid, kCause);
  EXPECT_EQ(pv[0].val.ulVal, 0x8005u);
  EXPECT_EQ(pv[1].propid, 0x7F0013u);
  EXPECT_EQ(pv[1].wFlags, CEDB_PROPNOTFOUND);
  EXPECT_EQ(pv[2].val.ulVal, 7u);
  LocalFree(buffer);
  CloseHandle(h);
}

// A read into a buffer that already holds the answer takes a shorter way for a few named
// numbers: each list must come back exactly as the first read of it, into no buffer, gave it.
TEST_F(DbCalls, ANamedReadIntoAHeldBufferAnswersAsTheFirstReadDid) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID oid = Add(h, 9, 3, 0x8005);
  const CEPROPID kNone = (0x7F << 16) | CEVT_UI4;
  const struct {
    const char* what;
    std::vector<CEPROPID> names;
  } kCases[] = {
      {"the walk's own, in the record's order", {kStamp, kId, kClass, kCause, kRetries}},
      {"backwards", {kRetries, kCause, kClass, kId, kStamp}},
      {"one missing among them", {kId, kNone, kCause}},
      {"one asked twice", {kCause, kCause}},
      {"the blob among them", {kId, kMessage, kRetries}},
      {"eight", {kStamp, kId, kClass, kCause, kRetries, kNone, kId, kStamp}},
      {"nine", {kStamp, kId, kClass, kCause, kRetries, kNone, kId, kStamp, kCause}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<CEPROPID> names = c.names;
    // A successful read moves the handle on, so each read seeks back to the record first. The
    // count goes in as the number of names and comes back as the number of entries, missing ones
    // included.
    auto read = [&](LPBYTE* buffer, DWORD* bytes) {
      EXPECT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_CEOID, oid, 0, nullptr), oid);
      WORD count = static_cast<WORD>(names.size());
      EXPECT_EQ(CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, names.data(), buffer, bytes, nullptr), oid);
      EXPECT_EQ(count, names.size());
    };
    LPBYTE buffer = nullptr;
    DWORD bytes = 0;
    read(&buffer, &bytes);
    const std::vector<BYTE> first(buffer, buffer + bytes);
    // Overwrites the first answer, so that bytes the second read fails to write show up as 0xCD
    // and cannot pass as left over from before. The comparison covers the whole block, padding and
    // pointers too.
    std::memset(buffer, 0xCD, bytes);
    read(&buffer, &bytes);  // the same block: fits, so every pointer in it is the same too
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + bytes), first);
    const auto* pv = reinterpret_cast<const CEPROPVAL*>(buffer);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(pv[i].propid, names[i]) << i;
      EXPECT_EQ(pv[i].wFlags, names[i] == kNone ? CEDB_PROPNOTFOUND : 0) << i;
      if (names[i] == kCause) {
        EXPECT_EQ(pv[i].val.ulVal, 0x8005u) << i;
      }
      if (names[i] == kId) {
        EXPECT_EQ(pv[i].val.ulVal, 9u) << i;
      }
    }
    LocalFree(buffer);
  }
  CloseHandle(h);
}

// More names than a walk asks for, each present one asked twice and the blob among them:
// every name answered in its place, and the block exactly the array and its blobs.
TEST_F(DbCalls, AReadOfManyNamesAnswersEachInItsPlace) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID oid = Add(h, 9, 3, 0x8005);
  ASSERT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_CEOID, oid, 0, nullptr), oid);
  const CEPROPID present[] = {kRetries, kMessage, kCause, kClass, kId, kStamp};
  std::vector<CEPROPID> wanted;
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(present); ++i) {
      wanted.push_back(present[i]);
      // Numbers that cannot meet a real property or each other: round 0 gives 0x7000 to 0x7005 and
      // round 1 gives 0x7010 to 0x7015, each shifted into the upper half. Present and missing
      // names alternate, so in the 24 entries every odd index is a missing one.
      wanted.push_back(static_cast<CEPROPID>((0x7000 + 16 * round + i) << 16 | CEVT_UI4));  // none has it
    }
  WORD count = static_cast<WORD>(wanted.size());
  LPBYTE buffer = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, wanted.data(), &buffer, &bytes, nullptr), oid);
  EXPECT_EQ(count, wanted.size());
  const size_t array = wanted.size() * sizeof(CEPROPVAL);
  // The block is the array, then the blob twice, once for each time it was asked for. Each part
  // but the last is padded to 8 bytes: with a message of 2756 bytes the first copy takes 2760 and
  // the second 2756, which is 5516 bytes after the array.
  EXPECT_EQ(bytes, ((array + 7) & ~size_t{7}) + ((kMessageBytes + 7) & ~size_t{7}) + kMessageBytes);
  const auto* pv = reinterpret_cast<const CEPROPVAL*>(buffer);
  const std::vector<BYTE> message = Message(9);
  for (size_t i = 0; i < wanted.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pv[i].propid, wanted[i]);
    EXPECT_EQ(pv[i].wFlags, i % 2 ? CEDB_PROPNOTFOUND : 0);
    if (wanted[i] == kId) {
      EXPECT_EQ(pv[i].val.ulVal, 9u);
    }
    if (wanted[i] == kCause) {
      EXPECT_EQ(pv[i].val.ulVal, 0x8005u);
    }
    if (wanted[i] == kMessage) {
      ASSERT_EQ(pv[i].val.blob.dwCount, kMessageBytes);
      EXPECT_EQ(std::memcmp(pv[i].val.blob.lpb, message.data(), kMessageBytes), 0);
      EXPECT_GE(pv[i].val.blob.lpb, buffer + array);
      EXPECT_LE(pv[i].val.blob.lpb + kMessageBytes, buffer + bytes);
    }
  }
  LocalFree(buffer);
  CloseHandle(h);
}

TEST_F(DbCalls, WritingOntoARecordChangesOnlyWhatIsNamed) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID oid = Add(h, 7, 2, 33);
  // Listed in an order other than the record's, so the check of the order below would notice
  // properties being moved to the end or taken in the order of the update.
  CEPROPVAL update[3] = {Ui4(kRetries, 1), Ui4(kClass, 3), Ui4(kCause, 0x8007)};
  EXPECT_EQ(CeWriteRecordProps(h, oid, 3, update), oid);
  Read r;
  ASSERT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_CEOID, oid, 0, nullptr), oid);
  ASSERT_EQ(Next(h, &r), oid);
  ASSERT_EQ(r.props.size(), 6u);
  const CEPROPID order[6] = {kStamp, kId, kClass, kCause, kMessage, kRetries};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r.props[i].propid, order[i]) << "a rewritten property keeps its place";
  EXPECT_EQ(r.Ui4Of(kRetries), 1u);
  EXPECT_EQ(r.Ui4Of(kClass), 3u);
  EXPECT_EQ(r.Ui4Of(kCause), 0x8007u);
  EXPECT_EQ(r.Ui4Of(kId), 7u);
  EXPECT_EQ(r.props[4].bytes, Message(7));

  // Marks the property for removal instead of giving it a value. The record then has five
  // properties, and Ui4Of answers 0 for the one that is gone, so the size check is what tells
  // removal from a stored 0.
  CEPROPVAL remove = Removed(kCause);
  EXPECT_EQ(CeWriteRecordProps(h, oid, 1, &remove), oid);
  ASSERT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_CEOID, oid, 0, nullptr), oid);
  ASSERT_EQ(Next(h, &r), oid);
  EXPECT_EQ(r.props.size(), 5u);
  EXPECT_EQ(r.Ui4Of(kCause), 0u);

  std::vector<BYTE> huge(sim::db::kMaxRecordBytes + 1);
  CEPROPVAL too_big = Blob(kMessage, huge);
  // Builds the id after kMessage with the string type in place of the blob type: 0x00690041
  // becomes 0x006A001F. The type is valid, so the null text is the odd thing about the value.
  CEPROPVAL null_text = Text(kMessage + 0x10000 - CEVT_BLOB + CEVT_LPWSTR, nullptr);
  CEPROPVAL undeclared = Text(0x7E0000 | CEVT_LPWSTR, u"x");
  CEPROPVAL bad_type = Ui4(0x660099, 1);
  struct Case {
    const char* name;
    CEOID oid;
    WORD count;
    CEPROPVAL* props;
    DWORD error;
  } const cases[] = {
      {"no properties", oid, 0, update, ERROR_INVALID_PARAMETER},
      {"no array", oid, 1, nullptr, ERROR_INVALID_PARAMETER},
      {"no such record", oid + 1000, 1, update, ERROR_INVALID_PARAMETER},
      {"a property the database does not have", oid, 1, &undeclared, ERROR_INVALID_PARAMETER},
      {"a string with no text", oid, 1, &null_text, ERROR_INVALID_PARAMETER},
      {"an unknown value type", 0, 1, &bad_type, ERROR_INVALID_PARAMETER},
      {"a record above the size limit", oid, 1, &too_big, ERROR_BAD_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CeWriteRecordProps(h, c.oid, c.count, c.props), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  CloseHandle(h);
}

TEST_F(DbCalls, OnlyAnEmptyDatabaseLearnsNewProperties) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEPROPID note = (0x74 << 16) | CEVT_LPWSTR;
  CEPROPVAL first[2] = {Ui4(kId, 1), Text(note, u"learned")};
  const CEOID a = CeWriteRecordProps(h, 0, 2, first);
  ASSERT_NE(a, 0u) << "the first record declares what it holds";
  // The database now holds a record, so a property it has not seen is refused, even in a new
  // record. The one learned from the first record stays usable, as the write after this shows.
  CEPROPVAL later = Ui4(0x7F0013, 5);
  EXPECT_EQ(CeWriteRecordProps(h, 0, 1, &later), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  CEPROPVAL known = Text(note, u"again");
  EXPECT_NE(CeWriteRecordProps(h, a, 1, &known), 0u);
  CloseHandle(h);
}

TEST_F(DbCalls, DeletingARecord) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID a = Add(h, 1);
  const CEOID b = Add(h, 2);
  EXPECT_TRUE(CeDeleteRecord(h, a));
  EXPECT_EQ(WalkIds(h), std::vector<DWORD>{2});
  // Deleting the same record again fails, and so does id 0, which in a write means a new record
  // but names nothing here.
  EXPECT_FALSE(CeDeleteRecord(h, a));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CeDeleteRecord(h, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CeDeleteRecord(h, b));
  EXPECT_EQ(WalkIds(h), std::vector<DWORD>{});
  EXPECT_NE(Add(h, 3), b) << "record ids are never given twice";
  CloseHandle(h);
}

TEST_F(DbCalls, ChangesAreTracedAndReadsAreNot) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID oid = Add(h, 7, 2, 33);
  CEPROPVAL update = Ui4(kRetries, 1);
  CeWriteRecordProps(h, oid, 1, &update);
  // The walk seeks and reads between the write and the delete. The expected list has no line for
  // it, nor for opening the database.
  WalkIds(h);
  CeDeleteRecord(h, oid);

  std::vector<std::string> lines;
  for (const auto* e : dev().trace().Find("database")) lines.push_back(e->event + " | " + e->text);
  const std::string id = std::to_string(oid);
  // The whole list is compared, so an extra, missing or reordered line fails the test. An added
  // record is traced with all its properties, an update only with those it names, and a blob by
  // its size alone, here 2756 bytes. The time stamp is formatted by the same function the trace's
  // readers use, from the fixture's base value plus the record's id of 7.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "volume.create | volume created \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\"",
                       "database.create | database created \"VYX_SMS_RETRY_EDB_FILE\" in "
                       "\"\\Windows\\VYX_SMS_RETRY_EDB_VOL\", 2 sort orders",
                       "record.write | record " + id +
                           " added to \"VYX_SMS_RETRY_EDB_FILE\" in \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\": "
                           "0x00650040=" +
                           sim::db::FormatValue(sim::db::Value{kStamp, 0x01DB000000000000ull + 7, {}, {}}) +
                           " 0x00660013=7 0x00670013=2 0x00680013=33 0x00690041=blob[2756] 0x006A0013=0",
                       "record.write | record " + id +
                           " written in \"VYX_SMS_RETRY_EDB_FILE\" in \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\": "
                           "0x006A0013=1",
                       "record.delete | record " + id +
                           " deleted from \"VYX_SMS_RETRY_EDB_FILE\" in \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\"",
                   }));
  CloseHandle(h);
}

}  // namespace
