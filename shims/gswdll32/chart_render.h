// Draws a chart into a picture of its size.
#pragma once

#include "chart_model.h"

namespace gsw {

// The chart drawn with cairo; an empty picture when the surface cannot be had. The picture's
// pixels are `room` when it is given (what it holds does not matter: every pixel is painted),
// which spares a new block for every chart.
Picture DrawChart(const Chart& chart, PixelBlock room = {});

// How many legend entries the chart's picture lists: all it was given, or none.
int32_t LegendEntriesShown(const Chart& chart);

}  // namespace gsw
