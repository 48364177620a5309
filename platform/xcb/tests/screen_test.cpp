// The window layer on a real X display (a private Xvfb): windows appear with their titles and
// the layer's own pixels, and a person's clicks, keys and close requests reach the controls.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/gdi.h"
#include "qvwin/menu.h"
#include "qvwin/message.h"
#include "qvwin/msgbox.h"
#include "qvwin/styles.h"
#include "qvwin/testapi.h"
#include "qvwin/window.h"
#include "xvfb_support.h"

namespace {

constexpr int kEdit = 101, kButton = 102, kList = 103;

xvfb::Server* g_server = nullptr;

std::string Display() { return g_server ? g_server->display() : std::string(); }

std::string TempDir() {
  static std::string dir = [] {
    char t[] = "/tmp/qvscreenXXXXXX";
    return std::string(mkdtemp(t));
  }();
  return dir;
}

// A dialog with an edit field, a push button and a list that reports double clicks.
std::string Template(const std::string& title, bool visible) {
  using qvp::DialogItem;
  using qvp::NameOrOrdinal;
  qvp::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | (visible ? WS_VISIBLE : 0);
  t.x = 20;
  t.y = 20;
  t.cx = 200;
  t.cy = 120;
  t.title = title;
  t.font_size = 8;
  t.font_face = "MS Sans Serif";
  auto item = [&](WORD cls, DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, WORD id, const char* text) {
    DialogItem i;
    i.style = WS_CHILD | WS_VISIBLE | style;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.id = id;
    i.cls = NameOrOrdinal::Ordinal(cls);
    i.text = NameOrOrdinal::Name(text);
    t.items.push_back(i);
  };
  item(QV_ATOM_STATIC, SS_LEFT, 10, 8, 60, 10, 0xFFFF, "Name:");
  item(QV_ATOM_EDIT, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 70, 6, 120, 14, kEdit, "");
  item(QV_ATOM_BUTTON, WS_GROUP | BS_GROUPBOX, 5, 26, 190, 90, 0xFFFF, "Choices");
  item(QV_ATOM_LISTBOX, WS_BORDER | WS_TABSTOP | LBS_NOTIFY, 12, 38, 120, 70, kList, "");
  item(QV_ATOM_BUTTON, WS_TABSTOP | BS_PUSHBUTTON, 140, 38, 50, 14, kButton, "Press");
  auto bytes = qvp::EncodeDialogTemplate(t);
  return bytes ? *bytes : std::string();
}

std::vector<WPARAM>& Commands() {
  static std::vector<WPARAM> c;
  return c;
}

INT_PTR CALLBACK TestDlg(HWND dlg, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_INITDIALOG) {
    HWND list = GetDlgItem(dlg, kList);
    for (const char* s : {"alpha", "beta", "gamma"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    Commands().push_back(w);
    if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(dlg, LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

bool Seen(int id, int code) {
  for (WPARAM w : Commands()) {
    if (LOWORD(w) == id && HIWORD(w) == code) return true;
  }
  return false;
}

// Pumps the layer's messages until `ready` answers true (up to 10 s unless told).
template <typename F>
bool PumpUntil(F ready, int ms = 10000) {
  return xvfb::WaitFor(
      [&] {
        qvtest::PumpUntilIdle();
        return ready();
      },
      ms);
}

// A point of a control in its top-level window's client coordinates, as xdotool moves there.
POINT ClientPointOf(HWND top, HWND control, int dx = 5, int dy = 5) {
  RECT r{};
  GetWindowRect(control, &r);
  POINT p{r.left + dx, r.top + dy};
  ScreenToClient(top, &p);
  return p;
}

// Gives a keysym a key of its own, as a keyboard that has the letter does. Without one, xdotool
// borrows a spare key for each such character and hands it back at once, so a client that reads
// the new map a moment late (a loaded machine) sees the key already unmapped.
void GiveKey(xcb_keysym_t sym) {
  xcb_connection_t* c = xcb_connect(Display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, static_cast<xcb_keycode_t>(first), count), nullptr);
  ASSERT_TRUE(map);
  const int per = map->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  int spare = -1;
  for (int k = count - 1; k >= 0 && spare < 0; --k) {
    bool empty = true;
    for (int l = 0; l < per; ++l) empty = empty && syms[k * per + l] == 0;
    if (empty) spare = k;
  }
  free(map);
  ASSERT_GE(spare, 0) << "no spare key on the test display";
  std::vector<xcb_keysym_t> row(static_cast<size_t>(per), sym);
  xcb_change_keyboard_mapping(c, 1, static_cast<xcb_keycode_t>(first + spare), static_cast<uint8_t>(per), row.data());
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the change is made before we go on
  xcb_disconnect(c);
}

int Xdo(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return xvfb::Run(all, Display());
}

int ClickAt(unsigned long window, POINT p, int repeat = 1) {
  return Xdo({"mousemove", "--window", std::to_string(window), std::to_string(p.x), std::to_string(p.y), "click",
              "--repeat", std::to_string(repeat), "--delay", "80", "1"});
}

// Reads a property of an X window as 32-bit values (atoms, windows).
std::vector<uint32_t> Property32(xcb_connection_t* c, uint32_t window, const char* name) {
  auto atomCookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(xcb_intern_atom_reply(c, atomCookie, nullptr), free);
  if (!atom) return {};
  auto cookie = xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(xcb_get_property_reply(c, cookie, nullptr), free);
  if (!r || r->format != 32) return {};
  auto* v = static_cast<uint32_t*>(xcb_get_property_value(r.get()));
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
}

class ScreenTest : public ::testing::Test {
 protected:
  // The layer connects once per process and keeps that connection, so one server serves every
  // test of the process, however often they are run; it and the pictures go at exit.
  static void SetUpTestSuite() {
    if (g_server) return;
    g_server = new xvfb::Server;
    TempDir();  // made before the handler is registered, so it is still there when that runs
    std::atexit([] {
      delete g_server;
      g_server = nullptr;
      std::filesystem::remove_all(TempDir());
    });
    // Each window publishes where its controls and menu items are, as automation reads them.
    setenv("QV_AUTOMATION", "1", 1);
    // The layer connects on first use, so the display is set before anything of it runs.
    if (!Display().empty()) setenv("DISPLAY", Display().c_str(), 1);
  }
  void SetUp() override {
    if (Display().empty()) GTEST_SKIP() << "Xvfb could not start: the on-screen tests do not run";
    Commands().clear();
  }
  void TearDown() override {
    for (HWND h : tops_) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    qvtest::PumpUntilIdle();
  }
  HWND Show(const std::string& title) {
    std::string t = Template(title, true);
    HWND dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), nullptr, TestDlg, 0);
    tops_.push_back(dlg);
    return dlg;
  }
  std::vector<HWND> tops_;
};

TEST_F(ScreenTest, WindowAppearsWithTitleAndTheLayersOwnPixels) {
  HWND dlg = Show("Screen picture");
  ASSERT_TRUE(dlg);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  unsigned long xid = 0;
  ASSERT_TRUE(PumpUntil([&] { return (xid = xvfb::FindWindow(Display(), "Screen picture")) != 0; }));
  // The X window is the client area, placed where the layer puts it.
  RECT client{};
  GetClientRect(dlg, &client);
  POINT origin{0, 0};
  ClientToScreen(dlg, &origin);
  std::string geometry;
  xvfb::Run({"xdotool", "getwindowgeometry", std::to_string(xid)}, Display(), &geometry);
  EXPECT_NE(geometry.find("Position: " + std::to_string(origin.x) + "," + std::to_string(origin.y)), std::string::npos)
      << geometry;
  EXPECT_NE(geometry.find("Geometry: " + std::to_string(client.right) + "x" + std::to_string(client.bottom)),
            std::string::npos)
      << geometry;

  const std::string png = TempDir() + "/layer.png";
  ASSERT_TRUE(qvtest::SavePng(dlg, png.c_str()));
  cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
  RECT win{};
  GetWindowRect(dlg, &win);
  // Compare after the copy of what SavePng redrew has reached the screen.
  double diff = 1;
  EXPECT_TRUE(PumpUntil([&] {
    cairo_surface_t* shot = xvfb::Capture(Display(), xid, TempDir() + "/shot.png");
    if (!shot) return false;
    diff = xvfb::Difference(shot, picture, origin.x - win.left, origin.y - win.top);
    cairo_surface_destroy(shot);
    return diff < 0.01;
  })) << "share of differing pixels " << diff;
  cairo_surface_destroy(picture);
}

TEST_F(ScreenTest, ClicksKeysAndDoubleClicksReachTheControls) {
  HWND dlg = Show("Screen input");
  unsigned long xid = 0;
  ASSERT_TRUE(PumpUntil([&] { return (xid = xvfb::FindWindow(Display(), "Screen input")) != 0; }));

  // A click inside the group box reaches the button the box surrounds.
  ASSERT_EQ(ClickAt(xid, ClientPointOf(dlg, GetDlgItem(dlg, kButton))), 0);
  EXPECT_TRUE(PumpUntil([] { return Seen(kButton, BN_CLICKED); }));

  // Typing into the edit field, with text beyond ASCII and a correction by Backspace.
  ASSERT_EQ(ClickAt(xid, ClientPointOf(dlg, GetDlgItem(dlg, kEdit))), 0);
  EXPECT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(dlg, kEdit); }));
  GiveKey(0xE9);  // eacute
  ASSERT_EQ(Xdo({"type", "--delay", "30", "Caf\xC3\xA9 logsx"}), 0);
  ASSERT_EQ(Xdo({"key", "BackSpace"}), 0);
  char text[64] = "";
  EXPECT_TRUE(PumpUntil([&] {
    GetDlgItemTextA(dlg, kEdit, text, sizeof text);
    return std::string(text) == "Caf\xC3\xA9 logs";
  })) << text;

  // Two quick clicks on a list item are a double click; one click chooses it.
  HWND list = GetDlgItem(dlg, kList);
  ASSERT_EQ(ClickAt(xid, ClientPointOf(dlg, list, 10, 4 + 13), 2), 0);
  EXPECT_TRUE(PumpUntil([] { return Seen(kList, LBN_DBLCLK); }));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);

  // Tab moves the focus on, as the dialog manager does for a key of the keyboard.
  ASSERT_EQ(Xdo({"key", "Tab"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return GetFocus() != list && GetFocus() != GetDlgItem(dlg, kEdit); }));
}

