// Looking at the handset without touching it: the device and the service's start-up
// (status), the radio (radio status), the client programs (clients), the tray and the
// dialogs (tray). Each reads the state where it lives and prints aligned `name  value`
// lines; none powers the device on, makes a platform call or adds to the trace, so
// looking changes nothing a later line sees.
#include <dlfcn.h>
#include <kfuncs.h>
#include <link.h>
#include <ril.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "clients.h"
#include "commands.h"
#include "database/volumes.h"
#include "kernel/kernel.h"
#include "kernel/timeconv.h"
#include "loader/loader.h"
#include "radio/radio.h"
#include "session.h"
#include "shell/shell.h"
#include "util/utf.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace scenario {

namespace {

using ThreadView = sim::Kernel::ThreadView;

// Matched without regard to case against the classes of the device's windows, and printed on the
// window row of status. Whether such a window exists decides several of the step words in
// StartStep.
constexpr char16_t kServiceWindowClass[] = u"HAL_CServiceWnd::Talvorin";
// Used twice: to look the event up in the kernel, and to recognise a thread that waits on it.
// WaitsFor compares event names exactly, so the case matters here.
constexpr char16_t kAllAwake[] = u"All_Awake";
// The workers count as set up only when both this event and the next one exist; one alone leaves
// workers_events false.
constexpr char16_t kSendFailEvent[] = u"SMSRetry_Send_Fail_Event";
constexpr char16_t kUnableSendEvent[] = u"SMSRetry_Unable_Send_Event";
// Compared without regard to case with the path of each mounted volume, to tell whether the retry
// store is there.
constexpr char16_t kRetryVolume[] = u"\\Windows\\VYX_SMS_RETRY_EDB_VOL";
// The limit covers the three dots Cut appends, and it is measured on the UTF-8 string.
constexpr size_t kShownChars = 60;  // of a title or a caption on a summary line

// ---------------------------------------------------------------- output

// Lines of `name  value`, the values in one column; a row without a name goes on the one before.
class Rows {
 public:
  void Add(std::string name, std::string value) { rows_.push_back({std::move(name), std::move(value)}); }
  // Two passes: the first finds the widest name, the second pads each name to that width plus two.
  // With the names "time" and "platform" the width is 8, so "time" gets 6 spaces and both values
  // start at column 10.
  std::string Text() const {
    size_t width = 0;
    for (const auto& r : rows_) width = std::max(width, r.first.size());
    std::string out;
    for (const auto& r : rows_) {
      // The subtraction cannot wrap, as width is the largest of these same name sizes. The trim
      // after it keeps a row with an empty value from ending in its padding.
      std::string line = r.first + std::string(width - r.first.size() + 2, ' ') + r.second;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

// Only exactly 1 takes the singular, so zero reads "0 bubbles".
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A text of 60 bytes comes back whole; one of 61 keeps its first 57 and gains "...", so the result
// is again 60.
std::string Cut(const std::string& text) {
  return text.size() <= kShownChars ? text : text.substr(0, kShownChars - 3) + "...";
}

std::string QuotedCut(const std::u16string& text) { return "\"" + Cut(sim::ToUtf8(text)) + "\""; }

// No time zone is applied: the ticks are printed as they come, and the caller says which clock
// they are on. status passes local time and adds "local"; radio status passes the network time and
// adds "UTC". Ticks that do not convert give "(out of range)" instead of a date.
std::string LocalText(uint64_t filetime) {
  SYSTEMTIME st = {};
  if (!sim::TicksToSystemTime(filetime, &st)) return "(out of range)";
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond, st.wMilliseconds);
  return text;
}

// A span as a person reads it: "800 ms", "3 s", "1.5 s", "4 min 58.5 s", "2 h 5 min".
std::string Span(uint64_t ms) {
  if (ms < 1000) return std::to_string(ms) + " ms";
  // Writes seconds with up to three decimals and drops the trailing zeros: 58500 gives "58", then
  // ".500" cut to ".5", so "58.5 s". The trimming loop stops before the point because it runs only
  // for a nonzero remainder, which has a nonzero digit.
  auto seconds = [](uint64_t part_ms) {
    std::string text = std::to_string(part_ms / 1000);
    if (part_ms % 1000) {
      char frac[8];
      std::snprintf(frac, sizeof frac, ".%03u", static_cast<unsigned>(part_ms % 1000));
      std::string f = frac;
      while (f.back() == '0') f.pop_back();
      text += f;
    }
    return text + " s";
  };
  // Seconds are kept below ten minutes: 298500 ms is 4 whole minutes with 58500 left, so "4 min
  // 58.5 s". An exact minute still shows its seconds, as "1 min 0 s".
  if (ms < 10 * 60 * 1000)
    return ms < 60 * 1000 ? seconds(ms) : std::to_string(ms / 60000) + " min " + seconds(ms % 60000);
  // From ten minutes up to two hours only whole minutes show, rounded down: 659999 ms reads "10
  // min".
  if (ms < 2 * 3600 * 1000ull) return std::to_string(ms / 60000) + " min";
  // Hours and the whole minutes left over: 7500000 ms is 2 h with 300000 ms remaining, so "2 h 5
  // min".
  return std::to_string(ms / 3600000) + " h " + std::to_string(ms % 3600000 / 60000) + " min";
}

std::string ThreadText(const ThreadView& t) {
  return "thread " + std::to_string(t.id) + (t.name.empty() ? "" : " \"" + t.name + "\"");
}

// The pointer leads into the caller's vector, so it is good only while that vector lives
// unchanged. Null means the id is not in the list.
const ThreadView* ThreadById(const std::vector<ThreadView>& threads, DWORD id) {
  for (const ThreadView& t : threads)
    if (t.id == id) return &t;
  return nullptr;
}

// The list is a snapshot of the kernel's threads; an id that is not in it is reported as ended,
// with the number still shown so that the line can be matched with others.
std::string ThreadText(const std::vector<ThreadView>& threads, DWORD id) {
  const ThreadView* t = ThreadById(threads, id);
  return t ? ThreadText(*t) : "thread " + std::to_string(id) + " (ended)";
}

// What a thread does, in words: "waits for X until 00:00:05.000", "ready".
std::string Doing(const ThreadView& t) {
  // Any state but "waits" is already a word fit to print; the object and the deadline are read
  // only for a waiting thread.
  if (t.state != "waits") return t.state;
  std::string out = "waits for " + t.waiting_for;
  // kNever marks a wait without a time limit, so no "until" is printed for it.
  if (t.deadline_ms != sim::kNever) out += " until " + sim::Trace::Stamp(t.deadline_ms);
  return out;
}

// Guard for the commands that have nothing to show without a device: on true the caller returns at
// once, the message having been printed. status does not use it, since it has its own report for a
// device that is off.
bool Off(Session& s) {
  if (s.powered()) return false;
  s.Say("the device is off: no command has powered it on yet (looking does not)");
  return true;
}

// ---------------------------------------------------------------- the service

// Where the code of the service's module lies, to tell its threads and callbacks from others.
class ModuleCode {
 public:
  // Asks the dynamic linker for the path the service's module was loaded from. If the module is
  // not loaded, or any step of the lookup fails, image_ stays empty and Holds answers false for
  // every address.
  ModuleCode(Session& s) {
    HMODULE module = s.host().Module(kServiceName);
    if (!module) return;
    std::optional<sim::ModuleInfo> info = s.dev().loader().Find(module);
    // dlinfo hands out the linker's own record, which is not ours to free; the path is copied into
    // a string so that nothing here points into that record afterwards.
    struct link_map* map = nullptr;
    if (!info || !info->dl_handle || dlinfo(info->dl_handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
      return;
    image_ = map->l_name;
  }
  // dladdr finds the shared object an address lies in, and its path is compared with the module's.
  // A null address, such as a callback that was not given, is answered with false before the
  // lookup.
  bool Holds(const void* address) const {
    Dl_info info{};
    return address && !image_.empty() && dladdr(address, &info) != 0 && info.dli_fname && image_ == info.dli_fname;
  }

 private:
  // Empty means the module could not be located, not that it has no code.
  std::string image_;
};

// What the device shows of the service's start-up: the service does not say where it is,
// so each step is read from the state it leaves (its threads' waits, its window, its radio
// registration, its store, its workers' events).
struct ServiceView {
  // When false, ReadService leaves the threads, window, registrations, store and workers' events
  // at their defaults; only the device name, the All_Awake flags and services_ready are read
  // regardless.
  bool loaded = false;
  std::string device_name;
  std::vector<ThreadView> threads;  // whose code lies in the module, the initialisation thread first
  // A copy of the first entry of threads, which stays in that list too; code that shows the other
  // threads therefore starts at index 1. Empty when no thread of the module was found.
  std::optional<ThreadView> init;
  // Borrowed from the window system, not owned: use it while the command that read it runs, and do
  // not keep it. Null when no window of the class exists.
  const sim::Window* window = nullptr;
  std::vector<sim::RadioRegistrationInfo> registrations;  // the service's
  bool radio_refused = false;                             // an initialize was refused
  bool store_mounted = false;
  // True when both retry events exist. StartStep takes this as the sign that start-up has got past
  // its early steps.
  bool workers_events = false;
  bool awake_set = false;
  // Kept apart from awake_set so that status can tell an event nobody has made from one that is
  // made but not signalled.
  bool awake_made = false;
  bool services_ready = true;
  // Derived from the other fields by StartStep, so it has to be filled after them.
  std::string step;
};

// Walks the windows in z-order and returns the first of the class, so with several the one met
// first in that order wins. Handles that no longer resolve, and windows without a class, are
// passed over.
const sim::Window* FindWindowOfClass(sim::Device& dev, std::u16string_view cls) {
  sim::Windows& win = sim::WindowsOf(dev);
  for (HWND h : win.z_order()) {
    const sim::Window* w = win.Find(h);
    if (w && w->cls && sim::EqualsNoCase(w->cls->name, cls)) return w;
  }
  return nullptr;
}

// A thread can wait on several objects at once, so each is looked at. The cast gives null for
// anything that is not an event, and such objects are skipped.
bool WaitsFor(const ThreadView& t, const std::u16string& event_name) {
  for (const sim::Waitable* w : t.waits) {
    const auto* e = dynamic_cast<const sim::EventObject*>(w);
    if (e && e->name() == event_name) return true;
  }
  return false;
}

// Turns the gathered facts into one step. The tests run in order, and each relies on the earlier
// ones having failed: past the first three, for instance, the service is loaded and its
// initialisation thread exists and is waiting, so its wait fields mean something.
std::string StartStep(sim::Device& dev, const ServiceView& v) {
  if (!v.loaded) return "not loaded";
  if (!v.init) return "ended: the initialisation thread has returned";
  const ThreadView& t = *v.init;
  // A thread that is not waiting has no object or deadline to judge the step by, so its state is
  // all that can be told.
  if (t.state != "waits") return "starting (" + t.state + ")";
  const uint64_t now = dev.kernel().NowMs();
  // In real time a deadline may have passed before its thread has run.
  const std::string left = t.deadline_ms == sim::kNever ? "" : Span(t.deadline_ms > now ? t.deadline_ms - now : 0);
  // The text has to match the kernel's own wording for a queue wait, including the thread's id.
  // The same wait means two things: with the service's window made it is the message loop, without
  // it an earlier stage of start-up.
  if (t.waiting_for == "the message queue of thread " + std::to_string(t.id))
    return v.window ? "running (message loop)" : "starting: reads its message queue";
  // Tested before the timed pauses below, so that a wait on this event with a deadline is not
  // taken for a delay.
  if (WaitsFor(t, kAllAwake)) return "waiting for All_Awake";
  // Before the window exists, a wait with a deadline is taken as a pause, and the two kinds of
  // pause look alike from outside. When the services API became ready, set against when the wait
  // began, tells them apart.
  if (!v.window && t.deadline_ms != sim::kNever) {
    // A pause that began before the services API was ready is one of its checks; one
    // after is the init delay.
    std::optional<uint64_t> ready_at = dev.ApiReadyAt(SH_SERVICES);
    // While the API is not ready the pause can only be one between two checks.
    if (!v.services_ready) return "waiting for the services API (next check in " + left + ")";
    // Suppose the API became ready at 3500 ms. A wait begun at 2000 started before that, so the
    // thread has yet to notice; one begun at 4000 came after a successful check and is the init
    // delay. Equal times count as the init delay.
    if (ready_at && *ready_at > t.wait_began_ms)
      return "waiting for the services API (ready now, seen at the next check in " + left + ")";
    return "init delay (" + left + " left)";
  }
  // With a window made but neither workers' events nor a registration, a wait without a deadline
  // is read as a start-up that has given up. The refusal flag only chooses the wording.
  if (v.window && t.deadline_ms == sim::kNever && !v.workers_events && v.registrations.empty())
    return v.radio_refused ? "stopped: the radio registration failed (it waits for the stop)"
                           : "stopped: it waits for the stop";
  // Whatever fits none of the patterns is described by its wait, with the workers' events deciding
  // between "running" and "starting".
  return std::string(v.workers_events ? "running" : "starting") + ": " + Doing(t);
}

// Collects the facts first and calls StartStep last, because that works only from the view and the
// clock. It uses lookups throughout, so a missing event or volume table is reported as missing and
// not created.
ServiceView ReadService(Session& s) {
  ServiceView v;
  sim::Device& dev = s.dev();
  v.loaded = s.ServiceLoaded();
  v.device_name = sim::ToUtf8(s.host().DeviceName(kServiceName));
  // Without the event both flags keep their false defaults, which status prints as "not made".
  if (auto awake = dev.kernel().FindEvent(kAllAwake)) {
    v.awake_made = true;
    v.awake_set = awake->Signalled();
  }
  v.services_ready = dev.IsApiReady(SH_SERVICES);
  if (v.loaded) {
    ModuleCode code(s);
    // Threads are chosen by where they started, not by what they are doing, so one blocked inside
    // a kernel call still counts as the service's.
    for (ThreadView& t : dev.kernel().Threads())
      if (code.Holds(t.start_address)) v.threads.push_back(std::move(t));
    // The initialisation thread is the first the service makes; the rest come after it.
    std::sort(v.threads.begin(), v.threads.end(), [](const ThreadView& a, const ThreadView& b) { return a.id < b.id; });
    // The sort by id has put the oldest remaining thread in front; this relies on ids growing in
    // the order threads are made.
    if (!v.threads.empty()) v.init = v.threads.front();
    // Either callback lying in the module is enough to make a registration the service's, as one
    // of the two may be absent.
    for (const sim::RadioRegistrationInfo& r : dev.radio().Registrations())
      if (code.Holds(r.on_result) || code.Holds(r.on_notify)) v.registrations.push_back(r);
    // One failed result sets the flag and a later success does not clear it. Its readers look at
    // it only when the service has no registration, so a retry that worked hides the earlier
    // refusal.
    for (const sim::RadioRequestRecord& r : dev.radio().Requests(sim::RadioRequest::Initialize))
      if (FAILED(r.returned)) v.radio_refused = true;
    v.window = FindWindowOfClass(dev, kServiceWindowClass);
    // The volume table may not exist yet; the store then counts as not mounted.
    if (auto volumes = sim::db::VolumeTable::Find(dev))
      for (const auto* m : volumes->All())
        v.store_mounted = v.store_mounted || sim::EqualsNoCase(m->ce_path, kRetryVolume);
    v.workers_events = dev.kernel().FindEvent(kSendFailEvent) && dev.kernel().FindEvent(kUnableSendEvent);
  }
  v.step = StartStep(dev, v);
  return v;
}

// ---------------------------------------------------------------- the radio, in short

const char* RegistrationWord(DWORD status) {
  switch (status) {
    case RIL_REGSTAT_HOME:
      return "home";
    case RIL_REGSTAT_ROAMING:
      return "roaming";
    case RIL_REGSTAT_UNREGISTERED:
      return "none";
    default:
      // Null tells RegistrationText that there is no word for this status, so that it prints the
      // bare number.
      return nullptr;
  }
}

// An empty value means that no registration status has been given so far, which is different from
// the "none" of an unregistered radio. A known status shows its word and its number, any other the
// number alone.
std::string RegistrationText(const std::optional<DWORD>& status) {
  if (!status) return "not reported yet";
  const char* word = RegistrationWord(*status);
  return word ? std::string(word) + " (status " + std::to_string(*status) + ")" : "status " + std::to_string(*status);
}

std::string EquipmentText(const RILEQUIPMENTSTATE& e) {
  switch (e.dwEqState) {
    case RIL_EQSTATE_FULL:
      return "full";
    case RIL_EQSTATE_MINIMUM:
      return "off (minimum)";
    default:
      return "state " + std::to_string(e.dwEqState);
  }
}

std::string PresenceText(DWORD presence) {
  return std::to_string(presence) + (presence == RIL_RADIOPRESENCE_PRESENT      ? " (present)"
                                     : presence == RIL_RADIOPRESENCE_NOTPRESENT ? " (absent)"
                                                                                : "");
}

// Shows the mask in hex with the names of its classes. A bit without a row in the table appears
// only in the hex value, and a mask with no known bit reads "none".
std::string ClassesText(DWORD classes) {
  static const struct {
    DWORD bit;
    const char* name;
  } kClasses[] = {
      {RIL_NCLASS_CALLCTRL, "call control"},
      {RIL_NCLASS_MESSAGE, "message"},
      {RIL_NCLASS_NETWORK, "network"},
      {RIL_NCLASS_SUPSERVICE, "supplementary"},
      {RIL_NCLASS_PHONEBOOK, "phone book"},
      {RIL_NCLASS_SIMTOOLKIT, "SIM toolkit"},
      {RIL_NCLASS_MISC, "misc"},
      {RIL_NCLASS_RADIOSTATE, "radio state"},
      {RIL_NCLASS_DEVSPECIFIC, "device-specific"},
  };
  std::string names;
  // True only if every bit of the combined mask is set. The loop then leaves out the classes that
  // mask covers and still names any set class outside it, so the text stays short without losing
  // one.
  const bool every = (classes & RIL_NCLASS_ALL) == RIL_NCLASS_ALL;
  if (every) names = "every class";
  for (const auto& c : kClasses)
    if ((classes & c.bit) && !(every && (c.bit & RIL_NCLASS_ALL)))
      names += (names.empty() ? "" : ", ") + std::string(c.name);
  return Hex32(classes) + " (" + (names.empty() ? "none" : names) + ")";
}

// Adds up the deliveries queued on each registration; an empty list gives 0.
size_t Pending(const std::vector<sim::RadioRegistrationInfo>& regs) {
  size_t n = 0;
  for (const auto& r : regs) n += r.queued;
  return n;
}

// ---------------------------------------------------------------- status

Action CompileStatus(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  // The arguments are dealt with when the line is compiled; the device is read only when this
  // action runs, so the report shows the state at that point of the script.
  return [](Session& s) {
    Rows rows;
    // This branch works from the options alone and returns before s.dev() is reached, since there
    // is no device to read.
    if (!s.powered()) {
      const sim::DeviceOptions& o = s.device_options();
      rows.Add("device", "off: no command has powered it on yet (looking does not)");
      rows.Add("platform", o.platform == sim::PlatformType::Smartphone ? "smartphone" : "pocketpc");
      char start[64];
      std::snprintf(start, sizeof start, "%04u-%02u-%02u %02u:%02u:%02u", o.start_local.wYear, o.start_local.wMonth,
                    o.start_local.wDay, o.start_local.wHour, o.start_local.wMinute, o.start_local.wSecond);
      rows.Add("clock", std::string("starts at ") + start + " local, tick count 0");
      // A seed given to the session takes precedence over the one in the device options; with
      // neither, threads run in plain ready order.
      const std::optional<uint64_t> seed = s.options().seed ? s.options().seed : o.seed;
      rows.Add("threads", seed ? "interleaved from seed " + std::to_string(*seed) : "first ready, first run");
      rows.Add("service", "not loaded (boot loads it)");
      s.Print(rows.Text());
      return;
    }
    sim::Device& dev = s.dev();
    sim::Kernel& kernel = dev.kernel();
    rows.Add("time", LocalText(dev.LocalNow()) + " local, tick " + std::to_string(kernel.NowMs()) + " ms (" +
                         (kernel.clock_mode() == sim::ClockMode::RealTime ? "real time" : "virtual time") + ")");
    rows.Add("platform", dev.platform() == sim::PlatformType::Smartphone ? "smartphone" : "pocketpc");
    rows.Add("threads", dev.options().seed ? "interleaved from seed " + std::to_string(*dev.options().seed) + ", " +
                                                 Plural(kernel.choices(), "choice", "choices") + " so far"
                                           : "first ready, first run");
    // A temporary directory's name changes from run to run: only a kept one is shown.
    if (!s.options().state_dir.empty()) rows.Add("state", s.options().state_dir + " (registry and files kept there)");

    // Read once and used for all the service rows, so that they describe the same moment and agree
    // with the step.
    const ServiceView v = ReadService(s);
    rows.Add("service", v.loaded ? "loaded as " + v.device_name + ", " + v.step : v.step);
    if (v.loaded) {
      rows.Add("  services", v.services_ready ? "SH_SERVICES ready" : "SH_SERVICES not ready yet");
      rows.Add("  All_Awake", !v.awake_made ? "not made" : v.awake_set ? "set" : "made, not set (awake sets it)");
      rows.Add("  init thread", v.init ? ThreadText(*v.init) + ": " + Doing(*v.init) : "none left");
      rows.Add("  window", v.window ? sim::HwndText(v.window->hwnd) + " \"" + sim::ToUtf8(kServiceWindowClass) + "\""
                                    : "not made yet");
      // Only the first of the service's registrations is named here; radio status lists each one.
      // A refusal is mentioned only when there is no registration.
      std::string radio = v.registrations.empty() ? (v.radio_refused ? "an initialize was refused" : "not registered")
                                                  : "registration " + std::to_string(v.registrations.front().number);
      rows.Add("  radio", radio);
      rows.Add("  retry store", v.store_mounted ? sim::ToUtf8(kRetryVolume) + " mounted" : "not mounted");
      // The first thread is the initialisation thread and is not counted. The size test keeps an
      // empty list from wrapping round to a huge number when 1 is taken off.
      rows.Add("  workers",
               std::string(v.workers_events ? "their events made" : "their events not made") + ", " +
                   Plural(v.threads.size() > 1 ? v.threads.size() - 1 : 0, "other thread", "other threads") +
                   " of the service");
      for (size_t i = 1; i < v.threads.size(); ++i)
        rows.Add(i == 1 ? "  its threads" : "", ThreadText(v.threads[i]) + ": " + Doing(v.threads[i]));
    }

    const sim::RadioAnswers radio = dev.radio().Answers();
    const std::vector<sim::RadioRegistrationInfo> regs = dev.radio().Registrations();
    rows.Add("radio", "registration " + RegistrationText(radio.registration) + ", presence " +
                          PresenceText(radio.presence) + ", equipment " + EquipmentText(radio.equipment) + "; " +
                          Plural(regs.size(), "registration", "registrations") + ", " +
                          Plural(Pending(regs), "delivery", "deliveries") + " pending (radio status)");

    const std::vector<ClientView> clients = ClientViews(s);
    // The first client is joined with a colon and the rest with commas, as in "2 programs: a
    // handle 1, b handle 2"; without clients the list adds nothing after "0 programs".
    std::string list;
    for (const ClientView& c : clients)
      list += (list.empty() ? ": " : ", ") + c.name + " handle " + c.handle + (c.busy ? " (in a call)" : "");
    rows.Add("clients", Plural(clients.size(), "program", "programs") + list + " (clients)");

    const sim::Tray& tray = sim::ShellOf(dev).tray;
    size_t up = 0;
    // The comparison adds 1 for a bubble that is up and 0 otherwise; the remainder is reported as
    // icons below, so 3 bubbles with 1 up read "1 bubble up" and "2 icons".
    for (const sim::Bubble& b : tray.bubbles()) up += b.state == sim::BubbleState::Up;
    const sim::Screen screen = sim::ReadScreen(dev);
    // A dialog is named by its title and any other window by its class. No foreground window at
    // all means the home screen.
    std::string front = !screen.foreground          ? "the home screen"
                        : screen.foreground->dialog ? "dialog " + QuotedCut(screen.foreground->title)
                                                    : "\"" + sim::ToUtf8(screen.foreground->class_name) + "\"";
    std::string shown = Plural(up, "bubble", "bubbles") + " up";
    if (const sim::Bubble* b = tray.Front()) shown += " (in front " + QuotedCut(b->title) + ")";
    shown += ", " + Plural(tray.bubbles().size() - up, "icon", "icons") + "; foreground " + front + " (tray)";
    rows.Add("tray", shown);
    s.Print(rows.Text());
  };
}

// ---------------------------------------------------------------- radio status

Action CompileRadioStatus(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    if (Off(s)) return;
    sim::Device& dev = s.dev();
    sim::Radio& radio = dev.radio();
    const sim::RadioAnswers a = radio.Answers();
    Rows rows;
    rows.Add("registration", RegistrationText(a.registration) + (a.registration ? ", as last notified" : ""));
    rows.Add("presence", PresenceText(a.presence));
    rows.Add("equipment", EquipmentText(a.equipment));
    rows.Add("network time", (a.network_utc ? LocalText(*a.network_utc) + " UTC (as set, running on)"
                                            : std::string("the device's own UTC")) +
                                 ", a reply of " + std::to_string(a.time_form) + " bytes");
    rows.Add("roaming", std::to_string(a.roaming[0]) + " " + std::to_string(a.roaming[1]));
    rows.Add("notifications", "arrive after " + Span(a.notify_latency_ms));

    // One line per kind, its columns aligned.
    std::vector<std::vector<std::string>> table = {{"kind", "result", "latency", "reply data", "refusals", "requests"}};
    // The index serves both as the request kind and as the place in a.kinds, so the enumerators
    // must run from 0 without gaps and in the order of that array.
    for (size_t i = 0; i < sim::kRadioRequestKinds; ++i) {
      const auto kind = static_cast<sim::RadioRequest>(i);
      const sim::RadioKindAnswer& k = a.kinds[i];
      // These two kinds are answered within the call, so they have no later result to describe and
      // get dashes for latency and data.
      const bool at_once = kind == sim::RadioRequest::Initialize || kind == sim::RadioRequest::Presence;
      std::string data = k.reply_data_bytes ? std::to_string(*k.reply_data_bytes) + " bytes set" : "its own";
      // For this kind "its own" would say too little: unless fixed reply bytes were set, the
      // answer depends on the code asked for, so the codes that have one are listed.
      if (kind == sim::RadioRequest::DevSpecific && !k.reply_data_bytes) {
        std::string codes;
        for (DWORD c : a.devspecific_codes)
          codes += (codes.empty() ? "" : ",") + std::to_string(c) + (c == sim::kDevSpecificAKey ? " (secret)" : "");
        data = codes.empty() ? "none" : "for " + codes;
      }
      // The cells must follow the header row in number and order; the widths below are sized from
      // the header, and a longer row would index past them.
      table.push_back({sim::Radio::KindName(kind),
                       at_once    ? "at once"
                       : k.result ? std::to_string(*k.result)
                                  : "none",
                       at_once ? "-" : Span(k.latency_ms), at_once ? "-" : data, std::to_string(k.refusals),
                       std::to_string(k.requests)});
    }
    std::vector<size_t> widths(table.front().size(), 0);
    for (const auto& row : table)
      for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (size_t r = 0; r < table.size(); ++r) {
      std::string line;
      // Each cell but the last is padded to its column's width plus two; the last needs no
      // padding, as nothing follows it.
      for (size_t c = 0; c < table[r].size(); ++c)
        line += table[r][c] + (c + 1 < table[r].size() ? std::string(widths[c] - table[r][c].size() + 2, ' ') : "");
      rows.Add(r == 0 ? "answers" : "", line);
    }

    const std::vector<sim::RadioRegistrationInfo> regs = radio.Registrations();
    const std::vector<ThreadView> threads = dev.kernel().Threads();
    // When the service is not loaded this matches no address, and each open registration is then
    // shown as another program's.
    ModuleCode code(s);
    if (regs.empty()) rows.Add("registrations", "none open");
    for (size_t i = 0; i < regs.size(); ++i) {
      const sim::RadioRegistrationInfo& r = regs[i];
      const char* whose = code.Holds(r.on_result) || code.Holds(r.on_notify) ? "the service's" : "another program's";
      rows.Add(i == 0 ? "registrations" : "",
               std::to_string(r.number) + ": " + whose + ", classes " + ClassesText(r.classes) + ", callbacks on " +
                   ThreadText(threads, r.thread_id) + ", " + Plural(r.queued, "delivery", "deliveries") + " pending");
    }
    // Gathers the kinds that have no result set and have been requested at least once. Their
    // callers wait for an answer that is not in any queue, so the pending count alone would not
    // show them.
    std::string unanswered;
    for (size_t i = 0; i < sim::kRadioRequestKinds; ++i)
      if (!a.kinds[i].result && a.kinds[i].requests)
        unanswered +=
            (unanswered.empty() ? "" : ", ") + std::string(sim::Radio::KindName(static_cast<sim::RadioRequest>(i)));
    rows.Add("pending",
             Plural(Pending(regs), "result or notification", "results and notifications") + " not yet delivered" +
                 (unanswered.empty() ? "" : "; " + unanswered + " requests get no answer (radio reply KIND none)"));
    s.Print(rows.Text());
  };
}

// ---------------------------------------------------------------- clients

Action CompileClients(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    if (Off(s)) return;
    const std::vector<ClientView> clients = ClientViews(s);
    if (clients.empty()) return s.Say("no client program has run on this device (client open NAME starts one)");
    const std::vector<ThreadView> threads = s.dev().kernel().Threads();
    Rows rows;
    for (const ClientView& c : clients) {
      // Id 0 is sorted out first; looked up in the thread list it would read as a thread that has
      // ended, not one that was not started.
      std::string program = c.thread_id ? ThreadText(threads, c.thread_id) : "not started";
      if (c.ended) program += ", its loop has ended (WM_QUIT)";
      rows.Add(c.name, program + "; handle " + c.handle);
      // The window row appears only for a client that has a window; its count is of posts received
      // that no check has consumed.
      if (std::optional<ClientWindowView> w = ClientWindow(s, c.name))
        rows.Add("  window", sim::HwndText(w->hwnd) + ", registered with the service for " + Hex32(w->msg) + ", " +
                                 Plural(w->unchecked, "post", "posts") + " no check has taken");
      // A blocked client may not have a named call, in which case the row says "a call" instead of
      // leaving a gap.
      if (c.busy)
        rows.Add("  now",
                 "inside " + (c.in_call.empty() ? std::string("a call") : c.in_call) + " (blocked in the call)");
      if (!c.last_call.empty()) rows.Add("  last call", c.last_call);
    }
    s.Print(rows.Text());
  };
}

// ---------------------------------------------------------------- tray

std::string ClsidText(const CLSID& c) {
  char text[48];
  // The usual registry form: the first two bytes of Data4 make the fourth group and the other six
  // the last. The result is 38 characters, which fits the buffer with its terminator.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(c.Data1),
                c.Data2, c.Data3, c.Data4[0], c.Data4[1], c.Data4[2], c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6],
                c.Data4[7]);
  return text;
}

std::string Joined(const std::vector<std::u16string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ", ") + sim::ToUtf8(w);
  return out;
}

