// What the radio answers: presence, reply data per kind, result codes, no answer,
// refusals, the requests it records, and the driver's words for all of it.
#include <gmock/gmock.h>

#include "radio_fixture.h"
#include "secret.h"

namespace radio_test {
namespace {

// A handset with one registered client.
class RadioAnswers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(client.Register(), S_OK); }

  // Issues one request of the kind; returns what the call returned.
  HRESULT Issue(RadioRequest kind) {
    static const RILMESSAGE msg{};
    const BYTE params[8] = {0x01, 0x02, 0, 0, 0, 0, 0, 0};
    switch (kind) {
      case RadioRequest::Send:
        return RIL_SendMsg(client.h, &msg, 0);
      case RadioRequest::Equipment:
        return RIL_GetEquipmentState(client.h);
      case RadioRequest::Time:
        return RIL_GetSystemTime(client.h);
      case RadioRequest::Roaming:
        return RIL_GetRoamingMode(client.h);
      case RadioRequest::DevSpecific:
        return RIL_DevSpecific(client.h, params, sizeof params);
      case RadioRequest::Presence: {
        DWORD presence = 0;
        return RIL_GetRadioPresence(client.h, &presence);
      }
      case RadioRequest::Initialize: {
        HRIL h = reinterpret_cast<HRIL>(1);
        HRESULT hr = RIL_Initialize(1, nullptr, nullptr, 0, 0, &h);
        if (FAILED(hr)) {
          EXPECT_EQ(h, nullptr);
        }
        return hr;
      }
    }
    return E_UNEXPECTED;
  }

  // The data of the one reply to a request issued now and answered after a settle.
  std::vector<uint8_t> ReplyTo(RadioRequest kind) {
    const size_t before = client.results().size();
    const HRESULT id = Issue(kind);
    hs.dev.Settle();
    auto results = client.results();
    EXPECT_EQ(results.size(), before + 1);
    if (results.size() != before + 1) return {};
    EXPECT_EQ(results.back().id, id);
    EXPECT_EQ(results.back().code, static_cast<DWORD>(RIL_RESULT_OK));
    return results.back().data;
  }

  Handset hs;
  Radio& radio = hs.radio;
  Client client;
};

TEST_F(RadioAnswers, PresenceIsAnsweredAtOnceAndANotificationOfItChangesTheAnswer) {
  DWORD presence = 9;
  EXPECT_EQ(RIL_GetRadioPresence(client.h, &presence), S_OK);
  EXPECT_EQ(presence, static_cast<DWORD>(RIL_RADIOPRESENCE_PRESENT));
  radio.SetPresent(RIL_RADIOPRESENCE_NOTPRESENT);
  EXPECT_EQ(RIL_GetRadioPresence(client.h, &presence), S_OK);
  EXPECT_EQ(presence, 0u);
  EXPECT_TRUE(client.seen.empty()) << "setting the answer alone notifies nobody";

  radio.NotifyPresence(RIL_RADIOPRESENCE_PRESENT);
  hs.dev.Settle();
  ASSERT_EQ(client.notifications().size(), 1u);
  EXPECT_EQ(client.notifications()[0].data, U32s({1}));
  EXPECT_EQ(RIL_GetRadioPresence(client.h, &presence), S_OK);
  EXPECT_EQ(presence, 1u);
  EXPECT_EQ(RIL_GetRadioPresence(client.h, nullptr), E_INVALIDARG);
  EXPECT_EQ(radio.RequestCount(RadioRequest::Presence), 4u);
  EXPECT_EQ(hs.dev.trace().Find("radio", "request")[0]->text, "request presence answer=1");
}

