// The clickable image map "Zovevevuv Clickable": a modal window that shows the pictures of a
// chain of pages, with hot areas that step between pages, close the window or send their
// command to the owner, and quick-help tips over the areas.
#include <cstring>

#include "helpers_internal.h"
#include "qvshell/bitmap_cache.h"
#include "qvshell/drawing.h"
#include "qvshell/library.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"
#include "qvwin/dialog.h"
#include "qvwin/msgbox.h"
#include "qvwin/resource.h"
#include "shell_classes.h"
#if __has_include("qvwin/icon.h")
#include "qvwin/icon.h"
#define QV_SHELL_HAS_ICONS 1
#endif

namespace {

// Shows a chain of pictures in one window and turns clicks into page steps, commands or the end of
// the window. Window long 0 points to the current ClickablePage, which also carries the running
// state, so the caller's pages must outlive the window. StepPage releases the old page and posts
// CLICKABLE_SHOWPAGE; ShowPage sets up the new one and posts CLICKABLE_FINISHPAGE, which repaints
// it and ends the set-up. Closing goes through WM_COMMAND to DestroyWindow, and WM_DESTROY gives
// the owner back its input.
constexpr UINT kHandCursor = 101;
constexpr UINT kBitmapFailedText = 1;

ClickablePage* PageOf(HWND hwnd) { return reinterpret_cast<ClickablePage*>(GetWindowLongPtrA(hwnd, 0)); }
HWND OwnerOf(HWND hwnd) { return GetParent(hwnd); }

POINT PointOf(LPARAM lParam) {
  // The signed casts matter while the mouse is captured: one pixel left of the window arrives as
  // 0xFFFF and must read as -1, not 65535.
  return POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
}

bool FewColours() {
  HDC screen = GetDC(nullptr);
  // Without a screen DC the depth is taken as 32 bits, which counts as many colours.
  int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) : 32;
  if (screen) ReleaseDC(nullptr, screen);
  return bits <= 8;
}

void ClosePageTip(HWND hwnd, ClickablePage* page) { QVUI_DestroyPopup(hwnd, &page->tipWindow, &page->tipTimer); }

void DrawPicture(HWND hwnd, HDC dc, const ClickablePage* page) {
  HPALETTE oldPalette = nullptr;
  if (page->palette) {
    oldPalette = SelectPalette(dc, page->palette, FALSE);
    RealizePalette(dc);
  }
  int width = 0, height = 0;
  QVUI_GetBitmapSize(page->bitmap, &width, &height);
  QVUI_DrawBitmap(dc, 0, 0, width, height, 0, 0, page->bitmap, SRCCOPY);
  // Puts the old palette back, so that the DC does not keep one that ReleasePage gives up.
  if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
  RECT frame;
  GetClientRect(hwnd, &frame);
  // The frame follows the picture's height, not the window's, so a text line below stays outside
  // it.
  frame.bottom = height + 1;
  QVUI_DrawBlackFrame(dc, &frame);
}

// The frame's width and height. A window still smaller than its frame has an empty client
// area, which would hide part of the frame from the measure; then the style tells.
void FrameSizes(HWND hwnd, int* width, int* height) {
  RECT client;
  GetClientRect(hwnd, &client);
  if (client.right > 0 && client.bottom > 0) {
    QVUI_GetNonClientSizes(hwnd, width, height);
    return;
  }
  // Growing an empty rectangle leaves the frame alone: borders of 3 on each side give -3 to 3, a
  // width of 6.
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), GetMenu(hwnd) != nullptr,
                     static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE)));
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}

// The text line under the picture; returns the height it adds to the window.
int MakeTextLine(HWND hwnd, ClickablePage* page, int pictureWidth, int pictureHeight) {
  // The height of 10 is provisional; the line gets its real height once the font has been
  // measured.
  HWND line = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_SUNKEN, 4, pictureHeight + 4,
                              pictureWidth - 8, 10, hwnd, reinterpret_cast<HMENU>(uintptr_t{page->textControlId}),
                              qvui::LibraryModule(), nullptr);
  page->font = CreateFontA(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                           CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH, "Arial");
  int textHeight = 14;
  if (HDC dc = GetDC(hwnd)) {
    HGDIOBJ old = page->font ? SelectObject(dc, page->font) : nullptr;
    TEXTMETRICA tm{};
    if (GetTextMetricsA(dc, &tm)) textHeight = tm.tmHeight;
    if (old) SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
  if (line) {
    SendMessageA(line, WM_SETFONT, reinterpret_cast<WPARAM>(page->font), FALSE);
    SetWindowPos(line, nullptr, 0, 0, pictureWidth - 8, textHeight + 4, SWP_NOMOVE | SWP_NOZORDER);
    if (page->textStringId) {
      char text[256];
      if (LoadStringA(page->textModule, page->textStringId, text, sizeof text) > 0) SetWindowTextA(line, text);
    }
  }
  // The line starts 4 below the picture, is 4 taller than the text and leaves 4 beneath it. A text
  // height of 16 makes a line of 20 and adds 28 to the window.
  return textHeight + 12;
}

