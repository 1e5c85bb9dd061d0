#include "text/codepage.h"

#include <climits>
#include <cstring>

#include "api.h"

namespace sim::text {

namespace {

// 0x80..0x9F of Windows-1252. The five bytes the code page leaves undefined stand for
// the C1 controls of the same value, so that every byte survives a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr uint32_t kInvalid = 0xFFFFFFFF;
constexpr char16_t kReplacement = 0xFFFD;

bool IsAnsi(UINT code_page) { return code_page == CP_ACP || code_page == 1252; }

// Where a conversion's output goes. A capacity of 0 only measures. The count is
// bounded by INT_MAX, the most the platform's int result can say.
template <class Unit>
class Output {
 public:
  Output(Unit* dst, int capacity) : dst_(dst), capacity_(capacity) {}
  // False when the unit does not fit: the conversion fails.
  bool Put(Unit unit) {
    if (count_ == INT_MAX) return false;
    if (capacity_ != 0) {
      if (count_ >= capacity_) return false;
      dst_[count_] = unit;
    }
    ++count_;
    return true;
  }
  int count() const { return count_; }

 private:
  Unit* dst_;
  int capacity_;
  int count_ = 0;
};

// Bytes taken by the character at s (n > 0). A malformed sequence gives kInvalid and
// takes its longest well-formed prefix, at least one byte, as Unicode recommends.
size_t DecodeUtf8(const unsigned char* s, size_t n, uint32_t* cp) {
  const unsigned char lead = s[0];
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  size_t len;
  uint32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range excludes overlongs and surrogates
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    *cp = kInvalid;
    return 1;
  }
  for (size_t k = 1; k < len; ++k) {
    if (k >= n || s[k] < lo || s[k] > hi) {
      *cp = kInvalid;
      return k;
    }
    c = (c << 6) | (s[k] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  *cp = c;
  return len;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int Fail(DWORD* error, DWORD code) {
  *error = code;
  return 0;
}

}  // namespace

char16_t Cp1252ToWide(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

bool WideToCp1252(char16_t c, unsigned char* byte) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    *byte = static_cast<unsigned char>(c);
    return true;
  }
  for (unsigned i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) {
      *byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

int ToWide(UINT code_page, DWORD flags, const char* src, int src_bytes, WCHAR* dst, int dst_chars, DWORD* error) {
  if (!src || src_bytes == 0 || src_bytes < -1 || dst_chars < 0 || (dst_chars > 0 && !dst) ||
      static_cast<const void*>(src) == static_cast<const void*>(dst))
    return Fail(error, ERROR_INVALID_PARAMETER);
  const bool utf8 = code_page == CP_UTF8;
  if (!utf8 && !IsAnsi(code_page)) return Fail(error, ERROR_INVALID_PARAMETER);
  const DWORD allowed = utf8 ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  if (flags & ~allowed) return Fail(error, ERROR_INVALID_FLAGS);

  const size_t n = src_bytes == -1 ? strlen(src) + 1 : static_cast<size_t>(src_bytes);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  Output<WCHAR> out(dst, dst_chars);
  size_t i = 0;
  while (i < n) {
    if (!utf8) {
      if (!out.Put(Cp1252ToWide(s[i++]))) return Fail(error, ERROR_INSUFFICIENT_BUFFER);
      continue;
    }
    uint32_t cp;
    i += DecodeUtf8(s + i, n - i, &cp);
    if (cp == kInvalid) {
      if (flags & MB_ERR_INVALID_CHARS) return Fail(error, ERROR_NO_UNICODE_TRANSLATION);
      cp = kReplacement;
    }
    bool ok;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      ok = out.Put(static_cast<WCHAR>(0xD800 + (cp >> 10))) && out.Put(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      ok = out.Put(static_cast<WCHAR>(cp));
    }
    if (!ok) return Fail(error, ERROR_INSUFFICIENT_BUFFER);
  }
  return out.count();
}

int ToMultiByte(UINT code_page, DWORD flags, const WCHAR* src, int src_chars, char* dst, int dst_bytes,
                const char* default_char, BOOL* used_default, DWORD* error) {
  if (!src || src_chars == 0 || src_chars < -1 || dst_bytes < 0 || (dst_bytes > 0 && !dst) ||
      static_cast<const void*>(src) == static_cast<const void*>(dst))
    return Fail(error, ERROR_INVALID_PARAMETER);
  const bool utf8 = code_page == CP_UTF8;
  if (!utf8 && !IsAnsi(code_page)) return Fail(error, ERROR_INVALID_PARAMETER);
  // UTF-8 can say every character, so the platform refuses a default for it.
  if (utf8 && (default_char || used_default)) return Fail(error, ERROR_INVALID_PARAMETER);
  const DWORD allowed = utf8 ? 0 : (WC_COMPOSITECHECK | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS);
  if (flags & ~allowed) return Fail(error, ERROR_INVALID_FLAGS);

  size_t n = static_cast<size_t>(src_chars);
  if (src_chars == -1) {
    n = 0;
    while (src[n]) ++n;
    ++n;
  }
  const char fallback = default_char ? default_char[0] : '?';
  bool used = false;
  Output<char> out(dst, dst_bytes);
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = src[i];
    if (IsHighSurrogate(src[i]) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(src[i]) || IsLowSurrogate(src[i])) {
      cp = kInvalid;
    }
    bool ok = true;
    if (!utf8) {
      unsigned char byte;
      if (cp <= 0xFFFF && WideToCp1252(static_cast<char16_t>(cp), &byte)) {
        ok = out.Put(static_cast<char>(byte));
      } else {
        used = true;  // a pair or a lone surrogate is one character: one default
        ok = out.Put(fallback);
      }
    } else {
      if (cp == kInvalid) cp = kReplacement;
      if (cp < 0x80) {
        ok = out.Put(static_cast<char>(cp));
      } else if (cp < 0x800) {
        ok = out.Put(static_cast<char>(0xC0 | (cp >> 6))) && out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
      } else if (cp < 0x10000) {
        ok = out.Put(static_cast<char>(0xE0 | (cp >> 12))) && out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F))) &&
             out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
      } else {
        ok = out.Put(static_cast<char>(0xF0 | (cp >> 18))) && out.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F))) &&
             out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F))) && out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
      }
    }
    if (!ok) return Fail(error, ERROR_INSUFFICIENT_BUFFER);
  }
  if (used_default) *used_default = used ? TRUE : FALSE;
  return out.count();
}

}  // namespace sim::text

extern "C" {

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  sim::ApiEnter("MultiByteToWideChar");
  DWORD error = ERROR_SUCCESS;
  const int n = sim::text::ToWide(CodePage, dwFlags, lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar, &error);
  if (n == 0) sim::SetError(error);
  return n;
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  sim::ApiEnter("WideCharToMultiByte");
  DWORD error = ERROR_SUCCESS;
  const int n = sim::text::ToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte,
                                       lpDefaultChar, lpUsedDefaultChar, &error);
  if (n == 0) sim::SetError(error);
  return n;
}

}  // extern "C"
