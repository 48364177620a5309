// Owner-drawn picture buttons: a 32 x 32 icon above the button's text in a bevelled face,
// drawn through a memory bitmap from the owner's WM_DRAWITEM.
#include <cstring>
#include <iterator>

#include "qvshell/custom_controls.h"
#include "qvshell/picture_drawing.h"
#include "qvwin/annotated_mutex.h"

namespace {

// Ties button windows to icons in one process-wide table and paints the buttons from it. Creating
// a button claims a slot, drawing finds that slot by window handle, and destroying the button
// clears it. One mutex guards the three table operations. A button must have been given a slot
// before it is drawn, because a draw request for an unknown window returns without painting.
constexpr int kSlots = 50;
constexpr int kIcon = 32;

struct Table {
  qvp::Mutex lock;
  CustomButtonInfo slots[kSlots] GUARDED_BY(lock) = {};
};
Table& T() {
  static auto* t = new Table;  // outlives windows destroyed at exit
  return *t;
}

// A slot whose window no longer exists counts as free, so buttons that vanish without
// QVUI_DestroyCustomButton do not use up the table.
bool Free(const CustomButtonInfo& s) { return !s.window || !IsWindow(s.window); }

void Frame(HDC dc, RECT r) {
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

}  // namespace

extern "C" {

// Takes the first free slot. The result is nullptr both when the icon fails to load and when all
// 50 slots hold live windows; in the first case the slot stays claimed and the button is drawn
// without a picture.
HICON QVUI_CreateCustomButton(HWND button, UINT iconId, HMODULE module) {
  Table& t = T();
  qvp::MutexLock g(&t.lock);
  for (CustomButtonInfo& s : t.slots) {
    if (!Free(s)) continue;
    // A slot whose window is gone may still hold that window's icon.
    if (s.icon) DestroyIcon(s.icon);
    s.window = button;
    s.icon = LoadIconA(module, MAKEINTRESOURCEA(iconId));
    return s.icon;
  }
  return nullptr;
}

void QVUI_DestroyCustomButton(HWND button) {
  Table& t = T();
  qvp::MutexLock g(&t.lock);
  for (CustomButtonInfo& s : t.slots) {
    // Empty slots hold a null window, so without the second test a null button would match each of
    // them.
    if (s.window != button || !button) continue;
    if (s.icon) DestroyIcon(s.icon);
    s = CustomButtonInfo{};
  }
}

// Returns the table's own slot, not a copy. The IsWindow test keeps a slot left over from a
// destroyed window from being handed out.
CustomButtonInfo* QVUI_GetButtonInfoPtr(HWND button) {
  Table& t = T();
  qvp::MutexLock g(&t.lock);
  for (CustomButtonInfo& s : t.slots)
    if (button && s.window == button && IsWindow(button)) return &s;
  return nullptr;
}

void QVUI_DrawCustomButton(const DRAWITEMSTRUCT* item, HWND pressed) {
  if (!item || item->CtlType != ODT_BUTTON) return;
  if (item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT && item->itemAction != ODA_FOCUS) return;
  CustomButtonInfo* info = QVUI_GetButtonInfoPtr(item->hwndItem);
  if (!info) return;
  UINT state = item->itemState;
  // Lets the owner show a button as pushed even when the system's item state does not say so.
  if (pressed && pressed == item->hwndItem) state |= ODS_SELECTED;
  const bool selected = state & ODS_SELECTED, focused = state & ODS_FOCUS;
  const bool disabled = (state & (ODS_DISABLED | ODS_GRAYED)) || !IsWindowEnabled(item->hwndItem);
  const int width = item->rcItem.right - item->rcItem.left, height = item->rcItem.bottom - item->rcItem.top;

  HDC dc = CreateCompatibleDC(item->hDC);
  // Made compatible with the item's DC because a new memory DC holds a monochrome bitmap, and a
  // bitmap compatible with that would lose the colours.
  HBITMAP image = CreateCompatibleBitmap(item->hDC, width, height);
  HGDIOBJ oldImage = SelectObject(dc, image);
  RECT face{0, 0, width, height};
  FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));

  char text[256] = "";
  GetWindowTextA(item->hwndItem, text, sizeof text);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(GetParent(item->hwndItem), WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  int textHeight = 0;
  if (*text) {
    RECT measure{0, 0, 1000, 1000};
    // DT_CALCRECT only measures; the returned height is needed before the icon can be placed.
    textHeight = DrawTextA(dc, text, -1, &measure, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
  }
  const int shift = selected ? 2 : 0;
  // Icon and text are centred vertically as one block. With a 100 x 80 button and text 16 high,
  // the icon goes to (34, 16) and the text starts at y = 49; when selected, the icon moves to (36,
  // 18) and the text to y = 51.
  const int iconX = (width - kIcon) / 2 + shift, iconY = (height - textHeight - kIcon) / 2 + shift;
  if (info->icon) DrawIconEx(dc, iconX, iconY, info->icon, kIcon, kIcon, 0, nullptr, DI_NORMAL);
  if (*text) {
    RECT box{0, iconY + kIcon + 1, width, height};
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextA(dc, text, -1, &box, DT_WORDBREAK | DT_CENTER);
    SetBkMode(dc, oldMode);
  }
  if (oldFont) SelectObject(dc, oldFont);

  RECT edge = face;
  Frame(dc, edge);
  InflateRect(&edge, -1, -1);
  if (focused) {
    Frame(dc, edge);
    InflateRect(&edge, -1, -1);
  }
  QVUI_DrawKarstPolygons(dc, &edge, selected ? 0 : 1, 2, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  if (focused) {
    RECT inner = edge;
    InflateRect(&inner, -4, -4);
    DrawFocusRect(dc, &inner);
  }
  if (disabled) {
    // Greyed: every second pixel of the picture and text area takes the face colour again.
    const COLORREF faceColour = GetSysColor(COLOR_BTNFACE);
    // Odd rows start one pixel further right, which gives a checkerboard instead of vertical
    // stripes. The margin of 2 keeps the pattern off the border.
    for (int y = edge.top + 2; y < edge.bottom - 2; ++y)
      for (int x = edge.left + 2 + (y & 1); x < edge.right - 2; x += 2) SetPixel(dc, x, y, faceColour);
  }
  BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, dc, 0, 0, SRCCOPY);
  // The bitmap has to leave the DC before it is deleted, since GDI does not delete a selected
  // bitmap.
  SelectObject(dc, oldImage);
  DeleteObject(image);
  DeleteDC(dc);
}

}  // extern "C"
