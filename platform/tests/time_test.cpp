#include "qvwin/env.h"
#include "qvwin/time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "qvwin/error.h"

namespace {

// 2024-07-01 10:00:00.250 UTC and 2024-01-15 10:00:00 UTC.
constexpr uint64_t kSummerMs = 1719828000250ull;
constexpr uint64_t kWinterMs = 1705312800000ull;

constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs each test on a fake clock in a chosen zone and restores both afterwards.
class ClockTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_tz_;
};

std::string Format(const SYSTEMTIME& st) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", st.wYear, st.wMonth, st.wDay, st.wHour,
           st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return buf;
}

std::u16string Name(const WCHAR (&w)[32]) { return std::u16string(w); }

TEST_F(ClockTest, FakeClockDrivesTicksAndLocalTime) {
  SetZone(kCentralEurope);
  env_.SetFakeClock(kSummerMs);
  EXPECT_TRUE(env_.IsFakeClock());
  EXPECT_EQ(qvp::NowMs(), kSummerMs);
  EXPECT_EQ(qvp::UnixNow(), static_cast<int64_t>(kSummerMs / 1000));

  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_EQ(Format(st), "2024-07-01 12:00:00.250 dow 1");  // CEST, a Monday
  GetSystemTime(&st);
  EXPECT_EQ(Format(st), "2024-07-01 10:00:00.250 dow 1");

  const DWORD t0 = GetTickCount();
  const ULONGLONG t0_64 = GetTickCount64();
  LARGE_INTEGER c0, c1, freq;
  ASSERT_TRUE(QueryPerformanceCounter(&c0));
  env_.AdvanceClock(1500);
  EXPECT_EQ(GetTickCount() - t0, 1500u);
  ASSERT_TRUE(QueryPerformanceCounter(&c1));
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  EXPECT_EQ((c1.QuadPart - c0.QuadPart) * 1000 / freq.QuadPart, 1500);
  GetLocalTime(&st);
  EXPECT_EQ(Format(st), "2024-07-01 12:00:01.750 dow 1");

  // Setting the clock back moves wall time only; the tick count never runs backwards.
  env_.SetFakeClock(kWinterMs);
  EXPECT_EQ(GetTickCount64(), t0_64 + 1500);
  GetLocalTime(&st);
  EXPECT_EQ(Format(st), "2024-01-15 11:00:00.000 dow 1");  // CET

  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  EXPECT_EQ(qvp::UnixFromFileTime(ft), static_cast<int64_t>(kWinterMs / 1000));
}

TEST_F(ClockTest, TickCountWrapsAt32Bits) {
  env_.SetFakeClock(kSummerMs);
  const DWORD before = GetTickCount();
  const ULONGLONG before64 = GetTickCount64();
  const uint64_t step = 0x100000000ull - before + 5;
  env_.AdvanceClock(step);
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(GetTickCount64(), before64 + step);
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - before), static_cast<DWORD>(step));  // unsigned difference holds
}

TEST_F(ClockTest, FakeSleepAdvancesAndNotifiesListeners) {
  env_.SetFakeClock(kSummerMs);
  std::atomic<int> calls{0};
  std::atomic<uint64_t> seen{0};
  const uint64_t id = qvp::AddClockListener([&] {
    ++calls;
    seen = qvp::NowMs();  // the clock may be read from a listener
  });
  Sleep(60000);  // would hang a minute on the real clock
  EXPECT_EQ(qvp::NowMs(), kSummerMs + 60000);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, kSummerMs + 60000);
  env_.AdvanceClock(5);
  EXPECT_EQ(calls, 2);
  qvp::RemoveClockListener(id);
  env_.AdvanceClock(5);
  EXPECT_EQ(calls, 2);

  // A listener that removes itself does not wait for its own call to end.
  uint64_t self_id = 0;
  self_id = qvp::AddClockListener([&] { qvp::RemoveClockListener(self_id); });
  env_.AdvanceClock(1);
  env_.UseRealClock();  // notifies the remaining (none) and switches back
  EXPECT_FALSE(env_.IsFakeClock());
}

TEST(FileTimeTest, SystemTimeRoundTrips) {
  struct Case {
    SYSTEMTIME st;
    uint64_t ticks;
    WORD day_of_week;
  };
  const Case cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, 0ull, 1},                           // the FILETIME epoch, a Monday
      {{1970, 1, 0, 1, 0, 0, 0, 0}, 116444736000000000ull, 4},          // the POSIX epoch, a Thursday
      {{2000, 2, 0, 29, 23, 59, 59, 999}, 125963423999990000ull, 2},    // leap day of a century year
      {{2024, 2, 0, 29, 0, 0, 0, 0}, 133536384000000000ull, 4},         // leap day
      {{2024, 3, 0, 1, 0, 0, 0, 0}, 133537248000000000ull, 5},          // the day after
      {{30827, 12, 0, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ull, 5},  // the last accepted instant
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format(c.st));
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    EXPECT_EQ(ticks, c.ticks);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    SYSTEMTIME expected = c.st;
    expected.wDayOfWeek = c.day_of_week;
    EXPECT_EQ(Format(back), Format(expected));
  }
}

