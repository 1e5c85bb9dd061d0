// The SMS retry store's operations against the disk's own cost of one durable write.
//
// For stores of 10, 100, 1000 and 10000 records (one store, grown between the sizes):
// AddRecord; UpdateById and DeleteById of the last record (each a walk from the first
// record to the last, then the change, then the flush). First, on the same disk and in
// the same folder as the volume, one raw append of a record's size with write + fsync:
// every figure is also given as a multiple of it (x_fsync). Then the floor a durable
// change is held to, one in-place pwrite of a record's size with fdatasync: AddRecord as a
// multiple of it is change_per_fdatasync (goal: 1.5 at most), the update of the last of
// 10000 records update10k_per_fdatasync (goal: 3 at most).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <windbase.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "device.h"
#include "files/files.h"
#include "fsync_yardstick.h"
#include "smsretry.h"
#include "smsretrydb.h"

namespace {

using yardstick::Clock;
using yardstick::Seconds;

// The one store all sizes share, on a device made on the benchmark thread.
struct Bench {
  yardstick::KeptState state;
  std::unique_ptr<sim::Device> dev;
  std::unique_ptr<CSmsRetryDb> db;
  std::unique_ptr<CSmsRetry> store;
  DWORD records = 0;  // identifiers 1..records, in walk order
  yardstick::Floors floors;

  Bench() {
    dev = std::make_unique<sim::Device>(state.Options());
    CreateDirectoryW(u"\\Windows", nullptr);
    db = std::make_unique<CSmsRetryDb>();
    store = std::make_unique<CSmsRetry>(db.get(), nullptr);
    if (!store->OpenStore()) std::abort();
  }
  ~Bench() {
    store.reset();
    db.reset();
    dev.reset();
  }

  static SmsRetryRecord Report(DWORD id) {
    SmsRetryRecord r;
    r.dwMsgId = id;
    r.dwErrorClass = 2;
    r.dwCauseCode = 33;
    for (size_t i = 0; i < sizeof r.rmMessage.rgbData; ++i) r.rmMessage.rgbData[i] = static_cast<BYTE>(i + id);
    return r;
  }
  void Add(DWORD id) {
    const SmsRetryRecord r = Report(id);
    if (!store->AddRecord(&r)) std::abort();
  }
  void GrowTo(DWORD size) {
    while (records < size) Add(++records);
  }
  // The last record goes, through a handle of the benchmark's own.
  void DropLast() {
    CSmsRetryDb own;
    if (!own.OpenLike(*db)) std::abort();
    const CEOID last = CeSeekDatabaseEx(own.GetHandle(), CEDB_SEEK_END, 0, 0, nullptr);
    if (!last || !own.DeleteRecord(last)) std::abort();
  }
};

std::unique_ptr<Bench> g_bench;  // made and ended by main, on the benchmark thread
Bench& TheBench() { return *g_bench; }

void BM_RawFsyncAppend(benchmark::State& state) {
  TheBench().floors.raw_fsync_s = yardstick::RawFsyncAppend(state, *TheBench().dev, sizeof(SmsRetryRecord));
}

void BM_InPlaceFdatasync(benchmark::State& state) {
  TheBench().floors.fdatasync_s = yardstick::InPlaceFdatasync(state, *TheBench().dev, sizeof(SmsRetryRecord));
}

void Report(benchmark::State& state, double total_s, const char* ratio = nullptr) {
  yardstick::Report(state, total_s, TheBench().floors, ratio);
}

void BM_AddRecord(benchmark::State& state) {
  Bench& b = TheBench();
  b.GrowTo(static_cast<DWORD>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    b.Add(b.records + 1);
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
    b.DropLast();  // back to the size measured, off the clock
  }
  Report(state, total, "change_per_fdatasync");
}

void BM_UpdateByIdLast(benchmark::State& state) {
  Bench& b = TheBench();
  b.GrowTo(static_cast<DWORD>(state.range(0)));
  double total = 0;
  DWORD cause = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!b.store->UpdateById(b.records, 2, ++cause)) std::abort();
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
  }
  Report(state, total, b.records == 10000 ? "update10k_per_fdatasync" : "x_fdatasync");
}

// An id no record has: the walk reads every record and writes nothing, so this is the
// read path alone (the database's seek and read calls), without a commit's fsync.
void BM_UpdateByIdMissing(benchmark::State& state) {
  Bench& b = TheBench();
  b.GrowTo(static_cast<DWORD>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (b.store->UpdateById(b.records + 1, 2, 7)) std::abort();
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
  }
  state.counters["us_per_record"] = total * 1e6 / (static_cast<double>(state.iterations()) * b.records);
}

void BM_DeleteByIdLast(benchmark::State& state) {
  Bench& b = TheBench();
  b.GrowTo(static_cast<DWORD>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!b.store->DeleteById(b.records)) std::abort();
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
    b.Add(b.records);  // the same record last again, off the clock
  }
  Report(state, total);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_bench = std::make_unique<Bench>();
  yardstick::RegisterBySize(BM_RawFsyncAppend, BM_InPlaceFdatasync, {
                            {"BM_AddRecord", BM_AddRecord},
                            {"BM_UpdateByIdLast", BM_UpdateByIdLast},
                            {"BM_UpdateByIdMissing", BM_UpdateByIdMissing},
                            {"BM_DeleteByIdLast", BM_DeleteByIdLast}});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_bench.reset();
  return 0;
}
