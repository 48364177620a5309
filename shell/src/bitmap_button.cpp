// CBitmapButton: a flat picture button with a caption, hot under the mouse, with a tip.
#include <cstring>

#include "cwindow_internal.h"
#include "qvshell/toolbar.h"

ATOM CBitmapButton::atomRegisteredClass = 0;
int CBitmapButton::nUsageCount = 0;
int CBitmapButton::fText = 1;

namespace {

constexpr UINT kTipTimer = 0;
constexpr UINT kTipDelayMs = 500;
constexpr COLORREF kTransparent = RGB(255, 0, 255);
constexpr int kPicture = 32;

}  // namespace

CBitmapButton::CBitmapButton(CWindow* parent)
    : CWindow(parent, nullptr),
      m_hBitmap(nullptr),
      m_x(0),
      m_y(0),
      m_cx(0),
      m_cy(0),
      m_nUser(0),
      m_szTip{},
      m_szCaption{},
      m_bPressed(0),
      m_bHot(0),
      m_bTipsOn(1),
      m_pTip(nullptr) {
  if (!atomRegisteredClass) atomRegisteredClass = qvui::RegisterWindowClass("ZarEROCBitmap", WinProc, 4, nullptr);
  ++nUsageCount;
  const int id = nGlobalChildId++;
  Bind(CreateWindowExA(0, MAKEINTATOM(atomRegisteredClass), "CBitmapButton", WS_CHILD | WS_VISIBLE, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->GetHwnd() : nullptr,
                       reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr));
}

CBitmapButton::~CBitmapButton() {
  if (m_bHot && GetCapture() == m_hWnd) ReleaseCapture();
  delete m_pTip;
  m_pTip = nullptr;
  // The class cannot go while a window of it exists, so the window goes first.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  if (nUsageCount > 0) --nUsageCount;
  if (nUsageCount == 0) qvui::UnregisterWindowClass(&atomRegisteredClass);
}

void CBitmapButton::SetBitmap(HBITMAP bitmap, int x, int y, int cx, int cy) {
  m_hBitmap = bitmap;
  m_x = x;
  m_y = y;
  m_cx = cx;
  m_cy = cy;
}

// The parent's background stays behind the button: its area is invalidated in the parent
// without erasing, and the parent's painting brings the button along.
void CBitmapButton::Repaint() {
  HWND parent = GetParent(m_hWnd);
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
  InvalidateRect(parent, &rc, FALSE);
}

void CBitmapButton::EndHover() {
  KillTimer(m_hWnd, kTipTimer);
  delete m_pTip;
  m_pTip = nullptr;
  if (GetCapture() == m_hWnd) ReleaseCapture();
  m_bHot = 0;
  m_bPressed = 0;
  Repaint();
}

LRESULT CBitmapButton::OnMouseMove(WORD, int x, int y) {
  if (!m_bHot) {
    SetCapture(m_hWnd);
    m_bHot = 1;
    Repaint();
    SetTimer(m_hWnd, kTipTimer, kTipDelayMs, nullptr);
    return 1;
  }
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  const bool inside = x >= rc.left && x <= rc.right && y >= rc.top && y <= rc.bottom;
  if (!inside) EndHover();
  return 1;
}

LRESULT CBitmapButton::OnTimer(WORD) {
  KillTimer(m_hWnd, kTipTimer);
  CWindow* host = m_pParent ? m_pParent->GetParentObject() : nullptr;
  if (!m_bTipsOn || !m_szTip[0] || m_pTip || !host) return 1;
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  POINT at{rc.left, rc.bottom};
  MapWindowPoints(m_hWnd, host->GetHwnd(), &at, 1);
  m_pTip = new CPopup(host, at.x, at.y + 4, m_szTip);
  return 1;
}

LRESULT CBitmapButton::OnLButtonDown(WORD, int, int) {
  m_bPressed = 1;
  Repaint();
  return 1;
}

LRESULT CBitmapButton::OnLButtonUp(WORD, int, int) {
  const bool wasPressed = m_bPressed != 0;
  EndHover();
  if (wasPressed) OnCommand(0, 0);
  return 1;
}

LRESULT CBitmapButton::OnPaint(HDC) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  Draw(dc);
  EndPaint(m_hWnd, &ps);
  return 1;
}

void CBitmapButton::Draw(HDC dc) {
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  const int width = rc.right, height = rc.bottom;
  if (width <= 0 || height <= 0) return;

  // 1. The picture on magenta.
  HDC picDc = CreateCompatibleDC(dc);
  HBITMAP picture = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ oldPicture = SelectObject(picDc, picture);
  HBRUSH magenta = CreateSolidBrush(kTransparent);
  FillRect(picDc, &rc, magenta);
  DeleteObject(magenta);
  if (m_hBitmap) {
    HDC bitmapDc = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(bitmapDc, m_hBitmap);
    StretchBlt(picDc, (width - 34) / 2 + 2, 4, kPicture, kPicture, bitmapDc, m_x, m_y, m_cx, m_cy, SRCCOPY);
    SelectObject(bitmapDc, old);
    DeleteDC(bitmapDc);
  }
  // 2. The caption.
  if (fText) {
    // Not antialiased: blended edges would keep a magenta fringe out of the transparent key.
    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
    HGDIOBJ oldFont = SelectObject(picDc, font);
    SetBkMode(picDc, TRANSPARENT);
    SetTextColor(picDc, m_bHot ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNHIGHLIGHT));
    // A caption may hold a line break (an options group's "Web Log\nAnalysis"): two lines.
    bool lines = std::strchr(m_szCaption, '\n') != nullptr;
    RECT text{2, lines ? 34 : 36, width - 2, height - (lines ? 2 : 4)};
    DrawTextA(picDc, m_szCaption, -1, &text, DT_CENTER | (lines ? 0u : DT_VCENTER | DT_SINGLELINE));
    SelectObject(picDc, oldFont);
    DeleteObject(font);
  }
  // 3. The hot edge.
  if (m_bHot) ::DrawEdge(picDc, &rc, m_bPressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);

  // 4. What the DC shows under the button, and the mask of the magenta areas.
  HDC backDc = CreateCompatibleDC(dc);
  HBITMAP back = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ oldBack = SelectObject(backDc, back);
  BitBlt(backDc, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  HDC maskDc = CreateCompatibleDC(dc);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  SetBkColor(picDc, kTransparent);
  BitBlt(maskDc, 0, 0, width, height, picDc, 0, 0, SRCCOPY);
  SelectObject(maskDc, oldMask);
  DeleteDC(maskDc);
  MaskBlt(picDc, 0, 0, width, height, picDc, 0, 0, mask, 0, 0, 0xCC000042u);
  // 5. A hot button lightens what shows through.
  if (m_bHot) {
    HGDIOBJ oldBrush = SelectObject(backDc, GetSysColorBrush(COLOR_BTNFACE));
    PatBlt(backDc, 0, 0, width, height, 0x00FA0089u);  // pattern OR destination
    SelectObject(backDc, oldBrush);
  }
  // 6. The background where the mask is 1, the picture elsewhere.
  MaskBlt(backDc, 0, 0, width, height, picDc, 0, 0, mask, 0, 0, 0xCCEE0086u);
  BitBlt(dc, 0, 0, width, height, backDc, 0, 0, SRCCOPY);

  SelectObject(backDc, oldBack);
  SelectObject(picDc, oldPicture);
  DeleteObject(back);
  DeleteObject(picture);
  DeleteObject(mask);
  DeleteDC(backDc);
  DeleteDC(picDc);
}
