// Charts over a value axis and an item axis: bars (upright or sideways, grouped, stacked or
// in rows of depth), lines and areas, flat or 3-D.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "chart_axis.h"
#include "chart_draw.h"

namespace gsw {
namespace {

// Length of a tick mark in pixels; the layout in DrawAxisChart reserves the same amount beside the
// plot.
constexpr double kTick = 4;

// Where values and items fall: the front plane of the plot, with walls `depth` pixels behind.
struct Plot {
  Area front;
  double depth = 0;
  bool horizontal = false;
  // Must be set before any position is asked for: its extent and its step are both used as
  // divisors.
  Scale scale;
  int32_t points = 0;

  // Maps linearly and does not clamp. On a scale of 0 to 50 with the front from 100 to 300
  // sideways, 25 lands at 200; upright, larger values get a smaller y.
  double Pos(double v) const {
    double f = (v - scale.min) / (scale.max - scale.min);
    return horizontal ? front.left + f * front.Width() : front.bottom - f * front.Height();
  }
  // Counts at least one slot, so a chart without points does not divide by zero.
  double Slot() const { return (horizontal ? front.Height() : front.Width()) / std::max(1, points); }
  double SlotStart(int32_t i) const { return (horizontal ? front.top : front.left) + i * Slot(); }
  double SlotCentre(int32_t i) const { return SlotStart(i) + Slot() / 2; }
  // Where zero lies, or the nearer end of the scale when zero is outside it.
  double Baseline() const { return Pos(std::clamp(0.0, scale.min, scale.max)); }
  // Number of steps, so loops over ticks include this index. Rounding matters: 0.3 / 0.1 comes out
  // just under 3 in floating point, and truncating would lose the last tick.
  int32_t TickCount() const { return int32_t(std::lround((scale.max - scale.min) / scale.step)); }
  double Tick(int32_t k) const { return scale.min + k * scale.step; }
};

// The values the axis must hold: stacks count their sums above and below zero.
std::pair<double, double> ValueRange(const Chart& c, const Shape& shape) {
  // Starting both ends at zero keeps zero in the range: values 5 to 9 give 0 to 9. A stack of 3,
  // -2 and 4 gives -2 to 7.
  double lo = 0, hi = 0;
  bool stack = shape.kind == Kind::Bars && shape.stacked && c.series > 1;
  for (int32_t p = 0; p < c.points; ++p) {
    double up = 0, down = 0;
    for (int32_t s = 0; s < c.series; ++s) {
      double v = c.Value(p, s);
      if (stack) {
        (v > 0 ? up : down) += v;
      } else {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    if (stack) {
      lo = std::min(lo, down);
      hi = std::max(hi, up);
    }
  }
  return {lo, hi};
}

// A chart of one series colours each item, so the item legends match; else each series.
uint32_t ColorFor(const Chart& c, int32_t point, int32_t s) {
  return SeriesColor(c.series == 1 ? point : s, c.colorCount);
}
// A line has one colour along its whole length, so a one-series chart uses the first colour here
// and not one per item as ColorFor does.
uint32_t LineColor(const Chart& c, int32_t s) { return SeriesColor(c.series == 1 ? 0 : s, c.colorCount); }

// Series from front to back: the smallest total in front, so no row hides behind a bigger one.
std::vector<int32_t> DepthOrder(const Chart& c) {
  // Holds series indexes, front row first. Totals of 9, 4 and 6 give 1, 2, 0; equal totals keep
  // the series order because the sort is stable.
  std::vector<int32_t> order(size_t(std::max(0, c.series)));
  std::iota(order.begin(), order.end(), 0);
  std::vector<double> sums(order.size(), 0.0);
  for (int32_t s = 0; s < c.series; ++s)
    for (int32_t p = 0; p < c.points; ++p) sums[size_t(s)] += std::fabs(c.Value(p, s));
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return sums[size_t(a)] < sums[size_t(b)]; });
  return order;
}

// Sums magnitudes, so values of opposite sign do not cancel. LabelFor then shows 30 and -10 as 75
// and -25 percent.
double TotalOf(const Chart& c) {
  double total = 0;
  for (double v : c.values) total += std::fabs(v);
  return total;
}

std::string LabelFor(const Shape& shape, double v, double total) {
  if (shape.percentLabels) return FormatPercent(total != 0 ? 100 * v / total : 0);
  return FormatValue(v);
}

// A bar in screen pixels with its edges already ordered and its row offset applied. The signed
// value is kept apart, since the edges no longer tell which way the bar points.
struct Bar {
  double left, top, right, bottom, depth;
  uint32_t color;
  int32_t row;
  double value;
};

// Gathers all the bars before painting, because the painting order runs across items and series.
// Labels follow in a pass of their own, so no later bar covers one.
void DrawBars(cairo_t* cr, const Chart& c, const Shape& shape, const Plot& plot, const Fonts& fonts) {
  int32_t rows = shape.depthRows ? c.series : 1;
  double dz = rows > 0 ? plot.depth / rows : 0;
  std::vector<int32_t> order = DepthOrder(c), rowOf(size_t(c.series), 0);
  // Inverts the order: with 1, 2, 0 from front to back, series 0 stands in row 2.
  if (shape.depthRows)
    for (int32_t r = 0; r < rows; ++r) rowOf[size_t(order[size_t(r)])] = r;
  double slot = plot.Slot();
  bool stacked = shape.stacked && c.series > 1;

  std::vector<Bar> bars;
  // Takes the bar's extent along the item axis (a0 to a1) and along the value axis (v0 to v1, in
  // either order) and turns them into screen edges for both orientations.
  auto add = [&](double a0, double a1, double v0, double v1, double offset, double depth, uint32_t color, int32_t row,
                 double value) {
    double lo = std::min(v0, v1), hi = std::max(v0, v1);
    Bar b{};
    if (plot.horizontal) {
      b = {plot.Pos(lo), a0, plot.Pos(hi), a1, depth, color, row, value};
    } else {
      b = {a0, plot.Pos(hi), a1, plot.Pos(lo), depth, color, row, value};
    }
    // Moves a bar to its row, right and up, the same direction in which the backdrop recedes.
    b.left += offset, b.right += offset, b.top -= offset, b.bottom -= offset;
    bars.push_back(b);
  };
  for (int32_t p = 0; p < c.points; ++p) {
    double start = plot.SlotStart(p);
    if (shape.depthRows || c.series == 1 || stacked) {
      // Centres the bar in its slot: a stacked bar in a slot of 100 is 65 wide and starts 17.5 in.
      // Very narrow slots still get one pixel.
      double width = std::max(1.0, slot * (stacked ? 0.65 : 0.6));
      double a0 = start + (slot - width) / 2;
      double up = 0, down = 0;
      for (int32_t s = 0; s < c.series; ++s) {
        double v = c.Value(p, s);
        uint32_t color = ColorFor(c, p, s);
        if (shape.depthRows) {
          // The block fills 70 percent of its row's depth, which leaves a gap before the next row.
          add(a0, a0 + width, 0, v, rowOf[size_t(s)] * dz, dz * 0.7, color, rowOf[size_t(s)], v);
        } else if (v >= 0) {
          // Positive and negative segments pile up separately from zero: 3, -2 and 4 cover 0 to 3,
          // 0 to -2 and 3 to 7. A one-series chart takes the same path with a single segment.
          add(a0, a0 + width, up, up + v, 0, plot.depth, color, 0, v);
          up += v;
        } else {
          add(a0, a0 + width, down, down + v, 0, plot.depth, color, 0, v);
          down += v;
        }
      }
    } else {
      // Thin bars side by side get shallow blocks, so a block's top does not cover its neighbour.
      double group = slot * 0.8, width = std::max(1.0, group / c.series);
      // In a slot of 100 with four series, each bar is 20 wide and at most 10 deep; the group
      // starts 10 in.
      double depth = std::min(plot.depth, std::round(width * 0.5));
      for (int32_t s = 0; s < c.series; ++s) {
        double a0 = start + (slot - group) / 2 + s * width;
        add(a0, a0 + width, 0, c.Value(p, s), 0, depth, ColorFor(c, p, s), 0, c.Value(p, s));
      }
    }
  }
  // Back rows first; then whatever lies in front of another's side or top face last.
  std::stable_sort(bars.begin(), bars.end(), [&](const Bar& a, const Bar& b) {
    if (a.row != b.row) return a.row > b.row;
    if (plot.horizontal) return a.bottom != b.bottom ? a.bottom > b.bottom : a.left < b.left;
    // Depth runs right and up, so an upright bar must be painted after its left neighbour.
    // Segments of one stack share their left edge and go from the bottom up, each covering the top
    // face beneath it.
    return a.left != b.left ? a.left < b.left : a.bottom > b.bottom;
  });
  for (const Bar& b : bars) {
    // A zero draws no bar but stays in the list, so the label pass can still write its value
    // beside an unstacked bar's place.
    if (b.value == 0) continue;
    if (shape.threeD) {
      DrawBlock(cr, b.left, b.top, b.right, b.bottom, b.depth, b.color);
    } else {
      FillBox(cr, b.left, b.top, b.right, b.bottom, b.color);
      FrameBox(cr, b.left, b.top, b.right, b.bottom, Darker(b.color, 0.6));
    }
  }
  if (!shape.valueLabels || shape.depthRows) return;
  double total = TotalOf(c), textH = TextHeight(cr, fonts.label);
  bool grouped = c.series > 1 && !stacked;
  for (const Bar& b : bars) {
    // A label keeps to its bar's lane: the bar itself when bars stand side by side.
    double lane = grouped ? (plot.horizontal ? b.bottom - b.top : b.right - b.left) + 2 : slot;
    std::string text = LabelFor(shape, b.value, total);
    double textW = TextWidth(cr, fonts.label, text);
    double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    if (stacked) {
      // Inside its segment, when it fits there.
      bool fits = textW + 4 <= b.right - b.left && textH + 2 <= b.bottom - b.top;
      if (fits && b.value != 0) DrawText(cr, fonts.label, text, cx, cy, HAlign::Center, VAlign::Middle, InkOn(b.color));
    } else if (plot.horizontal) {
      // A label that does not fit its lane is left out. Sideways bars compare the text's height,
      // upright bars its width.
      if (textH > lane) continue;
      if (b.value >= 0)
        DrawText(cr, fonts.label, text, b.right + b.depth + 3, cy - b.depth / 2, HAlign::Left, VAlign::Middle, kInk);
      else
        DrawText(cr, fonts.label, text, b.left - 3, cy, HAlign::Right, VAlign::Middle, kInk);
    } else {
      if (textW > lane) continue;
      // A positive label must clear the block's receding top, hence the added depth. A negative
      // one sits at the front edge, where no depth sticks out.
      if (b.value >= 0)
        DrawText(cr, fonts.label, text, cx + b.depth / 2, b.top - b.depth - 2, HAlign::Center, VAlign::Bottom, kInk);
      else
        DrawText(cr, fonts.label, text, cx, b.bottom + 2, HAlign::Center, VAlign::Top, kInk);
    }
  }
}

// The x of each point; a single point is spread over part of its slot so it shows as a shape.
std::vector<double> PointXs(const Plot& plot) {
  std::vector<double> xs;
  // One point yields two positions: a slot from 50 to 150 gives 70 and 130.
  if (plot.points == 1) return {plot.SlotStart(0) + plot.Slot() * 0.2, plot.SlotStart(0) + plot.Slot() * 0.8};
  for (int32_t p = 0; p < plot.points; ++p) xs.push_back(plot.SlotCentre(p));
  return xs;
}

std::vector<Pt> SeriesPoints(const Chart& c, const Plot& plot, int32_t s, double offset) {
  std::vector<double> xs = PointXs(plot);
  std::vector<Pt> pts;
  for (size_t i = 0; i < xs.size(); ++i) {
    // The two positions of a single point both read item 0; without the limit the second would
    // read past the values.
    int32_t p = std::min<int32_t>(int32_t(i), c.points - 1);
    pts.push_back({std::round(xs[i] + offset), std::round(plot.Pos(c.Value(p, s)) - offset)});
  }
  return pts;
}

// Markers sit at slot centres and not at the PointXs positions, so a lone point gets one marker in
// the middle of its slot. The extra pixel makes the box odd and centred: size 6 gives 7 pixels.
void DrawMarkers(cairo_t* cr, const Chart& c, const Plot& plot, int32_t s, double size) {
  for (int32_t p = 0; p < c.points; ++p) {
    double x = std::round(plot.SlotCentre(p)), y = std::round(plot.Pos(c.Value(p, s)));
    double h = std::round(size / 2);
    uint32_t color = ColorFor(c, p, s);
    FillBox(cr, x - h, y - h, x + h + 1, y + h + 1, color);
    FrameBox(cr, x - h, y - h, x + h + 1, y + h + 1, Darker(color, 0.55));
  }
}

void DrawLines(cairo_t* cr, const Chart& c, const Shape& shape, const Plot& plot, const Fonts& fonts) {
  if (shape.threeD) {
    // Ribbons, one row of depth per series, drawn from the back.
    std::vector<int32_t> order = DepthOrder(c);
    // A ribbon takes three quarters of its row, at least 2 pixels: a row 20 deep gives 15.
    double dz = plot.depth / std::max(1, c.series), width = std::max(2.0, std::round(dz * 0.75));
    for (int32_t r = c.series - 1; r >= 0; --r) {
      int32_t s = order[size_t(r)];
      uint32_t color = LineColor(c, s);
      std::vector<Pt> pts = SeriesPoints(c, plot, s, std::round(r * dz));
      for (size_t i = 0; i + 1 < pts.size(); ++i) {
        Pt a = pts[i], b = pts[i + 1];
        // A smaller y is higher on the screen, so climbing segments get the lighter face and the
        // ribbon reads as folded.
        uint32_t face = b.y < a.y ? Lighter(color, 0.3) : color;
        FillPolygon(cr, {a, b, {b.x + width, b.y - width}, {a.x + width, a.y - width}}, face);
      }
      std::vector<Pt> back;
      for (Pt p : pts) back.push_back({p.x + width, p.y - width});
      StrokePolyline(cr, back, Darker(color, 0.6), 1);
      StrokePolyline(cr, pts, Darker(color, 0.6), 1);
    }
    return;
  }
  // Marker size follows the label text within 4 to 8 pixels: a text height of 12 gives 5.
  double marker = std::clamp(std::round(TextHeight(cr, fonts.label) * 0.45), 4.0, 8.0);
  for (int32_t s = 0; s < c.series; ++s) {
    if (c.points > 1) StrokePolyline(cr, SeriesPoints(c, plot, s, 0), LineColor(c, s), 2);
    // A single point has no line, so its marker is drawn even when markers are off; otherwise the
    // series would not show.
    if (shape.markers || c.points == 1) DrawMarkers(cr, c, plot, s, marker);
  }
}

// Needs at least one point, as the first and last of each series are read without a check;
// DrawAxisChart calls it only then.
void DrawAreas(cairo_t* cr, const Chart& c, const Shape& shape, const Plot& plot) {
  std::vector<int32_t> order = DepthOrder(c);
  // Zero for flat areas, which puts them all on the same baseline with no offset.
  double dz = shape.threeD ? plot.depth / std::max(1, c.series) : 0;
  double width = std::max(2.0, std::round(dz * 0.8));
  double base = std::round(plot.Baseline());
  // Flat areas overlap: the biggest first; 3-D rows: the back row first.
  for (int32_t r = c.series - 1; r >= 0; --r) {
    int32_t s = order[size_t(r)];
    uint32_t color = LineColor(c, s);
    double offset = std::round(r * dz);
    std::vector<Pt> top = SeriesPoints(c, plot, s, offset);
    double y0 = base - offset;
    if (shape.threeD) {
      Pt last = top.back();
      // The right end face and the top faces are painted before the front, so the front polygon
      // covers whatever of them falls inside it.
      FillPolygon(cr, {last, {last.x + width, last.y - width}, {last.x + width, y0 - width}, {last.x, y0}},
                  Darker(color, 0.72));
      for (size_t i = 0; i + 1 < top.size(); ++i) {
        Pt a = top[i], b = top[i + 1];
        FillPolygon(cr, {a, b, {b.x + width, b.y - width}, {a.x + width, a.y - width}}, Lighter(color, 0.35));
      }
    }
    // Closes the area along the baseline: up from below the first point, along the values, and
    // down below the last. Values under zero make the shape hang below that line.
    std::vector<Pt> shapePts{{top.front().x, y0}};
    shapePts.insert(shapePts.end(), top.begin(), top.end());
    shapePts.push_back({top.back().x, y0});
    FillPolygon(cr, shapePts, color);
    if (shape.markers || shape.threeD) StrokePolyline(cr, top, Darker(color, 0.55), 1);
  }
}

void DrawBackdrop(cairo_t* cr, const Plot& plot, const Shape& shape) {
  const Area& f = plot.front;
  // The back wall is the front plane moved right and up by the depth. At depth 0 the two coincide,
  // so the grid code serves flat charts unchanged.
  double d = plot.depth, l = f.left, t = f.top, r = f.right, b = f.bottom;
  if (d > 0) {
    FillBox(cr, l + d, t - d, r + d, b - d, kBackWall);
    FillPolygon(cr, {{l, t}, {l + d, t - d}, {l + d, b - d}, {l, b}}, kSideWall);
    FillPolygon(cr, {{l, b}, {l + d, b - d}, {r + d, b - d}, {r, b}}, kFloor);
  }
  if (shape.grid) {
    for (int32_t k = 0; k <= plot.TickCount(); ++k) {
      double p = std::round(plot.Pos(plot.Tick(k)));
      if (plot.horizontal) {
        DrawLine(cr, {p + d, t - d}, {p + d, b - d - 1}, kGrid);
        // In 3-D each grid line continues across the floor, or the side wall when upright, to meet
        // its tick on the front edge.
        if (d > 0) DrawLine(cr, {p, b - 1}, {p + d, b - d - 1}, kGrid);
      } else {
        DrawLine(cr, {l + d, p - d}, {r + d - 1, p - d}, kGrid);
        if (d > 0) DrawLine(cr, {l, p}, {l + d, p - d}, kGrid);
      }
    }
  }
  // Edges come after the grid, so grid lines do not paint over them.
  if (d > 0) {
    FrameBox(cr, l + d, t - d, r + d, b - d, kFrame);
    DrawLine(cr, {l, t}, {l + d, t - d}, kFrame);
    DrawLine(cr, {r - 1, b - 1}, {r + d - 1, b - d - 1}, kFrame);
  }
}

void DrawValueAxis(cairo_t* cr, const Plot& plot, const Fonts& fonts) {
  const Area& f = plot.front;
  // The item axis is drawn at zero and not at the plot's edge, so bars of negative values hang
  // from it.
  double base = std::round(plot.Baseline());
  if (plot.horizontal) {
    DrawLine(cr, {f.left, f.bottom - 1}, {f.right - 1, f.bottom - 1}, kAxis);
    DrawLine(cr, {base, f.top}, {base, f.bottom - 1}, kAxis);
  } else {
    DrawLine(cr, {f.left, f.top}, {f.left, f.bottom - 1}, kAxis);
    DrawLine(cr, {f.left, base}, {f.right - 1, base}, kAxis);
  }
  // Both ends get a tick: a scale of 0 to 50 in steps of 10 has six.
  for (int32_t k = 0; k <= plot.TickCount(); ++k) {
    double v = plot.Tick(k), p = std::round(plot.Pos(v));
    std::string text = FormatTick(v, plot.scale);
    if (plot.horizontal) {
      DrawLine(cr, {p, f.bottom}, {p, f.bottom + kTick - 1}, kAxis);
      DrawText(cr, fonts.label, text, p, f.bottom + kTick + 1, HAlign::Center, VAlign::Top, kInk);
    } else {
      DrawLine(cr, {f.left - kTick, p}, {f.left - 1, p}, kAxis);
      DrawText(cr, fonts.label, text, f.left - kTick - 2, p, HAlign::Right, VAlign::Middle, kInk);
    }
  }
}

// The band is the width kept for labels beside a sideways chart; upright charts work out the room
// from the slots.
void DrawItemAxis(cairo_t* cr, const Plot& plot, const std::vector<std::string>& labels, double band,
                  const Fonts& fonts) {
  const Area& f = plot.front;
  double slot = plot.Slot(), textH = TextHeight(cr, fonts.label), widest = 0;
  for (const auto& l : labels) widest = std::max(widest, TextWidth(cr, fonts.label, l));
  // Sideways labels are stacked, so their height decides how many items to skip; upright ones lie
  // side by side, so the widest decides.
  int32_t step = plot.horizontal ? LabelStep(slot, textH, textH * 0.2) : LabelStep(slot, widest, textH * 0.6);
  for (int32_t i = 0; i < plot.points; ++i) {
    if (i % step) continue;
    double centre = std::round(plot.SlotCentre(i));
    const std::string& label = size_t(i) < labels.size() ? labels[size_t(i)] : std::string();
    if (plot.horizontal) {
      DrawLine(cr, {f.left - kTick, centre}, {f.left - 1, centre}, kAxis);
      DrawText(cr, fonts.label, FitText(cr, fonts.label, label, band), f.left - kTick - 2, centre, HAlign::Right,
               VAlign::Middle, kInk);
    } else {
      DrawLine(cr, {centre, f.bottom}, {centre, f.bottom + kTick - 1}, kAxis);
      // A label may use the room of the skipped ones: slots of 20 at every third item leave 56
      // pixels.
      DrawText(cr, fonts.label, FitText(cr, fonts.label, label, slot * step - 4), centre, f.bottom + kTick + 1,
               HAlign::Center, VAlign::Top, kInk);
    }
  }
}

// Measures every tick's text, since the widest need not belong to the largest value. It takes a
// bare scale because the layout calls it before the plot's front is known.
double WidestTick(cairo_t* cr, const Scale& scale, const TextStyle& font) {
  double widest = 0;
  int32_t n = int32_t(std::lround((scale.max - scale.min) / scale.step));
  for (int32_t k = 0; k <= n; ++k)
    widest = std::max(widest, TextWidth(cr, font, FormatTick(scale.min + k * scale.step, scale)));
  return widest;
}

}  // namespace

// Takes margins off the region one by one, picks a scale for the room left, fixes the front plane,
// and only then paints: backdrop, data, axes, titles. The scale must wait for the margins, as the
// room decides the number of ticks.
void DrawAxisChart(cairo_t* cr, const Chart& c, const Shape& shape, Area region, const Fonts& fonts) {
  Plot plot;
  plot.horizontal = shape.kind == Kind::Bars && shape.horizontal;
  // Without a series there are no values to read, so the chart counts as empty whatever its number
  // of points.
  plot.points = c.series > 0 ? c.points : 0;
  double labelH = TextHeight(cr, fonts.label), titleH = TextHeight(cr, fonts.axisTitle);
  double pad = std::max(3.0, std::round(labelH * 0.4));
  Area r = region;
  if (!c.leftTitle.empty()) r.left += titleH + pad;
  if (!c.bottomTitle.empty()) r.bottom -= titleH + pad;

  std::vector<std::string> labels(size_t(plot.points));
  double widestItem = 0;
  // Items without a label stay blank, and labels beyond the last item are ignored.
  for (size_t i = 0; i < labels.size() && i < c.itemLabels.size(); ++i) {
    labels[i] = c.itemLabels[i];
    widestItem = std::max(widestItem, TextWidth(cr, fonts.label, labels[i]));
  }
  bool hasLabels = widestItem > 0;
  double band = 0;
  if (plot.horizontal) {
    // Long item names get at most a quarter of the width; DrawItemAxis fits them to this band.
    band = std::min(widestItem, r.Width() * 0.25);
    r.left += (hasLabels ? band + 2 : 0) + kTick;
  } else {
    r.bottom -= (hasLabels ? labelH + 2 : 0) + kTick;
  }

  // Values written beyond the bar ends need room there.
  if (shape.kind == Kind::Bars && shape.valueLabels && !shape.depthRows && !(shape.stacked && c.series > 1)) {
    double widest = 0, total = TotalOf(c);
    for (double v : c.values) widest = std::max(widest, TextWidth(cr, fonts.label, LabelFor(shape, v, total)));
    if (plot.horizontal)
      r.right -= widest + 4;
    else
      r.top += labelH + 2;
  }
  // With a shorter side of 200 and three series, rows of depth get min(60, 54) = 54 pixels, while
  // a single row gets 10.
  double minSide = std::min(r.Width(), r.Height());
  if (shape.threeD)
    plot.depth = std::round(shape.depthRows ? std::min(minSide * 0.3, 18.0 * std::max(1, c.series))
                                            : std::clamp(minSide * 0.05, 4.0, 14.0));
  auto [lo, hi] = ValueRange(c, shape);
  if (plot.horizontal) {
    r.bottom -= labelH + kTick + 2;
    // Tick count and label width depend on each other. A trial scale gives a width to measure, and
    // the next call picks the count that fits: 300 pixels with labels 30 wide and 12 high allow 6.
    plot.scale = NiceScale(lo, hi, 10);
    double widest = WidestTick(cr, plot.scale, fonts.label);
    plot.scale = NiceScale(lo, hi, std::clamp(int((r.Width() - plot.depth) / (widest + labelH * 1.5)), 2, 10));
    // Half of the last tick's label reaches past the end of the axis.
    r.right -= std::round(WidestTick(cr, plot.scale, fonts.label) / 2);
  } else {
    r.top += std::round(labelH / 2);
    // Allows 2.2 text heights a tick: 160 pixels at a text height of 12 ask for 6. The left margin
    // comes after, because it needs this scale's labels.
    plot.scale = NiceScale(lo, hi, std::clamp(int((r.Height() - plot.depth) / (labelH * 2.2)), 2, 10));
    r.left += WidestTick(cr, plot.scale, fonts.label) + kTick + 2;
  }
  // The front gives up the depth at the top and the right, so the back wall still lies inside the
  // room. Whole pixels keep the edges sharp.
  plot.front = {std::round(r.left), std::round(r.top + plot.depth), std::round(r.right - plot.depth),
                std::round(r.bottom)};
  // Too small a plot draws nothing at all, titles included.
  if (plot.front.Width() < 8 || plot.front.Height() < 8) return;

  DrawBackdrop(cr, plot, shape);
  if (plot.points > 0) {
    switch (shape.kind) {
      case Kind::Lines:
        DrawLines(cr, c, shape, plot, fonts);
        break;
      case Kind::Areas:
        DrawAreas(cr, c, shape, plot);
        break;
      default:
        DrawBars(cr, c, shape, plot, fonts);
        break;
    }
  }
  // The axes come after the data, so bars and areas cannot hide the baseline.
  DrawValueAxis(cr, plot, fonts);
  DrawItemAxis(cr, plot, labels, band, fonts);

  const Area& f = plot.front;
  if (!c.leftTitle.empty()) {
    std::string text = FitText(cr, fonts.axisTitle, c.leftTitle, f.Height() + plot.depth);
    DrawText(cr, fonts.axisTitle, text, region.left, (f.top - plot.depth + f.bottom) / 2, HAlign::Left, VAlign::Middle,
             kInk, true);
  }
  if (!c.bottomTitle.empty()) {
    std::string text = FitText(cr, fonts.axisTitle, c.bottomTitle, region.Width());
    // Centres the title under the plot with its depth, then keeps it inside the region. std::clamp
    // needs its lower bound no greater than the upper, which holds while the text is no wider than
    // the region, hence the fitting first.
    double centre =
        std::clamp((f.left + f.right + plot.depth) / 2, region.left + TextWidth(cr, fonts.axisTitle, text) / 2,
                   region.right - TextWidth(cr, fonts.axisTitle, text) / 2);
    DrawText(cr, fonts.axisTitle, text, centre, region.bottom, HAlign::Center, VAlign::Bottom, kInk);
  }
}

}  // namespace gsw
