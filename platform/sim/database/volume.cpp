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
    "CREATE INDEX records_by_db ON records(db);"
    "CREATE TABLE keys(db INTEGER NOT NULL, ord INTEGER NOT NULL, k BLOB NOT NULL, oid INTEGER NOT NULL,"
    " PRIMARY KEY(db, ord, k, oid)) WITHOUT ROWID;"
    "INSERT INTO meta(key, value) VALUES('format', 1), ('next_oid', 1);";

// The record queries, in id order and in a sort order. ?1 db; sorted: ?2 sort order.
const char* const kFirstById = "SELECT oid, data FROM records WHERE db=?1 ORDER BY oid LIMIT 1";
const char* const kAfterById = "SELECT oid, data FROM records WHERE db=?1 AND oid>?2 ORDER BY oid LIMIT 1";
const char* const kNthById = "SELECT oid, data FROM records WHERE db=?1 ORDER BY oid LIMIT 1 OFFSET ?2";
const char* const kLastById = "SELECT oid, data FROM records WHERE db=?1 ORDER BY oid DESC LIMIT 1";
const char* const kBeforeById = "SELECT count(*) FROM records WHERE db=?1 AND oid<?2";
const char* const kUpToById = "SELECT count(*) FROM records WHERE db=?1 AND oid<=?2";

const char* const kFirstByKey =
    "SELECT k.oid, r.data, k.k FROM keys k JOIN records r ON r.oid=k.oid"
    " WHERE k.db=?1 AND k.ord=?2 ORDER BY k.k, k.oid LIMIT 1";
const char* const kAfterByKey =
    "SELECT k.oid, r.data, k.k FROM keys k JOIN records r ON r.oid=k.oid"
    " WHERE k.db=?1 AND k.ord=?2 AND (k.k, k.oid)>(?3, ?4) ORDER BY k.k, k.oid LIMIT 1";
const char* const kNthByKey =
    "SELECT k.oid, r.data, k.k FROM keys k JOIN records r ON r.oid=k.oid"
    " WHERE k.db=?1 AND k.ord=?2 ORDER BY k.k, k.oid LIMIT 1 OFFSET ?3";
const char* const kLastByKey =
    "SELECT k.oid, r.data, k.k FROM keys k JOIN records r ON r.oid=k.oid"
    " WHERE k.db=?1 AND k.ord=?2 ORDER BY k.k DESC, k.oid DESC LIMIT 1";
const char* const kBeforeByKey = "SELECT count(*) FROM keys WHERE db=?1 AND ord=?2 AND (k, oid)<(?3, ?4)";
const char* const kUpToByKey = "SELECT count(*) FROM keys WHERE db=?1 AND ord=?2 AND (k, oid)<=(?3, ?4)";

const char* const kRecordById = "SELECT oid, data FROM records WHERE oid=?1 AND db=?2";
const char* const kCount = "SELECT count(*) FROM records WHERE db=?1";
const char* const kAnyRecord = "SELECT 1 FROM records WHERE db=?1 LIMIT 1";
const char* const kKeyTaken = "SELECT 1 FROM keys WHERE db=?1 AND ord=?2 AND k=?3 AND oid<>?4 LIMIT 1";
const char* const kInsertRecord = "INSERT INTO records(oid, db, data) VALUES(?1, ?2, ?3)";
const char* const kUpdateRecord = "UPDATE records SET data=?2 WHERE oid=?1";
const char* const kDeleteRecord = "DELETE FROM records WHERE oid=?1";
const char* const kInsertKey = "INSERT INTO keys(db, ord, k, oid) VALUES(?1, ?2, ?3, ?4)";
const char* const kDeleteKey = "DELETE FROM keys WHERE db=?1 AND ord=?2 AND k=?3 AND oid=?4";
const char* const kInsertProp = "INSERT INTO props(db, propid) VALUES(?1, ?2)";
const char* const kInsertDatabase =
    "INSERT INTO databases(oid, name, folded, type, flags, sorts) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
const char* const kNextOid = "UPDATE meta SET value=?1 WHERE key='next_oid'";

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
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  if (sql_) sqlite3_close(sql_);  // checkpoints the log into the file
}

