// What a flush writes: the log holds the changed pages of a commit and no more, in one
// sync; ids stay unique across reopens though an add writes no meta row; and a volume
// made by the earlier build (4 KB pages, the next id in meta) still mounts and takes
// changes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/volume.h"
#include "wrapping_vfs.h"

namespace volume_commit {

using namespace sim::db;

// Counts what is written to a write-ahead log, and every sync.
struct LogCountingVfs {
  static inline int frames = 0;  // writes of a whole page to a log
  static inline int64_t log_bytes = 0;
  static inline int syncs = 0;

  static void Reset() { frames = 0, log_bytes = 0, syncs = 0; }
  static void Install() {
    dbtest::WrappingVfs::on_write = [](bool log, int n) {
      if (log) {
        log_bytes += n;
        frames += n >= 512;  // a frame's header is 24 bytes, its page 512 or more
      }
      return SQLITE_OK;
    };
    dbtest::WrappingVfs::on_sync = [] { ++syncs; };
    dbtest::WrappingVfs::Install();
  }
  static void Uninstall() {
    dbtest::WrappingVfs::Uninstall();
    Reset();
  }
};

constexpr CEPROPID kId = 0x660013;       // UI4
constexpr CEPROPID kMessage = 0x690041;  // BLOB
constexpr size_t kMessageBytes = 2756;   // a stored report's message

PropChange Number(CEPROPID propid, uint64_t v) {
  PropChange c;
  c.value.propid = propid;
  c.value.bits = v;
  return c;
}

std::vector<uint8_t> Message(uint64_t seed) {
  std::vector<uint8_t> bytes(kMessageBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

// A report as the SMS retry store writes it, in essence: its id and its message.
std::vector<PropChange> Report(uint64_t id) {
  PropChange message;
  message.value.propid = kMessage;
  message.value.bytes = Message(0);
  return {Number(kId, id), message};
}

class VolumeCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("talvorin-volume-commit-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "vol").string();
    LogCountingVfs::Install();
  }
  void TearDown() override {
    LogCountingVfs::Uninstall();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::string path_;

  // A new volume with one database of reports.
  void NewVolume(std::unique_ptr<Volume>* v, CEOID* db) {
    ASSERT_EQ(Volume::Open(path_, true, v), 0u);
    DatabaseInfo info;
    info.name = u"reports";
    ASSERT_EQ((*v)->CreateDatabase(info, db), 0u);
  }
};

// A report is 2.7 KB: a flushed add logs the record's leaf and overflow page, the tree
// page above them and the file's header page, each 2 KB, in the commit's one sync. Not
// the meta row's page (the record holds the newest id), nor 4 KB pages a report half fills.
TEST_F(VolumeCommit, AFlushedAddLogsItsOwnPagesInOneSync) {
  std::unique_ptr<Volume> v;
  CEOID db = 0;
  ASSERT_NO_FATAL_FAILURE(NewVolume(&v, &db));
  Written w;
  for (uint64_t id = 1; id <= 20; ++id) {
    ASSERT_EQ(v->Write(db, 0, Report(id), &w), 0u);
    ASSERT_EQ(v->Flush(), 0u);
  }
  for (uint64_t id = 21; id <= 25; ++id) {
    SCOPED_TRACE("report " + std::to_string(id));
    LogCountingVfs::Reset();
    ASSERT_EQ(v->Write(db, 0, Report(id), &w), 0u);
    ASSERT_EQ(v->Flush(), 0u);
    EXPECT_GE(LogCountingVfs::frames, 1);  // the count sees the log at all
    EXPECT_LE(LogCountingVfs::frames, 4);
    EXPECT_LE(LogCountingVfs::log_bytes, 4 * (2048 + 24));
    EXPECT_EQ(LogCountingVfs::syncs, 1);
  }
}

// An id is spent for good once a flush made it durable, whichever row held it last.
TEST_F(VolumeCommit, AnIdIsNotHandedOutAgainAfterAReopen) {
  struct Case {
    const char* name;
    std::vector<const char*> steps;  // "add", "delete" (the newest record), "flush"
  } const cases[] = {
      {"the newest record deleted in a later flush", {"add", "add", "flush", "delete", "flush"}},
      {"the newest record added and deleted in one flush", {"add", "add", "delete", "flush"}},
      {"every record deleted, one added and deleted since", {"add", "flush", "delete", "add", "delete", "flush"}},
      {"the newest deleted, then one added in the same flush", {"add", "add", "flush", "delete", "add", "flush"}},
      {"no record, only the database", {"flush"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::unique_ptr<Volume> v;
    CEOID db = 0;
    ASSERT_NO_FATAL_FAILURE(NewVolume(&v, &db));
    CEOID spent = db;  // the highest id handed out
    std::vector<CEOID> kept;
    for (const char* step : c.steps) {
      const std::string s = step;
      if (s == "add") {
        Written w;
        ASSERT_EQ(v->Write(db, 0, {Number(kId, 1)}, &w), 0u);
        spent = w.oid;
        kept.push_back(w.oid);
      } else if (s == "delete") {
        ASSERT_EQ(v->Delete(db, kept.back()), 0u);
        kept.pop_back();
      } else {
        ASSERT_EQ(v->Flush(), 0u);
      }
    }
    v.reset();
    ASSERT_EQ(Volume::Open(path_, false, &v), 0u);
    Written next;
    ASSERT_EQ(v->Write(db, 0, {Number(kId, 2)}, &next), 0u);
    EXPECT_EQ(next.oid, spent + 1);
    EXPECT_EQ(v->Count(db), kept.size() + 1);
    v.reset();
  }
}

// A volume file the earlier build wrote (4 KB pages; records 2, 3 and 4 of database 1, each
// an id and a 2756-byte message; record 5 added and deleted, so the next id is 6).
TEST_F(VolumeCommit, AVolumeTheEarlierBuildWroteMountsReadsAndTakesChanges) {
  std::filesystem::copy_file(std::filesystem::path(TALVORIN_DB_TEST_DATA) / "volume_4k_pages", path_);
  std::unique_ptr<Volume> v;
  ASSERT_EQ(Volume::Open(path_, false, &v), 0u);
  const DatabaseInfo* info = v->FindDatabase(0, u"Reports");
  ASSERT_NE(info, nullptr);
  const CEOID db = info->oid;
  ASSERT_EQ(info->sorts.size(), 1u);
  EXPECT_EQ(v->Count(db), 3u);
  for (CEOID oid : {2u, 3u, 4u}) {
    SCOPED_TRACE("record " + std::to_string(oid));
    Found found;
    ASSERT_EQ(v->Get(db, 0, oid, &found), 0u);
    Record r;
    ASSERT_TRUE(Decode(found.data.data(), found.data.size(), &r));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].bits, oid - 1);
    EXPECT_EQ(r[1].bytes, Message(0));
  }

  Written added;
  ASSERT_EQ(v->Write(db, 0, Report(4), &added), 0u);
  EXPECT_EQ(added.oid, 6u) << "id 5 was spent by the earlier build";
  ASSERT_EQ(v->Delete(db, 2), 0u);
  ASSERT_EQ(v->Flush(), 0u);
  v.reset();

  ASSERT_EQ(Volume::Open(path_, false, &v), 0u);
  EXPECT_EQ(v->Count(db), 3u);
  Found found;
  EXPECT_EQ(v->Get(db, -1, 6, &found), 0u);
  EXPECT_EQ(v->Get(db, -1, 2, &found), DWORD(ERROR_NOT_FOUND));
}

}  // namespace volume_commit
