/*
 * Checks how dates and times turn into text and back under different regional settings. The
 * fixture points the program directory at a temporary folder, and a test rewrites the [intl]
 * section of win.ini there before it calls the formatting, parsing or validation functions, which
 * pick up the new settings on the next call. Tests that depend on the current moment set the fake
 * clock first, in milliseconds. The zone test changes the TZ variable of the whole process and has
 * to put it back itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "qvshell/dates.h"
#include "qvshell/helpers.h"
#include "qvwin/env.h"
#include "qvwin/qvpath.h"
#include "qvwin/time.h"
#include "test_support.h"

namespace date_text_test {
namespace {

// Month, day, hour, minute and second are different or single-digit values, so a swapped order or
// a lost leading zero shows in the text.
constexpr int64_t k5Mar1998 = 889088707;  // Thursday 5 March 1998 09:05:07 UTC
constexpr int64_t k5Jan1998 = 883990980;  // Monday 5 January 1998 09:03:00 UTC

// A program folder whose win.ini holds the regional settings under test; a fake clock.
class DateTextTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override { qvp::SetProgramDir(dir.path()); }
  void TearDown() override {
    qvp::SetProgramDir("");
  }
  // Writes an [intl] section with just these lines; a key left out takes its default, such as /
  // between date parts.
  void Intl(const std::string& lines) { dir.Write("win.ini", "[intl]\r\n" + lines); }
  std::pair<std::string, std::string> Texts(int64_t value, BOOL local = FALSE) {
    // The preset text tells a call that leaves the buffers alone from one that writes them; the
    // iDate=3 case relies on it.
    char t[32] = "unset";
    char d[32] = "unset";
    GetIntlDateTimeEx(local, t, d, value);
    return {t, d};
  }

  qvtest::TempDir dir;
};

TEST_F(DateTextTest, DateOrderAndSeparatorsFollowTheRegionalSettings) {
  struct Case {
    const char* ini;
    const char* time;
    const char* date;
  } cases[] = {
      {"", "09:05:07", "03/05/98"},
      {"iDate=1\r\nsDate=.\r\n", "09:05:07", "05.03.98"},
      {"iDate=2\r\nsDate=.\r\nsTime=.\r\n", "09.05.07", "98.03.05"},
      {"iDate=0\r\nsDate=--\r\nsTime=h\r\n", "09h05h07", "03-05-98"},  // first character only
      {"iDate=3\r\n", "unset", "unset"},
  };
  for (const Case& c : cases) {
    Intl(c.ini);
    auto [t, d] = Texts(k5Mar1998);
    EXPECT_EQ(t, c.time) << c.ini;
    EXPECT_EQ(d, c.date) << c.ini;
  }
}

TEST_F(DateTextTest, YearsAndUnconvertibleTimes) {
  EXPECT_EQ(Texts(-1), std::make_pair(std::string("N/A"), std::string("N/A")));
  // Two seconds before 2001 in UTC: the year 2000 prints as 00, not as 100.
  EXPECT_EQ(Texts(978307198).second, "12/31/00");
  EXPECT_EQ(Texts(4133980800).second, "01/01/01");  // 2101 keeps two digits
  char out[16] = "kept";
  // An order outside 0 to 2 stops the time text too, although a time has no date order.
  Intl("iDate=5\r\n");
  FormatIntlTime(1, 2, 3, out);
  EXPECT_STREQ(out, "kept");
  Intl("sTime=.\r\n");
  FormatIntlTime(1, 2, 3, out);
  EXPECT_STREQ(out, "01.02.03");
}

TEST_F(DateTextTest, LocalFlagSelectsTheZone) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer only
  // tells whether TZ was set.
  std::string old = saved ? saved : "";
  // EST5 is five hours behind UTC without summer time, so 09:05:07 becomes 04:05:07.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(Texts(k5Mar1998, TRUE).first, "04:05:07");
  EXPECT_EQ(Texts(k5Mar1998, FALSE).first, "09:05:07");
  char t[16], d[16];
  GetIntlLocalDateTime(t, d, k5Mar1998);
  EXPECT_STREQ(t, "04:05:07");
  GetIntlDateTime(t, d, k5Mar1998);
  EXPECT_STREQ(t, "09:05:07");
  if (saved) setenv("TZ", old.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(DateTextTest, ParsingFillsFieldsInRegionalOrder) {
  env_.SetFakeClock(uint64_t{k5Mar1998} * 1000);
  WORD h, mi, s, mon, day, year;
  // Months come back counted from 0 and two-digit years from 1900, with 01 taken as 2001: month 4,
  // day 6, year 101. A four-digit year stays as typed.
  ParseIntlDateTime("12:30", "05/06/01", &h, &mi, &s, &mon, &day, &year);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(mi, 30);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(mon, 4);
  EXPECT_EQ(day, 6);
  EXPECT_EQ(year, 101);
  ParseIntlDateTime("", "7/9/1999", &h, &mi, &s, &mon, &day, &year);
  EXPECT_EQ(year, 1999);
  ParseIntlDateTime("x", "11", &h, &mi, &s, &mon, &day, &year);  // missing fields: today
  EXPECT_EQ(h, 0);
  EXPECT_EQ(mon, 10);
  EXPECT_EQ(day, 5);
  EXPECT_EQ(year, 98);
  Intl("iDate=2\r\nsDate=-\r\n");
  ParseIntlDateTime("1", "98-12-24", &h, &mi, &s, &mon, &day, &year);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(mon, 11);
  EXPECT_EQ(day, 24);
  EXPECT_EQ(year, 98);
}

// The day is checked against the longest form of its month, so 29 February passes in 1999. A time
// needs its three parts, although parsing accepts 12:30.
TEST_F(DateTextTest, Validation) {
  EXPECT_TRUE(IsValidIntlDate("2/29/99"));  // any year
  EXPECT_FALSE(IsValidIntlDate("2/30/00"));
  EXPECT_FALSE(IsValidIntlDate("13/1/00"));
  EXPECT_FALSE(IsValidIntlDate("0/1/00"));
  EXPECT_TRUE(IsValidIntlDate("5/6"));  // month and day are enough
  EXPECT_TRUE(IsValidIntlTime("23:59:59"));
  EXPECT_FALSE(IsValidIntlTime("12:30"));
  EXPECT_FALSE(IsValidIntlTime("24:00:00"));
  Intl("iDate=2\r\n");
  EXPECT_FALSE(IsValidIntlDate("98/5"));  // no day
  EXPECT_TRUE(IsValidIntlDate("98/5/31"));
}

TEST_F(DateTextTest, CurrentTextsFollowTheCountry) {
  env_.SetFakeClock(uint64_t{k5Mar1998} * 1000);
  char out[16];
  EXPECT_STREQ(GetCurrentDateText(out), "03/05/98");
  EXPECT_STREQ(GetCurrentTimeText(out), "09:05:07");
  Intl("sCountry=france\r\n");
  EXPECT_STREQ(GetCurrentDateText(out), "05/03/98");
  EXPECT_STREQ(GetCurrentTimeText(out), "09h05m07");
}

TEST_F(DateTextTest, LibraryTextsUseEnglishNames) {
  env_.SetFakeClock(uint64_t{k5Jan1998} * 1000);
  char out[64];
  QVUI_GetDateTime(out);
  EXPECT_STREQ(out, "Mon, Jan 5, 1998 at 09:03");
  QVUI_GetDate(out);
  EXPECT_STREQ(out, "Mon, Jan 5, 1998");
  QVUI_GetTime(out);
  EXPECT_STREQ(out, "09:03");
  // 90061 is 25 * 3600 + 60 + 1; the hours run past 24 instead of turning into days.
  QVUI_GetASCIIElapsedTime(90061, out);
  EXPECT_STREQ(out, "25:01:01");
  QVUI_GetASCIIElapsedTime(59, out);
  EXPECT_STREQ(out, "00:00:59");
}

}  // namespace
}  // namespace date_text_test
