// Sending a stored message again through the radio client's send command: the radio's
// answers and the result they give, the 15000 ms time-out in virtual time, which record
// is sent, the store served while a send waits, and two sends at once, one after the other.
#include <gmock/gmock.h>

#include "store_fixture.h"

namespace storetest {
namespace {

using sim::RadioRequest;

class Send : public StoreTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(ril().Initialize(HAL_CRIL::kAllClasses), S_OK);
    Open();
    Seed(4, 2, 0, 33, 4);
    Seed(5, 2, 1, 33, 5);
    Seed(5, 3, 0, 34, 6);  // a second record of message 5
    dev().Settle();
    start_ = dev().kernel().NowMs();
  }
  std::shared_ptr<Call> SendById(DWORD id) {
    return OnThread([this, id] { return store().SendById(id); });
  }
  uint64_t Elapsed(const Call& call) const { return call.ended_ms - start_; }

  uint64_t start_ = 0;
};

struct Answer {
  const char* name;
  void (*arrange)(sim::Radio&);
  BOOL result;
  DWORD error;  // when FALSE
  uint64_t after_ms;
};
void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class RadioAnswer : public Send, public ::testing::WithParamInterface<Answer> {};

TEST_P(RadioAnswer, DecidesTheResultAndTheRecordStaysUnchanged) {
  const Answer& a = GetParam();
  a.arrange(radio());
  const std::vector<Stored> before = Records();
  auto call = SendById(5);
  if (a.after_ms > 0) {
    dev().Advance(a.after_ms - 1);
    EXPECT_FALSE(call->done) << "still waiting for the radio 1 ms before";
    dev().Advance(1);
  } else {
    dev().Settle();
  }
  ASSERT_TRUE(call->done);
  EXPECT_EQ(call->result, a.result);
  if (!a.result) {
    EXPECT_EQ(call->error, a.error);
  }
  EXPECT_EQ(Elapsed(*call), a.after_ms);

  const std::vector<sim::RadioRequestRecord> sent = radio().Requests(RadioRequest::Send);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].input, Bytes(Message(5))) << "the first record of message 5, byte for byte";
  EXPECT_EQ(sent[0].options, 0u);
  const std::vector<Stored> after = Records();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].retries, before[i].retries);
    EXPECT_EQ(after[i].error_class, before[i].error_class);
    EXPECT_EQ(after[i].cause, before[i].cause);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RadioAnswer,
    ::testing::Values(
        Answer{"success_after_200ms", [](sim::Radio& r) { r.SetLatency(RadioRequest::Send, 200); }, TRUE, 0, 200},
        Answer{"error_result",
               [](sim::Radio& r) {
                 r.SetResult(RadioRequest::Send, RIL_RESULT_ERROR);
                 r.SetLatency(RadioRequest::Send, 50);
               },
               FALSE, ERROR_WRITE_FAULT, 50},
        Answer{"no_carrier_result", [](sim::Radio& r) { r.SetResult(RadioRequest::Send, RIL_RESULT_NOCARRIER); }, FALSE,
               ERROR_WRITE_FAULT, 0},
        Answer{"refused_by_the_layer", [](sim::Radio& r) { r.Refuse(RadioRequest::Send); }, FALSE, ERROR_WRITE_FAULT,
               0},
        Answer{"no_answer_times_out_at_15000ms", [](sim::Radio& r) { r.SetResult(RadioRequest::Send, std::nullopt); },
               FALSE, ERROR_TIMEOUT, 15000},
        Answer{"answer_after_the_time_out", [](sim::Radio& r) { r.SetLatency(RadioRequest::Send, 20000); }, FALSE,
               ERROR_TIMEOUT, 15000}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

TEST_F(Send, AnIdentifierWithNoRecordSendsNothing) {
  auto call = SendById(6);
  dev().Settle();
  ASSERT_TRUE(call->done);
  EXPECT_FALSE(call->result);
  EXPECT_EQ(call->error, static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(radio().RequestCount(RadioRequest::Send), 0u);
}

TEST_F(Send, WhileASendWaitsForTheRadioTheStoreIsServed) {
  radio().SetResult(RadioRequest::Send, std::nullopt);
  auto call = SendById(4);
  dev().Advance(1000);
  ASSERT_FALSE(call->done);
  EXPECT_TRUE(store().UpdateById(5, 2, 40));
  EXPECT_TRUE(store().DeleteById(4)) << "even the record being sent";
  const SmsRetryRecord r = Report(9, 2, 33);
  EXPECT_TRUE(store().AddRecord(&r));
  EXPECT_EQ(Records().size(), 3u);
  dev().Advance(14000);
  ASSERT_TRUE(call->done);
  EXPECT_FALSE(call->result);
  EXPECT_EQ(call->error, static_cast<DWORD>(ERROR_TIMEOUT));
}

// The send command serves one request at a time: a second send issued while the first
// waits would drop the first's pending entry, and either could then take the other's
// answer. So the second waits its turn and goes out once the first has its answer.
TEST_F(Send, ASecondSendWhileOneWaitsGoesOutAfterTheFirstHasItsAnswer) {
  radio().SetLatency(RadioRequest::Send, 1000);
  auto first = SendById(4);
  dev().Advance(100);
  auto second = SendById(5);
  dev().Advance(800);
  EXPECT_FALSE(second->done);
  EXPECT_EQ(radio().RequestCount(RadioRequest::Send), 1u) << "the second waits for the first's answer";

  dev().Advance(100);
  ASSERT_TRUE(first->done);
  EXPECT_TRUE(first->result);
  EXPECT_EQ(Elapsed(*first), 1000u);

  dev().Advance(1000);
  ASSERT_TRUE(second->done);
  EXPECT_TRUE(second->result) << "its own answer, not the first's";
  EXPECT_EQ(Elapsed(*second), 2000u);
  const std::vector<sim::RadioRequestRecord> sent = radio().Requests(RadioRequest::Send);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].input, Bytes(Message(4)));
  EXPECT_EQ(sent[1].input, Bytes(Message(5)));
}

// A send that gets no answer holds the turn for its 15000 ms only.
TEST_F(Send, ASendThatGetsNoAnswerHoldsTheTurnForItsTimeOutOnly) {
  radio().SetResult(RadioRequest::Send, std::nullopt);
  auto first = SendById(4);
  dev().Advance(100);
  auto second = SendById(5);
  dev().Advance(14900);
  ASSERT_TRUE(first->done);
  EXPECT_EQ(first->error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(radio().RequestCount(RadioRequest::Send), 2u) << "the second went out as the first timed out";
  dev().Advance(15000);
  ASSERT_TRUE(second->done);
  EXPECT_EQ(second->error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(Elapsed(*second), 30000u);
}

TEST_F(Send, WithoutARegisteredRadioClientNothingIsSent) {
  ASSERT_EQ(ril().Deinitialize(), S_OK);
  auto call = SendById(4);
  dev().Settle();
  ASSERT_TRUE(call->done);
  EXPECT_FALSE(call->result);
  EXPECT_EQ(call->error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(Elapsed(*call), 0u);
  EXPECT_EQ(radio().RequestCount(RadioRequest::Send), 0u);

  CSmsRetry unwired(&db(), nullptr);
  auto none = OnThread([&] { return unwired.SendById(4); });
  dev().Settle();
  ASSERT_TRUE(none->done);
  EXPECT_FALSE(none->result);
  EXPECT_EQ(none->error, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
}  // namespace storetest
