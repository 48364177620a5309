// Writing one request as a log line in the NCSA combined or common format or the W3C extended
// format, and the W3C directive blocks. Pure formatting into caller memory: no allocation.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvbench {

enum class LogFormat : uint8_t { Combined, Common, W3C };

// The W3C column sets: the basic one the log starts with, and the wider one it changes to.
enum class W3CLayout : uint8_t { Basic, Extended };

// The longest line or directive block the writers produce for the limits below.
constexpr size_t kMaxLineBytes = 4096;

// One request. Texts are at most 300 bytes each; empty texts are written as "-".
struct Hit {
  int64_t time = 0;            // seconds since 1970 on the server's clock
  uint32_t ip = 0;             // client address
  std::string_view host;       // client name; empty shows the address
  std::string_view user;
  std::string_view method;
  std::string_view path;       // may carry "?query" itself
  std::string_view query;      // appended after "?" when not empty
  bool http10 = false;
  uint16_t status = 200;
  int64_t bytes = -1;          // answer size, -1 for none
  std::string_view referrer;
  std::string_view agent;
  std::string_view cookie;
  uint32_t bytesIn = 0;        // request size (W3C extended layout)
  uint32_t millis = 0;         // time taken (W3C extended layout)
};

struct CivilDate {
  int32_t year;
  uint32_t month;  // 1-12
  uint32_t day;    // 1-31
};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int32_t year, uint32_t month, uint32_t day);
// The date `days` after 1970-01-01.
CivilDate CivilFromDays(int64_t days);
// 0 = Sunday.
uint32_t WeekdayFromDays(int64_t days);

// "JanFeb...Dec": month m (1-12) is the three letters at 3 * (m - 1).
extern const char kMonthNames[];

// The writers below put their text at `out` and return its end; nothing is terminated.
char* WriteDecimal(char* out, uint64_t value);
// The dotted form of `ip`.
char* WriteIpText(char* out, uint32_t ip);
char* WriteText(char* out, std::string_view text);
// "-" for an empty text.
char* WriteTextOrDash(char* out, std::string_view text);
// `value` % 100 as two digits.
char* WriteTwoDigits(char* out, uint32_t value);
// "hh:mm:ss" of the time of day of `time` (seconds since 1970).
char* WriteClock(char* out, int64_t time);
// "yyyy-mm-dd" of `day` (days since 1970-01-01).
char* WriteIsoDate(char* out, int64_t day);
// W3C fields hold no blanks: `text` with "+" in their place, "-" when empty.
char* WritePlussed(char* out, std::string_view text);
// The day (since 1970-01-01) of `time` (seconds since 1970), also before 1970.
int64_t DayOfTime(int64_t time);

class LineWriter {
 public:
  // `zoneMinutes` east of GMT is shown in NCSA dates; W3C times are written as they come.
  LineWriter(LogFormat format, int32_t zoneMinutes);

  // Writes `hit` and a line feed at `out`; returns the end.
  char* Write(char* out, const Hit& hit);
  // Writes the #Software/#Version/#Date/#Fields block for `layout` and makes it current.
  char* WriteW3CDirectives(char* out, int64_t time, W3CLayout layout);

 private:
  char* WriteNcsa(char* out, const Hit& hit);
  char* WriteW3C(char* out, const Hit& hit);
  void CacheDay(int64_t day);

  LogFormat format_;
  W3CLayout layout_ = W3CLayout::Basic;
  char zone_[6];
  int64_t cachedDay_ = INT64_MIN;
  char ncsaDate_[11];  // dd/Mon/yyyy
  char isoDate_[10];   // yyyy-mm-dd
};

}  // namespace qvbench
