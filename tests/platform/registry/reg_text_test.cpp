// The registry as .reg text: the exact export form, a byte-exact round trip of values
// that no "text" form can carry, every import form, encodings, deletions, malformed
// texts rejected by line with nothing applied, and the atomic file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "reg_test_util.h"
#include "registry/registry.h"
#include "trace.h"

namespace {

using regtest::Bytes;
using regtest::Dword;
using regtest::Hex;
using regtest::Wide;

const std::string kHeader = "Windows Registry Editor Version 5.00\n";

class RegText : public ::testing::Test {
 protected:
  void Put(sim::Registry& reg, const char16_t* key, const char16_t* name, DWORD type, const Bytes& data) {
    std::string error;
    ASSERT_TRUE(reg.PutValue(key, name, type, data, &error)) << error;
  }
  void Put(const char16_t* key, const char16_t* name, DWORD type, const Bytes& data) {
    Put(reg_, key, name, type, data);
  }
  // The value's type and bytes, or "missing".
  static std::string Show(const sim::Registry& reg, const char16_t* key, const char16_t* name) {
    DWORD type = 0;
    Bytes data;
    if (!reg.GetValue(key, name, &type, &data)) return "missing";
    std::ostringstream out;
    out << "type " << type << ":";
    for (BYTE b : data) out << ' ' << std::hex << int(b);
    return out.str();
  }
  static std::string Show(DWORD type, const Bytes& data) {
    std::ostringstream out;
    out << "type " << type << ":";
    for (BYTE b : data) out << ' ' << std::hex << int(b);
    return out.str();
  }

  sim::Trace trace_{[] { return uint64_t{0}; }};
  sim::Registry reg_{trace_};
};

TEST_F(RegText, ExportWritesTheEditorsFormDeterministically) {
  Put(u"HKLM\\Services\\Talvorin", u"Log", REG_SZ, Wide(u"\\HAL_DBGLOG.log"));
  Put(u"HKLM\\Services\\Talvorin", u"Delay", REG_DWORD, Dword(30));
  Put(u"HKLM\\Services\\Talvorin", u"", REG_SZ, Wide(u"say \"hi\""));
  Put(u"HKLM\\Services\\Talvorin", u"Bin", REG_BINARY, Hex({1, 0xab}));
  Put(u"HKLM\\Services\\Talvorin", u"Odd", REG_SZ, Hex({'A', 0, 'B'}));
  Put(u"HKLM\\Services\\alpha", u"Path", REG_EXPAND_SZ, Wide(u"%W%"));
  Put(u"HKCU\\Settings", u"Short", REG_DWORD, Hex({1, 2, 3}));
  Put(u"HKCU\\Settings", u"Q", REG_QWORD, Hex({1, 0, 0, 0, 0, 0, 0, 0}));
  Put(u"HKCU\\Settings", u"Lines", REG_SZ, Wide(u"a\nb"));  // the editor's "text" has no line breaks
  EXPECT_EQ(reg_.ExportText(), kHeader +
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\Services]\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\Services\\alpha]\n"
                                   "\"Path\"=hex(2):25,00,57,00,25,00,00,00\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\Services\\Talvorin]\n"
                                   "\"Log\"=\"\\\\HAL_DBGLOG.log\"\n"
                                   "\"Delay\"=dword:0000001e\n"
                                   "@=\"say \\\"hi\\\"\"\n"
                                   "\"Bin\"=hex:01,ab\n"
                                   "\"Odd\"=hex(1):41,00,42\n"
                                   "\n"
                                   "[HKEY_CURRENT_USER\\Settings]\n"
                                   "\"Short\"=hex(4):01,02,03\n"
                                   "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
                                   "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
                                   "\n");
}

TEST_F(RegText, LongHexWrapsWithContinuations) {
  Put(u"HKLM\\W", u"Blob", REG_BINARY, Bytes(200, 0x5a));
  std::istringstream lines(reg_.ExportText());
  std::string line;
  int continued = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    if (!line.empty() && line.back() == '\\') ++continued;
  }
  EXPECT_GE(continued, 2);
  sim::Registry back(trace_);
  std::string error;
  ASSERT_TRUE(back.ImportText(reg_.ExportText(), &error)) << error;
  EXPECT_EQ(Show(back, u"HKLM\\W", u"Blob"), Show(REG_BINARY, Bytes(200, 0x5a)));
}

