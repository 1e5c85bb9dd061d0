// The desktop and the stand-in applications on the shell's own thread: in front after
// boot, each made once and brought to the front, and the foreground handed back to them
// after a Smartphone dialog.
#include <set>

#include "bars_fixture.h"
#include "shell/desktop.h"
#include "util/utf.h"

namespace {

using namespace bartest;
using sim::App;

class Desktop : public Bars {
 protected:
  sim::Desktop& desktop() { return sim::ShellOf(dev_).desktop; }
  std::string ClassInFront() {
    const sim::Screen screen = sim::ReadScreen(dev_);
    return screen.foreground ? sim::ToUtf8(screen.foreground->class_name) : "none";
  }
};

TEST_F(Desktop, TheDesktopIsInFrontOnceBootReturnsOnTheExplorerThread) {
  EXPECT_FALSE(desktop().booted());
  desktop().Boot();  // no settle: Boot itself waits for the window
  EXPECT_TRUE(desktop().booted());
  HWND front = GetForegroundWindow();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front, FindWindowW(u"DesktopExplorerWindow", nullptr));
  EXPECT_EQ(front, desktop().WindowOf(App::Desktop));
  EXPECT_TRUE(IsWindowVisible(front));
  const DWORD explorer = GetWindowThreadProcessId(front, nullptr);
  EXPECT_NE(explorer, GetCurrentThreadId());
  std::set<std::string> names;
  for (const sim::TraceEvent* e : dev_.trace().Find("kernel", "thread.start"))
    if (*e->Field("thread") == std::to_string(explorer)) names.insert(*e->Field("name"));
  EXPECT_EQ(names, (std::set<std::string>{"explorer"}));

  desktop().Boot();  // once per device
  dev_.Settle();
  EXPECT_EQ(dev_.trace().Count("shell", "desktop.boot"), 1u);
  EXPECT_EQ(sim::ReadScreen(dev_).foreground->class_name, u"DesktopExplorerWindow");
}

TEST_F(Desktop, EachAppIsMadeOnceOnTheExplorerThreadAndBroughtToTheFront) {
  desktop().Boot();
  const DWORD explorer = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  struct Case {
    App app;
    const char* cls;
  } cases[] = {
      {App::Inbox, "Inbox.MainWnd"},
      {App::Form, "TMAIL.FormWnd"},
      {App::Other, "TalvorinOtherApp"},
      {App::Desktop, "DesktopExplorerWindow"},
  };
  std::vector<HWND> first;
  for (const Case& c : cases) {
    HWND h = desktop().Open(c.app);
    dev_.Settle();
    ASSERT_NE(h, nullptr) << c.cls;
    first.push_back(h);
    EXPECT_EQ(GetForegroundWindow(), h) << c.cls;
    EXPECT_EQ(ClassInFront(), c.cls);
    EXPECT_EQ(GetWindowThreadProcessId(h, nullptr), explorer) << c.cls;
  }
  // Again, in another order: the same windows come back to the front.
  for (size_t i : {2u, 0u, 3u, 1u}) {
    EXPECT_EQ(desktop().Open(cases[i].app), first[i]) << cases[i].cls;
    dev_.Settle();
    EXPECT_EQ(ClassInFront(), cases[i].cls);
  }
  for (const Case& c : cases) {
    size_t made = 0;
    for (const sim::TraceEvent* e : dev_.trace().Find("windows", "window.create")) made += *e->Field("class") == c.cls;
    EXPECT_EQ(made, 1u) << c.cls;
  }
  EXPECT_EQ(dev_.trace().Count("shell", "app.open"), 8u);
}

TEST_F(Desktop, OpenBeforeBootBootsFirst) {
  HWND inbox = desktop().Open(App::Inbox);
  dev_.Settle();
  EXPECT_TRUE(desktop().booted());
  EXPECT_EQ(GetForegroundWindow(), inbox);
  EXPECT_NE(FindWindowW(u"DesktopExplorerWindow", nullptr), nullptr);
}

