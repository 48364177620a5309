// The picture cache: 100 pictures and 100 locked resources for the whole process, guarded by
// one mutex because look-up and crawler threads may draw too.
#include <cstring>
#include <vector>

#include "qvshell/bitmap_cache.h"
#include "qvshell/drawing.h"
#include "qvshell/picture_drawing.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/resource.h"

namespace {

// Both tables have this fixed size and nothing is evicted: a request that needs a new slot in a
// full table gets null.
constexpr int kEntries = 100;

// One cached picture. `owner` is the window whose request loaded it, and only a release naming
// that window deletes the handles. A slot counts as free when owner and id are both empty.
struct Picture {
  HWND owner = nullptr;
  WORD id = 0;
  HMODULE module = nullptr;
  HBITMAP bitmap = nullptr;
  HPALETTE palette = nullptr;
  bool free() const { return !owner && !id; }
};

struct ResourceData {
  WORD id = 0;
  HMODULE module = nullptr;
  const void* data = nullptr;
  DWORD size = 0;
};

struct Cache {
  qvp::Mutex lock;
  Picture pictures[kEntries] GUARDED_BY(lock);
  ResourceData resources[kEntries] GUARDED_BY(lock);
};

Cache& C() {
  static auto* c = new Cache;  // outlives the static destructors of other libraries
  return *c;
}

// The locked bytes of bitmap resource `id`, kept for the process; null when missing or full.
const ResourceData* FindResourceData(Cache& c, WORD id, HMODULE module) REQUIRES(c.lock) {
  // The scan runs through the whole table before anything is loaded, because a match may sit
  // behind the first empty slot.
  ResourceData* freeSlot = nullptr;
  for (ResourceData& r : c.resources) {
    if (r.id == id && r.module == module) return &r;
    if (!r.id && !freeSlot) freeSlot = &r;
  }
  if (!freeSlot) return nullptr;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), RT_BITMAP);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  // Failure leaves the slot untouched, so a later request for the same id tries again.
  if (!data) return nullptr;
  *freeSlot = {id, module, data, SizeofResource(module, found)};
  return freeSlot;
}

}  // namespace

