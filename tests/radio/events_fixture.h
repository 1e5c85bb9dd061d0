// The phone event logic on a handset: the radio client linked to a service whose settings
// come from the registry and to the network notices set up on the service window's
// thread (net_fixture.h), registered with the device's simulated radio. Its two kinds of
// run are counted, and each can be held at its start to show what happens while one runs.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "hal_ril.h"
#include "myril.h"
#include "net_fixture.h"
#include "ril_fixture.h"
#include "radio/radio.h"

namespace eventstest {

using sim::RadioRequest;

inline const char16_t kUserCdmaKey[] = u"ControlPanel\\TalvorinFunction\\CDMA";
inline const char16_t kNvItemKey[] = u"Software\\VYX\\NV_Item";

constexpr DWORD kUnregistered = 1;
constexpr DWORD kHome = 2;
constexpr DWORD kRoaming = 5;

// The client, with its runs counted and, while a gate is closed, held at their start.
class CountedRil : public CMyRil {
 public:
  void RunRetryPass() override {
    ++passes;
    if (pass_gate != nullptr) WaitForSingleObject(pass_gate, INFINITE);
    CMyRil::RunRetryPass();
  }
  void RunProvisioning() override {
    ++runs;
    if (run_gate != nullptr) WaitForSingleObject(run_gate, INFINITE);
    CMyRil::RunProvisioning();
  }

  int passes = 0;
  int runs = 0;
  HANDLE pass_gate = nullptr;  // manual-reset events, made by the test
  HANDLE run_gate = nullptr;
};

class EventsTest : public nettest::NetNoticeTest {
 protected:
  explicit EventsTest(sim::DeviceOptions options = {}) : NetNoticeTest(std::move(options)) {}

  void SetUp() override {
    NetNoticeTest::SetUp();
    if (HasFatalFailure()) return;
    ril_.SetLinks(&service_, &mip_, &fade_);
  }
  void TearDown() override {
    for (HANDLE gate : {ril_.pass_gate, ril_.run_gate})
      if (gate != nullptr) SetEvent(gate);
    dev_.Settle();
    EXPECT_EQ(ril_.m_hRetryThread, nullptr) << "a registration-time pass is still running";
    EXPECT_EQ(ril_.m_hProvisionThread, nullptr) << "a provisioning run is still running";
    for (HANDLE gate : {ril_.pass_gate, ril_.run_gate})
      if (gate != nullptr) CloseHandle(gate);
    NetNoticeTest::TearDown();
  }

  // Settings (Services\Talvorin) are read here; the client then registers with the radio.
  void Start(bool setup_notices = true) {
    StartService(setup_notices);
    if (HasFatalFailure()) return;
    ASSERT_EQ(ril_.Initialize(HAL_CRIL::kAllClasses), S_OK);
    dev_.Settle();
  }

  // The user's "SyncSystemTime", under HKEY_CURRENT_USER; nullopt removes the key.
  void SetSyncSystemTime(std::optional<std::pair<DWORD, std::string>> value) {
    if (!value) {
      RegDeleteKeyW(HKEY_CURRENT_USER, kUserCdmaKey);
      return;
    }
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kUserCdmaKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(h, u"SyncSystemTime", 0, value->first, reinterpret_cast<const BYTE*>(value->second.data()),
                             static_cast<DWORD>(value->second.size())),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }
  void SyncOn() { SetSyncSystemTime(std::make_pair(DWORD{REG_DWORD}, nettest::DwordBytes(1))); }

  // Closes a gate: runs of that kind that start from now on wait until Open.
  void Hold(HANDLE* gate) {
    *gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(*gate, nullptr);
  }
  void Open(HANDLE gate) {
    SetEvent(gate);
    dev_.Settle();
  }

  // ---- what the radio reports, each delivered before it returns
  void Register(DWORD status) {
    dev_.radio().NotifyRegistration(status);
    dev_.Settle();
  }
  void Equipment(DWORD state, DWORD params = RIL_PARAM_EQUIPMENTSTATE_EQSTATE) {
    dev_.radio().NotifyEquipment(state, params);
    dev_.Settle();
  }
  void Notify(DWORD code, std::initializer_list<DWORD> values) {
    std::string error;
    ASSERT_TRUE(dev_.radio().Notify(code, riltest::U32s(values), &error)) << error;
    dev_.Settle();
  }

  size_t TimeRequests() { return dev_.radio().RequestCount(RadioRequest::Time); }
  DWORD PhoneStatus() { return service_.GetStatus(1); }

  CountedRil ril_;
};

}  // namespace eventstest
