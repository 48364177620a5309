// Bitmaps from resources and .bmp files (LoadBitmap, LoadImage): the device-independent
// bitmap of the resource becomes a GDI bitmap, or a DIB section with LR_CREATEDIBSECTION.
#include <cstring>
#include <string>

#include "icon_internal.h"
#include "qvwin/error.h"
#include "qvwin/gdi.h"
#include "qvwin/qvpath.h"
#include "qvwin/resource.h"
#include "resource_files.h"

namespace qvp::icon {

bool ReadPictureFile(LPCSTR name, std::string* bytes) {
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto path = ResolveExisting(NativePath(name));
  if (!path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string err;
  if (!ReadFileCapped(*path, size_t{64} << 20, bytes, &err)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

namespace {

// A DIB (header, masks, colour table, bits) as a bitmap; `dibSection` keeps its layout.
HBITMAP BitmapFromDib(const std::string& dib, bool dibSection) {
  if (dib.size() < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The header is copied so that it is aligned whatever the resource bytes are.
  std::string copy = dib;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(copy.data());
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > copy.size() || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biWidth > 32767 || h.biHeight > 32767 || h.biHeight < -32767 || h.biPlanes != 1) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  size_t stride = ((size_t(width) * h.biBitCount + 31) / 32) * 4;
  size_t colors = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (size_t{1} << h.biBitCount)) : h.biClrUsed;
  size_t masks = h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
  size_t head = h.biSize + masks + colors * 4;
  if (head > copy.size() || stride * size_t(height) > copy.size() - head) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const char* bits = copy.data() + head;
  HBITMAP bm = nullptr;
  if (dibSection) {
    void* dst = nullptr;
    bm = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &dst, nullptr, 0);
    if (bm && dst) std::memcpy(dst, bits, stride * size_t(height));
    if (bm) GdiFlush();
  } else {
    // A 1-bit picture stays monochrome; anything else becomes a colour bitmap.
    bm = h.biBitCount == 1 ? CreateBitmap(width, height, 1, 1, nullptr) : CreateBitmap(width, height, 1, 32, nullptr);
    if (bm && SetDIBits(nullptr, bm, 0, UINT(height), bits, info, DIB_RGB_COLORS) != height) {
      DeleteObject(bm);
      bm = nullptr;
    }
  }
  if (!bm) SetLastError(ERROR_INVALID_DATA);
  return bm;
}

HBITMAP LoadBitmapImage(HINSTANCE inst, LPCSTR name, UINT flags) {
  std::string dib;
  if (flags & LR_LOADFROMFILE) {
    std::string file, why;
    if (!ReadPictureFile(name, &file)) return nullptr;
    if (!BitmapDib(file, &dib, &why)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
  } else {
    if (!inst || !name) {
      // The system's own bitmaps (OBM_*) are not provided.
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    HRSRC r = FindResourceA(inst, name, RT_BITMAP);
    if (!r) return nullptr;
    HGLOBAL g = LoadResource(inst, r);
    const char* data = g ? static_cast<const char*>(LockResource(g)) : nullptr;
    if (!data) return nullptr;
    dib.assign(data, SizeofResource(inst, r));
  }
  return BitmapFromDib(dib, flags & LR_CREATEDIBSECTION);
}

}  // namespace
}  // namespace qvp::icon

extern "C" {

HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
  return qvp::icon::LoadBitmapImage(hInstance, lpBitmapName, 0);
}

HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  switch (type) {
    case IMAGE_BITMAP:
      return qvp::icon::LoadBitmapImage(hInst, name, fuLoad);
    case IMAGE_ICON:
    case IMAGE_CURSOR:
      return qvp::icon::LoadIconImage(hInst, name, type, cx, cy, fuLoad);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

}  // extern "C"
