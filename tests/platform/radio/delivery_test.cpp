// The radio's callback threads: order and latency in virtual time, class filtering,
// deinitialization, many registrations, teardown and seeds.
#include <gmock/gmock.h>

#include <set>

#include "radio_fixture.h"

namespace radio_test {
namespace {

using ::testing::ElementsAre;

TEST(RadioDelivery, ResultsAndNotificationsArriveInTheOrderTheyFallDueOnTheCallbackThread) {
  Handset hs;
  Radio& radio = hs.radio;
  ASSERT_TRUE(radio.SetLatency(RadioRequest::Send, 200));
  ASSERT_TRUE(radio.SetLatency(RadioRequest::Time, 50));
  Client client;
  ASSERT_EQ(client.Register(), S_OK);
  ASSERT_NE(client.h, nullptr);

  RILMESSAGE msg{};
  const HRESULT send = RIL_SendMsg(client.h, &msg, 0);
  const HRESULT time = RIL_GetSystemTime(client.h);
  const HRESULT equip = RIL_GetEquipmentState(client.h);  // latency 0
  radio.NotifyRegistration(RIL_REGSTAT_HOME);
  EXPECT_GE(send, 0);
  EXPECT_GT(time, send);
  EXPECT_GT(equip, time);
  EXPECT_TRUE(client.seen.empty()) << "nothing is delivered before the callback thread runs";

  hs.dev.Advance(1000);
  ASSERT_EQ(client.seen.size(), 4u);
  // Equal due times keep the order they were made in; later due times come later.
  EXPECT_EQ(client.seen[0].id, equip);
  EXPECT_EQ(client.seen[0].tick, 0u);
  EXPECT_FALSE(client.seen[1].result);
  EXPECT_EQ(client.seen[1].code, static_cast<DWORD>(RIL_NOTIFY_REGSTATUSCHANGED));
  EXPECT_EQ(client.seen[1].data, U32s({RIL_REGSTAT_HOME}));
  EXPECT_EQ(client.seen[1].tick, 0u);
  EXPECT_EQ(client.seen[2].id, time);
  EXPECT_EQ(client.seen[2].tick, 50u);
  EXPECT_EQ(client.seen[3].id, send);
  EXPECT_EQ(client.seen[3].tick, 200u);
  EXPECT_EQ(client.seen[3].code, static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_TRUE(client.seen[3].data_null) << "a send's reply carries no data";

  std::set<DWORD> threads;
  for (const auto& s : client.seen) threads.insert(s.thread);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), GetCurrentThreadId());

