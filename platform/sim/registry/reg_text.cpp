// The registry as .reg text ("Windows Registry Editor Version 5.00", and the older
// "REGEDIT4" on import), and its file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "registry/reg_key.h"
#include "registry/registry.h"
#include "text/codepage.h"
#include "trace.h"
#include "util/host_file.h"
#include "util/utf.h"

namespace sim {

namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
constexpr std::string_view kAnsiHeader = "REGEDIT4";
// Hex data is wrapped as the desktop's editor wraps it, so long values stay readable.
constexpr size_t kHexLineChars = 76;

// ---- reading

struct Line {
  std::u16string text;  // without its line break
  size_t number = 0;    // 1-based
};

std::string At(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimLeft(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::u16string_view TrimRight(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Returns -1 for anything that is not a hex digit, so callers test for >= 0; digit 0 is a valid
// result.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Strict UTF-8: a malformed byte is an error on its line rather than a silent U+FFFD.
bool DecodeUtf8(std::string_view bytes, std::u16string* out, std::string* error) {
  size_t line = 1;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    // Counted before the byte is decoded, so an error further on names the line the reader will
    // see in an editor.
    if (b == '\n') ++line;
    uint32_t c;
    size_t len;
    if (b < 0x80) {
      c = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, len = 4;
    } else {
      *error = At(line, "the text is not valid UTF-8");
      return false;
    }
    // A sequence cut off by the end of the text is refused before its continuation bytes are read,
    // which would lie past the end.
    if (i + len > bytes.size()) {
      *error = At(line, "the text is not valid UTF-8");
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) {
        *error = At(line, "the text is not valid UTF-8");
        return false;
      }
      // Each continuation byte adds six bits. E2 82 AC starts as 2, becomes 0x82 after the second
      // byte and 0x20AC after the third.
      c = c << 6 | (t & 0x3F);
    }
    // Smallest code point allowed for each length, indexed by len. It rejects overlong forms: C0
    // 80 decodes to 0, below the 0x80 that two bytes must reach. Encoded surrogates and values
    // past U+10FFFF fail here too.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *error = At(line, "the text is not valid UTF-8");
      return false;
    }
    // Code points past U+FFFF take two UTF-16 units. U+1F600 leaves 0xF600 after the subtraction,
    // which gives D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      *out += static_cast<char16_t>(0xD800 + (c >> 10));
      *out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return true;
}

// The byte order mark picks the encoding, and text without one is read as UTF-8. The mark itself
// is left out of the result, because the parser compares the first non-blank line with the header.
bool DecodeText(std::string_view bytes, std::u16string* out, std::string* error) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    if (bytes.size() % 2 != 0) {
      *error = "line 1: UTF-16 text with an odd number of bytes";
      return false;
    }
    for (size_t i = 2; i < bytes.size(); i += 2)
      *out +=
          static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return true;
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    *error = "line 1: big-endian UTF-16 is not read; save the file as UTF-8 or UTF-16LE";
    return false;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return DecodeUtf8(bytes, out, error);
}

// The older editor wrote ANSI text under its own header; the header alone tells it apart,
// since such a file has no byte order mark.
bool IsAnsiForm(std::string_view bytes) {
  size_t i = bytes.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || bytes.substr(i, kAnsiHeader.size()) != kAnsiHeader) return false;
  // Only blanks may follow the header on its line, so "REGEDIT42" is not taken for the ANSI form.
  size_t end = bytes.find_first_not_of(" \t\r", i + kAnsiHeader.size());
  return end == std::string_view::npos || bytes[end] == '\n';
}

std::u16string DecodeAnsi(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char b : bytes) out += text::Cp1252ToWide(static_cast<unsigned char>(b));
  return out;
}

// String-typed hex data of the ANSI form holds ANSI bytes; the registry keeps UTF-16.
void WidenAnsiData(std::vector<BYTE>* data) {
  std::vector<BYTE> wide;
  wide.reserve(data->size() * 2);
  for (BYTE b : *data) {
    char16_t c = text::Cp1252ToWide(b);
    wide.push_back(static_cast<BYTE>(c & 0xFF));
    wide.push_back(static_cast<BYTE>(c >> 8));
  }
  data->swap(wide);
}

