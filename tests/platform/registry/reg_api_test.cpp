// The registry through the platform functions on a device: the last error left alone,
// the trace of a write in virtual time, handles apart from the kernel's, and the
// registry surviving a device restart (saved at shutdown and at RegFlushKey).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "device.h"
#include "reg_test_util.h"
#include "registry/registry.h"

namespace {

using regtest::Bytes;
using regtest::Dword;
using regtest::Hex;
using regtest::Wide;

HKEY CreateKey(HKEY root, LPCWSTR path) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, &key, &disposition), ERROR_SUCCESS);
  return key;
}

LONG SetValue(HKEY key, LPCWSTR name, DWORD type, const Bytes& data) {
  return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

Bytes QueryValue(HKEY key, LPCWSTR name, DWORD* type) {
  BYTE buf[256];
  DWORD cb = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, buf, &cb), ERROR_SUCCESS);
  return Bytes(buf, buf + cb);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class StateDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = std::filesystem::temp_directory_path().string() + "/talvorin-regapi-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  sim::DeviceOptions Options() {
    sim::DeviceOptions options;
    options.state_dir = dir_;
    return options;
  }
  std::string dir_;
};

TEST(RegistryApi, CallsLeaveTheLastErrorAlone) {
  sim::Device dev;
  SetLastError(0x1234);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Missing"), 0, 0, &key), ERROR_FILE_NOT_FOUND);
  key = CreateKey(HKEY_LOCAL_MACHINE, TEXT("Present"));
  EXPECT_EQ(SetValue(key, TEXT("V"), REG_SZ, Wide(u"long enough")), ERROR_SUCCESS);
  BYTE small[2];
  DWORD cb = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, TEXT("V"), nullptr, nullptr, small, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetLastError(), 0x1234u);
}

TEST(RegistryApi, EveryFunctionReachesTheDevicesRegistry) {
  sim::Device dev;
  HKEY key = CreateKey(HKEY_CURRENT_USER, TEXT("Api\\Sub"));
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("api"), 0, KEY_READ, &parent), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key, TEXT("Count"), REG_DWORD, Dword(3)), ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(QueryValue(key, TEXT("count"), &type), Dword(3));
  EXPECT_EQ(type, DWORD{REG_DWORD});

  WCHAR name[16];
  DWORD cch = 16;
  EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, cch), u"Sub");
  cch = 16;
  BYTE data[8];
  DWORD cb = sizeof data;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &type, data, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, cch), u"Count");
  EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, &type, data, &cb), ERROR_NO_MORE_ITEMS);

  EXPECT_EQ(RegDeleteValueW(key, TEXT("Count")), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, TEXT("Api")), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, TEXT("Count"), nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_FALSE(dev.registry().KeyExists(u"HKCU\\Api"));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
  EXPECT_EQ(dev.registry().open_keys(), 0u);
}

TEST(RegistryApi, AWriteIsTracedAtTheVirtualTime) {
  sim::Device dev;
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, TEXT("Services\\Talvorin"));
  dev.Advance(1500);
  ASSERT_EQ(SetValue(key, TEXT("Log"), REG_SZ, Wide(u"\\HAL_DBGLOG.log")), ERROR_SUCCESS);
  auto sets = dev.trace().Find("registry", "value.set");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->tick_ms, 1500u);
  EXPECT_EQ(sets[0]->text, "set HKLM\\Services\\Talvorin \"Log\" = REG_SZ \"\\HAL_DBGLOG.log\"");
  EXPECT_EQ(*sets[0]->Field("key"), "HKLM\\Services\\Talvorin");
  EXPECT_EQ(*sets[0]->Field("name"), "Log");
  EXPECT_EQ(*sets[0]->Field("type"), "REG_SZ");
  EXPECT_EQ(*sets[0]->Field("data"), "\\HAL_DBGLOG.log");
  EXPECT_EQ(dev.trace().Count("registry", "key.create"), 2u);
  RegCloseKey(key);
}

