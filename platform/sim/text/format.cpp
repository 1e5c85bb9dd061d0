#include "text/format.h"

#include "api.h"
#include "text/codepage.h"

namespace sim::text {

namespace {

// The output buffer; characters past its room are dropped.
class Sink {
 public:
  Sink(WCHAR* out, size_t capacity) : out_(out), limit_(capacity - 1) {}
  void Put(WCHAR c) {
    if (count_ < limit_) out_[count_++] = c;
  }
  void Repeat(WCHAR c, size_t times) {
    for (size_t i = 0; i < times && count_ < limit_; ++i) out_[count_++] = c;
  }
  int Finish() {
    out_[count_] = 0;
    return static_cast<int>(count_);
  }

 private:
  WCHAR* out_;
  size_t limit_;
  size_t count_ = 0;
};

enum class Size { Default, Short, Long };

struct Spec {
  bool left = false;
  bool alt = false;
  bool zero = false;
  size_t width = 0;
  bool has_precision = false;
  size_t precision = 0;
  Size size = Size::Default;
};

// A width or precision; anything past the buffer's size would only be cut off.
size_t ParseCount(const WCHAR*& p) {
  size_t n = 0;
  while (*p >= u'0' && *p <= u'9') {
    if (n < kFormatMaxChars) n = n * 10 + static_cast<size_t>(*p - u'0');
    ++p;
  }
  return n < kFormatMaxChars ? n : kFormatMaxChars;
}

// A field of len characters, produced by emit, padded to the conversion's width.
template <class Emit>
void Field(Sink& sink, const Spec& spec, size_t len, Emit emit) {
  const size_t pad = spec.width > len ? spec.width - len : 0;
  if (!spec.left) sink.Repeat(spec.zero ? u'0' : u' ', pad);
  emit();
  if (spec.left) sink.Repeat(u' ', pad);
}

template <class Char>
void PutString(Sink& sink, const Spec& spec, const Char* s) {
  static const WCHAR kNull[] = u"(null)";
  if (!s) {
    PutString(sink, spec, kNull);
    return;
  }
  // With a precision the string need not be terminated: read no further than it.
  const size_t max = spec.has_precision ? spec.precision : SIZE_MAX;
  size_t len = 0;
  while (len < max && s[len]) ++len;
  Field(sink, spec, len, [&] {
    for (size_t i = 0; i < len; ++i) {
      if constexpr (sizeof(Char) == 1)
        sink.Put(Cp1252ToWide(static_cast<unsigned char>(s[i])));
      else
        sink.Put(s[i]);
    }
  });
}

void PutNumber(Sink& sink, const Spec& spec, bool negative, uint32_t magnitude, unsigned base, bool upper) {
  WCHAR digits[16];
  size_t n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = static_cast<WCHAR>(set[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  const size_t precision = spec.has_precision && spec.precision > 0 ? spec.precision : 1;
  const size_t zeros = precision > n ? precision - n : 0;
  const bool prefix = spec.alt && base == 16;
  const size_t head = (negative ? 1 : 0) + (prefix ? 2 : 0);
  const size_t len = head + zeros + n;
  const size_t pad = spec.width > len ? spec.width - len : 0;
  // Zero padding goes between the sign or prefix and the digits; spaces go outside.
  if (!spec.left && !spec.zero) sink.Repeat(u' ', pad);
  if (negative) sink.Put(u'-');
  if (prefix) {
    sink.Put(u'0');
    sink.Put(upper ? u'X' : u'x');
  }
  if (!spec.left && spec.zero) sink.Repeat(u'0', pad);
  sink.Repeat(u'0', zeros);
  while (n > 0) sink.Put(digits[--n]);
  if (spec.left) sink.Repeat(u' ', pad);
}

}  // namespace

int FormatV(WCHAR* out, size_t capacity, const WCHAR* format, va_list args) {
  Sink sink(out, capacity);
  const WCHAR* p = format;
  while (*p) {
    if (*p != u'%') {
      sink.Put(*p++);
      continue;
    }
    ++p;
    Spec spec;
    for (;; ++p) {
      if (*p == u'-') {
        spec.left = true;
      } else if (*p == u'#') {
        spec.alt = true;
      } else if (*p == u'0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    spec.width = ParseCount(p);
    if (*p == u'.') {
      ++p;
      spec.has_precision = true;
      spec.precision = ParseCount(p);
    }
    if (*p == u'h') {
      spec.size = Size::Short;
      ++p;
    } else if (*p == u'l') {
      spec.size = Size::Long;
      ++p;
    }
    const WCHAR type = *p;
    if (type == 0) break;
    ++p;
    switch (type) {
      case u'c':
      case u'C': {
        const bool wide = spec.size == Size::Long || (spec.size == Size::Default && type == u'c');
        const int value = va_arg(args, int);
        const WCHAR c = wide ? static_cast<WCHAR>(value) : Cp1252ToWide(static_cast<unsigned char>(value));
        if (c != 0) Field(sink, spec, 1, [&] { sink.Put(c); });
        break;
      }
      case u's':
      case u'S': {
        const bool wide = spec.size == Size::Long || (spec.size == Size::Default && type == u's');
        if (wide)
          PutString(sink, spec, va_arg(args, const WCHAR*));
        else
          PutString(sink, spec, va_arg(args, const char*));
        break;
      }
      case u'd':
      case u'i': {
        int32_t value = va_arg(args, int);
        if (spec.size == Size::Short) value = static_cast<int16_t>(value);
        const bool negative = value < 0;
        const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        PutNumber(sink, spec, negative, magnitude, 10, false);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        uint32_t value = va_arg(args, unsigned int);
        if (spec.size == Size::Short) value = static_cast<uint16_t>(value);
        PutNumber(sink, spec, false, value, type == u'u' ? 10 : 16, type == u'X');
        break;
      }
      default:
        sink.Put(type);  // "%%" and any character that is no type
        break;
    }
  }
  return sink.Finish();
}

}  // namespace sim::text

extern "C" {

int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist) {
  sim::ApiEnter("wvsprintfW");
  if (!lpOut || !lpFmt) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return sim::text::FormatV(lpOut, sim::text::kFormatMaxChars, lpFmt, arglist);
}

int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
  sim::ApiEnter("wsprintfW");
  if (!lpOut || !lpFmt) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  va_list args;
  va_start(args, lpFmt);
  const int n = sim::text::FormatV(lpOut, sim::text::kFormatMaxChars, lpFmt, args);
  va_end(args);
  return n;
}

}  // extern "C"
