// Fonts and text: the face table, metrics, measuring, TextOut/ExtTextOut and DrawText.
// Text is UTF-8 (this build's "ANSI code page"); advances are hinted to whole pixels so
// measuring and drawing agree.
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <future>

#include "gdi_internal.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/qvpath.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LEAK_CHECKED 1
#endif
#endif
#ifdef QV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace qvp::gdi {

namespace {

// Turns a logical font into scaled cairo fonts and uses them to measure and paint text. MakeFont
// only picks a family; MeasureFont creates the face and its proportions on first use, and UseFont
// finds the pixel size for a DC and takes a scaled font from the font's small cache. Callers pass
// text through CleanText first, since the measuring and painting loops step by CharLen. Both sum
// the same rounded advances from FontUse::Advance, which keeps layout and drawing in step.
// DrawTextA adds tabs, wrapping and ellipses through Layout, and the exported calls work under the
// GDI lock.
constexpr double kPi = 3.14159265358979323846;

// Fontconfig's font cache lives to the end of the process behind offsets, not pointers, so the
// leak checker takes it for a leak; a suppression would hide it too, but only after symbolizing
// each block's stack at every exit, which cost every program and test process of a sanitizer
// build a third of a second. What fontconfig allocates while the library first sets it up (on
// this thread) is not reported at all.
struct FontLibraryAllocations {
#ifdef QV_LEAK_CHECKED
  // Disabling is counted per thread and needs a matching enable, which the destructor gives on
  // each way out of the scope.
  FontLibraryAllocations() { __lsan_disable(); }
  ~FontLibraryAllocations() { __lsan_enable(); }
#else
  FontLibraryAllocations() {}
#endif
  // A copy would enable twice for one disable.
  FontLibraryAllocations(const FontLibraryAllocations&) = delete;
  FontLibraryAllocations& operator=(const FontLibraryAllocations&) = delete;
};

// Windows faces the suite names, and the installed family each stands for.
struct FaceMap {
  const char* face;
  const char* family;
};
const FaceMap kFaces[] = {
    {"MS Sans Serif", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Helv", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
    {"System", "Liberation Sans"},
    {"Small Fonts", "Liberation Sans Narrow"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Segoe UI", "DejaVu Sans"},
    {"Wingdings", "DejaVu Sans"},
    {"Symbol", "DejaVu Sans"},
    {"Marlett", "DejaVu Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Tms Rmn", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Book Antiqua", "Liberation Serif"},
    {"Garamond", "Liberation Serif"},
    {"Georgia", "DejaVu Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Fixedsys", "DejaVu Sans Mono"},
    {"Terminal", "DejaVu Sans Mono"},
    {"Lucida Console", "DejaVu Sans Mono"},
    {"Consolas", "DejaVu Sans Mono"},
};

// A listed face name decides, ignoring case. For other names, or none, the low two bits give the
// pitch and the high four the family: an unknown face with FF_ROMAN becomes Liberation Serif, but
// a fixed pitch is tested first and wins.
const char* FamilyFor(const LOGFONTA& lf) {
  for (const FaceMap& f : kFaces)
    if (EqualNoCase(lf.lfFaceName, f.face)) return f.family;
  int pitch = lf.lfPitchAndFamily & 3, family = lf.lfPitchAndFamily & 0xF0;
  if (pitch == FIXED_PITCH || family == FF_MODERN) return "Liberation Mono";
  if (family == FF_ROMAN) return "Liberation Serif";
  return "Liberation Sans";
}

// Makes the same tests in the same order as FamilyFor, and its names map in kFaces to the families
// chosen there. Change the two together, or GetTextFaceA names a face that looks different from
// the text.
const char* DefaultFaceName(const LOGFONTA& lf) {
  int pitch = lf.lfPitchAndFamily & 3, family = lf.lfPitchAndFamily & 0xF0;
  if (pitch == FIXED_PITCH || family == FF_MODERN) return "Courier New";
  if (family == FF_ROMAN) return "Times New Roman";
  return "Arial";
}

// 52 letters; both average-width calculations divide by that number.
constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// With an identity device matrix, em is in device pixels and xscale stretches the width only. The
// caller owns the returned font and must destroy it; the options can go at once because cairo
// keeps its own copy.
cairo_scaled_font_t* NewScaled(cairo_font_face_t* face, double em, double xscale, bool aa, bool hintMetrics) {
  cairo_matrix_t fm, ctm;
  cairo_matrix_init_scale(&fm, em * xscale, em);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* opt = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opt, hintMetrics ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(opt, aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &fm, &ctm, opt);
  cairo_font_options_destroy(opt);
  return sf;
}

}  // namespace

Font::~Font() {
  // The cache holds plain cairo references, so they are released by hand. The face is null if the
  // font was never measured.
  for (Sized& s : cache) cairo_scaled_font_destroy(s.font);
  if (face) cairo_font_face_destroy(face);
}

namespace {

// The font set-up a program started on a thread of its own (StartFontSetup), if any. Never
// destroyed: a static destructor may still measure text, and the process's end may come while
// the set-up runs (it holds nothing the end needs).
struct Setup {
  qvp::Mutex lock;
  std::shared_future<void> done GUARDED_BY(lock);
};
Setup& SetupState() {
  static Setup* setup = new Setup;
  return *setup;
}

void WaitForFontSetup();

// Returns a copy so that callers wait without holding the lock.
std::shared_future<void> StartedSetup() {
  Setup& st = SetupState();
  qvp::MutexLock g(&st.lock);
  return st.done;
}

void StartSetup() {
  Setup& st = SetupState();
  qvp::MutexLock g(&st.lock);
  // A second call does nothing, which also keeps the fork handler below registered once.
  if (st.done.valid()) return;
  (void)pthread_atfork(WaitForFontSetup, nullptr, nullptr);
  // The same work as the first measurement of the dialogs' usual face: fontconfig's set-up and
  // the face's file found and opened, so the measurement finds them ready.
  st.done = std::async(std::launch::async, [] {
              // Needed on this thread too, as the leak checker's switch is per thread. Nothing
              // here may call MeasureFont: it waits for this very set-up and would hang.
              [[maybe_unused]] const FontLibraryAllocations fontconfig;
              cairo_font_face_t* face = cairo_toy_font_face_create("Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                                                                   CAIRO_FONT_WEIGHT_NORMAL);
              cairo_scaled_font_t* sf = NewScaled(face, 1000, 1, true, false);
              cairo_font_extents_t fe{};
              cairo_scaled_font_extents(sf, &fe);
              cairo_scaled_font_destroy(sf);
              cairo_font_face_destroy(face);
            })
                .share();
}

// A child forked while the set-up runs would inherit the font library's locks held by a thread
// it does not have: a fork waits for the set-up first.
void WaitForFontSetup() {
  // Returns at once when no set-up was ever started.
  if (auto setup = StartedSetup(); setup.valid()) setup.wait();
}

// The face, made on first use (a font only made and selected needs no drawing library), and its
// proportions, measured once at a large size without hinting.
void MeasureFont(Font& f) {
  // Runs once per font, even when several threads measure it at the same time; the others wait
  // until the values are there.
  std::call_once(f.measured, [&f] {
    WaitForFontSetup();
    {
      [[maybe_unused]] const FontLibraryAllocations fontconfig;
      // Toy faces have two weights, so FW_SEMIBOLD and above turn bold and lighter ones normal.
      f.face = cairo_toy_font_face_create(f.family.c_str(),
                                          f.lf.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                          f.lf.lfWeight >= FW_SEMIBOLD ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    cairo_scaled_font_t* sf = NewScaled(f.face, 1000, 1, true, false);
    cairo_font_extents_t fe{};
    cairo_scaled_font_extents(sf, &fe);
    cairo_text_extents_t te{};
    cairo_scaled_font_text_extents(sf, kLetters, &te);
    cairo_scaled_font_destroy(sf);
    // Both ratios keep their initial values when the font reports nothing usable, as UseFont
    // divides by them. A letter advance of 26000 at size 1000 gives 26000 / 52 / 1000 = 0.5 em on
    // average.
    if (fe.ascent + fe.descent > 0) f.cellPerEm = (fe.ascent + fe.descent) / 1000.0;
    if (te.x_advance > 0) f.avgPerEm = te.x_advance / 52 / 1000.0;
  });
}

}  // namespace

std::shared_ptr<Font> MakeFont(const LOGFONTA& lf) {
  auto f = std::make_shared<Font>();
  f->lf = lf;
  // A caller may fill the whole name field without a terminator, and the name is read as a C
  // string from here on.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  f->family = FamilyFor(f->lf);
  return f;
}

// Reads the length from the lead byte, so i must be the start of a character inside s. The result
// is at least 1 and stays within the string, so loops that step by it end.
size_t CharLen(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - i);
}

// Copies text as valid UTF-8, with '?' for each byte that does not fit. The result has as many
// bytes as the input, which ExtTextOutA relies on to match its per-byte advances. A negative count
// means the text is null-terminated.
std::string CleanText(const char* text, int count) {
  if (!text) return {};
  size_t n = count < 0 ? std::strlen(text) : size_t(count);
  std::string out;
  out.reserve(n);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    // C0, C1 and bytes above F4 cannot start a valid sequence; they get length 0, as do stray
    // continuation bytes.
    size_t len = c < 0x80                   ? 1
                 : (c >= 0xC2 && c <= 0xDF) ? 2
                 : (c >= 0xE0 && c <= 0xEF) ? 3
                 : (c >= 0xF0 && c <= 0xF4) ? 4
                                            : 0;
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    // After E0 a low second byte is an overlong form, and after ED a high one is a surrogate.
    if (ok && len == 3) ok = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0);
    // Likewise F0 with a low second byte is overlong, and F4 with a high one lies beyond U+10FFFF.
    if (ok && len == 4) ok = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90);
    if (!ok || c == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.append(text + i, len);
    i += len;
  }
  return out;
}

// Takes exactly one character, not an empty view. ASCII advances are remembered per scaled font,
// with a negative entry meaning not measured yet.
double FontUse::Advance(std::string_view ch) {
  unsigned char c = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1 && c < 128 && sized->ascii[c] >= 0) return sized->ascii[c];
  std::string tmp(ch);
  cairo_text_extents_t te{};
  cairo_scaled_font_text_extents(sized->font, tmp.c_str(), &te);
  // Rounded here, in the one place that both measuring and painting ask.
  double a = std::round(te.x_advance);
  if (ch.size() == 1 && c < 128) sized->ascii[c] = a;
  return a;
}

// Adds up single characters without kerning, exactly as PaintRun moves its pen.
double FontUse::Width(std::string_view text) {
  double w = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLen(text, i);
    w += Advance(text.substr(i, n));
    i += n;
  }
  return w;
}

// The result points into the font and its cache, so use it before the same font is sized again: a
// later call may evict the entry it refers to.
FontUse UseFont(const Dc& dc, bool antialias) {
  FontUse u;
  Font& f = dc.st.font ? *dc.st.font : static_cast<Font&>(*Stock(SYSTEM_FONT));
  u.font = &f;
  MeasureFont(f);
  Xform x = DeviceXform(dc);
  u.scale = std::fabs(x.sy);
  double em;
  // A negative height is the em size, a positive one the whole cell. At scale 1, -16 gives em 16,
  // and 20 with a cell of 1.25 em gives 16 too.
  if (f.lf.lfHeight < 0)
    em = -f.lf.lfHeight * u.scale;
  else if (f.lf.lfHeight > 0)
    em = f.lf.lfHeight * u.scale / f.cellPerEm;
  else
    em = 16.0 * dc.dpi / 96.0 / f.cellPerEm;  // the default: a 12-point cell
  em = std::max(1.0, std::min(em, 10000.0));
  double xscale = 1;
  // The width asked for over the font's natural average: 8 wanted, with 0.5 em at em 20, gives 8 /
  // 10 = 0.8.
  if (f.lf.lfWidth > 0) xscale = f.lf.lfWidth * std::fabs(x.sx) / (f.avgPerEm * em);
  // Selects the scaled font for one size, making it if needed, and refreshes the metrics in u. The
  // cache holds eight entries and drops the oldest made.
  auto fit = [&](double size) {
    u.sized = nullptr;
    for (Font::Sized& s : f.cache)
      if (s.em == size && s.xscale == xscale && s.aa == antialias) u.sized = &s;
    if (!u.sized) {
      if (f.cache.size() >= 8) {
        cairo_scaled_font_destroy(f.cache.front().font);
        f.cache.erase(f.cache.begin());
      }
      Font::Sized s{size, xscale, antialias, NewScaled(f.face, size, xscale, antialias, true), {}};
      // Zero is a real advance, so unmeasured entries need a negative mark.
      std::fill(std::begin(s.ascii), std::end(s.ascii), -1.0);
      f.cache.push_back(s);
      u.sized = &f.cache.back();
    }
    cairo_font_extents_t fe{};
    cairo_scaled_font_extents(u.sized->font, &fe);
    u.ascent = int(std::lround(fe.ascent));
    u.descent = int(std::lround(fe.descent));
    u.internalLeading = std::max(0, u.Height() - int(std::lround(size)));
    u.externalLeading = std::max(0, int(std::lround(fe.height)) - u.Height());
    u.maxWidth = int(std::lround(fe.max_x_advance));
  };
  fit(em);
  // A cell height is met exactly: hinting rounds ascent and descent up, so shrink to fit.
  if (f.lf.lfHeight > 0) {
    const int cell = int(std::lround(f.lf.lfHeight * u.scale));
    // Each step scales by the overshoot and rounds down to a quarter pixel: em 14 with height 17
    // for a cell of 16 gives 13.18, so 13. Four tries bound the work, so a cell may still end up
    // slightly too high.
    for (int i = 0; i < 4 && u.Height() > cell && em > 1; ++i) {
      em = std::floor(em * cell / u.Height() * 4) / 4;
      fit(em);
    }
  }
  u.aveWidth = int(std::lround(u.Width(kLetters) / 52));
  return u;
}

namespace {

void SetColor(cairo_t* cr, uint32_t px) {
  cairo_set_source_rgb(cr, ((px >> 16) & 0xFF) / 255.0, ((px >> 8) & 0xFF) / 255.0, (px & 0xFF) / 255.0);
}

// A font asked for without antialiasing keeps exact colours, which colour-keyed drawing needs.
bool Antialias(const Dc& dc) {
  return !(dc.canvas && dc.canvas->mono) && !(dc.st.font && dc.st.font->lf.lfQuality == NONANTIALIASED_QUALITY);
}

// Draws `text` with its cell's top-left at local (x, top); `dx` gives device advances.
void PaintRun(Dc& dc, cairo_t* cr, FontUse& fu, double x, double top, const std::string& text,
              const std::vector<double>* dx, bool opaque) {
  double w = 0;
  // The total comes from the same advances as the pen below, so the background and the underline
  // are as wide as the glyph run.
  if (dx)
    for (double d : *dx) w += d;
  else
    w = fu.Width(text);
  // The background goes first, or it would cover the glyphs.
  if (opaque) {
    SetColor(cr, DevicePixel(dc, dc.st.bk));
    cairo_rectangle(cr, x, top, w, fu.Height());
    cairo_fill(cr);
  }
  uint32_t color = DevicePixel(dc, dc.st.text);
  SetColor(cr, color);
  double baseline = top + fu.ascent;
  if (!text.empty()) {
    std::vector<cairo_glyph_t> glyphs;
    double pen = x;
    size_t k = 0;
    // i counts bytes and k characters, because dx holds one advance per character.
    for (size_t i = 0; i < text.size(); ++k) {
      size_t n = CharLen(text, i);
      std::string_view ch(text.data() + i, n);
      cairo_glyph_t* g = nullptr;
      int ng = 0;
      // Converting one character at a time puts each glyph at our own pen position instead of
      // cairo's. If it fails, the glyph is left out but the pen still moves, so the rest keeps its
      // place.
      if (cairo_scaled_font_text_to_glyphs(fu.sized->font, pen, baseline, ch.data(), int(n), &g, &ng, nullptr, nullptr,
                                           nullptr) == CAIRO_STATUS_SUCCESS) {
        glyphs.insert(glyphs.end(), g, g + ng);
        cairo_glyph_free(g);
      }
      pen += dx && k < dx->size() ? (*dx)[k] : fu.Advance(ch);
      i += n;
    }
    cairo_set_scaled_font(cr, fu.sized->font);
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  }
  const LOGFONTA& lf = fu.font->lf;
  int thick = std::max(1, int(std::lround(fu.Height() / 16.0)));
  if (lf.lfUnderline) cairo_rectangle(cr, x, baseline + std::max(1, fu.descent / 3), w, thick);
  if (lf.lfStrikeOut) cairo_rectangle(cr, x, baseline - std::lround(fu.ascent / 3.0), w, thick);
  cairo_fill(cr);
}

// Applies the rotation of the font's escapement around device point (x, y).
void Orient(cairo_t* cr, const Font& f, double x, double y) {
  cairo_translate(cr, x, y);
  // Escapement is in tenths of a degree, counter-clockwise; with y pointing down cairo turns
  // clockwise for positive angles, hence the minus. 900 becomes a quarter turn, and 3600 is no
  // turn at all.
  if (f.lf.lfEscapement % 3600 != 0) cairo_rotate(cr, -f.lf.lfEscapement / 10.0 * kPi / 180.0);
}

struct Line {
  std::string text;
  int underline = -1;  // byte offset of the prefixed character
};

// Removes "&" prefixes; returns the byte offset of the (last) underlined character or -1.
int StripPrefix(std::string& s) {
  // "Save &As" becomes "Save As" with 5, "A && B" becomes "A & B" with -1, and a lone '&' at the
  // end disappears. Offsets count in the stripped text, so they fit the later layout.
  std::string out;
  int ul = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        out.push_back('&');
        ++i;
        continue;
      }
      if (i + 1 < s.size()) ul = int(out.size());
      continue;
    }
    out.push_back(s[i]);
  }
  s = out;
  return ul;
}

