// The core library's string helpers.
//
// Models: lstrcmpW compares code units; lstrcmpiW folds ASCII and Latin-1 letters to
// lower case first, so that '_' and the other marks between 'Z' and 'a' sort before
// letters, as the platform's comparison puts them. A NULL string is empty for
// lstrlenW and sorts before any other for the comparisons; the copies return NULL for
// a NULL argument.
// Leaves out: the locale's word sort (lstrcmpW("a", "B") is > 0 here).
#include "api.h"

namespace {

WCHAR FoldLower(WCHAR c) {
  if (c >= u'A' && c <= u'Z') return static_cast<WCHAR>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
  return c;
}

template <class Fold>
int Compare(LPCWSTR a, LPCWSTR b, Fold fold) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    const WCHAR x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

extern "C" {

int WINAPI lstrlenW(LPCWSTR lpString) {
  sim::ApiEnter("lstrlenW");
  if (!lpString) return 0;
  int n = 0;
  while (lpString[n]) ++n;
  return n;
}

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
  sim::ApiEnter("lstrcpyW");
  if (!lpString1 || !lpString2) return NULL;
  LPWSTR d = lpString1;
  while ((*d++ = *lpString2++) != 0) {
  }
  return lpString1;
}

LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
  sim::ApiEnter("lstrcpynW");
  if (!lpString1 || !lpString2) return NULL;
  // No room even for the terminator: nothing can be written.
  if (iMaxLength <= 0) return lpString1;
  int i = 0;
  for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = 0;
  return lpString1;
}

LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
  sim::ApiEnter("lstrcatW");
  if (!lpString1 || !lpString2) return NULL;
  LPWSTR d = lpString1;
  while (*d) ++d;
  while ((*d++ = *lpString2++) != 0) {
  }
  return lpString1;
}

int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
  sim::ApiEnter("lstrcmpW");
  return Compare(lpString1, lpString2, [](WCHAR c) { return c; });
}

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
  sim::ApiEnter("lstrcmpiW");
  return Compare(lpString1, lpString2, FoldLower);
}

}  // extern "C"
