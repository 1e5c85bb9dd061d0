// Results that come at once (reply latency 0) under many thread interleavings: the layer
// call and the registration share the table's lock with the callback's lookup, so no
// result is lost before its id is registered and no wait runs into its time-out.
#include "ril_fixture.h"
#include "seeds.h"

namespace riltest {
namespace {

constexpr int kRounds = 6;        // requests per issuing thread
constexpr DWORD kWaitMs = 10000;  // what each issue waits at most
constexpr uint64_t kRunLimitMs = 60000;

class Race : public ::testing::TestWithParam<uint64_t> {};

TEST_P(Race, NoResultIsLostAndNoWaitHangs) {
  sim::DeviceOptions options;
  options.seed = GetParam();
  sim::Device dev(options);
  sim::Radio& radio = dev.radio();
  ASSERT_TRUE(radio.SetAKey("1234567890"));
  static const RILMESSAGE msg{};

  WatchedRil ril;
  ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  // As the phone-event logic does: a handler on the callback thread issues with time-out 0.
  ril.on_registration = [&ril](DWORD) { ril.m_cmdGetRoamingMode.Execute(0); };

  struct Issuer {
    const char* name;
    std::function<HRESULT()> issue;
    std::vector<HRESULT> results;
    bool done = false;
  };
  Issuer issuers[] = {
      {"send", [&] { return ril.m_cmdSendMsg.Execute(&msg, 0, kWaitMs); }, {}, false},
      {"send retry", [&] { return ril.m_cmdSendMsgRetry.Execute(&msg, 0, kWaitMs); }, {}, false},
      {"akey", [&] { return ril.m_cmdGetAKey.Issue(kWaitMs); }, {}, false},
      {"equipment", [&] { return ril.m_cmdGetEquipmentState.Execute(kWaitMs); }, {}, false},
  };
  for (Issuer& issuer : issuers) {
    CloseHandle(dev.Spawn(issuer.name, [&issuer] {
      for (int i = 0; i < kRounds; ++i) issuer.results.push_back(issuer.issue());
      issuer.done = true;
      return DWORD{0};
    }));
  }
  for (int i = 0; i < kRounds; ++i) radio.NotifyRegistration(i % 2 ? RIL_REGSTAT_HOME : RIL_REGSTAT_ROAMING);

  const bool all_done = dev.RunUntil(
      [&] {
        for (const Issuer& issuer : issuers)
          if (!issuer.done) return false;
        return true;
      },
      kRunLimitMs);
  ASSERT_TRUE(all_done);
  dev.Settle();
  EXPECT_EQ(dev.kernel().NowMs(), 0u) << "no wait ran into its time-out";
  seeds::NoteDigest(dev);
  for (const Issuer& issuer : issuers)
    EXPECT_EQ(issuer.results, std::vector<HRESULT>(kRounds, RIL_RESULT_OK)) << issuer.name;

  const size_t requests = radio.RequestCount(RadioRequest::Send) + radio.RequestCount(RadioRequest::DevSpecific) +
                          radio.RequestCount(RadioRequest::Equipment) + radio.RequestCount(RadioRequest::Roaming);
  EXPECT_EQ(requests, 4u * kRounds + kRounds);
  EXPECT_EQ(ril.Results().size(), requests);
  EXPECT_EQ(ril.m_cmdGetRoamingMode.GetResult(), static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 0u) << "every successful result unregistered its command";
}

INSTANTIATE_TEST_SUITE_P(Seeds, Race, ::testing::ValuesIn(seeds::Range(1, 200)));

}  // namespace
}  // namespace riltest
