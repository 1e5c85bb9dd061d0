// Radio text messages: each type built and read back, the byte layout, hostile messages
// read without leaving the message, and the radio's trace line of a send.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "radio/sms_message.h"
#include "radio_fixture.h"

namespace radio_test {
namespace {

using sim::BuildSmsBytes;
using sim::DecodeSmsMessage;
using sim::SmsDecoded;
using sim::SmsMessageSpec;
using sim::SmsRecipient;

DWORD U32(const std::vector<uint8_t>& m, size_t at) {
  DWORD v;
  std::memcpy(&v, m.data() + at, 4);
  return v;
}

// The decoder sees exactly the message: one byte more would be outside an allocation of
// its own, so the sanitizers of the asan preset catch any read past it.
SmsDecoded DecodeAlone(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> alone(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(alone.get(), bytes.data(), bytes.size());
  return DecodeSmsMessage(alone.get(), bytes.size());
}

// A message whose text place holds exactly these bytes.
SmsMessageSpec Raw(DWORD type, DWORD encoding, std::vector<uint8_t> bytes) {
  SmsMessageSpec spec(type, u"1", u"", encoding);
  spec.text_bytes = std::move(bytes);
  return spec;
}

struct TypeCase {
  DWORD type;
  DWORD encoding;
  size_t length_at;
  size_t text_at;
  bool recipient;
  bool sixteen_bit;
  const char* summary;
};

class SmsTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SmsTypes, EachTypeLaysOutItsFieldsAndReadsBack) {
  const TypeCase& c = GetParam();
  const SmsMessageSpec spec(c.type, u"5551234", u"Running late", c.encoding);
  const std::vector<uint8_t> m = BuildSmsBytes(spec);
  ASSERT_EQ(m.size(), 2756u);
  EXPECT_EQ(U32(m, 536), c.type);
  EXPECT_EQ(U32(m, c.length_at), 12u);
  if (c.sixteen_bit) {
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + c.text_at, m.begin() + c.text_at + 4),
              (std::vector<uint8_t>{0x00, 'R', 0x00, 'u'}));
  } else {
    EXPECT_EQ(std::string(m.begin() + c.text_at, m.begin() + c.text_at + 12), "Running late");
  }
  if (c.recipient) {
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 560, m.begin() + 576),
              (std::vector<uint8_t>{'5', 0, '5', 0, '5', 0, '1', 0, '2', 0, '3', 0, '4', 0, 0, 0}));
  }

  const SmsDecoded d = DecodeAlone(m);
  EXPECT_EQ(d.type, c.type);
  EXPECT_EQ(d.has_recipient, c.recipient);
  EXPECT_EQ(d.to, c.recipient ? u"5551234" : u"");
  EXPECT_EQ(d.sixteen_bit, c.sixteen_bit);
  EXPECT_EQ(d.text, u"Running late");
  EXPECT_FALSE(d.length_cut);
  EXPECT_EQ(sim::SmsSummary(d), c.summary);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmsTypes,
    ::testing::Values(TypeCase{0x20001, 0, 1132, 1392, true, false, "to=\"5551234\" text=\"Running late\""},
                      TypeCase{0x20002, 0, 1084, 1088, true, false, "to=\"5551234\" text=\"Running late\""},
                      TypeCase{0x20004, 0, 544, 548, false, false, "text=\"Running late\""},
                      TypeCase{0x20008, 0, 2236, 2240, true, false, "to=\"5551234\" text=\"Running late\""},
                      TypeCase{0x20008, 3, 2236, 2240, true, true, "to=\"5551234\" text=\"Running late\""},
                      TypeCase{0x20010, 0, 1620, 1624, true, false, "to=\"5551234\" text=\"Running late\""}));

TEST(SmsMessage, OtherTypesCarryNeitherRecipientNorText) {
  for (DWORD type : {0u, 0x20000u, 0x20020u, 0xFFFFFFFFu}) {
    const std::vector<uint8_t> m = BuildSmsBytes({type, u"555", u"Hi"});
    EXPECT_EQ(U32(m, 536), type);
    // Nothing but the type is written.
    std::vector<uint8_t> rest = m;
    std::fill(rest.begin() + 536, rest.begin() + 540, 0);
    EXPECT_EQ(rest, std::vector<uint8_t>(2756, 0));
    const SmsDecoded d = DecodeAlone(m);
    EXPECT_FALSE(d.has_recipient);
    EXPECT_FALSE(d.has_text);
    EXPECT_EQ(sim::SmsSummary(d), "");
  }
}

