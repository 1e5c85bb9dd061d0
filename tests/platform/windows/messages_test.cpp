// Thread message queues: send against post across threads, the quit request, the window
// filter, timers in virtual time, posting to windows that are gone, and teardown.
#include "window_fixture.h"

namespace {

using namespace wintest;

constexpr UINT kPosted1 = WM_USER + 1;
constexpr UINT kPosted2 = WM_USER + 2;
constexpr UINT kSent = WM_USER + 3;
constexpr UINT kReply = WM_USER + 4;

class Messages : public WindowTest {};

TEST_F(Messages, ASentMessageWaitsForTheOwnerToReadItsQueueAndOvertakesPostedOnes) {
  HWND target = nullptr;
  DWORD owner_id = 0;
  // The owner is busy for a second before it reads its queue.
  dev_.Spawn("owner", [&] {
    owner_id = GetCurrentThreadId();
    target = Make();
    Sleep(1000);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return DWORD{0};
  });
  dev_.Settle();
  LRESULT result = 0;
  DWORD returned_at = 0;
  g_answer = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != kSent) return false;
    *r = 77;
    return true;
  };
  dev_.Spawn("sender", [&] {
    PostMessageW(target, kPosted1, 0, 0);
    result = SendMessageW(target, kSent, 0, 0);
    returned_at = GetTickCount();
    PostMessageW(target, kPosted2, 0, 0);
    return DWORD{0};
  });
  dev_.Advance(500);
  EXPECT_EQ(returned_at, 0u) << "the sender returned before the owner read its queue";
  dev_.Advance(1000);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(returned_at, 1000u);
  EXPECT_EQ(MessagesOf(target, {kPosted1, kPosted2, kSent}), (std::vector<UINT>{kSent, kPosted1, kPosted2}));
  ASSERT_EQ(SeenOf(kSent).size(), 1u);
  EXPECT_EQ(SeenOf(kSent)[0].thread, owner_id);  // run by the owner, not the sender
}

TEST_F(Messages, OnItsOwnThreadSendMessageCallsTheProcedureAtOnce) {
  HWND w = Make();
  PostMessageW(w, kPosted1, 0, 0);
  SendMessageW(w, kSent, 1, 2);
  EXPECT_EQ(MessagesOf(w, {kPosted1, kSent}), (std::vector<UINT>{kSent}));  // the post waits in the queue
  ASSERT_EQ(SeenOf(kSent).size(), 1u);
  EXPECT_EQ(SeenOf(kSent)[0].thread, GetCurrentThreadId());
}

TEST_F(Messages, AWaitingSenderServesMessagesSentToIt) {
  HWND a = nullptr, b = nullptr;
  StartPump(
      &b, [] { return Make(0, nullptr, u"b"); }, nullptr, "b");
  dev_.Settle();
  // b answers a's message by sending one back to a while a still waits for b.
  g_answer = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (hwnd == b && msg == kSent) {
      *r = SendMessageW(a, kReply, 0, 0) + 1;
      return true;
    }
    if (hwnd == a && msg == kReply) {
      *r = 40;
      return true;
    }
    return false;
  };
  LRESULT result = 0;
  dev_.Spawn("a", [&] {
    a = Make(0, nullptr, u"a");
    result = SendMessageW(b, kSent, 0, 0);
    return DWORD{0};
  });
  dev_.Settle();
  EXPECT_EQ(result, 41);
}

TEST_F(Messages, TheQuitRequestComesAfterPostedMessagesAndEndsTheLoopWithItsCode) {
  HWND w = Make();
  PostMessageW(w, kPosted1, 0, 0);
  PostQuitMessage(7);
  PostMessageW(w, kPosted2, 0, 0);
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kPosted1);
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kPosted2);
  // A peek sees the quit request and leaves it.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // taken once
}

TEST_F(Messages, TheQuitRequestIgnoresTheWindowFilterButAPostedWmQuitDoesNot) {
  HWND w = Make();
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 3, 0);  // a thread message like any other
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, w, 0, 0, PM_NOREMOVE));
  PostQuitMessage(9);
  EXPECT_EQ(GetMessageW(&msg, w, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 9u);
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);  // the posted one, unfiltered
  EXPECT_EQ(msg.wParam, 3u);
}

