// Kestrane.dll, the provisioning sibling that lives beside the service in \Windows: what
// a caller that finds its exports by name needs to call them.
//
// How to use it:
//  1) LoadLibraryW(TEXT("Kestrane.dll")), then GetProcAddressW each export by name.
//  2) kestrane_Radio_ESN fills a buffer of KESTRANE_ESN_CHARS characters with the ESN the
//     handset holds and returns its status; KESTRANE_NO_ESN when it holds none (the buffer
//     is then left as it was).
//  3) kestrane_Radio_All takes and returns nothing; each call shows in the debug output.
//  4) FreeLibrary when done: the module keeps nothing between loads.
//
// Where the ESN comes from: HKEY_LOCAL_MACHINE "Software\Kestrane", value "ESN" (REG_SZ),
// and "Status" (REG_DWORD, 0 when missing), as the handset's radio driver leaves them.
#pragma once

#include <windows.h>

#define KESTRANE_ESN_CHARS 260
#define KESTRANE_NO_ESN 255

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD(WINAPI* PFN_KESTRANE_RADIO_ESN)(LPWSTR pszEsn);
typedef void(WINAPI* PFN_KESTRANE_RADIO_ALL)(void);

#ifdef __cplusplus
}
#endif