TEST_F(ScreenTest, ModalDialogIsTransientForItsOwnerAndClosesOnRequest) {
  HWND owner = Show("Screen owner");
  unsigned long ownerId = 0;
  ASSERT_TRUE(PumpUntil([&] { return (ownerId = xvfb::FindWindow(Display(), "Screen owner")) != 0; }));
  std::atomic<unsigned long> modalId{0};
  std::atomic<bool> ended{false};
  std::vector<uint32_t> transient, state;
  std::thread person([&] {
    xvfb::WaitFor([&] { return (modalId = xvfb::FindWindow(Display(), "Screen modal")) != 0; }, 30000);
    if (!modalId) return;
    xcb_connection_t* c = xcb_connect(Display().c_str(), nullptr);
    transient = Property32(c, static_cast<uint32_t>(modalId.load()), "WM_TRANSIENT_FOR");
    state = Property32(c, static_cast<uint32_t>(modalId.load()), "_NET_WM_STATE");
    // The window manager's close request, as a close box sends it.
    auto atom = [&](const char* n) {
      auto r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(n)), n), nullptr);
      xcb_atom_t a = r ? r->atom : 0;
      free(r);
      return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<uint32_t>(modalId.load());
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    // Asked again while the dialog stays, as a person clicks the close box again.
    xvfb::WaitFor(
        [&] {
          xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
          xcb_flush(c);
          return ended.load();
        },
        20000);
    xcb_disconnect(c);
  });
  // A dialog nobody closes ends itself, so a failure cannot hang the run.
  qvp::SetModalTimeoutMs(30000);
  std::string t = Template("Screen modal", false);
  INT_PTR r = DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), owner, TestDlg, 0);
  ended = true;
  person.join();
  qvp::SetModalTimeoutMs(0);
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_TRUE(Seen(IDCANCEL, BN_CLICKED)) << "the dialog ended without the close request";
  ASSERT_NE(modalId.load(), 0u);
  EXPECT_EQ(transient, std::vector<uint32_t>{static_cast<uint32_t>(ownerId)});
  EXPECT_EQ(state.size(), 1u);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// Each dialog of the chain opens the next, as a modal over itself, when its button is pressed;
