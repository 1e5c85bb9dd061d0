// The yardstick of the durable-store benchmarks: one raw write+fsync append on the same
// disk, in the device's own files, so a commit reads as a ratio to it.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "device.h"
#include "files/files.h"

namespace yardstick {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Times appends of `bytes` bytes, each fsync-ed; returns the mean in seconds.
inline double RawFsyncAppend(benchmark::State& state, sim::Device& dev, size_t bytes) {
  std::string host;
  DWORD error;
  if (!dev.files().HostPath(u"\\Windows\\raw_append.bin", &host, &error)) std::abort();
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (fd < 0) std::abort();
  std::vector<char> record(bytes, 'x');
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()) || ::fsync(fd) != 0)
      std::abort();
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
  }
  ::close(fd);
  ::unlink(host.c_str());
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["ms"] = mean * 1e3;
  return mean;
}

// The mean of a measured run, in ms and as a ratio to the yardstick when it ran first.
inline void Report(benchmark::State& state, double total_s, double raw_fsync_s) {
  const double mean = total_s / static_cast<double>(state.iterations());
  state.counters["ms"] = mean * 1e3;
  if (raw_fsync_s > 0) state.counters["x_fsync"] = mean / raw_fsync_s;
}

using Body = void (*)(benchmark::State&);

// Registers the yardstick, then every body at each store size in increasing order, so
// that the one store a benchmark program shares only grows.
inline void RegisterBySize(Body raw_fsync, std::initializer_list<std::pair<const char*, Body>> bodies) {
  benchmark::RegisterBenchmark("BM_RawFsyncAppend", raw_fsync)->UseManualTime()->Unit(benchmark::kMillisecond);
  for (int64_t size : {10, 100, 1000, 10000})
    for (const auto& [name, body] : bodies)
      benchmark::RegisterBenchmark(name, body)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(size);
}

}  // namespace yardstick
