// Date and time texts in the user's regional settings, and day numbers counted from
// 1 January 1980 (day 1). Regional settings are read on every call from [intl] of win.ini:
// iDate (0 month-day-year, 1 day-month-year, 2 year-month-day; default 0), sDate (default "/"),
// sTime (default ":"), sCountry (default "United States"); only a separator's first character counts.
// Years are counted from 1900 unless a routine says otherwise; months 1-12 unless it says 0-11.
#pragma once

#include <cstdint>

#include "qvshell/export.h"
#include "qvwin/types.h"

extern "C" {

// Today's local date "%02d/%02d/%02d": month/day/year under sCountry "United States" (any case),
// else day/month/year; two-digit year; returns `out` (at least 9 characters).
QVUI_API LPSTR GetCurrentDateText(LPSTR out);
// The local time "%02d:%02d:%02d", with "h" and "m" as separators under sCountry "France";
// returns `out` (at least 9 characters).
QVUI_API LPSTR GetCurrentTimeText(LPSTR out);
// `out` = hour, minute and second "%02d" joined by sTime; left as it was when iDate is not 0-2.
QVUI_API void FormatIntlTime(WORD hour, WORD minute, WORD second, LPSTR out);
// Both texts of a time value (seconds since 1970): local time when `local` is 1, else UTC.
// Time "hh<sTime>mm<sTime>ss", date of two-digit fields in iDate order joined by sDate; "N/A"
// in both for a negative value; neither written when iDate is not 0-2. Buffers of 9+ characters.
QVUI_API void GetIntlDateTimeEx(BOOL local, LPSTR timeText, LPSTR dateText, int64_t value);
// GetIntlDateTimeEx in UTC (the zone-free engine time).
QVUI_API void GetIntlDateTime(LPSTR timeText, LPSTR dateText, int64_t value);
// GetIntlDateTimeEx in local time.
QVUI_API void GetIntlLocalDateTime(LPSTR timeText, LPSTR dateText, int64_t value);
// Reads texts in the regional format: time fields hour, minute, second (missing ones 0); date
// fields in iDate order (missing ones keep today's local date), month returned 0-11, and a year
// below 70 gets 100 added (00-69 mean 2000-2069).
QVUI_API void ParseIntlDateTime(LPCSTR timeText, LPCSTR dateText, WORD* hour, WORD* minute, WORD* second,
                                WORD* month, WORD* day, WORD* year);
// 1 when the text gives a month 1-12 and a day 1-31 (1-29 in February; the year is not checked).
QVUI_API BOOL IsValidIntlDate(LPCSTR dateText);
// 1 when the text gives three fields with hour < 24, minute < 60, second < 60.
QVUI_API BOOL IsValidIntlTime(LPCSTR timeText);
// 1 for a leap year (Gregorian rule) of a year counted from 1900.
QVUI_API BOOL IsLeapYear(WORD year);
// Leap years from 1980 up to the year before `year` (counted from 1900).
QVUI_API WORD CountLeapYearsSince1980(WORD year);
// The day number of a date (1 January 1980 = 1), kept to 16 bits.
QVUI_API WORD DayNumberFromDate(WORD month, WORD day, WORD year);
// The month's length in that year; 0 for a month outside 1-12.
QVUI_API WORD DaysInMonth(WORD month, WORD year);
// The date of a day number: month 1-12, day, year counted from 1900.
QVUI_API void DateFromDayNumber(WORD dayNumber, WORD* month, WORD* day, WORD* year);
// Limits the range to `longestSpan` seconds back from its end (0: no limit); a range still
// longer than a day is widened to whole days (start at midnight, end at 23:59:59).
QVUI_API void ClampDateTimeRange(WORD* startHour, WORD* startMinute, WORD* startSecond, WORD* startMonth,
                                 WORD* startDay, WORD* startYear, WORD* endHour, WORD* endMinute, WORD* endSecond,
                                 WORD* endMonth, WORD* endDay, WORD* endYear, DWORD longestSpan);

}  // extern "C"