// the button holds the focus, so no caret blinks in the pictures.
constexpr int kChainDepth = 3;

INT_PTR CALLBACK ChainDlg(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, l);
    HWND list = GetDlgItem(dlg, kList);
    for (const char* s : {"alpha", "beta", "gamma"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SetDlgItemTextA(dlg, kEdit, "kept text");
    SetFocus(GetDlgItem(dlg, kButton));
    return FALSE;
  }
  if (msg == WM_COMMAND && LOWORD(w) == kButton && HIWORD(w) == BN_CLICKED) {
    const LPARAM depth = GetWindowLongPtrA(dlg, DWLP_USER) + 1;
    if (depth < kChainDepth) {
      std::string t = Template("Screen chain " + std::to_string(depth), false);
      DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), dlg, ChainDlg, depth);
    }
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

TEST_F(ScreenTest, WindowsLookAsBeforeOnceTheModalDialogsOverThemClose) {
  std::string t = Template("Screen chain 0", false);
  HWND first = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), nullptr, ChainDlg, 0);
  ASSERT_TRUE(first);
  tops_.push_back(first);
  ShowWindow(first, SW_SHOW);
  unsigned long firstId = 0;
  ASSERT_TRUE(PumpUntil([&] { return (firstId = xvfb::FindWindow(Display(), "Screen chain 0")) != 0; }));

  std::vector<std::string> failures;
  std::atomic<bool> done{false};
  std::thread person([&] {
    auto fail = [&](const std::string& what) { failures.push_back(what); };
    unsigned long ids[kChainDepth] = {firstId};
    cairo_surface_t* before[kChainDepth] = {};
    // Space presses the focused button: each dialog opens the next over itself.
    for (int i = 0; i < kChainDepth; ++i) {
      if (i > 0 && !xvfb::WaitFor([&] { return (ids[i] = xvfb::FindWindow(Display(), "Screen chain " + std::to_string(i))) != 0; },
                                  20000)) {
        fail("dialog " + std::to_string(i) + " did not open");
        break;
      }
      before[i] = xvfb::SteadyCapture(Display(), ids[i], TempDir() + "/before" + std::to_string(i) + ".png");
      if (!before[i]) fail("no picture of dialog " + std::to_string(i));
      if (i + 1 < kChainDepth) Xdo({"key", "space"});
    }
    // Escape closes the top one; the one under it looks as it did before.
    for (int i = kChainDepth - 1; i > 0; --i) {
      if (!ids[i]) continue;
      Xdo({"key", "Escape"});
      if (!xvfb::WaitFor([&] { return xvfb::FindWindow(Display(), "Screen chain " + std::to_string(i)) == 0; }, 20000))
        fail("dialog " + std::to_string(i) + " did not close");
      if (!before[i - 1]) continue;
      double diff = xvfb::WaitForLikeness(Display(), ids[i - 1], before[i - 1],
                                          TempDir() + "/after" + std::to_string(i - 1) + ".png", 0);
      if (diff != 0)
        fail("dialog " + std::to_string(i - 1) + " differs from before in " + std::to_string(diff * 100) +
             "% of its pixels");
    }
    for (cairo_surface_t* s : before) {
      if (s) cairo_surface_destroy(s);
    }
    done = true;
  });
  qvp::SetModalTimeoutMs(60000);
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 120000));
  person.join();
  qvp::SetModalTimeoutMs(0);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

