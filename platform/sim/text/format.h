// The platform's wsprintfW formatting.
//
// Models: %[-][#][0][width][.precision][h|l]type with the types c C d i u x X s S and
// %%; %s and %c are wide, %S and %C narrow (read through code page 1252), h forces
// narrow and l wide for c/s, short for numbers; l numbers are 32-bit (int); precision
// is the most characters of a string and the fewest digits of a number (0 or none
// means 1); # prefixes 0x/0X to every hexadecimal value, zero included; '0' pads any
// right-justified field with zeros, '-' pads with spaces on the right; a NUL %c writes
// nothing; a NULL string prints "(null)". A character after % that is no type is
// copied alone (its flags and width dropped); a % that ends the format writes nothing.
// Output stops at kFormatMaxChars including the terminator.
// Leaves out: '*' widths, I64, %p, floating point (the platform has none of them here).
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>

namespace sim::text {

constexpr size_t kFormatMaxChars = 1024;  // the platform's buffer, terminator included

// Formats into out (room for capacity characters, terminator included; capacity >= 1).
// Returns the characters written without the terminator.
int FormatV(WCHAR* out, size_t capacity, const WCHAR* format, va_list args);

}  // namespace sim::text
