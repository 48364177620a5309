/*
 * Checks the axis arithmetic through plain calls: a value range becomes round limits and a step,
 * and numbers become tick, value and percent texts.
 */
#include "gswdll32/chart_axis.h"

#include <gtest/gtest.h>

namespace {

TEST(ChartAxis, ScalesEndOnRoundSteps) {
  struct Case {
    double lo, hi;
    int ticks;
    double min, max, step;
  } cases[] = {
      {0, 87, 5, 0, 100, 20},     {0, 100, 5, 0, 100, 20},          {0, 0, 5, 0, 1, 0.2},  {12, 37, 10, 0, 40, 5},
      {-30, 70, 5, -50, 100, 50}, {0, 123456, 6, 0, 150000, 50000}, {0, 3, 10, 0, 3, 0.5}, {0, 1e9, 4, 0, 1e9, 5e8},
  };
  for (const Case& c : cases) {
    gsw::Scale s = gsw::NiceScale(c.lo, c.hi, c.ticks);
    EXPECT_DOUBLE_EQ(s.min, c.min) << c.lo << ".." << c.hi;
    EXPECT_DOUBLE_EQ(s.max, c.max) << c.lo << ".." << c.hi;
    EXPECT_DOUBLE_EQ(s.step, c.step) << c.lo << ".." << c.hi;
    // The step count stays within the ticks asked for: 0 to 100 by 20 makes 5. The extra half
    // absorbs rounding in the division.
    EXPECT_LE((s.max - s.min) / s.step, c.ticks + 0.5);
  }
}

TEST(ChartAxis, NumbersAreGroupedWithoutLocale) {
  gsw::Scale big{0, 2e7, 5e6}, small{0, 1, 0.2}, mid{-40000, 80000, 20000};
  EXPECT_EQ(gsw::FormatTick(1.5e7, big), "15M");
  EXPECT_EQ(gsw::FormatTick(0.6000000001, small), "0.6");
  EXPECT_EQ(gsw::FormatTick(-40000, mid), "-40,000");
  EXPECT_EQ(gsw::FormatTick(-1e-12, small), "0.0");
  EXPECT_EQ(gsw::FormatValue(1234567), "1,234,567");
  EXPECT_EQ(gsw::FormatValue(33.333), "33.3");
  EXPECT_EQ(gsw::FormatPercent(4.46), "4.5%");
  EXPECT_EQ(gsw::FormatPercent(12.5), "13%");
  // 45 + 5 = 50 over 20 is 2.5, which goes up to 3; over 50 it is exactly 1.
  EXPECT_EQ(gsw::LabelStep(20, 45, 5), 3);
  EXPECT_EQ(gsw::LabelStep(50, 45, 5), 1);
}

}  // namespace
