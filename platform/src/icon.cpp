// Icons and cursors: decoding .ico / .cur images from resources, the handle table, the drawn
// system icons and cursors, and drawing through the AND mask and the XOR image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "cairo_calls.h"
#include "gdi_internal.h"
#include "icon_internal.h"
#include "qvwin/error.h"
#include "qvwin/resource.h"
#include "qvwin/window.h"

namespace qvp::icon {
namespace {

// Turns .ico and .cur bytes, a program's own bitmaps or a built-in shape into an Image, and keeps
// it in one table where handles are looked up for drawing. DecodeIconFile picks a directory entry,
// decodes it as PNG or DIB and scales it; NewIcon stores the result under a fresh number. System
// shapes go another way: SystemHandle stores an entry without a picture and the first Find paints
// it. The table, the number counter and the system handles share g_mu, which is not recursive, so
// code running under it must not call Find or Insert.
constexpr int kSystemSize = 32;
// Largest side taken from a PNG, a DIB or LoadIconImage's arguments. At this bound the int
// products in Scaled, such as x * in.w, stay near a million, far from overflow.
constexpr int kMaxSide = 1024;

// Reads byte by byte, so the pointer needs no alignment and the host's byte order does not matter.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The upper two bytes are widened to unsigned first: a byte of 128 or more shifted left by 24 as
// an int would reach the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// ---- Decoding ----

struct PngRead {
  // A reading position in bytes owned by the caller; ReadPng moves `p` on and lowers `left` by the
  // same amount, so together they mark the same end.
  const uint8_t* p;
  size_t left;
};

// Cairo's read callback must deliver exactly `length` bytes or fail. A truncated PNG therefore
// ends in a surface with an error status, which DecodePng checks.
cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PngRead*>(closure);
  if (length > r->left) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->p, length);
  r->p += length;
  r->left -= length;
  return CAIRO_STATUS_SUCCESS;
}

// Colour and mask from premultiplied ARGB32 rows: pixels less than half opaque are transparent.
void FromArgb(const uint8_t* rows, int stride, int w, int h, Image* out) {
  out->w = w;
  out->h = h;
  out->color.assign(size_t(w) * size_t(h), 0);
  out->mask.assign(size_t(w) * size_t(h), 1);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(rows + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x) {
      uint32_t px = row[x];
      uint32_t a = px >> 24;
      // Skipped pixels keep the colour 0 and mask 1 assigned above, so drawing leaves the
      // background unchanged there. This also keeps the division by `a` below away from zero.
      if (a < 128) continue;
      // Undoes the premultiplication with rounding: c = 100 at a = 200 gives (25500 + 100) / 200 =
      // 128. The cap holds a channel to 8 bits if it exceeds its alpha.
      auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
      size_t i = size_t(y) * size_t(w) + size_t(x);
      out->color[i] = (un((px >> 16) & 0xFF) << 16) | (un((px >> 8) & 0xFF) << 8) | un(px & 0xFF);
      out->mask[i] = 0;
    }
  }
}

// Decodes through a cairo surface and copies the pixels out before the surface goes. On failure
// `out` is left untouched; the surface is destroyed either way, since cairo returns an error
// object rather than null.
[[nodiscard]] bool DecodePng(const uint8_t* p, size_t n, Image* out) {
  PngRead r{p, n};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &r);
  bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    ok = w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide;
    if (ok) FromArgb(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), w, h, out);
  }
  cairo_surface_destroy(s);
  return ok;
}