TEST_F(RegText, RoundTripIsByteExact) {
  struct V {
    const char16_t* name;
    DWORD type;
    Bytes data;
  };
  const std::vector<V> values = {
      {u"Plain", REG_SZ, Wide(u"text with \\ and \" and \t")},
      {u"EmptyText", REG_SZ, Wide(u"")},
      {u"ZeroBytes", REG_SZ, {}},
      {u"OddLength", REG_SZ, Hex({'A', 0, 'B'})},
      {u"Unterminated", REG_SZ, Wide(u"abc", false)},
      {u"EmbeddedNul", REG_SZ, Wide(std::u16string_view(u"a\0b", 3))},
      {u"TwoTerminators", REG_SZ, Wide(std::u16string_view(u"a\0", 2))},
      {u"LineBreak", REG_SZ, Wide(u"one\r\ntwo")},
      {u"LoneSurrogate", REG_SZ, Wide(u"\xD800x")},
      {u"Unicode", REG_SZ, Wide(u"\u00E9\u4E2D\U0001F600")},
      {u"Expand", REG_EXPAND_SZ, Wide(u"%windir%")},
      {u"Multi", REG_MULTI_SZ, Wide(std::u16string_view(u"a\0bc\0", 5))},
      {u"Dword", REG_DWORD, Dword(0xFEEDFACE)},
      {u"ShortDword", REG_DWORD, Hex({1, 2, 3})},
      {u"LongDword", REG_DWORD, Hex({1, 2, 3, 4, 5})},
      {u"BigEndian", REG_DWORD_BIG_ENDIAN, Hex({0, 0, 0, 1})},
      {u"Binary", REG_BINARY, Hex({0, 0xff, 0x10})},
      {u"EmptyBinary", REG_BINARY, {}},
      {u"None", REG_NONE, {}},
      {u"Custom", 0x12345678, Hex({7})},
      {u"", REG_DWORD, Dword(1)},
      {u"@", REG_SZ, Wide(u"not the default")},
      {u"quote\" back\\ name", REG_SZ, Wide(u"x")},
      {u"line\nbreak name", REG_SZ, Wide(u"y")},
      {u"= [x] ; not a comment", REG_SZ, Wide(u"z")},
  };
  const char16_t* keys[] = {u"HKLM\\Services\\Talvorin", u"HKCU\\odd]name\\ spaced ", u"HKCU\\\u00C9t\u00E9"};
  for (const char16_t* key : keys)
    for (const auto& v : values) Put(key, v.name, v.type, v.data);

  const std::string text = reg_.ExportText();
  sim::Registry back(trace_);
  std::string error;
  ASSERT_TRUE(back.ImportText(text, &error)) << error << "\n" << text;
  EXPECT_EQ(back.ExportText(), text);
  for (const char16_t* key : keys)
    for (const auto& v : values)
      EXPECT_EQ(Show(back, key, v.name), Show(v.type, v.data)) << "value " << ::testing::PrintToString(v.name);
}

// ---- import forms

struct ImportCase {
  const char* what;
  std::string body;  // after the header line
  const char16_t* key;
  const char16_t* name;
  DWORD type;
  Bytes data;
};

class ImportForms : public RegText, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportForms, GiveTheValueWritten) {
  const ImportCase& c = GetParam();
  std::string error;
  ASSERT_TRUE(reg_.ImportText(kHeader + c.body, &error)) << error;
  EXPECT_EQ(Show(reg_, c.key, c.name), Show(c.type, c.data));
}

