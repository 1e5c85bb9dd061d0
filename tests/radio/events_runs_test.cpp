// The runs the event logic starts on threads of their own, when each ends at once: the
// provisioning run without Kestrane.dll, the registration-time pass with no store. The run
// clears its handle as it ends, so the handle must be in its member before the run can
// get there; otherwise a closed handle stays behind and no later event starts a run.
// Under many seeds, since the new thread may run before its maker goes on.
#include "events_fixture.h"
#include "seeds.h"

namespace {

using eventstest::EventsTest;
using eventstest::kHome;
using eventstest::kUnregistered;

class RunsEndingAtOnce : public EventsTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  RunsEndingAtOnce() : EventsTest(seeds::Seeded(GetParam())) {}
  void TearDown() override {
    EventsTest::TearDown();
    seeds::NoteDigest(dev_);
  }
};

TEST_P(RunsEndingAtOnce, LeaveNoHandleBehindAndTheNextEventStartsAnother) {
  SetDword(u"SMSRetryInterval", 0);
  Start();
  for (int i = 1; i <= 3; ++i) {
    Equipment(RIL_EQSTATE_FULL);
    EXPECT_EQ(ril_.runs, i);
    EXPECT_EQ(ril_.m_hProvisionThread, nullptr) << "provisioning run " << i;
    Register(kUnregistered);
    Register(kHome);
    EXPECT_EQ(ril_.passes, i);
    EXPECT_EQ(ril_.m_hRetryThread, nullptr) << "pass " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RunsEndingAtOnce, ::testing::ValuesIn(seeds::Range(1, 50)));

}  // namespace
