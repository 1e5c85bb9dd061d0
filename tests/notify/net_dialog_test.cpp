// The three network notices on a Smartphone: a full-screen modal dialog with one
// "Dismiss" soft key, run on the thread that shows it, kept in front by its timer or
// closed on losing the foreground where its setting says so, and the foreground given
// back afterwards.
#include <functional>
#include <string>
#include <vector>

#include "myril.h"
#include "net_fixture.h"
#include "radio/radio.h"
#include "resource.h"

namespace {

using nettest::kDataFailKey;
using nettest::Terminated;

class NetworkDialogs : public nettest::NetNoticeTest {
 protected:
  NetworkDialogs() : NetNoticeTest(sim::PlatformType::Smartphone) {}

  struct Notice {
    const char* what;
    std::function<void()> show;
    std::u16string caption;
    std::vector<std::pair<int, std::u16string>> lines;  // control id, text
    size_t sounds;                                      // question sounds per show
    // Whether closing the dialog hands the foreground back even when another application has taken
    // it meanwhile.
    bool hands_back_always;
  };
  std::vector<Notice> Notices() {
    // The dialog puts the code and the configured text in separate controls, and its first line
    // has two spaces before the number, where the bubble's body has one.
    return {
        {"data call",
         [this] { mip_.Show(TRUE, 67); },
         u"Data Call Failure",
         {{IDC_ERROR_CLASS, u"Error Code :  67"}, {IDC_CAUSE_CODE, u"No data service here."}},
         0,
         false},
        {"signal fade", [this] { fade_.Show(2); }, u"Signal faded", {{IDC_STATUS_TEXT, u"Call was lost."}}, 1, false},
        {"home only", [this] { home_.Show(); }, u"Network status", {{IDC_STATUS_TEXT, u"Home only."}}, 1, true},
    };
  }
  // The service is not started here: StartService reads the settings, so a test that needs its own
  // must be able to write them first.
  void SetUp() override {
    NetNoticeTest::SetUp();
    SetValue(kDataFailKey, u"67", REG_SZ, Terminated(u"No data service here."));
  }

  void PressDismiss() {
    std::string why;
    ASSERT_TRUE(sim::ShellOf(dev_).PressSoftKey(1, &why)) << why;
    dev_.Settle();
  }
  uintptr_t LastForegroundRequest() {
    const auto& requests = sim::WindowsOf(dev_).foreground_requests();
    return requests.empty() ? 0 : requests.back().value;
  }
  static uintptr_t WithOwned(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd) | 1; }
  void SetSettings(DWORD mip, DWORD fade) {
    SetDword(u"AutoDisableMIPError", mip);
    SetDword(u"AutoDisableSignalFade", fade);
    service_.ReadSettings();
  }
};

TEST_F(NetworkDialogs, EachShowsItsCaptionLinesAndDismissKeyUntilClosed) {
  StartService();
  for (const Notice& n : Notices()) {
    // QuestionSounds counts over the whole trace, so each notice is judged by the difference.
    // Signal fade takes the count from 0 to 1 and home only from 1 to 2, one sound each.
    const size_t sounds = QuestionSounds();
    ShowOnThread(n.show);
    EXPECT_FALSE(Shown()) << n.what << ": Show waits for the dialog";
    EXPECT_EQ(DialogCaption(), n.caption) << n.what;
    for (const auto& [id, text] : n.lines) EXPECT_EQ(ControlText(id), text) << n.what << " control " << id;
    EXPECT_EQ(Screen().soft_keys, std::vector<std::u16string>{u"Dismiss"}) << n.what;
    EXPECT_EQ(QuestionSounds() - sounds, n.sounds) << n.what;
    EXPECT_EQ(FrontBubble(), nullptr) << n.what << ": no bubble on a Smartphone";
    PressDismiss();
    EXPECT_TRUE(Shown()) << n.what;
    EXPECT_EQ(DialogCaption(), std::nullopt) << n.what;
  }
}

TEST_F(NetworkDialogs, TheActionKeyTheBackKeyAndDismissEachCloseEveryDialog) {
  struct Key {
    const char* what;
    std::function<void()> press;
  } keys[] = {
      {"action key (IDOK)", [this] { EXPECT_TRUE(sim::WindowsOf(dev_).PressKey(VK_RETURN)); }},
      {"back key (IDCANCEL)", [this] { EXPECT_TRUE(sim::WindowsOf(dev_).PressKey(VK_ESCAPE)); }},
      {"Dismiss (40010)", [this] { PressDismiss(); }},
  };
  StartService();
  for (const Notice& n : Notices()) {
    for (const Key& k : keys) {
      ShowOnThread(n.show);
      ASSERT_EQ(DialogCaption(), n.caption) << n.what << ", " << k.what;
      k.press();
      dev_.Settle();
      // Shown() proves that the modal loop has ended and Show has returned, which a dialog that
      // was merely hidden would not.
      EXPECT_TRUE(Shown()) << n.what << ", " << k.what;
      EXPECT_EQ(DialogCaption(), std::nullopt) << n.what << ", " << k.what;
    }
  }
}