TEST_F(RadioAnswers, EquipmentStateIsAFullRilEquipmentStateThatNotificationsKeepCurrent) {
  auto bytes = ReplyTo(RadioRequest::Equipment);
  ASSERT_EQ(bytes.size(), sizeof(RILEQUIPMENTSTATE));
  RILEQUIPMENTSTATE st;
  std::memcpy(&st, bytes.data(), sizeof st);
  EXPECT_EQ(st.cbSize, sizeof(RILEQUIPMENTSTATE));
  EXPECT_EQ(st.dwParams, static_cast<DWORD>(RIL_PARAM_EQUIPMENTSTATE_EQSTATE));
  EXPECT_EQ(st.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL));

  radio.NotifyEquipment(RIL_EQSTATE_MINIMUM, 0);  // a report whose state is not marked valid
  hs.dev.Settle();
  ASSERT_EQ(client.notifications().size(), 1u);
  const Seen n = client.notifications()[0];
  EXPECT_EQ(n.code, static_cast<DWORD>(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED));
  ASSERT_EQ(n.data.size(), sizeof(RILEQUIPMENTSTATE));
  std::memcpy(&st, n.data.data(), sizeof st);
  EXPECT_EQ(st.dwParams, 0u);
  EXPECT_EQ(st.dwEqState, static_cast<DWORD>(RIL_EQSTATE_MINIMUM));
  EXPECT_EQ(ReplyTo(RadioRequest::Equipment), n.data);
  EXPECT_EQ(hs.dev.trace().Find("radio", "notify").back()->text, "notify 0x00800001 equipment off params=0x00000000");
}

TEST_F(RadioAnswers, NetworkTimeIsASystemTimeThatRunsFromWhenItWasSetInEitherForm) {
  ASSERT_TRUE(radio.SetNetworkTime({2026, 12, 0, 22, 10, 0, 0, 0}));
  hs.dev.Advance(1000);
  ASSERT_TRUE(radio.SetLatency(RadioRequest::Time, 2000));
  const HRESULT id = RIL_GetSystemTime(client.h);
  hs.dev.Advance(2000);
  ASSERT_EQ(client.results().size(), 1u);
  EXPECT_EQ(client.results()[0].id, id);
  EXPECT_EQ(client.results()[0].tick, 3000u);
  auto bytes = client.results()[0].data;
  ASSERT_EQ(bytes.size(), sizeof(SYSTEMTIME));
  SYSTEMTIME st;
  std::memcpy(&st, bytes.data(), sizeof st);
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 22);
  EXPECT_EQ(st.wDayOfWeek, 2);
  EXPECT_EQ(st.wHour, 10);
  EXPECT_EQ(st.wMinute, 0);
  EXPECT_EQ(st.wSecond, 3) << "the network's clock as it reads when the answer comes";

  ASSERT_TRUE(radio.SetTimeForm(12));
  ASSERT_TRUE(radio.SetLatency(RadioRequest::Time, 0));
  auto short_form = ReplyTo(RadioRequest::Time);
  ASSERT_EQ(short_form.size(), 12u);
  EXPECT_TRUE(std::equal(short_form.begin(), short_form.end(), bytes.begin()));
  std::string error;
  EXPECT_FALSE(radio.SetTimeForm(8, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(radio.SetNetworkTime({2026, 13, 0, 1, 0, 0, 0, 0}));
}

TEST_F(RadioAnswers, WithoutANetworkTimeTheDeviceClockIsAnswered) {
  hs.dev.Advance(90 * 1000);
  auto bytes = ReplyTo(RadioRequest::Time);
  ASSERT_EQ(bytes.size(), 16u);
  SYSTEMTIME st, now;
  std::memcpy(&st, bytes.data(), sizeof st);
  GetSystemTime(&now);
  EXPECT_EQ(std::memcmp(&st, &now, sizeof st), 0);
}

TEST_F(RadioAnswers, RoamingModeIsTwo32BitValuesAndReplyDataCanBeReplacedOutright) {
  EXPECT_EQ(ReplyTo(RadioRequest::Roaming), U32s({0, 0}));
  radio.SetRoamingMode(1, 3);
  EXPECT_EQ(ReplyTo(RadioRequest::Roaming), U32s({1, 3}));
  ASSERT_TRUE(radio.SetReplyData(RadioRequest::Roaming, U32s({1})));
  EXPECT_EQ(ReplyTo(RadioRequest::Roaming), U32s({1}));
  ASSERT_TRUE(radio.SetReplyData(RadioRequest::Roaming, std::nullopt));
  EXPECT_EQ(ReplyTo(RadioRequest::Roaming), U32s({1, 3}));
  EXPECT_FALSE(radio.SetReplyData(RadioRequest::Presence, U32s({1})));
}

TEST_F(RadioAnswers, TheKeyRequestIsAnsweredWithAByteCountThenNarrowText) {
  const BYTE akey[8] = {0xE6, 0x0B, 0, 0, 1, 0, 0, 0};  // request 3046, argument 1
  auto ask = [&] {
    const size_t before = client.results().size();
    EXPECT_GE(RIL_DevSpecific(client.h, akey, sizeof akey), 0);
    hs.dev.Settle();
    EXPECT_EQ(client.results().size(), before + 1);
    return client.results().back().data;
  };
  const std::string key = "1234567890123456789012345";
  ASSERT_TRUE(radio.SetAKey(key));
  auto reply = ask();
  ASSERT_EQ(reply.size(), 4 + key.size());
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 4), U32s({25}));
  EXPECT_EQ(std::string(reply.begin() + 4, reply.end()), key);

  // A count larger than the text: the radio says 600 and sends the text it has.
  const std::string long_key(600, 'K');
  ASSERT_TRUE(radio.SetAKey(long_key, 600));
  reply = ask();
  ASSERT_EQ(reply.size(), 604u);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 4), U32s({600}));
  ASSERT_TRUE(radio.SetAKey("abc", 600));
  EXPECT_EQ(ask().size(), 7u);

  // Other request codes answer what was set for them, or no data.
  const BYTE other[8] = {0x01, 0x02, 0, 0, 0, 0, 0, 0};
  EXPECT_GE(RIL_DevSpecific(client.h, other, sizeof other), 0);
  hs.dev.Settle();
  EXPECT_TRUE(client.results().back().data_null);

  auto asked = radio.Requests(RadioRequest::DevSpecific);
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].input, std::vector<uint8_t>(akey, akey + 8));
  EXPECT_EQ(hs.dev.trace().Find("radio", "request")[0]->text, "request devspecific id=1 code=3046 arg=1");
}

