// The device program's database commands: every line checked before the device powers
// on, and on a handset whose SMS retry store the store's own operations filled, what
// `db show` prints and what `expect db` and `expect record` hold.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "commands.h"
#include "line_cases.h"
#include "session.h"
#include "smsretry.h"
#include "smsretrydb.h"
#include "store_fixture.h"

namespace {

using line_cases::LineCase;
using line_cases::Refusal;

class DbLine : public line_cases::LineTest {};

TEST_P(DbLine, CompilesOrSaysWhy) { Check(); }

INSTANTIATE_TEST_SUITE_P(
    Lines, DbLine,
    ::testing::Values(
        LineCase{"db show \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"VYX_SMS_RETRY_EDB_FILE\"", ""},
        LineCase{"db show \\Windows\\v \"db\"", "the volume's device path is written in double quotes"},
        LineCase{"db show \"\\Windows\\v\"", "too few words"},
        LineCase{"db show \"\" \"db\"", "the volume and the database are named"},
        LineCase{"expect db \"\\Windows\\v\" \"db\" count=2", ""},
        LineCase{"expect db \"\\Windows\\v\" \"db\"", "too few words"},
        LineCase{"expect db \"\\Windows\\v\" \"db\" count=two", "count= is a number"},
        LineCase{"expect db \"\\Windows\\v\" \"db\" records=2", "options: count="},
        LineCase{"expect record id=7 class=2 cause=33 retries=1", ""},
        LineCase{"expect record id=0x7 cause=0x8005 message=2756 count=2", ""},
        LineCase{"expect record \"\\Windows\\v\" \"db\" record=3", ""}, LineCase{"expect record count=0", ""},
        LineCase{"expect record", "name at least one value"}, LineCase{"expect record id=7 id=8", "id= given twice"},
        LineCase{"expect record id=-1", "id= is a number"}, LineCase{"expect record id=0x100000000", "id= is a number"},
        LineCase{"expect record stamp=1", "options: record="},
        LineCase{"expect record \"\\Windows\\v\" id=7", "the database's name is written in double quotes"},
        LineCase{"db fail flush", ""}, LineCase{"db fail flush \"\\Windows\\v\" count=2 error=0x1D", ""},
        LineCase{"db fail flush count=0", ""}, LineCase{"db fail flush count=many", "count= is a number"},
        LineCase{"db fail flush error=0", "error= is an error code other than 0"},
        LineCase{"db fail flush \"\"", "the volume is named"}, LineCase{"db fail flush times=2", "options: count="}));

// A handset played line by line, its store filled by the store itself.
class DbPlay : public ::testing::Test {
 protected:
  DbPlay() : session_(out_, Options()) {
    session_.dev();  // powers on; this thread is its driver
    CreateDirectoryW(u"\\Windows", nullptr);
  }
  static scenario::SessionOptions Options() {
    scenario::SessionOptions o;
    o.echo = false;
    return o;
  }

  // Plays one line; the text it printed.
  std::string Play(const std::string& line) {
    scenario::ScriptContext context;
    context.powered = true;
    std::optional<scenario::CompiledLine> compiled = scenario::CompileLine(++line_, line, context);
    EXPECT_TRUE(compiled);
    const size_t from = out_.str().size();
    session_.BeginLine(line_, line);
    compiled->action(session_);
    return out_.str().substr(from);
  }