struct Layout {
  FontUse& fu;
  int tab = 0;  // tab width in device units, 0: tabs are spaces

  // Tabs are measured from the start of the string, so pass whole line prefixes. With tab 48, a
  // piece ending at 40 moves on to 48, and one ending exactly at 48 moves to 96.
  double Width(std::string_view s) {
    if (tab <= 0) return fu.Width(s);
    double x = 0;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || s[i] == '\t') {
        x += fu.Width(s.substr(start, i - start));
        if (i < s.size()) x = (std::floor(x / tab) + 1) * tab;
        start = i + 1;
      }
    }
    return x;
  }

  // The longest prefix of `s` (in whole characters, at least one) no wider than `w`.
  size_t FitChars(std::string_view s, double w) {
    // The first character is taken even if too wide, so that wrapping makes progress. s must not
    // be empty.
    size_t end = CharLen(s, 0);
    for (size_t i = end; i < s.size();) {
      size_t n = CharLen(s, i);
      if (Width(s.substr(0, i + n)) > w) break;
      i += n;
      end = i;
    }
    return end;
  }

  // Cuts whole characters from the end until the text and its dots fit. If even the dots are too
  // wide they are returned anyway, so the result can exceed w.
  std::string EndEllipsis(const std::string& s, double w, bool atWord) {
    if (Width(s) <= w) return s;
    std::string cut = s;
    while (!cut.empty()) {
      size_t i = cut.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(cut[i]) & 0xC0) == 0x80) --i;
      cut.resize(i);
      // Drops the word just cut into: "open file now" loses its 'w', then falls back to "open
      // file". Without a space left nothing but the dots remains.
      if (atWord) {
        size_t sp = cut.find_last_of(' ');
        cut.resize(sp == std::string::npos ? 0 : sp);
      }
      if (Width(cut + "...") <= w) break;
    }
    return cut + "...";
  }

  // Shortens the part before the last separator and keeps the final name: "C:\dir\a.txt" first
  // tries "C:\di...\a.txt". Once the head is used up, the tail itself is cut at its end.
  std::string PathEllipsis(const std::string& s, double w) {
    if (Width(s) <= w) return s;
    size_t sep = s.find_last_of("/\\");
    if (sep == std::string::npos) return EndEllipsis(s, w, false);
    std::string head = s.substr(0, sep), tail = s.substr(sep);
    while (!head.empty()) {
      size_t i = head.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(head[i]) & 0xC0) == 0x80) --i;
      head.resize(i);
      if (Width(head + "..." + tail) <= w) return head + "..." + tail;
    }
    return EndEllipsis("..." + tail, w, false);
  }
};

