// Automation dates: days since 1899-12-30, the fraction the time of day, both ways.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <cmath>
#include <limits>

#include "device.h"

namespace {

class VariantTime : public ::testing::Test {
 protected:
  sim::Device dev;
};

SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME st = {};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wMilliseconds = ms;
  return st;
}

TEST_F(VariantTime, DatesConvertBothWaysWithTheirWeekday) {
  const struct {
    SYSTEMTIME st;
    double date;
    WORD weekday;  // 0 is Sunday
  } cases[] = {
      {At(1899, 12, 30), 0.0, 6},
      {At(2000, 1, 1), 36526.0, 6},
      {At(2000, 1, 1, 6), 36526.25, 6},
      {At(2000, 2, 29, 18), 36585.75, 2},
      {At(1900, 3, 1), 61.0, 4},
      {At(2026, 12, 22, 9), 46378.375, 2},
      {At(1899, 12, 29, 6), -1.25, 5},
      {At(1899, 12, 29), -1.0, 5},
      {At(1800, 1, 1, 12), -36522.5, 3},
      {At(100, 1, 1), -657434.0, 5},
      {At(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400.0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay << " " << c.st.wHour);
    SYSTEMTIME in = c.st;
    double date = -99.0;
    ASSERT_TRUE(SystemTimeToVariantTime(&in, &date));
    EXPECT_DOUBLE_EQ(date, c.date);

    SYSTEMTIME out = {};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &out));
    EXPECT_EQ(out.wYear, c.st.wYear);
    EXPECT_EQ(out.wMonth, c.st.wMonth);
    EXPECT_EQ(out.wDay, c.st.wDay);
    EXPECT_EQ(out.wHour, c.st.wHour);
    EXPECT_EQ(out.wMinute, c.st.wMinute);
    EXPECT_EQ(out.wSecond, c.st.wSecond);
    EXPECT_EQ(out.wMilliseconds, 0);
    EXPECT_EQ(out.wDayOfWeek, c.weekday);
  }
}

TEST_F(VariantTime, MillisecondsAreDroppedGoingIn) {
  SYSTEMTIME with_ms = At(2000, 1, 1, 12, 0, 0, 999);
  double date;
  ASSERT_TRUE(SystemTimeToVariantTime(&with_ms, &date));
  EXPECT_DOUBLE_EQ(date, 36526.5);
}

TEST_F(VariantTime, ComingOutRoundsToTheNearestSecond) {
  const double noon = 36526.5;
  const struct {
    double date;
    SYSTEMTIME want;
  } cases[] = {
      {noon + 0.4 / 86400, At(2000, 1, 1, 12, 0, 0)},
      {noon + 0.6 / 86400, At(2000, 1, 1, 12, 0, 1)},
      {36527.0 - 0.3 / 86400, At(2000, 1, 2, 0, 0, 0)},       // up to the next midnight
      {-1.0 - 86399.7 / 86400, At(1899, 12, 30, 0, 0, 0)},    // before 1899-12-30 as well
      {-0.25, At(1899, 12, 30, 6)},                           // between -1 and 0: the same day as 0.25
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    SYSTEMTIME out;
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &out));
    EXPECT_EQ(out.wYear, c.want.wYear);
    EXPECT_EQ(out.wMonth, c.want.wMonth);
    EXPECT_EQ(out.wDay, c.want.wDay);
    EXPECT_EQ(out.wHour, c.want.wHour);
    EXPECT_EQ(out.wMinute, c.want.wMinute);
    EXPECT_EQ(out.wSecond, c.want.wSecond);
    EXPECT_EQ(out.wMilliseconds, 0);
  }
}

TEST_F(VariantTime, OutOfRangeIsRefused) {
  const SYSTEMTIME bad[] = {
      At(99, 12, 31), At(10000, 1, 1), At(2000, 0, 1),        At(2000, 13, 1), At(2000, 1, 0),
      At(2001, 2, 29), At(1900, 2, 29), At(2000, 4, 31),      At(2000, 1, 1, 24), At(2000, 1, 1, 0, 60),
      At(2000, 1, 1, 0, 0, 60),
  };
  for (const SYSTEMTIME& st : bad) {
    SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay);
    SYSTEMTIME in = st;
    double date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&in, &date));
  }
  const double bad_dates[] = {-657435.0, 2958466.0, 2958465.0 + 86399.9 / 86400, std::nan(""),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double date : bad_dates) {
    SCOPED_TRACE(date);
    SYSTEMTIME out;
    EXPECT_FALSE(VariantTimeToSystemTime(date, &out));
  }
  SYSTEMTIME ok = At(2000, 1, 1);
  EXPECT_FALSE(SystemTimeToVariantTime(&ok, nullptr));
  EXPECT_FALSE(VariantTimeToSystemTime(0.0, nullptr));
}

}  // namespace
