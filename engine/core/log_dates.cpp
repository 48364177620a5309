// Log dates and the engine's time rule. Engine time is zone-free: fields as logged are
// counted with timegm; fields written in GMT become the machine's local wall clock at that
// instant before they are counted.
#include <bit>
#include <cstring>
#include <initializer_list>

#include "log_parsers.h"
#include "log_settings.h"
#include "log_text.h"

namespace {

// Year token rules: 0-69 are 2000-2069, 70-99 as is, 1900 and later absolute; 100-1899 are
// left unset so that validation fails.
bool ApplyYear(int64_t year, std::tm* out) {
  if (year < 0) return false;
  if (year < 70) {
    out->tm_year = static_cast<int>(year + 100);
  } else if (year < 100) {
    out->tm_year = static_cast<int>(year);
  } else if (year >= 1900 && year < 1900 + 100000) {
    out->tm_year = static_cast<int>(year - 1900);
  } else {
    return false;
  }
  return true;
}

int ClampField(int64_t value) {
  if (value > 1000000) return 1000000;
  if (value < -1000000) return -1000000;
  return static_cast<int>(value);
}

// The order a forced LogFileFormat code stands for, or -1.
int ForcedOrder(uint16_t code) {
  switch (code) {
    case 8:
    case 34:
      return 0;
    case 9:
    case 35:
      return 1;
    case 10:
    case 36:
      return 2;
    default:
      return -1;
  }
}

bool FitsEngineTime(int64_t seconds, uint32_t* out) {
  if (seconds < 0 || seconds > static_cast<int64_t>(UINT32_MAX)) return false;
  *out = static_cast<uint32_t>(seconds);
  return true;
}

}  // namespace

bool IsValidLogTime(const std::tm& f) {
  return f.tm_mday >= 1 && f.tm_mday <= 31 && f.tm_mon >= 0 && f.tm_mon <= 11 && f.tm_year >= 93 &&
         f.tm_hour >= 0 && f.tm_hour <= 23 && f.tm_min >= 0 && f.tm_min <= 59 && f.tm_sec >= 0 && f.tm_sec <= 59;
}

bool ParseLogDateText(const LogParseState& state, const char* text, int32_t order, std::tm* out) {
  std::memset(out, 0, sizeof *out);
  char copy[50];
  CopyBounded(copy, sizeof copy, text);
  char separators[16] = ", ";
  size_t count = 2;
  separators[count++] = state.LogDateSeparator();
  int forced = ForcedOrder(state.settings.forcedFormat);
  if (forced >= 0) {
    for (char c : {'.', ',', ' ', '/', '-'}) separators[count++] = c;
    order = forced;
  }
  separators[count] = 0;
  static constexpr int kDay = 0, kMonth = 1, kYear = 2;
  static constexpr int kOrders[3][3] = {{kMonth, kDay, kYear}, {kDay, kMonth, kYear}, {kYear, kMonth, kDay}};
  const int* dateOrder = kOrders[order >= 0 && order <= 2 ? order : 0];
  int token = 0;
  char* p = copy;
  while (token < 6) {
    while (*p && std::strchr(separators, *p)) ++p;
    if (!*p) break;
    char* start = p;
    while (*p && !std::strchr(separators, *p)) ++p;
    if (*p) *p++ = 0;
    int64_t value = ReadLogNumber(start);
    if (token < 3) {
      switch (dateOrder[token]) {
        case kDay:
          out->tm_mday = ClampField(value);
          break;
        case kMonth:
          out->tm_mon = ClampField(value - 1);
          break;
        default:
          ApplyYear(value, out);
          break;
      }
      // Times follow the date: from here the time separator separates too.
      if (token == 2 && count < sizeof separators - 1) {
        separators[count++] = state.LogTimeSeparator();
        separators[count] = 0;
      }
    } else if (token == 3) {
      out->tm_hour = ClampField(value);
    } else if (token == 4) {
      out->tm_min = ClampField(value);
    } else {
      out->tm_sec = ClampField(value);
    }
    ++token;
  }
  return IsValidLogTime(*out);
}

