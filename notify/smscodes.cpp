/*
 * Turns an error class or cause code into text for the user. LoadCodeText asks FindCodeText for a
 * string id in the table it is given, then loads that string or falls back to the number itself.
 */
#include "smscodes.h"

#include "resource.h"

// A const object at namespace scope is local to its file by default; the extern declarations in
// the included header are what make these tables visible elsewhere.
const CODE_TEXT g_rgErrorClassTexts[] = {
    {0, IDS_ERRCLASS_NONE},
    {1, IDS_ERRCLASS_RESERVED},
    {2, IDS_ERRCLASS_TEMPORARY},
    {3, IDS_ERRCLASS_PERMANENT},
};
// Other files see an array of unknown size, so they need this count to search it.
const int g_cErrorClassTexts = ARRAYSIZE(g_rgErrorClassTexts);

// Where the standard names a range, only its first and last value have an entry.
const CODE_TEXT g_rgCauseCodeTexts[] = {
    {0, IDS_CAUSE_000},       {1, IDS_CAUSE_001},       {2, IDS_CAUSE_002},       {3, IDS_CAUSE_003},
    {4, IDS_CAUSE_004},       {5, IDS_CAUSE_005},       {6, IDS_CAUSE_006},       {31, IDS_CAUSE_031},
    {32, IDS_CAUSE_032},      {33, IDS_CAUSE_033},      {34, IDS_CAUSE_034},      {35, IDS_CAUSE_035},
    {36, IDS_CAUSE_036},      {37, IDS_CAUSE_037},      {38, IDS_CAUSE_038},      {39, IDS_CAUSE_039},
    {40, IDS_CAUSE_040},      {47, IDS_CAUSE_047},      {48, IDS_CAUSE_048},      {63, IDS_CAUSE_063},
    {64, IDS_CAUSE_064},      {65, IDS_CAUSE_065},      {66, IDS_CAUSE_066},      {67, IDS_CAUSE_067},
    {95, IDS_CAUSE_095},      {96, IDS_CAUSE_096},      {97, IDS_CAUSE_097},      {98, IDS_CAUSE_098},
    {99, IDS_CAUSE_099},      {100, IDS_CAUSE_100},     {101, IDS_CAUSE_101},     {102, IDS_CAUSE_102},
    {103, IDS_CAUSE_103},     {104, IDS_CAUSE_104},     {105, IDS_CAUSE_105},     {106, IDS_CAUSE_106},
    {107, IDS_CAUSE_107},     {108, IDS_CAUSE_108},     {255, IDS_CAUSE_255},     {0x8000, IDS_CAUSE_8000},
    {0x8001, IDS_CAUSE_8001}, {0x8002, IDS_CAUSE_8002}, {0x8003, IDS_CAUSE_8003}, {0x8004, IDS_CAUSE_8004},
    {0x8005, IDS_CAUSE_8005}, {0x8006, IDS_CAUSE_8006}, {0x8007, IDS_CAUSE_8007}, {0x8008, IDS_CAUSE_8008},
    {0x8009, IDS_CAUSE_8009}, {0x800A, IDS_CAUSE_800A}, {0x800B, IDS_CAUSE_800B},
};
const int g_cCauseCodeTexts = ARRAYSIZE(g_rgCauseCodeTexts);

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
