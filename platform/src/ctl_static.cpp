// STATIC: text labels, rectangles and frames, bitmap and icon pictures.
#include "ctl_base.h"
#include "qvwin/icon.h"

namespace qvp::ctl {
namespace {

// Implements the static control: it paints shapes, text or a picture according to the style's type
// bits and answers the image messages. The window procedure creates this state in WM_NCCREATE,
// where a picture named by the template is also loaded; WM_CREATE then applies the size found
// there, and WM_NCDESTROY frees both. The picture shown and the picture owned are tracked apart,
// because a program may swap in an image of its own. Once state exists, messages go through the
// shared control handling first, which calls back into the painting here.
struct Static : ControlBase {
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
  HANDLE loaded = nullptr;  // the picture the template named, freed with the control
  UINT loadedType = IMAGE_BITMAP;
  SIZE pictureSize{0, 0};  // the size the control takes once created
};

// A picture static of a template names a resource of the dialog's module: the control
// loads it and takes its size, as on Windows.
void LoadPicture(Static* s, const CREATESTRUCTA* cs, UINT type) {
  // The caller has checked that the name starts with 0xFF; the next two bytes are the resource
  // number, low byte first, so FF 65 00 means 101. The unsigned casts keep bytes of 0x80 and above
  // from being sign-extended.
  WORD id = static_cast<WORD>(static_cast<uint8_t>(cs->lpszName[1]) | (static_cast<uint8_t>(cs->lpszName[2]) << 8));
  if (!cs->hInstance || !id) return;
  UINT kind = type == SS_BITMAP ? IMAGE_BITMAP : IMAGE_ICON;
  HANDLE img = LoadImageA(cs->hInstance, MAKEINTRESOURCEA(id), kind, 0, 0, kind == IMAGE_ICON ? LR_DEFAULTSIZE : 0);
  if (!img) return;
  // Holding the same handle in both fields marks the shown picture as the control's own to free.
  s->image = s->loaded = img;
  s->imageType = s->loadedType = kind;
  // Icons are counted as 32 by 32 for sizing; bitmaps report their real size.
  int w = 32, ht = 32;
  if (kind == IMAGE_BITMAP) {
    BITMAP bm{};
    GetObjectA(img, sizeof bm, &bm);
    w = bm.bmWidth;
    ht = bm.bmHeight;
  }
  // With either of these styles the size stays 0, so WM_CREATE leaves the control as the template
  // sized it.
  if (!(cs->style & (SS_CENTERIMAGE | SS_REALSIZECONTROL))) s->pictureSize = {w, ht};
}

// Frees only what the control loaded, never an image set by the program. It goes by loadedType
// because imageType follows whatever is shown now, and bitmaps and icons need different calls.
void FreeLoaded(Static* s) {
  if (!s->loaded) return;
  if (s->loadedType == IMAGE_BITMAP) {
    DeleteObject(s->loaded);
  } else {
    DestroyIcon(static_cast<HICON>(s->loaded));
  }
  s->loaded = nullptr;
}

// The types are numbers within the masked bits, not separate flags, so they must be compared with
// ==.
UINT Type(HWND h) { return StyleOf(h) & SS_TYPEMASK; }

// Shapes, pictures and owner-drawn controls return from the switch; types not listed there are
// painted as text below it.
void PaintStatic(HWND h, Static* s, HDC dc) {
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
      // The style and the kind of image are set independently, so a handle of another kind is
      // skipped here.
      if (s->image && s->imageType == IMAGE_BITMAP) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, s->image);
        BITMAP bm{};
        GetObjectA(s->image, sizeof bm, &bm);
        BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        // The bitmap is taken out before the memory context is deleted, since it outlives this
        // paint and can be selected into only one context at a time.
        SelectObject(mem, old);
        DeleteDC(mem);
      }
      return;
    case SS_ICON:
      if (s->image && (s->imageType == IMAGE_ICON || s->imageType == IMAGE_CURSOR))
        DrawIconEx(dc, 0, 0, static_cast<HICON>(s->image), 0, 0, 0, nullptr, DI_NORMAL);
      return;
    case SS_OWNERDRAW:
      if (t == SS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_STATIC;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = r;
        // The parent does the drawing, and must do it during this call, while the device context
        // is valid.
        SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      }
      return;
    default:
      break;
  }
  // Text is read afresh at each paint, and at most 1023 characters of it are drawn.
  char text[1024] = {};
  DefWindowProcA(h, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (StyleOf(h) & SS_SUNKEN) Frame3D(dc, r, true);
  HGDIOBJ old = UseFont(dc, s->font);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  UINT fmt = t == SS_CENTER ? DT_CENTER : t == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  // Only these two types stay on one line; left, centred and right text wraps at the control's
  // width.
  if (t == SS_SIMPLE || t == SS_LEFTNOWORDWRAP) fmt |= DT_SINGLELINE; else fmt |= DT_WORDBREAK;
  if (StyleOf(h) & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  DrawTextA(dc, text, -1, &r, fmt | DT_EXPANDTABS);
  SelectObject(dc, old);
}

// What a static control adds to the shared control handling; it keeps no focus.
struct StaticHooks {
  HWND h;
  Static* s;
  void PaintClient(HDC dc) { PaintStatic(h, s, dc); }
};

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<Static>(h);
  if (s) {
    // A message answered here never reaches the switch. Before WM_NCCREATE there is no state, so
    // this step is skipped.
    if (const auto answer = ControlBasics(h, msg, w, l, *s, StaticHooks{h, s})) return *answer;
  }
  switch (msg) {
    case WM_NCCREATE: {
      SetState(h, new Static);
      // A picture static's text names a resource; only the text of a label is kept.
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      UINT t = static_cast<UINT>(cs->style) & SS_TYPEMASK;
      // The cast matters where char is signed: the byte 0xFF would otherwise read as -1 and never
      // match.
      if ((t == SS_ICON || t == SS_BITMAP) && cs->lpszName && static_cast<uint8_t>(cs->lpszName[0]) == 0xFF) {
        DefWindowProcA(h, msg, w, l);
        DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        // The state is looked up again because the local pointer was read before it was created
        // and is still null.
        LoadPicture(StateOf<Static>(h), cs, t);
        return TRUE;
      }
      break;
    }
    case WM_CREATE:
      // The width is positive only if a picture was loaded and the style lets it set the size.
      if (s->pictureSize.cx > 0)
        SetWindowPos(h, nullptr, 0, 0, s->pictureSize.cx, s->pictureSize.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case WM_NCDESTROY:
      FreeLoaded(s);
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
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(h, msg, w, l);
      // Comes after the default handling has stored the new text, which the next paint reads back.
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE old = s->image;
      // The caller now owns the picture it is handed back.
      if (old == s->loaded) s->loaded = nullptr;
      // STM_SETICON carries the handle in wParam; STM_SETIMAGE carries the kind there and the
      // handle in lParam.
      s->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? w : static_cast<WPARAM>(l));
      s->imageType = msg == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(w);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      // Asking for a kind other than the one held gives 0, not the handle.
      return s->imageType == static_cast<UINT>(w) ? reinterpret_cast<LRESULT>(s->image) : 0;
    case STM_GETICON:
      return s->imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(s->image) : 0;
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterStatic() { RegisterControl("Static", StaticProc, 0); }

}  // namespace qvp::ctl
