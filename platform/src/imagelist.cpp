// Image lists: rows of equal-sized images with an optional transparency mask, kept as plain
// pixels and drawn pixel by pixel through GDI so they land on any DC (windows, bitmaps, PNGs).
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <map>
#include <vector>

#include "qvwin/commctrl.h"
#include "qvwin/error.h"
#include "qvwin/gdi.h"
#include "qvwin/resource.h"

namespace {

// The display's colour format without its pixels (the screen's DC makes a screen-sized surface).
HDC DisplayInfoDc() { return CreateICA("DISPLAY", nullptr, nullptr, nullptr); }

// One list's images and settings. Images lie one after another in `px` and `clear`, so pixel (x,
// y) of image k is at k * Area() + y * cx + x in both. Both vectors must hold count * Area()
// elements, and a change to the images must be followed by DropInfo, since the cached bitmaps
// would show the old ones.
struct ImageList {
  int cx = 0, cy = 0;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  int count = 0;
  std::vector<COLORREF> px;    // count * cx * cy, image after image, rows top-down
  std::vector<uint8_t> clear;  // 1 where the mask makes a pixel transparent
  // Both bitmaps belong to the list although GetImageInfo hands them out; they last until the next
  // DropInfo.
  HBITMAP infoImage = nullptr;  // built on demand by ImageList_GetImageInfo
  HBITMAP infoMask = nullptr;