TEST(SmsMessage, SixteenBitTextIsBigEndianAndSwappedBack) {
  // 00 41 00 42 with length 2 reads AB.
  const std::vector<uint8_t> m =
      BuildSmsBytes(Raw(0x20008, 3, {0, 0x41, 0, 0x42}));
  EXPECT_EQ(U32(m, 2232), 3u);
  EXPECT_EQ(U32(m, 2236), 2u);
  EXPECT_EQ(DecodeAlone(m).text, u"AB");
  // The same bytes as 8-bit text stop at the first zero byte.
  const std::vector<uint8_t> narrow =
      BuildSmsBytes(Raw(0x20008, 0, {0, 0x41, 0, 0x42}));
  EXPECT_EQ(U32(narrow, 2236), 4u);
  EXPECT_EQ(DecodeAlone(narrow).text, u"");
  // A character beyond Latin-1 survives the 16-bit form.
  EXPECT_EQ(DecodeAlone(BuildSmsBytes({0x20008, u"", u"\u20AC\u0431", 3})).text,
            u"\u20AC\u0431");
}

TEST(SmsMessage, EightBitTextIsCodePage1252) {
  const std::vector<uint8_t> m = BuildSmsBytes({0x20001, u"", u"caf\u00E9 \u20AC \u0431"});
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 1392, m.begin() + 1400),
            (std::vector<uint8_t>{'c', 'a', 'f', 0xE9, ' ', 0x80, ' ', '?'}));
  EXPECT_EQ(DecodeAlone(m).text, u"caf\u00E9 \u20AC ?");
  // A zero byte ends the text before its length, as the service's conversion stops there.
  EXPECT_EQ(DecodeAlone(BuildSmsBytes(Raw(0x20010, 0, {'H', 'i', 0, 'x'}))).text,
            u"Hi");
}

TEST(SmsMessage, LengthFieldPastTheEndIsCutAtTheMessage) {
  struct Case {
    DWORD type;
    DWORD encoding;
    DWORD length;
    size_t room;
  };
  for (const Case& c : {Case{0x20001, 0, 5000, 2756 - 1392}, Case{0x20004, 0, 0xFFFFFFFF, 2756 - 548},
                        Case{0x20008, 3, 0x7FFFFFFF, (2756 - 2240) / 2}, Case{0x20008, 0, 517, 2756 - 2240},
                        Case{0x20010, 0, 2756, 2756 - 1624}}) {
    SCOPED_TRACE(c.type);
    // Text all the way to the end, so only the message's end can stop the read.
    SmsMessageSpec spec(c.type, u"555", std::u16string(3000, u'x'), c.encoding);
    spec.length = c.length;
    const std::vector<uint8_t> m = BuildSmsBytes(spec);
    EXPECT_EQ(sim::SmsTextRoom(c.type, c.encoding), c.room);
    const SmsDecoded d = DecodeAlone(m);
    EXPECT_TRUE(d.length_cut);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.text, std::u16string(c.room, u'x'));
  }
}

TEST(SmsMessage, RecipientWithoutTerminatorEndsAtTheMessagesEnd) {
  for (DWORD type : {0x20001u, 0x20002u, 0x20008u, 0x20010u}) {
    SmsMessageSpec spec(type, u"5551234", u"");
    spec.recipient = SmsRecipient::Unterminated;
    const std::vector<uint8_t> m = BuildSmsBytes(spec);
    const SmsDecoded d = DecodeAlone(m);
    EXPECT_FALSE(d.to_terminated);
    ASSERT_EQ(d.to.size(), (2756 - 560) / 2u);
    EXPECT_EQ(d.to.substr(0, 14), u"55512345551234");
    // The recipient covers the length field: a huge length, cut at the end as well.
    EXPECT_TRUE(d.length_cut);
  }
}

