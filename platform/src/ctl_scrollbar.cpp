// SCROLLBAR controls and the scroll bars of ordinary windows (kept as window properties).
#include <atomic>
#include <string>

#include "ctl_internal.h"
#include "win_internal.h"

namespace qvp::ctl {
namespace {

// Keeps the range, page and position of scroll bars and draws them, for two kinds of bar that
// share one value type and one clamping rule. A scroll bar control holds its values in per-window
// state and answers SBM_ messages in its window procedure; an ordinary window's bars are rebuilt
// from window properties on each use. The exported Set and Get functions choose between them:
// SB_CTL becomes a message to the control, while SB_HORZ and SB_VERT load the values, change them,
// clamp them and store them back. Painting and hit testing of window bars share one layout
// routine, so what is clicked matches what is drawn.
struct Bar {
  int min = 0, max = 100, pos = 0;
  UINT page = 0;
};

// The last position is the one where the page still fits: with 0..99 and a page of 10 it is 99 -
// 10 + 1 = 90. A page larger than the range would put that limit below min, so the inner max pins
// the position to min.
void Clamp(Bar& b) {
  int top = b.page ? b.max - static_cast<int>(b.page) + 1 : b.max;
  b.pos = std::max(b.min, std::min(b.pos, std::max(b.min, top)));
}

// Fields whose mask bit is clear keep their old values. Clamping comes last, so a new range or
// page also pulls in a position that was not sent.
void ApplyScrollBar(Bar& b, const SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) { b.min = si.nMin; b.max = si.nMax; }
  if (si.fMask & SIF_PAGE) b.page = si.nPage;
  if (si.fMask & SIF_POS) b.pos = si.nPos;
  Clamp(b);
}

void Fill(const Bar& b, SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) { si.nMin = b.min; si.nMax = b.max; }
  if (si.fMask & SIF_PAGE) si.nPage = b.page;
  if (si.fMask & SIF_POS) si.nPos = b.pos;
  // No separate drag position is kept, so the track position reported is the current one.
  if (si.fMask & SIF_TRACKPOS) si.nTrackPos = b.pos;
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* b = StateOf<Bar>(h);
  switch (msg) {
    case WM_NCCREATE:
      SetState(h, new Bar);
      break;
    case WM_NCDESTROY:
      delete b;
      // Clears the window's pointer once the state is deleted, so a later lookup cannot return
      // freed memory.
      SetState<Bar>(h, nullptr);
      break;
    case SBM_SETPOS: {
      int old = b->pos;
      b->pos = static_cast<int>(w);
      Clamp(*b);
      if (l) InvalidateRect(h, nullptr, TRUE);
      // Answers with the position before the change, unlike the range and scroll info messages,
      // which answer with the clamped new one.
      return old;
    }
    case SBM_GETPOS:
      return b->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
      b->min = static_cast<int>(w);
      b->max = static_cast<int>(l);
      // The page is left as it was and still counts in the limit for the position.
      Clamp(*b);
      InvalidateRect(h, nullptr, TRUE);
      return b->pos;
    case SBM_GETRANGE:
      if (w) *reinterpret_cast<int*>(w) = b->min;
      if (l) *reinterpret_cast<int*>(l) = b->max;
      return 0;
    case SBM_SETSCROLLINFO:
      ApplyScrollBar(*b, *reinterpret_cast<const SCROLLINFO*>(l));
      if (w) InvalidateRect(h, nullptr, TRUE);
      return b->pos;
    case SBM_GETSCROLLINFO:
      Fill(*b, *reinterpret_cast<SCROLLINFO*>(l));
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) {
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        bool vert = StyleOf(h) & SBS_VERT;
        int len = vert ? r.bottom - r.top : r.right - r.left;
        int arrow = vert ? r.right - r.left : r.bottom - r.top;
        int span = std::max(1, b->max - b->min);
        // The thumb is a square like the two arrows, so its travel is the length less three
        // squares. A vertical bar 16 wide and 116 high has 68 pixels of travel; at position 50 of
        // 0..100 the thumb starts at 16 + 34 = 50, and at 100 it starts at 84 and ends at 100,
        // against the lower arrow. The span is at least 1 so that equal min and max do not divide
        // by zero.
        int track = std::max(0, len - 3 * arrow);
        int at = arrow + static_cast<int>(static_cast<int64_t>(track) * (b->pos - b->min) / span);
        RECT a1 = r, a2 = r, th = r;
        if (vert) { a1.bottom = arrow; a2.top = r.bottom - arrow; th.top = at; th.bottom = at + arrow; }
        else { a1.right = arrow; a2.left = r.right - arrow; th.left = at; th.right = at + arrow; }
        Frame3D(dc, a1, false);
        Frame3D(dc, a2, false);
        Frame3D(dc, th, false);
      }
      EndPaint(h, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

// A window scroll bar's values live in properties named after the bar ("qv.sbv.min"...).
enum BarValue { kSet, kMin, kMax, kPos, kPage, kBarValues };

// A property named by its atom, made on first use: list views set their bars for every row they
// take, and a name is looked up through a lower-cased copy. No static guard is held while the
// atom is made, so a thread that holds the window lock meanwhile cannot wait on one.
LPCSTR PropKey(int bar, BarValue what) {
  // The order must match BarValue, which indexes this table.
  static constexpr const char* kNames[kBarValues] = {"set", "min", "max", "pos", "page"};
  static std::atomic<ATOM> atoms[2 * kBarValues];
  // Horizontal atoms take slots 0 to 4 and vertical ones 5 to 9, so the vertical position is at 5
  // + 3 = 8.
  std::atomic<ATOM>& known = atoms[(bar == SB_VERT ? kBarValues : 0) + what];
  // Relaxed order is enough because the slot publishes nothing but the atom's own value. Two
  // threads may both find it empty and both go on to ask for the atom under the lock.
  ATOM atom = known.load(std::memory_order_relaxed);
  if (!atom) {
    qvp::win::Guard lock;
    atom = qvp::win::AtomOf(std::string(bar == SB_VERT ? "qv.sbv." : "qv.sbh.") + kNames[what]);
    known.store(atom, std::memory_order_relaxed);
  }
  return MAKEINTATOM(atom);
}

Bar LoadBar(HWND h, int bar) {
  Bar b;
  // A missing property and a stored zero both read as null, so the "set" marker tells a bar stored
  // with zeros from one never set, which gets the defaults 0..100.
  if (!GetPropA(h, PropKey(bar, kSet))) return b;
  // Numbers travel as pointer-sized handles; the signed casts here and in StoreBar bring negative
  // values back unchanged.
  auto get = [&](BarValue k) { return static_cast<int>(reinterpret_cast<intptr_t>(GetPropA(h, PropKey(bar, k)))); };
  b.min = get(kMin);
  b.max = get(kMax);
  b.pos = get(kPos);
  b.page = static_cast<UINT>(get(kPage));
  return b;
}

void StoreBar(HWND h, int bar, const Bar& b) {
  auto set = [&](BarValue k, intptr_t v) { SetPropA(h, PropKey(bar, k), reinterpret_cast<HANDLE>(v)); };
  set(kSet, 1);
  set(kMin, b.min);
  set(kMax, b.max);
  set(kPos, b.pos);
  set(kPage, static_cast<intptr_t>(b.page));
}

// A window scroll bar's strip, its arrows and its thumb, in window coordinates.
struct BarParts {
  RECT strip, before, after, thumb;
};

constexpr int kWindowBar = 16;  // as the non-client insets reserve

// Takes the client rectangle in window coordinates and lays the strip just outside its right or
// bottom edge. With a client height of 232, range 0..99, page 10 and position 45, the arrows are
// 16 each and the track 200; the thumb is 200 * 10 / 100 = 20 long and starts at 16 + 180 * 45 /
// 90 = 106. At position 90 it starts at 196 and ends at 216, where the lower arrow begins.
BarParts PartsOf(HWND h, int bar, const RECT& client) {
  const bool vert = bar == SB_VERT;
  BarParts p{};
  p.strip = vert ? RECT{client.right, client.top, client.right + kWindowBar, client.bottom}
                 : RECT{client.left, client.bottom, client.right, client.bottom + kWindowBar};
  const int len = vert ? client.bottom - client.top : client.right - client.left;
  // A bar shorter than two full arrows splits its length between them: a length of 20 gives two
  // arrows of 10 and no track.
  const int arrow = std::min(kWindowBar, len / 2);
  const int track = std::max(0, len - 2 * arrow);
  const Bar b = LoadBar(h, bar);
  const int range = std::max(1, b.max - b.min + 1);
  // The page is capped at the range so the thumb cannot outgrow the track, and the product is
  // taken in 64 bits so large ranges do not overflow. Without a page the thumb is as long as an
  // arrow.
  int thumb = b.page ? static_cast<int>(static_cast<int64_t>(track) * std::min<int>(static_cast<int>(b.page), range) / range)
                     : arrow;
  // Keeps the thumb at least 8 pixels long, or as long as the track where that is shorter.
  thumb = std::min(track, std::max(thumb, std::min(8, track)));
  // Counts the steps from the first to the last position. No page counts as 1, giving max - min; a
  // page that fills the range would give 0, raised to 1 for the division.
  const int travel = std::max(1, range - static_cast<int>(b.page ? b.page : 1));
  const int at = arrow + static_cast<int>(static_cast<int64_t>(track - thumb) * std::max(0, b.pos - b.min) / travel);
  // All parts start as the full strip, so only their edges along the bar need changing below.
  p.before = p.after = p.thumb = p.strip;
  if (vert) {
    p.before.bottom = p.strip.top + arrow;
    p.after.top = p.strip.bottom - arrow;
    // The min stops the thumb at the far arrow even for a position beyond the travel.
    p.thumb.top = p.strip.top + std::min(at, arrow + track - thumb);
    p.thumb.bottom = p.thumb.top + thumb;
  } else {
    p.before.right = p.strip.left + arrow;
    p.after.left = p.strip.right - arrow;
    p.thumb.left = p.strip.left + std::min(at, arrow + track - thumb);
    p.thumb.right = p.thumb.left + thumb;
  }
  return p;
}

// The tip lies 2 pixels ahead of the centre and the base 2 behind, 3 to either side. Forward on a
// vertical bar centred at (8, 8) gives the tip (8, 10) and the base (5, 6) to (11, 6).
void Arrow(HDC dc, const RECT& r, int bar, bool forward) {
  // A small filled triangle pointing along the bar.
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  POINT tri[3];
  if (bar == SB_VERT) {
    const int d = forward ? 1 : -1;
    tri[0] = {cx, cy + 2 * d};
    tri[1] = {cx - 3, cy - 2 * d};
    tri[2] = {cx + 3, cy - 2 * d};
  } else {
    const int d = forward ? 1 : -1;
    tri[0] = {cx + 2 * d, cy};
    tri[1] = {cx - 2 * d, cy - 3};
    tri[2] = {cx - 2 * d, cy + 3};
  }
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Polygon(dc, tri, 3);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

}  // namespace

// The device context must use the same window coordinates as the client rectangle, since the bars
// lie outside the client area.
void PaintWindowScrollBars(HWND h, HDC dc, const RECT& client) {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!(style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) continue;
    BarParts p = PartsOf(h, bar, client);
    FillRect(dc, &p.strip, GetSysColorBrush(COLOR_SCROLLBAR));
    for (RECT* r : {&p.before, &p.after, &p.thumb}) {
      FillRect(dc, r, GetSysColorBrush(COLOR_BTNFACE));
      Frame3D(dc, *r, false);
    }
    Arrow(dc, p.before, bar, false);
    Arrow(dc, p.after, bar, true);
  }
  // With both bars shown, neither strip covers the square where they would meet, so it is filled
  // here.
  if ((style & WS_HSCROLL) && (style & WS_VSCROLL)) {
    RECT corner{client.right, client.bottom, client.right + kWindowBar, client.bottom + kWindowBar};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
}

// Returns -1 both off the bar and on the thumb, leaving the thumb to the caller; 0 would not do,
// as it is SB_LINEUP. The line and page codes serve horizontal bars too, where up means left.
int WindowScrollBarRequest(HWND h, int bar, const RECT& client, POINT at) {
  const BarParts p = PartsOf(h, bar, client);
  if (!PtInRect(&p.strip, at) || PtInRect(&p.thumb, at)) return -1;
  if (PtInRect(&p.before, at)) return SB_LINEUP;
  if (PtInRect(&p.after, at)) return SB_LINEDOWN;
  const bool beforeThumb = bar == SB_VERT ? at.y < p.thumb.top : at.x < p.thumb.left;
  return beforeThumb ? SB_PAGEUP : SB_PAGEDOWN;
}

void RegisterScrollBar() { RegisterControl("ScrollBar", ScrollBarProc, 0); }

}  // namespace qvp::ctl

using namespace qvp::ctl;

extern "C" {

// Returns the position after clamping, which may differ from the one asked for. A 0 can be a real
// position or a refused call.
int WINAPI SetScrollInfo(HWND hWnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
  if (!lpsi || !IsWindow(hWnd)) return 0;
  if (nBar == SB_CTL) return static_cast<int>(SendMessageA(hWnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(lpsi)));
  if (nBar != SB_HORZ && nBar != SB_VERT) return 0;
  Bar b = LoadBar(hWnd, nBar);
  ApplyScrollBar(b, *lpsi);
  StoreBar(hWnd, nBar, b);
  return b.pos;
}

BOOL WINAPI GetScrollInfo(HWND hWnd, int nBar, LPSCROLLINFO lpsi) {
  if (!lpsi || !IsWindow(hWnd)) return FALSE;
  if (nBar == SB_CTL) return static_cast<BOOL>(SendMessageA(hWnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
  if (nBar != SB_HORZ && nBar != SB_VERT) return FALSE;
  Fill(LoadBar(hWnd, nBar), *lpsi);
  return TRUE;
}

int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
  // A negative position wraps in WPARAM, and the control's cast to int restores it.
  if (nBar == SB_CTL) return static_cast<int>(SendMessageA(hWnd, SBM_SETPOS, static_cast<WPARAM>(nPos), bRedraw));
  if (!IsWindow(hWnd) || (nBar != SB_HORZ && nBar != SB_VERT)) return 0;
  Bar b = LoadBar(hWnd, nBar);
  int old = b.pos;
  b.pos = nPos;
  Clamp(b);
  StoreBar(hWnd, nBar, b);
  return old;
}

int WINAPI GetScrollPos(HWND hWnd, int nBar) {
  if (nBar == SB_CTL) return static_cast<int>(SendMessageA(hWnd, SBM_GETPOS, 0, 0));
  if (!IsWindow(hWnd) || (nBar != SB_HORZ && nBar != SB_VERT)) return 0;
  return LoadBar(hWnd, nBar).pos;
}

// Narrowing the range can move the position: at 80 with no page, a new range of 0..50 leaves it at
// 50.
BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  if (nBar == SB_CTL) {
    SendMessageA(hWnd, bRedraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(nMinPos), nMaxPos);
    return TRUE;
  }
  if (!IsWindow(hWnd) || (nBar != SB_HORZ && nBar != SB_VERT)) return FALSE;
  Bar b = LoadBar(hWnd, nBar);
  b.min = nMinPos;
  b.max = nMaxPos;
  Clamp(b);
  StoreBar(hWnd, nBar, b);
  return TRUE;
}

// Either pointer may be null on both paths. When the call fails for a window bar, the outputs are
// left untouched.
BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
  if (nBar == SB_CTL) {
    SendMessageA(hWnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(lpMinPos), reinterpret_cast<LPARAM>(lpMaxPos));
    return TRUE;
  }
  if (!IsWindow(hWnd) || (nBar != SB_HORZ && nBar != SB_VERT)) return FALSE;
  Bar b = LoadBar(hWnd, nBar);
  if (lpMinPos) *lpMinPos = b.min;
  if (lpMaxPos) *lpMaxPos = b.max;
  return TRUE;
}

}  // extern "C"