// Splits one paragraph into lines no wider than `w`, breaking between words, and inside a
// word only when it cannot fit on a line of its own (unless words must stay whole).
void WrapParagraph(Layout& lay, std::string_view p, size_t base, double w, bool wholeWords,
                   std::vector<std::pair<size_t, size_t>>* out) {
  // With room for five characters of equal width, "aa bb cc" yields the ranges (0, 5) and (6, 2),
  // shifted by base. The spaces at a break belong to neither line. The do loop runs once even for
  // an empty paragraph, so blank lines keep their height.
  size_t start = 0;
  do {
    // good is the end of the last word that fits and j is where the next search starts; good equal
    // to start means no word has fitted yet.
    size_t good = start, j = start;
    while (true) {
      size_t k = j;
      while (k < p.size() && p[k] == ' ') ++k;
      size_t e = k;
      while (e < p.size() && p[e] != ' ') ++e;
      if (e == k) {  // only spaces remain
        // A paragraph of spaces alone becomes one line; after a word, trailing spaces are left
        // out.
        if (good == start) good = p.size();
        break;
      }
      // Measured from the line start each time, so inner spaces and tabs count.
      if (lay.Width(p.substr(start, e - start)) <= w) {
        good = e;
        j = e;
        continue;
      }
      // The first word does not fit on a line of its own.
      if (good == start) good = wholeWords ? e : start + lay.FitChars(p.substr(start, e - start), w);
      break;
    }
    out->emplace_back(base + start, good - start);
    start = good;
    while (start < p.size() && p[start] == ' ') ++start;
  } while (start < p.size());
}

}  // namespace

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

