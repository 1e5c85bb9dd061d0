// One database volume: one SQLite file holding the volume's databases and their records.
//
// Durability, as the platform keeps a volume: a change is visible to every handle at once
// but durable only from the next Flush() (CeFlushDBVol, an unmount, the volume closing for
// good). So the changes since the last flush are one open SQLite transaction, each change
// a savepoint inside it that a failed call rolls back alone; a flush commits it. The file
// runs in WAL mode with synchronous=FULL, so a commit writes to the write-ahead log and
// fdatasyncs it before the flush returns; after a power loss the log is replayed at the
// next open and nothing flushed is lost, and nothing unflushed is there. WAL was chosen
// over a rollback journal because a commit then costs one sync rather than three. The log
// file is kept between opens (persistent WAL) and, after each checkpoint, written again
// from its start: a commit rewrites blocks the file already has, which costs half what an
// append does (an append makes the file's new size durable too). Every statement, the
// transaction's and the savepoints' included, is prepared once per volume.
// Locking mode EXCLUSIVE keeps the log's index in memory (no -shm file beside the
// volume): only this process, through this one connection, opens a mounted volume.
// Should SQLite give up the open transaction itself (a full disk, an I/O error), the
// changes still stand in memory and are staged again from there before the next change
// or flush, so that what every handle sees is what a flush writes.
//
// Tables: meta (format, next object id), databases (name, type, flags, sort orders),
// props (each database's property set) and records (id, database, stored form). The next
// id is one past the newest record or database in the file, or meta's when greater: an
// add writes no meta row, a flush writes it only when the newest id's row is gone.
// Object ids count up and are never reused, even after a delete.
//
// Reads: at open the file's records are loaded into an index in memory (each record's
// stored form with its properties already read, and its place in every sort order),
// which every change then updates. A
// walk reads from that index, never from the file: a query per record cost about 3 us,
// several times a read from memory, and a walk of ten thousand records is one of the
// store's own operations.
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
#include <utility>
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

// A record's stored form (record.h) and its properties read in place, in one allocation
// shared between the index and its readers and never changed once made, so a reader may
// keep it after the lock is released while a writer replaces the record. The properties
// come first: a read of the small ones touches a few adjacent bytes and never the blobs and
// strings beyond them, which is what keeps a walk of a large store out of main memory.
class Stored {
 public:
  // False when the bytes are no stored form.
  static bool Make(const void* data, size_t size, Stored* out);

  const char* data() const { return reinterpret_cast<const char*>(block_.get() + count_ * kWords); }
  size_t size() const { return size_; }
  // Text and blob values point into data().
  const StoredValue* values() const { return reinterpret_cast<const StoredValue*>(block_.get()); }
  size_t count() const { return count_; }
  bool unique() const { return unique_; }  // no property stored twice

 private:
  static constexpr size_t kWords = sizeof(StoredValue) / sizeof(uint64_t);
  static_assert(sizeof(StoredValue) % sizeof(uint64_t) == 0 && alignof(StoredValue) <= alignof(uint64_t));

  std::shared_ptr<const uint64_t[]> block_;
  size_t count_ = 0;
  size_t size_ = 0;
  bool unique_ = true;
};

// A record as read.
struct Found {
  CEOID oid = 0;
  std::string key;  // in the order walked
  Stored data;
};

// A record where the index holds it: good while the lock is held and the table unchanged.
// What a read that copies nothing but what its caller asked for works from.
struct Placed {
  CEOID oid = 0;
  const std::string* key = nullptr;  // in the order walked
  const Stored* data = nullptr;
  const CEPROPVAL* images = nullptr;  // the row's (see Row), or null
  size_t count = 0;                   // data's properties
  bool unique = true;                 // as data's
};

// The index of one database's records: each stored form and its keys, in id order, and
// each sort order as a map from (key, id) to the record.
using Place = std::pair<std::string, CEOID>;  // sort key, record id
struct Entry {
  Stored data;
  std::vector<std::string> keys;  // its key in each sort order
};
// A record's properties as a read hands them out are kept in its row, so that a walk of
// many records reads one run of memory and not a page of its own for each (each stored
// form is an allocation of a few kilobytes), and a read of numbers copies them as they
// are. A text or blob's image has no data (its pointer depends on the reader's buffer). A
// record of more properties than that has no images: every read lays it out.
constexpr size_t kRowValues = 6;
struct Row {
  CEOID oid = 0;
  uint16_t count = 0;  // properties (a stored form counts them in 16 bits)
  bool unique = true;  // as the entry's data
  std::unique_ptr<Entry> entry;  // an allocation of its own, which the sort orders point at
  CEPROPVAL images[kRowValues];  // the first count, when count <= kRowValues
};
// The rows in id order, contiguous: a walk reads them in sequence, where a tree's nodes were
// a chain of cache misses. Ids only grow, so an add is an append. A delete leaves its slot
// behind, empty, until more than half the slots are: then the live rows close up, so that
// deleting every record of a large store costs time in proportion to it, not its square.
// Slot indices are good only while the table has not changed.
class Rows {
 public:
  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  size_t Slots() const { return rows_.size(); }
  const Row& Slot(size_t i) const { return rows_[i]; }  // an empty slot has no entry
  size_t NextLive(size_t i) const;     // the first slot from i on that holds a row, or Slots()
  size_t LowerBound(CEOID oid) const;  // the first live slot of an id not below oid
  size_t UpperBound(CEOID oid) const;  // the first live slot of an id above oid
  size_t LiveBefore(size_t slot) const;
  const Row* Nth(size_t n) const;  // null past the last
  const Row* Last() const;         // null when none
  const Entry* Find(CEOID oid) const;
  const Row* FindRow(CEOID oid) const;
  // The record's entry, made (empty) when the id has none.
  Entry* Put(CEOID oid);
  void Erase(CEOID oid);
  void Refresh(CEOID oid);  // after its entry's data changed

