// The stand-in for coredll.dll under Wine: what the service imports from CE's system
// module that desktop Windows lacks. Services readiness (as the host sets it), the loader's
// Unicode GetProcAddressW, debug output kept for the host, power notices recorded and
// nothing else done, and the EDB property database in memory.
//
// The database keeps the platform's semantics for what the service uses: volumes mounted
// by path (case-insensitive) and counted, databases by name with their declared sort
// orders, records of typed properties with ids in add order, a read position of its own per
// open handle (a read with CEDB_AUTOINCREMENT moves past the record; a record deleted
// under a position is walked past), the read's layout (the CEPROPVAL array, then strings and
// blobs 8-byte aligned) in a LocalAlloc block that CEDB_ALLOWREALLOC lets grow, and the
// last errors the simulated handset gives. Sessions and database handles are Win32 events,
// so the service's CloseHandle closes them as on the device.
// Leaves out: durability (a flush is counted, nothing is written), value seeks, change
// notifications, property sets, heaps other than the process heap.
#define STANDIN_EXPORTS
#include <windows.h>
#include <windbase.h>
#include <kfuncs.h>
#include <pm.h>
#include <dbgapi.h>

#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../standins.h"

namespace {

// Answers the service's system calls from state in this process, guarded by g_cs, and lets the
// host read that state through the Standin_ functions. The database calls chain: mounting yields a
// GUID, the GUID leads to a Volume, opening a database there records a Handle, and each later call
// finds its Database again by the id in that Handle. Seeks and reads sort the records anew and
// resolve the handle's Cursor against them, so a change made through one handle shows at once
// through another. Pointers to handles, databases and records lead into vectors and are good only
// while the lock is held.
CRITICAL_SECTION g_cs;
// Releases g_cs on each way out of a scope, the many early failure returns included.
struct Lock {
  Lock() { EnterCriticalSection(&g_cs); }
  ~Lock() { LeaveCriticalSection(&g_cs); }
};

BOOL g_bApiReady = TRUE;
std::wstring g_debug;
DWORD g_cPower = 0, g_dwPowerMessage = 0, g_dwPowerData = 0;

// ---- the database

struct Value {
  // The low 16 bits hold the CEVT_ type, so the same property number with another type is a
  // different propid and a separate value.
  CEPROPID propid = 0;
  ULONGLONG bits = 0;       // numbers; a FILETIME whole
  std::vector<BYTE> data;   // a BLOB's bytes, or a string's UTF-16 without its terminator
  WORD Type() const { return TypeFromPropID(propid); }
};

struct Record {
  CEOID oid = 0;
  std::vector<Value> props;
  // Returns null when the record lacks the property; callers turn that into an unknown sort key or
  // CEDB_PROPNOTFOUND.
  const Value* Find(CEPROPID propid) const {
    const Value* found = nullptr;
    for (const Value& v : props)
      if (v.propid == propid) found = &v;
    return found;
  }
};

struct SortKey {
  CEPROPID propid;
  DWORD flags;
};
struct SortOrder {
  WORD key_flags = 0;
  std::vector<SortKey> keys;
  // Equal means the same key flags and the same properties with the same flags in the same
  // sequence; keys (A, B) do not match (B, A).
  bool operator==(const SortOrder& o) const {
    if (key_flags != o.key_flags || keys.size() != o.keys.size()) return false;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i].propid != o.keys[i].propid || keys[i].flags != o.keys[i].flags) return false;
    return true;
  }
};

struct Database {
  CEOID oid = 0;
  std::wstring name;
  std::vector<SortOrder> sorts;
  std::vector<Record> records;  // in oid (add) order
};

struct Volume {
  std::wstring path;
  CEGUID guid{};
  // At 0 the volume can no longer be found by GUID, but it stays in g_volumes with its databases
  // for a later mount by path.
  DWORD mounts = 0;
  DWORD flushes = 0;
  std::vector<Database> databases;
};
std::vector<Volume*> g_volumes;  // never freed while the process lives: handles point in
// One counter serves databases and records, and it only goes up. A later record therefore has a
// higher id, which makes id order the add order, and an id kept in an old handle does not come to
// mean something newer.
DWORD g_dwNextOid = 0x10001;

// Where a handle reads next: before everything, on a record, or after one.
struct Cursor {
  // The position is stored as an id and a key rather than an index, so it keeps its place in the
  // order when records are added or deleted around it.
  enum Kind { Start, On, After } kind = Start;
  CEOID oid = 0;
  std::vector<ULONGLONG> key;  // the record's sort key when it was placed
  std::vector<bool> has;
};

