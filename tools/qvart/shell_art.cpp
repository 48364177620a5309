// qvshellart: draws the pictures of qv_shell's resource pack, so that no artwork comes from
// elsewhere. Run by hand when a picture changes; its output is committed:
//   qvshellart <content/res/qv_shell/pictures folder>
// writes the report-format icons of the owner-drawn combo entries (format_*.ico, 32 x 32 with
// alpha) and the 21 dialog pictures (dlgNNNN.bmp, palette bitmaps of the sizes the dialogs
// were laid out for).
#include <cairo.h>
#include <gd.h>

#include "art_common.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace qvart;

// ---- Icons ----

// One 32-bit image with its AND mask (set where the image is transparent) in an .ico file.
[[nodiscard]] bool WriteIcon(cairo_surface_t* s, const std::string& path) {
  cairo_surface_flush(s);
  const int size = 32, stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const uint32_t maskStride = 4, imageBytes = size * size * 4 + maskStride * size;
  std::string out;
  Put16(out, 0);
  Put16(out, 1);  // icon
  Put16(out, 1);  // one image
  out += static_cast<char>(size);
  out += static_cast<char>(size);
  out += '\0';  // no palette
  out += '\0';
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 40 + imageBytes);
  Put32(out, 6 + 16);
  Put32(out, 40);
  Put32(out, size);
  Put32(out, size * 2);  // image and mask
  Put16(out, 1);
  Put16(out, 32);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  std::string mask(maskStride * size, '\0');
  for (int row = size - 1; row >= 0; --row) {  // bottom-up
    const auto* line = reinterpret_cast<const uint32_t*>(data + row * stride);
    for (int x = 0; x < size; ++x) {
      const uint32_t p = line[x];
      const int a = p >> 24;
      const auto un = [a](uint32_t c) { return a ? static_cast<char>(std::lround(c * 255.0 / a)) : '\0'; };
      out += un(p & 255);
      out += un((p >> 8) & 255);
      out += un((p >> 16) & 255);
      out += static_cast<char>(a);
      if (a == 0) mask[(size - 1 - row) * maskStride + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
  }
  return WriteFile(path, out + mask);
}

// A sheet of paper with a folded corner, its badge in `badge`, and a drawing of the kind.
enum class Kind { Html, Word, Sheet, Comma, Text, Other };

void DrawFormatIcon(cairo_t* cr, Kind kind) {
  cairo_set_line_width(cr, 1);
  // The sheet: from (6, 1) to (26, 31) with the top-right corner folded.
  cairo_move_to(cr, 6.5, 1.5);
  cairo_line_to(cr, 20.5, 1.5);
  cairo_line_to(cr, 26.5, 7.5);
  cairo_line_to(cr, 26.5, 30.5);
  cairo_line_to(cr, 6.5, 30.5);
  cairo_close_path(cr);
  SetColour(cr, kPaper);
  cairo_fill_preserve(cr);
  SetColour(cr, kInk);
  cairo_stroke(cr);
  cairo_move_to(cr, 20.5, 1.5);
  cairo_line_to(cr, 20.5, 7.5);
  cairo_line_to(cr, 26.5, 7.5);
  cairo_stroke(cr);

  const Rgb badges[] = {{0.12, 0.42, 0.80}, {0.16, 0.33, 0.66}, {0.13, 0.55, 0.27},
                        {0.90, 0.52, 0.10}, {0.45, 0.45, 0.50}, {0.55, 0.55, 0.58}};
  const Rgb badge = badges[static_cast<int>(kind)];
  switch (kind) {
    case Kind::Html:  // a globe
      SetColour(cr, badge);
      cairo_arc(cr, 16, 19, 7.5, 0, 2 * M_PI);
      cairo_fill(cr);
      SetColour(cr, kWhite);
      cairo_set_line_width(cr, 1.2);
      cairo_arc(cr, 16, 19, 7.5, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_save(cr);
      cairo_translate(cr, 16, 19);
      cairo_scale(cr, 0.45, 1);
      cairo_arc(cr, 0, 0, 7.5, 0, 2 * M_PI);
      cairo_restore(cr);
      cairo_stroke(cr);
      cairo_move_to(cr, 8.5, 19);
      cairo_line_to(cr, 23.5, 19);
      cairo_move_to(cr, 10, 15);
      cairo_line_to(cr, 22, 15);
      cairo_move_to(cr, 10, 23);
      cairo_line_to(cr, 22, 23);
      cairo_stroke(cr);
      break;
    case Kind::Word:  // a "W" tile and lines of writing
      SetColour(cr, kInk, 0.5);
      for (int y = 11; y <= 27; y += 4) {
        cairo_rectangle(cr, 9, y, 15, 1);
        cairo_fill(cr);
      }
      SetColour(cr, badge);
      RoundedRect(cr, 2, 13, 16, 14, 2);
      cairo_fill(cr);
      Text(cr, "W", 3.5, 25, 12, true, kWhite);
      break;
    case Kind::Sheet: {  // a grid of cells with a green header row
      SetColour(cr, badge);
      cairo_rectangle(cr, 8, 10, 17, 4);
      cairo_fill(cr);
      SetColour(cr, badge, 0.8);
      cairo_set_line_width(cr, 1);
      for (int y = 14; y <= 28; y += 4) {
        cairo_move_to(cr, 8, y + 0.5);
        cairo_line_to(cr, 25, y + 0.5);
      }
      for (int x = 8; x <= 25; x += 6) {
        cairo_move_to(cr, x + 0.5, 10);
        cairo_line_to(cr, x + 0.5, 28.5);
      }
      cairo_stroke(cr);
      break;
    }
    case Kind::Comma:  // "a,b" on an orange tile
      SetColour(cr, badge);
      RoundedRect(cr, 3, 12, 22, 13, 2);
      cairo_fill(cr);
      Text(cr, "a,b", 4.5, 22, 10, true, kWhite);
      break;
    case Kind::Text:  // ragged lines of text
      SetColour(cr, badge);
      for (int i = 0; i < 6; ++i) {
        const double w = (i % 3 == 2) ? 9 : 15;
        cairo_rectangle(cr, 9, 9 + i * 3.5, w, 1.5);
        cairo_fill(cr);
      }
      break;
    case Kind::Other:  // a plain sheet with a question mark
      Text(cr, "?", 11.5, 25, 14, true, badge);
      break;
  }
}

[[nodiscard]] bool Icon(const std::filesystem::path& folder, const char* name, Kind kind) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  cairo_t* cr = cairo_create(s);
  DrawFormatIcon(cr, kind);
  cairo_destroy(cr);
  const bool ok = WriteIcon(s, (folder / name).string());
  cairo_surface_destroy(s);
  return ok;
}

// ---- Dialog pictures ----

// The surface reduced to `colours` palette entries (dithered) and written as a bottom-up BMP
// of 8 bits per pixel, or 4 bits for at most 16 colours.
[[nodiscard]] bool WritePaletteBmp(cairo_surface_t* s, int colours, const std::string& path) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  gdImagePtr image = gdImageCreateTrueColor(w, h);
  if (!image) return false;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      gdImageSetPixel(image, x, y, gdTrueColor((p >> 16) & 255, (p >> 8) & 255, p & 255));
    }
  }
  gdImageTrueColorToPalette(image, 1, colours);
  const int bits = colours <= 16 ? 4 : 8, entries = 1 << bits;
  const uint32_t rowBytes = ((uint32_t(w) * bits + 31) / 32) * 4;
  const uint32_t offset = 14 + 40 + entries * 4, imageBytes = rowBytes * h;
  std::string out = "BM";
  Put32(out, offset + imageBytes);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, w);
  Put32(out, h);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(bits));
  Put32(out, 0);  // BI_RGB
  Put32(out, imageBytes);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, entries);
  Put32(out, entries);
  for (int i = 0; i < entries; ++i) {
    const bool used = i < gdImageColorsTotal(image);
    out += static_cast<char>(used ? gdImageBlue(image, i) : 0);
    out += static_cast<char>(used ? gdImageGreen(image, i) : 0);
    out += static_cast<char>(used ? gdImageRed(image, i) : 0);
    out += '\0';
  }
  for (int y = h - 1; y >= 0; --y) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < w; ++x) {
      const int index = gdImageGetPixel(image, x, y);
      if (bits == 8) {
        row[x] = static_cast<char>(index);
      } else {
        row[x / 2] |= static_cast<char>(x % 2 ? index : index << 4);
      }
    }
    out += row;
  }
  gdImageDestroy(image);
  return WriteFile(path, out);
}

