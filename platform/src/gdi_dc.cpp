// Device contexts: creation, device facts, the saved-state stack, coordinate mapping,
// attributes and clipping.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gdi_internal.h"
#include "qvwin/qvpath.h"

namespace qvp::gdi {

// Manages device contexts and the canvases behind them. NewDc gives a context its stock objects
// and registers it, and the exported calls then find it by handle under the GDI lock. DeviceXform
// is rebuilt from the current map mode, origins and extents at each use, so setters have no cached
// mapping to refresh. The program's clip is stored relative to the context's origin and joined
// with the device and window limits only in ClipRects. SaveDC and RestoreDC copy the state whole,
// with extra care for the bitmap, which is tied to one context.
Canvas::~Canvas() {
  // The surface borrows the pixel block without owning it, so it has to go before the block is
  // freed.
  if (surface) cairo_surface_destroy(surface);
  std::free(pixels);
}

// The cairo surface is made on first demand over the existing pixels. Null means there are no
// pixels or creation failed; after a failure the pixels remain and the next call tries again.
cairo_surface_t* Canvas::Surface() {
  if (surface || !pixels) return surface;
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                           CAIRO_FORMAT_RGB24, width, height, Stride());
  // cairo reports failure through an error object, not a null pointer, and that object is released
  // like any other.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  surface = s;
  return s;
}

// Call before touching pixels directly. Until a surface exists cairo has nothing pending, so there
// is nothing to do.
void Canvas::Flush() {
  if (surface) cairo_surface_flush(surface);
}

// Call after writing pixels directly, so cairo drops whatever it remembers of the old contents.
void Canvas::MarkDirty() {
  if (surface) cairo_surface_mark_dirty(surface);
}

// A size below 1 is raised to 1, so a canvas has at least one pixel. Monochrome canvases use the
// same 32-bit pixels and differ only in the flag. The block comes from calloc because the
// destructor uses free.
std::shared_ptr<Canvas> Canvas::NewImage(int width, int height, bool mono) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  // cairo's own limits for images (a side, and the bytes pixman addresses); zeroed pixels as its
  // images start.
  constexpr int kMaxSide = 32767;
  // Both sides are checked before this product is relied on: 32767 * 32767 * 4 is 4294705156,
  // which still fits 32 bits, so a wrapped value cannot pass. The byte limit then rejects it,
  // while 32767 by 16384 is accepted.
  const size_t bytes = size_t(width) * size_t(height) * 4;
  void* px = width <= kMaxSide && height <= kMaxSide && bytes <= size_t(INT_MAX) ? std::calloc(bytes, 1) : nullptr;
  if (!px) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto c = std::make_shared<Canvas>();
  c->pixels = static_cast<uint32_t*>(px);
  c->width = width;
  c->height = height;
  c->mono = mono;
  return c;
}

Dc::~Dc() {
  ReleaseState(st);
  // Clearing the link and the count lets the bitmap be selected into another context later.
  if (st.bitmap) {
    st.bitmap->selectedIn = nullptr;
    --st.bitmap->selected;
  }
  // A print job still open when the context goes away is ended here.
  if (job) EndJob(*this, true);
}