extern "C" {

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lf) {
  GDI_LOCK;
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HFONT>(Insert(MakeFont(*lf)));
}

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  // Zeroed first, so the bounded copy of the name below stays terminated. A null face leaves the
  // name empty, and pitch and family then choose.
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strikeOut);
  lf.lfCharSet = BYTE(charSet);
  lf.lfOutPrecision = BYTE(outPrecision);
  lf.lfClipPrecision = BYTE(clipPrecision);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitchAndFamily);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA tm) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !tm) return FALSE;
  FontUse fu = UseFont(*dc, true);
  // Metrics are found in device pixels and handed back in the DC's logical units.
  auto logical = [&](int v) { return LONG(std::lround(v / fu.scale)); };
  const LOGFONTA& lf = fu.font->lf;
  *tm = TEXTMETRICA{};
  tm->tmAscent = logical(fu.ascent);
  tm->tmDescent = logical(fu.descent);
  // Added up from the rounded parts, so that height equals ascent plus descent exactly.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmInternalLeading = logical(fu.internalLeading);
  tm->tmExternalLeading = logical(fu.externalLeading);
  tm->tmAveCharWidth = logical(fu.aveWidth);
  tm->tmMaxCharWidth = logical(fu.maxWidth);
  tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = dc->dpi;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmItalic = lf.lfItalic ? 1 : 0;
  tm->tmUnderlined = lf.lfUnderline ? 1 : 0;
  tm->tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  bool fixed = fu.font->family.find("Mono") != std::string::npos;
  BYTE family = lf.lfPitchAndFamily & 0xF0;
  // The caller's family is repeated if given, otherwise it is derived from the name of the
  // installed family.
  if (!family) family = fixed ? FF_MODERN : fu.font->family.find("Serif") != std::string::npos ? FF_ROMAN : FF_SWISS;
  // The Windows flag reads backwards: TMPF_FIXED_PITCH set means variable pitch.
  tm->tmPitchAndFamily = BYTE(family | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH));
  tm->tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !size || count < 0 || (!text && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FontUse fu = UseFont(*dc, true);
  // A null text with count 0 is accepted and gives width 0 with the normal cell height.
  std::string s = CleanText(text, count);
  size->cx = LONG(std::lround(fu.Width(s) / fu.scale));
  size->cy = LONG(std::lround(fu.Height() / fu.scale));
  return TRUE;
}

