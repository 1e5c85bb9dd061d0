#include "database/volume.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "util/utf.h"

namespace sim::db {

namespace {

constexpr int64_t kFormat = 1;

const char* const kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE TABLE databases(oid INTEGER PRIMARY KEY, name TEXT NOT NULL, folded TEXT NOT NULL UNIQUE,"
    " type INTEGER NOT NULL, flags INTEGER NOT NULL, sorts BLOB NOT NULL);"
    "CREATE TABLE props(db INTEGER NOT NULL, propid INTEGER NOT NULL, PRIMARY KEY(db, propid)) WITHOUT ROWID;"
    "CREATE TABLE records(oid INTEGER PRIMARY KEY, db INTEGER NOT NULL, data BLOB NOT NULL);"
    "INSERT INTO meta(key, value) VALUES('format', 1), ('next_oid', 1);";

const char* const kAllRecords = "SELECT oid, db, data FROM records ORDER BY oid";
const char* const kInsertRecord = "INSERT INTO records(oid, db, data) VALUES(?1, ?2, ?3)";
const char* const kUpdateRecord = "UPDATE records SET data=?2 WHERE oid=?1";
const char* const kDeleteRecord = "DELETE FROM records WHERE oid=?1";
const char* const kInsertProp = "INSERT INTO props(db, propid) VALUES(?1, ?2)";
const char* const kInsertDatabase =
    "INSERT INTO databases(oid, name, folded, type, flags, sorts) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
const char* const kNextOid = "UPDATE meta SET value=?1 WHERE key='next_oid'";
// The frame of every change and flush, prepared once like the queries: parsing them
// again for each change cost more than the change's own statements.
const char* const kBegin = "BEGIN IMMEDIATE";
const char* const kCommit = "COMMIT";
const char* const kRollback = "ROLLBACK";
const char* const kSavepoint = "SAVEPOINT change";
const char* const kRelease = "RELEASE change";
const char* const kRollbackTo = "ROLLBACK TO change";

std::string FoldedUtf8(const std::u16string& name) { return ToUtf8(Folded(name)); }

}  // namespace

// A cached statement in use: bindings set by the caller, reset when it goes out of scope.
class Volume::Statement {
 public:
  Statement(Volume* volume, const char* sql) { error_ = volume->Prepare(sql, &stmt_); }
  ~Statement() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  DWORD error() const { return error_; }
  sqlite3_stmt* get() const { return stmt_; }
  Statement& Int(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& Blob(int index, const std::string& bytes) {
    if (stmt_) sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    return *this;
  }
  Statement& Text(int index, const std::string& text) {
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  DWORD error_ = 0;
};

Volume::Volume(std::string host_path) : host_path_(std::move(host_path)) {}

Volume::~Volume() {
  // Closing for good writes the volume through, as an unmount does; after a power cut the
  // close rolls back what was pending.
  if (sql_ && !dropped_) Flush();
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  if (sql_) sqlite3_close(sql_);  // checkpoints the log into the file
}

DWORD Volume::Open(const std::string& host_path, bool create, std::unique_ptr<Volume>* out, Sync sync) {
  std::unique_ptr<Volume> v(new Volume(host_path));
  v->sync_ = sync;
  // Never through a link: a volume is the device's own file, and a link would have its
  // writes land wherever the link points.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(host_path.c_str(), &v->sql_, flags, nullptr);
  if (rc == SQLITE_CANTOPEN_SYMLINK) return ERROR_ACCESS_DENIED;
  if (rc != SQLITE_OK)
    return (rc & 0xFF) == SQLITE_CANTOPEN && !create ? ERROR_FILE_NOT_FOUND : v->Error(rc, ERROR_ACCESS_DENIED);
  if (DWORD e = v->Init()) return e;
  if (DWORD e = v->Load()) return e;
  *out = std::move(v);
  return 0;
}

DWORD Volume::Init() {
  if (DWORD e = Exec("PRAGMA locking_mode=EXCLUSIVE")) return e;
  if (DWORD e = Exec(sync_ == Sync::Durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF")) return e;
  // The log stays between opens and is written over from its start after each
  // checkpoint: a commit then rewrites blocks the file has, one fdatasync, where a log
  // made anew at each open grows with each commit and makes its size durable too.
  int persist = 1;
  sqlite3_file_control(sql_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);

  int64_t tables = 0;
  {
    Statement s(this, "SELECT count(*) FROM sqlite_master");
    bool row = false;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return e;
    tables = row ? sqlite3_column_int64(s.get(), 0) : 0;
  }
  if (tables == 0) {
    // A new volume's schema goes straight into the file with its journal in memory (one
    // sync, where a journal file costs three), and the switch to the log below is one
    // more: a volume made here that held no log yet has nothing to roll back.
    bool memory = false;
    if (DWORD e = JournalMode("memory", &memory)) return e;
    // A stored report (2.7 KB) fills a 4 KB page alone, so that each commit logged whole
    // pages mostly empty; in 2 KB pages a report is a leaf cell and one overflow page,
    // and a commit's log is about half the bytes. It applies to a new file only: an
    // earlier volume keeps the page size it was made with.
    if (DWORD e = Exec("PRAGMA page_size=2048")) return e;
    if (DWORD e = Exec("BEGIN IMMEDIATE")) return e;
    if (DWORD e = Exec(kSchema)) {
      Rollback();
      return e;
    }
    if (DWORD e = Commit()) return e;
  }
  bool wal = false;
  if (DWORD e = JournalMode("wal", &wal)) return e;
  if (!wal) return ERROR_ACCESS_DENIED;  // a durable commit needs the log
  // Any other SQLite file, or one of a later format, is not a volume of ours.
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(sql_, "SELECT key, value FROM meta", -1, &s, nullptr) != SQLITE_OK) return ERROR_INVALID_DATA;
  bool format_ok = false, next_ok = false;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    const int64_t value = sqlite3_column_int64(s, 1);
    if (key && std::strcmp(key, "format") == 0) format_ok = value == kFormat;
    if (key && std::strcmp(key, "next_oid") == 0 && value > 0 && value <= 0xFFFFFFFF) {
      next_oid_ = static_cast<uint64_t>(value);
      next_ok = true;
    }
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return Error(rc, ERROR_INVALID_DATA);
  if (!format_ok || !next_ok) return ERROR_INVALID_DATA;
  stored_next_oid_ = next_oid_;
  // An add writes no meta row (StoreNextOid): the newest record or database in the file
  // carries the count on from what meta last held.
  for (const char* sql : {"SELECT max(oid) FROM records", "SELECT max(oid) FROM databases"}) {
    Statement newest(this, sql);
    bool row = false;
    if (DWORD e = newest.error() ? newest.error() : Step(newest.get(), &row)) return e;
    const int64_t oid = row ? sqlite3_column_int64(newest.get(), 0) : 0;
    if (oid > 0 && static_cast<uint64_t>(oid) >= next_oid_) next_oid_ = static_cast<uint64_t>(oid) + 1;
  }
  return 0;
}

// Asks for a journal mode; *set: SQLite took it.
DWORD Volume::JournalMode(const char* mode, bool* set) {
  const std::string sql = std::string("PRAGMA journal_mode=") + mode;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(sql_, sql.c_str(), -1, &stmt, nullptr);
  *set = false;
  if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    *set = text && std::strcmp(text, mode) == 0;
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_ROW ? 0 : Error(rc, ERROR_INVALID_DATA);
}

DWORD Volume::Load() {
  databases_.clear();
  tables_.clear();
  {
    Statement s(this, "SELECT oid, name, type, flags, sorts FROM databases");
    if (s.error()) return s.error();
    bool row;
    for (;;) {
      if (DWORD e = Step(s.get(), &row)) return e;
      if (!row) break;
      DatabaseInfo db;
      db.oid = static_cast<CEOID>(sqlite3_column_int64(s.get(), 0));
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
      db.name = FromUtf8(name ? name : "");
      db.type = static_cast<DWORD>(sqlite3_column_int64(s.get(), 2));
      db.flags = static_cast<DWORD>(sqlite3_column_int64(s.get(), 3));
      if (!DecodeSortOrders(sqlite3_column_blob(s.get(), 4), static_cast<size_t>(sqlite3_column_bytes(s.get(), 4)),
                            &db.sorts))
        return ERROR_INVALID_DATA;
      tables_[db.oid].orders.resize(db.sorts.size());
      databases_[db.oid] = std::move(db);
    }
  }
  {
    Statement p(this, "SELECT db, propid FROM props");
    if (p.error()) return p.error();
    bool row;
    for (;;) {
      if (DWORD e = Step(p.get(), &row)) return e;
      if (!row) break;
      auto it = databases_.find(static_cast<CEOID>(sqlite3_column_int64(p.get(), 0)));
      if (it != databases_.end()) it->second.props.insert(static_cast<CEPROPID>(sqlite3_column_int64(p.get(), 1)));
    }
  }
  Statement r(this, kAllRecords);
  if (r.error()) return r.error();
  bool row;
  for (;;) {
    if (DWORD e = Step(r.get(), &row)) return e;
    if (!row) break;
    const auto oid = static_cast<CEOID>(sqlite3_column_int64(r.get(), 0));
    auto db = databases_.find(static_cast<CEOID>(sqlite3_column_int64(r.get(), 1)));
    const auto* data = static_cast<const char*>(sqlite3_column_blob(r.get(), 2));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(r.get(), 2));
    Record record;
    Stored stored;
    std::vector<std::string> keys;
    if (db == databases_.end() || !Decode(data, size, &record) || !Stored::Make(data, size, &stored))
      return ERROR_INVALID_DATA;
    KeysOf(db->second, record, &keys);  // a record stored is kept, whatever the sort orders ask now
    Index(&tables_[db->first], oid, std::move(stored), std::move(keys));
  }
  return 0;
}

DWORD Volume::Error(int rc, DWORD fallback) const {
  switch (rc & 0xFF) {
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return ERROR_INVALID_DATA;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_SHARING_VIOLATION;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
      return ERROR_ACCESS_DENIED;
    default:
      return fallback;
  }
}

DWORD Volume::Prepare(const char* sql, sqlite3_stmt** out) {
  auto it = statements_.find(sql);  // by address: every query is one of the constants above
  if (it != statements_.end()) {
    *out = it->second;
    return 0;
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(sql_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return Error(rc, ERROR_INVALID_DATA);
  statements_.emplace(sql, stmt);
  *out = stmt;
  return 0;
}

DWORD Volume::Exec(const char* sql) {
  const int rc = sqlite3_exec(sql_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : Error(rc, ERROR_WRITE_FAULT);
}

DWORD Volume::Run(const char* sql) {
  Statement s(this, sql);
  if (s.error()) return s.error();
  const int rc = sqlite3_step(s.get());
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? 0 : Error(rc, ERROR_WRITE_FAULT);
}

DWORD Volume::Commit() {
  if (DWORD e = Run(kCommit)) {
    Rollback();
    return e;
  }
  return 0;
}

void Volume::Rollback() {
  if (!sqlite3_get_autocommit(sql_)) Run(kRollback);
}

DWORD Volume::Step(sqlite3_stmt* stmt, bool* row) {
  const int rc = sqlite3_step(stmt);
  *row = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return 0;
  return Error(rc, ERROR_READ_FAULT);
}

// ---- databases

DWORD Volume::CreateDatabase(DatabaseInfo info, CEOID* oid) {
  const std::string folded = FoldedUtf8(info.name);
  for (const auto& [id, db] : databases_)
    if (FoldedUtf8(db.name) == folded) return ERROR_DUP_NAME;
  if (next_oid_ > 0xFFFFFFFF) return ERROR_DISK_FULL;  // the id space of a volume is spent
  info.oid = static_cast<CEOID>(next_oid_);
  for (const SortOrder& order : info.sorts)
    for (const SortKey& k : order.keys) info.props.insert(k.propid);

  if (DWORD e = BeginChange()) return e;
  DWORD e = 0;
  {
    // Bound text and blobs are not copied: they live until the step is done.
    const std::string name = ToUtf8(info.name);
    const std::string sorts = EncodeSortOrders(info.sorts);
    Statement s(this, kInsertDatabase);
    s.Int(1, info.oid).Text(2, name).Text(3, folded).Int(4, info.type).Int(5, info.flags).Blob(6, sorts);
    bool row;
    e = s.error() ? s.error() : Step(s.get(), &row);
  }
  for (CEPROPID propid : info.props) {
    if (e) break;
    Statement s(this, kInsertProp);
    s.Int(1, info.oid).Int(2, propid);
    bool row;
    e = s.error() ? s.error() : Step(s.get(), &row);
  }
  if (!e) {
    Statement s(this, kNextOid);
    s.Int(1, static_cast<int64_t>(next_oid_ + 1));
    bool row;
    e = s.error() ? s.error() : Step(s.get(), &row);
  }
  if ((e = EndChange(e))) return e;
  ++next_oid_;
  stored_next_oid_ = next_oid_;
  *oid = info.oid;
  tables_[info.oid].orders.resize(info.sorts.size());
  databases_[info.oid] = std::move(info);
  return 0;
}

const DatabaseInfo* Volume::FindDatabase(CEOID oid, const std::u16string& name) const {
  if (oid != 0) {
    auto it = databases_.find(oid);
    return it == databases_.end() ? nullptr : &it->second;
  }
  for (const auto& [id, db] : databases_)
    if (EqualsNoCase(db.name, name)) return &db;
  return nullptr;
}

// ---- records

const Table* Volume::TableOf(CEOID db) const {
  auto it = tables_.find(db);
  return it == tables_.end() ? nullptr : &it->second;
}

namespace {

void Fill(CEOID oid, const std::string& key, const Entry& entry, Found* out) {
  out->oid = oid;
  out->key = key;
  out->data = entry.data;
}

}  // namespace

size_t Rows::NextLive(size_t i) const {
  if (live_ == rows_.size()) return i;
  while (i < rows_.size() && !rows_[i].entry) ++i;
  return i;
}

size_t Rows::SlotFrom(CEOID oid) const {
  return static_cast<size_t>(
      std::lower_bound(rows_.begin(), rows_.end(), oid, [](const Row& r, CEOID id) { return r.oid < id; }) -
      rows_.begin());
}

size_t Rows::LowerBound(CEOID oid) const { return NextLive(SlotFrom(oid)); }

size_t Rows::UpperBound(CEOID oid) const {
  return NextLive(static_cast<size_t>(
      std::upper_bound(rows_.begin(), rows_.end(), oid, [](CEOID id, const Row& r) { return id < r.oid; }) -
      rows_.begin()));
}

size_t Rows::LiveBefore(size_t slot) const {
  if (live_ == rows_.size()) return slot;
  size_t n = 0;
  for (size_t i = 0; i < slot && i < rows_.size(); ++i) n += rows_[i].entry ? 1 : 0;
  return n;
}

const Row* Rows::Nth(size_t n) const {
  if (n >= live_) return nullptr;
  if (live_ == rows_.size()) return &rows_[n];
  if (n >= live_ / 2) {  // counted from the end, where seeks from the end look
    size_t from_end = live_ - 1 - n;
    for (size_t i = rows_.size(); i > 0; --i)
      if (rows_[i - 1].entry && from_end-- == 0) return &rows_[i - 1];
  }
  for (size_t i = NextLive(0);; i = NextLive(i + 1))
    if (n-- == 0) return &rows_[i];
}

const Row* Rows::Last() const {
  for (size_t i = rows_.size(); i > 0; --i)
    if (rows_[i - 1].entry) return &rows_[i - 1];
  return nullptr;
}

size_t Rows::SlotOf(CEOID oid) const {
  const size_t i = SlotFrom(oid);
  return i < rows_.size() && rows_[i].oid == oid ? i : rows_.size();
}

const Row* Rows::FindRow(CEOID oid) const {
  const size_t i = SlotOf(oid);
  return i < rows_.size() && rows_[i].entry ? &rows_[i] : nullptr;
}

const Entry* Rows::Find(CEOID oid) const {
  const Row* row = FindRow(oid);
  return row ? row->entry.get() : nullptr;
}

Entry* Rows::Put(CEOID oid) {
  // An add appends; an id below the last is a write onto a record, or a load out of order.
  const size_t i = rows_.empty() || rows_.back().oid < oid ? rows_.size() : SlotFrom(oid);
  if (i < rows_.size() && rows_[i].oid == oid) {
    Row& row = rows_[i];
    if (!row.entry) {
      row.entry = std::make_unique<Entry>();
      ++live_;
    }
    return row.entry.get();
  }
  Row row;
  row.oid = oid;
  row.entry = std::make_unique<Entry>();
  Entry* made = row.entry.get();
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(row));
  ++live_;
  return made;
}

void Rows::Erase(CEOID oid) {
  const size_t i = SlotOf(oid);
  if (i >= rows_.size() || !rows_[i].entry) return;
  rows_[i].entry.reset();
  --live_;
  while (!rows_.empty() && !rows_.back().entry) rows_.pop_back();  // the last record's delete leaves no slot
  if ((rows_.size() - live_) * 2 > rows_.size())
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const Row& r) { return !r.entry; }), rows_.end());
}

void Rows::Refresh(CEOID oid) {
  const size_t i = SlotOf(oid);
  if (i >= rows_.size() || !rows_[i].entry) return;
  Row& row = rows_[i];
  const Stored& data = row.entry->data;
  row.count = static_cast<uint16_t>(data.count());  // a stored form counts in 16 bits
  row.unique = data.unique();
  if (data.count() <= kRowValues)
    for (size_t k = 0; k < data.count(); ++k) row.images[k] = ImageOf(data.values()[k]);
}

DWORD Volume::Next(CEOID db, int sort, const Cursor& from, Found* out, WalkHint* hint) {
  Placed at;
  if (DWORD e = Locate(db, sort, from, &at, hint)) return e;
  out->oid = at.oid;
  out->key = *at.key;
  out->data = *at.data;
  return 0;
}

namespace {

void PrefetchValues(const void* values) {
  __builtin_prefetch(values);
  __builtin_prefetch(static_cast<const char*>(values) + 64);
  __builtin_prefetch(static_cast<const char*>(values) + 128);
}

// A walk reads the records after this one next, a platform call each: what they read is
// asked of memory now, so that a walk of a large store does not wait for each in turn.
// The rows are read far enough ahead to cover a miss to main memory.
constexpr size_t kPrefetchRows = 4;
void PrefetchFrom(const Rows& rows, size_t next) {
  if (next + kPrefetchRows < rows.Slots()) {
    const Row& ahead = rows.Slot(next + kPrefetchRows);
    if (ahead.entry && ahead.count > kRowValues) PrefetchValues(ahead.entry->data.values());  // what its read lays out
  }
}

void PrefetchPlace(std::map<Place, const Entry*>::const_iterator next, std::map<Place, const Entry*>::const_iterator end) {
  if (next == end) return;
  PrefetchValues(next->second->data.values());
}

}  // namespace

DWORD Volume::Locate(CEOID db, int sort, const Cursor& from, Placed* out, WalkHint* hint) {
  static const std::string kNoKey;
  const Table* t = TableOf(db);
  if (!t) return ERROR_INVALID_HANDLE;
  if (from.kind == Cursor::Kind::On) {
    const Row* row = t->records.FindRow(from.oid);
    if (!row) return ERROR_NOT_FOUND;
    const Entry* entry = row->entry.get();
    *out = Placed{from.oid, sort < 0 ? &kNoKey : &entry->keys[static_cast<size_t>(sort)], &entry->data,
                  row->count <= kRowValues ? row->images : nullptr, row->count, row->unique};
    return 0;
  }
  const bool after = from.kind == Cursor::Kind::After;
  const bool stepping =
      hint && after && hint->table == t && hint->changes == t->changes && hint->sort == sort && hint->oid == from.oid;
  if (sort < 0) {
    const Rows& rows = t->records;
    const size_t i = stepping ? rows.NextLive(hint->row + 1) : after ? rows.UpperBound(from.oid) : rows.NextLive(0);
    if (i >= rows.Slots()) return ERROR_NO_MORE_ITEMS;
    const Row& row = rows.Slot(i);
    *out = Placed{row.oid, &kNoKey, &row.entry->data, row.count <= kRowValues ? row.images : nullptr, row.count,
                  row.unique};
    if (hint) {
      *hint = WalkHint{t, t->changes, sort, row.oid, i, {}};
      PrefetchFrom(rows, i + 1);
    }
    return 0;
  }
  const auto& order = t->orders[static_cast<size_t>(sort)];
  auto it = stepping ? std::next(hint->place) : after ? order.upper_bound(Place{from.key, from.oid}) : order.begin();
  if (it == order.end()) return ERROR_NO_MORE_ITEMS;
  *out = Placed{it->first.second, &it->first.first, &it->second->data, nullptr,
                it->second->data.count(), it->second->data.unique()};
  if (hint) {
    *hint = WalkHint{t, t->changes, sort, it->first.second, 0, it};
    PrefetchPlace(std::next(it), order.end());
  }
  return 0;
}

DWORD Volume::Get(CEOID db, int sort, CEOID oid, Found* out) {
  const Table* t = TableOf(db);
  if (!t) return ERROR_INVALID_HANDLE;
  const Entry* entry = t->records.Find(oid);
  if (!entry) return ERROR_NOT_FOUND;
  out->oid = oid;
  out->key = sort < 0 ? std::string() : entry->keys[static_cast<size_t>(sort)];
  out->data = entry->data;
  return 0;
}

DWORD Volume::Nth(CEOID db, int sort, uint64_t index, Found* out) {
  const Table* t = TableOf(db);
  if (!t) return ERROR_INVALID_HANDLE;
  if (index >= t->records.size()) return ERROR_NO_MORE_ITEMS;
  if (sort < 0) {
    const Row& row = *t->records.Nth(static_cast<size_t>(index));
    Fill(row.oid, {}, *row.entry, out);
    return 0;
  }
  const auto& order = t->orders[static_cast<size_t>(sort)];
  auto it = std::next(order.begin(), static_cast<std::ptrdiff_t>(index));
  Fill(it->first.second, it->first.first, *it->second, out);
  return 0;
}

DWORD Volume::Last(CEOID db, int sort, Found* out) {
  const Table* t = TableOf(db);
  if (!t) return ERROR_INVALID_HANDLE;
  if (t->records.empty()) return ERROR_NO_MORE_ITEMS;
  if (sort < 0) {
    const Row& last = *t->records.Last();
    Fill(last.oid, {}, *last.entry, out);
    return 0;
  }
  const auto& last = *t->orders[static_cast<size_t>(sort)].rbegin();
  Fill(last.first.second, last.first.first, *last.second, out);
  return 0;
}

uint64_t Volume::Rank(CEOID db, int sort, const Cursor& at) const {
  const Table* t = TableOf(db);
  if (!t || at.kind == Cursor::Kind::Start) return 0;
  const bool on = at.kind == Cursor::Kind::On;
  if (sort < 0) return t->records.LiveBefore(on ? t->records.LowerBound(at.oid) : t->records.UpperBound(at.oid));
  const auto& order = t->orders[static_cast<size_t>(sort)];
  const Place place{at.key, at.oid};
  auto end = on ? order.lower_bound(place) : order.upper_bound(place);
  return static_cast<uint64_t>(std::distance(order.begin(), end));
}

uint64_t Volume::Count(CEOID db) const {
  const Table* t = TableOf(db);
  return t ? t->records.size() : 0;
}

DWORD Volume::KeysOf(const DatabaseInfo& db, const Record& record, std::vector<std::string>* keys) {
  keys->clear();
  bool lacking = false;
  for (const SortOrder& order : db.sorts) {
    lacking = lacking || LacksRequiredKey(record, order);
    keys->push_back(MakeSortKey(record, order));
  }
  return lacking ? ERROR_ACCESS_DENIED : 0;
}

bool Stored::Make(const void* data, size_t size, Stored* out) {
  std::vector<StoredValue> values;
  if (!Parse(data, size, &values)) return false;
  const size_t words = values.size() * kWords + (size + sizeof(uint64_t) - 1) / sizeof(uint64_t);
  std::shared_ptr<uint64_t[]> block = std::make_shared_for_overwrite<uint64_t[]>(words);
  auto* bytes = reinterpret_cast<uint8_t*>(block.get() + values.size() * kWords);
  if (size) std::memcpy(bytes, data, size);
  const auto* from = static_cast<const uint8_t*>(data);
  for (StoredValue& v : values)
    if (v.data) v.data = bytes + (v.data - from);
  if (!values.empty()) std::memcpy(block.get(), values.data(), values.size() * sizeof(StoredValue));
  std::vector<CEPROPID> ids(values.size());
  for (size_t i = 0; i < values.size(); ++i) ids[i] = values[i].propid;
  std::sort(ids.begin(), ids.end());
  out->unique_ = std::adjacent_find(ids.begin(), ids.end()) == ids.end();
  out->block_ = std::move(block);
  out->count_ = values.size();
  out->size_ = size;
  return true;
}

void Volume::Index(Table* t, CEOID oid, Stored data, std::vector<std::string> keys) {
  Entry* entry = t->records.Put(oid);
  for (size_t i = 0; i < entry->keys.size() && i < t->orders.size(); ++i) t->orders[i].erase(Place{entry->keys[i], oid});
  *entry = Entry{std::move(data), std::move(keys)};
  t->records.Refresh(oid);
  for (size_t i = 0; i < entry->keys.size() && i < t->orders.size(); ++i)
    t->orders[i][Place{entry->keys[i], oid}] = entry;
  ++t->changes;
}

void Volume::Unindex(Table* t, CEOID oid) {
  const Entry* entry = t->records.Find(oid);
  if (!entry) return;
  for (size_t i = 0; i < entry->keys.size() && i < t->orders.size(); ++i)
    t->orders[i].erase(Place{entry->keys[i], oid});
  t->records.Erase(oid);
  ++t->changes;
}

DWORD Volume::Write(CEOID db_oid, CEOID oid, const std::vector<PropChange>& changes, Written* out) {
  auto dbit = databases_.find(db_oid);
  if (dbit == databases_.end()) return ERROR_INVALID_HANDLE;
  const DatabaseInfo& db = dbit->second;
  Table& t = tables_[db_oid];
  const bool added = oid == 0;
  if (added && next_oid_ > 0xFFFFFFFF) return ERROR_DISK_FULL;  // the id space of a volume is spent

  Record after;
  if (!added) {
    const Entry* entry = t.records.Find(oid);
    if (!entry) return ERROR_INVALID_PARAMETER;
    if (!Decode(entry->data.data(), entry->data.size(), &after)) return ERROR_INVALID_DATA;
  } else {
    oid = static_cast<CEOID>(next_oid_);
  }
  for (const PropChange& c : changes) {
    auto at = std::find_if(after.begin(), after.end(), [&](const Value& v) { return v.propid == c.value.propid; });
    if (c.remove) {
      if (at != after.end()) after.erase(at);
    } else if (at != after.end()) {
      *at = c.value;
    } else {
      after.push_back(c.value);
    }
  }

  // EDB writes only declared properties, except into an empty database, which learns them.
  std::set<CEPROPID> learned;
  for (const PropChange& c : changes)
    if (!c.remove && !db.props.count(c.value.propid)) learned.insert(c.value.propid);
  if (!learned.empty() && !t.records.empty()) return ERROR_INVALID_PARAMETER;

  std::string data = Encode(after);
  if (data.size() > kMaxRecordBytes) return ERROR_BAD_LENGTH;
  Stored stored;
  if (!Stored::Make(data.data(), data.size(), &stored)) return ERROR_INVALID_DATA;
  std::vector<std::string> keys;
  if (DWORD e = KeysOf(db, after, &keys)) return e;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!(db.sorts[i].key_flags & CEDB_SORT_UNIQUE)) continue;
    const auto& order = t.orders[i];
    for (auto it = order.lower_bound(Place{keys[i], 0}); it != order.end() && it->first.first == keys[i]; ++it)
      if (it->first.second != oid) return ERROR_ALREADY_EXISTS;
  }

