// CWindow: binding objects to windows, the framework's window class and message dispatch.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "cwindow_internal.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/error.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/commctrl.h"

// Connects C++ objects to windows, so that a message sent to a window arrives as a handler call on
// its object. A constructor enters the object in the live set, creates or adopts a window, and
// stores the object's address in the window's user data. WinProc reads that address back and calls
// through it only while the live set still holds it. The default handlers pass the message to
// DefWindowProcA or return 0, so a derived class replaces just what it needs. A usage count shared
// by the objects decides when the window class is unregistered, and parent and child objects refer
// to each other without owning each other.
HINSTANCE CWindow::hInstance = nullptr;
// Zero means the class is not registered; the next object constructed then registers it.
ATOM CWindow::atomRegisteredClass = 0;
// Number of constructed objects not yet destroyed, including those whose window could not be
// created.
int CWindow::m_UsageCount = 0;
int CWindow::nGlobalChildId = 10000;

namespace {

constexpr char kFrameworkClass[] = "ZarEROCWindow11";

// Every live framework object, so that a user-data value is called through only when it
// really is one.
struct LiveSet {
  qvp::Mutex mu;
  std::unordered_set<const CWindow*> objects GUARDED_BY(mu);
};
LiveSet& Live() {
  static LiveSet* set = new LiveSet;  // outlives objects destroyed at exit
  return *set;
}

// The module each framework class was registered under, by atom.
std::unordered_map<ATOM, HINSTANCE>& RegisteredUnder() {
  static std::unordered_map<ATOM, HINSTANCE> map;
  return map;
}

// Mouse coordinates can be negative, for example while the mouse is captured. LOWORD turns -5 into
// 65531; the cast through int16_t restores -5.
int SignedLow(LPARAM l) { return static_cast<int>(static_cast<int16_t>(LOWORD(l))); }
int SignedHigh(LPARAM l) { return static_cast<int>(static_cast<int16_t>(HIWORD(l))); }

}  // namespace

namespace qvui {

// User data may hold anything when the window belongs to other code, so the value is only compared
// with the live addresses and not dereferenced here. The lock covers the lookup alone; the
// returned pointer does not keep the object alive.
CWindow* LiveWindowObject(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;
  auto* object = reinterpret_cast<CWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!object) return nullptr;
  LiveSet& live = Live();
  qvp::MutexLock lock(&live.mu);
  return live.objects.count(object) ? object : nullptr;
}

ATOM RegisterWindowClass(const char* name, WNDPROC proc, int windowExtra, HBRUSH background) {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = windowExtra;
  wc.hInstance = CWindow::hInstance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  ATOM atom = RegisterClassA(&wc);
  if (!atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    // Left registered because a window of it outlived its object: take it over.
    WNDCLASSEXA info{};
    info.cbSize = sizeof(info);
    // The nonzero result serves as the class atom. The class keeps the procedure, style and brush
    // of its first registration, as nothing here replaces them.
    atom = static_cast<ATOM>(GetClassInfoExA(CWindow::hInstance, name, &info));
  }
  // Recorded for a taken-over class too, so that UnregisterWindowClass finds the module for either
  // kind.
  if (atom) RegisteredUnder()[atom] = CWindow::hInstance;
  return atom;
}

// The atom is cleared even if Windows refuses because a window of the class still exists. The next
// RegisterWindowClass call then meets ERROR_CLASS_ALREADY_EXISTS and takes the class over.
void UnregisterWindowClass(ATOM* atom) {
  if (*atom) {
    // Under the module it was registered with, even if the host changed hInstance since.
    auto it = RegisteredUnder().find(*atom);
    UnregisterClassA(MAKEINTATOM(*atom), it != RegisteredUnder().end() ? it->second : CWindow::hInstance);
    if (it != RegisteredUnder().end()) RegisteredUnder().erase(it);
  }
  *atom = 0;
}

}  // namespace qvui

// ---- Construction and destruction ----