// A device-independent image of twice the picture's height: the XOR image, then the AND mask.
[[nodiscard]] bool DecodeDibImage(const uint8_t* p, size_t n, Image* out) {
  if (n < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER bh;
  std::memcpy(&bh, p, sizeof bh);
  // 124 bytes is the size of the largest standard header, BITMAPV5HEADER. The stored height counts
  // both images, so it must be positive and even: 64 stands for a picture 32 rows high.
  if (bh.biSize < sizeof bh || bh.biSize > 124 || bh.biSize > n || bh.biHeight <= 0 || (bh.biHeight & 1) || bh.biWidth > kMaxSide ||
      bh.biHeight > 2 * kMaxSide)
    return false;
  int w = bh.biWidth, h = bh.biHeight / 2;
  // The XOR image alone is an ordinary DIB of the picture's height. The copy has room for the
  // largest header, masks and colour table, so reading them never passes its end; whether
  // the bytes really hold them is checked against `n` below.
  std::vector<uint8_t> info(bh.biSize + 3 * 4 + 256 * 4, 0);
  // Whichever is shorter limits the copy; the rest of `info` stays zero when the input ends early.
  std::memcpy(info.data(), p, std::min<size_t>(n, info.size()));
  auto* ih = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  // ReadDibFormat and DecodeDib must see the picture's own height, or they would take the AND
  // mask's rows for colour rows.
  ih->biHeight = h;
  ih->biSizeImage = 0;
  gdi::DibFormat f;
  if (!gdi::ReadDibFormat(reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &f)) return false;
  size_t xorBytes = f.stride * size_t(h);
  // AND rows hold one bit per pixel and are padded to four bytes: a width of 32 takes 4 bytes, a
  // width of 48 takes (79 / 32) * 4 = 8.
  size_t andStride = ((size_t(w) + 31) / 32) * 4;
  // The header is compared first so that n - f.headerSize cannot wrap around. Passing both tests
  // also makes the subtraction for `hasAnd` valid.
  if (f.headerSize > n || xorBytes > n - f.headerSize) return false;
  const uint8_t* bits = p + f.headerSize;
  gdi::Pixels px = gdi::DecodeDib(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), f, bits, DIB_RGB_COLORS,
                                  0, UINT(h));
  out->w = w;
  out->h = h;
  out->color = std::move(px.px);
  out->mask.assign(size_t(w) * size_t(h), 0);
  bool hasAnd = andStride * size_t(h) <= n - f.headerSize - xorBytes;
  bool alpha = false;
  if (f.bpp == 32) {
    // One nonzero fourth byte is enough to treat the image as having alpha. If all are zero the
    // channel carries nothing, and the AND mask decides instead.
    for (size_t i = 0; i < xorBytes / 4 && !alpha; ++i) alpha = bits[i * 4 + 3] != 0;
  }
  // Without alpha the AND mask is the only source of transparency, so it must be there in full.
  // With alpha a missing mask is accepted, because the loop below never reads it.
  if (!hasAnd && !alpha) return false;
  for (int row = 0; row < h; ++row) {
    int y = h - 1 - row;  // bottom-up rows
    for (int x = 0; x < w; ++x) {
      size_t i = size_t(y) * size_t(w) + size_t(x);
      bool clear;
      if (alpha) {
        // Same half-opaque limit as FromArgb. `bits` is still in file order, so it is indexed by
        // `row`, while the output uses the flipped `y`.
        clear = bits[size_t(row) * f.stride + size_t(x) * 4 + 3] < 128;
        // A colour left under a set mask bit would be XORed onto the background. In the AND-mask
        // branch such colours are kept, since there they are a deliberate part of the format.
        if (clear) out->color[i] = 0;
      } else {
        const uint8_t* m = bits + xorBytes + size_t(row) * andStride;
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
        clear = (m[x >> 3] >> (7 - (x & 7))) & 1;
      }
      out->mask[i] = clear ? 1 : 0;
    }
  }
  return true;
}

// Nearest-pixel scaling without blending, so the mask stays strictly 0 or 1 and colour and mask
// are taken from the same source pixel. `cx` and `cy` must be positive.
Image Scaled(const Image& in, int cx, int cy) {
  if (cx == in.w && cy == in.h) return in;
  Image out;
  out.w = cx;
  out.h = cy;
  out.isIcon = in.isIcon;
  // The hot spot moves with the picture: 16 in a 32-wide image becomes 16 * 16 / 32 = 8 at width
  // 16.
  out.hot = {LONG(in.hot.x * cx / std::max(1, in.w)), LONG(in.hot.y * cy / std::max(1, in.h))};
  out.color.resize(size_t(cx) * size_t(cy));
  out.mask.resize(size_t(cx) * size_t(cy));
  for (int y = 0; y < cy; ++y) {
    int sy = y * in.h / cy;
    for (int x = 0; x < cx; ++x) {
      // x is below cx, so the quotient stays below in.w: going from 48 to 32 wide, the last column
      // 31 reads 31 * 48 / 32 = 46.
      size_t s = size_t(sy) * size_t(in.w) + size_t(x * in.w / cx);
      out.color[size_t(y) * size_t(cx) + size_t(x)] = in.color[s];
      out.mask[size_t(y) * size_t(cx) + size_t(x)] = in.mask[s];
    }
  }
  return out;
}

