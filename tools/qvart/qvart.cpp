// qvart: draws the pictures the program folder ships with its reports, so that no artwork
// comes from elsewhere. Run by hand when a picture changes; its output is committed:
//   qvart <content folder>
// writes Base/Images/qvlogoss.gif (the report logo), qvm_site/images/loganlz.gif (the
// "produced by" credit picture that every report links to), and the main panel's pictures in
// res/base.rsl/pictures: the profile list's icon strips (16 and 32 pixels, magenta
// transparent) and the program icon.
#include <cairo.h>
#include <gd.h>

#include "art_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace qvart;

// Writes the surface as a palette GIF; fully transparent pixels become the transparent colour.
[[nodiscard]] bool WriteGif(cairo_surface_t* surface, const std::string& path) {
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

[[nodiscard]] bool Logo(const std::string& path) {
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

[[nodiscard]] bool Credit(const std::string& path) {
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

// ---- The profile list's pictures ----
// Thirteen frames: web profile, web real-time profile and four more animation frames, proxy
// profile, proxy real-time profile and four frames, link profile.

constexpr Rgb kGreen{0.18, 0.55, 0.34};
constexpr Rgb kOrange{0.90, 0.45, 0.12};

void DrawProfileFrame(cairo_t* cr, int frame, double s) {
  int kind = frame < 6 ? 0 : frame < 12 ? 1 : 2;
  int phase = kind == 2 ? -1 : frame - kind * 6 - 1;  // -1 still, 0-4 real-time frames
  Rgb colour = kind == 0 ? kSky : kind == 1 ? kGreen : kOrange;
  // A page with a folded corner.
  cairo_set_line_width(cr, s / 16);
  cairo_move_to(cr, s * 0.15, s * 0.05);
  cairo_line_to(cr, s * 0.62, s * 0.05);
  cairo_line_to(cr, s * 0.85, s * 0.28);
  cairo_line_to(cr, s * 0.85, s * 0.95);
  cairo_line_to(cr, s * 0.15, s * 0.95);
  cairo_close_path(cr);
  SetColour(cr, kWhite);
  cairo_fill_preserve(cr);
  SetColour(cr, kNavy);
  cairo_stroke(cr);
  // The log's lines.
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, s * 0.25, s * (0.40 + 0.15 * i));
    cairo_line_to(cr, s * 0.60, s * (0.40 + 0.15 * i));
  }
  cairo_stroke(cr);
  // The kind's badge: a globe for web logs, a square for the proxy, a ring for links.
  SetColour(cr, colour);
  if (kind == 0) {
    cairo_arc(cr, s * 0.70, s * 0.72, s * 0.22, 0, 2 * M_PI);
  } else if (kind == 1) {
    cairo_rectangle(cr, s * 0.48, s * 0.50, s * 0.44, s * 0.44);
  } else {
    cairo_arc(cr, s * 0.70, s * 0.72, s * 0.22, 0, 2 * M_PI);
    cairo_arc_negative(cr, s * 0.70, s * 0.72, s * 0.11, 2 * M_PI, 0);
  }
  cairo_fill(cr);
  if (phase >= 0) {
    // Real time: a clock hand that turns a fifth of a circle per frame.
    double angle = -M_PI / 2 + phase * 2 * M_PI / 5;
    SetColour(cr, kAmber);
    cairo_set_line_width(cr, s / 10);
    cairo_move_to(cr, s * 0.70, s * 0.72);
    cairo_line_to(cr, s * (0.70 + 0.18 * std::cos(angle)), s * (0.72 + 0.18 * std::sin(angle)));
    cairo_stroke(cr);
  }
}

// The surface's pixels as a bottom-up 24-bit BMP; transparent pixels become magenta.
std::string BmpBytes(cairo_surface_t* surface, bool fileHeader) {
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  std::string out;
  if (fileHeader) {
    out += "BM";
    Put32(out, 54 + rowBytes * h);
    Put32(out, 0);
    Put32(out, 54);
  }
  Put32(out, 40);
  Put32(out, w);
  Put32(out, h);
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, rowBytes * h);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    std::string line;
    for (int x = 0; x < w; ++x) {
      uint32_t px = row[x];
      uint32_t a = px >> 24;
      if (a < 128) {
        line += '\xFF';
        line += '\0';
        line += '\xFF';
        continue;
      }
      auto un = [a](uint32_t c) { return static_cast<char>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
      line += un(px & 0xFF);
      line += un((px >> 8) & 0xFF);
      line += un((px >> 16) & 0xFF);
    }
    line.resize(rowBytes, '\0');
    out += line;
  }
  return out;
}

[[nodiscard]] bool ProfileStrip(const std::string& path, int size) {
  constexpr int kFrames = 13;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size * kFrames, size);
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < kFrames; ++i) {
    cairo_save(cr);
    cairo_translate(cr, i * size, 0);
    DrawProfileFrame(cr, i, size);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  bool ok = WriteFile(path, BmpBytes(surface, true));
  cairo_surface_destroy(surface);
  return ok;
}

// The program icon: one 32 x 32 picture (24-bit colour with a mask) in an icon file.
[[nodiscard]] bool ProgramIcon(const std::string& path) {
  constexpr int kSize = 32;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  DrawProfileFrame(cr, 1, kSize);
  cairo_destroy(cr);
  std::string dib = BmpBytes(surface, false);
  // The stored height counts colour and mask rows.
  dib[8] = static_cast<char>(kSize * 2);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = kSize - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    uint32_t bits = 0;
    for (int x = 0; x < kSize; ++x) {
      if ((row[x] >> 24) < 128) bits |= 0x80000000u >> x;
    }
    for (int k = 3; k >= 0; --k) dib += static_cast<char>((bits >> (8 * k)) & 0xFF);
  }
  cairo_surface_destroy(surface);
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  out += static_cast<char>(kSize);
  out += static_cast<char>(kSize);
  out += '\0';
  out += '\0';
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, static_cast<uint32_t>(dib.size()));
  Put32(out, 22);
  return WriteFile(path, out + dib);
}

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
  std::filesystem::create_directories(root / "res/base.rsl/pictures", ec);
  const std::filesystem::path pictures = root / "res/base.rsl/pictures";
  if (!ProfileStrip((pictures / "profiles16.bmp").string(), 16) ||
      !ProfileStrip((pictures / "profiles32.bmp").string(), 32) || !ProgramIcon((pictures / "program.ico").string())) {
    std::fprintf(stderr, "qvart: cannot write the panel's pictures under %s\n", pictures.c_str());
    return 1;
  }
  std::printf("%s\n%s\n%s\n", logo.c_str(), credit.c_str(), pictures.c_str());
  return 0;
}