TEST_F(Desktop, AClosedAppIsMadeAfreshAndTheDesktopDoesNotClose) {
  desktop().Boot();
  HWND desk = GetForegroundWindow();
  HWND inbox = desktop().Open(App::Inbox);
  ASSERT_TRUE(PostMessageW(inbox, WM_CLOSE, 0, 0));
  ASSERT_TRUE(PostMessageW(desk, WM_CLOSE, 0, 0));
  dev_.Settle();
  EXPECT_FALSE(IsWindow(inbox));
  EXPECT_EQ(desktop().WindowOf(App::Inbox), nullptr);
  EXPECT_TRUE(IsWindow(desk));
  EXPECT_EQ(GetForegroundWindow(), desk);
  HWND again = desktop().Open(App::Inbox);
  EXPECT_NE(again, nullptr);
  EXPECT_NE(again, inbox);
  EXPECT_EQ(FindWindowW(u"Inbox.MainWnd", nullptr), again);
}

// A service told to notify a window posts its own message number there, WM_CREATE
// included, with a status for lParam: the desktop and its apps take it for nothing.
TEST_F(Desktop, AWmCreatePostedLaterByAnyoneChangesNothing) {
  desktop().Boot();
  HWND desk = GetForegroundWindow();
  HWND inbox = desktop().Open(App::Inbox);
  for (LPARAM lp : {LPARAM{0}, LPARAM{1}, LPARAM{4}}) {
    ASSERT_TRUE(PostMessageW(desk, WM_CREATE, 1, lp));
    ASSERT_TRUE(PostMessageW(inbox, WM_CREATE, 1, lp));
  }
  dev_.Settle();
  EXPECT_EQ(desktop().Open(App::Inbox), inbox);
  EXPECT_EQ(desktop().Open(App::Desktop), desk);
}

TEST_F(Desktop, ADialogInFrontOfAnAppHandsTheForegroundBack) {
  // As the notices do after a dialog: back to the window that was in front, or-ed with 1.
  HWND inbox = desktop().Open(App::Inbox);
  dev_.Settle();
  BarDialog& d = NewDialog();
  Show(&d);
  ASSERT_EQ(GetForegroundWindow(), d.dlg);
  ASSERT_TRUE(Press(1));
  ASSERT_EQ(d.result, 40001);
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(inbox) | 1)));
  dev_.Settle();
  EXPECT_EQ(GetForegroundWindow(), inbox);
  EXPECT_EQ(ClassInFront(), "Inbox.MainWnd");
  // The other application takes the front from a running dialog, which hears of it.
  BarDialog& second = NewDialog();
  Show(&second);
  ASSERT_EQ(GetForegroundWindow(), second.dlg);
  const DWORD worker = GetWindowThreadProcessId(second.dlg, nullptr);
  HWND other = desktop().Open(App::Other);
  dev_.Settle();
  EXPECT_EQ(ClassInFront(), "TalvorinOtherApp");
  EXPECT_NE(GetWindowThreadProcessId(other, nullptr), worker);
  EXPECT_TRUE(IsWindow(second.dlg));
  ASSERT_FALSE(second.activations.empty());
  EXPECT_EQ(second.activations.back(), std::make_pair(WPARAM{MAKEWPARAM(WA_INACTIVE, 0)}, worker));
}

TEST(DesktopTeardown, ADeviceEndsWithTheExplorerThreadWaitingInItsLoop) {
  sim::Device dev;
  sim::ShellOf(dev).desktop.Open(App::Form);
  dev.Settle();
  EXPECT_NE(dev.kernel().Describe().find("explorer"), std::string::npos) << dev.kernel().Describe();
  dev.Shutdown();
  EXPECT_EQ(dev.kernel().Describe().find("explorer"), std::string::npos) << dev.kernel().Describe();
  EXPECT_EQ(dev.trace().events().back().event, "shutdown");
}

}  // namespace
