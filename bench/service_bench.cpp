// The service as the device program runs it, in wall time: boot to the message loop with
// default settings, a control code's round trip from a client through the services host
// into the service and back, the failed-SMS story end to end, and the heap the service
// holds and at most uses in steady state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "built_modules.h"
#include "memory/local.h"
#include "runner.h"
#include "session.h"
#include "trace.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr DWORD kStatus1 = 0x80126004;  // IOCTL_SVC_GET_STATUS1

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "service_bench: %s\n", why.c_str());
  std::abort();
}

// Plays the lines on the session; a failure would make a figure meaningless.
void Play(scenario::Session& s, const std::string& text) {
  scenario::Script script;
  std::ostringstream err;
  if (!scenario::CheckScript("bench.scn", text, ".", &script, err)) Fail(err.str());
  for (const auto& line : script.compiled)
    if (line && !scenario::RunLine(s, *line)) Fail("cannot play: " + line->echo + ": " + s.first_failure());
  if (s.failed() != 0) Fail(s.first_failure());
}

bool InMessageLoop(sim::Device& dev) {
  for (const sim::TraceEvent* e : dev.trace().Find("windows"))
    if (e->text.find("HAL_CServiceWnd::Talvorin") != std::string::npos) return true;
  return false;
}

// From power-on to the service window made by the initialisation thread, whose loop then runs.
void BM_BootToMessageLoop(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    std::ostringstream out;
    scenario::Session s(out, QuietWithBuiltModules());
    Play(s, "boot\n");
    if (!s.dev().RunUntil([&] { return InMessageLoop(s.dev()); }, 60000)) Fail("no service window");
    state.SetIterationTime(Seconds(start));
    state.PauseTiming();
    s.PowerOff();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BootToMessageLoop)->Unit(benchmark::kMillisecond)->UseManualTime();

// A client program's DeviceIoControl on "AP10:", through the services host's device name
// into AP1_IOControl and back, on a sim thread of the client's own.
void BM_ControlCodeRoundTrip(benchmark::State& state) {
  const int calls = 2000;
  std::ostringstream out;
  scenario::Session s(out, QuietWithBuiltModules());
  Play(s, "boot\nadvance 10s\n");
  double total = 0;
  for (auto _ : state) {
    bool ok = true;
    DWORD error = 0;
    const auto start = Clock::now();
    HANDLE t = s.dev().Spawn("client", [&ok, &error] {
      HANDLE h = CreateFileW(TEXT("AP10:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return ok = false, DWORD{1};
      }
      for (int i = 0; i < calls && ok; ++i) {
        DWORD status = 0, got = 0;
        ok = DeviceIoControl(h, kStatus1, nullptr, 0, &status, sizeof status, &got, nullptr) != FALSE;
        if (!ok) error = GetLastError();
      }
      CloseHandle(h);
      return DWORD{0};
    });
    s.dev().Settle();
    const double seconds = Seconds(start);
    CloseHandle(t);
    if (!ok) Fail("the client's call failed with error " + std::to_string(error));
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["us_per_call"] = total * 1e6 / (static_cast<double>(state.iterations()) * calls);
}
BENCHMARK(BM_ControlCodeRoundTrip)->Unit(benchmark::kMillisecond)->UseManualTime();

// scenarios/failed_sms.scn as the device program plays it, on a new device each time.
void BM_FailedSmsStory(benchmark::State& state) {
  scenario::Script script;
  std::ostringstream err;
  if (!scenario::LoadScript(TALVORIN_SCENARIOS "/failed_sms.scn", &script, err)) Fail(err.str());
  for (auto _ : state) {
    std::ostringstream out;
    const scenario::PlayResult r = scenario::Play(script, QuietWithBuiltModules(), out);
    if (!r.ok()) Fail(r.first_failure);
  }
}
BENCHMARK(BM_FailedSmsStory)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr char kCycle[] =
    "client open c1\n"
    "sms fail c1 id=5 class=2 cause=0x8002 to=\"5551234\" text=\"Steady state\"\n"
    "advance 2s\n"
    "press softkey 1\n"
    "advance 20s\n"
    "sms sent c1 id=5\n"
    "advance 2s\n"
    "client status c1 1\n"
    "client close c1\n";

// What the heaps hold with the service started and idle, and the most they held over ten
// failures each asked about, answered and sent: the simulated heaps count every local
// block and BSTR, and with the device idle the service is all that allocates.
void BM_HeapInSteadyState(benchmark::State& state) {
  size_t idle = 0, peak = 0, before = 0;
  for (auto _ : state) {
    before = sim::HeapNow().bytes;
    std::ostringstream out;
    scenario::Session s(out, QuietWithBuiltModules());
    Play(s, "boot\nadvance 10s\nnetwork home\nsettle\n" + std::string(kCycle));
    idle = sim::HeapNow().bytes - before;
    sim::ResetHeapPeak();
    for (int i = 0; i < 10; ++i) Play(s, kCycle);
    peak = sim::HeapNow().peak_bytes - before;
    Play(s, "stop\n");
  }
  state.counters["idle_bytes"] = static_cast<double>(idle);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["left_after_stop"] = static_cast<double>(sim::HeapNow().bytes - before);
}
BENCHMARK(BM_HeapInSteadyState)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
