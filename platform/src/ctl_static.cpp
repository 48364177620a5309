// STATIC: text labels, rectangles and frames, bitmap and icon pictures.
#include "ctl_internal.h"

namespace qvp::ctl {
namespace {

struct Static {
  HFONT font = nullptr;
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

UINT Type(HWND h) { return StyleOf(h) & SS_TYPEMASK; }

void Paint(HWND h, Static* s, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  UINT t = Type(h);
  switch (t) {
    case SS_BLACKRECT: case SS_GRAYRECT: case SS_WHITERECT:
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(t == SS_BLACKRECT ? BLACK_BRUSH : t == SS_GRAYRECT ? GRAY_BRUSH : WHITE_BRUSH)));
      return;
    case SS_BLACKFRAME: case SS_GRAYFRAME: case SS_WHITEFRAME:
      FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(t == SS_BLACKFRAME ? BLACK_BRUSH : t == SS_GRAYFRAME ? GRAY_BRUSH : WHITE_BRUSH)));
      return;
    case SS_ETCHEDFRAME:
      DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
      return;
    case SS_ETCHEDHORZ:
      DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP);
      return;
    case SS_ETCHEDVERT:
      DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT);
      return;
    case SS_BITMAP:
      if (s->image && s->imageType == IMAGE_BITMAP) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, s->image);
        BITMAP bm{};
        GetObjectA(s->image, sizeof bm, &bm);
        BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
      }
      return;
    case SS_ICON:
    case SS_OWNERDRAW:
      if (t == SS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_STATIC;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = r;
        SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      }
      return;
    default:
      break;
  }
  char text[1024] = {};
  DefWindowProcA(h, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (StyleOf(h) & SS_SUNKEN) Frame3D(dc, r, true);
  HGDIOBJ old = UseFont(dc, s->font);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  UINT fmt = t == SS_CENTER ? DT_CENTER : t == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  if (t == SS_SIMPLE || t == SS_LEFTNOWORDWRAP) fmt |= DT_SINGLELINE; else fmt |= DT_WORDBREAK;
  if (StyleOf(h) & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  DrawTextA(dc, text, -1, &r, fmt | DT_EXPANDTABS);
  SelectObject(dc, old);
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<Static>(h);
  switch (msg) {
    case WM_NCCREATE: {
      SetState(h, new Static);
      // A picture static's text names a resource; only the text of a label is kept.
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      UINT t = static_cast<UINT>(cs->style) & SS_TYPEMASK;
      if ((t == SS_ICON || t == SS_BITMAP) && cs->lpszName && static_cast<uint8_t>(cs->lpszName[0]) == 0xFF) {
        DefWindowProcA(h, msg, w, l);
        DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        return TRUE;
      }
      break;
    }
    case WM_NCDESTROY:
      delete s;
      SetState<Static>(h, nullptr);
      break;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      if (StyleOf(h) & SS_NOTIFY) Notify(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (StyleOf(h) & SS_NOTIFY) Notify(h, STN_DBLCLK);
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(h, msg, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? w : static_cast<WPARAM>(l));
      s->imageType = msg == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(w);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      return s->imageType == static_cast<UINT>(w) ? reinterpret_cast<LRESULT>(s->image) : 0;
    case STM_GETICON:
      return s->imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(s->image) : 0;
    case WM_PAINT:
      return PaintWith(h, [&](HDC dc) { Paint(h, s, dc); });
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterStatic() { RegisterControl("Static", StaticProc, 0); }

}  // namespace qvp::ctl
