// The course of one stored message, report by report: failure reports of every class onto
// stored records of every class, success reports, identifier 0, two records with one
// identifier, and what an update leaves alone (the time stamp, the message, other records).
#include <gmock/gmock.h>

#include "store_fixture.h"

namespace storetest {
namespace {

constexpr DWORD kNone = 0xFFFFFFFF;  // no record stored before the report
constexpr DWORD kId = 7;

struct After {
  DWORD error_class, retries, cause;
};

struct CourseCase {
  const char* name;
  DWORD stored_class;  // kNone: the store holds no record of the message
  DWORD stored_retries;
  DWORD report_class, report_cause;
  BOOL result;
  std::vector<After> after;  // the message's records afterwards, in walk order
};

void PrintTo(const CourseCase& c, std::ostream* os) { *os << c.name; }

class Course : public StoreTest, public ::testing::WithParamInterface<CourseCase> {};

TEST_P(Course, AReportLeavesTheRecordsOfItsMessageSo) {
  const CourseCase& c = GetParam();
  Open();
  Seed(8, 2, 1, 40, 8);  // another message, which no report here touches
  if (c.stored_class != kNone) Seed(kId, c.stored_class, c.stored_retries, 33, 1);
  const std::vector<Stored> before = Records();
  dev().Advance(60000);  // a record added now has a later stamp

  EXPECT_EQ(StoreReport(Report(kId, c.report_class, c.report_cause, 2)), c.result);

  const std::vector<Stored> records = Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].id, 8);
  EXPECT_EQ(records[0].retries, 1);
  EXPECT_EQ(records[0].cause, 40);
  std::vector<Stored> mine;
  for (const Stored& s : records)
    if (s.id == kId) mine.push_back(s);
  ASSERT_EQ(mine.size(), c.after.size());
  for (size_t i = 0; i < mine.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(mine[i].error_class, c.after[i].error_class);
    EXPECT_EQ(mine[i].retries, c.after[i].retries);
    EXPECT_EQ(mine[i].cause, c.after[i].cause);
    const bool was_stored = c.stored_class != kNone && i == 0;
    // An update never changes the stamp or the message; a new record has the report's.
    EXPECT_EQ(mine[i].message, Bytes(Message(was_stored ? 1 : 2)));
    if (was_stored) {
      EXPECT_EQ(mine[i].oid, before[1].oid);
      EXPECT_EQ(mine[i].stamp, before[1].stamp);
    } else {
      EXPECT_GT(mine[i].stamp, before[0].stamp);
    }
  }
}

