// The phone's identity values: kept exactly in the registry and its file, shown only
// redacted in the trace (text and JSON) and in the export meant for people.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "reg_test_util.h"
#include "registry/registry.h"
#include "secret.h"
#include "trace.h"
#include "util/utf.h"

namespace {

using regtest::Bytes;
using regtest::Dword;
using regtest::Hex;
using regtest::Wide;

constexpr char16_t kNvItem[] = u"Software\\VYX\\NV_Item";

class RegSecret : public ::testing::Test {
 protected:
  // As the service writes them: RegCreateKeyExW, RegSetValueExW, RegFlushKey.
  void Write(const char16_t* sub_key, const char16_t* name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    ASSERT_EQ(reg_.CreateKey(HKEY_LOCAL_MACHINE, sub_key, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(reg_.SetValue(key, name, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    ASSERT_EQ(reg_.Flush(key), ERROR_SUCCESS);
    ASSERT_EQ(reg_.CloseKey(key), ERROR_SUCCESS);
  }
  std::string TraceText() const { return trace_.Text() + trace_.Json(); }
  std::string LastSetData() const { return *trace_.Find("registry", "value.set").back()->Field("data"); }

  sim::Trace trace_{[] { return uint64_t{0}; }};
  sim::Registry reg_{trace_};
};

TEST_F(RegSecret, EveryValueOfTheIdentityKeyIsKeptExactlyButTracedAndShownOnlyRedacted) {
  struct Case {
    const char16_t* sub_key;
    const char16_t* name;
    DWORD type;
    Bytes data;
    std::string clear;  // how the value would read in clear
  };
  const Case cases[] = {
      {kNvItem, u"ESN", REG_SZ, Wide(u"8F3A21C0"), "8F3A21C0"},
      {kNvItem, u"A-KEY_With_Checksum", REG_SZ, Wide(u"12345678901234567890123456"), "12345678901234567890123456"},
      {kNvItem, u"Spare", REG_BINARY, Hex({0xde, 0xad, 0xbe, 0xef}), "de ad be ef"},
      {kNvItem, u"Count", REG_DWORD, Dword(0x5a5a5a5a), "5a5a5a5a"},
      {u"software\\vyx\\nv_item\\Below", u"", REG_EXPAND_SZ, Wide(u"%DEEPKEY%"), "DEEPKEY"},
  };
  std::string error;
  std::string dir = std::filesystem::temp_directory_path().string() + "/talvorin-secret-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  reg_.SetPersistPath(dir + "/registry.reg");
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::ToUtf8(c.name));
    Write(c.sub_key, c.name, c.type, c.data);
    const std::string shown = sim::RedactedValue(c.type, c.data.data(), c.data.size());
    EXPECT_EQ(LastSetData(), shown);
    EXPECT_NE(trace_.events().back().text.find("= " + sim::Registry::TypeName(c.type) + " " + shown),
              std::string::npos)
        << trace_.events().back().text;
    EXPECT_EQ(TraceText().find(c.clear), std::string::npos);

    DWORD type = 0;
    Bytes data;
    ASSERT_TRUE(reg_.GetValue(std::u16string(u"HKLM\\") + c.sub_key, c.name, &type, &data));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);

    const std::string redacted = reg_.ExportText(sim::Secrets::kRedacted);
    EXPECT_EQ(redacted.find(c.clear), std::string::npos);
    EXPECT_NE(redacted.find(shown), std::string::npos);
    EXPECT_NE(reg_.ExportKey(u"HKLM\\Software\\VYX", sim::Secrets::kRedacted).find(shown), std::string::npos);
  }
  // The device's own storage keeps them, so that they read back exactly at the next boot.
  std::ifstream in(dir + "/registry.reg", std::ios::binary);
  const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(on_disk, reg_.ExportText());
  EXPECT_NE(on_disk.find("\"ESN\"=\"8F3A21C0\""), std::string::npos);
  sim::Registry back(trace_);
  ASSERT_TRUE(back.LoadFile(dir + "/registry.reg", &error)) << error;
  EXPECT_EQ(back.ExportText(), reg_.ExportText());
  std::filesystem::remove_all(dir);
}

TEST_F(RegSecret, OtherValuesAreShownAsEver) {
  const char16_t* const keys[] = {u"Software\\VYX", u"Software\\VYX\\NV_Items", u"Software\\NV_Item",
                                  u"Services\\Talvorin"};
  for (const char16_t* key : keys) {
    SCOPED_TRACE(sim::ToUtf8(key));
    Write(key, u"ESN", REG_SZ, Wide(u"8F3A21C0"));
    EXPECT_EQ(LastSetData(), "8F3A21C0");
    EXPECT_NE(reg_.ExportText(sim::Secrets::kRedacted).find("\"ESN\"=\"8F3A21C0\""), std::string::npos);
  }
  std::string error;
  ASSERT_TRUE(reg_.PutValue(u"HKCU\\Software\\VYX\\NV_Item", u"ESN", REG_SZ, Wide(u"user"), &error)) << error;
  EXPECT_EQ(LastSetData(), "user");
  EXPECT_EQ(TraceText().find("<secret"), std::string::npos);
}

TEST_F(RegSecret, TheRedactedFormTellsTwoSecretsApartAndIgnoresAStringsTerminator) {
  auto form = [](DWORD type, const Bytes& data) { return sim::RedactedValue(type, data.data(), data.size()); };
  // The length and three hex digits of digest.
  EXPECT_EQ(form(REG_SZ, Wide(u"8F3A21C0")).substr(0, 18), "<secret 16 bytes #");
  EXPECT_EQ(form(REG_SZ, Wide(u"8F3A21C0")).size(), 22u);
  EXPECT_NE(form(REG_SZ, Wide(u"8F3A21C0")), form(REG_SZ, Wide(u"8F3A21C1")));
  EXPECT_NE(form(REG_SZ, Wide(u"8F3A21C0")), form(REG_SZ, Wide(u"0C12A3F8")));
  EXPECT_EQ(form(REG_SZ, Wide(u"8F3A21C0")), form(REG_SZ, Wide(u"8F3A21C0", false)));
  EXPECT_EQ(form(REG_BINARY, Hex({1, 0, 0})).substr(0, 17), "<secret 3 bytes #");  // only strings lose NULs
  EXPECT_EQ(sim::Redacted(nullptr, 0).substr(0, 17), "<secret 0 bytes #");
  EXPECT_EQ(sim::Redacted(Hex({7}).data(), 1).substr(0, 16), "<secret 1 byte #");
}

TEST(SecretPolicy, SecretPlacesAreFoundInEitherRootSpellingAndAnyCase) {
  struct Case {
    const char16_t* path;
    bool secret;
  };
  const Case cases[] = {
      {u"HKLM\\Software\\VYX\\NV_Item", true},
      {u"HKLM\\Software\\Kestrane", true},  // its ESN only
      {u"HKLM\\Software\\Kestrane\\Below", false},
      {u"HKEY_LOCAL_MACHINE\\software\\vyx\\nv_item", true},
      {u"HKLM\\Software\\VYX\\NV_Item\\Deeper\\Still", true},
      {u"HKLM\\Software\\VYX", false},
      {u"HKLM\\Software\\VYX\\NV_Item2", false},
      {u"HKCU\\Software\\VYX\\NV_Item", false},
      {u"HKLM\\Software\\VYX\\NV_Item\\", false},  // no key path at all
      {u"NV_Item", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::IsSecretValue(c.path, u"ESN"), c.secret) << sim::ToUtf8(c.path);
  EXPECT_TRUE(sim::IsSecretValue(u"HKLM\\Software\\VYX\\NV_Item", u"Anything"));
  EXPECT_TRUE(sim::IsSecretValue(u"HKLM\\Software\\Kestrane", u"esn"));
  EXPECT_FALSE(sim::IsSecretValue(u"HKLM\\Software\\Kestrane", u"Status"));
  EXPECT_TRUE(sim::IsSecretReply(3046));
  EXPECT_FALSE(sim::IsSecretReply(3045));
}

}  // namespace
