// Talvorin.dll installed in a device's \Windows and loaded as the services host loads
// it, its entry points called straight from the test.
#pragma once

#include <windows.h>

#include <string>

#include "service_fixture.h"

namespace svctest {

inline sim::DeviceOptions WithService(sim::DeviceOptions options = {}) {
  options.rom_files.push_back({u"\\Windows\\Talvorin.dll", TALVORIN_SERVICE_MODULE});
  return options;
}

// The library's exports, found by name.
struct ServiceModule {
  HMODULE module = nullptr;
  DWORD (*Init)(DWORD dwData) = nullptr;
  BOOL (*Deinit)(DWORD dwData) = nullptr;
  DWORD_PTR (*Open)(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode) = nullptr;
  BOOL (*Close)(DWORD_PTR dwHandle) = nullptr;
  DWORD (*Read)(DWORD_PTR dwHandle, LPVOID pBuf, DWORD dwLen) = nullptr;
  DWORD (*Write)(DWORD_PTR dwHandle, LPCVOID pInBuf, DWORD dwInLen) = nullptr;
  DWORD (*Seek)(DWORD_PTR dwHandle, LONG lPos, DWORD dwType) = nullptr;
  BOOL (*IOControl)
  (DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
   PDWORD pdwActualOut) = nullptr;
};

class ModuleTest : public DeviceTest {
 protected:
  explicit ModuleTest(sim::DeviceOptions options = {}) : DeviceTest(WithService(std::move(options))) {}
  ~ModuleTest() {
    if (awake_ != nullptr) CloseHandle(awake_);
  }

  // The device's own component signals "All_Awake"; the start-up waits for it. A test
  // that holds it back clears awake_at_load_ and calls SignalAwake itself.
  void SignalAwake() {
    if (awake_ == nullptr) awake_ = CreateEventW(nullptr, TRUE, FALSE, TEXT("All_Awake"));
    ASSERT_NE(awake_, nullptr) << GetLastError();
    SetEvent(awake_);
  }

  // Loads the library (its globals are constructed, then process attach).
  void Load() {
    if (awake_at_load_) SignalAwake();
    svc_ = ServiceModule();
    svc_.module = LoadLibraryW(u"Talvorin.dll");
    ASSERT_NE(svc_.module, nullptr) << GetLastError();
    Find(u"AP1_Init", &svc_.Init);
    Find(u"AP1_Deinit", &svc_.Deinit);
    Find(u"AP1_Open", &svc_.Open);
    Find(u"AP1_Close", &svc_.Close);
    Find(u"AP1_Read", &svc_.Read);
    Find(u"AP1_Write", &svc_.Write);
    Find(u"AP1_Seek", &svc_.Seek);
    Find(u"AP1_IOControl", &svc_.IOControl);
  }
  // Loads and starts the service, and lets its initialisation thread run as far as it can now.
  void Start() {
    Load();
    if (HasFatalFailure()) return;
    EXPECT_EQ(svc_.Init(0), 1u);
    dev_.Settle();
  }
  void Free() {
    ASSERT_TRUE(FreeLibrary(svc_.module));
    svc_ = ServiceModule();
  }

  ServiceModule svc_;
  bool awake_at_load_ = true;

 private:
  HANDLE awake_ = nullptr;
  template <class Fn>
  void Find(const char16_t* name, Fn* fn) {
    FARPROC p = GetProcAddressW(svc_.module, name);
    ASSERT_NE(p, nullptr) << sim::ToUtf8(name);
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
  }
};

}  // namespace svctest
