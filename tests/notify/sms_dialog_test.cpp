// The text-message notices on a Smartphone: a full-screen modal dialog on the caller's
// thread, its lines and soft keys, its answers, its place in front, the hand-back of the
// foreground after it, and its end when the service stops.
#include <string>
#include <vector>

#include "resource.h"
#include "sms_fixture.h"

namespace notifytest {
namespace {

class SmsDialogTest : public SmsNoticeTest {
 protected:
  SmsDialogTest() : SmsNoticeTest(On(sim::PlatformType::Smartphone)) {}

  std::u16string Line(int id) {
    sim::Screen screen = Screen();
    const sim::ScreenControl* control = screen.Control(id);
    return control ? control->text : u"<no control>";
  }
  bool DialogUp() {
    sim::Screen screen = Screen();
    return screen.foreground && screen.foreground->dialog;
  }
  bool PressKey(UINT vk) {
    const bool pressed = sim::WindowsOf(dev_).PressKey(vk);
    dev_.Settle();
    return pressed;
  }
  // The handle the last SetForegroundWindow call was given, exactly.
  uintptr_t LastForegroundRequest() {
    const auto& requests = sim::WindowsOf(dev_).foreground_requests();
    return requests.empty() ? 0 : requests.back().value;
  }
  static uintptr_t WithOwned(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd) | 1; }
};

// Under retry type 1 the two code lines are still there as controls but hold no text; the prompt
// and the keys stay the same.
TEST_F(SmsDialogTest, CaptionLinesAndSoftKeysOfBothDialogs) {
  struct Case {
    const char* name;
    bool unable;
    DWORD kind;
    DWORD retry_type;
    const char16_t* error_class;
    const char16_t* cause_code;
    const char16_t* prompt;
    std::vector<std::u16string> keys;
  };
  // The dialog joins label and text with one more blank than the bubble.
  const Case cases[] = {
      {"retry",
       false,
       0,
       0,
       u"Error Class :  Temporary",
       u"Cause Code :  Dst.Busy",
       u"Message failed would you like to retry ?",
       {u"Yes", u"No"}},
      {"digital service",
       false,
       1,
       0,
       u"Error Class :  Temporary",
       u"Cause Code :  Dst.Busy",
       u"Would you like to send when digital service is available ?",
       {u"Yes", u"No"}},
      {"delivery failed",
       false,
       2,
       0,
       u"Error Class :  Temporary",
       u"Cause Code :  Dst.Busy",
       u"Delivery Failed.",
       {u"OK"}},
      {"retry, SMSRetryType 1", false, 0, 1, u"", u"", u"Message failed would you like to retry ?", {u"Yes", u"No"}},
      {"unable to send",
       true,
       0,
       0,
       u"Error Class :  Temporary",
       u"Cause Code :  Dst.Busy",
       u"Unable to send message.",
       {u"OK"}},
      {"unable to send, SMSRetryType 1", true, 0, 1, u"", u"", u"Unable to send message.", {u"OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting must be in place before the worker starts, since the notice chooses its lines
    // when it is shown.
    SetRetryType(c.retry_type);
    DWORD answer = 0;
    HANDLE worker = c.unable ? Report(&answer) : Ask(c.kind, &answer);
    LetItShow();
    ASSERT_TRUE(DialogUp());
    EXPECT_FALSE(Ended(worker));
    sim::Screen screen = Screen();
    EXPECT_EQ(screen.foreground->title, u"Text Messages Retry");
    EXPECT_EQ(Line(IDC_ADDRESS), kRecipient);
    EXPECT_EQ(Line(IDC_MESSAGE), kMessage);
    EXPECT_EQ(Line(IDC_ERROR_CLASS), c.error_class);
    EXPECT_EQ(Line(IDC_CAUSE_CODE), c.cause_code);
    EXPECT_EQ(Line(IDC_PROMPT), c.prompt);
    EXPECT_EQ(screen.soft_keys, c.keys);
    // The dialog replaces the bubble on this platform, and nothing may be left in the tray beside
    // it.
    EXPECT_TRUE(sim::ShellOf(dev_).tray.bubbles().empty());
    // The Enter key ends each of these dialogs, whatever its soft keys are, so the next case
    // starts without one.
    ASSERT_TRUE(PressKey(VK_RETURN));
    EXPECT_TRUE(Ended(worker));
    EXPECT_FALSE(DialogUp());
  }
}

// The colours are those of the bubble's markup, #0000FF for the recipient and #AAAAAA for the
// rule. The message is checked too, to show that the special colour and weight do not spill over
// to other lines.
TEST_F(SmsDialogTest, TheRetryQuestionDrawsTheRecipientBlueBoldAndTheSeparatorGrey) {
  DWORD answer = 0;
  Ask(0, &answer);
  LetItShow();
  sim::Screen screen = Screen();
  const sim::ScreenControl* recipient = screen.Control(IDC_ADDRESS);
  const sim::ScreenControl* separator = screen.Control(IDC_SEPARATOR);
  const sim::ScreenControl* message = screen.Control(IDC_MESSAGE);
  // The pointers are used without further checks below, so a missing control has to end the test
  // here.
  ASSERT_TRUE(recipient && separator && message);
  EXPECT_TRUE(recipient->painted);
  EXPECT_EQ(sim::ColorText(recipient->text_color), "#0000ff");
  EXPECT_EQ(recipient->font_height, 18);
  EXPECT_EQ(recipient->font_weight, 700);
  EXPECT_EQ(sim::ColorText(separator->text_color), "#aaaaaa");
  EXPECT_EQ(sim::ColorText(message->text_color), "#000000");
  EXPECT_NE(message->font_weight, 700);
}

// Only the question dialog colours its lines; the same two controls are black here and not bold.
TEST_F(SmsDialogTest, TheUnableToSendDialogKeepsTheDefaultColours) {
  DWORD answer = 0;
  Report(&answer);
  LetItShow();
  sim::Screen screen = Screen();
  for (int id : {IDC_ADDRESS, IDC_SEPARATOR}) {
    const sim::ScreenControl* control = screen.Control(id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(sim::ColorText(control->text_color), "#000000");
    EXPECT_NE(control->font_weight, 700);
  }
}

// The back key needs care: on a failed delivery it gives 2 although the dialog offers only OK,
// which gives 3, while on an unable send it gives 1 just as OK does.
TEST_F(SmsDialogTest, EachKeyGivesItsAnswerAndClosesTheDialog) {
  // The first two go through the soft keys, the other two arrive as the Enter and Escape keys, so
  // the dialog is reached by both routes.
  enum Press { kLeft, kRight, kOk, kCancel };
  struct Case {
    const char* name;
    bool unable;
    DWORD kind;
    Press press;
    DWORD answer;
  };
  const Case cases[] = {
      {"retry, Yes", false, 0, kLeft, 1},
      {"retry, No", false, 0, kRight, 2},
      {"retry, action key", false, 0, kOk, 1},
      {"retry, back key", false, 0, kCancel, 2},
      {"digital service, No", false, 1, kRight, 2},
      {"delivery failed, OK", false, 2, kLeft, 3},
      {"delivery failed, back key", false, 2, kCancel, 2},
      {"unable to send, OK", true, 0, kLeft, 1},
      {"unable to send, action key", true, 0, kOk, 1},
      {"unable to send, back key", true, 0, kCancel, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD answer = 0;
    HANDLE worker = c.unable ? Report(&answer) : Ask(c.kind, &answer);
    LetItShow();
    ASSERT_TRUE(DialogUp());
    bool pressed = false;
    switch (c.press) {
      case kLeft:
        pressed = PressSoftKey(1);
        break;
      case kRight:
        pressed = PressSoftKey(2);
        break;
      case kOk:
        pressed = PressKey(VK_RETURN);
        break;
      case kCancel:
        pressed = PressKey(VK_ESCAPE);
        break;
    }
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(Ended(worker));
    EXPECT_EQ(answer, c.answer);
    EXPECT_FALSE(DialogUp());
    // The soft keys must go with the dialog and not stay on the screen after it.
    EXPECT_TRUE(Screen().soft_keys.empty());
  }
}

// Another program opened over the dialog takes the front. The dialog has to return by itself, with
// no key pressed, while the worker goes on waiting inside it.
TEST_F(SmsDialogTest, TheDialogIsBackInFrontWithinThreeSeconds) {
  for (bool unable : {false, true}) {
    SCOPED_TRACE(unable ? "unable send" : "retry");
    DWORD answer = 0;
    HANDLE worker = unable ? Report(&answer) : Ask(0, &answer);
    LetItShow();
    ASSERT_TRUE(DialogUp());
    sim::ShellOf(dev_).desktop.Open(sim::App::Other);
    dev_.Settle();
    // Without this check a dialog that never lost the front would pass the one after the three
    // seconds.
    EXPECT_FALSE(DialogUp());
    dev_.Advance(3000);
    EXPECT_TRUE(DialogUp());
    EXPECT_FALSE(Ended(worker));
    ASSERT_TRUE(PressKey(VK_RETURN));
    EXPECT_TRUE(Ended(worker));
  }
}

TEST_F(SmsDialogTest, TheForegroundGoesBackToTheMessagesOrElseToTheDesktop) {
  struct Case {
    sim::App before;
    const char16_t* after;
  };
  const Case cases[] = {{sim::App::Inbox, u"Inbox.MainWnd"},
                        {sim::App::Form, u"TMAIL.FormWnd"},
                        {sim::App::Other, u"DesktopExplorerWindow"},
                        {sim::App::Desktop, u"DesktopExplorerWindow"}};
  for (const Case& c : cases) {
    for (bool unable : {false, true}) {
      SCOPED_TRACE(testing::Message() << sim::ToUtf8(c.after) << (unable ? ", unable send" : ", retry"));
      // Both message windows exist; only the one in front gets it back.
      sim::ShellOf(dev_).desktop.Open(sim::App::Inbox);
      sim::ShellOf(dev_).desktop.Open(sim::App::Form);
      sim::ShellOf(dev_).desktop.Open(c.before);
      dev_.Settle();
      DWORD answer = 0;
      HANDLE worker = unable ? Report(&answer) : Ask(0, &answer);
      LetItShow();
      ASSERT_TRUE(DialogUp());
      ASSERT_TRUE(PressKey(VK_RETURN));
      ASSERT_TRUE(Ended(worker));
      EXPECT_EQ(ForegroundClass(), c.after);
      // Brought up together with the windows it owns.
      EXPECT_EQ(LastForegroundRequest(), WithOwned(FindWindowW(c.after, nullptr)));
    }
  }
}

TEST_F(SmsDialogTest, FromTheHomeScreenWithNoMessageWindowTheForegroundGoesToTheDesktop) {
  for (bool unable : {false, true}) {
    SCOPED_TRACE(unable ? "unable send" : "retry");
    ASSERT_EQ(FindWindowW(u"Inbox.MainWnd", nullptr), nullptr);
    ASSERT_EQ(FindWindowW(u"TMAIL.FormWnd", nullptr), nullptr);
    sim::WindowsOf(dev_).ShowHome();
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    DWORD answer = 0;
    HANDLE worker = unable ? Report(&answer) : Ask(0, &answer);
    LetItShow();
    ASSERT_TRUE(DialogUp());
    ASSERT_TRUE(PressKey(VK_RETURN));
    ASSERT_TRUE(Ended(worker));
    // Nothing in front before is not one of the message windows that are not there.
    EXPECT_EQ(ForegroundClass(), u"DesktopExplorerWindow");
  }
}

TEST_F(SmsDialogTest, TheTimerBringsTheDialogUpWithTheHandleOfItsNotice) {
  struct Case {
    const char* what;
    bool unable;
    bool with_owned;  // the handle or-ed with 1
  } cases[] = {{"retry question, the dialog as it is", false, false}, {"unable to send, with its owned", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD answer = 0;
    HANDLE worker = c.unable ? Report(&answer) : Ask(0, &answer);
    LetItShow();
    ASSERT_TRUE(DialogUp());
    const HWND dlg = Screen().foreground->hwnd;
    const size_t before = sim::WindowsOf(dev_).foreground_requests().size();
    dev_.Advance(3000);
    ASSERT_GT(sim::WindowsOf(dev_).foreground_requests().size(), before) << "no tick";
    EXPECT_EQ(LastForegroundRequest(), c.with_owned ? WithOwned(dlg) : reinterpret_cast<uintptr_t>(dlg));
    ASSERT_TRUE(PressKey(VK_RETURN));
    ASSERT_TRUE(Ended(worker));
  }
}

TEST_F(SmsDialogTest, AStopEndsARunningDialogAndNoneStartsUntilTheServiceStartsAgain) {
  // The 7 is a value no dialog gives, so the 0 after the stop must have been written by the worker
  // and stands for no answer.
  DWORD answer = 7;
  HANDLE worker = Ask(0, &answer);
  LetItShow();
  ASSERT_TRUE(DialogUp());
  // The stop comes from the test's thread while the worker is still inside the dialog, and the
  // worker must get out without a key.
  NoticeDialogsStop();
  dev_.Settle();
  EXPECT_TRUE(Ended(worker)) << "the stop left the worker in the dialog's loop";
  EXPECT_FALSE(DialogUp());
  EXPECT_EQ(answer, 0u);

  // Nothing runs, and the foreground stays where the user put it.
  sim::ShellOf(dev_).desktop.Open(sim::App::Other);
  dev_.Settle();
  HANDLE late = Report(&answer);
  LetItShow();
  EXPECT_TRUE(Ended(late));
  EXPECT_FALSE(DialogUp());
  // A dialog that had run would have handed the foreground to the desktop here, so the other
  // program still in front shows that the hand-back was skipped too.
  EXPECT_EQ(ForegroundClass(), sim::AppClass(sim::App::Other));

  // The stop lasts until this call; after it a question runs and is answered as before.
  NoticeDialogsAllow();
  HANDLE again = Ask(0, &answer);
  LetItShow();
  EXPECT_TRUE(DialogUp());
  ASSERT_TRUE(PressSoftKey(2));
  EXPECT_TRUE(Ended(again));
  EXPECT_EQ(answer, 2u);
}

}  // namespace
}  // namespace notifytest
