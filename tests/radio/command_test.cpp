// The command objects against the simulated radio: issuing with time-out 0 and with a
// wait, results within and after the time-out, refusals, no radio, the event cleared on
// issue, a busy object, every result code, the kept copy, and what each kind does with a
// successful reply (clock, home-only decision, key text, equipment state).
#include <gmock/gmock.h>

#include <memory>
#include <vector>

#include "ril_fixture.h"

namespace riltest {
namespace {

RILMESSAGE Message() {
  RILMESSAGE msg;
  for (size_t i = 0; i < sizeof msg.rgbData; ++i) msg.rgbData[i] = static_cast<BYTE>(i * 7);
  return msg;
}

const RILMESSAGE kMessage = Message();
const BYTE kOtherParams[8] = {7, 0, 0, 0, 9, 0, 0, 0};

struct CommandCase {
  const char* name;
  RadioRequest kind;
  HAL_CRILCmd& (*cmd)(CMyRil&);
  HRESULT (*issue)(CMyRil&, DWORD timeout_ms);
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const CommandCase kCommands[] = {
    {"send", RadioRequest::Send, [](CMyRil& r) -> HAL_CRILCmd& { return r.m_cmdSendMsg; },
     [](CMyRil& r, DWORD t) { return r.m_cmdSendMsg.Execute(&kMessage, 0, t); }},
    {"send_retry", RadioRequest::Send, [](CMyRil& r) -> HAL_CRILCmd& { return r.m_cmdSendMsgRetry; },
     [](CMyRil& r, DWORD t) { return r.m_cmdSendMsgRetry.Execute(&kMessage, 0, t); }},
    {"time", RadioRequest::Time, [](CMyRil& r) -> HAL_CRILCmd& { return r.m_cmdGetSystemTime; },
     [](CMyRil& r, DWORD t) { return r.m_cmdGetSystemTime.Execute(t); }},
    {"equipment", RadioRequest::Equipment, [](CMyRil& r) -> HAL_CRILCmd& { return r.m_cmdGetEquipmentState; },
     [](CMyRil& r, DWORD t) { return r.m_cmdGetEquipmentState.Execute(t); }},
    {"roaming", RadioRequest::Roaming, [](CMyRil& r) -> HAL_CRILCmd& { return r.m_cmdGetRoamingMode; },
     [](CMyRil& r, DWORD t) { return r.m_cmdGetRoamingMode.Execute(t); }},
    {"akey", RadioRequest::DevSpecific, [](CMyRil& r) -> HAL_CRILCmd& { return r.m_cmdGetAKey; },
     [](CMyRil& r, DWORD t) { return r.m_cmdGetAKey.Issue(t); }},
    {"devspecific", RadioRequest::DevSpecific, [](CMyRil& r) -> HAL_CRILCmd& { return r.m_cmdGetAKey; },
     [](CMyRil& r, DWORD t) { return r.m_cmdGetAKey.Execute(kOtherParams, sizeof kOtherParams, t); }},
};

// A registered client; the time reply in its 12-byte form so that no reply sets the clock.
class EveryCommand : public RilTest, public ::testing::WithParamInterface<CommandCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
    ASSERT_TRUE(radio_.SetTimeForm(12));
  }
  HAL_CRILCmd& cmd() { return GetParam().cmd(ril); }
  HRESULT Issue(DWORD timeout_ms) { return GetParam().issue(ril, timeout_ms); }
  RadioRequest kind() { return GetParam().kind; }

  WatchedRil ril;
};

TEST_P(EveryCommand, WithTimeOut0ReturnsTheIdAndStaysPendingUntilItsResult) {
  ASSERT_TRUE(radio_.SetLatency(kind(), 100));
  const HRESULT id = Issue(0);
  ASSERT_EQ(radio_.Requests(kind()).size(), 1u);
  EXPECT_EQ(id, radio_.Requests(kind())[0].returned);
  EXPECT_GE(id, 1);
  EXPECT_EQ(cmd().GetCmdID(), id);
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 1u);
  EXPECT_EQ(HAL_CRIL::FindPending(id), &cmd());
  EXPECT_EQ(cmd().GetResult(), 0u);

  dev_.Advance(100);
  EXPECT_EQ(cmd().GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 0u) << "a successful reply unregisters";
  EXPECT_TRUE(Signalled(cmd()));
}

