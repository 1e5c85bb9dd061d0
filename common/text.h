// Owned text: a wide string that is copied on assignment and released with its owner.
//
// How to use it:
//  1) Hold a CText as a member; it starts null (no text at all, unlike an empty one).
//  2) Assign a string or another CText: the characters are copied into a new block.
//     An allocation failure raises CError(E_OUTOFMEMORY) and leaves the old text.
//  3) Or Load it from a module's string table: a missing string gives an empty text.
//  4) Append adds a string at its end (a null text becomes that string).
//  5) Read it as LPCWSTR (NULL when null).
#pragma once

#include <windows.h>
// after windows.h, which declares the types it builds on
#include <oleauto.h>

class CText {
 public:
  CText() : m_bstr(NULL) {}
  CText(LPCWSTR psz);
  CText(const CText& other);
  ~CText();

  CText& operator=(const CText& other);
  CText& operator=(LPCWSTR psz);
  // NULL appends nothing. An allocation failure raises CError(E_OUTOFMEMORY) and keeps the text.
  CText& Append(LPCWSTR psz);
  // The string uID of hModule's string table; FALSE (and an empty text) when it has none.
  BOOL Load(HINSTANCE hModule, UINT uID);

  operator LPCWSTR() const { return m_bstr; }
  BOOL IsNull() const { return m_bstr == NULL; }
  BOOL IsEmpty() const { return m_bstr == NULL || m_bstr[0] == 0; }
  UINT Length() const { return m_bstr ? SysStringLen(m_bstr) : 0; }

 private:
  static BSTR Copy(LPCWSTR psz);

  BSTR m_bstr;  // NULL when there is no text
};