// Objects are selected through SetSelected, not plain assignment, to match the ReleaseState call
// in the destructor. Only memory contexts get a bitmap. The handle is read from the context after
// this returns.
std::shared_ptr<Dc> NewDc(DcKind kind, std::shared_ptr<Canvas> canvas) {
  auto dc = std::make_shared<Dc>();
  dc->dcKind = kind;
  dc->canvas = std::move(canvas);
  SetSelected(dc->st.pen, std::static_pointer_cast<Pen>(Stock(BLACK_PEN)));
  SetSelected(dc->st.brush, std::static_pointer_cast<Brush>(Stock(WHITE_BRUSH)));
  SetSelected(dc->st.font, std::static_pointer_cast<Font>(Stock(SYSTEM_FONT)));
  SetSelected(dc->st.palette, std::static_pointer_cast<Palette>(Stock(DEFAULT_PALETTE)));
  if (kind == DcKind::Memory) SelectBitmapInto(*dc, StockBitmap());
  Insert(dc);
  return dc;
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
POINT Xform::Apply(LONG x, LONG y) const {
  return POINT{LONG(std::lround(x * sx + tx)), LONG(std::lround(y * sy + ty))};
}

// Lengths follow the horizontal scale alone and ignore its sign, so a mirrored axis still gives a
// positive length.
int Xform::Len(int logical) const { return int(std::lround(logical * std::fabs(sx))); }

// Builds device = logical * s + t for each axis. The context's origin is not part of it; code that
// touches the canvas adds that separately.
Xform DeviceXform(const Dc& dc) {
  const DcState& s = dc.st;
  Xform x;
  double unit = 0;  // device units per logical unit of the fixed metric modes
  switch (s.mapMode) {
    case MM_LOMETRIC:
      // Dots per inch are divided by the mode's units per inch. An inch is 254 tenths of a
      // millimetre, so 254 units cover exactly dpi pixels.
      unit = dc.dpi / 254.0;
      break;
    case MM_HIMETRIC:
      unit = dc.dpi / 2540.0;
      break;
    case MM_LOENGLISH:
      unit = dc.dpi / 100.0;
      break;
    case MM_HIENGLISH:
      unit = dc.dpi / 1000.0;
      break;
    case MM_TWIPS:
      unit = dc.dpi / 1440.0;
      break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      // SetExtent refuses zero extents, which keeps this division defined, as well as the
      // divisions by sx and sy in DPtoLP and GetClipBox.
      x.sx = double(s.vpExt.cx) / s.winExt.cx;
      x.sy = double(s.vpExt.cy) / s.winExt.cy;
      if (s.mapMode == MM_ISOTROPIC) {
        // Both axes take the smaller scale but keep their own direction: 2 and -3 become 2 and -2.
        double m = std::min(std::fabs(x.sx), std::fabs(x.sy));
        x.sx = std::copysign(m, x.sx);
        x.sy = std::copysign(m, x.sy);
      }
      break;
    default:
      break;
  }
  if (unit > 0) {
    x.sx = unit;
    x.sy = -unit;  // y grows upwards in the metric modes
  }
  // This must follow the final choice of scale. With vpOrg 100, winOrg 10 and scale 2, tx is 80,
  // so logical 10 lands on device 100.
  x.tx = s.vpOrg.x - s.winOrg.x * x.sx;
  x.ty = s.vpOrg.y - s.winOrg.y * x.sy;
  return x;
}

// The corners are sorted after mapping because the metric modes, or extents of opposite sign, turn
// the rectangle over.
RECT ToDevice(const Dc& dc, const RECT& r) {
  Xform x = DeviceXform(dc);
  POINT a = x.Apply(r.left, r.top), b = x.Apply(r.right, r.bottom);
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

namespace {

// DISPLAY in either name means the screen, and so do two null names. Any other name counts as a
// printer.
bool IsPrinterName(LPCSTR driver, LPCSTR device) {
  auto is = [](LPCSTR s) { return s && qvp::EqualNoCase(s, "DISPLAY"); };
  if (is(driver) || is(device)) return false;
  return driver || device;
}

RECT DeviceArea(const Dc& dc) {
  if (dc.canvas) return RECT{0, 0, dc.canvas->width, dc.canvas->height};
  if (dc.printer) return RECT{0, 0, kPrinterPageWidth, kPrinterPageHeight};
  return RECT{0, 0, kScreenWidth, kScreenHeight};
}

// Clip calls report the kind of the effective clip, so a rectangle wholly outside the canvas
// reports as empty.
int ClipKind(const Dc& dc) { return RegionKind(ClipRects(dc)); }

// No stored clip means unlimited, but a subtraction needs a rectangle to cut from. This one
// exceeds any canvas and still leaves room to add the origin without overflow.
std::vector<RECT>& ClipOrAll(Dc& dc) {
  if (!dc.st.clip) dc.st.clip = std::vector<RECT>{RECT{-0x3FFFFFF, -0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF}};
  return *dc.st.clip;
}

}  // namespace

// The base clip and exclusions are already in canvas coordinates and apply whatever the program
// selects, so its own clip can only narrow the area.
std::vector<RECT> ClipRects(const Dc& dc) {
  std::vector<RECT> rects{DeviceArea(dc)};
  if (dc.baseClip) rects = IntersectRects(rects, *dc.baseClip);
  for (const RECT& r : dc.baseExclude) rects = SubtractRect(rects, r);
  if (dc.st.clip) {
    // The shift by the origin is done on a copy; changing the stored clip would move it further
    // with every call.
    std::vector<RECT> c = *dc.st.clip;
    for (RECT& r : c) {
      r.left += dc.origin.x;
      r.right += dc.origin.x;
      r.top += dc.origin.y;
      r.bottom += dc.origin.y;
    }
    rects = CombineRects(rects, c, RGN_AND);
  }
  return rects;
}

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

// Expects a parameter named hdc and leaves dc declared in the calling function, where the
// reference keeps the context alive until the function returns.
#define GET_DC(fail)    \
  GDI_LOCK;             \
  auto dc = GetDc(hdc); \
  if (!dc) return fail;

namespace {
// The old value is reported before the change. With offset set, x and y are added to the point
// instead of replacing it.
BOOL SetPoint(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT old, bool offset) {
  GET_DC(FALSE);
  POINT& p = dc->st.*field;
  if (old) *old = p;
  if (offset) {
    p.x += x;
    p.y += y;
  } else {
    p = POINT{x, y};
  }
  return TRUE;
}

BOOL GetPoint(HDC hdc, POINT DcState::*field, LPPOINT out) {
  GET_DC(FALSE);
  if (out) *out = dc->st.*field;
  return TRUE;
}

BOOL SetExtent(HDC hdc, SIZE DcState::*field, int cx, int cy, LPSIZE old) {
  GET_DC(FALSE);
  SIZE& s = dc->st.*field;
  if (old) *old = s;
  // The fixed modes ignore extents, so the call succeeds and changes nothing; even zero is
  // accepted there because this test comes first.
  if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
  if (cx == 0 || cy == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s = SIZE{cx, cy};
  return TRUE;
}

BOOL GetExtent(HDC hdc, SIZE DcState::*field, LPSIZE out) {
  GET_DC(FALSE);
  if (out) *out = dc->st.*field;
  return TRUE;
}

// Does no range check of its own, so setters with restricted values test them beforehand. The fail
// value comes back only for a bad handle.
template <class T>
T SetAttr(HDC hdc, T DcState::*field, T value, T fail) {
  GET_DC(fail);
  T old = dc->st.*field;
  dc->st.*field = value;
  return old;
}

template <class T>
T GetAttr(HDC hdc, T DcState::*field, T fail) {
  GET_DC(fail);
  return dc->st.*field;
}
}  // namespace

extern "C" {

// A null handle is allowed, but a bad one fails. Only the printer flag and resolution carry over
// from the reference; colours, objects and mapping start at their defaults.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  GDI_LOCK;
  std::shared_ptr<Dc> ref;
  if (hdc && !(ref = GetDc(hdc))) return nullptr;
  auto dc = NewDc(DcKind::Memory, nullptr);
  if (ref) {
    dc->printer = ref->printer;
    dc->dpi = ref->dpi;
  }
  return static_cast<HDC>(dc->handle);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  GET_DC(FALSE);
  // The local reference keeps the context alive past its removal from the table; its destructor
  // runs when the last holder lets go.
  Remove(hdc);
  return TRUE;
}

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devmode) {
  GDI_LOCK;
  // Screen contexts share the screen's canvas, whereas a printer context starts with none.
  if (!IsPrinterName(driver, device)) {
    auto screen = ScreenCanvas();
    if (!screen) return nullptr;
    return static_cast<HDC>(NewDc(DcKind::Display, screen)->handle);
  }
  auto dc = NewDc(DcKind::Printer, nullptr);
  dc->printer = true;
  dc->dpi = kPrinterDpi;
  if (output) dc->output = output;
  // The copy count is used only when dmFields marks it as set, and is then held between 1 and
  // 9999.
  if (const auto* mode = static_cast<const DEVMODEA*>(devmode); mode && (mode->dmFields & DM_COPIES))
    dc->copies = std::clamp<int>(mode->dmCopies, 1, 9999);
  return static_cast<HDC>(dc->handle);
}

// An information context has no canvas, so facts can be asked of it but Transfer fails on it.
HDC WINAPI CreateICA(LPCSTR driver, LPCSTR device, LPCSTR, const void*) {
  GDI_LOCK;
  auto dc = NewDc(DcKind::Info, nullptr);
  if (IsPrinterName(driver, device)) {
    dc->printer = true;
    dc->dpi = kPrinterDpi;
  }
  return static_cast<HDC>(dc->handle);
}

// An unknown index gives 0, the same answer as a bad handle.
int WINAPI GetDeviceCaps(HDC hdc, int index) {
  GET_DC(0);
  const bool p = dc->printer;
  const int w = p ? kPrinterPageWidth : kScreenWidth, h = p ? kPrinterPageHeight : kScreenHeight;
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      return p ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZSIZE:
      // Pixels become millimetres through the resolution: 960 pixels at 96 dpi are 254 mm.
      return int(std::lround(w * 25.4 / dc->dpi));
    case VERTSIZE:
      return int(std::lround(h * 25.4 / dc->dpi));
    case HORZRES:
    case DESKTOPHORZRES:
      return w;
    case VERTRES:
    case DESKTOPVERTRES:
      return h;
    case BITSPIXEL:
      return p ? 24 : 32;
    case PLANES:
      return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS:
      return -1;
    case NUMMARKERS:
    case NUMFONTS:
    case PDEVICESIZE:
    case SIZEPALETTE:
    case BLTALIGNMENT:
    case SCALINGFACTORX:
    case SCALINGFACTORY:
      return 0;
    case NUMRESERVED:
      return 20;
    case COLORRES:
      return 24;
    case CURVECAPS:
      return 0x1FF;
    case LINECAPS:
      return 0xFE;
    case POLYGONALCAPS:
      return 0xFF;
    case TEXTCAPS:
      return 0x7807;
    case CLIPCAPS:
      return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
             RC_STRETCHDIB | (p ? RC_BANDING | RC_SCALING : RC_FLOODFILL);
    case ASPECTX:
    case ASPECTY:
      return 36;
    case ASPECTXY:
      // The diagonal of a 36 by 36 pixel, 50.9 rounded up.
      return 51;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return dc->dpi;
    case PHYSICALWIDTH:
      // The physical page equals the printable area and the offsets below are 0, so the page has
      // no unprintable margin. The screen reports 0 for its physical size.
      return p ? w : 0;
    case PHYSICALHEIGHT:
      return p ? h : 0;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY:
      return 0;
    case VREFRESH:
      return p ? 0 : 60;
    default:
      return 0;
  }
}

// Returns the new depth, so levels count from 1 and 0 is left for failure. The selection counts
// are not raised for the copy; RestoreDC does that when the state becomes current again.
int WINAPI SaveDC(HDC hdc) {
  GET_DC(0);
  dc->saved.push_back(dc->st);
  return int(dc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int saved) {
  GET_DC(FALSE);
  int n = int(dc->saved.size());
  // A negative number counts back from the newest level. With three levels saved, -1 means index 2
  // and 2 means index 1.
  int target = saved < 0 ? n + saved : saved - 1;
  if (saved == 0 || target < 0 || target >= n) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcState next = dc->saved[size_t(target)];
  // A bitmap belongs to one context at a time. If the saved one has meanwhile been selected
  // elsewhere, the call fails before anything has changed.
  if (next.bitmap != dc->st.bitmap && next.bitmap && next.bitmap->selectedIn && next.bitmap->selectedIn != dc.get())
    return FALSE;
  auto bitmap = next.bitmap;
  ReleaseState(dc->st);
  // The current bitmap stays in place for the moment, so that SelectBitmapInto below makes the
  // exchange and finds the true previous bitmap.
  next.bitmap = dc->st.bitmap;
  dc->st = std::move(next);
  AcquireState(dc->st);
  if (dc->dcKind == DcKind::Memory) SelectBitmapInto(*dc, bitmap);
  // The restored level is dropped along with all newer ones: restoring level 2 of 3 leaves one.
  dc->saved.resize(size_t(target));
  return TRUE;
}

// The extents are kept but have no effect until an isotropic or anisotropic mode uses them.
int WINAPI SetMapMode(HDC hdc, int mode) {
  GET_DC(0);
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = dc->st.mapMode;
  dc->st.mapMode = mode;
  return old;
}

int WINAPI GetMapMode(HDC hdc) {
  GET_DC(0);
  return dc->st.mapMode;
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::vpOrg, x, y, old, false);
}
BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT org) { return GetPoint(hdc, &DcState::vpOrg, org); }
// Viewport offsets are in device units and window offsets in logical units, following how
// DeviceXform uses the two origins.
BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
  return SetPoint(hdc, &DcState::vpOrg, dx, dy, old, true);
}
BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::winOrg, x, y, old, false);
}
BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT org) { return GetPoint(hdc, &DcState::winOrg, org); }
BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
  return SetPoint(hdc, &DcState::winOrg, dx, dy, old, true);
}
BOOL WINAPI SetViewportExtEx(HDC hdc, int cx, int cy, LPSIZE old) {
  return SetExtent(hdc, &DcState::vpExt, cx, cy, old);
}
BOOL WINAPI GetViewportExtEx(HDC hdc, LPSIZE ext) { return GetExtent(hdc, &DcState::vpExt, ext); }
BOOL WINAPI SetWindowExtEx(HDC hdc, int cx, int cy, LPSIZE old) {
  return SetExtent(hdc, &DcState::winExt, cx, cy, old);
}
BOOL WINAPI GetWindowExtEx(HDC hdc, LPSIZE ext) { return GetExtent(hdc, &DcState::winExt, ext); }