TEST_F(NetworkDialogs, OtherKeysAndCommandsLeaveTheDialogUp) {
  StartService();
  ShowOnThread([this] { fade_.Show(1); });
  const HWND dlg = Screen().foreground->hwnd;
  // 1007 is the command of the signal-fade bubble's key on a Pocket PC; the dialog must not take
  // it for its own Dismiss.
  for (WPARAM command : {WPARAM{40001}, WPARAM{40006}, WPARAM{1007}, WPARAM{3}}) {
    PostMessageW(dlg, WM_COMMAND, command, 0);
    dev_.Settle();
    EXPECT_EQ(DialogCaption(), u"Signal faded") << command;
  }
  // The dialog is deliberately left running; the fixture's TearDown stops it and frees its thread.
  EXPECT_FALSE(Shown());
}

TEST_F(NetworkDialogs, LosingTheForegroundClosesOnlyTheDialogsWhoseSettingIsOnTheOthersComeBackWithin3s) {
  struct Case {
    const char* what;
    int notice;  // index into Notices()
    // Each data-call and signal-fade case sets the other notice's setting to the opposite value,
    // so a dialog that obeyed the wrong one would fail. Home only runs with both on and must still
    // stay.
    DWORD mip, fade;
    bool closes;
  } cases[] = {
      {"data call, AutoDisableMIPError", 0, 1, 0, true},
      {"data call, without it", 0, 0, 1, false},
      {"signal fade, AutoDisableSignalFade", 1, 0, 1, true},
      {"signal fade, without it", 1, 1, 0, false},
      {"home only, never", 2, 1, 1, false},
  };
  StartService();
  const std::vector<Notice> notices = Notices();
  for (const Case& c : cases) {
    const Notice& n = notices[c.notice];
    // Set before the dialog is shown, so the case's values are in force when it loses the
    // foreground.
    SetSettings(c.mip, c.fade);
    ShowOnThread(n.show);
    ASSERT_EQ(DialogCaption(), n.caption) << c.what;
    sim::ShellOf(dev_).desktop.Open(sim::App::Other);
    dev_.Settle();
    if (c.closes) {
      EXPECT_TRUE(Shown()) << c.what;
      EXPECT_EQ(ForegroundClass(), u"TalvorinOtherApp") << c.what << ": the application the user chose stays";
      // Waits out a full timer period to prove that a closed dialog is not brought back.
      dev_.Advance(3000);
      EXPECT_EQ(DialogCaption(), std::nullopt) << c.what;
      continue;
    }
    EXPECT_FALSE(Shown()) << c.what;
    // The dialog is still running but behind; it does not fight for the foreground at once, only
    // at the tick.
    EXPECT_EQ(ForegroundClass(), u"TalvorinOtherApp") << c.what;
    dev_.Advance(3000);
    EXPECT_EQ(DialogCaption(), n.caption) << c.what << ": back in front at the timer's tick";
    // Closed before the next case because the fixture follows a single showing thread at a time.
    PressDismiss();
    ASSERT_TRUE(Shown()) << c.what;
  }
}

TEST_F(NetworkDialogs, AfterTheDialogTheWindowThatWasInFrontHasTheForegroundBack) {
  StartService();
  for (const Notice& n : Notices()) {
    for (sim::App app : {sim::App::Inbox, sim::App::Desktop}) {
      sim::ShellOf(dev_).desktop.Open(app);
      dev_.Settle();
      ShowOnThread(n.show);
      ASSERT_EQ(DialogCaption(), n.caption) << n.what;
      PressDismiss();
      EXPECT_EQ(ForegroundClass(), sim::AppClass(app)) << n.what;
      EXPECT_EQ(LastForegroundRequest(), WithOwned(sim::ShellOf(dev_).desktop.WindowOf(app))) << n.what;
    }
  }
}

TEST_F(NetworkDialogs, TheTimerBringsTheDialogUpTogetherWithTheWindowsItOwns) {
  StartService();
  for (const Notice& n : Notices()) {
    ShowOnThread(n.show);
    ASSERT_EQ(DialogCaption(), n.caption) << n.what;
    const HWND dlg = Screen().foreground->hwnd;
    const size_t before = sim::WindowsOf(dev_).foreground_requests().size();
    dev_.Advance(3000);
    ASSERT_GT(sim::WindowsOf(dev_).foreground_requests().size(), before) << n.what << ": no tick";
    EXPECT_EQ(LastForegroundRequest(), WithOwned(dlg)) << n.what;
    PressDismiss();
  }
}