TEST_P(EveryCommand, WithAWaitReturnsTheResultWhenItComes) {
  ASSERT_TRUE(radio_.SetLatency(kind(), 200));
  OnThread([this] { return Issue(1000); });
  dev_.Advance(199);
  EXPECT_FALSE(Finished());
  dev_.Advance(1);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Returned(), RIL_RESULT_OK);
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 0u);
}

TEST_P(EveryCommand, AResultAfterTheTimeOutIsStillHandledAndSignalled) {
  ASSERT_TRUE(radio_.SetLatency(kind(), 2000));
  OnThread([this] { return Issue(1000); });
  dev_.Advance(1000);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Returned(), 0) << "no result in time";
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 1u) << "the entry stays for the late result";
  dev_.Advance(1000);
  EXPECT_EQ(cmd().GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 0u);
  EXPECT_TRUE(Signalled(cmd()));
}

TEST_P(EveryCommand, ARefusedRequestReturnsTheLayersErrorAtOnceAndRegistersNothing) {
  const HRESULT refusal = static_cast<HRESULT>(0x80070005);
  ASSERT_TRUE(radio_.Refuse(kind(), refusal));
  const uint64_t before = Now();
  EXPECT_EQ(Issue(5000), refusal) << "even with a time-out";
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(cmd().GetCmdID(), refusal);
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 0u);
  dev_.Advance(1000);
  EXPECT_EQ(cmd().GetResult(), 0u);
}

TEST_P(EveryCommand, WithoutARadioNothingIsAsked) {
  radio_.SetPresent(RIL_RADIOPRESENCE_NOTPRESENT);
  EXPECT_EQ(Issue(5000), 0);
  EXPECT_EQ(radio_.RequestCount(kind()), 0u);
  EXPECT_EQ(radio_.RequestCount(RadioRequest::Presence), 1u);
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 0u);
}

// The event is cleared when a request is issued: without that, the wait below would
// return at once with the earlier request's result.
TEST_P(EveryCommand, AnEarlierResultThatNobodyWaitedForDoesNotAnswerTheNextWait) {
  ASSERT_GE(Issue(0), 0);
  dev_.Settle();
  ASSERT_EQ(cmd().GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  ASSERT_TRUE(radio_.SetResult(kind(), std::nullopt));
  OnThread([this] { return Issue(1000); });
  dev_.Advance(999);
  EXPECT_FALSE(Finished());
  dev_.Advance(1);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Returned(), 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCommand, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- what goes to the layer

class Commands : public RilTest {
 protected:
  void SetUp() override { ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK); }
  WatchedRil ril;
};

TEST_F(Commands, ASendHandsTheLayerTheWholeMessageAndItsOptions) {
  EXPECT_EQ(ril.m_cmdSendMsg.Execute(&kMessage, 0x12, 0), 1);
  const auto requests = radio_.Requests(RadioRequest::Send);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].input, Bytes(&kMessage, 2756));
  EXPECT_EQ(requests[0].options, 0x12u);
}

TEST_F(Commands, TheKeyRequestIs3046WithArgument1) {
  EXPECT_GE(ril.m_cmdGetAKey.Issue(0), 0);
  const auto requests = radio_.Requests(RadioRequest::DevSpecific);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].input, U32s({3046, 1}));
}

TEST_F(Commands, TheTwoSendCommandsKeepTheirOwnPendingRequests) {
  ASSERT_TRUE(radio_.SetLatency(RadioRequest::Send, 500));
  const HRESULT store = ril.m_cmdSendMsg.Execute(&kMessage, 0, 0);
  const HRESULT retry = ril.m_cmdSendMsgRetry.Execute(&kMessage, 0, 0);
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 2u);
  EXPECT_EQ(HAL_CRIL::FindPending(store), &ril.m_cmdSendMsg);
  EXPECT_EQ(HAL_CRIL::FindPending(retry), &ril.m_cmdSendMsgRetry);
  dev_.Advance(500);
  EXPECT_TRUE(Signalled(ril.m_cmdSendMsg));
  EXPECT_TRUE(Signalled(ril.m_cmdSendMsgRetry));
}

