// The kernel: waits and time-outs in virtual time, events, critical sections,
// thread lifetimes, wake-up order, deadlock reports, seeds and teardown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "device.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace {

using sim::Device;
using sim::DeviceOptions;

// Runs fn on a new sim thread of dev; returns the thread handle.
HANDLE Start(Device& dev, std::function<DWORD()> fn, const char* name = "") { return dev.Spawn(name, std::move(fn)); }

DWORD ExitCodeOf(HANDLE thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

TEST(VirtualClock, AFiveSecondSleepTakesNoWallTimeAndEndsAtTickPlus5000) {
  Device dev;
  DWORD woke_at = 0;
  DWORD start = GetTickCount();
  auto wall = std::chrono::steady_clock::now();
  Start(dev, [&] {
    Sleep(5000);
    woke_at = GetTickCount();
    return DWORD{0};
  });
  dev.Advance(60000);
  EXPECT_EQ(woke_at, start + 5000);
  EXPECT_EQ(GetTickCount(), start + 60000);
  EXPECT_LT(std::chrono::steady_clock::now() - wall, std::chrono::seconds(2));
}

TEST(VirtualClock, SettleRunsWhatIsReadyWithoutMovingTheClock) {
  Device dev;
  int steps = 0;
  Start(dev, [&] {
    ++steps;
    Sleep(10);
    ++steps;
    return DWORD{0};
  });
  dev.Settle();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(GetTickCount(), 0u);
  dev.Advance(9);
  EXPECT_EQ(steps, 1);
  dev.Advance(1);
  EXPECT_EQ(steps, 2);
}

TEST(VirtualClock, AWaitTimesOutAtItsDeadline) {
  Device dev;
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD result = 0, at = 0;
  Start(dev, [&] {
    result = WaitForSingleObject(ev, 250);
    at = GetTickCount();
    return DWORD{0};
  });
  dev.Advance(1000);
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(at, 250u);
  EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // a poll never blocks
}

TEST(VirtualClock, RunUntilStopsAtTheConditionOrTheLimit) {
  Device dev;
  int ticks = 0;
  Start(dev, [&] {
    for (;;) {  // a worker that never ends; teardown unwinds it
      Sleep(1000);
      ++ticks;
    }
    return DWORD{0};
  });
  EXPECT_TRUE(dev.RunUntil([&] { return ticks == 3; }, 10000));
  EXPECT_EQ(GetTickCount(), 3000u);
  EXPECT_FALSE(dev.RunUntil([&] { return ticks == 100; }, 5000));
  EXPECT_EQ(GetTickCount(), 8000u);
}

TEST(VirtualClock, WakeUpsAtOneDeadlineFollowTheOrderTheWaitsBegan) {
  Device dev;
  std::string order;
  // A begins a 300 ms wait at 0; B and C begin 200 ms waits at 100: all due at 300.
  Start(dev, [&] {
    Sleep(300);
    order += 'A';
    return DWORD{0};
  });
  dev.Advance(100);
  Start(dev, [&] {
    Sleep(200);
    order += 'B';
    return DWORD{0};
  });
  Start(dev, [&] {
    Sleep(200);
    order += 'C';
    return DWORD{0};
  });
  dev.Advance(1000);
  EXPECT_EQ(order, "ABC");
}

TEST(VirtualClock, AWaitWokenEarlyIsNotWokenAgainAtItsOldDeadline) {
  Device dev;
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<std::pair<DWORD, DWORD>> seen;  // (result, tick) of each wait
  Start(dev, [&] {
    // Each 100 ms wait is ended at once by the event; the last one runs its time out.
    auto wait = [&](DWORD timeout_ms) {
      const DWORD result = WaitForSingleObject(ev, timeout_ms);
      seen.emplace_back(result, GetTickCount());
    };
    for (int i = 0; i < 200; ++i) wait(100);
    wait(1000);
    return DWORD{0};
  });
  Start(dev, [&] {
    for (int i = 0; i < 200; ++i) {
      Sleep(1);
      SetEvent(ev);
    }
    return DWORD{0};
  });
  dev.Advance(5000);
  ASSERT_EQ(seen.size(), 201u);
  for (size_t i = 0; i < 200; ++i) EXPECT_EQ(seen[i], std::make_pair(DWORD{WAIT_OBJECT_0}, DWORD(i + 1))) << i;
  EXPECT_EQ(seen[200], std::make_pair(DWORD{WAIT_TIMEOUT}, DWORD{1200}));
}

TEST(VirtualClock, WallClockFollowsTheTickAndSetSystemTimeMovesOnlyIt) {
  DeviceOptions o;
  o.start_local = {2026, 12, 2, 22, 10, 0, 0, 0};
  o.tz_offset_minutes = 60;
  Device dev(o);
  SYSTEMTIME local{}, utc{};
  dev.Advance(90 * 1000);
  GetLocalTime(&local);
  GetSystemTime(&utc);
  EXPECT_EQ(local.wHour, 10);
  EXPECT_EQ(local.wMinute, 1);
  EXPECT_EQ(local.wSecond, 30);
  EXPECT_EQ(local.wDayOfWeek, 2);  // 2026-12-22 is a Tuesday
  EXPECT_EQ(utc.wHour, 9);

  SYSTEMTIME set = {2027, 1, 0, 1, 0, 0, 0, 0};
  DWORD tick = GetTickCount();
  ASSERT_TRUE(SetSystemTime(&set));
  EXPECT_EQ(GetTickCount(), tick);
  dev.Advance(2000);
  GetLocalTime(&local);
  EXPECT_EQ(local.wYear, 2027);
  EXPECT_EQ(local.wHour, 1);
  EXPECT_EQ(local.wSecond, 2);

  SYSTEMTIME local_set = {2027, 3, 0, 5, 8, 30, 0, 0};
  ASSERT_TRUE(SetLocalTime(&local_set));
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wHour, 7);
  EXPECT_EQ(dev.trace().Count("kernel", "clock.set"), 2u);

  SYSTEMTIME bad = {2027, 2, 0, 30, 0, 0, 0, 0};
  EXPECT_FALSE(SetSystemTime(&bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---------------------------------------------------------------- events

struct EventCase {
  const char* name;
  BOOL manual;
  bool pulse;
  int waiters;
  int expect_released;
  bool expect_still_set;
};

class EventRelease : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventRelease, ReleasesTheRightWaiters) {
  const EventCase& c = GetParam();
  Device dev;
  HANDLE ev = CreateEventW(nullptr, c.manual, FALSE, nullptr);
  int released = 0;
  for (int i = 0; i < c.waiters; ++i)
    Start(dev, [&] {
      if (WaitForSingleObject(ev, 1000) == WAIT_OBJECT_0) ++released;
      return DWORD{0};
    });
  dev.Settle();
  if (c.pulse) {
    PulseEvent(ev);
  } else {
    SetEvent(ev);
  }
  dev.Settle();
  EXPECT_EQ(released, c.expect_released);
  EXPECT_EQ(WaitForSingleObject(ev, 0) == WAIT_OBJECT_0, c.expect_still_set);
  dev.Advance(2000);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, EventRelease,
    ::testing::Values(EventCase{"AutoSetReleasesOneAndIsConsumed", FALSE, false, 2, 1, false},
                      EventCase{"AutoSetWithNoWaiterStaysSet", FALSE, false, 0, 0, true},
                      EventCase{"ManualSetReleasesAllAndStaysSet", TRUE, false, 3, 3, true},
                      EventCase{"AutoPulseReleasesAtMostOne", FALSE, true, 2, 1, false},
                      EventCase{"ManualPulseReleasesEveryCurrentWaiter", TRUE, true, 3, 3, false},
                      EventCase{"APulseWithNoWaiterIsLost", FALSE, true, 0, 0, false},
                      EventCase{"AManualPulseWithNoWaiterIsLost", TRUE, true, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Events, WaitersAreReleasedInTheOrderTheyBeganToWait) {
  Device dev;
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::string order;
  for (char c : std::string("xyz")) {
    Start(dev, [&, c] {
      WaitForSingleObject(ev, INFINITE);
      order += c;
      return DWORD{0};
    });
    dev.Settle();
  }
  for (int i = 0; i < 3; ++i) {
    SetEvent(ev);
    dev.Settle();
  }
  EXPECT_EQ(order, "xyz");
}

TEST(Events, ANamedEventIsSharedAndReportsThatItExisted) {
  Device dev;
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, TEXT("All_Awake"));
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, TEXT("All_Awake"));  // type and state of the first hold
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(a, b);
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // manual, from the first creation

  HANDLE other = CreateEventW(nullptr, TRUE, FALSE, TEXT("all_awake"));  // names are case-sensitive
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Once every handle is closed the name is free again.
  CloseHandle(a);
  CloseHandle(b);
  CreateEventW(nullptr, FALSE, FALSE, TEXT("All_Awake"));
  EXPECT_EQ(GetLastError(), 0u);
}

TEST(Events, WaitForMultipleObjectsReturnsTheLowestSignalledIndex) {
  Device dev;
  HANDLE ev[3];
  for (auto& e : ev) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetEvent(ev[2]);
  SetEvent(ev[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_OBJECT_0 + 1);
  ResetEvent(ev[1]);
  ResetEvent(ev[2]);

  DWORD result = 0, at = 0;
  Start(dev, [&] {
    result = WaitForMultipleObjects(3, ev, FALSE, INFINITE);
    at = GetTickCount();
    return DWORD{0};
  });
  dev.Advance(700);
  SetEvent(ev[2]);
  dev.Settle();
  EXPECT_EQ(result, WAIT_OBJECT_0 + 2);
  EXPECT_EQ(at, 700u);
  ResetEvent(ev[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 5), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Events, BadWaitsFailWithThePlatformsErrors) {
  Device dev;
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pair[2] = {ev, ev};
  EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 0), WAIT_FAILED);  // CE has no wait-all
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(0, pair, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, pair, FALSE, 0), WAIT_FAILED);

  ASSERT_TRUE(CloseHandle(ev));
  EXPECT_FALSE(CloseHandle(ev));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(ev));
  EXPECT_FALSE(SetEvent(nullptr));
}

