// Block transfers: BitBlt, StretchBlt, PatBlt and the DIB-to-device calls, all through one
// general ternary raster operation evaluated per pixel over pattern, source and destination.
// Between monochrome and colour, pixels convert as on Windows: a monochrome source takes the
// destination's text colour for 0 and background colour for 1; a colour source becomes 1
// where it matches the source DC's background colour and 0 elsewhere.
#include <cmath>
#include <cstring>

#include "gdi_internal.h"

namespace qvp::gdi {

// Moves blocks of pixels into a device context. A source is first read whole into a Pixels buffer,
// from another context through ReadDcPixels or from packed bits through DibPixels, and Transfer
// then scales, mirrors, clips and combines it. The exported calls map logical coordinates to
// device ones beforehand, keeping the signs of widths and heights because Transfer reads mirroring
// from them. Raster canvases are edited in place between Flush and MarkDirty, while a page gets a
// finished image painted through cairo.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  // Bit (P ? 4 : 0) | (S ? 2 : 0) | (D ? 1 : 0) of the code is the result for those inputs.
  uint32_t r = 0;
  // The eight terms never overlap, so each bit position is decided by exactly one of them, for all
  // pixel bits at once. Code 0xCC enables bits 2, 3, 6 and 7, the four terms where S is 1, so the
  // result is s itself.
  if (code & 0x01) r |= ~p & ~s & ~d;
  if (code & 0x02) r |= ~p & ~s & d;
  if (code & 0x04) r |= ~p & s & ~d;
  if (code & 0x08) r |= ~p & s & d;
  if (code & 0x10) r |= p & ~s & ~d;
  if (code & 0x20) r |= p & ~s & d;
  if (code & 0x40) r |= p & s & ~d;
  if (code & 0x80) r |= p & s & d;
  return r & 0xFFFFFF;
}

// The result has the size of r even where r leaves the canvas: those pixels stay 0, as does
// everything when the canvas is not raster.
Pixels ReadCanvas(Canvas& c, const RECT& r) {
  Pixels p;
  // An inverted rectangle becomes an empty one here; a negative size would turn huge in the size_t
  // product below.
  p.w = std::max<LONG>(0, r.right - r.left);
  p.h = std::max<LONG>(0, r.bottom - r.top);
  p.mono = c.mono;
  p.px.assign(size_t(p.w) * size_t(p.h), 0);
  if (!c.raster) return p;
  // Drawing that cairo still holds back must reach memory before the rows are read directly.
  c.Flush();
  for (int y = 0; y < p.h; ++y) {
    int cy = r.top + y;
    if (cy < 0 || cy >= c.height) continue;
    const uint32_t* row = c.Row(cy);
    for (int x = 0; x < p.w; ++x) {
      int cx = r.left + x;
      if (cx >= 0 && cx < c.width) p.px[size_t(y) * size_t(p.w) + size_t(x)] = row[cx] & 0xFFFFFF;
    }
  }
  return p;
}

bool ReadDcPixels(Dc& dc, const RECT& devRect, Pixels* out) {
  if (!dc.canvas || !dc.canvas->raster) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // A DIB-backed bitmap goes through PullDib before its canvas is read, the same step Transfer
  // takes before editing one.
  if (dc.st.bitmap && dc.st.bitmap->IsDib()) PullDib(*dc.st.bitmap);
  RECT r{devRect.left + dc.origin.x, devRect.top + dc.origin.y, devRect.right + dc.origin.x,
         devRect.bottom + dc.origin.y};
  *out = ReadCanvas(*dc.canvas, r);
  return true;
}

