// Bitmaps: device-dependent bitmaps (monochrome or 32-bit colour canvases), the DIB codec
// (1, 4, 8, 16, 24 and 32 bits per pixel, colour tables, bottom-up and top-down rows) and
// DIB sections, whose caller-visible bits are kept in step with their canvas.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "gdi_internal.h"

namespace qvp::gdi {

// The bits come from calloc in CreateDIBSection, and the pointer handed to the caller dies with
// the bitmap. For other bitmaps the pointer is null and free does nothing.
Bitmap::~Bitmap() { std::free(dibBits); }

// The result has no handle yet; the creating functions fill it first and then pass it to Insert.
// Null means that the canvas could not be made.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, bool mono) {
  auto c = Canvas::NewImage(width, height, mono);
  if (!c) return nullptr;
  auto bm = std::make_shared<Bitmap>();
  bm->canvas = c;
  return bm;
}

namespace {

constexpr int kMaxSide = 32767;  // cairo's limit for image surfaces

// Position of the lowest set bit, for example 10 for 0x7C00. An empty mask gives 0, and the loop
// condition keeps it from running forever.
int MaskShift(DWORD m) {
  int s = 0;
  while (m && !(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}

// A channel read through a bit mask, scaled to 8 bits.
uint32_t Channel(DWORD v, DWORD mask) {
  if (!mask) return 0;
  int shift = MaskShift(mask);
  DWORD m = mask >> shift, c = (v & mask) >> shift;
  // Adding m / 2 rounds to the nearest value: 16 in a 5-bit channel gives (4080 + 15) / 31 = 132,
  // and the maximum 31 gives 255. Byte-wide masks need no scaling.
  return m == 0xFF ? c : uint32_t((c * 255 + m / 2) / m);
}

// The reverse of Channel, again rounded to nearest: 132 goes back to (4092 + 127) / 255 = 16 in a
// 5-bit channel.
DWORD Unchannel(uint32_t c8, DWORD mask) {
  if (!mask) return 0;
  int shift = MaskShift(mask);
  DWORD m = mask >> shift;
  return (DWORD((c8 * m + 127) / 255) << shift) & mask;
}

// 32-bit pixels whose masks are whole bytes in the canvas's own order: each channel maps to
// itself, so a row is copied as words (most bitmaps read and written are these).
bool PlainWords(const DibFormat& f) {
  return f.bpp == 32 && f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF;
}

// The colour table of a DIB as canvas pixels.
std::vector<uint32_t> ColorTable(const Dc* dc, const BITMAPINFO* info, const DibFormat& f, UINT usage) {
  std::vector<uint32_t> t(size_t(f.colors));
  // The table is the last part of the header block, so its start is found by counting back from
  // headerSize. This also skips colour masks that stand in between. Palette indices take 2 bytes
  // each, RGBQUADs 4.
  const uint8_t* base =
      reinterpret_cast<const uint8_t*>(info) + f.headerSize - size_t(f.colors) * (usage == DIB_PAL_COLORS ? 2 : 4);
  const std::vector<PALETTEENTRY>& pal = dc && dc->st.palette ? dc->st.palette->entries : DefaultPaletteEntries();
  for (int i = 0; i < f.colors; ++i) {
    if (usage == DIB_PAL_COLORS) {
      // Copied with memcpy because the caller's header need not be aligned for direct access.
      WORD idx;
      std::memcpy(&idx, base + 2 * i, 2);
      // An index beyond the palette uses entry 0 and does not read past the end.
      const PALETTEENTRY& e = pal[idx < pal.size() ? idx : 0];
      t[size_t(i)] = (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
    } else {
      RGBQUAD q;
      std::memcpy(&q, base + 4 * i, 4);
      t[size_t(i)] = (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    }
  }
  return t;
}

// Writes the colour table a GetDIBits of `bpp` bits describes pixels with.
void FillTable(const Dc* dc, const Bitmap& bm, BITMAPINFO* info, int bpp, UINT usage) {
  int n = 1 << bpp;
  std::vector<PALETTEENTRY> pal;
  // One bit is fixed as black then white. For 4 and 8 bits a palette selected by the application
  // goes first, and the standard colours serve only when the device context has none of its own.
  if (bpp == 1)
    pal = {PALETTEENTRY{0, 0, 0, 0}, PALETTEENTRY{255, 255, 255, 0}};
  else if (dc && dc->st.palette && !dc->st.palette->stock)
    pal = dc->st.palette->entries;
  else if (bpp == 4)
    pal = VgaPaletteEntries();
  else
    pal = HalftonePaletteEntries();
  (void)bm;
  // Brings the palette to exactly 2^bpp entries: extra ones are cut off and missing ones become
  // black.
  pal.resize(size_t(n), PALETTEENTRY{0, 0, 0, 0});
  uint8_t* base = reinterpret_cast<uint8_t*>(info) + info->bmiHeader.biSize;
  for (int i = 0; i < n; ++i) {
    if (usage == DIB_PAL_COLORS) {
      // The indices are simply 0 to n - 1, so each pixel value names the palette entry with the
      // same number.
      WORD w = WORD(i);
      std::memcpy(base + 2 * i, &w, 2);
    } else {
      RGBQUAD q{pal[size_t(i)].peBlue, pal[size_t(i)].peGreen, pal[size_t(i)].peRed, 0};
      std::memcpy(base + 4 * i, &q, 4);
    }
  }
}

}  // namespace

// Checks a caller's header and derives the layout that the decoder and encoder rely on. On failure
// *out is left untouched. The masks and colour table must follow the header in memory, since only
// the header itself is checked.
bool ReadDibFormat(const BITMAPINFO* info, UINT usage, DibFormat* out) {
  if (!info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // A negative height means top-down rows. Its range is checked before it is negated below, so the
  // negation cannot overflow.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > kMaxSide ||
      h.biHeight > kMaxSide || h.biHeight < -kMaxSide)
    return false;
  DibFormat f;
  f.width = h.biWidth;
  f.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  f.topDown = h.biHeight < 0;
  f.bpp = h.biBitCount;
  f.compression = h.biCompression;
  // Colour masks are accepted only with 16 and 32 bits, and run-length compressed formats are
  // refused.
  switch (f.bpp) {
    case 1:
    case 4:
    case 8:
    case 24:
      if (f.compression != BI_RGB) return false;
      break;
    case 16:
    case 32:
      if (f.compression != BI_RGB && f.compression != BI_BITFIELDS) return false;
      break;
    default:
      return false;
  }
  size_t size = h.biSize;
  // The masks start right after the first 40 bytes in both layouts. With the plain 40-byte header
  // they are extra data and add to the size; a longer header already contains them.
  if (f.compression == BI_BITFIELDS) {
    std::memcpy(f.masks, reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof f.masks);
    if (h.biSize == sizeof(BITMAPINFOHEADER)) size += sizeof f.masks;
  } else if (f.bpp == 16) {
    // Without masks, 16-bit pixels hold five bits per channel and the top bit is unused.
    f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
  } else if (f.bpp == 32) {
    f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
  }
  // For indexed formats a count of zero or one out of range means the full table: at 8 bits, 16
  // stays 16 but 300 becomes 256. Deeper formats do not need a table, but one that is announced
  // still takes up room, so it counts towards headerSize.
  if (f.bpp <= 8)
    f.colors = h.biClrUsed && h.biClrUsed < (1u << f.bpp) ? int(h.biClrUsed) : 1 << f.bpp;
  else
    f.colors = h.biClrUsed <= 256 ? int(h.biClrUsed) : 0;
  f.headerSize = size + size_t(f.colors) * (usage == DIB_PAL_COLORS ? 2 : 4);
  // Rows are padded to 4 bytes: three pixels of 24 bits are 72 bits, which gives a stride of 12
  // bytes.
  f.stride = ((size_t(f.width) * size_t(f.bpp) + 31) / 32) * 4;
  *out = f;
  return true;
}

// The result has the full size of the image even when only some scan lines are supplied; the other
// rows stay zero. Callers passing a part must therefore copy only the rows concerned, as SetDIBits
// does.
Pixels DecodeDib(const Dc* dc, const BITMAPINFO* info, const DibFormat& f, const void* bits, UINT usage, UINT start,
                 UINT lines) {
  Pixels p;
  p.w = f.width;
  p.h = f.height;
  p.px.assign(size_t(p.w) * size_t(p.h), 0);
  if (!bits || start >= UINT(f.height)) return p;
  lines = std::min<UINT>(lines, UINT(f.height) - start);
  std::vector<uint32_t> table = ColorTable(dc, info, f, usage);
  // A table may have fewer entries than the pixel bits can express; a value beyond it becomes
  // black.
  auto index = [&](uint32_t i) { return i < table.size() ? table[i] : 0u; };
  for (UINT s = 0; s < lines; ++s) {
    UINT scan = start + s;
    // Scan lines are numbered in storage order. In a bottom-up image of height 10, scan 0 is row
    // 9, the lowest.
    int y = f.topDown ? int(scan) : f.height - 1 - int(scan);
    // The buffer begins with scan line `start`, so rows are addressed by s and not by scan.
    const uint8_t* row = static_cast<const uint8_t*>(bits) + size_t(s) * f.stride;
    uint32_t* out = &p.px[size_t(y) * size_t(p.w)];
    if (PlainWords(f)) {
      for (int x = 0; x < f.width; ++x) {
        uint32_t v;
        std::memcpy(&v, row + 4 * size_t(x), 4);
        // The unused top byte may hold anything and is dropped.
        out[x] = v & 0xFFFFFF;
      }
      continue;
    }
    for (int x = 0; x < f.width; ++x) {
      switch (f.bpp) {
        case 1:
          // The leftmost pixel is in the highest bit, so x = 0 shifts by 7.
          out[x] = index((row[x >> 3] >> (7 - (x & 7))) & 1);
          break;
        case 4:
          // The even pixel of each pair is in the high half of the byte.
          out[x] = index((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
          break;
        case 8:
          out[x] = index(row[x]);
          break;
        case 16: {
          // Put together byte by byte, low byte first, which needs no alignment.
          DWORD v = DWORD(row[2 * x]) | (DWORD(row[2 * x + 1]) << 8);
          out[x] = (Channel(v, f.masks[0]) << 16) | (Channel(v, f.masks[1]) << 8) | Channel(v, f.masks[2]);
          break;
        }
        case 24:
          out[x] = (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
          break;
        default: {
          DWORD v;
          std::memcpy(&v, row + 4 * x, 4);
          out[x] = (Channel(v, f.masks[0]) << 16) | (Channel(v, f.masks[1]) << 8) | Channel(v, f.masks[2]);
          break;
        }
      }
    }
  }
  return p;
}

// Counterpart of DecodeDib: `bits` receives scan line `start` first. For indexed formats the table
// behind `info` must already hold RGB values, so GetDIBits converts palette indices before it
// calls this.
void EncodeDib(const Pixels& src, const BITMAPINFO* info, const DibFormat& f, void* bits, UINT start, UINT lines) {
  if (start >= UINT(f.height)) return;
  lines = std::min<UINT>(lines, UINT(f.height) - start);
  std::vector<uint32_t> table;
  if (f.bpp <= 8) table = ColorTable(nullptr, info, f, DIB_RGB_COLORS);
  // Remembers the result for each colour, so the search through up to 256 entries runs once per
  // distinct colour and not once per pixel.
  std::unordered_map<uint32_t, uint32_t> nearest;
  auto index = [&](uint32_t px) -> uint32_t {
    auto it = nearest.find(px);
    if (it != nearest.end()) return it->second;
    uint32_t best = 0;
    long bestD = -1;
    for (uint32_t i = 0; i < table.size(); ++i) {
      long dr = long((table[i] >> 16) & 0xFF) - long((px >> 16) & 0xFF);
      long dg = long((table[i] >> 8) & 0xFF) - long((px >> 8) & 0xFF);
      long db = long(table[i] & 0xFF) - long(px & 0xFF);
      long d = dr * dr + dg * dg + db * db;
      // The smallest squared distance wins, and the first entry wins a tie. With black and white,
      // 0x808080 is 49152 from black and 48387 from white, so it becomes white.
      if (bestD < 0 || d < bestD) bestD = d, best = i;
    }
    nearest.emplace(px, best);
    return best;
  };
  for (UINT s = 0; s < lines; ++s) {
    UINT scan = start + s;
    int y = f.topDown ? int(scan) : f.height - 1 - int(scan);
    uint8_t* row = static_cast<uint8_t*>(bits) + size_t(s) * f.stride;
    // The 1 and 4-bit cases below only OR bits in, so the row must start at zero. This also clears
    // the padding and the pixels that the source does not cover.
    std::memset(row, 0, f.stride);
    // A format taller than the source gets zero rows for the rest.
    if (y >= src.h) continue;
    if (PlainWords(f)) {
      for (int x = 0; x < f.width && x < src.w; ++x) {
        const uint32_t v = src.At(x, y) & 0xFFFFFF;
        std::memcpy(row + 4 * size_t(x), &v, 4);
      }
      continue;
    }
    for (int x = 0; x < f.width && x < src.w; ++x) {
      uint32_t px = src.At(x, y) & 0xFFFFFF;
      uint32_t r = px >> 16, g = (px >> 8) & 0xFF, b = px & 0xFF;
      switch (f.bpp) {
        case 1:
          row[x >> 3] |= uint8_t((index(px) & 1) << (7 - (x & 7)));
          break;
        case 4:
          row[x >> 1] |= uint8_t((index(px) & 0xF) << ((x & 1) ? 0 : 4));
          break;
        case 8:
          row[x] = uint8_t(index(px));
          break;
        case 16: {
          // Each channel is reduced to its mask's width and moved into place; the masks keep the
          // three from overlapping when they are disjoint.
          DWORD v = Unchannel(r, f.masks[0]) | Unchannel(g, f.masks[1]) | Unchannel(b, f.masks[2]);
          row[2 * x] = uint8_t(v);
          row[2 * x + 1] = uint8_t(v >> 8);
          break;
        }
        case 24:
          row[3 * x] = uint8_t(b);
          row[3 * x + 1] = uint8_t(g);
          row[3 * x + 2] = uint8_t(r);
          break;
        default: {
          DWORD v = Unchannel(r, f.masks[0]) | Unchannel(g, f.masks[1]) | Unchannel(b, f.masks[2]);
          std::memcpy(row + 4 * x, &v, 4);
          break;
        }
      }
    }
  }
}

namespace {

// Writes decoded rows into a bitmap's canvas, keeping a monochrome canvas black and white.
void WriteCanvas(Canvas& c, const Pixels& p, int yFrom, int yTo) {
  // Pending drawing has to be finished before the pixel memory is touched, and MarkDirty has to
  // follow the changes, as cairo requires for direct access.
  c.Flush();
  // yTo is exclusive. Limiting the range keeps rows that were never decoded, and are therefore
  // zero, from wiping existing content. Pixels outside either image are skipped.
  for (int y = std::max(0, yFrom); y < yTo && y < c.height && y < p.h; ++y) {
    uint32_t* row = c.Row(y);
    for (int x = 0; x < c.width && x < p.w; ++x) {
      uint32_t px = p.At(x, y);
      // The top byte is set to opaque because decoded pixels carry none.
      row[x] = 0xFF000000u | (c.mono ? MonoOf(px) : px);
    }
  }
  c.MarkDirty();
}

bool DibFormatOf(const Bitmap& bm, DibFormat* f) { return ReadDibFormat(bm.DibInfo(), DIB_RGB_COLORS, f); }

}  // namespace

// The application can write to a DIB section's bits at any time without a call, so the canvas has
// to be refreshed from them before it is read. Does nothing for other bitmaps. No device context
// is needed because the stored table is already RGB.
void PullDib(Bitmap& bm) {
  DibFormat f;
  if (!bm.IsDib() || !DibFormatOf(bm, &f)) return;
  Pixels p = DecodeDib(nullptr, bm.DibInfo(), f, bm.dibBits, DIB_RGB_COLORS, 0, UINT(f.height));
  WriteCanvas(*bm.canvas, p, 0, f.height);
}

// The opposite direction, for use after the canvas has changed. It rewrites all the bits, so
// changes the application made beforehand are lost unless PullDib ran first.
void PushDib(Bitmap& bm) {
  DibFormat f;
  if (!bm.IsDib() || !DibFormatOf(bm, &f)) return;
  Canvas& c = *bm.canvas;
  Pixels p = ReadCanvas(c, RECT{0, 0, c.width, c.height});
  EncodeDib(p, bm.DibInfo(), f, bm.dibBits, 0, UINT(f.height));
}

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

namespace {

// A null device context counts as colour, which lets callers pass on an omitted HDC.
bool IsMonoDc(const Dc* dc) { return dc && dc->dcKind == DcKind::Memory && dc->canvas && dc->canvas->mono; }

HBITMAP StockHandle() { return static_cast<HBITMAP>(StockBitmap()->handle); }

// Pixels of device-dependent bits: rows word-aligned, top row first.
[[nodiscard]] bool DecodeDdb(int w, int h, int bpp, const uint8_t* bits, Pixels* out) {
  // These rows are padded to 2 bytes, unlike the 4 of a DIB: nine monochrome pixels take 2 bytes
  // here and 4 there.
  size_t stride = ((size_t(w) * size_t(bpp) + 15) / 16) * 2;
  out->w = w;
  out->h = h;
  out->px.assign(size_t(w) * size_t(h), 0);
  // Missing bits are not an error; the bitmap simply starts out black.
  if (!bits) return true;
  // Such bits bring no colour table, so their indices refer to fixed standard colours.
  const std::vector<PALETTEENTRY> pal = bpp == 4 ? VgaPaletteEntries() : HalftonePaletteEntries();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bits + size_t(y) * stride;
    for (int x = 0; x < w; ++x) {
      uint32_t& o = out->px[size_t(y) * size_t(w) + size_t(x)];
      switch (bpp) {
        case 1:
          o = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFF : 0;
          break;
        case 4:
        case 8: {
          unsigned i = bpp == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF : row[x];
          const PALETTEENTRY& e = pal[i < pal.size() ? i : 0];
          o = (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
          break;
        }
        case 16: {
          DWORD v = DWORD(row[2 * x]) | (DWORD(row[2 * x + 1]) << 8);
          o = (Channel(v, 0x7C00) << 16) | (Channel(v, 0x03E0) << 8) | Channel(v, 0x1F);
          break;
        }
        case 24:
          o = (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
          break;
        case 32:
          o = (uint32_t(row[4 * x + 2]) << 16) | (uint32_t(row[4 * x + 1]) << 8) | row[4 * x];
          break;
        default:
          return false;
      }
    }
  }
  return true;
}

// Must agree with the stride DecodeDdb computes for 1 and 32 bits, because SetBitmapBits lays out
// its rows with this value and decodes them there.
size_t DdbStride(const Canvas& c) { return c.mono ? ((size_t(c.width) + 15) / 16) * 2 : size_t(c.width) * 4; }

}  // namespace

extern "C" {

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  GDI_LOCK;
  // The depth is the product of both values. Only depth 1 makes a monochrome canvas; every other
  // accepted depth is converted to colour.
  UINT bpp = planes * bitsPerPixel;
  if (width < 0 || height < 0 || width > 32767 || height > 32767 ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty size succeeds with the shared stock bitmap, and no new one is made.
  if (width == 0 || height == 0) return StockHandle();
  Pixels p;
  if (!DecodeDdb(width, height, int(bpp), static_cast<const uint8_t*>(bits), &p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bm = NewBitmap(width, height, bpp == 1);
  if (!bm) return nullptr;
  WriteCanvas(*bm->canvas, p, 0, height);
  return static_cast<HBITMAP>(Insert(bm));
}

HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

// The result is monochrome only when the device context is a memory one whose current canvas is
// monochrome. A caller who wants colour has to pass a context that already has colour, or null.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int width, int height) {
  GDI_LOCK;
  std::shared_ptr<Dc> dc;
  // A null HDC is allowed, but one that is given and not found makes the call fail.
  if (hdc && !(dc = GetDc(hdc))) return nullptr;
  if (width < 0 || height < 0 || width > 32767 || height > 32767) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width == 0 || height == 0) return StockHandle();
  auto bm = NewBitmap(width, height, IsMonoDc(dc.get()));
  return bm ? static_cast<HBITMAP>(Insert(bm)) : nullptr;
}

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage) {
  GDI_LOCK;
  std::shared_ptr<Dc> dc;
  if (hdc && !(dc = GetDc(hdc))) return nullptr;
  if (!header || header->biWidth <= 0 || header->biHeight == 0 || header->biWidth > 32767 || header->biHeight > 32767 ||
      header->biHeight < -32767) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only the size is taken from this header, so the row order does not matter here; the order of
  // the bits comes from `info`.
  int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  auto bm = NewBitmap(header->biWidth, h, IsMonoDc(dc.get()));
  if (!bm) return nullptr;
  // Without CBM_INIT neither `info` nor the bits are read. Should the two headers differ in size,
  // WriteCanvas copies only the area they share.
  if ((init & CBM_INIT) && bits) {
    DibFormat f;
    if (!ReadDibFormat(info, usage, &f)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    Pixels p = DecodeDib(dc.get(), info, f, bits, usage, 0, UINT(f.height));
    WriteCanvas(*bm->canvas, p, 0, f.height);
  }
  return static_cast<HBITMAP>(Insert(bm));
}

// Creates a bitmap whose bits the application may access directly. The bitmap owns this memory,
// and a caller's file mapping in `section` is refused.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  GDI_LOCK;
  std::shared_ptr<Dc> dc;
  if (hdc && !(dc = GetDc(hdc))) return nullptr;
  DibFormat f;
  if (section || !ReadDibFormat(info, usage, &f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The canvas is in colour even for 1-bit formats, since their two table entries may be any
  // colours and a monochrome canvas would reduce them to black and white.
  auto bm = NewBitmap(f.width, f.height, false);
  if (!bm) return nullptr;
  size_t size = f.stride * size_t(f.height);
  bm->dibBits = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (!bm->dibBits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Keep the header, masks and an RGB colour table (palette indices resolved now).
  size_t head = f.headerSize - size_t(f.colors) * (usage == DIB_PAL_COLORS ? 2 : 4);
  // Copied so that the caller may discard its header. The masks stay at the same offset, where
  // ReadDibFormat looks for them again.
  bm->dibInfo.assign(reinterpret_cast<const uint8_t*>(info), reinterpret_cast<const uint8_t*>(info) + head);
  std::vector<uint32_t> table = ColorTable(dc.get(), info, f, usage);
  for (uint32_t c : table) {
    // RGBQUAD stores blue first, which is the low byte of a canvas pixel.
    RGBQUAD q{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&q);
    bm->dibInfo.insert(bm->dibInfo.end(), b, b + 4);
  }
  // Taken only after the table has been appended, because growing the vector may move its memory.
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(bm->dibInfo.data());
  h->biSizeImage = DWORD(size);
  // The stored count has to match the entries just appended, since every later pull and push
  // derives the table's position from it.
  h->biClrUsed = DWORD(f.colors);
  // Zero bits mean table entry 0, which need not be black, so the canvas is brought into line
  // before the bitmap can be used.
  PullDib(*bm);
  if (bits) *bits = bm->dibBits;
  return static_cast<HBITMAP>(Insert(bm));
}

// Works in three ways: a zero biBitCount asks for the bitmap's own format, null bits fill in the
// header and colour table only, and otherwise scan lines are converted to the requested format.
int WINAPI GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  auto bm = GetBitmap(bitmap);
  if (!dc || !bm || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Canvas& c = *bm->canvas;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount == 0) {
    if (bits) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bm->IsDib() ? bm->DibInfo()->bmiHeader.biBitCount : c.mono ? 1 : 32);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(((size_t(c.width) * h.biBitCount + 31) / 32) * 4 * size_t(c.height));
    h.biClrUsed = h.biClrImportant = 0;
    return c.height;
  }
  // Fields left at zero take the bitmap's values, so a partly filled header is enough.
  if (h.biWidth <= 0) h.biWidth = c.width;
  if (h.biHeight == 0) h.biHeight = c.height;
  if (h.biPlanes == 0) h.biPlanes = 1;
  // FillTable writes the full 2^bpp entries, and a zero count makes ReadDibFormat expect just as
  // many.
  if (h.biBitCount <= 8) h.biClrUsed = 0;
  DibFormat f;
  if (!ReadDibFormat(info, usage, &f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  h.biSizeImage = DWORD(f.stride * size_t(f.height));
  // Comes before the encoding, which matches pixels against the table in `info`. The caller's
  // buffer must have room for all of it: 1024 bytes at 8 bits with RGB entries.
  if (f.bpp <= 8) FillTable(dc.get(), *bm, info, f.bpp, usage);
  if (!bits) return f.height;
  if (start >= UINT(f.height)) return 0;
  lines = std::min<UINT>(lines, UINT(f.height) - start);
  // Picks up what the application wrote directly to the bits since the last call.
  if (bm->IsDib()) PullDib(*bm);
  Pixels p = ReadCanvas(c, RECT{0, 0, c.width, c.height});
  if (f.bpp <= 8 && usage == DIB_PAL_COLORS) {
    // Palette indices: encode against the RGB form of the table just written.
    std::vector<uint8_t> rgb(sizeof(BITMAPINFOHEADER) + 4 * size_t(f.colors));
    std::memcpy(rgb.data(), info, sizeof(BITMAPINFOHEADER));
    auto* ri = reinterpret_cast<BITMAPINFO*>(rgb.data());
    ri->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    ri->bmiHeader.biCompression = BI_RGB;
    // Looks the indices up in the palette, giving the colours that the nearest match needs. The
    // temporary header has the same depth and count, so the pixel values fit the caller's index
    // table too.
    std::vector<uint32_t> table = ColorTable(dc.get(), info, f, usage);
    for (int i = 0; i < f.colors; ++i)
      ri->bmiColors[i] = RGBQUAD{BYTE(table[size_t(i)]), BYTE(table[size_t(i)] >> 8), BYTE(table[size_t(i)] >> 16), 0};
    DibFormat rf;
    if (!ReadDibFormat(ri, DIB_RGB_COLORS, &rf)) return 0;
    EncodeDib(p, ri, rf, bits, start, lines);
  } else {
    EncodeDib(p, info, f, bits, start, lines);
  }
  return int(lines);
}

int WINAPI SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                     UINT usage) {
  GDI_LOCK;
  std::shared_ptr<Dc> dc;
  if (hdc && !(dc = GetDc(hdc))) return 0;
  auto bm = GetBitmap(bitmap);
  DibFormat f;
  if (!bm || !bits || !ReadDibFormat(info, usage, &f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (start >= UINT(f.height)) return 0;
  lines = std::min<UINT>(lines, UINT(f.height) - start);
  // PushDib below writes back the whole image, so the application's direct changes must be in the
  // canvas first or the untouched rows would lose them.
  if (bm->IsDib()) PullDib(*bm);
  Pixels p = DecodeDib(dc.get(), info, f, bits, usage, start, lines);
  // The rows those scan lines land on.
  int y0 = f.topDown ? int(start) : f.height - int(start + lines);
  // In a bottom-up image of height 10, start 2 with 3 lines covers rows 7, 6 and 5, so y0 is 5 and
  // rows 5 to 7 are written.
  WriteCanvas(*bm->canvas, p, y0, y0 + int(lines));
  if (bm->IsDib()) PushDib(*bm);
  return int(lines);
}

LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  GDI_LOCK;
  auto bm = GetBitmap(bitmap);
  if (!bm) return 0;
  Canvas& c = *bm->canvas;
  size_t stride = DdbStride(c), total = stride * size_t(c.height);
  // Null bits ask for the buffer size needed, whatever `size` says.
  if (!bits) return LONG(total);
  if (size <= 0) return 0;
  if (bm->IsDib()) PullDib(*bm);
  Pixels p = ReadCanvas(c, RECT{0, 0, c.width, c.height});
  std::vector<uint8_t> out(total, 0);
  for (int y = 0; y < c.height; ++y) {
    uint8_t* row = out.data() + size_t(y) * stride;
    for (int x = 0; x < c.width; ++x) {
      uint32_t px = p.At(x, y);
      if (c.mono) {
        // Any colour other than black sets the bit, with the leftmost pixel in the highest one.
        if (px & 0xFFFFFF) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      } else {
        uint32_t v = px & 0xFFFFFF;
        std::memcpy(row + 4 * x, &v, 4);
      }
    }
  }
  // A smaller buffer gets the beginning of the data, which may end in the middle of a row.
  size_t n = std::min(total, size_t(size));
  std::memcpy(bits, out.data(), n);
  return LONG(n);
}

LONG WINAPI SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
  GDI_LOCK;
  auto bm = GetBitmap(bitmap);
  if (!bm || !bits) return 0;
  Canvas& c = *bm->canvas;
  size_t stride = DdbStride(c);
  // Only whole rows are used. For a colour bitmap 10 pixels wide the stride is 40, so 100 bytes
  // set two rows and the function returns 80.
  int rows = int(std::min<size_t>(size_t(c.height), size / stride));
  std::vector<uint8_t> data(stride * size_t(c.height), 0);
  std::memcpy(data.data(), bits, stride * size_t(rows));
  Pixels p;
  if (!DecodeDdb(c.width, rows, c.mono ? 1 : 32, data.data(), &p)) return 0;
  // p holds just the supplied rows, and the upper bound keeps the write to them.
  WriteCanvas(c, p, 0, rows);
  if (bm->IsDib()) PushDib(*bm);
  return LONG(stride * size_t(rows));
}

}  // extern "C"