// ---------------------------------------------------------------- critical sections

TEST(CriticalSections, ContendersQueueAndGetTheSectionInOrder) {
  Device dev;
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  std::string log;
  for (char c : std::string("abc"))
    Start(dev, [&, c] {
      EnterCriticalSection(&cs);
      EnterCriticalSection(&cs);  // recursion by the owner does not block
      log += c;
      Sleep(100);  // holds the section across a wait
      log += static_cast<char>(c - 32);
      LeaveCriticalSection(&cs);
      LeaveCriticalSection(&cs);
      return DWORD{0};
    });
  dev.Settle();
  EXPECT_EQ(log, "a");
  EXPECT_FALSE(TryEnterCriticalSection(&cs));
  dev.Advance(1000);
  EXPECT_EQ(log, "aAbBcC");
  EXPECT_EQ(GetTickCount(), 1000u);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.OwnerThread, 0u);
  DeleteCriticalSection(&cs);
}

// ---------------------------------------------------------------- threads

TEST(Threads, ExitCodesAndTheHandleSignalledAtTheEnd) {
  Device dev;
  HANDLE returns = Start(dev, [] {
    Sleep(100);
    return DWORD{42};
  });
  HANDLE exits = Start(dev, [] {
    ExitThread(7);
    return DWORD{0};
  });
  EXPECT_EQ(ExitCodeOf(returns), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(returns, INFINITE), WAIT_OBJECT_0);  // the driver waits in virtual time
  EXPECT_EQ(GetTickCount(), 100u);
  EXPECT_EQ(ExitCodeOf(returns), 42u);
  EXPECT_EQ(WaitForSingleObject(exits, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(exits), 7u);
}

TEST(Threads, CreateSuspendedRunsOnlyAfterResume) {
  Device dev;
  bool ran = false;
  DWORD id = 0;
  struct Ctx {
    bool* ran;
  } ctx{&ran};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        *static_cast<Ctx*>(p)->ran = true;
        return 5;
      },
      &ctx, CREATE_SUSPENDED, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  dev.Advance(1000);
  EXPECT_FALSE(ran);
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  dev.Settle();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ExitCodeOf(t), 5u);
  EXPECT_EQ(ResumeThread(t), 0u);
}

