// Real-time report ranges: the spans of the report dialogs' range codes and the monthly layouts
// they switch on, the same for every engine.
#include <ctime>
#include <vector>

#include "analysis_engine.h"
#include "hitcore/realtime.h"
#include "qvwin.h"
#include "realtime_steps.h"

namespace {

// Engine times are unsigned 32-bit seconds since 1970, so an earlier time becomes 0 and one past
// the 32-bit range the highest value instead of wrapping.
DWORD Clamp(time_t t) { return t < 0 ? 0 : t > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<DWORD>(t); }

// Engine time of a calendar reading; out-of-range fields carry into the next or previous
// month and year.
DWORD MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm fields {};
  fields.tm_year = year;
  fields.tm_mon = month;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // timegm reads the fields without a time zone or daylight shift, so every day made here has
  // exactly 86400 seconds.
  return Clamp(timegm(&fields));
}

// "Now" as an engine time: the local wall-clock reading taken as zone-free.
DWORD EngineNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return MakeTime(now.wYear - 1900, now.wMonth - 1, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

// The month slot of t in the current table (`last` the highest slot).
DWORD MonthSlot(DWORD t, DWORD last) {
  const std::vector<DWORD>& starts = DefaultAnalysisEngine().months.starts;
  if (starts.empty() || t < starts.front()) return 0;
  // The table holds one start more than it has months; a time at or after that final start falls
  // through to the highest slot.
  for (DWORD k = 0; k + 1 < starts.size() && k < last; ++k) {
    if (t < starts[k + 1]) return k;
  }
  return last;
}

}  // namespace

IntervalLayout RealtimeMonthlyLayout() { return DefaultAnalysisEngine().months.layout; }

void SetRealtimeMonthlyLayout(IntervalLayout layout, DWORD start) {
  DefaultAnalysisEngine().months.layout = layout;
  DefaultAnalysisEngine().months.starts.clear();
  // ByRange leaves the table empty, and MonthSlot then answers 0 for every time.
  if (layout == IntervalLayout::ByRange) return;
  const time_t t = start;
  struct tm fields {};
  gmtime_r(&t, &fields);
  const int months = layout == IntervalLayout::OneYearMonthly ? 12 : 24;
  // Slots count from January of start's year, whatever its month. The inclusive bound adds the
  // closing edge: k = 12 carries into the next January, giving 13 starts for one year and 25 for
  // two.
  for (int k = 0; k <= months; ++k) DefaultAnalysisEngine().months.starts.push_back(MakeTime(fields.tm_year, k, 1));
}

DWORD GetMonthInterval(DWORD t) { return MonthSlot(t, 11); }
DWORD GetTwoYearMonthInterval(DWORD t) { return MonthSlot(t, 23); }

extern "C" {

QV_EXPORT void CVX_CalculateRealtimeReportRange(int code, DWORD* start, DWORD* end) {
  DWORD localStart = 0;
  DWORD localEnd = 0;
  if (!start) start = &localStart;
  if (!end) end = &localEnd;
  // Codes 25 to 41 reckon from the caller's end and 42 to 48 from its start, so those values must
  // be set before the call; the other codes reckon from now.
  const DWORD base = code >= 25 && code <= 41 ? *end : code >= 42 && code <= 48 ? *start : EngineNow();
  const time_t baseTime = base;
  struct tm b {};
  gmtime_r(&baseTime, &b);
  const int y = b.tm_year;
  const int m = b.tm_mon;
  const int d = b.tm_mday;
  // tm_wday is 0 on Sunday. On Wednesday the 2nd this gives -1, which MakeTime carries into the
  // previous month.
  const int sunday = d - b.tm_wday;
  const int quarter = m - m % 3;
  const int half = m < 6 ? 0 : 6;
  DWORD s = base;
  DWORD e = base;
  auto days = [&](int firstDay, int lastDay) {
    s = MakeTime(y, m, firstDay);
    e = MakeTime(y, m, lastDay, 23, 59, 59);
  };
  auto months = [&](int year, int firstMonth, int count) {
    s = MakeTime(year, firstMonth, 1);
    e = MakeTime(year, firstMonth + count, 0, 23, 59, 59);  // day 0: the last day of the month before
  };
  IntervalLayout layout = IntervalLayout::ByRange;
  switch (code) {
    // The running minute and the 14 before it: at 10:07:30 the range starts at 9:53:00. Codes 3
    // and 4 likewise take twelve steps of five minutes and of one hour.
    case 2: s = base - base % 60 - 840; break;
    case 3: s = base - base % 300 - 3300; break;
    case 4: s = base - base % 3600 - 39600; break;
    case 5: case 25: case 42: days(d, d); break;
    case 6: case 26: days(d - 1, d - 1); break;
    case 7: case 27: case 43: days(sunday, sunday + 6); break;
    case 8: case 28: days(sunday - 7, sunday - 1); break;
    case 9: case 29: days(d - 6, d); break;
    case 10: case 30: case 44: days(sunday - 7, sunday + 6); break;
    case 11: case 31: days(sunday - 14, sunday - 1); break;
    case 12: case 32: days(d - 13, d); break;
    case 13: case 33: case 45: months(y, m, 1); break;
    case 14: case 34: months(y, m - 1, 1); break;
    case 15: case 35: days(d - 29, d); break;
    case 16: case 36: case 46: months(y, quarter, 3); break;
    case 17: case 37: months(y, quarter - 3, 3); break;
    case 18: months(y, half, 6); break;
    case 19: months(y, half - 6, 6); break;
    case 20: case 21: case 38: case 39: case 47: case 48: months(y, 0, 12); break;
    case 22: case 23: case 40: case 41: months(y - 1, 0, 12); break;
    case 24: months(y - 1, 0, 24); break;
    default: break;
  }
  // The incoming start is a floor for the short ranges: a window reaching behind it shrinks to the
  // single moment base.
  if (code >= 2 && code <= 4 && s < *start) s = e = base;
  // These codes share their span with the code before them (20 and 21, 47 and 48) and differ in
  // the monthly layout alone.
  if (code == 21 || code == 23 || code == 39 || code == 41 || code == 48) layout = IntervalLayout::OneYearMonthly;
  if (code == 24) layout = IntervalLayout::TwoYearMonthly;
  // Runs for every code, so a range without a monthly layout also clears the one an earlier call
  // left.
  SetRealtimeMonthlyLayout(layout, s);
  *start = s;
  *end = e;
}

}  // extern "C"
