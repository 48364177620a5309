#include "chart_text.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace gsw {
namespace {

// The drawing library stays loaded once the kit has been, and with it the font library: their
// caches (fontconfig's configuration, the faces) live to the process's end, and a kit unloaded
// and loaded again must not unmap them under their owners.
[[maybe_unused]] const bool g_drawingLibraryKept =
    dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

// Face 1 is the serif, 3 the fixed-pitch one, any other the sans.
constexpr const char* kFamilies[] = {"Liberation Serif", "Liberation Mono", "Liberation Sans"};
int FamilyOf(int32_t face) { return face == 1 ? 0 : face == 3 ? 1 : 2; }

// The faces of the charts and their options, made once and kept while the kit is loaded: cairo
// keeps the font it matched for a face while the face lives, and the scaled fonts and glyphs of
// a living face stay cached, so charts after the first skip fontconfig's matching and the
// glyphs' loading. Released when the kit is unloaded.
class KeptFaces {
 public:
  KeptFaces() {
    // Fixed options, so measures and shapes do not follow the machine's font settings.
    options_ = cairo_font_options_create();
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_ON);
  }
  ~KeptFaces() {
    for (auto& family : faces_)
      for (auto& slant : family)
        for (cairo_font_face_t* face : slant)
          if (face) cairo_font_face_destroy(face);
    cairo_font_options_destroy(options_);
  }
  KeptFaces(const KeptFaces&) = delete;
  KeptFaces& operator=(const KeptFaces&) = delete;

  cairo_font_face_t* Face(const TextStyle& style) {
    const int family = FamilyOf(style.face);
    std::lock_guard g(lock_);
    cairo_font_face_t*& face = faces_[family][style.italic][style.bold];
    if (!face)
      face = cairo_toy_font_face_create(kFamilies[family], style.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                        style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    return face;
  }
  const cairo_font_options_t* Options() const { return options_; }

 private:
  std::mutex lock_;
  cairo_font_face_t* faces_[3][2][2] = {};
  cairo_font_options_t* options_;
};

KeptFaces& Kept() {
  static KeptFaces kept;
  return kept;
}

void SelectFont(cairo_t* cr, const TextStyle& style) {
  KeptFaces& kept = Kept();
  cairo_set_font_face(cr, kept.Face(style));
  cairo_set_font_size(cr, std::max(1.0, style.px));
  cairo_set_font_options(cr, kept.Options());
}

// Bytes of the valid UTF-8 character at `s` (at most `n` bytes), 0 when it is malformed.
size_t Utf8Length(const unsigned char* s, size_t n) {
  unsigned char c = s[0];
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else
    return 0;
  if (n < len || s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return len;
}

// Start of the character after the one at byte `at` of a valid UTF-8 text.
size_t NextChar(const std::string& s, size_t at) {
  size_t i = at + 1;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Four levels of coverage: enough to smooth the letters, few enough to count colours.
void Posterize(cairo_surface_t* mask) {
  cairo_surface_flush(mask);
  unsigned char* data = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char& a = data[size_t(y) * size_t(stride) + size_t(x)];
      a = static_cast<unsigned char>((a + 42) / 85 * 85);
    }
  cairo_surface_mark_dirty(mask);
}

}  // namespace

std::string CleanText(const char* text) {
  std::string out;
  if (!text) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = std::char_traits<char>::length(text);
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += (c < 0x20 || c == 0x7F) ? ' ' : char(c);
      ++i;
    } else if (size_t len = Utf8Length(s + i, n - i)) {
      out.append(text + i, len);
      i += len;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

double TextWidth(cairo_t* cr, const TextStyle& style, const std::string& text) {
  if (text.empty()) return 0;
  SelectFont(cr, style);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  return te.x_advance;
}

double TextHeight(cairo_t* cr, const TextStyle& style) {
  SelectFont(cr, style);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  return std::ceil(fe.ascent + fe.descent);
}

std::string FitText(cairo_t* cr, const TextStyle& style, const std::string& text, double maxWidth, bool middle) {
  if (text.empty() || TextWidth(cr, style, text) <= maxWidth) return maxWidth >= 0 ? text : std::string();
  std::vector<size_t> starts;  // byte offset of each character
  for (size_t i = 0; i < text.size(); i = NextChar(text, i)) starts.push_back(i);
  auto cut = [&](size_t kept) {
    size_t tail = middle ? kept * 3 / 5 : 0, head = kept - tail;
    std::string out = text.substr(0, head < starts.size() ? starts[head] : text.size()) + "...";
    if (tail) out += text.substr(starts[starts.size() - tail]);
    return out;
  };
  // The most characters that fit, by halving: widths grow with the characters kept.
  size_t lo = 0, hi = starts.size() - 1;
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (TextWidth(cr, style, cut(mid)) <= maxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  std::string best = cut(lo);
  return TextWidth(cr, style, best) <= maxWidth ? best : std::string();
}

void DrawText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double y, HAlign h, VAlign v,
              uint32_t rgb, bool vertical) {
  if (text.empty()) return;
  SelectFont(cr, style);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  double advance = te.x_advance, line = fe.ascent + fe.descent;
  double inkLeft = std::min(0.0, te.x_bearing);
  double inkRight = std::max(advance, te.x_bearing + te.width);
  int boxW = int(std::ceil(inkRight - inkLeft)) + 2, boxH = int(std::ceil(line)) + 2;
  if (boxW <= 2 || boxW > 16384 || boxH > 16384) return;

  // The text is drawn into a coverage mask (turned when vertical), then painted through it.
  cairo_surface_t* mask = vertical ? cairo_image_surface_create(CAIRO_FORMAT_A8, boxH, boxW)
                                   : cairo_image_surface_create(CAIRO_FORMAT_A8, boxW, boxH);
  cairo_t* mc = cairo_create(mask);
  if (vertical) {
    cairo_translate(mc, 0, boxW);
    cairo_rotate(mc, -M_PI / 2);
  }
  SelectFont(mc, style);
  double originU = 1 - inkLeft, originV = 1 + fe.ascent;
  cairo_move_to(mc, originU, originV);
  cairo_show_text(mc, text.c_str());
  cairo_destroy(mc);
  Posterize(mask);

  double across = vertical ? line : advance;  // the laid-out box on the screen
  double down = vertical ? advance : line;
  double boxLeft = x - (h == HAlign::Left ? 0 : h == HAlign::Center ? across / 2 : across);
  double boxTop = y - (v == VAlign::Top ? 0 : v == VAlign::Middle ? down / 2 : down);
  double maskLeft = vertical ? boxLeft - 1 : boxLeft - originU;
  double maskTop = vertical ? boxTop - boxW + originU + advance : boxTop - 1;
  cairo_save(cr);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  cairo_mask_surface(cr, mask, std::round(maskLeft), std::round(maskTop));
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

bool FontsWork() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
  cairo_t* cr = cairo_create(s);
  TextStyle style;
  double w = TextWidth(cr, style, "0");
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS && w > 0;
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace gsw
