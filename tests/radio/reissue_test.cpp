// A command issued again while an earlier request of the same object is still being
// answered: a send that timed out gets its late answer as the next send goes out, a
// network-time reply holds the callback thread for the second clock setting. The new
// Execute returns its own request's result, never the earlier one's, and the earlier
// answer leaves the new request's entry in the table. Under many seeds, since which of
// two threads due at the same tick runs first is the scheduler's choice.
#include "ril_fixture.h"
#include "seeds.h"

namespace riltest {
namespace {

constexpr DWORD kFirstWaitMs = 1000;
constexpr DWORD kSecondWaitMs = 5000;
constexpr uint64_t kSecondLatencyMs = 100;

class Reissue : public RilTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  Reissue() : RilTest(seeds::Seeded(GetParam())) {}
  void SetUp() override { ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK); }
  void TearDown() override { seeds::NoteDigest(dev_); }

  // The ids the hook saw results for, in the order they came.
  std::vector<HRESULT> AnsweredIds() const {
    std::vector<HRESULT> ids;
    for (const Seen& s : ril.Results()) ids.push_back(s.id);
    return ids;
  }

  WatchedRil ril;
};

// The first send's answer falls due at the very tick its wait runs out, and the sender
// goes straight on to the next send, which the radio refuses with result 3. Whichever
// runs first, the second Execute reports 3: the first answer is either its own in time,
// or a late one that reaches no waiter and no entry but its own.
TEST_P(Reissue, ALateSendAnswerNeitherAnswersNorUnregistersTheNextSend) {
  static const RILMESSAGE msg{};
  ASSERT_TRUE(radio_.SetLatency(RadioRequest::Send, kFirstWaitMs));
  HRESULT first = 0;
  HRESULT second = 0;
  HRESULT second_id = 0;
  OnThread([&] {
    first = ril.m_cmdSendMsg.Execute(&msg, 0, kFirstWaitMs);
    radio_.SetLatency(RadioRequest::Send, kSecondLatencyMs);
    radio_.SetResult(RadioRequest::Send, RIL_RESULT_ERROR);
    second = ril.m_cmdSendMsg.Execute(&msg, 0, kSecondWaitMs);
    second_id = ril.m_cmdSendMsg.GetCmdID();
    return second;
  });
  ASSERT_TRUE(dev_.RunUntil([this] { return Finished(); }, kFirstWaitMs + kSecondWaitMs));
  dev_.Settle();

  const auto sends = radio_.Requests(RadioRequest::Send);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_TRUE(first == 0 || first == RIL_RESULT_OK) << first;
  EXPECT_EQ(second, RIL_RESULT_ERROR) << "the second send's own result, not the first's";
  EXPECT_EQ(Now(), kFirstWaitMs + kSecondLatencyMs) << "answered when its result came, not at its time-out";
  EXPECT_EQ(ril.m_cmdSendMsg.GetResult(), static_cast<DWORD>(RIL_RESULT_ERROR));
  EXPECT_EQ(AnsweredIds(), (std::vector<HRESULT>{sends[0].returned, sends[1].returned})) << "the radio answered both";
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 1u);
  EXPECT_EQ(HAL_CRIL::FindPending(second_id), &ril.m_cmdSendMsg) << "a failure leaves its own entry";
}

// The first time reply comes at once, and its handling holds the signal for the second
// clock setting, a second later; the first Execute runs out meanwhile, and a second one
// goes out whose result (3) must wait for that handling to end. The late signal is the
// first request's, so the second Execute goes on waiting for its own.
TEST_P(Reissue, ATimeReplyStillBeingHandledDoesNotAnswerTheNextRequest) {
  constexpr DWORD kShortWaitMs = 500;
  OnThread([this] { return ril.m_cmdGetSystemTime.Execute(kShortWaitMs); });
  dev_.Advance(kShortWaitMs);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Returned(), 0) << "the reply came, but its signal waits for the second clock setting";
  ASSERT_EQ(ClockSets(), 1u);

  ASSERT_TRUE(radio_.SetResult(RadioRequest::Time, RIL_RESULT_ERROR));
  OnThread([this] { return ril.m_cmdGetSystemTime.Execute(kSecondWaitMs); });
  dev_.Advance(CRil_GetSystemTime::kSecondSetDelayMs - kShortWaitMs);
  EXPECT_EQ(ClockSets(), 2u);
  ASSERT_TRUE(Finished()) << "the second result came right after the handling of the first";
  EXPECT_EQ(Returned(), RIL_RESULT_ERROR);
  const HRESULT second_id = ril.m_cmdGetSystemTime.GetCmdID();
  EXPECT_EQ(HAL_CRIL::FindPending(second_id), &ril.m_cmdGetSystemTime);
  EXPECT_EQ(AnsweredIds().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Reissue, ::testing::ValuesIn(seeds::Range(1, 100)));

}  // namespace
}  // namespace riltest
