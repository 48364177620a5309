// What the GDI source files share: the object table, device contexts, canvases and the
// pixel helpers. Every exported GDI call takes the one GDI lock for its whole run.
#pragma once

#include "cairo_calls.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvwin/error.h"
#include "qvwin/gdi.h"

namespace qvp::gdi {

std::recursive_mutex& Mutex();
#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdi_lock_(::qvp::gdi::Mutex())

// ---- Pixels ----
// Canvas pixels are cairo RGB24 words 0x00RRGGBB; COLORREF is 0x00BBGGRR.
inline uint32_t PixelOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF ColorOf(uint32_t px) { return ((px >> 16) & 0xFF) | (px & 0xFF00) | ((px & 0xFF) << 16); }
inline uint32_t MonoOf(uint32_t px) {
  int sum = int((px >> 16) & 0xFF) + int((px >> 8) & 0xFF) + int(px & 0xFF);
  return sum >= 384 ? 0xFFFFFFu : 0u;
}

// A block of pixels outside any canvas: blit sources, brush patterns, decoded DIBs.
struct Pixels {
  int w = 0, h = 0;
  bool mono = false;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// What a DC draws on: an RGB24 image (bitmaps, window surfaces, the screen) or a PDF page.
// An image keeps its pixels itself and gets its cairo surface over them on the first drawing, so
// bitmaps that are only made, filled and read (a program's start) need no drawing library.
struct Canvas {
  uint32_t* pixels = nullptr;          // owned (images)
  cairo_surface_t* surface = nullptr;  // owned: a PDF page's, or an image's once drawn on
  int width = 0, height = 0;
  bool mono = false;
  bool raster = true;
  double scale = 1.0;  // surface units per device unit (PDF pages: 72 / dpi)
  Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();
  uint32_t* Row(int y) { return pixels + size_t(y) * size_t(width); }
  int Stride() const { return raster ? width * 4 : 0; }
  // The surface to draw with, made on first use; null (last error set) when it cannot be made.
  cairo_surface_t* Surface();
  // Around direct pixel access: drawing still pending written out, and cairo told of new pixels.
  void Flush();
  void MarkDirty();
  // New black RGB24 image of at least 1x1.
  static std::shared_ptr<Canvas> NewImage(int width, int height, bool mono);
};

// ---- Objects ----
enum class Kind { Pen, Brush, Font, Bitmap, Palette, Region, Dc };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
  int selected = 0;  // DCs that hold it now
  HGDIOBJ handle = nullptr;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 0;
  COLORREF color = 0;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  std::shared_ptr<Pixels> pattern;  // BS_PATTERN: a copy of the bitmap
  HBITMAP patternHandle = nullptr;  // what GetObject reports
};

struct Font : Object {
  Font() : Object(Kind::Font) {}
  ~Font() override;
  LOGFONTA lf{};
  std::string family;  // the installed family it maps to
  cairo_font_face_t* face = nullptr;
  // Measured on first use (MeasureFont): creating a font must not wait for the font set-up.
  std::once_flag measured;
  double cellPerEm = 1.0;  // (ascent + descent) / em of the face
  double avgPerEm = 0.5;   // average letter width / em, for lfWidth
  struct Sized {
    double em, xscale;
    bool aa;
    cairo_scaled_font_t* font;
    double ascii[128];  // advances, < 0 until measured
  };
  std::vector<Sized> cache;
};

struct Dc;
struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  ~Bitmap() override;
  std::shared_ptr<Canvas> canvas;
  Dc* selectedIn = nullptr;
  // DIB sections: the caller-visible bits in their DIB layout, kept in step with the canvas.
  uint8_t* dibBits = nullptr;    // owned (malloc)
  std::vector<uint8_t> dibInfo;  // BITMAPINFOHEADER + colour table
  const BITMAPINFO* DibInfo() const { return reinterpret_cast<const BITMAPINFO*>(dibInfo.data()); }
  bool IsDib() const { return dibBits != nullptr; }
};