// A small deterministic sequence, so a picture looks the same on every run.
struct Sequence {
  uint32_t state;
  double Next() {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xFFFF) / 65535.0;
  }
};

// A tall side picture: a navy-to-sky sky, a rising chart line and bars in the lower part
// (different for each picture), and the mark near the top.
void DrawSidePicture(cairo_t* cr, int w, int h, int number) {
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(sky, 0, kNavy.r, kNavy.g, kNavy.b);
  cairo_pattern_add_color_stop_rgb(sky, 1, kSky.r, kSky.g, kSky.b);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);

  Sequence seq{static_cast<uint32_t>(number) * 2654435761u};
  // Faint circles, like the glow of a screen.
  for (int i = 0; i < 5; ++i) {
    SetColour(cr, kWhite, 0.06 + 0.04 * seq.Next());
    cairo_arc(cr, w * seq.Next(), h * (0.3 + 0.5 * seq.Next()), w * (0.15 + 0.3 * seq.Next()), 0, 2 * M_PI);
    cairo_fill(cr);
  }
  // Bars along the bottom.
  const int bars = 5 + number % 4;
  const double base = h * 0.94, room = h * 0.45, slot = (w - 16.0) / bars;
  for (int i = 0; i < bars; ++i) {
    const double height = room * (0.25 + 0.75 * (i + 1) / bars) * (0.7 + 0.3 * seq.Next());
    SetColour(cr, i == bars - 1 ? kAmber : kWhite, i == bars - 1 ? 0.9 : 0.35);
    cairo_rectangle(cr, 8 + i * slot + slot * 0.15, base - height, slot * 0.7, height);
    cairo_fill(cr);
  }
  // A rising trend line over the bars.
  SetColour(cr, kAmber);
  cairo_set_line_width(cr, 2.5);
  cairo_move_to(cr, 8, base - room * 0.3);
  for (int i = 1; i <= 6; ++i) {
    cairo_line_to(cr, 8 + (w - 16.0) * i / 6, base - room * (0.3 + 0.6 * i / 6) - 12 * (seq.Next() - 0.5));
  }
  cairo_stroke(cr);
  // A white base line and the mark.
  SetColour(cr, kWhite);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, 6, base + 1);
  cairo_line_to(cr, w - 6, base + 1);
  cairo_stroke(cr);
  const double mark = std::fmin(w * 0.42, 64);
  DrawMark(cr, (w - mark) / 2, h * 0.08, mark);
}