BOOL WINAPI GetTextExtentPointA(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  return GetTextExtentPoint32A(hdc, text, count, size);
}

int WINAPI GetTextFaceA(HDC hdc, int count, LPSTR face) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return 0;
  const LOGFONTA& lf = dc->st.font->lf;
  // Reports the Windows name asked for, not the installed family that draws it.
  std::string name = lf.lfFaceName[0] ? lf.lfFaceName : DefaultFaceName(lf);
  if (!face) return int(name.size()) + 1;
  if (count <= 0) return 0;
  // One byte is kept for the terminator: "Arial" into 5 bytes gives "Aria" and returns 5. A null
  // buffer instead asks for the size needed.
  size_t n = std::min(name.size(), size_t(count) - 1);
  std::memcpy(face, name.data(), n);
  face[n] = 0;
  return int(n) + 1;
}

BOOL WINAPI GetCharWidth32A(HDC hdc, UINT first, UINT last, LPINT widths) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !widths || last < first || last > 0xFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FontUse fu = UseFont(*dc, true);
  for (UINT c = first; c <= last; ++c) {
    // Byte values above 0x7F are measured as the Latin-1 characters they would be.
    char utf8[3] = {char(c), 0, 0};
    if (c >= 0x80) {
      // Two bytes are enough up to 0xFF, which the check above enforces: 0xE9 becomes C3 A9.
      utf8[0] = char(0xC0 | (c >> 6));
      utf8[1] = char(0x80 | (c & 0x3F));
    }
    widths[c - first] = INT(std::lround(fu.Advance(std::string_view(utf8, c >= 0x80 ? 2 : 1)) / fu.scale));
  }
  return TRUE;
}

