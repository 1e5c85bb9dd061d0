// The kernel's costs: one hand-over between two sim threads (also against a spin
// ping-pong of two host threads, in the same run), and one simulated day of threads that
// sleep 1000 ms in a loop (against its bookkeeping floor, in the same run).
// TALVORIN_SIM_HOST_THREADS=1 measures the kernel with every sim thread a host thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "device.h"
#include "kernel/kernel.h"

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

constexpr int kSecondsADay = 24 * 60 * 60;

DWORD WINAPI SleepyDay(LPVOID) {
  for (int i = 0; i < kSecondsADay; ++i) Sleep(1000);
  return 0;
}

// The floor of a simulated day: what the kernel must do per sleep whatever else it does,
// in a host loop on one thread: take the lock, push the sleeper's deadline on the same
// timer heap the kernel keeps (with the other sleepers' beside it) and pop the earliest.
// In seconds for `threads` sleepers each sleeping once a second for a day.
double DayFloor(int threads) {
  std::mutex mu;
  sim::TimerHeap heap;
  std::vector<sim::SimThread*> who(static_cast<size_t>(threads), nullptr);
  uint64_t seq = 0;
  for (int t = 1; t < threads; ++t) heap.Push({1000, ++seq, nullptr});
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSecondsADay; ++i) {
    for (int t = 0; t < threads; ++t) {
      std::lock_guard<std::mutex> lk(mu);
      heap.Push({static_cast<uint64_t>(i + 1) * 1000, ++seq, who[static_cast<size_t>(t)]});
      benchmark::DoNotOptimize(heap.Top());
      heap.Pop();
    }
  }
  benchmark::DoNotOptimize(heap.size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A day of `threads` threads that each sleep 1000 ms in a loop, in seconds.
double SimulatedDay(int threads) {
  sim::Device dev;
  std::vector<HANDLE> sleepers;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t) sleepers.push_back(CreateThread(nullptr, 0, SleepyDay, nullptr, 0, nullptr));
  dev.Advance(uint64_t{kSecondsADay} * 1000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (HANDLE h : sleepers) {
    if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) std::abort();  // the day must be over for every one
    CloseHandle(h);
  }
  return seconds;
}

// Both measured in each iteration, as with the hand-over.
void DayAgainstFloor(benchmark::State& state, int threads, const char* ratio_name) {
  double day_s = 0, floor_s = 0;
  for (auto _ : state) {
    day_s += SimulatedDay(threads);
    floor_s += DayFloor(threads);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["day_ms"] = day_s * 1e3 / n;
  state.counters["floor_ms"] = floor_s * 1e3 / n;
  state.counters[ratio_name] = day_s / floor_s;
}

void BM_SimulatedDayOfOneSecondSleeps(benchmark::State& state) { DayAgainstFloor(state, 1, "day_per_floor"); }
BENCHMARK(BM_SimulatedDayOfOneSecondSleeps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimulatedDayOfEightThreads(benchmark::State& state) { DayAgainstFloor(state, 8, "day8_per_floor"); }
BENCHMARK(BM_SimulatedDayOfEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// How the day grows with its threads: per_floor stays flat while the cost is linear.
void BM_SimulatedDayOfThreads(benchmark::State& state) {
  DayAgainstFloor(state, static_cast<int>(state.range(0)), "per_floor");
}
BENCHMARK(BM_SimulatedDayOfThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The C library takes a lock more cheaply in a process that has never had a second
  // thread, and the spin floor needs one: made here, every figure (whichever are picked
  // with --benchmark_filter) is taken with the locks of a process that has threads, as
  // the device program and the suite are.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
