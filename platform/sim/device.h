// A simulated handset: kernel, clock, registry, files, loader and trace, with the
// driver's verbs. The host thread that constructs it becomes its driver.
//
// How to use it:
//  1) Fill DeviceOptions (a state directory to keep, or none for a fresh temporary one).
//  2) Construct the Device; the constructing thread may now call the platform.
//  3) Act, then Settle(), Advance() or RunUntil() to let the device's threads run.
//  4) Destroy it (or Shutdown()): every thread ends, the registry is saved. Or PowerCut():
//     nothing more is saved, and a new device on the same state boots on what was durable.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "trace.h"

namespace sim {

class Registry;
class FileSystem;
class Loader;
class Radio;
class Windows;
struct Shell;

enum class PlatformType { PocketPC, Smartphone };

struct RomFile {
  std::u16string ce_path;  // for instance u"\\Windows\\Kestrane.dll"
  std::string host_path;   // copied into the device's files at boot
};

using ProgramBody = std::function<DWORD(const std::u16string& command_line)>;

struct DeviceOptions {
  std::string state_dir;    // empty: a fresh temporary directory, removed at teardown
  // state_dir is a temporary folder that its maker removes when it ends (as the device
  // program does without --state): what is written there need not survive a power loss
  // of the host, so the database volumes there are never synced. A fresh directory made
  // here is such a folder too.
  bool temporary_state = false;
  std::string name = "device";
  PlatformType platform = PlatformType::PocketPC;
  SYSTEMTIME start_local = {2026, 12, 2, 22, 9, 0, 0, 0};
  int tz_offset_minutes = 0;  // local time = UTC + offset
  std::optional<uint64_t> seed;
  ClockMode clock = ClockMode::Virtual;
  uint64_t livelock_calls = Kernel::Options{}.livelock_calls;  // see Kernel::Options
  std::string default_registry;  // .reg text for a device whose state has no registry yet
  std::vector<RomFile> rom_files;
  std::map<DWORD, uint64_t> api_ready_at_ms;  // API sets ready later than boot (SH_SERVICES, ...)
};

class Device {
 public:
  explicit Device(DeviceOptions options = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Kernel& kernel() { return *kernel_; }
  Trace& trace() { return *trace_; }
  Registry& registry() { return *registry_; }
  FileSystem& files() { return *files_; }
  Loader& loader() { return *loader_; }
  Radio& radio() { return *radio_; }
  Windows& windows() { return *windows_; }
  Shell& shell() { return *shell_; }
  const DeviceOptions& options() const { return options_; }
  const std::string& state_dir() const { return state_dir_; }
  // The state is removed at the end (DeviceOptions::temporary_state, or made here).
  bool temporary_state() const { return owns_state_dir_ || options_.temporary_state; }
  PlatformType platform() const { return options_.platform; }

  // ---- the wall clock, in FILETIME units (100 ns since 1601); it runs with the tick count
  uint64_t UtcNow() const;
  void SetUtc(uint64_t filetime);
  uint64_t LocalNow() const;
  int tz_offset_minutes() const { return options_.tz_offset_minutes; }

  // ---- API sets: ready from boot unless a scenario delays one
  void SetApiReadyAt(DWORD api_set, uint64_t tick_ms) { api_ready_at_[api_set] = tick_ms; }
  bool IsApiReady(DWORD api_set) const;
  // When a delayed API set becomes ready; none for one ready from boot.
  std::optional<uint64_t> ApiReadyAt(DWORD api_set) const {
    auto it = api_ready_at_.find(api_set);
    return it == api_ready_at_.end() ? std::nullopt : std::optional<uint64_t>(it->second);
  }

  void RegisterProgram(std::u16string ce_path, ProgramBody body);
  // A program whose image is a file: writes a stand-in file at ce_path (for instance
  // u"\\Windows\\Pellicar.exe") and registers the body, which CreateProcessW starts only
  // while that file exists. Throws when the file cannot be written.
  void InstallProgram(std::u16string ce_path, ProgramBody body);

  // The kernel's word that a thread has ended: what the thread owned (windows, queues) goes.
  void ThreadEnded(DWORD thread_id);

  // ---- the driver's verbs
  void Settle() { kernel_->Settle(); }
  void Advance(uint64_t ms) { kernel_->Advance(ms); }
  bool RunUntil(const std::function<bool()>& done, uint64_t limit_ms) { return kernel_->RunUntil(done, limit_ms); }
  HANDLE Spawn(std::string name, std::function<DWORD()> body) { return kernel_->Spawn(std::move(name), std::move(body)); }

  // Ends every thread, unloads modules, saves the registry. Idempotent.
  void Shutdown();
  // The battery is pulled: every thread stops where it is and nothing more is saved,
  // neither the database changes not yet flushed nor the registry since its last
  // RegFlushKey. What runs while the threads unwind and the modules go reaches no store.
  // The device is then shut down; a no-op once it is.
  void PowerCut();

 private:
  DeviceOptions options_;
  std::string state_dir_;
  bool owns_state_dir_ = false;
  bool shut_down_ = false;
  bool power_cut_ = false;
  std::unique_ptr<Trace> trace_;
  std::unique_ptr<Kernel> kernel_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<Loader> loader_;
  std::unique_ptr<Radio> radio_;
  std::unique_ptr<Windows> windows_;
  std::unique_ptr<Shell> shell_;
  uint64_t utc_base_ = 0;  // wall clock at utc_base_tick_
  uint64_t utc_base_tick_ = 0;
  std::map<DWORD, uint64_t> api_ready_at_;
};

}  // namespace sim