struct Palette : Object {
  Palette() : Object(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct Region : Object {
  Region() : Object(Kind::Region) {}
  std::vector<RECT> rects;  // disjoint, non-empty
};

// ---- Rectangle sets (gdi_region.cpp) ----
bool IsEmpty(const RECT& r);
RECT Intersect(const RECT& a, const RECT& b);
std::vector<RECT> IntersectRects(const std::vector<RECT>& a, const RECT& r);
std::vector<RECT> SubtractRect(const std::vector<RECT>& a, const RECT& r);
// RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF or RGN_COPY of two disjoint sets.
std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode);
int RegionKind(const std::vector<RECT>& rects);
RECT BoundsOf(const std::vector<RECT>& rects);

// ---- Device contexts ----
enum class DcKind { Memory, Window, Display, Printer, Info };

struct DcState {
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  std::shared_ptr<Bitmap> bitmap;  // memory DCs
  std::shared_ptr<Palette> palette;
  COLORREF text = 0;
  COLORREF bk = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFill = ALTERNATE;
  UINT textAlign = 0;
  int mapMode = MM_TEXT;
  POINT winOrg{0, 0}, vpOrg{0, 0};
  SIZE winExt{1, 1}, vpExt{1, 1};
  POINT pos{0, 0};
  POINT brushOrg{0, 0};
  std::optional<std::vector<RECT>> clip;  // device units
};

// A print job: a PDF file of pages, written to a temporary file until EndDoc.
struct PrintJob {
  FILE* f = nullptr;
  std::string target, tmp;
  int err = 0;
  bool inPage = false;
  int copies = 1;  // each page is emitted this many times in a row
  std::shared_ptr<Canvas> page;  // the PDF surface, in device units through its scale
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  ~Dc() override;
  DcKind dcKind = DcKind::Memory;
  DcState st;
  std::vector<DcState> saved;
  std::shared_ptr<Canvas> canvas;  // nullptr: nothing to draw on (IC, printer between pages)
  POINT origin{0, 0};              // device (0, 0) on the canvas
  std::optional<RECT> baseClip;    // canvas units (window DCs)
  std::vector<RECT> baseExclude;   // canvas units: kept out of baseClip (the children it clips)
  int dpi = 96;
  bool printer = false;  // the device (or the one a memory DC is compatible with) prints
  std::unique_ptr<PrintJob> job;
  ABORTPROC abortProc = nullptr;
  std::string output;  // printers: CreateDC's output file, used when DOCINFO names none
  int copies = 1;      // printers: the mode's dmCopies
};

// ---- Handle table ----
HGDIOBJ Insert(std::shared_ptr<Object> obj);
std::shared_ptr<Object> Lookup(HGDIOBJ h);
template <class T>
std::shared_ptr<T> Get(HGDIOBJ h, Kind k) {
  auto o = Lookup(h);
  if (!o || o->kind != k) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(o);
}
inline std::shared_ptr<Dc> GetDc(HDC h) { return Get<Dc>(h, Kind::Dc); }
inline std::shared_ptr<Bitmap> GetBitmap(HGDIOBJ h) { return Get<Bitmap>(h, Kind::Bitmap); }
void Remove(HGDIOBJ h);
std::shared_ptr<Object> Stock(int index);
std::shared_ptr<Bitmap> StockBitmap();  // the 1x1 monochrome bitmap of new memory DCs
std::shared_ptr<Brush> SysColorBrush(int index);

// A DC with default state on `canvas` (which may be null), entered in the table.
std::shared_ptr<Dc> NewDc(DcKind kind, std::shared_ptr<Canvas> canvas);
// Changes what a DC holds, keeping the selection counts of both objects right.
void SetSelected(std::shared_ptr<Pen>& slot, std::shared_ptr<Pen> obj);
void SetSelected(std::shared_ptr<Brush>& slot, std::shared_ptr<Brush> obj);
void SetSelected(std::shared_ptr<Font>& slot, std::shared_ptr<Font> obj);
void SetSelected(std::shared_ptr<Palette>& slot, std::shared_ptr<Palette> obj);
void ReleaseState(DcState& st);
void AcquireState(DcState& st);
// Puts a bitmap into a memory DC; false when it sits in another DC.
bool SelectBitmapInto(Dc& dc, std::shared_ptr<Bitmap> bm);

// ---- Fonts (gdi_text.cpp) ----
std::shared_ptr<Font> MakeFont(const LOGFONTA& lf);
// The selected font of a DC at its device size.
struct FontUse {
  Font* font = nullptr;
  Font::Sized* sized = nullptr;
  double scale = 1;  // device units per logical unit (vertical)
  int ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0, aveWidth = 0, maxWidth = 0;
  int Height() const { return ascent + descent; }
  double Advance(std::string_view ch);  // one UTF-8 character
  double Width(std::string_view text);  // sum of the advances
};
FontUse UseFont(const Dc& dc, bool antialias);
// Valid UTF-8 of the first `count` bytes (-1: up to the NUL), stray bytes becoming "?".
std::string CleanText(const char* text, int count);
// The byte length of the UTF-8 character at `s[i]`.
size_t CharLen(std::string_view s, size_t i);

// ---- Coordinates (gdi_dc.cpp) ----
struct Xform {
  double sx = 1, sy = 1, tx = 0, ty = 0;
  POINT Apply(LONG x, LONG y) const;
  int Len(int logical) const;  // a horizontal length in device units
};
Xform DeviceXform(const Dc& dc);
// A logical rectangle in device units, normalised.
RECT ToDevice(const Dc& dc, const RECT& r);
// The rectangles drawing may touch, in canvas units: canvas bounds, window clip, clip region.
std::vector<RECT> ClipRects(const Dc& dc);

// ---- Colours (gdi_palette.cpp) ----
// A COLORREF (plain, palette-relative or palette index) as a canvas pixel for `dc`,
// black or white on a monochrome canvas.
uint32_t DevicePixel(const Dc& dc, COLORREF c);
COLORREF ResolveColor(const Dc& dc, COLORREF c);
const std::vector<PALETTEENTRY>& DefaultPaletteEntries();   // the 20 static colours
const std::vector<PALETTEENTRY>& HalftonePaletteEntries();  // 256: static colours and a cube
std::vector<PALETTEENTRY> VgaPaletteEntries();              // 16

// ---- Drawing helpers (gdi_draw.cpp) ----
// A cairo context on the DC's canvas in device units, clipped; nullptr when nothing can be drawn.
cairo_t* BeginDraw(Dc& dc);
void EndDraw(Dc& dc, cairo_t* cr);
// Fills a device rectangle with a brush (ROP2 copy), as FillRect does.
void FillDeviceRect(Dc& dc, const RECT& r, const Brush& brush);
// A brush pattern tile for the DC's colours: ARGB32 surface (transparent where a hatch
// brush leaves the background), or nullptr for a solid brush.
cairo_surface_t* BrushTile(const Dc& dc, const Brush& brush);

// ---- Bitmaps (gdi_bitmap.cpp) ----
std::shared_ptr<Bitmap> NewBitmap(int width, int height, bool mono);
// DIB sections: bring caller edits into the canvas before GDI reads it, and GDI drawing
// back to the caller's bits after it writes.
void PullDib(Bitmap& bm);
void PushDib(Bitmap& bm);
// Validated facts of a BITMAPINFO.
struct DibFormat {
  int width = 0, height = 0;  // height positive
  bool topDown = false;
  int bpp = 0;
  DWORD compression = BI_RGB;
  DWORD masks[3] = {0, 0, 0};
  int colors = 0;  // colour table entries
  size_t stride = 0;
  size_t headerSize = 0;  // header + masks + colour table in bytes
};
[[nodiscard]] bool ReadDibFormat(const BITMAPINFO* info, UINT usage, DibFormat* out);
// Decodes `lines` rows starting at DIB row `start` (counted from the bottom for bottom-up DIBs)
// into a top-down pixel block of the DIB's full size; missing rows stay black.
Pixels DecodeDib(const Dc* dc, const BITMAPINFO* info, const DibFormat& f, const void* bits, UINT usage, UINT start,
                 UINT lines);
// Encodes pixels into DIB rows (the colour table of `info` must be filled for <= 8 bpp).
void EncodeDib(const Pixels& src, const BITMAPINFO* info, const DibFormat& f, void* bits, UINT start, UINT lines);

// ---- Blits (gdi_blit.cpp) ----
// Copies a canvas rectangle (canvas units, clamped; outside reads black) into pixels.
Pixels ReadCanvas(Canvas& c, const RECT& r);
// Reads a device rectangle of a DC as pixels (mono flag of the canvas); false when unreadable.
[[nodiscard]] bool ReadDcPixels(Dc& dc, const RECT& devRect, Pixels* out);
// The general transfer: `src` pixels (rect `sx, sy, sw, sh` within them; null when the
// operation ignores the source) stretched onto device rect (dx, dy, dw, dh) with ROP3 `rop`.
bool Transfer(Dc& dst, int dx, int dy, int dw, int dh, const Pixels* src, int sx, int sy, int sw, int sh, DWORD rop,
              int stretchMode);
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d);
uint32_t Rop2(int code, uint32_t p, uint32_t d);

// ---- Surfaces (gdi_surface.cpp) ----
std::shared_ptr<Canvas> ScreenCanvas();
// Writes the canvas (or the part `area` of it) as PNG through a temporary file and a rename.
[[nodiscard]] bool WritePng(Canvas& canvas, const std::optional<RECT>& area, const std::string& path);

// ---- Printing (gdi_print.cpp) ----
void EndJob(Dc& dc, bool abort);

}  // namespace qvp::gdi
