// The furniture common to every chart (background, frame, title, legend) and the choice of
// the kind that fills the rest.
#include "chart_render.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "chart_draw.h"

namespace gsw {
namespace {

// Fifteen colours that stay apart from each other and from the grey furniture; further series
// take them lighter, then darker, then a little lighter.
constexpr int kBaseColors = 15;
// Entries are 0xRRGGBB and their order is part of the look: SeriesColor picks by position, so
// moving an entry recolours the series and legends of existing charts.
constexpr uint32_t kSeriesColors[kBaseColors] = {
    0x3366CC, 0xDC3912, 0xFF9900, 0x109618, 0x990099, 0x0099C6, 0xDD4477, 0x66AA00,
    0xB82E2E, 0x316395, 0x994499, 0x22AA99, 0xAAAA11, 0x6633CC, 0xE67300,
};

double Channel(uint32_t rgb, int shift) { return double((rgb >> shift) & 0xFF); }

// Rounds and clamps each channel to 0..255 before shifting, so a result outside the range cannot
// spill into the neighbouring channel.
uint32_t Pack(double r, double g, double b) {
  auto c = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Sizes come out as whole pixels and never below 6, the size at which MeasureLegend stops
// shrinking. A base of 10 at 50 percent gives 5 and is raised to 6.
TextStyle StyleOf(const FontSpec& font, double px) {
  TextStyle s;
  s.px = std::max(6.0, std::round(px * font.sizePercent / 100.0));
  s.face = font.face;
  s.bold = font.bold;
  s.italic = font.italic;
  return s;
}

Fonts FontsOf(const Chart& c) {
  // A 600 by 400 chart takes min(600, 640) / 50 = 12, so with a text scale of 1 and fonts at 100
  // percent the title is 16 px and the labels 11 px. The scale is applied after the clamp, so it
  // can take the base outside 7..16.
  double base = std::clamp(std::min(double(c.width), 1.6 * c.height) / 50.0, 7.0, 16.0) * c.textScale;
  Fonts f;
  f.title = StyleOf(c.fonts[qvgsw::kTextTitle], base * 1.3);
  f.axisTitle = StyleOf(c.fonts[qvgsw::kTextAxisTitles], base);
  f.label = StyleOf(c.fonts[qvgsw::kTextAxisLabels], base * 0.9);
  f.legend = StyleOf(c.fonts[qvgsw::kTextLegends], base * 0.9);
  return f;
}

// The height the title takes at the top.
double TitleHeight(cairo_t* cr, const Chart& c, const TextStyle& style, double pad) {
  return c.title.empty() ? 0 : TextHeight(cr, style) + pad / 2;
}

void DrawTitle(cairo_t* cr, const Chart& c, const TextStyle& style, double pad) {
  if (c.title.empty()) return;
  std::string text = FitText(cr, style, c.title, c.width - 2 * pad);
  DrawText(cr, style, text, c.width / 2.0, pad, HAlign::Center, VAlign::Top, kInk);
}

// Zero entries means no legend: DrawChart then draws none and leaves the region whole. `line` is
// the distance from one row to the next, `inner` the margin inside the frame, `textWidth` the room
// for each label.
struct LegendBox {
  int32_t entries = 0;
  TextStyle font;
  double swatch = 0, line = 0, inner = 0, width = 0, height = 0, textWidth = 0;
  int32_t columns = 1;
  bool below = false;  // below the plot, else at its right
};

// The legend's box with `columns` columns in `font`; fits tells whether it has the room. On the
// right one column takes at most 32% of the width, several at most 45% together; below, the
// legend takes at most 40% of the height.
LegendBox LayOutLegend(cairo_t* cr, const Chart& c, TextStyle font, int32_t wanted, bool right, int32_t columns,
                       double availWidth, double availHeight, bool* fits) {
  LegendBox box;
  double text = TextHeight(cr, font);
  box.font = font;
  box.entries = wanted;
  box.swatch = std::max(4.0, std::round(text * 0.75 * std::clamp(c.legend.sizePercent, 10, 300) / 100.0));
  box.line = std::max(text, box.swatch) + std::round(text * 0.3);
  box.inner = std::round(text * 0.5);
  double widest = 0;
  for (int32_t i = 0; i < wanted; ++i) widest = std::max(widest, TextWidth(cr, font, c.legends[size_t(i)]));
  double gap = std::round(text * 0.4);
  double textRoom;
  if (right) {
    double share = columns == 1 ? 0.32 : 0.45;
    box.columns = columns;
    // What is left for one label after the margins, the gaps between columns and its own swatch.
    // With 600 px available, a text height of 13, a swatch of 10, a gap of 5 and a margin of 7,
    // one column leaves 192 - 14 - 10 - 5 = 163.
    textRoom = (availWidth * share - 2 * box.inner - (columns - 1) * 2 * gap) / columns - box.swatch - gap;
  } else {
    textRoom = availWidth - box.swatch - gap - 4 * box.inner;
    double entryWidth = box.swatch + gap + std::max(0.0, std::min(widest, textRoom));
    // Below the plot the `columns` argument is not used for the count: as many columns are taken
    // as the width holds, at least one and no more than there are entries. With the same sizes and
    // a widest label of 60, (600 - 14) / (75 + 10) gives 6.
    box.columns = std::min(wanted, std::max(1, int32_t((availWidth - 2 * box.inner) / (entryWidth + 2 * gap))));
  }
  box.textWidth = std::max(0.0, std::min(widest, textRoom));
  double entryWidth = box.swatch + gap + box.textWidth;
  // Rounded up, so a partly filled last row counts: 7 entries in 3 columns need 3 rows.
  int32_t rows = (wanted + box.columns - 1) / box.columns;
  box.width = 2 * box.inner + box.columns * entryWidth + (box.columns - 1) * 2 * gap;
  // Each row's `line` includes the space under it; the last row needs none, so it is taken off
  // again.
  box.height = 2 * box.inner + rows * box.line - std::round(text * 0.3);
  double room = right ? availHeight : availHeight * 0.4;
  // A column too narrow for a few characters is no legend.
  *fits = box.height <= room && (columns == 1 || textRoom >= 3 * text);
  return box;
}

// Every entry or none: a legend that names only some of what is drawn misleads. One column in
// the placement asked for, in ever smaller text; then more columns; then the other placement.
LegendBox MeasureLegend(cairo_t* cr, const Chart& c, TextStyle font, double availWidth, double availHeight) {
  LegendBox none;
  int32_t wanted = std::min<int32_t>(int32_t(c.legends.size()), std::clamp(c.legend.maxEntries, 0, qvgsw::kMaxLegends));
  if (c.legend.placement == qvgsw::kLegendHidden || wanted <= 0) return none;
  bool right = c.legend.placement != qvgsw::kLegendBelow;
  bool fits = false;
  // The size is tested after the attempt, so 6 px is still tried: a font of 8 tries 8, 7 and 6.
  for (TextStyle f = font;; f.px -= 1) {
    LegendBox box = LayOutLegend(cr, c, f, wanted, right, 1, availWidth, availHeight, &fits);
    box.below = !right;
    if (fits) return box;
    if (f.px <= 6) break;
  }
  for (bool side : {right, !right}) {
    for (TextStyle f = font;; f.px -= 1) {
      // Columns vary inside the loop over sizes, so at the right more columns at the present size
      // are preferred to smaller text. Below, LayOutLegend finds the column count itself and one
      // call per size is enough.
      for (int32_t columns = side ? 2 : 1; columns <= (side ? wanted : 1); ++columns) {
        LegendBox box = LayOutLegend(cr, c, f, wanted, side, columns, availWidth, availHeight, &fits);
        if (fits) {
          box.below = !side;
          return box;
        }
      }
      if (f.px <= 6) break;
    }
  }
  return none;
}

// Where the parts of a chart go: the region under the title, and the legend measured in it.
struct Layout {
  Fonts fonts;
  double pad = 0;
  Area region;
  LegendBox legend;
};

// Both DrawChart and LegendEntriesShown go through here, so the count reported matches the legend
// drawn. The order matters: the pad needs the label font, and the legend is measured only once the
// title has taken its height from the region.
Layout LayOut(cairo_t* cr, const Chart& c) {
  Layout l;
  l.fonts = FontsOf(c);
  l.pad = std::max(4.0, std::round(TextHeight(cr, l.fonts.label) * 0.6));
  l.region = Area{l.pad, l.pad, c.width - l.pad, c.height - l.pad};
  l.region.top += TitleHeight(cr, c, l.fonts.title, l.pad);
  l.legend = MeasureLegend(cr, c, l.fonts.legend, l.region.Width(), l.region.Height());
  return l;
}

void DrawLegend(cairo_t* cr, const Chart& c, const Shape& shape, const LegendBox& box, double left, double top) {
  left = std::round(left);
  top = std::round(top);
  double right = left + std::round(box.width), bottom = top + std::round(box.height);
  // The shadow goes first; the background box then covers all of it but a strip of 2 px at the
  // right and the bottom.
  if (c.legend.frame == qvgsw::kLegendFrameShadow) FillBox(cr, left + 2, top + 2, right + 2, bottom + 2, kShadow);
  FillBox(cr, left, top, right, bottom, kBackground);
  if (c.legend.frame != qvgsw::kLegendFrameNone) FrameBox(cr, left, top, right, bottom, kFrame);
  double text = TextHeight(cr, box.font);
  // The gap and entry width repeat the formulas of LayOutLegend. Change them in both places, or
  // the entries no longer fit the box that was measured.
  double gap = std::round(text * 0.4);
  double entryWidth = box.swatch + gap + box.textWidth;
  // With one series the legend names items, not lines, so it keeps boxes even when line swatches
  // were asked for.
  bool lineSwatch = c.legend.swatch == qvgsw::kSwatchLine && shape.kind == Kind::Lines && c.series > 1;
  // Legend i names colour i: a series, or an item when there is one series (pies likewise).
  for (int32_t i = 0; i < box.entries; ++i) {
    // Entries fill row by row: in 3 columns, entry 4 stands in column 1 of row 1, counted from
    // zero.
    int32_t col = i % box.columns, row = i / box.columns;
    double x = left + box.inner + col * (entryWidth + 2 * gap);
    double y = top + box.inner + row * box.line;
    double mid = std::round(y + std::max(text, box.swatch) / 2);
    uint32_t color = SeriesColor(i, c.colorCount);
    double sy = std::round(mid - box.swatch / 2);
    if (lineSwatch) {
      DrawLine(cr, {x, mid}, {x + box.swatch, mid}, color, 2);
    } else {
      FillBox(cr, x, sy, x + box.swatch, sy + box.swatch, color);
      FrameBox(cr, x, sy, x + box.swatch, sy + box.swatch, Darker(color, 0.6));
    }
    // The half pixel of slack keeps the widest label, which may be exactly `textWidth` wide, from
    // being cut over a rounding difference.
    std::string label = FitText(cr, box.font, c.legends[size_t(i)], box.textWidth + 0.5, true);
    DrawText(cr, box.font, label, x + box.swatch + gap, mid, HAlign::Left, VAlign::Middle, kInk);
  }
}

}  // namespace

// Turns the caller's style and flag bits into what the drawing code asks about. Each 3D style sets
// its extras and falls through to its flat form.
Shape ShapeOf(int32_t style, int32_t flags) {
  Shape s;
  s.markers = flags & qvgsw::kFlagMarkers;
  s.grid = flags & qvgsw::kFlagGrid;
  s.valueLabels = flags & qvgsw::kFlagValueLabels;
  s.percentLabels = flags & qvgsw::kFlagPercent;
  s.clockwise = flags & qvgsw::kFlagClockwise;
  switch (style) {
    case qvgsw::kStylePie3D:
      s.threeD = true;
      [[fallthrough]];
    case qvgsw::kStylePie:
      s.kind = Kind::Pie;
      break;
    case qvgsw::kStyleLines3D:
      s.threeD = s.depthRows = true;
      [[fallthrough]];
    case qvgsw::kStyleLines:
      s.kind = Kind::Lines;
      break;
    case qvgsw::kStyleAreas3D:
      s.threeD = s.depthRows = true;
      [[fallthrough]];
    case qvgsw::kStyleAreas:
      s.kind = Kind::Areas;
      break;
    case qvgsw::kStyleBars3D:
      s.threeD = true;
      [[fallthrough]];
    // A style that is not listed is drawn as flat bars, so no style number is refused here.
    default:
      s.kind = Kind::Bars;
      s.horizontal = flags & qvgsw::kFlagHorizontal;
      // Rows in depth need 3D bars and win over stacking: with both flags set, 3D bars stand in
      // rows and flat bars are stacked.
      s.depthRows = s.threeD && (flags & qvgsw::kFlagDepthRows);
      s.stacked = !s.depthRows && (flags & qvgsw::kFlagStacked);
      break;
  }
  return s;
}

uint32_t SeriesColor(int32_t index, int32_t count) {
  count = std::clamp(count, 1, qvgsw::kMaxLegends);
  // The count is at least 1 here, so the remainder is defined, and a negative index takes the
  // first colour. Index 17 of 20 is base colour 2 in the second round: 0xFF9900 lightened by half,
  // 0xFFCC80. With a count of 5, index 7 wraps to colour 2.
  int32_t i = std::max(0, index) % count;
  uint32_t base = kSeriesColors[i % kBaseColors];
  switch (i / kBaseColors) {
    case 0: return base;
    case 1: return Lighter(base, 0.5);
    case 2: return Darker(base, 0.6);
    default: return Lighter(base, 0.25);
  }
}

int32_t LegendEntriesShown(const Chart& c) {
  // One pixel is enough: the surface only gives cairo a context to measure text with, and the
  // layout takes its size from the chart.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  int32_t shown = LayOut(cr, c).legend.entries;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return shown;
}

// `f` is the share of the way to white: 0 leaves the colour as it is, 1 gives white.
uint32_t Lighter(uint32_t rgb, double f) {
  return Pack(Channel(rgb, 16) + (255 - Channel(rgb, 16)) * f, Channel(rgb, 8) + (255 - Channel(rgb, 8)) * f,
              Channel(rgb, 0) + (255 - Channel(rgb, 0)) * f);
}

// `f` is the share of brightness kept, so a smaller value is darker, the reverse of how it works
// in Lighter.
uint32_t Darker(uint32_t rgb, double f) { return Pack(Channel(rgb, 16) * f, Channel(rgb, 8) * f, Channel(rgb, 0) * f); }

// Black or white, whichever reads better on the colour, by its weighted brightness: 0xFF9900 comes
// to about 166 and takes black, 0x3366CC to about 98 and takes white.
uint32_t InkOn(uint32_t rgb) {
  double luma = 0.299 * Channel(rgb, 16) + 0.587 * Channel(rgb, 8) + 0.114 * Channel(rgb, 0);
  return luma < 140 ? 0xFFFFFF : 0x000000;
}

void SetColor(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, Channel(rgb, 16) / 255.0, Channel(rgb, 8) / 255.0, Channel(rgb, 0) / 255.0);
}

void FillBox(cairo_t* cr, double left, double top, double right, double bottom, uint32_t rgb) {
  // Edges are rounded, not widths, so two boxes that share an edge coordinate meet without a gap
  // or an overlap.
  double l = std::round(left), t = std::round(top), r = std::round(right), b = std::round(bottom);
  if (r <= l || b <= t) return;
  SetColor(cr, rgb);
  cairo_rectangle(cr, l, t, r - l, b - t);
  cairo_fill(cr);
}

void FrameBox(cairo_t* cr, double left, double top, double right, double bottom, uint32_t rgb) {
  double l = std::round(left), t = std::round(top), r = std::round(right), b = std::round(bottom);
  if (r - l < 1 || b - t < 1) return;
  SetColor(cr, rgb);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, l + 0.5, t + 0.5, r - l - 1, b - t - 1);
  cairo_stroke(cr);
}