void ShowPage(HWND hwnd, ClickablePage* page) {
  SendMessageA(OwnerOf(hwnd), WM_ENTERMENULOOP, 0, 0);
  if (page->flags & CLICKABLE_PAGE_SETUP) {  // the previous set-up of this page is still running
    // Posted again until CLICKABLE_FINISHPAGE or WM_SETFOCUS clears the mark. Waiting here instead
    // would keep the posted message from arriving.
    PostMessageA(hwnd, CLICKABLE_SHOWPAGE, 0, reinterpret_cast<LPARAM>(page));
    return;
  }
  page->flags |= CLICKABLE_PAGE_SETUP;
  SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(page));
  // These fields are overwritten without being freed, so a page shown before must have gone
  // through ReleasePage first.
  page->currentHotArea = -1;
  page->tipWindow = nullptr;
  page->font = nullptr;
  page->bitmap = nullptr;
  page->palette = nullptr;
  page->handCursor = LoadCursorA(qvui::LibraryModule(), MAKEINTRESOURCEA(kHandCursor));
  // Such pages get a button-face background under the picture, which WM_ERASEBKGND fills in.
  if (FewColours() || (page->flags & CLICKABLE_PAGE_TEXTLINE)) {
    page->flags |= CLICKABLE_PAGE_FACE;
  } else {
    page->flags &= ~CLICKABLE_PAGE_FACE;
  }
  if (page->flags & CLICKABLE_PAGE_FACE) {
    // The bitmap is still null here, so this paints only the background and wipes the previous
    // picture before the new one is loaded.
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
  }
  page->bitmap = QVUI_GetBitmapHandleFromCache(hwnd, page->bitmapId, page->bitmapModule, &page->palette);
  if (!page->bitmap) {
    char text[256];
    if (LoadStringA(qvui::LibraryModule(), kBitmapFailedText, text, sizeof text) <= 0) {
      std::strcpy(text, "Failed to load a bitmap resource.");
    }
    MessageBoxA(hwnd, text, qvui::kLibraryCaption, MB_OK | MB_ICONERROR);
    // A page without its picture cannot be shown, so the whole window is cancelled.
    PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  int frameWidth = 0, frameHeight = 0, width = 0, height = 0;
  FrameSizes(hwnd, &frameWidth, &frameHeight);
  QVUI_GetBitmapSize(page->bitmap, &width, &height);
  // Made before the window is sized, because its height is part of the new size.
  int extra = (page->flags & CLICKABLE_PAGE_TEXTLINE) ? MakeTextLine(hwnd, page, width, height) : 0;
  // Hidden while it is resized and centred, so the user does not see it jump.
  ShowWindow(hwnd, SW_HIDE);
  SetWindowPos(hwnd, nullptr, 0, 0, width + frameWidth, height + extra + frameHeight, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowTextA(hwnd, page->title);
  QVUI_CenterDialog(hwnd);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  PostMessageA(hwnd, CLICKABLE_FINISHPAGE, 0, 0);
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(hwnd, &cursor);
  // A made-up mouse move, so that an area already under the pointer gets its cursor and tip
  // without the user moving the mouse.
  PostMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(cursor.x, cursor.y));
}

// The index of the first hot area holding `pt`, or -1.
int HotAreaAt(const ClickablePage* page, POINT pt) {
  // Where areas overlap the lower index wins, for the pointer and for clicks alike.
  for (int i = 0; i < page->hotAreaCount; ++i) {
    if (PtInRect(&page->hotAreas[i].hot, pt)) return i;
  }
  return -1;
}