LRESULT CALLBACK SizableProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETMINMAXINFO) {
    auto* info = reinterpret_cast<MINMAXINFO*>(l);
    info->ptMinTrackSize = {300, 200};
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// WM_NORMAL_HINTS: flags, x, y, width, height, then the minimum and maximum size.
std::vector<uint32_t> SizeHints(unsigned long window) {
  xcb_connection_t* c = xcb_connect(Display().c_str(), nullptr);
  std::vector<uint32_t> hints = Property32(c, static_cast<uint32_t>(window), "WM_NORMAL_HINTS");
  xcb_disconnect(c);
  hints.resize(9);
  return hints;
}

TEST_F(ScreenTest, WindowManagerLearnsTheSizesAWindowAllows) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = SizableProc;
  wc.lpszClassName = "QvScreenSizable";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND sizable = CreateWindowExA(0, "QvScreenSizable", "Screen sizable", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 500,
                                 400, nullptr, nullptr, nullptr, nullptr);
  tops_.push_back(sizable);
  HWND fixed = Show("Screen fixed");
  unsigned long sizableId = 0, fixedId = 0;
  ASSERT_TRUE(PumpUntil([&] {
    sizableId = xvfb::FindWindow(Display(), "Screen sizable");
    fixedId = xvfb::FindWindow(Display(), "Screen fixed");
    return sizableId && fixedId;
  }));
  // The minimum the window answers is a window size; the screen's window is its client area.
  RECT wr{}, cr{};
  GetWindowRect(sizable, &wr);
  GetClientRect(sizable, &cr);
  std::vector<uint32_t> hints = SizeHints(sizableId);
  EXPECT_EQ(hints[5], static_cast<uint32_t>(300 - ((wr.right - wr.left) - cr.right)));
  EXPECT_EQ(hints[6], static_cast<uint32_t>(200 - ((wr.bottom - wr.top) - cr.bottom)));
  EXPECT_FALSE(hints[0] & 32) << "a sizable window has no maximum";
  // A dialog with a fixed frame keeps its size.
  GetClientRect(fixed, &cr);
  hints = SizeHints(fixedId);
  EXPECT_TRUE(hints[0] & 32);
  EXPECT_EQ(hints[5], static_cast<uint32_t>(cr.right));
  EXPECT_EQ(hints[7], static_cast<uint32_t>(cr.right));
  EXPECT_EQ(hints[6], static_cast<uint32_t>(cr.bottom));
  EXPECT_EQ(hints[8], static_cast<uint32_t>(cr.bottom));
  DestroyWindow(sizable);
  UnregisterClassA("QvScreenSizable", nullptr);
}

TEST_F(ScreenTest, MessageBoxIsAnsweredOnScreen) {
  std::thread person([&] {
    unsigned long box = 0;
    xvfb::WaitFor([&] { return (box = xvfb::FindWindow(Display(), "Question")) != 0; }, 30000);
    // The default button is Yes: Tab moves to No, Return presses it.
    Xdo({"key", "--delay", "50", "Tab", "Return"});
  });
  qvp::SetModalTimeoutMs(30000);
  int answer = MessageBoxA(nullptr, "Delete the old reports?", "Question", MB_YESNO | MB_ICONQUESTION);
  person.join();
  qvp::SetModalTimeoutMs(0);
  EXPECT_EQ(answer, IDNO);
}

// Reads a text property of an X window.
std::string PropertyText(uint32_t window, const char* name) {
  xcb_connection_t* c = xcb_connect(Display().c_str(), nullptr);
  auto atomCookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(xcb_intern_atom_reply(c, atomCookie, nullptr), free);
  std::string text;
  if (atom) {
    auto cookie = xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(xcb_get_property_reply(c, cookie, nullptr), free);
    if (r) text.assign(static_cast<const char*>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
  }
  xcb_disconnect(c);
  return text;
}

// The centre of the automation view's "menu <n>" item, in the X window's coordinates.
bool MenuItemCentre(unsigned long window, int n, POINT* at) {
  std::istringstream lines(PropertyText(static_cast<uint32_t>(window), "_QV_CONTROLS"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string head;
    int index = -1, x = 0, y = 0, w = 0, h = 0;
    if (f >> head >> index >> x >> y >> w >> h && head == "menu" && index == n) {
      *at = {x + w / 2, y + h / 2};
      return true;
    }
  }
  return false;
}

std::mutex g_menuMu;
std::vector<UINT> g_menuCommands;
std::atomic<bool> g_deactivated{false};

LRESULT CALLBACK MenuOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) {
    std::lock_guard lock(g_menuMu);
    g_menuCommands.push_back(LOWORD(w));
  }
  if (m == WM_ACTIVATE && LOWORD(w) == WA_INACTIVE) g_deactivated = true;
  return DefWindowProcA(h, m, w, l);
}

// The popup menu shown now, if any; other threads may ask the layer.
HWND OpenPopup() {
  HWND p = FindWindowA("#32768", nullptr);
  return p && IsWindowVisible(p) ? p : nullptr;
}

// Top-level windows the X server shows now. The layer marks a window shown before it maps it on
// the server; a person acts on what the screen shows, so the steps wait for the server too.
int ViewableTopLevels() {
  xcb_connection_t* c = xcb_connect(Display().c_str(), nullptr);
  int n = 0;
  if (xcb_connection_has_error(c) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
      const xcb_window_t* kids = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) ++n;
        free(a);
      }
      free(tree);
    }
  }
  xcb_disconnect(c);
  return n;
}