 private:
  size_t SlotFrom(CEOID oid) const;  // the first slot, live or not, of an id not below oid
  size_t SlotOf(CEOID oid) const;    // the slot of the id, live or not, or Slots()
  std::vector<Row> rows_;
  size_t live_ = 0;
};
struct Table {
  Rows records;                                       // in id order
  std::vector<std::map<Place, const Entry*>> orders;  // one per sort order
  uint64_t changes = 0;                               // counts every index change
};

// Where a walk's last read left it in the index, so that the next read steps on instead
// of searching. Good only while the table has not changed since.
struct WalkHint {
  const Table* table = nullptr;
  uint64_t changes = 0;
  int sort = 0;
  CEOID oid = 0;
  size_t row = 0;
  std::map<Place, const Entry*>::const_iterator place;
};

// A write's outcome, for the trace.
struct Written {
  CEOID oid = 0;
  bool added = false;
};

// One change asked of a record: a value to set, or a property to remove.
struct PropChange {
  Value value;
  bool remove = false;
};

class Volume {
 public:
  // Durable: a flush holds through a power loss of the host (the file is synced).
  // Unsynced: for files in a folder removed when the program ends, which no power loss
  // can find again; a flush still ends the changes a simulated power cut would drop.
  enum class Sync { Durable, Unsynced };

  // Opens (create: makes it when absent) the SQLite file; 0 or the platform's error.
  static DWORD Open(const std::string& host_path, bool create, std::unique_ptr<Volume>* out,
                    Sync sync = Sync::Durable);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mu_); }
  const std::string& host_path() const { return host_path_; }

  // ---- databases
  DWORD CreateDatabase(DatabaseInfo info, CEOID* oid);
  // By id when oid is not 0, else by name (without case).
  const DatabaseInfo* FindDatabase(CEOID oid, const std::u16string& name) const;

  // ---- records; sort is an index into the database's sort orders, or -1 for id order
  // hint: null, or the walk's own, read and updated. ERROR_NO_MORE_ITEMS past the last.
  DWORD Next(CEOID db, int sort, const Cursor& from, Found* out, WalkHint* hint = nullptr);
  DWORD Locate(CEOID db, int sort, const Cursor& from, Placed* out, WalkHint* hint = nullptr);  // as Next
  DWORD Get(CEOID db, int sort, CEOID oid, Found* out);       // ERROR_NOT_FOUND
  DWORD Nth(CEOID db, int sort, uint64_t index, Found* out);  // ERROR_NO_MORE_ITEMS
  DWORD Last(CEOID db, int sort, Found* out);                 // ERROR_NO_MORE_ITEMS
  uint64_t Rank(CEOID db, int sort, const Cursor& at) const;  // records before its place
  uint64_t Count(CEOID db) const;
  DWORD Write(CEOID db, CEOID oid, const std::vector<PropChange>& changes, Written* out);
  DWORD Delete(CEOID db, CEOID oid);

  // ---- durability
  // Makes every change so far durable; 0 or the platform's error (the changes stay
  // visible and pending then, for a later flush).
  DWORD Flush();
  // Changes since the last flush (or the open), which a power cut would lose.
  uint64_t pending() const { return pending_; }
  // The power is cut: the changes since the last flush are gone from the file, and the
  // volume takes no more (every later change or flush fails with ERROR_WRITE_FAULT).
  void Drop();

 private:
  class Statement;

  explicit Volume(std::string host_path);
  DWORD Prepare(const char* sql, sqlite3_stmt** out);
  DWORD Init();
  DWORD Load();
  DWORD Exec(const char* sql);        // parsed at each call: for what runs once
  DWORD Run(const char* sql);         // one of the constants, prepared once
  DWORD JournalMode(const char* mode, bool* set);
  DWORD Commit();
  void Rollback();
  // A change's frame: the flush's transaction begun if need be, a savepoint of its own.
  DWORD BeginChange();
  DWORD EndChange(DWORD error);
  // Before a commit: the meta row's next id, when no row left in the file holds the newest.
  DWORD StoreNextOid();
  // Writes the whole of what memory holds into a new transaction (after SQLite gave one up).
  DWORD Restage();
  DWORD Step(sqlite3_stmt* stmt, bool* row);
  DWORD Error(int rc, DWORD fallback) const;
  const Table* TableOf(CEOID db) const;
  // The keys of a record in each sort order; ERROR_ACCESS_DENIED when it lacks a required key.
  static DWORD KeysOf(const DatabaseInfo& db, const Record& record, std::vector<std::string>* keys);
  void Index(Table* t, CEOID oid, Stored data, std::vector<std::string> keys);
  void Unindex(Table* t, CEOID oid);

  std::string host_path_;
  std::mutex mu_;
  sqlite3* sql_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;  // prepared once, by the address of their text
  std::map<CEOID, DatabaseInfo> databases_;
  std::map<CEOID, Table> tables_;
  uint64_t next_oid_ = 1;
  uint64_t stored_next_oid_ = 0;  // the meta row's next id in the open transaction; 0: not known
  uint64_t pending_ = 0;
  bool restage_ = false;  // the file's transaction was lost while changes were pending
  bool dropped_ = false;
  Sync sync_ = Sync::Durable;
};

}  // namespace sim::db
