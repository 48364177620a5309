// The display connection: opened once, on first use, when DISPLAY is set; its events are read
// by one thread of its own, which turns them into queued input and wakes the window's thread.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cairo_calls.h"
#include "qvwin/dialog.h"
#include "qvwin/window.h"
#include "win_internal.h"
#include "x_display.h"
#include "x_internal.h"

namespace qvp::xd {
namespace {

constexpr const char* kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_NAME", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE", "_NET_WM_STATE_MODAL",
    "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_PID", "_QV_CONTROLS",
};

xcb_visualtype_t* RootVisual(xcb_screen_t* s) {
  for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == s->root_visual) return v.data;
    }
  }
  return nullptr;
}

bool WantDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* headless = std::getenv("QV_HEADLESS");
  return display && *display && !(headless && *headless && std::strcmp(headless, "0") != 0);
}

Conn* Open() {
  // The X client and drawing libraries are opened here (each says on standard error why it
  // could not be); without them the layer stays headless.
  if (!WantDisplay() || !XcbUsable() || !CairoUsable()) return nullptr;
  int screenNo = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;  // no server answers: the layer stays headless
  }
  auto* x = new Conn;
  x->c = c;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
  x->screen = it.data;
  x->visual = x->screen ? RootVisual(x->screen) : nullptr;
  if (!x->visual || (x->screen->root_depth != 24 && x->screen->root_depth != 32) || !InitKeyboard(*x)) {
    std::fprintf(stderr, "qvplatform: the X display has no 24-bit visual or keyboard extension; staying headless\n");
    xcb_disconnect(c);
    delete x;
    return nullptr;
  }
  xcb_intern_atom_cookie_t cookies[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i) cookies[i] = xcb_intern_atom(c, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
  for (int i = 0; i < kAtomCount; ++i) {
    if (auto* r = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
      x->atoms[i] = r->atom;
      std::free(r);
    }
  }
  auto wm = xcb_get_property(c, 0, x->screen->root, x->atoms[kNetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
  if (auto* r = xcb_get_property_reply(c, wm, nullptr)) {
    x->windowManager = xcb_get_property_value_length(r) == 4;
    std::free(r);
  }
  // The layer's virtual screen becomes the real one, so its positions are screen positions.
  qvp::SetScreenSize(x->screen->width_in_pixels, x->screen->height_in_pixels, 0);
  // A person is at the screen: dialogs wait for them rather than ending themselves.
  qvp::SetModalTimeoutMs(0);
  std::thread([x] { EventLoop(*x); }).detach();
  return x;
}

}  // namespace

std::atomic<Conn*> g_conn{nullptr};

Conn* Connection() {
  static Conn* conn = [] {
    Conn* x = Open();
    g_conn.store(x);
    return x;
  }();
  return conn;
}

Conn* Connected() { return g_conn.load(); }

bool Active() { return Connection() != nullptr; }

void PostTask(DWORD tid, const Task& t) {
  Conn* x = Connected();
  if (!x) return;
  {
    std::lock_guard g(x->mu);
    x->tasks[tid].push_back(t);
  }
  win::Guard g;
  if (auto q = win::QueueOfThread(tid)) q->cv.notify_all();
}

bool HasPending(DWORD tid) {
  Conn* x = Connected();
  if (!x) return false;
  std::lock_guard g(x->mu);
  if (auto it = x->tasks.find(tid); it != x->tasks.end() && !it->second.empty()) return true;
  for (auto& [h, w] : x->windows) {
    if (w.tid == tid && w.exposed) return true;
  }
  return false;
}

}  // namespace qvp::xd
