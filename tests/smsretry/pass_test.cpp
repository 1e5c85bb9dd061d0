// The course of one stored record, event by event: failure and success reports, the
// send-failure and unable-to-send passes answered through the shell, and the
// registration-time pass, each on the real store, notices and simulated radio.
#include <cctype>
#include <optional>
#include <string>

#include "pass_fixture.h"

namespace passtest {
namespace {

using sim::PlatformType;

enum class Event { kTemporaryReport, kPermanentReport, kSuccessReport, kSendFailPass, kUnableSendPass, kRegistration };
enum class Key { kNone, kLeft, kRight, kAction };  // kNone: the pass shows nothing

struct Rec {
  DWORD error_class;
  DWORD retries;
  DWORD cause;
};

struct Row {
  const char* name;
  PlatformType platform;
  std::optional<Rec> before;
  Event event;
  Key key = Key::kNone;
  std::optional<Rec> after;  // nullopt: deleted
  bool sent = false;
  bool old = false;  // stamped more than a day ago
  bool in_service = true;
  bool digital = true;
  DWORD report_cause = 40;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

constexpr PlatformType P = PlatformType::PocketPC;
constexpr PlatformType S = PlatformType::Smartphone;
constexpr DWORD k5 = kNetworkNotReady;
constexpr DWORD k7 = kNotAllowed;
using E = Event;
using K = Key;

const Row kCourse[] = {
    // Reports.
    {"none_temporary_report", P, std::nullopt, E::kTemporaryReport, K::kNone, Rec{2, 0, 40}},
    {"temporary_count_1_temporary_report", P, Rec{2, 1, kBusy}, E::kTemporaryReport, K::kNone, Rec{2, 2, 40}},
    {"permanent_temporary_report", P, Rec{3, 1, k5}, E::kTemporaryReport, K::kNone, Rec{2, 0, 40}},
    {"temporary_permanent_report", P, Rec{2, 1, kBusy}, E::kPermanentReport, K::kNone, Rec{3, 0, 40}},
    {"permanent_permanent_report", P, Rec{3, 0, kBusy}, E::kPermanentReport, K::kNone, Rec{3, 1, 40}},
    {"success_report", P, Rec{2, 1, kBusy}, E::kSuccessReport, K::kNone, std::nullopt},
    // The send-failure pass.
    {"temporary_count_0_yes", P, Rec{2, 0, kBusy}, E::kSendFailPass, K::kLeft, Rec{2, 0, kBusy}, true},
    {"temporary_count_2_yes_action_key", S, Rec{2, 2, kBusy}, E::kSendFailPass, K::kAction, Rec{2, 2, kBusy}, true},
    {"temporary_count_1_no", P, Rec{2, 1, kBusy}, E::kSendFailPass, K::kRight, std::nullopt},
    {"temporary_count_2_no", S, Rec{2, 2, kBusy}, E::kSendFailPass, K::kRight, std::nullopt},
    {"temporary_count_3_not_asked", P, Rec{2, 3, kBusy}, E::kSendFailPass, K::kNone, Rec{2, 3, kBusy}},
    {"permanent_8005_yes_in_service", P, Rec{3, 0, k5}, E::kSendFailPass, K::kLeft, Rec{3, 0, k5}, true},
    {"permanent_8007_yes_in_service", S, Rec{3, 0, k7}, E::kSendFailPass, K::kLeft, Rec{3, 0, k7}, true},
    {"permanent_yes_out_of_service", P, Rec{3, 0, k5}, E::kSendFailPass, K::kLeft, Rec{3, 1, k5}, false, false, false},
    {"permanent_yes_without_digital_service", S, Rec{3, 0, k7}, E::kSendFailPass, K::kLeft, Rec{3, 1, k7}, false, false,
     true, false},
    {"permanent_other_cause_ok", P, Rec{3, 0, kBusy}, E::kSendFailPass, K::kLeft, Rec{3, 1, kBusy}},
    {"permanent_other_cause_ok_smartphone", S, Rec{3, 0, kBusy}, E::kSendFailPass, K::kLeft, Rec{3, 1, kBusy}},
    {"permanent_no", P, Rec{3, 0, k5}, E::kSendFailPass, K::kRight, std::nullopt},
    {"permanent_no_smartphone", S, Rec{3, 0, k7}, E::kSendFailPass, K::kRight, std::nullopt},
    {"permanent_count_1_not_asked", P, Rec{3, 1, k5}, E::kSendFailPass, K::kNone, Rec{3, 1, k5}},
    // The unable-to-send pass.
    {"temporary_count_3_acknowledged", P, Rec{2, 3, kBusy}, E::kUnableSendPass, K::kLeft, std::nullopt},
    {"temporary_count_5_acknowledged", S, Rec{2, 5, kBusy}, E::kUnableSendPass, K::kAction, std::nullopt},
    {"temporary_count_2_not_shown", P, Rec{2, 2, kBusy}, E::kUnableSendPass, K::kNone, Rec{2, 2, kBusy}},
    {"permanent_not_shown", P, Rec{3, 5, kBusy}, E::kUnableSendPass, K::kNone, Rec{3, 5, kBusy}},
    // The registration-time pass.
    {"permanent_count_1_old", P, Rec{3, 1, k5}, E::kRegistration, K::kNone, std::nullopt, false, true},
    {"temporary_count_1_old", P, Rec{2, 1, kBusy}, E::kRegistration, K::kNone, std::nullopt, false, true},
    {"permanent_8005_young_digital", P, Rec{3, 1, k5}, E::kRegistration, K::kNone, Rec{3, 1, k5}, true},
    {"permanent_8007_young_digital", P, Rec{3, 1, k7}, E::kRegistration, K::kNone, Rec{3, 1, k7}, true},
    {"permanent_8007_young_without_digital", P, Rec{3, 1, k7}, E::kRegistration, K::kNone, Rec{3, 1, k7}, false, false,
     true, false},
    {"permanent_other_cause_young", P, Rec{3, 1, kBusy}, E::kRegistration, K::kNone, Rec{3, 1, kBusy}},
    {"temporary_count_1_young", P, Rec{2, 1, k5}, E::kRegistration, K::kNone, Rec{2, 1, k5}},
    {"count_0_old_is_left", P, Rec{3, 0, k5}, E::kRegistration, K::kNone, Rec{3, 0, k5}, false, true},
    // Only a count of exactly 1 expires: the others stay, however old.
    {"temporary_count_2_old_is_left", P, Rec{2, 2, kBusy}, E::kRegistration, K::kNone, Rec{2, 2, kBusy}, false, true},
    {"temporary_count_3_old_is_left", P, Rec{2, 3, kBusy}, E::kRegistration, K::kNone, Rec{2, 3, kBusy}, false, true},
};

class RecordCourse : public PassTest, public ::testing::WithParamInterface<Row> {
 protected:
  RecordCourse() : PassTest(notifytest::On(GetParam().platform)) {}