// The entry outlives the service's CloseHandle, which this module does not see; NewHandle drops it
// when Windows reuses the value.
struct Handle {
  HANDLE h;
  bool session;
  Volume* volume;
  CEOID db;      // 0 for a session
  int sort;      // -1: add order
  bool autoinc;
  Cursor cursor;
};
std::vector<Handle> g_handles;

bool SameGuid(const CEGUID& a, const CEGUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && a.Data4 == b.Data4;
}
// Finds mounted volumes only, so a GUID stops working after the last unmount.
Volume* VolumeOf(const CEGUID* guid) {
  if (!guid) return nullptr;
  for (Volume* v : g_volumes)
    if (v->mounts > 0 && SameGuid(v->guid, *guid)) return v;
  return nullptr;
}
// Finds unmounted volumes as well, which lets a volume be mounted again with its contents and read
// by the host after the service has let go.
Volume* VolumeByPath(LPCWSTR path) {
  for (Volume* v : g_volumes)
    if (lstrcmpiW(v->path.c_str(), path) == 0) return v;
  return nullptr;
}
// The session flag must match too, so a session handle passed where a database is expected is not
// found.
Handle* HandleOf(HANDLE h, bool session) {
  for (Handle& x : g_handles)
    if (x.h == h && x.session == session) return &x;
  return nullptr;
}
// Accepts null so that callers can pass HandleOf's result straight in and test once. It is also
// null when the volume's databases were cleared under an open handle.
Database* DatabaseOf(Handle* h) {
  if (!h) return nullptr;
  for (Database& d : h->volume->databases)
    if (d.oid == h->db) return &d;
  return nullptr;
}

// A new kernel handle for a session or a database; a value Windows hands out again after
// the service closed the old one replaces the stale entry.
HANDLE NewHandle(const Handle& proto) {
  // The event is never signalled here; it only supplies a unique value that CloseHandle accepts.
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!h) return INVALID_HANDLE_VALUE;
  // Without this, HandleOf would meet the old entry first and use its volume, database and
  // position.
  g_handles.erase(std::remove_if(g_handles.begin(), g_handles.end(), [h](const Handle& x) { return x.h == h; }),
                  g_handles.end());
  Handle x = proto;
  x.h = h;
  g_handles.push_back(x);
  return h;
}

// The key of a record under a sort order; unknown (missing) values sort first when the
// key asks so, else last.
void KeyOf(const Record& r, const SortOrder* s, std::vector<ULONGLONG>* key, std::vector<bool>* has) {
  // With no sort order both vectors stay empty and Compare goes by id alone.
  key->clear();
  has->clear();
  if (!s) return;
  for (const SortKey& k : s->keys) {
    const Value* v = r.Find(k.propid);
    has->push_back(v != nullptr);
    // The 0 only fills the slot, keeping key and has in step with the sort order's keys; has tells
    // a missing value from a real 0.
    key->push_back(v ? v->bits : 0);
  }
}
// -1, 0, 1 as (keyA, oidA) compares with (keyB, oidB).
int Compare(const SortOrder* s, const std::vector<ULONGLONG>& ka, const std::vector<bool>& ha, CEOID oa,
            const std::vector<ULONGLONG>& kb, const std::vector<bool>& hb, CEOID ob) {
  if (s) {
    for (size_t i = 0; i < s->keys.size(); ++i) {
      const bool first = (s->keys[i].flags & CEDB_SORT_UNKNOWNFIRST) != 0;
      const bool desc = (s->keys[i].flags & CEDB_SORT_DESCENDING) != 0;
      // Decided before direction is looked at, so CEDB_SORT_DESCENDING does not move missing
      // values. With A present and B missing, UNKNOWNFIRST gives 1 * 1 = 1 and A comes after B;
      // without it, 1 * -1 = -1 and A comes first.
      if (ha[i] != hb[i]) return (ha[i] ? 1 : -1) * (first ? 1 : -1);
      if (ka[i] != kb[i]) return (ka[i] < kb[i] ? -1 : 1) * (desc ? -1 : 1);
    }
  }
  // Ids break ties, so two different records never compare equal and a position has one definite
  // successor even among equal keys.
  return oa == ob ? 0 : oa < ob ? -1 : 1;
}

