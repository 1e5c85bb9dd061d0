// The registry's handle-level calls, which carry the platform functions' semantics:
// query buffer rules, exact bytes, case-insensitive names, enumeration order and
// buffers, handles to deleted keys, unknown handles, limits, and the trace of writes.
// No device is needed: reg_api.cpp only forwards to these (see reg_api_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "reg_test_util.h"
#include "registry/registry.h"
#include "trace.h"

namespace {

using regtest::Bytes;
using regtest::Dword;
using regtest::Hex;
using regtest::Wide;

class RegistryCalls : public ::testing::Test {
 protected:
  HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(reg_.CreateKey(root, path, &key, disposition), ERROR_SUCCESS);
    return key;
  }
  LONG Set(HKEY key, const char16_t* name, DWORD type, const Bytes& data) {
    return reg_.SetValue(key, name, type, data.data(), static_cast<DWORD>(data.size()));
  }
  Bytes Get(HKEY key, const char16_t* name, DWORD* type = nullptr) {
    BYTE buf[Registry::kMaxDataBytes];
    DWORD cb = sizeof buf;
    EXPECT_EQ(reg_.QueryValue(key, name, type, buf, &cb), ERROR_SUCCESS);
    return Bytes(buf, buf + cb);
  }
  std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> out;
    WCHAR name[300];
    for (DWORD i = 0;; ++i) {
      DWORD cch = 300;
      LONG rc = reg_.EnumKey(key, i, name, &cch, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      out.emplace_back(name, cch);
    }
    return out;
  }
  std::vector<std::u16string> ValueNames(HKEY key) {
    std::vector<std::u16string> out;
    WCHAR name[300];
    for (DWORD i = 0;; ++i) {
      DWORD cch = 300;
      LONG rc = reg_.EnumValue(key, i, name, &cch, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      out.emplace_back(name, cch);
    }
    return out;
  }

  using Registry = sim::Registry;
  sim::Trace trace_{[] { return uint64_t{0}; }};
  Registry reg_{trace_};
};

// ---- RegQueryValueExW

struct QueryCase {
  const char* what;
  const char16_t* name;
  bool with_buffer;  // lpData non-NULL
  bool with_size;    // lpcbData non-NULL
  DWORD cb_in;
  LONG rc;
  DWORD cb_out;  // when with_size
  Bytes data;    // what the buffer holds after success
};

class QueryEdges : public RegistryCalls, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryEdges, FollowTheBufferRules) {
  const QueryCase& c = GetParam();
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Q");
  ASSERT_EQ(Set(key, u"Text", REG_SZ, Wide(u"abc")), ERROR_SUCCESS);       // 8 bytes
  ASSERT_EQ(Set(key, u"Odd", REG_SZ, Hex({'A', 0, 'B'})), ERROR_SUCCESS);  // 3 bytes
  ASSERT_EQ(Set(key, u"Bare", REG_SZ, Wide(u"ab", false)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"Short", REG_DWORD, Hex({1, 2, 3})), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"Empty", REG_BINARY, {}), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, nullptr, REG_SZ, Wide(u"d")), ERROR_SUCCESS);

  BYTE buf[64];
  std::memset(buf, 0xEE, sizeof buf);
  DWORD cb = c.cb_in;
  DWORD type = 0xDEAD;
  LONG rc = reg_.QueryValue(key, c.name, &type, c.with_buffer ? buf : nullptr, c.with_size ? &cb : nullptr);
  EXPECT_EQ(rc, c.rc);
  if (c.with_size) {
    EXPECT_EQ(cb, c.cb_out);
  }
  if (rc == ERROR_SUCCESS && c.with_buffer) {
    EXPECT_EQ(Bytes(buf, buf + cb), c.data);
    EXPECT_EQ(buf[cb], 0xEE) << "nothing written past the value's own bytes (no terminator added)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    RegQueryValueExW, QueryEdges,
    ::testing::Values(
        QueryCase{"size only", u"Text", false, true, 0, ERROR_SUCCESS, 8, {}},
        QueryCase{"size only ignores the size passed in", u"Text", false, true, 1, ERROR_SUCCESS, 8, {}},
        QueryCase{"exact buffer", u"Text", true, true, 8, ERROR_SUCCESS, 8, Wide(u"abc")},
        QueryCase{"larger buffer gives the value's size", u"Text", true, true, 64, ERROR_SUCCESS, 8, Wide(u"abc")},
        QueryCase{"one byte short", u"Text", true, true, 7, ERROR_MORE_DATA, 8, {}},
        QueryCase{"zero-sized buffer", u"Text", true, true, 0, ERROR_MORE_DATA, 8, {}},
        QueryCase{"buffer without a size", u"Text", true, false, 0, ERROR_INVALID_PARAMETER, 0, {}},
        QueryCase{"buffer without a size, missing value", u"Nope", true, false, 0, ERROR_INVALID_PARAMETER, 0, {}},
        QueryCase{"neither buffer nor size: existence", u"Text", false, false, 0, ERROR_SUCCESS, 0, {}},
        QueryCase{"missing value", u"Nope", true, true, 64, ERROR_FILE_NOT_FOUND, 64, {}},
        QueryCase{"missing value, size only", u"Nope", false, true, 5, ERROR_FILE_NOT_FOUND, 5, {}},
        QueryCase{"odd length kept", u"Odd", true, true, 64, ERROR_SUCCESS, 3, Hex({'A', 0, 'B'})},
        QueryCase{"odd length, too small", u"Odd", true, true, 2, ERROR_MORE_DATA, 3, {}},
        QueryCase{"no terminator kept", u"Bare", true, true, 64, ERROR_SUCCESS, 4, Wide(u"ab", false)},
        QueryCase{"a 3-byte REG_DWORD stays 3 bytes", u"Short", true, true, 4, ERROR_SUCCESS, 3, Hex({1, 2, 3})},
        QueryCase{"empty value", u"Empty", true, true, 0, ERROR_SUCCESS, 0, {}},
        QueryCase{"NULL name is the default value", nullptr, true, true, 64, ERROR_SUCCESS, 4, Wide(u"d")},
        QueryCase{"empty name is the default value", u"", true, true, 64, ERROR_SUCCESS, 4, Wide(u"d")},
        QueryCase{"names ignore case", u"tEXT", true, true, 64, ERROR_SUCCESS, 8, Wide(u"abc")}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(RegistryCalls, QueryReportsTheTypeAsStored) {
  HKEY key = Create(HKEY_CURRENT_USER, u"T");
  ASSERT_EQ(Set(key, u"Big", REG_DWORD_BIG_ENDIAN, Hex({0, 0, 0, 1})), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"Custom", 0x1234, Hex({9})), ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(Get(key, u"Big", &type), Hex({0, 0, 0, 1}));
  EXPECT_EQ(type, DWORD{REG_DWORD_BIG_ENDIAN});
  EXPECT_EQ(Get(key, u"Custom", &type), Hex({9}));
  EXPECT_EQ(type, 0x1234u);
  type = 0;
  EXPECT_EQ(reg_.QueryValue(key, u"Custom", &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, 0x1234u);
}

TEST_F(RegistryCalls, SettingAValueAgainReplacesTypeAndBytes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"R");
  ASSERT_EQ(Set(key, u"V", REG_SZ, Wide(u"a long text")), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"v", REG_DWORD, Dword(7)), ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(Get(key, u"V", &type), Dword(7));
  EXPECT_EQ(type, DWORD{REG_DWORD});
  EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"V"}) << "the first name's case is kept";
}

