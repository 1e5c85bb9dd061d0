// MultiByteToWideChar and WideCharToMultiByte: code page 1252 and UTF-8, the size
// rules (-1, 0, short buffers), default characters and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device.h"
#include "util/utf.h"

namespace {

class CodePage : public ::testing::Test {
 protected:
  sim::Device dev;
};

std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
  const int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'#');
  EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  return out;
}

std::string ToBytes(UINT cp, const std::u16string& text, const char* default_char = nullptr, BOOL* used = nullptr) {
  const int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, default_char, used);
  std::string out(static_cast<size_t>(n), '#');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, default_char, used),
            n);
  return out;
}

TEST_F(CodePage, Every1252ByteMapsToItsCharacterAndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::u16string wide = ToWide(CP_ACP, all);
  ASSERT_EQ(wide.size(), 255u);
  const struct {
    unsigned char byte;
    char16_t c;
  } spots[] = {{0x41, u'A'},   {0x7F, 0x7F},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160},
               {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x92, 0x2019}, {0x99, 0x2122},
               {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
  for (const auto& s : spots) EXPECT_EQ(wide[s.byte - 1], s.c) << "byte " << int{s.byte};
  BOOL used = TRUE;
  EXPECT_EQ(ToBytes(CP_ACP, wide, nullptr, &used), all);
  EXPECT_FALSE(used);
  EXPECT_EQ(ToWide(1252, all), wide);  // the ANSI code page by its number
}

TEST_F(CodePage, MinusOneCountsTheTerminatorAndAnExplicitLengthWritesNone) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  WCHAR wide[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "abc", -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide, 5), std::u16string(u"abc\0#", 5));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "xyz", 2, wide, 8), 2);
  EXPECT_EQ(std::u16string(wide, 3), u"xyc");

  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
  char bytes[8] = "#######";
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", -1, bytes, 8, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(bytes, 4), std::string("ab\0#", 4));
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab\0c", 4, bytes, 8, nullptr, nullptr), 4);  // NULs are characters
  EXPECT_EQ(std::string(bytes, 4), std::string("ab\0c", 4));
}

TEST_F(CodePage, AShortBufferFailsWithInsufficientBuffer) {
  WCHAR wide[3];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 1), 0);  // a pair needs two
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char bytes[4];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", 2, bytes, 3, nullptr, nullptr), 0);  // needs 4
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", 2, bytes, 4, nullptr, nullptr), 4);
}

TEST_F(CodePage, WhatCode1252CannotHoldBecomesTheDefaultCharacter) {
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(CP_ACP, u"a\u0100b", nullptr, &used), "a?b");
  EXPECT_TRUE(used);
  EXPECT_EQ(ToBytes(CP_ACP, u"\u20AC\u0080", "*", &used), "\x80*");  // U+0080 has no byte: 0x80 is the euro
  EXPECT_TRUE(used);
  EXPECT_EQ(ToBytes(CP_ACP, u"x\U0001F600y", nullptr, &used), "x?y");  // one character, one default
  EXPECT_EQ(ToBytes(CP_ACP, u"\xD800z"), "?z");                       // a lone surrogate too
  char bytes[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS, u"\u0101", 1, bytes,
                                8, nullptr, &used),
            1);
  EXPECT_EQ(bytes[0], '?');
}

TEST_F(CodePage, Utf8RoundTripsEveryPlane) {
  const std::u16string text = u"A\u00E9\u20AC\U0001F600";
  const std::string bytes = ToBytes(CP_UTF8, text);
  EXPECT_EQ(bytes, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(ToWide(CP_UTF8, bytes), text);
  EXPECT_EQ(ToBytes(CP_UTF8, u"\xDC00"), "\xEF\xBF\xBD");  // a lone surrogate has no UTF-8 form
}

TEST_F(CodePage, MalformedUtf8BecomesReplacementsOrFailsOnRequest) {
  const struct {
    const char* name;
    std::string bytes;
    std::u16string want;
  } cases[] = {
      {"stray byte", "a\xFF" "b", u"a\uFFFDb"},
      {"lone continuation", "\x80", u"\uFFFD"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short", "\xE2\x82", u"\uFFFD"},
      {"cut short, then ASCII", "\xE2\x82z", u"\uFFFDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim::ToUtf8(ToWide(CP_UTF8, c.bytes)), sim::ToUtf8(c.want));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
  EXPECT_EQ(ToWide(CP_ACP, "\x81\x8D", MB_ERR_INVALID_CHARS), u"\u0081\u008D");  // every 1252 byte is valid
}

TEST_F(CodePage, BadArgumentsFailWithThePlatformsErrors) {
  WCHAR wide[8];
  char bytes[8];
  BOOL used;
  const struct {
    const char* name;
    int (*call)(WCHAR*, char*, BOOL*);
    DWORD error;
  } cases[] = {
      {"unknown code page", [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(437, 0, "a", 1, w, 8); },
       ERROR_INVALID_PARAMETER},
      {"OEM code page", [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_OEMCP, 0, "a", 1, w, 8); },
       ERROR_INVALID_PARAMETER},
      {"unknown code page, wide",
       [](WCHAR*, char* b, BOOL*) { return WideCharToMultiByte(850, 0, u"a", 1, b, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"zero-length input", [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, 0, "a", 0, w, 8); },
       ERROR_INVALID_PARAMETER},
      {"length below -1", [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, 0, "a", -2, w, 8); },
       ERROR_INVALID_PARAMETER},
      {"null input", [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, w, 8); },
       ERROR_INVALID_PARAMETER},
      {"negative room", [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, 0, "a", 1, w, -1); },
       ERROR_INVALID_PARAMETER},
      {"room without buffer",
       [](WCHAR*, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 8); },
       ERROR_INVALID_PARAMETER},
      {"same buffer both ways",
       [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<char*>(w), 1, w, 4); },
       ERROR_INVALID_PARAMETER},
      {"zero-length wide input",
       [](WCHAR*, char* b, BOOL*) { return WideCharToMultiByte(CP_ACP, 0, u"a", 0, b, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"a default for UTF-8",
       [](WCHAR*, char* b, BOOL* u) { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, 8, nullptr, u); },
       ERROR_INVALID_PARAMETER},
      {"composite", [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, MB_COMPOSITE, "a", 1, w, 8); },
       ERROR_INVALID_FLAGS},
      {"glyph characters",
       [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, MB_USEGLYPHCHARS, "a", 1, w, 8); },
       ERROR_INVALID_FLAGS},
      {"precomposed for UTF-8",
       [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 8); },
       ERROR_INVALID_FLAGS},
      {"unknown flag", [](WCHAR* w, char*, BOOL*) { return MultiByteToWideChar(CP_ACP, 0x100, "a", 1, w, 8); },
       ERROR_INVALID_FLAGS},
      {"flags for UTF-8",
       [](WCHAR*, char* b, BOOL*) {
         return WideCharToMultiByte(CP_UTF8, WC_DEFAULTCHAR, u"a", 1, b, 8, nullptr, nullptr);
       },
       ERROR_INVALID_FLAGS},
      {"unknown wide flag",
       [](WCHAR*, char* b, BOOL*) { return WideCharToMultiByte(CP_ACP, 0x1, u"a", 1, b, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(c.call(wide, bytes, &used), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
