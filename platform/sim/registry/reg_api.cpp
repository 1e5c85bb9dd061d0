// The platform's registry functions. They return the error code and leave the thread's
// last error alone, as the platform does; the semantics live in Registry.
#include <windows.h>

#include "api.h"
#include "device.h"
#include "registry/registry.h"

extern "C" {

LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/, DWORD /*dwOptions*/,
                            REGSAM /*samDesired*/, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  sim::Device& dev = sim::ApiEnter("RegCreateKeyExW");
  return dev.registry().CreateKey(hKey, lpSubKey, phkResult, lpdwDisposition);
}

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/, PHKEY phkResult) {
  sim::Device& dev = sim::ApiEnter("RegOpenKeyExW");
  return dev.registry().OpenKey(hKey, lpSubKey, phkResult);
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  sim::Device& dev = sim::ApiEnter("RegQueryValueExW");
  return dev.registry().QueryValue(hKey, lpValueName, lpType, lpData, lpcbData);
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
  sim::Device& dev = sim::ApiEnter("RegSetValueExW");
  return dev.registry().SetValue(hKey, lpValueName, dwType, lpData, cbData);
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  sim::Device& dev = sim::ApiEnter("RegDeleteValueW");
  return dev.registry().DeleteValue(hKey, lpValueName);
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  sim::Device& dev = sim::ApiEnter("RegDeleteKeyW");
  return dev.registry().DeleteKey(hKey, lpSubKey);
}

LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcName, LPDWORD /*lpReserved*/,
                          LPWSTR lpClass, LPDWORD lpcClass, PFILETIME lpftLastWriteTime) {
  sim::Device& dev = sim::ApiEnter("RegEnumKeyExW");
  return dev.registry().EnumKey(hKey, dwIndex, lpName, lpcName, lpClass, lpcClass, lpftLastWriteTime);
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD /*lpReserved*/,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  sim::Device& dev = sim::ApiEnter("RegEnumValueW");
  return dev.registry().EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

LONG WINAPI RegFlushKey(HKEY hKey) {
  sim::Device& dev = sim::ApiEnter("RegFlushKey");
  return dev.registry().Flush(hKey);
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  sim::Device& dev = sim::ApiEnter("RegCloseKey");
  return dev.registry().CloseKey(hKey);
}

}  // extern "C"
