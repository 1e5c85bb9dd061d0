// Modules: a real shared object loaded from the device's \Windows, its constructors,
// DllMain attach and detach in order, references, exports and the errors of each call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "as_proc.h"
#include "device.h"
#include "files/files.h"
#include "loader/loader.h"
#include "util/utf.h"

namespace {

namespace fs = std::filesystem;

using BumpFn = int (*)();
using ThreadFn = DWORD (*)();
using InstanceFn = HINSTANCE (*)();

// Loads a real shared object through a simulated device and checks the handles, errors, trace
// events and order of steps that come of it. WithModule places the same module file at each given
// device path, and the Modules fixture starts a device from those options. The Windows-style calls
// name no device, so one must be alive when they are made. Two witnesses tell what happened: the
// log file the module writes about itself, and Bump, whose counter starts at 100, so that 101
// means the first call on fresh globals.
sim::DeviceOptions WithModule(std::vector<std::u16string> ce_paths = {u"\\Windows\\TestModule.dll"}) {
  sim::DeviceOptions options;
  for (auto& p : ce_paths) options.rom_files.push_back({std::move(p), TALVORIN_TEST_MODULE});
  return options;
}

class Modules : public ::testing::Test {
 protected:
  explicit Modules(sim::DeviceOptions options = WithModule()) : dev_(std::move(options)) {}

