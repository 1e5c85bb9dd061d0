// SQLite's default file layer with a test's hooks on writes and syncs; every other call
// goes to the real file. Registered as the default while installed.
#pragma once

#include <sqlite3.h>

namespace dbtest {

struct WrappingVfs {
  // Each write, before it is made (log: the file is a write-ahead log); a result other
  // than SQLITE_OK fails the write with it.
  static inline int (*on_write)(bool log, int bytes) = nullptr;
  static inline void (*on_sync)() = nullptr;

  static void Install() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "talvorin-wrapping";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    vfs.pNext = nullptr;
    vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
      f->pMethods = nullptr;
      F(f)->log = (flags & SQLITE_OPEN_WAL) != 0;
      const int rc = real->xOpen(real, name, R(f), flags, out);
      if (rc == SQLITE_OK) f->pMethods = &methods;
      return rc;
    };
    methods.iVersion = 1;  // a volume in exclusive locking mode needs no shared memory
    methods.xClose = [](sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); };
    methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return R(f)->pMethods->xRead(R(f), b, n, o); };
    methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      const int rc = on_write ? on_write(F(f)->log, n) : SQLITE_OK;
      return rc != SQLITE_OK ? rc : R(f)->pMethods->xWrite(R(f), b, n, o);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return R(f)->pMethods->xTruncate(R(f), s); };
    methods.xSync = [](sqlite3_file* f, int flags) {
      if (on_sync) on_sync();
      return R(f)->pMethods->xSync(R(f), flags);
    };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return R(f)->pMethods->xFileSize(R(f), s); };
    methods.xLock = [](sqlite3_file* f, int l) { return R(f)->pMethods->xLock(R(f), l); };
    methods.xUnlock = [](sqlite3_file* f, int l) { return R(f)->pMethods->xUnlock(R(f), l); };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* o) { return R(f)->pMethods->xCheckReservedLock(R(f), o); };
    methods.xFileControl = [](sqlite3_file* f, int op, void* a) { return R(f)->pMethods->xFileControl(R(f), op, a); };
    methods.xSectorSize = [](sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); };
    sqlite3_vfs_register(&vfs, 1);
  }
  static void Uninstall() {
    sqlite3_vfs_unregister(&vfs);
    on_write = nullptr;
    on_sync = nullptr;
  }

 private:
  struct File {
    sqlite3_file base;
    bool log;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* F(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* R(sqlite3_file* f) { return F(f)->real(); }

  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline sqlite3_io_methods methods{};
};

}  // namespace dbtest
