/*
 * Picks round axis scales and turns numbers into label text. NiceScale settles the step, and
 * FormatTick later reads that step and the ends back from the Scale to choose decimals and unit,
 * so ticks must be formatted with the scale they came from. The text of every number goes through
 * Grouped, which handles rounding, commas and sign. Nothing is kept between calls.
 */
#include "chart_axis.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace gsw {
namespace {

constexpr double kEpsilon = 1e-9;

// Fixed-point text of `value` (never by locale), its whole part grouped by thousands.
std::string Grouped(double value, int decimals) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "?";
  std::string digits(buf, end);
  size_t point = digits.find('.');
  size_t whole = point == std::string::npos ? digits.size() : point;
  std::string out;
  for (size_t i = 0; i < whole; ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets one at i = 1 and i
    // = 4, giving "1,234,567".
    if (i > 0 && (whole - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  out += digits.substr(whole);
  // A value that rounds to zero loses its sign: -0.04 with one decimal is "0.0".
  bool zero = out.find_first_not_of("0,.") == std::string::npos;
  return (value < 0 && !zero) ? "-" + out : out;
}

int DecimalsFor(double step) {
  if (step >= 1 - kEpsilon) return 0;
  // Step 0.5 gives 0.30, so 1 decimal; 0.02 gives 1.70, so 2. The epsilon stops noise in the
  // logarithm from adding a digit.
  return int(std::ceil(-std::log10(step) - kEpsilon));
}

}  // namespace

Scale NiceScale(double lo, double hi, int maxTicks) {
  if (!std::isfinite(lo)) lo = 0;
  if (!std::isfinite(hi)) hi = 0;
  lo = std::min(lo, 0.0);
  hi = std::max(hi, 0.0);
  if (hi - lo <= 0) hi = 1;
  maxTicks = std::max(1, maxTicks);
  double raw = (hi - lo) / maxTicks;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  Scale s;
  // For 0..37 and 5 ticks, raw is 7.4 and magnitude 1; steps 1, 2 and 5 need 37, 19 and 8 ticks,
  // 10 needs 4, so the axis is 0..40. The last candidate is taken whatever its count, so a step is
  // always set.
  for (double m : {1.0, 2.0, 5.0, 10.0, 20.0}) {
    double step = m * magnitude;
    double top = std::ceil(hi / step - kEpsilon);
    double bottom = std::floor(lo / step + kEpsilon);
    if (top - bottom <= maxTicks || m == 20.0) {
      s.step = step;
      s.min = bottom * step;
      s.max = top * step;
      break;
    }
  }
  return s;
}

std::string FormatTick(double value, const Scale& scale) {
  if (std::fabs(value) < scale.step * 1e-6) value = 0;
  double largest = std::max(std::fabs(scale.min), std::fabs(scale.max));
  // The unit follows the scale's ends, not the value, so one axis never mixes units.
  if (largest >= 1e7) return Grouped(value / 1e6, DecimalsFor(scale.step / 1e6)) + "M";
  return Grouped(value, DecimalsFor(scale.step));
}

std::string FormatValue(double value) {
  if (!std::isfinite(value)) return "0";
  if (std::fabs(value) >= 1e7) return Grouped(value / 1e6, 1) + "M";
  bool whole = std::fabs(value - std::round(value)) < kEpsilon * std::max(1.0, std::fabs(value));
  return whole ? Grouped(std::round(value), 0) : Grouped(value, 1);
}

std::string FormatPercent(double percent) {
  if (!std::isfinite(percent)) percent = 0;
  // From 9.95 on, one decimal would round up to "10.0", so whole numbers start there.
  bool small = std::fabs(percent) < 9.95 && std::fabs(percent - std::round(percent)) >= 0.05;
  return Grouped(small ? percent : std::round(percent), small ? 1 : 0) + "%";
}

int LabelStep(double slot, double widest, double gap) {
  if (slot <= 0) return 1 << 20;
  // Slots of 20 with labels of 45 and a gap of 5 give 2.5, so every third label is written.
  return std::max(1, int(std::ceil((widest + gap) / slot - kEpsilon)));
}

}  // namespace gsw
