/*
 * Checks the conversion between calendar dates and day numbers, where 1 January 1980 is day 1,
 * along with the leap-year helpers and the clamping of a start and an end moment to a span in
 * seconds. Years count from 1900 throughout, so 80 is 1980 and 100 is 2000.
 */
#include <gtest/gtest.h>

#include "qvshell/dates.h"

namespace day_numbers_test {
namespace {

struct DayCase {
  WORD number;
  WORD month, day, year;
};

// Converts each date both ways. For example, 20 years of 365 days plus 5 leap days give 7305, and
// 29 February 2000 is the 60th day after that: 7365.
TEST(DayNumbers, RoundTripAcrossLeapYears) {
  const DayCase cases[] = {
      {1, 1, 1, 80},     {59, 2, 28, 80},  {60, 2, 29, 80},   {365, 12, 30, 80}, {366, 12, 31, 80},
      {367, 1, 1, 81},   {731, 12, 31, 81}, {7366, 3, 1, 100}, {7365, 2, 29, 100},
  };
  for (const DayCase& c : cases) {
    EXPECT_EQ(DayNumberFromDate(c.month, c.day, c.year), c.number) << c.number;
    WORD m = 0, d = 0, y = 0;
    DateFromDayNumber(c.number, &m, &d, &y);
    EXPECT_EQ(m, c.month) << c.number;
    EXPECT_EQ(d, c.day) << c.number;
    EXPECT_EQ(y, c.year) << c.number;
  }
}

TEST(DayNumbers, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(100));   // 2000
  EXPECT_FALSE(IsLeapYear(200));  // 2100
  EXPECT_TRUE(IsLeapYear(96));
  EXPECT_FALSE(IsLeapYear(99));
  EXPECT_EQ(CountLeapYearsSince1980(80), 0);
  EXPECT_EQ(CountLeapYearsSince1980(81), 1);
  // The given year itself is not counted: 80, 84, 88, 92, 96 and 100 lie before 101.
  EXPECT_EQ(CountLeapYearsSince1980(101), 6);  // 1980 ... 2000
  EXPECT_EQ(DaysInMonth(2, 100), 29);
  EXPECT_EQ(DaysInMonth(2, 200), 28);
  EXPECT_EQ(DaysInMonth(13, 100), 0);
}

struct Moment {
  WORD h, mi, s, mon, d, y;
};

void Clamp(Moment& a, Moment& b, DWORD span) {
  ClampDateTimeRange(&a.h, &a.mi, &a.s, &a.mon, &a.d, &a.y, &b.h, &b.mi, &b.s, &b.mon, &b.d, &b.y, span);
}

void ExpectMoment(const Moment& m, const Moment& want) {
  EXPECT_EQ(m.h, want.h);
  EXPECT_EQ(m.mi, want.mi);
  EXPECT_EQ(m.s, want.s);
  EXPECT_EQ(m.mon, want.mon);
  EXPECT_EQ(m.d, want.d);
  EXPECT_EQ(m.y, want.y);
}

TEST(DayNumbers, ClampKeepsTheSpanOrWidensToWholeDays) {
  Moment start{10, 0, 0, 2, 28, 100};
  Moment end{12, 30, 0, 3, 1, 100};  // over the leap day of 2000
  // The end stays and the start moves up to 3600 seconds before it.
  Clamp(start, end, 3600);
  ExpectMoment(start, {11, 30, 0, 3, 1, 100});
  ExpectMoment(end, {12, 30, 0, 3, 1, 100});

  start = {10, 0, 0, 2, 28, 100};
  end = {12, 30, 0, 3, 1, 100};
  // A span of 0 widens a range over several days to run from the first midnight to the last
  // second.
  Clamp(start, end, 0);
  ExpectMoment(start, {0, 0, 0, 2, 28, 100});
  ExpectMoment(end, {23, 59, 59, 3, 1, 100});

  start = {8, 0, 0, 5, 5, 98};
  end = {9, 0, 0, 5, 5, 98};  // within a day: unchanged
  Clamp(start, end, 0);
  ExpectMoment(start, {8, 0, 0, 5, 5, 98});
  ExpectMoment(end, {9, 0, 0, 5, 5, 98});
}

}  // namespace
}  // namespace day_numbers_test
