// The property database calls (EDB): volumes, databases, sessions, records.
//
// Models: volumes as SQLite files at their mapped paths, databases by name (without
// case) with their sort orders and property sets, records of typed properties kept
// exactly; every change visible to every handle at once but durable only from the next
// CeFlushDBVol or the last unmount (a power cut loses the rest); each database handle
// with a read position of its own that other handles' reads, writes and deletes never
// move.
// A read position is a record's sort key and id: a walk continues after the record it
// read last, wherever that record has gone, and sees records added beyond it. A write
// does not move the writer's position. With no sort order named, records come in the
// order they were added (record id order).
// Leaves out: the object store's CEDB databases and CEGUID of the object store, value
// seeks (CEDB_SEEK_VALUE*), transactions (CeBeginTransaction: a flush is the only
// grouping), change
// notifications, property names, database deletion and enumeration, volume options,
// and the heaps other than the process heap. The write onto a database lacking one of
// the properties (EDB's property set) is refused unless the database is empty, as the
// platform documents; a record deleted under a position is walked past, not reported
// (the platform may answer ERROR_KEY_DELETED for a record reached by an explicit seek).
#include <windbase.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "api.h"
#include "database/database.h"
#include "database/volumes.h"
#include "device.h"
#include "memory/local.h"
#include "util/utf.h"

namespace {

using sim::Device;
using sim::SetError;
using namespace sim::db;

// A bounded wide string from the caller; false when it has no end within max units.
bool BoundedString(LPCWSTR s, size_t max, std::u16string* out) {
  for (size_t n = 0; n < max; ++n) {
    if (s[n] == 0) {
      out->assign(s, n);
      return true;
    }
  }
  return false;
}

std::shared_ptr<DatabaseObject> DatabaseOf(Device& dev, HANDLE h) {
  auto object = dev.kernel().handles().GetAs<DatabaseObject>(h);
  if (!object) SetError(ERROR_INVALID_HANDLE);
  return object;
}

std::string Names(const DatabaseObject& db) { return sim::Quoted(db.name) + " in " + sim::Quoted(db.ce_path); }

std::string DescribeChanges(const std::vector<PropChange>& changes) {
  std::string text;
  for (const PropChange& c : changes) {
    text += text.empty() ? "" : " ";
    text += FormatPropId(c.value.propid) + (c.remove ? " removed" : "=" + FormatValue(c.value));
  }
  return text;
}

// Where a record that stores each property once holds `want`: tried first at `from`
// (callers ask in the record's order, so that is where the last one found ended), then
// from the start. `stored` when the record lacks it.
template <class Value>
size_t FindFrom(const Value* values, size_t stored, CEPROPID want, size_t from) {
  if (from < stored && values[from].propid == want) return from;
  size_t k = 0;
  while (k < stored && values[k].propid != want) ++k;
  return k;
}

// The platform's layout of a read: the CEPROPVAL array, then the strings and blobs,
// each 8-byte aligned, which the array's pointers point into. The properties asked for
// (all of the record's when none are named), each found in the record's own list once:
// the caller's list is read only here, so the size allocated is the size filled.
class ReadLayout {
 public:
  // unique: no property is stored twice. Then a property asked for is looked for first where
  // the last one found ended, since callers tend to ask in the order the record holds them.
  ReadLayout(const StoredValue* values, size_t stored, bool unique, const CEPROPID* asked, WORD count)
      : count_(asked ? count : stored),
        slots_(count_ <= kInline ? inline_ : (more_.resize(count_), more_.data())) {
    size_ = count_ * sizeof(CEPROPVAL);
    size_t from = 0;
    for (size_t i = 0; i < count_; ++i) {
      Slot& slot = slots_[i];
      if (asked) {
        slot.asked = asked[i];
        slot.value = nullptr;
        if (unique) {
          const size_t k = FindFrom(values, stored, slot.asked, from);
          if (k < stored) {
            slot.value = &values[k];
            from = k + 1;
          }
        } else {
          for (size_t k = stored; k > 0; --k) {  // a property stored twice reads as its last
            if (values[k - 1].propid == slot.asked) {
              slot.value = &values[k - 1];
              break;
            }
          }
        }
      } else {
        slot.value = &values[i];
        slot.asked = values[i].propid;
      }
      if (slot.value && DataBytes(*slot.value)) size_ = ((size_ + 7) & ~size_t{7}) + DataBytes(*slot.value);
    }
  }
  ReadLayout(const ReadLayout&) = delete;
  ReadLayout& operator=(const ReadLayout&) = delete;