Action CompileTray(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    if (Off(s)) return;
    sim::Device& dev = s.dev();
    const uint64_t now = dev.kernel().NowMs();
    const sim::Tray& tray = sim::ShellOf(dev).tray;
    // Compared by address with the bubbles in the loop, so the tray must be held by reference;
    // with a copy no bubble would match and none would be marked as in front.
    const sim::Bubble* front = tray.Front();
    Rows rows;
    if (tray.bubbles().empty()) rows.Add("bubbles", "none");
    for (const sim::Bubble& b : tray.bubbles()) {
      std::string head = "id " + std::to_string(b.id) + " " + ClsidText(b.clsid);
      head += b.state == sim::BubbleState::Up ? (&b == front ? ", up in front" : ", up") : ", an icon";
      if (b.critical()) head += ", critical";
      rows.Add("bubble", head);
      rows.Add("  title", "\"" + sim::ToUtf8(b.title) + "\"");
      // The body as a person reads it, a line a row.
      const std::string text = sim::ToUtf8(b.view.text);
      size_t start = 0;
      // The first pass runs even for an empty body, so the row is still there. For "a\nb" the rows
      // are "a" and "b"; a newline at the very end adds no empty row, because start has then
      // reached the size.
      for (bool first = true; first || start < text.size(); first = false) {
        // find gives npos on the last line, and the minimum turns that into the end of the text.
        size_t end = std::min(text.find('\n', start), text.size());
        rows.Add(first ? "  text" : "", text.substr(start, end - start));
        start = end + 1;
      }
      // Soft keys without a title are left out. Their row is printed even when none remain, while
      // the buttons get a row only if the body has some.
      std::vector<std::u16string> keys, buttons;
      for (const sim::BubbleSoftKey& k : b.soft_keys)
        if (!k.title.empty()) keys.push_back(k.title);
      for (const auto& button : b.view.buttons) buttons.push_back(button.label);
      rows.Add("  soft keys", keys.empty() ? "none" : Joined(keys));
      if (!buttons.empty()) rows.Add("  buttons", Joined(buttons));
      std::string time;
      if (b.state != sim::BubbleState::Up) {
        time = "only its icon is left";
      } else if (b.duration_s == 0) {
        // A duration of 0 means no time limit, so there is no end to count down to.
        time = "up since " + sim::Trace::Stamp(b.up_since_ms) + ", until removed or pressed away";
      } else {
        // Widened to 64 bits before the multiplication so that long durations do not overflow. Up
        // since 10000 ms for 5 s is due at 15000; at 12000 the row says "3 s left". Once the time
        // has come the text is "due now", which avoids a negative difference in unsigned numbers.
        const uint64_t due = b.up_since_ms + uint64_t{b.duration_s} * 1000;
        time = "up since " + sim::Trace::Stamp(b.up_since_ms) + " for " + std::to_string(b.duration_s) + " s, " +
               (due > now ? Span(due - now) + " left" : "due now");
      }
      rows.Add("  duration", time);
    }

    sim::Windows& win = sim::WindowsOf(dev);
    const std::vector<ThreadView> threads = dev.kernel().Threads();
    bool any = false;
    for (HWND h : win.z_order()) {
      const sim::Window* w = win.Find(h);
      // The z-order holds every kind of window; what passes is a dialog that has not ended and is
      // showing, so one being closed or hidden is not reported as up.
      if (!w || !w->dialog || w->dialog->ended || !win.Showing(w)) continue;
      any = true;
      std::string line = sim::HwndText(h) + " \"" + sim::ToUtf8(w->title) + "\"" +
                         (w->dialog->modal ? ", modal" : ", modeless") + ", on " + ThreadText(threads, w->thread);
      if (w->owner) line += ", owner " + sim::HwndText(w->owner);
      rows.Add("dialog", line);
    }
    if (!any) rows.Add("dialogs", "none up");

    const sim::Screen screen = sim::ReadScreen(dev);
    if (!screen.foreground) {
      rows.Add("foreground", "none (the home screen)");
    } else {
      const sim::ScreenWindow& f = *screen.foreground;
      rows.Add("foreground", sim::HwndText(f.hwnd) + " " + QuotedCut(f.title) + " (class \"" +
                                 sim::ToUtf8(f.class_name) + "\"" + (f.dialog ? ", a dialog" : "") + "), on " +
                                 ThreadText(threads, f.thread));
    }
    rows.Add("  soft keys", screen.soft_keys.empty() ? "none" : Joined(screen.soft_keys));
    // Shown only when the screen has a front bubble, because presses then go to it and not to the
    // foreground window listed above.
    if (const sim::ScreenBubble* b = screen.FrontBubble())
      rows.Add("presses reach", "the bubble " + QuotedCut(b->title) + " (id " + std::to_string(b->id) + ")");
    s.Print(rows.Text());
  };
}

