// The GDI object table, stock objects, pens, brushes, and selecting, describing and deleting
// objects. GDI handles are numbers never reused, so a stale handle is refused, not followed.
#include <cstring>
#include <unordered_map>

#include "gdi_internal.h"

namespace qvp::gdi {

// One lock guards the handle table, the objects and the DCs. It is recursive because exported
// calls nest: SelectObject holds it while calling SelectClipRgn, which takes it again, and a plain
// mutex would deadlock there.
std::recursive_mutex& Mutex() {
  static std::recursive_mutex m;
  return m;
}

namespace {

// The table holds one shared reference per handle. A DC slot or a running call can hold others, so
// an object may live on after its entry is gone.
struct Table {
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  // Starts just above the 16-bit range, so a handle is neither null nor a small integer.
  uintptr_t next = 0x10000;
};

Table& TheTable() {
  static Table* t = new Table;  // outlives static destructors of callers
  return *t;
}

std::shared_ptr<Object> MakeStockPen(int style, COLORREF c) {
  auto p = std::make_shared<Pen>();
  p->style = style;
  p->color = c;
  return p;
}

std::shared_ptr<Object> MakeStockBrush(UINT style, COLORREF c) {
  auto b = std::make_shared<Brush>();
  b->style = style;
  b->color = c;
  return b;
}

std::shared_ptr<Object> MakeStockFont(int height, int weight, int pitchFamily, const char* face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfPitchAndFamily = BYTE(pitchFamily);
  // The struct was zeroed and at most LF_FACESIZE - 1 bytes are copied, so the name stays
  // NUL-terminated.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return MakeFont(lf);
}

// Builds a stock object but neither flags it nor enters it in the table; Stock does both. Null
// means the index has no object.
std::shared_ptr<Object> MakeStock(int index) {
  switch (index) {
    case WHITE_BRUSH:
      return MakeStockBrush(BS_SOLID, RGB(255, 255, 255));
    case LTGRAY_BRUSH:
      return MakeStockBrush(BS_SOLID, RGB(192, 192, 192));
    case GRAY_BRUSH:
      return MakeStockBrush(BS_SOLID, RGB(128, 128, 128));
    case DKGRAY_BRUSH:
      return MakeStockBrush(BS_SOLID, RGB(64, 64, 64));
    case BLACK_BRUSH:
      return MakeStockBrush(BS_SOLID, RGB(0, 0, 0));
    case NULL_BRUSH:
      return MakeStockBrush(BS_NULL, 0);
    case DC_BRUSH:
      return MakeStockBrush(BS_SOLID, RGB(255, 255, 255));
    case WHITE_PEN:
      return MakeStockPen(PS_SOLID, RGB(255, 255, 255));
    case BLACK_PEN:
      return MakeStockPen(PS_SOLID, 0);
    case DC_PEN:
      return MakeStockPen(PS_SOLID, 0);
    case NULL_PEN:
      return MakeStockPen(PS_NULL, 0);
    case OEM_FIXED_FONT:
      return MakeStockFont(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Terminal");
    case ANSI_FIXED_FONT:
      return MakeStockFont(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier");
    case ANSI_VAR_FONT:
      return MakeStockFont(12, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      return MakeStockFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System");
    case SYSTEM_FIXED_FONT:
      return MakeStockFont(15, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Fixedsys");
    case DEFAULT_GUI_FONT:
      // A negative LOGFONT height asks for a character height (11 here), while the positive ones
      // above are cell heights that include internal leading.
      return MakeStockFont(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Shell Dlg");
    case DEFAULT_PALETTE: {
      auto p = std::make_shared<Palette>();
      p->entries = DefaultPaletteEntries();
      return p;
    }
    default:
      return nullptr;
  }
}

// DC_PEN is the highest stock index, so this sizes an array indexed directly by the stock number.
constexpr int kStockCount = DC_PEN + 1;

}  // namespace

// Hands out the next number and records it in the object, so code holding only the object can
// still report its handle. The first object gets 0x10000, the second 0x10004. Numbers only go up,
// also after a Remove.
HGDIOBJ Insert(std::shared_ptr<Object> obj) {
  Table& t = TheTable();
  uintptr_t h = t.next;
  t.next += 4;
  obj->handle = reinterpret_cast<HGDIOBJ>(h);
  t.objects.emplace(h, std::move(obj));
  return reinterpret_cast<HGDIOBJ>(h);
}

// Returns a shared reference, so the object stays valid for the caller even if its handle is
// removed meanwhile. An unknown or null handle gives null without setting the last error; that is
// left to the caller.
std::shared_ptr<Object> Lookup(HGDIOBJ h) {
  Table& t = TheTable();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

// Drops only the table's reference. The object is destroyed once its last holder lets go, and an
// unknown handle is ignored.
void Remove(HGDIOBJ h) { TheTable().objects.erase(reinterpret_cast<uintptr_t>(h)); }

// Makes each stock object on first request and keeps it, so an index gives the same handle every
// time. The unguarded test-and-fill relies on the caller holding the GDI lock.
std::shared_ptr<Object> Stock(int index) {
  static std::shared_ptr<Object> stock[kStockCount];
  // 9 is a gap in the Windows numbering, between NULL_PEN (8) and OEM_FIXED_FONT (10).
  if (index < 0 || index >= kStockCount || index == 9) return nullptr;
  if (!stock[index]) {
    auto o = MakeStock(index);
    if (!o) return nullptr;
    o->stock = true;
    Insert(o);
    stock[index] = o;
  }
  return stock[index];
}

std::shared_ptr<Bitmap> StockBitmap() {
  static std::shared_ptr<Bitmap> bm;
  if (!bm) {
    bm = NewBitmap(1, 1, true);
    bm->stock = true;
    Insert(bm);
  }
  return bm;
}

// Cached like the stock objects: the system colour is read once, when the brush for that index is
// first requested. The stock flag makes DeleteObject leave these shared brushes alone.
std::shared_ptr<Brush> SysColorBrush(int index) {
  static std::shared_ptr<Brush> brushes[COLOR_GRADIENTINACTIVECAPTION + 1];
  if (index < 0 || index > COLOR_GRADIENTINACTIVECAPTION) return nullptr;
  if (!brushes[index]) {
    auto b = std::static_pointer_cast<Brush>(MakeStockBrush(BS_SOLID, GetSysColor(index)));
    b->stock = true;
    Insert(b);
    brushes[index] = b;
  }
  return brushes[index];
}

namespace {
template <class T>
void Swap(std::shared_ptr<T>& slot, std::shared_ptr<T> obj) {
  // Counting the new object before the old one keeps reselection of the same object balanced: 1
  // goes to 2 and back to 1, never through 0. A null `obj` just empties the slot.
  if (obj) ++obj->selected;
  if (slot) --slot->selected;
  slot = std::move(obj);
}
}  // namespace

void SetSelected(std::shared_ptr<Pen>& slot, std::shared_ptr<Pen> obj) { Swap(slot, std::move(obj)); }
void SetSelected(std::shared_ptr<Brush>& slot, std::shared_ptr<Brush> obj) { Swap(slot, std::move(obj)); }
void SetSelected(std::shared_ptr<Font>& slot, std::shared_ptr<Font> obj) { Swap(slot, std::move(obj)); }
void SetSelected(std::shared_ptr<Palette>& slot, std::shared_ptr<Palette> obj) { Swap(slot, std::move(obj)); }

// Lowers the counts but leaves the pointers in place, so the state must be dropped or acquired
// again afterwards; releasing it twice would make the counts too low. The bitmap is left out
// because SelectBitmapInto keeps its count.
void ReleaseState(DcState& st) {
  for (Object* o : {static_cast<Object*>(st.pen.get()), static_cast<Object*>(st.brush.get()),
                    static_cast<Object*>(st.font.get()), static_cast<Object*>(st.palette.get())})
    if (o) --o->selected;
}

// The counterpart of ReleaseState. Copying a DcState copies its pointers but not the counts, so a
// copy that is to count as a holder needs this call.
void AcquireState(DcState& st) {
  for (Object* o : {static_cast<Object*>(st.pen.get()), static_cast<Object*>(st.brush.get()),
                    static_cast<Object*>(st.font.get()), static_cast<Object*>(st.palette.get())})
    if (o) ++o->selected;
}

// Keeps three things in step: the bitmap's count, its `selectedIn` link and the DC's canvas. A
// null `bm` takes the current bitmap out and leaves the DC with nothing to draw on.
bool SelectBitmapInto(Dc& dc, std::shared_ptr<Bitmap> bm) {
  auto prev = dc.st.bitmap;
  if (prev == bm) return true;
  // Refused before anything changes, so on failure the DC keeps its previous bitmap and canvas.
  if (bm && bm->selectedIn && bm->selectedIn != &dc) return false;
  if (prev) {
    prev->selectedIn = nullptr;
    --prev->selected;
  }
  if (bm) {
    // The stock bitmap may sit in many memory DCs at once.
    if (!bm->stock) bm->selectedIn = &dc;
    ++bm->selected;
  }
  dc.st.bitmap = bm;
  // Drawing goes through the DC's canvas, so it must follow the bitmap; both share the same
  // pixels.
  dc.canvas = bm ? bm->canvas : nullptr;
  return true;
}

// Counts table entries that are not stock, DCs included. It takes no lock itself; GdiObjectCount
// does.
size_t LiveObjects() {
  size_t n = 0;
  for (auto& [h, o] : TheTable().objects)
    if (!o->stock) ++n;
  return n;
}

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

namespace qvp {
size_t GdiObjectCount() {
  GDI_LOCK;
  return gdi::LiveObjects();
}
}  // namespace qvp

extern "C" {

HGDIOBJ WINAPI GetStockObject(int index) {
  GDI_LOCK;
  auto o = Stock(index);
  return o ? o->handle : nullptr;
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  GDI_LOCK;
  auto b = SysColorBrush(index);
  return b ? static_cast<HBRUSH>(b->handle) : nullptr;
}

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  GDI_LOCK;
  // Drops the bits outside the style field, such as end cap and join flags. The result cannot be
  // negative, so the upper bound is the only check needed.
  style &= PS_STYLE_MASK;
  if (style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Pen>();
  p->style = style;
  // Negative widths become 0, so -3 is stored as 0.
  p->width = width < 0 ? 0 : width;
  p->color = color;
  return static_cast<HPEN>(Insert(p));
}

// Only the x part of the width counts. The lock is taken inside CreatePen.
HPEN WINAPI CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  GDI_LOCK;
  auto b = std::make_shared<Brush>();
  b->color = color;
  return static_cast<HBRUSH>(Insert(b));
}

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color) {
  GDI_LOCK;
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_HATCHED;
  b->color = color;
  b->hatch = hatch;
  return static_cast<HBRUSH>(Insert(b));
}

// The brush takes its own copy of the pixels, so the bitmap may be redrawn or deleted afterwards
// without changing the pattern. The bitmap handle is kept only to be reported by GetObject.
HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap) {
  GDI_LOCK;
  auto bm = GetBitmap(bitmap);
  if (!bm) return nullptr;
  // For a DIB section the caller may have written to the bits directly; this brings those edits
  // into the canvas before it is copied.
  PullDib(*bm);
  Canvas& c = *bm->canvas;
  auto pat = std::make_shared<Pixels>();
  pat->w = c.width;
  pat->h = c.height;
  pat->mono = c.mono;
  pat->px.resize(size_t(c.width) * size_t(c.height));
  // Drawing still pending in cairo must reach the pixels before they are read directly.
  c.Flush();
  // Rows are packed without padding, as Pixels::At expects: in a pattern 8 wide, x = 3, y = 2 is
  // element 19. The mask clears the top byte, which RGB24 leaves unused.
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) pat->px[size_t(y) * size_t(c.width) + size_t(x)] = c.Row(y)[x] & 0xFFFFFF;
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  b->pattern = pat;
  b->patternHandle = bitmap;
  return static_cast<HBRUSH>(Insert(b));
}

// What lbHatch means depends on the style: a hatch number for BS_HATCHED, a bitmap handle for
// BS_PATTERN, and nothing for the others.
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (lb->lbStyle) {
    case BS_SOLID:
      return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED:
      return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    case BS_PATTERN:
      return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_NULL: {
      // The other styles lock in the call they forward to; this one inserts directly and so locks
      // here.
      GDI_LOCK;
      auto b = std::make_shared<Brush>();
      b->style = BS_NULL;
      return static_cast<HBRUSH>(Insert(b));
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// Returns the handle that was selected before, read before the slot is overwritten, so that
// callers can restore it. Palettes and DCs fall to the default case and are refused.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ obj) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  auto o = Lookup(obj);
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DcState& st = dc->st;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case Kind::Pen:
      old = st.pen ? st.pen->handle : nullptr;
      SetSelected(st.pen, std::static_pointer_cast<Pen>(o));
      return old;
    case Kind::Brush:
      old = st.brush ? st.brush->handle : nullptr;
      SetSelected(st.brush, std::static_pointer_cast<Brush>(o));
      return old;
    case Kind::Font:
      old = st.font ? st.font->handle : nullptr;
      SetSelected(st.font, std::static_pointer_cast<Font>(o));
      return old;
    case Kind::Region:
      // For a region the result is SelectClipRgn's integer code cast to a handle, not a previous
      // object, so it must not be selected back.
      return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(hdc, static_cast<HRGN>(obj))));
    case Kind::Bitmap: {
      old = st.bitmap ? st.bitmap->handle : nullptr;
      // Only memory DCs take bitmaps, and a non-stock bitmap can sit in just one of them at a
      // time.
      if (dc->dcKind != DcKind::Memory || !SelectBitmapInto(*dc, std::static_pointer_cast<Bitmap>(o))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      return old;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// Refuses DCs and objects that are still selected.
BOOL WINAPI DeleteObject(HGDIOBJ obj) {
  GDI_LOCK;
  auto o = Lookup(obj);
  if (!o || o->kind == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Tested before the selection count, so deleting a stock object succeeds without effect even
  // while DCs hold it.
  if (o->stock) return TRUE;
  if (o->selected > 0) {
    SetLastError(ERROR_ACCESS_DENIED);  // still selected into a DC
    return FALSE;
  }
  // `o` still holds the object here. It is released at return before the lock, which was declared
  // first, so a destructor run by that release is still under the lock.
  Remove(obj);
  return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ obj) {
  GDI_LOCK;
  auto o = Lookup(obj);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->kind) {
    case Kind::Pen:
      return OBJ_PEN;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Font:
      return OBJ_FONT;
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::Palette:
      return OBJ_PAL;
    case Kind::Region:
      return OBJ_REGION;
    case Kind::Dc:
      // Only memory DCs are told apart; window, display, printer and information DCs all report
      // OBJ_DC.
      return static_cast<Dc&>(*o).dcKind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return nullptr;
  const DcState& st = dc->st;
  Object* o = nullptr;
  switch (type) {
    case OBJ_PEN:
      o = st.pen.get();
      break;
    case OBJ_BRUSH:
      o = st.brush.get();
      break;
    case OBJ_FONT:
      o = st.font.get();
      break;
    case OBJ_PAL:
      o = st.palette.get();
      break;
    case OBJ_BITMAP:
      o = st.bitmap.get();
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  // An empty slot gives null without setting an error.
  return o ? o->handle : nullptr;
}

// Only checks that the handle exists; nothing is reset.
BOOL WINAPI UnrealizeObject(HGDIOBJ obj) {
  GDI_LOCK;
  return Lookup(obj) ? TRUE : FALSE;
}

// Does no work and takes no lock. Code that reads pixels directly, such as CreatePatternBrush,
// flushes its canvas itself.
BOOL WINAPI GdiFlush(void) { return TRUE; }

int WINAPI GetObjectA(HGDIOBJ obj, int size, LPVOID buffer) {
  GDI_LOCK;
  auto o = Lookup(obj);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Shared answer for all kinds: a null buffer asks for the size, and a short buffer gets the
  // leading bytes. With n = 60, null returns 60 and size 20 copies and returns 20.
  auto give = [&](const void* data, int n) -> int {
    if (!buffer) return n;
    if (size <= 0) return 0;
    int m = size < n ? size : n;
    std::memcpy(buffer, data, size_t(m));
    return m;
  };
  switch (o->kind) {
    case Kind::Pen: {
      auto& p = static_cast<Pen&>(*o);
      LOGPEN lp{UINT(p.style), POINT{p.width, 0}, p.color};
      return give(&lp, sizeof lp);
    }
    case Kind::Brush: {
      auto& b = static_cast<Brush&>(*o);
      // A pattern brush reports the handle it was created from, which may since have been deleted;
      // the others report their hatch number.
      LOGBRUSH lb{b.style, b.color,
                  b.style == BS_PATTERN ? reinterpret_cast<ULONG_PTR>(b.patternHandle) : ULONG_PTR(b.hatch)};
      return give(&lb, sizeof lb);
    }
    case Kind::Font:
      return give(&static_cast<Font&>(*o).lf, sizeof(LOGFONTA));
    case Kind::Palette: {
      // A palette reports only its number of entries, as a WORD, not the entries.
      WORD n = WORD(static_cast<Palette&>(*o).entries.size());
      return give(&n, sizeof n);
    }
    case Kind::Bitmap: {
      auto& bm = static_cast<Bitmap&>(*o);
      DIBSECTION ds{};
      const Canvas& c = *bm.canvas;
      int bpp = c.mono ? 1 : 32;
      ds.dsBm.bmWidth = c.width;
      ds.dsBm.bmHeight = c.height;
      ds.dsBm.bmPlanes = 1;
      if (bm.IsDib()) {
        const BITMAPINFOHEADER& h = bm.DibInfo()->bmiHeader;
        bpp = h.biBitCount;
        // DIB rows are padded to 4 bytes: 10 pixels at 24 bpp are 240 bits, (240 + 31) / 32 = 8
        // words, so 32 bytes.
        ds.dsBm.bmWidthBytes = ((c.width * bpp + 31) / 32) * 4;
        ds.dsBm.bmBits = bm.dibBits;
        ds.dsBmih = h;
        if (h.biCompression == BI_BITFIELDS)
          std::memcpy(ds.dsBitfields, reinterpret_cast<const uint8_t*>(bm.DibInfo()) + h.biSize, sizeof ds.dsBitfields);
        if (buffer && size >= int(sizeof(DIBSECTION))) return give(&ds, sizeof ds);
      } else {
        // Plain bitmaps report rows padded to 2 bytes: 10 monochrome pixels give (10 + 15) / 16 =
        // 1 word, so 2 bytes. Their bmBits stays null from the zeroed struct.
        ds.dsBm.bmWidthBytes = ((c.width * bpp + 15) / 16) * 2;
      }
      ds.dsBm.bmBitsPixel = WORD(bpp);
      return give(&ds.dsBm, sizeof(BITMAP));
    }
    // Regions and DCs have no description to give.
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

}  // extern "C"
