#include "script.h"

#include <algorithm>
#include <cstdio>

#include "kernel/timeconv.h"

namespace scenario {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits only, no sign, no blanks; stops short of overflow.
bool ParseDigits(std::string_view text, unsigned base, uint64_t max, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return false;
    if (static_cast<uint64_t>(d) > max || value > (max - static_cast<uint64_t>(d)) / base) return false;
    value = value * base + static_cast<uint64_t>(d);
  }
  *out = value;
  return true;
}

}  // namespace

std::vector<Token> SplitLine(std::string_view line) {
  if (line.size() > kMaxLineChars)
    throw SyntaxError("line longer than " + std::to_string(kMaxLineChars) + " characters");
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (IsBlank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    if (tokens.size() == kMaxTokens) throw SyntaxError("more than " + std::to_string(kMaxTokens) + " words");
    Token token;
    token.column = i + 1;
    if (line[i] != '"') {
      while (i < line.size() && !IsBlank(line[i]) && line[i] != '#' && line[i] != '"') token.text += line[i++];
      if (i < line.size() && line[i] == '"') {
        // Only name= or name~ may come before a quote in a word.
        const std::string& head = token.text;
        const bool keyed = head.size() >= 2 && (head.back() == '=' || head.back() == '~') &&
                           std::all_of(head.begin(), head.end() - 1, IsKeyChar);
        if (!keyed)
          throw SyntaxError("column " + std::to_string(i + 1) +
                            ": a quote must start its word or follow name= or name~ (letters, digits, _ - .)");
        token.op = head.back();
        token.key = head.substr(0, head.size() - 1);
        token.text.clear();
      }
    }
    if (i < line.size() && line[i] == '"') {
      const size_t opened = i + 1;
      token.quoted = true;
      ++i;
      for (;;) {
        if (i == line.size()) throw SyntaxError("column " + std::to_string(opened) + ": unclosed quote");
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            token.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token.text += line[i++];
      }
      if (i < line.size() && !IsBlank(line[i]) && line[i] != '#')
        throw SyntaxError("column " + std::to_string(i + 1) + ": a closing quote must end the word");
    }
    token.end = i;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool ParseNumber(std::string_view text, uint64_t max, uint64_t* out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return ParseDigits(text.substr(2), 16, max, out);
  return ParseDigits(text, 10, max, out);
}

bool ParseDuration(std::string_view text, uint64_t* ms) {
  struct Unit {
    const char* suffix;
    uint64_t ms;
  };
  // "ms" before "m" and "s", so that the longest suffix wins.
  static const Unit kUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}, {"d", 86400000}};
  for (const Unit& unit : kUnits) {
    std::string_view suffix(unit.suffix);
    if (text.size() <= suffix.size() || text.substr(text.size() - suffix.size()) != suffix) continue;
    uint64_t count = 0;
    if (!ParseDigits(text.substr(0, text.size() - suffix.size()), 10, kMaxDurationMs / unit.ms, &count)) return false;
    *ms = count * unit.ms;
    return true;
  }
  return false;
}

bool ParseHexBytes(std::string_view text, size_t max_bytes, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0 || text.size() / 2 > max_bytes) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  *out = std::move(bytes);
  return true;
}

bool ParseDateTime(std::string_view date, std::string_view time, SYSTEMTIME* out) {
  uint64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  auto field = [](std::string_view text, size_t pos, size_t len, uint64_t max, uint64_t* v) {
    return pos + len <= text.size() && ParseDigits(text.substr(pos, len), 10, max, v);
  };
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !field(date, 0, 4, 9999, &y) ||
      !field(date, 5, 2, 12, &mo) || !field(date, 8, 2, 31, &d))
    return false;
  if (time.size() != 5 && time.size() != 8) return false;
  if (time[2] != ':' || !field(time, 0, 2, 23, &h) || !field(time, 3, 2, 59, &mi)) return false;
  if (time.size() == 8 && (time[5] != ':' || !field(time, 6, 2, 59, &s))) return false;
  if (y < 1601 || mo < 1 || d < 1) return false;
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  // The round trip through the calendar rejects 2026-02-30 and fills in the weekday.
  uint64_t ticks = 0;
  SYSTEMTIME back = {};
  if (!sim::SystemTimeToTicks(st, &ticks) || !sim::TicksToSystemTime(ticks, &back)) return false;
  if (back.wYear != st.wYear || back.wMonth != st.wMonth || back.wDay != st.wDay) return false;
  *out = back;
  return true;
}

std::string HexBytes(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) { return HexBytes(bytes.data(), bytes.size()); }

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

std::string DurationText(uint64_t ms) {
  struct Unit {
    const char* suffix;
    uint64_t ms;
  };
  static const Unit kUnits[] = {{"d", 86400000}, {"h", 3600000}, {"m", 60000}, {"s", 1000}};
  for (const Unit& unit : kUnits)
    if (ms != 0 && ms % unit.ms == 0) return std::to_string(ms / unit.ms) + unit.suffix;
  return std::to_string(ms) + "ms";
}

std::string WrittenWord(const Token& token) {
  if (!token.quoted) return token.text;
  return (token.keyed() ? token.key + token.op : std::string()) + ScriptQuoted(token.text);
}

std::string ScriptQuoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return Escaped(out);
}

namespace {

// The length of the UTF-8 sequence at text[i] and its code point; 0 when it is not one
// (overlong, a surrogate, past U+10FFFF, cut short).
size_t Utf8At(std::string_view text, size_t i, uint32_t* cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  uint32_t v = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (byte(i + k) & 0x3Fu);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

}  // namespace

std::string Escaped(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t len = Utf8At(text, i, &cp);
    if (len == 0) {
      const unsigned char b = static_cast<unsigned char>(text[i++]);
      out += {'\\', 'x', kDigits[b >> 4], kDigits[b & 15]};
      continue;
    }
    if (cp == 0) {
      out += "\\0";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += {'\\', 'x', kDigits[cp >> 4], kDigits[cp & 15]};
    } else if (cp >= 0x80 && cp <= 0x9F) {
      // Valid UTF-8, yet some terminals act on them as on ESC [.
      out += {'\\', 'u', '0', '0', kDigits[cp >> 4], kDigits[cp & 15]};
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}

}  // namespace scenario
