// The notification tray: bubbles added, replaced, updated and removed by class identifier
// and identifier; what the sink hears; time-outs on the virtual clock; what the user
// presses and sees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/tray.h"
#include "tray_fixture.h"
#include "util/utf.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace traytest {
namespace {

using sim::BubbleState;

TEST_F(TrayTest, AnAddedBubblePopsUpAndTheSinkHearsShowWithItsIdAndPoint) {
  SHNOTIFICATIONDATA d = Note(580800);
  EXPECT_EQ(SHNotificationAdd(&d), S_OK);
  dev_.Settle();

  ASSERT_NE(tray().Front(), nullptr);
  EXPECT_EQ(tray().Front()->id, 580800u);
  const auto shows = GotOf(WM_NOTIFY, SHNN_SHOW);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].hwnd, sink_);
  EXPECT_EQ(shows[0].wp, 580800u);
  ASSERT_TRUE(shows[0].has_record);
  EXPECT_EQ(shows[0].record.hdr.idFrom, 580800u);
  EXPECT_EQ(shows[0].record.lParam, 0x5A);
  EXPECT_EQ(shows[0].record.pt.x, 120);  // the top centre of the Pocket PC's 240-pixel screen
  EXPECT_EQ(shows[0].record.pt.y, 26);
  ASSERT_EQ(dev_.trace().Count("shell", "bubble.add"), 1u);
  EXPECT_NE(dev_.trace().Find("shell", "bubble.add")[0]->text.find("\"Title\""), std::string::npos);
}

TEST_F(TrayTest, TheTextsAreCopiedDuringTheCall) {
  char16_t title[] = u"Before";
  char16_t html[] = u"<b>Body</b>";
  char16_t key[] = u"Yes";
  SHNOTIFICATIONDATA d = Note(1, title, 30, html);
  d.rgskn[0].pszTitle = key;
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  std::memset(title, 0, sizeof title);
  std::memset(html, 0, sizeof html);
  std::memset(key, 0, sizeof key);
  const sim::Bubble* b = Find(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->title, u"Before");
  EXPECT_EQ(b->view.text, u"Body");
  EXPECT_EQ(b->soft_keys[0].title, u"Yes");
}

// The time-out is csDuration seconds from the pop-up, on the virtual clock, to the tick.
TEST_F(TrayTest, ABubbleTimesOutAtExactlyItsDurationAndStaysAsAnIcon) {
  dev_.Advance(5000);
  SHNOTIFICATIONDATA d = Note(7, u"T", 30);
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  dev_.Advance(29999);
  EXPECT_EQ(Find(7)->state, BubbleState::Up);
  EXPECT_TRUE(GotOf(WM_NOTIFY, SHNN_DISMISS).empty());

  dev_.Advance(1);
  ASSERT_NE(Find(7), nullptr);
  EXPECT_EQ(Find(7)->state, BubbleState::Icon);
  EXPECT_EQ(tray().Front(), nullptr);
  const auto dismissed = GotOf(WM_NOTIFY, SHNN_DISMISS);
  ASSERT_EQ(dismissed.size(), 1u);
  EXPECT_EQ(dismissed[0].wp, 7u);
  EXPECT_EQ(dismissed[0].tick, 35000u);
  EXPECT_TRUE(dismissed[0].record.fTimeout);
  ASSERT_EQ(dev_.trace().Count("shell", "bubble.timeout"), 1u);
  EXPECT_EQ(dev_.trace().Find("shell", "bubble.timeout")[0]->tick_ms, 35000u);

  // An icon waits for its removal; nothing more times out.
  dev_.Advance(3600 * 1000);
  EXPECT_EQ(GotOf(WM_NOTIFY, SHNN_DISMISS).size(), 1u);
  EXPECT_EQ(SHNotificationRemove(&kClsid, 7), S_OK);
  EXPECT_EQ(Find(7), nullptr);
}

