// wsprintfW and wvsprintfW: the platform's format meanings, padding, sizes, and the
// 1024-character output limit.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "device.h"
#include "util/utf.h"

namespace {

class Format : public ::testing::Test {
 protected:
  sim::Device dev;
};

std::u16string Fmt(const WCHAR* format, ...) {
  WCHAR out[1024];
  va_list args;
  va_start(args, format);
  const int n = wvsprintfW(out, format, args);
  va_end(args);
  EXPECT_EQ(n, lstrlenW(out));
  return out;
}

struct Row {
  const char16_t* format;
  std::u16string got;
  const char16_t* want;
};
#define ROW(want, format, ...) Row{format, Fmt(format __VA_OPT__(, ) __VA_ARGS__), want}

TEST_F(Format, EachConversionWritesWhatThePlatformWrites) {
  const WCHAR unterminated[2] = {u'a', u'b'};  // precision must stop the read
  const Row rows[] = {
      // numbers, sizes and signs
      ROW(u"0x0000BEEF", u"0x%08X", 0xBEEFu),
      ROW(u"09:05:00 ", u"%02d:%02d:%02d ", 9, 5, 0),
      ROW(u"-42", u"%d", -42),
      ROW(u"-2147483648", u"%i", INT_MIN),
      ROW(u"4294967295", u"%u", -1),
      ROW(u"4294967295", u"%lu", 0xFFFFFFFFu),
      ROW(u"-5", u"%ld", -5),
      ROW(u"deadbeef", u"%lx", 0xDEADBEEFu),
      ROW(u"abc ABC", u"%x %X", 0xABCu, 0xABCu),
      ROW(u"4464", u"%hd", 70000),
      ROW(u"-1", u"%hd", 0xFFFF),
      ROW(u"4464", u"%hu", 70000),
      ROW(u"2345", u"%hx", 0x12345u),
      // width, justification, zero padding, prefix, precision
      ROW(u"   42|42   |", u"%5d|%-5d|", 42, 42),
      ROW(u"-0042", u"%05d", -42),
      ROW(u"42   |", u"%-05d|", 42),
      ROW(u"0xff 0XFF", u"%#x %#X", 255u, 255u),
      ROW(u"0x0001", u"%#06x", 1u),
      ROW(u"  0x1", u"%#5x", 1u),
      ROW(u"0x0", u"%#x", 0u),
      ROW(u"007", u"%.3d", 7),
      ROW(u"-007", u"%.3d", -7),
      ROW(u"0", u"%.0d", 0),
      ROW(u"0", u"%.d", 0),
      ROW(u"  007", u"%5.3d", 7),
      // strings: %s wide, %S narrow through code page 1252, h and l explicit
      ROW(u"ab   |", u"%-5s|", u"ab"),
      ROW(u"   ab", u"%5.2s", u"abcdef"),
      ROW(u"000ab", u"%05s", u"ab"),
      ROW(u"ab", u"%.2s", unterminated),
      ROW(u"caf\u00E9 \u20AC", u"%S", "caf\xE9 \x80"),
      ROW(u"abc", u"%.3S", "abcdef"),
      ROW(u"wide wide", u"%ls %lS", u"wide", u"wide"),
      ROW(u"narrow narrow", u"%hs %hS", "narrow", "narrow"),
      ROW(u"(null) (null)", u"%s %S", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)),
      ROW(u"(nu", u"%.3s", static_cast<const WCHAR*>(nullptr)),
      // characters: %c wide, %C narrow; a zero character writes nothing
      ROW(u"Z A", u"%c %C", u'Z', 'A'),
      ROW(u"\u00E9\u20AC", u"%hc%lc", 0xE9, 0x20AC),
      ROW(u"\u20AC", u"%C", 0x80),
      ROW(u"[]", u"[%c]", 0),
      ROW(u"  x|x  |", u"%3c|%-3c|", u'x', u'x'),
      // percent signs and characters that are no type
      ROW(u"100%", u"100%%"),
      ROW(u"y", u"%y"),
      ROW(u"y", u"%-5y"),
      ROW(u"100", u"100%"),
      ROW(u"a 1 b 2", u"%s %d %s %d", u"a", 1, u"b", 2),
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(sim::ToUtf8(row.format));
    EXPECT_EQ(sim::ToUtf8(row.got), sim::ToUtf8(row.want));
  }
}
#undef ROW

TEST_F(Format, WsprintfReturnsTheCharactersWrittenWithoutTheTerminator) {
  WCHAR out[64];
  EXPECT_EQ(wsprintfW(out, u"%s=%d", u"count", 12), 8);
  EXPECT_EQ(sim::ToUtf8(out), "count=12");
  EXPECT_EQ(wsprintfW(out, u""), 0);
  EXPECT_EQ(out[0], 0);
}

// The platform's buffer is 1024 characters; output past 1023 is dropped and the
// terminator always fits. Nothing past the 1024th character is touched.
TEST_F(Format, OutputStopsAt1023CharactersAndTheTerminator) {
  const std::u16string long_text(2000, u'a');
  struct Case {
    const char* name;
    int (*call)(WCHAR*, const WCHAR*);
  } cases[] = {
      {"long string", [](WCHAR* out, const WCHAR* text) { return wsprintfW(out, u"%s", text); }},
      {"wide padding", [](WCHAR* out, const WCHAR*) { return wsprintfW(out, u"%2000d", 1); }},
      {"long format", [](WCHAR* out, const WCHAR* text) { return wsprintfW(out, text); }},
      {"precision", [](WCHAR* out, const WCHAR*) { return wsprintfW(out, u"%.5000d", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string buffer(1100, u'#');
    EXPECT_EQ(c.call(buffer.data(), long_text.c_str()), 1023);
    EXPECT_EQ(buffer[1023], 0);
    EXPECT_EQ(buffer[1024], u'#');
    EXPECT_EQ(buffer.find(u'#'), 1024u);
  }
}

TEST_F(Format, ExactlyFullOutputIsKept) {
  const std::u16string text(1023, u'b');
  WCHAR out[1024];
  EXPECT_EQ(wsprintfW(out, u"%s", text.c_str()), 1023);
  EXPECT_EQ(std::u16string(out), text);
}

}  // namespace
