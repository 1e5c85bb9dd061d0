// The home-only notice raised by the radio client's roaming-mode reply, through the seam
// the library connects at load: only for a home-only reply, with ShowHomeOnly on and the
// notice set up.
#include <string>

#include "myril.h"
#include "net_fixture.h"
#include "radio/radio.h"

namespace {

class HomeOnlyFromRadio : public nettest::NetNoticeTest {
 protected:
  // The radio client as the library holds it, connected before it registers.
  void Register(CNtyMsg_Home_Only* notice) {
    ril_.SetHomeOnlyNotice(CNtyMsg_Home_Only::ShowFromRadio, notice);
    ASSERT_EQ(ril_.Initialize(HAL_CRIL::kAllClasses), S_OK);
  }
  void Reply(DWORD first, DWORD second) {
    dev_.radio().SetRoamingMode(first, second);
    ril_.m_cmdGetRoamingMode.Execute(0);
    dev_.Settle();
  }
  CMyRil ril_;
};

TEST_F(HomeOnlyFromRadio, AHomeOnlyReplyRaisesTheBubbleWhenTheSettingIsOnAndTheNoticeSetUp) {
  struct Case {
    const char* what;
    DWORD setting;
    DWORD first, second;
    bool shown;
  } cases[] = {
      {"home only", 1, 1, 3, true},
      {"any nonzero setting", 7, 1, 0, true},
      {"second value 2", 1, 1, 2, false},
      {"second value 1", 1, 1, 1, false},
      {"first value not 1", 1, 2, 3, false},
      {"setting off", 0, 1, 3, false},
  };
  StartService();
  Register(&home_);
  for (const Case& c : cases) {
    SetDword(u"ShowHomeOnly", c.setting);
    service_.ReadSettings();
    home_.Remove();
    Reply(c.first, c.second);
    const sim::Bubble* bubble = FrontBubble();
    EXPECT_EQ(bubble != nullptr, c.shown) << c.what;
    if (bubble != nullptr) {
      EXPECT_EQ(bubble->id, home_.GetID()) << c.what;
      EXPECT_EQ(bubble->title, u"Network status") << c.what;
      EXPECT_EQ(bubble->html, u"<html><body><form method=\"POST\" action=>Home only.</body></html>") << c.what;
    }
  }
}

TEST_F(HomeOnlyFromRadio, ANoticeNotSetUpStaysHidden) {
  SetDword(u"ShowHomeOnly", 1);
  StartService(/*setup_notices=*/false);
  Register(&home_);
  Reply(1, 3);
  EXPECT_EQ(FrontBubble(), nullptr);
  EXPECT_EQ(sim::ShellOf(dev_).tray.bubbles().size(), 0u);
}

}  // namespace