  EXPECT_THAT(RadioLines(hs.dev),
              ElementsAre("initialize registration=1 classes=0x80FF0000", "request send id=1", "request time id=2",
                          "request equipment id=3", "notify 0x00040001 registration home",
                          "reply id=3 result=1 size=20", "reply id=2 result=1 size=16", "reply id=1 result=1"));
  const auto* reply = hs.dev.trace().Find("radio", "reply").back();
  EXPECT_EQ(reply->tick_ms, 200u);
  EXPECT_EQ(*reply->Field("id"), "1");
  EXPECT_EQ(*reply->Field("kind"), "send");
}

TEST(RadioDelivery, ALatencyOfZeroDeliversAsSoonAsTheCallbackThreadRuns) {
  Handset hs;
  Client client;
  ASSERT_EQ(client.Register(), S_OK);
  const HRESULT id = RIL_GetRoamingMode(client.h);
  EXPECT_TRUE(client.seen.empty());
  hs.dev.Settle();  // the clock does not move
  ASSERT_EQ(client.seen.size(), 1u);
  EXPECT_EQ(client.seen[0].id, id);
  EXPECT_EQ(client.seen[0].tick, 0u);
}

TEST(RadioDelivery, ANotificationLatencyDelaysNotificationsOnly) {
  Handset hs;
  ASSERT_TRUE(hs.radio.SetNotifyLatency(300));
  Client client;
  ASSERT_EQ(client.Register(), S_OK);
  hs.radio.NotifyPresence(RIL_RADIOPRESENCE_PRESENT);
  RIL_GetEquipmentState(client.h);
  hs.dev.Advance(299);
  ASSERT_EQ(client.seen.size(), 1u);
  EXPECT_TRUE(client.seen[0].result);
  hs.dev.Advance(1);
  ASSERT_EQ(client.seen.size(), 2u);
  EXPECT_EQ(client.seen[1].code, static_cast<DWORD>(RIL_NOTIFY_RADIOPRESENCECHANGED));
  EXPECT_EQ(client.seen[1].tick, 300u);
}

// ---------------------------------------------------------------- class filtering

struct FilterCase {
  DWORD classes;
  std::vector<DWORD> delivered;  // of kFilterCodes
};

const DWORD kFilterCodes[] = {0x00010001, 0x00040001, 0x00400002, 0x00800001, 0x800007E4, 0x00000005};

class RadioClassFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(RadioClassFilter, OnlyNotificationsOfRegisteredClassesAreDeliveredWhileResultsAlwaysAre) {
  Handset hs;
  Client client;
  ASSERT_EQ(client.Register(GetParam().classes), S_OK);
  for (DWORD code : kFilterCodes) ASSERT_TRUE(hs.radio.Notify(code, U32s({code})));
  const HRESULT id = RIL_GetRoamingMode(client.h);
  hs.dev.Settle();
  std::vector<DWORD> got;
  for (const auto& s : client.notifications()) {
    got.push_back(s.code);
    EXPECT_EQ(s.data, U32s({s.code}));
  }
  EXPECT_EQ(got, GetParam().delivered);
  ASSERT_EQ(client.results().size(), 1u);
  EXPECT_EQ(client.results()[0].id, id);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RadioClassFilter,
    ::testing::Values(FilterCase{0x80FF0000, {0x00010001, 0x00040001, 0x00400002, 0x00800001, 0x800007E4}},
                      FilterCase{RIL_NCLASS_ALL, {0x00010001, 0x00040001, 0x00400002, 0x00800001}},
                      FilterCase{RIL_NCLASS_NETWORK | RIL_NCLASS_RADIOSTATE, {0x00040001, 0x00800001}},
                      FilterCase{RIL_NCLASS_DEVSPECIFIC, {0x800007E4}}, FilterCase{0, {}}));

TEST(RadioDelivery, ANotificationNobodyAskedForIsTracedAsDeliveredToNone) {
  Handset hs;
  Client client;
  ASSERT_EQ(client.Register(RIL_NCLASS_NETWORK), S_OK);
  hs.radio.NotifyEquipment(RIL_EQSTATE_FULL);
  hs.dev.Settle();
  EXPECT_TRUE(client.seen.empty());
  const auto* e = hs.dev.trace().Find("radio", "notify").back();
  EXPECT_EQ(e->text, "notify 0x00800001 equipment full, delivered to none");
  EXPECT_EQ(*e->Field("delivered"), "0");
}

// ---------------------------------------------------------------- deinitialization

TEST(RadioDeinitialize, NothingIsDeliveredAfterItEvenWhatWasAlreadyQueued) {
  Handset hs;
  ASSERT_TRUE(hs.radio.SetLatency(RadioRequest::Send, 500));
  ASSERT_TRUE(hs.radio.SetNotifyLatency(100));
  Client client;
  ASSERT_EQ(client.Register(), S_OK);
  RILMESSAGE msg{};
  ASSERT_GE(RIL_SendMsg(client.h, &msg, 0), 0);
  hs.radio.NotifyRegistration(RIL_REGSTAT_ROAMING);
  hs.dev.Advance(50);
  EXPECT_EQ(RIL_Deinitialize(client.h), S_OK);
  hs.radio.NotifyRegistration(RIL_REGSTAT_HOME);
  hs.dev.Advance(10000);
  EXPECT_TRUE(client.seen.empty());
  EXPECT_EQ(hs.dev.trace().Find("radio", "deinit").back()->text, "deinitialize registration=1, 2 undelivered dropped");
  EXPECT_TRUE(hs.radio.Registrations().empty());
  // The callback thread has ended.
  ASSERT_EQ(hs.dev.trace().Count("kernel", "thread.exit"), 1u);
  EXPECT_NE(hs.dev.trace().Find("kernel", "thread.exit")[0]->text.find("radio callbacks 1"), std::string::npos);
  // The handle is dead: every call on it fails, a second deinitialize too.
  EXPECT_EQ(RIL_GetRoamingMode(client.h), E_HANDLE);
  DWORD presence = 7;
  EXPECT_EQ(RIL_GetRadioPresence(client.h, &presence), E_HANDLE);
  EXPECT_EQ(presence, 7u);
  EXPECT_EQ(RIL_Deinitialize(client.h), E_HANDLE);
}

TEST(RadioDeinitialize, OnAnotherThreadItWaitsForTheCallbackInProgress) {
  Handset hs;
  Client client;
  ASSERT_EQ(client.Register(), S_OK);
  client.during = [](const Seen&) { Sleep(300); };
  hs.radio.NotifyPresence(RIL_RADIOPRESENCE_PRESENT);
  hs.radio.NotifyRegistration(RIL_REGSTAT_HOME);  // queued behind the slow one
  hs.dev.Advance(100);
  ASSERT_EQ(client.seen.size(), 1u);
  DWORD returned_at = 0;
  hs.dev.Spawn("deinit", [&] {
    EXPECT_EQ(RIL_Deinitialize(client.h), S_OK);
    returned_at = GetTickCount();
    return DWORD{0};
  });
  hs.dev.Advance(1000);
  EXPECT_EQ(returned_at, 300u);
  EXPECT_EQ(client.seen.size(), 1u);
}

TEST(RadioDeinitialize, FromInsideACallbackItReturnsAtOnceAndTheRestIsDropped) {
  Handset hs;
  Client client;
  ASSERT_EQ(client.Register(), S_OK);
  HRESULT hr = E_FAIL;
  DWORD at = 99;
  client.during = [&](const Seen&) {
    hr = RIL_Deinitialize(client.h);
    at = GetTickCount();
  };
  hs.radio.NotifyRegistration(RIL_REGSTAT_HOME);
  hs.radio.NotifyRegistration(RIL_REGSTAT_ROAMING);
  hs.dev.Advance(1000);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(client.seen.size(), 1u);
  EXPECT_EQ(hs.dev.trace().Count("kernel", "thread.exit"), 1u);
}

// ---------------------------------------------------------------- many registrations

TEST(RadioRegistrations, EachHasItsOwnThreadIdsAndClassesAndOnlyOpenOnesHearNotifications) {
  Handset hs;
  constexpr int kClients = 12;
  std::vector<Client> clients(kClients);
  for (int i = 0; i < kClients; ++i)
    ASSERT_EQ(clients[i].Register(i % 3 == 0 ? RIL_NCLASS_DEVSPECIFIC : 0x80FF0000), S_OK);
  std::set<HRIL> handles;
  for (auto& c : clients) handles.insert(c.h);
  EXPECT_EQ(handles.size(), static_cast<size_t>(kClients));

  for (int i = 0; i < kClients; ++i) EXPECT_EQ(RIL_GetEquipmentState(clients[i].h), 1) << "ids count per registration";
  EXPECT_EQ(RIL_GetEquipmentState(clients[5].h), 2);
  for (int i = 0; i < kClients; i += 2) ASSERT_EQ(RIL_Deinitialize(clients[i].h), S_OK);
  hs.radio.NotifyRegistration(RIL_REGSTAT_HOME);
  hs.radio.Notify(0x800007D9, U32s({1}));
  hs.dev.Advance(10);

  std::set<DWORD> threads;
  for (int i = 0; i < kClients; ++i) {
    const Client& c = clients[i];
    const bool open = i % 2 == 1;
    SCOPED_TRACE("client " + std::to_string(i));
    // A closed one may have had its result before it closed; never a notification after.
    if (open) {
      EXPECT_EQ(c.results().size(), i == 5 ? 2u : 1u);
    }
    std::vector<DWORD> codes;
    for (const auto& s : c.notifications()) codes.push_back(s.code);
    const std::vector<DWORD> expected = !open        ? std::vector<DWORD>{}
                                        : i % 3 == 0 ? std::vector<DWORD>{0x800007D9}
                                                     : std::vector<DWORD>{RIL_NOTIFY_REGSTATUSCHANGED, 0x800007D9};
    EXPECT_EQ(codes, expected);
    for (const auto& s : c.seen) threads.insert(s.thread);
  }
  EXPECT_GE(threads.size(), static_cast<size_t>(kClients / 2));
  EXPECT_EQ(hs.radio.Registrations().size(), static_cast<size_t>(kClients / 2));
}

TEST(RadioRegistrations, AreBoundedAndASlotFreedByDeinitializeCanBeUsedAgain) {
  Handset hs;
  std::vector<HRIL> handles(Radio::kMaxRegistrations);
  for (auto& h : handles) ASSERT_EQ(RIL_Initialize(1, nullptr, nullptr, 0, 0, &h), S_OK);
  HRIL extra = reinterpret_cast<HRIL>(1);
  EXPECT_EQ(RIL_Initialize(1, nullptr, nullptr, 0, 0, &extra), E_OUTOFMEMORY);
  EXPECT_EQ(extra, nullptr);
  ASSERT_EQ(RIL_Deinitialize(handles[7]), S_OK);
  ASSERT_EQ(RIL_Initialize(1, nullptr, nullptr, 0, 0, &extra), S_OK);
  EXPECT_NE(extra, handles[7]) << "handle values are never reused";
  // With no callbacks at all, requests still work and are answered into the void.
  EXPECT_GE(RIL_GetSystemTime(extra), 0);
  hs.dev.Settle();
}

// ---------------------------------------------------------------- teardown

TEST(RadioTeardown, ADeviceWithWaitingAndBusyCallbackThreadsTearsDownCleanly) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    auto hs = std::make_unique<Handset>();
    Client idle, busy;
    ASSERT_EQ(idle.Register(RIL_NCLASS_NETWORK), S_OK);
    ASSERT_EQ(busy.Register(), S_OK);
    ASSERT_TRUE(hs->radio.SetLatency(RadioRequest::Time, Radio::kMaxLatencyMs));
    ASSERT_GE(RIL_GetSystemTime(idle.h), 0);  // its thread waits for a reply a day away
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    busy.during = [never](const Seen&) { WaitForSingleObject(never, INFINITE); };
    ASSERT_TRUE(hs->radio.Notify(0x800007D2, U32s({0})));
    hs->dev.Settle();
    ASSERT_EQ(busy.seen.size(), 1u) << "its thread is stuck inside the callback";
    if (variant == 1) hs->radio.Shutdown();  // as the device does before it stops its threads
    if (variant == 2) hs->owned.reset();     // a radio that goes before its device
    hs.reset();
    EXPECT_EQ(idle.seen.size(), 0u);
  }
}

