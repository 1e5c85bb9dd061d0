// The property database's durable changes against the disk's own cost of one.
//
// For stores of 10, 100, 1000 and 10000 records (one store, grown between the sizes):
// adding a record, updating the last record in place, deleting the last record, each
// flushed, and the SMS retry store's update by identifier (a walk from the first record
// to the last, then the write and the flush). First, on the same disk and in the same
// folder as the volume, one raw append of a record's size with write + fsync, and one
// in-place pwrite of that size with fdatasync: every other figure is also given as a
// multiple of each (x_fsync; change_per_fdatasync, the floor a durable change is held to).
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

namespace {

constexpr CEPROPID kStamp = 0x650040, kId = 0x660013, kClass = 0x670013, kCause = 0x680013, kMessage = 0x690041,
                   kRetries = 0x6A0013;
constexpr DWORD kMessageBytes = 2756;
const char16_t kVolume[] = u"\\Windows\\VYX_SMS_RETRY_EDB_VOL";
const char16_t kDatabase[] = u"VYX_SMS_RETRY_EDB_FILE";

using yardstick::Clock;
using yardstick::Seconds;

// The one store all sizes share, on a device made on the benchmark thread.
struct Bench {
  yardstick::KeptState state;
  std::unique_ptr<sim::Device> dev;
  CEGUID guid{};
  HANDLE db = INVALID_HANDLE_VALUE;
  std::vector<CEOID> oids;  // in walk order
  BYTE message[kMessageBytes] = {};
  yardstick::Floors floors;

  Bench() {
    dev = std::make_unique<sim::Device>(state.Options());
    CreateDirectoryW(u"\\Windows", nullptr);
    if (!CeMountDBVol(&guid, const_cast<LPWSTR>(kVolume), EDB_MOUNT_FLAG | OPEN_ALWAYS)) std::abort();
    CEDBASEINFOEX info{};
    info.wVersion = CEDBASEINFOEX_VERSION;
    info.dwFlags = CEDB_VALIDNAME | CEDB_VALIDSORTSPEC | CEDB_VALIDDBFLAGS;
    for (size_t i = 0; kDatabase[i]; ++i) info.szDbaseName[i] = kDatabase[i];
    info.wNumSortOrder = 2;
    const CEPROPID keys[2] = {kStamp, kId};
    for (int i = 0; i < 2; ++i) {
      info.rgSortSpecs[i].wVersion = SORTORDERSPECEX_VERSION;
      info.rgSortSpecs[i].wNumProps = 1;
      info.rgSortSpecs[i].rgPropID[0] = keys[i];
      info.rgSortSpecs[i].rgdwFlags[0] = CEDB_SORT_UNKNOWNFIRST;
    }
    if (!CeCreateDatabaseWithProps(&guid, &info, 0, nullptr)) std::abort();
    CEOID oid = 0;
    db = CeOpenDatabaseInSession(nullptr, &guid, &oid, const_cast<LPWSTR>(kDatabase), nullptr, CEDB_AUTOINCREMENT,
                                 nullptr);
    if (db == INVALID_HANDLE_VALUE) std::abort();
    for (DWORD i = 0; i < kMessageBytes; ++i) message[i] = static_cast<BYTE>(i);
  }

  // AddRecord's write: the six properties of a new record.
  CEOID Add(DWORD id) {
    CEPROPVAL p[6] = {};
    SYSTEMTIME now;
    GetLocalTime(&now);
    p[0].propid = kStamp;
    SystemTimeToFileTime(&now, &p[0].val.filetime);
    p[1].propid = kId;
    p[1].val.ulVal = id;
    p[2].propid = kClass;
    p[2].val.ulVal = 2;
    p[3].propid = kCause;
    p[3].val.ulVal = 33;
    p[4].propid = kMessage;
    p[4].val.blob.dwCount = kMessageBytes;
    p[4].val.blob.lpb = message;
    p[5].propid = kRetries;
    CEOID oid = CeWriteRecordProps(db, 0, 6, p);
    if (!oid) std::abort();
    return oid;
  }
  void Flush() {
    if (!CeFlushDBVol(&guid)) std::abort();
  }