// ---- Handle table ----

struct Entry {
  // Pictures are const once stored, so several handles and a drawing in progress can hold the same
  // one.
  std::shared_ptr<const Image> img;
  // Set for system shapes: DestroyIcon then succeeds without removing the entry, and
  // IconObjectCount leaves it out.
  bool shared = false;
  int system = -1;  // a system shape, painted when first used (img null until then)
};

std::shared_ptr<const Image> PaintSystem(size_t shape);

std::mutex g_mu;
// Advanced by 4 under g_mu for each new entry and never lowered, so a destroyed handle's number is
// not given to a later icon.
uintptr_t g_next = 0x51000;
// Allocated once and never deleted, so handles can still be looked up while other static objects
// are being destroyed at exit.
std::unordered_map<uintptr_t, Entry>& IconTable() {
  static auto* t = new std::unordered_map<uintptr_t, Entry>;
  return *t;
}

HICON Insert(std::shared_ptr<const Image> img, bool shared) {
  std::lock_guard g(g_mu);
  g_next += 4;
  IconTable()[g_next] = {std::move(img), shared};
  return reinterpret_cast<HICON>(g_next);
}

// Returns a counted reference, so the picture outlives a DestroyIcon on another thread while the
// caller is still using it. An unknown handle gives null with the last error set.
std::shared_ptr<const Image> Find(HICON h) {
  std::lock_guard g(g_mu);
  auto it = IconTable().find(reinterpret_cast<uintptr_t>(h));
  if (it == IconTable().end()) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return nullptr;
  }
  // PaintSystem runs with g_mu held, so two threads cannot both paint the same shape, and the
  // result is kept for later lookups.
  if (!it->second.img && it->second.system >= 0) it->second.img = PaintSystem(size_t(it->second.system));
  return it->second.img;
}

// ---- System icons and cursors, drawn once ----

using Painter = void (*)(cairo_t*);

// Takes x, y pairs and leaves a closed path for the caller to paint. At least one pair is needed,
// as the first is read unconditionally.
void Poly(cairo_t* cr, std::initializer_list<double> xy) {
  auto it = xy.begin();
  cairo_move_to(cr, it[0], it[1]);
  for (size_t i = 2; i + 1 < xy.size(); i += 2) cairo_line_to(cr, it[i], it[i + 1]);
  cairo_close_path(cr);
}

