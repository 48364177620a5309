// The percentage slider: a track filled up to the value in the highlight colour, the label
// drawn across both parts, ticks below and a thumb. Dragging follows the mouse under capture
// until the button comes up: the same loop as polling the cursor, without spinning.
#include "qvshell/custom_controls.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "qvshell/library.h"
#include "shell_classes.h"

namespace {

// Paints a percentage slider off screen, turns mouse input into a value, and keeps each slider's
// state in a heap record tied to its window. Creation fills the record and passes it through the
// create parameters; the window procedure stores it in the window's extra bytes and frees it on
// destruction. Painting derives the thumb position from the percentage, while dragging derives the
// percentage from the cursor and then paints again. Both directions use the client width less the
// thumb width as the travel, so they have to change together.
constexpr int kThumbWidth = 10;

// One per window, and it owns the font. thumbX is where the thumb was last drawn, which the
// button-down hit test relies on.
struct SliderState {
  char label[256];
  HFONT font;
  uint16_t percent;
  uint16_t thumbWidth;
  uint16_t height;
  int32_t thumbX;
  int32_t minX;
  int32_t maxX;
  int32_t dragging;
};

// Null before WM_CREATE and again after WM_DESTROY. The class must be registered with room for a
// pointer in its extra window bytes.
SliderState* StateOf(HWND hwnd) { return reinterpret_cast<SliderState*>(GetWindowLongPtrA(hwnd, 0)); }

// LineTo leaves out the end point, so callers pass an end one past the last pixel. The old pen
// goes back first because a pen must not be deleted while selected.
void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Frame(HDC dc, const RECT& r) {
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  FrameRect(dc, &r, black);
}

void Draw(HWND hwnd, HDC target, SliderState* s) {
  RECT client;
  GetClientRect(hwnd, &client);
  const int width = client.right - client.left;
  s->maxX = width - s->thumbWidth;
  // A value of 0 or 1 sits at the left edge, matching the 1 that Follow gives there. With a client
  // width of 210 and a thumb of 10, 50 percent gives 200 * 50 / 100 = 100.
  int32_t x = s->percent > 1 ? client.left + static_cast<uint16_t>((width - s->thumbWidth) * s->percent / 100)
                             : client.left;
  if (x < client.left) x = client.left;
  if (x > s->maxX) x = s->maxX;
  s->thumbX = x;

  // Everything is composed in a memory bitmap and copied in one step, so a drag does not flicker.
  HDC dc = CreateCompatibleDC(target);
  HBITMAP image = CreateCompatibleBitmap(target, width, client.bottom);
  HGDIOBJ oldImage = SelectObject(dc, image);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  RECT track{client.left + s->thumbWidth / 2, client.top + 4, client.right - s->thumbWidth / 2, client.bottom - 6};

  // The label twice, each copy clipped to its part of the track.
  HGDIOBJ oldFont = SelectObject(dc, s->font);
  SIZE extent{};
  GetTextExtentPoint32A(dc, s->label, static_cast<int>(std::strlen(s->label)), &extent);
  const int textX = track.right / 2 - extent.cx / 2;
  const int textY = track.top + (track.bottom - track.top - extent.cy) / 2;
  // The track is inset by half a thumb on both sides, so the split falls under the thumb's centre:
  // at width 210 and 50 percent it is 5 + 200 * 50 / 100 = 105, and the thumb starts at 100.
  const int split = track.left + (track.right - track.left) * s->percent / 100;
  RECT filled{track.left, track.top, split < track.left ? track.left : split, track.bottom};
  RECT rest{filled.right, track.top, track.right, track.bottom};
  const int oldMode = SetBkMode(dc, OPAQUE);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(COLOR_WINDOW));
  // ETO_OPAQUE fills the rectangle with the background colour, so these two calls paint the track
  // as well as the text.
  ExtTextOutA(dc, textX, textY, ETO_OPAQUE | ETO_CLIPPED, &filled, s->label, static_cast<UINT>(std::strlen(s->label)), nullptr);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  ExtTextOutA(dc, textX, textY, ETO_OPAQUE | ETO_CLIPPED, &rest, s->label, static_cast<UINT>(std::strlen(s->label)), nullptr);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);

  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW), black = RGB(0, 0, 0);
  RECT outline = track;
  InflateRect(&outline, 1, 1);
  Frame(dc, outline);
  // This lands on the bottom edge of the frame just drawn and replaces its black, so it has to
  // follow the frame.
  Line(dc, light, track.left, track.bottom, track.right, track.bottom);
  Line(dc, black, track.left, track.top, track.right, track.top);
  Line(dc, black, track.left, track.top, track.left, track.bottom);

  // One tick every 8 pixels, counting the one at the left end: a track 200 wide gets 200 / 8 + 1 =
  // 26.
  const int ticks = (track.right - track.left) / 8 + 1;
  for (int i = 0; i < ticks; ++i) {
    const int tx = track.left + 8 * i;
    Line(dc, shadow, tx, track.bottom + 1, tx, track.bottom + 7);
    Line(dc, light, tx + 1, track.bottom + 1, tx + 1, track.bottom + 7);
  }

  // Drawn after the track and ticks because it covers part of both.
  RECT thumb{x, 0, x + s->thumbWidth, static_cast<LONG>(s->height)};
  FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
  Frame(dc, thumb);
  Line(dc, light, thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.top + 1);
  Line(dc, light, thumb.left + 1, thumb.top + 1, thumb.left + 1, thumb.bottom - 1);
  Line(dc, shadow, thumb.right - 2, thumb.top + 1, thumb.right - 2, thumb.bottom - 1);
  Line(dc, shadow, thumb.left + 1, thumb.bottom - 2, thumb.right - 1, thumb.bottom - 2);

  BitBlt(target, 0, 0, width, client.bottom, dc, 0, 0, SRCCOPY);
  // The bitmap must be out of the DC before it can be deleted.
  SelectObject(dc, oldImage);
  DeleteObject(image);
  DeleteDC(dc);
}