// A null array or a count of 0 or less converts nothing and still succeeds.
BOOL WINAPI LPtoDP(HDC hdc, LPPOINT points, int count) {
  GET_DC(FALSE);
  Xform x = DeviceXform(*dc);
  for (int i = 0; points && i < count; ++i) points[i] = x.Apply(points[i].x, points[i].y);
  return TRUE;
}

// Inverts LPtoDP, but rounding means a point need not return to where it began: at scale 0.5,
// logical 3 maps to device 2, which maps back to 4.
BOOL WINAPI DPtoLP(HDC hdc, LPPOINT points, int count) {
  GET_DC(FALSE);
  Xform x = DeviceXform(*dc);
  for (int i = 0; points && i < count; ++i)
    points[i] = POINT{LONG(std::lround((points[i].x - x.tx) / x.sx)), LONG(std::lround((points[i].y - x.ty) / x.sy))};
  return TRUE;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF c) { return SetAttr<COLORREF>(hdc, &DcState::text, c, CLR_INVALID); }
COLORREF WINAPI GetTextColor(HDC hdc) { return GetAttr<COLORREF>(hdc, &DcState::text, CLR_INVALID); }
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF c) { return SetAttr<COLORREF>(hdc, &DcState::bk, c, CLR_INVALID); }
COLORREF WINAPI GetBkColor(HDC hdc) { return GetAttr<COLORREF>(hdc, &DcState::bk, CLR_INVALID); }
int WINAPI GetBkMode(HDC hdc) { return GetAttr<int>(hdc, &DcState::bkMode, 0); }
int WINAPI GetROP2(HDC hdc) { return GetAttr<int>(hdc, &DcState::rop2, 0); }
int WINAPI GetStretchBltMode(HDC hdc) { return GetAttr<int>(hdc, &DcState::stretchMode, 0); }
int WINAPI GetPolyFillMode(HDC hdc) { return GetAttr<int>(hdc, &DcState::polyFill, 0); }
// Failure is GDI_ERROR here because 0 is a valid alignment, left and top.
UINT WINAPI GetTextAlign(HDC hdc) { return GetAttr<UINT>(hdc, &DcState::textAlign, GDI_ERROR); }
UINT WINAPI SetTextAlign(HDC hdc, UINT align) { return SetAttr<UINT>(hdc, &DcState::textAlign, align, GDI_ERROR); }

