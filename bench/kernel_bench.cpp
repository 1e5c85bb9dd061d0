// The kernel's costs: one hand-over between two sim threads (also against a spin
// ping-pong of two host threads, in the same run), and one simulated day of a thread that
// sleeps 1000 ms in a loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// The floor a hand-over between host threads can reach: two threads that pass a turn by
// spinning on one atomic, never sleeping in the host's kernel. In seconds per hand-over.
double SpinHandOver(int rounds) {
  std::atomic<int> turn{0};
  const auto start = std::chrono::steady_clock::now();
  std::thread pong([&] {
    for (int i = 0; i < rounds; ++i) {
      while (turn.load(std::memory_order_acquire) != 1) {
      }
      turn.store(0, std::memory_order_release);
    }
  });
  for (int i = 0; i < rounds; ++i) {
    turn.store(1, std::memory_order_release);
    while (turn.load(std::memory_order_acquire) != 0) {
    }
  }
  pong.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / (2.0 * rounds);
}

// Both measured in each iteration, one after the other, so that the ratio compares them
// on the same machine at the same load.
void BM_HandOverAgainstHostSpin(benchmark::State& state) {
  const int rounds = 20000;
  sim::Device dev;
  PingPong pp{CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr), rounds};
  double sim_s = 0, spin_s = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    HANDLE a = CreateThread(nullptr, 0, Ponger, &pp, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, Pinger, &pp, 0, nullptr);
    dev.Settle();
    sim_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / (2.0 * rounds);
    CloseHandle(a);
    CloseHandle(b);
    spin_s += SpinHandOver(rounds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sim_us"] = sim_s * 1e6 / n;
  state.counters["spin_us"] = spin_s * 1e6 / n;
  state.counters["sim_per_spin"] = sim_s / spin_s;
}
BENCHMARK(BM_HandOverAgainstHostSpin)->Unit(benchmark::kMillisecond)->UseRealTime();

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