TEST_F(TrayTest, ABubbleWithoutADurationStaysUpAndAnIconicOneNeverPopsUp) {
  SHNOTIFICATIONDATA up = Note(1, u"Up", 0);
  SHNOTIFICATIONDATA icon = Note(2, u"Icon", 30);
  icon.npPriority = SHNP_ICONIC;
  ASSERT_EQ(SHNotificationAdd(&up), S_OK);
  ASSERT_EQ(SHNotificationAdd(&icon), S_OK);
  dev_.Advance(24 * 3600 * 1000);
  EXPECT_EQ(Find(1)->state, BubbleState::Up);
  EXPECT_EQ(Find(2)->state, BubbleState::Icon);
  ASSERT_EQ(GotOf(WM_NOTIFY).size(), 1u);
  EXPECT_EQ(GotOf(WM_NOTIFY)[0].wp, 1u);
  EXPECT_EQ(tray().Front()->id, 1u);
}

// A new bubble that is due before the one the tray's thread waits for must wake it.
// (Seen to fail, the second bubble timing out at 60 s, with the wake-up left out.)
TEST_F(TrayTest, AnEarlierDeadlineWakesTheTrayThread) {
  SHNOTIFICATIONDATA late = Note(1, u"Late", 60);
  SHNOTIFICATIONDATA early = Note(2, u"Early", 10);
  ASSERT_EQ(SHNotificationAdd(&late), S_OK);
  dev_.Advance(1000);
  ASSERT_EQ(SHNotificationAdd(&early), S_OK);
  dev_.Advance(60000);
  const auto dismissed = GotOf(WM_NOTIFY, SHNN_DISMISS);
  ASSERT_EQ(dismissed.size(), 2u);
  EXPECT_EQ(dismissed[0].wp, 2u);
  EXPECT_EQ(dismissed[0].tick, 11000u);
  EXPECT_EQ(dismissed[1].wp, 1u);
  EXPECT_EQ(dismissed[1].tick, 60000u);
  EXPECT_EQ(dev_.trace().Count("kernel", "thread.start"), 2u);  // the sink's and the tray's, once
}

TEST_F(TrayTest, AddingAnIdStillThereReplacesItAndItPopsUpAgain) {
  SHNOTIFICATIONDATA first = Note(5, u"First", 30);
  ASSERT_EQ(SHNotificationAdd(&first), S_OK);
  dev_.Advance(20000);
  SHNOTIFICATIONDATA second = Note(5, u"Second", 30);
  ASSERT_EQ(SHNotificationAdd(&second), S_OK);
  ASSERT_EQ(tray().bubbles().size(), 1u);
  EXPECT_EQ(Find(5)->title, u"Second");
  dev_.Advance(29999);  // the first would have timed out by now
  EXPECT_EQ(Find(5)->state, BubbleState::Up);
  dev_.Advance(1);
  EXPECT_EQ(Find(5)->state, BubbleState::Icon);
  EXPECT_EQ(GotOf(WM_NOTIFY, SHNN_SHOW).size(), 2u);
  EXPECT_EQ(dev_.trace().Count("shell", "bubble.replace"), 1u);

  // An icon is still in the tray: adding it again replaces it too, and it pops up.
  ASSERT_EQ(SHNotificationAdd(&first), S_OK);
  EXPECT_EQ(Find(5)->state, BubbleState::Up);
  EXPECT_EQ(dev_.trace().Count("shell", "bubble.replace"), 2u);
}

// The notices rely on it: their shown identity stays after the user took the bubble away.
TEST_F(TrayTest, AddingAnIdTheShellTookAwayAddsItAfresh) {
  SHNOTIFICATIONDATA d = Note(9);
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  std::string why;
  ASSERT_TRUE(sim::ShellOf(dev_).PressSoftKey(1, &why)) << why;
  EXPECT_EQ(Find(9), nullptr);
  EXPECT_EQ(SHNotificationRemove(&kClsid, 9), E_FAIL);
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  ASSERT_NE(Find(9), nullptr);
  EXPECT_EQ(Find(9)->state, BubbleState::Up);
  EXPECT_EQ(dev_.trace().Count("shell", "bubble.add"), 2u);
  EXPECT_EQ(dev_.trace().Count("shell", "bubble.replace"), 0u);
}