TEST_F(RegistryCalls, SetValueLimits) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"L");
  EXPECT_EQ(Set(key, u"Max", REG_BINARY, Bytes(4096, 1)), ERROR_SUCCESS);
  EXPECT_EQ(Set(key, u"Over", REG_BINARY, Bytes(4097, 1)), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.SetValue(key, u"NoData", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.SetValue(key, u"NoDataEmpty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  std::u16string name255(255, u'n'), name256(256, u'n');
  EXPECT_EQ(Set(key, name255.c_str(), REG_BINARY, Hex({1})), ERROR_SUCCESS);
  EXPECT_EQ(Set(key, name256.c_str(), REG_BINARY, Hex({1})), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.QueryValue(key, u"Over", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryCalls, DeleteValue) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"D");
  ASSERT_EQ(Set(key, u"Gone", REG_DWORD, Dword(1)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, nullptr, REG_DWORD, Dword(2)), ERROR_SUCCESS);
  EXPECT_EQ(reg_.DeleteValue(key, u"GONE"), ERROR_SUCCESS);
  EXPECT_EQ(reg_.DeleteValue(key, u"Gone"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg_.DeleteValue(key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(reg_.QueryValue(key, u"", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

// ---- keys: paths, case, creation

TEST_F(RegistryCalls, KeysIgnoreCaseAndKeepTheCaseTheyWereCreatedWith) {
  DWORD disposition = 0;
  HKEY a = Create(HKEY_LOCAL_MACHINE, u"Services\\Talvorin", &disposition);
  EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
  HKEY b = Create(HKEY_LOCAL_MACHINE, u"SERVICES\\talvorin", &disposition);
  EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
  ASSERT_EQ(Set(a, u"LogFile", REG_SZ, Wide(u"x")), ERROR_SUCCESS);
  EXPECT_EQ(Get(b, u"LOGFILE"), Wide(u"x"));
  // Latin-1 letters fold too, as the platform's names do.
  HKEY c = Create(HKEY_LOCAL_MACHINE, u"Services\\\u00C9cran");
  HKEY d = nullptr;
  EXPECT_EQ(reg_.OpenKey(HKEY_LOCAL_MACHINE, u"services\\\u00E9CRAN", &d), ERROR_SUCCESS);
  ASSERT_EQ(Set(c, u"\u00C0", REG_DWORD, Dword(1)), ERROR_SUCCESS);
  EXPECT_EQ(Get(d, u"\u00E0"), Dword(1));
  HKEY services = nullptr;
  ASSERT_EQ(reg_.OpenKey(HKEY_LOCAL_MACHINE, u"services", &services), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(services), (std::vector<std::u16string>{u"Talvorin", u"\u00C9cran"}));
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"Services"});
}

TEST_F(RegistryCalls, CreateMakesEveryMissingKeyOnThePath) {
  HKEY deep = Create(HKEY_CURRENT_USER, u"A\\B\\C");
  ASSERT_EQ(Set(deep, u"V", REG_DWORD, Dword(3)), ERROR_SUCCESS);
  HKEY b = nullptr;
  ASSERT_EQ(reg_.OpenKey(HKEY_CURRENT_USER, u"A\\B", &b), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(b), std::vector<std::u16string>{u"C"});
  EXPECT_EQ(reg_.key_count(), 3u);
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(reg_.OpenKey(HKEY_LOCAL_MACHINE, u"A", &missing), ERROR_FILE_NOT_FOUND) << "the roots are separate";
  EXPECT_EQ(missing, nullptr);
}

TEST_F(RegistryCalls, NullOrEmptySubkeyOpensTheSameKeyAgain) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Same");
  HKEY again = nullptr, created = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(reg_.OpenKey(key, nullptr, &again), ERROR_SUCCESS);
  ASSERT_EQ(reg_.CreateKey(key, u"", &created, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
  EXPECT_NE(again, key);
  EXPECT_NE(created, again);
  ASSERT_EQ(Set(again, u"V", REG_DWORD, Dword(5)), ERROR_SUCCESS);
  EXPECT_EQ(Get(created, u"V"), Dword(5));
  EXPECT_EQ(reg_.CloseKey(again), ERROR_SUCCESS);
  EXPECT_EQ(Get(key, u"V"), Dword(5)) << "closing one handle leaves the others open";
}

struct PathCase {
  const char16_t* sub_key;
  LONG rc;
};

class SubkeyPaths : public RegistryCalls, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SubkeyPaths, AreCheckedBeforeAnythingIsCreated) {
  HKEY key = nullptr;
  EXPECT_EQ(reg_.CreateKey(HKEY_LOCAL_MACHINE, GetParam().sub_key, &key, nullptr), GetParam().rc);
  if (GetParam().rc != ERROR_SUCCESS) {
    EXPECT_EQ(reg_.key_count(), 0u);
  }
}

const std::u16string kName255(255, u'k');
const std::u16string kName256(256, u'k');
const std::u16string kDepth16 = [] {
  std::u16string p = u"k";
  for (int i = 1; i < 16; ++i) p += u"\\k";
  return p;
}();
const std::u16string kDepth17 = kDepth16 + u"\\k";

INSTANTIATE_TEST_SUITE_P(
    RegCreateKeyExW, SubkeyPaths,
    ::testing::Values(PathCase{u"a\\b", ERROR_SUCCESS}, PathCase{u"a\\b\\", ERROR_SUCCESS},  // one trailing backslash
                      PathCase{u"a\\\\b", ERROR_BAD_PATHNAME}, PathCase{u"\\a", ERROR_BAD_PATHNAME},
                      PathCase{u"a\nb", ERROR_BAD_PATHNAME}, PathCase{kName255.c_str(), ERROR_SUCCESS},
                      PathCase{kName256.c_str(), ERROR_INVALID_PARAMETER}, PathCase{kDepth16.c_str(), ERROR_SUCCESS},
                      PathCase{kDepth17.c_str(), ERROR_INVALID_PARAMETER}));

TEST_F(RegistryCalls, ResultPointerIsRequired) {
  EXPECT_EQ(reg_.CreateKey(HKEY_LOCAL_MACHINE, u"X", nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.OpenKey(HKEY_LOCAL_MACHINE, u"", nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.key_count(), 0u);
}

// ---- RegDeleteKeyW

TEST_F(RegistryCalls, DeleteKeyRemovesTheWholeTree) {
  HKEY leaf = Create(HKEY_LOCAL_MACHINE, u"Tree\\Branch\\Leaf");
  ASSERT_EQ(Set(leaf, u"V", REG_DWORD, Dword(1)), ERROR_SUCCESS);
  Create(HKEY_LOCAL_MACHINE, u"Tree\\Other");
  Create(HKEY_LOCAL_MACHINE, u"Keep");
  EXPECT_EQ(reg_.DeleteKey(HKEY_LOCAL_MACHINE, u"TREE"), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"Keep"});
  EXPECT_EQ(reg_.key_count(), 1u);
  EXPECT_FALSE(reg_.KeyExists(u"HKLM\\Tree\\Branch"));
  EXPECT_EQ(reg_.DeleteKey(HKEY_LOCAL_MACHINE, u"Tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryCalls, DeleteKeyEdges) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Self\\Child");
  EXPECT_EQ(reg_.DeleteKey(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.DeleteKey(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED) << "a root cannot go";
  EXPECT_EQ(reg_.DeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reg_.DeleteKey(key, u""), ERROR_SUCCESS) << "an empty subkey deletes the key itself";
  EXPECT_TRUE(reg_.KeyExists(u"HKLM\\Self"));
  EXPECT_FALSE(reg_.KeyExists(u"HKLM\\Self\\Child"));
}

// ---- handles

TEST_F(RegistryCalls, AHandleToADeletedKeyAnswersKeyDeleted) {
  HKEY inner = Create(HKEY_LOCAL_MACHINE, u"Doomed\\Inner");
  HKEY outer = nullptr;
  ASSERT_EQ(reg_.OpenKey(HKEY_LOCAL_MACHINE, u"Doomed", &outer), ERROR_SUCCESS);
  ASSERT_EQ(reg_.DeleteKey(HKEY_LOCAL_MACHINE, u"Doomed"), ERROR_SUCCESS);
  Create(HKEY_LOCAL_MACHINE, u"Doomed\\Inner");  // a new key of the same name is another key

  for (HKEY h : {inner, outer}) {
    BYTE data[8];
    DWORD cb = sizeof data, cch = 8;
    WCHAR name[8];
    HKEY sub = nullptr;
    EXPECT_EQ(reg_.QueryValue(h, u"V", nullptr, data, &cb), ERROR_KEY_DELETED);
    EXPECT_EQ(Set(h, u"V", REG_DWORD, Dword(1)), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.DeleteValue(h, u"V"), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.CreateKey(h, u"New", &sub, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.OpenKey(h, nullptr, &sub), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.DeleteKey(h, u""), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.EnumKey(h, 0, name, &cch, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.EnumValue(h, 0, name, &cch, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.Flush(h), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.CloseKey(h), ERROR_SUCCESS);
    EXPECT_EQ(reg_.CloseKey(h), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(reg_.key_count(), 2u);
}

TEST_F(RegistryCalls, UnknownAndClosedHandlesAreInvalid) {
  HKEY closed = Create(HKEY_LOCAL_MACHINE, u"K");
  ASSERT_EQ(reg_.CloseKey(closed), ERROR_SUCCESS);
  HKEY reopened = Create(HKEY_LOCAL_MACHINE, u"K");
  EXPECT_NE(reopened, closed) << "handle values are never reused";
  // HKEY_CLASSES_ROOT and HKEY_USERS exist on the platform but not here.
  for (HKEY h : {closed, HKEY(nullptr), HKEY_CLASSES_ROOT, HKEY_USERS, reinterpret_cast<HKEY>(0x1234)}) {
    DWORD cb = 0, cch = 8;
    WCHAR name[8];
    HKEY sub = nullptr;
    EXPECT_EQ(reg_.QueryValue(h, u"V", nullptr, nullptr, &cb), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Set(h, u"V", REG_DWORD, Dword(1)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_.DeleteValue(h, u"V"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_.CreateKey(h, u"New", &sub, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_.OpenKey(h, u"K", &sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_.DeleteKey(h, u"K"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_.EnumKey(h, 0, name, &cch, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_.EnumValue(h, 0, name, &cch, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_.Flush(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_.CloseKey(h), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(reg_.CloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "closing a root does nothing";
  EXPECT_EQ(reg_.key_count(), 1u);
}

TEST_F(RegistryCalls, OpenHandlesAreBounded) {
  std::vector<HKEY> keys;
  HKEY key = nullptr;
  while (keys.size() < Registry::kMaxOpenKeys) {
    ASSERT_EQ(reg_.OpenKey(HKEY_LOCAL_MACHINE, nullptr, &key), ERROR_SUCCESS);
    keys.push_back(key);
  }
  EXPECT_EQ(reg_.OpenKey(HKEY_LOCAL_MACHINE, nullptr, &key), ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(reg_.CreateKey(HKEY_LOCAL_MACHINE, u"New", &key, nullptr), ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_FALSE(reg_.KeyExists(u"HKLM\\New"));
  for (HKEY k : keys) reg_.CloseKey(k);
  EXPECT_EQ(reg_.open_keys(), 0u);
}

// ---- enumeration

TEST_F(RegistryCalls, KeyAndValueNamesBeyondLatinOneMatchWithoutCase) {
  HKEY greek = Create(HKEY_LOCAL_MACHINE, u"\u03A3\u039F\u03A6\u0399\u0391");
  ASSERT_EQ(Set(greek, u"\u041C\u043E\u0441\u043A\u0432\u0430", REG_DWORD, Dword(1)), ERROR_SUCCESS);
  ASSERT_EQ(Set(greek, u"\u043C\u041E\u0421\u041A\u0412\u0410", REG_DWORD, Dword(2)), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(greek), (std::vector<std::u16string>{u"\u041C\u043E\u0441\u043A\u0432\u0430"}));
  DWORD disposition = 0;
  Create(HKEY_LOCAL_MACHINE, u"\u03C3\u03BF\u03C6\u03B9\u03B1", &disposition);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  Create(HKEY_LOCAL_MACHINE, u"\u0131", &disposition);  // dotless i is a name of its own
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  Create(HKEY_LOCAL_MACHINE, u"I", &disposition);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE),
            (std::vector<std::u16string>{u"I", u"\u0131", u"\u03A3\u039F\u03A6\u0399\u0391"}));
}

TEST_F(RegistryCalls, SubkeysEnumerateInCaseInsensitiveOrder) {
  for (const char16_t* name : {u"b", u"_under", u"A", u"c", u"B2", u"a1"}) Create(HKEY_CURRENT_USER, name);
  // Upper-case folding puts '_' (0x5F) after the letters, as on the platform.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), (std::vector<std::u16string>{u"A", u"a1", u"b", u"B2", u"c", u"_under"}));
}

TEST_F(RegistryCalls, ValuesEnumerateInTheOrderFirstSet) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"V");
  for (const char16_t* name : {u"z", u"a", u"M"}) ASSERT_EQ(Set(key, name, REG_DWORD, Dword(1)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"A", REG_DWORD, Dword(2)), ERROR_SUCCESS);  // keeps its place
  ASSERT_EQ(reg_.DeleteValue(key, u"z"), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"z", REG_DWORD, Dword(3)), ERROR_SUCCESS);  // back at the end
  ASSERT_EQ(Set(key, nullptr, REG_DWORD, Dword(4)), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"a", u"M", u"z", u""}));
}

TEST_F(RegistryCalls, EnumKeyBuffers) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"E");
  Create(key, u"Five5");
  WCHAR name[16];
  std::fill(std::begin(name), std::end(name), u'#');
  DWORD cch = 5;
  EXPECT_EQ(reg_.EnumKey(key, 0, name, &cch, nullptr, nullptr, nullptr), ERROR_MORE_DATA) << "no room for the NUL";
  EXPECT_EQ(cch, 5u);
  cch = 6;
  WCHAR cls[4] = {u'#', u'#'};
  DWORD cch_class = 4;
  FILETIME written = {1, 1};
  EXPECT_EQ(reg_.EnumKey(key, 0, name, &cch, cls, &cch_class, &written), ERROR_SUCCESS);
  EXPECT_EQ(cch, 5u) << "the count leaves out the terminator";
  EXPECT_EQ(std::u16string(name, 6), std::u16string(u"Five5\0", 6));
  EXPECT_EQ(cch_class, 0u);
  EXPECT_EQ(cls[0], u'\0');
  EXPECT_EQ(written.dwLowDateTime | written.dwHighDateTime, 0u);
  cch = 16;
  EXPECT_EQ(reg_.EnumKey(key, 1, name, &cch, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(reg_.EnumKey(key, 0xFFFFFFFF, name, &cch, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(reg_.EnumKey(key, 0, nullptr, &cch, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.EnumKey(key, 0, name, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryCalls, EnumValueBuffers) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"E");
  ASSERT_EQ(Set(key, u"Four", REG_BINARY, Hex({1, 2, 3})), ERROR_SUCCESS);
  WCHAR name[16];
  BYTE data[16];
  DWORD cch = 4, cb = sizeof data, type = 0;
  EXPECT_EQ(reg_.EnumValue(key, 0, name, &cch, &type, data, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cch, 4u);

  cch = 5, cb = 2;
  EXPECT_EQ(reg_.EnumValue(key, 0, name, &cch, &type, data, &cb), ERROR_MORE_DATA) << "the data does not fit";
  EXPECT_EQ(cb, 3u);

  cch = 5, cb = 0;
  EXPECT_EQ(reg_.EnumValue(key, 0, name, &cch, &type, nullptr, &cb), ERROR_SUCCESS) << "size only";
  EXPECT_EQ(cb, 3u);

  cch = 16, cb = sizeof data;
  EXPECT_EQ(reg_.EnumValue(key, 0, name, &cch, &type, data, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, cch), u"Four");
  EXPECT_EQ(name[4], u'\0');
  EXPECT_EQ(type, DWORD{REG_BINARY});
  EXPECT_EQ(Bytes(data, data + cb), Hex({1, 2, 3}));

  cch = 16;
  EXPECT_EQ(reg_.EnumValue(key, 1, name, &cch, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(reg_.EnumValue(key, 0, name, &cch, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.EnumValue(key, 0, nullptr, &cch, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

// ---- trace

TEST_F(RegistryCalls, WritesAreTracedReadably) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Services\\Talvorin");
  ASSERT_EQ(Set(key, u"Log", REG_SZ, Wide(u"\\HAL_DBGLOG.log")), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"Delay", REG_DWORD, Dword(30)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, nullptr, REG_BINARY, Hex({1, 0x2a, 0xff})), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"Odd", REG_SZ, Hex({'A', 0, 'B'})), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"List", REG_MULTI_SZ, Wide(std::u16string_view(u"a\0b\0", 4))), ERROR_SUCCESS);
  ASSERT_EQ(reg_.DeleteValue(key, u"delay"), ERROR_SUCCESS);
  ASSERT_EQ(reg_.DeleteKey(HKEY_LOCAL_MACHINE, u"services"), ERROR_SUCCESS);

  std::vector<std::string> lines;
  for (const auto& e : trace_.events()) {
    EXPECT_EQ(e.area, "registry");
    lines.push_back(e.event + " | " + e.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "key.create | create HKLM\\Services",
                       "key.create | create HKLM\\Services\\Talvorin",
                       "value.set | set HKLM\\Services\\Talvorin \"Log\" = REG_SZ \"\\HAL_DBGLOG.log\"",
                       "value.set | set HKLM\\Services\\Talvorin \"Delay\" = REG_DWORD 0x0000001e (30)",
                       "value.set | set HKLM\\Services\\Talvorin @ = REG_BINARY 01 2a ff",
                       "value.set | set HKLM\\Services\\Talvorin \"Odd\" = REG_SZ 41 00 42",
                       "value.set | set HKLM\\Services\\Talvorin \"List\" = REG_MULTI_SZ \"a\" \"b\"",
                       "value.delete | delete HKLM\\Services\\Talvorin \"Delay\"",
                       "key.delete | delete key HKLM\\Services",
                   }));
  const sim::TraceEvent* set = trace_.Find("registry", "value.set")[0];
  EXPECT_EQ(*set->Field("key"), "HKLM\\Services\\Talvorin");
  EXPECT_EQ(*set->Field("name"), "Log");
  EXPECT_EQ(*set->Field("type"), "REG_SZ");
  EXPECT_EQ(*set->Field("data"), "\\HAL_DBGLOG.log");
  EXPECT_EQ(*trace_.Find("registry", "value.set")[1]->Field("data"), "0x0000001e (30)");
}

TEST_F(RegistryCalls, ReadsOpensAndFailedWritesAreNotTraced) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Quiet");
  size_t before = trace_.events().size();
  Create(HKEY_CURRENT_USER, u"QUIET");
  HKEY again = nullptr;
  ASSERT_EQ(reg_.OpenKey(key, nullptr, &again), ERROR_SUCCESS);
  EXPECT_EQ(reg_.QueryValue(key, u"V", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Set(key, u"V", REG_BINARY, Bytes(5000, 0)), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_.DeleteValue(key, u"V"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg_.DeleteKey(key, u"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(trace_.events().size(), before);
}

TEST_F(RegistryCalls, LongDataIsCutInTheTraceOnly) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Long");
  Bytes big(100, 0xab);
  ASSERT_EQ(Set(key, u"Big", REG_BINARY, big), ERROR_SUCCESS);
  const std::string& text = trace_.events().back().text;
  EXPECT_NE(text.find("ab ab ... (100 bytes)"), std::string::npos) << text;
  EXPECT_EQ(Get(key, u"Big"), big);
}

}  // namespace