TEST(RadioTeardown, AfterShutdownItsHandlesDeinitializeQuietlyAndNothingNewRegisters) {
  Handset hs;
  Client client;
  ASSERT_EQ(client.Register(), S_OK);
  hs.radio.NotifyRegistration(RIL_REGSTAT_HOME);
  hs.radio.Shutdown();
  hs.dev.Settle();
  EXPECT_TRUE(client.seen.empty());
  EXPECT_EQ(RIL_Deinitialize(client.h), S_OK);
  EXPECT_EQ(RIL_GetEquipmentState(client.h), E_HANDLE);
  Client late;
  EXPECT_EQ(late.Register(), E_FAIL);
  EXPECT_EQ(late.h, nullptr);
}

TEST(RadioTeardown, AModuleUnloadedWithoutDeinitializingLosesItsRegistrationInsteadOfCrashing) {
  DeviceOptions o;
  o.rom_files.push_back({u"\\Windows\\RadioCallbacks.dll", TALVORIN_RADIO_CALLBACKS});
  Handset hs(o);
  HMODULE module = LoadLibraryW(u"RadioCallbacks.dll");
  ASSERT_NE(module, nullptr);
  using Register = HRESULT (*)(int*, HRIL*);
  auto register_with_radio =
      reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddressW(module, u"RegisterWithRadio")));
  ASSERT_NE(register_with_radio, nullptr);
  int calls = 0;
  HRIL h = nullptr;
  ASSERT_EQ(register_with_radio(&calls, &h), S_OK);
  hs.radio.NotifyRegistration(RIL_REGSTAT_HOME);
  hs.dev.Settle();
  EXPECT_EQ(calls, 1);

  ASSERT_TRUE(FreeLibrary(module));
  hs.radio.NotifyRegistration(RIL_REGSTAT_ROAMING);
  hs.dev.Settle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(hs.dev.trace().Count("radio", "callback.lost"), 1u);
  EXPECT_TRUE(hs.radio.Registrations().empty());
  EXPECT_EQ(RIL_GetRoamingMode(h), E_HANDLE);
}

