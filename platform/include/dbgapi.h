// Debug output.
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

void WINAPIV NKDbgPrintfW(LPCWSTR lpszFmt, ...);

#ifdef __cplusplus
}
#endif
