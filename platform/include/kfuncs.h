// CE kernel extras: API-set readiness, and what desktop Win32 lacks of the loader.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SH_WIN32 0
#define SH_CURTHREAD 1
#define SH_CURPROC 2
#define SH_GDI 16
#define SH_WMGR 17
#define SH_WNET 18
#define SH_COMM 19
#define SH_FILESYS_APIS 20
#define SH_SHELL 21
#define SH_DEVMGR_APIS 22
#define SH_TAPI 23
#define SH_PATCHER 24
#define SH_SERVICES 26

BOOL WINAPI IsAPIReady(DWORD hAPI);

// CE names exports in Unicode only; desktop Win32 has only the ANSI GetProcAddress.
FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);

#ifdef __cplusplus
}
#endif
