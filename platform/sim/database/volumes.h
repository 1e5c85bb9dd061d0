// The device's mounted volumes and the handles the database calls give out.
//
// Models: a volume is mounted once per device and counted, so a second mount of the same
// file yields the same CEGUID and one unmount per mount releases it; sessions and open
// databases hold their volume, so they keep working after the last unmount until they
// are closed. The last unmount flushes the volume; so does its closing for good (the
// last handle, or the device's orderly shutdown); a power cut drops what is pending.
// Each open database handle has a read position of its own (Cursor).
// A device on a temporary state folder (Device::temporary_state) mounts its volumes
// unsynced: a flush there still holds through a simulated power cut, which drops only
// what was not flushed, and nothing outlives the folder for a host's power loss to find.
// The table lives in the device's handle table (a handle never given out), so that it
// ends with the device at teardown like every other kernel object.
#pragma once

#include <windbase.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/volume.h"
#include "kernel/kernel.h"

namespace sim {
class Device;
}

namespace sim::db {

class VolumeTable : public KObject {
 public:
  static constexpr size_t kMaxMounted = 64;

  struct Mounted {
    std::shared_ptr<Volume> volume;
    std::u16string ce_path;  // as first mounted
    CEGUID guid{};
    uint32_t count = 0;
  };

  // The device's table, made on first use.
  static std::shared_ptr<VolumeTable> Of(Device& dev);
  // The device's table if it has one (the driver's view makes none).
  static std::shared_ptr<VolumeTable> Find(Device& dev);

  std::string Describe() const override { return "database volumes"; }

  // CeMountDBVol's work: 0 or the platform's error; *created when the file was made.
  DWORD Mount(Device& dev, std::u16string_view ce_path, DWORD disposition, CEGUID* guid, bool* created);
  // Takes one mount away; the last one flushes (*flushed: the changes it made durable).
  // 0, or the flush's error (the volume is unmounted all the same).
  DWORD Unmount(const CEGUID& guid, uint64_t* flushed);
  const Mounted* ByGuid(const CEGUID& guid) const;
  // Mounted, in the order of their identifiers.
  std::vector<const Mounted*> All() const;
  // A volume open on this host file (mounted, or still held by a handle), or null.
  std::shared_ptr<Volume> Alive(const std::string& host_path) const;

  // Flush faults by host path (FailFlushes in database.h). TakeFlushFault: the error the
  // next flush of the file fails with, using one up, or 0.
  void SetFlushFault(const std::string& host_path, uint32_t count, DWORD error);
  DWORD TakeFlushFault(const std::string& host_path);

  // The power is cut: every open volume loses its pending changes and takes no more, and
  // no volume mounts any more. Each volume by its CE path, with the changes it lost.
  std::vector<std::pair<std::u16string, uint64_t>> PowerCut();

 private:
  std::map<std::string, Mounted> mounted_;  // by host path
  struct Open {
    std::weak_ptr<Volume> volume;
    std::u16string ce_path;  // as first mounted
  };
  std::map<std::string, Open> alive_;  // by host path
  struct FlushFault {
    uint32_t count = 0;
    DWORD error = 0;
  };
  std::map<std::string, FlushFault> flush_faults_;  // by host path; none at count 0
  uint32_t next_guid_ = 0;
  bool cut_ = false;
};

class SessionObject : public KObject {
 public:
  SessionObject(std::shared_ptr<Volume> volume, CEGUID guid, std::u16string ce_path)
      : volume_(std::move(volume)), guid_(guid), ce_path_(std::move(ce_path)) {}
  std::string Describe() const override;
  const CEGUID& guid() const { return guid_; }

 private:
  std::shared_ptr<Volume> volume_;
  CEGUID guid_;
  std::u16string ce_path_;
};

class DatabaseObject final : public KObject {
 public:
  DatabaseObject(std::shared_ptr<Volume> volume, std::u16string ce_path, CEOID db, std::u16string name, int sort,
                 bool auto_increment)
      : volume(std::move(volume)),
        ce_path(std::move(ce_path)),
        db(db),
        name(std::move(name)),
        sort(sort),
        auto_increment(auto_increment) {}
  std::string Describe() const override;

  const std::shared_ptr<Volume> volume;
  const std::u16string ce_path;
  const CEOID db;
  const std::u16string name;
  const int sort;  // index of the active sort order, -1: record id order
  const bool auto_increment;
  // Guarded by the volume's lock.
  Cursor cursor;
  uint64_t moves = 0;  // counts cursor changes, so a failed read puts back only its own move
  WalkHint hint;
};

}  // namespace sim::db