  // UpdateById's write onto a record of class 2: retry count, class, cause.
  void Update(CEOID oid, DWORD retries) {
    CEPROPVAL p[3] = {};
    p[0].propid = kRetries;
    p[0].val.ulVal = retries;
    p[1].propid = kClass;
    p[1].val.ulVal = 2;
    p[2].propid = kCause;
    p[2].val.ulVal = 34;
    if (!CeWriteRecordProps(db, oid, 3, p)) std::abort();
  }

  void GrowTo(size_t records) {
    while (oids.size() < records) oids.push_back(Add(static_cast<DWORD>(oids.size() + 1)));
  }
};

std::unique_ptr<Bench> g_bench;  // made and ended by main, on the benchmark thread
Bench& TheBench() { return *g_bench; }

void BM_RawFsyncAppend(benchmark::State& state) {
  TheBench().floors.raw_fsync_s = yardstick::RawFsyncAppend(state, *TheBench().dev, kMessageBytes + 12);
}

void BM_InPlaceFdatasync(benchmark::State& state) {
  TheBench().floors.fdatasync_s = yardstick::InPlaceFdatasync(state, *TheBench().dev, kMessageBytes + 12);
}

void Report(benchmark::State& state, double total_s, const char* ratio = "change_per_fdatasync") {
  yardstick::Report(state, total_s, TheBench().floors, ratio);
}

void BM_AddRecord(benchmark::State& state) {
  Bench& b = TheBench();
  b.GrowTo(static_cast<size_t>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const CEOID oid = b.Add(99999);
    b.Flush();
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
    if (!CeDeleteRecord(b.db, oid)) std::abort();  // back to the size measured, off the clock
  }
  Report(state, total);
}

void BM_UpdateLast(benchmark::State& state) {
  Bench& b = TheBench();
  b.GrowTo(static_cast<size_t>(state.range(0)));
  double total = 0;
  DWORD retries = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    b.Update(b.oids.back(), ++retries);
    b.Flush();
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
  }
  Report(state, total);
}

void BM_DeleteLast(benchmark::State& state) {
  Bench& b = TheBench();
  b.GrowTo(static_cast<size_t>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!CeDeleteRecord(b.db, b.oids.back())) std::abort();
    b.Flush();
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
    b.oids.back() = b.Add(static_cast<DWORD>(b.oids.size()));  // the same size again, off the clock
  }
  Report(state, total);
}

// The store's UpdateById of the last record: a walk from the first record, reading each
// whole into one growing buffer, until the identifier matches; then the write.
void BM_UpdateLastByWalk(benchmark::State& state) {
  Bench& b = TheBench();
  b.GrowTo(static_cast<size_t>(state.range(0)));
  const DWORD wanted = static_cast<DWORD>(b.oids.size());
  double total = 0, walk = 0;
  LPBYTE buffer = nullptr;
  DWORD bytes = 0;
  DWORD retries = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!CeSeekDatabaseEx(b.db, CEDB_SEEK_BEGINNING, 0, 0, nullptr)) std::abort();
    CEOID found = 0;
    for (size_t guard = 0; guard <= b.oids.size() && !found; ++guard) {
      WORD count = 0;
      const CEOID oid =
          CeReadRecordPropsEx(b.db, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &bytes, GetProcessHeap());
      if (!oid) std::abort();
      const auto* pv = reinterpret_cast<const CEPROPVAL*>(buffer);
      for (WORD i = 0; i < count; ++i)
        if (pv[i].propid == kId && pv[i].val.ulVal == wanted) found = oid;
    }
    walk += Seconds(start);
    b.Update(found, ++retries);
    b.Flush();
    const double s = Seconds(start);
    total += s;
    state.SetIterationTime(s);
  }
  LocalFree(buffer);
  Report(state, total, "x_fdatasync");
  state.counters["walk_ms"] = walk / static_cast<double>(state.iterations()) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_bench = std::make_unique<Bench>();
  yardstick::RegisterBySize(BM_RawFsyncAppend, BM_InPlaceFdatasync, {
                            {"BM_AddRecord", BM_AddRecord},
                            {"BM_UpdateLast", BM_UpdateLast},
                            {"BM_DeleteLast", BM_DeleteLast},
                            {"BM_UpdateLastByWalk", BM_UpdateLastByWalk}});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CloseHandle(g_bench->db);
  g_bench.reset();
  return 0;
}
