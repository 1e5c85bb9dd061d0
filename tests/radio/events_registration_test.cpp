// Registration status: the flags, network time when the user asked for it, and the
// registration-time pass once SMSRetryInterval has passed since the last one.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events_fixture.h"

namespace {

using eventstest::EventsTest;
using eventstest::kHome;
using eventstest::kRoaming;
using eventstest::kUnregistered;
using nettest::DwordBytes;

// Registers and unregisters the client with the simulated radio and counts the network time
// requests and the registration-time passes that result. A repeated status does nothing, so the
// tests lose the registration first when they need the next one to count, and the table tests
// compare counts before and after a step. Time requests are left unanswered, so no reply sets the
// clock that the interval tests move with Advance. SMSRetryInterval is written before Start, since
// Start reads the settings.
class Registration : public EventsTest {
 protected:
  // Only the requests count here: an answer would set the clock, sleeping a second on the
  // callback thread.
  void SetUp() override {
    EventsTest::SetUp();
    dev_.radio().SetResult(sim::RadioRequest::Time, std::nullopt);
  }
};

TEST_F(Registration, ASameStatusAgainDoesNothingAndEachChangeAsksTimeAndMayStartAPass) {
  struct Case {
    const char* what;
    std::vector<DWORD> statuses;
    size_t time_requests;
    int passes;
    BOOL registered;  // afterwards; m_bInService the same
  } cases[] = {
      {"home twice", {kHome, kHome}, 1, 1, TRUE},
      {"home then roaming", {kHome, kRoaming}, 2, 2, TRUE},
      {"roaming, lost, home", {kRoaming, kUnregistered, kHome}, 2, 2, TRUE},
      {"home, then lost", {kHome, kUnregistered}, 1, 1, FALSE},
      {"a status neither home nor roaming", {3}, 0, 0, FALSE},
  };
  // With an interval of 0 no change is held back, so the number of passes follows from the
  // statuses alone.
  SetDword(u"SMSRetryInterval", 0);
  SyncOn();
  Start();
  for (const Case& c : cases) {
    // Makes the row's first status a change, and comes before the counts are taken. For roaming,
    // lost, home the statuses 5, 1, 2 are three changes, but only the two registrations add a
    // request and a pass.
    Register(kUnregistered);
    const size_t time_before = TimeRequests();
    const int passes_before = ril_.passes;
    for (DWORD status : c.statuses) Register(status);
    EXPECT_EQ(TimeRequests() - time_before, c.time_requests) << c.what;
    EXPECT_EQ(ril_.passes - passes_before, c.passes) << c.what;
    EXPECT_EQ(ril_.m_bRegistered, c.registered) << c.what;
    EXPECT_EQ(ril_.m_bInService, c.registered) << c.what;
    EXPECT_EQ(ril_.m_dwLastRegStatus, c.statuses.back()) << c.what;
  }
}

// The text and the two-byte word both begin with a non-zero byte, so they are refused for their
// type and their size, not for their value.
TEST_F(Registration, NetworkTimeIsAskedOnlyForANonZeroDwordReadAtEachRegistration) {
  struct Case {
    const char* what;
    std::optional<std::pair<DWORD, std::string>> value;
    size_t time_requests;
  } cases[] = {
      {"1", std::make_pair(DWORD{REG_DWORD}, DwordBytes(1)), 1},
      {"any non-zero word", std::make_pair(DWORD{REG_DWORD}, DwordBytes(0x100)), 1},
      {"0", std::make_pair(DWORD{REG_DWORD}, DwordBytes(0)), 0},
      {"a text", std::make_pair(DWORD{REG_SZ}, std::string("1\0\0\0", 4)), 0},
      {"a word of two bytes", std::make_pair(DWORD{REG_DWORD}, std::string("\1\0", 2)), 0},
      {"no key", std::nullopt, 0},
  };
  Start();
  for (const Case& c : cases) {
    // Changed after Start with no call of ReadSettings, so the rows pass only if the value is read
    // at the registration itself.
    SetSyncSystemTime(c.value);
    Register(kUnregistered);
    const size_t before = TimeRequests();
    Register(kHome);
    EXPECT_EQ(TimeRequests() - before, c.time_requests) << c.what;
  }
}

TEST_F(Registration, NoPassStartsBeforeTheIntervalHasPassedSinceBootOrTheLastPass) {
  SetDword(u"SMSRetryInterval", 60000);
  Start();
  ASSERT_LT(GetTickCount(), 60000u);
  Register(kHome);
  EXPECT_EQ(ril_.passes, 0) << "shortly after boot";

  // Brings the tick count to exactly 60000. The assertion above keeps this unsigned subtraction
  // from wrapping.
  dev_.Advance(60000 - GetTickCount());
  Register(kUnregistered);
  Register(kRoaming);
  EXPECT_EQ(ril_.passes, 1) << "the interval since boot has passed";
  EXPECT_EQ(ril_.m_dwLastRetryTick, GetTickCount());

  dev_.Advance(59999);
  Register(kUnregistered);
  Register(kHome);
  EXPECT_EQ(ril_.passes, 1) << "a millisecond short of the interval since that pass";
  dev_.Advance(1);
  Register(kUnregistered);
  Register(kHome);
  EXPECT_EQ(ril_.passes, 2);
}

TEST_F(Registration, TheIntervalIsMeasuredAcrossTheTickCountsWrap) {
  constexpr DWORD kInterval = 10000;
  SetDword(u"SMSRetryInterval", kInterval);
  Start();
  struct Case {
    const char* what;
    DWORD elapsed;  // since the last pass, which started before the wrap
    int passes;
  } cases[] = {
      {"the interval exactly", kInterval, 1},
      {"a millisecond short", kInterval - 1, 0},
  };
  for (const Case& c : cases) {
    Register(kUnregistered);
    // Unsigned arithmetic wraps: with a tick count of 3000 and 10000 elapsed, the last tick
    // becomes 4294960296, and now minus last is 10000 again. Comparing the two ticks directly
    // would get their order wrong.
    ril_.m_dwLastRetryTick = GetTickCount() - c.elapsed;
    ASSERT_GT(ril_.m_dwLastRetryTick, GetTickCount()) << "the last pass is to lie before the wrap";
    const int before = ril_.passes;
    Register(kHome);
    EXPECT_EQ(ril_.passes - before, c.passes) << c.what;
  }
}

TEST_F(Registration, WhileAPassRunsNoOtherStartsAndItsStartStillCounts) {
  SetDword(u"SMSRetryInterval", 0);
  Start();
  Hold(&ril_.pass_gate);
  Register(kHome);
  ASSERT_EQ(ril_.passes, 1);
  ASSERT_NE(ril_.m_hRetryThread, nullptr);
  // The status changes and the interval of 0 would allow another pass here, so only the one still
  // held at the gate prevents it.
  Register(kUnregistered);
  Register(kRoaming);
  EXPECT_EQ(ril_.passes, 1) << "a pass is running";

  Open(ril_.pass_gate);
  EXPECT_EQ(ril_.m_hRetryThread, nullptr) << "the pass clears its handle when it ends";
  Register(kUnregistered);
  Register(kHome);
  EXPECT_EQ(ril_.passes, 2);
}

}  // namespace
