// Value scales and the numbers written along axes and on the data.
#pragma once

#include <string>

namespace gsw {

// A value axis from `min` to `max` in ticks of `step`; min and max are multiples of step.
struct Scale {
  double min = 0;
  double max = 1;
  double step = 1;
};

// The smallest scale of 1, 2 or 5 times a power of ten that holds lo..hi and 0 with at most
// `maxTicks` steps (at least 1); an empty range becomes 0..1.
Scale NiceScale(double lo, double hi, int maxTicks);

// A tick value with as many decimals as the step needs, thousands grouped with ",";
// from ten million on in millions with an "M".
std::string FormatTick(double value, const Scale& scale);

// A value written on the data: whole numbers grouped, others with one decimal.
std::string FormatValue(double value);

// A share in percent with "%": one decimal below 10 (none when whole), rounded from 10 on.
std::string FormatPercent(double percent);

// Every how many item labels one is written so that labels `widest` pixels wide, `gap` apart,
// fit slots of `slot` pixels (1 = every label).
int LabelStep(double slot, double widest, double gap);

}  // namespace gsw