TEST(Threads, TerminateEndsABlockedThreadAndSignalsItsHandle) {
  Device dev;
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool after = false;
  HANDLE victim = Start(dev, [&] {
    WaitForSingleObject(never, INFINITE);
    after = true;
    return DWORD{0};
  });
  DWORD waited = 0;
  Start(dev, [&] {
    waited = WaitForSingleObject(victim, INFINITE);
    return DWORD{0};
  });
  dev.Settle();
  EXPECT_TRUE(TerminateThread(victim, 99));
  dev.Settle();
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(victim), 99u);
  SetEvent(never);
  dev.Settle();
  EXPECT_FALSE(after);  // it never runs again
}

TEST(Threads, LastErrorIsPerThread) {
  Device dev;
  SetLastError(11);
  DWORD seen = 0;
  Start(dev, [&] {
    SetLastError(22);
    Sleep(10);
    seen = GetLastError();
    return DWORD{0};
  });
  dev.Advance(100);
  EXPECT_EQ(seen, 22u);
  EXPECT_EQ(GetLastError(), 11u);
}

TEST(Threads, AThreadThatEndsBeforeItsCreatorStoresTheHandleIsStillWaitable) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    DeviceOptions o;
    o.seed = seed;
    Device dev(o);
    HANDLE h = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 3; }, nullptr, 0, nullptr);
    Sleep(0);
    EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0) << "seed " << seed;
    EXPECT_EQ(ExitCodeOf(h), 3u);
  }
}

