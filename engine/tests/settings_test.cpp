/*
 * Exercises the engine's configuration helpers by feeding each fixed inputs and comparing exact
 * results: settings reads and writes, folder paths, log path templates, date formatting, year
 * widening, worker counts and number parsing. The cases built on the shared fixture work inside
 * its temporary folder and, where a template needs today's date, on its fake clock, so expected
 * strings can be literals. The worker and number cases need no fixture, though one of them briefly
 * changes the process's CPU affinity.
 */
#include <sched.h>

#include <cstring>
#include <ctime>
#include <string>

#include "engine_settings.h"
#include "engine_test_support.h"
#include "hitcore/settings.h"
#include "log_path.h"
#include "time_helpers.h"

namespace settings_test {
namespace {

using enginetest::EngineTest;
using SettingsTest = EngineTest;

// 2024-01-15 10:20:30 UTC (a Monday); tests run with TZ=UTC.
constexpr uint64_t kNowMs = 1705314030000ull;

TEST_F(SettingsTest, AccessorsReadAndWriteTheTwoSettingsFiles) {
  EXPECT_TRUE(WriteBaseProfileString("Main", "Author", "Ann"));
  // A negative value is stored as its unsigned 32-bit form: -1 becomes 4294967295 in the file and
  // must read back as -1.
  EXPECT_TRUE(WriteModuleProfileInt("Defaults", "DNSTimeout", -1));
  EXPECT_TRUE(WriteBaseProfileInt("Defaults", "Count", 7));
  char text[16];
  EXPECT_EQ(GetBaseProfileString("Main", "Author", "x", text, sizeof text), 3u);
  EXPECT_STREQ(text, "Ann");
  // Author went into the base file only, so the module lookup falls back to the default and
  // returns its length, 4.
  EXPECT_EQ(GetModuleProfileString("Main", "Author", "none", text, sizeof text), 4u);
  EXPECT_STREQ(text, "none");
  EXPECT_EQ(GetModuleProfileInt("Defaults", "DNSTimeout", 25), -1);
  EXPECT_EQ(GetBaseProfileInt("Defaults", "Count", 0), 7);
  EXPECT_EQ(GetBaseProfileInt("Defaults", "Missing", 42), 42);
  EXPECT_NE(qvtest::ReadAll(dir_ / "qvm_site/qvm_site.ini").find("DNSTimeout=4294967295"), std::string::npos);
  EXPECT_NE(qvtest::ReadAll(dir_ / "quorvane.ini").find("Author=Ann"), std::string::npos);
}

TEST_F(SettingsTest, StandardFolders) {
  char path[MAX_PATH];
  CVX_GetExePath(path);
  EXPECT_EQ(std::string(path), dir_.path() + "/");
  CVX_GetMainPath(path);
  EXPECT_EQ(std::string(path), dir_.path() + "/qvm_site/");
  CVX_GetDatfilesPath(path);
  EXPECT_EQ(std::string(path), dir_.path() + "/qvm_site/datfiles/");
}

TEST_F(SettingsTest, LogPathsOnTheInjectedClock) {
  Register(Language());
  env_.SetFakeClock(kNowMs);
  struct Case {
    const char* path;
    const char* base;
    const char* expected;
  } cases[] = {
      {"..\\logs\\ex.log", "C:\\app\\qvm_site\\datfiles\\", "C:\\app\\qvm_site\\logs\\ex.log"},
      {"../logs/ex.log", "/srv/qv/qvm_site/datfiles/", "/srv/qv/qvm_site/logs/ex.log"},
      {"./access.log", "/srv/logs/", "/srv/logs/access.log"},
      {"logs/%yyyy%%mm%%dd%.log", "/ignored/", "logs/20240115.log"},
      {"%date-1%%yy%%mm%%dd%", "", "240114"},
      {"%date-7%%yday%-%dd%", "", "14-08"},
      {"%DATE-31%%Year%%Month%%Day%", "", "231215"},
      {"%Mon%-%mon%-%MON%-%MoN%", "", "Jan-jan-JAN-Jan"},
      {"%hour%%minute%%second%", "", "102030"},
      {"%ymonth%/%yyear%", "", "01/24"},
      {"50%off.log", "", "50%off.log"},
      {"%date-2", "", "%date-2"},
  };
  // Paths are expanded in place, hence the writable copy. Offsets cross month and year ends: 31
  // days before 15 January 2024 is 15 December 2023, giving 231215. A percent sign that opens no
  // complete token stays as text.
  for (const Case& c : cases) {
    char path[400];
    std::strcpy(path, c.path);
    EXPECT_TRUE(NormalizeLogPath(path, c.base, sizeof path)) << c.path;
    EXPECT_STREQ(path, c.expected) << c.path;
  }
}

TEST_F(SettingsTest, LogPathThatDoesNotFitIsLeftAlone) {
  // The joined path would need 20 + 5 characters plus the terminator, 26 bytes in a 20-byte
  // buffer; on failure the input must survive unchanged.
  char path[20] = "./a.log";
  EXPECT_FALSE(NormalizeLogPath(path, "/a/very/long/folder/", sizeof path));
  EXPECT_STREQ(path, "./a.log");
  // The length limit is separate from the buffer size: 350 characters fail although 400 bytes are
  // available, while 349 pass.
  std::string longPath(350, 'x');
  std::string buffer = longPath;
  buffer.resize(400);
  EXPECT_FALSE(NormalizeLogPath(buffer.data(), "", 400));
  std::string fits(349, 'x');
  buffer = fits;
  buffer.resize(400);
  EXPECT_TRUE(NormalizeLogPath(buffer.data(), "", 400));
}

TEST_F(SettingsTest, FormatterConversions) {
  Register(Language());
  struct tm t {};
  t.tm_year = 97;
  t.tm_mon = 11;
  t.tm_mday = 24;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_wday = 3;
  // Days of the year count from zero here, so 357 prints as 358 for %j.
  t.tm_yday = 357;
  DateTextNames names = ClientDateTextNames();
  names.DateOrder = 1;
  names.DateSeparator = '.';
  char out[64];
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%D", "24.12.97"}, {"%T", "13:05:09"}, {"%b %B %j %p", "Dec December 358 pm"},
      {"%Y%%%y", "1997%97"}, {"%q%", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(out, sizeof out, c.format, &t, &names), static_cast<int>(std::strlen(c.expected)));
    EXPECT_STREQ(out, c.expected) << c.format;
  }
  // With this order value both %D and %T produce nothing, while the literal brackets remain.
  names.DateOrder = 3;
  FormatDateTime(out, sizeof out, "[%D][%T]", &t, &names);
  EXPECT_STREQ(out, "[][]");
  // Five bytes hold "1997" and the terminator; the rest is cut and the return value counts only
  // what was written.
  EXPECT_EQ(FormatDateTime(out, 5, "%Y-%m", &t, nullptr), 4);
  EXPECT_STREQ(out, "1997");
}

TEST_F(SettingsTest, TwoDigitYearsBelowSeventyAreThisCentury) {
  struct Case {
    int year;
    int fullYear;
  } cases[] = {{5, 2005}, {69, 2069}, {70, 1970}, {99, 1999}, {105, 2005}};
  for (const Case& c : cases) {
    struct tm t {};
    t.tm_year = c.year;
    t.tm_mday = 1;
    // The call also widens the year inside the struct: 5 becomes 105, whereas 105 is already
    // complete and stays.
    DWORD value = Y2K_mktime(&t);
    EXPECT_EQ(t.tm_year + 1900, c.fullYear);
    struct tm expected {};
    expected.tm_year = c.fullYear - 1900;
    expected.tm_mday = 1;
    EXPECT_EQ(value, static_cast<DWORD>(timegm(&expected))) << c.year;

    DWORD zoneFree = 0;
    Y2K_mktimeEx(0, 0, 0, 0, 1, static_cast<WORD>(c.year), &zoneFree);
    EXPECT_EQ(zoneFree, value) << c.year;
  }
  DWORD value = 0;
  // Arguments run hour, minute, second, zero-based month, day, year; the result is one second
  // before 2000 began in UTC.
  Y2K_mktimeEx(23, 59, 59, 11, 31, 99, &value);
  EXPECT_EQ(value, 946684799u);
}

TEST(AnalysisWorkers, EnvironmentThenSettingThenTheCores) {
  struct Case {
    int setting;
    const char* environment;
    unsigned cores;
    int workers;
  };
  const Case cases[] = {
      {0, nullptr, 4, 4},     {0, nullptr, 32, kDefaultAnalysisWorkersCap}, {0, nullptr, 0, 1},
      {1, nullptr, 8, 1},     {6, nullptr, 2, 6},    {1000, nullptr, 2, kMaxAnalysisWorkers},
      {1, "3", 8, 3},         {6, "1", 8, 1},        {0, "500", 8, kMaxAnalysisWorkers},
      // What is not a number from 1 is passed over.
      {2, "", 8, 2},          {2, "0", 8, 2},        {2, "-4", 8, 2},  {2, "3x", 8, 2}, {-1, "many", 3, 3},
  };
  // A valid environment value beats the setting, and a setting above zero beats the core count,
  // even upwards: 6 workers on 2 cores.
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveAnalysisWorkers(c.setting, c.environment, c.cores), c.workers)
        << c.setting << " " << (c.environment ? c.environment : "(unset)") << " " << c.cores;
  }
}

TEST(AnalysisWorkers, TheCoresAreThoseTheProcessMayRunOn) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(UsableCores(), static_cast<unsigned>(CPU_COUNT(&before)));
  // CPU 0 may be outside the allowed set, so the test pins itself to the first CPU that is in it.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = UsableCores();
  // The old mask is restored before the result is checked, so later tests don't stay pinned to one
  // CPU.
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
}

TEST(FieldNumbers, OnlyTheFirstNineteenCharactersCount) {
  // Nineteen digits always fit a signed 64-bit value, so cutting there avoids overflow.
  EXPECT_EQ(FieldToLong("1234567890123456789012345"), 1234567890123456789);
  EXPECT_EQ(FieldToLong("  -42abc"), -42);
  EXPECT_EQ(FieldToInt("4294967295"), -1);
  EXPECT_EQ(FieldToInt("x1"), 0);
}

}  // namespace
}  // namespace settings_test