void Redraw(HWND hwnd, SliderState* s) {
  HDC dc = GetDC(hwnd);
  Draw(hwnd, dc, s);
  ReleaseDC(hwnd, dc);
}

// The thumb's centre follows the cursor, so either end can be reached; the value is 1 to 100,
// never 0.
void Follow(HWND hwnd, SliderState* s, int cursorX) {
  RECT client;
  GetClientRect(hwnd, &client);
  const int width = client.right - client.left;
  int x = cursorX - s->thumbWidth / 2;
  if (x < s->minX) x = s->minX;
  if (x > s->maxX) x = s->maxX;
  s->thumbX = x;
  // At width 210 a cursor at 105 gives x = 100 and 100 * 100 / 200 = 50. The right end is set to
  // 100 directly.
  if (s->thumbX >= s->maxX)
    s->percent = 100;
  else if (s->thumbX > s->minX)
    s->percent = static_cast<uint16_t>((s->thumbX - client.left) * 100 / (width - s->thumbWidth));
  else
    s->percent = 1;
  // Just off the left end the division rounds down to 0: x = 1 gives 100 / 200.
  if (s->percent == 0) s->percent = 1;
  // Drawn from the value, so the thumb lands where the value says.
  Redraw(hwnd, s);
}

}  // namespace

extern "C" {

LRESULT CALLBACK SliderWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SliderState* s = StateOf(hwnd);
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    // From here on the window owns the state and WM_DESTROY frees it.
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(cs ? cs->lpCreateParams : nullptr));
    return 0;
  }
  if (!s) return DefWindowProcA(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      // Releasing capture sends WM_CAPTURECHANGED back to this procedure, so the state must still
      // exist.
      if (s->dragging) ReleaseCapture();
      DeleteObject(s->font);
      delete s;
      // Messages that arrive after this, such as WM_NCDESTROY, then take the default path instead
      // of reaching freed memory.
      SetWindowLongPtrA(hwnd, 0, 0);
      return 0;
    case WM_ERASEBKGND:
      // Draw covers the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Draw(hwnd, dc, s);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case SLIDER_SETPOS:
      s->percent = static_cast<uint16_t>(wParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case SLIDER_GETPOS:
      return s->percent;
    case WM_LBUTTONDOWN: {
      // Signed, because under capture the cursor can be left of or above the window; unsigned, -5
      // would read as 65531 and jump to the right end.
      const int x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
      const bool onThumb = x >= s->thumbX && x < s->thumbX + s->thumbWidth && y >= 0 && y <= s->height - 6;
      s->dragging = 1;
      SetCapture(hwnd);
      // A press on the thumb keeps the value until the mouse moves; a press elsewhere jumps there
      // at once.
      if (!onThumb) Follow(hwnd, s, x);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dragging) Follow(hwnd, s, static_cast<int16_t>(LOWORD(lParam)));
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (s->dragging) {
        // Cleared before the release, so the WM_CAPTURECHANGED it causes finds no drag to end.
        s->dragging = 0;
        if (msg == WM_LBUTTONUP) ReleaseCapture();
      }
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

HWND QVUI_CreateSliderControl(HWND parent, int x, int y, int width, int height, LPCSTR label) {
  // Zero-initialised, so SLIDER_GETPOS returns 0 until a position is set or the user moves the
  // thumb.
  auto* s = new (std::nothrow) SliderState{};
  if (!s) return nullptr;
  std::snprintf(s->label, sizeof s->label, "%s", label ? label : "");
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  s->font = CreateFontA((caption / 4) * 3, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Small Fonts");
  s->thumbWidth = kThumbWidth;
  s->height = static_cast<uint16_t>(height);
  s->minX = 0;
  s->maxX = static_cast<uint16_t>(width) - kThumbWidth;
  HWND hwnd = s->font ? CreateWindowExA(0, QVUI_CLASS_SLIDER, label, WS_CHILD | WS_VISIBLE, static_cast<uint16_t>(x),
                                        static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                                        static_cast<uint16_t>(height), parent, nullptr, qvui::LibraryModule(), s)
                      : nullptr;
  if (!hwnd) {
    if (s->font) DeleteObject(s->font);
    delete s;
  }
  return hwnd;
}

}  // extern "C"
