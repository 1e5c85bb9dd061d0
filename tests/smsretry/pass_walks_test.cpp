// The event-driven passes among the store's other users: an answer acts on the record it
// was shown for only, a Yes waits its turn behind a resend already at the radio, and both
// passes walk at once, under seeds, while control codes are served.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "pass_fixture.h"
#include "seeds.h"

namespace passtest {
namespace {

class AnswerOnItsRecord : public PassTest, public ::testing::WithParamInterface<sim::PlatformType> {
 protected:
  AnswerOnItsRecord() : PassTest(notifytest::On(GetParam())) {}
};

TEST_P(AnswerOnItsRecord, NoDeletesOnlyTheRecordItWasShownFor) {
  Seed(1, kTemporary, 0);
  const CEOID first5 = Seed(5, kTemporary, 1);
  const CEOID second5 = Seed(5, kTemporary, 2);
  Seed(6, kTemporary, 3);  // not asked about
  BOOL result = FALSE;
  HANDLE pass = SendFailPass(&result);
  for (int key : {1, 2, 1}) {  // Yes, No, Yes
    LetItShow();
    ASSERT_EQ(NoticeUp(), u"user");
    ASSERT_TRUE(Press(key));
  }
  dev_.Settle();
  ASSERT_TRUE(Ended(pass));
  EXPECT_TRUE(result);
  std::vector<CEOID> left;
  for (const storetest::Stored& s : Records()) left.push_back(s.oid);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(std::count(left.begin(), left.end(), first5), 0) << "the record shown goes";
  EXPECT_EQ(std::count(left.begin(), left.end(), second5), 1) << "another of the same message stays";
  EXPECT_EQ(Ids(), std::vector<int64_t>({1, 5, 6}));
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>({BytesOf(1), BytesOf(5)}));
}

INSTANTIATE_TEST_SUITE_P(Platforms, AnswerOnItsRecord,
                         ::testing::Values(sim::PlatformType::PocketPC, sim::PlatformType::Smartphone));

// The record a notice was shown for goes while the user reads it: a success report takes
// it (the message went after all), and a report of the same message may add another.
// The answer then speaks for nothing: no resend, and no delete or write of the record
// that came after. Each case is answered with the key that would act.
struct GoneCase {
  const char* name;
  DWORD error_class, retries, cause;
  bool unable;  // the unable-to-send pass shows it
  bool again;   // a report of the same message adds a record before the answer
  int key;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

const GoneCase kGone[] = {
    {"yes_sends_nothing", kTemporary, 0, kBusy, false, false, 1},
    {"yes_sends_nothing_after_a_new_report", kTemporary, 1, kBusy, false, true, 1},
    {"yes_on_digital_service_sends_nothing", kPermanent, 0, kNetworkNotReady, false, false, 1},
    {"no_leaves_the_new_record", kTemporary, 0, kBusy, false, true, 2},
    {"ok_leaves_the_new_record_untold", kPermanent, 0, kBusy, false, true, 1},
    {"acknowledged_leaves_the_new_record", kTemporary, 3, kBusy, true, true, 1},
};

class AnswerOnAGoneRecord : public PassTest,
                            public ::testing::WithParamInterface<std::tuple<sim::PlatformType, GoneCase>> {
 protected:
  AnswerOnAGoneRecord() : PassTest(notifytest::On(std::get<0>(GetParam()))) {}
};

TEST_P(AnswerOnAGoneRecord, ActsOnNothing) {
  const GoneCase& c = std::get<1>(GetParam());
  SetRadioState(0, 0);
  const CEOID shown = Seed(5, c.error_class, c.retries, c.cause);
  WriteProp(shown, CSmsRetryDb::kPropCause, c.cause);
  BOOL result = FALSE;
  HANDLE pass = c.unable ? UnableSendPass(&result) : SendFailPass(&result);
  LetItShow();
  ASSERT_EQ(NoticeUp(), c.unable ? u"unable" : u"user");

  ASSERT_TRUE(store_.DeleteById(5)) << "the success report";
  if (c.again) {
    SmsRetryRecord r;
    r.dwMsgId = 5;
    r.dwErrorClass = kReserved;  // a class no pass shows
    r.dwCauseCode = 40;
    r.rmMessage = MessageOf(5);
    ASSERT_TRUE(store_.StoreReport(&r));
  }
  const std::vector<storetest::Stored> before = Records();
  ASSERT_TRUE(Press(c.key));
  dev_.Advance(20000);
  ASSERT_TRUE(Ended(pass));
  EXPECT_TRUE(result);
  EXPECT_TRUE(Sent().empty()) << "a message reported sent is not sent again";
  const std::vector<storetest::Stored> after = Records();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_NE(after[i].oid, shown);
    EXPECT_EQ(after[i].error_class, before[i].error_class);
    EXPECT_EQ(after[i].retries, before[i].retries);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerOnAGoneRecord,
                         ::testing::Combine(::testing::Values(sim::PlatformType::PocketPC,
                                                              sim::PlatformType::Smartphone),
                                            ::testing::ValuesIn(kGone)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == sim::PlatformType::PocketPC ? "pocketpc_"
                                                                                                      : "smartphone_") +
                                  std::get<1>(info.param).name;
                         });

// A notice that cannot put its bubble up answers nothing: the pass goes on and the record
// stays as it was, to be asked about at the next pass.
TEST_F(PassTest, ARecordWhoseBubbleCannotBeAddedIsLeftForTheNextPass) {
  Seed(1, kTemporary, 0);
  Seed(2, kTemporary, 3);
  SHNOTIFICATIONDATA other = user_.GetRecord();
  other.dwID = 1000;
  for (size_t i = 0; i < sim::Tray::kMaxBubbles; ++i, ++other.dwID) ASSERT_EQ(SHNotificationAdd(&other), S_OK);
  BOOL send_fail = FALSE, unable = FALSE;
  HANDLE first = SendFailPass(&send_fail);
  HANDLE second = UnableSendPass(&unable);
  LetItShow();
  ASSERT_TRUE(Ended(first));
  ASSERT_TRUE(Ended(second));
  EXPECT_TRUE(send_fail);
  EXPECT_TRUE(unable);
  EXPECT_EQ(Ids(), std::vector<int64_t>({1, 2}));
  EXPECT_TRUE(Sent().empty());

  for (other.dwID = 1000; other.dwID < 1000 + sim::Tray::kMaxBubbles; ++other.dwID)
    SHNotificationRemove(&other.clsid, other.dwID);
  HANDLE again = SendFailPass(&send_fail);
  LetItShow();
  ASSERT_EQ(NoticeUp(), u"user");
  ASSERT_TRUE(Press(2));
  EXPECT_TRUE(Ended(again));
  EXPECT_EQ(Ids(), std::vector<int64_t>({2}));
}

// The send command serves one request at a time; a Yes given while a resend control code
// waits for the radio must go out after it, not be refused or take its answer.
TEST_F(PassTest, AYesWhileAResendWaitsIsSentAfterIt) {
  Seed(7, kTemporary, 0);
  Seed(8, kTemporary, 3);  // the resend's record; the send-failure pass does not ask about it
  dev_.radio().SetLatency(RadioRequest::Send, 5000);
  const uint64_t start = dev_.kernel().NowMs();
  BOOL resent = FALSE;
  uint64_t resent_at = 0;
  HANDLE resend = Worker([&] {
    resent = store_.SendById(8);
    resent_at = dev_.kernel().NowMs();
  });
  BOOL result = FALSE;
  HANDLE pass = SendFailPass(&result);
  LetItShow();
  ASSERT_EQ(NoticeUp(), u"user");
  ASSERT_TRUE(Press(1));
  EXPECT_EQ(Sent().size(), 1u) << "the Yes waits for the resend's answer";
  dev_.Advance(4000);
  ASSERT_TRUE(Ended(resend));
  EXPECT_TRUE(resent) << "the resend had its own answer";
  EXPECT_EQ(resent_at - start, 5000u);
  EXPECT_FALSE(Ended(pass));
  dev_.Advance(5000);
  ASSERT_TRUE(Ended(pass));
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>({BytesOf(8), BytesOf(7)}));
  EXPECT_EQ(ril_.m_cmdSendMsg.GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
}

class BothPassesAtOnce : public PassTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  static sim::DeviceOptions Seeded() {
    sim::DeviceOptions options;
    options.seed = GetParam();
    return options;
  }
  BothPassesAtOnce() : PassTest(Seeded()) {}
  void TearDown() override {
    PassTest::TearDown();
    seeds::NoteDigest(dev_);
  }

