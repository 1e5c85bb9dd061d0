// The radio client's unload with work in flight: a registration that issued the
// network-time command and started the registration-time pass, the time reply having set
// the clock, a roaming reply being handled on the callback thread (its home-only notice
// up, as a modal dialog holds that thread), the pass waiting for its send's answer, a
// provisioning run between its steps. The unload must wait until no callback runs before
// any command object goes, and end both runs before their objects do; under the
// sanitizers a run left on the freed client aborts. Under many seeds, since the unload's
// thread and the others interleave.
#include "pass_fixture.h"
#include "seeds.h"

namespace passtest {
namespace {

constexpr uint64_t kSendLatencyMs = 10000;  // the pass's first send is answered long after the unload
constexpr DWORD kNoticeMs = 500;            // the home-only notice holds the callback thread this long
constexpr uint64_t kNoticeAtMs = CRil_GetSystemTime::kSecondSetDelayMs;  // after the time reply's handling
constexpr uint64_t kUnloadAtMs = kNoticeAtMs + 200;                      // while the notice is up
constexpr DWORD kProvisionStepMs = 50;

bool StartedAt(const void* start, const void* procedure) { return start == procedure; }

// Stands for the provisioning run: one step after another until the unload tells it to
// stop, then its end as every run ends.
DWORD WINAPI ProvisionStandIn(LPVOID pvRil) {
  CMyRil* pRil = static_cast<CMyRil*>(pvRil);
  while (!pRil->IsStopping()) Sleep(kProvisionStepMs);
  pRil->EndRun(&pRil->m_hProvisionThread);
  return 0;
}

class Unload : public PassTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  Unload() : PassTest(seeds::Seeded(GetParam())) {}
  void TearDown() override {
    PassTest::TearDown();
    seeds::NoteDigest(dev_);
  }

  // The home-only notice: up for a while, then it looks whether the client's command
  // objects are still whole (their events open) as the reply's handling goes on with them.
  static void ShowNotice(LPVOID pvTest) {
    Unload* test = static_cast<Unload*>(pvTest);
    Sleep(kNoticeMs);
    const CMyRil& r = *test->unloading_;
    const HAL_CRILCmd* const commands[] = {&r.m_cmdSendMsg,           &r.m_cmdSendMsgRetry, &r.m_cmdGetSystemTime,
                                           &r.m_cmdGetEquipmentState, &r.m_cmdGetAKey,      &r.m_cmdGetRoamingMode};
    test->whole_after_notice_ = true;
    for (const HAL_CRILCmd* c : commands)
      if (c->GetEvent() == nullptr) test->whole_after_notice_ = false;
    ++test->shown_;
  }

  // The user's switch that has each registration ask for the network time.
  static void SetUserSyncSystemTime() {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\TalvorinFunction\\CDMA", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    ASSERT_EQ(RegSetValueExW(h, u"SyncSystemTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }

  CMyRil* unloading_ = nullptr;
  int shown_ = 0;
  bool whole_after_notice_ = false;
};

TEST_P(Unload, WaitsForTheCallbacksAndTheRunsBeforeTheCommandsGo) {
  SetRadioState(0, 0);
  SetUserSyncSystemTime();
  for (DWORD id = 1; id <= 3; ++id) Seed(id, kPermanent, 1, kNetworkNotReady);
  sim::Radio& radio = dev_.radio();
  ASSERT_TRUE(radio.SetLatency(RadioRequest::Send, kSendLatencyMs));
  // Due after the time reply the registration asks for, so handled once that is done.
  ASSERT_TRUE(radio.SetLatency(RadioRequest::Roaming, 1));
  radio.SetRoamingMode(1, 3);

  // The only client: the fixture's would handle the registration too.
  ril_.Deinitialize();
  CMyRil* unloading = unloading_ = new CMyRil;
  unloading->SetHomeOnlyNotice(ShowNotice, this);
  ASSERT_EQ(unloading->Initialize(HAL_CRIL::kAllClasses), S_OK);
  const size_t registrations = radio.Registrations().size();
  unloading->m_hProvisionThread = CreateThread(nullptr, 0, ProvisionStandIn, unloading, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(unloading->m_hProvisionThread, nullptr);
  ResumeThread(unloading->m_hProvisionThread);
  radio.NotifyRegistration(RIL_REGSTAT_HOME);
  ASSERT_GE(unloading->m_cmdGetRoamingMode.Execute(0), 0);
  dev_.Advance(kUnloadAtMs);
  ASSERT_NE(unloading->m_hRetryThread, nullptr) << "the registration started the pass";
  ASSERT_EQ(radio.RequestCount(RadioRequest::Time), 1u);
  ASSERT_EQ(dev_.trace().Count("kernel", "clock.set"), 2u) << "the time reply was handled";
  ASSERT_EQ(shown_, 0) << "the notice is up";
  ASSERT_EQ(Sent().size(), 1u) << "the pass waits for its first send's answer";

  auto runs_alive = [this] {
    return dev_.kernel()
        .ThreadsStartedIn([](const void* p) {
          return StartedAt(p, reinterpret_cast<const void*>(&CMyRil::RetryPassThread)) ||
                 StartedAt(p, reinterpret_cast<const void*>(&ProvisionStandIn));
        })
        .size();
  };
  size_t alive_after = 99;
  uint64_t unloaded_at = 0;
  bool unloaded = false;
  Worker([&] {
    delete unloading;
    alive_after = runs_alive();
    unloaded_at = dev_.kernel().NowMs();
    unloaded = true;
  });
  ASSERT_TRUE(dev_.RunUntil([&] { return unloaded; }, CMyRil::kRunStopWaitMs * 2));

  EXPECT_EQ(alive_after, 0u) << "no run is left in the library's code";
  EXPECT_EQ(shown_, 1);
  EXPECT_TRUE(whole_after_notice_) << "the command objects outlive every callback";
  EXPECT_GE(unloaded_at, kNoticeAtMs + kNoticeMs) << "the unload waited for the reply's handling";
  EXPECT_LT(unloaded_at, kUnloadAtMs + CMyRil::kRunStopWaitMs) << "the runs ended when told, not at the bound";
  EXPECT_LT(unloaded_at, kUnloadAtMs + CSmsRetry::kSendTimeoutMs) << "the pass's wait was cut short";
  EXPECT_EQ(radio.Registrations().size(), registrations - 1);
  EXPECT_EQ(Sent().size(), 1u) << "the pass stopped at its next record";
  EXPECT_EQ(Records().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Unload, ::testing::ValuesIn(seeds::Range(1, 40)));

}  // namespace
}  // namespace passtest