namespace {

// timegm of the fields (isdst aside). Within a day timegm counts hours, minutes and seconds
// as they are, so a day's midnight plus the time is the same sum for times in their ranges.
time_t CountFields(LogDateCache& c, const std::tm& fields) {
  std::tm copy = fields;
  copy.tm_isdst = 0;
  if (fields.tm_hour < 0 || fields.tm_hour > 23 || fields.tm_min < 0 || fields.tm_min > 59 || fields.tm_sec < 0 ||
      fields.tm_sec > 59)
    return timegm(&copy);
  if (!c.dayKnown || c.year != fields.tm_year || c.month != fields.tm_mon || c.day != fields.tm_mday) {
    std::tm midnight = copy;
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    time_t counted = timegm(&midnight);
    if (counted == static_cast<time_t>(-1)) return timegm(&copy);
    c.dayKnown = true;
    c.year = fields.tm_year;
    c.month = fields.tm_mon;
    c.day = fields.tm_mday;
    c.midnight = counted;
  }
  return c.midnight + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

// The local zone's offset from GMT at `instant`. An hour whose first and last second have
// the same offset keeps it for all of its seconds (no zone changes twice within an hour).
bool LocalOffsetAt(LogDateCache& c, time_t instant, long* offset) {
  time_t hourStart = instant - ((instant % 3600) + 3600) % 3600;
  const bool sameZone = c.zone.Current();
  if (c.hourKnown && sameZone && c.hourStart == hourStart) {
    *offset = c.offset;
    return true;
  }
  std::tm local;
  if (!localtime_r(&instant, &local)) return false;
  *offset = local.tm_gmtoff;
  std::tm first, last;
  time_t hourEnd = hourStart + 3599;
  c.hourKnown = localtime_r(&hourStart, &first) && localtime_r(&hourEnd, &last) &&
                first.tm_gmtoff == last.tm_gmtoff && first.tm_gmtoff == local.tm_gmtoff;
  if (c.hourKnown) {
    c.hourStart = hourStart;
    c.offset = local.tm_gmtoff;
    c.zone.Take();
  }
  return true;
}

}  // namespace

bool LoggedFieldsToEngineTime(LogDateCache& cache, const std::tm& fields, uint32_t* out) {
  return FitsEngineTime(static_cast<int64_t>(CountFields(cache, fields)), out);
}

namespace {

// GmtFieldsToEngineTime, with the instant the GMT fields count (`instant`).
bool GmtFieldsToInstantAndEngineTime(LogDateCache& cache, const std::tm& fields, time_t* instant, uint32_t* out) {
  *instant = CountFields(cache, fields);
  long offset = 0;
  if (!LocalOffsetAt(cache, *instant, &offset)) return false;
  return FitsEngineTime(static_cast<int64_t>(*instant) + offset, out);
}

// The seconds of a text ":mm:ss" (in range), else -1.
int MinutesAndSeconds(const char* t) {
  if (t[0] != ':' || !IsDigit(t[1]) || !IsDigit(t[2]) || t[3] != ':' || !IsDigit(t[4]) || !IsDigit(t[5])) return -1;
  const int minute = (t[1] - '0') * 10 + (t[2] - '0');
  const int second = (t[4] - '0') * 10 + (t[5] - '0');
  return minute > 59 || second > 59 ? -1 : minute * 60 + second;
}

// Minutes and seconds of a time text "hh:mm:ss" (in range), else -1.
int W3CSecondsIntoHour(const char* t) {
  if (!IsDigit(t[0]) || !IsDigit(t[1])) return -1;
  // The end is looked at only behind a whole "hh:mm:ss": a shorter text ends before it.
  const int within = MinutesAndSeconds(t + 2);
  return within < 0 || t[8] != 0 ? -1 : within;
}

}  // namespace

bool GmtFieldsToEngineTime(LogDateCache& cache, const std::tm& fields, uint32_t* out) {
  time_t instant = 0;
  return GmtFieldsToInstantAndEngineTime(cache, fields, &instant, out);
}

bool W3CDateTimeInKeptHour(const LogDateCache& c, const char* date, const char* time, bool colon, uint32_t* out) {
  if (!c.w3cHourKnown || c.w3cColon != colon || time[0] != c.w3cHour[0] || time[1] != c.w3cHour[1]) return false;
  const int within = W3CSecondsIntoHour(time);
  if (within < 0 || std::strcmp(date, c.w3cDate) != 0 || !c.w3cZone.Current()) return false;
  return FitsEngineTime(c.w3cHourTime + within, out);
}

bool KeepW3CDateTime(LogDateCache& c, const char* date, const char* time, bool colon, const std::tm& fields,
                     uint32_t* out) {
  c.w3cHourKnown = false;
  time_t instant = 0;
  if (!GmtFieldsToInstantAndEngineTime(c, fields, &instant, out)) return false;
  const int within = W3CSecondsIntoHour(time);
  if (within >= 0 && std::strlen(date) < sizeof c.w3cDate && c.hourKnown && c.hourStart == instant - within) {
    c.w3cHourKnown = true;
    c.w3cColon = colon;
    std::strcpy(c.w3cDate, date);
    c.w3cHour[0] = time[0];
    c.w3cHour[1] = time[1];
    c.w3cHourTime = int64_t{*out} - within;
    c.w3cZone.Take();
  }
  return true;
}

bool ConvertEpochToRecordTime(HitRecord* record) {
  time_t instant = static_cast<time_t>(record->time);
  std::tm local;
  if (!localtime_r(&instant, &local)) return false;
  return FitsEngineTime(static_cast<int64_t>(instant) + local.tm_gmtoff, &record->time);
}

namespace {

// Three letters as one number, for a switch over month names.
constexpr uint32_t MonthKey(char a, char b, char c) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 | static_cast<unsigned char>(c);
}

// The usual "dd/Mon/yyyy:hh:mm:ss +zzzz" read at its fixed places, as the general reading below
// reads it; false for any other form (then the general reading decides). Most lines of a common
// log have this form, and the general reading costs several times as much.
bool ParseFixedCommonLogDate(const char* t, std::tm* out, bool* gmt) {
  // Two digits at `from`, or -1 (a NUL is no digit, so a short text stops here).
  auto two = [t](int from) {
    const unsigned high = static_cast<unsigned char>(t[from]) - '0';
    if (high > 9) return -1;
    const unsigned low = static_cast<unsigned char>(t[from + 1]) - '0';
    return low > 9 ? -1 : static_cast<int>(high * 10 + low);
  };
  auto digits = [&two](int from, int count) {
    const int high = two(from);
    if (high < 0 || count == 2) return high;
    const int low = two(from + 2);
    return low < 0 ? -1 : high * 100 + low;
  };
  auto plain = [](char c) { return c != 0 && c != '/' && c != ':' && c != ' '; };
  // Checked in order, so that a shorter text stops at its NUL.
  const int day = digits(0, 2);
  if (day < 0 || t[2] != '/' || !plain(t[3]) || !plain(t[4]) || !plain(t[5]) || t[6] != '/') return false;
  const int year = digits(7, 4);
  if (year < 0 || t[11] != ':') return false;
  const int hour = digits(12, 2);
  if (hour < 0 || t[14] != ':') return false;
  const int minute = digits(15, 2);
  if (minute < 0 || t[17] != ':') return false;
  const int second = digits(18, 2);
  if (second < 0 || t[20] != ' ' || (t[21] != '+' && t[21] != '-')) return false;
  const int offset = digits(22, 4);
  if (offset < 0 || (t[26] >= '0' && t[26] <= '9')) return false;
  int month = -1;
  switch (MonthKey(ToLowerAscii(t[3]), ToLowerAscii(t[4]), ToLowerAscii(t[5]))) {
    case MonthKey('j', 'a', 'n'): month = 0; break;
    case MonthKey('f', 'e', 'b'): month = 1; break;
    case MonthKey('m', 'a', 'r'): month = 2; break;
    case MonthKey('a', 'p', 'r'): month = 3; break;
    case MonthKey('m', 'a', 'y'): month = 4; break;
    case MonthKey('j', 'u', 'n'): month = 5; break;
    case MonthKey('j', 'u', 'l'): month = 6; break;
    case MonthKey('a', 'u', 'g'): month = 7; break;
    case MonthKey('s', 'e', 'p'): month = 8; break;
    case MonthKey('o', 'c', 't'): month = 9; break;
    case MonthKey('n', 'o', 'v'): month = 10; break;
    case MonthKey('d', 'e', 'c'): month = 11; break;
    default: break;
  }
  std::memset(out, 0, sizeof *out);
  if (month < 0 || !ApplyYear(year, out)) return false;
  out->tm_mday = day;
  out->tm_mon = month;
  out->tm_hour = hour;
  out->tm_min = minute;
  out->tm_sec = second;
  *gmt = offset == 0;
  return true;
}

// Any other form of a common-log date ParseCommonLogDate takes.
bool ParseLooseCommonLogDate(const char* text, std::tm* out, bool* gmt) {
  static constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  std::memset(out, 0, sizeof *out);
  const char* comma = std::strchr(text, ',');
  const char* slash = std::strchr(text, '/');
  bool weekdayForm = comma && (!slash || comma < slash);
  auto isSeparator = [weekdayForm](char c) { return c == ':' || c == ' ' || c == (weekdayForm ? ',' : '/'); };
  int first = weekdayForm ? 1 : 0;  // the weekday token is ignored
  int64_t offset = 0;
  bool haveOffset = false;
  int token = 0;
  const char* p = text;
  while (token < first + 7) {
    while (*p && isSeparator(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !isSeparator(*p)) ++p;
    size_t length = static_cast<size_t>(p - start);
    int field = token - first;
    if (field >= 0) {
      int64_t value = field == 1 ? 0 : ReadLogNumber(start);
      switch (field) {
        case 0:
          out->tm_mday = ClampField(value);
          break;
        case 1: {
          int month = -1;
          if (length >= 3) {
            char name[3] = {ToLowerAscii(start[0]), ToLowerAscii(start[1]), ToLowerAscii(start[2])};
            for (int m = 0; m < 12; ++m) {
              if (std::memcmp(name, kMonths[m], 3) == 0) month = m;
            }
          }
          if (month < 0) return false;
          out->tm_mon = month;
          break;
        }
        case 2:
          if (!ApplyYear(value, out)) return false;
          break;
        case 3:
          out->tm_hour = ClampField(value);
          break;
        case 4:
          out->tm_min = ClampField(value);
          break;
        case 5:
          out->tm_sec = ClampField(value);
          break;
        default:
          offset = value;
          haveOffset = true;
          break;
      }
    }
    ++token;
  }
  if (token <= first + 1) return false;  // no month name at all
  *gmt = !haveOffset || offset == 0;
  return true;
}

// The minutes and seconds of `t` as seconds when `t` is the kept hour's text but for them (and
// they are valid), else -1. Checked in order, so that a shorter text stops at its NUL (the kept
// text holds none).
int SecondsIntoKeptHour(const LogDateCache& c, const char* t) {
  for (int i = 0; i < 14; ++i) {
    if (t[i] != c.hourText[i]) return -1;
  }
  const int within = MinutesAndSeconds(t + 14);
  if (within < 0) return -1;
  for (int i = 20; i < 26; ++i) {
    if (t[i] != c.hourText[i]) return -1;
  }
  return IsDigit(t[26]) ? -1 : within;
}

// SecondsIntoKeptHour of a text with at least 27 readable bytes (its own or whatever follows its
// NUL): compared eight bytes at a time. A text shorter than the kept one differs at its NUL,
// which the kept text does not hold, whatever the bytes behind it are.
int SecondsIntoKeptHourWords(const LogDateCache& c, const char* t) {
  auto word = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  // Bytes 0-13 and, of the word at 18, bytes 20-25 (the two low bytes are the seconds).
  if (((word(t) ^ word(c.hourText)) | (word(t + 6) ^ word(c.hourText + 6)) |
       ((word(t + 18) ^ word(c.hourText + 18)) >> 16)) != 0)
    return -1;
  if (IsDigit(t[26])) return -1;
  if constexpr (std::endian::native == std::endian::little) {
    // ":mm:ss" (bytes 14-19) at once: XOR with ":00:00" leaves the colons 0 and each digit its
    // value; any other byte keeps a high bit, or a low nibble above 9 (which adding 6 carries
    // out of).
    const uint64_t x = (word(t + 14) & 0xFFFFFFFFFFFFu) ^ 0x30303A30303Au;
    if (((x & 0xF0F0FFF0F0FFu) | ((x + 0x060600060600u) & 0x101000101000u)) != 0) return -1;
    const int minute = static_cast<int>((x >> 8) & 0xF) * 10 + static_cast<int>((x >> 16) & 0xF);
    const int second = static_cast<int>((x >> 32) & 0xF) * 10 + static_cast<int>((x >> 40) & 0xF);
    return minute > 59 || second > 59 ? -1 : minute * 60 + second;
  } else {
    return MinutesAndSeconds(t + 14);
  }
}


}  // namespace

bool ParseCommonLogDate(const char* text, std::tm* out, bool* gmt) {
  return ParseFixedCommonLogDate(text, out, gmt) || ParseLooseCommonLogDate(text, out, gmt);
}


namespace {

// A date outside the kept hour: read whole, and its hour kept when it can be.
[[gnu::noinline]] bool ConvertCommonLogDate(LogDateCache& c, const char* text, uint32_t* out) {
  c.hourTextKnown = false;
  std::tm fields;
  bool gmt = false;
  const bool fixed = ParseFixedCommonLogDate(text, &fields, &gmt);
  if (!fixed && !ParseLooseCommonLogDate(text, &fields, &gmt)) return false;
  if (!IsValidLogTime(fields)) return false;
  const time_t instant = CountFields(c, fields);
  int64_t time = static_cast<int64_t>(instant);
  if (gmt) {
    long offset = 0;
    if (!LocalOffsetAt(c, instant, &offset)) return false;
    time += offset;
  }
  if (!FitsEngineTime(time, out)) return false;
  // An hour is kept when every second of it counts alike: as logged, or GMT with one offset
  // for the whole hour.
  const int within = fields.tm_min * 60 + fields.tm_sec;
  if (fixed && (!gmt || (c.hourKnown && c.hourStart == instant - within))) {
    c.hourTextKnown = true;
    std::memcpy(c.hourText, text, sizeof c.hourText);
    c.hourTextTime = time - within;
    c.hourTextGmt = gmt;
    c.hourTextZone.Take();
  }
  return true;
}

}  // namespace

bool CommonLogDateToEngineTime(LogDateCache& c, const char* text, uint32_t* out) {
  if (c.hourTextKnown) {
    const int within = SecondsIntoKeptHour(c, text);
    if (within >= 0 && (!c.hourTextGmt || c.hourTextZone.Current())) return FitsEngineTime(c.hourTextTime + within, out);
  }
  return ConvertCommonLogDate(c, text, out);
}

// Most dates fall in the kept hour: that check is all the common path does, so it keeps no
// registers or frame of the full reading (a text too short to be read by words takes the
// other path whole).
bool CommonLogDateToEngineTime(LogDateCache& c, const char* text, size_t readable, uint32_t* out) {
  if (readable < 27) return CommonLogDateToEngineTime(c, text, out);
  if (c.hourTextKnown) {
    const int within = SecondsIntoKeptHourWords(c, text);
    if (within >= 0 && (!c.hourTextGmt || c.hourTextZone.Current())) return FitsEngineTime(c.hourTextTime + within, out);
  }
  return ConvertCommonLogDate(c, text, out);
}

// Time-stamp lines: "Jan 05 10:00:00 1998": month name, day, hour, minute, second, year.
bool ParseTimeStampDate(const char* text, std::tm* out) {
  static constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  std::memset(out, 0, sizeof *out);
  int token = 0;
  const char* p = text;
  bool haveMonth = false;
  while (token < 6) {
    while (*p == ':' || *p == ' ') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ':' && *p != ' ') ++p;
    size_t length = static_cast<size_t>(p - start);
    if (token == 0) {
      if (length < 3) return false;
      char name[3] = {ToLowerAscii(start[0]), ToLowerAscii(start[1]), ToLowerAscii(start[2])};
      for (int m = 0; m < 12; ++m) {
        if (std::memcmp(name, kMonths[m], 3) == 0) {
          out->tm_mon = m;
          haveMonth = true;
        }
      }
      if (!haveMonth) return false;
    } else {
      int64_t value = ReadLogNumber(start);
      switch (token) {
        case 1:
          out->tm_mday = ClampField(value);
          break;
        case 2:
          out->tm_hour = ClampField(value);
          break;
        case 3:
          out->tm_min = ClampField(value);
          break;
        case 4:
          out->tm_sec = ClampField(value);
          break;
        default:
          if (!ApplyYear(value, out)) return false;
          break;
      }
    }
    ++token;
  }
  return haveMonth;
}
