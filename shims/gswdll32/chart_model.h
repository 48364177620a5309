// What one chart of the kit holds between its open and its close: the settings and data the
// ordinals hand over, and the picture drawn from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvshims/gswdll32.h"

namespace gsw {

enum class Kind { Bars, Pie, Lines, Areas };

// The drawing a style word and its flags ask for.
struct Shape {
  Kind kind = Kind::Bars;
  bool threeD = false;
  bool horizontal = false;  // bars only
  bool stacked = false;     // bars only
  bool depthRows = false;   // series one behind another (3-D bars with the flag, 3-D lines and areas)
  bool markers = false;
  bool grid = false;
  bool valueLabels = false;
  bool percentLabels = false;
  bool clockwise = false;
};

// Styles outside the kit's list draw as flat bars.
Shape ShapeOf(int32_t style, int32_t flags);

struct FontSpec {
  int32_t face = qvgsw::kFaceSans;
  bool bold = false;
  bool italic = false;
  int32_t sizePercent = 100;
};

struct LegendLayout {
  int32_t placement = qvgsw::kLegendRight;
  int32_t swatch = qvgsw::kSwatchBox;
  int32_t sizePercent = 100;
  int32_t maxEntries = qvgsw::kMaxLegends;
  int32_t frame = qvgsw::kLegendFrameLine;
};

// A picture's pixel block. It grows in place: a block of a chart's size is mapped on its own, and
// growing it moves its pages instead of copying them into new ones, so the pages a smaller chart
// (a report's first) touched are not touched afresh by the next. What a grown block holds is not
// defined: every pixel is painted. As every page is written at once, the pages are made when they
// are mapped (one call for them all) rather than by a fault each at the first paint.
class PixelBlock {
 public:
  PixelBlock() = default;
  PixelBlock(PixelBlock&& other) noexcept;
  PixelBlock& operator=(PixelBlock&& other) noexcept;
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;
  ~PixelBlock();

  uint32_t* data() { return data_; }
  const uint32_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }  // the block is kept
  // `count` pixels; throws std::bad_alloc (the block as it was) when it cannot grow.
  void Resize(size_t count);

 private:
  uint32_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_ = 0;  // bytes, whole pages
};

// Pixels of a drawn chart: 0x..RRGGBB (cairo's RGB24; the top byte is not used), rows top first.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  PixelBlock pixels;
};

struct Chart {
  int32_t width = 0;
  int32_t height = 0;
  double textScale = 1.0;  // 1.0 = the kit's normal text sizes
  int32_t options = 0;     // the opener's option words, kept as given
  int32_t level = 0;
  bool frame = true;
  int32_t colorCount = qvgsw::kMaxLegends;
  FontSpec fonts[4];  // by qvgsw::kText* element
  LegendLayout legend;
  std::string title;
  std::string leftTitle;
  std::string bottomTitle;
  std::vector<std::string> itemLabels;
  std::vector<std::string> legends;
  int32_t points = 0;
  int32_t series = 0;
  std::vector<double> values;  // [point * series + series index]
  int32_t style = qvgsw::kStyleBars;
  int32_t flags = qvgsw::kFlagGrid;
  Picture picture;
  bool dirty = true;  // settings changed since `picture` was drawn

  double Value(int32_t point, int32_t seriesIndex) const {
    return values[size_t(point) * size_t(series) + size_t(seriesIndex)];
  }
};

}  // namespace gsw