std::vector<Line> SplitLines(std::u16string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  size_t number = 1;
  // The <= lets a text that ends in a line break yield one last empty line, and an empty text
  // yield a single empty line. The parser skips both.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    std::u16string_view line = text.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.push_back(Line{std::u16string(line), number++});
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// One change the text asks for; applied only once the whole text has parsed.
struct RegOp {
  // Value ops carry a path too, but ImportText applies them to the key of the latest kKey op. The
  // parser guarantees that one comes first, so the order of the ops must be kept.
  enum Kind { kKey, kDeleteKey, kSetValue, kDeleteValue } kind = kKey;
  RegPath path;
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Reads the lines once and appends the ops in text order. The current section is kept between
// lines because a value line does not name its key. Views into lines_ stay usable throughout,
// since the vector is not changed after construction.
class RegParser {
 public:
  RegParser(std::vector<Line> lines, bool ansi) : lines_(std::move(lines)), ansi_(ansi) {}

  // On failure *ops may already hold the ops of earlier lines; the caller must drop them, as
  // ImportText does by returning.
  bool Parse(std::vector<RegOp>* ops, std::string* error) {
    ops_ = ops;
    error_ = error;
    size_t first = 0;
    while (first < lines_.size() && TrimRight(lines_[first].text).empty()) ++first;
    if (first == lines_.size()) return true;  // an empty text imports nothing
    // Blank lines may come before the header but a comment may not. The comparison is
    // case-sensitive and ignores only trailing blanks.
    if (TrimRight(lines_[first].text) != (ansi_ ? FromUtf8(kAnsiHeader) : std::u16string(kHeader)))
      return Fail(lines_[first].number, "expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
    // The index is a member because Hex moves it over continuation lines; the loop then resumes
    // after the last line of the value.
    for (index_ = first + 1; index_ < lines_.size(); ++index_) {
      const Line& line = lines_[index_];
      std::u16string_view s = TrimRight(TrimLeft(line.text));
      if (s.empty() || s.front() == u';') continue;
      if (s.front() == u'[') {
        if (!Section(s, line.number)) return false;
      } else if (s.front() == u'"' || s.front() == u'@') {
        if (!Value(s, line.number)) return false;
      } else {
        return Fail(line.number, "expected a [key] section, a \"name\"= value, @= or a ; comment");
      }
    }
    return true;
  }

 private:
  bool Fail(size_t line, const std::string& what) {
    *error_ = At(line, what);
    return false;
  }

  bool Section(std::u16string_view s, size_t line) {
    // The bracket must be the last character of the trimmed line, so a comment after it is
    // refused. A lone "[" also stops here, which keeps the size - 2 below from wrapping around.
    if (s.back() != u']') return Fail(line, "a [key] section must end with ]");
    std::u16string_view inner = s.substr(1, s.size() - 2);
    // [-HKLM\A] asks for the key to be deleted; the minus is removed before the path is parsed.
    bool remove = !inner.empty() && inner.front() == u'-';
    if (remove) inner.remove_prefix(1);
    RegPath path;
    std::string why;
    if (!ParseRegPath(inner, &path, &why)) return Fail(line, why);
    // No parts means the path is a root. Without the minus that is allowed, and the values that
    // follow go to the root itself.
    if (remove && path.parts.empty()) return Fail(line, "a root key cannot be deleted");
    RegOp op;
    op.kind = remove ? RegOp::kDeleteKey : RegOp::kKey;
    op.path = path;
    ops_->push_back(std::move(op));
    // Later value lines are judged by this: they are accepted under a plain section and refused
    // under a deleted one.
    section_ = remove ? kDeletedSection : kKeySection;
    path_ = std::move(path);
    return true;
  }

  // A quoted string starting at s[*pos] == '"'; *pos ends past the closing quote.
  bool QuotedText(std::u16string_view s, size_t* pos, size_t line, std::u16string* out) {
    size_t i = *pos + 1;
    for (; i < s.size() && s[i] != u'"'; ++i) {
      if (s[i] != u'\\') {
        *out += s[i];
        continue;
      }
      // A backslash as the last character has nothing to escape. Leaving the loop with i at the
      // end reports it as a missing closing quote.
      if (++i == s.size()) break;
      switch (s[i]) {
        case u'\\':
          *out += u'\\';
          break;
        case u'"':
          *out += u'"';
          break;
        case u'n':  // only value names are written with these two
          *out += u'\n';
          break;
        case u'r':
          *out += u'\r';
          break;
        default:
          return Fail(line, "unknown escape \\" + ToUtf8(s.substr(i, 1)) + " (write \\\\ for a backslash)");
      }
    }
    if (i >= s.size()) return Fail(line, "missing closing quote");
    *pos = i + 1;
    return true;
  }

  // What may follow a value: nothing, or a ; comment.
  bool End(std::u16string_view rest, size_t line) {
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() == u';') return true;
    return Fail(line, "unexpected text after the value: " + ToUtf8(rest));
  }

  bool Value(std::u16string_view s, size_t line) {
    if (section_ == kNoSection) return Fail(line, "a value before any [key] section");
    if (section_ == kDeletedSection) return Fail(line, "a value inside a [-key] section, which deletes the key");
    RegOp op;
    op.path = path_;
    size_t pos = 0;
    // @ stands for the default value, which is stored under an empty name. An empty quoted name
    // therefore means the same value.
    if (s.front() == u'@') {
      pos = 1;
    } else if (!QuotedText(s, &pos, line, &op.name)) {
      return false;
    }
    if (op.name.size() > Registry::kMaxNameChars) return Fail(line, "value name longer than 255 characters");
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
    if (pos == s.size() || s[pos] != u'=') return Fail(line, "expected = after the value name");
    std::u16string_view data = TrimLeft(s.substr(pos + 1));
    if (data.empty()) return Fail(line, "missing value data after =");
    // "name"=- deletes the value. Only blanks or a comment may follow the minus, so =-1 is an
    // error and not a deletion.
    if (data.front() == u'-') {
      if (!End(data.substr(1), line)) return false;
      op.kind = RegOp::kDeleteValue;
    } else if (data.front() == u'"') {
      std::u16string text;
      size_t at = 0;
      if (!QuotedText(data, &at, line, &text) || !End(data.substr(at), line)) return false;
      op.kind = RegOp::kSetValue;
      op.type = REG_SZ;
      // The terminator is part of the stored data and counts towards the size limit. "hi" becomes
      // 68 00 69 00 00 00, six bytes.
      text += u'\0';
      for (char16_t c : text) {
        op.data.push_back(static_cast<BYTE>(c & 0xFF));
        op.data.push_back(static_cast<BYTE>(c >> 8));
      }
    } else if (StartsNoCase(data, u"dword:")) {
      if (!Dword(data.substr(6), line, &op.data)) return false;
      op.kind = RegOp::kSetValue;
      op.type = REG_DWORD;
    } else if (StartsNoCase(data, u"hex")) {
      if (!Hex(data.substr(3), line, &op.type, &op.data)) return false;
      // Quoted strings need no widening, because DecodeAnsi has already turned the whole text into
      // UTF-16. Only bytes spelled out in hex are still in the ANSI code page, and only for the
      // string types.
      if (ansi_ && (op.type == REG_SZ || op.type == REG_EXPAND_SZ || op.type == REG_MULTI_SZ))
        WidenAnsiData(&op.data);
      op.kind = RegOp::kSetValue;
    } else {
      return Fail(line, "unknown value data (expected \"text\", dword:, hex:, hex(N): or -)");
    }
    // Catches quoted strings and widened data; Hex has only bounded the bytes as they were
    // written.
    if (op.data.size() > Registry::kMaxDataBytes) return Fail(line, "value data larger than 4096 bytes");
    ops_->push_back(std::move(op));
    return true;
  }

  static bool StartsNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
  }

  bool Dword(std::u16string_view s, size_t line, std::vector<BYTE>* data) {
    uint32_t v = 0;
    size_t digits = 0;
    while (digits < s.size() && HexDigit(s[digits]) >= 0) {
      // The ninth digit is refused before it is shifted in, so no high digit is lost from the
      // 32-bit value.
      if (digits == 8) return Fail(line, "dword: takes at most 8 hex digits");
      v = v << 4 | static_cast<uint32_t>(HexDigit(s[digits]));
      ++digits;
    }
    if (digits == 0) return Fail(line, "dword: needs hex digits, as in dword:0000001e");
    if (!End(s.substr(digits), line)) return false;
    // Stored low byte first: dword:0000001e gives 1e 00 00 00. Fewer digits are accepted, so
    // dword:1e gives the same four bytes.
    for (int i = 0; i < 4; ++i) data->push_back(static_cast<BYTE>(v >> (8 * i)));
    return true;
  }

  // After "hex": an optional (N), a colon, then bytes, continued over lines ending in \.
  bool Hex(std::u16string_view s, size_t line, DWORD* type, std::vector<BYTE>* data) {
    *type = REG_BINARY;
    if (!s.empty() && s.front() == u'(') {
      size_t close = s.find(u')');
      // The position of the closing parenthesis gives the digit count: 1 means "()" with no
      // digits, and more than 9 means over eight, which would not fit in 32 bits.
      if (close == std::u16string_view::npos || close == 1 || close > 9)
        return Fail(line, "hex(N): needs a type of 1 to 8 hex digits");
      uint32_t t = 0;
      for (size_t i = 1; i < close; ++i) {
        int d = HexDigit(s[i]);
        if (d < 0) return Fail(line, "hex(N): needs a type of 1 to 8 hex digits");
        t = t << 4 | static_cast<uint32_t>(d);
      }
      *type = t;
      s.remove_prefix(close + 1);
    }
    if (s.empty() || s.front() != u':') return Fail(line, "expected : after hex");
    s.remove_prefix(1);
    // Declared outside the loop because a wrapped line normally ends in a comma, and the byte it
    // announces comes on the next line.
    bool need_byte = false;  // after a comma, before the next byte
    for (;;) {
      // Blanks after the continuation backslash are tolerated, since the backslash is looked for
      // only after trimming.
      std::u16string_view piece = TrimRight(s);
      bool more = !piece.empty() && piece.back() == u'\\';
      if (more) piece.remove_suffix(1);
      size_t i = 0;
      bool comment = false;
      while (i < piece.size()) {
        char16_t c = piece[i];
        if (IsSpace(c)) {
          ++i;
        } else if (c == u';') {
          // A comment ends the value even when its line ends in a backslash; that backslash
          // belongs to the comment.
          comment = true;
          break;
        } else if (c == u',') {
          if (need_byte || data->empty()) return Fail(line, "a comma without a byte before it");
          need_byte = true;
          ++i;
        } else if (HexDigit(c) >= 0) {
          // Blanks do not separate bytes, so "01 02" is an error. Only the first byte may come
          // without a comma before it.
          if (!need_byte && !data->empty()) return Fail(line, "bytes must be separated by commas");
          int v = HexDigit(c);
          ++i;
          // A byte may have one digit or two: "a" is 0a and "1e" is 1e. A third digit is refused
          // just below.
          if (i < piece.size() && HexDigit(piece[i]) >= 0) v = v << 4 | HexDigit(piece[i++]);
          if (i < piece.size() && HexDigit(piece[i]) >= 0) return Fail(line, "a byte has at most 2 hex digits");
          data->push_back(static_cast<BYTE>(v));
          // Checked at each byte, so an oversized value stops here and does not grow over many
          // continued lines first.
          if (data->size() > Registry::kMaxDataBytes) return Fail(line, "value data larger than 4096 bytes");
          need_byte = false;
        } else {
          return Fail(line, "unexpected character in hex data: " + ToUtf8(piece.substr(i, 1)));
        }
      }
      if (!more || comment) break;
      if (++index_ == lines_.size()) return Fail(line, "the file ends inside a continued value");
      // From here on, errors name the continuation line they occur on and not the line where the
      // value began.
      line = lines_[index_].number;
      s = TrimLeft(lines_[index_].text);
    }
    return true;
  }

  enum SectionKind { kNoSection, kKeySection, kDeletedSection };

  std::vector<Line> lines_;
  bool ansi_ = false;  // the REGEDIT4 form
  size_t index_ = 0;
  std::vector<RegOp>* ops_ = nullptr;
  std::string* error_ = nullptr;
  SectionKind section_ = kNoSection;
  RegPath path_;
};

// ---- writing

std::string EscapeName(std::u16string_view name) {
  std::string out = "\"";
  // Works on UTF-8 bytes. The bytes of a multi-byte character are 0x80 or above, so none can be
  // mistaken for a quote or backslash. QuotedText undoes exactly these four escapes.
  for (char c : ToUtf8(name)) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A REG_SZ that the "text" form carries byte for byte: one terminator, and no
// character that the text would change (a line break, a lone surrogate).
bool PlainString(const RegValue& v, std::u16string* text) {
  // DecodeString accepts only data whose single zero unit is the last. A string without a
  // terminator, or with text after one, is written as hex(1) so that its bytes survive.
  if (v.type != REG_SZ || !DecodeString(v.data.data(), v.data.size(), text)) return false;
  for (size_t i = 0; i < text->size(); ++i) {
    char16_t c = (*text)[i];
    // Refusing line breaks here means the \n and \r escapes of EscapeName occur only in value
    // names.
    if (c < 0x20 && c != u'\t') return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text->size() || (*text)[i + 1] < 0xDC00 || (*text)[i + 1] > 0xDFFF) return false;
      // Skips the low half of a valid pair, which would otherwise be refused as a lone surrogate
      // on the next turn.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Picks the most readable form that Value reads back to the same type and bytes, with hex as the
// fallback for the rest.
void WriteValue(const RegValue& v, std::string* out) {
  std::string line = v.name.empty() ? std::string("@=") : EscapeName(v.name) + "=";
  std::u16string text;
  if (PlainString(v, &text)) {
    std::string body = EscapeName(text);
    *out += line + body + "\n";
    return;
  }
  char buf[32];
  // A REG_DWORD of any other size falls through to hex(4):, because dword: can only express four
  // bytes.
  if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t d = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 | uint32_t(v.data[3]) << 24;
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    *out += line + buf + "\n";
    return;
  }
  if (v.type == REG_BINARY) {
    line += "hex:";
  } else {
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    line += buf;
  }
  for (size_t i = 0; i < v.data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
    line += buf;
    // Leaves before the comma, so the last byte has none after it. Data without bytes never enters
    // the loop and is written as a bare "hex:", which reads back as empty.
    if (i + 1 == v.data.size()) break;
    line += ',';
    // Breaks only after a comma, so no byte is split. The line "a"=hex: starts at 8 characters and
    // grows by 3 a byte, so it wraps at 77, after 23 bytes. Hex trims the indent when reading
    // back.
    if (line.size() >= kHexLineChars) {
      *out += line + "\\\n";
      line = "  ";
    }
  }
  *out += line + "\n";
}

}  // namespace

// ---- Registry: text

bool Registry::ImportText(std::string_view text, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::u16string decoded;
  // Decided on the raw bytes before decoding, because ANSI bytes from 0x80 up would mostly fail
  // the UTF-8 check.
  const bool ansi = IsAnsiForm(text);
  if (ansi) {
    decoded = DecodeAnsi(text);
  } else if (!DecodeText(text, &decoded, error)) {
    return false;
  }
  std::vector<RegOp> ops;
  RegParser parser(SplitLines(decoded), ansi);
  // The tree has not been touched up to this point, so a syntax error anywhere leaves the registry
  // as it was.
  if (!parser.Parse(&ops, error)) return false;

  // The keys the text would add, so that applying it cannot stop halfway at the bound.
  // Deletes in the same text are not subtracted: the count can only be high.
  std::set<std::u16string> new_keys;
  for (const auto& op : ops) {
    if (op.kind != RegOp::kKey) continue;
    std::shared_ptr<RegKey> at = Root(op.path.root);
    // The root is part of the entry, so the same path under both roots counts as two keys.
    std::u16string folded = op.path.root == RegKey::kMachine ? u"M" : u"U";
    for (const auto& part : op.path.parts) {
      folded += u'\\' + Folded(part);
      if (at) {
        auto it = at->subkeys.find(Folded(part));
        at = it == at->subkeys.end() ? nullptr : it->second;
      }
      // Once one part is missing, at stays null and the parts below count as new too. The set
      // removes repeats: HKLM\A\B and HKLM\A\C in an empty tree give three keys, A, A\B and A\C.
      if (!at) new_keys.insert(folded);
    }
  }
  if (key_count_ + new_keys.size() > kMaxKeys) {
    *error = "the text would make the registry hold more than 65536 keys";
    return false;
  }
  // The key of the current section, set by kKey and used by the value ops that follow it.
  std::shared_ptr<RegKey> key;
  for (const auto& op : ops) {
    bool created = false;
    switch (op.kind) {
      case RegOp::kKey:
        // Cannot fail: the parser bounded the depth and the count above bounded the keys.
        if (WalkCreate(Root(op.path.root), op.path.parts, false, &key, &created) != ERROR_SUCCESS) std::abort();
        break;
      case RegOp::kDeleteKey: {
        // Value ops cannot follow directly, since the parser refuses values in a deleted section;
        // the next one comes after a kKey op that sets the key again.
        key.reset();
        std::shared_ptr<RegKey> target = FindBelow(Root(op.path.root), op.path.parts);
        // Deleting a key that does not exist is no error. The false keeps imports out of the
        // trace, here and in the calls around it.
        if (target) EraseTree(target, false);
        break;
      }
      case RegOp::kSetValue:
        // The result can be ignored: with tracing off StoreValue skips its limit on values per key
        // and returns success.
        StoreValue(*key, op.name, op.type, op.data.data(), op.data.size(), false);
        break;
      case RegOp::kDeleteValue:
        EraseValue(*key, op.name, false);
        break;
    }
  }
  return true;
}

void Registry::ExportTree(const RegKey& key, Secrets secrets, std::string* out) const {
  // A root is written only when it has values of its own. Other keys are written even when empty,
  // because their section line is what creates them on import.
  if (key.depth > 0 || !key.values.empty()) {
    const std::u16string path = key.Path(true);
    *out += "[" + ToUtf8(path) + "]\n";
    for (const auto& v : key.values) {
      // A redacted line has a type name where the data should be, which Value rejects. An export
      // that redacts anything is for reading and cannot be imported.
      if (secrets == Secrets::kRedacted && IsSecretValue(path, v.name)) {
        *out += (v.name.empty() ? std::string("@") : EscapeName(v.name)) + "=" + TypeName(v.type) + " " +
                RedactedValue(v.type, v.data.data(), v.data.size()) + "\n";
      } else {
        WriteValue(v, out);
      }
    }
    *out += "\n";
  }
  for (const auto& [folded, child] : key.subkeys) ExportTree(*child, secrets, out);
}

// UTF-8 rather than the desktop editor's UTF-16: people read and edit this file with
// ordinary Linux editors and tools (grep, diff, git), which handle UTF-8 as text.
std::string Registry::ExportText(Secrets secrets) const {
  std::string out = ToUtf8(kHeader) + "\n\n";
  ExportTree(*machine_, secrets, &out);
  ExportTree(*user_, secrets, &out);
  return out;
}

// Returns the sections without the header line, so the result is not a complete .reg text. It is
// empty when the path is malformed or the key does not exist.
std::string Registry::ExportKey(std::u16string_view key_path, Secrets secrets) const {
  std::shared_ptr<RegKey> key = FindPath(key_path);
  if (!key) return {};
  std::string out;
  ExportTree(*key, secrets, &out);
  return out;
}

// ---- Registry: files

bool Registry::LoadFile(const std::string& path, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  int fd = OpenKept(path, O_RDONLY);
  if (fd < 0) {
    *error = OpenFailure(path, errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = OpenFailure(path, errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    ::close(fd);
    return false;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = path + ": cannot be read whole: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxFileBytes) {
      *error = path + ": larger than 64 MiB";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  // A saved registry always holds at least its header: an empty file is a lost save (or
  // a truncated copy), and booting it as an empty registry would lose every setting quietly.
  if (bytes.size() != static_cast<uint64_t>(st.st_size)) {
    *error = path + ": cannot be read whole: read " + std::to_string(bytes.size()) + " of " +
             std::to_string(st.st_size) + " bytes";
    return false;
  }
  size_t text = 0;
  for (const char* bom : {"\xEF\xBB\xBF", "\xFF\xFE"}) {
    if (bytes.compare(0, std::strlen(bom), bom) == 0) {
      text = std::strlen(bom);
      break;
    }
  }
  if (bytes.find_first_not_of(std::string_view(" \t\r\n\0", 5), text) == std::string::npos) {
    *error = path + (bytes.empty() ? ": empty (0 bytes), no registry in it" : ": blank, no registry in it");
    return false;
  }
  if (ImportText(bytes, error)) return true;
  *error = path + ": " + *error;
  return false;
}

bool Registry::CheckSaved(const std::string& state_dir, std::string* error) {
  const std::string path = state_dir + "/registry.reg";
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  Trace trace([] { return uint64_t{0}; });
  Registry scratch(trace);
  return scratch.LoadFile(path, error);
}

bool Registry::SaveFile(const std::string& path, std::string* error, bool durable) const {
  std::string ignored;
  if (!error) error = &ignored;
  // The device's own storage: other components read the secret values back at the next boot.
  const std::string text = ExportText(Secrets::kKept);
  const std::string temp = path + ".tmp";
  auto fail = [&](const std::string& what, int fd) {
    *error = what + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  int fd = CreateFresh(temp);
  if (fd < 0) return fail(temp, -1);
  if (!KeptWrite(fd, text)) return fail(temp, fd);
  if (durable && !KeptSync(fd)) return fail(temp, fd);
  if (::close(fd) != 0) return fail(temp, -1);
  if (!KeptRename(temp, path)) return fail(path, -1);
  if (!durable) return true;
  // The rename is durable only once the folder that holds it is.
  std::string dir;
  if (!KeptSyncFolderOf(path, &dir)) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Registry::Persist(std::string* error) const {
  if (persist_path_.empty()) return true;
  return SaveFile(persist_path_, error, persist_durable_);
}

}  // namespace sim