namespace {

// The high nibble holds the results for P = 1 and the low nibble those for P = 0; if they agree,
// the pattern cannot matter. 0xCC has equal nibbles and ignores it, 0xF0 does not.
bool UsesP(uint8_t c) { return ((c >> 4) & 0x0F) != (c & 0x0F); }
// Same idea with the S = 1 results shifted onto the S = 0 ones: 0xF0 gives 0x30 on both sides and
// so needs no source.
bool UsesS(uint8_t c) { return ((c >> 2) & 0x33) != (c & 0x33); }
bool UsesD(uint8_t c) { return ((c >> 1) & 0x55) != (c & 0x55); }

// Which source columns (or rows) each destination column (or row) takes.
struct Span {
  int from, to;  // [from, to) in the source
};
// Each destination index k starts at floor(k * sn / dn). Stretching 2 to 4 takes columns 0, 0, 1,
// 1, or 1, 1, 0, 0 when flipped. Combining 5 into 2 yields [0, 2) and [2, 5), so no source column
// is lost.
std::vector<Span> Spans(int dn, int sn, bool flip, bool combine) {
  std::vector<Span> v(size_t(std::max(dn, 0)));
  for (int i = 0; i < dn; ++i) {
    int k = flip ? dn - 1 - i : i;
    int a = int(int64_t(k) * sn / dn);
    int b = combine ? std::max(a + 1, int(int64_t(k + 1) * sn / dn)) : a + 1;
    v[size_t(i)] = Span{a, std::min(b, std::max(sn, a + 1))};
  }
  return v;
}

uint32_t Sample(const Pixels& s, int sx, int sy, const Span& xs, const Span& ys, int mode) {
  auto at = [&](int x, int y) -> uint32_t {
    x += sx;
    y += sy;
    // A source rectangle reaching past the buffer reads as 0 there instead of failing.
    return x >= 0 && y >= 0 && x < s.w && y < s.h ? s.At(x, y) : 0;
  };
  // COLORONCOLOR always ends here, since Transfer then builds spans of one pixel; the loops below
  // serve the combining modes.
  if (xs.to - xs.from == 1 && ys.to - ys.from == 1) return at(xs.from, ys.from);
  // Each start value is neutral for its operation: all ones for AND, zero for OR. Red 0xFF0000
  // with green 0x00FF00 gives 0 in BLACKONWHITE and 0xFFFF00 in WHITEONBLACK.
  uint32_t acc = mode == BLACKONWHITE ? 0xFFFFFF : 0;
  uint32_t r = 0, g = 0, b = 0, n = 0;
  for (int y = ys.from; y < ys.to; ++y)
    for (int x = xs.from; x < xs.to; ++x) {
      uint32_t v = at(x, y);
      if (mode == BLACKONWHITE)
        acc &= v;
      else if (mode == WHITEONBLACK)
        acc |= v;
      else {
        r += (v >> 16) & 0xFF, g += (v >> 8) & 0xFF, b += v & 0xFF;
        ++n;
      }
    }
  if (mode == HALFTONE && n) return ((r / n) << 16) | ((g / n) << 8) | (b / n);
  return acc;
}

}  // namespace