// ---------------------------------------------------------------- deadlock

TEST(Deadlock, IsReportedWithWhoWaitsOnWhat) {
  Device dev;
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, TEXT("Never_A"));
  HANDLE b = CreateEventW(nullptr, FALSE, FALSE, TEXT("Never_B"));
  Start(
      dev,
      [&] {
        WaitForSingleObject(a, INFINITE);
        return DWORD{0};
      },
      "stuck-worker");
  dev.Settle();
  try {
    WaitForSingleObject(b, INFINITE);
    FAIL() << "the wait should have ended with a deadlock report";
  } catch (const sim::DeadlockError& e) {
    std::string report = e.what();
    EXPECT_NE(report.find("\"stuck-worker\": waits for auto event#1 \"Never_A\" (no time-out)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\"driver\": waits for auto event#2 \"Never_B\""), std::string::npos) << report;
  }
  EXPECT_EQ(dev.trace().Count("kernel", "deadlock"), 1u);
}

// ---------------------------------------------------------------- livelock

DeviceOptions LivelockAfter(uint64_t calls) {
  DeviceOptions o;
  o.livelock_calls = calls;
  return o;
}

std::string LivelockReport(const std::function<void()>& drive) {
  try {
    drive();
  } catch (const sim::LivelockError& e) {
    return e.what();
  }
  return "(no livelock reported)";
}

TEST(Livelock, AThreadSpinningOnSleepZeroAloneIsReportedAndParked) {
  Device dev(LivelockAfter(10000));
  Start(
      dev,
      [] {
        for (;;) Sleep(0);  // nobody else is ready: Sleep(0) returns at once
        return DWORD{0};
      },
      "spinner");
  const std::string report = LivelockReport([&] { dev.Settle(); });
  EXPECT_NE(report.find("livelock: thread 2 \"spinner\" made 10000 platform calls"), std::string::npos) << report;
  EXPECT_NE(report.find("Sleep 4096x"), std::string::npos) << report;
  EXPECT_NE(report.find("\"driver\": settling"), std::string::npos) << report;
  EXPECT_NE(dev.kernel().Describe().find("\"spinner\": waits for nothing: parked after its livelock"),
            std::string::npos)
      << dev.kernel().Describe();
  ASSERT_EQ(dev.trace().Count("kernel", "livelock"), 1u);
  EXPECT_EQ(*dev.trace().Find("kernel", "livelock")[0]->Field("name"), "spinner");
  dev.Advance(1000);  // the driver goes on; the parked thread stays put
  EXPECT_EQ(GetTickCount(), 1000u);
  EXPECT_EQ(dev.trace().Count("kernel", "livelock"), 1u);
}

