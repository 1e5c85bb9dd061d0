// One run of the device program: the handset it plays on (powered on at the first
// command that needs it), the services host, the printed output and the count of
// expectations. Commands act through it.
//
// How to use it:
//  1) Session s(out, options); set up s.device_options() (device, clock, seed lines).
//  2) For each line: s.BeginLine(n, text), then run the line's action on s.
//  3) s.held() / s.failed() tell how the expectations went; destroy it to power off.
// Quiet, it prints only failures (Expect), errors (Error) and what the caller prints.
// The trace file opens with a record naming the run; each event record carries the
// script line that began last when it happened (0 before the first).
// State that lives exactly as long as one device (clients, their handles) is an
// Extension<T>(): dropped when the device powers off, so a reboot starts it afresh.
#pragma once

#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <typeindex>

#include "device.h"
#include "services_host.h"
#include "trace_areas.h"

namespace scenario {

struct SessionOptions {
  std::optional<uint64_t> seed;  // --seed: wins over a script's seed line
  std::string state_dir;         // --state: kept; empty: a temporary one, removed at the end
  std::string trace_json;        // --trace: JSON lines of the trace of every device of the run
  sim::ClockMode clock = sim::ClockMode::Virtual;
  std::string service_module;   // host path of the built Talvorin.dll; empty: none in this build
  std::string kestrane_module;  // host path of the built Kestrane.dll, its sibling; empty: none
  bool echo = true;             // print each command with its line number
  bool quiet = false;           // --quiet: only failures, errors and the summary
  std::string scenario;         // the file a run plays, named in the trace file; empty: the console
  int web_port = -1;            // --web: the console's live page on 127.0.0.1 (0: a free port); -1: none
  TraceAreas areas;             // --areas / --hide: the trace lines printed (the file and digest keep all)
};

// The service the device program boots, and where it is registered.
inline constexpr char16_t kServiceName[] = u"Talvorin";
inline constexpr char16_t kServiceKey[] = u"HKLM\\Services\\Talvorin";
// The stand-in messaging program every device has (a body that returns at once).
inline constexpr char16_t kSmsProgram[] = u"\\Windows\\Pellicar.exe";
// The provisioning sibling the service loads by name; installed at every power-on.
inline constexpr char16_t kKestraneModule[] = u"\\Windows\\Kestrane.dll";

// The registry of a new device: the service's registration with the services host.
std::string DefaultRegistry();

class Session {
 public:
  Session(std::ostream& out, SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const SessionOptions& options() const { return options_; }
  // What the next device powers on with. Throws CommandError once it is on.
  sim::DeviceOptions& device_options();

  // ---- the device
  bool powered() const { return device_ != nullptr; }
  sim::Device& dev();  // powers on when needed
  host::ServicesHost& host();
  bool ServiceLoaded() const;
  // Creates (or keeps) "All_Awake", loads and starts the service, signals the event
  // unless told to hold it back, and settles.
  void Boot(bool awake);
  void SignalAwake();
  // Ends every thread, saves the registry and powers on a new device on the same state
  // directory, its wall clock going on from where the old one was; then boots.
  void Reboot();
  // The battery is pulled (sim::Device::PowerCut: nothing more is saved), then a new
  // device powers on on the same state directory, as Reboot does, and boots.
  void PowerCut();
  void PowerOff();

  // ---- output
  void BeginLine(int number, std::string_view text);
  int line() const { return line_; }
  // A line under the command, indented like the trace.
  void Say(std::string_view text);
  void Print(std::string_view block);   // several lines, each indented
  void Answer(std::string_view block);  // as Print, even when quiet: what was asked for (help)
  void Narrate(std::string_view text);  // a script's comment, as written
  void Expect(bool held, const std::string& expected, const std::string& saw);
  // A command that could not be done ("ERROR line N: ..."), with what explains it; shown even when quiet.
  // Each line of text is indented as its first; those of details below them.
  void Error(std::string_view text, std::string_view details = {});
  size_t held() const { return held_; }
  size_t failed() const { return failed_; }
  const std::vector<int>& failed_lines() const { return failed_lines_; }
  // The first FAILED or ERROR message of the session; empty while there is none.
  const std::string& first_failure() const { return first_failure_; }
  // The last ERROR message; empty while there is none.
  const std::string& last_error() const { return last_error_; }
  std::string Summary() const;
  void Flush();
  // Each text trace line is handed to watcher too, on the thread that traced it, while the
  // output's lock is held: it must only copy the line. Set before the device powers on.
  void WatchTrace(std::function<void(const std::string&)> watcher) { trace_watcher_ = std::move(watcher); }
  // The trace areas printed from now on (the console's trace areas).
  void SetTraceAreas(const TraceAreas& areas);
  TraceAreas trace_areas() const;

  // ---- what the seed changed
  // The seed the threads are (or will be) interleaved from; none: first ready, first run.
  std::optional<uint64_t> seed() const;
  // Scheduling choices the seed decided, summed over every device of the session.
  uint64_t choices() const;
  // 64-bit FNV-1a of every text trace line of the session, each with its newline. The
  // lines hold virtual times and the device's own numbering, never a host address or
  // path, so identical runs give the same digest and different interleavings rarely do.
  uint64_t trace_digest() const;
  // "seed 7: 132 scheduling choices; trace digest 0123456789abcdef", or without a seed
  // "no seed: first ready, first run; trace digest ...".
  std::string SeedSummary() const;

  // ---- state that lives as long as one device
  template <class T>
  T& Extension() {
    auto& slot = extensions_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *std::static_pointer_cast<T>(slot);
  }

  // Called after each power-on, before any command acts (stand-in programs, radio setup).
  using PowerOnHook = std::function<void(Session&)>;
  struct PowerOnHooks {
    explicit PowerOnHooks(PowerOnHook hook);
  };

 private:
  void PowerOn();
  void PowerDown(bool cut);
  void Restart(bool cut);
  void Emit(const std::string& line);
  void WriteRunRecord();
  void WriteJson(const std::string& record);
  bool quiet() const { return options_.quiet; }

  std::ostream& out_;
  SessionOptions options_;
  sim::DeviceOptions device_options_;
  std::string temp_state_dir_;
  std::ofstream json_;
  std::unique_ptr<sim::Device> device_;
  std::unique_ptr<host::ServicesHost> host_;
  HANDLE all_awake_ = nullptr;
  std::map<std::type_index, std::shared_ptr<void>> extensions_;
  mutable std::mutex out_mu_;  // console mode: the device's threads print while the driver reads
  std::atomic<int> line_{0};   // read by the device's threads as they trace
  bool run_recorded_ = false;
  size_t held_ = 0;
  size_t failed_ = 0;
  std::vector<int> failed_lines_;
  std::string first_failure_;
  std::string last_error_;
  std::function<void(const std::string&)> trace_watcher_;
  uint64_t choices_done_ = 0;  // of the devices already powered off
  uint64_t digest_;            // under out_mu_
};

}  // namespace scenario
