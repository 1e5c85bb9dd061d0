// The three network notices on a Pocket PC: each a critical bubble with its title, icon
// and one "Dismiss" key that takes it away, up for 300 seconds, and added again under the
// same identifier by the next Show.
#include <functional>
#include <string>

#include "net_fixture.h"

namespace {

using nettest::kDataFailKey;
using nettest::Terminated;

// Runs on the fixture's default platform, Pocket PC, where a notice appears as a bubble in the
// tray and not as a dialog.
class NetworkBubbles : public nettest::NetNoticeTest {
 protected:
  struct Notice {
    const char* what;
    std::function<void()> show;
    // Borrowed from the fixture's own members, so its identifier is read when a check runs, after
    // the set-up.
    const BB_CNotification* notice;
    std::u16string title;
    std::u16string text;
    UINT command;
  };
  std::vector<Notice> Notices() {
    // The texts are what the user reads once the markup is rendered: the "<br>" after the
    // data-call code becomes the line break in "Error Code : 67\nNo data.".
    return {
        {"data call", [this] { mip_.Show(TRUE, 67); }, &mip_, u"Data Call Failure", u"Error Code : 67\nNo data.", 1006},
        {"signal fade", [this] { fade_.Show(1); }, &fade_, u"Signal faded", u"Call is lost.", 1007},
        {"home only", [this] { home_.Show(); }, &home_, u"Network status", u"Home only.", 1008},
    };
  }
  void SetUp() override {
    NetNoticeTest::SetUp();
    // The text is looked up by the code in decimal. Without this value Show(TRUE, 67) would put up
    // nothing and the data-call row would fail.
    SetValue(kDataFailKey, u"67", REG_SZ, Terminated(u"No data."));
    StartService();
  }
};

TEST_F(NetworkBubbles, EachIsACriticalBubbleWithOneDismissKeyThatTakesItAway) {
  for (const Notice& n : Notices()) {
    n.show();
    dev_.Settle();
    const sim::Bubble* bubble = FrontBubble();
    ASSERT_NE(bubble, nullptr) << n.what;
    EXPECT_EQ(bubble->id, n.notice->GetID()) << n.what;
    EXPECT_EQ(bubble->title, n.title) << n.what;
    EXPECT_EQ(bubble->duration_s, 300u) << n.what;
    EXPECT_EQ(bubble->flags, DWORD{SHNF_CRITICAL | SHNF_FORCEMESSAGE}) << n.what;
    // The sink window is got from the class, not from one notice, so all three share it and the
    // command, 1006 to 1008, tells them apart.
    EXPECT_EQ(bubble->sink, BB_CNotificationCallBack::GetSinkWnd()) << n.what;
    EXPECT_EQ(bubble->soft_keys[0].title, u"Dismiss") << n.what;
    EXPECT_EQ(bubble->soft_keys[0].command, n.command) << n.what;
    EXPECT_EQ(bubble->soft_keys[0].flags, 0u) << n.what;
    EXPECT_EQ(bubble->soft_keys[1].title, u"") << n.what;

    // Kept in a variable of its own because the bubble pointer read below is obtained from it.
    const sim::Screen screen = Screen();
    const sim::ScreenBubble* seen = screen.FrontBubble();
    ASSERT_NE(seen, nullptr) << n.what;
    EXPECT_EQ(seen->title, n.title) << n.what;
    EXPECT_EQ(seen->text, n.text) << n.what;
    EXPECT_EQ(seen->soft_keys, std::vector<std::u16string>{u"Dismiss"}) << n.what;
    EXPECT_TRUE(seen->critical) << n.what;
    EXPECT_TRUE(seen->icon) << n.what;

    std::string why;
    ASSERT_TRUE(sim::ShellOf(dev_).tray.PressSoftKey(1, &why)) << n.what << ": " << why;
    dev_.Settle();
    EXPECT_EQ(FrontBubble(), nullptr) << n.what;
    // Dismissing takes the bubble down in the shell only: the notice still holds the identifier it
    // was shown under.
    EXPECT_EQ(n.notice->GetShownID(), n.notice->GetID()) << n.what << ": the notice is not told";

    // Shown again: the same identifier, up once more.
    n.show();
    dev_.Settle();
    ASSERT_NE(FrontBubble(), nullptr) << n.what;
    EXPECT_EQ(FrontBubble()->id, n.notice->GetID()) << n.what;
    EXPECT_EQ(sim::ShellOf(dev_).tray.bubbles().size(), 1u) << n.what;
    // Taken down again so that the next notice's checks don't find this bubble in front.
    ASSERT_TRUE(sim::ShellOf(dev_).tray.PressSoftKey(1, &why)) << n.what << ": " << why;
    dev_.Settle();
  }
}

TEST_F(NetworkBubbles, TheBubbleStaysUpForFiveMinutesThenGoesToItsIcon) {
  fade_.Show(2);
  // 299 seconds and then one more bracket the 300-second duration, so a bubble that goes too early
  // fails as well as one that stays too long.
  dev_.Advance(299 * 1000);
  ASSERT_NE(FrontBubble(), nullptr);
  dev_.Advance(1000);
  EXPECT_EQ(FrontBubble(), nullptr);
  // Running out of time is not a dismissal: the entry stays in the tray, reduced to its icon.
  ASSERT_EQ(sim::ShellOf(dev_).tray.bubbles().size(), 1u);
  EXPECT_EQ(sim::ShellOf(dev_).tray.bubbles()[0].state, sim::BubbleState::Icon);
}

}  // namespace
