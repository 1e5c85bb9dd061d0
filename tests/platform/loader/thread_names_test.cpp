// Threads named by the procedure they run: a module's own functions through its symbol
// table, the host's exports through the host's loader, anything else by its number.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "as_proc.h"
#include "device.h"
#include "loader/functions.h"
#include "loader/loader.h"

namespace {

// Neither a module's nor exported by the host program.
DWORD WINAPI TestsOwnProc(LPVOID) { return 0; }

class ThreadNames : public ::testing::Test {
 protected:
  static sim::DeviceOptions Options() {
    sim::DeviceOptions options;
    options.rom_files.push_back({u"\\Windows\\TestModule.dll", TALVORIN_TEST_MODULE});
    return options;
  }

  // The name the kernel gave the latest thread, and its number, from its start line.
  std::string LatestName(std::string* id = nullptr) {
    auto starts = dev_.trace().Find("kernel", "thread.start");
    if (starts.empty()) return "(no thread started)";
    if (id) *id = *starts.back()->Field("thread");
    return *starts.back()->Field("name");
  }
  HMODULE LoadTestModule() {
    HMODULE m = LoadLibraryW(u"TestModule.dll");
    EXPECT_NE(m, nullptr);
    return m;
  }

  sim::Device dev_{Options()};
};

TEST_F(ThreadNames, AModulesThreadIsNamedByItsFileAndTheFunctionItRunsExportedOrNot) {
  HMODULE m = LoadTestModule();
  HANDLE worker = As<HANDLE (*)()>(GetProcAddressW(m, u"StartQuickWorker"))();
  ASSERT_NE(worker, nullptr);
  std::string id;
  EXPECT_EQ(LatestName(&id), "TestModule.dll QuickWorker");
  const std::string line = "thread " + id + " \"TestModule.dll QuickWorker\" starts";
  EXPECT_NE(dev_.trace().Text().find(line), std::string::npos) << dev_.trace().Text();
  HANDLE lingering = As<HANDLE (*)()>(GetProcAddressW(m, u"StartLingeringThread"))();
  ASSERT_NE(lingering, nullptr);
  // A lambda's local symbol, as the compiler spells it ("{lambda#1}", "$_0::__invoke").
  EXPECT_THAT(LatestName(), testing::StartsWith("TestModule.dll StartLingeringThread::"));
  CloseHandle(worker);
  CloseHandle(lingering);
  FreeLibrary(m);
}

TEST_F(ThreadNames, AHostExportIsNamedByItsSymbolAndAnythingElseByItsNumber) {
  DWORD id = 0;
  HANDLE own = CreateThread(nullptr, 0, TestsOwnProc, nullptr, 0, &id);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(LatestName(), "thread " + std::to_string(id));
  // Never run: only its address is asked about.
  HANDLE host =
      CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(&GetTickCount)),
                   nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(LatestName(), "GetTickCount");
  EXPECT_TRUE(TerminateThread(host, 0));
  CloseHandle(own);
  CloseHandle(host);
}

TEST_F(ThreadNames, AFunctionOfAModuleNoLongerLoadedIsNotNamedByIt) {
  HMODULE m = LoadTestModule();
  FARPROC start = GetProcAddressW(m, u"StartQuickWorker");
  ASSERT_NE(start, nullptr);
  const void* address = reinterpret_cast<const void*>(start);
  EXPECT_EQ(dev_.loader().FunctionAt(address), "TestModule.dll StartQuickWorker");
  EXPECT_EQ(dev_.loader().FunctionAt(static_cast<const char*>(address) + 1), "TestModule.dll StartQuickWorker");
  ASSERT_TRUE(FreeLibrary(m));
  EXPECT_EQ(dev_.loader().FunctionAt(address), "");
}

TEST(FunctionTable, AFileThatIsNoElfObjectHasNoFunctions) {
  const std::string path = testing::TempDir() + "/not-elf-" + std::to_string(getpid()) + ".dll";
  std::ofstream(path) << std::string(1, 0x7f) + "ELF but not really";
  EXPECT_TRUE(sim::FunctionTable::Read(path).empty());
  EXPECT_TRUE(sim::FunctionTable::Read(path + ".missing").empty());
  std::filesystem::remove(path);
  EXPECT_FALSE(sim::FunctionTable::Read(TALVORIN_TEST_MODULE).empty());
}

TEST(ReadableFunctionName, ShowsTheFunctionAsWrittenWhateverTheCompilerMadeOfIt) {
  const struct {
    const char* symbol;
    const char* shown;
  } cases[] = {
      {"_ZN14HAL_CServiceEx14InitThreadProcEPv", "HAL_CServiceEx::InitThreadProc"},
      {"_ZN6CMyRil15RetryPassThreadEPv.constprop.0", "CMyRil::RetryPassThread"},
      {"_ZN6CMyRil15RetryPassThreadEPv.isra.0", "CMyRil::RetryPassThread"},
      {"_ZN6CMyRil15RetryPassThreadEPv.part.0.cold", "CMyRil::RetryPassThread"},
      {"_ZN12_GLOBAL__N_110ReadStatusEP6HKEY__", "ReadStatus"},
      {"_ZNK3Foo3barEv", "Foo::bar"},
      {"_ZN3FooclEv", "Foo::operator()"},
      {"_ZZ20StartLingeringThreadENUlPvE_4_FUNES_", "StartLingeringThread::{lambda#1}"},
      {"_ZZN3Foo3runEvENKUlPvE_clES0_", "Foo::run()::{lambda#1}"},
      {"DllMain", "DllMain"},
      {"main.cold", "main"},
      {"_Znot_a_mangled_name", "_Znot_a_mangled_name"},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::ReadableFunctionName(c.symbol), c.shown) << c.symbol;
}

}  // namespace