TEST(SmsMessage, NoRecipientReadsEmptyAndTerminated) {
  SmsMessageSpec spec(0x20002, u"5551234", u"Hi");
  spec.recipient = SmsRecipient::None;
  const SmsDecoded d = DecodeAlone(BuildSmsBytes(spec));
  EXPECT_TRUE(d.has_recipient);
  EXPECT_TRUE(d.to_terminated);
  EXPECT_EQ(d.to, u"");
  EXPECT_EQ(sim::SmsSummary(d), "to=\"\" text=\"Hi\"");
}

TEST(SmsMessage, ShortBuffersAreReadOnlyAsFarAsTheyGo) {
  const std::vector<uint8_t> full = BuildSmsBytes({0x20001, u"5551234", u"Running late"});
  struct Case {
    size_t size;
    DWORD type;
    std::u16string to;
    std::u16string text;
  };
  for (const Case& c : {Case{0, 0, u"", u""}, Case{536, 0, u"", u""}, Case{566, 0x20001, u"555", u""},
                        Case{1140, 0x20001, u"5551234", u""}, Case{1396, 0x20001, u"5551234", u"Runn"}}) {
    SCOPED_TRACE(c.size);
    const SmsDecoded d = DecodeAlone(std::vector<uint8_t>(full.begin(), full.begin() + c.size));
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.to, c.to);
    EXPECT_EQ(d.text, c.text);
  }
  EXPECT_EQ(DecodeSmsMessage(nullptr, 2756).type, 0u);
}

TEST(SmsMessage, TextLongerThanTheRoomIsCutAndItsLengthSaysSo) {
  const std::vector<uint8_t> m = BuildSmsBytes({0x20008, u"", std::u16string(600, u'y'), 3});
  EXPECT_EQ(U32(m, 2236), 258u);
  const SmsDecoded d = DecodeAlone(m);
  EXPECT_FALSE(d.length_cut);
  EXPECT_EQ(d.text.size(), 258u);
}

TEST(SmsMessage, QuotesInTextAreWrittenTwice) {
  EXPECT_EQ(sim::SmsSummary(DecodeAlone(BuildSmsBytes({0x20004, u"", u"say \"hi\""}))),
            "text=\"say \"\"hi\"\"\"");
}

// ---------------------------------------------------------------- the radio's trace

class SmsTrace : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(client.Register(), S_OK); }

  Handset hs;
  Client client;
};

TEST_F(SmsTrace, SendRequestLineShowsRecipientAndText) {
  struct Case {
    SmsMessageSpec spec;
    const char* line;
    const char* to;  // the field, null when absent
    const char* text;
  };
  const Case cases[] = {
      {{0x20001, u"5551234", u"Running late"},
       "request send to=\"5551234\" text=\"Running late\" id=1",
       "5551234",
       "Running late"},
      {{0x20008, u"+1 555", u"caf\u00E9", 3},
       "request send to=\"+1 555\" text=\"caf\u00E9\" id=2",
       "+1 555",
       "caf\u00E9"},
      {{0x20004, u"", u"no one"}, "request send text=\"no one\" id=3", nullptr, "no one"},
      {{0x30000, u"5551234", u"x"}, "request send id=4", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const RILMESSAGE m = sim::BuildSmsMessage(c.spec);
    ASSERT_GE(RIL_SendMsg(client.h, &m, 0), 0);
  }
  const auto lines = hs.dev.trace().Find("radio", "request");
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]->text, cases[i].line);
    EXPECT_EQ(*lines[i]->Field("id"), std::to_string(i + 1));
    char type[16];
    std::snprintf(type, sizeof type, "0x%08X", static_cast<unsigned>(cases[i].spec.type));
    EXPECT_EQ(*lines[i]->Field("type"), type);
    for (auto [key, want] : {std::pair{"to", cases[i].to}, std::pair{"text", cases[i].text}}) {
      const std::string* field = lines[i]->Field(key);
      EXPECT_EQ(field != nullptr, want != nullptr) << key;
      if (field && want) {
        EXPECT_EQ(*field, want) << key;
      }
    }
  }
}

}  // namespace
}  // namespace radio_test
