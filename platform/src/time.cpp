/*
 * Provides the Win32 time calls over the clock of the current Env: system and local time, FILETIME
 * conversion, time zone data, counters and Sleep. Broken-down times come from SystemTimeFromMs,
 * which splits milliseconds since 1970 with the calendar functions; FILETIME counts 100 ns ticks
 * since 1601, so conversions add or subtract a constant. Local time follows the C library's zone
 * rules through LocalOffset. Separately, a list of listeners behind a mutex holds callbacks that
 * NotifyClockListeners runs outside the lock, and RemoveClockListener waits for calls on other
 * threads to end.
 */
#include "qvwin/time.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "env_internal.h"
#include "qvwin/env.h"
#include "qvwin/error.h"

namespace {

// ---- calendar arithmetic (proleptic Gregorian, days relative to 1970-01-01) ----

constexpr int64_t kMsPerDay = 86400000;
// 369 years of 365 days plus 89 leap days.
constexpr int64_t kDays1601To1970 = 134774;
constexpr int64_t kSec1601To1970 = kDays1601To1970 * 86400;
constexpr int64_t kTicksPerSec = 10000000;
constexpr int64_t kTicksPerMs = 10000;

// The year is taken to start in March, so a leap day is its last day and does not disturb the
// month formula. Eras of 400 years have 146097 days each. 1970-01-01 counts as year 1969: era 4,
// day 306 of the year, day 135080 of the era, and 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

// Inverse of DaysFromCivil. For 0 it finds era 4, day 135080, year 369 of the era, day 306 and
// month index 10, which is January, so the year goes up by one to 1970.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365; otherwise the last days of a year could count
  // as the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table.
unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Rounds down where plain division rounds toward zero. For -1 ms SystemTimeFromMs gets day -1 with
// 86399999 ms left, which is 23:59:59.999 on 1969-12-31.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Broken-down time of `ms` milliseconds since 1970 (in whatever zone the caller shifted to).
SYSTEMTIME SystemTimeFromMs(int64_t ms) {
  const int64_t days = FloorDiv(ms, kMsPerDay);
  int64_t rest = ms - days * kMsPerDay;
  const Civil c = CivilFromDays(days);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(c.year);
  st.wMonth = static_cast<WORD>(c.month);
  st.wDay = static_cast<WORD>(c.day);
  // Day 0 gives 11 % 7 = 4, with Sunday as 0. Adding 11 also keeps the sum positive, since days %
  // 7 can be as low as -6.
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st.wHour = static_cast<WORD>(rest / 3600000);
  rest %= 3600000;
  st.wMinute = static_cast<WORD>(rest / 60000);
  rest %= 60000;
  st.wSecond = static_cast<WORD>(rest / 1000);
  st.wMilliseconds = static_cast<WORD>(rest % 1000);
  return st;
}

uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME MakeFileTime(uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// ---- listeners ----

struct Listener {
  std::function<void()> fn;
  int running = 0;  // calls in progress on any thread
  bool removed = false;
};

struct Listeners {
  std::mutex lock;
  std::condition_variable idle;
  std::map<uint64_t, std::shared_ptr<Listener>> map;
  uint64_t next = 1;
};

Listeners& listeners() {
  static Listeners* l = new Listeners;
  return *l;
}

// The listeners this thread is inside, so one may remove itself without waiting on itself.
thread_local std::vector<const Listener*> t_running;

}  // namespace

// Takes a snapshot under the lock and calls the listeners without it, so a callback may add a
// listener; the new one is first called by the next notification. A listener counts as running
// from the snapshot until its turn is over, not just during its call.
void qvp::NotifyClockListeners() {
  auto& ls = listeners();
  std::vector<std::shared_ptr<Listener>> batch;
  {
    std::lock_guard g(ls.lock);
    for (auto& [id, l] : ls.map) {
      ++l->running;
      batch.push_back(l);
    }
  }
  size_t done = 0;
  // Marks the calls finished even when a listener throws, so removal cannot hang.
  struct Finish {
    Listeners& ls;
    std::vector<std::shared_ptr<Listener>>& batch;
    size_t& done;
    ~Finish() {
      {
        std::lock_guard g(ls.lock);
        // After a throw, done is the index of the listener that threw, so it and those not yet
        // reached are released. After a full pass nothing is left to release.
        for (size_t i = done; i < batch.size(); ++i) --batch[i]->running;
      }
      ls.idle.notify_all();
    }
  } finish{ls, batch, done};
  for (; done < batch.size(); ++done) {
    Listener& l = *batch[done];
    bool removed;
    {
      std::lock_guard g(ls.lock);
      // Another thread may have removed the listener since the snapshot and be waiting for its
      // count to drop, so its function must not be called any more.
      removed = l.removed;
    }
    if (!removed) {
      t_running.push_back(&l);
      struct Pop {
        ~Pop() { t_running.pop_back(); }
      } pop;
      l.fn();
    }
    {
      std::lock_guard g(ls.lock);
      --l.running;
    }
    ls.idle.notify_all();
  }
}

namespace {

// The current local offset from UTC in seconds (east positive) and the broken-down time.
long LocalOffset(int64_t unix_sec, tm* out = nullptr) {
  tzset();  // pick up a TZ changed at run time
  time_t t = static_cast<time_t>(unix_sec);
  tm local{};
  localtime_r(&t, &local);
  if (out) *out = local;
  return local.tm_gmtoff;
}

void CopyZoneName(const char* name, WCHAR (&dst)[32]) {
  size_t i = 0;
  for (; name && name[i] && i < 31; ++i) dst[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
  dst[i] = 0;
}

// A transition in day-in-month form, at the wall-clock time in force just before it.
SYSTEMTIME TransitionDate(int64_t instant, long offset_before) {
  SYSTEMTIME st = SystemTimeFromMs((instant + offset_before) * 1000);
  const unsigned dim = DaysInMonth(st.wYear, st.wMonth);
  // A day with no later one of its weekday in the month becomes 5, meaning the last: 29 March
  // gives 36 > 31. 10 March gives (10 - 1) / 7 + 1 = 2, the second.
  st.wDay = st.wDay + 7u > dim ? 5 : static_cast<WORD>((st.wDay - 1) / 7 + 1);
  // Year 0 marks the yearly form. It is cleared only now because DaysInMonth needs the real year.
  st.wYear = 0;
  st.wMilliseconds = 0;
  return st;
}

}  // namespace

namespace qvp {

uint64_t NowMs() { return CurrentEnv().NowMs(); }

int64_t UnixNow() { return static_cast<int64_t>(NowMs() / 1000); }

uint64_t AddClockListener(std::function<void()> fn) {
  auto& ls = listeners();
  auto l = std::make_shared<Listener>();
  l->fn = std::move(fn);
  std::lock_guard g(ls.lock);
  uint64_t id = ls.next++;
  ls.map.emplace(id, std::move(l));
  return id;
}

void RemoveClockListener(uint64_t id) {
  auto& ls = listeners();
  std::unique_lock lk(ls.lock);
  auto it = ls.map.find(id);
  if (it == ls.map.end()) return;
  std::shared_ptr<Listener> l = std::move(it->second);
  ls.map.erase(it);
  l->removed = true;
  // With no other call in progress, a listener that removes itself has running 1 and mine 1, so
  // the wait below ends at once.
  const int mine = static_cast<int>(std::count(t_running.begin(), t_running.end(), l.get()));
  ls.idle.wait(lk, [&] { return l->running == mine; });
}

// Times before 1601 become 0 and times too late for a signed 64-bit tick count become INT64_MAX,
// so the multiplication cannot overflow. Second 0 gives 116444736000000000 ticks.
FILETIME FileTimeFromUnix(int64_t sec, uint32_t nsec) {
  if (sec < -kSec1601To1970) return MakeFileTime(0);
  constexpr int64_t kMaxSec = INT64_MAX / kTicksPerSec - kSec1601To1970 - 1;
  if (sec > kMaxSec) return MakeFileTime(INT64_MAX);
  return MakeFileTime(static_cast<uint64_t>((sec + kSec1601To1970) * kTicksPerSec + nsec / 100));
}

int64_t UnixFromFileTime(const FILETIME& ft, uint32_t* nsec) {
  const uint64_t ticks = Ticks(ft);
  // Ticks are unsigned, so the remainder is not negative before 1970 either: half a second before
  // it gives -1 seconds and 500000000 ns.
  if (nsec) *nsec = static_cast<uint32_t>(ticks % kTicksPerSec) * 100;
  return static_cast<int64_t>(ticks / kTicksPerSec) - kSec1601To1970;
}

}  // namespace qvp

extern "C" {

ULONGLONG WINAPI GetTickCount64(void) { return qvp::CurrentEnv().TickCount64(); }

// Wraps to 0 after 2^32 ms, about 49.7 days.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) *lpSystemTime = SystemTimeFromMs(static_cast<int64_t>(qvp::NowMs()));
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  const auto ms = static_cast<int64_t>(qvp::NowMs());
  *lpSystemTime = SystemTimeFromMs(ms + LocalOffset(ms / 1000) * 1000);
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (!lpSystemTimeAsFileTime) return;
  const uint64_t ms = qvp::NowMs();
  *lpSystemTimeAsFileTime = MakeFileTime((ms + kSec1601To1970 * 1000) * kTicksPerMs);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME lpFileTime) {
  // The month is tested before DaysInMonth uses it as an index, so the order of these tests
  // matters. wDayOfWeek is not read.
  if (!st || !lpFileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
  const int64_t sec = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
  *lpFileTime = MakeFileTime(static_cast<uint64_t>(sec * 1000 + st->wMilliseconds) * kTicksPerMs);
  return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime || Ticks(*lpFileTime) > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto ms1601 = static_cast<int64_t>(Ticks(*lpFileTime) / kTicksPerMs);
  *lpSystemTime = SystemTimeFromMs(ms1601 - kSec1601To1970 * 1000);
  return TRUE;
}

static BOOL ShiftFileTime(const FILETIME* in, LPFILETIME out, int64_t sign) {
  if (!in || !out || Ticks(*in) > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Uses the offset in force now and not the one at the given time, so a July time converted in
  // winter is shifted by the winter offset.
  const int64_t shifted = static_cast<int64_t>(Ticks(*in)) + sign * LocalOffset(qvp::UnixNow()) * kTicksPerSec;
  if (shifted < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = MakeFileTime(static_cast<uint64_t>(shifted));
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  return ShiftFileTime(lpFileTime, lpLocalFileTime, 1);
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  return ShiftFileTime(lpLocalFileTime, lpFileTime, -1);
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *tzi = TIME_ZONE_INFORMATION{};
  tm now{};
  const long now_off = LocalOffset(qvp::UnixNow(), &now);

  // Sample this year day by day; a change of tm_isdst is narrowed to the second.
  const int64_t year = now.tm_year + 1900;
  const int64_t begin = DaysFromCivil(year, 1, 1) * 86400;
  const int64_t end = DaysFromCivil(year + 1, 1, 1) * 86400;
  auto sample = [](int64_t t, tm* out) {
    time_t tt = static_cast<time_t>(t);
    localtime_r(&tt, out);
    return out->tm_isdst > 0;
  };
  tm std_tm{}, dst_tm{}, cur{};
  bool have_std = false, have_dst = false;
  int64_t to_dst = -1, to_std = -1;
  bool prev = sample(begin, &cur);
  for (int64_t t = begin; t < end; t += 86400) {
    const bool here = sample(t, &cur);
    // The first sampled day of each kind supplies its offset and zone name.
    if (here && !have_dst) dst_tm = cur, have_dst = true;
    if (!here && !have_std) std_tm = cur, have_std = true;
    if (t > begin && here != prev) {
      // lo keeps the old state and hi the new one, so the halving ends with hi as the first second
      // after the change.
      int64_t lo = t - 86400, hi = t;
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (sample(mid, &cur) == prev ? lo : hi) = mid;
      }
      (here ? to_dst : to_std) = hi;
    }
    prev = here;
  }

  if (!have_std || !have_dst) {  // one offset all year
    tzi->Bias = static_cast<LONG>(-now_off / 60);
    CopyZoneName(now.tm_zone, tzi->StandardName);
    CopyZoneName(now.tm_zone, tzi->DaylightName);
    return TIME_ZONE_ID_UNKNOWN;
  }
  // Bias is UTC minus local time in minutes, the reverse of tm_gmtoff: 3600 gives -60.
  // DaylightBias comes on top of it: with 7200 in summer it is -60 as well.
  tzi->Bias = static_cast<LONG>(-std_tm.tm_gmtoff / 60);
  tzi->DaylightBias = static_cast<LONG>(-(dst_tm.tm_gmtoff - std_tm.tm_gmtoff) / 60);
  CopyZoneName(std_tm.tm_zone, tzi->StandardName);
  CopyZoneName(dst_tm.tm_zone, tzi->DaylightName);
  if (to_dst >= 0) tzi->DaylightDate = TransitionDate(to_dst, std_tm.tm_gmtoff);
  if (to_std >= 0) tzi->StandardDate = TransitionDate(to_std, dst_tm.tm_gmtoff);
  return now.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  qvp::Env& env = qvp::CurrentEnv();
  if (env.IsFakeClock()) {
    // Under a fake clock, sleeping moves the clock instead of waiting; the yield still gives other
    // threads a turn.
    if (dwMilliseconds) env.AdvanceClock(dwMilliseconds);
    std::this_thread::yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    // INFINITE must not end, while its value taken as milliseconds would run out after about 49.7
    // days.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(qvp::CurrentEnv().MonotonicNs());
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Must match QueryPerformanceCounter, which counts nanoseconds.
  lpFrequency->QuadPart = 1000000000;
  return TRUE;
}

}  // extern "C"
