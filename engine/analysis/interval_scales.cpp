// Interval scales: the built-in table, the "Scale%d" value form and the choice of a layout for
// a report range.
#include <algorithm>
#include <ctime>

#include "hitcore/vocabulary.h"
#include "vocabulary_text.h"

namespace {

// Parses interval scales from text, picks one for a report range and maps times to interval
// numbers. The built-in values go through the same parser as any other scale text, and ScaleAt
// falls back to them for numbers the vocabulary lacks. ChooseIntervalScale yields a count, length,
// scale number and origin, the kind of figures RangeIntervalOf takes to place a time.
// MonthIntervalOf works from calendar months instead, since these differ in length.
constexpr uint32_t kDay = 86400;

// Kept identical to [Interval] Scale1..Scale24 of the shipped REPORT.INI (a test compares them).
// Scales 8-12 serve the day layouts, 17-18 the monthly layouts and 19-23 the trend-database
// period layouts, so their interval counts match what those layouts set.
constexpr std::array<const char*, 24> kBuiltInScaleValues = {
    "30 Minutes, 30, 60, %H:%M, %d %b %Y %H:%M",
    "1 Hour, 12, 300, %H:%M, %d %b %Y %H:%M",
    "2 Hours, 24, 300, %H:%M, %d %b %Y %H:%M",
    "4 Hours, 16, 900, %H:%M, %d %b %Y %H:%M",
    "6 Hours, 24, 900, %H:%M, %d %b %Y %H:%M",
    "8 Hours, 16, 1800, %H:%M, %d %b %Y %H:%M",
    "12 Hours, 24, 1800, %H:%M, %d %b %Y %H:%M",
    "16 Hours, 16, 3600, %H:%M, %d %b %Y %H:%M",
    "1 Day, 24, 3600, %H:%M, %d %b %Y %H:%M",
    "1 Week, 7, 86400, %a %d, %d %b %Y",
    "2 Weeks, 14, 86400, %b %d, %d %b %Y",
    "4 Weeks, 28, 86400, %b %d, %d %b %Y",
    "1 Month, 32, 86400, %b %d, %d %b %Y",
    "2 Months, 31, 172800, %b %d, %d %b %Y",
    "3 Months, 14, 604800, %b %d, %d %b %Y",
    "6 Months, 27, 604800, %b %d, %d %b %Y",
    "1 Year, 27, 1209600, %d %b %Y, %d %b %Y",
    "12 Months, 12, 2678400, %b %Y, %B %Y",
    "24 Months, 24, 2678400, %b %Y, %B %Y",
    "Day by Hours, 24, 3600, %H:%M, %d %b %Y %H:%M",
    "Week by Days, 7, 86400, %a %d, %d %b %Y",
    "Month by 2 Days, 16, 172800, %b %d, %d %b %Y",
    "Quarter by Weeks, 14, 604800, %b %d, %d %b %Y",
    "Year by 4 Weeks, 13, 2419200, %d %b %Y, %d %b %Y",
};

// Quotes are trimmed like blanks, so a value quoted as a whole parses the same; a field of nothing
// else becomes empty.
std::string_view TrimField(std::string_view s) {
  constexpr std::string_view kTrim = " \t\"";
  size_t b = s.find_first_not_of(kTrim);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kTrim);
  return s.substr(b, e - b + 1);
}

// Falls back for the list as a whole, whereas ScaleAt does so for each number.
const std::vector<IntervalScale>& EffectiveScales(const VocabularyWords& v) {
  return v.scales.empty() ? BuiltInScales() : v.scales;
}

}  // namespace

std::optional<IntervalScale> ParseIntervalScale(std::string_view value) {
  std::array<std::string_view, 5> fields{};
  size_t n = 0;
  size_t pos = 0;
  while (n < fields.size()) {
    size_t comma = value.find(',', pos);
    fields[n++] = TrimField(value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) break;
    // Text after a fifth comma is ignored, so neither format can contain a comma.
    pos = comma + 1;
  }
  IntervalScale s;
  s.name = fields[0];
  uint16_t intervals = static_cast<uint16_t>(LeadingNumber(fields[1]));
  s.intervals = std::min(intervals, kMaxIntervals);
  s.seconds = LeadingNumber(fields[2]);
  s.labelFormat = fields[3];
  s.rangeFormat = fields[4];
  // A zero count or length would cover no time, so the value is rejected.
  if (s.intervals == 0 || s.seconds == 0) return std::nullopt;
  return s;
}

