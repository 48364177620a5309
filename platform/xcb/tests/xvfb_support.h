// A private X server for tests: Xvfb on a display number it picks itself (-displayfd), and the
// outside tools that act as a person at that display (xdotool) or photograph it (import).
// When Xvfb cannot start, tests skip.
#pragma once

#include <cairo.h>
#include <xcb/xcb.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xvfb {

// Runs a program (looked up on PATH) with `display` as DISPLAY; its exit code (-1 when it did
// not start) and, when asked, what it printed.
inline int Run(const std::vector<std::string>& args, const std::string& display, std::string* out = nullptr) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v(*e);
    if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("LC_ALL=", 0) != 0) env.push_back(v);
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("LC_ALL=C.UTF-8");  // xdotool types text beyond ASCII only in a UTF-8 locale
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The full path of a program on PATH, or "".
inline std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

class Server {
 public:
  // Starts Xvfb with one 24-bit screen; display() is empty when it could not start.
  Server(int width = 1024, int height = 768) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = OnPath("Xvfb");
    if (path.empty()) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    // The server ends with the test process (even one killed by a time-out) and keeps none of
    // its output streams, so nothing waits on it.
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      close(fds[0]);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// Polls `ready` every 20 ms for up to `ms`; what it last answered.
template <typename F>
bool WaitFor(F ready, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The X window whose title is exactly `title` (0 when none is shown).
inline unsigned long FindWindow(const std::string& display, const std::string& title) {
  std::string out;
  if (Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, display, &out) != 0) return 0;
  return std::strtoul(out.c_str(), nullptr, 10);
}

// One line of a window's automation view (QV_AUTOMATION=1): a control, or an item ("item") of
// the control before it, with its place in the window's client area.
struct Control {
  std::string id;  // the control id, or "item"
  std::string cls;
  int x = 0, y = 0, w = 0, h = 0;
  std::string state;
  std::string text;
};

// The controls a program publishes for one of its windows.
inline std::vector<Control> Controls(const std::string& display, unsigned long window) {
  std::vector<Control> out;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const char name[] = "_QV_CONTROLS";
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
  if (atom && atom->atom) {
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<uint32_t>(window), atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    if (r) {
      std::istringstream in(std::string(static_cast<char*>(xcb_get_property_value(r)),
                                        static_cast<size_t>(xcb_get_property_value_length(r))));
      for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        Control ctl;
        f >> ctl.id >> ctl.cls >> ctl.x >> ctl.y >> ctl.w >> ctl.h >> ctl.state;
        std::getline(f, ctl.text);
        if (!ctl.text.empty() && ctl.text[0] == ' ') ctl.text.erase(0, 1);
        out.push_back(ctl);
      }
      free(r);
    }
  }
  free(atom);
  xcb_disconnect(c);
  return out;
}