namespace qvui {

// Builds a device bitmap from a packed DIB of `size` bytes. The sizes are checked against the
// header, the header is rewritten as a plain 40-byte one, and a palette is made if the caller asks
// and the picture has at most 8 bits. The caller owns both handles.
HBITMAP BitmapFromDib(const void* dib, size_t size, HPALETTE* palette) {
  if (palette) *palette = nullptr;
  if (!dib || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  // A negative height is let through, as it marks a top-down picture; a 12-byte core header fails
  // the first test.
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return nullptr;
  int kind = 0;
  int entries = GetDibColorTableSize(dib, &kind);
  if (entries < 0 || entries > 256) return nullptr;
  size_t tableBytes = size_t(entries) * sizeof(RGBQUAD);
  if (h.biCompression == BI_BITFIELDS) tableBytes += 3 * sizeof(DWORD);
  // Widened to 64 bits before the sign change, since negating -2147483648 would overflow an int.
  size_t rows = static_cast<size_t>(h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight);
  // Rows are padded to whole DWORDs: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
  // DWORDs, so 32 bytes.
  size_t stride = ((size_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  size_t pixelsAt = h.biSize + tableBytes;
  // Testing `pixelsAt` first keeps the unsigned subtraction from wrapping and bounds the table
  // copy below.
  if (pixelsAt > size || (h.biCompression == BI_RGB && stride * rows > size - pixelsAt)) return nullptr;

  // The header and table copied together so the colour table follows a 40-byte header.
  std::vector<unsigned char> info(sizeof(BITMAPINFOHEADER) + tableBytes);
  std::memcpy(info.data(), &h, sizeof h);
  reinterpret_cast<BITMAPINFOHEADER*>(info.data())->biSize = sizeof h;
  // The table is read from behind the original header, whatever its length. With a 108-byte header
  // and 256 colours, `info` takes 40 + 1024 bytes while the pixels start at 1132.
  std::memcpy(info.data() + sizeof h, static_cast<const unsigned char*>(dib) + h.biSize, tableBytes);
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());
  const void* pixels = static_cast<const unsigned char*>(dib) + pixelsAt;

  // An information context of the display converts like the screen's DC without its pixels
  // (a screen-sized surface nobody sees in a run without windows).
  HDC screen = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  HPALETTE made = nullptr, previous = nullptr;
  if (palette && entries > 0 && h.biBitCount <= 8) {
    std::vector<unsigned char> lp(sizeof(LOGPALETTE) + size_t(entries) * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(lp.data());
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(entries);
    for (int i = 0; i < entries; ++i) {
      // Copied field by field because RGBQUAD stores blue first and PALETTEENTRY red first.
      const RGBQUAD& q = bmi->bmiColors[i];
      log->palPalEntry[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    made = CreatePalette(log);
    if (made && screen) {
      // The palette has to be realised before CreateDIBitmap, which converts the pixels through
      // the DC's current palette.
      previous = SelectPalette(screen, made, FALSE);
      RealizePalette(screen);
    }
  }
  HBITMAP bitmap = CreateDIBitmap(screen, &bmi->bmiHeader, CBM_INIT, pixels, bmi, DIB_RGB_COLORS);
  // The palette must leave the DC before anyone can delete it.
  if (previous) SelectPalette(screen, previous, FALSE);
  if (screen) DeleteDC(screen);
  if (!bitmap) {
    if (made) DeleteObject(made);
    return nullptr;
  }
  if (palette) *palette = made;
  return bitmap;
}

// Bypasses the cache, so the caller owns the bitmap and must delete it.
HBITMAP LoadBitmapResource(HMODULE module, UINT id) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), RT_BITMAP);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return data ? BitmapFromDib(data, SizeofResource(module, found), nullptr) : nullptr;
}

}  // namespace qvui

extern "C" {

// Returns handles that stay the cache's property; callers give them back through
// QVUI_DestroyDlgBmp. The lock is held during loading, so two threads cannot load one picture into
// two slots.
HBITMAP QVUI_GetBitmapHandleFromCache(HWND owner, WORD id, HMODULE module, HPALETTE* palette) {
  if (palette) *palette = nullptr;
  Cache& c = C();
  qvp::MutexLock g(&c.lock);
  Picture* freeEntry = nullptr;
  for (Picture& p : c.pictures) {
    // The owner is not compared: a second window gets the same handles, and the slot keeps its
    // first owner.
    if (p.id == id && p.module == module && p.bitmap) {
      if (palette) *palette = p.palette;
      return p.bitmap;
    }
    if (p.free() && !freeEntry) freeEntry = &p;
  }
  if (!freeEntry) return nullptr;
  const ResourceData* res = FindResourceData(c, id, module);
  if (!res) return nullptr;
  HPALETTE made = nullptr;
  // A display of fewer than 256 colours gets 8-bit pictures reduced to its 16 colours.
  std::vector<unsigned char> reduced;
  const DWORD colours = QVUI_GetNumSysColors(nullptr, nullptr);
  if (colours != 0 && colours < 256) reduced = qvui::ReduceDibTo16Colours(res->data, res->size);
  // An empty reduction falls back to the original bytes.
  HBITMAP bitmap = reduced.empty() ? qvui::BitmapFromDib(res->data, res->size, &made)
                                   : qvui::BitmapFromDib(reduced.data(), reduced.size(), &made);
  if (!bitmap) return nullptr;
  *freeEntry = {owner, id, module, bitmap, made};
  if (palette) *palette = made;
  return bitmap;
}

// Deletes the picture only when owner, id and module all match. The resource bytes stay in their
// own table, so loading the picture again skips the resource look-up.
void QVUI_DestroyDlgBmp(HWND owner, WORD id, HMODULE module) {
  Cache& c = C();
  qvp::MutexLock g(&c.lock);
  for (Picture& p : c.pictures) {
    if (p.owner != owner || p.id != id || p.module != module || p.free()) continue;
    if (p.bitmap) DeleteObject(p.bitmap);
    if (p.palette) DeleteObject(p.palette);
    p = Picture{};
    return;
  }
}

BOOL QVUI_DrawBitmap(HDC dc, int x, int y, int width, int height, int sx, int sy, HBITMAP bitmap, DWORD rop) {
  if (!dc || !bitmap) return FALSE;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // A bitmap that could not be selected yields FALSE without drawing.
  BOOL ok = previous && BitBlt(dc, static_cast<WORD>(x), static_cast<WORD>(y), width, height, memory,
                               static_cast<WORD>(sx), static_cast<WORD>(sy), rop);
  // The bitmap is selected out again so that its owner can delete it or select it elsewhere.
  if (previous) SelectObject(memory, previous);
  DeleteDC(memory);
  return ok;
}

}  // extern "C"