// A request the full table cannot hold is issued but cannot be waited for: a caller that
// asked to wait gets no result, never the request's id (which could read as success).
TEST_F(Commands, ARequestTheFullTableCannotHoldAnswersNoResultAtOnce) {
  ASSERT_TRUE(radio_.SetLatency(RadioRequest::Send, 1000));
  std::vector<std::unique_ptr<HAL_CRIL_SendMsg>> pending;
  for (DWORD i = 0; i < HAL_CRIL::kMaxPending; ++i) {
    pending.push_back(std::make_unique<HAL_CRIL_SendMsg>());
    ASSERT_GE(pending.back()->Execute(&kMessage, 0, 0), 0);
  }
  ASSERT_EQ(HAL_CRIL::GetPendingCount(), HAL_CRIL::kMaxPending);
  const uint64_t before = Now();
  EXPECT_EQ(ril.m_cmdSendMsg.Execute(&kMessage, 0, 5000), 0);
  EXPECT_EQ(Now(), before) << "nothing to wait for";
  EXPECT_EQ(radio_.RequestCount(RadioRequest::Send), HAL_CRIL::kMaxPending + 1) << "the request still went out";
  dev_.Advance(1000);
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 0u);
}

TEST_F(Commands, ASecondRequestOnABusyObjectDropsTheFirst) {
  ASSERT_TRUE(radio_.SetAKey("first"));
  ASSERT_TRUE(radio_.SetLatency(RadioRequest::DevSpecific, 500));
  ASSERT_TRUE(radio_.SetResult(RadioRequest::DevSpecific, RIL_RESULT_ERROR));
  const HRESULT first = ril.m_cmdGetAKey.Issue(0);
  ASSERT_TRUE(radio_.SetLatency(RadioRequest::DevSpecific, 100));
  ASSERT_TRUE(radio_.SetResult(RadioRequest::DevSpecific, RIL_RESULT_OK));
  const HRESULT second = ril.m_cmdGetAKey.Issue(0);
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 1u);
  EXPECT_EQ(HAL_CRIL::FindPending(first), nullptr);
  EXPECT_EQ(HAL_CRIL::FindPending(second), &ril.m_cmdGetAKey);

  dev_.Advance(500);
  ASSERT_EQ(ril.Results().size(), 2u);
  EXPECT_EQ(ril.Results()[0].id, second);
  EXPECT_EQ(ril.Results()[1].id, first);
  EXPECT_EQ(ril.Results()[1].value, static_cast<DWORD>(RIL_RESULT_ERROR)) << "the hook sees the dropped one";
  EXPECT_EQ(ril.m_cmdGetAKey.GetResult(), static_cast<DWORD>(RIL_RESULT_OK)) << "the command does not";
  EXPECT_EQ(ril.m_cmdGetAKey.GetDataSize(), 9u);
}

// Ids start again at each registration, so a request of the next one can carry the id of
// the result the object kept from the last; the stop that then wakes its wait is no answer.
TEST_F(Commands, AResultKeptFromAnEarlierRegistrationNeverAnswersARequestOfTheNext) {
  ASSERT_TRUE(radio_.SetTimeForm(12));  // no clock setting, no second on the callback thread
  OnThread([this] { return ril.m_cmdGetSystemTime.Execute(1000); });
  dev_.Settle();
  ASSERT_TRUE(Finished());
  ASSERT_EQ(Returned(), RIL_RESULT_OK);
  const HRESULT earlier = ril.m_cmdGetSystemTime.GetCmdID();

  ASSERT_EQ(ril.Deinitialize(), S_OK);
  ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  ASSERT_TRUE(radio_.SetResult(RadioRequest::Time, std::nullopt));
  OnThread([this] { return ril.m_cmdGetSystemTime.Execute(15000); });
  dev_.Advance(1000);
  ASSERT_FALSE(Finished());
  ASSERT_EQ(ril.m_cmdGetSystemTime.GetCmdID(), earlier) << "the case needs the id again";

  ril.Stop();
  dev_.Settle();
  ASSERT_TRUE(Finished()) << "woken by the stop, not waited out";
  EXPECT_EQ(Returned(), 0) << "the earlier registration's result, not this request's";
}

// ---------------------------------------------------------------- result codes