  size_t count() const { return count_; }
  size_t size() const { return size_; }
  CEPROPID Asked(size_t i) const { return slots_[i].asked; }
  const StoredValue* At(size_t i) const { return slots_[i].value; }  // null: asked for but missing

  static size_t DataBytes(const StoredValue& v) {
    if (v.type() == CEVT_LPWSTR) return (size_t{v.length} + 1) * sizeof(WCHAR);
    return v.type() == CEVT_BLOB ? v.length : 0;
  }

 private:
  struct Slot {
    const StoredValue* value;
    CEPROPID asked;
  };
  static constexpr size_t kInline = 8;  // a walk reads a few: no allocation for them

  size_t count_;
  size_t size_ = 0;
  Slot inline_[kInline];
  std::vector<Slot> more_;
  Slot* slots_;
};

// Each property is written field by field into the buffer: a value assembled on the stack
// in narrow stores and then copied whole cannot be forwarded from those stores, a stall on
// every property of every record of a walk.
template <class T>
void Put(LPBYTE slot, size_t offset, T value) {
  std::memcpy(slot + offset, &value, sizeof value);
}

void PutMissing(LPBYTE slot, CEPROPID asked) {
  std::memset(slot, 0, sizeof(CEPROPVAL));
  Put<CEPROPID>(slot, offsetof(CEPROPVAL, propid), asked);
  Put<WORD>(slot, offsetof(CEPROPVAL, wFlags), CEDB_PROPNOTFOUND);
}

void Fill(const ReadLayout& layout, LPBYTE buffer) {
  constexpr size_t kVal = offsetof(CEPROPVAL, val);
  size_t at = layout.count() * sizeof(CEPROPVAL);
  for (size_t i = 0; i < layout.count(); ++i) {
    LPBYTE slot = buffer + i * sizeof(CEPROPVAL);
    const StoredValue* v = layout.At(i);
    if (!v) {
      PutMissing(slot, layout.Asked(i));
      continue;
    }
    const CEPROPVAL image = ImageOf(*v);
    std::memcpy(slot, &image, sizeof image);
    const size_t bytes = ReadLayout::DataBytes(*v);
    if (bytes == 0) continue;  // a number, or an empty blob, which has no pointer
    at = (at + 7) & ~size_t{7};
    LPBYTE data = buffer + at;
    if (v->type() == CEVT_LPWSTR) {
      std::memcpy(data, v->data, bytes - sizeof(WCHAR));  // stored little-endian, as the host
      std::memset(data + bytes - sizeof(WCHAR), 0, sizeof(WCHAR));
      Put<LPWSTR>(slot, kVal, reinterpret_cast<LPWSTR>(data));
    } else {
      std::memcpy(data, v->data, bytes);
      Put<DWORD>(slot, kVal + offsetof(CEBLOB, dwCount), v->length);
      Put<LPBYTE>(slot, kVal + offsetof(CEBLOB, lpb), data);
    }
    at += bytes;
  }
}

// The read a walk makes of each record: a few named properties, none of them text or
// blob, into a buffer that holds them, from a record that stores no property twice and
// whose row keeps its images: each looked up once (first where the last one was found,
// as callers tend to ask in the record's order) and copied as it is. False, the buffer
// untouched, for any other read, which the general layout serves. A name's type is in
// the name, so the text and blob names are known before anything is written.
bool FillNumbers(const CEPROPVAL* images, size_t stored, const CEPROPID* asked, WORD count, LPBYTE buffer,
                 size_t capacity) {
  constexpr size_t kMost = 8;
  if (count > kMost || capacity < count * sizeof(CEPROPVAL)) return false;
  for (size_t i = 0; i < count; ++i) {
    const WORD type = TypeFromPropID(asked[i]);
    if (type == CEVT_LPWSTR || type == CEVT_BLOB) return false;
  }
  size_t from = 0;
  for (size_t i = 0; i < count; ++i) {
    const CEPROPID want = asked[i];
    const size_t k = FindFrom(images, stored, want, from);
    LPBYTE slot = buffer + i * sizeof(CEPROPVAL);
    if (k < stored) {
      std::memcpy(slot, &images[k], sizeof(CEPROPVAL));
      from = k + 1;
    } else {
      PutMissing(slot, want);
    }
  }
  return true;
}

// The record a read returns: the one the cursor is on, else the first beyond its place
// (the record it stood on may have gone meanwhile).
DWORD ReadNext(DatabaseObject& db, Placed* found) {
  Volume& vol = *db.volume;
  const DWORD e = vol.Locate(db.db, db.sort, db.cursor, found, &db.hint);
  if (e != ERROR_NOT_FOUND) return e;
  return vol.Locate(db.db, db.sort, Cursor{Cursor::Kind::After, db.cursor.key, db.cursor.oid}, found, &db.hint);
}

// A read moves the handle onto the record it returns; the move's number tells a read that
// fails later whether another has moved the handle since.
uint64_t StepOnto(DatabaseObject* db, const Placed& found) {
  db->cursor.kind = db->auto_increment ? Cursor::Kind::After : Cursor::Kind::On;
  if (!found.key->empty() || !db->cursor.key.empty()) db->cursor.key = *found.key;
  db->cursor.oid = found.oid;
  return ++db->moves;
}

// A read the walk's short way does not serve: every property, or text and blobs, or a
// buffer to grow. Takes the volume's lock held, with the record found under it.
[[gnu::noinline]] CEOID ReadLaidOut(Device& dev, HANDLE hDbase, DatabaseObject* db, std::unique_lock<std::mutex> lock,
                                    const Placed& found, bool grow, const CEPROPID* prgPropID, LPWORD lpcPropID,
                                    LPBYTE* lplpBuffer, LPDWORD lpcbBuffer, size_t capacity) {
  LPBYTE buffer = *lplpBuffer;
  const CEOID oid = found.oid;
  Stored held;  // the record's stored form, kept only when the buffer must grow first
  Cursor before;
  uint64_t my_move;
  {
    const ReadLayout layout(found.data->values(), found.count, found.unique, prgPropID, *lpcPropID);
    const bool fits = buffer && layout.size() <= capacity;
    if (!fits) before = db->cursor;  // only a read that may still fail can need it back
    my_move = StepOnto(db, found);
    // The buffer is large enough: filled from the index, under the lock, with nothing
    // copied but what was asked for.
    if (fits) {
      Fill(layout, buffer);
      *lpcbBuffer = static_cast<DWORD>(layout.size());
      if (!prgPropID) *lpcPropID = static_cast<WORD>(layout.count());
      return oid;
    }
  }
  // Shared and never changed, so a layout of its own values stays good without the lock
  // (the index's copy of them may move with the next change). The handle's object is
  // counted from here: the heap's calls may hand the processor on.
  held = *found.data;
  const std::shared_ptr<sim::KObject> object = dev.kernel().handles().Get(hDbase);
  lock.unlock();
  const ReadLayout layout(held.values(), held.count(), held.unique(), prgPropID, *lpcPropID);
  // The read failed after all: its move is undone unless another read moved on since.
  auto undo = [&](DWORD e) {
    auto relock = db->volume->Lock();
    if (db->moves == my_move) db->cursor = before;
    SetError(e);
    return CEOID{0};
  };

  // Allocation is a platform call, which may hand the processor on: no lock is held here.
  DWORD& last_error = dev.kernel().LastError();
  const DWORD saved_error = last_error;
  const size_t need = layout.size();
  if (grow) {
    HLOCAL grown = buffer ? LocalReAlloc(buffer, need, LMEM_MOVEABLE) : LocalAlloc(LMEM_FIXED, need);
    if (!grown) return undo(last_error == ERROR_INVALID_HANDLE ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
    buffer = static_cast<LPBYTE>(grown);
    *lplpBuffer = buffer;
    last_error = saved_error;
  } else {
    *lpcbBuffer = static_cast<DWORD>(need);
    return undo(ERROR_INSUFFICIENT_BUFFER);
  }
  Fill(layout, buffer);
  *lpcbBuffer = static_cast<DWORD>(need);
  if (!prgPropID) *lpcPropID = static_cast<WORD>(layout.count());
  return oid;
}

void TraceFlush(Device& dev, const std::u16string& ce_path, uint64_t changes, bool unmount) {
  dev.trace().Add("database", "volume.flush",
                  "volume " + sim::Quoted(ce_path) + " flushed" + (unmount ? " at its unmount" : "") + ", " +
                      std::to_string(changes) + (changes == 1 ? " change" : " changes") + " made durable",
                  {{"volume", sim::ToUtf8(ce_path)},
                   {"changes", std::to_string(changes), true},
                   {"unmount", unmount ? "true" : "false"}});
}

void TraceFlushFailed(Device& dev, const std::u16string& ce_path, DWORD e) {
  dev.trace().Add("database", "volume.flush.fail",
                  "flush of " + sim::Quoted(ce_path) + " failed with error " + std::to_string(e),
                  {{"volume", sim::ToUtf8(ce_path)}, {"error", std::to_string(e), true}});
}

}  // namespace

extern "C" {

BOOL WINAPI CeMountDBVol(PCEGUID pceguid, LPWSTR lpszDBVol, DWORD dwFlags) {
  Device& dev = sim::ApiEnter("CeMountDBVol");
  const DWORD disposition = dwFlags & ~static_cast<DWORD>(EDB_MOUNT_FLAG);
  std::u16string path;
  if (!pceguid || !lpszDBVol || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!BoundedString(lpszDBVol, MAX_PATH, &path)) {
    SetError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  auto table = VolumeTable::Of(dev);
  CEGUID guid;
  bool created = false;
  if (DWORD e = table->Mount(dev, path, disposition, &guid, &created)) {
    SetError(e);
    return FALSE;
  }
  *pceguid = guid;
  if (created) {
    const std::u16string& ce = table->ByGuid(guid)->ce_path;
    dev.trace().Add("database", "volume.create", "volume created " + sim::Quoted(ce), {{"volume", sim::ToUtf8(ce)}});
  } else if (disposition == OPEN_ALWAYS) {
    SetError(ERROR_ALREADY_EXISTS);  // as CreateFile: the volume was there, and it succeeded
  }
  return TRUE;
}

BOOL WINAPI CeUnmountDBVol(PCEGUID pceguid) {
  Device& dev = sim::ApiEnter("CeUnmountDBVol");
  auto table = VolumeTable::Of(dev);
  const VolumeTable::Mounted* m = pceguid ? table->ByGuid(*pceguid) : nullptr;
  if (!m) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string ce_path = m->ce_path;
  const bool last = m->count == 1;
  uint64_t flushed = 0;
  if (DWORD e = table->Unmount(*pceguid, &flushed)) {
    TraceFlushFailed(dev, ce_path, e);
    SetError(e);
    return FALSE;
  }
  if (last) TraceFlush(dev, ce_path, flushed, true);
  return TRUE;
}

BOOL WINAPI CeFlushDBVol(PCEGUID pceguid) {
  Device& dev = sim::ApiEnter("CeFlushDBVol");
  auto table = VolumeTable::Of(dev);
  const VolumeTable::Mounted* m = pceguid ? table->ByGuid(*pceguid) : nullptr;
  if (!m) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A failed flush leaves every change visible and pending, for the next one.
  DWORD e = table->TakeFlushFault(m->volume->host_path());
  uint64_t changes = 0;
  if (!e) {
    auto lock = m->volume->Lock();
    changes = m->volume->pending();
    e = m->volume->Flush();
  }
  if (e) {
    TraceFlushFailed(dev, m->ce_path, e);
    SetError(e);
    return FALSE;
  }
  TraceFlush(dev, m->ce_path, changes, false);
  return TRUE;
}

CEOID WINAPI CeCreateDatabaseWithProps(PCEGUID pGuid, CEDBASEINFOEX* pInfo, DWORD cProps, CEPROPSPEC* prgProps) {
  Device& dev = sim::ApiEnter("CeCreateDatabaseWithProps");
  auto fail = [](DWORD e) {
    SetError(e);
    return CEOID{0};
  };
  if (!pGuid || !pInfo || (cProps > 0 && !prgProps) || pInfo->wVersion != CEDBASEINFOEX_VERSION)
    return fail(ERROR_INVALID_PARAMETER);
  const VolumeTable::Mounted* m = VolumeTable::Of(dev)->ByGuid(*pGuid);
  if (!m) return fail(ERROR_NOT_FOUND);
  if (pInfo->dwFlags & CEDB_VALIDMODTIME) return fail(ERROR_NOT_SUPPORTED);
  if (!(pInfo->dwFlags & CEDB_VALIDNAME)) return fail(ERROR_INVALID_PARAMETER);

  DatabaseInfo info;
  if (!BoundedString(pInfo->szDbaseName, CEDB_MAXDBASENAMELEN, &info.name)) return fail(ERROR_BAD_LENGTH);
  if (info.name.empty()) return fail(ERROR_INVALID_PARAMETER);
  info.type = (pInfo->dwFlags & CEDB_VALIDTYPE) ? pInfo->dwDbaseType : 0;
  info.flags = pInfo->dwFlags;
  if (pInfo->dwFlags & CEDB_VALIDSORTSPEC) {
    if (pInfo->wNumSortOrder > CEDB_MAXSORTORDER) return fail(ERROR_INVALID_PARAMETER);
    for (WORD i = 0; i < pInfo->wNumSortOrder; ++i) {
      const SORTORDERSPECEX& spec = pInfo->rgSortSpecs[i];
      if (spec.wVersion != SORTORDERSPECEX_VERSION || spec.wNumProps == 0 || spec.wNumProps > CEDB_MAXSORTPROP)
        return fail(ERROR_INVALID_PARAMETER);
      SortOrder order;
      order.key_flags = spec.wKeyFlags;
      for (WORD k = 0; k < spec.wNumProps; ++k) {
        if (!IsSortableType(TypeFromPropID(spec.rgPropID[k]))) return fail(ERROR_INVALID_PARAMETER);
        order.keys.push_back({spec.rgPropID[k], spec.rgdwFlags[k]});
      }
      info.sorts.push_back(std::move(order));
    }
  }
  for (DWORD i = 0; i < cProps; ++i) {
    if (!IsKnownType(TypeFromPropID(prgProps[i].propid))) return fail(ERROR_INVALID_PARAMETER);
    if (!info.props.insert(prgProps[i].propid).second) return fail(ERROR_ALREADY_EXISTS);
  }

  CEOID oid = 0;
  {
    auto lock = m->volume->Lock();
    if (DWORD e = m->volume->CreateDatabase(info, &oid)) return fail(e);
  }
  dev.trace().Add("database", "database.create",
                  "database created " + sim::Quoted(info.name) + " in " + sim::Quoted(m->ce_path) + ", " +
                      std::to_string(info.sorts.size()) + " sort orders",
                  {{"volume", sim::ToUtf8(m->ce_path)},
                   {"database", sim::ToUtf8(info.name)},
                   {"oid", std::to_string(oid), true},
                   {"sorts", std::to_string(info.sorts.size()), true}});
  return oid;
}

HANDLE WINAPI CeCreateSession(PCEGUID pGuid) {
  Device& dev = sim::ApiEnter("CeCreateSession");
  const VolumeTable::Mounted* m = pGuid ? VolumeTable::Of(dev)->ByGuid(*pGuid) : nullptr;
  if (!m) {
    SetError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return dev.kernel().handles().Add(std::make_shared<SessionObject>(m->volume, m->guid, m->ce_path));
}

HANDLE WINAPI CeOpenDatabaseInSession(HANDLE hSession, PCEGUID pGuid, PCEOID poid, LPWSTR lpwszName,
                                      SORTORDERSPECEX* pSort, DWORD dwFlags, CENOTIFYREQUEST* pRequest) {
  Device& dev = sim::ApiEnter("CeOpenDatabaseInSession");
  auto fail = [](DWORD e) {
    SetError(e);
    return INVALID_HANDLE_VALUE;
  };
  if (!pGuid || !poid || (dwFlags & ~static_cast<DWORD>(CEDB_AUTOINCREMENT))) return fail(ERROR_INVALID_PARAMETER);
  if (pRequest) return fail(ERROR_NOT_SUPPORTED);
  std::u16string name;
  if (*poid == 0 && (!lpwszName || !BoundedString(lpwszName, CEDB_MAXDBASENAMELEN, &name)))
    return fail(ERROR_INVALID_PARAMETER);
  if (hSession) {
    auto session = dev.kernel().handles().GetAs<SessionObject>(hSession);
    if (!session) return fail(ERROR_INVALID_HANDLE);
    const CEGUID& g = session->guid();
    if (g.Data1 != pGuid->Data1 || g.Data2 != pGuid->Data2 || g.Data3 != pGuid->Data3 || g.Data4 != pGuid->Data4)
      return fail(ERROR_INVALID_PARAMETER);
  }

  // An invalid identifier asks every mounted volume for the name, in mount order.
  auto table = VolumeTable::Of(dev);
  std::vector<const VolumeTable::Mounted*> candidates;
  if (CHECK_INVALIDGUID(pGuid) && *poid == 0) {
    candidates = table->All();
  } else if (const VolumeTable::Mounted* m = table->ByGuid(*pGuid)) {
    candidates.push_back(m);
  } else {
    return fail(ERROR_INVALID_PARAMETER);
  }
  for (const VolumeTable::Mounted* m : candidates) {
    auto lock = m->volume->Lock();
    const DatabaseInfo* db = m->volume->FindDatabase(*poid, name);
    if (!db) continue;
    int sort = -1;
    if (pSort) {
      SortOrder asked;
      asked.key_flags = pSort->wKeyFlags;
      for (WORD k = 0; k < pSort->wNumProps && k < CEDB_MAXSORTPROP; ++k)
        asked.keys.push_back({pSort->rgPropID[k], pSort->rgdwFlags[k]});
      for (size_t i = 0; i < db->sorts.size() && sort < 0; ++i)
        if (db->sorts[i] == asked) sort = static_cast<int>(i);
      if (sort < 0) return fail(ERROR_INVALID_PARAMETER);  // only a declared order has an index
    }
    *poid = db->oid;
    auto object = std::make_shared<DatabaseObject>(m->volume, m->ce_path, db->oid, db->name, sort,
                                                   (dwFlags & CEDB_AUTOINCREMENT) != 0);
    lock.unlock();
    return dev.kernel().handles().Add(std::move(object));
  }
  return fail(ERROR_FILE_NOT_FOUND);
}

CEOID WINAPI CeSeekDatabaseEx(HANDLE hDatabase, DWORD dwSeekType, DWORD dwValue, WORD /*wNumVals*/, LPDWORD lpdwIndex) {
  Device& dev = sim::ApiEnter("CeSeekDatabaseEx");
  auto db = DatabaseOf(dev, hDatabase);
  if (!db) return 0;
  auto lock = db->volume->Lock();
  Volume& vol = *db->volume;
  Found found;
  uint64_t index = 0;
  DWORD e = 0;
  switch (dwSeekType) {
    case CEDB_SEEK_CEOID:
      e = vol.Get(db->db, db->sort, dwValue, &found);
      if (!e && lpdwIndex) index = vol.Rank(db->db, db->sort, Cursor{Cursor::Kind::On, found.key, found.oid});
      break;
    case CEDB_SEEK_BEGINNING:
      index = dwValue;
      e = vol.Nth(db->db, db->sort, index, &found);
      break;
    case CEDB_SEEK_END:
    case CEDB_SEEK_CURRENT: {
      const uint64_t count = vol.Count(db->db);
      const uint64_t base = dwSeekType == CEDB_SEEK_CURRENT ? vol.Rank(db->db, db->sort, db->cursor) : 0;
      // From the end, 0 is the last record; from here, the value is signed.
      const int64_t target = dwSeekType == CEDB_SEEK_END ? static_cast<int64_t>(count) - 1 - int64_t{dwValue}
                                                         : static_cast<int64_t>(base) + static_cast<LONG>(dwValue);
      if (target < 0 || static_cast<uint64_t>(target) >= count) {
        e = ERROR_NO_MORE_ITEMS;
        break;
      }
      index = static_cast<uint64_t>(target);
      e = vol.Nth(db->db, db->sort, index, &found);
      break;
    }
    default:
      SetError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  ++db->moves;
  if (e == ERROR_NO_MORE_ITEMS || e == ERROR_NOT_FOUND) {
    // As the platform leaves a failed seek: past the last record.
    Found last;
    db->cursor = vol.Last(db->db, db->sort, &last) ? Cursor{} : Cursor{Cursor::Kind::After, last.key, last.oid};
  }
  if (e) {
    SetError(e);
    return 0;
  }
  db->cursor = Cursor{Cursor::Kind::On, found.key, found.oid};
  if (lpdwIndex) *lpdwIndex = static_cast<DWORD>(index);
  return found.oid;
}

CEOID WINAPI CeReadRecordPropsEx(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, CEPROPID* prgPropID,
                                 LPBYTE* lplpBuffer, LPDWORD lpcbBuffer, HANDLE hHeap) {
  Device& dev = sim::ApiEnter("CeReadRecordPropsEx");
  // The handle's object is borrowed, without a count, up to the lock's end: nothing before
  // it is a platform call, so no other sim thread can run and close the handle meanwhile.
  // A walk makes this call once a record.
  sim::KObject* const raw = dev.kernel().handles().Peek(hDbase);
  DatabaseObject* db = raw && typeid(*raw) == typeid(DatabaseObject) ? static_cast<DatabaseObject*>(raw) : nullptr;
  if (!db) {
    SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const bool grow = (dwFlags & CEDB_ALLOWREALLOC) != 0;
  if ((dwFlags & ~static_cast<DWORD>(CEDB_ALLOWREALLOC)) || !lpcPropID || !lplpBuffer || !lpcbBuffer ||
      (prgPropID && *lpcPropID == 0) || (hHeap && hHeap != kProcessHeap) || (!grow && !*lplpBuffer)) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LPBYTE buffer = *lplpBuffer;
  // The heap's own count, not LocalSize: that is a platform call, which could hand the
  // processor on and end the borrowing. A block not of the heap holds nothing.
  const size_t capacity = !grow ? *lpcbBuffer : buffer ? sim::LocalBlockSize(buffer) : 0;

  auto lock = db->volume->Lock();
  Placed found;
  if (DWORD e = ReadNext(*db, &found)) {
    SetError(e);
    return 0;
  }
  if (prgPropID && found.images && found.unique && buffer &&
      FillNumbers(found.images, found.count, prgPropID, *lpcPropID, buffer, capacity)) {
    StepOnto(db, found);
    *lpcbBuffer = static_cast<DWORD>(*lpcPropID * sizeof(CEPROPVAL));
    return found.oid;
  }
  return ReadLaidOut(dev, hDbase, db, std::move(lock), found, grow, prgPropID, lpcPropID, lplpBuffer, lpcbBuffer,
                     capacity);
}

CEOID WINAPI CeWriteRecordProps(HANDLE hDbase, CEOID oidRecord, WORD cPropID, CEPROPVAL* rgPropVal) {
  Device& dev = sim::ApiEnter("CeWriteRecordProps");
  auto db = DatabaseOf(dev, hDbase);
  if (!db) return 0;
  std::vector<PropChange> changes(cPropID);
  DWORD e = cPropID == 0 || !rgPropVal ? ERROR_INVALID_PARAMETER : 0;
  for (WORD i = 0; i < cPropID && !e; ++i) {
    if (rgPropVal[i].wFlags & CEDB_PROPDELETE) {
      changes[i].remove = true;
      changes[i].value.propid = rgPropVal[i].propid;
      if (!IsKnownType(changes[i].value.type())) e = ERROR_INVALID_PARAMETER;
    } else {
      e = FromPropVal(rgPropVal[i], &changes[i].value);
    }
  }
  Written written;
  if (!e) {
    auto lock = db->volume->Lock();
    e = db->volume->Write(db->db, oidRecord, changes, &written);
  }
  if (e) {
    SetError(e);
    return 0;
  }
  dev.trace().Add("database", "record.write",
                  "record " + std::to_string(written.oid) + (written.added ? " added to " : " written in ") +
                      Names(*db) + ": " + DescribeChanges(changes),
                  {{"volume", sim::ToUtf8(db->ce_path)},
                   {"database", sim::ToUtf8(db->name)},
                   {"oid", std::to_string(written.oid), true},
                   {"added", written.added ? "true" : "false"}});
  return written.oid;
}

BOOL WINAPI CeDeleteRecord(HANDLE hDatabase, CEOID oidRecord) {
  Device& dev = sim::ApiEnter("CeDeleteRecord");
  auto db = DatabaseOf(dev, hDatabase);
  if (!db) return FALSE;
  DWORD e = oidRecord == 0 ? ERROR_INVALID_PARAMETER : 0;
  if (!e) {
    auto lock = db->volume->Lock();
    e = db->volume->Delete(db->db, oidRecord);
  }
  if (e) {
    SetError(e);
    return FALSE;
  }
  dev.trace().Add("database", "record.delete", "record " + std::to_string(oidRecord) + " deleted from " + Names(*db),
                  {{"volume", sim::ToUtf8(db->ce_path)},
                   {"database", sim::ToUtf8(db->name)},
                   {"oid", std::to_string(oidRecord), true}});
  return TRUE;
}

// On the device LocalAlloc serves the process heap; a read that grows its buffer takes it.
HANDLE WINAPI GetProcessHeap(void) {
  sim::ApiEnter("GetProcessHeap");
  return kProcessHeap;
}

}  // extern "C"