TEST(RegistryApi, KeyHandlesAreNotKernelHandles) {
  sim::Device dev;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(event)), ERROR_INVALID_HANDLE);
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, TEXT("K"));
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(key)));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(StateDir, TheRegistrySurvivesARestart) {
  {
    sim::Device dev(Options());
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, TEXT("Services\\Talvorin"));
    ASSERT_EQ(SetValue(key, TEXT("Log"), REG_SZ, Wide(u"\\HAL_DBGLOG.log")), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key, TEXT("Odd"), REG_SZ, Hex({'A', 0, 'B'})), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key, TEXT("Short"), REG_DWORD, Hex({1, 2, 3})), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key, nullptr, REG_BINARY, {}), ERROR_SUCCESS);
    HKEY user = CreateKey(HKEY_CURRENT_USER, TEXT("Settings"));
    ASSERT_EQ(SetValue(user, TEXT("Volume"), REG_DWORD, Dword(7)), ERROR_SUCCESS);
    RegCloseKey(user);
    // The key stays open: shutdown saves regardless.
  }
  ASSERT_TRUE(std::filesystem::exists(dir_ + "/registry.reg"));
  sim::Device dev(Options());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("services\\talvorin"), 0, 0, &key), ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(QueryValue(key, TEXT("Log"), &type), Wide(u"\\HAL_DBGLOG.log"));
  EXPECT_EQ(type, DWORD{REG_SZ});
  EXPECT_EQ(QueryValue(key, TEXT("Odd"), &type), Hex({'A', 0, 'B'}));
  EXPECT_EQ(type, DWORD{REG_SZ});
  EXPECT_EQ(QueryValue(key, TEXT("Short"), &type), Hex({1, 2, 3}));
  EXPECT_EQ(type, DWORD{REG_DWORD});
  EXPECT_EQ(QueryValue(key, nullptr, &type), Bytes{});
  EXPECT_EQ(type, DWORD{REG_BINARY});
  HKEY user = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("Settings"), 0, 0, &user), ERROR_SUCCESS);
  EXPECT_EQ(QueryValue(user, TEXT("Volume"), &type), Dword(7));
  RegCloseKey(user);
  RegCloseKey(key);
}

TEST_F(StateDir, FlushSavesAtOnce) {
  sim::Device dev(Options());
  const std::string path = dir_ + "/registry.reg";
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, TEXT("Services\\Talvorin"));
  ASSERT_EQ(SetValue(key, TEXT("Log"), REG_SZ, Wide(u"\\HAL_DBGLOG.log")), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(path),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Services]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Services\\Talvorin]\n"
            "\"Log\"=\"\\\\HAL_DBGLOG.log\"\n"
            "\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  RegCloseKey(key);
}

TEST_F(StateDir, TheDefaultRegistrySeedsOnlyAFreshDevice) {
  sim::DeviceOptions options = Options();
  options.default_registry =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\Services\\Talvorin]\n"
      "\"Delay\"=dword:00000005\n";
  {
    sim::Device dev(options);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Services\\Talvorin"), 0, 0, &key), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(QueryValue(key, TEXT("Delay"), &type), Dword(5));
    ASSERT_EQ(SetValue(key, TEXT("Delay"), REG_DWORD, Dword(9)), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  sim::Device dev(options);
  DWORD type = 0;
  Bytes data;
  ASSERT_TRUE(dev.registry().GetValue(u"HKLM\\Services\\Talvorin", u"Delay", &type, &data));
  EXPECT_EQ(data, Dword(9)) << "the saved registry wins over the default";
}

TEST_F(StateDir, AMalformedSavedRegistryStopsTheBootWithItsLine) {
  std::ofstream(dir_ + "/registry.reg") << "Windows Registry Editor Version 5.00\n\n[HKLM\\A]\n\"D\"=dword:\n";
  try {
    sim::Device dev(Options());
    FAIL() << "the device booted on a malformed registry";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 4: dword: needs hex digits"), std::string::npos) << e.what();
  }
}

}  // namespace
