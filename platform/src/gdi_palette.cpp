// Colours: palette-relative colour values, logical palettes (the display is true colour, so
// palettes only name colours) and the system colour scheme.
#include <cstring>

#include "gdi_internal.h"

namespace qvp::gdi {

namespace {
// Turns the colour values that callers pass into device pixels and answers palette queries from
// fixed tables. A colour goes through ResolveColor, which looks up palette-relative values in the
// DC's palette, and then DevicePixel, which packs the result and reduces it for a monochrome
// canvas. The halftone and VGA tables are assembled from slices of the 20 entries here, so their
// order matters to each of them. The exported palette calls take the GDI lock before touching
// handles.
const PALETTEENTRY kStatic[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// The classic grey scheme, indexed by COLOR_*.
const COLORREF kSysColors[] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // desktop
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(192, 192, 192),  // 3-D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
    RGB(180, 180, 180),  // (unused slot)
    RGB(0, 0, 255),      // hot-tracked item
    RGB(16, 132, 208),   // gradient of the active caption
    RGB(181, 181, 181),  // gradient of the inactive caption
};
}  // namespace

const std::vector<PALETTEENTRY>& DefaultPaletteEntries() {
  static const std::vector<PALETTEENTRY> v(std::begin(kStatic), std::end(kStatic));
  return v;
}

// Builds 256 entries: 10 static colours, a 6x6x6 colour cube, 20 greys, then the other 10 static
// colours. A cube colour sits at 10 + 36r + 6g + b, so pure red (5, 0, 0) is entry 190.
const std::vector<PALETTEENTRY>& HalftonePaletteEntries() {
  static const std::vector<PALETTEENTRY> v = [] {
    std::vector<PALETTEENTRY> p(kStatic, kStatic + 10);
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) p.push_back(PALETTEENTRY{BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
    // The greys run from 12 to 240 in steps of 12; black and white come from the static entries.
    for (int i = 1; i <= 20; ++i) {
      BYTE v8 = BYTE(i * 12);
      p.push_back(PALETTEENTRY{v8, v8, v8, 0});
    }
    p.insert(p.end(), kStatic + 10, kStatic + 20);
    return p;
  }();
  return v;
}

// Sixteen entries: static 0 to 7, the darker grey, then the seven bright colours from static 13 to
// 19.
std::vector<PALETTEENTRY> VgaPaletteEntries() {
  std::vector<PALETTEENTRY> p(kStatic, kStatic + 8);
  p[7] = PALETTEENTRY{192, 192, 192, 0};
  p.push_back(PALETTEENTRY{128, 128, 128, 0});
  p.insert(p.end(), kStatic + 13, kStatic + 20);
  return p;
}

COLORREF ResolveColor(const Dc& dc, COLORREF c) {
  // A high byte of 1 marks a palette index in the low 16 bits: 0x01000007 with the default palette
  // gives RGB(192, 192, 192). An index past the end falls back to entry 0, and an empty palette
  // gives black.
  if ((c >> 24) == 0x01) {
    const std::vector<PALETTEENTRY>& e = dc.st.palette ? dc.st.palette->entries : DefaultPaletteEntries();
    size_t i = c & 0xFFFF;
    if (i >= e.size()) i = 0;
    return e.empty() ? 0 : RGB(e[i].peRed, e[i].peGreen, e[i].peBlue);
  }
  // Other flag bytes are dropped, so a palette-relative RGB value is taken as its plain RGB.
  return c & 0xFFFFFF;
}

uint32_t DevicePixel(const Dc& dc, COLORREF c) {
  uint32_t px = PixelOf(ResolveColor(dc, c));
  return dc.canvas && dc.canvas->mono ? MonoOf(px) : px;
}

namespace {
// Smallest squared RGB distance wins. The strict comparison keeps the lowest index on a tie, and
// bestD of -1 means nothing has been compared yet. An empty list would yield 0, so the caller
// rules it out first.
UINT Nearest(const std::vector<PALETTEENTRY>& e, COLORREF c) {
  UINT best = 0;
  long bestD = -1;
  for (UINT i = 0; i < e.size(); ++i) {
    long dr = long(e[i].peRed) - GetRValue(c), dg = long(e[i].peGreen) - GetGValue(c),
         db = long(e[i].peBlue) - GetBValue(c);
    long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

std::shared_ptr<Palette> GetPalette(HPALETTE h) { return Get<Palette>(h, Kind::Palette); }

UINT CopyEntries(const std::vector<PALETTEENTRY>& e, UINT start, UINT count, LPPALETTEENTRY out) {
  // A null buffer asks for the number of entries.
  if (!out) return UINT(e.size());
  // This test must come before the subtraction below, which would wrap for a start past the end.
  // With 256 entries, start 250 and count 10 copy 6.
  if (start >= e.size()) return 0;
  UINT n = std::min<UINT>(count, UINT(e.size()) - start);
  std::memcpy(out, e.data() + start, n * sizeof(PALETTEENTRY));
  return n;
}
}  // namespace

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

extern "C" {

DWORD WINAPI GetSysColor(int index) {
  if (index < 0 || index >= int(std::size(kSysColors))) return 0;
  return kSysColors[index];
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* lp) {
  GDI_LOCK;
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Palette>();
  // The entries trail the structure, so the caller must supply palNumEntries of them in memory.
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return static_cast<HPALETTE>(Insert(p));
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  auto p = GetPalette(palette);
  if (!dc || !p) return nullptr;
  // A DC without a palette of its own reports the stock default, so the caller has a handle to
  // select back.
  HGDIOBJ old = dc->st.palette ? dc->st.palette->handle : Stock(DEFAULT_PALETTE)->handle;
  SetSelected(dc->st.palette, p);
  return static_cast<HPALETTE>(old);
}

UINT WINAPI RealizePalette(HDC hdc) {
  GDI_LOCK;
  // Zero means that no entries were remapped; only a bad DC is an error.
  return GetDc(hdc) ? 0 : GDI_ERROR;
}

UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  GDI_LOCK;
  auto p = GetPalette(palette);
  return p ? CopyEntries(p->entries, start, count, entries) : 0;
}

UINT WINAPI SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  GDI_LOCK;
  auto p = GetPalette(palette);
  // Stock palettes are read-only because DCs without their own choice share them.
  if (!p || !entries || p->stock || start >= p->entries.size()) return 0;
  UINT n = std::min<UINT>(count, UINT(p->entries.size()) - start);
  std::memcpy(p->entries.data() + start, entries, n * sizeof(PALETTEENTRY));
  return n;
}

UINT WINAPI GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  GDI_LOCK;
  auto p = GetPalette(palette);
  if (!p || p->entries.empty()) return CLR_INVALID;
  return Nearest(p->entries, color & 0xFFFFFF);
}

COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  // Takes the same route as drawing, so the answer for a monochrome DC is already reduced to its
  // two colours.
  return ColorOf(DevicePixel(*dc, color));
}

UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, LPPALETTEENTRY entries) {
  GDI_LOCK;
  if (!GetDc(hdc)) return 0;
  // The DC is only checked for validity; the halftone table is the answer for each valid one.
  return CopyEntries(HalftonePaletteEntries(), start, count, entries);
}

}  // extern "C"