// A command that records which of its result handlers ran.
class CountedSend : public HAL_CRIL_SendMsg {
 public:
#define RESULT_HANDLER(name)                    \
  void name(const void* p, DWORD cb) override { \
    handlers.push_back(#name);                  \
    HAL_CRIL_SendMsg::name(p, cb);              \
  }
  RESULT_HANDLER(OnOK)
  RESULT_HANDLER(OnNoCarrier)
  RESULT_HANDLER(OnError)
  RESULT_HANDLER(OnNoDialTone)
  RESULT_HANDLER(OnBusy)
  RESULT_HANDLER(OnNoAnswer)
  RESULT_HANDLER(OnCallAborted)
#undef RESULT_HANDLER
  std::vector<std::string> handlers;
};

struct CodeCase {
  DWORD code;
  const char* handler;  // null: none
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << "code " << c.code; }

class ResultCodes : public Commands, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ResultCodes, GoToTheirHandlerAndSignalWhateverTheCode) {
  CountedSend send;
  ASSERT_TRUE(radio_.SetResult(RadioRequest::Send, GetParam().code));
  OnThread([&] { return send.Execute(&kMessage, 0, 1000); });
  dev_.Settle();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Returned(), static_cast<HRESULT>(GetParam().code));
  EXPECT_EQ(send.GetResult(), GetParam().code);
  if (GetParam().handler) {
    EXPECT_THAT(send.handlers, ::testing::ElementsAre(GetParam().handler));
  } else {
    EXPECT_TRUE(send.handlers.empty());
  }
  const bool ok = GetParam().code == RIL_RESULT_OK;
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), ok ? 0u : 1u) << "only success unregisters";
  ASSERT_GE(send.Execute(&kMessage, 0, 0), 0);
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 1u) << "issuing again drops what a failure left";
}

INSTANTIATE_TEST_SUITE_P(OneToEight, ResultCodes,
                         ::testing::Values(CodeCase{1, "OnOK"}, CodeCase{2, "OnNoCarrier"}, CodeCase{3, "OnError"},
                                           CodeCase{4, "OnNoDialTone"}, CodeCase{5, "OnBusy"},
                                           CodeCase{6, "OnNoAnswer"}, CodeCase{7, "OnCallAborted"},
                                           CodeCase{8, nullptr}, CodeCase{0, nullptr}),
                         [](const ::testing::TestParamInfo<CodeCase>& info) {
                           return "code_" + std::to_string(info.param.code);
                         });

TEST_F(Commands, AFailedReplyLeavesTheEarlierCopyAndAnEmptySuccessRemovesIt) {
  ASSERT_TRUE(radio_.SetAKey("0123456789"));
  ASSERT_EQ(ril.m_cmdGetAKey.Issue(0), 1);
  dev_.Settle();
  ASSERT_EQ(ril.m_cmdGetAKey.GetDataSize(), 14u);
  const BYTE* kept = ril.m_cmdGetAKey.GetData();
  ASSERT_NE(kept, nullptr);

  ASSERT_TRUE(radio_.SetResult(RadioRequest::DevSpecific, RIL_RESULT_NOCARRIER));
  ril.m_cmdGetAKey.Issue(0);
  dev_.Settle();
  EXPECT_EQ(ril.m_cmdGetAKey.GetResult(), static_cast<DWORD>(RIL_RESULT_NOCARRIER));
  EXPECT_EQ(ril.m_cmdGetAKey.GetData(), kept);
  EXPECT_EQ(Bytes(kept, 14), Bytes("\x0A\0\0\0"
                                   "0123456789",
                                   14));

  ASSERT_TRUE(radio_.SetResult(RadioRequest::DevSpecific, RIL_RESULT_OK));
  ASSERT_TRUE(radio_.SetReplyData(RadioRequest::DevSpecific, std::vector<uint8_t>()));
  ril.m_cmdGetAKey.Issue(0);
  dev_.Settle();
  EXPECT_EQ(ril.m_cmdGetAKey.GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_EQ(ril.m_cmdGetAKey.GetData(), nullptr);
  EXPECT_EQ(ril.m_cmdGetAKey.GetDataSize(), 0u);
}

// ---------------------------------------------------------------- network time

// The network's time is the reply's, running on: the second setting, a second after the
// first, is that second later, so the clock stays on the network's second.
TEST_F(Commands, A16ByteTimeReplySetsTheClockWithoutMillisecondsThenASecondLaterASecondOn) {
  dev_.Advance(5000);
  ASSERT_TRUE(radio_.SetNetworkTime({2026, 12, 2, 22, 10, 0, 59, 750}));
  OnThread([this] { return ril.m_cmdGetSystemTime.Execute(15000); });
  dev_.Settle();
  EXPECT_FALSE(Finished()) << "the result is signalled after the second set";
  dev_.Advance(1000);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Returned(), RIL_RESULT_OK);

  const auto sets = dev_.trace().Find("kernel", "clock.set");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0]->tick_ms, 5000u);
  EXPECT_EQ(sets[1]->tick_ms, 6000u);
  EXPECT_EQ(sets[0]->text, "clock set, local time 2026-12-22 10:00:59.000");
  EXPECT_EQ(sets[1]->text, "clock set, local time 2026-12-22 10:01:00.000") << "a second on, across the minute";
  EXPECT_EQ(ril.m_cmdGetSystemTime.GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_EQ(now.wHour, 10);
  EXPECT_EQ(now.wMinute, 1);
  EXPECT_EQ(now.wSecond, 0) << "the network's second: it is at 10:01:00.750";
  EXPECT_EQ(now.wMilliseconds, 0);
}

