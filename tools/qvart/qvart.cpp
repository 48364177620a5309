// qvart: draws the pictures the program folder ships with its reports, so that no artwork
// comes from elsewhere. Run by hand when a picture changes; its output is committed:
//   qvart <content folder>
// writes Base/Images/qvlogoss.gif (the report logo) and qvm_site/images/loganlz.gif (the
// "produced by" credit picture that every report links to).
#include <cairo.h>
#include <gd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kNavy{0.09, 0.21, 0.36};
constexpr Rgb kSky{0.36, 0.62, 0.86};
constexpr Rgb kAmber{0.96, 0.66, 0.18};
constexpr Rgb kWhite{1, 1, 1};

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The mark: three rising bars over a base line inside a rounded tile, with a trend line.
void DrawMark(cairo_t* cr, double x, double y, double size) {
  SetColour(cr, kNavy);
  RoundedRect(cr, x, y, size, size, size * 0.18);
  cairo_fill(cr);
  const double pad = size * 0.2, base = y + size - pad, bar = size * 0.16, gap = size * 0.06;
  const double heights[] = {0.28, 0.44, 0.6};
  for (int i = 0; i < 3; ++i) {
    SetColour(cr, i == 2 ? kAmber : kSky);
    const double bx = x + pad + i * (bar + gap);
    cairo_rectangle(cr, bx, base - size * heights[i], bar, size * heights[i]);
    cairo_fill(cr);
  }
  SetColour(cr, kWhite);
  cairo_set_line_width(cr, size * 0.035);
  cairo_move_to(cr, x + pad, base + size * 0.06);
  cairo_line_to(cr, x + size - pad, base + size * 0.06);
  cairo_stroke(cr);
}

void Text(cairo_t* cr, const char* text, double x, double y, double size, bool bold, Rgb colour) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  SetColour(cr, colour);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

// Writes the surface as a palette GIF; fully transparent pixels become the transparent colour.
bool WriteGif(cairo_surface_t* surface, const std::string& path) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  gdImagePtr image = gdImageCreateTrueColor(w, h);
  if (!image) return false;
  gdImageAlphaBlending(image, 0);
  gdImageSaveAlpha(image, 1);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];  // premultiplied ARGB
      const int a = p >> 24;
      if (a < 128) {
        gdImageSetPixel(image, x, y, gdTrueColorAlpha(255, 255, 255, gdAlphaTransparent));
        continue;
      }
      const auto un = [a](uint32_t c) { return static_cast<int>(std::lround(c * 255.0 / a)); };
      gdImageSetPixel(image, x, y, gdTrueColor(un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255)));
    }
  }
  gdImageTrueColorToPalette(image, 1, 255);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    gdImageDestroy(image);
    return false;
  }
  gdImageGif(image, out);
  gdImageDestroy(image);
  return std::fclose(out) == 0;
}

bool Logo(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 176, 48);
  cairo_t* cr = cairo_create(s);
  SetColour(cr, kWhite);
  RoundedRect(cr, 0.5, 0.5, 175, 47, 8);
  cairo_fill(cr);
  DrawMark(cr, 6, 6, 36);
  Text(cr, "Zovevevuv", 49, 29, 20, true, kNavy);
  Text(cr, "log analysis", 50, 42, 9.5, false, kSky);
  cairo_destroy(cr);
  const bool ok = WriteGif(s, path);
  cairo_surface_destroy(s);
  return ok;
}

bool Credit(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 32);
  cairo_t* cr = cairo_create(s);
  SetColour(cr, kNavy);
  RoundedRect(cr, 0.5, 0.5, 119, 31, 5);
  cairo_fill(cr);
  DrawMark(cr, 4, 4, 24);
  Text(cr, "produced by", 33, 13, 8, false, kSky);
  Text(cr, "Zovevevuv", 33, 26, 12, true, kWhite);
  cairo_destroy(cr);
  const bool ok = WriteGif(s, path);
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvart <content folder>\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(root / "Base/Images", ec);
  std::filesystem::create_directories(root / "qvm_site/images", ec);
  const std::string logo = (root / "Base/Images/qvlogoss.gif").string();
  const std::string credit = (root / "qvm_site/images/loganlz.gif").string();
  if (!Logo(logo) || !Credit(credit)) {
    std::fprintf(stderr, "qvart: cannot write the pictures under %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n%s\n", logo.c_str(), credit.c_str());
  return 0;
}