TEST_F(ScreenTest, MenuBarAndPopupMenusArePeopleUsable) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = MenuOwnerProc;
  wc.lpszClassName = "QvScreenMenus";
  ASSERT_TRUE(RegisterClassA(&wc));
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), view = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 201, "&Open");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING | MF_GRAYED, 202, "&Close");
  AppendMenuA(view, MF_STRING, 301, "&Large");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
  HWND owner = CreateWindowExA(0, "QvScreenMenus", "Screen menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 320, 200,
                               nullptr, bar, nullptr, nullptr);
  tops_.push_back(owner);
  g_menuCommands.clear();
  unsigned long xid = 0;
  POINT fileAt{}, viewAt{};
  ASSERT_TRUE(PumpUntil([&] {
    xid = xvfb::FindWindow(Display(), "Screen menus");
    return xid && MenuItemCentre(xid, 0, &fileAt) && MenuItemCentre(xid, 1, &viewAt);
  }));
  // The X window shows the bar above the client area.
  POINT client{0, 0};
  ClientToScreen(owner, &client);
  std::string geometry;
  xvfb::Run({"xdotool", "getwindowgeometry", std::to_string(xid)}, Display(), &geometry);
  EXPECT_NE(geometry.find("Position: " + std::to_string(client.x) + "," + std::to_string(client.y - 19)),
            std::string::npos)
      << geometry;
  EXPECT_LT(fileAt.x, viewAt.x);

  std::atomic<bool> done{false};
  std::vector<std::string> failures;
  std::thread person([&] {
    auto step = [&](bool ok, const char* what) {
      if (!ok) failures.push_back(what);
      return ok;
    };
    const int shown = ViewableTopLevels();
    auto opened = [&](HWND* p) {
      return xvfb::WaitFor([&] { return (*p = OpenPopup()) != nullptr && ViewableTopLevels() > shown; });
    };
    auto closed = [&] { return xvfb::WaitFor([&] { return OpenPopup() == nullptr && ViewableTopLevels() <= shown; }); };
    HWND popup = nullptr;
    // A click on an item of the bar, then on the first item of its menu.
    if (step(ClickAt(xid, fileAt) == 0 && opened(&popup), "File did not open")) {
      RECT r{};
      GetWindowRect(popup, &r);
      Xdo({"mousemove", std::to_string(r.left + 20), std::to_string(r.top + 10), "click", "1"});
      step(closed(), "the chosen menu stayed open");
    }
    // Escape, and a press beside the menu, dismiss it without a command.
    if (step(ClickAt(xid, fileAt) == 0 && opened(&popup), "File did not open again")) {
      Xdo({"key", "Escape"});
      step(closed(), "Escape left the menu open");
    }
    if (step(ClickAt(xid, fileAt) == 0 && opened(&popup), "File did not open a third time")) {
      Xdo({"mousemove", "5", "5", "click", "1"});
      step(closed(), "a press beside the menu left it open");
    }
    // Right moves to the bar's next menu; Down and Return take its first item.
    if (step(ClickAt(xid, fileAt) == 0 && opened(&popup), "File did not open a fourth time")) {
      HWND first = popup;
      Xdo({"key", "Right"});
      step(xvfb::WaitFor([&] { return (popup = OpenPopup()) != nullptr && popup != first; }), "Right did not open View");
      Xdo({"key", "--delay", "50", "Down", "Return"});
      step(closed(), "Return left View open");
    }
    // Alt with the underlined letter, then the item's letter.
    Xdo({"key", "alt+f"});
    if (step(opened(&popup), "Alt+F did not open File")) {
      Xdo({"key", "o"});
      step(closed(), "the letter O did not choose Open");
    }
    done = true;
  });
  // The person's steps run while this thread sits in the menus' own loops.
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 120000));
  person.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  std::lock_guard lock(g_menuMu);
  EXPECT_EQ(g_menuCommands, (std::vector<UINT>{201, 301, 201}));
  DestroyWindow(owner);
  UnregisterClassA("QvScreenMenus", nullptr);
}

TEST_F(ScreenTest, FocusTakenByAnotherProgramDeactivatesTheWindow) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = MenuOwnerProc;
  wc.lpszClassName = "QvScreenFocus";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND own = CreateWindowExA(0, "QvScreenFocus", "Screen focus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80, 200, 120,
                             nullptr, nullptr, nullptr, nullptr);
  tops_.push_back(own);
  unsigned long xid = 0;
  ASSERT_TRUE(PumpUntil([&] { return (xid = xvfb::FindWindow(Display(), "Screen focus")) != 0 && GetActiveWindow() == own; }));
  g_deactivated = false;

  // Another program's window takes the keyboard focus.
  xcb_connection_t* c = xcb_connect(Display().c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t other = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, other, screen->root, 400, 300, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  xcb_map_window(c, other);
  xcb_flush(c);
  EXPECT_TRUE(PumpUntil([&] {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, other, XCB_CURRENT_TIME);
    xcb_flush(c);
    return GetActiveWindow() == nullptr;
  }));
  EXPECT_TRUE(g_deactivated.load());
  xcb_disconnect(c);

  // A click brings it back.
  ASSERT_EQ(ClickAt(xid, POINT{20, 20}), 0);
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == own; }));
  DestroyWindow(own);
  UnregisterClassA("QvScreenFocus", nullptr);
}

