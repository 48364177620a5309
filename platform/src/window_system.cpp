// System facts of the virtual screen: metrics, the work area, the classic colour scheme,
// and the logical cursor (the current one, position, visibility count and clipping rectangle);
// cursor objects are made in icon.cpp.
#include <algorithm>
#include <array>

#include "win_internal.h"
#include "x_display.h"

namespace qvp::win {
namespace {

// Answers questions about the virtual screen and keeps the logical cursor state for the whole
// process. Metrics are fixed numbers or are worked out from ScreenSize and WorkArea on each call,
// so a changed screen size shows at once. The cursor variables are shared by all threads and
// accessed under Guard; ClipArea supplies the limits that SetCursorPos and ClipCursor apply to the
// position.
HCURSOR g_cursor = nullptr;
int g_showCount = 0;
POINT g_cursorPos{0, 0};
bool g_clipped = false;
// Read only while g_clipped is set; right and bottom are exclusive.
RECT g_clip{};

RECT ClipArea() {
  SIZE s = ScreenSize();
  RECT screen{0, 0, s.cx, s.cy};
  if (!g_clipped) return screen;
  return g_clip;
}

}  // namespace
}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

int WINAPI GetSystemMetrics(int nIndex) {
  SIZE s = ScreenSize();
  RECT work = WorkArea();
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: return s.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return s.cy;
    // On a 1024x768 screen with a 28 pixel taskbar the work area is 740 high, which gives 721
    // here, 1032 for SM_CXMAXIMIZED and 748 for SM_CYMAXIMIZED.
    case SM_CYFULLSCREEN: return (work.bottom - work.top) - 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION:
    case SM_CYMENU: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSMSIZE: return 12;
    case SM_CYSMSIZE: return 14;
    case SM_CXSIZE:
    case SM_CYSIZE:
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE: return 18;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 27;
    case SM_CXMAXTRACK: return s.cx + 12;
    case SM_CYMAXTRACK: return s.cy + 12;
    case SM_CXMAXIMIZED: return (work.right - work.left) + 8;
    case SM_CYMAXIMIZED: return (work.bottom - work.top) + 8;
    case SM_CXMINIMIZED:
    case SM_CXMINSPACING: return 160;
    case SM_CYMINIMIZED:
    case SM_CYMINSPACING: return 24;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_CMONITORS: return qvp::xd::Active() ? 1 : 0;  // none where nothing is shown
    case SM_CMOUSEBUTTONS: return 3;
    case SM_NETWORK: return 3;
    case SM_ARRANGE: return 8;
    // An index not listed gives 0 and sets no error.
    default: return 0;
  }
}

// Supports the work area query alone; every other action fails with ERROR_INVALID_SPI_VALUE.
BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT, PVOID pvParam, UINT) {
  if (uiAction == SPI_GETWORKAREA) {
    if (!pvParam) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *static_cast<RECT*>(pvParam) = WorkArea();
    return TRUE;
  }
  SetLastError(ERROR_INVALID_SPI_VALUE);
  return FALSE;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  HCURSOR old = nullptr;
  {
    Guard g;
    old = g_cursor;
    g_cursor = hCursor;
  }
  // Called after the Guard has closed, and skipped when the same cursor is set again.
  if (old != hCursor) qvp::xd::CursorChanged(hCursor);
  return old;
}

HCURSOR WINAPI GetCursor(void) {
  Guard g;
  return g_cursor;
}

// A plain counter that starts at 0 and may go negative: two hides give -2, and two shows are
// needed to return to 0.
int WINAPI ShowCursor(BOOL bShow) {
  Guard g;
  g_showCount += bShow ? 1 : -1;
  return g_showCount;
}

// Gives the stored position, which SetCursorPos and ClipCursor change.
BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard g;
  *lpPoint = g_cursorPos;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
  Guard g;
  RECT c = ClipArea();
  // The right edge is exclusive, so on a 1024 wide screen X = 2000 becomes 1023. The inner max
  // keeps the upper bound from falling below the lower one, for which std::clamp is undefined.
  g_cursorPos.x = std::clamp<LONG>(X, c.left, std::max(c.left, c.right - 1));
  g_cursorPos.y = std::clamp<LONG>(Y, c.top, std::max(c.top, c.bottom - 1));
  return TRUE;
}

BOOL WINAPI ClipCursor(const RECT* lpRect) {
  Guard g;
  if (!lpRect) {
    g_clipped = false;
  } else {
    SIZE s = ScreenSize();
    // The rectangle is cut to the screen: {-10,-10,2000,500} on 1024x768 is stored as
    // {0,0,1024,500}.
    g_clip = {std::max<LONG>(lpRect->left, 0), std::max<LONG>(lpRect->top, 0), std::min<LONG>(lpRect->right, s.cx),
              std::min<LONG>(lpRect->bottom, s.cy)};
    g_clipped = true;
  }
  // The cursor is moved into the new area at once; with that clip, (600,700) becomes (600,499).
  RECT c = ClipArea();
  g_cursorPos.x = std::clamp<LONG>(g_cursorPos.x, c.left, std::max(c.left, c.right - 1));
  g_cursorPos.y = std::clamp<LONG>(g_cursorPos.y, c.top, std::max(c.top, c.bottom - 1));
  return TRUE;
}

// Without a clip in force this gives the whole screen.
BOOL WINAPI GetClipCursor(LPRECT lpRect) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard g;
  *lpRect = ClipArea();
  return TRUE;
}

}  // extern "C"