DWORD Volume::Open(const std::string& host_path, bool create, std::unique_ptr<Volume>* out) {
  std::unique_ptr<Volume> v(new Volume(host_path));
  const int flags =
      SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(host_path.c_str(), &v->sql_, flags, nullptr);
  if (rc != SQLITE_OK)
    return (rc & 0xFF) == SQLITE_CANTOPEN && !create ? ERROR_FILE_NOT_FOUND : v->Error(rc, ERROR_ACCESS_DENIED);
  if (DWORD e = v->Init()) return e;
  if (DWORD e = v->LoadDatabases()) return e;
  *out = std::move(v);
  return 0;
}

DWORD Volume::Init() {
  if (DWORD e = Exec("PRAGMA locking_mode=EXCLUSIVE")) return e;
  {
    sqlite3_stmt* mode = nullptr;
    int rc = sqlite3_prepare_v2(sql_, "PRAGMA journal_mode=WAL", -1, &mode, nullptr);
    bool wal = false;
    if (rc == SQLITE_OK && (rc = sqlite3_step(mode)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
      wal = text && std::strcmp(text, "wal") == 0;
    }
    sqlite3_finalize(mode);
    if (rc != SQLITE_ROW) return Error(rc, ERROR_INVALID_DATA);
    if (!wal) return ERROR_ACCESS_DENIED;  // a durable commit needs the log
  }
  if (DWORD e = Exec("PRAGMA synchronous=FULL")) return e;

  int64_t tables = 0;
  {
    Statement s(this, "SELECT count(*) FROM sqlite_master");
    bool row = false;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return e;
    tables = row ? sqlite3_column_int64(s.get(), 0) : 0;
  }
  if (tables == 0) {
    if (DWORD e = Exec("BEGIN IMMEDIATE")) return e;
    if (DWORD e = Exec(kSchema)) {
      Rollback();
      return e;
    }
    if (DWORD e = Commit()) return e;
  }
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
  return format_ok && next_ok ? 0 : ERROR_INVALID_DATA;
}

DWORD Volume::LoadDatabases() {
  databases_.clear();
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
      databases_[db.oid] = std::move(db);
    }
  }
  Statement p(this, "SELECT db, propid FROM props");
  if (p.error()) return p.error();
  bool row;
  for (;;) {
    if (DWORD e = Step(p.get(), &row)) return e;
    if (!row) break;
    auto it = databases_.find(static_cast<CEOID>(sqlite3_column_int64(p.get(), 0)));
    if (it != databases_.end()) it->second.props.insert(static_cast<CEPROPID>(sqlite3_column_int64(p.get(), 1)));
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
  auto it = statements_.find(sql);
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

DWORD Volume::Commit() {
  if (DWORD e = Exec("COMMIT")) {
    Rollback();
    return e;
  }
  return 0;
}

void Volume::Rollback() {
  if (!sqlite3_get_autocommit(sql_)) sqlite3_exec(sql_, "ROLLBACK", nullptr, nullptr, nullptr);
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

  if (DWORD e = Exec("BEGIN IMMEDIATE")) return e;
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
  if (e || (e = Commit())) {
    Rollback();
    return e;
  }
  ++next_oid_;
  *oid = info.oid;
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

std::vector<const DatabaseInfo*> Volume::Databases() const {
  std::vector<const DatabaseInfo*> out;
  for (const auto& [id, db] : databases_) out.push_back(&db);
  return out;
}

// ---- records

DWORD Volume::ReadRecord(sqlite3_stmt* stmt, int oid_col, int data_col, Found* out) {
  out->oid = static_cast<CEOID>(sqlite3_column_int64(stmt, oid_col));
  if (!Decode(sqlite3_column_blob(stmt, data_col), static_cast<size_t>(sqlite3_column_bytes(stmt, data_col)),
              &out->record))
    return ERROR_INVALID_DATA;
  return 0;
}

// Runs a record query whose row is (oid, data[, key]); ERROR_NO_MORE_ITEMS for no row.
DWORD Volume::Query(sqlite3_stmt* stmt, const DatabaseInfo& db, int sort, Found* out) {
  bool row;
  if (DWORD e = Step(stmt, &row)) return e;
  if (!row) return ERROR_NO_MORE_ITEMS;
  if (DWORD e = ReadRecord(stmt, 0, 1, out)) return e;
  if (sort < 0) {
    out->key.clear();
  } else {
    const auto* k = static_cast<const char*>(sqlite3_column_blob(stmt, 2));
    out->key.assign(k ? k : "", static_cast<size_t>(sqlite3_column_bytes(stmt, 2)));
  }
  (void)db;
  return 0;
}

DWORD Volume::Next(const DatabaseInfo& db, int sort, const Cursor& from, Found* out) {
  if (from.kind == Cursor::Kind::On) return Get(db, sort, from.oid, out);
  const bool after = from.kind == Cursor::Kind::After;
  if (sort < 0) {
    Statement s(this, after ? kAfterById : kFirstById);
    s.Int(1, db.oid);
    if (after) s.Int(2, from.oid);
    return s.error() ? s.error() : Query(s.get(), db, sort, out);
  }
  Statement s(this, after ? kAfterByKey : kFirstByKey);
  s.Int(1, db.oid).Int(2, sort);
  if (after) s.Blob(3, from.key).Int(4, from.oid);
  return s.error() ? s.error() : Query(s.get(), db, sort, out);
}

DWORD Volume::Get(const DatabaseInfo& db, int sort, CEOID oid, Found* out) {
  Statement s(this, kRecordById);
  s.Int(1, oid).Int(2, db.oid);
  if (s.error()) return s.error();
  bool row;
  if (DWORD e = Step(s.get(), &row)) return e;
  if (!row) return ERROR_NOT_FOUND;
  if (DWORD e = ReadRecord(s.get(), 0, 1, out)) return e;
  out->key = sort < 0 ? std::string() : MakeSortKey(out->record, db.sorts[static_cast<size_t>(sort)]);
  return 0;
}

DWORD Volume::Nth(const DatabaseInfo& db, int sort, uint64_t index, Found* out) {
  if (index > INT64_MAX) return ERROR_NO_MORE_ITEMS;
  Statement s(this, sort < 0 ? kNthById : kNthByKey);
  s.Int(1, db.oid);
  if (sort < 0) {
    s.Int(2, static_cast<int64_t>(index));
  } else {
    s.Int(2, sort).Int(3, static_cast<int64_t>(index));
  }
  return s.error() ? s.error() : Query(s.get(), db, sort, out);
}

DWORD Volume::Last(const DatabaseInfo& db, int sort, Found* out) {
  Statement s(this, sort < 0 ? kLastById : kLastByKey);
  s.Int(1, db.oid);
  if (sort >= 0) s.Int(2, sort);
  return s.error() ? s.error() : Query(s.get(), db, sort, out);
}

DWORD Volume::Rank(const DatabaseInfo& db, int sort, const Cursor& at, uint64_t* rank) {
  if (at.kind == Cursor::Kind::Start) {
    *rank = 0;
    return 0;
  }
  const bool on = at.kind == Cursor::Kind::On;
  Statement s(this, sort < 0 ? (on ? kBeforeById : kUpToById) : (on ? kBeforeByKey : kUpToByKey));
  s.Int(1, db.oid);
  if (sort < 0) {
    s.Int(2, at.oid);
  } else {
    s.Int(2, sort).Blob(3, at.key).Int(4, at.oid);
  }
  if (s.error()) return s.error();
  bool row;
  if (DWORD e = Step(s.get(), &row)) return e;
  *rank = row ? static_cast<uint64_t>(sqlite3_column_int64(s.get(), 0)) : 0;
  return 0;
}

DWORD Volume::Count(const DatabaseInfo& db, uint64_t* count) {
  Statement s(this, kCount);
  s.Int(1, db.oid);
  if (s.error()) return s.error();
  bool row;
  if (DWORD e = Step(s.get(), &row)) return e;
  *count = row ? static_cast<uint64_t>(sqlite3_column_int64(s.get(), 0)) : 0;
  return 0;
}

DWORD Volume::LoadRecord(CEOID db, CEOID oid, Record* out, bool* found) {
  Statement s(this, kRecordById);
  s.Int(1, oid).Int(2, db);
  if (s.error()) return s.error();
  if (DWORD e = Step(s.get(), found)) return e;
  if (!*found) return 0;
  Found f;
  if (DWORD e = ReadRecord(s.get(), 0, 1, &f)) return e;
  *out = std::move(f.record);
  return 0;
}

DWORD Volume::KeysOf(const DatabaseInfo& db, const Record& record, CEOID oid, std::vector<std::string>* keys) {
  keys->clear();
  for (size_t i = 0; i < db.sorts.size(); ++i) {
    const SortOrder& order = db.sorts[i];
    if (LacksRequiredKey(record, order)) return ERROR_ACCESS_DENIED;
    keys->push_back(MakeSortKey(record, order));
    if (order.key_flags & CEDB_SORT_UNIQUE) {
      Statement s(this, kKeyTaken);
      s.Int(1, db.oid).Int(2, static_cast<int64_t>(i)).Blob(3, keys->back()).Int(4, oid);
      bool row;
      if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return e;
      if (row) return ERROR_ALREADY_EXISTS;
    }
  }
  return 0;
}

DWORD Volume::Write(CEOID db_oid, CEOID oid, const std::vector<PropChange>& changes, Written* out) {
  auto it = databases_.find(db_oid);
  if (it == databases_.end()) return ERROR_INVALID_HANDLE;
  const DatabaseInfo& db = it->second;
  const bool added = oid == 0;
  if (added && next_oid_ > 0xFFFFFFFF) return ERROR_DISK_FULL;

  if (DWORD e = Exec("BEGIN IMMEDIATE")) return e;
  auto fail = [this](DWORD e) {
    Rollback();
    return e;
  };
  Record before, after;
  if (!added) {
    bool found;
    if (DWORD e = LoadRecord(db.oid, oid, &before, &found)) return fail(e);
    if (!found) return fail(ERROR_INVALID_PARAMETER);
    after = before;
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
  if (!learned.empty()) {
    Statement s(this, kAnyRecord);
    s.Int(1, db.oid);
    bool row;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return fail(e);
    if (row) return fail(ERROR_INVALID_PARAMETER);
  }

  const std::string data = Encode(after);
  if (data.size() > kMaxRecordBytes) return fail(ERROR_BAD_LENGTH);
  std::vector<std::string> old_keys, new_keys;
  if (!added) {
    for (const SortOrder& order : db.sorts) old_keys.push_back(MakeSortKey(before, order));
  }
  if (DWORD e = KeysOf(db, after, oid, &new_keys)) return fail(e);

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
  for (size_t i = 0; i < new_keys.size(); ++i) {
    if (!added && old_keys[i] == new_keys[i]) continue;
    if (!added) {
      Statement s(this, kDeleteKey);
      s.Int(1, db.oid).Int(2, static_cast<int64_t>(i)).Blob(3, old_keys[i]).Int(4, oid);
      bool row;
      if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return fail(e);
    }
    Statement s(this, kInsertKey);
    s.Int(1, db.oid).Int(2, static_cast<int64_t>(i)).Blob(3, new_keys[i]).Int(4, oid);
    bool row;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return fail(e);
  }
  if (added) {
    Statement s(this, kNextOid);
    s.Int(1, static_cast<int64_t>(next_oid_ + 1));
    bool row;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return fail(e);
  }
  if (DWORD e = Commit()) return e;

  if (added) ++next_oid_;
  it->second.props.insert(learned.begin(), learned.end());
  out->oid = oid;
  out->added = added;
  out->record = std::move(after);
  return 0;
}

DWORD Volume::Delete(CEOID db_oid, CEOID oid) {
  auto it = databases_.find(db_oid);
  if (it == databases_.end()) return ERROR_INVALID_HANDLE;
  const DatabaseInfo& db = it->second;
  if (DWORD e = Exec("BEGIN IMMEDIATE")) return e;
  auto fail = [this](DWORD e) {
    Rollback();
    return e;
  };
  Record before;
  bool found;
  if (DWORD e = LoadRecord(db.oid, oid, &before, &found)) return fail(e);
  if (!found) return fail(ERROR_INVALID_PARAMETER);
  {
    Statement s(this, kDeleteRecord);
    s.Int(1, oid);
    bool row;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return fail(e);
  }
  for (size_t i = 0; i < db.sorts.size(); ++i) {
    const std::string key = MakeSortKey(before, db.sorts[i]);
    Statement s(this, kDeleteKey);
    s.Int(1, db.oid).Int(2, static_cast<int64_t>(i)).Blob(3, key).Int(4, oid);
    bool row;
    if (DWORD e = s.error() ? s.error() : Step(s.get(), &row)) return fail(e);
  }
  return Commit();
}

}  // namespace sim::db
