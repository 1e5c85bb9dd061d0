#include "kernel/timeconv.h"

#include "api.h"

namespace sim {

namespace {
constexpr int64_t kDays1601To1970 = 134774;
constexpr uint64_t kTicksPerDay = 864000000000ull;

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
}  // namespace

// Howard Hinnant's days_from_civil.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool SystemTimeToTicks(const SYSTEMTIME& st, uint64_t* filetime) {
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
  const uint64_t ms = ((static_cast<uint64_t>(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1000 +
                      st.wMilliseconds;
  *filetime = static_cast<uint64_t>(days) * kTicksPerDay + ms * kFileTimePerMs;
  return true;
}

bool TicksToSystemTime(uint64_t filetime, SYSTEMTIME* st) {
  if (filetime >= 0x8000000000000000ull) return false;
  const int64_t days = static_cast<int64_t>(filetime / kTicksPerDay);
  uint64_t ms = filetime % kTicksPerDay / kFileTimePerMs;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDays1601To1970, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wMilliseconds = static_cast<WORD>(ms % 1000);
  ms /= 1000;
  st->wSecond = static_cast<WORD>(ms % 60);
  ms /= 60;
  st->wMinute = static_cast<WORD>(ms % 60);
  st->wHour = static_cast<WORD>(ms / 60);
  return true;
}

}  // namespace sim

extern "C" {

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  sim::ApiEnter("SystemTimeToFileTime");
  uint64_t ft;
  if (!lpSystemTime || !lpFileTime || !sim::SystemTimeToTicks(*lpSystemTime, &ft)) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpFileTime->dwLowDateTime = static_cast<DWORD>(ft);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(ft >> 32);
  return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  sim::ApiEnter("FileTimeToSystemTime");
  if (!lpFileTime || !lpSystemTime) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint64_t ft = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
  if (!sim::TicksToSystemTime(ft, lpSystemTime)) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
  sim::ApiEnter("CompareFileTime");
  const uint64_t x = (static_cast<uint64_t>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
  const uint64_t y = (static_cast<uint64_t>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // extern "C"