// The records in the handle's order.
std::vector<const Record*> Ordered(Database& d, const SortOrder* s) {
  // Holds pointers into d.records, so the result must be used before records are added or erased.
  std::vector<const Record*> out;
  for (const Record& r : d.records) out.push_back(&r);
  if (s) {
    std::stable_sort(out.begin(), out.end(), [s](const Record* a, const Record* b) {
      std::vector<ULONGLONG> ka, kb;
      std::vector<bool> ha, hb;
      KeyOf(*a, s, &ka, &ha);
      KeyOf(*b, s, &kb, &hb);
      return Compare(s, ka, ha, a->oid, kb, hb, b->oid) < 0;
    });
  }
  return out;
}

// The index was matched when the handle was opened, and a database's sort orders do not change
// after it is created.
const SortOrder* SortOf(Handle* h, Database& d) { return h->sort >= 0 ? &d.sorts[h->sort] : nullptr; }

// Copies the key as it is now, so the position can still be compared once the record itself is
// gone.
void Place(Handle* h, Database& d, const Record& r, Cursor::Kind kind) {
  h->cursor.kind = kind;
  h->cursor.oid = r.oid;
  KeyOf(r, SortOf(h, d), &h->cursor.key, &h->cursor.has);
}

// The record a read returns: the one the position is on, else the first beyond it.
const Record* AtOrAfter(Handle* h, Database& d) {
  const SortOrder* s = SortOf(h, d);
  std::vector<const Record*> order = Ordered(d, s);
  // Say the order is 5, 7, 9. After a read of 7 that moved past it, 5 and 7 do not compare greater
  // and 9 is returned. If the position was on 7 and 7 was deleted, the id test finds nothing and 9
  // is returned as well.
  for (const Record* r : order) {
    if (h->cursor.kind == Cursor::Start) return r;
    if (h->cursor.kind == Cursor::On && r->oid == h->cursor.oid) return r;
    std::vector<ULONGLONG> k;
    std::vector<bool> has;
    KeyOf(*r, s, &k, &has);
    if (Compare(s, k, has, r->oid, h->cursor.key, h->cursor.has, h->cursor.oid) > 0) return r;
  }
  return nullptr;
}

bool KnownType(WORD t) {
  switch (t) {
    case CEVT_I2: case CEVT_I4: case CEVT_R8: case CEVT_BOOL: case CEVT_UI2: case CEVT_UI4:
    case CEVT_LPWSTR: case CEVT_FILETIME: case CEVT_BLOB:
      return true;
    default:
      return false;
  }
}

// Returns 0 or the error code to report. Numbers go to bits and variable-length values to data, as
// copies, so the caller's buffers may be reused after the write.
DWORD FromPropVal(const CEPROPVAL& pv, Value* out) {
  out->propid = pv.propid;
  out->bits = 0;
  out->data.clear();
  switch (pv.propid & 0xFFFF) {
    // Going through USHORT keeps the sign out of the upper bits: -1 is stored as 0xFFFF, and the
    // cast back to SHORT on reading gives -1 again.
    case CEVT_I2: out->bits = static_cast<USHORT>(pv.val.iVal); break;
    case CEVT_UI2: out->bits = pv.val.uiVal; break;
    case CEVT_I4: out->bits = static_cast<ULONG>(pv.val.lVal); break;
    case CEVT_UI4: out->bits = pv.val.ulVal; break;
    case CEVT_BOOL: out->bits = static_cast<ULONG>(pv.val.boolVal); break;
    case CEVT_R8: memcpy(&out->bits, &pv.val.dblVal, sizeof(double)); break;
    case CEVT_FILETIME:
      out->bits = pv.val.filetime.dwLowDateTime | static_cast<ULONGLONG>(pv.val.filetime.dwHighDateTime) << 32;
      break;
    case CEVT_LPWSTR:
      if (!pv.val.lpwstr) return ERROR_INVALID_PARAMETER;
      out->data.assign(reinterpret_cast<const BYTE*>(pv.val.lpwstr),
                       reinterpret_cast<const BYTE*>(pv.val.lpwstr + lstrlenW(pv.val.lpwstr)));
      break;
    case CEVT_BLOB:
      // A null pointer is accepted for a blob of zero bytes, which is stored as empty data.
      if (pv.val.blob.dwCount && !pv.val.blob.lpb) return ERROR_INVALID_PARAMETER;
      out->data.assign(pv.val.blob.lpb, pv.val.blob.lpb + pv.val.blob.dwCount);
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  return 0;
}

// The space needed after the CEPROPVAL array. A string adds its terminator, so an empty one still
// takes 2 bytes and gets a pointer; numbers and empty blobs take 0.
size_t DataBytes(const Value& v) {
  if (v.Type() == CEVT_LPWSTR) return v.data.size() + sizeof(WCHAR);
  return v.Type() == CEVT_BLOB ? v.data.size() : 0;
}

template <class T>
T Fail(DWORD e, T result) {
  SetLastError(e);
  return result;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_cs);
  return TRUE;
}