// Which posted messages each filter takes: the window and its children; never the windows it
// owns (the notification sink is owned by the service window, not its child).
TEST_F(Messages, TheWindowFilterTakesTheWindowAndItsChildrenOnly) {
  HWND parent = Make(0, nullptr, u"parent");
  HWND child = Make(WS_CHILD, parent, u"child", 1);
  HWND grandchild = Make(WS_CHILD, child, u"grandchild", 2);
  HWND owned = Make(0, parent, u"owned");
  HWND other = Make(0, nullptr, u"other");
  struct Case {
    const char* name;
    HWND filter;
    std::vector<HWND> takes;  // nullptr: the thread message
  } cases[] = {
      {"parent", parent, {parent, child, grandchild}},
      {"child", child, {child, grandchild}},
      {"owned", owned, {owned}},
      {"thread messages", reinterpret_cast<HWND>(-1), {nullptr}},
      {"everything", nullptr, {parent, child, grandchild, owned, other, nullptr}},
  };
  for (const Case& c : cases) {
    for (HWND h : {parent, child, grandchild, owned, other}) PostMessageW(h, kPosted1, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), kPosted1, 0, 0);
    std::vector<HWND> took;
    MSG msg;
    while (PeekMessageW(&msg, c.filter, 0, 0, PM_REMOVE)) took.push_back(msg.hwnd);
    EXPECT_EQ(took, c.takes) << c.name;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
}

// The service's loop reads with its window as the filter; the notification sink is a
// window that the service window owns, made on the same thread.
TEST_F(Messages, ThroughItsOwnersFilterAnOwnedWindowIsServedSentMessagesButNotPostedOnes) {
  HWND service = nullptr, sink = nullptr;
  dev_.Spawn("service", [&] {
    service = Make(WS_CLIPCHILDREN, nullptr, u"Talvorin");
    sink = Make(WS_CLIPCHILDREN, service);
    MSG msg;
    while (GetMessageW(&msg, service, 0, 0) > 0) DispatchMessageW(&msg);
    return DWORD{0};
  });
  dev_.Settle();
  ASSERT_EQ(GetWindow(sink, GW_OWNER), service);
  LRESULT sent = -1;
  dev_.Spawn("shell", [&] {
    PostMessageW(sink, WM_COMMAND, 10, 0);
    sent = SendMessageW(sink, WM_COMMAND, 40001, 0);
    return DWORD{0};
  });
  dev_.Settle();
  EXPECT_EQ(sent, 0);  // answered by the sink's procedure
  std::vector<WPARAM> commands;
  for (const Seen& s : SeenOf(WM_COMMAND)) commands.push_back(s.wp);
  EXPECT_EQ(commands, (std::vector<WPARAM>{40001}));  // the posted one waits in the queue
}

