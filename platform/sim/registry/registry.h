// The device's registry: two roots (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER), keys and
// values in memory, persisted as a .reg text file ("Windows Registry Editor Version 5.00").
//
// Models: case-insensitive key and value names (Unicode's simple case folding) that keep
// the case they were created with; subkeys enumerated in case-insensitive sorted order, values in the order they
// were first set; values that keep their type and exact bytes (odd lengths, missing
// terminators, a REG_DWORD of 3 bytes); the query and enumeration buffer rules of the
// platform; open handles that outlive the key they name (ERROR_KEY_DELETED); recursive
// RegDeleteKeyW as on CE; the platform's size limits (255-character names, 4 KB of
// data, 16 nested keys). Values that secret.h names are kept exactly but traced only
// redacted.
// Leaves out: HKEY_CLASSES_ROOT and HKEY_USERS (any handle that is neither a root we
// have nor an open key is ERROR_INVALID_HANDLE), access rights (samDesired is ignored,
// as CE does), key classes, last-write times (reported as zero), volatile keys (every
// key persists), change notifications.
//
// How to use it (the device owns one; the platform calls reach it through reg_api.cpp):
//  1) Construct it with the device's trace; SetPersistPath() to <state>/registry.reg.
//  2) At boot, LoadFile() the saved registry, or ImportText() a default one.
//  3) The handle-level calls below carry the platform functions' exact semantics and
//     return their error codes; they never touch the thread's last error.
//  4) Persist() at shutdown (RegFlushKey does it on demand).
//
// All calls come from the one running sim thread, so nothing here locks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "secret.h"

namespace sim {

class Trace;
struct RegKey;

class Registry {
 public:
  // The platform's limits, and our own bounds on what a runaway caller can build.
  static constexpr size_t kMaxNameChars = 255;
  static constexpr size_t kMaxDataBytes = 4096;
  static constexpr size_t kMaxDepth = 16;  // nested keys below a root
  static constexpr size_t kMaxKeys = 65536;
  static constexpr size_t kMaxValuesPerKey = 4096;
  static constexpr size_t kMaxOpenKeys = 4096;
  static constexpr size_t kMaxFileBytes = 64u << 20;

  explicit Registry(Trace& trace);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // ---- .reg text and files
  // Merges the text into the registry. All or nothing: a malformed text changes
  // nothing and names its line in *error ("line 7: ..."). Empty text imports nothing.
  // "Windows Registry Editor Version 5.00" text is UTF-8 (BOM or none) or UTF-16LE with
  // its BOM; "REGEDIT4" text is Windows-1252, its hex(1), hex(2) and hex(7) data too, and
  // is widened to the UTF-16 the registry keeps. Export always writes the 5.00 form.
  bool ImportText(std::string_view text, std::string* error);
  // The whole registry, deterministic: HKEY_LOCAL_MACHINE then HKEY_CURRENT_USER,
  // keys depth first in case-insensitive order, values in the order they were set.
  // kRedacted shows secret values (secret.h) in their redacted form, which no import
  // takes back: a view for people. The persisted file keeps them.
  std::string ExportText(Secrets secrets = Secrets::kKept) const;
  // One key and everything below it, as sections without the header; "" if missing.
  std::string ExportKey(std::u16string_view key_path, Secrets secrets = Secrets::kKept) const;
  // ImportText of the file, opened without following a link. A file that is empty (or
  // blank) or cannot be read whole is refused, never taken as an empty registry.
  bool LoadFile(const std::string& path, std::string* error);
  // Atomic; durable (synced, and its folder) unless told otherwise.
  bool SaveFile(const std::string& path, std::string* error, bool durable = true) const;
  // Whether a device on state_dir could load its saved registry (none saved is fine):
  // the device program's check before it boots, so that a bad file is the caller's error.
  static bool CheckSaved(const std::string& state_dir, std::string* error);
  // durable: false for a state folder removed at the end, which no power loss can find again.
  void SetPersistPath(std::string path, bool durable = true) {
    persist_path_ = std::move(path);
    persist_durable_ = durable;
  }
  const std::string& persist_path() const { return persist_path_; }
  bool Persist(std::string* error) const;  // SaveFile to the persist path, if one is set

  // ---- the platform calls, by handle (reg_api.cpp forwards to these)
  LONG CreateKey(HKEY key, LPCWSTR sub_key, HKEY* result, DWORD* disposition);
  LONG OpenKey(HKEY key, LPCWSTR sub_key, HKEY* result);
  LONG CloseKey(HKEY key);
  LONG DeleteKey(HKEY key, LPCWSTR sub_key);
  LONG QueryValue(HKEY key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* cb_data) const;
  LONG SetValue(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD cb_data);
  LONG DeleteValue(HKEY key, LPCWSTR name);
  LONG EnumKey(HKEY key, DWORD index, WCHAR* name, DWORD* cch_name, WCHAR* class_name, DWORD* cch_class,
               FILETIME* last_write) const;
  LONG EnumValue(HKEY key, DWORD index, WCHAR* name, DWORD* cch_name, DWORD* type, BYTE* data, DWORD* cb_data) const;
  LONG Flush(HKEY key);

  // ---- the driver's view, by path ("HKLM\Services\Talvorin" or "HKEY_LOCAL_MACHINE\...")
  bool KeyExists(std::u16string_view key_path) const;
  bool GetValue(std::u16string_view key_path, std::u16string_view name, DWORD* type, std::vector<BYTE>* data) const;
  // Creates the key when missing; traced like RegSetValueExW.
  bool PutValue(std::u16string_view key_path, std::u16string_view name, DWORD type, const std::vector<BYTE>& data,
                std::string* error);
  size_t open_keys() const { return handles_.size(); }
  size_t key_count() const { return key_count_; }

  // The readable form of a value's data in trace lines: "text", 0x00000005 (5), 01 02 03.
  static std::string DescribeData(DWORD type, const BYTE* data, size_t size);
  static std::string TypeName(DWORD type);

 private:
  std::shared_ptr<RegKey> Root(int root) const;
  LONG Resolve(HKEY key, std::shared_ptr<RegKey>* out) const;
  HKEY NewHandle(std::shared_ptr<RegKey> key);
  std::shared_ptr<RegKey> FindPath(std::u16string_view key_path) const;
  LONG WalkCreate(const std::shared_ptr<RegKey>& from, const std::vector<std::u16string>& parts, bool trace,
                  std::shared_ptr<RegKey>* out, bool* created);
  LONG StoreValue(RegKey& key, std::u16string_view name, DWORD type, const BYTE* data, size_t size, bool trace);
  bool EraseValue(RegKey& key, std::u16string_view name, bool trace);
  void EraseTree(const std::shared_ptr<RegKey>& key, bool trace);
  void ExportTree(const RegKey& key, Secrets secrets, std::string* out) const;

  Trace& trace_;
  std::string persist_path_;
  bool persist_durable_ = true;
  std::shared_ptr<RegKey> machine_;
  std::shared_ptr<RegKey> user_;
  std::map<uintptr_t, std::shared_ptr<RegKey>> handles_;
  uintptr_t next_handle_;
  size_t key_count_ = 0;  // below the roots
};

}  // namespace sim
