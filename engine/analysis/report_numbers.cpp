// The number formats of the report tables, shared by both engines' report writers.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "report_labels.h"

namespace hitcore {

// Works in whole hundredths of a percent, cut off rather than rounded: 1 of 3 gives 3333, shown as
// "33.33%". A zero total gives "0%" instead of a division by zero.
std::string FormatPercent(DWORD a, DWORD b) {
  if (b == 0) return "0%";
  const double ratio = static_cast<double>(a) * 10000.0 / static_cast<double>(b);
  // Converting a double beyond the DWORD range is undefined, so large ratios are capped first.
  const DWORD v = ratio >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(ratio);
  char text[32];
  // Trailing zeros are dropped: 5000 gives "50%", 1250 gives "12.5%", 1205 keeps both digits as
  // "12.05%".
  if (v % 100 == 0) {
    snprintf(text, sizeof text, "%" PRIu32 "%%", v / 100);
  } else if (v % 10 != 0) {
    snprintf(text, sizeof text, "%" PRIu32 ".%02" PRIu32 "%%", v / 100, v % 100);
  } else {
    snprintf(text, sizeof text, "%" PRIu32 ".%1" PRIu32 "%%", v / 100, (v % 100) / 10);
  }
  return text;
}

std::string FormatNumberWithCommas(double value) {
  int32_t whole = 0;
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) {
    whole = 0;
  } else if (value >= 2147483647.0) {
    whole = INT32_MAX;
  } else if (value <= -2147483648.0) {
    whole = INT32_MIN;
  } else {
    whole = static_cast<int32_t>(value);
  }
  char digits[16];
  snprintf(digits, sizeof digits, "%" PRId32, whole);
  std::string_view text(digits);
  std::string out;
  // The sign is taken off before grouping, or -123456 would come out as "-,123,456".
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && (text.size() - i) % 3 == 0) out += ',';
    out += text[i];
  }
  return out;
}

// Hours are not wrapped into days: 90061 seconds gives "25:01:01".
std::string FormatDuration(DWORD seconds) {
  char text[32];
  snprintf(text, sizeof text, "%02" PRIu32 ":%02" PRIu32 ":%02" PRIu32, seconds / 3600, seconds / 60 % 60,
           seconds % 60);
  return text;
}

}  // namespace hitcore