TEST_F(ScreenTest, ComboListDropsAsItsOwnWindowPastTheDialogsEdge) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = MenuOwnerProc;
  wc.lpszClassName = "QvScreenCombo";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND own = CreateWindowExA(0, "QvScreenCombo", "Screen combo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 220, 90,
                             nullptr, nullptr, nullptr, nullptr);
  tops_.push_back(own);
  HWND combo = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 150, 22, own,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_TRUE(combo);
  for (const char* s : {"daily", "weekly", "monthly", "quarterly", "yearly"})
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  unsigned long xid = 0;
  ASSERT_TRUE(PumpUntil([&] { return (xid = xvfb::FindWindow(Display(), "Screen combo")) != 0; }));
  RECT field{};
  GetWindowRect(combo, &field);
  POINT arrow{field.right - 6, field.top + 6};
  ScreenToClient(own, &arrow);

  // The list opens below the field, longer than the window is high.
  ASSERT_EQ(ClickAt(xid, arrow), 0);
  HWND list = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (list = FindWindowA("ComboLBox", nullptr)) && IsWindowVisible(list); }));
  RECT lr{}, client{};
  GetWindowRect(list, &lr);
  GetClientRect(own, &client);
  POINT bottom{0, client.bottom};
  ClientToScreen(own, &bottom);
  EXPECT_GT(lr.bottom, bottom.y) << "the list reaches past the window's edge";
  EXPECT_GE(lr.top, field.top);
  const int item = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0));

  // A click on the fourth item chooses it and closes the list.
  Xdo({"mousemove", std::to_string(lr.left + 10), std::to_string(lr.top + 1 + 3 * item + item / 2), "click", "1"});
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(list) && SendMessageA(combo, CB_GETCURSEL, 0, 0) == 3; }));
  EXPECT_FALSE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));

  // A press beside the open list closes it and keeps the choice.
  ASSERT_EQ(ClickAt(xid, arrow), 0);
  ASSERT_TRUE(PumpUntil([&] { return (list = FindWindowA("ComboLBox", nullptr)) && IsWindowVisible(list); }));
  Xdo({"mousemove", "5", "5", "click", "1"});
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(list); }));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 3);
  DestroyWindow(own);
  UnregisterClassA("QvScreenCombo", nullptr);
}

// A tab control made before the controls of its page lies above them, as in a dialog template;
// it answers WM_NCHITTEST with HTTRANSPARENT over its display area, so a person's clicks there
// reach the list and the check box below it.
std::vector<std::pair<UINT_PTR, UINT>>& Notes() {
  static std::vector<std::pair<UINT_PTR, UINT>> n;
  return n;
}

bool Noted(UINT_PTR id, UINT code) {
  for (const auto& [from, c] : Notes()) {
    if (from == id && c == code) return true;
  }
  return false;
}

LRESULT CALLBACK PageOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(l);
    Notes().emplace_back(hdr->idFrom, hdr->code);
    return 0;
  }
  if (m == WM_COMMAND) Commands().push_back(w);
  return DefWindowProcA(h, m, w, l);
}

// A pixel of a capture, as 0xRRGGBB.
uint32_t PixelAt(cairo_surface_t* s, POINT p) {
  cairo_surface_flush(s);
  auto* row = cairo_image_surface_get_data(s) + p.y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const uint32_t*>(row)[p.x] & 0xFFFFFF;
}

