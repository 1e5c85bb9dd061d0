// What the fuzz targets share: an input read as UTF-16 text, and a stream that drops
// everything written to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

namespace fuzz {

// The bytes as little-endian UTF-16 units, an odd last byte dropped: unpaired
// surrogates and every other unit reach the code as they would from a file.
inline std::u16string Utf16(const uint8_t* data, size_t size) {
  std::u16string out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

inline std::ostream& NullStream() {
  static NullBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

// A property the code promises that does not hold: a finding like a crash.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
  std::abort();
}

}  // namespace fuzz