BOOL WINAPI IsAPIReady(DWORD) {
  Lock lock;
  return g_bApiReady;
}

FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName) {
  // Exports are named in ASCII; an ordinal passes as it is.
  if (reinterpret_cast<ULONG_PTR>(lpProcName) >> 16 == 0)
    return GetProcAddress(hModule, reinterpret_cast<LPCSTR>(lpProcName));
  char name[256];
  int i = 0;
  for (; lpProcName[i] && i < 255; ++i) {
    // The narrowing below would otherwise turn one character into another: U+0141 would become
    // 0x41, the letter A, and could match a wrong export.
    if (lpProcName[i] > 0x7F) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
    name[i] = static_cast<char>(lpProcName[i]);
  }
  name[i] = 0;
  return GetProcAddress(hModule, name);
}

void WINAPIV NKDbgPrintfW(LPCWSTR lpszFmt, ...) {
  // wvsprintfW writes at most 1024 characters, terminator included, which is the size of this
  // buffer.
  WCHAR line[1024];
  va_list args;
  va_start(args, lpszFmt);
  wvsprintfW(line, lpszFmt, args);
  va_end(args);
  Lock lock;
  // Lines are joined as they come; breaks appear only where the format has them.
  g_debug += line;
}

BOOL WINAPI PowerPolicyNotify(DWORD dwMessage, DWORD dwData) {
  // Recorded only: nothing here may reach the machine's power.
  Lock lock;
  ++g_cPower;
  g_dwPowerMessage = dwMessage;
  g_dwPowerData = dwData;
  return TRUE;
}

BOOL WINAPI CeMountDBVol(PCEGUID pceguid, LPWSTR lpszDBVol, DWORD dwFlags) {
  // The mount flag shares the word with the CreateFile-style disposition and has to come off
  // before the range check.
  const DWORD disposition = dwFlags & ~static_cast<DWORD>(EDB_MOUNT_FLAG);
  if (!pceguid || !lpszDBVol || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Lock lock;
  Volume* v = VolumeByPath(lpszDBVol);
  const bool existed = v != nullptr;
  if (existed && disposition == CREATE_NEW) return Fail(ERROR_ALREADY_EXISTS, FALSE);
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
    return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (!v) {
    v = new Volume;
    v->path = lpszDBVol;
    const DWORD n = static_cast<DWORD>(g_volumes.size()) + 1;
    // Numbering by position in g_volumes keeps the GUIDs distinct, since volumes are not removed
    // from the list.
    v->guid.Data1 = 0x7A100000 + n;
    v->guid.Data2 = v->guid.Data3 = v->guid.Data4 = n;
    g_volumes.push_back(v);
  }
  // Contents are discarded only when nobody has the volume mounted; a second mount with
  // CREATE_ALWAYS leaves the first user's databases in place.
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && v->mounts == 0)
    v->databases.clear();
  ++v->mounts;
  *pceguid = v->guid;
  // Success sets the last error too: ERROR_ALREADY_EXISTS lets an OPEN_ALWAYS caller tell an
  // existing volume from a new one, and 0 clears an older code.
  SetLastError(existed && disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : 0);
  return TRUE;
}

BOOL WINAPI CeUnmountDBVol(PCEGUID pceguid) {
  Lock lock;
  Volume* v = VolumeOf(pceguid);
  if (!v) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (--v->mounts == 0) ++v->flushes;  // the last unmount writes the volume through
  return TRUE;
}

BOOL WINAPI CeFlushDBVol(PCEGUID pceguid) {
  Lock lock;
  Volume* v = VolumeOf(pceguid);
  if (!v) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  ++v->flushes;
  return TRUE;
}