TEST_F(ScreenTest, ClicksPassThroughATabControlsDisplayArea) {
  constexpr int kTab = 20, kView = 21, kCheck = 22;
  WNDCLASSA wc{};
  wc.lpfnWndProc = PageOwnerProc;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = "QvScreenPages";
  ASSERT_TRUE(RegisterClassA(&wc));
  Notes().clear();
  HWND own = CreateWindowExA(0, "QvScreenPages", "Screen pages", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80, 360, 260,
                             nullptr, nullptr, nullptr, nullptr);
  tops_.push_back(own);
  auto child = [&](const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy, int id) {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, own,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  HWND tab = child(WC_TABCONTROLA, "", 0, 4, 4, 330, 210, kTab);
  HWND view = child(WC_LISTVIEWA, "", WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 14, 36, 300, 110, kView);
  HWND check = child("Button", "Keep", BS_AUTOCHECKBOX, 14, 160, 120, 20, kCheck);
  ASSERT_TRUE(tab && view && check);
  for (const char* t : {"General", "Files"}) {
    TCITEMA ti{};
    ti.mask = TCIF_TEXT;
    ti.pszText = const_cast<char*>(t);
    TabCtrl_InsertItem(tab, TabCtrl_GetItemCount(tab), &ti);
  }
  LVCOLUMNA col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 200;
  col.pszText = const_cast<char*>("Profile");
  ListView_InsertColumn(view, 0, &col);
  for (const char* t : {"first site", "second site"}) {
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.iItem = ListView_GetItemCount(view);
    it.pszText = const_cast<char*>(t);
    ListView_InsertItem(view, &it);
  }
  unsigned long xid = 0;
  ASSERT_TRUE(PumpUntil([&] { return (xid = xvfb::FindWindow(Display(), "Screen pages")) != 0; }));
  auto shot = [&] { return xvfb::Capture(Display(), xid, TempDir() + "/pages.png"); };
  auto changedFrom = [&](cairo_surface_t* before) {
    return PumpUntil([&] {
      cairo_surface_t* s = shot();
      if (!s) return false;
      const double d = xvfb::Difference(s, before, 0, 0, 8);
      cairo_surface_destroy(s);
      return d > 0;
    });
  };

  // A click on the second row selects it, and the screen shows it highlighted.
  RECT row{};
  ListView_GetItemRect(view, 1, &row, LVIR_LABEL);
  POINT rowAt = ClientPointOf(own, view, 0, 0);
  rowAt.x += row.left + 20;
  rowAt.y += row.top + (row.bottom - row.top) / 2;
  ASSERT_EQ(ClickAt(xid, rowAt), 0);
  EXPECT_TRUE(PumpUntil([&] { return ListView_GetItemState(view, 1, LVIS_SELECTED) != 0; }));
  EXPECT_TRUE(Noted(kView, NM_CLICK));
  uint32_t seen = 0;
  EXPECT_TRUE(PumpUntil([&] {
    cairo_surface_t* s = shot();
    if (!s) return false;
    seen = PixelAt(s, POINT{rowAt.x + 40, rowAt.y});
    cairo_surface_destroy(s);
    const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
    return seen == ((uint32_t{GetRValue(hl)} << 16 | uint32_t{GetGValue(hl)} << 8 | GetBValue(hl)));
  })) << std::hex << seen;

  // A double click acts on the row, a right click asks for its menu, a title click sorts.
  ASSERT_EQ(ClickAt(xid, rowAt, 2), 0);
  EXPECT_TRUE(PumpUntil([] { return Noted(kView, NM_DBLCLK) && Noted(kView, LVN_ITEMACTIVATE); }));
  ASSERT_EQ(Xdo({"mousemove", "--window", std::to_string(xid), std::to_string(rowAt.x), std::to_string(rowAt.y),
                 "click", "3"}),
            0);
  EXPECT_TRUE(PumpUntil([] { return Noted(kView, NM_RCLICK); }));
  ASSERT_EQ(ClickAt(xid, ClientPointOf(own, view, 30, 8)), 0);
  EXPECT_TRUE(PumpUntil([] { return Noted(kView, LVN_COLUMNCLICK); }));

  // A click on the check box inside the page toggles it, on screen too.
  cairo_surface_t* before = shot();
  ASSERT_TRUE(before);
  ASSERT_EQ(ClickAt(xid, ClientPointOf(own, check, 6, 10)), 0);
  EXPECT_TRUE(PumpUntil([&] { return SendMessageA(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
  EXPECT_TRUE(Seen(kCheck, BN_CLICKED));
  EXPECT_TRUE(changedFrom(before));
  cairo_surface_destroy(before);

  // A click on the second tab chooses it; its own area stays the tab control's.
  before = shot();
  ASSERT_TRUE(before);
  RECT tr{};
  TabCtrl_GetItemRect(tab, 1, &tr);
  POINT tabAt = ClientPointOf(own, tab, 0, 0);
  tabAt.x += (tr.left + tr.right) / 2;
  tabAt.y += (tr.top + tr.bottom) / 2;
  ASSERT_EQ(ClickAt(xid, tabAt), 0);
  EXPECT_TRUE(PumpUntil([&] { return TabCtrl_GetCurSel(tab) == 1; }));
  EXPECT_TRUE(Noted(kTab, TCN_SELCHANGE));
  EXPECT_TRUE(changedFrom(before));
  cairo_surface_destroy(before);
  DestroyWindow(own);
  UnregisterClassA("QvScreenPages", nullptr);
}

// What another X program (xclip) reads from a selection ("clipboard" or "primary"); "" when none.
std::string SelectionText(const char* selection) {
  std::string out;
  if (xvfb::Run({"xclip", "-o", "-selection", selection}, Display(), &out) != 0) return "";
  return out;
}

// Another X program (xclip) takes a selection holding `text`; true once it answers with it.
bool OfferSelection(const char* selection, const std::string& text) {
  const std::string file = TempDir() + "/offer.txt";
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return false;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  // xclip stays behind to serve the selection; its output goes nowhere so nothing waits for it.
  const std::string cmd = std::string("xclip -i -selection ") + selection + " " + file + " >/dev/null";
  if (xvfb::Run({"sh", "-c", cmd}, Display()) != 0) return false;
  return xvfb::WaitFor([&] { return SelectionText(selection) == text; });
}

std::string FieldText(HWND h) {
  char text[256] = "";
  GetWindowTextA(h, text, sizeof text);
  return text;
}

// A dialog with a one-line field and a multi-line one, for text between programs.
struct ClipboardFields {
  void Open(HWND shown) {
    ASSERT_TRUE(shown);
    dlg = shown;
    line = GetDlgItem(dlg, kEdit);
    RECT button{};
    GetWindowRect(GetDlgItem(dlg, kButton), &button);
    POINT at{button.left, button.bottom + 6};
    ScreenToClient(dlg, &at);
    lines = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE, at.x, at.y,
                             90, 60, dlg, nullptr, nullptr, nullptr);
    ASSERT_TRUE(lines);
    SendMessageA(lines, WM_SETFONT, SendMessageA(dlg, WM_GETFONT, 0, 0), TRUE);
    ASSERT_TRUE(PumpUntil([&] { return (xid = xvfb::FindWindow(Display(), "Screen clipboard")) != 0; }));
  }
  cairo_surface_t* Shot() { return xvfb::SteadyCapture(Display(), xid, TempDir() + "/clip.png"); }
  // True once the screen differs from `before` and shows what the layer drew.
  bool ScreenShowsChange(cairo_surface_t* before) {
    const std::string png = TempDir() + "/cliplayer.png";
    return PumpUntil([&] {
      cairo_surface_t* s = xvfb::Capture(Display(), xid, TempDir() + "/clip.png");
      if (!s) return false;
      bool changed = xvfb::Difference(s, before, 0, 0) > 0;
      bool same = false;
      if (changed && qvtest::SavePng(dlg, png.c_str())) {
        cairo_surface_t* layer = cairo_image_surface_create_from_png(png.c_str());
        RECT win{};
        GetWindowRect(dlg, &win);
        POINT origin{0, 0};
        ClientToScreen(dlg, &origin);
        same = cairo_surface_status(layer) == CAIRO_STATUS_SUCCESS &&
               xvfb::Difference(s, layer, origin.x - win.left, origin.y - win.top) < 0.01;
        cairo_surface_destroy(layer);
      }
      cairo_surface_destroy(s);
      return same;
    });
  }
  void Focus(HWND field) {
    ASSERT_EQ(ClickAt(xid, ClientPointOf(dlg, field)), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == field; }));
  }
  HWND dlg = nullptr, line = nullptr, lines = nullptr;
  unsigned long xid = 0;
};

TEST_F(ScreenTest, TextMovesBetweenEditFieldsAndOtherProgramsThroughTheClipboard) {
  if (xvfb::OnPath("xclip").empty()) GTEST_SKIP() << "xclip is not installed: the clipboard tests do not run";
  ClipboardFields f;
  ASSERT_NO_FATAL_FAILURE(f.Open(Show("Screen clipboard")));
  // Another program's text, with its LF line end, pasted by Ctrl+V: CR LF inside the field.
  ASSERT_TRUE(OfferSelection("clipboard", "one\ntwo"));
  f.Focus(f.lines);
  cairo_surface_t* before = f.Shot();
  ASSERT_TRUE(before);
  ASSERT_EQ(Xdo({"key", "ctrl+v"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return FieldText(f.lines) == "one\r\ntwo"; })) << FieldText(f.lines);
  EXPECT_TRUE(f.ScreenShowsChange(before));
  cairo_surface_destroy(before);

  // Shift+Left selects back over the line end as one step; Ctrl+C gives other programs LF.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Xdo({"key", "shift+Left"}), 0);
  ASSERT_EQ(Xdo({"key", "ctrl+c"}), 0);
  EXPECT_TRUE(PumpUntil([] { return SelectionText("clipboard") == "e\ntwo"; })) << SelectionText("clipboard");

  // Shift+Insert pastes into a one-line field up to the line end.
  ASSERT_TRUE(OfferSelection("clipboard", "pasted\nrest"));
  f.Focus(f.line);
  ASSERT_EQ(Xdo({"key", "shift+Insert"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return FieldText(f.line) == "pasted"; })) << FieldText(f.line);

  // Ctrl+X takes the selection out of the field and onto the clipboard; Ctrl+Insert copies.
  ASSERT_EQ(Xdo({"key", "Home", "shift+End", "ctrl+x"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return FieldText(f.line).empty() && SelectionText("clipboard") == "pasted"; }))
      << FieldText(f.line) << "|" << SelectionText("clipboard");
  ASSERT_TRUE(OfferSelection("clipboard", "elsewhere"));
  ASSERT_EQ(Xdo({"type", "--delay", "30", "kept"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return FieldText(f.line) == "kept"; }));
  ASSERT_EQ(Xdo({"key", "shift+Home", "ctrl+Insert"}), 0);
  EXPECT_TRUE(PumpUntil([] { return SelectionText("clipboard") == "kept"; })) << SelectionText("clipboard");
}

TEST_F(ScreenTest, SelectingOwnsPrimaryAndTheMiddleButtonPastesItAtThePointer) {
  if (xvfb::OnPath("xclip").empty()) GTEST_SKIP() << "xclip is not installed: the clipboard tests do not run";
  ClipboardFields f;
  ASSERT_NO_FATAL_FAILURE(f.Open(Show("Screen clipboard")));
  f.Focus(f.line);
  ASSERT_EQ(Xdo({"type", "--delay", "30", "ab"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return FieldText(f.line) == "ab"; }));

  // Another program's PRIMARY goes in where the middle button is pressed: before the text.
  ASSERT_TRUE(OfferSelection("primary", "mid"));
  cairo_surface_t* before = f.Shot();
  ASSERT_TRUE(before);
  POINT start = ClientPointOf(f.dlg, f.line, 2, 6);
  ASSERT_EQ(Xdo({"mousemove", "--window", std::to_string(f.xid), std::to_string(start.x), std::to_string(start.y),
                 "click", "2"}),
            0);
  EXPECT_TRUE(PumpUntil([&] { return FieldText(f.line) == "midab"; })) << FieldText(f.line);
  EXPECT_TRUE(f.ScreenShowsChange(before));
  cairo_surface_destroy(before);

  // Shift+arrows select, and the selection is PRIMARY for other programs.
  ASSERT_EQ(Xdo({"key", "End", "shift+Left", "shift+Left"}), 0);
  EXPECT_TRUE(PumpUntil([] { return SelectionText("primary") == "ab"; })) << SelectionText("primary");

  // So is text dragged over with the mouse.
  RECT r{};
  GetWindowRect(f.line, &r);
  POINT end = ClientPointOf(f.dlg, f.line, r.right - r.left - 4, 6);
  ASSERT_EQ(Xdo({"mousemove", "--window", std::to_string(f.xid), std::to_string(start.x), std::to_string(start.y),
                 "mousedown", "1", "mousemove", "--window", std::to_string(f.xid), std::to_string(end.x),
                 std::to_string(end.y), "mouseup", "1"}),
            0);
  EXPECT_TRUE(PumpUntil([] { return SelectionText("primary") == "midab"; })) << SelectionText("primary");
  // The clipboard is not PRIMARY: it still holds what it held.
  EXPECT_NE(SelectionText("clipboard"), "midab");
}

}  // namespace