// Fills the current path, then outlines it in black; the fill must preserve the path for the
// stroke to have one. Black stays the source colour afterwards, and PaintExclamation draws its
// mark with it.
void FillStroke(cairo_t* cr, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void Disc(cairo_t* cr, double r, double g, double b) {
  cairo_arc(cr, 16, 16, 14, 0, 2 * M_PI);
  FillStroke(cr, r, g, b);
  // Leaves white as the source for the mark that the caller draws on the disc.
  cairo_set_source_rgb(cr, 1, 1, 1);
}

void Box(cairo_t* cr, double x, double y, double w, double h) {
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Rotates about the centre (16, 16) of the 32-pixel picture. The rotation is not undone, so
// whatever is painted next is turned as well. As y points down, a positive angle turns clockwise.
void DoubleArrow(cairo_t* cr, double angle) {
  cairo_translate(cr, 16, 16);
  cairo_rotate(cr, angle);
  cairo_translate(cr, -16, -16);
  Poly(cr, {2, 16, 8, 10, 8, 14, 24, 14, 24, 10, 30, 16, 24, 22, 24, 18, 8, 18, 8, 22});
  FillStroke(cr, 1, 1, 1);
}

void PaintApplication(cairo_t* cr) {
  cairo_rectangle(cr, 2.5, 4.5, 27, 23);
  FillStroke(cr, 1, 1, 1);
  cairo_set_source_rgb(cr, 0, 0, 0.5);
  Box(cr, 3, 5, 26, 5);
}
void PaintHand(cairo_t* cr) {
  Disc(cr, 0.85, 0, 0);
  cairo_set_line_width(cr, 3);
  cairo_move_to(cr, 10, 10);
  cairo_line_to(cr, 22, 22);
  cairo_move_to(cr, 22, 10);
  cairo_line_to(cr, 10, 22);
  cairo_stroke(cr);
}
void PaintQuestion(cairo_t* cr) {
  Disc(cr, 0, 0, 0.75);
  cairo_set_line_width(cr, 3);
  // The end angle is smaller than the start, so cairo adds a full turn: the arc runs from the left
  // over the top to the bottom at (16, 17), and the line goes on from there.
  cairo_arc(cr, 16, 12, 5, M_PI, M_PI / 2);
  cairo_line_to(cr, 16, 20);
  cairo_stroke(cr);
  Box(cr, 15, 23, 3, 3);
}
void PaintExclamation(cairo_t* cr) {
  Poly(cr, {16, 2, 30, 29, 2, 29});
  FillStroke(cr, 1, 0.85, 0);
  Box(cr, 15, 10, 3, 11);
  Box(cr, 15, 23, 3, 3);
}
void PaintAsterisk(cairo_t* cr) {
  Disc(cr, 0, 0, 0.75);
  Box(cr, 15, 7, 3, 3);
  Box(cr, 15, 12, 3, 12);
}
void PaintWinLogo(cairo_t* cr) {
  const double c[4][3] = {{0.9, 0, 0}, {0, 0.7, 0}, {0, 0, 0.9}, {0.9, 0.8, 0}};
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgb(cr, c[i][0], c[i][1], c[i][2]);
    // i % 2 gives the column and i / 2 the row: i = 3 lands at (17, 17), leaving a gap of two
    // pixels between the squares.
    Box(cr, 3 + (i % 2) * 14, 3 + (i / 2) * 14, 12, 12);
  }
}
void PaintArrow(cairo_t* cr) {
  Poly(cr, {0.5, 0.5, 0.5, 16.5, 4.5, 12.5, 7.5, 19.5, 9.5, 18.5, 6.5, 11.5, 11.5, 11.5});
  FillStroke(cr, 1, 1, 1);
}
void PaintIBeam(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Box(cr, 12, 4, 9, 1);
  Box(cr, 16, 4, 1, 24);
  Box(cr, 12, 27, 9, 1);
}
void PaintWait(cairo_t* cr) {
  Poly(cr, {8.5, 2.5, 24.5, 2.5, 24.5, 6.5, 17.5, 16, 24.5, 25.5, 24.5, 29.5, 8.5, 29.5, 8.5, 25.5, 15.5, 16, 8.5, 6.5});
  FillStroke(cr, 1, 1, 1);
}
void PaintCross(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Box(cr, 16, 4, 1, 25);
  Box(cr, 4, 16, 25, 1);
}
void PaintUpArrow(cairo_t* cr) {
  Poly(cr, {16, 0.5, 24.5, 10.5, 19.5, 10.5, 19.5, 30.5, 13.5, 30.5, 13.5, 10.5, 8.5, 10.5});
  FillStroke(cr, 1, 1, 1);
}
void PaintSizeAll(cairo_t* cr) {
  // The order matters: this call turns by 0 and leaves the matrix as it was, so the next one gives
  // an exact quarter turn.
  DoubleArrow(cr, 0);
  DoubleArrow(cr, M_PI / 2);
}
void PaintSizeNwse(cairo_t* cr) { DoubleArrow(cr, M_PI / 4); }
void PaintSizeNesw(cairo_t* cr) { DoubleArrow(cr, -M_PI / 4); }
void PaintSizeWe(cairo_t* cr) { DoubleArrow(cr, 0); }
void PaintSizeNs(cairo_t* cr) { DoubleArrow(cr, M_PI / 2); }
void PaintNo(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0.85, 0, 0);
  cairo_set_line_width(cr, 4);
  cairo_arc(cr, 16, 16, 12, 0, 2 * M_PI);
  // Starts a new subpath; without it a line would join the end of the circle to the bar.
  cairo_move_to(cr, 8, 8);
  cairo_line_to(cr, 24, 24);
  cairo_stroke(cr);
}
void PaintHandCursor(cairo_t* cr) {
  Poly(cr, {12.5, 0.5, 16.5, 0.5, 16.5, 12.5, 26.5, 14.5, 26.5, 26.5, 22.5, 30.5, 10.5, 30.5, 4.5, 20.5, 6.5, 18.5,
            12.5, 22.5});
  FillStroke(cr, 1, 1, 1);
}
void PaintIconCursor(cairo_t* cr) {
  cairo_rectangle(cr, 8.5, 8.5, 15, 15);
  FillStroke(cr, 1, 1, 1);
}