BOOL WINAPI GetCharWidthA(HDC hdc, UINT first, UINT last, LPINT widths) {
  return GetCharWidth32A(hdc, first, last, widths);
}

BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return FALSE;
  // Done before the text, so that the fill lies under it and the clip applies to it.
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    RECT r = ToDevice(*dc, *rect);
    qvp::cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (options & ETO_OPAQUE) {
      SetColor(cr, DevicePixel(*dc, dc->st.bk));
      // Keeps the path, since the same rectangle may become the clip next; without clipping the
      // path is cleared so it does not join later drawing.
      qvp::cairo_fill_preserve(cr);
    }
    if (options & ETO_CLIPPED)
      qvp::cairo_clip(cr);
    else
      qvp::cairo_new_path(cr);
  }
  std::string s = CleanText(text, text ? int(count) : 0);
  FontUse fu = UseFont(*dc, Antialias(*dc));
  Xform xf = DeviceXform(*dc);
  UINT align = dc->st.textAlign;
  // The DC's current position replaces the x and y passed in.
  if (align & TA_UPDATECP) {
    x = dc->st.pos.x;
    y = dc->st.pos.y;
  }
  POINT ref = xf.Apply(x, y);
  std::vector<double> adv;
  if (dx) {
    // One advance per byte, as the ANSI interface has it; a character takes its bytes' sum.
    size_t k = 0;
    for (size_t i = 0; i < s.size(); ++k) {
      size_t n = CharLen(s, i);
      double a = 0;
      // The bound on count keeps the read inside the caller's array. Advances arrive in logical
      // units and are scaled to device pixels.
      for (size_t b = 0; b < n && i + b < count; ++b) a += dx[i + b] * std::fabs(xf.sx);
      adv.push_back(a);
      i += n;
    }
  }
  double w = 0;
  if (dx)
    for (double a : adv) w += a;
  else
    w = fu.Width(s);
  // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE that of TA_BOTTOM, so the combined values
  // are compared in full and first.
  double left = (align & TA_CENTER) == TA_CENTER ? -w / 2 : (align & TA_RIGHT) ? -w : 0;
  double top = (align & TA_BASELINE) == TA_BASELINE ? -fu.ascent : (align & TA_BOTTOM) ? -fu.Height() : 0;
  Orient(cr, *fu.font, ref.x, ref.y);
  // Orient has moved the origin to the reference point, so left and top are offsets from it.
  // Rounding keeps centred text on whole pixels: width 7 starts at -4.
  PaintRun(*dc, cr, fu, std::round(left), top, s, dx ? &adv : nullptr, dc->st.bkMode == OPAQUE);
  EndDraw(*dc, cr);
  if (align & TA_UPDATECP) {
    LONG lw = LONG(std::lround(w / std::fabs(xf.sx)));
    // Centred text leaves the current position alone, right-aligned text moves it back, and
    // left-aligned text moves it on.
    if ((align & TA_CENTER) != TA_CENTER) dc->st.pos.x += (align & TA_RIGHT) ? -lw : lw;
  }
  return TRUE;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  // Must be refused before the conversion to unsigned, where it would become a huge length.
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutA(hdc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

int WINAPI DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !rect || (!text && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int tabChars = 8;
  if (format & DT_TABSTOP) {
    tabChars = int((format >> 8) & 0xFF);
    // The tab count shares its bits with other flags: a count of 4 is 0x400, the same as
    // DT_CALCRECT, so it is cleared before the flags are read.
    format &= ~0xFF00u;
  }
  const bool calc = format & DT_CALCRECT, single = format & DT_SINGLELINE;
  const bool wrap = (format & DT_WORDBREAK) && !single;
  const bool ellipsis = format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
  std::string s = CleanText(text, text ? count : 0);
  int ul = -1;
  // Stripped before layout so that prefix marks take up no width. DT_HIDEPREFIX still strips them
  // and only gives up the underline.
  if (!(format & DT_NOPREFIX)) ul = StripPrefix(s);
  if (format & DT_HIDEPREFIX) ul = -1;

  FontUse fu = UseFont(*dc, Antialias(*dc));
  // At least one character, because a tab width of 0 means that tabs are plain spaces. Eight
  // characters of average width 6 give stops every 48 pixels.
  Layout lay{fu, (format & DT_EXPANDTABS) ? std::max(1, tabChars) * fu.aveWidth : 0};
  if (!lay.tab)
    for (char& c : s)
      if (c == '\t') c = ' ';
  RECT dev = ToDevice(*dc, *rect);
  const double width = dev.right - dev.left;
  const int lineH = fu.Height() + ((format & DT_EXTERNALLEADING) ? fu.externalLeading : 0);

  // Lines as ranges of the prefix-free text.
  std::vector<std::pair<size_t, size_t>> ranges;
  if (single) {
    for (char& c : s)
      if (c == '\r' || c == '\n') c = ' ';
    ranges.emplace_back(0, s.size());
  } else {
    size_t start = 0;
    // Runs one step past the end to close the last paragraph, so "a\n" makes two lines, the second
    // empty.
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && s[i] != '\r' && s[i] != '\n') continue;
      std::string_view para(s.data() + start, i - start);
      if (wrap)
        WrapParagraph(lay, para, start, width, ellipsis || width <= 0, &ranges);
      else
        ranges.emplace_back(start, i - start);
      // CR followed by LF is one break.
      if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  std::vector<Line> lines;
  for (auto [b, n] : ranges) {
    // The underline offset is made relative to the line that holds the character; the other lines
    // get -1.
    Line l{s.substr(b, n), ul >= int(b) && ul < int(b + n) ? ul - int(b) : -1};
    if (ellipsis && lay.Width(l.text) > width) {
      l.text = (format & DT_PATH_ELLIPSIS) ? lay.PathEllipsis(l.text, width)
                                           : lay.EndEllipsis(l.text, width, format & DT_WORD_ELLIPSIS);
      // With the end cut off, an offset at or behind the dots no longer names a visible character.
      if (l.underline >= int(l.text.size()) - 3) l.underline = -1;
    }
    lines.push_back(std::move(l));
  }

  int textH = lineH * int(lines.size());
  int y0 = dev.top;
  // A 40-pixel rectangle with a 16-pixel line starts the text 12 down, and the result below is
  // then 12 + 16 = 28, measured from the top of the rectangle.
  if (single && (format & DT_VCENTER)) y0 = dev.top + (dev.bottom - dev.top - lineH) / 2;
  if (single && (format & DT_BOTTOM)) y0 = dev.bottom - lineH;
  const double scaleX = std::fabs(DeviceXform(*dc).sx);
  int result = (single && (format & (DT_VCENTER | DT_BOTTOM))) ? y0 - dev.top + lineH : textH;
  result = int(std::lround(result / fu.scale));

  if (calc) {
    double maxW = 0;
    // Only the right and bottom edges are rewritten, the width from the widest line, and nothing
    // is drawn.
    for (Line& l : lines) maxW = std::max(maxW, lay.Width(l.text));
    rect->right = rect->left + LONG(std::lround(maxW / scaleX));
    rect->bottom = rect->top + LONG(std::lround(textH / fu.scale));
    return result;
  }

  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return 0;
  if (!(format & DT_NOCLIP)) {
    qvp::cairo_rectangle(cr, dev.left, dev.top, dev.right - dev.left, dev.bottom - dev.top);
    qvp::cairo_clip(cr);
  }
  const bool opaque = dc->st.bkMode == OPAQUE && !(format & DT_PREFIXONLY);
  int y = y0;
  for (Line& l : lines) {
    // In edit-control style a last line that would be cut off is left out, but the first is drawn
    // even if it is too tall.
    if ((format & DT_EDITCONTROL) && y + lineH > dev.bottom && y > dev.top) break;
    double w = lay.Width(l.text);
    double x = dev.left;
    if (format & DT_CENTER)
      x = dev.left + std::floor((width - w) / 2);
    else if (format & DT_RIGHT)
      x = dev.right - w;
    if (!(format & DT_PREFIXONLY)) {
      // Tab-separated pieces start at their tab stops.
      size_t start = 0;
      for (size_t i = 0; i <= l.text.size(); ++i) {
        if (i < l.text.size() && l.text[i] != '\t') continue;
        std::string piece = l.text.substr(start, i - start);
        // The prefix includes the tab before the piece, so its width is the tab stop itself.
        double px = x + lay.Width(std::string_view(l.text).substr(0, start));
        PaintRun(*dc, cr, fu, px, y, piece, nullptr, opaque);
        start = i + 1;
      }
    }
    // Drawn apart from the text, so DT_PREFIXONLY can skip the text and still show the mark.
    if (l.underline >= 0 && l.underline < int(l.text.size())) {
      double ux = x + lay.Width(std::string_view(l.text).substr(0, size_t(l.underline)));
      double uw =
          fu.Advance(std::string_view(l.text).substr(size_t(l.underline), CharLen(l.text, size_t(l.underline))));
      SetColor(cr, DevicePixel(*dc, dc->st.text));
      qvp::cairo_rectangle(cr, ux, y + fu.ascent + 1, uw, 1);
      qvp::cairo_fill(cr);
    }
    y += lineH;
  }
  EndDraw(*dc, cr);
  return result;
}

}  // extern "C"

namespace qvp {

// Optional: without it the first measurement does this work itself.
void StartFontSetup() { gdi::StartSetup(); }

}  // namespace qvp
