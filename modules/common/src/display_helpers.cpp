// Display, bitmap and drawing helpers of the module.
#include "display_helpers.h"

#include <algorithm>
#include <cstdio>

#include "hitcore/settings.h"
#include "qvshell/helpers.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"
#include "qvwin/gdi.h"
#include "qvwin/registry.h"

namespace qvmod {
namespace {

// Filled by ReadInfoPanelSettings. GetDisplayColorCount takes force16Color from here, so a forced
// colour count works only after that call.
InfoPanelSettings g_settings;

uint16_t Capped(int value, int cap) { return uint16_t(std::clamp(value, 0, cap)); }

// The owner or organisation: the module setting, else the registry's value written back.
void OwnerValue(const char* key, const char* registryValue, char* out, int size) {
  if (!out || size <= 0) return;
  GetModuleProfileString("Main", key, "", out, DWORD(size));
  if (*out) return;
  for (const char* path : {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"}) {
    // An empty registry value counts as missing, so the search goes on to the second key.
    if (QVUI_FindRegistryStringData(HKEY_LOCAL_MACHINE, path, registryValue, out, size) && *out) {
      (void)WriteModuleProfileString("Main", key, out);  // read again from the registry next time
      return;
    }
  }
}

}  // namespace

const InfoPanelSettings& InfoSettings() { return g_settings; }

int ReadInfoPanelSettings() {
  const char* s = "RepaintInfoSection";
  g_settings.drawSubliminals = Capped(GetBaseProfileInt(s, "DrawSubliminals", 2), 2);
  g_settings.drawBitmaps = Capped(GetBaseProfileInt(s, "DrawBitmaps", 1), 1);
  g_settings.quickHelpDelay = uint16_t(GetBaseProfileInt(s, "QuickHelpDelay", 1) * 1000);
  g_settings.quickHelpDuration = uint16_t(GetBaseProfileInt(s, "QuickHelpDuration", 4) * 1000);
  const int force = GetBaseProfileInt(s, "Force16Color", 0);
  g_settings.force16Color = force != 0;
  // The caller gets the number as it was read, while the struct keeps only whether it was nonzero:
  // a setting of 2 returns 2.
  return force;
}

uint32_t ColorCountForBits(int bits, uint16_t* paletteSize) {
  uint32_t colours = 0;
  uint16_t palette = 0;
  switch (bits) {
    case 1: colours = 2, palette = 2; break;
    case 4: colours = 16, palette = 16; break;
    case 8: colours = 256, palette = 256; break;
    case 16: colours = 65536; break;
    case 18: colours = 262144; break;
    case 24: colours = 16777216; break;
    // Two to the power of 32 does not fit in 32 bits, so the largest value is used.
    case 32: colours = 4294967295u; break;
    default: break;
  }
  if (paletteSize) *paletteSize = palette;
  return colours;
}

uint32_t GetDisplayColorCount(uint16_t* bits, uint16_t* paletteSize) {
  // The forced answer comes before the out parameters are written, so they keep what the caller
  // put there.
  if (g_settings.force16Color) return 16;
  HDC screen = GetDC(nullptr);
  // Both factors count: 4 planes of 1 bit each make a depth of 4 and so 16 colours.
  int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  // The drawing surfaces keep 24 bits of colour in 32-bit pixels.
  if (depth == 32) depth = 24;
  if (bits) *bits = uint16_t(depth);
  return ColorCountForBits(depth, paletteSize);
}

// The order matters: a bitmap cannot be deleted while it is selected into a context, so the
// previous object goes back first, then the bitmap is deleted, and the context last. The handles
// are nulled, so a second call returns at once.
void DeleteBitmapAndHDC(HDC* dc, HBITMAP* bitmap, HGDIOBJ* previous) {
  if (!dc || !*dc) return;
  if (previous && *previous) {
    SelectObject(*dc, *previous);
    *previous = nullptr;
  }
  if (bitmap && *bitmap) {
    DeleteObject(*bitmap);
    *bitmap = nullptr;
  }
  DeleteDC(*dc);
  *dc = nullptr;
}

// The control itself is moved and resized, so another call starts from the rectangle the last one
// left.
void CenterBitmapInControl(HWND dialog, int controlId, HBITMAP bitmap) {
  HWND control = GetDlgItem(dialog, controlId);
  if (!bitmap || !control) return;
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  RECT r{};
  QVUI_GetChildClientPosition(dialog, control, &r);
  // The 2 leaves a pixel of border on either side and is added back at the end. A control 102 wide
  // has 100 available, so a bitmap 40 wide gets x = 30 and a control width of 42.
  const int availableW = uint16_t(r.right - r.left - 2), availableH = uint16_t(r.bottom - r.top - 2);
  const int bw = uint16_t(info.bmWidth), bh = uint16_t(info.bmHeight);
  const int x = bw < availableW ? (availableW - bw) / 2 : 0, w = bw < availableW ? bw : availableW;
  const int y = bh < availableH ? (availableH - bh) / 2 : 0, h = bh < availableH ? bh : availableH;
  SetWindowPos(control, nullptr, r.left + x - 1, r.top + y - 1, w + 2, h + 2, SWP_NOZORDER);
}

// One ridge takes 6 pixels of the longer side: 18 by 12 gives 3, and under 6 gives none.
int GrowBoxRidges(int width, int height) { return std::max(width, height) / 6; }

void PaintGrowBox(HWND window, HDC dc) {
  RECT r{};
  GetClientRect(window, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  const int w = r.right - r.left, h = r.bottom - r.top;
  for (int i = 0, n = GrowBoxRidges(w, h); i < n; ++i) {
    // A ridge is four diagonals: highlight at offsets 0 and 1, shadow at 2 and 3. The next one
    // starts 6 pixels lower, so two pixels of button face remain between them.
    const int x = r.right, y = r.top + 6 * i;
    HGDIOBJ old = SelectObject(dc, highlight);
    MoveToEx(dc, x, y, nullptr);
    LineTo(dc, x - w, y + h);
    MoveToEx(dc, x - w + 1, y + h, nullptr);
    LineTo(dc, x, y + 1);
    SelectObject(dc, shadow);
    MoveToEx(dc, x, y + 2, nullptr);
    LineTo(dc, x - w + 2, y + h);
    MoveToEx(dc, x - w + 3, y + h, nullptr);
    LineTo(dc, x, y + 3);
    SelectObject(dc, old);
  }
  // The old pen was put back in each round, so both pens are free to delete. The GetSysColorBrush
  // brush belongs to the system and is not deleted.
  DeleteObject(shadow);
  DeleteObject(highlight);
}

BOOL ShowGrowBox(HWND dialog, int controlId, int show) {
  HWND control = GetDlgItem(dialog, controlId);
  if (!control) return 0;
  ShowWindow(control, show);
  UpdateWindow(control);
  RECT r{};
  QVUI_GetChildClientPosition(dialog, control, &r);
  // The dialog repaints the control's area and 2 pixels around it, which clears the place of a box
  // just hidden.
  InflateRect(&r, 2, 2);
  InvalidateRect(dialog, &r, TRUE);
  return UpdateWindow(dialog);
}

void GetRegisteredOwner(char* author, int authorSize, char* company, int companySize) {
  OwnerValue("Author", "RegisteredOwner", author, authorSize);
  OwnerValue("Company", "RegisteredOrganization", company, companySize);
}

}  // namespace qvmod