// At the real bound: a thread polling the clock waits for a time that never comes.
TEST(Livelock, AThreadPollingTheTickCountIsReportedWhileTheDriverWaits) {
  Device dev;
  DWORD polls = 0;
  Start(
      dev,
      [&] {
        const DWORD until = GetTickCount() + 500;
        while (GetTickCount() < until) ++polls;
        return DWORD{0};
      },
      "poller");
  const std::string report = LivelockReport([&] { dev.Advance(2000); });
  EXPECT_NE(report.find("\"poller\" made 1000000 platform calls"), std::string::npos) << report;
  EXPECT_NE(report.find("GetTickCount 4096x"), std::string::npos) << report;
  EXPECT_NE(report.find("the clock cannot move from"), std::string::npos) << report;
  EXPECT_EQ(polls, 999998u);
  dev.Shutdown();  // the parked thread is unwound as any waiter
}

TEST(Livelock, ThreadsThatGiveUpTheProcessorOrWaitAreNotLivelocked) {
  Device dev(LivelockAfter(1000));
  int done = 0;
  for (const char* name : {"a", "b"})
    Start(
        dev,
        [&] {
          for (int i = 0; i < 5000; ++i) Sleep(0);  // another is ready: each hands over
          ++done;
          return DWORD{0};
        },
        name);
  Start(dev, [&] {
    for (int turn = 0; turn < 10; ++turn) {
      for (int i = 0; i < 900; ++i) GetTickCount();
      Sleep(1);  // under the bound in each turn on the processor
    }
    ++done;
    return DWORD{0};
  });
  dev.Advance(100);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(dev.trace().Count("kernel", "livelock"), 0u);
}

TEST(Livelock, InRealTimeTheClockMovesBySelfSoPollingIsNoLivelock) {
  DeviceOptions o = LivelockAfter(100);
  o.clock = sim::ClockMode::RealTime;
  Device dev(o);
  HANDLE poller = Start(dev, [] {
    for (int i = 0; i < 1000; ++i) GetTickCount();
    return DWORD{7};
  });
  EXPECT_EQ(WaitForSingleObject(poller, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(poller), 7u);
}

TEST(Livelock, TheDriversOwnCallsAreNotCounted) {
  Device dev(LivelockAfter(100));
  for (int i = 0; i < 1000; ++i) GetTickCount();
  dev.Settle();
  EXPECT_EQ(dev.trace().Count("kernel", "livelock"), 0u);
}

// ---------------------------------------------------------------- seeds

std::string Interleaving(std::optional<uint64_t> seed, std::string* trace = nullptr) {
  DeviceOptions o;
  o.seed = seed;
  Device dev(o);
  std::string order;
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (char c : std::string("abc"))
    dev.Spawn(std::string(1, c), [&, c] {
      for (int i = 0; i < 6; ++i) {
        order += c;
        SetEvent(ev);  // any platform call is a point where a seed may switch
      }
      return DWORD{0};
    });
  dev.Settle();
  if (trace) *trace = dev.trace().Text() + dev.trace().Json();
  return order;
}

TEST(Seeds, FirstReadyFirstRunRunsEachThreadToItsBlock) {
  EXPECT_EQ(Interleaving(std::nullopt), "aaaaaabbbbbbcccccc");
}

TEST(Seeds, TheSameSeedGivesTheSameRunAndTrace) {
  std::string trace1, trace2;
  EXPECT_EQ(Interleaving(7, &trace1), Interleaving(7, &trace2));
  EXPECT_EQ(trace1, trace2);
}

TEST(Seeds, DifferentSeedsGiveDifferentInterleavings) {
  std::set<std::string> seen;
  for (uint64_t seed = 1; seed <= 8; ++seed) seen.insert(Interleaving(seed));
  EXPECT_GE(seen.size(), 4u);
}

// ---------------------------------------------------------------- teardown

TEST(Teardown, StopsThreadsBlockedForeverAndManyDevicesRunInTurn) {
  for (int round = 0; round < 25; ++round) {
    Device dev;
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int unwound = 0;
    struct Guard {
      int* count;
      ~Guard() { ++*count; }
    };
    Start(dev, [&] {
      Guard g{&unwound};
      WaitForSingleObject(never, INFINITE);
      return DWORD{0};
    });
    Start(dev, [&] {
      Guard g{&unwound};
      EnterCriticalSection(&cs);
      return DWORD{0};
    });
    Start(dev, [&] {
      Guard g{&unwound};
      Sleep(INFINITE);
      return DWORD{0};
    });
    HANDLE suspended = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(suspended, nullptr);
    dev.Settle();
    dev.Shutdown();
    EXPECT_EQ(unwound, 3);  // their stacks were unwound, destructors ran
  }
}

TEST(Teardown, AThreadThatSwallowsItsEndIsReportedNotHung) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Device dev;
        HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        dev.Spawn("careless", [&] {
          for (;;) {  // a worker loop that catches everything and goes on
            try {
              WaitForSingleObject(never, INFINITE);
            } catch (...) {
            }
          }
          return DWORD{0};
        });
        dev.Settle();
        dev.Shutdown();
      },
      "\"careless\" keeps swallowing the unwind");
}