void MouseMove(HWND hwnd, ClickablePage* page, POINT pt) {
  if (!GetActiveWindow() || !page->hotAreaCount || !page->hotAreas) return;
  int found = HotAreaAt(page, pt);
  if (found < 0) {
    page->currentHotArea = -1;
    ClosePageTip(hwnd, page);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    ReleaseCapture();
    return;
  }
  // With the capture held, moves outside the window still arrive here, so leaving an area is
  // noticed even at the window's edge.
  if (GetCapture() != hwnd) SetCapture(hwnd);
  SetCursor(page->handCursor);
  // Moves within one area stop here; otherwise each would close the tip and start its delay again.
  if (found == page->currentHotArea) return;
  ClosePageTip(hwnd, page);
  page->currentHotArea = static_cast<int16_t>(found);
  const ClickableHotArea& area = page->hotAreas[found];
  if (!area.tipStringId && !area.tipText) return;
  // The middle of the area's lower edge, in client coordinates: left 10, right 50 and bottom 40
  // give (30, 40).
  page->tipPoint = POINT{(area.hot.left + area.hot.right) / 2, area.hot.bottom};
  page->tipStringId = area.tipStringId;
  page->tipText = area.tipText;
  // A delay of 0 turns the tips off.
  if (qvui::Repaint().quickHelpDelay != 0) {
    page->tipTimer =
        static_cast<uint16_t>(QVUI_SetTimerEx(hwnd, QVUI_TIMER_PENDING_TIP, qvui::Repaint().quickHelpDelay, nullptr));
  }
}

void ShowPendingTip(HWND hwnd, ClickablePage* page) {
  // Window timers repeat, so it is stopped at its first tick.
  QVUI_KillTimerEx(hwnd, QVUI_TIMER_PENDING_TIP);
  page->tipTimer = 0;
  // MouseMove gives up the capture when the pointer leaves the areas, so without it the tip is no
  // longer wanted.
  if (GetCapture() != hwnd) return;
  ClientToScreen(hwnd, &page->tipPoint);
  char text[256] = "";
  // The string resource takes precedence over the direct text.
  if (page->tipStringId) {
    LoadStringA(page->tipModule, page->tipStringId, text, sizeof text);
  } else if (page->tipText) {
    // At most 255 characters are copied into a zeroed buffer, so the text stays terminated.
    std::strncpy(text, page->tipText, sizeof text - 1);
  }
  page->tipWindow = QVUI_CreatePopupWindow(hwnd, nullptr, text, page->tipPoint.x, page->tipPoint.y,
                                           QVUI_POPUP_CENTER_X, &page->tipRecord);
}

// Steps to the page before or after; the guard element ends the window.
void StepPage(HWND hwnd, ClickablePage* page, int step) {
  // The pages are neighbours in one array, which needs an element with an empty title before the
  // first page and after the last. Stepping onto either closes the window.
  ClickablePage* next = page + step;
  if (!next->title[0]) {
    PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    return;
  }
  // Sent, so the old page is released while the window still points to it. The new page is posted
  // and shown after the click has been handled.
  SendMessageA(hwnd, CLICKABLE_RELEASEPAGE, 0, 0);
  PostMessageA(hwnd, CLICKABLE_SHOWPAGE, 0, reinterpret_cast<LPARAM>(next));
}

void RunCommand(HWND hwnd, ClickablePage* page, uint16_t command, uint16_t flags) {
  switch (command) {
    case CLICKABLE_PREVIOUS: StepPage(hwnd, page, -1); return;
    case CLICKABLE_NEXT: StepPage(hwnd, page, 1); return;
    case CLICKABLE_CLOSE: PostMessageA(hwnd, WM_COMMAND, IDOK, 0); return;
    // Other commands go to the owner, or to its parent if the area says so, with the low 16 bits
    // of this window's handle. As the command is sent, its handler has finished before the close
    // is posted.
    default: {
      HWND target = OwnerOf(hwnd);
      if (flags & CLICKABLE_AREA_TOPARENT) target = GetParent(target);
      SendMessageA(target, CLICKABLE_COMMAND, command, static_cast<LPARAM>(LOWORD(reinterpret_cast<uintptr_t>(hwnd))));
      if (flags & CLICKABLE_AREA_CLOSE) PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    }
  }
}

void LeftButtonDown(HWND hwnd, ClickablePage* page, POINT pt) {
  ClosePageTip(hwnd, page);
  // On a page without areas the whole picture acts as the next button, and a click beside it
  // closes the window.
  if (!page->hotAreaCount || !page->hotAreas) {
    int width = 0, height = 0;
    QVUI_GetBitmapSize(page->bitmap, &width, &height);
    RECT picture{0, 0, width, height};
    if (PtInRect(&picture, pt)) {
      RunCommand(hwnd, page, CLICKABLE_NEXT, 0);
    } else {
      PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    }
    return;
  }
  int found = HotAreaAt(page, pt);
  // On a page with areas, a click that misses them all closes the window.
  if (found < 0) {
    PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    return;
  }
  RunCommand(hwnd, page, page->hotAreas[found].command, page->hotAreas[found].flags);
}