const DWORD kOk = 0x8000;
INSTANTIATE_TEST_SUITE_P(Reports, Course,
                         ::testing::Values(
                             // Nothing stored: every failure report adds a record with retry count 0.
                             CourseCase{"none_temporary", kNone, 0, 2, 34, TRUE, {{2, 0, 34}}},
                             CourseCase{"none_permanent", kNone, 0, 3, 0x8005, TRUE, {{3, 0, 0x8005}}},
                             CourseCase{"none_reserved", kNone, 0, 1, 34, TRUE, {{1, 0, 34}}},
                             CourseCase{"none_class0_not_ok", kNone, 0, 0, 34, TRUE, {{0, 0, 34}}},
                             CourseCase{"none_success", kNone, 0, 0, kOk, FALSE, {}},
                             // A temporary failure counts on after temporary ones and starts at 0 after others.
                             CourseCase{"temporary_onto_temporary_count1", 2, 1, 2, 34, TRUE, {{2, 2, 34}}},
                             CourseCase{"temporary_onto_temporary_count3", 2, 3, 2, 34, TRUE, {{2, 4, 34}}},
                             CourseCase{"temporary_with_cause_0x8000", 2, 0, 2, kOk, TRUE, {{2, 1, kOk}}},
                             CourseCase{"temporary_count_saturates", 2, 0xFFFFFFFF, 2, 34, TRUE, {{2, 0xFFFFFFFF, 34}}},
                             CourseCase{"temporary_onto_permanent_count0", 3, 0, 2, 34, TRUE, {{2, 0, 34}}},
                             CourseCase{"temporary_onto_permanent_count1", 3, 1, 2, 34, TRUE, {{2, 0, 34}}},
                             CourseCase{"temporary_onto_reserved", 1, 0, 2, 34, TRUE, {{2, 0, 34}}},
                             CourseCase{"temporary_onto_class0", 0, 0, 2, 34, TRUE, {{2, 0, 34}}},
                             // A permanent failure starts at 0 after temporary ones and at 1 after any other.
                             CourseCase{"permanent_onto_temporary_count2", 2, 2, 3, 0x8007, TRUE, {{3, 0, 0x8007}}},
                             CourseCase{"permanent_onto_permanent_count0", 3, 0, 3, 0x8007, TRUE, {{3, 1, 0x8007}}},
                             CourseCase{"permanent_onto_permanent_count1", 3, 1, 3, 0x8007, TRUE, {{3, 1, 0x8007}}},
                             CourseCase{"permanent_onto_reserved", 1, 0, 3, 0x8007, TRUE, {{3, 1, 0x8007}}},
                             CourseCase{"permanent_onto_class0", 0, 0, 3, 0x8007, TRUE, {{3, 1, 0x8007}}},
                             // Any other class updates nothing: the report becomes a record beside the stored one.
                             CourseCase{"reserved_onto_temporary", 2, 1, 1, 34, TRUE, {{2, 1, 33}, {1, 0, 34}}},
                             CourseCase{"reserved_onto_permanent", 3, 0, 1, 34, TRUE, {{3, 0, 33}, {1, 0, 34}}},
                             CourseCase{"reserved_onto_reserved", 1, 0, 1, 34, TRUE, {{1, 0, 33}, {1, 0, 34}}},
                             CourseCase{"class0_not_ok_onto_temporary", 2, 1, 0, 34, TRUE, {{2, 1, 33}, {0, 0, 34}}},
                             CourseCase{
                                 "class0_not_ok_onto_class0", 0, 0, 0, 0x8001, TRUE, {{0, 0, 33}, {0, 0, 0x8001}}},
                             CourseCase{"unknown_class_onto_temporary", 2, 0, 9, 34, TRUE, {{2, 0, 33}, {9, 0, 34}}},
                             // A success report deletes the record, whatever it held.
                             CourseCase{"success_onto_temporary", 2, 1, 0, kOk, TRUE, {}},
                             CourseCase{"success_onto_permanent", 3, 0, 0, kOk, TRUE, {}},
                             CourseCase{"success_onto_reserved", 1, 0, 0, kOk, TRUE, {}}),
                         [](const ::testing::TestParamInfo<CourseCase>& info) { return std::string(info.param.name); });

class Identifiers : public StoreTest {};

TEST_F(Identifiers, ZeroIsNeverUpdatedSoEveryFailureAddsAndASuccessDeletesTheFirst) {
  Open();
  EXPECT_TRUE(StoreReport(Report(0, 2, 34, 1)));
  EXPECT_TRUE(StoreReport(Report(0, 2, 35, 2)));
  EXPECT_TRUE(StoreReport(Report(0, 3, 36, 3)));
  std::vector<Stored> records = Records();
  ASSERT_EQ(records.size(), 3u);
  for (const Stored& s : records) EXPECT_EQ(s.retries, 0);
  EXPECT_FALSE(store().UpdateById(0, 2, 34));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

  EXPECT_TRUE(StoreReport(Report(0, 0, 0x8000)));
  records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, Bytes(Message(2))) << "the first record with identifier 0 went";
  EXPECT_EQ(records[1].message, Bytes(Message(3)));
}

TEST_F(Identifiers, OfTwoRecordsWithOneIdentifierEachReportMeetsTheFirst) {
  Open();
  // Two reports of class 1 never update: two records of message 5.
  ASSERT_TRUE(StoreReport(Report(5, 1, 34, 1)));
  ASSERT_TRUE(StoreReport(Report(5, 1, 35, 2)));
  ASSERT_TRUE(store().UpdateById(5, 2, 36));
  std::vector<Stored> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].error_class, 2);
  EXPECT_EQ(records[0].cause, 36);
  EXPECT_EQ(records[1].error_class, 1) << "only the first is updated";
  EXPECT_EQ(records[1].cause, 35);

  EXPECT_TRUE(StoreReport(Report(5, 0, 0x8000)));
  records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, Bytes(Message(2))) << "one success report deletes one record, the first";
  EXPECT_TRUE(StoreReport(Report(5, 0, 0x8000)));
  EXPECT_TRUE(Records().empty());
  EXPECT_FALSE(StoreReport(Report(5, 0, 0x8000)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

}  // namespace
}  // namespace storetest
