// CToolbar: one band of a coolbar, its layout, background and grip dragging.
#include "qvshell/toolbar.h"

namespace {

constexpr int kGrip = 15;    // width of the grip area at the left of a horizontal band
constexpr int kMargin = 2;   // gap around each square
constexpr int kLighten = 20; // added to each channel of the face colour behind a picture

// Monochrome where the picture is not white: a picture stretched over the band after the grip.
HBITMAP PictureMask(HDC dc, HBITMAP picture, int width, int height) {
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  BITMAP info{};
  GetObjectA(picture, sizeof(info), &info);
  HDC maskDc = CreateCompatibleDC(dc), pictureDc = CreateCompatibleDC(dc);
  HGDIOBJ oldMask = SelectObject(maskDc, mask), oldPicture = SelectObject(pictureDc, picture);
  // A blit from colour to monochrome turns pixels of the source context's background colour into 1
  // and the others into 0. With that colour set to white, NOTSRCCOPY inverts the outcome, so the
  // pixels that are not white end up as 1.
  SetBkColor(pictureDc, RGB(255, 255, 255));
  StretchBlt(maskDc, kGrip, 0, width - kGrip, height, pictureDc, 0, 0, info.bmWidth, info.bmHeight, NOTSRCCOPY);
  // Both bitmaps leave their contexts before these are deleted: the caller goes on using the mask,
  // which it must delete, and a bitmap can be selected into only one context at a time.
  SelectObject(maskDc, oldMask);
  SelectObject(pictureDc, oldPicture);
  DeleteDC(maskDc);
  DeleteDC(pictureDc);
  return mask;
}

void FillWith(HDC dc, int width, int height, COLORREF colour) {
  RECT rc{0, 0, width, height};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

}  // namespace

CToolbar::CToolbar(CWindow* parent, CCoolbar* coolbar)
    : CWindow(parent),
      m_hBackground(nullptr),
      m_hCachedBackground(nullptr),
      m_cachedWidth(0),
      m_cachedHeight(0),
      m_pCoolbar(coolbar),
      m_bDragging(0),
      m_bResizable(0),
      m_bVertical(0),
      m_rcDrag{0, 0, 0, 0},
      m_dropX(-1),
      m_dropY(-1) {
  if (m_hWnd) {
    SetWindowTextA(m_hWnd, "CToolbar");
    SetWindowLongA(m_hWnd, GWL_STYLE, WS_CHILD | WS_VISIBLE);
  }
}

CToolbar::~CToolbar() {
  // The composed copy is made by Draw and belongs to the toolbar; m_hBackground is not deleted
  // here.
  if (m_hCachedBackground) DeleteObject(m_hCachedBackground);
}

// Children get square slots in list order. A horizontal band 30 high gives squares of 30 - 2 * 2 =
// 26 at x = 17, 47 and 77: the first one follows the grip and the step is the full height. A
// vertical band steps by its width and leaves no room for a grip.
void CToolbar::Layout() {
  RECT rc;
  if (!GetClientRect(m_hWnd, &rc)) return;
  const int width = rc.right, height = rc.bottom;
  int k = 0;
  for (CWindow* child : m_children) {
    if (m_bVertical) {
      const int side = width - 2 * kMargin;
      MoveWindow(child->GetHwnd(), kMargin, kMargin + k * width, side, side, TRUE);
    } else {
      const int side = height - 2 * kMargin;
      MoveWindow(child->GetHwnd(), kGrip + kMargin + k * height, kMargin, side, side, TRUE);
    }
    ++k;
  }
}

// The context passed in is not used: BeginPaint supplies one and validates the update region,
// without which WM_PAINT would keep coming.
LRESULT CToolbar::OnPaint(HDC) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  Draw(dc);
  EndPaint(m_hWnd, &ps);
  Layout();
  return 0;
}

