#include <oleauto.h>

#include <cmath>

#include "api.h"
#include "kernel/timeconv.h"
#include "oleaut/oleaut.h"

namespace sim::oleaut {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

int64_t EpochDays() { return DaysFromCivil(1899, 12, 30); }

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool DateFromSystemTime(const SYSTEMTIME& st, double* date) {
  if (st.wYear < kMinYear || st.wYear > kMaxYear || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
    return false;
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - EpochDays();
  const double time = static_cast<double>((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) / kSecondsPerDay;
  *date = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
  return true;
}

bool SystemTimeFromDate(double date, SYSTEMTIME* st) {
  // The days of 0100-01-01 and 9999-12-31; NaN fails both tests.
  if (!(date > -657435.0 && date < 2958466.0)) return false;
  const double whole = std::trunc(date);
  int64_t days = static_cast<int64_t>(whole);
  int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
  if (seconds >= kSecondsPerDay) {  // rounded up to the next midnight
    seconds -= kSecondsPerDay;
    ++days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days + EpochDays(), &y, &m, &d);
  if (y < kMinYear || y > kMaxYear) return false;
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
  st->wHour = static_cast<WORD>(seconds / 3600);
  st->wMinute = static_cast<WORD>(seconds / 60 % 60);
  st->wSecond = static_cast<WORD>(seconds % 60);
  st->wMilliseconds = 0;
  return true;
}

}  // namespace sim::oleaut

extern "C" {

INT WINAPI SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, double* pvtime) {
  sim::ApiEnter("SystemTimeToVariantTime");
  if (!lpSystemTime || !pvtime) return FALSE;
  return sim::oleaut::DateFromSystemTime(*lpSystemTime, pvtime) ? TRUE : FALSE;
}

INT WINAPI VariantTimeToSystemTime(double vtime, LPSYSTEMTIME lpSystemTime) {
  sim::ApiEnter("VariantTimeToSystemTime");
  if (!lpSystemTime) return FALSE;
  return sim::oleaut::SystemTimeFromDate(vtime, lpSystemTime) ? TRUE : FALSE;
}

}  // extern "C"