// A picture of an X window as the screen shows it, through ImageMagick's import.
inline cairo_surface_t* Capture(const std::string& display, unsigned long window, const std::string& path) {
  if (Run({"import", "-window", std::to_string(window), "png24:" + path}, display) != 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// Share of pixels of `shot` that differ by more than `tolerance` in some channel from the area
// of `picture` at (dx, dy); 1 when the sizes do not fit.
inline double Difference(cairo_surface_t* shot, cairo_surface_t* picture, int dx, int dy, int tolerance = 8) {
  cairo_surface_flush(shot);
  cairo_surface_flush(picture);
  int w = cairo_image_surface_get_width(shot), h = cairo_image_surface_get_height(shot);
  if (dx + w > cairo_image_surface_get_width(picture) || dy + h > cairo_image_surface_get_height(picture)) return 1;
  auto* a = cairo_image_surface_get_data(shot);
  auto* b = cairo_image_surface_get_data(picture);
  int sa = cairo_image_surface_get_stride(shot), sb = cairo_image_surface_get_stride(picture);
  long differ = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto pa = reinterpret_cast<const uint32_t*>(a + y * sa)[x];
      auto pb = reinterpret_cast<const uint32_t*>(b + (y + dy) * sb)[x + dx];
      for (int shift = 0; shift < 24; shift += 8) {
        int ca = static_cast<int>((pa >> shift) & 0xFF), cb = static_cast<int>((pb >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) {
          ++differ;
          break;
        }
      }
    }
  }
  return static_cast<double>(differ) / (static_cast<double>(w) * h);
}

// A picture of a window once two in a row agree, so what the program drew has reached the
// screen; nullptr when none could be taken.
inline cairo_surface_t* SteadyCapture(const std::string& display, unsigned long window, const std::string& path) {
  cairo_surface_t* last = nullptr;
  WaitFor([&] {
    cairo_surface_t* shot = Capture(display, window, path);
    if (!shot) return false;
    bool same = last && Difference(shot, last, 0, 0, 0) == 0;
    if (last) cairo_surface_destroy(last);
    last = shot;
    return same;
  });
  return last;
}

// Waits until at most `share` of the window's pixels differ from `picture`; the share at the end.
inline double WaitForLikeness(const std::string& display, unsigned long window, cairo_surface_t* picture,
                              const std::string& path, double share, int ms = 20000) {
  double diff = 1;
  WaitFor(
      [&] {
        cairo_surface_t* shot = Capture(display, window, path);
        if (!shot) return false;
        diff = Difference(shot, picture, 0, 0);
        cairo_surface_destroy(shot);
        return diff <= share;
      },
      ms);
  return diff;
}

// A small reparenting window manager for one display: each managed window gets a frame with a
// title strip of kTitle pixels above it, placed as ICCCM's window gravity says (north-west: the
// frame's corner at the asked position; static: the window itself there), and learns its place
// on the screen from a synthetic ConfigureNotify, as a real window manager tells it. Focus
// requests (_NET_ACTIVE_WINDOW) are granted.
class WindowManager {
 public:
  static constexpr int kTitle = 20;
  explicit WindowManager(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask))) return;
    xcb_window_t check = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, check, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    for (xcb_window_t w : {root_, check})
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1, &check);
    active_ = Atom("_NET_ACTIVE_WINDOW");
    hints_ = XCB_ATOM_WM_NORMAL_HINTS;
    xcb_flush(c_);
    running_ = true;
    thread_ = std::thread([this] { Loop(); });
  }
  ~WindowManager() {
    if (running_) {
      running_ = false;
      shutdown(xcb_get_file_descriptor(c_), SHUT_RDWR);  // wakes the event loop
      thread_.join();
    }
    if (c_) xcb_disconnect(c_);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return running_; }

 private:
  struct Client {
    xcb_window_t frame = 0;
    int x = 0, y = 0, width = 1, height = 1;  // the client window on the screen
  };

  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
  }
  // Whether the window asks for static gravity (its own position is the asked one).
  bool Static(xcb_window_t w) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, hints_, XCB_ATOM_ANY, 0, 18), nullptr);
    bool stat = false;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 72) {
      auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
      stat = (v[0] & 512) && v[17] == XCB_GRAVITY_STATIC;
    }
    free(r);
    return stat;
  }
  // Places the frame for a window asked at (x, y) and tells the window where it is.
  void Place(xcb_window_t w, Client& k, int x, int y, int width, int height) {
    const bool stat = Static(w);
    k.x = x;
    k.y = stat ? y : y + kTitle;
    k.width = width;
    k.height = height;
    const uint32_t frame[] = {static_cast<uint32_t>(k.x), static_cast<uint32_t>(k.y - kTitle),
                              static_cast<uint32_t>(width), static_cast<uint32_t>(height + kTitle)};
    xcb_configure_window(c_, k.frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                          XCB_CONFIG_WINDOW_HEIGHT, frame);
    const uint32_t size[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_configure_notify_event_t ev{};
    ev.response_type = XCB_CONFIGURE_NOTIFY;
    ev.event = w;
    ev.window = w;
    ev.x = static_cast<int16_t>(k.x);
    ev.y = static_cast<int16_t>(k.y);
    ev.width = static_cast<uint16_t>(width);
    ev.height = static_cast<uint16_t>(height);
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&ev));
  }
  void Loop() {
    while (running_) {
      xcb_generic_event_t* e = xcb_wait_for_event(c_);
      if (!e) break;
      switch (e->response_type & 0x7F) {
        case XCB_MAP_REQUEST: {
          xcb_window_t w = reinterpret_cast<xcb_map_request_event_t*>(e)->window;
          Client& k = clients_[w];
          if (!k.frame) {
            auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
            k.frame = xcb_generate_id(c_);
            // The window's own requests to move or resize come here, not to the server.
            const uint32_t values[] = {0x404040,
                                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, k.frame, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
            xcb_reparent_window(c_, w, k.frame, 0, kTitle);
            if (g) Place(w, k, g->x, g->y, g->width, g->height);
            free(g);
          }
          xcb_map_window(c_, w);
          xcb_map_window(c_, k.frame);
          xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
          break;
        }
        case XCB_CONFIGURE_REQUEST: {
          auto* r = reinterpret_cast<xcb_configure_request_event_t*>(e);
          auto it = clients_.find(r->window);
          if (it == clients_.end()) {
            const uint32_t v[] = {static_cast<uint32_t>(r->x), static_cast<uint32_t>(r->y), r->width, r->height};
            xcb_configure_window(c_, r->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                                    XCB_CONFIG_WINDOW_HEIGHT, v);
            break;
          }
          Client& k = it->second;
          const bool stat = Static(r->window);
          int x = (r->value_mask & XCB_CONFIG_WINDOW_X) ? r->x : k.x;
          int y = (r->value_mask & XCB_CONFIG_WINDOW_Y) ? r->y : (stat ? k.y : k.y - kTitle);
          int w = (r->value_mask & XCB_CONFIG_WINDOW_WIDTH) ? r->width : k.width;
          int h = (r->value_mask & XCB_CONFIG_WINDOW_HEIGHT) ? r->height : k.height;
          Place(r->window, k, x, y, w, h);
          break;
        }
        case XCB_UNMAP_NOTIFY: {
          auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
          if (auto it = clients_.find(u->window); it != clients_.end()) xcb_unmap_window(c_, it->second.frame);
          break;
        }
        case XCB_DESTROY_NOTIFY: {
          auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
          if (auto it = clients_.find(d->window); it != clients_.end()) {
            xcb_destroy_window(c_, it->second.frame);
            clients_.erase(it);
          }
          break;
        }
        case XCB_CLIENT_MESSAGE: {
          auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
          if (m->type == active_ && clients_.count(m->window)) {
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c_, clients_[m->window].frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, m->window, XCB_CURRENT_TIME);
          }
          break;
        }
        default: break;
      }
      free(e);
      xcb_flush(c_);
    }
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t active_ = 0, hints_ = 0;
  std::map<xcb_window_t, Client> clients_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace xvfb