// A notice whose dialog is told of the stop between its claim and its window: the stop
// found no window to close, so the dialog must close itself.
class StopAtInit : public CNtyMsg_Signal_Fade {
 public:
  using CNtyMsg_Signal_Fade::CNtyMsg_Signal_Fade;
  INT_PTR DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_INITDIALOG) NoticeDialogsStop();
    return CNtyMsg_Signal_Fade::DialogProc(hDlg, uMsg, wParam, lParam);
  }
};

TEST_F(NetworkDialogs, ADialogWhoseStopCameBeforeItsWindowClosesItselfAtOnce) {
  SetDword(u"ShowSignalFade", 1);
  StartService();
  StopAtInit late{&service_};
  late.Setup();
  ShowOnThread([&late] { late.Show(1); });
  EXPECT_TRUE(Shown()) << "the dialog runs on after the stop";
  EXPECT_EQ(DialogCaption(), std::nullopt);
  NoticeDialogsAllow();
}

TEST_F(NetworkDialogs, ADialogClosedBehindAnotherApplicationGivesTheForegroundBackOnlyForHomeOnly) {
  StartService();
  // With both settings off, losing the foreground leaves every dialog running behind the other
  // application, which is the state this test needs. A dialog that closed itself would never reach
  // the stop below.
  SetSettings(0, 0);
  for (const Notice& n : Notices()) {
    sim::ShellOf(dev_).desktop.Open(sim::App::Inbox);
    dev_.Settle();
    ShowOnThread(n.show);
    sim::ShellOf(dev_).desktop.Open(sim::App::Other);
    dev_.Settle();
    // The service stops before the timer brings the dialog back.
    NoticeDialogsStop();
    dev_.Settle();
    ASSERT_TRUE(Shown()) << n.what;
    // Inbox was in front when the dialog came up and Other when it ended. Home only returns to
    // Inbox regardless; the other two leave the user's later choice in front.
    EXPECT_EQ(ForegroundClass(), n.hands_back_always ? u"Inbox.MainWnd" : u"TalvorinOtherApp") << n.what;
    // The stop stays in force until lifted, and the next notice in the loop could not show its
    // dialog.
    NoticeDialogsAllow();
  }
}

TEST_F(NetworkDialogs, AStopEndsARunningDialogAndShowsNoMoreUntilAllowed) {
  StartService();
  for (const Notice& n : Notices()) {
    ShowOnThread(n.show);
    ASSERT_EQ(DialogCaption(), n.caption) << n.what;
    NoticeDialogsStop();
    dev_.Settle();
    EXPECT_TRUE(Shown()) << n.what << ": the showing thread is free again";
    EXPECT_EQ(DialogCaption(), std::nullopt) << n.what;

    // While the stop is in force Show returns without a dialog, so the thread ends at once and
    // does not block.
    ShowOnThread(n.show);
    EXPECT_TRUE(Shown()) << n.what << ": nothing runs while stopping";
    EXPECT_EQ(DialogCaption(), std::nullopt) << n.what;
    NoticeDialogsAllow();
  }
}

TEST_F(NetworkDialogs, TheDialogRunsOnTheThreadThatDeliversTheRadioReply) {
  SetDword(u"ShowHomeOnly", 1);
  StartService();
  CMyRil ril;
  // The client's deinitialisation waits for its callback thread: a dialog a failed check
  // left up must end first, as the service's stop ends it.
  struct EndDialogs {
    sim::Device& dev;
    // Declared after ril and therefore destroyed before it, on an early return from a failed
    // ASSERT too, so the callback thread is free by the time the client goes.
    ~EndDialogs() {
      NoticeDialogsStop();
      dev.Settle();
    }
  } end_dialogs{dev_};
  ril.SetHomeOnlyNotice(CNtyMsg_Home_Only::ShowFromRadio, &home_);
  ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  // The pair 1, 3 is a home-only reply; with ShowHomeOnly on, it raises the notice from the
  // client's callback.
  dev_.radio().SetRoamingMode(1, 3);
  ril.m_cmdGetRoamingMode.Execute(0);
  dev_.Settle();
  ASSERT_EQ(DialogCaption(), u"Network status");
  EXPECT_EQ(ControlText(IDC_STATUS_TEXT), u"Home only.");
  // The dialog's thread must differ from the service window's, whose message loop would otherwise
  // be held up by the modal dialog.
  EXPECT_NE(Screen().foreground->thread, GetWindowThreadProcessId(service_.GetWnd(), nullptr));
  // The dialog was not started through ShowOnThread, so Shown() can't tell its end; the caption
  // and the foreground are checked instead.
  EXPECT_TRUE(sim::WindowsOf(dev_).PressKey(VK_RETURN));
  dev_.Settle();
  EXPECT_EQ(DialogCaption(), std::nullopt);
  EXPECT_EQ(ForegroundClass(), u"DesktopExplorerWindow");
}

}  // namespace