  // The identifier of the message the front bubble shows ("Message N").
  int FrontMessage() {
    sim::Screen screen = Screen();
    const sim::ScreenBubble* b = screen.FrontBubble();
    if (b == nullptr) return -1;
    const size_t at = b->html.find(u"Message ");
    return at == std::u16string::npos ? -1 : b->html[at + 8] - u'0';
  }
};

// Each walk has its own read position and nothing is held across the user's wait: while
// both notices wait, a failure report, a success report and a resend are all served, and
// each pass still meets each of its records once.
TEST_P(BothPassesAtOnce, WalkWhileControlCodesAreServed) {
  Seed(1, kTemporary, 0);                    // asked: No
  Seed(2, kTemporary, 3);                    // told
  Seed(3, kPermanent, 0, kBusy);             // asked: OK
  Seed(4, kTemporary, 4);                    // told
  Seed(5, kPermanent, 1, kNetworkNotReady);  // the control codes' record
  Seed(6, kReserved, 0);                     // a success report takes it
  BOOL send_fail = FALSE, unable = FALSE;
  HANDLE first = SendFailPass(&send_fail);
  HANDLE second = UnableSendPass(&unable);
  BOOL updated = FALSE, deleted = FALSE, resent = FALSE;
  HANDLE codes = Worker([&] {
    updated = store_.UpdateById(5, kPermanent, 50);
    deleted = store_.DeleteById(6);
    resent = store_.SendById(5);
  });
  LetItShow();
  ASSERT_TRUE(Ended(codes)) << "the control codes were served while both passes wait for the user";
  EXPECT_TRUE(updated);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(resent);

  std::vector<int> user_shown, unable_shown;
  for (int i = 0; i < 10 && !(Ended(first) && Ended(second)); ++i) {
    const std::u16string notice = NoticeUp();
    const int id = FrontMessage();
    if (notice == u"user") {
      user_shown.push_back(id);
      ASSERT_TRUE(Press(id == 1 ? 2 : 1));
    } else if (notice == u"unable") {
      unable_shown.push_back(id);
      ASSERT_TRUE(Press(1));
    }
    LetItShow();
  }
  ASSERT_TRUE(Ended(first));
  ASSERT_TRUE(Ended(second));
  EXPECT_TRUE(send_fail);
  EXPECT_TRUE(unable);
  EXPECT_EQ(user_shown, std::vector<int>({1, 3}));
  EXPECT_EQ(unable_shown, std::vector<int>({2, 4}));

  const std::vector<storetest::Stored> left = Records();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, 3);
  EXPECT_EQ(left[0].retries, 1) << "told";
  EXPECT_EQ(left[1].id, 5);
  EXPECT_EQ(left[1].retries, 1);
  EXPECT_EQ(left[1].cause, 50);
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{BytesOf(5)});
}

INSTANTIATE_TEST_SUITE_P(Seeds, BothPassesAtOnce, ::testing::ValuesIn(seeds::List({1, 2, 3, 5, 8, 13, 21, 34})));

}  // namespace
}  // namespace passtest
