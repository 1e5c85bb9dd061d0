#include "text.h"

#include <string.h>

#include "errorobj.h"

BSTR CText::Copy(LPCWSTR psz) {
  if (psz == NULL) return NULL;
  BSTR bstr = SysAllocString(psz);
  if (bstr == NULL) throw CError(E_OUTOFMEMORY);
  return bstr;
}

CText::CText(LPCWSTR psz) : m_bstr(Copy(psz)) {}

CText::CText(const CText& other) : m_bstr(Copy(other.m_bstr)) {}

CText::~CText() { SysFreeString(m_bstr); }

CText& CText::operator=(LPCWSTR psz) {
  // Copy first: the source may be this text's own characters.
  BSTR bstr = Copy(psz);
  SysFreeString(m_bstr);
  m_bstr = bstr;
  return *this;
}

CText& CText::operator=(const CText& other) { return *this = other.m_bstr; }

CText& CText::Append(LPCWSTR psz) {
  if (psz == NULL) return *this;
  const UINT cchHead = Length();
  const UINT cchTail = static_cast<UINT>(lstrlenW(psz));
  // Terminated by the allocation; both parts are copied before the old text goes, as psz
  // may be this text's own characters.
  BSTR bstr = SysAllocStringLen(NULL, cchHead + cchTail);
  if (bstr == NULL) throw CError(E_OUTOFMEMORY);
  if (cchHead != 0) memcpy(bstr, m_bstr, cchHead * sizeof(WCHAR));
  memcpy(bstr + cchHead, psz, cchTail * sizeof(WCHAR));
  SysFreeString(m_bstr);
  m_bstr = bstr;
  return *this;
}

BOOL CText::Load(HINSTANCE hModule, UINT uID) {
  // With no buffer size the platform hands back the string in place, of any length.
  LPCWSTR pszInPlace = NULL;
  const int cch = LoadStringW(hModule, uID, reinterpret_cast<LPWSTR>(&pszInPlace), 0);
  const BOOL bFound = cch > 0 && pszInPlace != NULL;
  BSTR bstr = SysAllocStringLen(bFound ? pszInPlace : NULL, bFound ? static_cast<UINT>(cch) : 0);
  if (bstr == NULL) throw CError(E_OUTOFMEMORY);
  SysFreeString(m_bstr);
  m_bstr = bstr;
  return bFound;
}
