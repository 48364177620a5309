// Clocks, calendar conversions and the time zone. The clock is the current environment's
// (qvwin/env.h), which a test can set to a fake one. FILETIME counts 100-ns intervals since
// 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <functional>

#include "qvwin/types.h"

#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu

// Bias in minutes with UTC = local time + bias (Central Europe: -60, New York: 300).
// The transition dates use the day-in-month form (wYear 0, wDay 1-5 = n-th weekday, 5 =
// last) derived from this year's changes in the current zone; both stay zero when the
// zone keeps one offset all year. Names are the zone's abbreviations ("CET", "CEST").
typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

extern "C" {
// Milliseconds since an origin (boot for the real clock), wrapping at 32 bits.
QVPLAT_API DWORD WINAPI GetTickCount(void);
// The same count without the wrap.
QVPLAT_API ULONGLONG WINAPI GetTickCount64(void);
// Current local time under TZ.
QVPLAT_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
// Current UTC time.
QVPLAT_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
QVPLAT_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
// FALSE with ERROR_INVALID_PARAMETER for a field out of range (years 1601-30827);
// wDayOfWeek is ignored.
QVPLAT_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Fills every field including wDayOfWeek; FALSE for values beyond 0x7FFFFFFFFFFFFFFF.
QVPLAT_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// Shift by the zone's current offset (not the offset in force at that date), as Windows does.
QVPLAT_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
QVPLAT_API BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
// The current zone; returns which of its two offsets is in force now, or UNKNOWN without DST.
QVPLAT_API DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
// Real clock: sleeps. Fake clock: advances the fake clock by dwMilliseconds and yields at once.
QVPLAT_API void WINAPI Sleep(DWORD dwMilliseconds);
// Nanosecond counter (frequency 1e9); follows the fake tick count while the fake clock runs.
QVPLAT_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
QVPLAT_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
}

namespace qvp {

// Milliseconds since 1970-01-01 UTC on the current clock.
QVPLAT_API uint64_t NowMs();
// Seconds since 1970-01-01 UTC on the current clock (what time() gives).
QVPLAT_API int64_t UnixNow();

// Calls `fn` after every change of an environment's clock (set, advance, fake Sleep, switch
// back to real) and every switch of the current environment, on the thread that made it,
// outside any clock lock, so it may read the clock. Timers and waiters use it to wake up.
// Returns an id for RemoveClockListener.
QVPLAT_API uint64_t AddClockListener(std::function<void()> fn);
// After return the listener is no longer called and no call is running on another thread
// (a listener may remove itself).
QVPLAT_API void RemoveClockListener(uint64_t id);

// FILETIME from POSIX seconds and nanoseconds; instants before 1601 give 0.
QVPLAT_API FILETIME FileTimeFromUnix(int64_t sec, uint32_t nsec = 0);
// POSIX seconds of a FILETIME (floor), with the nanoseconds left over in *nsec when given.
QVPLAT_API int64_t UnixFromFileTime(const FILETIME& ft, uint32_t* nsec = nullptr);

}  // namespace qvp