CEOID WINAPI CeCreateDatabaseWithProps(PCEGUID pGuid, CEDBASEINFOEX* pInfo, DWORD cProps, CEPROPSPEC* prgProps) {
  if (!pGuid || !pInfo || (cProps > 0 && !prgProps) || pInfo->wVersion != CEDBASEINFOEX_VERSION)
    return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
  Lock lock;
  Volume* v = VolumeOf(pGuid);
  if (!v) return Fail<CEOID>(ERROR_NOT_FOUND, 0);
  if (pInfo->dwFlags & CEDB_VALIDMODTIME) return Fail<CEOID>(ERROR_NOT_SUPPORTED, 0);
  if (!(pInfo->dwFlags & CEDB_VALIDNAME)) return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
  // Built aside and added at the end, so a refused sort order or name leaves the volume as it was.
  Database d;
  // The length bound also ends a name that fills the array without a terminator.
  for (int i = 0; i < CEDB_MAXDBASENAMELEN && pInfo->szDbaseName[i]; ++i) d.name += pInfo->szDbaseName[i];
  if (d.name.empty()) return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
  for (const Database& other : v->databases)
    if (lstrcmpiW(other.name.c_str(), d.name.c_str()) == 0) return Fail<CEOID>(ERROR_DUP_NAME, 0);
  if (pInfo->dwFlags & CEDB_VALIDSORTSPEC) {
    if (pInfo->wNumSortOrder > CEDB_MAXSORTORDER) return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
    for (WORD i = 0; i < pInfo->wNumSortOrder; ++i) {
      const SORTORDERSPECEX& spec = pInfo->rgSortSpecs[i];
      if (spec.wVersion != SORTORDERSPECEX_VERSION || spec.wNumProps == 0 || spec.wNumProps > CEDB_MAXSORTPROP)
        return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
      SortOrder order;
      order.key_flags = spec.wKeyFlags;
      for (WORD k = 0; k < spec.wNumProps; ++k) {
        const WORD t = TypeFromPropID(spec.rgPropID[k]);
        if (!KnownType(t) || t == CEVT_BLOB) return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
        order.keys.push_back({spec.rgPropID[k], spec.rgdwFlags[k]});
      }
      d.sorts.push_back(order);
    }
  }
  d.oid = g_dwNextOid++;
  v->databases.push_back(d);
  return d.oid;
}

HANDLE WINAPI CeCreateSession(PCEGUID pGuid) {
  Lock lock;
  Volume* v = VolumeOf(pGuid);
  if (!v) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  Handle proto{nullptr, true, v, 0, -1, false, Cursor()};
  return NewHandle(proto);
}

