// The short texts of the CDMA text-message transport's error classes and cause codes,
// as tables of (code, string id) looked up by exact value from the top.
#pragma once

#include <windows.h>

struct CODE_TEXT {
  DWORD dwCode;
  UINT uStringId;
};

extern const CODE_TEXT g_rgErrorClassTexts[];
extern const int g_cErrorClassTexts;
extern const CODE_TEXT g_rgCauseCodeTexts[];
extern const int g_cCauseCodeTexts;

// The string id of the first entry for dwCode, 0 when the table has none.
UINT FindCodeText(const CODE_TEXT* pTable, int cEntries, DWORD dwCode);
// The text of dwCode into psz (cch characters with the terminator). A code without an
// entry reads as the code itself in hex ("0x14"), so the user still has something to
// report; a string the module lacks leaves the text empty.
void LoadCodeText(HINSTANCE hInstance, const CODE_TEXT* pTable, int cEntries, DWORD dwCode, LPWSTR psz, int cch);
