// The words of a scenario line and the values they spell: quoting that keeps
// backslashes, doubled quotes, comments, and the ranges of numbers, durations, bytes and
// dates.
#include "script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scenario::SplitLine;
using scenario::SyntaxError;
using scenario::Token;

// Words as text, a quoted one in <>, a keyed one with its key and op:
// reg set "Log" -> reg|set|<Log>, title~"a" -> title~<a>
std::string Shape(const std::vector<Token>& tokens) {
  std::string out;
  // An unkeyed word has an empty key and a zero op, so neither adds anything to its shape. The
  // angle brackets keep an empty quoted word visible: reg set K "" gives reg|set|K|<>.
  for (const Token& t : tokens)
    out += (out.empty() ? "" : "|") + t.key + (t.op ? std::string(1, t.op) : "") +
           (t.quoted ? "<" + t.text + ">" : t.text);
  return out;
}

// The shape is in the notation of Shape; an empty one stands for a line without words.
struct SplitCase {
  const char* line;
  const char* shape;
};

TEST(ScriptWords, SplitsALineAsWritten) {
  // Inside quotes only a doubled quote is special: \n stays two characters, and # is text. In """"
  // the outer two open and close the word and the inner pair becomes one quote, hence <">. A
  // comment may touch the word before it, even straight after a closing quote, where a letter
  // would be refused.
  const SplitCase cases[] = {
      {R"(reg set HKLM\Services\Talvorin "Log" sz "\HAL_DBGLOG.log")",
       R"(reg|set|HKLM\Services\Talvorin|<Log>|sz|<\HAL_DBGLOG.log>)"},
      {R"(expect log "say ""hi"" \n")", R"(expect|log|<say "hi" \n>)"},
      {"advance 10s   # and a comment", "advance|10s"},
      {"advance 10s# touching", "advance|10s"},
      {R"(expect log "a # b")", "expect|log|<a # b>"},
      {R"(reg set K "" sz "")", "reg|set|K|<>|sz|<>"},
      {"\tsettle\t\r", "settle"},
      {"   ", ""},
      {"# only a comment", ""},
      {R"("""")", R"(<">)"},
      // Keyed words; plain key=value words stay plain.
      {R"(expect bubble title="Sent" text~"to Bob")", "expect|bubble|title=<Sent>|text~<to Bob>"},
      {R"(x caption="say ""hi""" 5="" a_b-c.d~"#x")", R"(x|caption=<say "hi">|5=<>|a_b-c.d~<#x>)"},
      {R"(t="a"# comment)", "t=<a>"},
      {"post msg=5 wparam=0x10 a~b", "post|msg=5|wparam=0x10|a~b"},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(Shape(SplitLine(c.line)), c.shape) << c.line;
}

// Two blanks put expect at column 3. It ends at 8, log takes 10 to 12, and the third word starts
// at 14, so a quoted word's column is that of its opening quote.
TEST(ScriptWords, ColumnsCountFromOne) {
  std::vector<Token> tokens = SplitLine(R"(  expect log "x")");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].column, 3u);
  EXPECT_EQ(tokens[2].column, 14u);
}

TEST(ScriptWords, RefusesBrokenQuoting) {
  // An unclosed quote is reported where it opens, not where its word starts: in the title= line
  // the word starts at column 15, the quote at 21. A doubled quote does not close the text, so the
  // second case is still open at the end of its line.
  const std::pair<const char*, const char*> cases[] = {
      {R"(expect log "never closed)", "unclosed quote"},
      {R"(expect log "doubled "" then open)", "unclosed quote"},
      {R"(reg set a"b")", "a quote must start its word"},
      {R"(expect log "ab"c)", "a closing quote must end the word"},
      {R"(expect bubble title="never closed)", "column 21: unclosed quote"},
      {R"(expect bubble title="ab"c)", "a closing quote must end the word"},
      {R"(expect bubble ="x")", "or follow name= or name~"},
      {R"(expect bubble ~"x")", "or follow name= or name~"},
      {R"(expect bubble ti/tle="x")", "or follow name= or name~"},
      {R"(expect bubble title=="x")", "or follow name= or name~"},
      {R"(expect bubble title=x"y")", "or follow name= or name~"},
      {R"(expect bubble title:"x")", "or follow name= or name~"},
  };
  for (const auto& [line, why] : cases) {
    try {
      // The words are dropped, since only the throw counts. An exception of another type is not
      // caught here and fails the test.
      SplitLine(line);
      ADD_FAILURE() << "accepted: " << line;
    } catch (const SyntaxError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << line << " -> " << e.what();
    }
  }
}

TEST(ScriptWords, AKeyedWordKeepsWhereItStartsAndEnds) {
  const std::string line = R"(expect bubble  text~"a ""b""" # c)";
  std::vector<Token> tokens = SplitLine(line);
  ASSERT_EQ(tokens.size(), 3u);
  const Token& t = tokens[2];
  EXPECT_TRUE(t.keyed());
  EXPECT_TRUE(t.quoted);
  EXPECT_EQ(t.key, "text");
  EXPECT_EQ(t.op, '~');
  EXPECT_EQ(t.text, R"(a "b")");
  EXPECT_EQ(t.column, 16u);
  // The column counts from one, while end is the offset from zero just past the word. Here the
  // word starts at column 16 and is 14 characters long, so end is 29 and the cut is substr(15,
  // 14).
  EXPECT_EQ(line.substr(t.column - 1, t.end - (t.column - 1)), R"(text~"a ""b""")");
  // The text holds its quotes single, so WrittenWord has to double them again to give back the
  // word as typed.
  EXPECT_EQ(scenario::WrittenWord(t), R"(text~"a ""b""")");
  EXPECT_FALSE(tokens[0].keyed());
  EXPECT_EQ(tokens[0].end, 6u);
}

TEST(ScriptWords, BoundsALine) {
  EXPECT_THROW(SplitLine(std::string(scenario::kMaxLineChars + 1, 'a')), SyntaxError);
  std::string many;
  // The <= makes one word more than kMaxTokens, the smallest count that must be refused.
  for (size_t i = 0; i <= scenario::kMaxTokens; ++i) many += "w ";
  EXPECT_THROW(SplitLine(many), SyntaxError);
}

// ScriptQuoted and SplitLine must undo each other. The text of three quotes is written as eight,
// one at each end and six for the doubled three. Empty text must come back as one quoted word, not
// as no word.
TEST(ScriptWords, QuotedTextComesBackAsWritten) {
  for (const char* text : {"", "plain", R"(\HAL_DBGLOG.log)", R"(say "hi")", R"(""")", "# not a comment"}) {
    std::vector<Token> tokens = SplitLine(scenario::ScriptQuoted(text));
    ASSERT_EQ(tokens.size(), 1u) << text;
    EXPECT_TRUE(tokens[0].quoted);
    EXPECT_EQ(tokens[0].text, text);
  }
}

