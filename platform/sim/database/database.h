// The property database as the driver sees it (tests, the device program): the records
// of one database with their decoded properties, read straight from the volume, without
// a platform call and without moving any handle's read position.
//
// The device program's `db show VOLUME DATABASE` prints FormatRecords(); its
// `expect db VOLUME DATABASE count=N` and `expect record ...` checks read ListRecords()
// and pick values with RecordView::Find (the property names of a service's records,
// such as `id` or `retries`, belong to the device program, not here).
//
// Faults, set by the driver behind the platform's calls (as the radio's refusals are):
// FailFlushes(dev, volume, N, E) makes the next N CeFlushDBVol of that volume fail with
// last error E. A failed flush leaves the changes pending: visible, not durable, written
// by the next flush that holds. Each one is traced ("database", "volume.flush.fail"), as
// every flush that holds is ("volume.flush", with the changes it made durable).
//
// PowerCut(dev): the device's power is cut; every open volume loses what was not flushed
// (Device::PowerCut calls it before anything else of the device moves).
#pragma once

#include <windbase.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/record.h"

namespace sim {
class Device;
}

namespace sim::db {

// What GetProcessHeap returns: not a kernel handle, so CloseHandle refuses it.
inline const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFE0000));

struct RecordView {
  CEOID oid = 0;
  Record props;  // in stored order

  const Value* Find(CEPROPID propid) const;
  // A number property (I2, UI2, I4, UI4, BOOL, FILETIME) as an integer; I2/I4 sign-extended.
  std::optional<int64_t> Number(CEPROPID propid) const;
};

// The records of a database in the order a walk with no sort order meets them. Works
// whether the volume is mounted or not; false with a sentence in *error when the volume
// or the database is missing or unreadable.
bool ListRecords(Device& dev, std::u16string_view volume_path, std::u16string_view database,
                 std::vector<RecordView>* records, std::string* error);

// The next count flushes of the volume at volume_path fail with error (not 0), whether or
// not it is mounted yet; count 0 takes the fault away. False with a sentence in *why when
// the path names no possible volume.
bool FailFlushes(Device& dev, std::u16string_view volume_path, uint32_t count, DWORD error, std::string* why);

// Drops the pending changes of every open volume, traced ("database", "volume.lost"),
// and closes them to further changes.
void PowerCut(Device& dev);

// The volumes mounted now, by the CE path they were first mounted with, each with its
// mount count (every CeMountDBVol counts one, every CeUnmountDBVol takes one away).
std::vector<std::pair<std::u16string, uint32_t>> MountedVolumes(Device& dev);

// "record 3: 0x00650040=2026-12-02 22:09:00.000 0x00660013=7 ... 0x00690041=blob[2756]"
std::string FormatRecord(const RecordView& record);
// One line per record, each ended by a newline; "no records\n" for none.
std::string FormatRecords(const std::vector<RecordView>& records);

}  // namespace sim::db
