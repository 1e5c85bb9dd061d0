// What the passes show of a stored message: the recipient and a 30-character excerpt of
// its text, taken from the place each message type keeps them, never read past the
// message; and the digital-service test on the radio state in the registry.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "radio/sms_message.h"
#include "store_fixture.h"

namespace passtest {
namespace {

using Summary = storetest::StoreTest;

struct Shown {
  std::u16string recipient;
  std::u16string excerpt;
};

// The message in a heap block of exactly its bytes, so a read past it is seen by the
// sanitizers; the recipient buffer holds what the caller gave.
Shown Summarize(CSmsRetry& store, const BYTE* bytes, DWORD cb, const std::u16string& given = u"") {
  std::unique_ptr<BYTE[]> blob(bytes != nullptr ? new BYTE[cb] : nullptr);
  if (bytes != nullptr) std::memcpy(blob.get(), bytes, cb);
  std::vector<WCHAR> recipient(CSmsRetry::kRecipientChars, 0);
  std::vector<WCHAR> excerpt(CSmsRetry::kExcerptChars, 0);
  std::memcpy(recipient.data(), given.c_str(), (given.size() + 1) * 2);
  EXPECT_TRUE(store.GetMessageSummary(cb, blob.get(), recipient.data(), excerpt.data()));
  return {recipient.data(), excerpt.data()};
}
Shown Summarize(CSmsRetry& store, const RILMESSAGE& m, const std::u16string& given = u"") {
  return Summarize(store, m.rgbData, sizeof m.rgbData, given);
}

const std::u16string k30 = u"Meet me at the north gate at 8";  // 30 characters
const std::u16string k31 = k30 + u"!";

RILMESSAGE Sms(DWORD type, std::u16string to, std::u16string text, std::optional<DWORD> length = std::nullopt) {
  sim::SmsMessageSpec spec(type, std::move(to), std::move(text));
  spec.length = length;
  return sim::BuildSmsMessage(spec);
}
// A recipient written at its place even for a type that carries none, to show it is not read.
RILMESSAGE WithRecipientBytes(RILMESSAGE m, const std::u16string& to) {
  std::memcpy(m.rgbData + sim::kSmsRecipientAt, to.c_str(), (to.size() + 1) * 2);
  return m;
}

TEST_F(Summary, EachTypeGivesItsTextAndRecipient) {
  sim::SmsMessageSpec zero(0x20002, u"5551234", u"");
  zero.text_bytes = std::vector<uint8_t>{'R', 'u', 'n', 0, 'n', 'i', 'n', 'g'};
  zero.length = 8;
  struct Case {
    const char* name;
    RILMESSAGE message;
    std::u16string recipient;
    std::u16string excerpt;
  };
  const Case cases[] = {
      {"0x20001", Sms(0x20001, u"5551234", u"Running late"), u"5551234", u"Running late"},
      {"0x20002", Sms(0x20002, u"5551234", u"Running late"), u"5551234", u"Running late"},
      {"0x20008, 8-bit", Sms(0x20008, u"5551234", u"Running late"), u"5551234", u"Running late"},
      {"0x20010", Sms(0x20010, u"+15551234", u"Running late"), u"+15551234", u"Running late"},
      {"0x20004 has no recipient", WithRecipientBytes(Sms(0x20004, u"", u"Running late"), u"5551234"), u"given",
       u"Running late"},
      {"another type has neither", WithRecipientBytes(Sms(0x20020, u"", u""), u"5551234"), u"given", u""},
      {"30 characters shown whole", Sms(0x20001, u"5551234", k30), u"5551234", k30},
      {"31 characters cut at 30", Sms(0x20001, u"5551234", k31), u"5551234", k30 + u"..."},
      {"the length field counts", Sms(0x20001, u"5551234", u"Running late", 7), u"5551234", u"Running"},
      {"a zero byte ends the text", sim::BuildSmsMessage(zero), u"5551234", u"Run"},
      {"8-bit text in the device's code page", Sms(0x20001, u"5551234", u"caf\u00E9"), u"5551234", u"caf\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shown shown = Summarize(store(), c.message, u"given");
    EXPECT_EQ(shown.recipient, c.recipient);
    EXPECT_EQ(shown.excerpt, c.excerpt);
  }
}

TEST_F(Summary, SixteenBitTextOfEncodingThreeIsBigEndian) {
  const RILMESSAGE m = sim::BuildSmsMessage({0x20008, u"5551234", u"AB", 3});
  ASSERT_EQ(std::vector<uint8_t>(m.rgbData + 2240, m.rgbData + 2244), std::vector<uint8_t>({0, 0x41, 0, 0x42}));
  EXPECT_EQ(Summarize(store(), m).excerpt, u"AB");

  // Units to the first zero unit, within the length.
  sim::SmsMessageSpec zero(0x20008, u"5551234", u"", 3);
  zero.text_bytes = std::vector<uint8_t>{0, 'A', 0, 0, 0, 'B'};
  zero.length = 3;
  EXPECT_EQ(Summarize(store(), sim::BuildSmsMessage(zero)).excerpt, u"A");
}

// Fields that reach past the 2756 bytes are cut at the message's end (or sooner at the
// work text's 259 characters); the sanitizers see any read past the block.
TEST_F(Summary, FieldsReachingPastTheMessageAreCutAtItsEnd) {
  struct Case {
    const char* name;
    DWORD type;
    DWORD encoding;
  };
  const Case cases[] = {{"8-bit text at 1392", 0x20001, 0},
                        {"8-bit text at 2240", 0x20008, 0},
                        {"16-bit text at 2240", 0x20008, 3},
                        {"8-bit text at 548", 0x20004, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SmsMessageSpec spec(c.type, u"5551234", std::u16string(sim::SmsTextRoom(c.type, c.encoding), u'x'),
                             c.encoding);
    spec.length = 0xFFFFFFF0;
    const Shown shown = Summarize(store(), sim::BuildSmsMessage(spec));
    EXPECT_EQ(shown.excerpt, std::u16string(30, u'x') + u"...");
  }

  // A recipient without its terminator, running to the end of the message.
  sim::SmsMessageSpec open(0x20001, u"5", u"Hi");
  open.recipient = sim::SmsRecipient::Unterminated;
  EXPECT_EQ(Summarize(store(), sim::BuildSmsMessage(open)).recipient, std::u16string(255, u'5'))
      << "cut at the recipient buffer";

  // A stored message shorter than a radio message reads as one ending in zeros.
  const RILMESSAGE full = Sms(0x20001, u"5551234", u"Running late");
  const Shown cut = Summarize(store(), full.rgbData, 1400);
  EXPECT_EQ(cut.recipient, u"5551234");
  EXPECT_EQ(cut.excerpt, u"Running ");
  EXPECT_EQ(Summarize(store(), nullptr, 0, u"given").recipient, u"given");
}

// A character of two units (a surrogate pair) is never cut in half: one that the cut at 30
// units would split is left out whole; one that ends at the 30th unit is kept.
TEST_F(Summary, TheExcerptNeverSplitsASurrogatePair) {
  const std::u16string face = u"\U0001F600";  // two units: D83D DE00
  ASSERT_EQ(face.size(), 2u);
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string excerpt;
  };
  const Case cases[] = {
      {"split by the cut: left out", std::u16string(29, u'a') + face + u"bc", std::u16string(29, u'a') + u"..."},
      {"ends at the 30th unit: kept", std::u16string(28, u'a') + face + u"bc", std::u16string(28, u'a') + face + u"..."},
      {"30 units with it, shown whole", std::u16string(28, u'a') + face, std::u16string(28, u'a') + face},
      {"31 units, the last one after it", std::u16string(28, u'a') + face + u"b", std::u16string(28, u'a') + face + u"..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Summarize(store(), sim::BuildSmsMessage({0x20008, u"5551234", c.text, 3})).excerpt, c.excerpt);
  }
}

// The text the excerpt is taken from is cut at the work text's bound, exactly: nothing is
// written past it (the units beyond are a guard that must stay as they were), whatever the
// length field says; and at the message's end before that.
TEST_F(Summary, TheMessageTextIsCutAtTheWorkTextsBound) {
  constexpr WCHAR kGuard = 0xCCCC;
  struct Case {
    const char* name;
    DWORD type;
    DWORD encoding;
  };
  const Case cases[] = {{"16-bit text", 0x20008, 3}, {"8-bit text", 0x20001, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t room = sim::SmsTextRoom(c.type, c.encoding);
    sim::SmsMessageSpec spec(c.type, u"5551234", std::u16string(room, u'x'), c.encoding);
    spec.length = 0xFFFFFFF0;
    const RILMESSAGE m = sim::BuildSmsMessage(spec);
    for (int cch : {1, 2, 11, 260}) {
      SCOPED_TRACE("work text of " + std::to_string(cch));
      std::vector<WCHAR> text(static_cast<size_t>(cch) + 1400, kGuard);
      const int got = CSmsRetry::GetMessageText(sizeof m.rgbData, m.rgbData, text.data(), cch);
      const size_t expected = std::min(static_cast<size_t>(cch - 1), room);
      EXPECT_EQ(static_cast<size_t>(got), expected);
      EXPECT_EQ(std::u16string(text.data()), std::u16string(expected, u'x'));
      size_t overwritten = 0;
      for (size_t i = static_cast<size_t>(cch); i < text.size(); ++i) overwritten += text[i] != kGuard;
      EXPECT_EQ(overwritten, 0u) << "nothing past the work text";
    }
  }
}

TEST_F(Summary, DigitalServiceIsMissingOnlyForSysTypeThreeWithoutHybrid) {
  struct Value {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  };
  auto Dword = [](DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  struct Case {
    const char* name;
    bool key;
    std::vector<Value> values;
    BOOL available;
  };
  const Case cases[] = {
      {"no key", false, {}, TRUE},
      {"a key without values", true, {}, TRUE},
      {"SysType 3, Hybrid_Ind 0",
       true,
       {{u"SysType", REG_DWORD, Dword(3)}, {u"Hybrid_Ind", REG_DWORD, Dword(0)}},
       FALSE},
      {"SysType 3, Hybrid_Ind missing", true, {{u"SysType", REG_DWORD, Dword(3)}}, FALSE},
      {"SysType 3, Hybrid_Ind 1",
       true,
       {{u"SysType", REG_DWORD, Dword(3)}, {u"Hybrid_Ind", REG_DWORD, Dword(1)}},
       TRUE},
      {"SysType 2, Hybrid_Ind 0",
       true,
       {{u"SysType", REG_DWORD, Dword(2)}, {u"Hybrid_Ind", REG_DWORD, Dword(0)}},
       TRUE},
      {"SysType 3 as binary", true, {{u"SysType", REG_BINARY, Dword(3)}, {u"Hybrid_Ind", REG_DWORD, Dword(0)}}, TRUE},
      {"Hybrid_Ind 1 as binary",
       true,
       {{u"SysType", REG_DWORD, Dword(3)}, {u"Hybrid_Ind", REG_BINARY, Dword(1)}},
       FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"System\\OEM_State\\RSSI");
    if (c.key) {
      HKEY h = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\OEM_State\\RSSI", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &h, nullptr),
                ERROR_SUCCESS);
      for (const Value& v : c.values)
        ASSERT_EQ(RegSetValueExW(h, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.bytes.data()),
                                 static_cast<DWORD>(v.bytes.size())),
                  ERROR_SUCCESS);
      RegCloseKey(h);
    }
    EXPECT_EQ(store().IsDigitalServiceAvailable(), c.available);
  }
}

}  // namespace
}  // namespace passtest
