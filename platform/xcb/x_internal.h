// The X backend's shared state: the connection, the map between layer windows and X windows,
// and the work the event thread hands to each window's own thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvwin/types.h"
#include "xcb_calls.h"

typedef struct _cairo_surface cairo_surface_t;

namespace qvp::xd {

enum Atom {
  kWmProtocols, kWmDeleteWindow, kWmName, kNetWmName, kUtf8String, kNetWmWindowType, kTypeNormal, kTypeDialog,
  kTypeMenu, kTypeDropdown, kTypeTooltip, kNetWmState, kStateModal, kNetActiveWindow, kNetSupportingWmCheck,
  kNetWmPid, kQvControls, kAtomCount
};

// One shown top-level window. Guarded by Conn::mu, the innermost lock of the process: nothing
// takes the window lock or the GDI lock while holding it.
struct XWin {
  xcb_window_t id = 0;
  HWND hwnd = nullptr;
  DWORD tid = 0;
  bool mapped = false;
  bool popup = false;  // override-redirect: menus, drop-downs, tool tips
  int x = 0, y = 0, width = 0, height = 0;  // the shown area on screen (menu bar and client area)
  POINT clientOffset{};                      // the shown area inside the layer's surface
  int bar = 0;        // a menu bar's height shown above the client area
  bool grab = false;  // a menu or drop-down holding the pointer and keys while shown
  std::string title;
  xcb_window_t transientFor = 0;
  uint64_t presented = UINT64_MAX;  // surface serial last copied to the screen
  // The pixels last copied (the shown area, row by row), so a repaint that changed nothing
  // sends nothing and one that changed a line sends that line's rectangle.
  std::vector<uint32_t> shown;
  int shownWidth = 0, shownHeight = 0;
  bool exposed = false;
  bool raise = false;  // to the front with the focus at the next idle moment
  cairo_surface_t* target = nullptr;  // cairo's view of the X window
  std::string controls;               // the automation view last published
};

// Work for a window's own thread, done in Idle.
struct Task {
  // FocusArrived: the X focus came to a window (Activate: a press in it).
  enum Kind { Activate, FocusArrived, Deactivate, Configure } kind;
  HWND hwnd;
  int x, y, width, height;
};

struct Conn {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_visualtype_t* visual = nullptr;
  xcb_atom_t atoms[kAtomCount]{};
  bool windowManager = false;  // a window manager runs: focus goes through it
  std::mutex mu;
  std::unordered_map<HWND, XWin> windows;
  std::unordered_map<xcb_window_t, HWND> byId;
  std::unordered_map<DWORD, std::deque<Task>> tasks;
  xcb_cursor_t cursors[8]{};  // arrow, text, wait, cross, hand, size we, size ns, size all
  HWND lastFocusRequest = nullptr;
};

// The connection, or nullptr without a display; the first call connects.
Conn* Connection();
// The connection when one is open, never connecting (safe under the window lock).
Conn* Connected();
// Queues work for a thread and wakes it. No lock held.
void PostTask(DWORD tid, const Task& t);
// Reads and translates X events until the connection ends (the event thread's body).
void EventLoop(Conn& x);
// Sets up keyboard translation for the connection; false when XKB is missing.
bool InitKeyboard(Conn& x);
// Serves and tracks the selections (requests, loss of ownership, answers); false for other events.
bool SelectionEvent(Conn& x, const xcb_generic_event_t* e);
// True when QV_AUTOMATION asks for each window's controls as an X property.
bool AutomationWanted();
// The automation view of a top-level window (see x_automation.cpp); on its own thread, no lock held.
std::string DescribeControls(HWND top);
// The X cursor shown for a layer cursor.
xcb_cursor_t CursorFor(Conn& x, HCURSOR cursor);

}  // namespace qvp::xd