// The notice removes its bubble when it ends, pressed away or not: after a press that is
// the ordinary course, and the trace says so; the shell's code reads as its 32 bits.
TEST_F(TrayTest, ARemoveOfABubbleThePressTookAwaySaysSoAndCodesAre32Bits) {
  SHNOTIFICATIONDATA d = Note(580800);
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  std::string why;
  ASSERT_TRUE(tray().PressSoftKey(1, &why)) << why;
  EXPECT_EQ(SHNotificationRemove(&kClsid, 580800), E_FAIL);
  EXPECT_EQ(SHNotificationRemove(&kClsid, 580800), E_FAIL);  // now it was never there
  EXPECT_EQ(SHNotificationRemove(&kClsid, 4), E_FAIL);
  const auto failed = dev_.trace().Find("shell", "bubble.remove_failed");
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0]->text, "remove of bubble 580800: already gone, taken away by the shell when soft key 1 \"Yes\" "
                             "was pressed; nothing left to remove (0x80004005, as the shell answers)");
  ASSERT_NE(failed[0]->Field("gone"), nullptr);
  EXPECT_EQ(failed[1]->text, "remove of bubble 580800 failed: not in the tray (0x80004005)");
  EXPECT_EQ(failed[1]->Field("gone"), nullptr);
  EXPECT_EQ(failed[2]->text, "remove of bubble 4 failed: not in the tray (0x80004005)");
  for (const auto* e : failed) EXPECT_EQ(*e->Field("hr"), "0x80004005");

  SHNOTIFICATIONDATA small = Note(1);
  small.cbStruct = sizeof(SHNOTIFICATIONDATA) - 4;
  EXPECT_EQ(SHNotificationAdd(&small), E_INVALIDARG);
  EXPECT_EQ(SHNotificationUpdate(SHNUM_TITLE, &small), E_INVALIDARG);
  EXPECT_NE(dev_.trace().Find("shell", "bubble.refused")[0]->text.find("(0x80070057)"), std::string::npos);
  EXPECT_NE(dev_.trace().Find("shell", "bubble.update_failed")[0]->text.find("(0x80070057)"), std::string::npos);
}

TEST_F(TrayTest, TheKeyIsTheClassIdentifierAndTheIdentifierTogether) {
  SHNOTIFICATIONDATA ours = Note(3, u"Ours");
  SHNOTIFICATIONDATA theirs = Note(3, u"Theirs");
  theirs.clsid = kOtherClsid;
  ASSERT_EQ(SHNotificationAdd(&ours), S_OK);
  ASSERT_EQ(SHNotificationAdd(&theirs), S_OK);
  EXPECT_EQ(tray().bubbles().size(), 2u);
  EXPECT_EQ(SHNotificationRemove(&kOtherClsid, 3), S_OK);
  ASSERT_NE(Find(3), nullptr);
  EXPECT_EQ(Find(3)->title, u"Ours");
  EXPECT_EQ(SHNotificationRemove(&kClsid, 4), E_FAIL);
  EXPECT_EQ(SHNotificationRemove(&kClsid, 3), S_OK);
  EXPECT_EQ(SHNotificationRemove(&kClsid, 3), E_FAIL);
  EXPECT_TRUE(tray().bubbles().empty());
  EXPECT_EQ(dev_.trace().Count("shell", "bubble.remove"), 2u);
  EXPECT_EQ(dev_.trace().Count("shell", "bubble.remove_failed"), 2u);
}