// The key reaches the client exactly; the trace shows its reply only redacted, whatever
// data the driver gave it, and a program asks IsSecretResult inside its callback.
TEST_F(RadioAnswers, TheKeyReplyIsDeliveredExactlyButTracedOnlyRedacted) {
  const BYTE akey[8] = {0xE6, 0x0B, 0, 0, 1, 0, 0, 0};  // request 3046, argument 1
  const BYTE other[4] = {0x01, 0x02, 0, 0};             // request 513
  std::vector<bool> secret_inside;
  client.during = [&](const Seen& seen) { secret_inside.push_back(radio.IsSecretResult(seen.id)); };
  const std::string keys[] = {"12345678901234567890123456", "65432109876543210987654321"};
  std::vector<std::string> shown;
  for (const std::string& key : keys) {
    ASSERT_TRUE(radio.SetAKey(key));
    const HRESULT id = RIL_DevSpecific(client.h, akey, sizeof akey);
    ASSERT_GE(id, 0);
    EXPECT_FALSE(radio.IsSecretResult(id));  // not while nothing is being delivered
    hs.dev.Settle();
    const std::vector<uint8_t> reply = client.results().back().data;
    ASSERT_EQ(std::string(reply.begin() + 4, reply.end()), key);
    const sim::TraceEvent& e = *hs.dev.trace().Find("radio", "reply").back();
    shown.push_back(*e.Field("data"));
    EXPECT_EQ(shown.back(), sim::Redacted(reply.data(), reply.size()));
    EXPECT_EQ(e.text, "reply id=" + std::to_string(id) + " result=1 size=30 data=" + shown.back());
    const std::string all = hs.dev.trace().Text() + hs.dev.trace().Json();
    EXPECT_EQ(all.find(key.substr(0, 8)), std::string::npos);
    EXPECT_EQ(all.find(Radio::FormatBytes(reply.data() + 4, 8)), std::string::npos);
  }
  EXPECT_NE(shown[0], shown[1]);

  // Data the driver puts in every device-specific reply is secret in the key's reply only.
  ASSERT_TRUE(radio.SetReplyData(RadioRequest::DevSpecific, U32s({0xC0FFEE})));
  ASSERT_GE(RIL_DevSpecific(client.h, akey, sizeof akey), 0);
  ASSERT_GE(RIL_DevSpecific(client.h, other, sizeof other), 0);
  hs.dev.Settle();
  auto replies = hs.dev.trace().Find("radio", "reply");
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(*replies[2]->Field("data"), sim::Redacted(U32s({0xC0FFEE}).data(), 4));
  EXPECT_EQ(*replies[3]->Field("data"), "eeffc000");
  EXPECT_EQ(replies[3]->text, "reply id=4 result=1 size=4");
  EXPECT_EQ(secret_inside, (std::vector<bool>{true, true, true, false}));
}

