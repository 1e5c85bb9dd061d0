// The registry key helper: one open key and the typed reads the service makes of it.
//
// How to use it:
//  1) CRegKey key; key.Open(TEXT("Services\\Talvorin")) opens the key under
//     HKEY_LOCAL_MACHINE with KEY_READ | KEY_WRITE (a key already held is closed first);
//     Create does the same but makes a missing key, non-volatile.
//  2) QueryString / QueryDword read one value; a value of the wrong type or shape counts
//     as absent (FALSE), never as an error. SetString writes one REG_SZ.
//  3) Flush when the value must survive a power cut; Close, or let the destructor close it.
#pragma once

#include <windows.h>

class CRegKey {
 public:
  static constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;  // 0x2001F

  CRegKey() : m_hKey(NULL) {}
  ~CRegKey() { Close(); }

  // The platform's result: ERROR_SUCCESS, or why the key could not be opened.
  LONG Open(LPCWSTR pszPath, HKEY hRoot = HKEY_LOCAL_MACHINE);
  LONG Create(LPCWSTR pszPath, HKEY hRoot = HKEY_LOCAL_MACHINE);
  void Close();
  BOOL IsOpen() const { return m_hKey != NULL; }

  // A REG_SZ or REG_EXPAND_SZ of even byte length whose terminator lies inside its data
  // and inside cchValue characters. pszValue gets the text (empty on FALSE);
  // *pcchLength, when given, its length in characters.
  BOOL QueryString(LPCWSTR pszName, LPWSTR pszValue, DWORD cchValue, DWORD* pcchLength = NULL);
  // A REG_DWORD of exactly four bytes. *pdwValue is untouched on FALSE.
  BOOL QueryDword(LPCWSTR pszName, DWORD* pdwValue);
  // A REG_SZ whose stored size counts the terminator. A missing text is a fault of the
  // caller, not of the registry: it raises CError(E_FAIL) and writes nothing.
  LONG SetString(LPCWSTR pszName, LPCWSTR pszValue);
  LONG Flush();

 private:
  CRegKey(const CRegKey&);
  CRegKey& operator=(const CRegKey&);

  HKEY m_hKey;
};
