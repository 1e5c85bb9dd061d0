// The passes when a notice cannot bring an answer back, and when the stop comes together
// with the answer: notices as the service holds them, given the fault by a test double.
#include <string>
#include <vector>

#include "pass_fixture.h"

namespace passtest {
namespace {

// A notice whose answer event went (as when it could not be made), or whose answer is
// followed at once by the service's stop, on the same thread and before the waiting pass
// runs on.
template <class NOTICE>
class FaultyNotice : public NOTICE {
 public:
  using NOTICE::NOTICE;
  void LoseAnswerEvent() {
    CloseHandle(this->m_hAnswerEvent);
    this->m_hAnswerEvent = NULL;
  }
  void StopWithAnswer(HANDLE hStop) { stop_ = hStop; }
  LRESULT OnSinkMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    const LRESULT result = NOTICE::OnSinkMessage(hWnd, uMsg, wParam, lParam);
    if (stop_ != NULL && uMsg == WM_COMMAND) SetEvent(stop_);
    return result;
  }

 private:
  HANDLE stop_ = NULL;
};

constexpr WPARAM kCmdNo = 1003;
constexpr WPARAM kCmdAcknowledged = 1005;

class PassFaults : public PassTest {
 protected:
  void SetUp() override {
    notifytest::NotifyTest::SetUp();
    if (HasFatalFailure()) return;
    StartLoop([this] {
      user_faulty_.Setup();
      unable_faulty_.Setup();
    });
    Connect(&user_faulty_, &unable_faulty_);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    store_.SetStopEvent(stop_);
  }
  void TearDown() override {
    PassTest::TearDown();
    CloseHandle(stop_);
  }

  FaultyNotice<CNtyMsg_SMS_UserOption> user_faulty_{&service_};
  FaultyNotice<CNtyMsg_SMS_UnableSend> unable_faulty_{&service_};
  HANDLE stop_ = nullptr;
};

// Without its event a Pocket PC notice could show the question, but the answer would
// never reach the pass: it asks nothing, and above all does not act on the answer an
// earlier question left (here a No, and an acknowledgement).
TEST_F(PassFaults, ANoticeWithoutItsAnswerEventAsksNothingAndActsOnNoAnswer) {
  Seed(1, kTemporary, 0);
  Seed(2, kTemporary, 3);
  user_faulty_.LoseAnswerEvent();
  unable_faulty_.LoseAnswerEvent();
  user_faulty_.OnSinkMessage(nullptr, WM_COMMAND, kCmdNo, 0);
  unable_faulty_.OnSinkMessage(nullptr, WM_COMMAND, kCmdAcknowledged, 0);
  ASSERT_EQ(user_faulty_.GetAnswer(), 2u);
  ASSERT_EQ(unable_faulty_.GetAnswer(), 1u);

  BOOL send_fail = FALSE, unable = FALSE;
  HANDLE first = SendFailPass(&send_fail);
  HANDLE second = UnableSendPass(&unable);
  LetItShow();
  ASSERT_TRUE(Ended(first));
  ASSERT_TRUE(Ended(second));
  EXPECT_TRUE(send_fail);
  EXPECT_TRUE(unable);
  EXPECT_EQ(NoticeUp(), u"") << "a question whose answer cannot come back is not asked";
  EXPECT_EQ(Ids(), std::vector<int64_t>({1, 2})) << "both records as they were";
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Logged(u"CSmsRetry::RunSendFailPass(), no answer event, dwMsgId=0x1."));
  EXPECT_TRUE(Logged(u"CSmsRetry::RunUnableSendPass(), no answer event, dwMsgId=0x2."));
}

// The user answers, and the service's stop is set before the waiting pass has run on:
// the pass then leaves the record as it is, whatever the answer.
TEST_F(PassFaults, AnAnswerThatTheStopOvertakesChangesNothing) {
  struct Case {
    const char* name;
    DWORD retries;  // 0: the send-failure pass asks; 3: the unable-to-send pass tells
    int key;        // No, or the acknowledgement
  };
  const Case cases[] = {{"No to the retry question", 0, 2}, {"the unable-to-send OK", 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEvent(stop_);
    const CEOID oid = Seed(1, kTemporary, c.retries);
    user_faulty_.StopWithAnswer(stop_);
    unable_faulty_.StopWithAnswer(stop_);
    BOOL result = FALSE;
    HANDLE pass = c.retries == 0 ? SendFailPass(&result) : UnableSendPass(&result);
    LetItShow();
    ASSERT_EQ(NoticeUp(), c.retries == 0 ? u"user" : u"unable");
    ASSERT_TRUE(Press(c.key));
    ASSERT_TRUE(Ended(pass));
    EXPECT_TRUE(result);
    const std::vector<storetest::Stored> left = Records();
    ASSERT_EQ(left.size(), 1u) << "the answer came, but the stop first";
    EXPECT_EQ(left[0].oid, oid);
    EXPECT_EQ(left[0].retries, static_cast<int64_t>(c.retries));
    ASSERT_TRUE(store_.DeleteById(1));
  }
}

}  // namespace
}  // namespace passtest