TEST_F(TrayTest, RecordsTheShellRefuses) {
  SHNOTIFICATIONDATA small = Note(1);
  small.cbStruct = sizeof(SHNOTIFICATIONDATA) - 4;
  SHNOTIFICATIONDATA priority = Note(2);
  priority.npPriority = static_cast<SHNP>(7);
  EXPECT_EQ(SHNotificationAdd(&small), E_INVALIDARG);
  EXPECT_EQ(SHNotificationAdd(&priority), E_INVALIDARG);
  EXPECT_EQ(SHNotificationAdd(nullptr), E_INVALIDARG);
  EXPECT_EQ(SHNotificationUpdate(SHNUM_TITLE, &small), E_INVALIDARG);
  EXPECT_EQ(SHNotificationUpdate(SHNUM_TITLE, nullptr), E_INVALIDARG);
  EXPECT_EQ(SHNotificationRemove(nullptr, 1), E_INVALIDARG);
  EXPECT_TRUE(tray().bubbles().empty());

  for (DWORD id = 100; id < 100 + sim::Tray::kMaxBubbles; ++id) {
    SHNOTIFICATIONDATA d = Note(id);
    ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  }
  SHNOTIFICATIONDATA more = Note(1);
  EXPECT_EQ(SHNotificationAdd(&more), E_OUTOFMEMORY);
  SHNOTIFICATIONDATA again = Note(100, u"Replaced");  // a replacement needs no room
  EXPECT_EQ(SHNotificationAdd(&again), S_OK);
  EXPECT_EQ(dev_.trace().Count("shell", "bubble.refused"), 3u);
}

TEST_F(TrayTest, UpdateTakesWhatTheMaskNamesAndLeavesTheBubbleWhereItIs) {
  struct Case {
    const char* what;
    DWORD mask;
    std::u16string title;
    std::u16string text;
    std::u16string left;
    WPARAM left_command;
  } cases[] = {
      {"nothing", 0, u"Old", u"old body", u"Yes", 1},
      {"title", SHNUM_TITLE, u"New", u"old body", u"Yes", 1},
      {"body", SHNUM_HTML, u"Old", u"new body", u"Yes", 1},
      {"keys", SHNUM_SOFTKEYS, u"Old", u"old body", u"OK", 40},
      {"commands", SHNUM_SOFTKEYCMDS, u"Old", u"old body", u"Yes", 40},
      {"all", SHNUM_TITLE | SHNUM_HTML | SHNUM_SOFTKEYS, u"New", u"new body", u"OK", 40},
  };
  DWORD id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SHNOTIFICATIONDATA d = Note(id, u"Old", 30, u"<p>old <b>body</b>");
    ASSERT_EQ(SHNotificationAdd(&d), S_OK);
    dev_.Advance(10000);
    SHNOTIFICATIONDATA n = Note(id, u"New", 5, u"<p>new <b>body</b>");
    n.rgskn[0] = {u"OK", {40, NOTIF_SOFTKEY_FLAGS_DISMISS}};
    const size_t shows = GotOf(WM_NOTIFY, SHNN_SHOW).size();
    ASSERT_EQ(SHNotificationUpdate(c.mask, &n), S_OK);
    dev_.Settle();
    const sim::Bubble* b = Find(id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->title, c.title);
    EXPECT_EQ(b->view.text, c.text);
    EXPECT_EQ(b->soft_keys[0].title, c.left);
    EXPECT_EQ(b->soft_keys[0].command, c.left_command);
    EXPECT_EQ(b->state, BubbleState::Up);
    EXPECT_EQ(GotOf(WM_NOTIFY, SHNN_SHOW).size(), shows);  // no second pop-up
    dev_.Advance(20000);                                   // still its first deadline
    EXPECT_EQ(Find(id)->state, BubbleState::Icon);
    ++id;
  }
}

TEST_F(TrayTest, AnUpdateWithANewDurationMovesTheDeadlineAndAnAlertingOnePopsUpAgain) {
  SHNOTIFICATIONDATA d = Note(1, u"T", 30);
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  dev_.Advance(10000);
  d.csDuration = 15;
  ASSERT_EQ(SHNotificationUpdate(SHNUM_DURATION, &d), S_OK);
  dev_.Advance(4999);
  EXPECT_EQ(Find(1)->state, BubbleState::Up);
  dev_.Advance(1);
  EXPECT_EQ(Find(1)->state, BubbleState::Icon);

  d.grfFlags |= SHNF_ALERTONUPDATE;
  ASSERT_EQ(SHNotificationUpdate(SHNUM_FLAGS, &d), S_OK);
  dev_.Settle();
  EXPECT_EQ(Find(1)->state, BubbleState::Up);
  EXPECT_EQ(GotOf(WM_NOTIFY, SHNN_SHOW).size(), 2u);
  dev_.Advance(15000);
  EXPECT_EQ(Find(1)->state, BubbleState::Icon);
}

