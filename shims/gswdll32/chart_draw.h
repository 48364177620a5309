// Drawing helpers and the layout shared by the chart kinds: colours, crisp shapes, the
// fonts of a chart and the region each kind draws into.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "chart_model.h"
#include "chart_text.h"

namespace gsw {

struct Pt {
  double x, y;
};

struct Area {
  double left = 0, top = 0, right = 0, bottom = 0;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
};

struct Fonts {
  TextStyle title, axisTitle, label, legend;
};

// Fixed colours of the chart furniture.
constexpr uint32_t kBackground = 0xFFFFFF;
constexpr uint32_t kInk = 0x202020;
constexpr uint32_t kAxis = 0x606060;
constexpr uint32_t kGrid = 0xD8D8D8;
constexpr uint32_t kFrame = 0xA0A0A0;
constexpr uint32_t kShadow = 0xC8C8C8;
constexpr uint32_t kBackWall = 0xF2F2F2;
constexpr uint32_t kSideWall = 0xE6E6E6;
constexpr uint32_t kFloor = 0xDADADA;

// The colour of series (or item) `index` in a cycle of `count` colours.
uint32_t SeriesColor(int32_t index, int32_t count);
// `rgb` moved towards white (by `f`, 0..1) or towards black.
uint32_t Lighter(uint32_t rgb, double f);
uint32_t Darker(uint32_t rgb, double f);
// Black or white, whichever reads better on `rgb`.
uint32_t InkOn(uint32_t rgb);

void SetColor(cairo_t* cr, uint32_t rgb);
// Pixel-exact shapes (corners rounded to whole pixels).
void FillBox(cairo_t* cr, double left, double top, double right, double bottom, uint32_t rgb);
void FrameBox(cairo_t* cr, double left, double top, double right, double bottom, uint32_t rgb);
void FillPolygon(cairo_t* cr, const std::vector<Pt>& points, uint32_t rgb);
void StrokePolyline(cairo_t* cr, const std::vector<Pt>& points, uint32_t rgb, double width, bool closed = false);
void DrawLine(cairo_t* cr, Pt a, Pt b, uint32_t rgb, double width = 1);
// A box seen from the front with its top and right faces going back `depth` pixels up-right.
void DrawBlock(cairo_t* cr, double left, double top, double right, double bottom, double depth, uint32_t rgb);

// Line height used between stacked texts.
double Leading(cairo_t* cr, const TextStyle& style);

// The kinds, each inside `region` (what the title and legend left).
void DrawAxisChart(cairo_t* cr, const Chart& chart, const Shape& shape, Area region, const Fonts& fonts);
void DrawPieChart(cairo_t* cr, const Chart& chart, const Shape& shape, Area region, const Fonts& fonts);

}  // namespace gsw
