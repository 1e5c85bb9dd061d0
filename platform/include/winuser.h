// The window manager's part of the core library.
#pragma once

#include <stdarg.h>
#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Formats as the platform does: %s is a wide string, %S a narrow one; output stops at
// 1024 characters including the terminator.
int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);
// The same into 8-bit text: %s is a narrow string here, %S a wide one; 1024 bytes at most.
int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);

#ifdef __cplusplus
}
#endif