  // The module's own account of what happened to it, one step a line.
  std::string Log() {
    // Read straight from the host folder behind the device's root. A log that was never written
    // reads as an empty string, which is how a test sees that no module code ran.
    std::ifstream in(dev_.files().host_root() + "/loader.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  template <class Fn>
  Fn Export(HMODULE module, const char16_t* name) {
    // A missing name is reported but null is still returned, since ASSERT cannot be used in a
    // function that returns a value. Callers call the result at once, so they may ask only for
    // names the module exports.
    FARPROC p = GetProcAddressW(module, name);
    EXPECT_NE(p, nullptr) << sim::ToUtf8(name);
    return As<Fn>(p);
  }
  // The paths come in the order of the trace, so comparing the whole vector checks the order of
  // loads or unloads as well as their number. Each event found must have a "module" field, as it
  // is dereferenced unchecked.
  std::vector<std::string> TraceModules(const char* event) {
    std::vector<std::string> out;
    for (const auto* e : dev_.trace().Find("loader", event)) out.push_back(*e->Field("module"));
    return out;
  }

  sim::Device dev_;
};

TEST_F(Modules, LoadingRunsConstructorsThenAttachAndTheLastFreeDetachesThenDestructs) {
  HMODULE m = LoadLibraryW(u"TestModule.dll");
  ASSERT_NE(m, nullptr) << GetLastError();
  // The constructor logs "?" because the module learns its path only in DllMain, which runs after
  // it. The destructor still has the path.
  EXPECT_EQ(Log(), "construct ?\nattach \\Windows\\TestModule.dll\n");
  EXPECT_EQ(Export<InstanceFn>(m, u"AttachedAs")(), m);
  EXPECT_EQ(TraceModules("module.load"), std::vector<std::string>{"\\Windows\\TestModule.dll"});

  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(Log(),
            "construct ?\nattach \\Windows\\TestModule.dll\n"
            "detach \\Windows\\TestModule.dll\ndestruct \\Windows\\TestModule.dll\n");
  EXPECT_EQ(TraceModules("module.unload"), std::vector<std::string>{"\\Windows\\TestModule.dll"});
}

TEST_F(Modules, EverySpellingOfALoadedModuleCountsAReferenceToTheSameHandle) {
  HMODULE first = LoadLibraryW(u"TestModule.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadLibraryW(u"testmodule"), first);  // the extension is implied
  EXPECT_EQ(LoadLibraryExW(u"/WINDOWS/TESTMODULE.DLL", nullptr, 0), first);
  EXPECT_EQ(dev_.trace().Count("loader", "module.load"), 1u);

  // Three loads made three references, so two frees leave one and the module must not have been
  // detached. The third free unloads it, and from then on the handle itself is invalid.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(Export<BumpFn>(first, u"Bump")(), 101);  // still loaded, not detached
  EXPECT_EQ(Log().find("detach"), std::string::npos);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_NE(Log().find("detach"), std::string::npos);

  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetProcAddressW(first, u"Bump"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Modules, AReloadAfterUnloadGetsFreshGlobals) {
  HMODULE m = LoadLibraryW(u"TestModule.dll");
  ASSERT_NE(m, nullptr);
  // The counter goes from 100 to 101 and 102. If the unload left the old globals in memory, the
  // first call after the reload would give 103.
  EXPECT_EQ(Export<BumpFn>(m, u"Bump")(), 101);
  EXPECT_EQ(Export<BumpFn>(m, u"Bump")(), 102);
  ASSERT_TRUE(FreeLibrary(m));
  HMODULE again = LoadLibraryW(u"TestModule.dll");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, m);  // module handles are never reused within a device
  EXPECT_EQ(Export<BumpFn>(again, u"Bump")(), 101);
  FreeLibrary(again);
}

TEST_F(Modules, AThreadLeftRunningInTheModuleIsEndedBeforeItsCodeIsUnmapped) {
  HMODULE m = LoadLibraryW(TEXT("TestModule.dll"));
  ASSERT_NE(m, nullptr);
  HANDLE lingering = Export<HANDLE (*)()>(m, u"StartLingeringThread")();
  ASSERT_NE(lingering, nullptr);
  // Lets the new thread run into its endless sleep, so that it really is inside the module's code
  // when the module is freed. The wait of 0 then confirms that it has not ended.
  dev_.Settle();
  EXPECT_EQ(WaitForSingleObject(lingering, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(FreeLibrary(m));
  // The thread's handle outlives both the thread and the module: it is signalled now, and still
  // gives the exit code until it is closed below.
  EXPECT_EQ(WaitForSingleObject(lingering, 0), WAIT_OBJECT_0);
  EXPECT_EQ(dev_.trace().Count("loader", "thread.left"), 1u);
  dev_.Advance(1000);  // nothing runs in the unmapped code

  // Ended, not still running: its exit code says so, and the trace says how.
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(lingering, &code));
  EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE));
  auto exits = dev_.trace().Find("kernel", "thread.exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(*exits[0]->Field("code"), std::to_string(code));
  EXPECT_NE(exits[0]->text.find("is ended"), std::string::npos) << exits[0]->text;
  CloseHandle(lingering);
}

TEST(ModulesAcrossDevices, ASecondDeviceStartsFromFreshGlobals) {
  HMODULE first_handle = nullptr;
  {
    // The inner scope destroys this device before the next one is made. Its module is not freed by
    // hand, so 101 on the second device shows that the teardown really unmapped it; globals left
    // over would give 103.
    sim::Device dev(WithModule());
    first_handle = LoadLibraryW(u"TestModule.dll");
    ASSERT_NE(first_handle, nullptr);
    auto bump = As<BumpFn>(GetProcAddressW(first_handle, u"Bump"));
    EXPECT_EQ(bump(), 101);
    EXPECT_EQ(bump(), 102);
  }  // left loaded: the teardown unloads it
  sim::Device dev(WithModule());
  HMODULE m = LoadLibraryW(u"TestModule.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m, first_handle);  // the values are deterministic per device
  EXPECT_EQ(As<BumpFn>(GetProcAddressW(m, u"Bump"))(), 101);
}

TEST_F(Modules, ConstructorsRunOnTheSimThreadThatLoads) {
  DWORD loader_thread = 0;
  HMODULE m = nullptr;
  // The lambda writes to this test's locals by reference, so they may be read only after Settle
  // has let the thread finish its load.
  dev_.Spawn("loads", [&] {
    loader_thread = GetCurrentThreadId();
    m = LoadLibraryW(u"TestModule.dll");
    return DWORD{0};
  });
  dev_.Settle();
  ASSERT_NE(m, nullptr);
  EXPECT_NE(loader_thread, GetCurrentThreadId());
  EXPECT_EQ(Export<ThreadFn>(m, u"ConstructedOnThread")(), loader_thread);
}

TEST_F(Modules, AFailedAttachDetachesUnloadsAndFailsTheLoad) {
  // With this marker DllMain logs its attach and then returns FALSE.
  std::ofstream(dev_.files().host_root() + "/fail-attach") << "";
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"TestModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
  // The failed load is undone completely: DllMain is still called for the detach, with a null
  // reserved argument as in a plain FreeLibrary, and the destructor follows. Nothing stays loaded,
  // so the retry below starts again at 101.
  EXPECT_EQ(Log(),
            "construct ?\nattach \\Windows\\TestModule.dll\n"
            "detach \\Windows\\TestModule.dll\ndestruct \\Windows\\TestModule.dll\n");
  EXPECT_EQ(dev_.trace().Count("loader", "module.load"), 0u);
  EXPECT_EQ(dev_.trace().Count("loader", "module.load_failed"), 1u);

  ASSERT_TRUE(DeleteFileW(u"\\fail-attach"));
  HMODULE m = LoadLibraryW(u"TestModule.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Export<BumpFn>(m, u"Bump")(), 101);
}

TEST_F(Modules, DontResolveReferencesSkipsDllMainButNotTheConstructors) {
  HMODULE m = LoadLibraryExW(u"TestModule.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(m, nullptr);
  // The module stores its instance and its path in DllMain. As that is skipped, the handle stays
  // null and even the destructor logs "?". The free must skip the detach too.
  EXPECT_EQ(Export<InstanceFn>(m, u"AttachedAs")(), nullptr);
  ASSERT_TRUE(FreeLibrary(m));
  EXPECT_EQ(Log(), "construct ?\ndestruct ?\n");
}

TEST_F(Modules, ADataFileLoadRunsNothingAndExportsNothing) {
  HMODULE m = LoadLibraryExW(u"TestModule.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(GetProcAddressW(m, u"Bump"), nullptr);
  // The handle is valid, so the error is about the name and not ERROR_INVALID_HANDLE. With no host
  // library opened, dl_handle is null and there is nothing to search.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  auto info = dev_.loader().Find(m);
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->data_only);
  EXPECT_EQ(info->dl_handle, nullptr);
  EXPECT_TRUE(fs::exists(info->host_path));
  ASSERT_TRUE(FreeLibrary(m));
}

TEST_F(Modules, FindGivesOtherAreasTheModulesPathsAndHostHandle) {
  HMODULE m = LoadLibraryW(u"testmodule.DLL");
  ASSERT_NE(m, nullptr);
  auto info = dev_.loader().Find(m);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->module, m);
  // The path has the spelling of the file on the device, not the one passed to the load.
  EXPECT_EQ(info->ce_path, u"\\Windows\\TestModule.dll");
  EXPECT_EQ(info->host_path, dev_.files().host_root() + "/Windows/TestModule.dll");
  ASSERT_NE(info->dl_handle, nullptr);
  EXPECT_FALSE(info->data_only);
  EXPECT_EQ(info->references, 1);
  EXPECT_FALSE(dev_.loader().Find(reinterpret_cast<HMODULE>(0x1234)).has_value());
}

TEST_F(Modules, EachCallFailsWithThePlatformsError) {
  // One name that is a file but no image, and one that is a folder, each to give an error other
  // than "not found".
  std::ofstream(dev_.files().host_root() + "/Windows/Text.dll") << "not an image";
  fs::create_directory(dev_.files().host_root() + "/Windows/Folder.dll");
  struct Case {
    const char16_t* name;
    DWORD error;
  } const cases[] = {
      {u"Absent.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Elsewhere\\TestModule.dll", ERROR_MOD_NOT_FOUND},
      {u"Text.dll", ERROR_BAD_EXE_FORMAT},
      {u"Folder.dll", ERROR_ACCESS_DENIED},
      {u"..\\TestModule.dll", ERROR_INVALID_NAME},
      {u"", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Cleared before each call, so that an error left by the previous case cannot pass for this
    // one's.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr) << sim::ToUtf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << sim::ToUtf8(c.name);
  }
  // The second parameter is reserved in the Windows API and must be null, so the call fails
  // although the module exists.
  EXPECT_EQ(LoadLibraryExW(u"TestModule.dll", INVALID_HANDLE_VALUE, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  HMODULE m = LoadLibraryW(u"TestModule.dll");
  ASSERT_NE(m, nullptr);
  // Not exported, a symbol of the platform library it links to, an ordinal.
  for (const char16_t* name : {u"NoSuchExport", u"CreateFileW", reinterpret_cast<const char16_t*>(1)}) {
    SetLastError(0);
    // The last "name" is the number 1 cast to a pointer, the Windows way to ask for an ordinal. It
    // must be recognised before anything reads it as a string.
    EXPECT_EQ(GetProcAddressW(m, name), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  }
}

TEST_F(Modules, ModuleFileNameIsTheDevicesSpellingTruncatedWhenTheBufferIsShort) {
  HMODULE m = LoadLibraryW(u"TESTMODULE");
  ASSERT_NE(m, nullptr);
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(m, buf, MAX_PATH), 23u);
  EXPECT_EQ(std::u16string(buf), u"\\Windows\\TestModule.dll");
  // Nine characters hold the 8 of "\Windows" and the terminator. A cut-off name returns the
  // buffer's size, where a full one returns its length without the terminator, such as 23 above.
  EXPECT_EQ(GetModuleFileNameW(m, buf, 9), 9u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buf), u"\\Windows");
  // A null module means the program the calling thread belongs to, which for the test's own thread
  // is services.exe.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buf, MAX_PATH), 21u);
  EXPECT_EQ(std::u16string(buf), u"\\Windows\\services.exe");
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), buf, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// One file under two names makes two separate modules, each with its own counter and its own path
// in the log.
class TwoModules : public Modules {
 protected:
  TwoModules() : Modules(WithModule({u"\\Windows\\First.dll", u"\\Windows\\Second.dll"})) {}
};

TEST_F(TwoModules, TeardownDetachesWhatIsLeftTheLastLoadedFirst) {
  HMODULE first = LoadLibraryW(u"First.dll");
  HMODULE second = LoadLibraryW(u"Second.dll");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(Export<BumpFn>(first, u"Bump")(), 101);
  EXPECT_EQ(Export<BumpFn>(second, u"Bump")(), 101);  // copies: globals of their own
  // This reference is newer than Second's load, yet First is still unloaded last: the order is
  // that of the first loads.
  LoadLibraryW(u"First.dll");  // a second reference does not keep it past teardown

  // UnloadAll ignores the reference counts and passes DllMain a non-null reserved argument, which
  // the module logs as "detach ending" where FreeLibrary gives "detach".
  dev_.loader().UnloadAll();
  EXPECT_EQ(Log(),
            "construct ?\nattach \\Windows\\First.dll\n"
            "construct ?\nattach \\Windows\\Second.dll\n"
            "detach ending \\Windows\\Second.dll\ndestruct \\Windows\\Second.dll\n"
            "detach ending \\Windows\\First.dll\ndestruct \\Windows\\First.dll\n");
  EXPECT_EQ(TraceModules("module.unload"), (std::vector<std::string>{"\\Windows\\Second.dll", "\\Windows\\First.dll"}));
  EXPECT_FALSE(FreeLibrary(first));
}

TEST_F(TwoModules, ALoadWhileAConstructorSleepsWaitsForTheLoaderLock) {
  // With this marker each constructor sleeps 100 ms before it logs.
  std::ofstream(dev_.files().host_root() + "/slow-construct") << "";
  DWORD first_done = 0, second_done = 0;
  dev_.Spawn("first", [&] {
    LoadLibraryW(u"First.dll");
    first_done = GetTickCount();
    return DWORD{0};
  });
  dev_.Spawn("second", [&] {
    LoadLibraryW(u"Second.dll");  // the first is asleep inside its constructor
    second_done = GetTickCount();
    return DWORD{0};
  });
  dev_.Advance(1000);
  // First is loaded from 0 to 100 ms and holds the lock while it sleeps. Second starts its own 100
  // ms only then and is done at 200. Without the lock both would be done at 100 and their log
  // lines could mix.
  EXPECT_EQ(first_done, 100u);
  EXPECT_EQ(second_done, 200u);
  EXPECT_EQ(Log(),
            "construct ?\nattach \\Windows\\First.dll\n"
            "construct ?\nattach \\Windows\\Second.dll\n");
}

}  // namespace
