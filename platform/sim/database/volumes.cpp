#include "database/volumes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "database/database.h"
#include "device.h"
#include "util/host_file.h"
#include "files/files.h"
#include "util/utf.h"

namespace sim::db {

namespace {

// Devices come and go within one process (every test has its own); each device's
// table dies with its handle table, which leaves its entry here expired.
std::mutex g_tables_mu;
std::map<const Device*, std::weak_ptr<VolumeTable>> g_tables;

constexpr DWORD kGuidTag = 0x45444256;  // "EDBV": our volumes' identifiers, never all 0 or all 1s

bool SameGuid(const CEGUID& a, const CEGUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && a.Data4 == b.Data4;
}

// SQLite's companions of a volume file, removed with it when the volume is made anew.
DWORD RemoveVolumeFiles(const std::string& host) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string path = host + suffix;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ERROR_ACCESS_DENIED;
  }
  return 0;
}

}  // namespace

std::shared_ptr<VolumeTable> VolumeTable::Find(Device& dev) {
  std::lock_guard<std::mutex> lk(g_tables_mu);
  auto it = g_tables.find(&dev);
  return it == g_tables.end() ? nullptr : it->second.lock();
}

std::shared_ptr<VolumeTable> VolumeTable::Of(Device& dev) {
  std::lock_guard<std::mutex> lk(g_tables_mu);
  std::erase_if(g_tables, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<VolumeTable>& slot = g_tables[&dev];
  if (auto table = slot.lock()) return table;
  auto table = std::make_shared<VolumeTable>();
  dev.kernel().handles().Add(table);
  slot = table;
  return table;
}

DWORD VolumeTable::Mount(Device& dev, std::u16string_view ce_path, DWORD disposition, CEGUID* guid, bool* created) {
  ResolvedPath r;
  DWORD error = 0;
  if (!dev.files().Resolve(ce_path, &r, &error)) return error;
  if (r.is_dir) return ERROR_ACCESS_DENIED;
  if (!r.exists && !r.parent_exists) return ERROR_PATH_NOT_FOUND;
  *created = false;
  if (cut_) return ERROR_ACCESS_DENIED;  // what still runs after a power cut reaches no volume

  auto it = mounted_.find(r.host);
  if (it != mounted_.end()) {
    switch (disposition) {
      case CREATE_NEW:
        return ERROR_FILE_EXISTS;
      case CREATE_ALWAYS:
      case TRUNCATE_EXISTING:
        return ERROR_ACCESS_DENIED;  // a mounted volume cannot be emptied
      default:
        ++it->second.count;
        *guid = it->second.guid;
        return 0;
    }
  }
  if (mounted_.size() >= kMaxMounted) return ERROR_TOO_MANY_OPEN_FILES;

  bool exists = r.exists;
  switch (disposition) {
    case CREATE_NEW:
      if (exists) return ERROR_FILE_EXISTS;
      break;
    case OPEN_EXISTING:
      if (!exists) return ERROR_FILE_NOT_FOUND;
      break;
    case TRUNCATE_EXISTING:
      if (!exists) return ERROR_FILE_NOT_FOUND;
      [[fallthrough]];
    case CREATE_ALWAYS:
      if (exists) {
        if (Alive(r.host)) return ERROR_ACCESS_DENIED;  // a handle still reads it
        if (DWORD e = RemoveVolumeFiles(r.host)) return e;
        exists = false;
      }
      break;
    default:  // OPEN_ALWAYS
      break;
  }

  std::shared_ptr<Volume> volume = Alive(r.host);
  if (!volume) {
    std::unique_ptr<Volume> opened;
    const Volume::Sync sync = dev.temporary_state() ? Volume::Sync::Unsynced : Volume::Sync::Durable;
    if (DWORD e = Volume::Open(r.host, !exists, &opened, sync)) {
      if (IsLink(r.host))
        dev.trace().Add("database", "volume.link", "refused " + Quoted(r.ce) + kLinkRefused, {{"volume", ToUtf8(r.ce)}});
      return e;
    }
    volume = std::move(opened);
    alive_[r.host] = Open{volume, r.ce.empty() ? std::u16string(ce_path) : r.ce};
  }
  std::erase_if(alive_, [](const auto& entry) { return entry.second.volume.expired(); });

  Mounted m;
  m.volume = volume;
  m.ce_path = r.ce.empty() ? std::u16string(ce_path) : r.ce;
  m.guid = CEGUID{++next_guid_, kGuidTag, 0, 0};
  m.count = 1;
  *guid = m.guid;
  *created = !exists;
  mounted_.emplace(r.host, std::move(m));
  return 0;
}

DWORD VolumeTable::Unmount(const CEGUID& guid, uint64_t* flushed) {
  *flushed = 0;
  for (auto it = mounted_.begin(); it != mounted_.end(); ++it) {
    if (!SameGuid(it->second.guid, guid)) continue;
    if (--it->second.count > 0) return 0;
    std::shared_ptr<Volume> volume = std::move(it->second.volume);
    mounted_.erase(it);
    auto lock = volume->Lock();
    *flushed = volume->pending();
    const DWORD e = volume->Flush();
    if (e) *flushed = 0;
    return e;
  }
  return ERROR_INVALID_PARAMETER;
}

const VolumeTable::Mounted* VolumeTable::ByGuid(const CEGUID& guid) const {
  for (const auto& [host, m] : mounted_)
    if (SameGuid(m.guid, guid)) return &m;
  return nullptr;
}

std::vector<const VolumeTable::Mounted*> VolumeTable::All() const {
  std::vector<const Mounted*> out;
  for (const auto& [host, m] : mounted_) out.push_back(&m);
  std::sort(out.begin(), out.end(), [](const Mounted* a, const Mounted* b) { return a->guid.Data1 < b->guid.Data1; });
  return out;
}

std::shared_ptr<Volume> VolumeTable::Alive(const std::string& host_path) const {
  auto it = alive_.find(host_path);
  return it == alive_.end() ? nullptr : it->second.volume.lock();
}

std::vector<std::pair<std::u16string, uint64_t>> VolumeTable::PowerCut() {
  cut_ = true;
  std::vector<std::pair<std::u16string, uint64_t>> lost;
  for (const auto& [host, open] : alive_) {
    std::shared_ptr<Volume> volume = open.volume.lock();
    if (!volume) continue;
    auto lock = volume->Lock();
    lost.emplace_back(open.ce_path, volume->pending());
    volume->Drop();
  }
  return lost;
}

void VolumeTable::SetFlushFault(const std::string& host_path, uint32_t count, DWORD error) {
  if (count == 0) {
    flush_faults_.erase(host_path);
    return;
  }
  flush_faults_[host_path] = FlushFault{count, error};
}

DWORD VolumeTable::TakeFlushFault(const std::string& host_path) {
  auto it = flush_faults_.find(host_path);
  if (it == flush_faults_.end()) return 0;
  const DWORD error = it->second.error;
  if (--it->second.count == 0) flush_faults_.erase(it);
  return error;
}

bool FailFlushes(Device& dev, std::u16string_view volume_path, uint32_t count, DWORD error, std::string* why) {
  if (count > 0 && error == 0) {
    *why = "a failed flush has an error other than 0";
    return false;
  }
  ResolvedPath r;
  DWORD code = 0;
  if (!dev.files().Resolve(volume_path, &r, &code)) {
    *why = "not a volume path: " + Quoted(volume_path) + " (error " + std::to_string(code) + ")";
    return false;
  }
  if (r.is_dir) {
    *why = "a folder, not a volume: " + Quoted(volume_path);
    return false;
  }
  VolumeTable::Of(dev)->SetFlushFault(r.host, count, error);
  return true;
}

void PowerCut(Device& dev) {
  auto table = VolumeTable::Of(dev);  // made if need be: no volume may mount after the cut either
  for (const auto& [ce_path, changes] : table->PowerCut())
    dev.trace().Add("database", "volume.lost",
                    "volume " + Quoted(ce_path) + " lost " + std::to_string(changes) +
                        (changes == 1 ? " change" : " changes") + " not flushed",
                    {{"volume", ToUtf8(ce_path)}, {"changes", std::to_string(changes), true}});
}

std::vector<std::pair<std::u16string, uint32_t>> MountedVolumes(Device& dev) {
  std::vector<std::pair<std::u16string, uint32_t>> out;
  auto table = VolumeTable::Find(dev);
  if (!table) return out;
  for (const VolumeTable::Mounted* m : table->All()) out.emplace_back(m->ce_path, m->count);
  return out;
}

std::string SessionObject::Describe() const { return "database session on " + Quoted(ce_path_); }

std::string DatabaseObject::Describe() const { return "database " + Quoted(name) + " in " + Quoted(ce_path); }

}  // namespace sim::db
