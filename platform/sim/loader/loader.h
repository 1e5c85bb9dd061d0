// Modules and processes.
//
// Models: a module is a real Linux shared object kept in the device's files (normally
// in \Windows), loaded with the host's dynamic loader: its static constructors run at
// load, on the calling sim thread, then its DllMain (if it exports one) gets process
// attach; the last FreeLibrary gives process detach, then the destructors run. A second
// load of a loaded module only counts a reference. A process is a registered stand-in
// program: CreateProcessW runs its body on a new sim thread. An installed program also
// has a file of its own (Device::InstallProgram) and starts only while that file exists.
// Leaves out: thread attach / detach notifications, ordinals, the module search path
// beyond \Windows, process objects distinct from their first thread, process ids known
// to GetCurrentProcessId, the contents of a program's file (only registration runs).
//
// As on the platform, a loader lock is held while constructors and DllMain run: here a
// critical section of the simulated kernel, so that a thread that loads, frees or looks up
// a module meanwhile blocks as a sim thread (and a seeded switch inside a constructor is
// safe) rather than on the host's own loader lock. A module that waits there for a thread
// that needs the loader deadlocks, as on the platform; the kernel reports it.
//
// How to use it (drivers, and areas that need a module's inside):
//  1) Install the module file (DeviceOptions::rom_files) and load it with LoadLibraryW.
//  2) Find(hModule) gives its CE path, host path and dlopen handle (resources read it);
//     FunctionAt(address) names the function there, by the module file's symbol table.
//  3) RegisterProgram() the stand-ins that CreateProcessW may start (Device::InstallProgram
//     for one that also has its file in the device).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"

namespace sim {

// What other areas may know of a loaded module.
struct ModuleInfo {
  HMODULE module = nullptr;
  std::u16string ce_path;   // as the device's files spell it: "\Windows\Kestrane.dll"
  std::string host_path;
  void* dl_handle = nullptr;  // null for a module mapped as data only
  bool data_only = false;     // LOAD_LIBRARY_AS_DATAFILE: nothing of it ran
  int references = 0;
};

class Loader {
 public:
  static constexpr size_t kMaxModules = 256;    // loaded at once
  static constexpr size_t kMaxPrograms = 256;   // registered stand-ins
  static constexpr size_t kMaxProcessImages = 4096;  // remembered for GetModuleFileNameW(NULL)
  static constexpr uintptr_t kModuleStep = 0x10000;  // HMODULE n is n * step, like image bases

  explicit Loader(Device& device);
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // ---- modules; each returns the platform's result and sets *error on failure
  HMODULE Load(std::u16string_view name, DWORD flags, DWORD* error);
  bool Free(HMODULE module, DWORD* error);
  void* Proc(HMODULE module, std::string_view name, DWORD* error);
  std::optional<ModuleInfo> Find(HMODULE module) const;
  // The CE path of the image the calling thread's process runs (GetModuleFileNameW(NULL)).
  std::u16string ProcessImage() const;
  // What a thread that starts at `address` runs, to name it by: "Talvorin.dll
  // HAL_CServiceEx::InitThreadProc" in a loaded module (its local functions too), the
  // host's exported function there, or empty.
  std::string FunctionAt(const void* address) const;
  void SetMainImage(std::u16string ce_path) { main_image_ = std::move(ce_path); }
  // Teardown: detaches and unloads every module still loaded, the last loaded first.
  void UnloadAll();

  // ---- processes
  // A later registration of the same path (without case) replaces the earlier one.
  // image_file: it starts only while its file is there (an installed program).
  void RegisterProgram(std::u16string ce_path, ProgramBody body, bool image_file = false);
  struct Started {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD process_id = 0;
    DWORD thread_id = 0;
  };
  bool StartProcess(std::u16string_view image, std::u16string command_line, bool suspended, Started* started,
                    DWORD* error);

  // "Kestrane" -> "\Windows\Kestrane.dll": bare names live in \Windows; a name without
  // an extension gets `extension`.
  static std::u16string ImagePath(std::u16string_view name, std::u16string_view extension);

 private:
  struct Module;
  void EndThreadsIn(Module* m);

  Module* ByHandle(HMODULE module) const;
  Module* ByHostPath(const std::string& host_path, bool data_only) const;
  void Unload(Module* module, bool process_ending);
  void Forget(Module* module);

  class Guard;

  Device& device_;
  CRITICAL_SECTION lock_ = {};  // the loader lock: every dlopen, dlsym and dlclose
  std::vector<std::unique_ptr<Module>> modules_;  // in load order
  uintptr_t next_module_ = 1;
  struct Program {
    std::u16string ce_path;
    ProgramBody body;
    bool image_file = false;
  };
  std::map<std::u16string, Program> programs_;  // by folded path
  std::map<DWORD, std::u16string> process_images_;  // main thread id -> image
  DWORD next_process_id_ = 0x100;
  std::u16string main_image_ = u"\\Windows\\services.exe";
};

}  // namespace sim
