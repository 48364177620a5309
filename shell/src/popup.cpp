// CPopup: the small yellow quick-help window.
#include <cstring>

#include "qvshell/toolbar.h"

// The text is copied and cut to fit m_szText, with null stored as an empty text. The window is
// then sized from that copy, so a cut text gets a box for what is really painted.
CPopup::CPopup(CWindow* parent, int x, int y, char* text) : CWindow(parent, nullptr) {
  m_szText[0] = '\0';
  if (text) {
    std::strncpy(m_szText, text, sizeof(m_szText) - 1);
    m_szText[sizeof(m_szText) - 1] = '\0';
  }
  HWND parentWindow = parent ? parent->GetHwnd() : nullptr;
  SIZE size{0, 0};
  // This window does not exist yet, so the text is measured on the parent's device context.
  HDC dc = GetDC(parentWindow);
  GetTextExtentPoint32A(dc, m_szText, static_cast<int>(std::strlen(m_szText)), &size);
  ReleaseDC(parentWindow, dc);
  Bind(CreateWindowExA(0, MAKEINTATOM(atomRegisteredClass), "CPopup", WS_CHILD | WS_VISIBLE | WS_BORDER, x, y,
                       size.cx + 4, size.cy, parentWindow, nullptr, nullptr, nullptr));
}

CPopup::~CPopup() = default;

LRESULT CPopup::OnPaint(HDC) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  FillRect(dc, &rc, yellow);
  DeleteObject(yellow);
  // Text cells are drawn opaque, so their background must match the fill.
  SetBkColor(dc, RGB(255, 255, 0));
  TextOutA(dc, 0, 0, m_szText, static_cast<int>(std::strlen(m_szText)));
  EndPaint(m_hWnd, &ps);
  return 1;
}
