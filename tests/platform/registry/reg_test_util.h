// Small helpers shared by the registry's tests.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace regtest {

using Bytes = std::vector<BYTE>;

inline Bytes Hex(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<BYTE>(b));
  return out;
}

// UTF-16LE code units, with the terminator when asked.
inline Bytes Wide(std::u16string_view text, bool terminator = true) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminator) out.insert(out.end(), {0, 0});
  return out;
}

inline Bytes Dword(DWORD v) { return Hex({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }

}  // namespace regtest