// ---------------------------------------------------------------- seeds

// A client thread that issues requests back to back while notifications come in.
std::string RunSeeded(uint64_t seed, std::vector<HRESULT>* ids, std::vector<HRESULT>* answered) {
  DeviceOptions o;
  o.seed = seed;
  Handset hs(o);
  Client client;
  EXPECT_EQ(client.Register(), S_OK);
  hs.dev.Spawn("client", [&] {
    RILMESSAGE msg{};
    const BYTE params[8] = {0xE6, 0x0B, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 30; ++i) {
      HRESULT id = 0;
      switch (i % 4) {
        case 0:
          id = RIL_SendMsg(client.h, &msg, 0);
          break;
        case 1:
          id = RIL_GetSystemTime(client.h);
          break;
        case 2:
          id = RIL_DevSpecific(client.h, params, sizeof params);
          break;
        default:
          id = RIL_GetRoamingMode(client.h);
          break;
      }
      ids->push_back(id);
      if (i % 7 == 0) Sleep(0);
    }
    return DWORD{0};
  });
  for (int i = 0; i < 5; ++i) hs.radio.NotifyRegistration(i % 2 ? RIL_REGSTAT_HOME : RIL_REGSTAT_ROAMING);
  hs.dev.Advance(100);
  for (const auto& s : client.results()) answered->push_back(s.id);
  return hs.dev.trace().Text();
}

TEST(RadioSeeds, WithLatencyZeroEveryRequestIsAnsweredOnceInOrderAndARunRepeatsExactly) {
  for (uint64_t seed : {1u, 2u, 3u, 17u, 4242u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<HRESULT> ids, answered;
    const std::string trace = RunSeeded(seed, &ids, &answered);
    ASSERT_EQ(ids.size(), 30u);
    EXPECT_EQ(answered, ids);
    std::vector<HRESULT> ids2, answered2;
    EXPECT_EQ(RunSeeded(seed, &ids2, &answered2), trace);
  }
}

}  // namespace
}  // namespace radio_test
