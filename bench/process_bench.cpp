// The device program as a whole process, against floors measured in the same run:
// scenarios/failed_sms.scn played from spawn to exit, against an empty C++ program built
// beside it; and the peak memory of scenarios/boot.scn against `talvorin-sim --help`.
// Each figure is a median over the iterations; peak memory is wait4's ru_maxrss.
//
// A spawned child's ru_maxrss also counts the spawner's own resident pages (posix_spawn
// shares its memory until exec), so bench_peak_mib says how large this program was: the
// peak figures mean something only while it is the smaller.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Exit {
  double ms = 0;
  double peak_mib = 0;
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "process_bench: %s\n", why.c_str());
  std::abort();
}

// Runs the program to its end, its output thrown away; it must exit 0.
Exit Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) Fail("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) Fail("cannot wait for " + args[0]);
  Exit e;
  e.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  e.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(args[0] + " " + args.back() + " did not exit 0");
  return e;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double SelfPeakMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// failed_sms.scn from spawn to exit, and the empty program in the same iteration, so that
// whatever the machine is doing weighs on both.
void BM_FailedSmsProcess(benchmark::State& state) {
  std::vector<double> run, empty;
  for (auto _ : state) {
    empty.push_back(Spawn({TALVORIN_EMPTY_PROGRAM}).ms);
    const Exit e = Spawn({TALVORIN_SIM, "run", TALVORIN_SCENARIOS "/failed_sms.scn"});
    run.push_back(e.ms);
    state.SetIterationTime(e.ms / 1000);
  }
  state.counters["process_ms"] = Median(run);
  state.counters["empty_ms"] = Median(empty);
  state.counters["process_per_empty"] = Median(run) / Median(empty);
}
BENCHMARK(BM_FailedSmsProcess)->Unit(benchmark::kMillisecond)->UseManualTime();

// boot.scn's peak resident memory, against the program that only prints its usage.
void BM_BootPeakMemory(benchmark::State& state) {
  std::vector<double> boot, help;
  for (auto _ : state) {
    help.push_back(Spawn({TALVORIN_SIM, "--help"}).peak_mib);
    const Exit e = Spawn({TALVORIN_SIM, "run", TALVORIN_SCENARIOS "/boot.scn"});
    boot.push_back(e.peak_mib);
    state.SetIterationTime(e.ms / 1000);
  }
  state.counters["boot_peak_mib"] = Median(boot);
  state.counters["help_peak_mib"] = Median(help);
  state.counters["boot_peak_per_help"] = Median(boot) / Median(help);
  state.counters["bench_peak_mib"] = SelfPeakMib();
}
BENCHMARK(BM_BootPeakMemory)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
