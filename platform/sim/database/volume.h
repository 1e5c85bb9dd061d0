// One database volume: one SQLite file holding the volume's databases and their records.
//
// Durability: the file runs in WAL mode with synchronous=FULL, so every change is one
// transaction whose commit appends to the write-ahead log and fsyncs it before the call
// returns; after a power loss the log is replayed at the next open and nothing that a
// call reported done is lost. WAL was chosen over a rollback journal because a commit
// then costs one fsync rather than three (journal, database, journal removal).
// Locking mode EXCLUSIVE keeps the log's index in memory (no -shm file beside the
// volume): only this process, through this one connection, opens a mounted volume.
//
// Tables: meta (format, next object id), databases (name, type, flags, sort orders),
// props (each database's property set), records (id, database, stored form) and keys
// (database, sort order, key bytes, record id), so that a walk in a sort order is an
// index range scan. Object ids count up and are never reused, even after a delete.
//
// Not thread-safe by itself: callers hold Lock() around every call and never across a
// platform call (which could hand the processor to another sim thread).
#pragma once

#include <windbase.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "database/record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sim::db {

struct DatabaseInfo {
  CEOID oid = 0;
  std::u16string name;
  DWORD type = 0;
  DWORD flags = 0;
  std::vector<SortOrder> sorts;
  std::set<CEPROPID> props;  // what a record may hold (EDB's property set)
};

// Where a walk stands in one order of one database. Start: before the first record.
// On: on a record (a read returns it). After: just past a key and id, which need not
// exist any more; a read returns the first record beyond it.
struct Cursor {
  enum class Kind { Start, On, After };
  Kind kind = Kind::Start;
  std::string key;
  CEOID oid = 0;
};

struct Found {
  CEOID oid = 0;
  std::string key;  // in the order walked
  Record record;
};

// A write's outcome, for the trace.
struct Written {
  CEOID oid = 0;
  bool added = false;
  Record record;  // the whole record afterwards
};

// One change asked of a record: a value to set, or a property to remove.
struct PropChange {
  Value value;
  bool remove = false;
};

class Volume {
 public:
  // Opens (create: makes it when absent) the SQLite file; 0 or the platform's error.
  static DWORD Open(const std::string& host_path, bool create, std::unique_ptr<Volume>* out);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mu_); }
  const std::string& host_path() const { return host_path_; }

  // ---- databases
  DWORD CreateDatabase(DatabaseInfo info, CEOID* oid);
  // By id when oid is not 0, else by name (without case).
  const DatabaseInfo* FindDatabase(CEOID oid, const std::u16string& name) const;
  std::vector<const DatabaseInfo*> Databases() const;

  // ---- records; sort is an index into the database's sort orders, or -1 for id order
  DWORD Next(const DatabaseInfo& db, int sort, const Cursor& from, Found* out);
  DWORD Get(const DatabaseInfo& db, int sort, CEOID oid, Found* out);       // ERROR_NOT_FOUND
  DWORD Nth(const DatabaseInfo& db, int sort, uint64_t index, Found* out);  // ERROR_NO_MORE_ITEMS
  DWORD Last(const DatabaseInfo& db, int sort, Found* out);                 // ERROR_NO_MORE_ITEMS
  // Records before the cursor's place (for On: before its record).
  DWORD Rank(const DatabaseInfo& db, int sort, const Cursor& at, uint64_t* rank);
  DWORD Count(const DatabaseInfo& db, uint64_t* count);
  DWORD Write(CEOID db, CEOID oid, const std::vector<PropChange>& changes, Written* out);
  DWORD Delete(CEOID db, CEOID oid);

 private:
  class Statement;
  explicit Volume(std::string host_path);
  DWORD Prepare(const char* sql, sqlite3_stmt** out);
  DWORD Init();
  DWORD LoadDatabases();
  DWORD Exec(const char* sql);
  DWORD Commit();
  void Rollback();
  DWORD Step(sqlite3_stmt* stmt, bool* row);
  DWORD ReadRecord(sqlite3_stmt* stmt, int oid_col, int data_col, Found* out);
  DWORD Query(sqlite3_stmt* stmt, const DatabaseInfo& db, int sort, Found* out);
  DWORD LoadRecord(CEOID db, CEOID oid, Record* out, bool* found);
  DWORD KeysOf(const DatabaseInfo& db, const Record& record, CEOID oid, std::vector<std::string>* keys);
  DWORD Error(int rc, DWORD fallback) const;

  std::string host_path_;
  std::mutex mu_;
  sqlite3* sql_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;  // prepared once, by their text
  std::map<CEOID, DatabaseInfo> databases_;
  uint64_t next_oid_ = 1;
};

}  // namespace sim::db