struct SystemShape {
  // Not unique alone: icons and cursors reuse the same ids, so a lookup must match `icon` too.
  WORD id;
  bool icon;
  Painter paint;
  POINT hot;
};

const SystemShape kShapes[] = {
    {32512, true, PaintApplication, {16, 16}}, {32513, true, PaintHand, {16, 16}},
    {32514, true, PaintQuestion, {16, 16}},    {32515, true, PaintExclamation, {16, 16}},
    {32516, true, PaintAsterisk, {16, 16}},    {32517, true, PaintWinLogo, {16, 16}},
    {32512, false, PaintArrow, {0, 0}},        {32513, false, PaintIBeam, {16, 16}},
    {32514, false, PaintWait, {16, 16}},       {32515, false, PaintCross, {16, 16}},
    {32516, false, PaintUpArrow, {16, 0}},     {32640, false, PaintSizeAll, {16, 16}},
    {32641, false, PaintIconCursor, {16, 16}}, {32642, false, PaintSizeNwse, {16, 16}},
    {32643, false, PaintSizeNesw, {16, 16}},   {32644, false, PaintSizeWe, {16, 16}},
    {32645, false, PaintSizeNs, {16, 16}},     {32646, false, PaintSizeAll, {16, 16}},
    {32648, false, PaintNo, {16, 16}},         {32649, false, PaintHandCursor, {14, 0}},
    {32650, false, PaintArrow, {0, 0}},        {32651, false, PaintArrow, {0, 0}},
};

// Runs parallel to kShapes and is guarded by g_mu. A slot is null until its shape is first asked
// for, then holds the same handle from then on.
HICON g_system[std::size(kShapes)] = {};

// Painted on first use rather than at loading: the window classes a program registers at start
// load them, and a program that shows nothing never paints one.
std::shared_ptr<const Image> PaintSystem(size_t shape) {
  const SystemShape& s = kShapes[shape];
  auto img = std::make_shared<Image>();
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSystemSize, kSystemSize);
  if (cairo_surface_status(surf) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(surf);
    // Without antialiasing the edges have no half-covered pixels, which FromArgb would otherwise
    // have to force to opaque or clear.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // A new cairo image surface starts fully transparent, so whatever the painter leaves alone
    // becomes mask 1.
    s.paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surf);
    FromArgb(cairo_image_surface_get_data(surf), cairo_image_surface_get_stride(surf), kSystemSize, kSystemSize,
             img.get());
  } else {
    // Nothing could be painted: a clear picture of the size.
    img->w = img->h = kSystemSize;
    img->color.assign(size_t(kSystemSize) * kSystemSize, 0);
    img->mask.assign(size_t(kSystemSize) * kSystemSize, 1);
  }
  cairo_surface_destroy(surf);
  img->isIcon = s.icon;
  img->hot = s.hot;
  return img;
}

