// The maker's notifications that the service acts on: two that set the phone status,
// and the failed data call and the lost call, each raising its notice under its setting.
#include <string>
#include <vector>

#include "events_fixture.h"

namespace {

using eventstest::EventsTest;
using nettest::kDataFailKey;
using nettest::kStateKey;
using nettest::Terminated;

// Runs tables of cases on one started device: each row puts the state back, sends one notification
// through the simulated radio, and looks at what the service or a notice left behind. Notify
// settles the device before it returns, so the outcome can be read at once. Rows share the device,
// so each has to clear what the row before could have left, or a stale status, registry text or
// bubble would decide its result.
constexpr DWORD kNotify07D2 = 0x800007D2;
constexpr DWORD kNotify07D9 = 0x800007D9;
constexpr DWORD kDataCallFailed = 0x800007E4;
constexpr DWORD kCallLost = 0x800007E5;

const std::u16string kHead = u"<html><body><form method=\"POST\" action=>";
const std::u16string kTail = u"</body></html>";

class DevSpecific : public EventsTest {};

TEST_F(DevSpecific, TwoCodesSetThePhoneStatusThatClientsAreSent) {
  struct Case {
    const char* what;
    DWORD code;
    DWORD value;
    DWORD status;
  } cases[] = {
      {"0x800007D2, its value unused", kNotify07D2, 7, 2},
      {"0x800007D9 with 1", kNotify07D9, 1, 3},
      {"0x800007D9 with 2", kNotify07D9, 2, 0},
      {"0x800007D9 with 0", kNotify07D9, 0, 0},
  };
  Start();
  for (const Case& c : cases) {
    // No row expects 5, so a notification that is ignored can't pass for the expected 2, 3 or 0.
    service_.SetStatus(5);
    Notify(c.code, {c.value});
    EXPECT_EQ(PhoneStatus(), c.status) << c.what;
  }
}

TEST_F(DevSpecific, AFailedDataCallIsRecordedAndShownUnlessHiddenMIPErrorIsSet) {
  struct Case {
    const char* what;
    DWORD hidden;
    DWORD code;
    std::string recorded;
    std::u16string body;  // empty: no bubble
  } cases[] = {
      {"shown", 0, 67, Terminated(u"67"), kHead + u"Error Code : 67<br>No data service here." + kTail},
      {"hidden, still recorded", 1, 67, Terminated(u"67"), u""},
      {"any non-zero setting hides", 0x10, 67, Terminated(u"67"), u""},
      {"a code without a text", 0, 68, Terminated(u"12"), u""},
  };
  SetValue(kDataFailKey, u"67", REG_SZ, Terminated(u"No data service here."));
  Start();
  for (const Case& c : cases) {
    SetDword(u"HiddenMIPError", c.hidden);
    service_.ReadSettings();
    // Puts back a text other than 67. The row with code 68, which has no text under kDataFailKey,
    // then shows by the unchanged 12 that nothing was recorded.
    SetString(u"CurrErrorCode", u"12", kStateKey);
    mip_.Remove();
    // The error code is the second word; the first is a filler that would match no row if it were
    // read instead.
    Notify(kDataCallFailed, {0xAAAAAAAA, c.code});
    EXPECT_EQ(Stored(kStateKey, u"CurrErrorCode"), std::make_pair(DWORD{REG_SZ}, c.recorded)) << c.what;
    const sim::Bubble* bubble = FrontBubble();
    if (c.body.empty()) {
      EXPECT_EQ(bubble, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(bubble, nullptr) << c.what;
    EXPECT_EQ(bubble->html, c.body) << c.what;
  }
}

TEST_F(DevSpecific, ALostCallIsShownOnlyWhenShowSignalFadeIsSet) {
  struct Case {
    const char* what;
    DWORD show;
    DWORD reason;
    std::u16string text;  // empty: no bubble
  } cases[] = {
      {"reason 1", 1, 1, u"Call is lost."},
      {"reason 2", 1, 2, u"Call was lost."},
      {"not asked for", 0, 1, u""},
      {"a reason without a text", 1, 3, u""},
  };
  Start();
  for (const Case& c : cases) {
    SetDword(u"ShowSignalFade", c.show);
    // The service took its settings at Start, so they have to be read again between SetDword and
    // Notify for the row's value to count.
    service_.ReadSettings();
    fade_.Remove();
    Notify(kCallLost, {c.reason});
    const sim::Bubble* bubble = FrontBubble();
    if (c.text.empty()) {
      EXPECT_EQ(bubble, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(bubble, nullptr) << c.what;
    EXPECT_EQ(bubble->html, kHead + c.text + kTail) << c.what;
  }
}

}  // namespace