INSTANTIATE_TEST_SUITE_P(
    Reg5, ImportForms,
    ::testing::Values(
        ImportCase{"string", "[HKEY_LOCAL_MACHINE\\A]\n\"S\"=\"x\"\n", u"HKLM\\A", u"S", REG_SZ, Wide(u"x")},
        ImportCase{"abbreviated roots", "[HKCU\\A]\n\"S\"=\"x\"\n", u"HKEY_CURRENT_USER\\A", u"S", REG_SZ, Wide(u"x")},
        ImportCase{"root names ignore case", "[hklm\\A]\n\"S\"=\"x\"\n", u"HKLM\\A", u"S", REG_SZ, Wide(u"x")},
        ImportCase{"default value", "[HKLM\\A]\n@=\"d\"\n", u"HKLM\\A", u"", REG_SZ, Wide(u"d")},
        ImportCase{"escapes", "[HKLM\\A]\n\"S\"=\"a\\\\b\\\"c\"\n", u"HKLM\\A", u"S", REG_SZ, Wide(u"a\\b\"c")},
        ImportCase{"empty string", "[HKLM\\A]\n\"S\"=\"\"\n", u"HKLM\\A", u"S", REG_SZ, Wide(u"")},
        ImportCase{"UTF-8 text", "[HKLM\\A]\n\"S\"=\"\xC3\xA9\xE4\xB8\xAD\"\n", u"HKLM\\A", u"S", REG_SZ,
                   Wide(u"\u00E9\u4E2D")},
        ImportCase{"dword", "[HKLM\\A]\n\"D\"=dword:0000001E\n", u"HKLM\\A", u"D", REG_DWORD, Dword(30)},
        ImportCase{"short dword", "[HKLM\\A]\n\"D\"=dword:1f\n", u"HKLM\\A", u"D", REG_DWORD, Dword(31)},
        ImportCase{"binary", "[HKLM\\A]\n\"B\"=hex:01,FF,7f\n", u"HKLM\\A", u"B", REG_BINARY, Hex({1, 0xff, 0x7f})},
        ImportCase{"empty binary", "[HKLM\\A]\n\"B\"=hex:\n", u"HKLM\\A", u"B", REG_BINARY, {}},
        ImportCase{"expand string", "[HKLM\\A]\n\"E\"=hex(2):25,00,41,00,25,00,00,00\n", u"HKLM\\A", u"E",
                   REG_EXPAND_SZ, Wide(u"%A%")},
        ImportCase{"multi string", "[HKLM\\A]\n\"M\"=hex(7):61,00,00,00,00,00\n", u"HKLM\\A", u"M", REG_MULTI_SZ,
                   Hex({0x61, 0, 0, 0, 0, 0})},
        ImportCase{"any type", "[HKLM\\A]\n\"Q\"=hex(b):01,00,00,00,00,00,00,00\n", u"HKLM\\A", u"Q", REG_QWORD,
                   Hex({1, 0, 0, 0, 0, 0, 0, 0})},
        ImportCase{"type none", "[HKLM\\A]\n\"N\"=hex(0):\n", u"HKLM\\A", u"N", REG_NONE, {}},
        ImportCase{"continued hex", "[HKLM\\A]\n\"B\"=hex:01,02,\\\n  03,\\\n\t04\n", u"HKLM\\A", u"B", REG_BINARY,
                   Hex({1, 2, 3, 4})},
        ImportCase{"continued hex with CRLF", "[HKLM\\A]\r\n\"B\"=hex:01,02,\\\r\n  03\r\n", u"HKLM\\A", u"B",
                   REG_BINARY, Hex({1, 2, 3})},
        ImportCase{"comments, blanks and spaces",
                   "; a note\n\n   \n[HKLM\\A]\n  ; indented note\n\"D\" = dword:00000002 ; two\n\n", u"HKLM\\A", u"D",
                   REG_DWORD, Dword(2)},
        ImportCase{"a comment after hex", "[HKLM\\A]\n\"B\"=hex:01,02 ; bytes\n", u"HKLM\\A", u"B", REG_BINARY,
                   Hex({1, 2})},
        ImportCase{"later sections win", "[HKLM\\A]\n\"S\"=\"one\"\n[HKLM\\a]\n\"s\"=\"two\"\n", u"HKLM\\A", u"S",
                   REG_SZ, Wide(u"two")},
        ImportCase{"escaped line break in a name", "[HKLM\\A]\n\"a\\nb\"=\"x\"\n", u"HKLM\\A", u"a\nb", REG_SZ,
                   Wide(u"x")}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(RegText, ImportDeletesKeysAndValues) {
  Put(u"HKLM\\Gone\\Deep", u"V", REG_DWORD, Dword(1));
  Put(u"HKLM\\Stay", u"Drop", REG_DWORD, Dword(1));
  Put(u"HKLM\\Stay", u"Keep", REG_DWORD, Dword(2));
  std::string error;
  ASSERT_TRUE(reg_.ImportText(kHeader + "[-HKEY_LOCAL_MACHINE\\gone]\n"
                                        "[-HKLM\\NeverThere]\n"
                                        "[HKLM\\Stay]\n"
                                        "\"drop\"=-\n"
                                        "\"NeverThere\"=-\n"
                                        "[HKLM\\Empty]\n",
                              &error))
      << error;
  EXPECT_FALSE(reg_.KeyExists(u"HKLM\\Gone"));
  EXPECT_EQ(Show(reg_, u"HKLM\\Stay", u"Drop"), "missing");
  EXPECT_EQ(Show(reg_, u"HKLM\\Stay", u"Keep"), Show(REG_DWORD, Dword(2)));
  EXPECT_TRUE(reg_.KeyExists(u"HKLM\\Empty")) << "a section alone makes its key";
  EXPECT_EQ(reg_.key_count(), 2u);
}

TEST_F(RegText, ImportReadsUtf8WithOrWithoutBomAndUtf16WithBom) {
  const std::string body = kHeader + "[HKLM\\A]\r\n\"S\"=\"\xC3\xA9t\xC3\xA9\"\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t c :
       std::u16string(u"Windows Registry Editor Version 5.00\r\n[HKLM\\A]\r\n\"S\"=\"\u00E9t\u00E9\"\r\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  for (const std::string& text : {body, "\xEF\xBB\xBF" + body, utf16}) {
    sim::Registry reg(trace_);
    std::string error;
    ASSERT_TRUE(reg.ImportText(text, &error)) << error;
    EXPECT_EQ(Show(reg, u"HKLM\\A", u"S"), Show(REG_SZ, Wide(u"\u00E9t\u00E9")));
  }
}

// The older editor's form is ANSI text: its bytes, strings and string-typed hex data alike,
// are Windows-1252, and land in the registry as UTF-16.
TEST_F(RegText, ImportReadsTheOlderRegedit4FormAsAnsiText) {
  const std::string text =
      "REGEDIT4\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\Caf\xE9]\r\n"
      "\"S\"=\"d\xE9j\xE0 \x80 \\\"q\\\"\"\r\n"
      "\"D\"=dword:0000001e\r\n"
      "\"B\"=hex:01,ab,e9\r\n"
      "\"E\"=hex(2):25,57,49,4e,25,5c,e9,00\r\n"
      "\"M\"=hex(7):61,00,e9,00,00\r\n"
      "@=\"\"\r\n";
  std::string error;
  ASSERT_TRUE(reg_.ImportText(text, &error)) << error;
  EXPECT_EQ(Show(reg_, u"HKLM\\caf\u00C9", u"S"), Show(REG_SZ, Wide(u"d\u00E9j\u00E0 \u20AC \"q\"")));
  EXPECT_EQ(Show(reg_, u"HKLM\\Caf\u00E9", u"D"), Show(REG_DWORD, Dword(30)));
  EXPECT_EQ(Show(reg_, u"HKLM\\Caf\u00E9", u"B"), Show(REG_BINARY, Hex({1, 0xab, 0xe9})));
  EXPECT_EQ(Show(reg_, u"HKLM\\Caf\u00E9", u"E"), Show(REG_EXPAND_SZ, Wide(u"%WIN%\\\u00E9")));
  EXPECT_EQ(Show(reg_, u"HKLM\\Caf\u00E9", u"M"),
            Show(REG_MULTI_SZ, Wide(std::u16string_view(u"a\0\u00E9\0", 4))));
  EXPECT_EQ(Show(reg_, u"HKLM\\Caf\u00E9", u""), Show(REG_SZ, Wide(u"")));
}

TEST_F(RegText, AnEmptyTextImportsNothing) {
  std::string error;
  EXPECT_TRUE(reg_.ImportText("", &error));
  EXPECT_TRUE(reg_.ImportText("\n  \n", &error));
  EXPECT_EQ(reg_.ExportText(), kHeader + "\n");
}

// ---- malformed texts

struct BadCase {
  std::string text;
  int line;
  const char* says;  // a piece of the message
};

class MalformedImports : public RegText, public ::testing::WithParamInterface<BadCase> {};

// Lines 1-4 are valid and would change the registry if anything were applied.
const std::string kGood = kHeader + "[HKLM\\Applied]\n\"X\"=dword:00000001\n[-HKLM\\Existing]\n";

TEST_P(MalformedImports, NameTheirLineAndChangeNothing) {
  Put(u"HKLM\\Existing", u"V", REG_SZ, Wide(u"before"));
  const std::string before = reg_.ExportText();
  size_t events = trace_.events().size();
  std::string error;
  EXPECT_FALSE(reg_.ImportText(GetParam().text, &error));
  EXPECT_EQ(error.rfind("line " + std::to_string(GetParam().line) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
  EXPECT_EQ(reg_.ExportText(), before);
  EXPECT_EQ(trace_.events().size(), events);
}

INSTANTIATE_TEST_SUITE_P(
    Reg5, MalformedImports,
    ::testing::Values(
        BadCase{"REGEDIT\n[HKLM\\A]\n", 1, "Windows Registry Editor Version 5.00\" or \"REGEDIT4"},
        BadCase{"REGEDIT4x\n[HKLM\\A]\n", 1, "Windows Registry Editor Version 5.00"},
        BadCase{"\n\n[HKLM\\A]\n", 3, "Windows Registry Editor Version 5.00"},
        BadCase{kHeader + "\"V\"=\"x\"\n", 2, "before any [key]"},
        BadCase{kGood + "[HKEY_CLASSES_ROOT\\A]\n", 5, "unknown root"},
        BadCase{kGood + "[HKLM\\A\n", 5, "must end with ]"}, BadCase{kGood + "[HKLM\\A\\\\B]\n", 5, "empty name"},
        BadCase{kGood + "[HKLM\\A\\]\n", 5, "ends with a backslash"},
        BadCase{kGood + "[-HKLM]\n", 5, "root key cannot be deleted"},
        BadCase{kGood + "[HKLM\\A]\n\"S\"=\"unterminated\n", 6, "missing closing quote"},
        BadCase{kGood + "[HKLM\\A]\n\"S\"=\"C:\\temp\"\n", 6, "unknown escape"},
        BadCase{kGood + "[HKLM\\A]\n\"S\"=\"x\" junk\n", 6, "unexpected text after the value"},
        BadCase{kGood + "[HKLM\\A]\n\"S\"\n", 6, "expected ="},
        BadCase{kGood + "[HKLM\\A]\n\"S\"=\n", 6, "missing value data"},
        BadCase{kGood + "[HKLM\\A]\n\"S\"=text\n", 6, "unknown value data"},
        BadCase{kGood + "[HKLM\\A]\n\"D\"=dword:123456789\n", 6, "at most 8 hex digits"},
        BadCase{kGood + "[HKLM\\A]\n\"D\"=dword:xyz\n", 6, "needs hex digits"},
        BadCase{kGood + "[HKLM\\A]\n\"B\"=hex:01,,02\n", 6, "comma"},
        BadCase{kGood + "[HKLM\\A]\n\"B\"=hex:01 02\n", 6, "separated by commas"},
        BadCase{kGood + "[HKLM\\A]\n\"B\"=hex:012\n", 6, "at most 2 hex digits"},
        BadCase{kGood + "[HKLM\\A]\n\"B\"=hex:01,zz\n", 6, "unexpected character"},
        BadCase{kGood + "[HKLM\\A]\n\"B\"=hex(q):01\n", 6, "hex(N)"},
        BadCase{kGood + "[HKLM\\A]\n\"B\"=hex;01\n", 6, "expected :"},
        BadCase{kGood + "[HKLM\\A]\n\"B\"=hex:01,\\\n  02,\\\n  zz\n", 8, "unexpected character"},
        BadCase{kGood + "[HKLM\\A]\n\"B\"=hex:01,\\", 6, "ends inside a continued value"},
        BadCase{kGood + "[-HKLM\\A]\n\"S\"=\"x\"\n", 6, "[-key]"},
        BadCase{kGood + "garbage\n", 5, "expected a [key] section"},
        BadCase{kGood + "[HKLM\\A]\n\"" + std::string(256, 'n') + "\"=\"x\"\n", 6, "longer than 255"},
        BadCase{kGood + "[HKLM\\A]\n\"S\"=\"" + std::string(2048, 'x') + "\"\n", 6, "larger than 4096 bytes"},
        BadCase{kGood + "[HKLM\\A]\n\"S\"=\"\xC3(\"\n", 6, "not valid UTF-8"}, BadCase{"\xFE\xFF", 1, "big-endian"}));

TEST_F(RegText, HexDataOverTheLimitIsRefused) {
  std::string bytes;
  for (int i = 0; i < 4097; ++i) bytes += i ? ",00" : "00";
  std::string error;
  EXPECT_FALSE(reg_.ImportText(kHeader + "[HKLM\\A]\n\"B\"=hex:" + bytes + "\n", &error));
  EXPECT_EQ(error, "line 3: value data larger than 4096 bytes");
  EXPECT_FALSE(reg_.KeyExists(u"HKLM\\A"));
}

TEST_F(RegText, TheKeyBoundRefusesWholeCallsAndImports) {
  std::string text = kHeader;
  for (size_t i = 0; i < sim::Registry::kMaxKeys; ++i) text += "[HKLM\\K" + std::to_string(i) + "]\n";
  std::string error;
  ASSERT_TRUE(reg_.ImportText(text, &error)) << error;
  ASSERT_EQ(reg_.key_count(), sim::Registry::kMaxKeys);
  HKEY key = nullptr;
  EXPECT_EQ(reg_.CreateKey(HKEY_LOCAL_MACHINE, u"K0\\New", &key, nullptr), ERROR_OUTOFMEMORY);
  EXPECT_EQ(reg_.OpenKey(HKEY_LOCAL_MACHINE, u"K0", &key), ERROR_SUCCESS) << "existing keys still open";
  EXPECT_EQ(reg_.CloseKey(key), ERROR_SUCCESS);
  EXPECT_FALSE(reg_.ImportText(kHeader + "[HKLM\\K1]\n\"V\"=dword:1\n[HKLM\\Over]\n", &error));
  EXPECT_NE(error.find("65536 keys"), std::string::npos) << error;
  EXPECT_EQ(Show(reg_, u"HKLM\\K1", u"V"), "missing");
  EXPECT_EQ(reg_.DeleteKey(HKEY_LOCAL_MACHINE, u"K0"), ERROR_SUCCESS);
  EXPECT_EQ(reg_.CreateKey(HKEY_LOCAL_MACHINE, u"New", &key, nullptr), ERROR_SUCCESS) << "room again";
}

// ---- files

class RegFiles : public RegText {
 protected:
  void SetUp() override {
    std::string base = std::filesystem::temp_directory_path().string() + "/talvorin-reg-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(RegFiles, SaveThenLoadGivesTheSameRegistry) {
  Put(u"HKLM\\A", u"Odd", REG_SZ, Hex({1, 2, 3}));
  Put(u"HKCU\\B", u"", REG_DWORD, Dword(9));
  const std::string path = dir_ + "/registry.reg";
  std::string error;
  ASSERT_TRUE(reg_.SaveFile(path, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::ifstream in(path, std::ios::binary);
  std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(on_disk, reg_.ExportText());

  sim::Registry back(trace_);
  ASSERT_TRUE(back.LoadFile(path, &error)) << error;
  EXPECT_EQ(back.ExportText(), reg_.ExportText());
}

TEST_F(RegFiles, SaveReplacesTheOldFileWhole) {
  const std::string path = dir_ + "/registry.reg";
  std::ofstream(path) << std::string(100000, 'x');
  Put(u"HKLM\\A", u"V", REG_DWORD, Dword(1));
  std::string error;
  ASSERT_TRUE(reg_.SaveFile(path, &error)) << error;
  EXPECT_EQ(std::filesystem::file_size(path), reg_.ExportText().size());
}

TEST_F(RegFiles, ASymlinkPlantedAtTheTemporaryNameIsNotFollowed) {
  const std::string outside = dir_ + "/outside.txt";
  const std::string path = dir_ + "/state/registry.reg";
  std::filesystem::create_directories(dir_ + "/state");
  std::ofstream(outside) << "not the registry's";
  std::filesystem::create_symlink(outside, path + ".tmp");
  Put(u"HKLM\\A", u"V", REG_DWORD, Dword(1));
  std::string error;
  ASSERT_TRUE(reg_.SaveFile(path, &error)) << error;
  std::ifstream in(outside);
  std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "not the registry's");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  sim::Registry back(trace_);
  ASSERT_TRUE(back.LoadFile(path, &error)) << error;
  EXPECT_EQ(back.ExportText(), reg_.ExportText());
}

TEST_F(RegFiles, FileErrorsNameThePath) {
  std::string error;
  EXPECT_FALSE(reg_.SaveFile(dir_ + "/no/such/dir/registry.reg", &error));
  EXPECT_NE(error.find("/no/such/dir/registry.reg.tmp"), std::string::npos) << error;
  EXPECT_FALSE(reg_.LoadFile(dir_ + "/missing.reg", &error));
  EXPECT_NE(error.find("missing.reg"), std::string::npos) << error;

  const std::string bad = dir_ + "/bad.reg";
  std::ofstream(bad) << kHeader << "[HKLM\\A]\n\"D\"=dword:zz\n";
  EXPECT_FALSE(reg_.LoadFile(bad, &error));
  EXPECT_EQ(error, bad + ": line 3: dword: needs hex digits, as in dword:0000001e");
}

// A saved registry never loads as an empty one: the service would boot without its
// registration and say nothing. Each is refused naming the file and why.
TEST_F(RegFiles, AFileWithNoRegistryInItOrALinkIsRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"empty", "", ": empty (0 bytes), no registry in it"},
      {"blank", "\r\n \n\t\n", ": blank, no registry in it"},
      {"bom only", "\xEF\xBB\xBF\n", ": blank, no registry in it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string state = dir_ + "/" + c.name;
    std::filesystem::create_directories(state);
    const std::string path = state + "/registry.reg";
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::string error;
    EXPECT_FALSE(reg_.LoadFile(path, &error));
    EXPECT_EQ(error, path + c.why);
    EXPECT_FALSE(sim::Registry::CheckSaved(state, &error));
    EXPECT_EQ(error, path + c.why);
  }
  // A link is not followed, even to a good registry.
  const std::string good = dir_ + "/good.reg";
  std::ofstream(good) << kHeader << "[HKLM\\A]\n\"V\"=dword:00000001\n";
  std::filesystem::create_directories(dir_ + "/linked");
  std::filesystem::create_symlink(good, dir_ + "/linked/registry.reg");
  std::string error;
  EXPECT_FALSE(sim::Registry::CheckSaved(dir_ + "/linked", &error));
  EXPECT_EQ(error, dir_ + "/linked/registry.reg: a symbolic link, which is never followed");
  // None saved is a fresh device; a good one loads.
  std::filesystem::create_directories(dir_ + "/fresh");
  EXPECT_TRUE(sim::Registry::CheckSaved(dir_ + "/fresh", &error)) << error;
  std::filesystem::copy_file(good, dir_ + "/fresh/registry.reg");
  EXPECT_TRUE(sim::Registry::CheckSaved(dir_ + "/fresh", &error)) << error;
}

TEST_F(RegFiles, PersistWritesOnlyWhenAPathIsSet) {
  std::string error;
  EXPECT_TRUE(reg_.Persist(&error));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  reg_.SetPersistPath(dir_ + "/registry.reg");
  Put(u"HKLM\\A", u"V", REG_DWORD, Dword(1));
  EXPECT_TRUE(reg_.Persist(&error)) << error;
  EXPECT_EQ(reg_.Flush(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/registry.reg"));
  reg_.SetPersistPath(dir_ + "/missing/registry.reg");
  EXPECT_EQ(reg_.Flush(HKEY_LOCAL_MACHINE), ERROR_CANTWRITE);
}

TEST_F(RegText, ExportKeyShowsOneTree) {
  Put(u"HKLM\\Services\\Talvorin", u"Delay", REG_DWORD, Dword(5));
  Put(u"HKLM\\Services\\Talvorin\\Sub", u"S", REG_SZ, Wide(u"x"));
  Put(u"HKLM\\Other", u"S", REG_SZ, Wide(u"y"));
  EXPECT_EQ(reg_.ExportKey(u"hklm\\services\\talvorin"),
            "[HKEY_LOCAL_MACHINE\\Services\\Talvorin]\n"
            "\"Delay\"=dword:00000005\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Services\\Talvorin\\Sub]\n"
            "\"S\"=\"x\"\n"
            "\n");
  EXPECT_EQ(reg_.ExportKey(u"HKLM\\Nope"), "");
}

}  // namespace
