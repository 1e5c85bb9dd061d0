// The shared helpers: the registry key's typed reads and owned text.
#include <string>
#include <utility>

#include "errorobj.h"
#include "module_fixture.h"
#include "regkey.h"
#include "resource.h"
#include "service_fixture.h"
#include "text.h"

namespace common_test {
namespace {

using svctest::Utf16Bytes;

// Relative to HKEY_LOCAL_MACHINE, which is where Stored looks for it.
const char16_t kKey[] = u"Services\\Helper";

// UTF-16 bytes followed by one two-byte terminator: u"abc" gives 8 bytes. Utf16Bytes alone adds no
// terminator, which the malformed cases rely on.
std::string Terminated(std::u16string_view text) { return Utf16Bytes(text) + std::string(2, '\0'); }
// The four bytes of the number as they lie in memory, the form in which a REG_DWORD is stored.
std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

class RegKey : public svctest::DeviceTest {
 protected:
  // Stores exactly these bytes under this type without going through CRegKey, so a test can set up
  // values that the class itself would not write.
  void Put(DWORD type, const std::string& bytes) { SetValue(kKey, u"V", type, bytes); }
  CRegKey key_;
};

// The buffer holds MAX_PATH, 260, characters with the terminator: 259 + 1 fits and 260 + 1 does
// not. Text after the first terminator is dropped, so "ab" followed by "cd" reads as "ab" with
// length 2.
TEST_F(RegKey, AStringIsReadOnlyWhenItIsTextOfEvenLengthTerminatedInsideItsData) {
  struct Case {
    const char* what;
    DWORD type;
    std::string bytes;
    bool read;
    std::u16string text;
  } cases[] = {
      {"REG_SZ", REG_SZ, Terminated(u"abc"), true, u"abc"},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, Terminated(u"\\%x%"), true, u"\\%x%"},
      {"empty with its terminator", REG_SZ, Terminated(u""), true, u""},
      {"stops at the first terminator", REG_SZ, Terminated(u"ab") + Terminated(u"cd"), true, u"ab"},
      {"259 characters", REG_SZ, Terminated(std::u16string(259, u'p')), true, std::u16string(259, u'p')},
      {"260 characters: too long for the buffer", REG_SZ, Terminated(std::u16string(260, u'p')), false, u""},
      {"no terminator", REG_SZ, Utf16Bytes(u"abc"), false, u""},
      {"no bytes", REG_SZ, "", false, u""},
      {"odd length", REG_SZ, Terminated(u"abc") + "x", false, u""},
      {"REG_BINARY", REG_BINARY, Terminated(u"abc"), false, u""},
      {"REG_MULTI_SZ", REG_MULTI_SZ, Terminated(u"abc") + std::string(2, '\0'), false, u""},
      {"REG_DWORD", REG_DWORD, Dword(0x00410041), false, u""},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same value. The write comes before Open because Open does not
    // create a missing key.
    Put(c.type, c.bytes);
    ASSERT_EQ(key_.Open(kKey), ERROR_SUCCESS);
    WCHAR value[MAX_PATH];
    // Old content in the buffer shows that a refused read empties it and does not leave the caller
    // with stale text.
    lstrcpyW(value, u"junk");
    DWORD length = 12345;
    EXPECT_EQ(key_.QueryString(u"V", value, ARRAYSIZE(value), &length), c.read ? TRUE : FALSE) << c.what;
    EXPECT_EQ(std::u16string(value), c.text) << c.what;
    if (c.read) {
      // The length counts characters without the terminator, and is checked only for a read that
      // succeeds.
      EXPECT_EQ(length, c.text.size()) << c.what;
    }
  }
}

// Type and size must both fit: REG_BINARY of four bytes is refused, and so is a REG_DWORD of two
// or eight.
TEST_F(RegKey, ADwordIsReadOnlyAsFourBytesOfRegDword) {
  struct Case {
    const char* what;
    DWORD type;
    std::string bytes;
    bool read;
  } cases[] = {
      {"REG_DWORD", REG_DWORD, Dword(0x12345678), true},
      {"two bytes", REG_DWORD, "\x01\x02", false},
      {"eight bytes", REG_DWORD, Dword(1) + Dword(2), false},
      {"REG_BINARY of four bytes", REG_BINARY, Dword(1), false},
      {"REG_SZ", REG_SZ, Terminated(u"1"), false},
  };
  for (const Case& c : cases) {
    Put(c.type, c.bytes);
    ASSERT_EQ(key_.Open(kKey), ERROR_SUCCESS);
    // A pattern no case stores. Unlike a string buffer, the number is left as it was when the read
    // fails, so a caller can put its default there first.
    DWORD value = 0xCCCCCCCC;
    EXPECT_EQ(key_.QueryDword(u"V", &value), c.read ? TRUE : FALSE) << c.what;
    EXPECT_EQ(value, c.read ? 0x12345678u : 0xCCCCCCCCu) << c.what;
  }
}

TEST_F(RegKey, AMissingKeyOrValueReadsAsAbsent) {
  // The registry's own error code is returned, and the reads that follow are made with no key
  // held.
  EXPECT_EQ(key_.Open(u"Services\\Nobody"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key_.IsOpen());
  WCHAR value[8];
  DWORD number = 7;
  EXPECT_FALSE(key_.QueryString(u"V", value, ARRAYSIZE(value)));
  EXPECT_FALSE(key_.QueryDword(u"V", &number));
  EXPECT_EQ(number, 7u);

  // From here the key exists but the value asked for does not, which must read the same as a
  // missing key.
  Put(REG_DWORD, Dword(1));
  ASSERT_EQ(key_.Open(kKey), ERROR_SUCCESS);
  EXPECT_FALSE(key_.QueryDword(u"Other", &number));
  EXPECT_FALSE(key_.QueryString(u"Other", value, ARRAYSIZE(value)));
  // The buffer was never initialised, so the empty text was put there by the failed read.
  EXPECT_EQ(std::u16string(value), u"");
}

TEST_F(RegKey, OpeningAgainLetsGoOfTheKeyHeldBefore) {
  Put(REG_DWORD, Dword(1));
  // Both keys have a value V, 1 in the first and 2 in this one, so the number read tells which key
  // is held.
  SetDword(u"V", 2, u"Services\\Other");
  ASSERT_EQ(key_.Open(kKey), ERROR_SUCCESS);
  ASSERT_EQ(key_.Open(u"Services\\Other"), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_TRUE(key_.QueryDword(u"V", &value));
  EXPECT_EQ(value, 2u);
  // A failed open leaves no key held either.
  EXPECT_NE(key_.Open(u"Services\\Nobody"), ERROR_SUCCESS);
  // Had the failed open kept the earlier key, this would still read 2.
  EXPECT_FALSE(key_.QueryDword(u"V", &value));
}

// The stored type and bytes of a value, as another component reading it would see them.
std::pair<DWORD, std::string> Stored(const char16_t* key, const char16_t* name) {
  HKEY h = nullptr;
  // Uses the registry calls directly, so that what CRegKey wrote is not judged by CRegKey's own
  // reading. On failure the text names the reason in place of bytes.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return {REG_NONE, "no key"};
  BYTE data[256];
  DWORD type = REG_NONE, size = sizeof data;
  const LONG result = RegQueryValueExW(h, name, nullptr, &type, data, &size);
  // Closed before the result is looked at, so that neither return below leaks the handle.
  RegCloseKey(h);
  if (result != ERROR_SUCCESS) return {REG_NONE, "no value"};
  // The size is that of the stored data, terminator included. A value over 256 bytes would not fit
  // and would come back as "no value".
  return {type, std::string(reinterpret_cast<const char*>(data), size)};
}

TEST_F(RegKey, CreateMakesAMissingKeyAndSetStringStoresTheTextWithItsTerminator) {
  const char16_t kNew[] = u"Software\\State\\Fresh";
  ASSERT_EQ(key_.Create(kNew), ERROR_SUCCESS);
  EXPECT_EQ(key_.SetString(u"S", u"67"), ERROR_SUCCESS);
  EXPECT_EQ(Stored(kNew, u"S"), std::make_pair(DWORD{REG_SZ}, Terminated(u"67")));
  // An empty text is stored as its two-byte terminator, not as no bytes, because QueryString
  // refuses a value without a terminator.
  EXPECT_EQ(key_.SetString(u"E", u""), ERROR_SUCCESS);
  EXPECT_EQ(Stored(kNew, u"E"), std::make_pair(DWORD{REG_SZ}, Terminated(u"")));
  EXPECT_EQ(key_.Flush(), ERROR_SUCCESS);

  // Creating a key that is there opens it with what it holds.
  CRegKey again;
  ASSERT_EQ(again.Create(kNew), ERROR_SUCCESS);
  WCHAR value[8];
  EXPECT_TRUE(again.QueryString(u"S", value, ARRAYSIZE(value)));
  EXPECT_EQ(std::u16string(value), u"67");
}

// A null text is raised as a CError, while a missing key is reported through the return value.
// Callers have to be ready for both.
TEST_F(RegKey, SettingAMissingTextRaisesEFailAndWritesNothing) {
  ASSERT_EQ(key_.Create(kKey), ERROR_SUCCESS);
  try {
    key_.SetString(u"V", nullptr);
    // Reached only if the call above returned, which would otherwise let the test pass without
    // checking the error.
    ADD_FAILURE() << "no error raised";
  } catch (const CError& e) {
    EXPECT_EQ(e.Error(), E_FAIL);
  }
  // "no value" and not "no key": the key made above is there, and only the value is missing.
  EXPECT_EQ(Stored(kKey, u"V").second, "no value");

  key_.Close();
  EXPECT_NE(key_.SetString(u"V", u"x"), ERROR_SUCCESS) << "no key held";
  EXPECT_NE(key_.Flush(), ERROR_SUCCESS);
  EXPECT_EQ(Stored(kKey, u"V").second, "no value");
}

class Text : public svctest::DeviceTest {};

TEST_F(Text, AssignmentCopiesTheCharacters) {
  WCHAR source[] = u"Talvorin";
  CText a(source);
  // Changing the source afterwards shows that the text holds its own characters.
  source[0] = u'X';
  EXPECT_EQ(std::u16string(a), u"Talvorin");

  CText b;
  b = a;
  // Different addresses: the two texts share no buffer, so the change to a below cannot reach b.
  EXPECT_NE(static_cast<LPCWSTR>(a), static_cast<LPCWSTR>(b));
  EXPECT_EQ(std::u16string(b), u"Talvorin");
  a = u"other";
  EXPECT_EQ(std::u16string(b), u"Talvorin");
  EXPECT_EQ(b.Length(), 8u);

  CText c(b);
  EXPECT_NE(static_cast<LPCWSTR>(b), static_cast<LPCWSTR>(c));
  EXPECT_EQ(std::u16string(c), u"Talvorin");
}

TEST_F(Text, AssigningItselfOrItsOwnCharactersKeepsTheText) {
  CText a(u"same");
  CText& alias = a;
  // The same object on both sides: releasing the old characters before copying would lose the
  // text.
  a = alias;
  EXPECT_EQ(std::u16string(a), u"same");
  // The source points into the text's own buffer, so it must be copied before that buffer is let
  // go.
  a = static_cast<LPCWSTR>(a) + 1;
  EXPECT_EQ(std::u16string(a), u"ame");
}

// IsEmpty is true for both a null text and u"", and only IsNull tells them apart. Assignment
// carries the difference over, in both directions.
TEST_F(Text, NullIsNoTextAndDiffersFromEmpty) {
  CText none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(static_cast<LPCWSTR>(none), nullptr);
  EXPECT_EQ(none.Length(), 0u);

  CText empty(u"");
  EXPECT_FALSE(empty.IsNull());
  EXPECT_TRUE(empty.IsEmpty());
  none = empty;
  EXPECT_FALSE(none.IsNull());
  empty = static_cast<LPCWSTR>(nullptr);
  EXPECT_TRUE(empty.IsNull());
}

TEST_F(Text, AppendAddsAtTheEndAndANullTextBecomesTheString) {
  CText none;
  // Appending null to a null text leaves it null; it does not turn into an empty one.
  none.Append(nullptr);
  EXPECT_TRUE(none.IsNull());
  none.Append(u"HAL_");
  EXPECT_EQ(std::u16string(none), u"HAL_");
  const LPCWSTR before = none;
  none.Append(u"CServiceWnd::").Append(u"");
  // The append moved the text to another buffer, so a pointer taken earlier must not be used after
  // it.
  EXPECT_NE(static_cast<LPCWSTR>(none), before);
  EXPECT_EQ(std::u16string(none), u"HAL_CServiceWnd::");
  // 4 characters of "HAL_" and 13 of "CServiceWnd::"; the empty string added nothing.
  EXPECT_EQ(none.Length(), 17u);
  // Its own characters, which the append lets go of.
  none.Append(static_cast<LPCWSTR>(none) + 4);
  EXPECT_EQ(std::u16string(none), u"HAL_CServiceWnd::CServiceWnd::");
}

class TextFromModule : public svctest::ModuleTest {};

TEST_F(TextFromModule, LoadTakesTheStringFromTheModulesTableAndAMissingOneIsEmpty) {
  Load();
  // Starts with some text, so that the load is seen to replace it and not add to it.
  CText text(u"before");
  EXPECT_TRUE(text.Load(svc_.module, IDS_SMSRETRY_PROMPT_RETRY));
  EXPECT_EQ(std::u16string(text), u"Message failed would you like to retry ?");
  EXPECT_EQ(text.Length(), 40u);

  // An empty entry and one the table lacks are both an empty text, not a null one.
  for (UINT id : {UINT{IDS_SMSRETRY_PLAIN}, UINT{9999}}) {
    CText missing(u"before");
    // FALSE does not mean that the text is unchanged: the old one is gone and an empty one stands
    // in its place.
    EXPECT_FALSE(missing.Load(svc_.module, id)) << id;
    EXPECT_FALSE(missing.IsNull()) << id;
    EXPECT_EQ(std::u16string(missing), u"") << id;
  }
}

}  // namespace
}  // namespace common_test
