// The words of a scenario line and the values they spell.
//
// A line is words separated by blanks; `#` outside quotes starts a comment. A word that
// starts with a double quote is text taken literally up to the closing quote (backslashes
// are ordinary characters; a double quote inside is written twice). A keyed word is a
// name, then = (is) or ~ (contains), then such a quoted text: title="Sent", text~"Bob".
// Plain key=value words (msg=5) stay plain words. Numbers are decimal or 0x hex;
// durations carry a unit (ms, s, m, h, d); byte strings are hex digits.
#pragma once

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

// Bounds on what a script can ask for, so a typo cannot ask for a year of memory.
constexpr size_t kMaxLineChars = 4096;
constexpr size_t kMaxTokens = 64;
constexpr uint64_t kMaxDurationMs = 366ull * 24 * 3600 * 1000;

struct Token {
  std::string text;     // the word, or the quoted text without its quotes (a keyed word's value)
  bool quoted = false;  // written in double quotes (for a keyed word: its value)
  size_t column = 1;    // where it starts, counted from 1
  size_t end = 0;       // where it ends: the column just past its last character, less 1
  std::string key;      // a keyed word's name; empty for every other word
  char op = 0;          // a keyed word's '=' or '~'

  bool keyed() const { return !key.empty(); }
};

// A script's mistake: the line is malformed.
class SyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits one line into words. Throws SyntaxError on an unclosed quote, a quote in the
// middle of a word (other than after name= or name~), or a line past the bounds.
std::vector<Token> SplitLine(std::string_view line);
// A word the way a script writes it: plain, "quoted" or key="quoted".
std::string WrittenWord(const Token& token);

// Each returns false for text that does not spell a value in range.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t* out);
bool ParseDuration(std::string_view text, uint64_t* ms);
bool ParseHexBytes(std::string_view text, size_t max_bytes, std::vector<uint8_t>* out);
// "2026-12-22" and "09:00:00" (seconds optional); a real calendar date.
bool ParseDateTime(std::string_view date, std::string_view time, SYSTEMTIME* out);

// Upper-case hex digits, no separators: "FFFE0900".
std::string HexBytes(const uint8_t* data, size_t size);
std::string HexBytes(const std::vector<uint8_t>& bytes);
// 0x1f; and as eight digits, 0x0000001F.
std::string Hex(uint64_t v);
std::string Hex32(uint32_t v);
// A duration as a person writes it: 1500 -> "1.5s", 60000 -> "1m".
std::string DurationText(uint64_t ms);
// Text in scenario quotes, the way it would be written in a script, for a message: its
// control bytes escaped as Escaped() shows them.
std::string ScriptQuoted(std::string_view text);

// Input as it may be shown on a terminal: \0 for NUL, \t \r \n, \xNN for the other
// control bytes, DEL and each byte that is not UTF-8; \u0080..\u009f for the C1
// controls. Other UTF-8 stays as it is, and so does a backslash: the script language
// takes backslashes literally (registry paths are full of them), so an echo must read
// as the line was typed.
std::string Escaped(std::string_view text);
// The text without the UTF-8 byte-order mark an editor may have put at its start.
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace scenario
