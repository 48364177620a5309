// Menus on screen: the menu bar in a top-level window's frame and popup menus a person can
// use. Without a display nothing of this is shown; popup choices then come from test scripts.
#pragma once

#include <string>
#include <vector>

#include "qvwin/types.h"

namespace qvp::win {

struct BarItem {
  RECT rect{};  // window coordinates
  std::string text;
  HMENU sub = nullptr;
  UINT id = 0;
  UINT state = 0;  // MF_GRAYED / MF_DISABLED
};

// The letter an item's text underlines ("&File": 'f'), lower case; 0 for none.
char MenuMnemonic(const std::string& text);
// The items of the window's menu bar, laid out left to right; empty without one. No lock held.
std::vector<BarItem> MenuBarItems(HWND h);
// Draws the bar into a DC on the whole window (WM_NCPAINT).
void PaintMenuBar(HWND h, HDC windowDc);
// The bar item under a screen point, or -1.
int MenuBarItemAt(HWND h, POINT screen);
// Opens the bar's item `index` as a person's click does; returns when its popup closes.
void OpenMenuBarItem(HWND h, int index);
// The bar item whose underlined letter is `ch`, or -1.
int MenuBarItemForKey(HWND h, char ch);
// The bar item of `h` whose popup is open on this thread, or -1.
int OpenBarItem(HWND h);

// Opens a popup menu for `owner` (after WM_INITMENUPOPUP): a test script chooses when one is
// queued, a person on screen when a display is connected, else the menu is dismissed. The
// chosen enabled command, or 0.
UINT TrackMenu(HMENU menu, POINT at, HWND owner, int* step);
// Shows `menu` at a screen point for `owner` and tracks the pointer and keys until a command is
// chosen (returned) or the menu is dismissed (0). `*step` is set to -1 / +1 when Left / Right
// asked for the neighbouring menu of a bar.
UINT RunPopupMenu(HMENU menu, POINT at, HWND owner, int* step);

}  // namespace qvp::win