TEST_F(RadioAnswers, ASendIsRecordedByteForByteAndAnsweredWithTheResultCodeSet) {
  RILMESSAGE msg;
  for (size_t i = 0; i < sizeof msg.rgbData; ++i) msg.rgbData[i] = static_cast<BYTE>(i * 7);
  ASSERT_TRUE(radio.SetResult(RadioRequest::Send, RIL_RESULT_NOCARRIER));
  const HRESULT id = RIL_SendMsg(client.h, &msg, 0);
  hs.dev.Settle();
  ASSERT_EQ(client.results().size(), 1u);
  EXPECT_EQ(client.results()[0].code, static_cast<DWORD>(RIL_RESULT_NOCARRIER));
  EXPECT_EQ(client.results()[0].id, id);
  EXPECT_TRUE(client.results()[0].data_null);
  auto sent = radio.Requests(RadioRequest::Send);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].input, std::vector<uint8_t>(msg.rgbData, msg.rgbData + sizeof msg.rgbData));
  EXPECT_EQ(sent[0].returned, id);
  EXPECT_EQ(sent[0].options, 0u);
  EXPECT_EQ(radio.RequestCount(RadioRequest::Send), 1u);
  EXPECT_EQ(RIL_SendMsg(client.h, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(radio.RequestCount(RadioRequest::Send), 2u) << "a refused request is still a request";
}

TEST_F(RadioAnswers, ResultCodesOtherThanSuccessCarryNoDataAndAnyCodeCanBeSent) {
  for (DWORD code : {2u, 3u, 7u, 8u}) {
    ASSERT_TRUE(radio.SetResult(RadioRequest::Roaming, code));
    Issue(RadioRequest::Roaming);
    hs.dev.Settle();
    EXPECT_EQ(client.results().back().code, code);
    EXPECT_TRUE(client.results().back().data_null);
  }
  EXPECT_FALSE(radio.SetResult(RadioRequest::Presence, 3));
}

TEST_F(RadioAnswers, NoAnswerLeavesTheRequestUnansweredForeverUntilAnAnswerIsSetAgain) {
  ASSERT_TRUE(radio.SetResult(RadioRequest::Send, std::nullopt));
  const HRESULT silent = Issue(RadioRequest::Send);
  EXPECT_GE(silent, 0);
  hs.dev.Advance(60 * 60 * 1000);
  EXPECT_TRUE(client.results().empty());
  EXPECT_EQ(hs.dev.trace().Find("radio", "request")[0]->text, "request send id=1, no answer");

  ASSERT_TRUE(radio.SetResult(RadioRequest::Send, RIL_RESULT_OK));
  const HRESULT answered = Issue(RadioRequest::Send);
  hs.dev.Settle();
  ASSERT_EQ(client.results().size(), 1u);
  EXPECT_EQ(client.results()[0].id, answered);
}

class RadioRefusal : public RadioAnswers, public ::testing::WithParamInterface<RadioRequest> {};

TEST_P(RadioRefusal, TheNextRequestOfTheKindGetsTheHresultAtOnceAndNoAnswerThenTheOneAfterWorks) {
  const RadioRequest kind = GetParam();
  const HRESULT refusal = static_cast<HRESULT>(0x80070015);
  ASSERT_TRUE(radio.Refuse(kind, refusal));
  EXPECT_EQ(Issue(kind), refusal);
  hs.dev.Advance(1000);
  EXPECT_TRUE(client.seen.empty());
  const HRESULT next = Issue(kind);
  EXPECT_GE(next, 0);
  EXPECT_EQ(radio.RequestCount(kind), kind == RadioRequest::Initialize ? 3u : 2u);  // with the fixture's own
  const auto* refused =
      hs.dev.trace().Find("radio", kind == RadioRequest::Initialize ? "init.refused" : "request.refused")[0];
  EXPECT_NE(refused->text.find("refused 0x80070015"), std::string::npos) << refused->text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RadioRefusal,
                         ::testing::Values(RadioRequest::Initialize, RadioRequest::Presence, RadioRequest::Send,
                                           RadioRequest::Equipment, RadioRequest::Time, RadioRequest::Roaming,
                                           RadioRequest::DevSpecific),
                         [](const auto& info) { return std::string(Radio::KindName(info.param)); });

TEST_F(RadioAnswers, RefusalsQueueOnePerRequestAndMustBeNegative) {
  ASSERT_TRUE(radio.Refuse(RadioRequest::Time));
  ASSERT_TRUE(radio.Refuse(RadioRequest::Time, E_OUTOFMEMORY));
  EXPECT_EQ(Issue(RadioRequest::Time), E_FAIL);
  EXPECT_EQ(Issue(RadioRequest::Time), E_OUTOFMEMORY);
  EXPECT_GE(Issue(RadioRequest::Time), 0);
  EXPECT_FALSE(radio.Refuse(RadioRequest::Time, S_OK));
  EXPECT_FALSE(radio.Refuse(RadioRequest::Time, 5));
}

TEST_F(RadioAnswers, CommandIdsCanStartAtZeroForLaterRegistrations) {
  ASSERT_TRUE(radio.SetFirstCommandId(0));
  Client zero;
  ASSERT_EQ(zero.Register(), S_OK);
  EXPECT_EQ(RIL_GetRoamingMode(zero.h), 0);
  EXPECT_EQ(RIL_GetRoamingMode(zero.h), 1);
  EXPECT_EQ(RIL_GetRoamingMode(client.h), 1) << "the fixture's registration keeps its own count";
  EXPECT_FALSE(radio.SetFirstCommandId(-1));
}

TEST_F(RadioAnswers, InitializeChecksItsPortAndPlaceForTheHandle) {
  HRIL h = reinterpret_cast<HRIL>(1);
  EXPECT_EQ(RIL_Initialize(2, nullptr, nullptr, 0, 0, &h), E_INVALIDARG);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(RIL_Initialize(1, nullptr, nullptr, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(RIL_DevSpecific(client.h, nullptr, 8), E_INVALIDARG);
  const BYTE one = 1;
  EXPECT_EQ(RIL_DevSpecific(client.h, &one, 0), E_INVALIDARG);
  EXPECT_EQ(RIL_GetSystemTime(nullptr), E_HANDLE);
}

TEST_F(RadioAnswers, AnyCodeWithAnyPayloadIsDeliveredExactlyAndTracedReadably) {
  auto payload = Radio::ParseBytes("hex:00000000 43000000");
  ASSERT_TRUE(payload);
  ASSERT_TRUE(radio.Notify(0x800007E4, *payload));
  ASSERT_TRUE(radio.Notify(0x800007D2, {}));
  hs.dev.Settle();
  auto n = client.notifications();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].code, 0x800007E4u);
  EXPECT_EQ(n[0].data, U32s({0, 0x43}));
  EXPECT_TRUE(n[1].data_null);
  auto lines = hs.dev.trace().Find("radio", "notify");
  EXPECT_EQ(lines[0]->text, "notify 0x800007E4 hex:00000000 43000000");
  EXPECT_EQ(*lines[0]->Field("size"), "8");
  EXPECT_EQ(lines[1]->text, "notify 0x800007D2 no data");
  EXPECT_FALSE(radio.Notify(1, std::vector<uint8_t>(Radio::kMaxPayload + 1)));
}

// ---------------------------------------------------------------- the driver's words

struct BytesCase {
  const char* text;
  std::optional<std::vector<uint8_t>> bytes;
};

class RadioParseBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(RadioParseBytes, ReadsHexPairsOrLittleEndian32BitValues) {
  std::string error;
  auto got = Radio::ParseBytes(GetParam().text, &error);
  EXPECT_EQ(got, GetParam().bytes) << error;
  if (!GetParam().bytes) {
    EXPECT_FALSE(error.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RadioParseBytes,
    ::testing::Values(
        BytesCase{"hex:00000000 43000000", std::vector<uint8_t>{0, 0, 0, 0, 0x43, 0, 0, 0}},
        BytesCase{"hex:aB 0c", std::vector<uint8_t>{0xAB, 0x0C}}, BytesCase{"hex:", std::vector<uint8_t>{}},
        BytesCase{"hex:abc", std::nullopt}, BytesCase{"hex:a bc", std::nullopt}, BytesCase{"hex:zz", std::nullopt},
        BytesCase{"u32:1 67", std::vector<uint8_t>{1, 0, 0, 0, 67, 0, 0, 0}},
        BytesCase{"u32:0x800007E4,0xffffffff", std::vector<uint8_t>{0xE4, 7, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},
        BytesCase{"u32:4294967296", std::nullopt}, BytesCase{"u32:-1", std::nullopt}, BytesCase{"0000", std::nullopt}));

TEST(RadioWords, KindsAndNamedStatesReadBackAndUnknownWordsAreRefused) {
  for (size_t i = 0; i < sim::kRadioRequestKinds; ++i) {
    const auto kind = static_cast<RadioRequest>(i);
    EXPECT_EQ(Radio::KindFromName(Radio::KindName(kind)), kind);
  }
  EXPECT_EQ(Radio::KindFromName("akey"), std::nullopt);
  EXPECT_EQ(Radio::RegistrationFromName("home"), DWORD{RIL_REGSTAT_HOME});
  EXPECT_EQ(Radio::RegistrationFromName("roaming"), DWORD{RIL_REGSTAT_ROAMING});
  EXPECT_EQ(Radio::RegistrationFromName("none"), DWORD{RIL_REGSTAT_UNREGISTERED});
  EXPECT_EQ(Radio::RegistrationFromName("3"), DWORD{3});
  EXPECT_EQ(Radio::RegistrationFromName("away"), std::nullopt);
  EXPECT_EQ(Radio::EquipmentFromName("full"), DWORD{RIL_EQSTATE_FULL});
  EXPECT_EQ(Radio::EquipmentFromName("off"), DWORD{RIL_EQSTATE_MINIMUM});
  EXPECT_EQ(Radio::EquipmentFromName("on"), std::nullopt);
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(Radio::FormatBytes(bytes, 10), "01020304 05060708 090a");
  EXPECT_EQ(Radio::FormatBytes(bytes, 10, 5), "01020304 05 ...");
}

}  // namespace
}  // namespace radio_test
