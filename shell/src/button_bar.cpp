// The picture-button bar "Zovevevuv IEButtons": a row of equal buttons over a placeholder
// control, pictures cut from one strip (normal row, disabled row, shadow shapes), captions
// below them, hover and press states, quick-help tips and commands posted to the parent.
#include "qvshell/button_bar.h"

#include <cstring>

#include "qvshell/bitmap_cache.h"
#include "qvshell/drawing.h"
#include "qvshell/helpers.h"
#include "qvshell/library.h"
#include "qvshell/picture_drawing.h"
#include "qvshell/winhelpers.h"
#include "qvwin/msgbox.h"
#include "qvwin/resource.h"
#include "shell_classes.h"
#if __has_include("qvwin/icon.h")
#include "qvwin/icon.h"
// Guards both the loading and the destroying of the hover cursor. Without it `hoverCursor` stays
// null and Mouse leaves the pointer's shape alone over a button.
#define QV_BAR_HAS_CURSORS 1
#endif

namespace {

// Value of `hotItem` while no button is hot; test for it before using `hotItem` as an index.
constexpr uint32_t kNoItem = 0xFFFF;
constexpr UINT kHoverCursor = 101;
// Strip pixels of this magenta are left out when a picture is drawn.
constexpr COLORREF kBarTransparent = RGB(255, 0, 255);
constexpr int kPaintAll = -1;

// The window's extra bytes hold a pointer to the creator's record. It is null before WM_CREATE and
// again after WM_DESTROY.
ButtonBarInfo* InfoOf(HWND hwnd) { return reinterpret_cast<ButtonBarInfo*>(GetWindowLongPtrA(hwnd, 0)); }

// Differs from ManyColours at exactly 256 colours: such a display gets the full-colour strip and
// the shadows but no background stamp.
bool RichColour() { return QVUI_GetNumSysColors(nullptr, nullptr) > 256; }
bool ManyColours() { return QVUI_GetNumSysColors(nullptr, nullptr) >= 256; }
bool Subliminals() { return qvui::Repaint().drawSubliminals != 0 && RichColour(); }

// Raises each channel by 16 unless that could pass 255: 192 becomes 208, 238 becomes 254, and 239
// stays as it is.
COLORREF Lighter(COLORREF c) {
  auto up = [](BYTE v) { return static_cast<BYTE>(v < 239 ? v + 16 : v); };
  return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}

// LineTo leaves out the end point, so callers pass an end one pixel beyond the last one they want.
void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Draws one button in layers: face, background stamp, picture shadow, picture, edge, caption. The
// look comes from `item.state`, which must be set beforehand.
void DrawItem(HDC dc, ButtonBarInfo* info, uint32_t index) {
  ButtonBarItem& item = info->items[index];
  const RECT r = item.rect;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (Subliminals() && info->background) {
    HBRUSH light = CreateSolidBrush(Lighter(GetSysColor(COLOR_BTNFACE)));
    // Source and target positions are equal because the background is as large as the whole bar,
    // so each button shows its own section of it.
    QVUI_DrawSubliminal(dc, dc, r.left, r.top, r.left, r.top, r.right - r.left, r.bottom - r.top, info->background,
                        nullptr, light);
    DeleteObject(light);
  }
  // A raised button moves its picture and caption one pixel up and left, a sunk one down and
  // right. The shadow below is drawn without the shift, which gives the impression of depth.
  const int shift = item.state == IEBUTTON_RAISED ? -1 : item.state == IEBUTTON_SUNK ? 1 : 0;
  const int x = r.left + info->imageX, y = r.top + info->imageY;
  const int w = static_cast<int>(info->imageWidth), h = static_cast<int>(info->imageHeight);
  // The strip has one column per button and three rows. With 32 by 32 pictures, button 2 starts at
  // x 64, and its normal, disabled and shadow pictures are at y 0, 32 and 64.
  const int sx = static_cast<int>(index) * w;
  if (ManyColours()) {
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    QVUI_DrawSubliminal(dc, dc, sx, 2 * h, x, y, w, h, info->bitmap, info->palette, shadow);
    DeleteObject(shadow);
  }
  const int row = item.state == IEBUTTON_DISABLED ? 1 : 0;
  QVUI_DrawTransparentBitmap(dc, info->bitmap, info->palette, x + shift, y + shift, sx, row * h, w, h, kBarTransparent);
  if (item.state == IEBUTTON_RAISED || item.state == IEBUTTON_SUNK) {
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    // Raised and sunk edges use the same two colours with the corners swapped.
    const COLORREF topLeft = item.state == IEBUTTON_RAISED ? light : dark;
    const COLORREF bottomRight = item.state == IEBUTTON_RAISED ? dark : light;
    Line(dc, topLeft, r.left, r.bottom - 1, r.left, r.top);
    Line(dc, topLeft, r.left, r.top, r.right - 1, r.top);
    Line(dc, bottomRight, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    // Runs to `r.left - 1` so that the pixel at `r.left` is still drawn.
    Line(dc, bottomRight, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
  }
  char caption[256] = "";
  if (item.captionId) QVUI_GetString(item.captionId, item.captionModule, caption);
  if (!*caption) return;
  RECT box{r.left, r.top + info->imageY + h + 1, r.right, r.bottom};
  OffsetRect(&box, shift, shift);
  HGDIOBJ oldFont = SelectObject(dc, info->font);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, RGB(0, 0, 0));
  // DT_CALCRECT keeps the given width for wrapping and only extends the height, so the width has
  // to be filled in first.
  RECT need{0, 0, box.right - box.left, 0};
  DrawTextA(dc, caption, -1, &need, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
  const int spare = (box.bottom - box.top) - (need.bottom - need.top);
  // Centres the caption in the space under the picture: a 28-pixel text in a 40-pixel box moves
  // down by 6. A text too tall for the box starts at its top.
  if (spare > 0) box.top += spare / 2;
  DrawTextA(dc, caption, -1, &box, DT_WORDBREAK | DT_CENTER);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
}

// Paints every item (`which` kPaintAll) or one item in `state`; one item already in that
// state is left alone. Drawing goes through a copy of what the bar shows, put back at once.
void DrawButtonBarItems(HWND hwnd, HDC dc, ButtonBarInfo* info, int which, uint32_t state) {
  if (!info->bitmap || !info->items) return;
  if (which != kPaintAll) {
    // Skipping an unchanged state avoids flicker when the same request is repeated.
    if (static_cast<uint32_t>(which) >= info->buttonCount || info->items[which].state == state) return;
    // Stored before drawing, because DrawItem reads the state from the item.
    info->items[which].state = state;
  }
  RECT client;
  GetClientRect(hwnd, &client);
  HDC memory = CreateCompatibleDC(dc);
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and a bitmap compatible
  // with it would have no colours.
  HBITMAP image = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ old = SelectObject(memory, image);
  HPALETTE oldPalette = nullptr, oldMemPalette = nullptr;
  if (info->palette) {
    oldPalette = SelectPalette(dc, info->palette, FALSE);
    RealizePalette(dc);
    oldMemPalette = SelectPalette(memory, info->palette, FALSE);
    RealizePalette(memory);
  }
  // The whole bar is copied back at the end, so the image must start with the current contents or
  // the buttons not redrawn would be lost.
  BitBlt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  for (uint32_t i = 0; i < info->buttonCount; ++i)
    if (which == kPaintAll || static_cast<uint32_t>(which) == i) DrawItem(memory, info, i);
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  if (info->palette) {
    SelectPalette(memory, oldMemPalette, FALSE);
    SelectPalette(dc, oldPalette, FALSE);
  }
  // The image can be deleted only once it is no longer selected.
  SelectObject(memory, old);
  DeleteObject(image);
  DeleteDC(memory);
}

// Changes a button's state and shows it at once, without waiting for WM_PAINT. Nothing happens if
// the button already has that state.
void PaintOne(HWND hwnd, ButtonBarInfo* info, uint32_t index, uint32_t state) {
  HDC dc = GetDC(hwnd);
  DrawButtonBarItems(hwnd, dc, info, static_cast<int>(index), state);
  ReleaseDC(hwnd, dc);
}

// Ends both a visible tip and a waiting one. Clearing `pendingTip` matters because a WM_TIMER
// already in the queue still reaches ShowTip, which then finds nothing to show.
void RemoveTip(HWND hwnd, ButtonBarInfo* info) {
  QVUI_DestroyPopup(hwnd, &info->tip, &info->tipTimer);
  info->pendingTip = nullptr;
}

// Takes over the creator's record, places the bar over the placeholder, loads its pictures and
// works out the layout. On false the window procedure calls Destroy to release what was made so
// far.
bool Create(HWND hwnd, ButtonBarInfo* info) {
  SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(info));
  if (!info || !info->items || !info->buttonCount || !info->slots) return false;
  SetCapture(hwnd);
  // Cleared before the first resource is loaded, so that Destroy can tell what exists if a later
  // step fails.
  info->bitmap = nullptr;
  info->palette = nullptr;
  info->hotItem = kNoItem;
  info->tip = nullptr;
  info->tipTimer = 0;
  info->pendingTip = nullptr;
  info->background = nullptr;
  info->font = nullptr;
  info->hoverCursor = nullptr;
  HWND parent = GetParent(hwnd);
  HWND placeholder = GetDlgItem(parent, static_cast<int>(info->placeholderId));
  RECT client{}, place{};
  GetClientRect(parent, &client);
  // Without a placeholder `place` stays empty, giving the bar top 0 and height 0.
  if (placeholder) {
    ShowWindow(placeholder, SW_HIDE);
    GetWindowRect(placeholder, &place);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
  }
  // The parent's width is divided by the slots, not by the buttons: 800 pixels and 10 slots give
  // 80 each, and 7 buttons then make a bar 560 wide starting at the left edge.
  info->buttonWidth = static_cast<uint32_t>(client.right) / info->slots;
  info->barHeight = static_cast<uint32_t>(place.bottom - place.top);
  MoveWindow(hwnd, 0, place.top, static_cast<int>(info->buttonWidth * info->buttonCount),
             static_cast<int>(info->barHeight), FALSE);
  const uint32_t id = ManyColours() ? info->bitmapId : info->lowColourBitmapId;
  // The bar's own window is the cache owner, so Destroy has to name the same window, id and module
  // to release the picture.
  info->bitmap = QVUI_GetBitmapHandleFromCache(hwnd, static_cast<WORD>(id), info->bitmapModule, &info->palette);
  if (!info->bitmap) return false;
  // Without a background picture the bar has nothing to stamp and draws plain faces.
  if (Subliminals() && info->backgroundId) {
    // The picture is stretched once to the size of the bar and then deleted; only the stretched
    // copy is kept for DrawItem.
    HBITMAP picture = qvui::LoadBitmapResource(info->backgroundModule, info->backgroundId);
    if (!picture) return false;
    HDC dc = GetDC(hwnd);
    HDC memory = CreateCompatibleDC(dc);
    info->background = CreateCompatibleBitmap(dc, static_cast<int>(info->buttonWidth * info->buttonCount),
                                              static_cast<int>(info->barHeight));
    HGDIOBJ old = SelectObject(memory, info->background);
    QVUI_StretchBitmap(memory, 0, 0, static_cast<int>(info->buttonWidth * info->buttonCount),
                       static_cast<int>(info->barHeight), picture, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(hwnd, dc);
    DeleteObject(picture);
  }
  BITMAP strip{};
  GetObjectA(info->bitmap, sizeof strip, &strip);
  info->stripWidth = static_cast<uint32_t>(strip.bmWidth);
  info->stripHeight = static_cast<uint32_t>(strip.bmHeight);
#ifdef QV_BAR_HAS_CURSORS
  info->hoverCursor = LoadCursorA(qvui::LibraryModule(), MAKEINTRESOURCEA(kHoverCursor));
#endif
  info->font = CreateFontA(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
  HDC dc = GetDC(hwnd);
  HGDIOBJ oldFont = SelectObject(dc, info->font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, oldFont);
  ReleaseDC(hwnd, dc);
  // A strip of 320 by 96 for 10 buttons gives pictures of 32 by 32.
  info->imageWidth = info->stripWidth / info->buttonCount;
  info->imageHeight = info->stripHeight / 3;
  // From here on `stripHeight` means the height of one row, no longer that of the whole strip.
  info->stripHeight = info->imageHeight;
  for (uint32_t i = 0; i < info->buttonCount; ++i) {
    info->items[i].rect = RECT{static_cast<LONG>(i * info->buttonWidth), 0,
                               static_cast<LONG>((i + 1) * info->buttonWidth), static_cast<LONG>(info->barHeight)};
    info->items[i].state = IEBUTTON_NORMAL;
    info->items[i].flags = 0;
  }
  // Compared before subtracting because the values are unsigned and would wrap. A 32-pixel picture
  // in an 80-pixel button gets an offset of 24.
  info->imageX = static_cast<int16_t>(info->imageWidth < info->buttonWidth ? (info->buttonWidth - info->imageWidth) / 2 : 0);
  // Picture and one line of caption are centred together: 32 + 14 = 46 in a bar of 60 puts the
  // picture at y 7.
  const uint32_t tall = info->imageHeight + static_cast<uint32_t>(tm.tmHeight);
  info->imageY = static_cast<int16_t>(tall < info->barHeight ? (info->barHeight - tall) / 2 : 0);
  // Posted, not sent, so that Mouse first runs after WM_CREATE has returned.
  PostMessageA(hwnd, WM_MOUSEMOVE, 0, 0);
  return true;
}

// Serves both WM_DESTROY and a failed Create, hence the test of each handle. The record itself is
// not freed, as it belongs to the creator.
void Destroy(HWND hwnd, ButtonBarInfo* info) {
  if (!info) return;
  if (info->bitmap) {
    const uint32_t id = ManyColours() ? info->bitmapId : info->lowColourBitmapId;
    // The strip and its palette belong to the cache, so they are released there and not with
    // DeleteObject.
    QVUI_DestroyDlgBmp(hwnd, static_cast<WORD>(id), info->bitmapModule);
  }
  info->bitmap = nullptr;
  info->palette = nullptr;
  RemoveTip(hwnd, info);
#ifdef QV_BAR_HAS_CURSORS
  if (info->hoverCursor) DestroyCursor(info->hoverCursor);
#endif
  info->hoverCursor = nullptr;
  if (info->background) DeleteObject(info->background);
  info->background = nullptr;
  if (info->font) DeleteObject(info->font);
  info->font = nullptr;
  if (GetCapture() == hwnd) ReleaseCapture();
}

// The first enabled item under the point, when the point is over the bar itself.
int HitItem(HWND hwnd, ButtonBarInfo* info, POINT pt) {
  POINT screen = pt;
  ClientToScreen(hwnd, &screen);
  // While the bar has the capture, it also receives moves outside itself or over a window covering
  // it; this test treats both as leaving the bar.
  if (WindowFromPoint(screen) != hwnd) return -1;
  for (uint32_t i = 0; i < info->buttonCount; ++i)
    if (info->items[i].state != IEBUTTON_DISABLED && PtInRect(&info->items[i].rect, pt)) return static_cast<int>(i);
  return -1;
}

// Drives the hover and press states. One button at most is hot: entering it raises it, pressing
// sinks it, and releasing posts its command if the press began there. Leaving the bar restores the
// hot button, removes the tip and gives up the capture.
void Mouse(HWND hwnd, ButtonBarInfo* info, UINT msg, POINT pt) {
  if (!GetActiveWindow()) return;
  const int hit = HitItem(hwnd, info, pt);
  if (hit < 0) {
    if (info->hotItem != kNoItem && info->items[info->hotItem].state != IEBUTTON_DISABLED)
      PaintOne(hwnd, info, info->hotItem, IEBUTTON_NORMAL);
    info->hotItem = kNoItem;
    RemoveTip(hwnd, info);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    if (GetCapture() == hwnd) ReleaseCapture();
    return;
  }
  // With the capture held, the bar still gets the move that leaves it and can restore the hot
  // button.
  if (GetCapture() != hwnd) SetCapture(hwnd);
  if (info->hoverCursor) SetCursor(info->hoverCursor);
  const uint32_t index = static_cast<uint32_t>(hit);
  // Moves within the hot button stop here; otherwise each one would remove the tip and start over.
  if (index == info->hotItem && msg == WM_MOUSEMOVE) return;
  RemoveTip(hwnd, info);
  const bool newlyHot = index != info->hotItem;
  if (info->hotItem != kNoItem && newlyHot) {
    // Sliding onto another button forgets the press on the old one, so returning there and
    // releasing posts no command.
    info->items[info->hotItem].flags &= static_cast<uint16_t>(~1u);
    if (info->items[info->hotItem].state != IEBUTTON_DISABLED) PaintOne(hwnd, info, info->hotItem, IEBUTTON_NORMAL);
  }
  ButtonBarItem& item = info->items[index];
  if (msg == WM_LBUTTONUP) {
    // Bit 0 of `flags` records that the button went down on this item; a release without it only
    // repaints.
    if (item.flags & 1) {
      item.flags &= static_cast<uint16_t>(~1u);
      // Posted so that the parent acts after this method has finished with the record.
      PostMessageA(GetParent(hwnd), WM_COMMAND, item.command, 0);
    }
    PaintOne(hwnd, info, index, IEBUTTON_NORMAL);
    // With no hot button, the next move counts as entering again and raises the button anew.
    info->hotItem = kNoItem;
    return;
  }
  if (msg == WM_LBUTTONDOWN) item.flags |= 1;
  info->hotItem = index;
  // Entering a button with the left mouse button already held shows it sunk, though without the
  // press flag it will post nothing.
  const bool down = msg == WM_LBUTTONDOWN || GetAsyncKeyState(VK_LBUTTON) < 0;
  PaintOne(hwnd, info, index, down ? IEBUTTON_SUNK : IEBUTTON_RAISED);
  // Only entering by a move starts a tip, clicks do not, and a delay of 0 turns tips off.
  if (msg == WM_MOUSEMOVE && newlyHot && qvui::Repaint().quickHelpDelay != 0) {
    // Middle of the button's lower edge, in client coordinates: a button from 80 to 160 gives x
    // 120.
    info->tipPoint = POINT{(item.rect.left + item.rect.right) / 2, item.rect.bottom};
    info->pendingTip = &item;
    info->tipTimer = static_cast<uint16_t>(QVUI_SetTimerEx(hwnd, QVUI_TIMER_PENDING_TIP, qvui::Repaint().quickHelpDelay, nullptr));
  }
}

// Runs when the tip delay is over. The timer is stopped first because a window timer repeats until
// it is killed.
void ShowTip(HWND hwnd, ButtonBarInfo* info) {
  QVUI_KillTimerEx(hwnd, QVUI_TIMER_PENDING_TIP);
  info->tipTimer = 0;
  ButtonBarItem* item = info->pendingTip;
  // A lost capture means the pointer has left the bar or another window took the mouse, so no tip
  // appears.
  if (!item || GetCapture() != hwnd) return;
  char text[256] = "";
  if (item->tipId) QVUI_GetString(item->tipId, item->tipModule, text);
  POINT at = info->tipPoint;
  ClientToScreen(hwnd, &at);
  info->tip = QVUI_CreatePopupWindow(hwnd, nullptr, text, at.x, at.y + 2, QVUI_POPUP_CENTER_X, &info->tipRecord);
}

// Handles IEBUTTONS_ENABLEBUTTON for every button carrying the command in the low word of
// `command`.
LRESULT SetEnabled(HWND hwnd, ButtonBarInfo* info, WPARAM enable, LPARAM command) {
  // Only 0 and 1 mean something; anything else leaves the button as it is.
  if (enable > 1) return 0;
  for (uint32_t i = 0; i < info->buttonCount; ++i) {
    if (info->items[i].command != LOWORD(command)) continue;
    const uint32_t state = enable ? IEBUTTON_NORMAL : IEBUTTON_DISABLED;
    // Enabling touches only disabled buttons, so one that is raised or sunk at the moment keeps
    // its look.
    if (info->items[i].state == state || (enable && info->items[i].state != IEBUTTON_DISABLED)) continue;
    if (!enable) {
      // A disabled button must not stay pressed or hot, or a later release or move would still act
      // on it.
      info->items[i].flags = 0;
      if (info->hotItem == i) info->hotItem = kNoItem;
    }
    PaintOne(hwnd, info, i, state);
  }
  return 0;
}

// Answers 1 or 0 for the first button with this command, and -1 when there is none.
LRESULT IsEnabled(ButtonBarInfo* info, LPARAM command) {
  for (uint32_t i = 0; i < info->buttonCount; ++i)
    if (info->items[i].command == LOWORD(command)) return info->items[i].state == IEBUTTON_DISABLED ? 0 : 1;
  return -1;
}

}  // namespace

extern "C" {

LRESULT CALLBACK IEButtonsWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null for the messages that arrive before WM_CREATE and after WM_DESTROY; those go to
  // DefWindowProcA below.
  ButtonBarInfo* info = InfoOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      auto* given = static_cast<ButtonBarInfo*>(cs ? cs->lpCreateParams : nullptr);
      if (Create(hwnd, given)) return 0;
      if (given) Destroy(hwnd, given);
      // Cleared before the message box, whose own message loop can deliver a paint or mouse
      // message to this window.
      SetWindowLongPtrA(hwnd, 0, 0);
      MessageBoxA(hwnd, LoadDllString(1)[0] ? LoadDllString(1) : "Failed to load a bitmap resource.",
                  "Zovevevuv User Interface DLL", MB_OK | MB_ICONERROR);
      // Makes CreateWindowExA destroy the window and return null.
      return -1;
    }
    case WM_DESTROY:
      Destroy(hwnd, info);
      SetWindowLongPtrA(hwnd, 0, 0);
      return 0;
    default:
      break;
  }
  if (!info) return DefWindowProcA(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      DrawButtonBarItems(hwnd, dc, info, kPaintAll, 0);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      // The casts keep the sign: under capture the pointer may be left of or above the bar, and
      // 0xFFFF has to be read as -1.
      Mouse(hwnd, info, msg, POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))});
      return 0;
    case WM_TIMER:
      ShowTip(hwnd, info);
      return 0;
    case IEBUTTONS_ENABLEBUTTON:
      return SetEnabled(hwnd, info, wParam, lParam);
    case IEBUTTONS_ISBUTTONENABLED:
      return IsEnabled(info, lParam);
    case WM_QUERYNEWPALETTE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 1;
    case WM_PALETTECHANGED: {
      HWND changer = reinterpret_cast<HWND>(wParam);
      // Repainting after a palette change caused by the bar itself could realise the palette again
      // and start an endless round of messages.
      if (changer == hwnd || changer == GetParent(hwnd)) return 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 1;
    }
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

// The creator fills in `info` and must keep it, with its items, alive as long as the window.
// Create replaces the position and size given here with those worked out from the placeholder and
// the slots.
HWND QVUI_CreateToolbarWindow(LPCSTR name, long style, int x, int y, int cx, int cy, HWND parent, HMENU menuOrId,
                              void*, ButtonBarInfo* info) {
  return CreateWindowExA(0, QVUI_CLASS_IEBUTTONS, name, static_cast<DWORD>(style), x, y, cx, cy, parent, menuOrId,
                         qvui::LibraryModule(), info);
}

}  // extern "C"