TEST_F(Commands, A12ByteTimeReplyIsKeptButDoesNotSetTheClock) {
  ASSERT_TRUE(radio_.SetTimeForm(12));
  EXPECT_EQ(ril.m_cmdGetSystemTime.Execute(0), 1);
  dev_.Advance(2000);
  EXPECT_EQ(ril.m_cmdGetSystemTime.GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_EQ(ClockSets(), 0u);
  EXPECT_TRUE(Signalled(ril.m_cmdGetSystemTime));
}

TEST_F(Commands, ALateTimeReplyStillSetsTheClock) {
  ASSERT_TRUE(radio_.SetLatency(RadioRequest::Time, 20000));
  OnThread([this] { return ril.m_cmdGetSystemTime.Execute(15000); });
  dev_.Advance(15000);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Returned(), 0);
  dev_.Advance(6000);
  EXPECT_EQ(ClockSets(), 2u);
}

// ---------------------------------------------------------------- roaming mode

struct RoamingCase {
  const char* name;
  std::vector<uint8_t> reply;
  bool home_only;
};

void PrintTo(const RoamingCase& c, std::ostream* os) { *os << c.name; }

class RoamingDecision : public Commands, public ::testing::WithParamInterface<RoamingCase> {};

TEST_P(RoamingDecision, DecidesTheHomeOnlyNoticeFromTheReply) {
  int raised = 0;
  ril.SetHomeOnlyNotice([](LPVOID pv) { ++*static_cast<int*>(pv); }, &raised);
  ASSERT_TRUE(radio_.SetReplyData(RadioRequest::Roaming, GetParam().reply));
  ril.m_cmdGetRoamingMode.Execute(0);
  dev_.Settle();
  EXPECT_EQ(ril.m_cmdGetRoamingMode.GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_EQ(raised, GetParam().home_only ? 1 : 0);
  EXPECT_EQ(CRil_GetRoamingMode::IsHomeOnly(GetParam().reply.data(), static_cast<DWORD>(GetParam().reply.size())),
            GetParam().home_only);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RoamingDecision,
    ::testing::Values(RoamingCase{"a1_b3", U32s({1, 3}), true}, RoamingCase{"a1_b0", U32s({1, 0}), true},
                      RoamingCase{"a1_b3_longer", U32s({1, 3, 9}), true}, RoamingCase{"a1_b2", U32s({1, 2}), false},
                      RoamingCase{"a1_b1", U32s({1, 1}), false}, RoamingCase{"a2_b3", U32s({2, 3}), false},
                      RoamingCase{"a0_b0", U32s({0, 0}), false}, RoamingCase{"four_bytes", U32s({1}), false},
                      RoamingCase{"seven_bytes", {1, 0, 0, 0, 3, 0, 0}, false}, RoamingCase{"no_data", {}, false}),
    [](const ::testing::TestParamInfo<RoamingCase>& info) { return info.param.name; });

TEST_F(Commands, WithoutANoticeConnectedTheHomeOnlyReplyShowsNothing) {
  radio_.SetRoamingMode(1, 3);
  ril.m_cmdGetRoamingMode.Execute(0);
  dev_.Settle();
  EXPECT_EQ(ril.m_cmdGetRoamingMode.GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_TRUE(Signalled(ril.m_cmdGetRoamingMode));
}

TEST_F(Commands, ALateHomeOnlyReplyStillDecides) {
  int raised = 0;
  ril.SetHomeOnlyNotice([](LPVOID pv) { ++*static_cast<int*>(pv); }, &raised);
  radio_.SetRoamingMode(1, 3);
  ASSERT_TRUE(radio_.SetLatency(RadioRequest::Roaming, 3000));
  OnThread([this] { return ril.m_cmdGetRoamingMode.Execute(1000); });
  dev_.Advance(1000);
  EXPECT_EQ(Returned(), 0);
  dev_.Advance(2000);
  EXPECT_EQ(raised, 1);
}

// ---------------------------------------------------------------- the key

struct KeyCase {
  const char* name;
  std::string text;
  std::optional<DWORD> count;
  std::string expected;
};

std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 10));
  return s;
}

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyText : public Commands, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyText, TakesTheCountsBytesUpTo512AndNoMoreThanCame) {
  ASSERT_TRUE(radio_.SetAKey(GetParam().text, GetParam().count));
  OnThread([this] { return ril.m_cmdGetAKey.Issue(15000); });
  dev_.Settle();
  ASSERT_EQ(Returned(), RIL_RESULT_OK);
  EXPECT_EQ(ril.m_cmdGetAKey.GetDataSize(), 4 + GetParam().text.size()) << "the whole reply is kept";
  WCHAR key[CRIL_GetAKey::kKeyChars];
  ASSERT_TRUE(ril.m_cmdGetAKey.GetKeyText(key, ARRAYSIZE(key)));
  EXPECT_EQ(sim::ToUtf8(key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, KeyText,
                         ::testing::Values(KeyCase{"count_600_uses_512", Digits(600), 600, Digits(512)},
                                           KeyCase{"count_as_sent", "1234567890123456789012345", std::nullopt,
                                                   "1234567890123456789012345"},
                                           KeyCase{"count_shorter_than_text", "1234567890", 4, "1234"},
                                           KeyCase{"count_longer_than_reply", "12345", 600, "12345"},
                                           KeyCase{"ends_at_nul",
                                                   std::string("12\0"
                                                               "34",
                                                               5),
                                                   std::nullopt, "12"},
                                           KeyCase{"count_0", "12345", 0, ""}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(Commands, NoKeyTextWithoutAReplyOfFourBytesOrARoomyBuffer) {
  WCHAR key[CRIL_GetAKey::kKeyChars];
  key[0] = u'x';
  EXPECT_FALSE(ril.m_cmdGetAKey.GetKeyText(key, ARRAYSIZE(key))) << "no reply yet";
  EXPECT_EQ(key[0], 0);

  ASSERT_TRUE(radio_.SetReplyData(RadioRequest::DevSpecific, std::vector<uint8_t>{5, 0, 0}));
  ril.m_cmdGetAKey.Issue(0);
  dev_.Settle();
  ASSERT_EQ(ril.m_cmdGetAKey.GetDataSize(), 3u);
  EXPECT_FALSE(ril.m_cmdGetAKey.GetKeyText(key, ARRAYSIZE(key)));

  ASSERT_TRUE(radio_.SetReplyData(RadioRequest::DevSpecific, std::nullopt));
  ASSERT_TRUE(radio_.SetAKey("123456"));
  ril.m_cmdGetAKey.Issue(0);
  dev_.Settle();
  WCHAR small[4];
  EXPECT_FALSE(ril.m_cmdGetAKey.GetKeyText(small, ARRAYSIZE(small)));
  EXPECT_EQ(small[0], 0);
}

// ---------------------------------------------------------------- equipment state

TEST_F(Commands, TheEquipmentReplyGoesToTheClientsHandlerWithItsCopy) {
  ASSERT_TRUE(radio_.SetLatency(RadioRequest::Equipment, 100));
  radio_.NotifyEquipment(RIL_EQSTATE_MINIMUM, RIL_PARAM_EQUIPMENTSTATE_ALL);
  dev_.Settle();
  ril.seen.clear();
  EXPECT_GE(ril.m_cmdGetEquipmentState.Execute(0), 0);
  dev_.Advance(100);
  std::vector<Seen> states;
  for (const Seen& s : ril.seen)
    if (s.what == "OnEquipmentStateChanged") states.push_back(s);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].data, U32s({20, RIL_PARAM_EQUIPMENTSTATE_ALL, RIL_EQSTATE_MINIMUM, 0, 0}));
  EXPECT_EQ(Bytes(ril.m_cmdGetEquipmentState.GetData(), 20), states[0].data);
}

TEST_F(Commands, AnEquipmentReplyWithoutDataReachesNoHandler) {
  ASSERT_TRUE(radio_.SetReplyData(RadioRequest::Equipment, std::vector<uint8_t>()));
  ril.m_cmdGetEquipmentState.Execute(0);
  dev_.Settle();
  EXPECT_EQ(ril.m_cmdGetEquipmentState.GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  for (const Seen& s : ril.seen) EXPECT_NE(s.what, "OnEquipmentStateChanged");
}

}  // namespace
}  // namespace riltest