// Finds the shape by numeric id and kind, creating its table entry on the first request. Repeated
// loads return the same handle. String names and unknown ids fail with a last error.
HICON SystemHandle(LPCSTR name, bool icon) {
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  WORD id = LOWORD(reinterpret_cast<uintptr_t>(name));
  for (size_t i = 0; i < std::size(kShapes); ++i) {
    const SystemShape& s = kShapes[i];
    if (s.id != id || s.icon != icon) continue;
    std::lock_guard g(g_mu);
    if (!g_system[i]) {
      g_next += 4;
      // No picture yet: the index `i` tells Find which shape to paint once the handle is used.
      IconTable()[g_next] = {nullptr, true, int(i)};
      g_system[i] = reinterpret_cast<HICON>(g_next);
    }
    return g_system[i];
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

// ---- Bitmaps of GetIconInfo and CreateIconIndirect ----

// Top-down 32-bit pixels of a bitmap (0x00RRGGBB), through GetDIBits.
[[nodiscard]] bool ReadBitmap(HBITMAP bm, int* w, int* h, std::vector<uint32_t>* px) {
  BITMAP info{};
  if (!bm || !GetObjectA(bm, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return false;
  *w = info.bmWidth;
  *h = info.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = *w;
  // A negative height asks for top-down rows, the order Image uses.
  bi.bmiHeader.biHeight = -*h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  px->assign(size_t(*w) * size_t(*h), 0);
  HDC dc = CreateCompatibleDC(nullptr);
  int lines = GetDIBits(dc, bm, 0, UINT(*h), px->data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  // The fourth byte is not part of the colour; clearing it keeps the 0x00RRGGBB form.
  for (uint32_t& p : *px) p &= 0xFFFFFF;
  return lines == *h;
}

// Creates a bitmap that the caller owns. `px` must hold w * h pixels, top row first; for a
// monochrome bitmap SetDIBits reduces them to one bit each.
HBITMAP MakeBitmap(int w, int h, bool mono, const std::vector<uint32_t>& px) {
  HBITMAP bm = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateBitmap(w, h, 1, 32, nullptr);
  if (!bm) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  SetDIBits(dc, bm, 0, UINT(h), px.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  return bm;
}

// Blits 32-bit pixels stretched onto a DC rectangle with a raster operation.
void Blit(HDC dc, int x, int y, int cx, int cy, int w, int h, const std::vector<uint32_t>& px, DWORD rop) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  StretchDIBits(dc, x, y, cx, cy, 0, 0, w, h, px.data(), &bi, DIB_RGB_COLORS, rop);
}

}  // namespace

bool DecodeIconFile(std::string_view bytes, uint16_t type, int cx, int cy, Image* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  if (n < 6 || Le16(p) != 0 || Le16(p + 2) != type) return false;
  size_t count = Le16(p + 4);
  // `count` has 16 bits, so 6 + 16 * count cannot overflow. After this test each directory entry
  // can be read without further checks.
  if (count == 0 || 6 + 16 * count > n) return false;
  // The entry whose size is closest to the one asked for; the deeper one among equals.
  size_t best = 0;
  long bestScore = -1;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* e = p + 6 + 16 * k;
    // A side is stored in one byte, where 0 stands for 256.
    int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // Only icons keep a bit depth at this offset; in a cursor entry the same field is the hot
    // spot's y, so depth is left out of the choice.
    int bits = type == 1 ? Le16(e + 6) : 0;
    // Size outweighs depth, as one pixel costs 64 and depth at most 32. Asked for 32 x 32, a 16 x
    // 16 entry at 32 bits scores 32 * 64 = 2048, a 32 x 32 one at 4 bits scores 28, and one at 32
    // bits scores 0 and wins. Without a size, the score grows with k and the first entry wins.
    long score = (cx > 0 && cy > 0) ? (std::abs(w - cx) + std::abs(h - cy)) * 64L + (32 - std::min(bits, 32))
                                    : long(k) * 64L;
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      best = k;
    }
  }
  const uint8_t* e = p + 6 + 16 * best;
  uint32_t size = Le32(e + 8), offset = Le32(e + 12);
  // Testing the offset first keeps n - offset from wrapping. Eight bytes are the least needed for
  // the signature comparison below.
  if (offset > n || size > n - offset || size < 8) return false;
  Image img;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bool ok = std::memcmp(p + offset, kPng, 8) == 0 ? DecodePng(p + offset, size, &img)
                                                  : DecodeDibImage(p + offset, size, &img);
  if (!ok) return false;
  img.isIcon = type == 1;
  // Icons get their centre as hot spot; a cursor's comes from its entry, held inside the picture.
  // It is set in unscaled pixels, because Scaled converts it with the image.
  img.hot = type == 1 ? POINT{img.w / 2, img.h / 2}
                      : POINT{std::min<LONG>(Le16(e + 4), img.w - 1), std::min<LONG>(Le16(e + 6), img.h - 1)};
  *out = (cx > 0 && cy > 0) ? Scaled(img, cx, cy) : std::move(img);
  return true;
}

HICON NewIcon(Image img) { return Insert(std::make_shared<const Image>(std::move(img)), false); }

HANDLE LoadIconImage(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  bool icon = type == IMAGE_ICON;
  // Leaves before the size arguments are read: system shapes are painted at kSystemSize whatever
  // `cx` and `cy` say.
  if (!inst && !(flags & LR_LOADFROMFILE)) return SystemHandle(name, icon);
  if (flags & LR_DEFAULTSIZE) {
    // Without LR_DEFAULTSIZE a zero stays zero, and DecodeIconFile then takes the first image at
    // its own size. It does so even if only one of the two is zero.
    if (!cx) cx = GetSystemMetrics(icon ? SM_CXICON : SM_CXCURSOR);
    if (!cy) cy = GetSystemMetrics(icon ? SM_CYICON : SM_CYCURSOR);
  }
  if (cx < 0 || cy < 0 || cx > kMaxSide || cy > kMaxSide || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string bytes;
  if (flags & LR_LOADFROMFILE) {
    if (!ReadPictureFile(name, &bytes)) return nullptr;
  } else {
    HRSRC r = FindResourceA(inst, name, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR);
    if (!r) return nullptr;
    HGLOBAL g = LoadResource(inst, r);
    const char* data = g ? static_cast<const char*>(LockResource(g)) : nullptr;
    if (!data) return nullptr;
    // The resource is copied and goes through the same decoder as a file, so it must hold the
    // whole image file and not just a directory.
    bytes.assign(data, SizeofResource(inst, r));
  }
  Image img;
  if (!DecodeIconFile(bytes, icon ? 1 : 2, cx, cy, &img)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return NewIcon(std::move(img));
}

}  // namespace qvp::icon

using namespace qvp::icon;

namespace qvp {

size_t IconObjectCount() {
  std::lock_guard g(g_mu);
  size_t n = 0;
  for (const auto& [h, e] : IconTable()) n += !e.shared;
  return n;
}

}  // namespace qvp

extern "C" {

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  return static_cast<HICON>(LoadIconImage(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  return static_cast<HCURSOR>(LoadIconImage(hInstance, lpCursorName, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
}

// Copies the pixels out of the caller's bitmaps, which remain the caller's. With no colour bitmap,
// the mask bitmap carries both halves, one above the other.
HICON WINAPI CreateIconIndirect(PICONINFO ii) {
  if (!ii || !ii->hbmMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int mw = 0, mh = 0;
  std::vector<uint32_t> mask;
  if (!ReadBitmap(ii->hbmMask, &mw, &mh, &mask)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Image img;
  img.isIcon = ii->fIcon != FALSE;
  if (ii->hbmColor) {
    int cw = 0, ch = 0;
    // The widths must agree because mask and colour are later indexed by the same `i`. The mask
    // may be taller; its extra rows are ignored.
    if (!ReadBitmap(ii->hbmColor, &cw, &ch, &img.color) || cw != mw || ch > mh) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    img.w = cw;
    img.h = ch;
  } else {
    // A monochrome icon: the AND half on top, the XOR half below.
    if (mh < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    img.w = mw;
    img.h = mh / 2;
    // For a 32 x 64 mask the picture is 32 x 32, and its XOR half is elements 1024 to 2047.
    img.color.assign(mask.begin() + ptrdiff_t(img.w) * img.h, mask.begin() + 2 * ptrdiff_t(img.w) * img.h);
  }
  img.mask.resize(size_t(img.w) * size_t(img.h));
  for (size_t i = 0; i < img.mask.size(); ++i) img.mask[i] = qvp::gdi::MonoOf(mask[i]) ? 1 : 0;
  // Icons ignore the caller's hot spot and use the centre. The unsigned comparison also brings
  // huge values back to the last pixel.
  img.hot = img.isIcon ? POINT{img.w / 2, img.h / 2}
                       : POINT{LONG(std::min<DWORD>(ii->xHotspot, DWORD(img.w - 1))),
                               LONG(std::min<DWORD>(ii->yHotspot, DWORD(img.h - 1)))};
  return NewIcon(std::move(img));
}

// Hands out two newly made bitmaps that the caller must delete. They are copies, so drawing into
// them does not change the icon.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO ii) {
  auto img = Find(hIcon);
  if (!img) return FALSE;
  if (!ii) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<uint32_t> mask(img->mask.size());
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = img->mask[i] ? 0xFFFFFFu : 0u;
  ii->fIcon = img->isIcon ? TRUE : FALSE;
  ii->xHotspot = DWORD(img->hot.x);
  ii->yHotspot = DWORD(img->hot.y);
  ii->hbmMask = MakeBitmap(img->w, img->h, true, mask);
  ii->hbmColor = MakeBitmap(img->w, img->h, false, img->color);
  return ii->hbmMask && ii->hbmColor;
}

// The new handle refers to the same picture, so no pixels are copied. It is not shared even when
// the source is a system shape, so DestroyIcon really removes it.
HICON WINAPI CopyIcon(HICON hIcon) {
  auto img = Find(hIcon);
  return img ? Insert(img, false) : nullptr;
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
  // Locals are destroyed in reverse order, so this must be declared before the guard.
  std::shared_ptr<const Image> dropped;  // freed outside the lock
  std::lock_guard g(g_mu);
  auto it = IconTable().find(reinterpret_cast<uintptr_t>(hIcon));
  if (it == IconTable().end()) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  // A shared entry must stay, because g_system would go on handing out its number.
  if (!it->second.shared) {
    dropped = std::move(it->second.img);
    IconTable().erase(it);
  }
  return TRUE;
}

BOOL WINAPI DestroyCursor(HCURSOR hCursor) { return DestroyIcon(hCursor); }

BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
  return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH hbr,
                       UINT diFlags) {
  auto img = Find(hIcon);
  if (!img) return FALSE;
  if (!hdc || cxWidth < 0 || cyWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int cx = cxWidth, cy = cyWidth;
  // A zero size means the system's standard size with DI_DEFAULTSIZE, otherwise the picture's own.
  // Each axis is settled separately.
  if (!cx) cx = (diFlags & DI_DEFAULTSIZE) ? GetSystemMetrics(img->isIcon ? SM_CXICON : SM_CXCURSOR) : img->w;
  if (!cy) cy = (diFlags & DI_DEFAULTSIZE) ? GetSystemMetrics(img->isIcon ? SM_CYICON : SM_CYCURSOR) : img->h;
  std::vector<uint32_t> mask(img->mask.size());
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = img->mask[i] ? 0xFFFFFFu : 0u;
  // With a brush the icon is composed on a filled scratch bitmap, then copied in one go.
  HDC target = hdc;
  HDC scratch = nullptr;
  HBITMAP scratchBm = nullptr;
  HGDIOBJ oldBm = nullptr;
  int x = xLeft, y = yTop;
  if (hbr) {
    scratch = CreateCompatibleDC(hdc);
    scratchBm = CreateCompatibleBitmap(hdc, cx, cy);
    oldBm = SelectObject(scratch, scratchBm);
    RECT r{0, 0, cx, cy};
    FillRect(scratch, &r, hbr);
    target = scratch;
    x = y = 0;
  }
  bool maskOn = diFlags & DI_MASK, imageOn = diFlags & DI_IMAGE;
  // The AND must come before the XOR: mask 0 blackens the pixel and the XOR then puts the colour
  // in. Where the mask is white, colour 0 leaves the background and white inverts it.
  if (maskOn) Blit(target, x, y, cx, cy, img->w, img->h, mask, SRCAND);
  // Without the mask step nothing has been blackened, so the colours replace the target instead of
  // being XORed with it.
  if (imageOn) Blit(target, x, y, cx, cy, img->w, img->h, img->color, maskOn ? SRCINVERT : SRCCOPY);
  if (scratch) {
    BitBlt(hdc, xLeft, yTop, cx, cy, scratch, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(scratch, oldBm);
    DeleteObject(scratchBm);
    DeleteDC(scratch);
  }
  return TRUE;
}

}  // extern "C"