const std::array<const char*, 24>& BuiltInScaleValues() { return kBuiltInScaleValues; }

const std::vector<IntervalScale>& BuiltInScales() {
  static const std::vector<IntervalScale> table = [] {
    std::vector<IntervalScale> t;
    // The result is dereferenced unchecked: each built-in value must have a nonzero count and
    // length.
    for (const char* v : kBuiltInScaleValues) t.push_back(*ParseIntervalScale(v));
    return t;
  }();
  return table;
}

const IntervalScale& ScaleAt(const VocabularyWords& vocabulary, uint16_t n) {
  if (n < vocabulary.scales.size()) return vocabulary.scales[n];
  const auto& builtIn = BuiltInScales();
  return builtIn[std::min<size_t>(n, builtIn.size() - 1)];
}

IntervalChoice ChooseIntervalScale(const VocabularyWords& vocabulary, uint32_t start, uint32_t end,
                                   IntervalLayout layout) {
  IntervalChoice c;
  if (layout == IntervalLayout::OneYearMonthly || layout == IntervalLayout::TwoYearMonthly) {
    c.count = layout == IntervalLayout::OneYearMonthly ? 12 : 24;
    c.scale = layout == IntervalLayout::OneYearMonthly ? kScaleOneYearMonthly : kScaleTwoYearMonthly;
    c.seconds = ScaleAt(vocabulary, c.scale).seconds;
  } else {
    uint32_t d = end - start;
    // Ranges of up to one day, or of 31 days and more, take a scale from the list; those between
    // get one interval per day.
    if (d < kDay + 1 || d > 31 * kDay - 1) {
      const auto& scales = EffectiveScales(vocabulary);
      for (size_t n = 0; n < scales.size(); ++n) {
        // The first scale long enough wins, so list order matters. For 7200 seconds, 30 * 60 and
        // 12 * 300 fall short and 24 * 300 fits, giving scale 2.
        if (uint64_t{scales[n].intervals} * scales[n].seconds >= d) {
          c.count = scales[n].intervals;
          c.scale = static_cast<uint16_t>(n);
          c.seconds = scales[n].seconds;
          break;
        }
      }
    } else {
      // One interval per calendar day that begins before the end.
      uint64_t dayStart = start - start % kDay;
      uint16_t days = 0;
      // A range from 18:00 to noon two days later touches three dates and gets three intervals,
      // though it lasts only 42 hours.
      for (; dayStart < end && days < kMaxIntervals; dayStart += kDay) ++days;
      c.count = days;
      c.seconds = kDay;
      // The scale supplies the name and formats here; the count stays the number of days found.
      c.scale = days <= 7 ? 9 : days <= 14 ? 10 : days <= 28 ? 11 : 12;
    }
    // No scale in the list spans the range, so the first one is used.
    if (c.count == 0) {
      const IntervalScale& first = ScaleAt(vocabulary, 0);
      c.count = first.intervals;
      c.scale = 0;
      c.seconds = first.seconds;
    }
  }
  // Day intervals start at midnight so that each matches a calendar date.
  c.origin = c.seconds == kDay ? start - start % kDay : start;
  return c;
}

uint32_t RangeIntervalOf(uint32_t origin, uint32_t intervals, uint32_t seconds, uint32_t t) {
  const uint64_t length = seconds;
  uint64_t count = intervals;
  if (count > kMaxIntervals) count = kMaxIntervals;
  if (length == 0 || count == 0) return 0;
  // The span is taken in 64 bits so a large scale cannot wrap it into an index past the counters.
  const uint64_t offset = static_cast<uint32_t>(t - origin);
  // Times past the last interval wrap round: with 7 one-day intervals, an offset of 8 days gives
  // interval 1. The index therefore stays below the count.
  return static_cast<uint32_t>((offset % (count * length)) / length);
}

uint32_t MonthIntervalOf(IntervalLayout layout, uint32_t reportStart, uint32_t t) {
  const uint32_t last = layout == IntervalLayout::OneYearMonthly ? 11 : 23;
  const time_t start = reportStart;
  const time_t when = t;
  struct tm s {};
  struct tm w {};
  gmtime_r(&start, &s);
  gmtime_r(&when, &w);
  // Months count from January of the start's year, whatever the start's month. A 2023 start and a
  // time in February 2024 give 12 + 1 = 13, which the one-year layout limits to 11.
  const int64_t months = (static_cast<int64_t>(w.tm_year) - s.tm_year) * 12 + w.tm_mon;
  if (months < 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(months, last));
}
