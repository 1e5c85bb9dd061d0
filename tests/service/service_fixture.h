// A device for the service's tests, with the registry, files and trace read the way a
// person checking the handset would: values under Services\Talvorin, a file's bytes,
// the log's lines.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "util/utf.h"

namespace svctest {

inline const char16_t kServiceKey[] = u"Services\\Talvorin";

// UTF-16LE bytes of a text, as the log file holds it.
inline std::string Utf16Bytes(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

inline const std::string kBom = "\xFF\xFE";
// Where the tests point the service's log, and the class of the service's window.
inline const char16_t kLog[] = u"\\HAL_DBGLOG.log";
inline const char16_t kWindowClass[] = u"HAL_CServiceWnd::Talvorin";

inline std::string DwordBytes(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

// 0x400000, as the service's log writes a handle or an address.
inline std::string Hex(uintptr_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v));
  return buf;
}
inline std::string Hex(const void* p) { return Hex(reinterpret_cast<uintptr_t>(p)); }

// A pointer as the service's log lines print it: the low 32 bits in hex.
inline std::string Low32(const void* p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}
inline std::string Low32(DWORD_PTR v) { return Low32(reinterpret_cast<const void*>(v)); }

inline sim::DeviceOptions At(WORD hour, WORD minute, WORD second) {
  sim::DeviceOptions options;
  options.start_local = {2026, 12, 2, 22, hour, minute, second, 0};
  return options;
}

class DeviceTest : public ::testing::Test {
 protected:
  explicit DeviceTest(sim::DeviceOptions options = {}) : dev_(std::move(options)) {}

  // ---- registry, under HKEY_LOCAL_MACHINE
  void SetValue(const char16_t* key, const char16_t* name, DWORD type, const std::string& bytes) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
        ERROR_SUCCESS);
    RegCloseKey(h);
  }
  void SetString(const char16_t* name, std::u16string_view value, const char16_t* key = kServiceKey) {
    SetValue(key, name, REG_SZ, Utf16Bytes(value) + std::string(2, '\0'));
  }
  void SetDword(const char16_t* name, DWORD value, const char16_t* key = kServiceKey) {
    SetValue(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
  }

  // ---- files, through the platform
  std::optional<std::string> FileBytes(const char16_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(h, buf, sizeof buf, &n, nullptr) || n == 0) break;
      out.append(buf, n);
    }
    CloseHandle(h);
    return out;
  }
  void PutFile(const char16_t* path, const std::string& bytes) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    CloseHandle(h);
  }
  bool Exists(const char16_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

  // The log's lines as text, without their CR LF; the file must start with its mark.
  std::vector<std::string> LogLines(const char16_t* path = u"\\HAL_DBGLOG.log") {
    std::vector<std::string> lines;
    std::optional<std::string> bytes = FileBytes(path);
    if (!bytes) {
      ADD_FAILURE() << "no log file " << sim::ToUtf8(path);
      return lines;
    }
    EXPECT_EQ(bytes->substr(0, 2), kBom);
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes->size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                           static_cast<unsigned char>((*bytes)[i + 1]) << 8));
    EXPECT_TRUE(text.empty() || text.ends_with(u"\r\n")) << sim::ToUtf8(text);
    size_t start = 0;
    for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
      lines.push_back(sim::ToUtf8(text.substr(start, end - start)));
    return lines;
  }
  // The lines without their time prefix.
  std::vector<std::string> LogMessages(const char16_t* path = u"\\HAL_DBGLOG.log") {
    std::vector<std::string> out;
    for (const std::string& line : LogLines(path)) out.push_back(line.size() >= 9 ? line.substr(9) : line);
    return out;
  }

  sim::Device dev_;
};

}  // namespace svctest
