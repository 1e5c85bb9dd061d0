// Calendar arithmetic shared by the clock and the time conversions.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sim {

constexpr uint64_t kFileTimePerMs = 10000;

// SYSTEMTIME <-> FILETIME units (100 ns since 1601-01-01). False for fields out of range.
bool SystemTimeToTicks(const SYSTEMTIME& st, uint64_t* filetime);
bool TicksToSystemTime(uint64_t filetime, SYSTEMTIME* st);
// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d);

}  // namespace sim
