// The store across device restarts and power cuts, walks of two threads under several
// seeds, and the driver's view of a database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db_fixture.h"
#include "files/files.h"

namespace {

using namespace dbtest;
using Ids = std::vector<DWORD>;
namespace fs = std::filesystem;

// A state directory of the test's own, kept across the devices booted on it.
class StateDir {
 public:
  StateDir() {
    std::string base = (fs::temp_directory_path() / "talvorin-dbtest-XXXXXX").string();
    if (!mkdtemp(base.data())) ADD_FAILURE() << "no temporary directory";
    path_ = base;
  }
  ~StateDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Store : public DeviceDb {
 protected:
  sim::DeviceOptions At(const std::string& dir) {
    sim::DeviceOptions o;
    o.state_dir = dir;
    return o;
  }
  std::vector<sim::db::RecordView> View() {
    std::vector<sim::db::RecordView> records;
    std::string error;
    EXPECT_TRUE(sim::db::ListRecords(dev(), kVolume, kDatabase, &records, &error)) << error;
    return records;
  }
};

TEST_F(Store, RecordsSurviveARestartExactly) {
  StateDir state;
  Boot(At(state.path()));
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID a = Add(h, 7, 2, 33, 0x01DD82A9BBA1A6FFull);
  const CEOID b = Add(h, 8, 3, 0x8005);
  const CEOID c = Add(h, 9);
  CEPROPVAL update[3] = {Ui4(kRetries, 1), Ui4(kClass, 2), Ui4(kCause, 34)};
  ASSERT_NE(CeWriteRecordProps(h, a, 3, update), 0u);
  ASSERT_TRUE(CeDeleteRecord(h, b));
  const auto before = View();
  // No unmount and no close: a device that is switched off does neither.

  Boot(At(state.path()));
  guid = Mount(kVolume, EDB_MOUNT_FLAG | OPEN_EXISTING);
  CEDBASEINFOEX info = RetryStoreInfo();
  EXPECT_EQ(CeCreateDatabaseWithProps(&guid, &info, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DUP_NAME)) << "the database is still there";
  h = Open(guid);
  std::vector<Read> reads;
  ASSERT_NE(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  for (Read r; Next(h, &r);) reads.push_back(r);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].oid, a);
  EXPECT_EQ(reads[1].oid, c);
  EXPECT_EQ(reads[0].props[0].bits, 0x01DD82A9BBA1A6FFull) << "the time stamp to the last 100 ns";
  EXPECT_EQ(reads[0].Ui4Of(kRetries), 1u);
  EXPECT_EQ(reads[0].Ui4Of(kClass), 2u);
  EXPECT_EQ(reads[0].Ui4Of(kCause), 34u);
  EXPECT_EQ(reads[0].props[4].bytes, Message(7));
  EXPECT_EQ(reads[1].props[4].bytes.size(), kMessageBytes);
  const auto after = View();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].oid, before[i].oid);
    EXPECT_EQ(after[i].props, before[i].props);
  }
  EXPECT_GT(Add(h, 10), c) << "ids go on from where they were";
  CloseHandle(h);
}

// The files hold what the last flush made durable, and nothing since: a copy of them
// taken before a flush, booted as another device, has none of the changes the flush
// writes; a copy taken after it has all of them.
TEST_F(Store, TheFilesHoldWhatWasFlushedAndNothingSince) {
  StateDir state, before_flush, after_flush;
  Boot(At(state.path()));
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID a = Add(h, 1);
  ASSERT_TRUE(CeFlushDBVol(&guid));
  Add(h, 2);
  ASSERT_TRUE(CeDeleteRecord(h, a));
  CEPROPVAL count = Ui4(kRetries, 5);
  ASSERT_NE(CeWriteRecordProps(h, a + 1, 1, &count), 0u);
  fs::copy(state.path() + "/fs", before_flush.path() + "/fs", fs::copy_options::recursive);
  ASSERT_TRUE(CeFlushDBVol(&guid));
  fs::copy(state.path() + "/fs", after_flush.path() + "/fs", fs::copy_options::recursive);
  CloseHandle(h);

  Boot(At(before_flush.path()));
  Mount(kVolume, EDB_MOUNT_FLAG | OPEN_EXISTING);
  auto records = View();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Number(kId), 1);
  EXPECT_EQ(records[0].Number(kRetries), 0);

  Boot(At(after_flush.path()));
  Mount(kVolume, EDB_MOUNT_FLAG | OPEN_EXISTING);
  records = View();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Number(kId), 2);
  EXPECT_EQ(records[0].Number(kRetries), 5);
}