TEST_F(TrayTest, UpdateOfAnIdNotInTheTrayFails) {
  SHNOTIFICATIONDATA d = Note(1);
  EXPECT_EQ(SHNotificationUpdate(SHNUM_TITLE, &d), E_FAIL);
  EXPECT_EQ(dev_.trace().Count("shell", "bubble.update_failed"), 1u);
  EXPECT_TRUE(tray().bubbles().empty());
}

// A press posts WM_COMMAND (command in the low word, the identifier in lParam); the key's
// flags say what becomes of the bubble.
TEST_F(TrayTest, ASoftKeyPressPostsItsCommandAndItsFlagsDecideTheBubble) {
  struct Case {
    const char* what;
    DWORD flags;
    bool there;
    BubbleState state;
  } cases[] = {
      {"dismiss", NOTIF_SOFTKEY_FLAGS_DISMISS, false, BubbleState::Icon},
      {"hide", NOTIF_SOFTKEY_FLAGS_HIDE, true, BubbleState::Icon},
      {"stay open", NOTIF_SOFTKEY_FLAGS_STAYOPEN, true, BubbleState::Up},
  };
  DWORD id = 580800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    got_.clear();
    SHNOTIFICATIONDATA d = Note(id);
    d.rgskn[1] = {u"No", {0x10002, c.flags}};  // only the low word is the command
    ASSERT_EQ(SHNotificationAdd(&d), S_OK);
    std::string why;
    ASSERT_TRUE(tray().PressSoftKey(2, &why)) << why;
    dev_.Settle();
    const auto commands = GotOf(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].hwnd, sink_);
    EXPECT_EQ(commands[0].wp, 2u);
    EXPECT_EQ(commands[0].lp, static_cast<LPARAM>(id));
    EXPECT_EQ(Find(id) != nullptr, c.there);
    if (c.there) {
      EXPECT_EQ(Find(id)->state, c.state);
    }
    EXPECT_TRUE(GotOf(WM_NOTIFY, SHNN_DISMISS).empty());
    SHNotificationRemove(&kClsid, id);
    ++id;
  }
  EXPECT_EQ(dev_.trace().Count("shell", "softkey.press"), 3u);
  EXPECT_NE(dev_.trace().Find("shell", "softkey.press")[0]->text.find("WM_COMMAND 2 posted to"), std::string::npos);
}

TEST_F(TrayTest, WhatCannotBePressed) {
  std::string why;
  EXPECT_FALSE(tray().PressSoftKey(1, &why));
  EXPECT_EQ(why, "no bubble is up");
  EXPECT_FALSE(tray().PressButton(u"Ok", &why));

  SHNOTIFICATIONDATA d = Note(1, u"Only left", 30, u"<input type=button name='cmd:10' value='Ok'>");
  d.rgskn[1] = {nullptr, {2, 0}};
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  EXPECT_FALSE(tray().PressSoftKey(2, &why));
  EXPECT_NE(why.find("no right soft key"), std::string::npos) << why;
  EXPECT_FALSE(tray().PressSoftKey(3, &why));
  EXPECT_FALSE(tray().PressSoftKey(0, &why));
  EXPECT_FALSE(tray().PressButton(u"Cancel", &why));
  EXPECT_NE(why.find("no button \"Cancel\""), std::string::npos) << why;

  d.rgskn[0].skc.grfFlags = NOTIF_SOFTKEY_FLAGS_DISABLED;
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  EXPECT_FALSE(tray().PressSoftKey(1, &why));
  EXPECT_NE(why.find("disabled"), std::string::npos) << why;

  dev_.Settle();
  EXPECT_TRUE(GotOf(WM_COMMAND).empty());
  EXPECT_EQ(Find(1)->state, BubbleState::Up);

  // Once it timed out, nothing of it can be pressed.
  dev_.Advance(30000);
  EXPECT_FALSE(tray().PressButton(u"Ok", &why));
  EXPECT_EQ(why, "no bubble is up");
}

