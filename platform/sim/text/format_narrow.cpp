// The platform's wsprintfA formatting: the rules of wsprintfW (text/format.h) with the
// unsized string and character types swapped, %s and %c narrow, %S and %C wide.
//
// The narrow format is widened through code page 1252, its unsized s/S and c/C types
// swapped, formatted by FormatV and the result narrowed back. Code page 1252 gives every
// byte one character and back (text/codepage.h), so narrow text survives unchanged and
// the 1024-character cap is the platform's 1024-byte one; a wide character that 1252
// cannot hold becomes '?', as the platform's conversion writes it.
#include "api.h"
#include "text/codepage.h"
#include "text/format.h"

namespace sim::text {

namespace {

// The narrow format as FormatV reads it; false when it does not fit the cap.
bool WidenFormat(const char* format, WCHAR* out, size_t capacity) {
  size_t n = 0;
  auto put = [&](WCHAR c) {
    if (n + 1 >= capacity) return false;
    out[n++] = c;
    return true;
  };
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      if (!put(Cp1252ToWide(static_cast<unsigned char>(*p++)))) return false;
      continue;
    }
    if (!put(u'%')) return false;
    ++p;
    // Flags, width, precision: copied as they are.
    while (*p == '-' || *p == '#' || *p == '0' || (*p >= '1' && *p <= '9') || *p == '.') {
      if (!put(static_cast<WCHAR>(*p++))) return false;
    }
    bool sized = false;
    if (*p == 'h' || *p == 'l') {
      sized = true;
      if (!put(static_cast<WCHAR>(*p++))) return false;
    }
    if (*p == 0) break;
    char type = *p++;
    if (!sized) {
      // The narrow call's default width is the wide call's other one.
      switch (type) {
        case 's': type = 'S'; break;
        case 'S': type = 's'; break;
        case 'c': type = 'C'; break;
        case 'C': type = 'c'; break;
        default: break;
      }
    }
    if (!put(Cp1252ToWide(static_cast<unsigned char>(type)))) return false;
  }
  out[n] = 0;
  return true;
}

int FormatNarrowV(char* out, const char* format, va_list args) {
  // Bound: a longer format is read no further; its output would pass the cap long
  // before, unless its fields print nothing.
  WCHAR wide_format[4 * kFormatMaxChars];
  WCHAR wide_out[kFormatMaxChars];
  if (!WidenFormat(format, wide_format, ARRAYSIZE(wide_format))) wide_format[ARRAYSIZE(wide_format) - 1] = 0;
  const int n = FormatV(wide_out, ARRAYSIZE(wide_out), wide_format, args);
  for (int i = 0; i < n; ++i) {
    unsigned char byte = '?';
    if (!WideToCp1252(wide_out[i], &byte)) byte = '?';
    out[i] = static_cast<char>(byte);
  }
  out[n] = 0;
  return n;
}

}  // namespace

}  // namespace sim::text

extern "C" {

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
  sim::ApiEnter("wvsprintfA");
  if (!lpOut || !lpFmt) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return sim::text::FormatNarrowV(lpOut, lpFmt, arglist);
}

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  sim::ApiEnter("wsprintfA");
  if (!lpOut || !lpFmt) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  va_list args;
  va_start(args, lpFmt);
  const int n = sim::text::FormatNarrowV(lpOut, lpFmt, args);
  va_end(args);
  return n;
}

}  // extern "C"