int WINAPI SetBkMode(HDC hdc, int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr<int>(hdc, &DcState::bkMode, mode, 0);
}

// The operations are numbered consecutively from 1, so a range check is enough and 0 stays free
// for failure.
int WINAPI SetROP2(HDC hdc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr<int>(hdc, &DcState::rop2, rop2, 0);
}

// The mode stored here decides how Sample merges pixels when a stretched transfer shrinks its
// source.
int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr<int>(hdc, &DcState::stretchMode, mode, 0);
}

int WINAPI SetPolyFillMode(HDC hdc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr<int>(hdc, &DcState::polyFill, mode, 0);
}

// The origin is in device units: Transfer subtracts it from device positions without any mapping.
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::brushOrg, x, y, old, false);
}

// The rectangle is mapped now, so later changes of map mode or origins do not move the clip. An
// empty one stores an empty list, which blocks all drawing, unlike an unset clip, which limits
// nothing.
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  GET_DC(ERROR);
  RECT r = ToDevice(*dc, RECT{left, top, right, bottom});
  if (dc->st.clip)
    dc->st.clip = IntersectRects(*dc->st.clip, r);
  else
    dc->st.clip = IsEmpty(r) ? std::vector<RECT>{} : std::vector<RECT>{r};
  return ClipKind(*dc);
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  GET_DC(ERROR);
  RECT r = ToDevice(*dc, RECT{left, top, right, bottom});
  std::vector<RECT>& clip = ClipOrAll(*dc);
  clip = SubtractRect(clip, r);
  return ClipKind(*dc);
}