TEST_F(TrayTest, ACmdButtonPostsItsCommandAndLeavesTheBubbleUp) {
  SHNOTIFICATIONDATA d = Note(
      580801, u"T", 30,
      u"<p align=right><input type=button name='cmd:10' value='Ok'>&nbsp;<input type=button name='go' value='Go'>");
  ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  std::string why;
  ASSERT_TRUE(tray().PressButton(u"Ok", &why)) << why;
  ASSERT_TRUE(tray().PressButton(u"Go", &why)) << why;  // no command: nothing is posted
  dev_.Settle();
  const auto commands = GotOf(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wp, 10u);
  EXPECT_EQ(commands[0].lp, 580801);
  EXPECT_EQ(Find(580801)->state, BubbleState::Up);
  const auto presses = dev_.trace().Find("shell", "button.press");
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_NE(presses[0]->text.find("WM_COMMAND 10 posted"), std::string::npos) << presses[0]->text;
  EXPECT_NE(presses[1]->text.find("sends no command"), std::string::npos) << presses[1]->text;
}

TEST_F(TrayTest, TheNewestBubbleUpIsInFrontAndTakesThePresses) {
  SHNOTIFICATIONDATA a = Note(1, u"A", 60);
  SHNOTIFICATIONDATA b = Note(2, u"B", 10);
  ASSERT_EQ(SHNotificationAdd(&a), S_OK);
  ASSERT_EQ(SHNotificationAdd(&b), S_OK);
  EXPECT_EQ(tray().Front()->id, 2u);
  std::string why;
  ASSERT_TRUE(tray().PressSoftKey(1, &why)) << why;
  dev_.Settle();
  ASSERT_EQ(GotOf(WM_COMMAND).size(), 1u);
  EXPECT_EQ(GotOf(WM_COMMAND)[0].lp, 2);
  EXPECT_EQ(tray().Front()->id, 1u);

  // Re-added, B is in front again; timed out, it leaves A in front.
  ASSERT_EQ(SHNotificationAdd(&b), S_OK);
  EXPECT_EQ(tray().Front()->id, 2u);
  dev_.Advance(10000);
  EXPECT_EQ(tray().Front()->id, 1u);
}

