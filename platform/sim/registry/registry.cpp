/*
 * Keeps two trees of keys in memory, one for the machine and one for the user, and serves them
 * through handles to the platform calls and through full paths to the driver. Platform calls first
 * turn the handle into a key, then split and walk the subkey path, and only then read or change
 * the tree. Both routes create keys and store values through the same two helpers, which enforce
 * the limits and write the trace; text imports use them with tracing off. Parents own their
 * children and open handles share ownership, so a deleted key outlives its place in the tree until
 * its last handle is closed.
 */
#include "registry/registry.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "registry/reg_key.h"
#include "secret.h"
#include "trace.h"
#include "util/utf.h"

namespace sim {

namespace {

// Above every kernel handle a device will ever hand out, below the predefined roots.
constexpr uintptr_t kFirstHandle = 0x40000000;
constexpr uintptr_t kLastHandle = 0x7FFFFFF0;
// Handle values only go up and are not reused, so a closed handle fails as invalid and cannot
// reach some other key. The range holds about 268 million of them.
constexpr uintptr_t kHandleStep = 4;
// Longer data is cut in trace lines; the bytes themselves are never cut.
constexpr size_t kTraceDataBytes = 64;

// A null pointer and an empty string mean the same to most calls: the key itself as a subkey, or
// the default value as a name.
std::u16string_view Arg(LPCWSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// Like Quoted(), but paths stay readable: backslashes and quotes are left as they are.
std::string TraceQuote(std::u16string_view text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The default value shows as a bare @, while a value really named @ shows in quotes.
std::string TraceName(std::u16string_view name) { return name.empty() ? std::string("@") : TraceQuote(name); }

uint32_t ReadLe32(const BYTE* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// ---- the tree

RegValue* RegKey::FindValue(std::u16string_view value_name) {
  for (auto& v : values)
    if (EqualsNoCase(v.name, value_name)) return &v;
  return nullptr;
}

const RegValue* RegKey::FindValue(std::u16string_view value_name) const {
  return const_cast<RegKey*>(this)->FindValue(value_name);
}

RegKey* RegKey::FindSubkey(std::u16string_view key_name) const {
  // The map is keyed by folded names, so a lookup with the name as given would miss keys spelled
  // in another case.
  auto it = subkeys.find(Folded(key_name));
  return it == subkeys.end() ? nullptr : it->second.get();
}

std::u16string RegKey::Path(bool full_root) const {
  std::vector<const RegKey*> chain;
  for (const RegKey* k = this; k; k = k->parent) chain.push_back(k);
  std::u16string out;
  if (full_root) {
    out = root == kMachine ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER";
  } else {
    out = root == kMachine ? u"HKLM" : u"HKCU";
  }
  // chain.back() is the root (for a live key); its name is replaced by the form asked.
  for (size_t i = chain.size() - 1; i-- > 0;) {
    out += u'\\';
    out += chain[i]->name;
  }
  return out;
}

std::shared_ptr<RegKey> FindBelow(std::shared_ptr<RegKey> from, const std::vector<std::u16string>& parts) {
  // With no parts the starting key itself is returned, which is how an empty subkey opens or
  // deletes the key behind the handle.
  for (const auto& part : parts) {
    auto it = from->subkeys.find(Folded(part));
    if (it == from->subkeys.end()) return nullptr;
    from = it->second;
  }
  return from;
}

LONG SplitSubKey(std::u16string_view sub_key, std::vector<std::u16string>* parts) {
  parts->clear();
  if (!sub_key.empty() && sub_key.back() == u'\\') sub_key.remove_suffix(1);
  if (sub_key.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  for (;;) {
    size_t end = sub_key.find(u'\\', start);
    std::u16string_view part = sub_key.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > Registry::kMaxNameChars) return ERROR_INVALID_PARAMETER;
    // Control characters would not survive the .reg text that persists the key.
    for (char16_t c : part)
      if (c < 0x20) return ERROR_BAD_PATHNAME;
    parts->emplace_back(part);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

bool ParseRegPath(std::u16string_view text, RegPath* path, std::string* why) {
  size_t slash = text.find(u'\\');
  // Without a backslash slash is npos, so the whole text is taken as the root name.
  std::u16string_view root = text.substr(0, slash);
  if (EqualsNoCase(root, u"HKEY_LOCAL_MACHINE") || EqualsNoCase(root, u"HKLM")) {
    path->root = RegKey::kMachine;
  } else if (EqualsNoCase(root, u"HKEY_CURRENT_USER") || EqualsNoCase(root, u"HKCU")) {
    path->root = RegKey::kUser;
  } else {
    *why = "unknown root key \"" + ToUtf8(root) + "\" (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)";
    return false;
  }
  path->parts.clear();
  if (slash == std::u16string_view::npos) return true;
  std::u16string_view rest = text.substr(slash + 1);
  // Full paths are stricter than the subkeys of the platform calls: the trailing backslash that
  // SplitSubKey would drop is an error here.
  if (rest.empty() || rest.back() == u'\\') {
    *why = "key path ends with a backslash";
    return false;
  }
  LONG rc = SplitSubKey(rest, &path->parts);
  if (rc == ERROR_INVALID_PARAMETER) {
    *why = "key name longer than 255 characters";
    return false;
  }
  if (rc != ERROR_SUCCESS) {
    *why = "key path has an empty name or a control character";
    return false;
  }
  // ImportText relies on this bound. It treats a failure to create a parsed key as impossible and
  // aborts.
  if (path->parts.size() > Registry::kMaxDepth) {
    *why = "key path deeper than 16 keys";
    return false;
  }
  return true;
}

bool DecodeString(const BYTE* data, size_t size, std::u16string* text) {
  if (size < 2 || size % 2 != 0) return false;
  size_t n = size / 2 - 1;
  std::u16string out(n, u'\0');
  for (size_t i = 0; i <= n; ++i) {
    char16_t c = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    // A unit must be zero exactly when it is the last. 68 00 69 00 00 00 has n = 2 and gives "hi";
    // 00 00 gives an empty string. The output is written only on success.
    if ((c == 0) != (i == n)) return false;
    if (i < n) out[i] = c;
  }
  *text = std::move(out);
  return true;
}

bool DecodeMultiString(const BYTE* data, size_t size, std::vector<std::u16string>* texts) {
  if (size < 4 || size % 2 != 0) return false;
  texts->clear();
  std::u16string current;
  size_t units = size / 2;
  for (size_t i = 0; i < units; ++i) {
    char16_t c = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    if (c != 0) {
      current += c;
      continue;
    }
    // An empty string closes the list and must be the very last unit. The units a, 0, b, 0, 0 give
    // "a" and "b"; a list with no strings at all is refused, and so is data after the end.
    if (current.empty()) return i == units - 1 && !texts->empty();
    texts->push_back(std::move(current));
    current.clear();
  }
  return false;
}

// ---- the registry

Registry::Registry(Trace& trace) : trace_(trace), next_handle_(kFirstHandle) {
  // The roots have no parent and depth 0. Path stops its climb there, and EraseTree and DeleteKey
  // use it to refuse them.
  machine_ = std::make_shared<RegKey>();
  machine_->name = u"HKEY_LOCAL_MACHINE";
  machine_->root = RegKey::kMachine;
  user_ = std::make_shared<RegKey>();
  user_->name = u"HKEY_CURRENT_USER";
  user_->root = RegKey::kUser;
}

Registry::~Registry() = default;

std::shared_ptr<RegKey> Registry::Root(int root) const { return root == RegKey::kMachine ? machine_ : user_; }

LONG Registry::Resolve(HKEY key, std::shared_ptr<RegKey>* out) const {
  if (key == HKEY_LOCAL_MACHINE) {
    *out = machine_;
    return ERROR_SUCCESS;
  }
  if (key == HKEY_CURRENT_USER) {
    *out = user_;
    return ERROR_SUCCESS;
  }
  auto it = handles_.find(reinterpret_cast<uintptr_t>(key));
  if (it == handles_.end()) return ERROR_INVALID_HANDLE;
  // The table still holds handles to deleted keys, so callers can tell a deleted key from a bad
  // handle. CloseKey does not come through here and can still close them.
  if (it->second->deleted) return ERROR_KEY_DELETED;
  *out = it->second;
  return ERROR_SUCCESS;
}

HKEY Registry::NewHandle(std::shared_ptr<RegKey> key) {
  // Does no checking: callers must first test the table size and kLastHandle. The table's shared
  // pointer keeps the key alive while the handle is open.
  uintptr_t value = next_handle_;
  next_handle_ += kHandleStep;
  handles_.emplace(value, std::move(key));
  return reinterpret_cast<HKEY>(value);
}

std::shared_ptr<RegKey> Registry::FindPath(std::u16string_view key_path) const {
  RegPath path;
  std::string why;
  // A malformed path and a missing key both come back as null; the reason is dropped.
  if (!ParseRegPath(key_path, &path, &why)) return nullptr;
  return FindBelow(Root(path.root), path.parts);
}

LONG Registry::WalkCreate(const std::shared_ptr<RegKey>& from, const std::vector<std::u16string>& parts, bool trace,
                          std::shared_ptr<RegKey>* out, bool* created) {
  if (from->depth + parts.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
  // Count first, so that a call over the bound creates nothing at all.
  size_t missing = 0;
  const RegKey* probe = from.get();
  for (const auto& part : parts) {
    // Once a part is missing the probe stays null and the rest count as missing too. With only A
    // present, A\B\C counts two.
    probe = probe ? probe->FindSubkey(part) : nullptr;
    if (!probe) ++missing;
  }
  if (key_count_ + missing > kMaxKeys) return ERROR_OUTOFMEMORY;

  std::shared_ptr<RegKey> key = from;
  *created = false;
  for (const auto& part : parts) {
    std::u16string folded = Folded(part);
    auto it = key->subkeys.find(folded);
    if (it != key->subkeys.end()) {
      key = it->second;
      continue;
    }
    auto child = std::make_shared<RegKey>();
    // The key keeps the spelling it was created with; reaching it later in another case does not
    // rename it.
    child->name = part;
    // A plain pointer, because the parent owns the child through its map and an owning pointer
    // back would keep both alive forever. MarkDeleted clears it when the tree is detached.
    child->parent = key.get();
    child->root = key->root;
    child->depth = key->depth + 1;
    key->subkeys.emplace(std::move(folded), child);
    ++key_count_;
    *created = true;
    key = child;
    // One event for each key created, so creating A\B\C in an empty tree records three, parents
    // first.
    if (trace) {
      std::string path = ToUtf8(key->Path(false));
      trace_.Add("registry", "key.create", "create " + path, {{"key", path}});
    }
  }
  *out = key;
  return ERROR_SUCCESS;
}

LONG Registry::StoreValue(RegKey& key, std::u16string_view name, DWORD type, const BYTE* data, size_t size,
                          bool trace) {
  RegValue* value = key.FindValue(name);
  if (!value) {
    // Imports are bounded by the file's size instead, so that applying one cannot fail.
    if (trace && key.values.size() >= kMaxValuesPerKey) return ERROR_OUTOFMEMORY;
    // A new value goes to the end, so enumeration follows the order of first storing. An
    // overwritten value keeps its place and its original spelling and takes only the new type and
    // data.
    key.values.push_back(RegValue{std::u16string(name), type, {}});
    value = &key.values.back();
  }
  value->type = type;
  value->data.assign(data, data + size);
  if (trace) {
    std::u16string key_path = key.Path(false);
    std::string path = ToUtf8(key_path);
    std::string shown, field;
    std::u16string text;
    // Tested before anything is formatted, so the plain data of a secret value does not get into
    // the trace line or its fields.
    if (IsSecretValue(key_path, name)) {
      shown = field = RedactedValue(type, data, size);
    } else if ((type == REG_SZ || type == REG_EXPAND_SZ) && DecodeString(data, size, &text)) {
      shown = DescribeData(type, data, size);
      // The line shows the string quoted and escaped, while the field carries the bare text.
      field = ToUtf8(text);
    } else {
      shown = field = DescribeData(type, data, size);
    }
    trace_.Add("registry", "value.set", "set " + path + " " + TraceName(name) + " = " + TypeName(type) + " " + shown,
               {{"key", path}, {"name", ToUtf8(name)}, {"type", TypeName(type)}, {"data", field}});
  }
  return ERROR_SUCCESS;
}

bool Registry::EraseValue(RegKey& key, std::u16string_view name, bool trace) {
  for (auto it = key.values.begin(); it != key.values.end(); ++it) {
    if (!EqualsNoCase(it->name, name)) continue;
    // Copied before the erase destroys it, so the trace shows the stored spelling and not the one
    // the caller used.
    std::u16string stored = it->name;
    key.values.erase(it);
    if (trace) {
      std::string path = ToUtf8(key.Path(false));
      trace_.Add("registry", "value.delete", "delete " + path + " " + TraceName(stored),
                 {{"key", path}, {"name", ToUtf8(stored)}});
    }
    return true;
  }
  return false;
}

namespace {

// Marks a detached tree deleted. Depth is bounded by Registry::kMaxDepth.
size_t MarkDeleted(RegKey& key) {
  size_t count = 1;
  // Children are counted before the map is cleared. The total includes the key itself, so a key
  // with two childless subkeys returns 3, the amount EraseTree takes off key_count_.
  for (auto& [folded, child] : key.subkeys) count += MarkDeleted(*child);
  key.subkeys.clear();  // handles still open keep their own node alive
  key.values.clear();
  key.parent = nullptr;
  key.deleted = true;
  return count;
}

}  // namespace

void Registry::EraseTree(const std::shared_ptr<RegKey>& key, bool trace) {
  RegKey* parent = key->parent;
  if (!parent) return;  // a root is never erased
  // The trace comes before the detaching, because the path can only be built while the parent link
  // exists.
  if (trace) {
    std::string path = ToUtf8(key->Path(false));
    trace_.Add("registry", "key.delete", "delete key " + path, {{"key", path}});
  }
  // Keeps the node alive after the map drops its entry, even if the caller passed a reference to
  // that very entry.
  std::shared_ptr<RegKey> hold = key;
  parent->subkeys.erase(Folded(key->name));
  key_count_ -= MarkDeleted(*hold);
}

// ---- the platform calls

LONG Registry::CreateKey(HKEY key, LPCWSTR sub_key, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::shared_ptr<RegKey> base;
  LONG rc = Resolve(key, &base);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::u16string> parts;
  rc = SplitSubKey(Arg(sub_key), &parts);
  if (rc != ERROR_SUCCESS) return rc;
  // Tested before the walk, so a call refused for lack of handles does not leave new keys behind.
  if (handles_.size() >= kMaxOpenKeys || next_handle_ > kLastHandle) return ERROR_TOO_MANY_OPEN_FILES;
  std::shared_ptr<RegKey> target;
  bool created = false;
  rc = WalkCreate(base, parts, true, &target, &created);
  if (rc != ERROR_SUCCESS) return rc;
  *result = NewHandle(std::move(target));
  // Reports a new key if any part of the path had to be created; since a new key has no subkeys,
  // the last part is then new as well.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG Registry::OpenKey(HKEY key, LPCWSTR sub_key, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::shared_ptr<RegKey> target;
  LONG rc = Resolve(key, &target);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::u16string> parts;
  rc = SplitSubKey(Arg(sub_key), &parts);
  if (rc != ERROR_SUCCESS) return rc;
  target = FindBelow(std::move(target), parts);
  // A missing key is reported ahead of a full handle table.
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (handles_.size() >= kMaxOpenKeys || next_handle_ > kLastHandle) return ERROR_TOO_MANY_OPEN_FILES;
  *result = NewHandle(std::move(target));
  return ERROR_SUCCESS;
}

LONG Registry::CloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  // Closing the same handle twice fails the second time, because the first call removed its entry.
  return handles_.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG Registry::DeleteKey(HKEY key, LPCWSTR sub_key) {
  // Null is refused here, unlike in the other calls, but an empty string is accepted and deletes
  // the key behind the handle. Subkeys go with it.
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<RegKey> target;
  LONG rc = Resolve(key, &target);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::u16string> parts;
  rc = SplitSubKey(sub_key, &parts);
  if (rc != ERROR_SUCCESS) return rc;
  target = FindBelow(std::move(target), parts);
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (target->depth == 0) return ERROR_ACCESS_DENIED;
  EraseTree(target, true);
  return ERROR_SUCCESS;
}

LONG Registry::QueryValue(HKEY key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* cb_data) const {
  if (data && !cb_data) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<RegKey> target;
  LONG rc = Resolve(key, &target);
  if (rc != ERROR_SUCCESS) return rc;
  const RegValue* value = target->FindValue(Arg(name));
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (type) *type = value->type;
  // Without a size pointer the caller only wants the type or to know that the value exists.
  if (!cb_data) return ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(value->data.size());
  if (data) {
    // Nothing is copied when the buffer is short. A 6-byte value with *cb_data at 4 sets it to 6
    // and returns ERROR_MORE_DATA; the type has been filled in by then.
    if (*cb_data < size) {
      *cb_data = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, value->data.data(), size);
  }
  *cb_data = size;
  return ERROR_SUCCESS;
}

LONG Registry::SetValue(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD cb_data) {
  // Null data with a count of zero is valid and stores an empty value.
  if (!data && cb_data) return ERROR_INVALID_PARAMETER;
  if (cb_data > kMaxDataBytes || Arg(name).size() > kMaxNameChars) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<RegKey> target;
  LONG rc = Resolve(key, &target);
  if (rc != ERROR_SUCCESS) return rc;
  return StoreValue(*target, Arg(name), type, data, cb_data, true);
}

LONG Registry::DeleteValue(HKEY key, LPCWSTR name) {
  std::shared_ptr<RegKey> target;
  LONG rc = Resolve(key, &target);
  if (rc != ERROR_SUCCESS) return rc;
  return EraseValue(*target, Arg(name), true) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG Registry::EnumKey(HKEY key, DWORD index, WCHAR* name, DWORD* cch_name, WCHAR* class_name, DWORD* cch_class,
                       FILETIME* last_write) const {
  if (!name || !cch_name || (class_name && !cch_class)) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<RegKey> target;
  LONG rc = Resolve(key, &target);
  if (rc != ERROR_SUCCESS) return rc;
  if (index >= target->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  auto it = target->subkeys.begin();
  // The index is a position in the map, so creating or deleting a subkey between calls can shift
  // the ones that follow.
  std::advance(it, index);
  const std::u16string& child = it->second->name;
  // The size going in must leave room for the terminator, but the size coming out excludes it:
  // "Run" needs 4 and returns 3.
  if (*cch_name < child.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, child.data(), child.size() * sizeof(WCHAR));
  name[child.size()] = 0;
  *cch_name = static_cast<DWORD>(child.size());
  if (class_name && *cch_class > 0) class_name[0] = 0;
  if (cch_class) *cch_class = 0;
  if (last_write) *last_write = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG Registry::EnumValue(HKEY key, DWORD index, WCHAR* name, DWORD* cch_name, DWORD* type, BYTE* data,
                         DWORD* cb_data) const {
  if (!name || !cch_name || (data && !cb_data)) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<RegKey> target;
  LONG rc = Resolve(key, &target);
  if (rc != ERROR_SUCCESS) return rc;
  if (index >= target->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& value = target->values[index];
  // A short name buffer fails before any output is written. A short data buffer is found later,
  // when the name and type are already filled in.
  if (*cch_name < value.name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, value.name.data(), value.name.size() * sizeof(WCHAR));
  name[value.name.size()] = 0;
  *cch_name = static_cast<DWORD>(value.name.size());
  if (type) *type = value.type;
  if (!cb_data) return ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(value.data.size());
  if (data) {
    if (*cb_data < size) {
      *cb_data = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, value.data.data(), size);
  }
  *cb_data = size;
  return ERROR_SUCCESS;
}

LONG Registry::Flush(HKEY key) {
  std::shared_ptr<RegKey> target;
  LONG rc = Resolve(key, &target);
  // The handle is only checked for validity; the whole registry is saved, not just this key.
  if (rc != ERROR_SUCCESS) return rc;
  std::string error;
  return Persist(&error) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// ---- the driver's view

bool Registry::KeyExists(std::u16string_view key_path) const { return FindPath(key_path) != nullptr; }

bool Registry::GetValue(std::u16string_view key_path, std::u16string_view name, DWORD* type,
                        std::vector<BYTE>* data) const {
  std::shared_ptr<RegKey> key = FindPath(key_path);
  const RegValue* value = key ? key->FindValue(name) : nullptr;
  // A bad path, a missing key and a missing value all give false and leave the outputs as they
  // were.
  if (!value) return false;
  if (type) *type = value->type;
  if (data) *data = value->data;
  return true;
}

bool Registry::PutValue(std::u16string_view key_path, std::u16string_view name, DWORD type,
                        const std::vector<BYTE>& data, std::string* error) {
  RegPath path;
  if (!ParseRegPath(key_path, &path, error)) return false;
  // StoreValue does not check these sizes itself, so each route to it has to; SetValue and the
  // parser do the same.
  if (data.size() > kMaxDataBytes || name.size() > kMaxNameChars) {
    *error = "value name or data past the platform's limits";
    return false;
  }
  std::shared_ptr<RegKey> key;
  bool created = false;
  if (WalkCreate(Root(path.root), path.parts, true, &key, &created) != ERROR_SUCCESS ||
      StoreValue(*key, name, type, data.data(), data.size(), true) != ERROR_SUCCESS) {
    *error = "registry full";
    return false;
  }
  return true;
}

// ---- trace forms

std::string Registry::TypeName(DWORD type) {
  // Indexed by the type number, so the order must not change. Type 11 gives REG_QWORD and 12 gives
  // REG_TYPE(12).
  static const char* const kNames[] = {"REG_NONE",
                                       "REG_SZ",
                                       "REG_EXPAND_SZ",
                                       "REG_BINARY",
                                       "REG_DWORD",
                                       "REG_DWORD_BIG_ENDIAN",
                                       "REG_LINK",
                                       "REG_MULTI_SZ",
                                       "REG_RESOURCE_LIST",
                                       "REG_FULL_RESOURCE_DESCRIPTOR",
                                       "REG_RESOURCE_REQUIREMENTS_LIST",
                                       "REG_QWORD"};
  if (type < sizeof kNames / sizeof kNames[0]) return kNames[type];
  return "REG_TYPE(" + std::to_string(type) + ")";
}

std::string Registry::DescribeData(DWORD type, const BYTE* data, size_t size) {
  char buf[64];
  std::u16string text;
  std::vector<std::u16string> texts;
  // Each typed form is used only when the data fits it. A string without its terminator or a
  // REG_DWORD of three bytes falls through to the hex dump.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && DecodeString(data, size, &text)) return TraceQuote(text);
  if (type == REG_MULTI_SZ && DecodeMultiString(data, size, &texts)) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : " ") + TraceQuote(t);
    return out;
  }
  if ((type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) && size == 4) {
    uint32_t v = ReadLe32(data);
    // The bytes were read low byte first, so 00 00 00 1e came out as 0x1e000000; the swap makes it
    // 0x0000001e, shown with (30) after it.
    if (type == REG_DWORD_BIG_ENDIAN) v = __builtin_bswap32(v);
    std::snprintf(buf, sizeof buf, "0x%08" PRIx32 " (%" PRIu32 ")", v, v);
    return buf;
  }
  if (type == REG_QWORD && size == 8) {
    uint64_t v = uint64_t(ReadLe32(data)) | uint64_t(ReadLe32(data + 4)) << 32;
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64 " (%" PRIu64 ")", v, v);
    return buf;
  }
  if (size == 0) return "(empty)";
  std::string out;
  for (size_t i = 0; i < size && i < kTraceDataBytes; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", data[i]);
    out += buf;
  }
  // The full size is added only when bytes were left out: 100 bytes show as 64 followed by " ...
  // (100 bytes)".
  if (size > kTraceDataBytes) out += " ... (" + std::to_string(size) + " bytes)";
  return out;
}

}  // namespace sim
