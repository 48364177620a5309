// Window surfaces (the GDI side of the window core's bridge), the screen, and PNG output.
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <unordered_map>

#include "gdi_bridge.h"
#include "gdi_internal.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"

namespace qvp::gdi {

namespace {

std::unordered_map<HWND, std::shared_ptr<Canvas>>& Surfaces() {
  static auto* m = new std::unordered_map<HWND, std::shared_ptr<Canvas>>;
  return *m;
}

void FillWhite(Canvas& c) {
  c.Flush();
  for (int y = 0; y < c.height; ++y) std::fill(c.Row(y), c.Row(y) + c.width, 0xFFFFFFFFu);
  c.MarkDirty();
}

struct PngSink {
  FILE* f;
  std::string path;
  int err = 0;
};

cairo_status_t WriteChunk(void* closure, const unsigned char* data, unsigned int length) {
  auto* s = static_cast<PngSink*>(closure);
  if (s->err) return CAIRO_STATUS_WRITE_ERROR;
  if (int e = CheckFault(FaultPoint::Write, s->path)) {
    s->err = e;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  if (std::fwrite(data, 1, length, s->f) != length) {
    s->err = errno ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Which top-level window a window DC draws on, and how often each surface was drawn on.
std::unordered_map<HDC, HWND>& DcTops() {
  static auto* m = new std::unordered_map<HDC, HWND>;
  return *m;
}
std::unordered_map<HWND, uint64_t>& Serials() {
  static auto* m = new std::unordered_map<HWND, uint64_t>;
  return *m;
}

// A top-level window gets its pixels only when something draws on it or shows them: until then
// only its size is kept, so a window nobody sees (a command-line or service run) costs nothing.
std::unordered_map<HWND, SIZE>& PendingSizes() {
  static auto* m = new std::unordered_map<HWND, SIZE>;
  return *m;
}

// The window's surface, made (white, at its last size) if it has none yet; null when the window
// never had a size and `make` is false, or when memory runs out.
std::shared_ptr<Canvas> SurfaceOf(HWND top, bool make) {
  auto& slot = Surfaces()[top];
  if (slot) return slot;
  auto pending = PendingSizes().find(top);
  if (pending == PendingSizes().end() && !make) {
    Surfaces().erase(top);
    return nullptr;
  }
  SIZE size = pending == PendingSizes().end() ? SIZE{1, 1} : pending->second;
  auto canvas = Canvas::NewImage(size.cx, size.cy, false);
  if (!canvas) {
    Surfaces().erase(top);
    return nullptr;
  }
  FillWhite(*canvas);
  if (pending != PendingSizes().end()) PendingSizes().erase(pending);
  slot = canvas;
  return canvas;
}

}  // namespace

namespace {
std::shared_ptr<Canvas>& ScreenSlot() {
  static auto* screen = new std::shared_ptr<Canvas>;
  return *screen;
}
}  // namespace

std::shared_ptr<Canvas> ScreenCanvas() {
  std::shared_ptr<Canvas>& screen = ScreenSlot();
  if (!screen) {
    screen = Canvas::NewImage(kScreenWidth, kScreenHeight, false);
    if (screen) FillWhite(*screen);
  }
  return screen;
}

bool WritePng(Canvas& canvas, const std::optional<RECT>& area, const std::string& path) {
  if (!canvas.raster) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  RECT r = area ? Intersect(*area, RECT{0, 0, canvas.width, canvas.height}) : RECT{0, 0, canvas.width, canvas.height};
  if (IsEmpty(r)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // cairo writes the canvas's own pixels (RGB24, so the PNG has no alpha): the whole surface, or
  // a view of the area.
  cairo_surface_t* surface = canvas.Surface();
  if (!surface) return false;
  cairo_surface_flush(surface);
  const bool whole = r.left == 0 && r.top == 0 && r.right == canvas.width && r.bottom == canvas.height;
  cairo_surface_t* img = whole ? cairo_surface_reference(surface)
                               : cairo_surface_create_for_rectangle(surface, r.left, r.top,
                                                                    r.right - r.left, r.bottom - r.top);

  std::string target = ResolveForCreate(path);
  std::string tmp = target + ".qvtmp";
  int err = CheckFault(FaultPoint::Open, tmp);
  FILE* f = err ? nullptr : std::fopen(tmp.c_str(), "wb");
  if (!f) {
    cairo_surface_destroy(img);
    SetLastErrorFromErrno(err ? err : errno);
    return false;
  }
  PngSink sink{f, tmp};
  cairo_status_t st = cairo_surface_write_to_png_stream(img, WriteChunk, &sink);
  cairo_surface_destroy(img);
  if (st == CAIRO_STATUS_SUCCESS && !sink.err && std::fflush(f) != 0) sink.err = errno;
  if (st == CAIRO_STATUS_SUCCESS && !sink.err) {
    if (int e = CheckFault(FaultPoint::Fsync, tmp))
      sink.err = e;
    else if (fsync(fileno(f)) != 0)
      sink.err = errno;
  }
  if (std::fclose(f) != 0 && !sink.err) sink.err = errno;
  if (st != CAIRO_STATUS_SUCCESS && !sink.err) sink.err = EIO;
  if (!sink.err) {
    if (int e = CheckFault(FaultPoint::Rename, target))
      sink.err = e;
    else if (std::rename(tmp.c_str(), target.c_str()) != 0)
      sink.err = errno;
  }
  if (sink.err) {
    std::remove(tmp.c_str());
    SetLastErrorFromErrno(sink.err);
    return false;
  }
  return true;
}

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

namespace qvp {

HDC GdiCreateWindowDC(HWND top, POINT origin, RECT clip, const RECT* exclude, size_t excludeCount) {
  GDI_LOCK;
  std::shared_ptr<Canvas> canvas;
  if (!top) {
    canvas = ScreenCanvas();
  } else if (IsEmpty(clip) && !Surfaces().count(top)) {
    // Nothing can be drawn through an empty clip (a hidden window's DC, taken to measure text):
    // a scratch pixel serves, and the window's surface waits for drawing that shows.
    canvas = Canvas::NewImage(1, 1, false);
    if (canvas) FillWhite(*canvas);
  } else {
    canvas = SurfaceOf(top, true);
  }
  if (!canvas) return nullptr;
  auto dc = NewDc(DcKind::Window, canvas);
  dc->origin = origin;
  dc->baseClip = clip;
  if (exclude) dc->baseExclude.assign(exclude, exclude + excludeCount);
  HDC h = static_cast<HDC>(dc->handle);
  if (top) DcTops()[h] = top;
  return h;
}

void GdiReleaseWindowDC(HDC dc) {
  GDI_LOCK;
  auto d = GetDc(dc);
  if (d && d->dcKind == DcKind::Window) Remove(dc);
  if (auto it = DcTops().find(dc); it != DcTops().end()) {
    ++Serials()[it->second];
    DcTops().erase(it);
  }
}

uint64_t GdiSurfaceSerial(HWND top) {
  GDI_LOCK;
  auto it = Serials().find(top);
  return it == Serials().end() ? 0 : it->second;
}

bool GdiWithSurface(HWND top, void (*fn)(void*, int, int, void*), void* ctx) {
  GDI_LOCK;
  // Showing the pixels is a first display too.
  auto canvas = SurfaceOf(top, false);
  cairo_surface_t* surface = canvas ? canvas->Surface() : nullptr;
  if (!surface) return false;
  cairo_surface_flush(surface);
  fn(surface, canvas->width, canvas->height, ctx);
  return true;
}

void GdiResizeSurface(HWND top, int width, int height) {
  GDI_LOCK;
  auto it = Surfaces().find(top);
  if (it == Surfaces().end() || !it->second) {
    PendingSizes()[top] = SIZE{std::max(width, 1), std::max(height, 1)};
    ++Serials()[top];
    return;
  }
  auto& slot = it->second;
  auto fresh = Canvas::NewImage(width, height, false);
  if (!fresh) return;
  ++Serials()[top];
  FillWhite(*fresh);
  // Keep what fits (row by row: a resize needs no drawing library), and swap the new pixels into
  // the canvas the window's DCs hold.
  slot->Flush();
  const int rows = std::min(slot->height, fresh->height);
  const size_t rowBytes = size_t(std::min(slot->width, fresh->width)) * sizeof(uint32_t);
  for (int y = 0; y < rows; ++y) std::memcpy(fresh->Row(y), slot->Row(y), rowBytes);
  fresh->MarkDirty();
  std::swap(slot->pixels, fresh->pixels);
  std::swap(slot->surface, fresh->surface);
  slot->width = fresh->width;
  slot->height = fresh->height;
}

size_t GdiSurfaceBytes() {
  GDI_LOCK;
  auto bytes = [](const std::shared_ptr<Canvas>& c) { return c ? size_t(c->Stride()) * size_t(c->height) : 0; };
  size_t total = bytes(ScreenSlot());
  for (const auto& entry : Surfaces()) total += bytes(entry.second);
  return total;
}

void GdiDropSurface(HWND top) {
  GDI_LOCK;
  Surfaces().erase(top);
  PendingSizes().erase(top);
  Serials().erase(top);
}

bool GdiSaveSurfacePng(HWND top, const char* path) {
  GDI_LOCK;
  auto canvas = path ? SurfaceOf(top, false) : nullptr;
  if (!canvas) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return WritePng(*canvas, std::nullopt, path);
}

bool SaveBitmapPng(HBITMAP bitmap, const char* path) {
  GDI_LOCK;
  auto bm = GetBitmap(bitmap);
  if (!bm || !path) return false;
  if (bm->IsDib()) PullDib(*bm);
  return WritePng(*bm->canvas, std::nullopt, path);
}

bool SaveDcPng(HDC hdc, const char* path) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !path) return false;
  if (!dc->canvas) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  if (dc->st.bitmap && dc->st.bitmap->IsDib()) PullDib(*dc->st.bitmap);
  return WritePng(*dc->canvas, dc->baseClip, path);
}

}  // namespace qvp