TEST_F(TrayTest, NoSinkOrADeadOneHearsNothingAndPressesStillAct) {
  // A window of the driver's own thread, gone before the bubble names it.
  HWND dead = CreateWindowExW(0, kSinkClass, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
  ASSERT_NE(dead, nullptr);
  ASSERT_TRUE(DestroyWindow(dead));
  for (HWND sink : {static_cast<HWND>(nullptr), dead}) {
    SCOPED_TRACE(sim::HwndText(sink));
    SHNOTIFICATIONDATA d = Note(1, u"T", 5);
    d.hwndSink = sink;
    ASSERT_EQ(SHNotificationAdd(&d), S_OK);
    std::string why;
    ASSERT_TRUE(tray().PressSoftKey(1, &why)) << why;
    EXPECT_EQ(Find(1), nullptr);
    ASSERT_EQ(SHNotificationAdd(&d), S_OK);
    dev_.Advance(5000);
    EXPECT_EQ(Find(1)->state, BubbleState::Icon);
    EXPECT_EQ(SHNotificationRemove(&kClsid, 1), S_OK);
  }
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // nothing came to the driver's queue
  EXPECT_TRUE(got_.empty());
  EXPECT_NE(dev_.trace().Find("shell", "softkey.press")[0]->text.find("no sink to post to"), std::string::npos);
}

TEST_F(TrayTest, TheScreenShowsEachBubbleAsAPersonReadsIt) {
  SHNOTIFICATIONDATA a = Note(1, u"Network status", 5, u"<html><body>Home only.</body></html>");
  a.rgskn[0] = {u"Dismiss", {1, 0}};
  a.rgskn[1] = {nullptr, {0, 0}};
  SHNOTIFICATIONDATA b = Note(2, u"Text Messages Retry", 30,
                              u"<font color=\"#0000FF\"><b>Ann &amp; Bob</b></font><br>hello<hr>"
                              u"<input type=button name='cmd:10' value='Ok'>");
  b.grfFlags |= SHNF_CRITICAL;
  b.hicon = reinterpret_cast<HICON>(0x77);
  ASSERT_EQ(SHNotificationAdd(&a), S_OK);
  dev_.Advance(5000);  // a is an icon now
  ASSERT_EQ(SHNotificationAdd(&b), S_OK);

  const sim::Screen s = sim::ReadScreen(dev_);
  ASSERT_EQ(s.bubbles.size(), 2u);
  EXPECT_EQ(s.bubbles[0].id, 1u);
  EXPECT_FALSE(s.bubbles[0].up);
  EXPECT_FALSE(s.bubbles[0].front);
  EXPECT_EQ(s.bubbles[0].soft_keys, std::vector<std::u16string>{u"Dismiss"});
  EXPECT_EQ(s.bubbles[0].key_places, (std::vector<std::u16string>{u"Dismiss", u""}));
  const sim::ScreenBubble* front = s.FrontBubble();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->id, 2u);
  EXPECT_EQ(front->title, u"Text Messages Retry");
  EXPECT_EQ(front->text, u"Ann & Bob\nhello\n----------");
  EXPECT_EQ(front->buttons, std::vector<std::u16string>{u"Ok"});
  EXPECT_EQ(front->soft_keys, (std::vector<std::u16string>{u"Yes", u"No"}));
  EXPECT_TRUE(front->critical);
  EXPECT_TRUE(front->icon);
  EXPECT_TRUE(front->up);

  const std::string text = s.Text();
  EXPECT_NE(text.find("bubble 1 \"Network status\": tray icon only\n"), std::string::npos) << text;
  EXPECT_NE(text.find("bubble 2 \"Text Messages Retry\": up, in front, critical, with icon\n"
                      "  text \"Ann & Bob\"\n"
                      "  text \"hello\"\n"
                      "  text \"----------\"\n"
                      "  buttons: \"Ok\"\n"
                      "  soft keys: \"Yes\" | \"No\"\n"),
            std::string::npos)
      << text;
}

// Records the sink has not read yet stay readable: the tray keeps them.
TEST_F(TrayTest, ASinkThatReadsLateStillFindsItsRecords) {
  for (DWORD id = 1; id <= 20; ++id) {
    SHNOTIFICATIONDATA d = Note(id, u"T", 1);
    ASSERT_EQ(SHNotificationAdd(&d), S_OK);
  }
  dev_.Advance(1000);  // the sink reads the shows and the time-outs only now
  ASSERT_EQ(GotOf(WM_NOTIFY, SHNN_SHOW).size(), 20u);
  ASSERT_EQ(GotOf(WM_NOTIFY, SHNN_DISMISS).size(), 20u);
  for (const Got& g : GotOf(WM_NOTIFY)) EXPECT_EQ(g.record.hdr.idFrom, g.wp);
}

}  // namespace

// Teardown ends the tray's thread while a bubble still waits for its time-out.
TEST(TrayTeardown, ADeviceGoesWithABubbleStillTiming) {
  {
    sim::Device dev;
    SHNOTIFICATIONDATA d = {};
    d.cbStruct = sizeof d;
    d.dwID = 1;
    d.npPriority = SHNP_INFORM;
    d.csDuration = 30;
    d.clsid = kClsid;
    d.pszTitle = u"T";
    ASSERT_EQ(SHNotificationAdd(&d), S_OK);
    dev.Advance(10000);
    EXPECT_EQ(dev.shell().tray.bubbles()[0].state, sim::BubbleState::Up);
    EXPECT_EQ(dev.kernel().NextDeadline(), std::optional<uint64_t>(30000));
  }
  sim::Device next;  // a device after it starts clean
  EXPECT_TRUE(next.shell().tray.bubbles().empty());
}

}  // namespace traytest