// What each way of ending a change's life leaves after a power cut: a flush, the last
// unmount and an orderly shutdown make it durable; a failed flush, an unmount that is not
// the last, and no flush at all do not.
TEST_F(Store, APowerCutKeepsExactlyWhatWasMadeDurable) {
  enum class After { Nothing, Flush, FailedFlush, FailedThenFlush, LastUnmount, OtherUnmount, Shutdown };
  const struct {
    const char* name;
    After after;
    bool kept;
  } cases[] = {
      {"no flush", After::Nothing, false},
      {"a flush", After::Flush, true},
      {"a failed flush", After::FailedFlush, false},
      {"a failed flush, then one that holds", After::FailedThenFlush, true},
      {"the last unmount", After::LastUnmount, true},
      {"an unmount that is not the last", After::OtherUnmount, false},
      {"an orderly shutdown", After::Shutdown, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDir state;
    Boot(At(state.path()));
    CEGUID guid = Mount();
    CreateStore(guid);
    HANDLE h = Open(guid);
    Add(h, 1);
    ASSERT_TRUE(CeFlushDBVol(&guid));
    CloseHandle(h);
    h = Open(guid);
    Add(h, 2);
    CloseHandle(h);
    std::string why;
    switch (c.after) {
      case After::Nothing:
        break;
      case After::Flush:
        EXPECT_TRUE(CeFlushDBVol(&guid));
        break;
      case After::FailedFlush:
      case After::FailedThenFlush:
        ASSERT_TRUE(sim::db::FailFlushes(dev(), kVolume, 1, ERROR_DISK_FULL, &why)) << why;
        EXPECT_FALSE(CeFlushDBVol(&guid));
        EXPECT_EQ(View().size(), 2u) << "a failed flush takes no change back";
        if (c.after == After::FailedThenFlush) {
          EXPECT_TRUE(CeFlushDBVol(&guid));
        }
        break;
      case After::LastUnmount:
        EXPECT_TRUE(CeUnmountDBVol(&guid));
        break;
      case After::OtherUnmount: {
        CEGUID again = Mount();
        EXPECT_TRUE(CeUnmountDBVol(&again));
        break;
      }
      case After::Shutdown:
        dev().Shutdown();
        break;
    }
    dev().PowerCut();

    Boot(At(state.path()));
    Mount(kVolume, EDB_MOUNT_FLAG | OPEN_EXISTING);
    std::vector<DWORD> ids;
    for (const auto& r : View()) ids.push_back(static_cast<DWORD>(*r.Number(kId)));
    EXPECT_EQ(ids, c.kept ? Ids({1, 2}) : Ids({1}));
  }
}

// Every handle of a volume sees a change at once, flushed or not; the flush and the cut
// are traced with the changes each made durable or lost.
TEST_F(Store, ChangesAreSharedAtOnceAndTheirFateIsTraced) {
  StateDir state;
  Boot(At(state.path()));
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE writer = Open(guid);
  HANDLE reader = Open(guid);
  Add(writer, 1);
  Add(writer, 2);
  EXPECT_EQ(WalkIds(reader), Ids({1, 2}));
  ASSERT_TRUE(CeFlushDBVol(&guid));
  const sim::TraceEvent& flush = dev().trace().events().back();
  EXPECT_EQ(flush.event, "volume.flush");
  EXPECT_EQ(flush.text, "volume \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" flushed, 3 changes made durable")
      << "the database made, and two records";
  Add(writer, 3);
  EXPECT_EQ(WalkIds(reader), Ids({1, 2, 3}));
  LocalFree(buffer_);  // the walks' buffer, while the device that lent it is on
  buffer_ = nullptr;
  dev().PowerCut();
  EXPECT_EQ(dev().trace().Count("database", "volume.lost"), 1u);
  bool lost_one = false;
  for (const sim::TraceEvent& e : dev().trace().events())
    if (e.event == "volume.lost") lost_one = e.text.find("lost 1 change not flushed") != std::string::npos;
  EXPECT_TRUE(lost_one);
  EXPECT_EQ(dev().trace().events().back().event, "power.off");
}

// A thread stopped by the cut in the middle of its work may still run code on its way
// out (a destructor that flushes, or mounts a volume); that reaches the files no more
// than the registry's values since its last RegFlushKey do.
TEST_F(Store, NothingRunAfterTheCutReachesTheState) {
  StateDir state;
  Boot(At(state.path()));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Cut", 0, nullptr, 0, 0, nullptr, &key, nullptr), 0);
  DWORD one = 1, two = 2;
  ASSERT_EQ(RegSetValueExW(key, u"Flushed", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), sizeof one), 0);
  ASSERT_EQ(RegFlushKey(key), 0);
  ASSERT_EQ(RegSetValueExW(key, u"Unflushed", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), sizeof two), 0);
  RegCloseKey(key);

  static CEGUID guid;
  guid = Mount();
  CreateStore(guid);
  ASSERT_TRUE(CeFlushDBVol(&guid));
  HANDLE h = Open(guid);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct FlushOnTheWayOut {
    ~FlushOnTheWayOut() {
      CeFlushDBVol(&guid);
      CEGUID late;
      CeMountDBVol(&late, const_cast<LPWSTR>(u"\\Windows\\LATE_VOL"), EDB_MOUNT_FLAG | OPEN_ALWAYS);
    }
  };
  dev().Spawn("writer", [this, h, never] {
    FlushOnTheWayOut flush;
    Add(h, 9);
    WaitForSingleObject(never, INFINITE);
    return DWORD{0};
  });
  dev().Settle();
  EXPECT_EQ(View().size(), 1u);
  dev().PowerCut();

  Boot(At(state.path()));
  Mount(kVolume, EDB_MOUNT_FLAG | OPEN_EXISTING);
  EXPECT_TRUE(View().empty());
  CEGUID late;
  EXPECT_FALSE(CeMountDBVol(&late, const_cast<LPWSTR>(u"\\Windows\\LATE_VOL"), EDB_MOUNT_FLAG | OPEN_EXISTING))
      << "no volume was made after the cut";
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Cut", 0, 0, &key), 0);
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"Flushed", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), 0);
  EXPECT_EQ(value, 1u);
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"Unflushed", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            LONG(ERROR_FILE_NOT_FOUND));
  RegCloseKey(key);
}

