#include "check.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>

#include "child.h"
#include "database/database.h"
#include "device.h"
#include "files/files.h"
#include "registry/registry.h"
#include "trace.h"

namespace crash {

namespace {

constexpr char16_t kVolume[] = u"\\Windows\\VYX_SMS_RETRY_EDB_VOL";
constexpr char16_t kDatabase[] = u"VYX_SMS_RETRY_EDB_FILE";
constexpr CEPROPID kPropId = 0x660013;
constexpr CEPROPID kPropClass = 0x670013;
constexpr CEPROPID kPropCause = 0x680013;
constexpr CEPROPID kPropRetries = 0x6A0013;

std::string Describe(uint32_t id, const StoreState& s) {
  std::ostringstream o;
  o << "id " << id << ": ";
  auto it = s.find(id);
  if (it == s.end()) {
    o << "none";
  } else {
    o << "class " << it->second.error_class << " cause 0x" << std::hex << it->second.cause << std::dec << " retries "
      << it->second.retries;
  }
  return o.str();
}

// "ok", or what the check found; empty when the file cannot be opened as a database.
std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return "cannot open: " + why;
  }
  // As the platform mounts a volume, so that no -shm file is left beside it.
  sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
  std::string result;
  auto row = [](void* out, int n, char** values, char**) {
    std::string& r = *static_cast<std::string*>(out);
    for (int i = 0; i < n; ++i) r += (r.empty() ? "" : "; ") + std::string(values[i] ? values[i] : "");
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db, "PRAGMA integrity_check", row, &result, &error) != SQLITE_OK) {
    result = std::string("the check failed: ") + (error ? error : "?");
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return result;
}

}  // namespace

void Apply(const Report& r, bool ok, StoreState* state) {
  if (!ok) return;
  auto it = state->find(r.id);
  if (r.sent) {
    if (it != state->end()) state->erase(it);
    return;
  }
  if (it == state->end()) {
    (*state)[r.id] = Stored{r.error_class, r.cause, 0};
    return;
  }
  Stored& s = it->second;
  const bool was_temporary = s.error_class == kClassTemporary;
  if (r.error_class == kClassTemporary) {
    s.retries = was_temporary ? (s.retries == 0xFFFFFFFF ? s.retries : s.retries + 1) : 0;
  } else {
    s.retries = was_temporary ? 0 : 1;
  }
  s.error_class = r.error_class;
  s.cause = r.cause;
}

ChildLog ParseLog(const std::string& text) {
  ChildLog log;
  std::istringstream in(text);
  std::string line;
  std::map<uint32_t, Report> begun;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "ready") {
      log.ready = true;
    } else if (word == "cut") {
      log.cut = true;
    } else if (word == "done") {
      log.done = true;
      const size_t eq = line.find('=');
      if (eq != std::string::npos) log.writes = std::strtoull(line.c_str() + eq + 1, nullptr, 10);
    } else if (word == "begin") {
      Report r;
      std::string kind;
      words >> r.n >> kind >> r.id;
      r.sent = kind == "sent";
      if (!r.sent) words >> r.error_class >> r.cause;
      if (words) begun[r.n] = r;
    } else if (word == "ack") {
      uint32_t n = 0;
      int ok = 0;
      words >> n >> ok;
      auto it = begun.find(n);
      if (words && it != begun.end()) {
        log.acknowledged.emplace_back(it->second, ok != 0);
        begun.erase(it);
      }
    }
  }
  // Each line is one write of less than PIPE_BUF, so a kill never leaves half of one.
  if (!begun.empty()) log.in_flight = begun.rbegin()->second;
  return log;
}

Observed ReadVolume(const std::string& state_dir) {
  Observed o;
  sim::DeviceOptions options;
  options.state_dir = state_dir;
  sim::Device dev(options);
  dev.registry().SetPersistPath({});  // the next boot reads the registry the child left
  std::string host;
  DWORD error = 0;
  if (!dev.files().HostPath(kVolume, &host, &error)) {
    o.corrupt = true;
    o.why = "no host path for the volume (error " + std::to_string(error) + ")";
    return o;
  }
  if (!std::filesystem::exists(host)) return o;  // cut before the service made it
  const std::string check = IntegrityCheck(host);
  if (check != "ok") {
    o.corrupt = true;
    o.why = "integrity check: " + check;
    return o;
  }
  std::vector<sim::db::RecordView> records;
  std::string why;
  if (!sim::db::ListRecords(dev, kVolume, kDatabase, &records, &why)) {
    if (why.rfind("no database", 0) == 0) return o;  // made, flushed, but not its database yet
    o.corrupt = true;
    o.why = "the platform cannot read it: " + why;
    return o;
  }
  for (const sim::db::RecordView& r : records) {
    const uint32_t id = static_cast<uint32_t>(r.Number(kPropId).value_or(0));
    Stored s{static_cast<uint32_t>(r.Number(kPropClass).value_or(0)),
             static_cast<uint32_t>(r.Number(kPropCause).value_or(0)),
             static_cast<uint32_t>(r.Number(kPropRetries).value_or(0))};
    if (!o.state.emplace(id, s).second) ++o.duplicates;
  }
  return o;
}

Marks ReadMarks(const std::string& state_dir) {
  Marks m;
  const std::string reg_path = state_dir + "/registry.reg";
  if (std::filesystem::exists(std::filesystem::symlink_status(reg_path))) {
    sim::Trace trace([] { return uint64_t{0}; });
    sim::Registry reg(trace);
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!reg.LoadFile(reg_path, &m.why)) {
      m.lost = true;
      return m;
    }
    if (!reg.KeyExists(u"HKLM\\Services\\Talvorin")) {
      m.lost = true;
      m.why = reg_path + ": no HKLM\\Services\\Talvorin";
      return m;
    }
    if (reg.GetValue(u"HKLM\\Software\\Crash", u"Mark", &type, &data) && type == REG_DWORD && data.size() == 4)
      std::memcpy(&m.registry, data.data(), 4);
  }
  std::ifstream log(state_dir + "/fs/crash.log", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // A line not ended was in flight: only whole lines count.
  const size_t end = text.rfind('\n');
  if (end != std::string::npos) {
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    m.log = static_cast<uint32_t>(std::strtoul(text.c_str() + (start == std::string::npos || end == 0 ? 0 : start + 1), nullptr, 10));
  }
  return m;
}

std::vector<std::string> Differences(const StoreState& expected, const StoreState& found) {
  std::vector<std::string> out;
  std::map<uint32_t, bool> ids;
  for (const auto& [id, s] : expected) ids[id] = true;
  for (const auto& [id, s] : found) ids[id] = true;
  for (const auto& [id, unused] : ids) {
    auto e = expected.find(id);
    auto f = found.find(id);
    if (e != expected.end() && f != found.end() && e->second == f->second) continue;
    const std::string saw = Describe(id, found);
    out.push_back("expected " + Describe(id, expected) + ", found " + saw.substr(saw.find(':') + 2));
  }
  return out;
}

}  // namespace crash