void CWindow::Enter(CWindow* parent) {
  // Must come before the constructors call CreateWindowExA, which names the class by this atom. If
  // registration fails the atom stays 0, and the next object tries again.
  if (!atomRegisteredClass) atomRegisteredClass = RegisterFrameworkClass();
  ++m_UsageCount;
  {
    LiveSet& live = Live();
    qvp::MutexLock lock(&live.mu);
    // Done before Bind, so that the object is already known as live when its address appears in
    // the user data.
    live.objects.insert(this);
  }
  m_pParent = parent;
  // The parent only lists the child. The child's destructor takes itself off the list, and the
  // parent's destructor clears the back pointers.
  if (parent) parent->m_children.push_back(this);
}

ATOM CWindow::RegisterFrameworkClass() {
  // A class brush may be given as a system colour index plus one; no brush object is created, so
  // none has to be deleted.
  ATOM atom = qvui::RegisterWindowClass(kFrameworkClass, WinProc, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // Framework windows hold common controls (tab controls, list views) as children.
  InitCommonControls();
  return atom;
}

// Makes a top-level window with no parent object. If creation fails, the object stays live and
// counted with a null m_hWnd.
CWindow::CWindow() : m_hWnd(nullptr), m_pParent(nullptr) {
  Enter(nullptr);
  Bind(CreateWindowExA(0, MAKEINTATOM(atomRegisteredClass), "CWindow",
                       WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_VISIBLE, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr));
}

// For a child window CW_USEDEFAULT means position 0, 0. With a null parent, or one without a
// window, Windows refuses to create the child and m_hWnd stays null.
CWindow::CWindow(CWindow* parent) : m_hWnd(nullptr), m_pParent(nullptr) {
  Enter(parent);
  Bind(CreateWindowExA(0, MAKEINTATOM(atomRegisteredClass), "CWindow", WS_CHILD | WS_VISIBLE | WS_THICKFRAME,
                       CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, parent ? parent->m_hWnd : nullptr, nullptr, nullptr,
                       nullptr));
}

// For a parent known only by its handle: there is no parent object, so this one appears in no
// Children list.
CWindow::CWindow(HWND parentWindow) : m_hWnd(nullptr), m_pParent(nullptr) {
  Enter(nullptr);
  Bind(CreateWindowExA(0, MAKEINTATOM(atomRegisteredClass), "CWindow", WS_CHILD | WS_VISIBLE | WS_THICKFRAME,
                       CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, parentWindow, nullptr, nullptr, nullptr));
}

// Adopts an existing window, which keeps its own window procedure. An adopted common control
// therefore gets OnCommand and OnNotify through the WinProc of its parent window, but not OnSize
// or OnPaint. The destructor destroys an adopted window just as it does a created one.
CWindow::CWindow(CWindow* parent, HWND window) : m_hWnd(nullptr), m_pParent(nullptr) {
  Enter(parent);
  Bind(window);
}

// The window is destroyed while the object is still in the live set, so WM_DESTROY is still
// dispatched to it. Only then is the object unlinked from its parent and removed from the set.
CWindow::~CWindow() {
  // The derived parts are gone: the messages of this destruction reach the defaults here.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  if (m_pParent) m_pParent->m_children.remove(this);
  {
    LiveSet& live = Live();
    qvp::MutexLock lock(&live.mu);
    live.objects.erase(this);
  }
  if (m_UsageCount > 0) --m_UsageCount;
  // The last object takes the class with it; an object constructed later registers it anew.
  if (m_UsageCount == 0) qvui::UnregisterWindowClass(&atomRegisteredClass);
  // Children that outlive their parent object must not reach back into it.
  for (CWindow* child : m_children) child->m_pParent = nullptr;
  m_children.clear();
}

// Overwrites whatever user data the window had. A null window is accepted and leaves the object
// without one.
void CWindow::Bind(HWND window) {
  m_hWnd = window;
  if (window) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HWND CWindow::GetHwnd() const { return m_hWnd; }
CWindow* CWindow::GetParentObject() const { return m_pParent; }
const std::list<CWindow*>& CWindow::Children() const { return m_children; }

// ---- Default handlers ----

void CWindow::Layout() {}
bool CWindow::GetPreferedLayoutSize(SIZE*) { return false; }
LRESULT CWindow::OnCommand(WPARAM, LPARAM) { return 0; }
LRESULT CWindow::OnSysCommand(WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(m_hWnd, WM_SYSCOMMAND, wParam, lParam);
}
LRESULT CWindow::OnDestroy() { return DefWindowProcA(m_hWnd, WM_DESTROY, 0, 0); }
LRESULT CWindow::OnClose() { return DefWindowProcA(m_hWnd, WM_CLOSE, 0, 0); }
// Like the mouse handlers below, this packs its arguments back into the message's own layout.
// MAKELPARAM keeps the low 16 bits of each value, so a mouse coordinate of -5 goes back as the
// same bits it arrived in.
LRESULT CWindow::OnSize(WORD type, WORD cx, WORD cy) {
  return DefWindowProcA(m_hWnd, WM_SIZE, type, MAKELPARAM(cx, cy));
}
LRESULT CWindow::OnContextMenu(int x, int y) { return DefWindowProcA(m_hWnd, WM_CONTEXTMENU, 0, MAKELPARAM(x, y)); }
LRESULT CWindow::OnLButtonDown(WORD keys, int x, int y) {
  return DefWindowProcA(m_hWnd, WM_LBUTTONDOWN, keys, MAKELPARAM(x, y));
}
LRESULT CWindow::OnLButtonUp(WORD keys, int x, int y) {
  return DefWindowProcA(m_hWnd, WM_LBUTTONUP, keys, MAKELPARAM(x, y));
}
LRESULT CWindow::OnLButtonDblClk(WORD keys, int x, int y) {
  return DefWindowProcA(m_hWnd, WM_LBUTTONDBLCLK, keys, MAKELPARAM(x, y));
}
LRESULT CWindow::OnRButtonDown(WORD keys, int x, int y) {
  return DefWindowProcA(m_hWnd, WM_RBUTTONDOWN, keys, MAKELPARAM(x, y));
}
LRESULT CWindow::OnRButtonUp(WORD keys, int x, int y) {
  return DefWindowProcA(m_hWnd, WM_RBUTTONUP, keys, MAKELPARAM(x, y));
}
LRESULT CWindow::OnMouseMove(WORD keys, int x, int y) {
  return DefWindowProcA(m_hWnd, WM_MOUSEMOVE, keys, MAKELPARAM(x, y));
}
LRESULT CWindow::OnTimer(WORD) { return 0; }
// The dc is the message's wParam, not one obtained from BeginPaint. DefWindowProcA validates the
// update region; an override that paints must do so as well with BeginPaint and EndPaint, or
// WM_PAINT keeps coming.
LRESULT CWindow::OnPaint(HDC dc) { return DefWindowProcA(m_hWnd, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0); }
LRESULT CWindow::OnNotify(WORD, NMHDR*) { return 0; }
LRESULT CWindow::OnMove(int x, int y) { return DefWindowProcA(m_hWnd, WM_MOVE, 0, MAKELPARAM(x, y)); }
// DefWindowProcA sends WM_SIZE and WM_MOVE from this message, so an override that does not call
// this default also stops OnSize and OnMove.
LRESULT CWindow::OnWindowPosChanged(WINDOWPOS* position) {
  return DefWindowProcA(m_hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(position));
}
LRESULT CWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}
// The default fills the window with the class brush, here the button face colour.
LRESULT CWindow::OnEraseBackground(HDC dc) {
  return DefWindowProcA(m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
}
LRESULT CWindow::OnHorzScroll(int, int) { return 0; }
LRESULT CWindow::OnVertScroll(int, int) { return 0; }

// ---- Dispatch ----

LRESULT CALLBACK CWindow::WinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages before the constructor binds the object (WM_CREATE among them) get the defaults.
  CWindow* self = qvui::LiveWindowObject(window);
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  const WORD keys = LOWORD(wParam);
  switch (message) {
    case WM_DESTROY:
      return self->OnDestroy();
    case WM_CLOSE:
      return self->OnClose();
    case WM_SIZE:
      return self->OnSize(LOWORD(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_MOVE:
      return self->OnMove(LOWORD(lParam), HIWORD(lParam));
    case WM_PAINT:
      return self->OnPaint(reinterpret_cast<HDC>(wParam));
    case WM_ERASEBKGND:
      return self->OnEraseBackground(reinterpret_cast<HDC>(wParam));
    case WM_WINDOWPOSCHANGED:
      return self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
    case WM_CONTEXTMENU:
      return self->OnContextMenu(LOWORD(lParam), HIWORD(lParam));
    case WM_SYSCOMMAND:
      return self->OnSysCommand(wParam, lParam);
    case WM_TIMER:
      // Only the low 16 bits of the timer id reach the handler, so ids must stay within 65535 to
      // be told apart.
      return self->OnTimer(LOWORD(wParam));
    case WM_HSCROLL:
      // The low word is the scroll code and the high word the thumb position, which is thus
      // limited to 16 bits.
      return self->OnHorzScroll(LOWORD(wParam), HIWORD(wParam));
    case WM_VSCROLL:
      return self->OnVertScroll(LOWORD(wParam), HIWORD(wParam));
    case WM_MOUSEMOVE:
      return self->OnMouseMove(keys, SignedLow(lParam), SignedHigh(lParam));
    case WM_LBUTTONDOWN:
      return self->OnLButtonDown(keys, SignedLow(lParam), SignedHigh(lParam));
    case WM_LBUTTONUP:
      return self->OnLButtonUp(keys, SignedLow(lParam), SignedHigh(lParam));
    case WM_LBUTTONDBLCLK:
      return self->OnLButtonDblClk(keys, SignedLow(lParam), SignedHigh(lParam));
    case WM_RBUTTONDOWN:
      return self->OnRButtonDown(keys, SignedLow(lParam), SignedHigh(lParam));
    case WM_RBUTTONUP:
      return self->OnRButtonUp(keys, SignedLow(lParam), SignedHigh(lParam));
    case WM_COMMAND: {
      // A control's command goes to the control's object; a menu's to the window's.
      if (!lParam) return self->OnCommand(wParam, lParam);
      CWindow* control = qvui::LiveWindowObject(reinterpret_cast<HWND>(lParam));
      // A control with no live object gets the default handling; the command is not offered to
      // this window's own OnCommand.
      return control ? control->OnCommand(wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_NOTIFY: {
      HWND from = lParam ? reinterpret_cast<const NMHDR*>(lParam)->hwndFrom : nullptr;
      // Routed like WM_COMMAND: the object bound to the sending control handles the notification,
      // not the object of the window that received it.
      CWindow* control = qvui::LiveWindowObject(from);
      return control ? control->OnNotify(LOWORD(wParam), reinterpret_cast<NMHDR*>(lParam))
                     : DefWindowProcA(window, message, wParam, lParam);
    }
    default:
      return self->OnMessage(window, message, wParam, lParam);
  }
}

// ---- Helpers ----

void CWindow::PeekMessageA() {
  MSG msg;
  // The leading :: is needed because the member of the same name hides the Windows function.
  // Handlers run inside this loop, so a caller must expect its objects' state to have changed when
  // the call returns, which happens once the thread's queue is empty.
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

int CWindow::DrawEdge(HDC dc, RECT* rect, int edge, int flags) {
  // Only soft edges are drawn by hand; there the edge argument has no effect and the rectangle is
  // left unchanged.
  if (!(flags & BF_SOFT)) return ::DrawEdge(dc, rect, static_cast<UINT>(edge), static_cast<UINT>(flags));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ old = SelectObject(dc, light);
  // LineTo leaves out its end point. For a rectangle from (0, 0) to (10, 10) the light pen covers
  // x = 9 down to 1 in the top row, then y = 0 to 8 in the left column.
  MoveToEx(dc, rect->right - 1, rect->top, nullptr);
  LineTo(dc, rect->left, rect->top);
  LineTo(dc, rect->left, rect->bottom - 1);
  SelectObject(dc, shadow);
  MoveToEx(dc, rect->left, rect->bottom, nullptr);
  LineTo(dc, rect->right - 1, rect->bottom);
  LineTo(dc, rect->right - 1, rect->top + 1);
  // The pens must be out of the DC before they can be deleted.
  SelectObject(dc, old);
  DeleteObject(light);
  DeleteObject(shadow);
  return 1;
}

// Combines two raster operations through a monochrome mask: the foreground operation shows where
// the mask is 1, the background operation where it is 0. Both results are prepared in memory
// bitmaps and reach the target in a single final copy.
int CWindow::MaskBlt(HDC dc, int x, int y, int cx, int cy, HDC sourceDc, int xSource, int ySource, HBITMAP mask,
                     int, int, DWORD rop4) {
  const DWORD foreground = rop4 & 0x00FFFFFFu;
  // For rop4 0xAACC0020 the foreground is 0x00CC0020, which is SRCCOPY, and the background is
  // 0x00AA0000, which keeps the destination.
  const DWORD background = (rop4 >> 8) & 0x00FF0000u;  // the high byte as a ternary index
  HDC dcA = CreateCompatibleDC(dc), dcB = CreateCompatibleDC(dc);
  HDC dcC = CreateCompatibleDC(dc), dcD = CreateCompatibleDC(dc), dcMask = CreateCompatibleDC(dc);
  HBITMAP a = CreateCompatibleBitmap(dc, cx, cy), b = CreateCompatibleBitmap(dc, cx, cy);
  // One bit per pixel: one bitmap takes the mask and the other its inverse.
  HBITMAP c = CreateBitmap(cx, cy, 1, 1, nullptr), d = CreateBitmap(cx, cy, 1, 1, nullptr);
  HGDIOBJ oldA = SelectObject(dcA, a), oldB = SelectObject(dcB, b);
  HGDIOBJ oldC = SelectObject(dcC, c), oldD = SelectObject(dcD, d), oldMask = SelectObject(dcMask, mask);
  // Monochrome pictures expand to white for 1 and black for 0.
  for (HDC colour : {dcA, dcB}) {
    SetTextColor(colour, RGB(0, 0, 0));
    SetBkColor(colour, RGB(255, 255, 255));
  }
  BitBlt(dcC, 0, 0, cx, cy, dcMask, 0, 0, SRCCOPY);
  BitBlt(dcD, 0, 0, cx, cy, dcMask, 0, 0, NOTSRCCOPY);
  BitBlt(dcA, 0, 0, cx, cy, dc, xSource, ySource, SRCCOPY);
  BitBlt(dcB, 0, 0, cx, cy, sourceDc, xSource, ySource, SRCCOPY);
  BitBlt(dcA, 0, 0, cx, cy, sourceDc, 0, 0, background);
  BitBlt(dcB, 0, 0, cx, cy, dc, 0, 0, foreground);
  // White is neutral under AND, so each picture is whitened where the other should show. Where the
  // mask is 1, dcA turns white and the SRCAND below leaves dcB's pixel; where it is 0, dcB turns
  // white and dcA's pixel remains.
  BitBlt(dcA, 0, 0, cx, cy, dcC, 0, 0, SRCPAINT);
  BitBlt(dcB, 0, 0, cx, cy, dcD, 0, 0, SRCPAINT);
  BitBlt(dcA, 0, 0, cx, cy, dcB, 0, 0, SRCAND);
  BitBlt(dc, x, y, cx, cy, dcA, 0, 0, SRCCOPY);
  SelectObject(dcA, oldA);
  SelectObject(dcB, oldB);
  SelectObject(dcC, oldC);
  SelectObject(dcD, oldD);
  // Releases the caller's mask, which is not deleted here. A bitmap can be selected into only one
  // DC at a time, so the caller must not have the mask selected elsewhere during the call.
  SelectObject(dcMask, oldMask);
  for (HBITMAP bm : {a, b, c, d}) DeleteObject(bm);
  for (HDC m : {dcA, dcB, dcC, dcD, dcMask}) DeleteDC(m);
  return 1;
}
