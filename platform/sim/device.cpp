#include "device.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "database/database.h"
#include "files/files.h"
#include "kernel/timeconv.h"
#include "loader/loader.h"
#include "radio/radio.h"
#include "shell/shell.h"
#include "windows/window_system.h"
#include "registry/registry.h"
#include "util/utf.h"

namespace sim {

namespace {

std::string MakeTempStateDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/talvorin-device-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("cannot make a temporary state directory");
  return base;
}

std::string FormatSystemTime(const SYSTEMTIME& st) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond, st.wMilliseconds);
  return buf;
}

}  // namespace

Device::Device(DeviceOptions options) : options_(std::move(options)) {
  uint64_t start_local;
  if (!SystemTimeToTicks(options_.start_local, &start_local))
    throw std::invalid_argument("the device's start time is not a valid date and time");
  if (options_.state_dir.empty()) {
    state_dir_ = MakeTempStateDir();
    owns_state_dir_ = true;
  } else {
    state_dir_ = options_.state_dir;
    std::filesystem::create_directories(state_dir_);
  }
  utc_base_ = start_local - static_cast<int64_t>(options_.tz_offset_minutes) * 60 * 1000 * kFileTimePerMs;
  utc_base_tick_ = 0;
  api_ready_at_ = options_.api_ready_at_ms;

  trace_ = std::make_unique<Trace>([this] { return kernel_ ? kernel_->NowMs() : 0; });
  Kernel::Options ko;
  ko.seed = options_.seed;
  ko.clock = options_.clock;
  ko.livelock_calls = options_.livelock_calls;
  kernel_ = std::make_unique<Kernel>(this, ko);
  kernel_->AttachDriver("driver");

  try {
    files_ = std::make_unique<FileSystem>(state_dir_ + "/fs");
    for (const auto& rom : options_.rom_files) {
      std::string error;
      if (!files_->InstallHostFile(rom.ce_path, rom.host_path, &error))
        throw std::runtime_error("cannot install " + ToUtf8(rom.ce_path) + ": " + error);
    }
    registry_ = std::make_unique<Registry>(*trace_);
    const std::string reg_path = state_dir_ + "/registry.reg";
    registry_->SetPersistPath(reg_path, !temporary_state());
    std::string error;
    // A link (even a dangling one) is there, and refused by the load rather than replaced.
    if (std::filesystem::exists(std::filesystem::symlink_status(reg_path))) {
      if (!registry_->LoadFile(reg_path, &error)) throw std::runtime_error(error);
    } else if (!options_.default_registry.empty()) {
      if (!registry_->ImportText(options_.default_registry, &error))
        throw std::runtime_error("default registry: " + error);
    }
    loader_ = std::make_unique<Loader>(*this);
    radio_ = std::make_unique<Radio>(*this);
    windows_ = std::make_unique<Windows>(*this);
    shell_ = std::make_unique<Shell>(*this);
  } catch (...) {
    kernel_->Stop();
    kernel_->DetachDriver();
    throw;
  }
  trace_->Add("device", "boot",
              std::string("boot ") + (options_.platform == PlatformType::Smartphone ? "Smartphone" : "PocketPC") +
                  ", local time " + FormatSystemTime(options_.start_local),
              {{"platform", options_.platform == PlatformType::Smartphone ? "Smartphone" : "PocketPC"}});
}

Device::~Device() {
  Shutdown();
  radio_.reset();
  loader_.reset();
  shell_.reset();
  windows_.reset();
  registry_.reset();
  files_.reset();
  kernel_.reset();
  trace_.reset();
  if (owns_state_dir_) {
    std::error_code ec;
    std::filesystem::remove_all(state_dir_, ec);
  }
}

void Device::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  radio_->Shutdown();
  kernel_->Stop();
  loader_->UnloadAll();
  std::string error;
  if (!registry_->Persist(&error)) std::fprintf(stderr, "talvorin-sim: registry not saved: %s\n", error.c_str());
  kernel_->handles().Clear();
  trace_->Add("device", power_cut_ ? "power.off" : "shutdown", power_cut_ ? "power off, nothing saved" : "shutdown");
  kernel_->DetachDriver();
}

void Device::PowerCut() {
  if (shut_down_) return;
  power_cut_ = true;
  trace_->Add("device", "power.cut", "power cut");
  // Before any thread moves again: what unwinds, and the modules' destructors, may still
  // write, flush or save, and none of it may reach the state.
  db::PowerCut(*this);
  registry_->SetPersistPath({});
  Shutdown();
}

uint64_t Device::UtcNow() const { return utc_base_ + (kernel_->NowMs() - utc_base_tick_) * kFileTimePerMs; }

uint64_t Device::LocalNow() const {
  return UtcNow() + static_cast<int64_t>(options_.tz_offset_minutes) * 60 * 1000 * kFileTimePerMs;
}

void Device::SetUtc(uint64_t filetime) {
  utc_base_ = filetime;
  utc_base_tick_ = kernel_->NowMs();
  SYSTEMTIME local;
  TicksToSystemTime(LocalNow(), &local);
  trace_->Add("kernel", "clock.set", "clock set, local time " + FormatSystemTime(local),
              {{"local", FormatSystemTime(local)}});
}

bool Device::IsApiReady(DWORD api_set) const {
  auto it = api_ready_at_.find(api_set);
  return it == api_ready_at_.end() || kernel_->NowMs() >= it->second;
}

void Device::ThreadEnded(DWORD thread_id) {
  if (windows_) windows_->ThreadEnded(thread_id);
}

void Device::RegisterProgram(std::u16string ce_path, ProgramBody body) {
  loader_->RegisterProgram(std::move(ce_path), std::move(body));
}

void Device::InstallProgram(std::u16string ce_path, ProgramBody body) {
  std::string error;
  // What the file holds is never run: the registered body is the program.
  if (!files_->InstallContent(ce_path, "talvorin stand-in program " + ToUtf8(ce_path) + "\n", &error))
    throw std::runtime_error("cannot install " + ToUtf8(ce_path) + ": " + error);
  loader_->RegisterProgram(std::move(ce_path), std::move(body), true);
}

}  // namespace sim
