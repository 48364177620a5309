// Pies, flat or as a tilted disc with a rim: one slice per item of a one-series chart, else
// one slice per series holding its total.
#include <algorithm>
#include <cmath>

#include "chart_axis.h"
#include "chart_draw.h"

namespace gsw {
namespace {

// Angles are not brought into one turn: clockwise slices lie between -pi/2 and 3pi/2, the others
// between -2pi and 0.
struct Slice {
  double from, to;  // screen angles (clockwise), from < to
  double value;
  uint32_t color;
};

// Negative values count as nothing, so they cannot shrink a total. Zero entries stay in the list,
// because the index later picks the colour.
std::vector<double> SliceValues(const Chart& c) {
  std::vector<double> values;
  if (c.series == 1) {
    for (int32_t p = 0; p < c.points; ++p) values.push_back(std::max(0.0, c.Value(p, 0)));
  } else {
    for (int32_t s = 0; s < c.series; ++s) {
      double sum = 0;
      for (int32_t p = 0; p < c.points; ++p) sum += std::max(0.0, c.Value(p, s));
      values.push_back(sum);
    }
  }
  return values;
}

struct Disc {
  double cx, cy, rx, ry;
  Pt At(double angle, double drop = 0) const { return {cx + rx * std::cos(angle), cy + ry * std::sin(angle) + drop}; }
  // The rim between two angles as a polyline of a few pixels a step.
  std::vector<Pt> Arc(double from, double to, double drop = 0) const {
    // Steps are about 3 pixels along the wide radius, so half a turn at radius 60 takes 63 steps.
    int n = std::max(2, int(std::ceil((to - from) * rx / 3)));
    std::vector<Pt> pts;
    for (int i = 0; i <= n; ++i) pts.push_back(At(from + (to - from) * i / n, drop));
    return pts;
  }
};

}  // namespace

void DrawPieChart(cairo_t* cr, const Chart& c, const Shape& shape, Area region, const Fonts& fonts) {
  std::vector<double> values = SliceValues(c);
  double total = 0;
  for (double v : values) total += v;

  double pad = std::round(TextHeight(cr, fonts.label) * 0.5);
  double w = region.Width() - 2 * pad, h = region.Height() - 2 * pad;
  double tilt = shape.threeD ? 0.55 : 1.0, rim = shape.threeD ? 0.14 : 0.0;
  // The height must hold the tilted disc and its rim: in 3-D that is 1.24 radii, so 130 pixels
  // allow a radius of 104.
  double rx = std::floor(std::min(w / 2, h / (2 * tilt + rim)));
  if (rx < 4) return;
  double drop = std::round(rx * rim);
  Disc disc{std::round(region.left + region.Width() / 2), std::round(region.top + region.Height() / 2 - drop / 2), rx,
            std::round(rx * tilt)};
  // With nothing positive only the outline is drawn, which also keeps the divisions by the total
  // below from meeting zero.
  if (total <= 0) {
    StrokePolyline(cr, disc.Arc(0, 2 * M_PI), kFrame, 1, true);
    return;
  }

  // Clockwise from 12 o'clock, or anticlockwise from 3 o'clock.
  std::vector<Slice> slices;
  // Sum of the values already placed. For values 1 and 3 clockwise, the first slice runs from
  // -pi/2 to 0 and the second from 0 to 3pi/2.
  double done = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] <= 0) continue;
    double span = values[i] / total * 2 * M_PI;
    double at = done / total * 2 * M_PI;
    Slice s{};
    if (shape.clockwise)
      s.from = -M_PI / 2 + at, s.to = s.from + span;
    else
      s.to = -at, s.from = s.to - span;
    s.value = values[i];
    s.color = SeriesColor(int32_t(i), c.colorCount);
    slices.push_back(s);
    done += values[i];
  }

  if (shape.threeD) {
    // The rim shows where the disc faces the viewer: screen angles 0 to pi.
    for (const Slice& s : slices) {
      // Slices may lie a full turn away from the visible 0 to pi, so each is tried shifted both
      // ways and clipped. One from -2pi to -pi/2 shows after adding 2pi.
      for (double turn : {-2 * M_PI, 0.0, 2 * M_PI}) {
        double a = std::max(s.from + turn, 0.0), b = std::min(s.to + turn, M_PI);
        if (b <= a) continue;
        std::vector<Pt> wall = disc.Arc(a, b);
        std::vector<Pt> lower = disc.Arc(a, b, drop);
        // The lower arc is added backwards so that the outline closes without crossing itself.
        wall.insert(wall.end(), lower.rbegin(), lower.rend());
        FillPolygon(cr, wall, Darker(s.color, 0.72));
        StrokePolyline(cr, wall, Darker(s.color, 0.5), 1, true);
      }
    }
  }
  Pt centre{disc.cx, disc.cy};
  for (const Slice& s : slices) {
    std::vector<Pt> pts{centre};
    std::vector<Pt> arc = disc.Arc(s.from, s.to);
    pts.insert(pts.end(), arc.begin(), arc.end());
    FillPolygon(cr, pts, s.color);
  }
  // One edge per slice is enough, as neighbours share edges; a lone slice gets none, since it
  // would cut a full disc.
  if (slices.size() > 1)
    for (const Slice& s : slices) DrawLine(cr, centre, disc.At(s.from), kBackground);

  if (!shape.valueLabels) return;
  double textH = TextHeight(cr, fonts.label);
  for (const Slice& s : slices) {
    std::string text = shape.percentLabels ? FormatPercent(100 * s.value / total) : FormatValue(s.value);
    // Capped at half a turn, because the sine below would shrink again for wider slices and refuse
    // labels that have room.
    double mid = (s.from + s.to) / 2, span = std::min(s.to - s.from, M_PI);
    Pt at{disc.cx + 0.62 * disc.rx * std::cos(mid), disc.cy + 0.62 * disc.ry * std::sin(mid)};
    double reach = 0.62 * std::hypot(disc.rx * std::cos(mid), disc.ry * std::sin(mid));
    double chord = 2 * reach * std::sin(span / 2);
    // The chord is the slice's width at the label's distance from the centre; a lone slice has no
    // sides to hit.
    bool fits = slices.size() == 1 || (chord >= TextWidth(cr, fonts.label, text) + 4 && chord >= textH);
    if (fits && textH * 2 < disc.ry)
      DrawText(cr, fonts.label, text, at.x, at.y, HAlign::Center, VAlign::Middle, InkOn(s.color));
  }
}

}  // namespace gsw