HANDLE WINAPI CeOpenDatabaseInSession(HANDLE hSession, PCEGUID pGuid, PCEOID poid, LPWSTR lpwszName,
                                      SORTORDERSPECEX* pSort, DWORD dwFlags, CENOTIFYREQUEST* pRequest) {
  // CEDB_AUTOINCREMENT is the one flag accepted; any other fails the call.
  if (!pGuid || !poid || (dwFlags & ~static_cast<DWORD>(CEDB_AUTOINCREMENT)))
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (pRequest) return Fail(ERROR_NOT_SUPPORTED, INVALID_HANDLE_VALUE);
  if (*poid == 0 && !lpwszName) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  Lock lock;
  Volume* v = VolumeOf(pGuid);
  if (!v) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  // The session is optional. When given, it must belong to the same volume as the GUID.
  if (hSession) {
    Handle* s = HandleOf(hSession, true);
    if (!s) return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
    if (s->volume != v) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  for (Database& d : v->databases) {
    // A nonzero id decides alone and the name is ignored; with 0 the name is compared without
    // regard to case, and the id found is handed back through poid.
    if (*poid != 0 ? d.oid != *poid : lstrcmpiW(d.name.c_str(), lpwszName) != 0) continue;
    int sort = -1;
    if (pSort) {
      SortOrder asked;
      asked.key_flags = pSort->wKeyFlags;
      // The second bound keeps a too large wNumProps from reading beyond the spec's arrays.
      for (WORD k = 0; k < pSort->wNumProps && k < CEDB_MAXSORTPROP; ++k)
        asked.keys.push_back({pSort->rgPropID[k], pSort->rgdwFlags[k]});
      for (size_t i = 0; i < d.sorts.size() && sort < 0; ++i)
        if (d.sorts[i] == asked) sort = static_cast<int>(i);
      // Only a declared order has an index to read by.
      if (sort < 0) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    *poid = d.oid;
    // The position starts before the first record, and each open gets its own even on the same
    // database.
    Handle proto{nullptr, false, v, d.oid, sort, (dwFlags & CEDB_AUTOINCREMENT) != 0, Cursor()};
    return NewHandle(proto);
  }
  return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
}

// Moves the position and returns the record's id. The failing paths return before Place, so after
// a failed seek the old position stands.
CEOID WINAPI CeSeekDatabaseEx(HANDLE hDatabase, DWORD dwSeekType, DWORD dwValue, WORD, LPDWORD lpdwIndex) {
  Lock lock;
  Handle* h = HandleOf(hDatabase, false);
  Database* d = DatabaseOf(h);
  if (!d) return Fail<CEOID>(ERROR_INVALID_HANDLE, 0);
  std::vector<const Record*> order = Ordered(*d, SortOf(h, *d));
  size_t index = 0;
  switch (dwSeekType) {
    case CEDB_SEEK_CEOID:
      for (index = 0; index < order.size() && order[index]->oid != dwValue; ++index) {
      }
      if (index == order.size()) return Fail<CEOID>(ERROR_NOT_FOUND, 0);
      break;
    case CEDB_SEEK_BEGINNING:
      index = dwValue;
      if (index >= order.size()) return Fail<CEOID>(ERROR_NO_MORE_ITEMS, 0);
      break;
    case CEDB_SEEK_END:
      if (dwValue >= order.size()) return Fail<CEOID>(ERROR_NO_MORE_ITEMS, 0);
      // Counts back from the last record: with 5 records, 0 gives index 4 and 4 gives index 0.
      index = order.size() - 1 - dwValue;
      break;
    case CEDB_SEEK_CURRENT: {
      // Relative to the record the next read would return, which after an auto-increment read is
      // the one after the record just read.
      const Record* here = AtOrAfter(h, *d);
      // Stays at the size when the position is past the end, so with 5 records a step of -1 lands
      // on index 4, the last.
      size_t base = order.size();
      for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == here) base = i;
      // dwValue carries a signed step; the wide type lets a result below 0 be seen before it is
      // used as an index.
      const long long target = static_cast<long long>(base) + static_cast<LONG>(dwValue);
      if (target < 0 || static_cast<size_t>(target) >= order.size()) return Fail<CEOID>(ERROR_NO_MORE_ITEMS, 0);
      index = static_cast<size_t>(target);
      break;
    }
    default:
      return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
  }
  // Placed on the record, not after it, so the following read returns the record just sought.
  Place(h, *d, *order[index], Cursor::On);
  if (lpdwIndex) *lpdwIndex = static_cast<DWORD>(index);
  return order[index]->oid;
}

// Works in two passes over the same slots: the first adds up the size, the second writes. The
// position moves at the very end, so a read that fails for lack of space can be repeated for the
// same record.
CEOID WINAPI CeReadRecordPropsEx(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, CEPROPID* prgPropID,
                                 LPBYTE* lplpBuffer, LPDWORD lpcbBuffer, HANDLE hHeap) {
  const bool grow = (dwFlags & CEDB_ALLOWREALLOC) != 0;
  if ((dwFlags & ~static_cast<DWORD>(CEDB_ALLOWREALLOC)) || !lpcPropID || !lplpBuffer || !lpcbBuffer ||
      (prgPropID && *lpcPropID == 0) || (hHeap && hHeap != GetProcessHeap()) || (!grow && !*lplpBuffer))
    return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
  Lock lock;
  Handle* h = HandleOf(hDbase, false);
  Database* d = DatabaseOf(h);
  if (!d) return Fail<CEOID>(ERROR_INVALID_HANDLE, 0);
  const Record* r = AtOrAfter(h, *d);
  if (!r) return Fail<CEOID>(ERROR_NO_MORE_ITEMS, 0);

  // The properties asked for (all of the record's when none are named), in that order.
  std::vector<std::pair<CEPROPID, const Value*>> slots;
  if (prgPropID) {
    // An absent property keeps its slot with a null value, so the results line up with the ids
    // asked for.
    for (WORD i = 0; i < *lpcPropID; ++i) slots.push_back({prgPropID[i], r->Find(prgPropID[i])});
  } else {
    for (const Value& v : r->props) slots.push_back({v.propid, &v});
  }
  // Each string or blob starts at the next multiple of 8. If the array takes 32 bytes, a
  // 5-character string fills 32 to 44, and a 10-byte blob then starts at 48, for a need of 58. The
  // writing pass must round in the same way or it would run past the block.
  size_t need = slots.size() * sizeof(CEPROPVAL);
  for (auto& s : slots)
    if (s.second && DataBytes(*s.second)) need = ((need + 7) & ~size_t{7}) + DataBytes(*s.second);

  LPBYTE buffer = *lplpBuffer;
  if (grow) {
    // In this mode the block's real size counts and the caller's *lpcbBuffer is not consulted. A
    // block already large enough is used again.
    if (!buffer || need > LocalSize(buffer)) {
      // LMEM_MOVEABLE here allows the block to be moved when it cannot grow in place. On failure
      // the old block and the caller's pointer are both still good.
      HLOCAL grown = buffer ? LocalReAlloc(buffer, need, LMEM_MOVEABLE) : LocalAlloc(LMEM_FIXED, need);
      if (!grown) return Fail<CEOID>(ERROR_NOT_ENOUGH_MEMORY, 0);
      buffer = static_cast<LPBYTE>(grown);
      *lplpBuffer = buffer;
    }
  } else if (need > *lpcbBuffer) {
    *lpcbBuffer = static_cast<DWORD>(need);
    // The size needed has just been stored in *lpcbBuffer, so the caller can allocate that much
    // and read again.
    return Fail<CEOID>(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  size_t at = slots.size() * sizeof(CEPROPVAL);
  for (size_t i = 0; i < slots.size(); ++i) {
    CEPROPVAL pv;
    // Clears the unused parts of the union as well, so an absent property or an empty blob reads
    // as zeros.
    memset(&pv, 0, sizeof(pv));
    pv.propid = slots[i].first;
    const Value* v = slots[i].second;
    if (!v) {
      pv.wFlags = CEDB_PROPNOTFOUND;
    } else {
      switch (v->Type()) {
        case CEVT_I2: pv.val.iVal = static_cast<SHORT>(v->bits); break;
        case CEVT_UI2: pv.val.uiVal = static_cast<USHORT>(v->bits); break;
        case CEVT_I4: pv.val.lVal = static_cast<LONG>(v->bits); break;
        case CEVT_UI4: pv.val.ulVal = static_cast<ULONG>(v->bits); break;
        case CEVT_BOOL: pv.val.boolVal = static_cast<BOOL>(v->bits); break;
        case CEVT_R8: memcpy(&pv.val.dblVal, &v->bits, sizeof(double)); break;
        case CEVT_FILETIME:
          pv.val.filetime.dwLowDateTime = static_cast<DWORD>(v->bits);
          pv.val.filetime.dwHighDateTime = static_cast<DWORD>(v->bits >> 32);
          break;
        case CEVT_LPWSTR:
        case CEVT_BLOB: {
          const size_t bytes = DataBytes(*v);
          if (bytes == 0) break;  // an empty blob has no pointer
          at = (at + 7) & ~size_t{7};
          memcpy(buffer + at, v->data.data(), v->data.size());
          if (v->Type() == CEVT_LPWSTR) {
            memset(buffer + at + v->data.size(), 0, sizeof(WCHAR));
            pv.val.lpwstr = reinterpret_cast<LPWSTR>(buffer + at);
          } else {
            pv.val.blob.dwCount = static_cast<DWORD>(v->data.size());
            pv.val.blob.lpb = buffer + at;
          }
          at += bytes;
          break;
        }
      }
    }
    // Written through a local copy because the caller's buffer is a plain byte pointer. Pointers
    // inside it lead into the same buffer, so they last only until it is freed, moved or read into
    // again.
    memcpy(buffer + i * sizeof(CEPROPVAL), &pv, sizeof(pv));
  }
  *lpcbBuffer = static_cast<DWORD>(need);
  // Tells a caller who named no properties how many entries the array holds.
  if (!prgPropID) *lpcPropID = static_cast<WORD>(slots.size());
  Place(h, *d, *r, h->autoinc ? Cursor::After : Cursor::On);
  return r->oid;
}

CEOID WINAPI CeWriteRecordProps(HANDLE hDbase, CEOID oidRecord, WORD cPropID, CEPROPVAL* rgPropVal) {
  if (cPropID == 0 || !rgPropVal) return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
  // All changes are checked and copied before the store is touched, so one bad property fails the
  // call without leaving a half-written record or a new empty one.
  std::vector<std::pair<bool, Value>> changes(cPropID);
  for (WORD i = 0; i < cPropID; ++i) {
    if (rgPropVal[i].wFlags & CEDB_PROPDELETE) {
      // For a deletion only the propid matters; the value in the entry is not looked at.
      changes[i].first = true;
      changes[i].second.propid = rgPropVal[i].propid;
      if (!KnownType(changes[i].second.Type())) return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
    } else if (DWORD e = FromPropVal(rgPropVal[i], &changes[i].second)) {
      return Fail<CEOID>(e, 0);
    }
  }
  Lock lock;
  Handle* h = HandleOf(hDbase, false);
  Database* d = DatabaseOf(h);
  if (!d) return Fail<CEOID>(ERROR_INVALID_HANDLE, 0);
  Record* r = nullptr;
  // Id 0 asks for a new record. It goes to the back with the next id, which keeps the list in id
  // order.
  if (oidRecord == 0) {
    d->records.push_back(Record());
    r = &d->records.back();
    r->oid = g_dwNextOid++;
  } else {
    for (Record& x : d->records)
      if (x.oid == oidRecord) r = &x;
    if (!r) return Fail<CEOID>(ERROR_INVALID_PARAMETER, 0);
  }
  for (auto& c : changes) {
    // Changes apply in the order given, so if a propid occurs twice the later entry wins. Deleting
    // a property the record lacks is not an error.
    auto at = std::find_if(r->props.begin(), r->props.end(),
                           [&](const Value& v) { return v.propid == c.second.propid; });
    if (c.first) {
      if (at != r->props.end()) r->props.erase(at);
    } else if (at != r->props.end()) {
      *at = c.second;
    } else {
      r->props.push_back(c.second);
    }
  }
  return r->oid;
}

BOOL WINAPI CeDeleteRecord(HANDLE hDatabase, CEOID oidRecord) {
  Lock lock;
  Handle* h = HandleOf(hDatabase, false);
  Database* d = DatabaseOf(h);
  if (!d) return Fail(ERROR_INVALID_HANDLE, FALSE);
  auto at = std::find_if(d->records.begin(), d->records.end(), [&](const Record& r) { return r.oid == oidRecord; });
  if (oidRecord == 0 || at == d->records.end()) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Open handles need no update: a position on this record still has its key and id, and AtOrAfter
  // goes on from there.
  d->records.erase(at);
  return TRUE;
}

// ---- the host's

void Standin_SetApiReady(BOOL bReady) {
  Lock lock;
  g_bApiReady = bReady;
}

// Returns the whole length without the terminator even when the copy is cut, so a call with cch 0
// tells the size and the next needs that plus 1.
DWORD Standin_DebugText(LPWSTR pszOut, DWORD cch) {
  Lock lock;
  if (cch) lstrcpynW(pszOut, g_debug.c_str(), static_cast<int>(cch));
  return static_cast<DWORD>(g_debug.size());
}

DWORD Standin_PowerNotices(DWORD* pdwLastMessage, DWORD* pdwLastData) {
  Lock lock;
  if (pdwLastMessage) *pdwLastMessage = g_dwPowerMessage;
  if (pdwLastData) *pdwLastData = g_dwPowerData;
  return g_cPower;
}

// Returns the number of records in the database, which may exceed cMax; only the first cMax are
// copied, in add order. An unknown volume or database gives -1, an empty one 0.
int Standin_DbRecords(LPCWSTR pszVolume, LPCWSTR pszDatabase, STANDIN_RECORD* pOut, int cMax) {
  Lock lock;
  Volume* v = VolumeByPath(pszVolume);
  if (!v) return -1;
  for (Database& d : v->databases) {
    if (lstrcmpiW(d.name.c_str(), pszDatabase) != 0) continue;
    int n = 0;
    for (const Record& r : d.records) {
      if (n < cMax) {
        STANDIN_RECORD& o = pOut[n];
        memset(&o, 0, sizeof(o));
        o.oid = r.oid;
        bool blob = false;
        for (const Value& val : r.props) {
          // The output record has room for 16 properties; further ones are left out.
          if (o.cProps == 16) break;
          o.rgPropId[o.cProps] = val.propid;
          // Just the low 32 bits, so a FILETIME shows its low half, and a string or blob shows 0.
          o.rgdwValue[o.cProps] = static_cast<DWORD>(val.bits);
          if (val.Type() == CEVT_BLOB) {
            o.rgcbBlob[o.cProps] = static_cast<DWORD>(val.data.size());
            // Bytes are kept for the first blob alone, cut to the array's size; rgcbBlob still
            // gives each blob's full length.
            if (!blob) memcpy(o.rgbFirstBlob, val.data.data(), std::min(val.data.size(), sizeof(o.rgbFirstBlob)));
            blob = true;
          }
          ++o.cProps;
        }
      }
      ++n;
    }
    return n;
  }
  return -1;
}

DWORD Standin_DbFlushes(LPCWSTR pszVolume, DWORD* pdwMounts) {
  Lock lock;
  Volume* v = VolumeByPath(pszVolume);
  // An unknown path reports 0 mounts and 0 flushes, the same as a volume not mounted or flushed.
  if (pdwMounts) *pdwMounts = v ? v->mounts : 0;
  return v ? v->flushes : 0;
}

}  // extern "C"