  void Report(DWORD error_class, DWORD cause) {
    SmsRetryRecord r;
    r.dwMsgId = 7;
    r.dwErrorClass = error_class;
    r.dwCauseCode = cause;
    r.rmMessage = MessageOf(7);
    if (IsSmsSuccessReport(error_class, cause)) {
      EXPECT_TRUE(store_.DeleteById(7));
    } else if (!store_.UpdateById(7, error_class, cause)) {
      EXPECT_TRUE(store_.AddRecord(&r));
    }
  }
  void Answer(HANDLE worker, const char16_t* notice, Key key) {
    LetItShow();
    if (key == Key::kNone) {
      EXPECT_EQ(NoticeUp(), u"") << "nothing is shown";
    } else {
      ASSERT_EQ(NoticeUp(), notice);
      EXPECT_FALSE(Ended(worker)) << "the pass waits for the answer";
      ASSERT_TRUE(key == Key::kAction ? Press(0, VK_RETURN) : Press(key == Key::kLeft ? 1 : 2));
    }
    dev_.Settle();
    EXPECT_TRUE(Ended(worker));
  }
};

TEST_P(RecordCourse, EachEventLeavesTheRecordAsTheCourseSays) {
  const Row& row = GetParam();
  SetRadioState(row.digital ? 0 : 3, 0);
  ril_.m_bInService = row.in_service;
  if (row.before) {
    const CEOID oid = Seed(7, row.before->error_class, row.before->retries, row.before->cause);
    WriteProp(oid, CSmsRetryDb::kPropCause, row.before->cause);
    if (row.old) Age(oid, kDayMs + 60000);
  }

  BOOL result = FALSE;
  switch (row.event) {
    case E::kTemporaryReport:
      Report(kTemporary, row.report_cause);
      break;
    case E::kPermanentReport:
      Report(kPermanent, row.report_cause);
      break;
    case E::kSuccessReport:
      Report(0, 0x8000);
      break;
    case E::kSendFailPass:
      Answer(SendFailPass(&result), u"user", row.key);
      EXPECT_TRUE(result);
      break;
    case E::kUnableSendPass:
      Answer(UnableSendPass(&result), u"unable", row.key);
      EXPECT_TRUE(result);
      break;
    case E::kRegistration:
      StartRetryPass();
      dev_.Settle();
      EXPECT_EQ(ril_.m_hRetryThread, nullptr) << "the pass ended and let go of its handle";
      break;
  }

  const std::vector<storetest::Stored> after = Records();
  if (row.after) {
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, 7);
    EXPECT_EQ(after[0].error_class, row.after->error_class);
    EXPECT_EQ(after[0].retries, row.after->retries);
    EXPECT_EQ(after[0].cause, row.after->cause);
    EXPECT_EQ(after[0].message, BytesOf(7)) << "the message never changes";
  } else {
    EXPECT_TRUE(after.empty());
  }
  if (row.sent) {
    EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{BytesOf(7)});
    HAL_CRIL_SendMsg& used = row.event == E::kRegistration ? ril_.m_cmdSendMsgRetry : ril_.m_cmdSendMsg;
    EXPECT_EQ(used.GetResult(), static_cast<DWORD>(RIL_RESULT_OK)) << "through its own send command";
  } else {
    EXPECT_TRUE(Sent().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(StateTable, RecordCourse, ::testing::ValuesIn(kCourse),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace passtest
