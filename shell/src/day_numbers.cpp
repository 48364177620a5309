// Day numbers counted from 1 January 1980 (day 1) and whole-day range limits.
// All arithmetic is zone-free; years are counted from 1900.
#include "qvshell/dates.h"

namespace {

// Converts between calendar dates and 16-bit day numbers, and limits a start and end time to a
// longest span. ClampDateTimeRange turns both ends into seconds through ToSeconds, adjusts them,
// and writes them back through the same pointers with FromSeconds. Months run from 1 to 12 here,
// while ParseIntlDateTime delivers 0 to 11.
constexpr WORD kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr DWORD kDay = 86400;

WORD YearLength(WORD year) { return IsLeapYear(year) ? 366 : 365; }

DWORD ToSeconds(WORD hour, WORD minute, WORD second, WORD month, WORD day, WORD year) {
  // Day 1 makes midnight of 1 January 1980 equal 86400, not 0; FromSeconds divides by the same
  // length, so the two agree. Whole days fit the 32 bits up to day number 49709.
  return DWORD{DayNumberFromDate(month, day, year)} * kDay + DWORD{hour} * 3600 + DWORD{minute} * 60 + second;
}

void FromSeconds(DWORD value, WORD* hour, WORD* minute, WORD* second, WORD* month, WORD* day, WORD* year) {
  DateFromDayNumber(static_cast<WORD>(value / kDay), month, day, year);
  DWORD rest = value % kDay;
  *hour = static_cast<WORD>(rest / 3600);
  *minute = static_cast<WORD>(rest % 3600 / 60);
  *second = static_cast<WORD>(rest % 60);
}

}  // namespace

extern "C" {

BOOL IsLeapYear(WORD year) {
  // Year 100 is 2000, a leap year; year 200 is 2100, which is not.
  unsigned full = 1900u + year;
  return (full % 4 == 0 && (full % 100 != 0 || full % 400 == 0)) ? TRUE : FALSE;
}

WORD CountLeapYearsSince1980(WORD year) {
  WORD count = 0;
  // The given year is left out, because DayNumberFromDate gets its leap day from DaysInMonth: 84
  // counts only 1980 and gives 1.
  for (WORD y = 80; y < year; ++y) count += IsLeapYear(y) ? 1 : 0;
  return count;
}

WORD DaysInMonth(WORD month, WORD year) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

WORD DayNumberFromDate(WORD month, WORD day, WORD year) {
  // Example: 1 March 1980 is 0 for the years, 31 + 29 for the months and 1 for the day, so 61.
  unsigned days = (static_cast<unsigned>(year) - 80u) * 365u + CountLeapYearsSince1980(year);
  for (WORD m = 1; m < month && m <= 12; ++m) days += DaysInMonth(m, year);
  return static_cast<WORD>(days + day);
}

void DateFromDayNumber(WORD dayNumber, WORD* month, WORD* day, WORD* year) {
  WORD y = 80;
  WORD m = 1;
  WORD rest = dayNumber;
  // The rest stays 1-based, hence > and not >=: 366 is still 31 December 1980, and 367 becomes 1
  // January 1981.
  while (rest > YearLength(y)) {
    rest -= YearLength(y);
    ++y;
  }
  while (m < 12 && rest > DaysInMonth(m, y)) {
    rest -= DaysInMonth(m, y);
    ++m;
  }
  *month = m;
  *day = rest;
  *year = y;
}

void ClampDateTimeRange(WORD* startHour, WORD* startMinute, WORD* startSecond, WORD* startMonth, WORD* startDay,
                        WORD* startYear, WORD* endHour, WORD* endMinute, WORD* endSecond, WORD* endMonth,
                        WORD* endDay, WORD* endYear, DWORD longestSpan) {
  DWORD start = ToSeconds(*startHour, *startMinute, *startSecond, *startMonth, *startDay, *startYear);
  DWORD end = ToSeconds(*endHour, *endMinute, *endSecond, *endMonth, *endDay, *endYear);
  // A span of 0 means no limit. Testing end >= longestSpan first keeps the unsigned subtraction
  // from wrapping.
  if (longestSpan != 0 && end >= longestSpan && start < end - longestSpan) start = end - longestSpan;
  // Ranges longer than a day grow to whole days, from 00:00:00 to 23:59:59. This follows the
  // limit, so the result can be longer than longestSpan.
  if (end - start > kDay) {
    start -= start % kDay;
    end += kDay - 1 - end % kDay;
  }
  FromSeconds(start, startHour, startMinute, startSecond, startMonth, startDay, startYear);
  FromSeconds(end, endHour, endMinute, endSecond, endMonth, endDay, endYear);
}

}  // extern "C"