TEST_F(Store, TheDriverSeesTheRecordsOneLineEach) {
  CEGUID guid = Mount();
  CreateStore(guid);
  HANDLE h = Open(guid);
  const CEOID a = Add(h, 7, 2, 33, 0x01DD82A9BBA1A600ull);
  CEPROPVAL one = Ui4(kId, 8);
  ASSERT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), a);
  const CEOID b = CeWriteRecordProps(h, 0, 1, &one);
  EXPECT_EQ(sim::db::FormatRecords(View()),
            "record " + std::to_string(a) +
                ": 0x00650040=2026-12-02 22:09:00.000 0x00660013=7 0x00670013=2 0x00680013=33 "
                "0x00690041=blob[2756] 0x006A0013=0\n"
                "record " +
                std::to_string(b) + ": 0x00660013=8\n");
  // The view reads without moving any handle's position.
  Read r;
  EXPECT_EQ(Next(h, &r), a);
  CloseHandle(h);

  // Unmounted, the volume is read from its file.
  ASSERT_TRUE(CeUnmountDBVol(&guid));
  EXPECT_EQ(View().size(), 2u);
  EXPECT_EQ(View()[0].Number(kCause), 33);
  EXPECT_EQ(View()[0].Number(kMessage), std::nullopt);

  std::vector<sim::db::RecordView> records;
  std::string error;
  EXPECT_FALSE(sim::db::ListRecords(dev(), kVolume, u"NoSuchDb", &records, &error));
  EXPECT_EQ(error, "no database \"NoSuchDb\" in \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\"");
  EXPECT_FALSE(sim::db::ListRecords(dev(), u"\\Windows\\none.vol", kDatabase, &records, &error));
  EXPECT_EQ(error, "no volume \"\\Windows\\none.vol\"");
  EXPECT_EQ(sim::db::FormatRecords({}), "no records\n");
}

// Two threads walk one store, each with its own handle: one deletes the records with
// even identifiers as it meets them, the other adds a record after every third one it
// reads. Under every seed each walk meets each surviving record once, in order.
struct WalkLog {
  Ids seen;
  int added = 0;
};

