// Top-level windows on screen: each idle moment of a thread brings its X windows in line with
// the layer (shown, hidden, placed, named) and copies what changed of the surfaces from the
// layer's off-screen pictures, whole frames only, so nothing flickers.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cairo_calls.h"
#include "gdi_bridge.h"
#include "win_internal.h"
#include "x_display.h"
#include "x_internal.h"

namespace qvp::xd {
namespace {

constexpr uint32_t kEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                             XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE |
                             XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
constexpr DWORD kCaption = WS_BORDER | WS_DLGFRAME;

// What the layer says of one top-level window of the thread.
struct Snap {
  HWND hwnd = nullptr;
  bool want = false;
  int x = 0, y = 0, width = 0, height = 0;  // the shown area on screen: menu bar and client area
  POINT clientOffset{};
  int bar = 0;
  std::string text;
  HWND owner = nullptr;
  bool popup = false;
  bool modal = false;
  bool dialog = false;
  bool resizable = false;
  bool grab = false;
  std::string cls;
};

thread_local HWND t_lastActive = nullptr;

std::vector<Snap> Snapshot(DWORD tid, HWND* active) {
  std::vector<Snap> out;
  win::Guard g;
  *active = win::CurrentQueue().active;
  for (win::Window* w : win::WindowsOfThread(tid)) {
    if (!win::IsTopLevel(w) || w->messageOnly || w->destroying) continue;
    Snap s;
    s.hwnd = w->handle;
    POINT o = win::ClientScreenOrigin(w);
    s.x = o.x;
    s.y = o.y;
    s.width = w->client.right - w->client.left;
    s.height = w->client.bottom - w->client.top;
    s.clientOffset = {w->client.left, w->client.top};
    // A menu bar is shown above the client area: the window manager draws only the frame.
    if (win::HasMenuBar(w)) {
      RECT strip = win::MenuBarStrip(w);
      s.bar = std::max<int>(0, w->client.top - strip.top);
      s.y -= s.bar;
      s.height += s.bar;
      s.clientOffset.y -= s.bar;
    }
    s.want = (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE) && s.width > 0 && s.height > 0;
    s.text = w->text;
    win::Window* owner = w->owner ? win::TopLevelOf(w->owner) : nullptr;
    s.owner = owner ? owner->handle : nullptr;
    s.popup = (w->style & WS_POPUP) && (w->style & kCaption) != kCaption;
    // A window of its own with a minimise box or a menu bar is a program's main window, even
    // when it runs as a modal dialog: a window manager must not treat it as a passing box.
    const bool mainWindow = !s.owner && ((w->style & WS_MINIMIZEBOX) || win::HasMenuBar(w));
    s.modal = w->dlg && w->dlg->modal && !mainWindow;
    s.dialog = (win::IsDialogWindow(w) || s.owner) && !mainWindow;
    s.resizable = (w->style & WS_THICKFRAME) != 0;
    s.cls = w->cls ? w->cls->name : "";
    s.grab = s.popup && (win::EqualNoCase(s.cls, "#32768") || win::EqualNoCase(s.cls, "ComboLBox"));
    out.push_back(std::move(s));
  }
  return out;
}

void SetProperty(Conn& x, xcb_window_t id, xcb_atom_t prop, xcb_atom_t type, int format, const void* data,
                 uint32_t count) {
  xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, id, prop, type, static_cast<uint8_t>(format), count, data);
}

void SetTitle(Conn& x, XWin& xw, const std::string& text) {
  xw.title = text;
  SetProperty(x, xw.id, x.atoms[kNetWmName], x.atoms[kUtf8String], 8, text.data(), static_cast<uint32_t>(text.size()));
  SetProperty(x, xw.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, text.data(), static_cast<uint32_t>(text.size()));
}

// WM_NORMAL_HINTS: the layer's placement, and the smallest size the window allows.
void SetSizeHints(Conn& x, const XWin& xw, int minW, int minH, bool fixed) {
  uint32_t hints[18]{};
  // PPosition, PMinSize, PMaxSize, PWinGravity. Static gravity: the position is the client
  // area's own, the frame goes around it, so a place saved from the screen comes back there.
  hints[0] = 4 | 16 | (fixed ? 32 : 0) | 512;
  hints[17] = XCB_GRAVITY_STATIC;
  hints[1] = static_cast<uint32_t>(xw.x);
  hints[2] = static_cast<uint32_t>(xw.y);
  hints[3] = static_cast<uint32_t>(xw.width);
  hints[4] = static_cast<uint32_t>(xw.height);
  hints[5] = static_cast<uint32_t>(minW);
  hints[6] = static_cast<uint32_t>(minH);
  hints[7] = static_cast<uint32_t>(xw.width);
  hints[8] = static_cast<uint32_t>(xw.height);
  SetProperty(x, xw.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints, 18);
}

// The smallest client size a resizable window accepts, from its own WM_GETMINMAXINFO answer.
void MinimumClient(const Snap& s, int* w, int* h) {
  RECT wr{}, cr{};
  GetWindowRect(s.hwnd, &wr);
  GetClientRect(s.hwnd, &cr);
  // Filled with the system's defaults first, as Windows does before asking.
  MINMAXINFO mmi{};
  mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  SendMessageA(s.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  int frameW = (wr.right - wr.left) - cr.right, frameH = (wr.bottom - wr.top) - cr.bottom;
  *w = std::max(1, static_cast<int>(mmi.ptMinTrackSize.x) - frameW);
  *h = std::max(1, static_cast<int>(mmi.ptMinTrackSize.y) - frameH) + s.bar;
}

xcb_atom_t WindowType(Conn& x, const Snap& s) {
  if (win::EqualNoCase(s.cls, "#32768")) return x.atoms[kTypeMenu];
  if (win::EqualNoCase(s.cls, "ComboLBox")) return x.atoms[kTypeDropdown];
  if (win::EqualNoCase(s.cls, "tooltips_class32")) return x.atoms[kTypeTooltip];
  return s.dialog ? x.atoms[kTypeDialog] : x.atoms[kTypeNormal];
}

void Create(Conn& x, XWin& xw, const Snap& s, xcb_window_t transientFor) {
  xw.id = xcb_generate_id(x.c);
  xw.popup = s.popup;
  uint32_t values[] = {XCB_BACK_PIXMAP_NONE, s.popup ? 1u : 0u, kEvents, x.cursors[0]};
  xcb_create_window(x.c, XCB_COPY_FROM_PARENT, xw.id, x.screen->root, static_cast<int16_t>(s.x),
                    static_cast<int16_t>(s.y), static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, x.visual->visual_id,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
  xw.x = s.x;
  xw.y = s.y;
  xw.width = s.width;
  xw.height = s.height;
  SetProperty(x, xw.id, x.atoms[kWmProtocols], XCB_ATOM_ATOM, 32, &x.atoms[kWmDeleteWindow], 1);
  const uint32_t pid = static_cast<uint32_t>(getpid());
  SetProperty(x, xw.id, x.atoms[kNetWmPid], XCB_ATOM_CARDINAL, 32, &pid, 1);
  static const char kClass[] = "quorvane\0Quorvane";
  SetProperty(x, xw.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, kClass, sizeof kClass);
  xcb_atom_t type = WindowType(x, s);
  SetProperty(x, xw.id, x.atoms[kNetWmWindowType], XCB_ATOM_ATOM, 32, &type, 1);
  if (transientFor) {
    xw.transientFor = transientFor;
    SetProperty(x, xw.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, &transientFor, 1);
  }
  if (s.modal) SetProperty(x, xw.id, x.atoms[kNetWmState], XCB_ATOM_ATOM, 32, &x.atoms[kStateModal], 1);
  SetTitle(x, xw, s.text);
  xw.target = cairo_xcb_surface_create(x.c, xw.id, x.visual, s.width, s.height);
}

// A shown menu takes every press and key, so a press beside it reaches it and dismisses it.
void Grab(Conn& x, XWin& xw, bool on) {
  if (xw.grab == on) return;
  xw.grab = on;
  if (!on) {
    xcb_ungrab_pointer(x.c, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(x.c, XCB_CURRENT_TIME);
    return;
  }
  constexpr uint16_t kPointer = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
  xcb_grab_pointer(x.c, 1, xw.id, kPointer, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                   XCB_CURRENT_TIME);
  xcb_grab_keyboard(x.c, 1, xw.id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
}

void Destroy(Conn& x, XWin& xw) {
  Grab(x, xw, false);
  if (xw.target) cairo_surface_destroy(xw.target);
  xw.target = nullptr;
  xcb_destroy_window(x.c, xw.id);
  x.byId.erase(xw.id);
}

struct CopyJob {
  Conn* x;
  HWND hwnd;
  uint64_t serial;
  bool whole;  // exposed, new or resized: every pixel goes, whatever was shown before
};

// The pixel of the shown area at (col, row) in the layer's picture; 0 outside it.
uint32_t PictureAt(const unsigned char* data, int stride, int width, int height, int x, int y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x];
}

// The rectangle of the shown area whose pixels differ from what the screen was last given,
// updating that record; empty when nothing changed. Everything when `whole` or the record does
// not fit.
RECT ChangedArea(XWin& xw, cairo_surface_t* picture, bool whole) {
  const RECT all{0, 0, xw.width, xw.height};
  if (cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
      (cairo_image_surface_get_format(picture) != CAIRO_FORMAT_RGB24 &&
       cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32)) {
    xw.shown.clear();
    return all;
  }
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
  const int w = std::max(0, xw.width), h = std::max(0, xw.height);
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (whole || xw.shownWidth != w || xw.shownHeight != h || xw.shown.size() != count) {
    whole = true;
    xw.shown.assign(count, 0);
    xw.shownWidth = w;
    xw.shownHeight = h;
  }
  RECT changed{w, h, 0, 0};
  const int ox = xw.clientOffset.x, oy = xw.clientOffset.y;
  for (int y = 0; y < h; ++y) {
    uint32_t* row = xw.shown.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    if (!whole && ox >= 0 && oy + y >= 0 && ox + w <= pw && oy + y < ph && w > 0 &&
        std::memcmp(row, data + static_cast<ptrdiff_t>(oy + y) * stride + static_cast<ptrdiff_t>(ox) * 4,
                    static_cast<size_t>(w) * 4) == 0) {
      continue;  // the usual case: an unchanged line
    }
    for (int x = 0; x < w; ++x) {
      uint32_t p = PictureAt(data, stride, pw, ph, ox + x, oy + y);
      if (row[x] == p && !whole) continue;
      row[x] = p;
      changed.left = std::min<LONG>(changed.left, x);
      changed.right = std::max<LONG>(changed.right, x + 1);
      changed.top = std::min<LONG>(changed.top, y);
      changed.bottom = std::max<LONG>(changed.bottom, y + 1);
    }
  }
  if (whole) return all;
  if (changed.right <= changed.left) return RECT{0, 0, 0, 0};
  return changed;
}

// Copies what changed of the window's off-screen picture to the screen; runs under the GDI lock.
void Copy(void* surface, int, int, void* ctx) {
  auto* job = static_cast<CopyJob*>(ctx);
  std::lock_guard g(job->x->mu);
  auto it = job->x->windows.find(job->hwnd);
  if (it == job->x->windows.end() || !it->second.target || !it->second.mapped) return;
  XWin& xw = it->second;
  auto* picture = static_cast<cairo_surface_t*>(surface);
  const RECT area = ChangedArea(xw, picture, job->whole);
  xw.presented = job->serial;
  if (area.right <= area.left || area.bottom <= area.top) return;
  cairo_t* cr = cairo_create(xw.target);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, picture, -xw.clientOffset.x, -xw.clientOffset.y);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(xw.target);
}

void RequestFocus(Conn& x, xcb_window_t id) {
  if (x.windowManager) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = id;
    ev.type = x.atoms[kNetActiveWindow];
    ev.data.data32[0] = 2;  // a direct request, as a pager makes
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.c, 0, x.screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
  } else {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
  }
}

void RunTask(const Task& t) {
  switch (t.kind) {
    case Task::FocusArrived:
      // The focus the layer itself asked for last arriving: the program may have activated
      // another window since (a message box over a progress window), which keeps it.
      if (t.hwnd == t_lastActive) break;
      [[fallthrough]];
    case Task::Activate:
      if (IsWindow(t.hwnd) && IsWindowEnabled(t.hwnd) && GetActiveWindow() != t.hwnd &&
          !(GetWindowLongA(t.hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
        t_lastActive = t.hwnd;  // the screen already shows it active
        SetActiveWindow(t.hwnd);
      }
      break;
    case Task::Deactivate:
      // The focus went to another program: the window that had it is no longer active.
      if (GetActiveWindow() == t.hwnd) {
        t_lastActive = nullptr;
        SetActiveWindow(nullptr);
      }
      break;
    case Task::Configure: {
      RECT wr{}, cr{};
      if (!GetWindowRect(t.hwnd, &wr) || !GetClientRect(t.hwnd, &cr)) break;
      POINT o{0, 0};
      ClientToScreen(t.hwnd, &o);
      int dx = o.x - wr.left, dy = o.y - wr.top;
      int fw = (wr.right - wr.left) - cr.right, fh = (wr.bottom - wr.top) - cr.bottom;
      SetWindowPos(t.hwnd, nullptr, t.x - dx, t.y - dy, t.width + fw, t.height + fh,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
  }
}

}  // namespace

void Idle(bool often) {
  Conn* x = Connection();
  if (!x) return;
  // A loop that polls between pieces of work still shows its progress, without paying for a
  // full look at its windows on every poll.
  thread_local uint64_t last = 0;
  const uint64_t now = win::SteadyMs();
  if (often && now - last < 20) return;
  last = now;
  const DWORD tid = win::CurrentThreadId();
  std::deque<Task> tasks;
  {
    std::lock_guard g(x->mu);
    if (auto it = x->tasks.find(tid); it != x->tasks.end()) tasks.swap(it->second);
  }
  for (const Task& t : tasks) RunTask(t);

  HWND active = nullptr;
  std::vector<Snap> snaps = Snapshot(tid, &active);
  std::vector<Snap*> fresh;
  for (Snap& s : snaps) {
    if (!s.want) continue;
    bool known = false;
    {
      std::lock_guard g(x->mu);
      known = x->windows.count(s.hwnd) != 0;
    }
    if (!known) fresh.push_back(&s);
  }
  // Size limits come from the window itself, asked outside every lock.
  std::unordered_map<HWND, std::pair<int, int>> minimum;
  for (Snap* s : fresh) {
    int w = s->width, h = s->height;
    if (s->resizable) MinimumClient(*s, &w, &h);
    minimum[s->hwnd] = {w, h};
  }

  std::vector<std::pair<HWND, uint64_t>> toCopy;
  {
    std::lock_guard g(x->mu);
    // Windows of the thread the layer no longer has.
    for (auto it = x->windows.begin(); it != x->windows.end();) {
      bool live = it->second.tid != tid;
      for (const Snap& s : snaps) live = live || s.hwnd == it->first;
      if (!live) {
        Destroy(*x, it->second);
        it = x->windows.erase(it);
      } else {
        ++it;
      }
    }
    for (const Snap& s : snaps) {
      auto it = x->windows.find(s.hwnd);
      if (it == x->windows.end()) {
        if (!s.want) continue;
        xcb_window_t transientFor = 0;
        if (auto o = x->windows.find(s.owner); s.owner && o != x->windows.end()) transientFor = o->second.id;
        XWin& xw = x->windows[s.hwnd];
        xw.hwnd = s.hwnd;
        xw.tid = tid;
        xw.clientOffset = s.clientOffset;
        xw.bar = s.bar;
        Create(*x, xw, s, transientFor);
        x->byId[xw.id] = s.hwnd;
        auto [minW, minH] = minimum[s.hwnd];
        SetSizeHints(*x, xw, minW, minH, !s.resizable);
        it = x->windows.find(s.hwnd);
      }
      XWin& xw = it->second;
      xw.clientOffset = s.clientOffset;
      xw.bar = s.bar;
      if (s.text != xw.title) SetTitle(*x, xw, s.text);
      if (s.want && (s.x != xw.x || s.y != xw.y || s.width != xw.width || s.height != xw.height)) {
        const uint32_t geo[] = {static_cast<uint32_t>(s.x), static_cast<uint32_t>(s.y),
                                static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height)};
        xcb_configure_window(x->c, xw.id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             geo);
        if (s.width != xw.width || s.height != xw.height) {
          cairo_xcb_surface_set_size(xw.target, s.width, s.height);
          xw.presented = UINT64_MAX;
        }
        xw.x = s.x;
        xw.y = s.y;
        xw.width = s.width;
        xw.height = s.height;
      }
      if (s.want && !xw.mapped) {
        xcb_map_window(x->c, xw.id);
        xw.mapped = true;
        if (s.grab) Grab(*x, xw, true);
        xw.presented = UINT64_MAX;
        // Shown again while active (a hidden panel brought back): to the front with the focus.
        if (s.hwnd == active) t_lastActive = nullptr;
      } else if (!s.want && xw.mapped) {
        Grab(*x, xw, false);
        xcb_unmap_window(x->c, xw.id);
        xw.mapped = false;
      }
      // An exposure is answered by the copy below, or needs none (hidden, no surface yet).
      if (xw.mapped) toCopy.emplace_back(s.hwnd, xw.exposed ? UINT64_MAX : xw.presented);
      xw.exposed = false;
    }
    if (active != t_lastActive) {
      t_lastActive = active;
      if (auto it = x->windows.find(active); active && it != x->windows.end() && it->second.mapped)
        it->second.raise = true;
    }
    for (auto& [h, xw] : x->windows) {
      if (xw.tid == tid && xw.mapped && xw.raise) RequestFocus(*x, xw.id);
      if (xw.tid == tid && xw.mapped) xw.raise = false;
    }
  }
  if (AutomationWanted()) {
    for (auto [hwnd, presented] : toCopy) {
      std::string view = DescribeControls(hwnd);
      std::lock_guard g(x->mu);
      auto it = x->windows.find(hwnd);
      if (it == x->windows.end() || it->second.controls == view) continue;
      it->second.controls = view;
      SetProperty(*x, it->second.id, x->atoms[kQvControls], x->atoms[kUtf8String], 8, view.data(),
                  static_cast<uint32_t>(view.size()));
    }
  }
  for (auto [hwnd, presented] : toCopy) {
    CopyJob job{x, hwnd, GdiSurfaceSerial(hwnd), presented == UINT64_MAX};
    if (job.serial != presented) GdiWithSurface(hwnd, Copy, &job);
  }

  xcb_flush(x->c);
}

void Forget(HWND top) {
  Conn* x = Connected();
  if (!x) return;
  std::lock_guard g(x->mu);
  auto it = x->windows.find(top);
  if (it == x->windows.end()) return;
  Destroy(*x, it->second);
  x->windows.erase(it);
  xcb_flush(x->c);
}

void BringToFront(HWND top) {
  Conn* x = Connected();
  if (!x) return;
  std::lock_guard g(x->mu);
  if (auto it = x->windows.find(top); it != x->windows.end()) it->second.raise = true;
}

void CursorChanged(HCURSOR cursor) {
  Conn* x = Connected();
  if (!x) return;
  xcb_cursor_t shape = CursorFor(*x, cursor);
  std::lock_guard g(x->mu);
  for (auto& [h, xw] : x->windows) {
    if (xw.mapped) xcb_change_window_attributes(x->c, xw.id, XCB_CW_CURSOR, &shape);
  }
  xcb_flush(x->c);
}

}  // namespace qvp::xd