  bool Masked() const { return flags & ILC_MASK; }
  size_t Area() const { return size_t(cx) * size_t(cy); }
  // Keeps the leading images and cuts or adds at the end. Added images are black and fully
  // transparent until something is stored in them.
  void Resize(int n) {
    count = n;
    px.resize(size_t(n) * Area(), RGB(0, 0, 0));
    clear.resize(size_t(n) * Area(), 1);
  }
  void DropInfo() {
    if (infoImage) DeleteObject(infoImage);
    if (infoMask) DeleteObject(infoMask);
    // Cleared so that a second call deletes nothing and GetImageInfo builds the strips anew.
    infoImage = infoMask = nullptr;
  }
};

// Handles are numbers that are never reused, so a list destroyed twice (by its owner and by a
// control that was given it) cannot hit a newer list.
std::mutex g_lock;
std::map<uintptr_t, std::unique_ptr<ImageList>>& Live() {
  static std::map<uintptr_t, std::unique_ptr<ImageList>> live;
  return live;
}
uintptr_t g_next = 0x1000;

// Looks a handle up and sets the last error if it is unknown. The list stays owned by the table,
// so the pointer is valid only until ImageList_Destroy.
ImageList* Get(HIMAGELIST h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = Live().find(reinterpret_cast<uintptr_t>(h));
  if (it == Live().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// Gives the list to the table under a fresh number; from here on only ImageList_Destroy takes it
// out.
HIMAGELIST Publish(std::unique_ptr<ImageList> il) {
  std::lock_guard<std::mutex> g(g_lock);
  g_next += 4;
  Live()[g_next] = std::move(il);
  return reinterpret_cast<HIMAGELIST>(g_next);
}

// The pixels of a bitmap as COLORREFs, rows top-down; empty when it is not a bitmap.
std::vector<COLORREF> ReadPixels(HBITMAP bm, int* w, int* h) {
  BITMAP info{};
  if (!bm || !GetObjectA(bm, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return {};
  *w = info.bmWidth;
  *h = info.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = *w;
  bi.bmiHeader.biHeight = -*h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> raw(size_t(*w) * size_t(*h));
  HDC dc = CreateCompatibleDC(nullptr);
  int lines = GetDIBits(dc, bm, 0, UINT(*h), raw.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (lines <= 0) return {};
  std::vector<COLORREF> out(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    uint32_t v = raw[i];  // 0x00RRGGBB as the DIB stores blue first
    // Swaps red and blue, as COLORREF keeps red in the lowest byte: 0x00FF8000 becomes 0x000080FF.
    out[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  return out;
}

// Cuts a bitmap (and its mask) into images and writes them from image `at` on; the number of
// images the bitmap held, or -1.
int Store(ImageList* il, int at, HBITMAP image, HBITMAP mask, COLORREF maskColor, bool useColor) {
  int w = 0, h = 0;
  std::vector<COLORREF> pix = ReadPixels(image, &w, &h);
  // Checked before anything is written, so a failed call leaves the list as it was.
  if (pix.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int mw = 0, mh = 0;
  std::vector<COLORREF> mpix = mask ? ReadPixels(mask, &mw, &mh) : std::vector<COLORREF>{};
  // A width of 50 with 16-pixel images gives 3 and drops the last two columns. A bitmap narrower
  // than one image still counts as one.
  int n = std::max(1, w / il->cx);
  // A negative position appends.
  if (at < 0) at = il->count;
  if (at + n > il->count) il->Resize(at + n);
  for (int k = 0; k < n; ++k) {
    for (int y = 0; y < il->cy; ++y) {
      for (int x = 0; x < il->cx; ++x) {
        size_t dst = size_t(at + k) * il->Area() + size_t(y) * size_t(il->cx) + size_t(x);
        int sx = k * il->cx + x;
        // Where the bitmap is too narrow or too low for the image, the remainder is filled as
        // black and transparent. Rows below il->cy are not read.
        if (sx >= w || y >= h) {
          il->px[dst] = RGB(0, 0, 0);
          il->clear[dst] = 1;
          continue;
        }
        COLORREF c = pix[size_t(y) * size_t(w) + size_t(sx)];
        bool transparent = false;
        // A key colour takes precedence over a mask bitmap. With neither, or where the mask bitmap
        // is too small, pixels are opaque.
        if (useColor) {
          transparent = c == maskColor;
        } else if (!mpix.empty() && sx < mw && y < mh) {
          transparent = (mpix[size_t(y) * size_t(mw) + size_t(sx)] & 0xFFFFFF) != 0;
        }
        // A masked list keeps black under its transparent pixels; a list without a mask keeps
        // every pixel as it is.
        il->px[dst] = transparent && useColor && il->Masked() ? RGB(0, 0, 0) : c;
        il->clear[dst] = il->Masked() && transparent ? 1 : 0;
      }
    }
  }
  il->DropInfo();
  return n;
}

// Mixes each channel separately and rounds down: 200 with 100 at 25 percent gives (200 * 75 + 100
// * 25) / 100 = 175. The weights add up to 100, so no channel spills into the next.
COLORREF Blend(COLORREF a, COLORREF b, int percentB) {
  auto mix = [&](int shift) {
    int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
    return DWORD((ca * (100 - percentB) + cb * percentB) / 100) << shift;
  };
  return mix(0) | mix(8) | mix(16);
}

// Builds a bitmap from COLORREF pixels (rows top-down).
HBITMAP MakeBitmap(const std::vector<COLORREF>& pix, int w, int h, bool mono) {
  if (w <= 0 || h <= 0) return nullptr;
  std::vector<uint32_t> raw(pix.size());
  for (size_t i = 0; i < pix.size(); ++i) {
    COLORREF c = pix[i];
    // The reverse of the swap in ReadPixels: a 32-bit DIB wants blue in the lowest byte.
    raw[i] = (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC screen = DisplayInfoDc();
  HBITMAP bm = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(screen, w, h);
  if (bm) SetDIBits(screen, bm, 0, UINT(h), raw.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(screen);
  return bm;
}

}  // namespace

extern "C" {

// Starts with no images; storage grows as they are added, so the two count arguments have no
// effect. Only ILC_MASK in the flags changes how pixels are stored later.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  (void)initial;
  (void)grow;
  if (cx <= 0 || cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto il = std::make_unique<ImageList>();
  il->cx = cx;
  il->cy = cy;
  il->flags = flags;
  return Publish(std::move(il));
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl) {
  std::unique_ptr<ImageList> p;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Live().find(reinterpret_cast<uintptr_t>(himl));
    if (it == Live().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Taking the list out of the table under the lock lets one caller alone destroy it; the GDI
    // deletions and the freeing then happen after the lock is released.
    p = std::move(it->second);
    Live().erase(it);
  }
  p->DropInfo();
  return TRUE;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST himl) {
  ImageList* il = Get(himl);
  return il ? il->count : 0;
}

BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT count) {
  ImageList* il = Get(himl);
  // The cap keeps the conversion to int from going negative and limits what one call can allocate.
  if (!il || count > 0x7FFF) return FALSE;
  il->Resize(int(count));
  il->DropInfo();
  return TRUE;
}

int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP image, HBITMAP mask) {
  ImageList* il = Get(himl);
  if (!il) return -1;
  // Read before Store raises the count, because the result is the index of the first new image,
  // not how many were added.
  int first = il->count;
  return Store(il, -1, image, mask, 0, false) < 0 ? -1 : first;
}

int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP image, COLORREF maskColor) {
  ImageList* il = Get(himl);
  if (!il) return -1;
  int first = il->count;
  // The top byte is removed because ReadPixels gives colours without one, and the comparison is
  // exact. In a list without ILC_MASK a match has no effect.
  return Store(il, -1, image, nullptr, maskColor & 0xFFFFFF, true) < 0 ? -1 : first;
}

BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP image, HBITMAP mask) {
  ImageList* il = Get(himl);
  if (!il || i < 0 || i >= il->count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the one image is replaced, whatever the bitmap's width.
  int keep = il->count;
  // Store writes every image the bitmap holds, so the whole list is saved to restore those after
  // `i`. With 5 images, replacing image 3 from a bitmap three images wide grows the list to 6;
  // image 4 is then copied back and the sixth cut off.
  std::vector<COLORREF> px = il->px;
  std::vector<uint8_t> clear = il->clear;
  if (Store(il, i, image, mask, 0, false) < 0) return FALSE;
  size_t from = size_t(i + 1) * il->Area();
  // For the last image `from` equals the saved size, and nothing is copied.
  std::copy(px.begin() + std::ptrdiff_t(std::min(from, px.size())), px.end(), il->px.begin() + std::ptrdiff_t(from));
  std::copy(clear.begin() + std::ptrdiff_t(std::min(from, clear.size())), clear.end(),
            il->clear.begin() + std::ptrdiff_t(from));
  il->Resize(keep);
  return TRUE;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i) {
  ImageList* il = Get(himl);
  if (!il) return FALSE;
  // -1 empties the list.
  if (i == -1) {
    il->Resize(0);
  } else if (i >= 0 && i < il->count) {
    auto from = std::ptrdiff_t(size_t(i) * il->Area()), to = std::ptrdiff_t(size_t(i + 1) * il->Area());
    // Later images move down, so their indices drop by one. Both vectors must lose the same range
    // to stay in step, and the count is lowered by hand because Resize is not used.
    il->px.erase(il->px.begin() + from, il->px.begin() + to);
    il->clear.erase(il->clear.begin() + from, il->clear.begin() + to);
    --il->count;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  il->DropInfo();
  return TRUE;
}

BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                             UINT style) {
  ImageList* il = Get(himl);
  if (!il || !hdc || i < 0 || i >= il->count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Zero, negative or too large sizes mean the whole image; smaller ones cut it at the right and
  // bottom without scaling.
  int w = dx > 0 ? std::min(dx, il->cx) : il->cx;
  int h = dy > 0 ? std::min(dy, il->cy) : il->cy;
  if (bk == CLR_DEFAULT) bk = il->bk;
  // Comes after the list's own colour has been put in, so the style overrides that too.
  if (style & ILD_TRANSPARENT) bk = CLR_NONE;
  if (fg == CLR_DEFAULT || fg == CLR_NONE) fg = GetSysColor(COLOR_HIGHLIGHT);
  // ILD_BLEND50 wins when both bits are set.
  int blend = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
  const size_t base = size_t(i) * il->Area();
  for (int yy = 0; yy < h; ++yy) {
    for (int xx = 0; xx < w; ++xx) {
      // Steps by the full image width, not by the cut `w`, since that is how rows are stored.
      size_t at = base + size_t(yy) * size_t(il->cx) + size_t(xx);
      bool clear = il->clear[at] != 0;
      COLORREF c;
      // Draws the mask itself, white where transparent; background and blending play no part.
      if (style & ILD_MASK) {
        c = clear ? RGB(255, 255, 255) : RGB(0, 0, 0);
      } else if (clear) {
        // With no background colour the pixel is left untouched, and whatever is on the DC shows
        // through.
        if (bk == CLR_NONE) continue;
        c = bk;
      } else {
        c = il->px[at];
        if (blend) c = Blend(c, fg, blend);
      }
      SetPixelV(hdc, x + xx, y + yy, c);
    }
  }
  return TRUE;
}

BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdc, int x, int y, UINT style) {
  return ImageList_DrawEx(himl, i, hdc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
  ImageList* il = Get(himl);
  if (!il || !cx || !cy) return FALSE;
  *cx = il->cx;
  *cy = il->cy;
  return TRUE;
}

BOOL WINAPI ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy) {
  ImageList* il = Get(himl);
  if (!il || cx <= 0 || cy <= 0) return FALSE;
  il->cx = cx;
  il->cy = cy;
  // Stored pixels are laid out for the old size and would be misread at the new one, so all images
  // are dropped, even if the size is unchanged.
  il->Resize(0);
  il->DropInfo();
  return TRUE;
}

COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF bk) {
  ImageList* il = Get(himl);
  if (!il) return CLR_NONE;
  COLORREF old = il->bk;
  // The cached strips hold no background colour, so they stay valid here.
  il->bk = bk;
  return old;
}

COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl) {
  ImageList* il = Get(himl);
  return il ? il->bk : CLR_NONE;
}

BOOL WINAPI ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* info) {
  ImageList* il = Get(himl);
  if (!il || !info || i < 0 || i >= il->count) return FALSE;
  // Built on the first request and kept until the images change, so repeated calls return the same
  // bitmaps. The caller must not delete them.
  if (!il->infoImage) {
    // One strip, images side by side, as the bitmaps ImageList_Add takes.
    int w = il->cx * il->count;
    std::vector<COLORREF> img(size_t(w) * size_t(il->cy)), mask(img.size());
    for (int k = 0; k < il->count; ++k) {
      for (int y = 0; y < il->cy; ++y) {
        for (int x = 0; x < il->cx; ++x) {
          size_t src = size_t(k) * il->Area() + size_t(y) * size_t(il->cx) + size_t(x);
          // Turns image-after-image storage into side-by-side rows. With three 16 x 16 images the
          // strip is 48 wide, and pixel (5, 1) of image 2 moves from 533 to 48 + 37 = 85.
          size_t dst = size_t(y) * size_t(w) + size_t(k * il->cx + x);
          img[dst] = il->px[src];
          mask[dst] = il->clear[src] ? RGB(255, 255, 255) : RGB(0, 0, 0);
        }
      }
    }
    il->infoImage = MakeBitmap(img, w, il->cy, false);
    // A list without ILC_MASK reports a null mask.
    if (il->Masked()) il->infoMask = MakeBitmap(mask, w, il->cy, true);
  }
  info->hbmImage = il->infoImage;
  info->hbmMask = il->infoMask;
  info->Unused1 = info->Unused2 = 0;
  info->rcImage = RECT{i * il->cx, 0, (i + 1) * il->cx, il->cy};
  return TRUE;
}

HIMAGELIST WINAPI ImageList_LoadImageA(HINSTANCE inst, LPCSTR name, int cx, int grow, COLORREF mask, UINT type,
                                       UINT flags) {
  (void)flags;
  if (type != IMAGE_BITMAP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HRSRC res = FindResourceA(inst, name, RT_BITMAP);
  HGLOBAL data = res ? LoadResource(inst, res) : nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data ? LockResource(data) : nullptr);
  DWORD size = res ? SizeofResource(inst, res) : 0;
  if (!bytes || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER hdr;
  // Copied out so that the fields can be read whatever the alignment of the resource bytes.
  std::memcpy(&hdr, bytes, sizeof hdr);
  if (hdr.biSize < sizeof hdr || hdr.biSize > size || hdr.biWidth <= 0 || hdr.biHeight == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // A zero count means the full table for the depth: 4 bits give 16 colours, or 64 bytes. Deeper
  // images have no table unless a count is stated.
  size_t colours = hdr.biClrUsed ? hdr.biClrUsed : hdr.biBitCount <= 8 ? (size_t(1) << hdr.biBitCount) : 0;
  size_t offset = hdr.biSize + colours * 4 + (hdr.biCompression == BI_BITFIELDS ? 12 : 0);
  // Rows are padded to four bytes: 50 pixels at 4 bits are 200 bits, which take 7 * 4 = 28 bytes.
  size_t rowBytes = ((size_t(hdr.biWidth) * hdr.biBitCount + 31) / 32) * 4;
  // Widened before negating, because the lowest 32-bit height has no positive counterpart.
  size_t need = offset + rowBytes * size_t(hdr.biHeight < 0 ? -int64_t(hdr.biHeight) : hdr.biHeight);
  if (need > size) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  HDC screen = DisplayInfoDc();
  HBITMAP bm = CreateDIBitmap(screen, &hdr, CBM_INIT, bytes + offset, reinterpret_cast<const BITMAPINFO*>(bytes),
                              DIB_RGB_COLORS);
  DeleteDC(screen);
  if (!bm) return nullptr;
  int height = int(hdr.biHeight < 0 ? -hdr.biHeight : hdr.biHeight);
  // Without a width the images are taken as square.
  if (cx <= 0) cx = height;
  HIMAGELIST himl = ImageList_Create(cx, height, ILC_COLOR32 | (mask != CLR_NONE ? ILC_MASK : 0), 0, grow);
  if (mask == CLR_DEFAULT) {
    int w = 0, h = 0;
    std::vector<COLORREF> pix = ReadPixels(bm, &w, &h);
    // CLR_DEFAULT makes the top-left pixel's colour the transparent one. The list already has
    // ILC_MASK then, as only CLR_NONE leaves it out.
    mask = pix.empty() ? RGB(0, 0, 0) : pix[0];
  }
  int added = mask == CLR_NONE ? ImageList_Add(himl, bm, nullptr) : ImageList_AddMasked(himl, bm, mask);
  // The list holds its own copy of the pixels, so the bitmap can go whether or not adding worked.
  DeleteObject(bm);
  if (added < 0) {
    ImageList_Destroy(himl);
    return nullptr;
  }
  return himl;
}

HIMAGELIST WINAPI ImageList_Duplicate(HIMAGELIST himl) {
  ImageList* il = Get(himl);
  if (!il) return nullptr;
  // The cached info bitmaps are not copied: each list deletes its own, and two lists sharing them
  // would delete them twice.
  auto copy = std::make_unique<ImageList>();
  copy->cx = il->cx;
  copy->cy = il->cy;
  copy->flags = il->flags;
  copy->bk = il->bk;
  copy->count = il->count;
  copy->px = il->px;
  copy->clear = il->clear;
  return Publish(std::move(copy));
}

}  // extern "C"
