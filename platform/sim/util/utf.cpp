#include "util/utf.h"

#include <algorithm>
#include <cstdint>

namespace sim {

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      c = b & 0x07;
    } else {
      len = 0;
    }
    bool ok = len != 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

namespace {

bool IsLead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at s[*i], moving *i past it.
char32_t NextCodePoint(std::u16string_view s, size_t* i) {
  char16_t c = s[(*i)++];
  if (IsLead(c) && *i < s.size() && IsTrail(s[*i])) return 0x10000 + ((c - 0xD800) << 10) + (s[(*i)++] - 0xDC00);
  return c;
}

// Unicode's simple mappings as runs of code points (a table of our own, so that no run
// maps ICU's libraries and data); a mapping that would leave its plane is left out, which
// keeps a folded name's length.
struct CaseRun {
  uint32_t first, last;
  int32_t delta;
  uint32_t step;
};
#include "util/case_table.inc"

template <size_t N>
char32_t MapByRuns(const CaseRun (&runs)[N], char32_t c) {
  const CaseRun* end = runs + N;
  const CaseRun* r = std::upper_bound(runs, end, c, [](char32_t v, const CaseRun& run) { return v < run.first; });
  if (r == runs) return c;
  --r;
  if (c > r->last || (c - r->first) % r->step != 0) return c;
  return static_cast<char32_t>(static_cast<int64_t>(c) + r->delta);
}

}  // namespace

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;  // most names are ASCII
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return MapByRuns(kFoldRuns, c);
}

char32_t UpperCase(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z' ? c - 32 : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return MapByRuns(kUpperRuns, c);
}

char16_t FoldCase(char16_t c) { return static_cast<char16_t>(FoldCase(static_cast<char32_t>(c))); }

std::u16string Folded(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = FoldCase(NextCodePoint(text, &i));
    if (c > 0xFFFF) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  // The platform orders names by their upper case ('_' after the letters); characters of
  // one upper case that fold apart (i and dotless i) are then told apart by their folding.
  int tie = 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = FoldCase(NextCodePoint(a, &i)), y = FoldCase(NextCodePoint(b, &j));
    if (x == y) continue;
    char32_t ux = UpperCase(x), uy = UpperCase(y);
    if (ux != uy) return ux < uy ? -1 : 1;
    if (tie == 0) tie = x < y ? -1 : 1;
  }
  if (i == a.size() && j == b.size()) return tie;
  return i == a.size() ? -1 : 1;
}

std::string Quoted(std::u16string_view text) {
  // As a scenario writes text: backslashes literal (CE paths stay readable), a double
  // quote written twice.
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '"') out += '"';
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace sim