// The region is taken in device units without mapping, and its rectangles are copied, so later
// changes to it do not reach this context. A null region removes the program's clip.
int WINAPI SelectClipRgn(HDC hdc, HRGN rgn) {
  GET_DC(ERROR);
  if (!rgn) {
    dc->st.clip.reset();
    return ClipKind(*dc);
  }
  auto r = Get<Region>(rgn, Kind::Region);
  if (!r) return ERROR;
  dc->st.clip = r->rects;
  return ClipKind(*dc);
}

int WINAPI GetClipBox(HDC hdc, LPRECT rect) {
  GET_DC(ERROR);
  if (!rect) return ERROR;
  std::vector<RECT> rects = ClipRects(*dc);
  RECT b = BoundsOf(rects);
  // The effective clip is in canvas coordinates, so the origin comes off first and the mapping is
  // inverted after that. The corners are sorted at the end because an inverted axis swaps them.
  POINT pts[2] = {{b.left - dc->origin.x, b.top - dc->origin.y}, {b.right - dc->origin.x, b.bottom - dc->origin.y}};
  Xform x = DeviceXform(*dc);
  for (POINT& p : pts) p = POINT{LONG(std::lround((p.x - x.tx) / x.sx)), LONG(std::lround((p.y - x.ty) / x.sy))};
  *rect = RECT{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y), std::max(pts[0].x, pts[1].x),
               std::max(pts[0].y, pts[1].y)};
  return RegionKind(rects);
}

}  // extern "C"
