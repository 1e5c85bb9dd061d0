#include "smscodes.h"

#include "resource.h"
#include "smscodes_table.h"

// Code and string id from the shared table; the texts come from the string table.
#define TALVORIN_CLASS_ROW(code, id, text, meaning) {code, id},
#define TALVORIN_CAUSE_ROW(code, id, text) {code, id},

const CODE_TEXT g_rgErrorClassTexts[] = {TALVORIN_SMS_ERROR_CLASSES(TALVORIN_CLASS_ROW)};
const int g_cErrorClassTexts = ARRAYSIZE(g_rgErrorClassTexts);

const CODE_TEXT g_rgCauseCodeTexts[] = {TALVORIN_SMS_CAUSE_CODES(TALVORIN_CAUSE_ROW)};
const int g_cCauseCodeTexts = ARRAYSIZE(g_rgCauseCodeTexts);

#undef TALVORIN_CLASS_ROW
#undef TALVORIN_CAUSE_ROW

// Adding or dropping an entry stops the build here until the count is changed as well.
static_assert(ARRAYSIZE(g_rgErrorClassTexts) == 4, "one entry per error class");
static_assert(ARRAYSIZE(g_rgCauseCodeTexts) == 51, "the cause codes with a text");

// 0 means "not found", so no entry may use 0 as its string id. The table need not be sorted.
UINT FindCodeText(const CODE_TEXT* pTable, int cEntries, DWORD dwCode) {
  for (int i = 0; i < cEntries; i++) {
    if (pTable[i].dwCode == dwCode) return pTable[i].uStringId;
  }
  return 0;
}

void LoadCodeText(HINSTANCE hInstance, const CODE_TEXT* pTable, int cEntries, DWORD dwCode, LPWSTR psz, int cch) {
  psz[0] = 0;
  // Cause 5 has an entry and gets its string; 50 lies between entries, which are not treated as
  // ranges, and reads "0x32".
  const UINT uId = FindCodeText(pTable, cEntries, dwCode);
  if (uId == 0) {
    wsprintfW(psz, TEXT("0x%X"), dwCode);  // at most 10 characters; every caller has 260
    return;
  }
  if (LoadStringW(hInstance, uId, psz, cch) <= 0) psz[0] = 0;
}