// The wide banner (picture 1): the mark and the product name on navy.
void DrawBanner(cairo_t* cr, int w, int h) {
  SetColour(cr, kNavy);
  cairo_paint(cr);
  DrawMark(cr, 4, 4, h - 8);
  // The name as large as fits beside the mark.
  double size = h * 0.42;
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, "Zovevevuv", &extents);
  if (extents.x_advance > w - h - 6) size *= (w - h - 6) / extents.x_advance;
  Text(cr, "Zovevevuv", h + 2, h * 0.62, size, true, kWhite);
  SetColour(cr, kAmber);
  cairo_rectangle(cr, h + 2, h * 0.75, w - h - 8, 2);
  cairo_fill(cr);
}

struct PictureSpec {
  int number, resource, width, height;
};

// The picture numbers the dialogs ask for, their resources and sizes.
constexpr PictureSpec kPictures[] = {
    {1, 1169, 144, 40},  {2, 1153, 150, 205},  {3, 1154, 150, 118},  {4, 1152, 150, 191},
    {5, 1162, 150, 227}, {6, 1157, 150, 191},  {7, 1160, 222, 380},  {8, 1163, 150, 227},
    {9, 1156, 150, 191}, {10, 1159, 150, 191}, {11, 1167, 148, 250}, {12, 1166, 126, 480},
    {13, 1150, 150, 191}, {14, 1168, 193, 235}, {15, 1165, 100, 43}, {16, 1161, 150, 227},
    {17, 1164, 150, 191}, {18, 1151, 150, 191}, {19, 1155, 148, 249}, {20, 1158, 150, 191},
    {21, 1170, 238, 361},
};

[[nodiscard]] bool Picture(const std::filesystem::path& folder, const PictureSpec& p) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  cairo_t* cr = cairo_create(s);
  if (p.number == 1 || p.height < 50) {
    DrawBanner(cr, p.width, p.height);
  } else {
    DrawSidePicture(cr, p.width, p.height, p.number);
  }
  cairo_destroy(cr);
  const std::string name = "dlg" + std::to_string(p.resource) + ".bmp";
  const bool ok = WritePaletteBmp(s, p.number == 1 ? 16 : 256, (folder / name).string());
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvshellart <pictures folder>\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const struct {
    const char* name;
    Kind kind;
  } icons[] = {{"format_html.ico", Kind::Html},   {"format_word.ico", Kind::Word}, {"format_sheet.ico", Kind::Sheet},
               {"format_comma.ico", Kind::Comma}, {"format_text.ico", Kind::Text}, {"format_other.ico", Kind::Other}};
  for (const auto& icon : icons) {
    if (!Icon(folder, icon.name, icon.kind)) {
      std::fprintf(stderr, "qvshellart: cannot write %s\n", icon.name);
      return 1;
    }
  }
  for (const PictureSpec& p : kPictures) {
    if (!Picture(folder, p)) {
      std::fprintf(stderr, "qvshellart: cannot write picture %d\n", p.number);
      return 1;
    }
  }
  return 0;
}
