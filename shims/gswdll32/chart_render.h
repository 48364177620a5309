// Draws a chart into a picture of its size.
#pragma once

#include "chart_model.h"

namespace gsw {

// The chart drawn with cairo; an empty picture when the surface cannot be had.
Picture DrawChart(const Chart& chart);

// How many legend entries the chart's picture lists: all it was given, or none.
int32_t LegendEntriesShown(const Chart& chart);

}  // namespace gsw
