// X events into the layer: pointer and keys become queued input messages for the window under
// the pointer or with the focus, exactly as the test API's input does; exposures, moves and
// close requests become work for the window's own thread.
#include <dlfcn.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "qvwin/controls.h"
#include "ctl_internal.h"
#include "win_internal.h"
#include "x_display.h"
#include "x_internal.h"

namespace qvp::xd {
namespace {

constexpr UINT kVkPacket = 0xE7;  // a key whose character arrives as its own WM_CHAR
constexpr UINT kMouseLeave = 0x02A3;

// The keyboard libraries are opened with the display connection, not with the layer: a program
// that never opens a window (a command-line report) maps none of them.
#define QVP_XKB_CALLS(X)                 \
  X(xcb_xkb_select_events_aux)           \
  X(xkb_context_new)                     \
  X(xkb_keymap_key_get_syms_by_level)    \
  X(xkb_keymap_unref)                    \
  X(xkb_keysym_to_utf32)                 \
  X(xkb_state_key_get_layout)            \
  X(xkb_state_key_get_one_sym)           \
  X(xkb_state_key_get_utf8)              \
  X(xkb_state_unref)                     \
  X(xkb_state_update_mask)               \
  X(xkb_x11_get_core_keyboard_device_id) \
  X(xkb_x11_keymap_new_from_device)      \
  X(xkb_x11_setup_xkb_extension)         \
  X(xkb_x11_state_new_from_device)
struct KeyboardCalls {
#define QVP_XKB_MEMBER(name) decltype(&::name) name = nullptr;
  QVP_XKB_CALLS(QVP_XKB_MEMBER)
#undef QVP_XKB_MEMBER
};
KeyboardCalls g_xkb;

// False when the libraries or any of their calls are missing (said on standard error, with the
// loader's reason): then there is no keyboard, and no display for the layer. The xkbcommon and
// xcb-xkb calls come through libxkbcommon-x11's own dependencies.
bool BindKeyboardCalls() {
  void* library = dlopen("libxkbcommon-x11.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    const char* why = dlerror();
    std::fprintf(stderr, "qvplatform: the keyboard library cannot be opened: %s\n", why ? why : "libxkbcommon-x11.so.0");
    return false;
  }
#define QVP_XKB_BIND(name)                                                                       \
  if (!(g_xkb.name = reinterpret_cast<decltype(g_xkb.name)>(dlsym(library, #name)))) {           \
    std::fprintf(stderr, "qvplatform: the keyboard library has no %s\n", #name);                \
    return false;                                                                                \
  }
  QVP_XKB_CALLS(QVP_XKB_BIND)
#undef QVP_XKB_BIND
  return true;
}

struct Keyboard {
  xkb_context* ctx = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  int32_t device = -1;
  uint8_t firstEvent = 0;  // the XKB extension's event code
};
Keyboard g_kb;

// What the event thread remembers between events.
struct Pointer {
  HCURSOR shape = nullptr;
};
Pointer g_ptr;

struct KeyMap {
  uint32_t sym;
  UINT vk;
};
constexpr KeyMap kKeys[] = {
    {0xff08, VK_BACK},     {0xff09, VK_TAB},      {0xfe20, VK_TAB},      {0xff0d, VK_RETURN},   {0xff8d, VK_RETURN},
    {0xff1b, VK_ESCAPE},   {0xffff, VK_DELETE},   {0xff9f, VK_DELETE},   {0xff50, VK_HOME},     {0xff95, VK_HOME},
    {0xff51, VK_LEFT},     {0xff96, VK_LEFT},     {0xff52, VK_UP},       {0xff97, VK_UP},       {0xff53, VK_RIGHT},
    {0xff98, VK_RIGHT},    {0xff54, VK_DOWN},     {0xff99, VK_DOWN},     {0xff55, VK_PRIOR},    {0xff9a, VK_PRIOR},
    {0xff56, VK_NEXT},     {0xff9b, VK_NEXT},     {0xff57, VK_END},      {0xff9c, VK_END},      {0xff63, VK_INSERT},
    {0xff9e, VK_INSERT},   {0xffe1, VK_SHIFT},    {0xffe2, VK_SHIFT},    {0xffe3, VK_CONTROL},  {0xffe4, VK_CONTROL},
    {0xffe9, VK_MENU},     {0xffea, VK_MENU},     {0xffe7, VK_MENU},     {0xffe8, VK_MENU},     {0xfe03, VK_MENU},
    {0xffe5, VK_CAPITAL},  {0xff7f, VK_NUMLOCK},  {0xff14, VK_SCROLL},   {0xff13, VK_PAUSE},    {0xff61, VK_SNAPSHOT},
    {0xff67, VK_APPS},     {0xffeb, VK_LWIN},     {0xffec, VK_RWIN},     {0xffaa, VK_MULTIPLY}, {0xffab, VK_ADD},
    {0xffad, VK_SUBTRACT}, {0xffae, VK_DECIMAL},  {0xffaf, VK_DIVIDE},   {0xff80, VK_SPACE},    {0x0020, VK_SPACE},
};

// The virtual key of a key: named keys by table, keypad digits, F keys, and typing keys by
// the character of their first level (so "a" is 'A' whatever the layout's shift does).
UINT VirtualKey(xkb_keysym_t sym, xkb_keycode_t code) {
  for (const KeyMap& k : kKeys) {
    if (k.sym == sym) return k.vk;
  }
  if (sym >= 0xffb0 && sym <= 0xffb9) return VK_NUMPAD0 + (sym - 0xffb0);
  if (sym >= 0xffbe && sym <= 0xffc9) return VK_F1 + (sym - 0xffbe);
  const xkb_keysym_t* syms = nullptr;
  xkb_layout_index_t layout = g_xkb.xkb_state_key_get_layout(g_kb.state, code);
  if (layout == XKB_LAYOUT_INVALID) layout = 0;
  int n = g_xkb.xkb_keymap_key_get_syms_by_level(g_kb.keymap, code, layout, 0, &syms);
  uint32_t base = n > 0 ? g_xkb.xkb_keysym_to_utf32(syms[0]) : 0;
  if (base >= 'a' && base <= 'z') return base - 'a' + 'A';
  UINT vk = 0;
  bool shift = false;
  if (base > 0 && base < 0x80 && win::KeyForChar(static_cast<char>(base), &vk, &shift)) return vk;
  return base ? kVkPacket : 0;
}

bool LoadKeymap(xcb_connection_t* c) {
  xkb_keymap* km = g_xkb.xkb_x11_keymap_new_from_device(g_kb.ctx, c, g_kb.device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!km) return false;
  xkb_state* st = g_xkb.xkb_x11_state_new_from_device(km, c, g_kb.device);
  if (!st) {
    g_xkb.xkb_keymap_unref(km);
    return false;
  }
  if (g_kb.state) g_xkb.xkb_state_unref(g_kb.state);
  if (g_kb.keymap) g_xkb.xkb_keymap_unref(g_kb.keymap);
  g_kb.keymap = km;
  g_kb.state = st;
  return true;
}

WPARAM MouseKeys(uint16_t state) {
  WPARAM k = 0;
  if (state & XCB_MOD_MASK_SHIFT) k |= MK_SHIFT;
  if (state & XCB_MOD_MASK_CONTROL) k |= MK_CONTROL;
  if (state & XCB_BUTTON_MASK_1) k |= MK_LBUTTON;
  if (state & XCB_BUTTON_MASK_2) k |= MK_MBUTTON;
  if (state & XCB_BUTTON_MASK_3) k |= MK_RBUTTON;
  return k;
}

HWND WindowOf(Conn& x, xcb_window_t id, DWORD* tid, int* bar = nullptr, bool* popup = nullptr) {
  std::lock_guard g(x.mu);
  auto it = x.byId.find(id);
  if (it == x.byId.end()) return nullptr;
  const XWin& xw = x.windows[it->second];
  if (tid) *tid = xw.tid;
  if (bar) *bar = xw.bar;
  if (popup) *popup = xw.popup;
  return it->second;
}

void Wake(DWORD tid) {
  win::Guard g;
  if (auto q = win::QueueOfThread(tid)) q->cv.notify_all();
}

// The deepest enabled, visible window under a screen point by geometry alone, for the pointer's
// shape (the window's own thread finds where the event goes); lock held.
win::Window* ShapeWindow(win::Window* top, POINT p) {
  win::Window* hit = top;
  for (;;) {
    if (!win::InClient(hit, p)) return hit;
    std::vector<win::Window*> under = win::ChildrenUnder(hit, p);
    if (under.empty() || (under.front()->style & WS_DISABLED)) return hit;
    hit = under.front();
  }
}

MSG Message(HWND h, UINT msg, WPARAM w, LPARAM l, POINT pt) {
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = w;
  m.lParam = l;
  m.time = static_cast<DWORD>(win::TickNow());
  m.pt = pt;
  return m;
}

void Queue(win::Queue& q, const MSG& m) {
  q.input.push_back(m);
  q.cv.notify_all();
}

void Pointer(Conn& x, xcb_window_t event, int16_t ex, int16_t ey, uint16_t state, int button, bool press,
             uint32_t time) {
  DWORD tid = 0;
  int bar = 0;
  bool popup = false;
  HWND top = WindowOf(x, event, &tid, &bar, &popup);
  if (!top) return;
  if (press && button >= 1 && button <= 3 && !popup) {
    PostTask(tid, Task{Task::Activate, top, 0, 0, 0, 0});
    if (!x.windowManager) xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_PARENT, event, XCB_CURRENT_TIME);
  }
  HCURSOR shape = nullptr;
  {
    win::Guard g;
    win::Window* t = win::Find(top);
    if (!t || !t->queue || (t->style & WS_DISABLED)) return;
    POINT o = win::ClientScreenOrigin(t);
    POINT p{o.x + ex, o.y + ey - bar};
    if (ey < bar && !popup) {
      // The menu bar: a press opens its item, the rest of the bar's traffic is the frame's.
      if (press && button == 1) Queue(*t->queue, Message(top, WM_NCLBUTTONDOWN, HTMENU, MAKELPARAM(p.x, p.y), p));
      return;
    }
    SetCursorPos(p.x, p.y);
    WPARAM keys = MouseKeys(state);
    if (button >= 4 && button <= 7) {
      if (!press) return;
      // The wheel turns the focus window's view, in notches of 120.
      win::Window* f = win::Find(t->queue->focus);
      short delta = (button == 4 || button == 6) ? 120 : -120;
      Queue(*t->queue, Message(f ? f->handle : top, button <= 5 ? WM_MOUSEWHEEL : 0x020E, MAKEWPARAM(keys, delta),
                               MAKELPARAM(p.x, p.y), p));
      return;
    }
    UINT msg = WM_MOUSEMOVE;
    if (button >= 1) {
      static constexpr UINT kDown[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
      static constexpr UINT kUp[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
      static constexpr WPARAM kMask[] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};
      keys = press ? keys | kMask[button - 1] : keys & ~kMask[button - 1];
      msg = press ? kDown[button - 1] : kUp[button - 1];
    }
    win::QueuePointer(*t->queue, top, msg, keys, p, time);
    win::Window* hit = ShapeWindow(t, p);
    shape = hit->cls ? hit->cls->cursor : nullptr;
  }
  if (shape && shape != g_ptr.shape) {
    g_ptr.shape = shape;
    xcb_cursor_t c = CursorFor(x, shape);
    xcb_change_window_attributes(x.c, event, XCB_CW_CURSOR, &c);
    xcb_flush(x.c);
  }
}

void Key(Conn& x, const xcb_key_press_event_t* ev, bool down) {
  HWND top = WindowOf(x, ev->event, nullptr);
  if (!top) return;
  const uint16_t st = ev->state;
  g_xkb.xkb_state_update_mask(g_kb.state, st & ~XCB_MOD_MASK_LOCK & 0xFF, 0, st & XCB_MOD_MASK_LOCK, 0, 0, (st >> 13) & 3);
  xkb_keysym_t sym = g_xkb.xkb_state_key_get_one_sym(g_kb.state, ev->detail);
  UINT vk = VirtualKey(sym, ev->detail);
  // A spare key xdotool mapped for one character is unmapped again before its release arrives.
  if (!vk && !down) vk = kVkPacket;
  if (!vk) return;
  char text[16] = "";
  g_xkb.xkb_state_key_get_utf8(g_kb.state, ev->detail, text, sizeof text);
  const bool shift = st & XCB_MOD_MASK_SHIFT, ctrl = st & XCB_MOD_MASK_CONTROL, alt = st & XCB_MOD_MASK_1;
  const bool caps = st & XCB_MOD_MASK_LOCK;
  // Text the US translation of the key would not give arrives as its own characters.
  const size_t len = std::strlen(text);
  const bool typed = down && !ctrl && !alt && len > 0 && static_cast<unsigned char>(text[0]) >= 0x20 &&
                     text[0] != 0x7F;
  if (typed && !(len == 1 && win::CharForKey(vk, shift, false, caps) == text[0])) vk = kVkPacket;
  const bool sys = (alt && !ctrl) || vk == VK_MENU || vk == VK_F10;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM l = 1 | (static_cast<LPARAM>((ev->detail - 8) & 0xFF) << 16) | (alt ? (1L << 29) : 0) |
             (down ? 0 : (3L << 30));
  win::Guard g;
  win::Window* t = win::Find(top);
  if (!t || !t->queue || (t->style & WS_DISABLED)) return;
  Queue(*t->queue, Message(nullptr, msg, vk, l, POINT{}));
  if (typed && vk == kVkPacket) {
    for (size_t i = 0; i < len; ++i) Queue(*t->queue, Message(nullptr, WM_CHAR, static_cast<unsigned char>(text[i]), l, POINT{}));
  }
}

void Configure(Conn& x, const xcb_configure_notify_event_t* ev) {
  DWORD tid = 0;
  Task t{Task::Configure, nullptr, 0, 0, 0, 0};
  {
    std::lock_guard g(x.mu);
    auto it = x.byId.find(ev->window);
    if (it == x.byId.end()) return;
    XWin& xw = x.windows[it->second];
    // Positions count only when they are the root's: a managing window manager's real events
    // give them inside its frame.
    bool rootPos = (ev->response_type & 0x80) || !x.windowManager || xw.popup;
    int nx = rootPos ? ev->x : xw.x, ny = rootPos ? ev->y : xw.y;
    if (nx == xw.x && ny == xw.y && ev->width == xw.width && ev->height == xw.height) return;
    // The layer places its client area; a menu bar shown above it is not part of that.
    t = Task{Task::Configure, it->second, nx, ny + xw.bar, ev->width, std::max(0, ev->height - xw.bar)};
    tid = xw.tid;
  }
  PostTask(tid, t);
}

void Handle(Conn& x, xcb_generic_event_t* e) {
  if ((e->response_type & 0x7F) == g_kb.firstEvent) {
    // A changed layout or key map (xdotool maps spare keys to type any character).
    uint8_t kind = reinterpret_cast<uint8_t*>(e)[1];
    if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) LoadKeymap(x.c);
    return;
  }
  if (SelectionEvent(x, e)) return;
  switch (e->response_type & 0x7F) {
    case XCB_EXPOSE: {
      auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
      DWORD tid = 0;
      {
        std::lock_guard g(x.mu);
        auto it = x.byId.find(ev->window);
        if (it == x.byId.end()) return;
        XWin& xw = x.windows[it->second];
        xw.exposed = true;
        tid = xw.tid;
      }
      Wake(tid);
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
      Pointer(x, ev->event, ev->event_x, ev->event_y, ev->state, ev->detail,
              (e->response_type & 0x7F) == XCB_BUTTON_PRESS, ev->time);
      break;
    }
    case XCB_MOTION_NOTIFY: {
      auto* ev = reinterpret_cast<xcb_motion_notify_event_t*>(e);
      Pointer(x, ev->event, ev->event_x, ev->event_y, ev->state, 0, false, ev->time);
      break;
    }
    case XCB_ENTER_NOTIFY: {
      auto* ev = reinterpret_cast<xcb_enter_notify_event_t*>(e);
      Pointer(x, ev->event, ev->event_x, ev->event_y, ev->state, 0, false, ev->time);
      break;
    }
    case XCB_LEAVE_NOTIFY: {
      auto* ev = reinterpret_cast<xcb_leave_notify_event_t*>(e);
      HWND top = WindowOf(x, ev->event, nullptr);
      win::Guard g;
      // The window the pointer was over hears that it left, in turn with the events before.
      if (win::Window* t = win::Find(top); t && t->queue) win::QueuePointer(*t->queue, top, kMouseLeave, 0, POINT{}, ev->time);
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      Key(x, reinterpret_cast<xcb_key_press_event_t*>(e), (e->response_type & 0x7F) == XCB_KEY_PRESS);
      break;
    case XCB_FOCUS_IN: {
      auto* ev = reinterpret_cast<xcb_focus_in_event_t*>(e);
      DWORD tid = 0;
      if (ev->detail == XCB_NOTIFY_DETAIL_POINTER) break;
      if (HWND top = WindowOf(x, ev->event, &tid)) PostTask(tid, Task{Task::FocusArrived, top, 0, 0, 0, 0});
      break;
    }
    case XCB_FOCUS_OUT: {
      auto* ev = reinterpret_cast<xcb_focus_out_event_t*>(e);
      // Grabs and moves within the window are not a change of the active window; a focus
      // that went to one of our own windows activates that one through its own FocusIn.
      if (ev->mode != XCB_NOTIFY_MODE_NORMAL || ev->detail == XCB_NOTIFY_DETAIL_POINTER ||
          ev->detail == XCB_NOTIFY_DETAIL_INFERIOR)
        break;
      DWORD tid = 0;
      if (HWND top = WindowOf(x, ev->event, &tid)) PostTask(tid, Task{Task::Deactivate, top, 0, 0, 0, 0});
      break;
    }
    case XCB_CONFIGURE_NOTIFY: Configure(x, reinterpret_cast<xcb_configure_notify_event_t*>(e)); break;
    case XCB_CLIENT_MESSAGE: {
      auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
      if (ev->type != x.atoms[kWmProtocols] || ev->data.data32[0] != x.atoms[kWmDeleteWindow]) break;
      // The window manager's close box: the system menu's Close, unless a modal dialog holds the window.
      if (HWND top = WindowOf(x, ev->window, nullptr); top && IsWindowEnabled(top))
        PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    }
    default: break;
  }
}

}  // namespace

bool InitKeyboard(Conn& x) {
  if (!BindKeyboardCalls()) return false;
  if (!g_xkb.xkb_x11_setup_xkb_extension(x.c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &g_kb.firstEvent, nullptr))
    return false;
  g_kb.device = g_xkb.xkb_x11_get_core_keyboard_device_id(x.c);
  g_kb.ctx = g_xkb.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (g_kb.device < 0 || !g_kb.ctx) return false;
  if (!LoadKeymap(x.c)) return false;
  constexpr uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                                 XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                                 XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  g_xkb.xcb_xkb_select_events_aux(x.c, static_cast<xcb_xkb_device_spec_t>(g_kb.device),
                            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0, 0, kMapParts,
                            kMapParts, &details);
  // Cursor shapes from the server's cursor font.
  static constexpr uint16_t kGlyphs[8] = {68, 152, 150, 34, 60, 108, 116, 52};
  xcb_font_t font = xcb_generate_id(x.c);
  xcb_open_font(x.c, font, 6, "cursor");
  for (int i = 0; i < 8; ++i) {
    x.cursors[i] = xcb_generate_id(x.c);
    xcb_create_glyph_cursor(x.c, x.cursors[i], font, font, kGlyphs[i], kGlyphs[i] + 1, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  }
  xcb_close_font(x.c, font);
  return true;
}

xcb_cursor_t CursorFor(Conn& x, HCURSOR cursor) {
  struct Shape {
    LPCSTR id;
    int index;
  };
  static const Shape kShapes[] = {
      {IDC_IBEAM, 1},  {IDC_WAIT, 2},   {IDC_APPSTARTING, 2}, {IDC_CROSS, 3},   {IDC_HAND, 4},
      {IDC_SIZEWE, 5}, {IDC_SIZENS, 6}, {IDC_SIZEALL, 7},     {IDC_SIZENWSE, 7}, {IDC_SIZENESW, 7},
  };
  for (const Shape& s : kShapes) {
    if (cursor && cursor == LoadCursorA(nullptr, s.id)) return x.cursors[s.index];
  }
  return x.cursors[0];
}

void EventLoop(Conn& x) {
  while (xcb_generic_event_t* e = xcb_wait_for_event(x.c)) {
    if (e->response_type != 0) Handle(x, e);
    std::free(e);
  }
  std::fprintf(stderr, "qvplatform: the X display connection ended\n");
}

}  // namespace qvp::xd