  if (DWORD e = BeginChange()) return e;
  auto fail = [this](DWORD e) { return EndChange(e); };
  for (CEPROPID propid : learned) {
    Statement s(this, kInsertProp);
    s.Int(1, db.oid).Int(2, propid);
    bool row;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return fail(e);
  }
  {
    Statement s(this, added ? kInsertRecord : kUpdateRecord);
    if (added) {
      s.Int(1, oid).Int(2, db.oid).Blob(3, data);
    } else {
      s.Int(1, oid).Blob(2, data);
    }
    bool row;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return fail(e);
  }
  if (DWORD e = EndChange(0)) return e;

  if (added) ++next_oid_;
  dbit->second.props.insert(learned.begin(), learned.end());
  Index(&t, oid, std::move(stored), std::move(keys));  // in place when the record was there
  out->oid = oid;
  out->added = added;
  return 0;
}

DWORD Volume::Delete(CEOID db_oid, CEOID oid) {
  auto tit = tables_.find(db_oid);
  if (tit == tables_.end()) return ERROR_INVALID_HANDLE;
  if (!tit->second.records.Find(oid)) return ERROR_INVALID_PARAMETER;
  if (DWORD e = BeginChange()) return e;
  DWORD e = 0;
  {
    Statement s(this, kDeleteRecord);
    s.Int(1, oid);
    bool row;
    e = s.error() ? s.error() : Step(s.get(), &row);
  }
  if ((e = EndChange(e))) return e;
  Unindex(&tit->second, oid);
  return 0;
}

// ---- durability

DWORD Volume::BeginChange() {
  if (dropped_) return ERROR_WRITE_FAULT;
  if (restage_) {
    if (DWORD e = Restage()) return e;
  } else if (sqlite3_get_autocommit(sql_)) {
    if (DWORD e = Run(kBegin)) return e;
  }
  return Run(kSavepoint);
}

DWORD Volume::EndChange(DWORD error) {
  if (error) {
    // The savepoint undoes this call alone; SQLite may have given up the whole
    // transaction already, with the changes before it.
    if (!sqlite3_get_autocommit(sql_)) {
      Run(kRollbackTo);
      Run(kRelease);
    }
    if (sqlite3_get_autocommit(sql_) && pending_ > 0) restage_ = true;
    return error;
  }
  if (DWORD e = Run(kRelease)) return EndChange(e);
  ++pending_;
  return 0;
}

// An added record is the count's witness in the file, so an add writes no meta row; the
// row is brought up to date only when the file would hold no row with the newest id (its
// record deleted since), or a reopen would hand that id out again.
DWORD Volume::StoreNextOid() {
  uint64_t newest = databases_.empty() ? 0 : databases_.rbegin()->first;
  for (const auto& [db, table] : tables_)
    if (!table.records.empty()) newest = std::max<uint64_t>(newest, table.records.Last()->oid);
  if (newest + 1 >= next_oid_ || stored_next_oid_ >= next_oid_) return 0;
  Statement s(this, kNextOid);
  s.Int(1, static_cast<int64_t>(next_oid_));
  bool row;
  if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return e;
  stored_next_oid_ = next_oid_;
  return 0;
}

DWORD Volume::Flush() {
  if (dropped_) return ERROR_WRITE_FAULT;
  if (restage_) {
    if (DWORD e = Restage()) return e;
  }
  if (sqlite3_get_autocommit(sql_)) {
    pending_ = 0;  // nothing is open: every change is in the file
    return 0;
  }
  DWORD e = StoreNextOid();
  if (!e) e = Run(kCommit);
  if (e) {
    stored_next_oid_ = 0;  // what the file holds is not known now: written again next time
    if (sqlite3_get_autocommit(sql_) && pending_ > 0) restage_ = true;
    return e;
  }
  pending_ = 0;
  return 0;
}

void Volume::Drop() {
  Rollback();
  dropped_ = true;
  restage_ = false;
  pending_ = 0;
}

DWORD Volume::Restage() {
  if (!sqlite3_get_autocommit(sql_)) Rollback();
  if (DWORD e = Run(kBegin)) return e;
  DWORD e = Exec("DELETE FROM records; DELETE FROM props; DELETE FROM databases");
  for (auto it = databases_.begin(); !e && it != databases_.end(); ++it) {
    const DatabaseInfo& db = it->second;
    const std::string name = ToUtf8(db.name);
    const std::string folded = FoldedUtf8(db.name);
    const std::string sorts = EncodeSortOrders(db.sorts);
    {
      Statement s(this, kInsertDatabase);
      s.Int(1, db.oid).Text(2, name).Text(3, folded).Int(4, db.type).Int(5, db.flags).Blob(6, sorts);
      bool row;
      e = s.error() ? s.error() : Step(s.get(), &row);
    }
    for (auto p = db.props.begin(); !e && p != db.props.end(); ++p) {
      Statement s(this, kInsertProp);
      s.Int(1, db.oid).Int(2, *p);
      bool row;
      e = s.error() ? s.error() : Step(s.get(), &row);
    }
  }
  // In id order, as they were added.
  std::map<CEOID, std::pair<CEOID, const Stored*>> records;
  for (const auto& [db, table] : tables_)
    for (size_t i = 0; i < table.records.Slots(); ++i)
      if (const Row& row = table.records.Slot(i); row.entry) records.emplace(row.oid, std::make_pair(db, &row.entry->data));
  for (auto it = records.begin(); !e && it != records.end(); ++it) {
    const std::string data(it->second.second->data(), it->second.second->size());
    Statement s(this, kInsertRecord);
    s.Int(1, it->first).Int(2, it->second.first).Blob(3, data);
    bool row;
    e = s.error() ? s.error() : Step(s.get(), &row);
  }
  if (!e) {
    Statement s(this, kNextOid);
    s.Int(1, static_cast<int64_t>(next_oid_));
    bool row;
    e = s.error() ? s.error() : Step(s.get(), &row);
  }
  if (e) {
    Rollback();
    return e;
  }
  stored_next_oid_ = next_oid_;
  restage_ = false;
  return 0;
}

}  // namespace sim::db
