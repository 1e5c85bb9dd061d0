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
#include "wrapping_vfs.h"
#include "device.h"
#include "state_kinds.h"

namespace {

using namespace sim::db;

// Every write fails while `failing` is set; syncs are counted.
struct FailingVfs {
  static inline bool failing = false;
  static inline int syncs = 0;
  static void Install() {
    dbtest::WrappingVfs::on_write = [](bool, int) { return failing ? SQLITE_IOERR_WRITE : SQLITE_OK; };
    dbtest::WrappingVfs::on_sync = [] { ++syncs; };
    dbtest::WrappingVfs::Install();
  }
  static void Uninstall() {
    dbtest::WrappingVfs::Uninstall();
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
  for (const statekinds::StateKind& c : statekinds::kStateKinds) {
    SCOPED_TRACE(c.name);
    const sim::DeviceOptions options = c.Options(dir_);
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
    if (c.synced()) {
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
