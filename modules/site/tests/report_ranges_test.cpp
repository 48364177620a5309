// The range fields' texts: spans of the profile's known times, "N/A" without them, and the
// custom range's checks, on a fixed clock.
#include <gtest/gtest.h>

#include <ctime>

#include "qvwin.h"
#include "hitcore/profile.h"
#include "report_ranges.h"
#include "site_module.h"

namespace report_ranges_test {
namespace {

using site::RangeTexts;

// Seconds since 1970, read as UTC through timegm, so the expected texts do not depend on the
// machine's time zone.
DWORD At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<DWORD>(timegm(&t));
}

struct Case {
  const char* name;
  int range;
  bool scanned;        // the log's times are known
  bool secondSpan;     // the trend database's span is known
  RangeTexts typed;
  RangeTexts shown;
  // The text id of the refused entry, or 0 when nothing was refused; `invalidValue` is compared
  // only when this is set.
  UINT invalidId;
  const char* invalidValue;
};

TEST(ReportRanges, FieldTextsByRangeAndProfile) {
  qvp::InstalledEnv env;
  // The clock takes milliseconds. The value is widened before the multiplication, since about 890
  // million seconds times 1000 does not fit in 32 bits.
  env.SetFakeClock(uint64_t{At(1998, 3, 18, 14, 30, 0)} * 1000);
  const RangeTexts typed{"08:00:00", "03/02/98", "17:00:00", "03/03/98"};
  const RangeTexts na{"N/A", "N/A", "N/A", "N/A"};
  // The union of both spans used below: the earlier start, 15 February against 1 March, and the
  // later end, 31 March against 20 March.
  const RangeTexts whole{"00:00:00", "02/15/98", "23:59:59", "03/31/98"};
  // A refused custom range falls back to the whole known span and reports one entry only: with
  // both 13/01/98 and 25:00:00 wrong, the start date is named. Without any known time the typing
  // is kept unchecked.
  const Case cases[] = {
      {"never scanned: N/A", 5, false, false, typed, na, 0, ""},
      {"never scanned: custom keeps the typing", 1, false, false, typed, typed, 0, ""},
      {"all of log merges both spans", 0, true, true, typed, whole, 0, ""},
      {"second span alone is the known span", 0, false, true, typed,
       {"00:00:00", "02/15/98", "23:59:59", "03/20/98"}, 0, ""},
      {"valid custom texts stay", 1, true, false, typed, typed, 0, ""},
      {"31 February is refused", 1, true, true, {"08:00:00", "03/02/98", "17:00:00", "02/31/98"}, whole, 9222,
       "02/31/98"},
      {"start date is checked before end time", 1, true, true, {"08:00:00", "13/01/98", "25:00:00", "03/03/98"},
       whole, 9221, "13/01/98"},
      {"bad start time", 1, true, true, {"8:61:00", "03/02/98", "17:00:00", "03/03/98"}, whole, 9223, "8:61:00"},
      {"today from the clock", 5, true, false, typed, {"00:00:00", "03/18/98", "23:59:59", "03/18/98"}, 0, ""},
      {"last day of log", 25, true, false, typed, {"00:00:00", "03/31/98", "23:59:59", "03/31/98"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed fields mean that no times are known; each flag below fills in one of the two spans.
    CorvexEntry profile{};
    if (c.scanned) {
      profile.LogAvailable = 1;
      profile.FirstRecordTime = At(1998, 3, 1);
      profile.LastRecordTime = At(1998, 3, 31, 23, 59, 59);
    }
    if (c.secondSpan) {
      profile.SpindrelFirstDate = At(1998, 2, 15);
      profile.SpindrelLastDate = At(1998, 3, 20, 23, 59, 59);
    }
    UINT invalid = 0;
    std::string value;
    // Returns the four texts to show and reports a refused entry through the last two arguments.
    RangeTexts shown = site::RangeFieldTexts(c.range, profile, c.typed, "N/A", &invalid, &value);
    EXPECT_EQ(shown.startTime, c.shown.startTime);
    EXPECT_EQ(shown.startDate, c.shown.startDate);
    EXPECT_EQ(shown.endTime, c.shown.endTime);
    EXPECT_EQ(shown.endDate, c.shown.endDate);
    EXPECT_EQ(invalid, c.invalidId);
    if (c.invalidId) {
      EXPECT_EQ(value, c.invalidValue);
    }
  }
}

TEST(ReportRanges, ListTextsAndCustomTimes) {
  EXPECT_EQ(site::RangeTextId(0), 9330u);
  EXPECT_EQ(site::RangeTextId(1), 9331u);
  EXPECT_EQ(site::RangeTextId(5), 9491u);
  EXPECT_EQ(site::RangeTextId(23), 9613u);
  EXPECT_EQ(site::RangeTextId(48), 9409u);
  // 48 is the last range with a text; the number after it gives 0 and not a neighbouring id.
  EXPECT_EQ(site::RangeTextId(49), 0u);
  // Typed texts are read as month/day/year and taken as UTC, matching At.
  EXPECT_EQ(site::CustomRangeTime("17:05:09", "03/03/98"), At(1998, 3, 3, 17, 5, 9));
  EXPECT_EQ(site::CustomRangeTime("00:00:00", "01/02/05"), At(2005, 1, 2)) << "two-digit years below 70 are 20xx";
}

}  // namespace
}  // namespace report_ranges_test