// Ties each command's name and help to its Compile function. The help for status repeats the step
// words that StartStep builds, so a change of wording there has to be made here as well.
const CommandRows kStatusRows({
    {"status", "status",
     "the device at a glance: its time, platform and thread order, the service and its start-up step, the radio, the "
     "clients and the tray in a line each (radio status, clients and tray say more). The service does not report its "
     "step: it is read from what the device shows (its initialisation thread's wait, its window, its radio "
     "registration, its store, its workers' events). Looking never powers the device on",
     false, &CompileStatus, "device",
     "steps: waiting for the services API, waiting for All_Awake, init delay (N left), starting: ..., running "
     "(message loop), stopped: the radio registration failed, ended, not loaded",
     "status", false},
    {"radio status", "radio status",
     "the radio now: registration as last notified, presence, equipment state, network time and roaming answers, how "
     "each kind of request is answered (result, latency, reply data, refusals queued, requests so far), the open "
     "registrations with their notification classes and callback threads, and what is still to be delivered",
     false, &CompileRadioStatus, "radio and network",
     "result: the code the kind's later requests are answered with (1 is success; none: no answer; initialize and "
     "presence are answered at once)\n"
     "latency: how long after a request its result arrives (radio latency)\n"
     "reply data: what a successful reply holds: its own, or the bytes radio reply KIND data set\n"
     "refusals: one-shot refusals queued by radio refuse\n"
     "requests: how many of the kind the radio has received, refused ones included",
     "radio status", false},
    {"clients", "clients",
     "the client programs of this device: their threads, handles on the service, windows and the message each is "
     "registered for, the call one is blocked in, and the last control call with its result",
     false, &CompileClients, "clients", "", "clients", false},
    {"tray", "tray",
     "the bubbles in the tray (class id, id, title, text as read, soft keys, critical, how long they stay up), the "
     "dialogs up with their threads, the foreground window and its soft keys",
     false, &CompileTray, "user", "", "tray", false},
});

}  // namespace

}  // namespace scenario