void ReleasePage(HWND hwnd, ClickablePage* page) {
  QVUI_DestroyDlgBmp(hwnd, page->bitmapId, page->bitmapModule);
  // Cleared because messages may still arrive before the next page is set up; the paint code skips
  // a null bitmap.
  page->bitmap = nullptr;
  page->palette = nullptr;
  ClosePageTip(hwnd, page);
#ifdef QV_SHELL_HAS_ICONS
  if (page->handCursor) DestroyCursor(page->handCursor);
#endif
  page->handCursor = nullptr;
  if (page->flags & CLICKABLE_PAGE_TEXTLINE) {
    // The line goes before its font is deleted below, as the control still uses that font.
    if (HWND line = GetDlgItem(hwnd, page->textControlId)) DestroyWindow(line);
  }
  if (page->font) {
    DeleteObject(page->font);
    page->font = nullptr;
  }
}

}  // namespace

namespace qvui {

LRESULT CALLBACK ClickableWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ClickablePage* page = PageOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* first = static_cast<ClickablePage*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      // Returning -1 makes the creation fail, so the caller gets a null window and the owner stays
      // enabled.
      if (!first) return -1;
      SetCapture(hwnd);
      // Disabling the owner is what makes the window modal; WM_DESTROY enables it again.
      EnableWindow(OwnerOf(hwnd), FALSE);
      SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(first));
      first->tipTimer = 0;
      PostMessageA(hwnd, CLICKABLE_SHOWPAGE, 0, reinterpret_cast<LPARAM>(first));
      return 0;
    }
    case CLICKABLE_SHOWPAGE:
      if (lParam) ShowPage(hwnd, reinterpret_cast<ClickablePage*>(lParam));
      return 0;
    case CLICKABLE_FINISHPAGE:
    case WM_SETFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      UpdateWindow(hwnd);
      if (page) page->flags &= ~CLICKABLE_PAGE_SETUP;
      return 0;
    case WM_QUERYNEWPALETTE: PostMessageA(hwnd, CLICKABLE_FINISHPAGE, 0, 0); return TRUE;
    case WM_PALETTECHANGED:
      // Realising the page's own palette raises this message too; answering it would repaint
      // without end.
      if (reinterpret_cast<HWND>(wParam) != hwnd) PostMessageA(hwnd, CLICKABLE_FINISHPAGE, 0, 0);
      return 0;
    case WM_ERASEBKGND: {
      if (!page) return 1;
      auto dc = reinterpret_cast<HDC>(wParam);
      if (page->flags & CLICKABLE_PAGE_FACE) {
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
      }
      // The first erase sets the mark and leaves the picture to WM_PAINT, which clears it. If
      // another erase comes before that paint, the picture is drawn here, so the window is not
      // left blank.
      if (page->flags & CLICKABLE_PAGE_CYCLE) {
        if (page->bitmap) DrawPicture(hwnd, dc, page);
      } else {
        page->flags |= CLICKABLE_PAGE_CYCLE;
      }
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (page) {
        page->flags &= ~CLICKABLE_PAGE_CYCLE;
        if (dc && page->bitmap) DrawPicture(hwnd, dc, page);
      }
      // Needed even when nothing is drawn: without BeginPaint and EndPaint the region stays
      // invalid and WM_PAINT keeps coming.
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (page) MouseMove(hwnd, page, PointOf(lParam));
      return 0;
    case WM_TIMER:
      if (wParam == QVUI_TIMER_PENDING_TIP && page) ShowPendingTip(hwnd, page);
      return 0;
    case WM_LBUTTONDOWN:
      if (page) LeftButtonDown(hwnd, page, PointOf(lParam));
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE: PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0); return 0;
    case CLICKABLE_RELEASEPAGE:
      if (page) ReleasePage(hwnd, page);
      return 0;
    case WM_DESTROY: {
      // Child windows still exist during WM_DESTROY, so ReleasePage can still find the text line.
      SendMessageA(hwnd, CLICKABLE_RELEASEPAGE, 0, 0);
      if (GetCapture() == hwnd) ReleaseCapture();
      HWND owner = OwnerOf(hwnd);
      // Enabled before it is given the focus, since a disabled window cannot take it.
      EnableWindow(owner, TRUE);
      SetFocus(owner);
      UpdateWindow(owner);
      PostMessageA(owner, WM_EXITMENULOOP, 0, 0);
      return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace qvui

extern "C" {

// The first page travels as the creation parameter to WM_CREATE, which refuses null. It must lie
// in an array with the guard elements that StepPage looks for.
HWND QVUI_CreateClickableWindow(LPCSTR name, DWORD style, int x, int y, int width, int height, HWND parent,
                                HMENU menu, void* /*unused*/, ClickablePage* firstPage) {
  return CreateWindowExA(0, QVUI_CLASS_CLICKABLE, name, style, x, y, width, height, parent, menu,
                         qvui::LibraryModule(), firstPage);
}

}  // extern "C"