DWORD Walk(const CEGUID& volume, bool deleter, WalkLog* log) {
  CEGUID guid = volume;
  CEOID oid = 0;
  HANDLE h = CeOpenDatabaseInSession(nullptr, &guid, &oid, const_cast<LPWSTR>(kDatabase), nullptr, CEDB_AUTOINCREMENT,
                                     nullptr);
  if (h == INVALID_HANDLE_VALUE || !CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr)) return 1;
  LPBYTE buffer = nullptr;
  DWORD bytes = 0;
  WORD count = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    const CEOID read = CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &bytes, GetProcessHeap());
    if (!read) break;
    const DWORD id = Capture(read, count, buffer).Ui4Of(kId);
    log->seen.push_back(id);
    if (deleter && id % 2 == 0) CeDeleteRecord(h, read);
    if (!deleter && log->seen.size() % 3 == 0) {
      std::vector<BYTE> message = Message(100 + log->added);
      CEPROPVAL props[2] = {Ui4(kId, 101 + 2 * log->added), Blob(kMessage, message)};  // odd: kept
      if (CeWriteRecordProps(h, 0, 2, props)) ++log->added;
    }
    Sleep(0);
  }
  LocalFree(buffer);
  CloseHandle(h);
  return 0;
}

TEST_F(Store, TwoWalksInterleavedUnderSeveralSeeds) {
  std::string first_trace;
  for (uint64_t seed : {1u, 2u, 3u, 7u, 42u, 1u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    sim::DeviceOptions o;
    o.seed = seed;
    Boot(o);
    CEGUID guid = Mount();
    CreateStore(guid);
    HANDLE h = Open(guid);
    for (DWORD id = 1; id <= 12; ++id) Add(h, id);
    CloseHandle(h);

    WalkLog deleter, adder;
    HANDLE t1 = dev().Spawn("deleter", [&] { return Walk(guid, true, &deleter); });
    HANDLE t2 = dev().Spawn("adder", [&] { return Walk(guid, false, &adder); });
    dev().Settle();
    DWORD code1 = 1, code2 = 1;
    GetExitCodeThread(t1, &code1);
    GetExitCodeThread(t2, &code2);
    EXPECT_EQ(code1, 0u);
    EXPECT_EQ(code2, 0u);
    CloseHandle(t1);
    CloseHandle(t2);

    for (const WalkLog* log : {&deleter, &adder}) {
      EXPECT_TRUE(std::is_sorted(log->seen.begin(), log->seen.end())) << "each walk keeps its own order";
      EXPECT_EQ(std::adjacent_find(log->seen.begin(), log->seen.end()), log->seen.end()) << "and meets none twice";
    }
    for (DWORD id = 1; id <= 12; id += 2) {
      EXPECT_NE(std::find(adder.seen.begin(), adder.seen.end(), id), adder.seen.end()) << id;
      EXPECT_NE(std::find(deleter.seen.begin(), deleter.seen.end(), id), deleter.seen.end()) << id;
    }
    // The adder's records come after the deleter's place or before it; those after are met.
    Ids left;
    for (const auto& r : View()) left.push_back(static_cast<DWORD>(*r.Number(kId)));
    Ids expected;
    for (DWORD id = 1; id <= 12; id += 2) expected.push_back(id);
    for (int i = 0; i < adder.added; ++i) expected.push_back(101 + 2 * i);
    EXPECT_EQ(left, expected) << "every even record deleted, every odd one kept";
    EXPECT_GE(adder.added, 2);

    const std::string trace = dev().trace().Text();
    if (seed == 1 && first_trace.empty()) {
      first_trace = trace;
    } else if (seed == 1) {
      EXPECT_EQ(trace, first_trace) << "the same seed gives the same run";
    }
  }
}

}  // namespace

namespace db_links {

class VolumeLink : public DeviceDb {};

TEST_F(VolumeLink, AVolumeThatIsALinkOnTheHostIsNotMountedAndIsTraced) {
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(dev().files().HostPath(kVolume, &host, &error));
  const std::string outside = dev().files().host_root() + "/outside";
  std::ofstream(outside) << "not a volume's";
  std::filesystem::create_symlink(outside, host);
  CEGUID guid;
  CREATE_INVALIDGUID(&guid);
  EXPECT_FALSE(CeMountDBVol(&guid, const_cast<LPWSTR>(kVolume), EDB_MOUNT_FLAG | OPEN_ALWAYS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  const auto refused = dev().trace().Find("database", "volume.link");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]->text, "refused \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\": a symbolic link on the host, which is never followed");
  std::ifstream in(outside);
  std::string seen;
  std::getline(in, seen);
  EXPECT_EQ(seen, "not a volume's");
}

}  // namespace db_links
