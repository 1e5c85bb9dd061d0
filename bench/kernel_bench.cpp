// The kernel's costs: one hand-over between two sim threads, and one simulated day
// of a thread that sleeps 1000 ms in a loop.
#include <benchmark/benchmark.h>

#include <chrono>

#include "device.h"

namespace {

struct PingPong {
  HANDLE ping, pong;
  int rounds;
};

DWORD WINAPI Pinger(LPVOID p) {
  auto* pp = static_cast<PingPong*>(p);
  for (int i = 0; i < pp->rounds; ++i) {
    SetEvent(pp->ping);
    WaitForSingleObject(pp->pong, INFINITE);
  }
  return 0;
}

DWORD WINAPI Ponger(LPVOID p) {
  auto* pp = static_cast<PingPong*>(p);
  for (int i = 0; i < pp->rounds; ++i) {
    WaitForSingleObject(pp->ping, INFINITE);
    SetEvent(pp->pong);
  }
  return 0;
}

// Each round trip is two hand-overs: pinger -> ponger -> pinger.
void BM_HandOver(benchmark::State& state) {
  const int rounds = 20000;
  sim::Device dev;
  PingPong pp{CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr), rounds};
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    HANDLE a = CreateThread(nullptr, 0, Ponger, &pp, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, Pinger, &pp, 0, nullptr);
    dev.Settle();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CloseHandle(a);
    CloseHandle(b);
  }
  const double handovers = static_cast<double>(state.iterations()) * rounds * 2;
  state.SetItemsProcessed(static_cast<int64_t>(handovers));
  state.counters["us_per_handover"] = seconds * 1e6 / handovers;
}
BENCHMARK(BM_HandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

DWORD WINAPI SleepyDay(LPVOID) {
  for (int i = 0; i < 24 * 60 * 60; ++i) Sleep(1000);
  return 0;
}

void BM_SimulatedDayOfOneSecondSleeps(benchmark::State& state) {
  for (auto _ : state) {
    sim::Device dev;
    HANDLE t = CreateThread(nullptr, 0, SleepyDay, nullptr, 0, nullptr);
    dev.Advance(24ull * 60 * 60 * 1000);
    benchmark::DoNotOptimize(WaitForSingleObject(t, 0));
  }
}
BENCHMARK(BM_SimulatedDayOfOneSecondSleeps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