TEST(Teardown, AHandlerOnTheWayOutMayStillCallThePlatform) {
  Device dev;
  HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD in_handler = 0;
  Start(dev, [&] {
    try {
      WaitForSingleObject(never, INFINITE);
    } catch (...) {
      in_handler = WaitForSingleObject(never, INFINITE);  // fails at once instead of blocking
      throw;
    }
    return DWORD{0};
  });
  dev.Settle();
  dev.Shutdown();
  EXPECT_EQ(in_handler, WAIT_FAILED);
}

TEST(Teardown, AThreadPreemptedOutsideAWaitIsUnwoundToo) {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    DeviceOptions o;
    o.seed = seed;
    Device dev(o);
    for (int i = 0; i < 3; ++i)
      Start(dev, [] {
        for (;;) GetTickCount();  // only preemption points, never a wait
        return DWORD{0};
      });
    Sleep(0);
    dev.Shutdown();
  }
}

TEST(RealTime, TheDriverCanStepOutsideAndBackIn) {
  DeviceOptions o;
  o.clock = sim::ClockMode::RealTime;
  Device dev(o);
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Start(dev, [&] {
    WaitForSingleObject(go, INFINITE);
    SetEvent(done);
    return DWORD{0};
  });
  dev.Settle();
  SetEvent(go);
  dev.kernel().Leave();  // the worker runs while the driver is away
  dev.kernel().Enter();
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
}

// ---------------------------------------------------------------- a thread's own state

