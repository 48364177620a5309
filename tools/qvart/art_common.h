// Drawing and file-writing pieces the picture tools share: the palette, the logo mark, text,
// little-endian fields and whole-file writes.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qvart {

// Channels run from 0 to 1, the range cairo takes.
struct Rgb {
  double r, g, b;
};

constexpr Rgb kNavy{0.09, 0.21, 0.36};
constexpr Rgb kSky{0.36, 0.62, 0.86};
constexpr Rgb kAmber{0.96, 0.66, 0.18};
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kPaper{0.98, 0.98, 0.96};
constexpr Rgb kInk{0.25, 0.25, 0.28};

inline void SetColour(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// Only builds the path; the caller fills or strokes it. Keep r within half the shorter side, or
// the corner arcs overlap.
inline void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  // cairo_arc draws a straight line from the current point to its start, so the four arcs also
  // make the sides.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// x and y place the left end of the baseline, not the top corner.
inline void Text(cairo_t* cr, const char* text, double x, double y, double size, bool bold, Rgb colour) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  SetColour(cr, colour);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

// The logo mark: three rising bars over a base line inside a rounded tile.
inline void DrawMark(cairo_t* cr, double x, double y, double size) {
  SetColour(cr, kNavy);
  RoundedRect(cr, x, y, size, size, size * 0.18);
  cairo_fill(cr);
  // Three bars and two gaps take 0.6 of the size, just what the two pads leave. At size 100 the
  // bars start 20, 42 and 64 from the left, the last ending at 80.
  const double pad = size * 0.2, base = y + size - pad, bar = size * 0.16, gap = size * 0.06;
  const double heights[] = {0.28, 0.44, 0.6};
  for (int i = 0; i < 3; ++i) {
    SetColour(cr, i == 2 ? kAmber : kSky);
    cairo_rectangle(cr, x + pad + i * (bar + gap), base - size * heights[i], bar, size * heights[i]);
    cairo_fill(cr);
  }
  SetColour(cr, kWhite);
  cairo_set_line_width(cr, size * 0.035);
  cairo_move_to(cr, x + pad, base + size * 0.06);
  cairo_line_to(cr, x + size - pad, base + size * 0.06);
  cairo_stroke(cr);
}

// Little-endian fields of the picture file formats.
inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first: 0x12345678 becomes the bytes 78 56 34 12.
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

[[nodiscard]] inline bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write, and a failed final flush
  // counts as failure.
  return std::fclose(f) == 0 && ok;
}

}  // namespace qvart
