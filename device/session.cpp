#include "session.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "commands.h"
#include "kernel/kernel.h"
#include "kernel/timeconv.h"
#include "shell/shell.h"
#include "util/utf.h"

namespace scenario {

namespace {

std::vector<Session::PowerOnHook>& Hooks() {
  // Built on first use, so a PowerOnHooks object that is a global in another source file can
  // register before main, whatever order globals are initialised in.
  static std::vector<Session::PowerOnHook> hooks;
  return hooks;
}

constexpr char kIndent[] = "    ";

// Where a run's own state folder goes: it is removed at the end and never synced, so a
// folder in memory spares every run the disk's inode and block work. TMPDIR, when set,
// is where the person asked for it; memory only where the loader may map the service
// from it (a noexec mount would refuse) and with room to spare (a container's small
// /dev/shm, shared by a suite's parallel runs, must not fill up), else the host's
// temporary folder.
std::string TemporaryStateRoot() {
  const char* asked = std::getenv("TMPDIR");
  if (asked && *asked) return std::filesystem::temp_directory_path().string();
  constexpr char kMemory[] = "/dev/shm";
  struct statvfs vfs;
  constexpr uint64_t kRoomBytes = uint64_t{1} << 30;
  if (::access(kMemory, W_OK | X_OK) == 0 && ::statvfs(kMemory, &vfs) == 0 && !(vfs.f_flag & ST_NOEXEC) &&
      !(vfs.f_flag & ST_RDONLY) && uint64_t{vfs.f_bavail} * vfs.f_frsize >= kRoomBytes)
    return kMemory;
  return std::filesystem::temp_directory_path().string();
}

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Takes the running hash, so calls chain: hashing "a" and then "b" equals hashing "ab". The
// unsigned char keeps bytes from 0x80 up from sign-extending into the high bits.
uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= kFnvPrime;
  }
  return hash;
}

}  // namespace

std::string DefaultRegistry() {
  return "Windows Registry Editor Version 5.00\n"
         "\n"
         "[HKEY_LOCAL_MACHINE\\Services\\Talvorin]\n"
         "\"Dll\"=\"Talvorin.dll\"\n"
         "\"Prefix\"=\"AP1\"\n"
         "\"Index\"=dword:00000000\n";
}

Session::PowerOnHooks::PowerOnHooks(PowerOnHook hook) { Hooks().push_back(std::move(hook)); }

Session::Session(std::ostream& out, SessionOptions options)
    : out_(out), options_(std::move(options)), digest_(kFnvOffset) {
  device_options_.clock = options_.clock;
  device_options_.default_registry = DefaultRegistry();
  if (!options_.service_module.empty())
    device_options_.rom_files.push_back({u"\\Windows\\Talvorin.dll", options_.service_module});
  if (!options_.kestrane_module.empty())
    device_options_.rom_files.push_back({kKestraneModule, options_.kestrane_module});
  if (!options_.trace_json.empty()) {
    json_.open(options_.trace_json, std::ios::binary | std::ios::trunc);
    if (!json_) throw CommandError("cannot write the trace file " + options_.trace_json);
  }
}

Session::~Session() {
  // The device goes first, because it works on the state directory removed below.
  PowerOff();
  if (json_.is_open()) WriteRunRecord();  // a run that never powered on still says what it was
  if (!temp_state_dir_.empty()) {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which in a destructor would
    // end the program.
    std::filesystem::remove_all(temp_state_dir_, ec);
  }
}

sim::DeviceOptions& Session::device_options() {
  if (powered()) throw CommandError("the device is already on; this comes before every command that uses it");
  return device_options_;
}

void Session::PowerOn() {
  if (options_.seed) device_options_.seed = options_.seed;
  if (!options_.state_dir.empty()) {
    device_options_.state_dir = options_.state_dir;
  } else if (device_options_.state_dir.empty()) {
    // Our own temporary folder rather than the device's, so that a reboot finds it again.
    std::string base = TemporaryStateRoot() + "/talvorin-sim-XXXXXX";
    if (!mkdtemp(base.data())) {
      base = std::filesystem::temp_directory_path().string() + "/talvorin-sim-XXXXXX";
      if (!mkdtemp(base.data())) throw CommandError("cannot make a temporary state directory");
    }
    temp_state_dir_ = base;
    device_options_.state_dir = base;
    device_options_.temporary_state = true;
  }
  try {
    device_ = std::make_unique<sim::Device>(device_options_);
  } catch (const std::exception& e) {
    throw CommandError(std::string("the device did not power on: ") + e.what());
  }
  if (json_.is_open()) WriteRunRecord();
  // The device traced its power-on before a sink could listen; hand those lines on first.
  for (const sim::TraceEvent& e : device_->trace().events()) {
    Emit(sim::Trace::FormatText(e));
    if (json_.is_open()) WriteJson(sim::Trace::FormatJson(e));
  }
  device_->trace().SetTextSink([this](const std::string& line) { Emit(line); });
  if (json_.is_open()) device_->trace().SetJsonSink([this](const std::string& line) { WriteJson(line); });
  if (device_options_.seed) Say("threads interleaved from seed " + std::to_string(*device_options_.seed));
  host_ = std::make_unique<host::ServicesHost>(*device_);
  // A handset that is on shows its desktop, with or without the service, and has the
  // messaging program the notices start; a scenario may take its file away.
  try {
    device_->InstallProgram(kSmsProgram, [](const std::u16string&) -> DWORD { return 0; });
  } catch (const std::exception& e) {
    throw CommandError(std::string("the device did not power on: ") + e.what());
  }
  sim::ShellOf(*device_).desktop.Boot();
  for (const PowerOnHook& hook : Hooks()) hook(*this);
}