// Positions are device coordinates without the context's origin, which is added here for raster
// canvases. src may be null only if the operation ignores the source. An empty extent or a null
// brush draws nothing and still counts as success.
bool Transfer(Dc& dst, int dx, int dy, int dw, int dh, const Pixels* src, int sx, int sy, int sw, int sh, DWORD rop,
              int stretchMode) {
  const uint8_t code = uint8_t(rop >> 16);
  if (!dst.canvas) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (UsesS(code) && !src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Without a source, the extents are matched so that the zeros callers pass do not trip the empty
  // check below and no scaling or mirroring arises.
  if (!UsesS(code)) {
    sw = dw;
    sh = dh;
  }
  // The signs must be compared before the next lines remove them. Two negative extents on one axis
  // cancel out.
  bool flipX = (dw < 0) != (sw < 0), flipY = (dh < 0) != (sh < 0);
  // The edges stay where they were: dx 10 with dw -4 becomes dx 6 with dw 4.
  if (dw < 0) dx += dw, dw = -dw;
  if (dh < 0) dy += dh, dh = -dh;
  if (sw < 0) sx += sw, sw = -sw;
  if (sh < 0) sy += sh, sh = -sh;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return true;
  // The pattern: the selected brush; a hatch takes the background colour between its lines.
  const Brush* brush = dst.st.brush.get();
  if (UsesP(code) && (!brush || brush->style == BS_NULL)) return true;
  uint32_t solid = brush ? DevicePixel(dst, brush->color) : 0;
  uint32_t bk = DevicePixel(dst, dst.st.bk);
  // The tile belongs to this call and is destroyed at the end. Without one, the pattern is the
  // brush's solid colour.
  cairo_surface_t* tile = UsesP(code) && brush ? BrushTile(dst, *brush) : nullptr;
  const uint8_t* td = tile ? cairo_image_surface_get_data(tile) : nullptr;
  int tw = tile ? cairo_image_surface_get_width(tile) : 1, th = tile ? cairo_image_surface_get_height(tile) : 1;
  int ts = tile ? cairo_image_surface_get_stride(tile) : 0;
  auto pattern = [&](int devX, int devY) -> uint32_t {
    if (!td) return solid;
    // The remainder of a negative number is negative in C++, so the tile size is added and reduced
    // again: -3 with a width of 8 gives 5.
    int x = ((devX - dst.st.brushOrg.x) % tw + tw) % tw, y = ((devY - dst.st.brushOrg.y) % th + th) % th;
    uint32_t p = reinterpret_cast<const uint32_t*>(td + size_t(y) * size_t(ts))[x];
    return (p >> 24) ? p & 0xFFFFFF : bk;
  };
  const bool combine = stretchMode != COLORONCOLOR;
  // Pixels are combined only along an axis that shrinks; an axis that grows repeats single pixels
  // in every mode.
  std::vector<Span> xs = Spans(dw, sw, flipX, combine && sw > dw), ys = Spans(dh, sh, flipY, combine && sh > dh);
  const bool mono = dst.canvas->mono;
  auto source = [&](int i, int j) -> uint32_t {
    if (!src) return 0;
    uint32_t v = Sample(*src, sx, sy, xs[size_t(i)], ys[size_t(j)], stretchMode);
    return mono ? MonoOf(v) : v;
  };

  Canvas& c = *dst.canvas;
  if (c.raster) {
    if (dst.st.bitmap && dst.st.bitmap->IsDib()) PullDib(*dst.st.bitmap);
    c.Flush();
    RECT box{dx + dst.origin.x, dy + dst.origin.y, dx + dw + dst.origin.x, dy + dh + dst.origin.y};
    // ClipRects stays within the canvas, so the row writes below need no bounds check.
    for (const RECT& clip : ClipRects(dst)) {
      RECT r = Intersect(clip, box);
      for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = c.Row(y);
        // Indexes count from the unclipped box, so cutting off its left or top part does not shift
        // the image.
        int j = y - box.top;
        for (int x = r.left; x < r.right; ++x) {
          int i = x - box.left;
          uint32_t p = UsesP(code) ? pattern(x - dst.origin.x, y - dst.origin.y) : 0;
          row[x] = 0xFF000000u | Rop3(code, p, source(i, j), row[x]);
        }
      }
    }
    c.MarkDirty();
    // The changed canvas is handed on to the DIB only after the last pixel is written.
    if (dst.st.bitmap && dst.st.bitmap->IsDib()) PushDib(*dst.st.bitmap);
  } else {
    // A page cannot be read back: the destination counts as the white paper.
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, dw, dh);
    cairo_surface_flush(img);
    for (int j = 0; j < dh; ++j) {
      auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img) +
                                              size_t(j) * size_t(cairo_image_surface_get_stride(img)));
      for (int i = 0; i < dw; ++i) {
        uint32_t p = UsesP(code) ? pattern(dx + i, dy + j) : 0;
        // An operation that inverts the destination therefore leaves black on a page, as it
        // inverts white.
        row[i] = Rop3(code, p, source(i, j), UsesD(code) ? 0xFFFFFF : 0);
      }
    }
    cairo_surface_mark_dirty(img);
    cairo_t* cr = BeginDraw(dst);
    cairo_set_source_surface(cr, img, dx, dy);
    // Nearest sampling keeps the computed pixels from being blended with their neighbours when
    // cairo places the image.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_fill(cr);
    EndDraw(dst, cr);
    cairo_surface_destroy(img);
  }
  if (tile) cairo_surface_destroy(tile);
  return true;
}

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

