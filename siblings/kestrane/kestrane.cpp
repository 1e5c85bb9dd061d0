#include "kestrane.h"

#include <dbgapi.h>

namespace {

const WCHAR kKey[] = TEXT("Software\\Kestrane");

// The registry holds at most 4 KB of data in a value; one more character for the end.
const DWORD kValueChars = 4096 / sizeof(WCHAR) + 1;

// Reads the ESN text into pszEsn (cut to the caller's buffer). FALSE when there is none.
BOOL ReadEsn(HKEY hKey, LPWSTR pszEsn) {
  WCHAR szValue[kValueChars];
  DWORD dwType = 0;
  DWORD cbValue = sizeof(szValue) - sizeof(WCHAR);
  if (RegQueryValueExW(hKey, TEXT("ESN"), NULL, &dwType, reinterpret_cast<LPBYTE>(szValue), &cbValue) !=
          ERROR_SUCCESS ||
      dwType != REG_SZ)
    return FALSE;
  // Stored without its terminator, or with an odd byte: end it ourselves.
  szValue[cbValue / sizeof(WCHAR)] = 0;
  int i = 0;
  for (; i < KESTRANE_ESN_CHARS - 1 && szValue[i] != 0; ++i) pszEsn[i] = szValue[i];
  pszEsn[i] = 0;
  return TRUE;
}

DWORD ReadStatus(HKEY hKey) {
  DWORD dwStatus = 0;
  DWORD dwType = 0;
  DWORD cbStatus = sizeof(dwStatus);
  if (RegQueryValueExW(hKey, TEXT("Status"), NULL, &dwType, reinterpret_cast<LPBYTE>(&dwStatus), &cbStatus) !=
          ERROR_SUCCESS ||
      dwType != REG_DWORD || cbStatus != sizeof(dwStatus))
    return 0;
  return dwStatus;
}

}  // namespace

extern "C" {

DWORD WINAPI kestrane_Radio_ESN(LPWSTR pszEsn) {
  DWORD dwStatus = KESTRANE_NO_ESN;
  HKEY hKey = NULL;
  if (pszEsn != NULL && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
    if (ReadEsn(hKey, pszEsn)) dwStatus = ReadStatus(hKey);
    RegCloseKey(hKey);
  }
  // The status only: the ESN itself is never shown.
  NKDbgPrintfW(TEXT("Kestrane: kestrane_Radio_ESN status=%ld\r\n"), dwStatus);
  return dwStatus;
}

void WINAPI kestrane_Radio_All(void) { NKDbgPrintfW(TEXT("Kestrane: kestrane_Radio_All\r\n")); }

}  // extern "C"
