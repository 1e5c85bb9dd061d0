// Kestrane.dll loaded from a device's \Windows: exactly its two exports, the ESN it
// answers from the handset's registry, and one debug line for each kestrane_Radio_All.
#include "kestrane.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "as_proc.h"
#include "device.h"
#include "util/utf.h"

namespace {

sim::DeviceOptions WithKestrane() {
  sim::DeviceOptions options;
  options.rom_files.push_back({u"\\Windows\\Kestrane.dll", TALVORIN_KESTRANE_MODULE});
  return options;
}

std::string Le16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

class Kestrane : public ::testing::Test {
 protected:
  Kestrane() : dev_(WithKestrane()) {}
  ~Kestrane() override {
    if (module_) FreeLibrary(module_);
  }

  void Load() {
    module_ = LoadLibraryW(u"Kestrane.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    esn_ = As<PFN_KESTRANE_RADIO_ESN>(GetProcAddressW(module_, u"kestrane_Radio_ESN"));
    all_ = As<PFN_KESTRANE_RADIO_ALL>(GetProcAddressW(module_, u"kestrane_Radio_All"));
    ASSERT_NE(esn_, nullptr);
    ASSERT_NE(all_, nullptr);
  }
  void Unload() {
    ASSERT_TRUE(FreeLibrary(module_));
    module_ = nullptr;
  }

  void SetValue(const char16_t* name, DWORD type, const std::string& bytes) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kestrane", 0, nullptr, 0, 0, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
        ERROR_SUCCESS);
    RegCloseKey(h);
  }
  std::vector<std::string> DebugLines() {
    std::vector<std::string> out;
    for (const sim::TraceEvent* e : dev_.trace().Find("debug", "output")) out.push_back(e->text);
    return out;
  }

  sim::Device dev_;
  HMODULE module_ = nullptr;
  PFN_KESTRANE_RADIO_ESN esn_ = nullptr;
  PFN_KESTRANE_RADIO_ALL all_ = nullptr;
};

TEST_F(Kestrane, ExportsOnlyItsTwoEntries) {
  Load();
  for (const char16_t* name : {u"ReadEsn", u"ReadStatus", u"DllMain"}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddressW(module_, name), nullptr) << sim::ToUtf8(name);
  }
}

TEST_F(Kestrane, WithoutAnEsnAnswers255AndLeavesTheBufferAlone) {
  Load();
  for (bool key_there : {false, true}) {
    if (key_there) SetValue(u"Status", REG_DWORD, std::string("\x07\0\0\0", 4));  // a status but no ESN
    WCHAR buffer[KESTRANE_ESN_CHARS] = {};
    EXPECT_EQ(esn_(buffer), DWORD{KESTRANE_NO_ESN}) << key_there;
    for (WCHAR c : buffer) ASSERT_EQ(c, 0);
  }
  EXPECT_EQ(esn_(nullptr), DWORD{KESTRANE_NO_ESN});
}

TEST_F(Kestrane, AnswersTheEsnTheHandsetHolds) {
  const std::u16string long_esn(300, u'7');
  struct Case {
    const char* what;
    DWORD type;
    std::string esn_bytes;
    std::optional<std::string> status_bytes;
    DWORD status;
    std::u16string text;  // in the buffer; nothing when 255
  } cases[] = {
      {"plain", REG_SZ, Le16(u"8A3F10C2") + std::string(2, '\0'), std::nullopt, 0, u"8A3F10C2"},
      {"with a status", REG_SZ, Le16(u"8A3F10C2") + std::string(2, '\0'), std::string("\x03\0\0\0", 4), 3, u"8A3F10C2"},
      {"stored without its end", REG_SZ, Le16(u"12345678"), std::nullopt, 0, u"12345678"},
      {"a status of the wrong type counts as none", REG_SZ, Le16(u"ABC") + std::string(2, '\0'),
       std::string("\x03\0", 2), 0, u"ABC"},
      {"longer than the buffer: cut", REG_SZ, Le16(long_esn), std::nullopt, 0, long_esn.substr(0, 259)},
      {"not a text", REG_BINARY, Le16(u"8A3F10C2"), std::nullopt, KESTRANE_NO_ESN, u""},
  };
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Kestrane");
    SetValue(u"ESN", c.type, c.esn_bytes);
    if (c.status_bytes) SetValue(u"Status", c.status_bytes->size() == 4 ? REG_DWORD : REG_BINARY, *c.status_bytes);
    WCHAR buffer[KESTRANE_ESN_CHARS + 1];
    for (WCHAR& w : buffer) w = 0xCCCC;
    if (c.status == KESTRANE_NO_ESN) {
      EXPECT_EQ(esn_(buffer), c.status);
      continue;
    }
    EXPECT_EQ(esn_(buffer), c.status);
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_EQ(buffer[KESTRANE_ESN_CHARS], 0xCCCC) << "written past its 260 characters";
  }
}

TEST_F(Kestrane, EachAllCallIsOneDebugLineAndTheEsnIsNeverPrinted) {
  SetValue(u"ESN", REG_SZ, Le16(u"8A3F10C2") + std::string(2, '\0'));
  Load();
  WCHAR buffer[KESTRANE_ESN_CHARS] = {};
  esn_(buffer);
  all_();
  all_();
  // Unloaded and loaded again, as its callers use it: the calls still add up.
  Unload();
  Load();
  all_();
  const std::vector<std::string> expected = {"Kestrane: kestrane_Radio_ESN status=0", "Kestrane: kestrane_Radio_All",
                                             "Kestrane: kestrane_Radio_All", "Kestrane: kestrane_Radio_All"};
  EXPECT_EQ(DebugLines(), expected);
}

TEST_F(Kestrane, GoneOnceItsFileIsRemoved) {
  ASSERT_TRUE(DeleteFileW(u"\\Windows\\Kestrane.dll"));
  EXPECT_EQ(LoadLibraryW(u"Kestrane.dll"), nullptr);
}

}  // namespace