void CToolbar::Draw(HDC dc) {
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  const int width = rc.right, height = rc.bottom;
  if (m_hBackground) {
    // The blended picture is built when there is no copy yet or the band's size differs from the
    // copy's; other paints only copy it to the window.
    if (!m_hCachedBackground || m_cachedWidth != width || m_cachedHeight != height) {
      FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
      HBITMAP mask = PictureMask(dc, m_hBackground, width, height);
      const COLORREF face = GetSysColor(COLOR_BTNFACE);
      HDC memDc = CreateCompatibleDC(dc);
      HBITMAP light = CreateCompatibleBitmap(dc, width, height);
      HGDIOBJ oldLight = SelectObject(memDc, light);
      FillWith(memDc, width, height,
               RGB((GetRValue(face) + kLighten) & 0xFF, (GetGValue(face) + kLighten) & 0xFF,
                   (GetBValue(face) + kLighten) & 0xFF));
      // The picture darkens the face where it is not white; elsewhere the lighter face shows.
      MaskBlt(dc, 0, 0, width, height, memDc, 0, 0, mask, 0, 0, 0xCC8800C6u);
      SelectObject(memDc, oldLight);
      DeleteObject(light);
      DeleteObject(mask);
      if (m_hCachedBackground) DeleteObject(m_hCachedBackground);
      // Made compatible with dc and not with memDc: a memory context holding its default bitmap is
      // monochrome, and so would be a bitmap made to match it.
      m_hCachedBackground = CreateCompatibleBitmap(dc, width, height);
      HGDIOBJ oldCache = SelectObject(memDc, m_hCachedBackground);
      BitBlt(memDc, 0, 0, width, height, dc, 0, 0, SRCCOPY);
      SelectObject(memDc, oldCache);
      DeleteDC(memDc);
      m_cachedWidth = width;
      m_cachedHeight = height;
    }
    HDC cacheDc = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(cacheDc, m_hCachedBackground);
    BitBlt(dc, 0, 0, width, height, cacheDc, 0, 0, SRCCOPY);
    SelectObject(cacheDc, old);
    DeleteDC(cacheDc);
  } else {
    FillRect(dc, &rc, GetSysColorBrush(m_bVertical ? COLOR_BTNSHADOW : COLOR_BTNFACE));
  }
  if (!m_bVertical) {
    RECT first{2, 5, 5, height - 5}, second{6, 5, 9, height - 5};
    DrawEdge(dc, &first, BDR_RAISEDINNER, BF_RECT | BF_SOFT);
    DrawEdge(dc, &second, BDR_RAISEDINNER, BF_RECT | BF_SOFT);
  }
  DrawEdge(dc, &rc, m_bVertical ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
}

// ---- Grip dragging ----

RECT CToolbar::DragRect(int x) const {
  // The mouse x of this band becomes a strip 3 pixels wide and as tall as the band, in the client
  // coordinates of the coolbar, where DrawDragRect draws it. Both use m_pCoolbar unchecked because
  // OnLButtonDown starts no drag without one.
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  POINT at{x, 0};
  MapWindowPoints(m_hWnd, m_pCoolbar->GetHwnd(), &at, 1);
  return RECT{at.x, at.y, at.x + 3, at.y + rc.bottom};
}

void CToolbar::DrawDragRect(const RECT& rect) const {
  HDC dc = GetDC(m_pCoolbar->GetHwnd());
  DrawFocusRect(dc, &rect);
  ReleaseDC(m_pCoolbar->GetHwnd(), dc);
}

LRESULT CToolbar::OnLButtonDown(WORD, int x, int) {
  if (!m_bResizable || !m_pCoolbar || x > kGrip) return 0;
  // With the capture, moves and the button release reach this window even when the mouse has left
  // the band.
  SetCapture(m_hWnd);
  m_bDragging = 1;
  SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
  m_rcDrag = DragRect(x);
  DrawDragRect(m_rcDrag);
  return 0;
}

LRESULT CToolbar::OnMouseMove(WORD, int x, int) {
  if (m_bDragging) {
    DrawDragRect(m_rcDrag);  // the focus rectangle is drawn by inversion: twice erases it
    m_rcDrag = DragRect(x);
    DrawDragRect(m_rcDrag);
  } else if (m_bResizable && x <= kGrip) {
    SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
  }
  return 0;
}

LRESULT CToolbar::OnLButtonUp(WORD, int x, int y) {
  if (!m_bDragging) return 0;
  ReleaseCapture();
  // The last strip is still on the screen; drawing it once more removes it before the coolbar lays
  // itself out.
  DrawDragRect(m_rcDrag);
  m_bDragging = 0;
  POINT drop{x, y};
  MapWindowPoints(m_hWnd, m_pCoolbar->GetHwnd(), &drop, 1);
  // The drop point is kept in coolbar coordinates and has to be stored before the coolbar's Layout
  // runs.
  m_dropX = drop.x;
  m_dropY = drop.y;
  m_pCoolbar->Layout();
  return 0;
}
