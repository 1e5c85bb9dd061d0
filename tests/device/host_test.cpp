// The services host: registration, load and Init, clients through the device name,
// the unload query, unload and load again.
#include <gtest/gtest.h>

#include <string>

#include "device.h"
#include "services_host.h"

namespace {

struct FakeState {
  DWORD attaches, detaches, inits, deinits, opens, closes, reads, writes, seeks, ioctls;
  DWORD keep, max_opens, open_now;
  DWORD_PTR last_context;
};

constexpr char kRegistration[] =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\Services\\Fake]\n"
    "\"Dll\"=\"FakeService.dll\"\n"
    "\"Prefix\"=\"TST\"\n"
    "\"Index\"=dword:00000003\n";

sim::DeviceOptions Options() {
  sim::DeviceOptions o;
  o.default_registry = kRegistration;
  o.rom_files.push_back({u"\\Windows\\FakeService.dll", FAKE_SERVICE_MODULE});
  return o;
}

class Host : public ::testing::Test {
 protected:
  Host() : dev_(Options()), host_(dev_) {}

  void Start() {
    std::string error;
    ASSERT_TRUE(host_.Start(u"Fake", &error)) << error;
  }
  // The module's own counters, through a reference of our own to the loaded module.
  FakeState* State() {
    HMODULE m = LoadLibraryW(TEXT("FakeService.dll"));
    auto fn = reinterpret_cast<FakeState* (*)()>(reinterpret_cast<void*>(GetProcAddressW(m, TEXT("Fake_State"))));
    FreeLibrary(m);
    return fn ? fn() : nullptr;
  }
  // A client program's call, on a thread of its own, as clients make them.
  template <class F>
  void AsClient(F f) {
    HANDLE t = dev_.Spawn("client", [&] {
      f();
      return DWORD{0};
    });
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }

  sim::Device dev_;
  host::ServicesHost host_;
};

TEST_F(Host, StartLoadsAttachesAndInitsOnceUnderItsDeviceName) {
  Start();
  EXPECT_TRUE(host_.Loaded(u"fake"));  // names without case
  EXPECT_EQ(host_.DeviceName(u"Fake"), u"TST3:");
  FakeState* s = State();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->attaches, 1u);
  EXPECT_EQ(s->inits, 1u);
  EXPECT_EQ(dev_.trace().Count("host", "service.start"), 1u);
  std::string error;
  EXPECT_FALSE(host_.Start(u"Fake", &error));
  EXPECT_EQ(State()->inits, 1u);
}

TEST_F(Host, ClientCallsLandInTheEntryPoints) {
  Start();
  AsClient([&] {
    HANDLE h = CreateFileW(TEXT("tst3:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE buf[4] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[3], 'r');
    EXPECT_TRUE(WriteFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 2u);  // what the service says it took
    BYTE in[3] = {1, 2, 3}, out[3] = {};
    EXPECT_TRUE(DeviceIoControl(h, 0x100, in, 3, out, 3, nullptr, nullptr));
    EXPECT_EQ(out[2], 3);
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(h, 0x200, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));  // the service's own error
    EXPECT_TRUE(CloseHandle(h));
  });
  FakeState* s = State();
  EXPECT_EQ(s->opens, 1u);
  EXPECT_EQ(s->reads, 1u);
  EXPECT_EQ(s->writes, 1u);
  EXPECT_EQ(s->ioctls, 2u);
  EXPECT_EQ(s->closes, 1u);
  EXPECT_EQ(s->open_now, 0u);
}

TEST_F(Host, AnOpenTheServiceRefusesAndAnUnknownDeviceFail) {
  Start();
  AsClient([&] {
    HANDLE a = CreateFileW(TEXT("TST3:"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE b = CreateFileW(TEXT("TST3:"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(TEXT("TST3:"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 110u);  // ERROR_OPEN_FAILED
    EXPECT_EQ(CreateFileW(TEXT("TST4:"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  });
}

TEST_F(Host, StopAsksTheUnloadQueryAndUnloadsOnlyWhenAllowed) {
  Start();
  State()->keep = 1;
  std::string error;
  EXPECT_EQ(host_.Stop(u"Fake", &error), host::StopResult::Refused);
  EXPECT_TRUE(host_.Loaded(u"Fake"));
  EXPECT_EQ(State()->deinits, 0u);
  EXPECT_EQ(dev_.trace().Count("host", "service.refused"), 1u);

  State()->keep = 0;
  EXPECT_EQ(host_.Stop(u"Fake", &error), host::StopResult::Stopped);
  EXPECT_FALSE(host_.Loaded(u"Fake"));
  EXPECT_EQ(dev_.trace().Count("loader", "module.unload"), 1u);
  EXPECT_EQ(host_.Stop(u"Fake", &error), host::StopResult::NotLoaded);
}

TEST_F(Host, AHandleThatOutlivesTheUnloadFailsCleanly) {
  Start();
  HANDLE h = nullptr;
  AsClient([&] { h = CreateFileW(TEXT("TST3:"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); });
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string error;
  ASSERT_EQ(host_.Stop(u"Fake", &error), host::StopResult::Stopped);
  AsClient([&] {
    BYTE buf[2];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeviceIoControl(h, 0x100, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(CreateFileW(TEXT("TST3:"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  });
}

TEST_F(Host, LoadStopAndLoadAgainStartsFromFreshGlobals) {
  Start();
  State()->max_opens = 7;
  std::string error;
  ASSERT_EQ(host_.Stop(u"Fake", &error), host::StopResult::Stopped);
  Start();
  EXPECT_EQ(State()->inits, 1u);
  EXPECT_EQ(State()->max_opens, 2u);
}

TEST(HostRegistration, AMissingOrIncompleteRegistrationIsAReadableError) {
  struct Case {
    const char* reg;
    const char* expect;
  } cases[] = {
      {"", "no registration under HKLM\\Services\\Fake"},
      {"[HKEY_LOCAL_MACHINE\\Services\\Fake]\n\"Dll\"=\"FakeService.dll\"\n", "three-letter \"Prefix\""},
      {"[HKEY_LOCAL_MACHINE\\Services\\Fake]\n\"Dll\"=\"Missing.dll\"\n\"Prefix\"=\"TST\"\n", "cannot load Missing.dll"},
      {"[HKEY_LOCAL_MACHINE\\Services\\Fake]\n\"Dll\"=\"FakeService.dll\"\n\"Prefix\"=\"XYZ\"\n", "lacks a XYZ_"},
  };
  for (const auto& c : cases) {
    sim::DeviceOptions o = Options();
    o.default_registry = std::string("Windows Registry Editor Version 5.00\n\n") + c.reg;
    sim::Device dev(o);
    host::ServicesHost host(dev);
    std::string error;
    EXPECT_FALSE(host.Start(u"Fake", &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    EXPECT_FALSE(host.Loaded(u"Fake"));
  }
}

}  // namespace
