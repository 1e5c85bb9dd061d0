// The store's life: an empty store, a store that is not open or cannot be opened (every
// operation fails cleanly), what a new record holds, records that another writer left
// with properties missing or odd, and the store after the device reboots.
#include <gmock/gmock.h>

#include <filesystem>

#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::ElementsAre;

// Adds nothing to the fixture. Each test gets its own object, so its own device with a store that
// stays unopened until the test calls Open().
class Store : public StoreTest {};

TEST_F(Store, AnEmptyStoreFindsNothingSoAFailureAddsAndASuccessOrASendFails) {
  Open();
  EXPECT_FALSE(store().UpdateById(7, 2, 34));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_FALSE(store().DeleteById(7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  // The send runs on a sim thread and Settle() gives it the time to finish. Its error is taken on
  // that thread, since the last error is kept per thread. A Call starts with result FALSE, so done
  // must be checked first, or a send that never returned would pass for one that failed.
  auto send = OnThread([this] { return store().SendById(7); });
  dev().Settle();
  ASSERT_TRUE(send->done);
  EXPECT_FALSE(send->result);
  EXPECT_EQ(send->error, static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(radio().RequestCount(sim::RadioRequest::Send), 0u);

  // Class 2 is no success, so the fixture hands the report to the store's own StoreReport, which
  // finds nothing to update and adds. The first report of a message leaves its count at 0, not 1.
  EXPECT_TRUE(StoreReport(Report(7, 2, 34)));
  const std::vector<Stored> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].retries, 0);
}

// The three ways a store is not there: never opened, its volume cannot be mounted, its
// database cannot be made.
struct Unopened {
  const char* name;
  // Runs before the first operation. It is handed the store because store() is protected in the
  // fixture and out of reach for a plain function.
  void (*arrange)(StoreTest&, CSmsRetry&);
};
// GoogleTest finds this by argument lookup and prints the name in its messages instead of the
// struct's raw bytes.
void PrintTo(const Unopened& c, std::ostream* os) { *os << c.name; }

class NotOpen : public StoreTest, public ::testing::WithParamInterface<Unopened> {};

TEST_P(NotOpen, EveryOperationFailsWithTheHandlesErrorAndTouchesNothing) {
  GetParam().arrange(*this, store());
  EXPECT_FALSE(db().IsOpen());
  const SmsRetryRecord r = Report(7, 2, 34);
  EXPECT_FALSE(store().AddRecord(&r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(store().UpdateById(7, 2, 34));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(store().DeleteById(7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Class 0 with cause 0x8000 is a success report, so this goes through the fixture's delete
  // branch.
  EXPECT_FALSE(StoreReport(Report(7, 0, 0x8000)));
  auto send = OnThread([this] { return store().SendById(7); });
  dev().Settle();
  ASSERT_TRUE(send->done);
  EXPECT_FALSE(send->result);
  EXPECT_EQ(send->error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(radio().RequestCount(sim::RadioRequest::Send), 0u);
  // A failed return alone would not show that nothing was stored, so the trace is checked for
  // writes as well.
  EXPECT_EQ(dev().trace().Count("database", "record.write"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, NotOpen,
                         ::testing::Values(Unopened{"never_opened", [](StoreTest&, CSmsRetry&) {}},
                                           Unopened{"volume_path_is_a_folder",
                                                    [](StoreTest&, CSmsRetry& store) {
                                                      // The path is kVolume's, so a folder already sits
                                                      // where the volume's file has to go.
                                                      ASSERT_TRUE(CreateDirectoryW(u"\\Windows\\VYX_SMS_RETRY_EDB_VOL",
                                                                                   nullptr));
                                                      EXPECT_FALSE(store.OpenStore());
                                                    }},
                                           Unopened{"no_windows_folder",
                                                    [](StoreTest&, CSmsRetry& store) {
                                                      // Only an empty folder can be removed. This one
                                                      // still is, because Boot has just made it and no
                                                      // store has been opened in it.
                                                      ASSERT_TRUE(RemoveDirectoryW(u"\\Windows"));
                                                      EXPECT_FALSE(store.OpenStore());
                                                    }}),
                         [](const ::testing::TestParamInfo<Unopened>& info) { return std::string(info.param.name); });

// The store is opened first so that the null pointer is all that is wrong. Unopened, the add would
// fail with ERROR_INVALID_HANDLE and prove nothing about the pointer.
TEST_F(Store, ANullRecordIsRefused) {
  Open();
  EXPECT_FALSE(store().AddRecord(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(Records().empty());
}

TEST_F(Store, ANewRecordHoldsTheSixPropertiesInOrderStampedWithTheLocalTime) {
  Open();
  // 90000 ms is 1 minute 30 seconds, which takes the clock from 9:00:00 to the 9:01:30 checked
  // below and sets the stamp apart from the boot time.
  dev().Advance(90000);
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The control code hands over the caller's buffer, which need not be aligned.
  alignas(8) static BYTE buffer[1 + sizeof(SmsRetryRecord)];
  const SmsRetryRecord r = Report(0x12345678, 2, 0x8005, 4);
  // The buffer is aligned to 8, so one byte further is an odd address on every run, misaligned for
  // the record's DWORD fields.
  std::memcpy(buffer + 1, &r, sizeof r);
  ASSERT_TRUE(store().AddRecord(reinterpret_cast<const SmsRetryRecord*>(buffer + 1)));

  // Read as raw views because Stored looks each property up by its identifier and so loses the
  // order they were written in.
  std::vector<sim::db::RecordView> views;
  std::string error;
  ASSERT_TRUE(sim::db::ListRecords(dev(), kVolume, kDatabase, &views, &error)) << error;
  ASSERT_EQ(views.size(), 1u);
  std::vector<CEPROPID> order;
  for (const sim::db::Value& v : views[0].props) order.push_back(v.propid);
  // The low word of each identifier is its type: 0x40 a FILETIME (the stamp), 0x13 a 32-bit
  // number, 0x41 a blob (the message). The high words run from 0x65 to 0x6A in the order of
  // writing.
  EXPECT_THAT(order, ElementsAre(0x650040u, 0x660013u, 0x670013u, 0x680013u, 0x690041u, 0x6A0013u));
  const Stored s = Records()[0];
  EXPECT_EQ(s.stamp, static_cast<int64_t>(FileTimeOf(now)));
  EXPECT_EQ(now.wHour, 9);
  EXPECT_EQ(now.wMinute, 1);
  EXPECT_EQ(now.wSecond, 30);
  EXPECT_EQ(s.id, 0x12345678);
  EXPECT_EQ(s.error_class, 2);
  EXPECT_EQ(s.cause, 0x8005);
  EXPECT_EQ(s.retries, 0);
  EXPECT_EQ(s.message, Bytes(Message(4))) << "2756 bytes, exactly";
}

TEST_F(Store, OpeningAgainKeepsTheRecordsAndCreatesNothing) {
  Open();
  Seed(7, 2, 1);
  EXPECT_EQ(dev().trace().Count("database", "database.create"), 1u);
  Open();
  EXPECT_EQ(dev().trace().Count("database", "database.create"), 1u) << "the second create fails, ignored";
  ASSERT_EQ(Records().size(), 1u);
  // The reopened store must still be usable, not just intact: the seeded count of 1 goes to 2 on
  // another class 2 report.
  EXPECT_TRUE(store().UpdateById(7, 2, 34));
  EXPECT_EQ(Records()[0].retries, 2);
}

// Records another writer left: properties missing read as 0, and a message that is not a
// whole radio message is never handed to the radio.
TEST_F(Store, ARecordWithPropertiesMissingReadsThemAs0AndAShortMessageIsNotSent) {
  Open();
  Seed(1, 2, 0);  // the database learns the six properties from a whole record
  CEPROPVAL id{}, cls{};
  id.propid = CSmsRetryDb::kPropMsgId;
  id.val.ulVal = 7;
  cls.propid = CSmsRetryDb::kPropClass;
  cls.val.ulVal = 2;
  CEPROPVAL bare[2] = {id, cls};
  // Object identifier 0 makes the call create a record instead of changing one. This one has an
  // identifier and a class, but no stamp, cause, count or message.
  ASSERT_NE(CeWriteRecordProps(db().GetHandle(), 0, 2, bare), 0u);
  BYTE shortMessage[100] = {1, 2, 3};
  CEPROPVAL blob{};
  blob.propid = CSmsRetryDb::kPropMessage;
  blob.val.blob.dwCount = sizeof shortMessage;
  blob.val.blob.lpb = shortMessage;
  // The array bare holds copies, so id can be reused for the second record. That one gets 100
  // bytes of message and no class.
  id.val.ulVal = 8;
  CEPROPVAL odd[2] = {id, blob};
  ASSERT_NE(CeWriteRecordProps(db().GetHandle(), 0, 2, odd), 0u);

  EXPECT_TRUE(store().UpdateById(7, 2, 34));
  std::vector<Stored> records = Records();
  // Records come back in the order they were made: the whole one at index 0, message 7 at 1,
  // message 8 at 2.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].retries, 1) << "a missing count is 0, and class 2 counts on";
  EXPECT_EQ(records[1].stamp, std::nullopt) << "an update adds no stamp";
  EXPECT_FALSE(records[1].has_message);

  EXPECT_TRUE(store().UpdateById(8, 3, 34));
  EXPECT_EQ(Records()[2].retries, 1) << "a missing class is 0: a permanent failure after it counts 1";

  // The radio client is made ready so that a send could go out. The refusal then comes from the
  // stored data: message 7 has no blob, and message 8 has 100 bytes of the 2756.
  ASSERT_EQ(ril().Initialize(HAL_CRIL::kAllClasses), S_OK);
  for (DWORD msg : {7u, 8u}) {
    auto send = OnThread([this, msg] { return store().SendById(msg); });
    dev().Settle();
    ASSERT_TRUE(send->done);
    EXPECT_FALSE(send->result);
    EXPECT_EQ(send->error, static_cast<DWORD>(ERROR_INVALID_DATA)) << msg;
  }
  EXPECT_EQ(radio().RequestCount(sim::RadioRequest::Send), 0u);
}

// A report onto a stored record whose write fails (here the record would outgrow the
// database's largest record: it lacks the retry count that the update adds) is not
// stored a second time beside it: the store says FALSE with the write's error.
TEST_F(Store, AReportWhoseUpdateWriteFailsOnItsRecordAddsNothing) {
  Open();
  Seed(1, 2, 0);  // the database learns the six properties from a whole record
  CEPROPVAL props[4] = {};
  props[0].propid = CSmsRetryDb::kPropMsgId;
  props[0].val.ulVal = 7;
  props[1].propid = CSmsRetryDb::kPropClass;
  props[1].val.ulVal = 2;
  props[2].propid = CSmsRetryDb::kPropCause;
  props[2].val.ulVal = 33;
  // The count, then 8 bytes per number, then the blob's identifier, length and bytes.
  std::vector<BYTE> big((128 << 10) - 2 - 3 * 8 - 8, 0x5A);
  props[3].propid = CSmsRetryDb::kPropMessage;
  props[3].val.blob.dwCount = static_cast<DWORD>(big.size());
  props[3].val.blob.lpb = big.data();
  const CEOID oid = CeWriteRecordProps(db().GetHandle(), 0, 4, props);
  ASSERT_NE(oid, 0u) << "a record of exactly the largest size";

  const SmsRetryRecord report = Report(7, 2, 34);
  SetLastError(0);
  EXPECT_FALSE(store().StoreReport(&report));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  const std::vector<Stored> records = Records();
  ASSERT_EQ(records.size(), 2u) << "no second record of message 7";
  EXPECT_EQ(records[1].oid, oid);
  EXPECT_EQ(records[1].cause, 33);
  EXPECT_EQ(records[1].retries, std::nullopt);
}

// A change that the platform refuses while its record is still there is a failure, not a
// record gone: after the database lost its power every change fails, the records stay
// readable, and a success report or an update says FALSE with the platform's error.
TEST_F(Store, AChangeRefusedOnARecordStillThereIsAFailure) {
  Open();
  Seed(7, 2, 0);
  sim::db::PowerCut(dev());
  const SmsRetryRecord report = Report(7, 2, 34);
  SetLastError(0);
  EXPECT_FALSE(store().StoreReport(&report));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  SetLastError(0);
  EXPECT_FALSE(store().DeleteById(7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
}

// A flush that fails after the change was written: the change stands and is reported
// made, so that a control code that adds what an update did not take stores the report
// once. Each case fails the one flush its change makes.
struct FlushCase {
  const char* name;
  bool stored;  // the message has a record (class 2, count 0) before the report
  BOOL (*control)(CSmsRetry&, const SmsRetryRecord&);
  DWORD report_class, report_cause;
  size_t records;  // of the message, afterwards
  // Not looked at when records is 0, as after a delete.
  DWORD retries;   // of its first record
};
void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

// Shows what a misreported update would cost: if UpdateById returned FALSE for the failed flush,
// the right side would add a second record, and the case would find 2 records of message 7 instead
// of 1.
BOOL UpdateElseAdd(CSmsRetry& store, const SmsRetryRecord& r) {
  return store.UpdateById(r.dwMsgId, r.dwErrorClass, r.dwCauseCode) || store.AddRecord(&r);
}
BOOL StoreIt(CSmsRetry& store, const SmsRetryRecord& r) { return store.StoreReport(&r); }
BOOL AddIt(CSmsRetry& store, const SmsRetryRecord& r) { return store.AddRecord(&r); }
// Uses only the identifier; the class and cause of the delete case play no part.
BOOL DeleteIt(CSmsRetry& store, const SmsRetryRecord& r) { return store.DeleteById(r.dwMsgId); }

class FailedFlush : public StoreTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FailedFlush, AChangeWrittenIsReportedMadeAndStoredOnce) {
  const FlushCase& c = GetParam();
  Open();
  Seed(8, 2, 1);  // another message
  if (c.stored) Seed(7, 2, 0);
  std::string why;
  // Armed after the seeding, whose own flushes would otherwise use up the single failure before
  // the change under test.
  ASSERT_TRUE(sim::db::FailFlushes(dev(), kVolume, 1, ERROR_DISK_FULL, &why)) << why;

  EXPECT_TRUE(c.control(store(), Report(7, c.report_class, c.report_cause, 2)));

  // Proves that the failure was really met. Without this the case would also pass if the change
  // never tried to flush.
  EXPECT_EQ(dev().trace().Count("database", "volume.flush.fail"), 1u) << "the change was flushed, and that failed";
  std::vector<Stored> mine;
  for (const Stored& s : Records())
    if (s.id == 7) mine.push_back(s);
  ASSERT_EQ(mine.size(), c.records);
  if (!mine.empty()) {
    EXPECT_EQ(mine[0].retries, static_cast<int64_t>(c.retries));
  }
  // The one extra is message 8, which no change to message 7 may touch.
  EXPECT_EQ(Records().size(), c.records + 1);
}

// A class 2 report onto the seeded class 2 record takes its count from 0 to 1, while a newly added
// record starts at 0.
INSTANTIATE_TEST_SUITE_P(Changes, FailedFlush,
                         ::testing::Values(FlushCase{"update_else_add_onto_a_record", true, UpdateElseAdd, 2, 34, 1, 1},
                                           FlushCase{"store_report_onto_a_record", true, StoreIt, 2, 34, 1, 1},
                                           FlushCase{"store_report_of_a_new_message", false, StoreIt, 2, 34, 1, 0},
                                           FlushCase{"add_record", false, AddIt, 2, 34, 1, 0},
                                           FlushCase{"delete_by_id", true, DeleteIt, 0, 0x8000, 0, 0}),
                         [](const ::testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });

// A flush that failed after a change is owed: each pass tries it again as it starts (the
// workers run one at every wake), until one holds; every failure and retry is logged.
TEST_F(Store, AFailedFlushIsOwedAndTriedAgainAtEachPassUntilItHolds) {
  for (BOOL (CSmsRetry::*pass)() : {&CSmsRetry::RunSendFailPass, &CSmsRetry::RunUnableSendPass}) {
    SCOPED_TRACE(pass == &CSmsRetry::RunSendFailPass ? "send-failure pass" : "unable-to-send pass");
    Boot();
    Open();
    KeptLog log;
    store().SetLog(&log);
    std::string why;
    ASSERT_TRUE(sim::db::FailFlushes(dev(), kVolume, 2, ERROR_DISK_FULL, &why)) << why;
    ASSERT_TRUE(StoreReport(Report(7, 1, 34)));  // a class no pass shows
    auto run = [&] {
      auto call = OnThread([&] { return (store().*pass)(); });
      dev().Settle();
      ASSERT_TRUE(call->done);
      EXPECT_TRUE(call->result);
    };
    run();
    run();
    run();
    EXPECT_EQ(log.lines.size(), 3u);
    auto line = [&](size_t i) { return i < log.lines.size() ? log.lines[i].substr(9) : u""; };
    EXPECT_EQ(line(0), u"CSmsRetry::Flush(), failed, dwError=0x70.\r\n");
    EXPECT_EQ(line(1), u"CSmsRetry::RetryFlush(), dwError=0x70.\r\n");
    EXPECT_EQ(line(2), u"CSmsRetry::RetryFlush(), dwError=0x0.\r\n") << "paid, and owed no more";
    const std::vector<const sim::TraceEvent*> flushed = dev().trace().Find("database", "volume.flush");
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(*flushed[0]->Field("changes"), "2") << "the database made at the open, and the report";
    store().SetLog(nullptr);
  }
}

// The next change's own flush pays what an earlier one owed, and says so; the pass after
// it has nothing to try again.
TEST_F(Store, TheNextChangesFlushPaysAnOwedOne) {
  Open();
  KeptLog log;
  store().SetLog(&log);
  std::string why;
  ASSERT_TRUE(sim::db::FailFlushes(dev(), kVolume, 1, ERROR_DISK_FULL, &why)) << why;
  ASSERT_TRUE(StoreReport(Report(7, 1, 34)));
  ASSERT_TRUE(StoreReport(Report(8, 1, 34)));
  auto call = OnThread([&] { return store().RunSendFailPass(); });
  dev().Settle();
  ASSERT_TRUE(call->done);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].substr(9), u"CSmsRetry::Flush(), failed, dwError=0x70.\r\n");
  EXPECT_EQ(log.lines[1].substr(9), u"CSmsRetry::RetryFlush(), dwError=0x0.\r\n");
  const std::vector<const sim::TraceEvent*> flushed = dev().trace().Find("database", "volume.flush");
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(*flushed[0]->Field("changes"), "3") << "the database, and both reports";
  store().SetLog(nullptr);
}

// Records of classes no pass shows or deletes stay; at the walks' bound every walk stops
// there, and the store refuses every report. The passes say so in the log; a store of
// exactly the bound is walked whole and says nothing.
TEST_F(Store, APassWhoseWalkStopsAtTheBoundLogsIt) {
  BoundWalks(2);
  Open();
  KeptLog log;
  store().SetLog(&log);
  auto run = [&](BOOL (CSmsRetry::*pass)()) {
    auto call = OnThread([&] { return (store().*pass)(); });
    dev().Settle();
    ASSERT_TRUE(call->done);
    EXPECT_TRUE(call->result);
  };
  ASSERT_TRUE(StoreReport(Report(0, 1, 34)));
  ASSERT_TRUE(StoreReport(Report(0, 0, 34)));
  run(&CSmsRetry::RunSendFailPass);
  run(&CSmsRetry::RunUnableSendPass);
  EXPECT_TRUE(log.lines.empty());

  ASSERT_TRUE(StoreReport(Report(0, 9, 34)));
  run(&CSmsRetry::RunSendFailPass);
  run(&CSmsRetry::RunUnableSendPass);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].substr(9), u"CSmsRetry::RunSendFailPass(), walk stopped, dwError=0xea, dwMaxRecords=2.\r\n");
  EXPECT_EQ(log.lines[1].substr(9), u"CSmsRetry::RunUnableSendPass(), walk stopped, dwError=0xea, dwMaxRecords=2.\r\n");
  // The bound stays: a report that needs a walk is refused loudly.
  EXPECT_FALSE(StoreReport(Report(5, 2, 35)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_FALSE(StoreReport(Report(5, 0, 0x8000)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  store().SetLog(nullptr);
}

// The store on a device that powers off and on again, on the same state directory: cleanly
// (the store closes and the volume is unmounted, which writes it through) or by a power
// cut, after which only what the store flushed is there.
class Reboot : public StoreTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The base constructor has already booted a default device, and Boot replaces it with one on
  // dir_. The process id keeps parallel runs apart, and the removal clears what an earlier run
  // left. In the SYSTEMTIME the third field is the day of the week, so 2, 22 reads Tuesday the
  // 22nd.
  Reboot() : dir_(::testing::TempDir() + "smsretry_reboot_" + std::to_string(::getpid())) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Boot(Options({2026, 12, 2, 22, 9, 0, 0, 0}));
  }
  // The device goes first so that it no longer uses the directory when that is deleted. The base
  // destructor's second PowerOff finds only empty pointers.
  ~Reboot() override {
    PowerOff();
    std::filesystem::remove_all(dir_);
  }
  sim::DeviceOptions Options(SYSTEMTIME start) {
    sim::DeviceOptions o;
    o.state_dir = dir_;
    o.start_local = start;
    return o;
  }
  std::string dir_;
};

TEST_P(Reboot, RecordsCountsClassesAndStampsAreAllStillThere) {
  Open();
  ASSERT_TRUE(StoreReport(Report(1, 2, 33, 1)));
  dev().Advance(60000);
  ASSERT_TRUE(StoreReport(Report(1, 2, 34, 9)));
  ASSERT_TRUE(StoreReport(Report(1, 2, 35, 9)));  // count 2
  ASSERT_TRUE(StoreReport(Report(2, 3, 0x8005, 2)));
  ASSERT_TRUE(StoreReport(Report(2, 3, 0x8007, 9)));  // count 1
  dev().Advance(3600000);
  ASSERT_TRUE(StoreReport(Report(3, 1, 36, 3)));
  ASSERT_TRUE(StoreReport(Report(4, 2, 37, 4)));
  ASSERT_TRUE(StoreReport(Report(4, 0, 0x8000)));  // gone before the power-off
  const std::vector<Stored> before = Records();
  ASSERT_EQ(before.size(), 3u);

  if (GetParam()) sim::db::PowerCut(dev());  // nothing unflushed survives what follows
  Boot(Options({2026, 12, 3, 23, 8, 0, 0, 0}));  // the next morning
  EXPECT_EQ(Records().size(), 3u) << "the driver sees them before the service opens the store";
  Open();
  EXPECT_EQ(dev().trace().Count("database", "volume.create"), 0u);
  EXPECT_EQ(dev().trace().Count("database", "database.create"), 0u);
  const std::vector<Stored> after = Records();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(after[i].oid, before[i].oid);
    EXPECT_EQ(after[i].stamp, before[i].stamp);
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_EQ(after[i].error_class, before[i].error_class);
    EXPECT_EQ(after[i].cause, before[i].cause);
    EXPECT_EQ(after[i].retries, before[i].retries);
    EXPECT_EQ(after[i].message, before[i].message);
  }
  EXPECT_EQ(after[0].retries, 2);
  EXPECT_EQ(after[0].message, Bytes(Message(1)));
  EXPECT_EQ(after[1].retries, 1);
  const SYSTEMTIME first = {2026, 12, 2, 22, 9, 0, 0, 0};  // the first boot's start
  EXPECT_EQ(after[0].stamp, static_cast<int64_t>(FileTimeOf(first)));

  // And the course goes on where it was.
  EXPECT_TRUE(StoreReport(Report(1, 2, 38)));
  EXPECT_EQ(Records()[0].retries, 3);
  EXPECT_TRUE(StoreReport(Report(3, 0, 0x8000)));
  EXPECT_EQ(Records().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ways, Reboot, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "power_cut" : "clean_power_off");
                         });

}  // namespace
}  // namespace storetest