  std::ostringstream out_;
  scenario::Session session_;
  int line_ = 0;
};

TEST_F(DbPlay, ShowsChecksAndCountsTheStoresRecords) {
  {
    CSmsRetryDb db;
    CSmsRetry store(&db, nullptr);
    ASSERT_TRUE(store.OpenStore());
    EXPECT_EQ(Play("expect record count=0"), "    ok\n") << "an empty store";
    SmsRetryRecord r = storetest::Report(7, 2, 32, 1);
    ASSERT_TRUE(store.AddRecord(&r));
    ASSERT_TRUE(store.UpdateById(7, 2, 33));
    r = storetest::Report(8, 3, 0x8005, 2);
    ASSERT_TRUE(store.AddRecord(&r));
  }
  EXPECT_EQ(Play("db show \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"VYX_SMS_RETRY_EDB_FILE\""),
            "    record 2: stamp=2026-12-22 09:00:00.000 id=7 class=2 cause=33 message=blob[2756] retries=1\n"
            "    record 3: stamp=2026-12-22 09:00:00.000 id=8 class=3 cause=32773 message=blob[2756] retries=0\n");
  EXPECT_EQ(Play("expect db \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"VYX_SMS_RETRY_EDB_FILE\" count=2"), "    ok\n");
  EXPECT_EQ(Play("expect record id=7 class=2 cause=33 retries=1"), "    ok\n");
  EXPECT_EQ(Play("expect record id=8 cause=0x8005 message=2756 count=1"), "    ok\n");
  EXPECT_EQ(Play("expect record \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"VYX_SMS_RETRY_EDB_FILE\" record=3 id=8"),
            "    ok\n");
  EXPECT_EQ(Play("expect record class=2 count=2"),
            "    FAILED line 7: expected 2 records class=2, saw 1 of 2 records match: record 2: stamp=2026-12-22 "
            "09:00:00.000 id=7 class=2 cause=33 message=blob[2756] retries=1; record 3: stamp=2026-12-22 "
            "09:00:00.000 id=8 class=3 cause=32773 message=blob[2756] retries=0;\n");
  EXPECT_EQ(Play("expect db \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"VYX_SMS_RETRY_EDB_FILE\" count=3"),
            "    FAILED line 8: expected \"VYX_SMS_RETRY_EDB_FILE\" in \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" with 3 "
            "records, saw 2 records\n");
  EXPECT_EQ(session_.held(), 5u);
  EXPECT_EQ(session_.failed(), 2u);
}

TEST_F(DbPlay, APropertyARecordLacksIsCheckedAs0) {
  {
    CSmsRetryDb db;
    CSmsRetry store(&db, nullptr);
    ASSERT_TRUE(store.OpenStore());
    SmsRetryRecord r = storetest::Report(7, 2, 32, 1);
    ASSERT_TRUE(store.AddRecord(&r));  // the database learns the six properties
    CEPROPVAL id{};
    id.propid = CSmsRetryDb::kPropMsgId;
    id.val.ulVal = 9;
    ASSERT_NE(CeWriteRecordProps(db.GetHandle(), 0, 1, &id), 0u);
  }
  EXPECT_EQ(Play("expect record id=9 class=0 cause=0 retries=0 message=0 count=1"), "    ok\n");
  EXPECT_EQ(Play("expect record id=9 retries=1"),
            "    FAILED line 2: expected a record id=9 retries=1, saw 0 of 2 records match: record 2: stamp=2026-12-22 "
            "09:00:00.000 id=7 class=2 cause=32 message=blob[2756] retries=0; record 3: id=9;\n");
}

TEST_F(DbPlay, AFlushFaultFailsTheStoresNextFlushesAndAFolderIsSaidNotAVolume) {
  EXPECT_EQ(Play("db fail flush count=2 error=29"), "");
  {
    CSmsRetryDb db;
    CSmsRetry store(&db, nullptr);
    ASSERT_TRUE(store.OpenStore());
    SmsRetryRecord r = storetest::Report(7, 2, 32, 1);
    EXPECT_TRUE(store.StoreReport(&r));
    EXPECT_TRUE(store.StoreReport(&r));
    EXPECT_TRUE(db.Flush()) << "the add's and the update's flushes were the two";
  }
  EXPECT_EQ(session_.dev().trace().Count("database", "volume.flush.fail"), 2u);
  EXPECT_EQ(Play("expect record id=7 retries=1 count=1"), "    ok\n");
  EXPECT_EQ(Play("db fail flush \"\\Windows\""), "    a folder, not a volume: \"\\Windows\"\n");
}

TEST_F(DbPlay, AMissingVolumeOrDatabaseIsSaidNotShown) {
  EXPECT_EQ(Play("db show \"\\Windows\\none\" \"db\""), "    no volume \"\\Windows\\none\"\n");
  EXPECT_EQ(Play("expect record id=7"),
            "    FAILED line 2: expected a record id=7, saw no volume \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\"\n");
  {
    CSmsRetryDb db;
    CSmsRetry store(&db, nullptr);
    ASSERT_TRUE(store.OpenStore());
  }
  EXPECT_EQ(Play("db show \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"other\""),
            "    no database \"other\" in \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\"\n");
  EXPECT_EQ(Play("db show \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"VYX_SMS_RETRY_EDB_FILE\""), "    no records\n");
}

}  // namespace
