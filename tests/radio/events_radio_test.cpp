// Equipment state and radio presence: whether the radio counts as fully on, the
// provisioning run each full-functionality report starts, and the phone status 1 that a
// lost registration sets only once the radio has been on for a while.
#include <cmath>
#include <vector>

#include "events_fixture.h"

namespace {

using eventstest::EventsTest;
using eventstest::kHome;
using eventstest::kUnregistered;

// Feeds equipment, presence and registration reports to the client and checks the flags, the count
// of provisioning runs and the phone status that follow. Order matters: a full-functionality
// report sets the on-time by which a later lost registration is judged, and a registration status
// counts only when it differs from the last. The tests therefore register and unregister between
// steps to make the next report a change, and they move the simulated clock with Advance.
constexpr DWORD kEquipmentState = 0x00800001;  // notification codes
constexpr DWORD kRadioPresence = 0x00800002;

class RadioState : public EventsTest {};

// Each payload would change something if it were accepted. The first would start a run and take
// the on-time again; the second, whose mask 0xFFFFFFFE has each bit but the lowest, would turn the
// radio off; the third claims 12 bytes but carries 8.
TEST_F(RadioState, AReportWithoutAStateChangesNothing) {
  struct Case {
    const char* what;
    std::vector<DWORD> words;  // size, valid-parameter mask, state
  } cases[] = {
      {"the state's mask bit clear", {12, 0, RIL_EQSTATE_FULL}},
      {"only other mask bits", {12, 0xFFFFFFFE, RIL_EQSTATE_MINIMUM}},
      {"shorter than 12 bytes", {12, 1}},
  };
  Start();
  Equipment(RIL_EQSTATE_FULL);
  ASSERT_EQ(ril_.runs, 1);
  Register(kHome);
  const double on_time = ril_.m_dRadioOnTime;
  dev_.Advance(20000);
  for (const Case& c : cases) {
    std::string error;
    std::vector<uint8_t> bytes;
    for (DWORD w : c.words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    ASSERT_TRUE(dev_.radio().Notify(kEquipmentState, bytes, &error)) << error;
    dev_.Settle();
    EXPECT_TRUE(ril_.m_bRadioOn) << c.what;
    EXPECT_TRUE(ril_.m_bInService) << c.what;
    EXPECT_EQ(ril_.m_dRadioOnTime, on_time) << c.what;
    EXPECT_EQ(ril_.runs, 1) << c.what;
  }
}

TEST_F(RadioState, AnyOtherStateOrAnAbsentRadioTurnsItOffAndTakesServiceButNotRegistration) {
  struct Case {
    const char* what;
    DWORD code;
    DWORD value;
    BOOL radio_on;  // afterwards; in service with it
  } cases[] = {
      {"minimum functionality", kEquipmentState, RIL_EQSTATE_MINIMUM, FALSE},
      {"state 0", kEquipmentState, 0, FALSE},
      {"radio absent", kRadioPresence, 0, FALSE},
      {"presence 2", kRadioPresence, 2, FALSE},
      {"radio present", kRadioPresence, 1, TRUE},
  };
  Start();
  for (const Case& c : cases) {
    // Undoes the row before: losing the registration makes the later kHome a change, which is
    // needed to bring m_bInService back after a row that took it away.
    Register(kUnregistered);
    Equipment(RIL_EQSTATE_FULL);
    Register(kHome);
    if (c.code == kEquipmentState)
      Equipment(c.value);
    else
      Notify(c.code, {c.value});
    EXPECT_EQ(ril_.m_bRadioOn, c.radio_on) << c.what;
    EXPECT_EQ(ril_.m_bInService, c.radio_on) << c.what;
    EXPECT_TRUE(ril_.m_bRegistered) << c.what;
  }
}

TEST_F(RadioState, EveryFullFunctionalityReportStartsARunWhenNoneRuns) {
  Start();
  Equipment(RIL_EQSTATE_FULL);
  Equipment(RIL_EQSTATE_FULL);
  EXPECT_EQ(ril_.runs, 2) << "the radio was on already: a run all the same";

  Hold(&ril_.run_gate);
  Equipment(RIL_EQSTATE_FULL);
  ASSERT_EQ(ril_.runs, 3);
  // With the third run held at its gate, going off and on again leaves the count at 3. The report
  // isn't kept for later either: after Open the next one brings the count to 4, not 5.
  Equipment(RIL_EQSTATE_MINIMUM);
  Equipment(RIL_EQSTATE_FULL);
  EXPECT_EQ(ril_.runs, 3) << "a run is going on";
  EXPECT_TRUE(ril_.m_bRadioOn) << "the report counts even so";

  Open(ril_.run_gate);
  EXPECT_EQ(ril_.m_hProvisionThread, nullptr);
  Equipment(RIL_EQSTATE_FULL);
  EXPECT_EQ(ril_.runs, 4);
}

TEST_F(RadioState, TheStartUpQuerysReplyCountsAsAReport) {
  Start();
  HRESULT result = 0;
  HANDLE query = Worker([this, &result] { result = ril_.m_cmdGetEquipmentState.Execute(15000); });
  dev_.Settle();
  ASSERT_TRUE(Ended(query));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(ril_.m_bRadioOn);
  EXPECT_EQ(ril_.runs, 1);
}

TEST_F(RadioState, ALostRegistrationSetsStatusOneOnlyMoreThanAbout10SecondsAfterTheRadioCameOn) {
  struct Case {
    const char* what;
    uint64_t after_ms;  // from the full-functionality report to the lost registration
    DWORD status;
  } cases[] = {
      {"5 s", 5000, 0},
      {"10 s: 0.0001157 days, not more than 0.000116", 10000, 0},
      {"11 s", 11000, 1},
      {"20 s", 20000, 1},
  };
  Start();
  for (const Case& c : cases) {
    Register(kHome);
    service_.SetStatus(0);
    // Each full report has to restart the on-time although the radio is on already: the 10 s row
    // ends 15 s after the first report and still expects 0. The limit of 0.000116 days is about
    // 10.02 s, so 11 s, or 0.0001273 days, is past it.
    Equipment(RIL_EQSTATE_FULL);
    dev_.Advance(c.after_ms);
    Register(kUnregistered);
    EXPECT_EQ(PhoneStatus(), c.status) << c.what;
  }
}

TEST_F(RadioState, StatusOneNeedsTheRadioOnAndTheStatusChanged) {
  Start();
  dev_.Advance(20000);
  Register(kUnregistered);
  EXPECT_EQ(PhoneStatus(), 0u) << "the radio never came on";

  Equipment(RIL_EQSTATE_FULL);
  dev_.Advance(20000);
  Register(kUnregistered);
  EXPECT_EQ(PhoneStatus(), 0u) << "status 1 again is no change";

  Register(kHome);
  // The last full report is 20 s old and the loss that follows is a change of status, so only the
  // radio being off keeps the phone status at 0.
  Equipment(RIL_EQSTATE_MINIMUM);
  Register(kUnregistered);
  EXPECT_EQ(PhoneStatus(), 0u) << "the radio went off";
}

TEST(RadioSettle, ExactlyTheThresholdIsNotMoreThanIt) {
  EXPECT_FALSE(CMyRil::IsRadioSettled(CMyRil::kRadioSettleDays));
  // nextafter gives the smallest double above the limit, which pins the comparison as strictly
  // greater.
  EXPECT_TRUE(CMyRil::IsRadioSettled(std::nextafter(CMyRil::kRadioSettleDays, 1.0)));
}

}  // namespace