// What may reach a terminal of the input: nothing that acts on it, nothing that hides.
TEST(ScriptWords, EscapedShowsEveryControlByteAndEveryByteThatIsNotUtf8) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"fo\x1b[31mred\x07", "fo\\x1b[31mred\\x07"},
      {std::string("a\0b", 3), "a\\0b"},
      {"tab\there\r", "tab\\there\\r"},
      {"del\x7f", "del\\x7f"},
      {"cut\xc3", "cut\\xc3"},            // a sequence cut short
      {"\xc0\xaf", "\\xc0\\xaf"},         // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xc2\x9b" "2J", "\\u009b2J"},     // C1 CSI: UTF-8, yet a terminal acts on it
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb1", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb1"},
      {"HKLM\\Services\\x1b", "HKLM\\Services\\x1b"},  // a backslash stays as typed
  };
  for (const Case& c : cases) EXPECT_EQ(scenario::Escaped(c.text), c.shown) << c.shown;
  // The control byte is escaped and the quote doubled in one pass. SplitLine keeps backslashes as
  // they are, so text with control bytes does not come back as it was: this form is for showing.
  EXPECT_EQ(scenario::ScriptQuoted("a\x1b\"b"), "\"a\\x1b\"\"b\"");
}

TEST(ScriptValues, Numbers) {
  struct Case {
    const char* text;
    uint64_t max;
    bool ok;
    uint64_t value;
  };
  // The limit is part of the range, so max itself passes and max + 1 does not.
  // 18446744073709551616 is 2 to the 64th and would wrap to 0 if the overflow went unnoticed. For
  // "5" with a limit of 1, a check that subtracts the digit from the limit would wrap below zero.
  const Case cases[] = {
      {"0", 10, true, 0},
      {"42", 100, true, 42},
      {"0x0104003C", 0xFFFFFFFF, true, 0x0104003C},
      {"0X1f", 100, true, 31},
      {"4294967295", 0xFFFFFFFF, true, 0xFFFFFFFF},
      {"4294967296", 0xFFFFFFFF, false, 0},
      {"0x100000000", 0xFFFFFFFF, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"5", 1, false, 0},  // a digit above a small bound
      {"", 10, false, 0},
      {"0x", 10, false, 0},
      {"-1", 10, false, 0},
      {"+1", 10, false, 0},
      {"12a", 1000, false, 0},
      {"0x1g", 1000, false, 0},
      {" 1", 10, false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 12345, so a parser that reports success without storing a value is caught.
    uint64_t v = 12345;
    EXPECT_EQ(scenario::ParseNumber(c.text, c.max, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ScriptValues, DurationsCarryAUnit) {
  // Values are milliseconds, and 366 days is the longest accepted. That is 31622400000, more than
  // 32 bits hold, hence the ull.
  const std::pair<const char*, uint64_t> good[] = {
      {"500ms", 500},
      {"0s", 0},
      {"10s", 10000},
      {"2m", 120000},
      {"1h", 3600000},
      {"1d", 86400000},
      {"366d", 366ull * 86400000},
  };
  for (const auto& [text, ms] : good) {
    uint64_t v = 0;
    EXPECT_TRUE(scenario::ParseDuration(text, &v)) << text;
    EXPECT_EQ(v, ms) << text;
  }
  // A duration is one whole decimal number with one lower-case unit straight after it; units are
  // not combined, so 1m30s is refused.
  for (const char* text : {"10", "s", "ms", "1.5s", "10S", "1m30s", "367d", "-1s", "0x10s", "10 s"}) {
    uint64_t v = 0;
    EXPECT_FALSE(scenario::ParseDuration(text, &v)) << text;
  }
}

TEST(ScriptValues, HexBytes) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(scenario::ParseHexBytes("FFfe0A", 16, &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFE, 0x0A}));
  // The vector still holds the three bytes of the call before, so this also checks that an empty
  // text clears it.
  EXPECT_TRUE(scenario::ParseHexBytes("", 16, &bytes));
  EXPECT_TRUE(bytes.empty());
  for (const char* text : {"F", "GG", "0x00", "00 11"}) EXPECT_FALSE(scenario::ParseHexBytes(text, 16, &bytes)) << text;
  // The limit counts bytes, not digits: four digits are two bytes and fit, six are three and do
  // not.
  EXPECT_TRUE(scenario::ParseHexBytes("0011", 2, &bytes));
  EXPECT_FALSE(scenario::ParseHexBytes("001122", 2, &bytes));
  EXPECT_EQ(scenario::HexBytes({0x00, 0xAB, 0x0F}), "00AB0F");
}

TEST(ScriptValues, DatesAreRealCalendarDates) {
  SYSTEMTIME st = {};
  ASSERT_TRUE(scenario::ParseDateTime("2026-12-22", "09:05:03", &st));
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 22);
  EXPECT_EQ(st.wHour, 9);
  EXPECT_EQ(st.wMinute, 5);
  EXPECT_EQ(st.wSecond, 3);
  EXPECT_EQ(st.wDayOfWeek, 2);  // a Tuesday
  // The struct still holds second 3 from the first date, so the check below shows that a time
  // without seconds sets them to zero.
  ASSERT_TRUE(scenario::ParseDateTime("2024-02-29", "23:59", &st));
  EXPECT_EQ(st.wSecond, 0);

  // 2025 is no leap year, so its February 29 is refused where that of 2024 passes. The last date
  // is the day before 1601 begins, where the Windows FILETIME count starts.
  const std::pair<const char*, const char*> bad[] = {
      {"2025-02-29", "09:00:00"}, {"2026-02-30", "09:00:00"}, {"2026-13-01", "09:00:00"}, {"2026-00-10", "09:00:00"},
      {"2026-12-22", "24:00:00"}, {"2026-12-22", "09:60:00"}, {"2026-12-22", "09:00:60"}, {"2026-12-22", "9:00"},
      {"26-12-22", "09:00:00"},   {"2026/12/22", "09:00:00"}, {"1600-12-31", "09:00:00"},
  };
  for (const auto& [date, time] : bad) EXPECT_FALSE(scenario::ParseDateTime(date, time, &st)) << date << " " << time;
}

}  // namespace
