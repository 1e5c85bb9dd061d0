// A platform code (an HRESULT, a LONG error, a result) as the platform's own tools print
// it: its 32 bits in hex, never widened, so E_FAIL reads 0x80004005 and not
// 0xffffffff80004005 as a negative number widened to 64 bits would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

inline std::string CodeText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// The one overload for signed codes: the bits are kept, the sign is not extended.
inline std::string CodeText(int32_t code) { return CodeText(static_cast<uint32_t>(code)); }
// An LRESULT carries an HRESULT in its low 32 bits.
inline std::string CodeText(int64_t code) { return CodeText(static_cast<uint32_t>(code)); }

}  // namespace sim
