#include "cut_vfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "util/host_file.h"

namespace crash {

namespace {

// What one unsynced write or truncation changed, to put it back at the cut.
struct Undo {
  std::string path;
  int64_t offset = 0;
  std::string old_bytes;  // what the write overwrote (within the old size), or what a truncation cut off
  int64_t old_size = 0;
  int64_t written = 0;  // bytes the write wrote (0 for a truncation)
  bool truncation = false;
  // A rename whose folder was not synced: path is the new name, from the old; old_bytes
  // what path held before (old_size -1: nothing).
  bool rename = false;
  std::string from;
};

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
std::vector<Undo> g_pending;
uint64_t g_writes = 0;
uint64_t g_cut_at = 0;
uint64_t g_hold_at = 0;
LastWrite g_last = LastWrite::Drop;
std::mt19937_64 g_random;

struct CutFile {
  sqlite3_file base;
  std::string* path;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

CutFile* Of(sqlite3_file* f) { return reinterpret_cast<CutFile*>(f); }

void WriteAll(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
}

bool Truncate(int fd, int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

// Puts one change back; keep_bytes of a write's own bytes stay (a torn write).
void Revert(const Undo& u, int64_t keep_bytes) {
  if (u.rename) {
    // The old name's entry comes back: what the new name held before is there again.
    if (u.old_size < 0) {
      ::unlink(u.path.c_str());
      return;
    }
    const int fd = ::open(u.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    WriteAll(fd, u.old_bytes.data(), u.old_bytes.size(), 0);
    ::close(fd);
    return;
  }
  const int fd = ::open(u.path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  if (u.truncation) {
    if (Truncate(fd, u.old_size))
      WriteAll(fd, u.old_bytes.data(), u.old_bytes.size(), static_cast<off_t>(u.offset));
  } else {
    const int64_t from = u.offset + keep_bytes;
    const int64_t old_end = u.offset + static_cast<int64_t>(u.old_bytes.size());
    if (from < old_end)
      WriteAll(fd, u.old_bytes.data() + keep_bytes, static_cast<size_t>(old_end - from), static_cast<off_t>(from));
    // Bytes beyond the old end were never on the disk, but for the part of a torn write.
    if (u.offset + u.written > u.old_size) Truncate(fd, keep_bytes > 0 ? std::max(u.old_size, from) : u.old_size);
  }
  ::close(fd);
}

// The child stops at the chosen change and says so, for its parent to kill it there.
[[noreturn]] void Hold() {
  const std::string text = "hold " + std::to_string(g_writes) + "\n";
  if (::write(1, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
  for (;;) ::pause();
}

[[noreturn]] void Cut() {
  if (!g_pending.empty()) {
    const Undo last = g_pending.back();
    g_pending.pop_back();
    int64_t keep = 0;
    const bool whole = last.truncation || last.rename;  // kept or undone, never torn
    if (g_last == LastWrite::Keep) keep = whole ? -1 : last.written;
    if (g_last == LastWrite::Tear && !whole && last.written > 1)
      keep = 1 + static_cast<int64_t>(g_random() % static_cast<uint64_t>(last.written - 1));
    // Newest first, so that overlapping writes come back to what was synced.
    if (!(g_last == LastWrite::Keep && whole)) Revert(last, std::max<int64_t>(keep, 0));
    for (auto it = g_pending.rbegin(); it != g_pending.rend(); ++it) Revert(*it, 0);
  }
  static const char kCut[] = "cut\n";
  const bool said = ::write(1, kCut, sizeof kCut - 1) == static_cast<ssize_t>(sizeof kCut - 1);
  ::_exit(said ? 0 : 3);
}

int Close(sqlite3_file* f) {
  CutFile* c = Of(f);
  const int rc = c->real()->pMethods ? c->real()->pMethods->xClose(c->real()) : SQLITE_OK;
  delete c->path;
  c->path = nullptr;
  return rc;
}

int Read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return Of(f)->real()->pMethods->xRead(Of(f)->real(), buf, amount, offset);
}

int Size(sqlite3_file* f, sqlite3_int64* size) { return Of(f)->real()->pMethods->xFileSize(Of(f)->real(), size); }

// What a write or a truncation at offset is about to change (at most length bytes of what
// is there), so that a cut can put it back.
int Snapshot(sqlite3_file* f, sqlite3_int64 offset, int64_t length, Undo* u) {
  u->path = *Of(f)->path;
  u->offset = offset;
  sqlite3_int64 size_before = 0;
  if (int rc = Size(f, &size_before)) return rc;
  u->old_size = size_before;
  if (offset < u->old_size) {
    const int64_t n = std::min<int64_t>(length, u->old_size - offset);
    u->old_bytes.resize(static_cast<size_t>(n));
    if (int rc = Read(f, u->old_bytes.data(), static_cast<int>(n), offset)) return rc;
  }
  return SQLITE_OK;
}

// One more change that a cut may land after; the hold or the cut, when it is this one.
void Count() {
  ++g_writes;
  if (g_writes == g_hold_at) Hold();
  if (g_writes == g_cut_at) Cut();
}

int Write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  CutFile* c = Of(f);
  Undo u;
  u.written = amount;
  if (int rc = Snapshot(f, offset, amount, &u)) return rc;
  const int rc = c->real()->pMethods->xWrite(c->real(), buf, amount, offset);
  if (rc != SQLITE_OK) return rc;
  g_pending.push_back(std::move(u));
  Count();
  return SQLITE_OK;
}

int FileTruncate(sqlite3_file* f, sqlite3_int64 size) {
  CutFile* c = Of(f);
  Undo u;
  u.truncation = true;
  if (int rc = Snapshot(f, size, INT64_MAX, &u)) return rc;
  const int rc = c->real()->pMethods->xTruncate(c->real(), size);
  if (rc == SQLITE_OK) g_pending.push_back(std::move(u));
  return rc;
}

int Sync(sqlite3_file* f, int flags) {
  CutFile* c = Of(f);
  const int rc = c->real()->pMethods->xSync(c->real(), flags);
  if (rc == SQLITE_OK)
    std::erase_if(g_pending, [&](const Undo& u) { return u.path == *c->path; });
  return rc;
}

int Lock(sqlite3_file* f, int level) { return Of(f)->real()->pMethods->xLock(Of(f)->real(), level); }
int Unlock(sqlite3_file* f, int level) { return Of(f)->real()->pMethods->xUnlock(Of(f)->real(), level); }
int CheckReserved(sqlite3_file* f, int* out) {
  return Of(f)->real()->pMethods->xCheckReservedLock(Of(f)->real(), out);
}
int Control(sqlite3_file* f, int op, void* arg) {
  return Of(f)->real()->pMethods->xFileControl(Of(f)->real(), op, arg);
}
int SectorSize(sqlite3_file* f) { return Of(f)->real()->pMethods->xSectorSize(Of(f)->real()); }
int Characteristics(sqlite3_file* f) {
  return Of(f)->real()->pMethods->xDeviceCharacteristics(Of(f)->real());
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  CutFile* c = Of(f);
  c->base.pMethods = nullptr;
  c->path = nullptr;
  const int rc = g_real->xOpen(g_real, name, c->real(), flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  c->path = new std::string(name ? name : "");
  c->base.pMethods = &g_methods;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  std::erase_if(g_pending, [&](const Undo& u) { return u.path == name; });
  return g_real->xDelete(g_real, name, sync_dir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int FullPath(sqlite3_vfs*, const char* name, int n, char* out) { return g_real->xFullPathname(g_real, name, n, out); }
void* DlOpen(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* name))(void) { return g_real->xDlSym(g_real, handle, name); }
void DlClose(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int SleepFor(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int LastError(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0; }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

std::string PathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(4096, '\0');
  const ssize_t n = ::readlink(link, path.data(), path.size());
  path.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return path;
}

// What was there before [offset, offset + length) of the file, read through its own fd.
void Keep(int fd, int64_t offset, int64_t length, Undo* u) {
  u->path = PathOf(fd);
  u->offset = offset;
  struct stat st;
  u->old_size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  if (offset < u->old_size) {
    u->old_bytes.resize(static_cast<size_t>(std::min<int64_t>(length, u->old_size - offset)));
    const ssize_t n = ::pread(fd, u->old_bytes.data(), u->old_bytes.size(), static_cast<off_t>(offset));
    u->old_bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
}

// The same cut for the registry and the fs/ files, which the simulator writes itself.
class CutFiles : public sim::FileWatch {
 public:
  void BeforeWrite(int fd, int64_t offset, size_t size) override {
    Undo u;
    u.written = static_cast<int64_t>(size);
    Keep(fd, offset, static_cast<int64_t>(size), &u);
    g_pending.push_back(std::move(u));
  }
  void BeforeTruncate(int fd, int64_t size) override {
    Undo u;
    u.truncation = true;
    Keep(fd, size, INT64_MAX, &u);
    g_pending.push_back(std::move(u));
  }
  void BeforeRename(const std::string& from, const std::string& to) override {
    Undo u;
    u.rename = true;
    u.path = to;
    u.from = from;
    u.old_size = -1;
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      Keep(fd, 0, INT64_MAX, &u);
      u.path = to;
      ::close(fd);
    }
    g_pending.push_back(std::move(u));
  }
  void Changed() override { Count(); }
  void Synced(int fd) override {
    const std::string path = PathOf(fd);
    std::erase_if(g_pending, [&](const Undo& u) { return !u.rename && u.path == path; });
  }
  // The renames into the folder are durable now: the data written under the old name is
  // the new name's, lost at a cut unless it was synced.
  void DirSynced(int fd) override {
    const std::string dir = PathOf(fd) + "/";
    std::vector<std::pair<std::string, std::string>> moved;
    std::erase_if(g_pending, [&](const Undo& u) {
      if (!u.rename || u.path.compare(0, dir.size(), dir) != 0 || u.path.find('/', dir.size()) != std::string::npos)
        return false;
      moved.emplace_back(u.from, u.path);
      return true;
    });
    for (const auto& [from, to] : moved)
      for (Undo& u : g_pending)
        if (!u.rename && u.path == from) u.path = to;
  }
};

CutFiles g_files;

}  // namespace

void InstallCutVfs(uint64_t cut_at, LastWrite last, uint64_t seed) {
  g_real = sqlite3_vfs_find(nullptr);
  if (!g_real) {
    std::fprintf(stderr, "talvorin-crash: no SQLite VFS to wrap\n");
    std::exit(2);
  }
  g_cut_at = cut_at;
  g_last = last;
  g_random.seed(seed);

  // Version 1: no shared memory and no memory map, which a volume in exclusive locking
  // mode never asks for; every byte goes through Write.
  g_methods = sqlite3_io_methods{};
  g_methods.iVersion = 1;
  g_methods.xClose = Close;
  g_methods.xRead = Read;
  g_methods.xWrite = Write;
  g_methods.xTruncate = FileTruncate;
  g_methods.xSync = Sync;
  g_methods.xFileSize = Size;
  g_methods.xLock = Lock;
  g_methods.xUnlock = Unlock;
  g_methods.xCheckReservedLock = CheckReserved;
  g_methods.xFileControl = Control;
  g_methods.xSectorSize = SectorSize;
  g_methods.xDeviceCharacteristics = Characteristics;

  g_vfs = sqlite3_vfs{};
  g_vfs.iVersion = 2;
  g_vfs.szOsFile = static_cast<int>(sizeof(CutFile)) + g_real->szOsFile;
  g_vfs.mxPathname = g_real->mxPathname;
  g_vfs.zName = "talvorin-cut";
  g_vfs.xOpen = Open;
  g_vfs.xDelete = Delete;
  g_vfs.xAccess = Access;
  g_vfs.xFullPathname = FullPath;
  g_vfs.xDlOpen = DlOpen;
  g_vfs.xDlError = DlError;
  g_vfs.xDlSym = DlSym;
  g_vfs.xDlClose = DlClose;
  g_vfs.xRandomness = Randomness;
  g_vfs.xSleep = SleepFor;
  g_vfs.xCurrentTime = CurrentTime;
  g_vfs.xGetLastError = LastError;
  g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  sqlite3_vfs_register(&g_vfs, 1);
  sim::SetFileWatch(&g_files);
}

void HoldAt(uint64_t change) { g_hold_at = change; }

uint64_t WritesSoFar() { return g_writes; }

const char* Name(LastWrite last) {
  switch (last) {
    case LastWrite::Keep:
      return "keep";
    case LastWrite::Tear:
      return "tear";
    case LastWrite::Drop:
      return "drop";
  }
  return "drop";
}

bool ParseLastWrite(const std::string& text, LastWrite* out) {
  for (LastWrite l : {LastWrite::Keep, LastWrite::Tear, LastWrite::Drop}) {
    if (text == Name(l)) {
      *out = l;
      return true;
    }
  }
  return false;
}

}  // namespace crash