namespace {

// Source pixels in the destination's kind (colour or monochrome).
void ConvertForDest(Pixels& p, const Dc& src, const Dc& dst) {
  const bool dstMono = dst.canvas && dst.canvas->mono;
  if (p.mono && !dstMono) {
    uint32_t fg = DevicePixel(dst, dst.st.text), bg = DevicePixel(dst, dst.st.bk);
    for (uint32_t& v : p.px) v = v ? bg : fg;
  } else if (!p.mono && dstMono) {
    // The match is exact, so this has to happen before Transfer scales: averaged pixels would no
    // longer equal the background colour.
    uint32_t key = PixelOf(ResolveColor(src, src.st.bk));
    for (uint32_t& v : p.px) v = (v & 0xFFFFFF) == key ? 0xFFFFFF : 0;
  }
  p.mono = dstMono;
}

// A box in device units whose w and h may be negative, meaning it extends left or up from x, y.
struct DevBox {
  int x, y, w, h;
};
// Both corners are mapped rather than the size, so adjoining boxes still meet after rounding. At
// scale 1.5, x 1 to 2 becomes 2 to 3 and x 2 to 3 becomes 3 to 5. An inverted axis shows up as a
// negative extent.
DevBox DeviceBox(const Dc& dc, int x, int y, int w, int h) {
  Xform xf = DeviceXform(dc);
  POINT a = xf.Apply(x, y), b = xf.Apply(x + w, y + h);
  return DevBox{a.x, a.y, b.x - a.x, b.y - a.y};
}

BOOL Blit(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs, DWORD rop, bool stretch) {
  GDI_LOCK;
  auto dst = GetDc(hdest);
  if (!dst) return FALSE;
  const uint8_t code = uint8_t(rop >> 16);
  DevBox d = DeviceBox(*dst, x, y, w, h);
  // The source handle is not even looked up for such operations, which lets PatBlt pass null.
  if (!UsesS(code))
    return Transfer(*dst, d.x, d.y, d.w, d.h, nullptr, 0, 0, 0, 0, rop, dst->st.stretchMode) ? TRUE : FALSE;
  auto src = GetDc(hsrc);
  if (!src) return FALSE;
  DevBox s = DeviceBox(*src, xs, ys, stretch ? ws : w, stretch ? hs : h);
  // Without stretching, the source supplies only its mapped corner; taking the destination's
  // device size makes the copy one to one even if the two contexts scale differently.
  if (!stretch) {
    s.w = d.w;
    s.h = d.h;
  }
  // A width of -4 from x 10 reads columns 6 to 9. Transfer is then given sx 4 and sw -4, which it
  // turns into 0 and 4 while noting the mirroring.
  RECT sr{std::min(s.x, s.x + s.w), std::min(s.y, s.y + s.h), std::max(s.x, s.x + s.w), std::max(s.y, s.y + s.h)};
  Pixels px;
  // The source is copied out completely before anything is written, so overlapping areas of one
  // canvas need no special copy order.
  if (!ReadDcPixels(*src, sr, &px)) return FALSE;
  ConvertForDest(px, *src, *dst);
  // The pixels read are the normalised rectangle; a negative extent only mirrors.
  return Transfer(*dst, d.x, d.y, d.w, d.h, &px, s.w < 0 ? -s.w : 0, s.h < 0 ? -s.h : 0, s.w, s.h, rop,
                  stretch ? dst->st.stretchMode : COLORONCOLOR)
             ? TRUE
             : FALSE;
}

// Decoded DIB pixels ready for a device.
bool DibPixels(const Dc& dc, const BITMAPINFO* info, const void* bits, UINT usage, UINT start, UINT lines, DibFormat* f,
               Pixels* out) {
  if (!bits || !ReadDibFormat(info, usage, f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *out = DecodeDib(&dc, info, *f, bits, usage, start, lines);
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
  return Blit(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop, false);
}

BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                       int srcHeight, DWORD rop) {
  return Blit(dest, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop, true);
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  // There is no source to read, so an operation depending on one is refused before any lookup.
  if (UsesS(uint8_t(rop >> 16))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Blit(hdc, x, y, width, height, nullptr, 0, 0, 0, 0, rop, false);
}

// Returns the number of source rows, or 0 on failure. In a bottom-up image 100 rows high, ySrc 10
// with srcHeight 20 selects rows 70 to 89 from the top.
int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                         int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return 0;
  DibFormat f;
  Pixels px;
  if (!DibPixels(*dc, info, bits, usage, 0, 0x7FFFFFFF, &f, &px)) return 0;
  // Source y counts from the bottom row of a bottom-up DIB.
  int top = f.topDown ? ySrc : f.height - ySrc - srcHeight;
  DevBox d = DeviceBox(*dc, xDest, yDest, destWidth, destHeight);
  if (!Transfer(*dc, d.x, d.y, d.w, d.h, &px, xSrc, top, srcWidth, srcHeight, rop, dc->st.stretchMode)) return 0;
  return std::abs(srcHeight);
}

// The bits may hold only a band of the image. The result is the number of rows in that band, even
// if none of them falls inside the requested rectangle.
int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                             UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return 0;
  DibFormat f;
  Pixels px;
  if (!DibPixels(*dc, info, bits, usage, startScan, lines, &f, &px)) return 0;
  // This also keeps the subtraction in the next line from wrapping around.
  if (startScan >= UINT(f.height)) return 0;
  lines = std::min<UINT>(lines, UINT(f.height) - startScan);
  int w = int(std::min<DWORD>(width, 0x7FFF)), h = int(std::min<DWORD>(height, 0x7FFF));
  // The source rectangle and the band of rows the bits hold, both as top-down rows.
  int top = f.topDown ? ySrc : f.height - ySrc - h;
  // A bottom-up image of 100 rows with startScan 20 and 10 lines holds rows 70 to 79 from the top.
  int bandTop = f.topDown ? int(startScan) : f.height - int(startScan + lines);
  int bandBottom = bandTop + int(lines);
  int from = std::max(top, bandTop), to = std::min(top + h, bandBottom);
  if (from >= to || w <= 0) return int(lines);
  // The destination moves down by the rows missing above the band, so bands sent in separate calls
  // land in their proper places.
  DevBox d = DeviceBox(*dc, xDest, yDest + (from - top), w, to - from);
  if (!Transfer(*dc, d.x, d.y, d.w, d.h, &px, xSrc, from, w, to - from, SRCCOPY, COLORONCOLOR)) return 0;
  return int(lines);
}

}  // extern "C"
