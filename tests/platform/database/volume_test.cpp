// A volume whose file fails under it: when SQLite gives up the transaction that held the
// changes since the last flush (an I/O error at the commit), the changes still stand in
// memory, every handle still sees them, and the next flush that holds writes them all.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/volume.h"
#include "device.h"

namespace {

using namespace sim::db;

// The default VFS, but every write fails while `failing` is set; syncs are counted.
struct FailingVfs {
  static inline bool failing = false;
  static inline int syncs = 0;
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline sqlite3_io_methods methods{};

  struct File {
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }

  static void Install() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "talvorin-failing";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    vfs.pNext = nullptr;
    vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
      f->pMethods = nullptr;
      const int rc = real->xOpen(real, name, R(f), flags, out);
      if (rc == SQLITE_OK) f->pMethods = &methods;
      return rc;
    };
    methods.iVersion = 1;  // a volume in exclusive locking mode needs no shared memory
    methods.xClose = [](sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); };
    methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return R(f)->pMethods->xRead(R(f), b, n, o); };
    methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      return failing ? SQLITE_IOERR_WRITE : R(f)->pMethods->xWrite(R(f), b, n, o);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return R(f)->pMethods->xTruncate(R(f), s); };
    methods.xSync = [](sqlite3_file* f, int flags) {
      ++syncs;
      return R(f)->pMethods->xSync(R(f), flags);
    };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return R(f)->pMethods->xFileSize(R(f), s); };
    methods.xLock = [](sqlite3_file* f, int l) { return R(f)->pMethods->xLock(R(f), l); };
    methods.xUnlock = [](sqlite3_file* f, int l) { return R(f)->pMethods->xUnlock(R(f), l); };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* o) { return R(f)->pMethods->xCheckReservedLock(R(f), o); };
    methods.xFileControl = [](sqlite3_file* f, int op, void* a) { return R(f)->pMethods->xFileControl(R(f), op, a); };
    methods.xSectorSize = [](sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); };
    sqlite3_vfs_register(&vfs, 1);
  }
  static void Uninstall() {
    sqlite3_vfs_unregister(&vfs);
    failing = false;
    syncs = 0;
  }
};

class FailingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("talvorin-volume-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "vol").string();
    FailingVfs::Install();
  }
  void TearDown() override {
    FailingVfs::Uninstall();
    std::filesystem::remove_all(dir_);
  }

  static PropChange Number(CEPROPID propid, uint64_t v) {
    PropChange c;
    c.value.propid = propid;
    c.value.bits = v;
    return c;
  }

  std::filesystem::path dir_;
  std::string path_;
};

constexpr CEPROPID kId = 0x660013;  // UI4

TEST_F(FailingFile, ChangesOutliveAFlushThatSQLiteGaveUpAndTheNextOneWritesThem) {
  std::unique_ptr<Volume> v;
  ASSERT_EQ(Volume::Open(path_, true, &v), 0u);
  DatabaseInfo info;
  info.name = u"db";
  CEOID db = 0;
  ASSERT_EQ(v->CreateDatabase(info, &db), 0u);
  Written first, second;
  ASSERT_EQ(v->Write(db, 0, {Number(kId, 1)}, &first), 0u);
  ASSERT_EQ(v->Flush(), 0u);
  ASSERT_EQ(v->Write(db, 0, {Number(kId, 2)}, &second), 0u);
  ASSERT_EQ(v->Write(db, first.oid, {Number(kId, 3)}, &first), 0u);

  FailingVfs::failing = true;
  EXPECT_NE(v->Flush(), 0u);
  EXPECT_EQ(v->pending(), 2u) << "not durable, still pending";
  Found found;
  EXPECT_EQ(v->Get(db, -1, second.oid, &found), 0u) << "still visible";
  FailingVfs::failing = false;
  Written third;
  ASSERT_EQ(v->Write(db, 0, {Number(kId, 4)}, &third), 0u) << "the volume takes changes again";
  ASSERT_EQ(v->Flush(), 0u);
  v.reset();

  ASSERT_EQ(Volume::Open(path_, false, &v), 0u);
  EXPECT_EQ(v->Count(db), 3u);
  Record r;
  ASSERT_EQ(v->Get(db, -1, first.oid, &found), 0u);
  ASSERT_TRUE(Decode(found.data.data(), found.data.size(), &r));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bits, 3u);
  EXPECT_EQ(v->Get(db, -1, second.oid, &found), 0u);
  EXPECT_EQ(v->Get(db, -1, third.oid, &found), 0u);
}

// A device's volumes are synced unless its state folder goes when it ends: a kept state
// (the device program's --state, the crash harness) must hold a flush through a power
// loss of the host; a temporary one is never found again, so its syncs are only cost.
TEST_F(FailingFile, AFlushSyncsTheVolumeOfAKeptStateAndNotOfATemporaryOne) {
  struct Case {
    const char* name;
    bool kept;
    bool temporary;
  } const cases[] = {
      {"a state folder kept", true, false},
      {"a fresh folder the device made", false, false},
      {"a folder its maker removes at the end", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions options;
    if (c.kept) options.state_dir = (dir_ / c.name).string();
    options.temporary_state = c.temporary;
    auto dev = std::make_unique<sim::Device>(options);
    CreateDirectoryW(u"\\Windows", nullptr);
    CEGUID guid;
    ASSERT_TRUE(CeMountDBVol(&guid, const_cast<LPWSTR>(u"\\Windows\\vol"), EDB_MOUNT_FLAG | OPEN_ALWAYS));
    CEDBASEINFOEX info{};
    info.wVersion = CEDBASEINFOEX_VERSION;
    info.dwFlags = CEDB_VALIDNAME;
    info.szDbaseName[0] = u'd';
    ASSERT_NE(CeCreateDatabaseWithProps(&guid, &info, 0, nullptr), 0u);
    FailingVfs::syncs = 0;
    ASSERT_TRUE(CeFlushDBVol(&guid));
    if (c.kept && !c.temporary) {
      EXPECT_GT(FailingVfs::syncs, 0);
    } else {
      EXPECT_EQ(FailingVfs::syncs, 0);
    }
    ASSERT_TRUE(CeUnmountDBVol(&guid));
    dev.reset();
  }
}

}  // namespace

namespace volume_links {

// A volume is never opened through a link, made or opened: its writes would land in
// whatever the link names.
TEST(VolumeLinks, AVolumeThatIsALinkIsRefusedAndWhatItNamesUntouched) {
  char base[] = "/tmp/talvorin-volume-link-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::filesystem::path dir(base);
  const std::string outside = (dir / "outside").string();
  std::unique_ptr<Volume> v;
  ASSERT_EQ(Volume::Open(outside, true, &v), 0u);
  v.reset();
  const auto before = std::filesystem::file_size(outside);
  std::filesystem::create_symlink(outside, dir / "vol");
  std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
  EXPECT_EQ(Volume::Open((dir / "vol").string(), false, &v), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Volume::Open((dir / "vol").string(), true, &v), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Volume::Open((dir / "dangling").string(), true, &v), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(v);
  EXPECT_EQ(std::filesystem::file_size(outside), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "nothing"));
  std::filesystem::remove_all(dir);
}

}  // namespace volume_links
