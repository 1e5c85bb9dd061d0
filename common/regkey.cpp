#include "regkey.h"

#include "errorobj.h"

LONG CRegKey::Open(LPCWSTR pszPath, HKEY hRoot) {
  Close();
  HKEY hKey = NULL;
  LONG lResult = RegOpenKeyExW(hRoot, pszPath, 0, kAccess, &hKey);
  if (lResult == ERROR_SUCCESS) m_hKey = hKey;
  return lResult;
}

LONG CRegKey::Create(LPCWSTR pszPath, HKEY hRoot) {
  Close();
  HKEY hKey = NULL;
  DWORD dwDisposition = 0;
  LONG lResult =
      RegCreateKeyExW(hRoot, pszPath, 0, NULL, REG_OPTION_NON_VOLATILE, kAccess, NULL, &hKey, &dwDisposition);
  if (lResult == ERROR_SUCCESS) m_hKey = hKey;
  return lResult;
}

void CRegKey::Close() {
  if (m_hKey != NULL) {
    RegCloseKey(m_hKey);
    m_hKey = NULL;
  }
}

BOOL CRegKey::QueryString(LPCWSTR pszName, LPWSTR pszValue, DWORD cchValue, DWORD* pcchLength) {
  if (pszValue == NULL || cchValue == 0) return FALSE;
  pszValue[0] = 0;
  if (m_hKey == NULL) return FALSE;

  DWORD dwType = REG_NONE;
  DWORD cbData = cchValue * sizeof(WCHAR);
  // A value longer than the buffer fails here (ERROR_MORE_DATA) and counts as absent.
  if (RegQueryValueExW(m_hKey, pszName, NULL, &dwType, reinterpret_cast<LPBYTE>(pszValue), &cbData) != ERROR_SUCCESS ||
      (dwType != REG_SZ && dwType != REG_EXPAND_SZ) || (cbData % sizeof(WCHAR)) != 0) {
    pszValue[0] = 0;
    return FALSE;
  }
  // The terminator must be inside the data, not merely inside the buffer.
  const DWORD cchData = cbData / sizeof(WCHAR);
  DWORD cch = 0;
  while (cch < cchData && pszValue[cch] != 0) ++cch;
  if (cch == cchData) {
    pszValue[0] = 0;
    return FALSE;
  }
  if (pcchLength != NULL) *pcchLength = cch;
  return TRUE;
}

BOOL CRegKey::QueryDword(LPCWSTR pszName, DWORD* pdwValue) {
  if (pdwValue == NULL || m_hKey == NULL) return FALSE;
  DWORD dwType = REG_NONE;
  DWORD dwValue = 0;
  DWORD cbData = sizeof(dwValue);
  if (RegQueryValueExW(m_hKey, pszName, NULL, &dwType, reinterpret_cast<LPBYTE>(&dwValue), &cbData) != ERROR_SUCCESS ||
      dwType != REG_DWORD || cbData != sizeof(dwValue)) {
    return FALSE;
  }
  *pdwValue = dwValue;
  return TRUE;
}

LONG CRegKey::SetString(LPCWSTR pszName, LPCWSTR pszValue) {
  if (pszValue == NULL) throw CError(E_FAIL);
  if (m_hKey == NULL) return ERROR_INVALID_HANDLE;
  const DWORD cbData = static_cast<DWORD>(lstrlenW(pszValue) + 1) * sizeof(WCHAR);
  return RegSetValueExW(m_hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue), cbData);
}

LONG CRegKey::Flush() {
  if (m_hKey == NULL) return ERROR_INVALID_HANDLE;
  return RegFlushKey(m_hKey);
}