TEST_F(Messages, TheRangeFilterAndPeekWithoutRemoval) {
  HWND w = Make();
  PostMessageW(w, kPosted1, 0, 0);
  PostMessageW(w, kPosted2, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, kPosted2, kPosted2, PM_NOREMOVE));
  EXPECT_EQ(msg.message, kPosted2);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, kPosted2, kPosted2, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kPosted1);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, AFilterThatIsNoWindowFails) {
  HWND w = Make();
  ASSERT_TRUE(DestroyWindow(w));
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, w, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Messages, PostingToAWindowThatIsGoneFailsAndWhatWasQueuedForItIsDropped) {
  HWND w = Make();
  HWND keep = Make();
  PostMessageW(w, kPosted1, 0, 0);
  PostMessageW(keep, kPosted2, 0, 0);
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(PostMessageW(w, kPosted1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0);
  EXPECT_EQ(SendMessageW(w, kSent, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, keep);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, AThreadWithoutAQueueGetsNoThreadMessage) {
  DWORD id = 0;
  HANDLE t = dev_.Spawn("no windows", [&] {
    id = GetCurrentThreadId();
    Sleep(INFINITE);
    return DWORD{0};
  });
  dev_.Settle();
  EXPECT_FALSE(PostThreadMessageW(id, kPosted1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  (void)t;
}

TEST_F(Messages, PostThreadMessageWakesABlockedGetMessage) {
  DWORD id = 0;
  std::vector<std::pair<UINT, DWORD>> got;
  dev_.Spawn("loop", [&] {
    id = GetCurrentThreadId();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) got.push_back({msg.message, GetTickCount()});
    return DWORD{0};
  });
  dev_.Settle();
  dev_.Advance(250);
  ASSERT_TRUE(PostThreadMessageW(id, kPosted1, 0, 0));
  dev_.Settle();
  EXPECT_EQ(got, (std::vector<std::pair<UINT, DWORD>>{{kPosted1, 250}}));
}

TEST_F(Messages, ATimerTicksOnTheVirtualClockWhileGetMessageBlocks) {
  HWND w = nullptr;
  StartPump(&w, [] {
    HWND h = Make();
    SetTimer(h, 1, 3000, nullptr);
    return h;
  });
  dev_.Advance(10000);
  std::vector<DWORD> ticks;
  for (const Seen& s : SeenOf(WM_TIMER)) {
    EXPECT_EQ(s.wp, 1u);
    ticks.push_back(s.tick);
  }
  EXPECT_EQ(ticks, (std::vector<DWORD>{3000, 6000, 9000}));
}

TEST_F(Messages, ABusyThreadGetsOneTimerMessageNotABacklog) {
  HWND w = Make();
  SetTimer(w, 5, 1000, nullptr);
  dev_.Advance(10500);  // nobody reads the queue for ten periods
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // next due a period after it was read
  dev_.Advance(1000);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(KillTimer(w, 5));
  dev_.Advance(5000);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(KillTimer(w, 5));
}

std::vector<DWORD>* g_timer_calls = nullptr;
VOID CALLBACK CountTimer(HWND, UINT, UINT_PTR, DWORD tick) { g_timer_calls->push_back(tick); }

TEST_F(Messages, AThreadTimerGetsItsOwnIdAndItsProcedureRunsOnDispatch) {
  std::vector<DWORD> calls;
  g_timer_calls = &calls;
  dev_.Spawn("loop", [&] {
    UINT_PTR id = SetTimer(nullptr, 0, 500, CountTimer);
    EXPECT_NE(id, 0u);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      EXPECT_EQ(msg.hwnd, nullptr);
      EXPECT_EQ(msg.wParam, id);
      DispatchMessageW(&msg);
      if (calls.size() == 2) KillTimer(nullptr, id);
    }
    return DWORD{0};
  });
  dev_.Advance(3000);
  EXPECT_EQ(calls, (std::vector<DWORD>{500, 1000}));
  g_timer_calls = nullptr;
}

TEST_F(Messages, ATimerOnAnotherThreadsWindowIsRefused) {
  HWND other = nullptr;
  StartPump(&other);
  dev_.Settle();
  EXPECT_EQ(SetTimer(other, 1, 100, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Messages, DispatchCallsTheProcedureOfTheMessagesWindow) {
  HWND w = Make();
  PostMessageW(w, kPosted1, 11, 22);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_TRUE(MessagesOf(w, {kPosted1}).empty());
  DispatchMessageW(&msg);
  ASSERT_EQ(SeenOf(kPosted1).size(), 1u);
  EXPECT_EQ(SeenOf(kPosted1)[0].wp, 11u);
  EXPECT_EQ(SeenOf(kPosted1)[0].lp, 22);
}

TEST_F(Messages, TranslateMessageTurnsAKeyIntoACharacter) {
  HWND w = Make();
  MSG key = {w, WM_KEYDOWN, 'A', 1, 0, {0, 0}};
  EXPECT_TRUE(TranslateMessage(&key));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('a'));
}

TEST_F(Messages, TheEndOfAThreadReleasesWhoeverWaitsToSendToIt) {
  HWND w = nullptr;
  DWORD owner_id = 0;
  dev_.Spawn("owner", [&] {
    owner_id = GetCurrentThreadId();
    w = Make();
    Sleep(INFINITE);  // never reads its queue
    return DWORD{0};
  });
  dev_.Settle();
  LRESULT result = -1;
  bool returned = false;
  dev_.Spawn("sender", [&] {
    result = SendMessageW(w, kSent, 0, 0);
    returned = true;
    return DWORD{0};
  });
  dev_.Settle();
  ASSERT_FALSE(returned);
  sim::WindowsOf(dev_).ThreadEnded(owner_id);  // what the kernel reports when the thread ends
  dev_.Settle();
  EXPECT_TRUE(returned);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(w));
}

TEST(MessagesTeardown, ADeviceEndsWithThreadsBlockedInGetMessageAndSendMessage) {
  std::vector<Seen> seen;
  g_seen = &seen;
  {
    sim::Device dev;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = Instance();
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND pumped = nullptr, silent = nullptr;
    dev.Spawn("pump", [&] {
      pumped = Make();
      SetTimer(pumped, 1, 1000, nullptr);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      return DWORD{0};
    });
    dev.Spawn("silent", [&] {
      silent = Make();
      Sleep(INFINITE);
      return DWORD{0};
    });
    dev.Settle();
    dev.Spawn("sender", [&] { return static_cast<DWORD>(SendMessageW(silent, kSent, 0, 0)); });
    dev.Advance(2500);
    EXPECT_NE(dev.kernel().Describe().find("the reply to message 0x403"), std::string::npos);
  }
  g_seen = nullptr;
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.msg == WM_TIMER; }), 2);
}

}  // namespace
