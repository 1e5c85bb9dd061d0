// Smartphone dialogs and their soft-key bars: SHInitDialog's sizing, the bar made from a
// menu resource, its keys on the screen, a press reaching the dialog procedure, and what
// takes the keys away.
#include <tuple>

#include "bars_fixture.h"
#include "windows/window_system.h"

namespace {

using namespace bartest;

// Puts up dialogs with menu bars on a simulated device and compares the soft keys on the screen
// with what a press does. The Bars tests show a dialog, press a key or take the bar away, and then
// read what the dialog recorded. The BarCalls tests call SHCreateMenuBar and SHInitDialog directly
// on a plain parent window made by the test's own thread. After a message is posted or a key is
// sent to a dialog, the device must settle before anything is checked, because the dialog handles
// it on its own thread. Trace counts cover a whole test, so they add up over all its dialogs.
std::vector<std::u16string> YesNo() { return {u"Yes", u"No"}; }

TEST_F(Bars, AFullScreenDialogShowsItsBarsKeysAndAPressSendsTheItemsIdToIt) {
  struct Case {
    int key;
    WORD command;
  } cases[] = {{1, 40001}, {2, 40002}};
  for (const Case& c : cases) {
    // A new dialog for each key, because the press ends the dialog and destroys its bar.
    BarDialog& d = NewDialog();
    Show(&d);
    ASSERT_TRUE(d.bar_made) << d.bar_error;
    ASSERT_EQ(GetForegroundWindow(), d.dlg);
    EXPECT_EQ(Keys(), YesNo());  // the mnemonic's '&' is not drawn
    RECT r = {};
    ASSERT_TRUE(GetWindowRect(d.dlg, &r));
    // The work area starts at 26 and ends at 220, and the bar takes the lowest 26, which leaves
    // 194 as the bottom edge.
    EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom), std::make_tuple(0L, 26L, 176L, 194L))
        << "the work area less the bar";
    EXPECT_NE(sim::ReadScreen(dev_).Text().find("soft keys: \"Yes\" | \"No\""), std::string::npos);

    ASSERT_TRUE(Press(c.key));
    ASSERT_EQ(d.commands.size(), 1u);
    // The high word is 0, as for a menu choice, but lParam carries the bar's handle, where an
    // ordinary menu would send 0.
    EXPECT_EQ(d.commands[0].first, MAKEWPARAM(c.command, 0));
    EXPECT_EQ(d.commands[0].second, reinterpret_cast<LPARAM>(d.bar));
    EXPECT_EQ(d.result, c.command);
    EXPECT_FALSE(IsWindow(d.bar));
    EXPECT_TRUE(Keys().empty());
    // The trace still holds the press of the earlier turn, so the newest event is the one to read.
    const sim::TraceEvent* press = dev_.trace().Find("shell", "softkey.press").back();
    EXPECT_EQ(*press->Field("command"), std::to_string(c.command));
    EXPECT_EQ(*press->Field("hwnd"), sim::HwndText(d.dlg));
  }
  const auto inits = dev_.trace().Find("shell", "dialog.init");
  ASSERT_EQ(inits.size(), 2u);
  // Two flags are set together, and the traced text names both: full screen and input panel down.
  // Its height of 168 is 194 less 26.
  EXPECT_EQ(*inits[0]->Field("flags"), "0xc");
  EXPECT_EQ(inits[0]->text,
            "SHInitDialog " + sim::HwndText(dialogs_[0].dlg) + ": full screen 0,26 176x168, input panel down");
  EXPECT_EQ(dev_.trace().Count("shell", "menubar.destroy"), 2u);
}

