// The words of a scenario line and the values they spell.
//
// A line is words separated by blanks; `#` outside quotes starts a comment. A word that
// starts with a double quote is text taken literally up to the closing quote (backslashes
// are ordinary characters; a double quote inside is written twice). Numbers are decimal
// or 0x hex; durations carry a unit (ms, s, m, h, d); byte strings are hex digits.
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
  std::string text;     // the word, or the quoted text without its quotes
  bool quoted = false;  // written in double quotes
  size_t column = 1;    // where it starts, counted from 1
};

// A script's mistake: the line is malformed.
class SyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits one line into words. Throws SyntaxError on an unclosed quote, a quote in the
// middle of a word, or a line past the bounds.
std::vector<Token> SplitLine(std::string_view line);

// Each returns false for text that does not spell a value in range.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t* out);
bool ParseDuration(std::string_view text, uint64_t* ms);
bool ParseHexBytes(std::string_view text, size_t max_bytes, std::vector<uint8_t>* out);
// "2026-12-22" and "09:00:00" (seconds optional); a real calendar date.
bool ParseDateTime(std::string_view date, std::string_view time, SYSTEMTIME* out);

// Upper-case hex digits, no separators: "FFFE0900".
std::string HexBytes(const uint8_t* data, size_t size);
std::string HexBytes(const std::vector<uint8_t>& bytes);
// A duration as a person writes it: 1500 -> "1.5s", 60000 -> "1m".
std::string DurationText(uint64_t ms);
// Text in scenario quotes, the way it would be written in a script.
std::string ScriptQuoted(std::string_view text);

}  // namespace scenario
