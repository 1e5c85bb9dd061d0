// OLE automation's strings and dates.
//
// Models: a BSTR is malloc'd memory holding a 4-byte byte length, then the characters
// and a terminator, the pointer naming the first character; SysAllocStringLen(NULL, n)
// zeroes its n characters. A date is days since 1899-12-30 with the time of day as the
// fraction; before that day the integer part counts back and the fraction still adds
// time forward in magnitude (-1.25 is 1899-12-29 06:00). Years 100..9999 only; every
// field is checked; milliseconds are dropped going in and rounded away coming out.
// Leaves out: the BSTR cache, VARIANTs, the normalising of out-of-range fields
// (SystemTimeToVariantTime refuses them), years 0..99 as two-digit years.
#pragma once

#include <windows.h>

namespace sim::oleaut {

bool DateFromSystemTime(const SYSTEMTIME& st, double* date);
bool SystemTimeFromDate(double date, SYSTEMTIME* st);

}  // namespace sim::oleaut