TEST_F(Bars, TheBarIsNeverShownOrActivatedItself) {
  BarDialog& d = NewDialog();
  Show(&d);
  ASSERT_TRUE(d.bar_made);
  EXPECT_FALSE(IsWindowVisible(d.bar));
  // Being owned by the dialog ties the bar's life to it: Windows destroys owned windows together
  // with their owner.
  EXPECT_EQ(GetWindow(d.bar, GW_OWNER), d.dlg);
  EXPECT_EQ(GetWindowThreadProcessId(d.bar, nullptr), GetWindowThreadProcessId(d.dlg, nullptr));
  // Bringing the dialog up with its owned windows brings up the dialog, not its bar.
  sim::WindowsOf(dev_).ShowHome();
  // The low bit is a request to bring owned windows forward as well and not part of the handle, so
  // the foreground window is then the plain handle.
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(d.dlg) | 1)));
  EXPECT_EQ(GetForegroundWindow(), d.dlg);
  EXPECT_TRUE(GetWindowLongW(d.bar, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
}

TEST_F(Bars, DestroyingTheBarOrTheDialogTakesTheKeysAway) {
  BarDialog& dropped = NewDialog();
  Show(&dropped);
  ASSERT_EQ(Keys(), YesNo());
  // Only the thread that made a window can destroy it, so the dialog is asked by a posted command
  // to drop its bar.
  ASSERT_TRUE(PostMessageW(dropped.dlg, WM_COMMAND, kDropBarCommand, 0));
  dev_.Settle();
  EXPECT_FALSE(IsWindow(dropped.bar));
  EXPECT_TRUE(IsWindow(dropped.dlg));
  EXPECT_TRUE(Keys().empty());
  std::string why;
  EXPECT_FALSE(Press(1, &why));
  EXPECT_NE(why.find("has no soft keys"), std::string::npos) << why;
  // Without soft keys the dialog still has to be closable, here by Escape.
  ASSERT_TRUE(sim::WindowsOf(dev_).PressKey(VK_ESCAPE));
  dev_.Settle();
  EXPECT_EQ(dropped.result, IDCANCEL);

  // A dialog that leaves its bar: the bar goes with the dialog that owns it.
  BarDialog& kept = NewDialog();
  kept.destroy_bar_on_close = false;
  Show(&kept);
  ASSERT_TRUE(Press(1));
  EXPECT_EQ(kept.result, 40001);
  EXPECT_FALSE(IsWindow(kept.bar));
  EXPECT_TRUE(Keys().empty());
  // One for the bar dropped by command and one for the bar that went with its dialog: both ways
  // are traced.
  EXPECT_EQ(dev_.trace().Count("shell", "menubar.destroy"), 2u);
}

TEST_F(Bars, ADialogWhoseBarCannotBeMadeHasNoKeysAndStillClosesOnItsKeys) {
  struct Case {
    UINT vk;
    INT_PTR result;
  } cases[] = {{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}};
  for (const Case& c : cases) {
    // The menu id does not exist, so making the bar fails while the dialog itself still comes up.
    BarDialog& d = NewDialog(kNoSuchMenu);
    Show(&d);
    EXPECT_FALSE(d.bar_made);
    EXPECT_EQ(d.bar_error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    ASSERT_EQ(GetForegroundWindow(), d.dlg);
    EXPECT_TRUE(Keys().empty());
    std::string why;
    EXPECT_FALSE(Press(1, &why));
    EXPECT_NE(why.find("has no soft keys"), std::string::npos) << why;
    ASSERT_TRUE(sim::WindowsOf(dev_).PressKey(c.vk));
    dev_.Settle();
    EXPECT_EQ(d.result, c.result);
    EXPECT_FALSE(IsWindow(d.dlg));
  }
  EXPECT_EQ(dev_.trace().Count("shell", "menubar.create_failed"), 2u);
}

TEST_F(Bars, KeysThatCannotBePressed) {
  // Keys count from 1, so 0 is refused just as 3 is on a menu of two items. A pop-up or greyed
  // item does have a key, but a press on it is turned down with its label in the reason.
  struct Case {
    UINT menu;
    int key;
    const char* why;
  } cases[] = {
      {kPopupMenu, 2, "\"More\" opens a menu"},
      {kGreyedMenu, 1, "\"Done\" is greyed"},
      {kYesNoMenu, 3, "no soft key 3"},
      {kYesNoMenu, 0, "no soft key 0"},
  };
  for (const Case& c : cases) {
    BarDialog& d = NewDialog(c.menu);
    Show(&d);
    ASSERT_TRUE(d.bar_made);
    std::string why;
    EXPECT_FALSE(Press(c.key, &why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    // A refused press must send nothing at all, so the dialog is still open and Escape has to
    // close it before the next turn.
    EXPECT_TRUE(d.commands.empty());
    ASSERT_TRUE(sim::WindowsOf(dev_).PressKey(VK_ESCAPE));
    dev_.Settle();
    EXPECT_EQ(d.result, IDCANCEL);
  }
  // Every top-level item is a key on the screen, a pop-up one too.
  BarDialog& d = NewDialog(kPopupMenu);
  // The pop-up keeps its place in the order, so "Quit" is the third key and not the second.
  Show(&d);
  EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"Open", u"More", u"Quit"}));
  ASSERT_TRUE(Press(1));
  EXPECT_EQ(d.result, 40100);
}

TEST_F(Bars, NothingInFrontMeansNoKeys) {
  std::string why;
  EXPECT_FALSE(Press(1, &why));
  // This reason differs from the one for a window in front that has no bar, so a caller can tell
  // the two apart.
  EXPECT_EQ(why, "nothing is in front");
  EXPECT_TRUE(Keys().empty());
}

// ---- the calls themselves, on the driver's own windows

class BarCalls : public Bars {
 protected:
  // The parent is visible so that it comes to the front, where the keys are looked up. Its 50 by
  // 50 size is the starting point of the sizing test. A constructor cannot use ASSERT, which
  // returns from the function, hence EXPECT.
  BarCalls() {
    parent_ = CreateWindowExW(0, u"BarOwner", u"parent", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, module_, nullptr);
    EXPECT_NE(parent_, nullptr);
  }

  // Gives a record that SHCreateMenuBar accepts, so that a test changes just the field it is
  // about. SHCMBF_HMENU makes nToolBarId name a menu; without it the id means a toolbar, which is
  // refused. hwndMB starts out null and is filled in by the call.
  SHMENUBARINFO Record(UINT menu = kYesNoMenu) {
    SHMENUBARINFO mb = {};
    mb.cbSize = sizeof mb;
    mb.hwndParent = parent_;
    mb.dwFlags = SHCMBF_HMENU;
    mb.nToolBarId = menu;
    mb.hInstRes = module_;
    return mb;
  }

  // Made on the test's own thread, so messages posted to it wait in this thread's queue until the
  // test takes them out.
  HWND parent_ = nullptr;
};

TEST_F(BarCalls, ABadRecordOrAMissingMenuOrParentFailsWithTheLastErrorSet) {
  // Destroyed at once to get a handle that was valid but no longer names a window.
  HWND gone = CreateWindowExW(0, u"BarOwner", u"gone", 0, 0, 0, 0, 0, nullptr, nullptr, module_, nullptr);
  DestroyWindow(gone);
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the dead window is passed
    // as an argument.
    void (*change)(SHMENUBARINFO*, HWND gone);
    DWORD error;
  } cases[] = {
      {"a record of another size", [](SHMENUBARINFO* m, HWND) { m->cbSize = sizeof *m - 4; }, ERROR_INVALID_PARAMETER},
      {"an unknown flag", [](SHMENUBARINFO* m, HWND) { m->dwFlags |= 0x1000; }, ERROR_INVALID_PARAMETER},
      {"no parent", [](SHMENUBARINFO* m, HWND) { m->hwndParent = nullptr; }, ERROR_INVALID_PARAMETER},
      {"a parent that is gone", [](SHMENUBARINFO* m, HWND g) { m->hwndParent = g; }, ERROR_INVALID_WINDOW_HANDLE},
      {"no such menu", [](SHMENUBARINFO* m, HWND) { m->nToolBarId = kNoSuchMenu; }, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"menu id 0", [](SHMENUBARINFO* m, HWND) { m->nToolBarId = 0; }, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"a module that is not loaded",
       [](SHMENUBARINFO* m, HWND) { m->hInstRes = reinterpret_cast<HINSTANCE>(0x7770000); }, ERROR_INVALID_HANDLE},
      {"a toolbar resource", [](SHMENUBARINFO* m, HWND) { m->dwFlags = 0; }, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SHMENUBARINFO mb = Record();
    c.change(&mb, gone);
    // Several cases in a row expect the same error, so without this reset a call that set none
    // could pass on the value left by the one before.
    SetLastError(0);
    EXPECT_FALSE(SHCreateMenuBar(&mb)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(mb.hwndMB, nullptr) << c.what;
  }
  EXPECT_FALSE(SHCreateMenuBar(nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // None of the failed calls may have left a bar behind on the parent, which is still in front.
  EXPECT_TRUE(Keys().empty());
}

TEST_F(BarCalls, AnEmptyOrHiddenBarShowsNoKeysAndTheNewestBarWins) {
  SHMENUBARINFO empty = Record();
  // Replaces SHCMBF_HMENU instead of adding to it, so the menu id in the record is not used and
  // the bar has no items.
  empty.dwFlags = SHCMBF_EMPTYBAR;
  ASSERT_TRUE(SHCreateMenuBar(&empty));
  EXPECT_TRUE(IsWindow(empty.hwndMB));
  EXPECT_TRUE(Keys().empty());

  SHMENUBARINFO yes_no = Record();
  ASSERT_TRUE(SHCreateMenuBar(&yes_no));
  EXPECT_EQ(Keys(), YesNo());
  SHMENUBARINFO hidden = Record(kGreyedMenu);
  hidden.dwFlags |= SHCMBF_HIDDEN;
  ASSERT_TRUE(SHCreateMenuBar(&hidden));
  // The hidden bar is the newest and decides alone: the older Yes/No bar does not show through
  // until the hidden one is destroyed.
  EXPECT_TRUE(Keys().empty());
  ASSERT_TRUE(DestroyWindow(hidden.hwndMB));
  EXPECT_EQ(Keys(), YesNo());
  EXPECT_EQ(sim::ShellOf(dev_).bars.BarOf(parent_), yes_no.hwndMB);
}

TEST_F(BarCalls, AWindowInFrontThatTheParentOwnsShowsTheParentsKeys) {
  SHMENUBARINFO mb = Record();
  ASSERT_TRUE(SHCreateMenuBar(&mb));
  // Visible and owned by the parent, so it takes the front without having a bar of its own.
  HWND popup = CreateWindowExW(0, u"BarOwner", u"popup", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, parent_, nullptr,
                               module_, nullptr);
  ASSERT_EQ(GetForegroundWindow(), popup);
  EXPECT_EQ(Keys(), YesNo());
  ASSERT_TRUE(Press(2));
  MSG msg = {};
  // The command goes to the bar's parent and not to the pop-up in front. The filter on window and
  // message makes sure it is exactly that one.
  ASSERT_TRUE(PeekMessageW(&msg, parent_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, MAKEWPARAM(40002, 0));
  EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(mb.hwndMB));
  // A window the parent does not own has keys of its own or none.
  HWND other = CreateWindowExW(0, u"BarOwner", u"other", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, module_, nullptr);
  ASSERT_EQ(GetForegroundWindow(), other);
  EXPECT_TRUE(Keys().empty());
}

TEST_F(BarCalls, ABarWhoseThreadEndedIsGoneWithoutAWord) {
  HWND bar = nullptr;
  HWND parent = parent_;
  HMODULE module = module_;
  // The bar belongs to this thread while its parent belongs to the test's, so the thread's end
  // takes the bar and leaves the parent standing.
  HANDLE t = dev_.Spawn("short", [&bar, parent, module] {
    SHMENUBARINFO mb = {};
    mb.cbSize = sizeof mb;
    mb.hwndParent = parent;
    mb.dwFlags = SHCMBF_HMENU;
    mb.nToolBarId = kYesNoMenu;
    mb.hInstRes = module;
    if (SHCreateMenuBar(&mb)) bar = mb.hwndMB;
    return DWORD{0};
  });
  // The thread writes to a local variable of this test, so it must have ended before that is read
  // or goes out of scope.
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), DWORD(WAIT_OBJECT_0));
  CloseHandle(t);
  ASSERT_NE(bar, nullptr);
  // Windows destroys the windows of a thread when it ends; the shell must then stop offering this
  // bar's keys.
  EXPECT_FALSE(IsWindow(bar));
  EXPECT_TRUE(Keys().empty());
  std::string why;
  EXPECT_FALSE(Press(1, &why));
}

TEST_F(BarCalls, InitDialogSizesTheWindowAsItsFlagsAsk) {
  struct Case {
    DWORD mask, flags;
    RECT rect;
  } cases[] = {
      {SHIDIM_FLAGS, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN, {0, 26, 176, 194}},
      {SHIDIM_FLAGS, SHIDIF_SIZEDLG, {0, 26, 176, 194}},
      {SHIDIM_FLAGS, SHIDIF_FULLSCREENNOMENUBAR, {0, 26, 176, 220}},
      {SHIDIM_FLAGS, SHIDIF_SIPDOWN, {0, 0, 50, 50}},
      {0, SHIDIF_SIZEDLGFULLSCREEN, {0, 0, 50, 50}},  // no flags asked for
  };
  for (const Case& c : cases) {
    // Back to the starting size each turn, or a call that did nothing could pass on the rectangle
    // left by the case before.
    ASSERT_TRUE(MoveWindow(parent_, 0, 0, 50, 50, FALSE));
    SHINITDLGINFO init = {c.mask, parent_, c.flags};
    EXPECT_TRUE(SHInitDialog(&init)) << c.flags;
    RECT r = {};
    GetWindowRect(parent_, &r);
    EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom),
              std::tie(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom))
        << c.mask << " " << c.flags;
  }
  HWND gone = CreateWindowExW(0, u"BarOwner", u"gone", 0, 0, 0, 0, 0, nullptr, nullptr, module_, nullptr);
  DestroyWindow(gone);
  struct Bad {
    DWORD mask, flags;
    HWND hwnd;
    DWORD error;
  } bad[] = {
      {SHIDIM_FLAGS, SHIDIF_SIZEDLGFULLSCREEN, gone, ERROR_INVALID_WINDOW_HANDLE},
      {SHIDIM_FLAGS | 0x10, SHIDIF_SIZEDLGFULLSCREEN, parent_, ERROR_INVALID_PARAMETER},
      {SHIDIM_FLAGS, 0x1000, parent_, ERROR_INVALID_PARAMETER},
  };
  for (const Bad& b : bad) {
    SHINITDLGINFO init = {b.mask, b.hwnd, b.flags};
    EXPECT_FALSE(SHInitDialog(&init));
    EXPECT_EQ(GetLastError(), b.error);
  }
  EXPECT_FALSE(SHInitDialog(nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