void FillPolygon(cairo_t* cr, const std::vector<Pt>& points, uint32_t rgb) {
  if (points.size() < 3) return;
  SetColor(cr, rgb);
  cairo_move_to(cr, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void StrokePolyline(cairo_t* cr, const std::vector<Pt>& points, uint32_t rgb, double width, bool closed) {
  if (points.size() < 2) return;
  // Odd widths are centred on a pixel and even ones on the border between two, so the line covers
  // whole pixels: at x = 10, width 1 covers 10 to 11 and width 2 covers 9 to 11.
  double off = int(width) % 2 ? 0.5 : 0;
  SetColor(cr, rgb);
  cairo_set_line_width(cr, width);
  // Square caps add half the width at each open end, so the last pixel is drawn too: a line of
  // width 1 from 10 to 20 colours 11 pixels.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_move_to(cr, std::round(points[0].x) + off, std::round(points[0].y) + off);
  for (size_t i = 1; i < points.size(); ++i)
    cairo_line_to(cr, std::round(points[i].x) + off, std::round(points[i].y) + off);
  if (closed) cairo_close_path(cr);
  cairo_stroke(cr);
}

void DrawLine(cairo_t* cr, Pt a, Pt b, uint32_t rgb, double width) { StrokePolyline(cr, {a, b}, rgb, width); }

void DrawBlock(cairo_t* cr, double left, double top, double right, double bottom, double depth, uint32_t rgb) {
  double l = std::round(left), t = std::round(top), r = std::round(right), b = std::round(bottom);
  double d = std::round(depth);
  // A side shorter than a pixel is made one pixel long, so the bar of a zero value still shows;
  // FillBox would drop it.
  if (r - l < 1) r = l + 1;
  if (b - t < 1) b = t + 1;
  uint32_t edge = Darker(rgb, 0.55);
  if (d >= 1) {
    FillPolygon(cr, {{l, t}, {l + d, t - d}, {r + d, t - d}, {r, t}}, Lighter(rgb, 0.35));
    FillPolygon(cr, {{r, t}, {r + d, t - d}, {r + d, b - d}, {r, b}}, Darker(rgb, 0.72));
    // The outline of the top and right faces. Fills stop short of their right and bottom
    // coordinates, so the last coloured pixel is one less, hence the - 1 terms.
    StrokePolyline(cr, {{l, t}, {l + d, t - d}, {r + d - 1, t - d}, {r + d - 1, b - d - 1}, {r - 1, b - 1}}, edge, 1);
    DrawLine(cr, {r - 1, t}, {r + d - 1, t - d}, edge);
  }
  // The front comes last and covers whatever the faces and their edges left on its border.
  FillBox(cr, l, t, r, b, rgb);
  FrameBox(cr, l, t, r, b, edge);
}

double Leading(cairo_t* cr, const TextStyle& style) { return std::round(TextHeight(cr, style) * 1.25); }

// The source is left null and zero, so its destructor unmaps nothing and the block has one owner.
PixelBlock::PixelBlock(PixelBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept {
  // Without this test, assigning a block to itself would unmap the pixels it is about to keep.
  if (this != &other) {
    if (data_) munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

PixelBlock::~PixelBlock() {
  if (data_) munmap(data_, mapped_);
}

// Never shrinks the mapping; a smaller count only changes `size_`. `capacity_` counts pixels and
// `mapped_` counts bytes in whole pages. The pixels are not cleared, and growth may move them, so
// pointers taken before are stale.
void PixelBlock::Resize(size_t count) {
  if (count > capacity_) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Keeps the byte count and its rounding up to a page from wrapping around to a small mapping.
    if (count > (SIZE_MAX - page) / sizeof(uint32_t)) throw std::bad_alloc();
    const size_t bytes = (count * sizeof(uint32_t) + page - 1) / page * page;
    // The last page may already have the room: with pages of 4096 bytes, 1500 pixels map 8192
    // bytes, and growing to 2000 pixels (8000 bytes) needs no system call.
    if (bytes > mapped_) {
      void* grown;
      if (!data_) {
        grown = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      } else {
        grown = mremap(data_, mapped_, bytes, MREMAP_MAYMOVE);
#ifdef MADV_POPULATE_WRITE
        // The pages moved are kept; the new ones are made. Without the call (an older kernel)
        // they are made as the paint reaches them.
        if (grown != MAP_FAILED)
          (void)madvise(static_cast<char*>(grown) + mapped_, bytes - mapped_, MADV_POPULATE_WRITE);
#endif
      }
      // Thrown before any member changes: a failed mremap leaves the old mapping in place, so the
      // block still owns it and frees it later.
      if (grown == MAP_FAILED) throw std::bad_alloc();
      data_ = static_cast<uint32_t*>(grown);
      mapped_ = bytes;
    }
    capacity_ = count;
  }
  size_ = count;
}

Picture DrawChart(const Chart& c, PixelBlock room) {
  Picture pic;
  pic.pixels = std::move(room);
  // cairo draws straight into the picture's pixels: RGB24 rows of a width this small are packed.
  if (c.width < 1 || c.height < 1 || cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, c.width) != c.width * 4)
    return Picture{};
  // The background is painted over every pixel before anything else is drawn. A block too small
  // for this chart grows in place: the two sizes are never held at once.
  pic.pixels.Resize(size_t(c.width) * size_t(c.height));
  // The surface borrows the block's memory, so the pixels must not be resized or moved away until
  // the surface is destroyed.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pic.pixels.data()),
                                                                 CAIRO_FORMAT_RGB24, c.width, c.height, c.width * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    // Empty pixels are how the caller learns of the failure: CurrentPicture then keeps the chart
    // dirty and reports an error.
    pic.pixels.clear();
    return pic;
  }
  cairo_t* cr = cairo_create(surface);
  // Shapes get hard edges and add no blended colours; DrawText smooths its letters through a mask
  // of its own.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetColor(cr, kBackground);
  cairo_paint(cr);

  Shape shape = ShapeOf(c.style, c.flags);
  Layout layout = LayOut(cr, c);
  const Fonts& fonts = layout.fonts;
  double pad = layout.pad;
  // A copy, since the legend takes its share from it below and the plot gets the rest.
  Area region = layout.region;
  const LegendBox& legend = layout.legend;
  DrawTitle(cr, c, fonts.title, pad);
  if (legend.entries > 0) {
    if (legend.below) {
      // The legend is placed against the full region before the region shrinks; the other way
      // round it would be drawn over the plot.
      DrawLegend(cr, c, shape, legend, c.width / 2.0 - legend.width / 2, region.bottom - legend.height);
      region.bottom -= legend.height + pad;
    } else {
      DrawLegend(cr, c, shape, legend, region.right - legend.width, region.top + (region.Height() - legend.height) / 2);
      region.right -= legend.width + pad;
    }
  }
  // In a smaller region no plot is attempted, but the title and legend already drawn stay and the
  // picture still counts as made.
  if (region.Width() > 8 && region.Height() > 8) {
    if (shape.kind == Kind::Pie)
      DrawPieChart(cr, c, shape, region, fonts);
    else
      DrawAxisChart(cr, c, shape, region, fonts);
  }
  // Drawn after the plot, so nothing paints over the outermost pixels.
  if (c.frame) FrameBox(cr, 0, 0, c.width, c.height, kFrame);

  // Pending drawing must reach the memory before it is read as plain pixels, and the surface must
  // be gone before the block passes to the caller.
  cairo_surface_flush(surface);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  pic.width = c.width;
  pic.height = c.height;
  return pic;
}

}  // namespace gsw