void Session::PowerOff() { PowerDown(false); }

void Session::PowerDown(bool cut) {
  if (!device_) return;
  // Extensions may hold handles on the device and ~ServicesHost reaches into it, so both go while
  // it still exists. The host does not call Stop here, so it sends the service neither the unload
  // query nor Deinit.
  extensions_.clear();
  host_.reset();
  // The handle belonged to this device; null makes the next Boot or SignalAwake create the event
  // anew.
  all_awake_ = nullptr;
  if (cut) {
    device_->PowerCut();
  } else {
    device_->Shutdown();
  }
  // Read after the shutdown, to include choices made during it, and before the kernel is
  // destroyed. The sinks also stay on until now, so lines traced while shutting down are still
  // printed.
  choices_done_ += device_->kernel().choices();
  device_->trace().SetTextSink(nullptr);
  device_->trace().SetJsonSink(nullptr);
  device_.reset();
  Flush();
}

sim::Device& Session::dev() {
  if (!device_) PowerOn();
  return *device_;
}

host::ServicesHost& Session::host() {
  dev();
  return *host_;
}

bool Session::ServiceLoaded() const { return host_ && host_->Loaded(kServiceName); }

void Session::SignalAwake() {
  dev();
  if (!all_awake_) {
    // Manual reset, as the device's own component makes it; the handle keeps the name alive.
    all_awake_ = CreateEventW(nullptr, TRUE, FALSE, TEXT("All_Awake"));
    if (!all_awake_)
      throw CommandError("cannot create the event All_Awake (error " + std::to_string(GetLastError()) + ")");
  }
  SetEvent(all_awake_);
}

void Session::Boot(bool awake) {
  // Checked before dev(), so a refusal does not power the device on.
  if (options_.service_module.empty())
    throw CommandError("this build has no service module (the talvorin_service target); nothing to boot");
  sim::Device& d = dev();
  if (ServiceLoaded()) throw CommandError("the service is already loaded (stop it first)");
  // The event exists before the service's Init runs, but Boot signals it only after Start has
  // succeeded. Boot(false) does not reset an event that SignalAwake has already set.
  if (!all_awake_) {
    all_awake_ = CreateEventW(nullptr, TRUE, FALSE, TEXT("All_Awake"));
    if (!all_awake_)
      throw CommandError("cannot create the event All_Awake (error " + std::to_string(GetLastError()) + ")");
  }
  std::string error;
  if (!host_->Start(kServiceName, &error)) throw CommandError("the service did not start: " + error);
  if (awake) SetEvent(all_awake_);
  d.Settle();
}

void Session::Reboot() { Restart(false); }

void Session::PowerCut() { Restart(true); }

void Session::Restart(bool cut) {
  if (device_) {
    // The time must be read before PowerDown destroys the device; if it cannot be converted, the
    // throw leaves the old device on.
    SYSTEMTIME local = {};
    if (!sim::TicksToSystemTime(device_->LocalNow(), &local)) throw CommandError("the device's clock is out of range");
    PowerDown(cut);
    Say(cut ? "--- power cut; the new device starts on what was durable, at the old one's local time, tick count 0 ---"
            : "--- power off; the new device starts at the old one's local time, tick count 0 ---");
    device_options_.start_local = local;
  }
  Boot(true);
}

// ---------------------------------------------------------------- output

void Session::Emit(const std::string& line) {
  std::lock_guard<std::mutex> lock(out_mu_);
  digest_ = Fnv1a(Fnv1a(digest_, line), "\n");
  if (trace_watcher_) trace_watcher_(line);
  if (!quiet() && options_.areas.Shows(line)) out_ << kIndent << line << '\n';
}

void Session::SetTraceAreas(const TraceAreas& areas) {
  std::lock_guard<std::mutex> lock(out_mu_);
  options_.areas = areas;
}

TraceAreas Session::trace_areas() const {
  std::lock_guard<std::mutex> lock(out_mu_);
  return options_.areas;
}

void Session::WriteRunRecord() {
  // One record per session, although PowerOn runs again for every reboot.
  if (run_recorded_) return;
  run_recorded_ = true;
  std::optional<uint64_t> s = seed();
  std::string record = "{\"record\":\"run\",\"format\":1,\"program\":\"talvorin-sim\",\"mode\":";
  record += options_.scenario.empty() ? "\"console\"" : "\"run\"";
  record += ",\"clock\":";
  record += options_.clock == sim::ClockMode::RealTime ? "\"realtime\"" : "\"virtual\"";
  record += ",\"scenario\":" + (options_.scenario.empty() ? std::string("null") : sim::JsonQuoted(options_.scenario));
  record += ",\"seed\":" + (s ? std::to_string(*s) : std::string("null")) + "}";
  std::lock_guard<std::mutex> lock(out_mu_);
  json_ << record << '\n';
}

