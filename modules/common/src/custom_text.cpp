/*
 * Draws a dialog label in a chosen font in place of a hidden static control, which goes on
 * supplying the text, position and alignment. CreateCustomText passes the CustomTextParams along;
 * WM_CREATE stores the pointer in the window's extra bytes, where the timer, paint and destroy
 * handlers find it through ParamsOf. Window and creator share that struct, and the font and the
 * hidden flag change in it. The class must be registered before the first label is created.
 */
#include "custom_text.h"

#include "qvshell/winhelpers.h"

namespace qvmod {

namespace {

// Indexed by CustomTextFace, so the order must follow that enum. MakeFont uses the first face for
// values of 4 or more.
constexpr const char* kFaces[] = {"Arial", "Times New Roman", "System", "Small Fonts"};
constexpr int kFitStart = 48;

// Null until OnCreate has stored the pointer, and some messages arrive before WM_CREATE, so
// callers test the result.
CustomTextParams* ParamsOf(HWND window) {
  return reinterpret_cast<CustomTextParams*>(GetWindowLongPtrA(window, 0));
}

HFONT MakeFont(const CustomTextParams& p, int height) {
  const char* face = kFaces[p.face < 4 ? p.face : 0];
  return CreateFontA(height, 0, 0, 0, p.bold ? FW_BOLD : FW_NORMAL, p.italic ? 1 : 0, 0, 0, ANSI_CHARSET,
                     OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH, face);
}

// Read again at each paint, so a text set on the placeholder later shows at the next repaint. It
// is cut at 255 characters.
std::string PlaceholderText(const CustomTextParams& p) {
  char text[256] = "";
  if (p.placeholder) GetWindowTextA(p.placeholder, text, sizeof text);
  return text;
}

// The largest height from 48 down whose wrapped text fits the window's height (at least 1).
HFONT FitFont(HWND window, CustomTextParams* p) {
  RECT client{};
  GetClientRect(window, &client);
  const std::string text = PlaceholderText(*p);
  HDC dc = GetDC(window);
  HFONT font = nullptr;
  // The struct's height is the loop counter itself, so the fitting value stays there. If 48 and 47
  // are too tall and 46 fits, 46 is stored and that font is returned undeleted.
  for (p->height = kFitStart;; --p->height) {
    font = MakeFont(*p, p->height);
    if (!font) break;
    RECT box{0, 0, 1000, 1000};
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextA(dc, text.c_str(), -1, &box, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX | DT_CALCRECT);
    // A font must not be deleted while it is selected, so the old one goes back before the
    // DeleteObject below.
    SelectObject(dc, old);
    if (box.bottom - box.top <= client.bottom || p->height <= 1) break;
    DeleteObject(font);
  }
  ReleaseDC(window, dc);
  return font;
}

LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* p = static_cast<CustomTextParams*>(create->lpCreateParams);
  SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(p));
  HWND parent = GetParent(window);
  p->placeholder = GetDlgItem(parent, p->placeholderId);
  RECT place{};
  if (p->placeholder) {
    ShowWindow(p->placeholder, SW_HIDE);
    QVUI_GetChildClientPosition(parent, p->placeholder, &place);
    p->placeholderStyle = static_cast<LONG>(GetWindowLongPtrA(p->placeholder, GWL_STYLE));
  }
  // The window is created with no size, so it must take the placeholder's rectangle before FitFont
  // measures the client area.
  SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  p->font = p->height ? MakeFont(*p, p->height) : FitFont(window, p);
  if (!p->font) return -1;  // the window is destroyed
  if (p->flags & kCustomTextBlink) QVUI_SetTimerEx(window, kCustomTextBlinkTimer, 500, nullptr);
  return 0;
}

}  // namespace

void PaintCustomText(HWND window, HDC dc, CustomTextParams* p) {
  RECT client{};
  GetClientRect(window, &client);
  const COLORREF back = p->background ? p->background : GetSysColor(COLOR_BTNFACE);
  const bool transparent = (p->flags & kCustomTextTransparent) != 0;
  if (!transparent) {
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  // The test comes after the fill, so an opaque label goes blank during the hidden half of a
  // blink.
  if (p->flags & kCustomTextHidden) return;
  const std::string text = PlaceholderText(*p);
  HGDIOBJ oldFont = SelectObject(dc, p->font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  const int y = client.top + (client.bottom - client.top - size.cy) / 2;
  int x = client.left;
  // With a client width of 200 and a text width of 80, right alignment gives x = 120 and centring
  // gives 60. Other styles start at the left edge.
  if (p->placeholderStyle & SS_RIGHT) {
    x = client.right - size.cx;
  } else if (p->placeholderStyle & SS_CENTER) {
    x = (client.right - client.left - size.cx) / 2 + client.left;
  }
  const COLORREF oldBack = SetBkColor(dc, back);
  const COLORREF oldText = SetTextColor(dc, p->textColor ? p->textColor : GetSysColor(COLOR_WINDOWTEXT));
  const int oldMode = SetBkMode(dc, transparent ? TRANSPARENT : OPAQUE);
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT);
  ExtTextOutA(dc, x, y, ETO_CLIPPED | (transparent ? 0u : static_cast<UINT>(ETO_OPAQUE)), &client, text.c_str(),
              static_cast<UINT>(text.size()), nullptr);
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK CustomTextWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return OnCreate(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
    case WM_TIMER:
      if (CustomTextParams* p = ParamsOf(window)) {
        p->flags ^= kCustomTextHidden;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      // BeginPaint and EndPaint run even without params, since a region left invalid would bring
      // WM_PAINT again.
      if (CustomTextParams* p = ParamsOf(window)) PaintCustomText(window, dc, p);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_DESTROY:
      if (CustomTextParams* p = ParamsOf(window)) {
        if (p->font) DeleteObject(p->font);
        // The struct outlives the window, so it must not keep a deleted handle. The struct itself
        // stays with its creator.
        p->font = nullptr;
        if (p->flags & kCustomTextBlink) QVUI_KillTimerEx(window, kCustomTextBlinkTimer);
      }
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterCustomTextClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.style = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &CustomTextWndProc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kCustomTextClass;
  return RegisterClassA(&wc) != 0;
}

void UnregisterCustomTextClass(HINSTANCE instance) { UnregisterClassA(kCustomTextClass, instance); }

HWND CreateCustomText(HWND dialog, HINSTANCE instance, CustomTextParams* params) {
  return CreateWindowExA(0, kCustomTextClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, dialog, nullptr, instance, params);
}

}  // namespace qvmod
