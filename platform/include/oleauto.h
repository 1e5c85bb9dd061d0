// OLE automation: length-prefixed wide strings and automation dates
// (days since 1899-12-30, the fraction the time of day).
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
typedef double DATE;

BSTR WINAPI SysAllocString(const OLECHAR* psz);
BSTR WINAPI SysAllocStringLen(const OLECHAR* pch, UINT cch);
void WINAPI SysFreeString(BSTR bstr);
UINT WINAPI SysStringLen(BSTR bstr);
INT WINAPI SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, double* pvtime);
INT WINAPI VariantTimeToSystemTime(double vtime, LPSYSTEMTIME lpSystemTime);

#ifdef __cplusplus
}
#endif
