// The loaded service in one simulated handset per fuzz process: booted once, through the
// services host, as the device program boots it, then re-used by every input.
//
// How to use it (from LLVMFuzzerTestOneInput, on the fuzzer's thread, which drives the device):
//  1) fuzz::BootedService& b = fuzz::Booted();   // the first call powers on and starts up
//  2) act on b.dev() (the radio, the registry), or b.AsClient(job) for a client's call;
//     b.Settle() lets the service's threads answer.
//  3) RenewEvery(N) at the end of an input: a fresh device after every N inputs.
// The device powers off at the process's exit, so the sanitizers see it end cleanly.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "built_modules.h"
#include "device.h"
#include "fuzz_util.h"
#include "session.h"

namespace fuzz {

class BootedService {
 public:
  // Past the start-up's pause (InitDelay, 5 s by default) and its first radio exchanges.
  static constexpr uint64_t kStartUpMs = 8000;
  // A client's call that has not returned in this much virtual time is a hang.
  static constexpr uint64_t kCallLimitMs = 120000;

  BootedService() : session_(NullStream(), QuietWithBuiltModules()) {
    session_.Boot(true);
    session_.dev().Advance(kStartUpMs);
    if (!session_.ServiceLoaded()) Broken("the service did not start");
  }
  ~BootedService() { CloseClient(); }

  sim::Device& dev() { return session_.dev(); }
  scenario::Session& session() { return session_; }
  // For the targets that start the service on each input of their own.
  void StopService() {
    std::string error;
    if (session_.ServiceLoaded() &&
        session_.host().Stop(scenario::kServiceName, &error) != host::StopResult::Stopped)
      Broken("the service did not stop");
  }
  void Settle() { session_.dev().Settle(); }

  // Runs job on a client's thread of its own, which holds the service open (AP10:), and
  // lets the device run until the job returned. A call that never returns is a finding.
  void AsClient(const std::function<void(HANDLE service)>& job) {
    bool done = false;
    HANDLE thread = dev().Spawn("client", [&] {
      if (client_ == INVALID_HANDLE_VALUE)
        client_ = CreateFileW(TEXT("AP10:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (client_ == INVALID_HANDLE_VALUE) Broken("the service's device name does not open");
      job(client_);
      done = true;
      return DWORD{0};
    });
    if (!dev().RunUntil([&] { return done; }, kCallLimitMs)) Broken("a client's call did not return");
    dev().Settle();
    CloseHandle(thread);
  }

 private:
  void CloseClient() {
    if (client_ == INVALID_HANDLE_VALUE) return;
    HANDLE h = client_;
    client_ = INVALID_HANDLE_VALUE;
    HANDLE thread = dev().Spawn("client", [h] { return DWORD(CloseHandle(h)); });
    dev().Settle();
    CloseHandle(thread);
  }

  scenario::Session session_;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

inline BootedService*& BootedSlot() {
  static BootedService* booted = nullptr;
  return booted;
}

inline void PowerOffAtExit() {
  delete BootedSlot();
  BootedSlot() = nullptr;
}

inline BootedService& Booted() {
  if (BootedSlot() == nullptr) {
    BootedSlot() = new BootedService();
    // Registered after each device is up (exit runs the last registered first): the
    // device powers off before the statics of the sim and of the module it loaded go.
    std::atexit(PowerOffAtExit);
  }
  return *BootedSlot();
}

// A new device for the inputs after every `inputs`: a device keeps its trace, and a
// target that starts the service per input would grow it without end.
inline void RenewEvery(int inputs) {
  static int count = 0;
  if (++count % inputs != 0) return;
  delete BootedSlot();
  BootedSlot() = nullptr;
}

}  // namespace fuzz