// The exception a thread is handling, and whether it is unwinding, are its own: another
// thread that runs meanwhile neither sees them nor disturbs them.
TEST(ThreadState, AnExceptionBeingHandledIsTheThreadsOwnAcrossSwitches) {
  Device dev;
  std::vector<std::string> seen;
  auto what = [] {
    try {
      std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  struct SleepsWhileUnwinding {
    std::vector<std::string>* seen;
    ~SleepsWhileUnwinding() {
      seen->push_back("a unwinding " + std::to_string(std::uncaught_exceptions()));
      Sleep(15);  // b runs meanwhile
    }
  };
  Start(dev, [&] {
    try {
      throw std::runtime_error("a's");
    } catch (...) {
      Sleep(10);  // b throws and catches its own meanwhile, and sleeps in its handler
      seen.push_back("a handles " + what());
    }  // a's handler ends while b is still in its own
    try {
      SleepsWhileUnwinding guard{&seen};
      throw std::runtime_error("a's second");
    } catch (const std::exception&) {
    }
    return DWORD{0};
  });
  Start(dev, [&] {
    seen.push_back("b sees " + std::to_string(std::uncaught_exceptions()) +
                   (std::current_exception() ? " and an exception" : " and none"));
    try {
      throw std::runtime_error("b's");
    } catch (...) {
      Sleep(20);
      seen.push_back("b handles " + what());
    }
    seen.push_back("b sees " + std::to_string(std::uncaught_exceptions()) +
                   (std::current_exception() ? " and an exception" : " and none"));
    return DWORD{0};
  });
  dev.Advance(100);
  EXPECT_EQ(seen, (std::vector<std::string>{"b sees 0 and none", "a handles a's", "a unwinding 1", "b handles b's",
                                            "b sees 0 and none"}));
}

// Dialogs and SQLite run on service threads: a thread has room for deep calls.
TEST(ThreadState, AThreadHasAtLeastAMegabyteOfStack) {
  Device dev;
  size_t depth = 0;
  struct Frames {
    static size_t Down(size_t left) {
      volatile char frame[16 * 1024];
      frame[0] = static_cast<char>(left);
      frame[sizeof frame - 1] = frame[0];
      return left == 0 ? 0 : 1 + Down(left - 1) + static_cast<size_t>(frame[sizeof frame - 1] & 0);
    }
  };
  Start(dev, [&] {
    depth = Frames::Down(60);  // a little under 1 MiB
    return DWORD{0};
  });
  dev.Settle();
  EXPECT_EQ(depth, 60u);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERNEL_TEST_LSAN 1
#endif
#endif
#if defined(KERNEL_TEST_LSAN)
// What a waiting thread alone holds, on its own stack, is no leak.
TEST(ThreadState, WhatAParkedThreadHoldsIsNotALeak) {
  Device dev;
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Start(dev, [&] {
    std::vector<std::string> held(4, std::string(100, 'x'));  // only this stack points at it
    WaitForSingleObject(go, INFINITE);
    return static_cast<DWORD>(held.size());
  });
  dev.Settle();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  SetEvent(go);
  dev.Settle();
}
#endif

// Every sim thread a host thread (the form real time needs) or a fiber: the same run.
TEST(ThreadState, FibersAndHostThreadsGiveTheSameRunUnderASeed) {
  auto run = [](bool host_threads, uint64_t seed) {
    if (host_threads) setenv("TALVORIN_SIM_HOST_THREADS", "1", 1);
    DeviceOptions o;
    o.seed = seed;
    Device dev(o);
    unsetenv("TALVORIN_SIM_HOST_THREADS");
    std::string order;
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (char c : std::string("abcd"))
      dev.Spawn(std::string(1, c), [&, c] {
        for (int i = 0; i < 5; ++i) {
          EnterCriticalSection(&cs);
          order += c;
          order += std::to_string(GetCurrentThreadId());
          SetEvent(ev);
          LeaveCriticalSection(&cs);
          WaitForSingleObject(ev, static_cast<DWORD>(c - 'a' + 1) * 7);
        }
        return DWORD{0};
      });
    dev.Advance(1000);
    DeleteCriticalSection(&cs);
    return order + "/" + std::to_string(dev.kernel().choices()) + "\n" + dev.trace().Text();
  };
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) EXPECT_EQ(run(false, seed), run(true, seed)) << "seed " << seed;
}

TEST(ApiReadiness, ASetCanBeMadeReadyLater) {
  Device dev;
  dev.SetApiReadyAt(SH_SERVICES, 4000);
  EXPECT_TRUE(IsAPIReady(SH_WMGR));
  EXPECT_FALSE(IsAPIReady(SH_SERVICES));
  dev.Advance(4000);
  EXPECT_TRUE(IsAPIReady(SH_SERVICES));
}

TEST(ApiEntry, APlatformCallFromAHostThreadIsCaughtLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GetTickCount(), "GetTickCount called from a host thread that is not a sim thread");
}

}  // namespace
