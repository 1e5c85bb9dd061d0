// A handset for the radio client's tests: a device with its simulated radio, a radio
// client that records its hooks, and a thread on which a command waits for its result the
// way a service thread would.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device.h"
#include "hal_ril.h"
#include "myril.h"
#include "radio/radio.h"
#include "util/utf.h"

namespace riltest {

using sim::RadioRequest;

// Little-endian 32-bit values as bytes.
inline std::vector<uint8_t> U32s(std::initializer_list<DWORD> values) {
  std::vector<uint8_t> out;
  for (DWORD v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

inline std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

// One call a client or command saw.
struct Seen {
  std::string what;
  DWORD value = 0;  // a value handler's value, a result's code
  HRESULT id = 0;   // a result's command id
  std::vector<uint8_t> data;
  DWORD size = 0;
};

// The service's client, with the hooks that see every result and the equipment state.
class WatchedRil : public CMyRil {
 public:
  // Its own members go before CMyRil's destructor deinitialises: a callback still
  // running would reach them.
  ~WatchedRil() override {
    if (GetHandle() != nullptr) Deinitialize();
  }

  void OnCommandResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData) override {
    seen.push_back({"OnCommandResult", dwCode, hrCmdID, Bytes(lpData, cbData), cbData});
  }
  void OnEquipmentStateChanged(const void* lpData, DWORD cbData) override {
    seen.push_back({"OnEquipmentStateChanged", 0, 0, Bytes(lpData, cbData), cbData});
  }
  void OnRegStatusChanged(DWORD dwStatus, DWORD cbData) override {
    seen.push_back({"OnRegStatusChanged", dwStatus, 0, {}, cbData});
    if (on_registration) on_registration(dwStatus);
  }

  std::vector<Seen> Results() const {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.what == "OnCommandResult") out.push_back(s);
    return out;
  }

  std::vector<Seen> seen;
  std::function<void(DWORD)> on_registration;
};

class RilTest : public ::testing::Test {
 protected:
  explicit RilTest(sim::DeviceOptions options = {}) : dev_(std::move(options)), radio_(dev_.radio()) {}

  uint64_t Now() { return dev_.kernel().NowMs(); }

  // Runs fn on a new sim thread, as a service thread would; Finished() once it returned.
  void OnThread(std::function<HRESULT()> fn) {
    finished_ = false;
    HANDLE h = dev_.Spawn("issuer", [this, fn] {
      returned_ = fn();
      finished_ = true;
      return DWORD{0};
    });
    CloseHandle(h);
  }
  bool Finished() const { return finished_; }
  HRESULT Returned() const { return returned_; }

  // Whether the command's event is signalled now (an auto-reset event: the look consumes it).
  static bool Signalled(const HAL_CRILCmd& cmd) { return WaitForSingleObject(cmd.GetEvent(), 0) == WAIT_OBJECT_0; }

  size_t ClockSets() { return dev_.trace().Count("kernel", "clock.set"); }

  sim::Device dev_;
  sim::Radio& radio_;

 private:
  bool finished_ = false;
  HRESULT returned_ = 0;
};

}  // namespace riltest
