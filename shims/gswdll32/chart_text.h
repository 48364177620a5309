// Text on charts: fonts by face and size, measuring, cutting to a width, and drawing with a
// smoothing of four grey levels, so a chart keeps few enough colours for a lossless GIF.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

namespace gsw {

struct TextStyle {
  double px = 12;  // em size in pixels
  int32_t face = 2;
  bool bold = false;
  bool italic = false;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

// `text` as valid UTF-8: malformed bytes become "?", control characters blanks.
std::string CleanText(const char* text);

// The advance width of `text`.
double TextWidth(cairo_t* cr, const TextStyle& style, const std::string& text);
// The line height (ascent plus descent) of the style.
double TextHeight(cairo_t* cr, const TextStyle& style);
// `text`, or its longest head followed by "..." that fits `maxWidth` (empty when not even that);
// with `middle` the "..." replaces the middle, keeping the head and the (longer) tail, which
// is what tells paths and names apart.
std::string FitText(cairo_t* cr, const TextStyle& style, const std::string& text, double maxWidth, bool middle = false);

// Draws `text` at (x, y) aligned as asked, in `rgb`; `vertical` turns it to read upwards, with
// the alignments then applying to the turned box.
void DrawText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double y, HAlign h, VAlign v,
              uint32_t rgb, bool vertical = false);

// True when a font draws: the check of the kit's start.
bool FontsWork();

}  // namespace gsw
