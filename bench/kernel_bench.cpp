// The kernel's costs: one hand-over between two sim threads, and one simulated day
// of a thread that sleeps 1000 ms in a loop.
#include <benchmark/benchmark.h>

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
  for (auto _ : state) {
    HANDLE a = CreateThread(nullptr, 0, Ponger, &pp, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, Pinger, &pp, 0, nullptr);
    dev.Settle();
    CloseHandle(a);
    CloseHandle(b);
  }
  state.SetItemsProcessed(state.iterations() * rounds * 2);
  state.counters["handover_us"] = benchmark::Counter(static_cast<double>(state.iterations() * rounds * 2) / 1e6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
