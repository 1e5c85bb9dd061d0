// The signal-fade notice: the built-in text for reasons 1 and 2, a configured text for any
// reason in its place, nothing for another reason without one.
#include <string>

#include "net_fixture.h"

namespace {

using nettest::kStatusHead;
using nettest::kStatusTail;
using nettest::DwordBytes;
using nettest::kFadeKey;
using nettest::Terminated;


class SignalFade : public nettest::NetNoticeTest {};

TEST_F(SignalFade, AConfiguredTextReplacesTheBuiltInOneAndAnUnknownReasonWithoutOneShowsNothing) {
  struct Case {
    const char* what;
    DWORD reason;
    // The value is named by the reason in decimal, as the data-call texts are by their code.
    const char16_t* name;  // of the configured value
    DWORD type;            // REG_NONE: no value
    // Stored exactly as given, so a case can leave out the terminator. Such a string is not used,
    // and reason 1 falls back to its built-in text.
    std::string bytes;
    std::u16string text;  // empty: nothing shown
  } cases[] = {
      {"reason 1, built in", 1, u"1", REG_NONE, "", u"Call is lost."},
      {"reason 2, built in", 2, u"2", REG_NONE, "", u"Call was lost."},
      {"reason 2, configured", 2, u"2", REG_SZ, Terminated(u"Signal gone, call dropped."),
       u"Signal gone, call dropped."},
      {"reason 1, a REG_DWORD is no text", 1, u"1", REG_DWORD, DwordBytes(5), u"Call is lost."},
      {"reason 1, no terminator", 1, u"1", REG_SZ, nettest::Utf16Bytes(u"abc"), u"Call is lost."},
      {"reason 3, nothing configured", 3, u"3", REG_NONE, "", u""},
      {"reason 3, configured", 3, u"3", REG_EXPAND_SZ, Terminated(u"Faded in a tunnel."), u"Faded in a tunnel."},
  };
  StartService();
  for (const Case& c : cases) {
    // Drops the value the previous case configured, so each case sees only its own. The result is
    // ignored because the key may not exist yet.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kFadeKey);
    if (c.type != REG_NONE) SetValue(kFadeKey, c.name, c.type, c.bytes);
    // Without this, the bubble of the case before would still be in front when reason 3 is
    // expected to show nothing.
    fade_.Remove();
    fade_.Show(c.reason);
    dev_.Settle();
    const sim::Bubble* bubble = FrontBubble();
    if (c.text.empty()) {
      EXPECT_EQ(bubble, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(bubble, nullptr) << c.what;
    EXPECT_EQ(bubble->html, kStatusHead + c.text + kStatusTail) << c.what;
  }
}

TEST_F(SignalFade, AConfiguredTextOfAnyLengthLeavesAWellFormedBodyThatFits) {
  // The frame takes 40 + 14 characters of the 259, which leaves 205 for the text.
  const std::u16string room(259 - kStatusHead.size() - kStatusTail.size(), u'w');
  // 204 characters and then a tag: only its "<" would fit, so the whole tag is dropped and the
  // body ends one short, at 258.
  SetValue(kFadeKey, u"1", REG_SZ, Terminated(room.substr(1) + u"<i>lost</i>"));
  // Plain text has no markup to protect, so it is cut at exactly 205 and fills the body.
  SetValue(kFadeKey, u"2", REG_SZ, Terminated(std::u16string(259, u'w')));
  StartService();
  // The first bubble is not removed in between: the second Show must replace its body with the
  // text for reason 2.
  for (DWORD reason : {1u, 2u}) {
    fade_.Show(reason);
    dev_.Settle();
    const sim::Bubble* bubble = FrontBubble();
    ASSERT_NE(bubble, nullptr) << reason;
    EXPECT_EQ(bubble->html, kStatusHead + (reason == 1 ? room.substr(1) : room) + kStatusTail) << reason;
    const sim::Screen screen = Screen();
    const sim::ScreenBubble* seen = screen.FrontBubble();
    ASSERT_NE(seen, nullptr);
    // The visible text equals the kept text, so no piece of the cut tag shows and the frame adds
    // nothing to read.
    EXPECT_EQ(seen->text, reason == 1 ? room.substr(1) : room) << reason;
  }
}

}  // namespace