TEST(FileTimeTest, RefusesOutOfRangeFields) {
  const SYSTEMTIME bad[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0},    // no leap day
      {1900, 2, 0, 29, 0, 0, 0, 0},    // before 1601 (and no leap day)
      {2100, 2, 0, 29, 0, 0, 0, 0},    // century year without a leap day
      {2024, 13, 0, 1, 0, 0, 0, 0},    // month
      {2024, 4, 0, 31, 0, 0, 0, 0},    // day
      {2024, 1, 0, 1, 24, 0, 0, 0},    // hour
      {2024, 1, 0, 1, 0, 60, 0, 0},    // minute
      {2024, 1, 0, 1, 0, 0, 0, 1000},  // milliseconds
  };
  for (const SYSTEMTIME& st : bad) {
    SCOPED_TRACE(Format(st));
    FILETIME ft{};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  const FILETIME too_big{0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&too_big, &st));
}

TEST(FileTimeTest, UnixConversions) {
  uint32_t nsec = 0;
  const FILETIME ft = qvp::FileTimeFromUnix(1709164800, 123456789);
  EXPECT_EQ(qvp::UnixFromFileTime(ft, &nsec), 1709164800);
  EXPECT_EQ(nsec, 123456700u);  // FILETIME keeps 100-ns steps
  EXPECT_EQ(qvp::UnixFromFileTime(qvp::FileTimeFromUnix(-86400)), -86400);
  const FILETIME before_1601 = qvp::FileTimeFromUnix(-11644473601);
  EXPECT_EQ(before_1601.dwLowDateTime | before_1601.dwHighDateTime, 0u);
}

TEST_F(ClockTest, LocalFileTimeUsesTheCurrentOffset) {
  SetZone(kCentralEurope);
  env_.SetFakeClock(kSummerMs);  // CEST now: +2 h even for a winter date
  const SYSTEMTIME winter{2024, 1, 0, 15, 10, 0, 0, 0};
  FILETIME utc, local, back;
  ASSERT_TRUE(SystemTimeToFileTime(&winter, &utc));
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  SYSTEMTIME st;
  FileTimeToSystemTime(&local, &st);
  EXPECT_EQ(st.wHour, 12);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(back.dwLowDateTime, utc.dwLowDateTime);
  EXPECT_EQ(back.dwHighDateTime, utc.dwHighDateTime);
}

TEST_F(ClockTest, TimeZoneInformation) {
  struct Case {
    const char* tz;
    uint64_t now;
    DWORD id;
    LONG bias, daylight_bias;
    const char16_t* std_name;
    const char16_t* dst_name;
    WORD dst_month, dst_week, dst_hour;  // transition into daylight time, in standard time
    WORD std_month, std_week, std_hour;  // transition back, in daylight time
  };
  const Case cases[] = {
      {kCentralEurope, kSummerMs, TIME_ZONE_ID_DAYLIGHT, -60, -60, u"CET", u"CEST", 3, 5, 2, 10, 5, 3},
      {kCentralEurope, kWinterMs, TIME_ZONE_ID_STANDARD, -60, -60, u"CET", u"CEST", 3, 5, 2, 10, 5, 3},
      {"EST5EDT,M3.2.0,M11.1.0", kSummerMs, TIME_ZONE_ID_DAYLIGHT, 300, -60, u"EST", u"EDT", 3, 2, 2, 11, 1, 2},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kSummerMs, TIME_ZONE_ID_STANDARD, -600, -60, u"AEST", u"AEDT", 10, 1, 2, 4, 1,
       3},
      {"IST-5:30", kSummerMs, TIME_ZONE_ID_UNKNOWN, -330, 0, u"IST", u"IST", 0, 0, 0, 0, 0, 0},
      {"UTC0", kWinterMs, TIME_ZONE_ID_UNKNOWN, 0, 0, u"UTC", u"UTC", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    SetZone(c.tz);
    env_.SetFakeClock(c.now);
    TIME_ZONE_INFORMATION tzi;
    EXPECT_EQ(GetTimeZoneInformation(&tzi), c.id);
    EXPECT_EQ(tzi.Bias, c.bias);
    EXPECT_EQ(tzi.StandardBias, 0);
    EXPECT_EQ(tzi.DaylightBias, c.daylight_bias);
    EXPECT_EQ(Name(tzi.StandardName), c.std_name);
    EXPECT_EQ(Name(tzi.DaylightName), c.dst_name);
    EXPECT_EQ(tzi.DaylightDate.wYear, 0);
    EXPECT_EQ(tzi.DaylightDate.wMonth, c.dst_month);
    EXPECT_EQ(tzi.DaylightDate.wDay, c.dst_week);
    EXPECT_EQ(tzi.DaylightDate.wHour, c.dst_hour);
    EXPECT_EQ(tzi.StandardDate.wMonth, c.std_month);
    EXPECT_EQ(tzi.StandardDate.wDay, c.std_week);
    EXPECT_EQ(tzi.StandardDate.wHour, c.std_hour);
    if (c.dst_month) {
      EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0);  // Sundays
      EXPECT_EQ(tzi.StandardDate.wDayOfWeek, 0);
    }
  }
}

}  // namespace
