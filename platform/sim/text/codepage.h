// The device's code pages: Windows-1252 as the ANSI code page, and UTF-8.
//
// Models: conversion both ways with the platform's buffer rules (-1 for a terminated
// input whose terminator is counted, 0 for "how much room is needed", a short buffer
// fails with ERROR_INSUFFICIENT_BUFFER after filling what fits), the default character
// for what 1252 cannot hold, U+FFFD for malformed UTF-8 or lone surrogates.
// Leaves out: other code pages (CP_OEMCP included), best-fit mappings (a character
// without its own byte becomes the default character), composition and decomposition
// (MB_COMPOSITE and MB_USEGLYPHCHARS are refused with ERROR_INVALID_FLAGS;
// WC_COMPOSITECHECK is accepted and composes nothing).
#pragma once

#include <windows.h>

namespace sim::text {

char16_t Cp1252ToWide(unsigned char byte);
// False for a character that has no byte of its own in 1252.
bool WideToCp1252(char16_t c, unsigned char* byte);

// The platform calls without the platform's door: *error is set when 0 is returned.
int ToWide(UINT code_page, DWORD flags, const char* src, int src_bytes, WCHAR* dst, int dst_chars, DWORD* error);
int ToMultiByte(UINT code_page, DWORD flags, const WCHAR* src, int src_chars, char* dst, int dst_bytes,
                const char* default_char, BOOL* used_default, DWORD* error);

}  // namespace sim::text
