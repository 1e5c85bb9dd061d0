// The registry's tree, shared by the handle calls and the .reg text (inside the registry area only).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf.h"

namespace sim {

struct RegValue {
  std::u16string name;  // as first set
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A key. Open handles share it, so a deleted key lives on, marked, until its last
// handle closes.
struct RegKey {
  enum { kMachine = 0, kUser = 1 };

  std::u16string name;       // as created; the root's is its full name
  RegKey* parent = nullptr;  // null for a root, and for a deleted key
  int root = kMachine;
  size_t depth = 0;  // 0 for a root
  bool deleted = false;
  // By folded name, in the case-insensitive order of enumeration.
  std::map<std::u16string, std::shared_ptr<RegKey>, NoCaseLess> subkeys;
  std::vector<RegValue> values;  // in the order first set

  RegValue* FindValue(std::u16string_view value_name);
  const RegValue* FindValue(std::u16string_view value_name) const;
  RegKey* FindSubkey(std::u16string_view key_name) const;
  // HKLM\Services\Talvorin (short) or HKEY_LOCAL_MACHINE\Services\Talvorin (full).
  std::u16string Path(bool full_root) const;
};

// A key path split at its backslashes into a root and names below it.
struct RegPath {
  int root = RegKey::kMachine;
  std::vector<std::u16string> parts;
};

// The key at parts below from, or null.
std::shared_ptr<RegKey> FindBelow(std::shared_ptr<RegKey> from, const std::vector<std::u16string>& parts);

// Splits a subkey argument into names. One trailing backslash is tolerated; an empty
// name elsewhere, a control character or a name past the length limit is refused
// (ERROR_BAD_PATHNAME, ERROR_INVALID_PARAMETER); NULL and "" give no names.
LONG SplitSubKey(std::u16string_view sub_key, std::vector<std::u16string>* parts);
// "HKLM\A\B", "HKEY_CURRENT_USER\A": false with a reason when the text is no key path.
bool ParseRegPath(std::u16string_view text, RegPath* path, std::string* why);

// A string value as the platform writes one: UTF-16LE, one terminator at the end and
// none before it. False for anything else (odd length, no terminator, embedded NUL).
bool DecodeString(const BYTE* data, size_t size, std::u16string* text);
// A REG_MULTI_SZ as written: non-empty strings, each terminated, then one more NUL.
bool DecodeMultiString(const BYTE* data, size_t size, std::vector<std::u16string>* texts);

}  // namespace sim
