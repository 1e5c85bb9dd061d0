// The yardsticks of the durable-store benchmarks, on the same disk and in the device's own
// files, so that a commit reads as a ratio to them: one raw write+fsync append, and the
// floor a durable change is held to, one in-place pwrite+fdatasync of a record's size
// (an append also makes the file's size durable, which costs about twice as much).
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "device.h"
#include "files/files.h"

namespace yardstick {

// A kept state folder for the benchmark's device, removed by the benchmark itself: a
// device's own temporary folder is never synced, which would make a durable change look
// free. Made before the device, removed after it.
class KeptState {
 public:
  KeptState() {
    path_ = std::filesystem::temp_directory_path().string() + "/talvorin-bench-XXXXXX";
    if (!mkdtemp(path_.data())) std::abort();
  }
  ~KeptState() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  KeptState(const KeptState&) = delete;
  KeptState& operator=(const KeptState&) = delete;

  sim::DeviceOptions Options() const {
    sim::DeviceOptions options;
    options.state_dir = path_;
    return options;
  }

 private:
  std::string path_;
};

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Times one write (and its sync) an iteration, then closes and removes the file; the mean in
// seconds, also printed as the counter "ms".
template <class Write>
double TimeEachWrite(benchmark::State& state, int fd, const std::string& host, Write write) {
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!write()) std::abort();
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

// Times appends of `bytes` bytes, each fsync-ed; returns the mean in seconds.
inline double RawFsyncAppend(benchmark::State& state, sim::Device& dev, size_t bytes) {
  std::string host;
  DWORD error;
  if (!dev.files().HostPath(u"\\Windows\\raw_append.bin", &host, &error)) std::abort();
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (fd < 0) std::abort();
  std::vector<char> record(bytes, 'x');
  return TimeEachWrite(state, fd, host, [&] {
    return ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) && ::fsync(fd) == 0;
  });
}

// Times rewrites of the first `bytes` bytes of a file that already holds them, each
// fdatasync-ed; returns the mean in seconds.
inline double InPlaceFdatasync(benchmark::State& state, sim::Device& dev, size_t bytes) {
  std::string host;
  DWORD error;
  if (!dev.files().HostPath(u"\\Windows\\in_place.bin", &host, &error)) std::abort();
  const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  std::vector<char> record(bytes, 'x');
  if (::pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()) || ::fsync(fd) != 0)
    std::abort();
  return TimeEachWrite(state, fd, host, [&] {
    return ::pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()) &&
           ::fdatasync(fd) == 0;
  });
}

// The two floors, in seconds, once their benchmarks ran.
struct Floors {
  double raw_fsync_s = 0;
  double fdatasync_s = 0;
};

// The mean of a measured run, in ms and as ratios to the floors that ran first: x_fsync
// to the append, and under `ratio` (when named) to the in-place fdatasync.
inline void Report(benchmark::State& state, double total_s, const Floors& floors, const char* ratio = nullptr) {
  const double mean = total_s / static_cast<double>(state.iterations());
  state.counters["ms"] = mean * 1e3;
  if (floors.raw_fsync_s > 0) state.counters["x_fsync"] = mean / floors.raw_fsync_s;
  if (ratio && floors.fdatasync_s > 0) state.counters[ratio] = mean / floors.fdatasync_s;
}

using Body = void (*)(benchmark::State&);

// Registers the yardsticks, then every body at each store size in increasing order, so
// that the one store a benchmark program shares only grows.
inline void RegisterBySize(Body raw_fsync, Body in_place, std::initializer_list<std::pair<const char*, Body>> bodies) {
  benchmark::RegisterBenchmark("BM_RawFsyncAppend", raw_fsync)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_InPlaceFdatasync", in_place)->UseManualTime()->Unit(benchmark::kMillisecond);
  for (int64_t size : {10, 100, 1000, 10000})
    for (const auto& [name, body] : bodies)
      benchmark::RegisterBenchmark(name, body)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(size);
}

}  // namespace yardstick