void Session::WriteJson(const std::string& record) {
  // The line goes after the event's time and number, so that a record still opens with its time.
  const std::string line = "\"line\":" + std::to_string(line_.load());
  const size_t area = record.find(",\"area\":");
  std::lock_guard<std::mutex> lock(out_mu_);
  if (area == std::string::npos) {
    // Without that key the line number goes first; substr(1) drops the record's own opening brace,
    // already written here.
    json_ << "{" << line << "," << std::string_view(record).substr(1) << '\n';
    return;
  }
  json_ << std::string_view(record).substr(0, area) << "," << line << std::string_view(record).substr(area) << '\n';
}

void Session::BeginLine(int number, std::string_view text) {
  line_ = number;
  if (!options_.echo || quiet()) return;
  std::lock_guard<std::mutex> lock(out_mu_);
  // The input's control bytes would act on the terminal.
  out_ << number << "> " << Escaped(text) << '\n';
}

void Session::Say(std::string_view text) {
  if (quiet()) return;
  std::lock_guard<std::mutex> lock(out_mu_);
  // A one-line message, which may name what the line named (a file, a dialog's button).
  out_ << kIndent << Escaped(text) << '\n';
}

void Session::Narrate(std::string_view text) {
  if (!options_.echo || quiet()) return;
  std::lock_guard<std::mutex> lock(out_mu_);
  out_ << Escaped(text) << '\n';
}

void Session::Print(std::string_view block) {
  if (quiet()) return;
  Answer(block);
}

void Session::Answer(std::string_view block) {
  std::lock_guard<std::mutex> lock(out_mu_);
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    out_ << kIndent << block.substr(start, end - start) << '\n';
    start = end + 1;
  }
}

void Session::Expect(bool held, const std::string& expected, const std::string& saw) {
  if (held) {
    ++held_;
    Say("ok");
    return;
  }
  ++failed_;
  failed_lines_.push_back(line_);
  // What was expected is the line's; what was seen may be the device's text: neither acts on the terminal.
  std::string text = Escaped("FAILED line " + std::to_string(line_) + ": expected " + expected + ", saw " + saw);
  if (first_failure_.empty()) first_failure_ = text;
  std::lock_guard<std::mutex> lock(out_mu_);
  // Quiet, there is no echoed command for it to sit under.
  out_ << (quiet() ? "" : kIndent) << text << '\n';
}

void Session::Error(std::string_view text, std::string_view details) {
  if (first_failure_.empty()) first_failure_ = text;
  last_error_ = text;
  std::lock_guard<std::mutex> lock(out_mu_);
  const char* indent = quiet() ? "" : kIndent;
  // A message quotes the input: each of its lines escaped, the newlines its own (a message
  // indents the lines below its first itself).
  size_t start = 0;
  for (bool first = true; first || start < text.size(); first = false) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out_ << indent << Escaped(text.substr(start, end - start)) << '\n';
    start = end + 1;
  }
  start = 0;
  while (start < details.size()) {
    size_t end = details.find('\n', start);
    if (end == std::string_view::npos) end = details.size();
    out_ << indent << kIndent << Escaped(details.substr(start, end - start)) << '\n';
    start = end + 1;
  }
}

std::string Session::Summary() const {
  size_t total = held_ + failed_;
  std::string out =
      std::to_string(held_) + " of " + std::to_string(total) + " expectation" + (total == 1 ? "" : "s") + " held";
  if (failed_ != 0) {
    out += "; failed on line";
    out += failed_lines_.size() == 1 ? " " : "s ";
    for (size_t i = 0; i < failed_lines_.size(); ++i) out += (i ? ", " : "") + std::to_string(failed_lines_[i]);
  }
  return out;
}

std::optional<uint64_t> Session::seed() const {
  if (options_.seed) return options_.seed;
  return device_options_.seed;
}

uint64_t Session::choices() const { return choices_done_ + (device_ ? device_->kernel().choices() : 0); }

uint64_t Session::trace_digest() const {
  std::lock_guard<std::mutex> lock(out_mu_);
  return digest_;
}

std::string Session::SeedSummary() const {
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(trace_digest()));
  std::optional<uint64_t> s = seed();
  // Tests whether a seed is present, not its value, so seed 0 counts as a seed.
  if (!s) return std::string("no seed: first ready, first run; trace digest ") + digest;
  const uint64_t n = choices();
  return "seed " + std::to_string(*s) + ": " + std::to_string(n) + " scheduling choice" + (n == 1 ? "" : "s") +
         "; trace digest " + digest;
}

// Takes out_mu_ itself, so a caller must not hold it.
void Session::Flush() {
  std::lock_guard<std::mutex> lock(out_mu_);
  out_.flush();
  if (json_.is_open()) json_.flush();
}

}  // namespace scenario
