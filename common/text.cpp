#include "text.h"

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
