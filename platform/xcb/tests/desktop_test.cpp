// The desktop program on a private X display, driven as a person drives it: answer the first
// question, choose the profile on the panel, open Create Report, pick the memorized report,
// change tabs, type where the report goes, and start it; the report is written there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "xvfb_support.h"

namespace {

namespace fs = std::filesystem;

using xvfb::Control;

class Desktop {
 public:
  explicit Desktop(std::string display) : display_(std::move(display)) {}

  // The X window of a title (a regular expression), waiting until it shows; 0 when it does not.
  unsigned long Window(const std::string& title, int ms = 30000) const {
    unsigned long id = 0;
    xvfb::WaitFor(
        [&] {
          std::string out;
          if (xvfb::Run({"xdotool", "search", "--onlyvisible", "--name", title}, display_, &out) != 0) return false;
          id = std::strtoul(out.c_str(), nullptr, 10);
          return id != 0;
        },
        ms);
    return id;
  }

  // The controls the program publishes for a window (QV_AUTOMATION=1).
  std::vector<Control> Controls(unsigned long window) const { return xvfb::Controls(display_, window); }

  // Waits for a control (or, with `item`, an item of it) that `match` accepts.
  template <typename M>
  bool Find(unsigned long window, M match, Control* found, int ms = 20000) const {
    return xvfb::WaitFor(
        [&] {
          for (const Control& ctl : Controls(window)) {
            if (match(ctl)) {
              *found = ctl;
              return true;
            }
          }
          return false;
        },
        ms);
  }
  bool FindId(unsigned long window, const std::string& id, Control* found) const {
    return Find(window, [&](const Control& c) { return c.id == id && c.state != "d"; }, found);
  }

  int Click(unsigned long window, const Control& c) const {
    return Xdo({"mousemove", "--window", std::to_string(window), std::to_string(c.x + c.w / 2),
                std::to_string(c.y + c.h / 2), "click", "1"});
  }
  // The panel of a started program, 0 when it does not show. The first start offers to look
  // for logs: the person says No on screen.
  unsigned long Panel() const {
    // Whichever shows first, so a slow start that asks late still gets its answer.
    unsigned long first = Window("^(Detect Log Files$|Zovevevuv [0-9])", 50000);
    if (!first) return 0;
    std::string name;
    xvfb::Run({"xdotool", "getwindowname", std::to_string(first)}, display_, &name);
    if (name.rfind("Detect Log Files", 0) != 0) return first;
    Control no;
    EXPECT_TRUE(FindId(first, "7", &no));
    EXPECT_EQ(Click(first, no), 0);
    return Window("^Zovevevuv [0-9]");
  }
  // The titles of the shown windows, for failure messages.
  std::string Titles() const {
    std::string ids, out;
    xvfb::Run({"xdotool", "search", "--onlyvisible", "--name", "."}, display_, &ids);
    std::istringstream in(ids);
    for (std::string id; in >> id;) {
      std::string name;
      xvfb::Run({"xdotool", "getwindowname", id}, display_, &name);
      out += name;
    }
    return out;
  }
  int Xdo(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return xvfb::Run(args, display_);
  }

 private:
  std::string display_;
};

std::string Dump(const std::vector<Control>& controls) {
  std::string out;
  for (const Control& c : controls)
    out += c.id + " " + c.cls + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
           std::to_string(c.h) + " " + c.state + " " + c.text + "\n";
  return out;
}

// quorvane started on the display from an argument list; killed at the end.
class Program {
 public:
  Program(const fs::path& folder, const std::string& display, const std::string& log = "desktop.err") {
    std::string program = folder / "quorvane";
    std::vector<std::string> env = {"QV_PROGRAM_DIR=" + folder.string(), "DISPLAY=" + display, "QV_AUTOMATION=1"};
    for (char** e = environ; *e; ++e) {
      std::string v(*e);
      if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("QV_PROGRAM_DIR=", 0) != 0) env.push_back(v);
    }
    std::vector<char*> argv{program.data(), nullptr}, envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string logPath = folder / log;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  pid_t pid() const { return pid_; }
  // The exit status once the program ended (within 30 s), else -1.
  int Wait() {
    int status = 0;
    if (!xvfb::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 30000)) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of the program in a folder of its own with a log of ours and a profile for it, so the
// panel shows at start; removed at the end.
struct ProgramFolder {
  fs::path path;
  ProgramFolder() {
    char tmpl[] = "/tmp/qvdesktopXXXXXX";
    path = mkdtemp(tmpl);
    fs::copy(QV_TEST_PROGRAM_DIR, path, fs::copy_options::recursive);
    std::string log;
    const char* pages[] = {"/index.html", "/about.html", "/news.html"};
    for (int i = 0; i < 30; ++i) {
      log += "10.0.0." + std::to_string(1 + i % 4) + " - - [14/Dec/2026:10:" + std::to_string(10 + i) +
             ":00 +0000] \"GET " + pages[i % 3] + " HTTP/1.1\" 200 " + std::to_string(500 + i) +
             " \"-\" \"Mozilla/5.0\"\n";
    }
    Write(path / "logs/access.log", log);
    Write(path / "qvm_site/datfiles/SITE.wlp", "[Profile]\r\nVersion=4\r\nDescription=Desktop site\r\nLogFilePath=" +
                                                   (path / "logs/access.log").string() + "\r\n");
  }
  ~ProgramFolder() { fs::remove_all(path); }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;
};

// Whether a pop-up menu is mapped on the display.
bool PopupMenuShown(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  auto atom = [&](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
  };
  const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), menu = atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  bool shown = false;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
      auto* attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
      const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attr);
      if (!viewable) continue;
      auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, kids[i], type, XCB_ATOM_ATOM, 0, 8), nullptr);
      if (prop && prop->format == 32) {
        auto* v = static_cast<xcb_atom_t*>(xcb_get_property_value(prop));
        for (int k = 0; k < xcb_get_property_value_length(prop) / 4; ++k) shown = shown || v[k] == menu;
      }
      free(prop);
    }
    free(tree);
  }
  xcb_disconnect(c);
  return shown;
}

// A pixel of a picture, as 0xRRGGBB.
uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x] &
         0xFFFFFF;
}

// Whether two pictures of one window differ inside a control's rectangle.
bool Differs(cairo_surface_t* a, cairo_surface_t* b, const Control& c) {
  for (int y = c.y; y < c.y + c.h; ++y) {
    for (int x = c.x; x < c.x + c.w; ++x) {
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) return true;
    }
  }
  return false;
}

// Each test: an Xvfb of its own, a copy of the program folder (`folder`) and the person at the
// display (`desk`); the test starts the program once its files are as it wants them.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start: the desktop test does not run";
  }
  // Create Report for the folder's profile, opened by a click on its row and on Generate; 0 when
  // it does not open.
  unsigned long OpenCreateReport(unsigned long panel) const {
    Control row, generate;
    if (!desk.Find(panel, [](const Control& c) { return c.id == "item" && c.text == "Desktop site"; }, &row) ||
        desk.Click(panel, row) != 0 ||
        !desk.Find(panel, [](const Control& c) { return c.text == "Generate" && c.state != "d"; }, &generate) ||
        desk.Click(panel, generate) != 0)
      return 0;
    return desk.Window("^Create Report");
  }

  xvfb::Server server;
  const ProgramFolder site;
  const fs::path& folder = site.path;
  Desktop desk{server.display()};
};

TEST_F(DesktopTest, PanelKeepsItsControlsOnceADialogOverItCloses) {

  Program program(folder, server.display());
  unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(folder / "desktop.err") << desk.Titles();
  // The panel as it stands; then each dialog of the table opened over it with a click and
  // closed with Escape.
  cairo_surface_t* before = xvfb::SteadyCapture(server.display(), panel, folder / "before.png");
  ASSERT_TRUE(before);
  const std::string titles = desk.Titles();
  for (const char* button : {"New", "Options"}) {
    SCOPED_TRACE(button);
    Control opener;
    ASSERT_TRUE(desk.Find(panel, [&](const Control& c) { return c.text == button && c.state != "d"; }, &opener))
        << Dump(desk.Controls(panel));
    ASSERT_EQ(desk.Click(panel, opener), 0);
    std::string opened;
    ASSERT_TRUE(xvfb::WaitFor([&] { return (opened = desk.Titles()) != titles; }, 30000)) << titles;
    ASSERT_EQ(desk.Xdo({"key", "Escape"}), 0);
    EXPECT_TRUE(xvfb::WaitFor([&] { return desk.Titles() == titles; }, 30000)) << opened;

    // The panel looks as before; the pressed button may keep its focus mark, nothing more.
    const double diff = xvfb::WaitForLikeness(server.display(), panel, before, folder / "after.png", 0.005);
    EXPECT_LE(diff, 0.005) << "the panel differs from before in " << diff * 100 << "% of its pixels";
  }
  cairo_surface_destroy(before);
}

TEST_F(DesktopTest, PersonRunsAMemorizedReportFromThePanel) {

  // A memorized report of the profile that saves elsewhere.
  const fs::path data = folder / "qvm_site/datfiles";
  // The typed report goes to a folder no module makes at start-up (each makes its own under Reports).
  const fs::path memorizedTarget = folder / "Reports/memorized.htm", typedTarget = folder / "Typed reports/typed.htm";
  Write(data / "SITE.MSS",
        "[General]\r\nDescription=Desktop summary\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
        "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=" +
            memorizedTarget.string() + "\r\n\r\n[Content]\r\n");
  fs::permissions(data / "SITE.wlp", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(data / "SITE.MSS", fs::perms::owner_read | fs::perms::owner_write);

  Program program(folder, server.display());

  unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(folder / "desktop.err");
  unsigned long create = OpenCreateReport(panel);
  ASSERT_NE(create, 0u) << Read(folder / "desktop.err");
  // The memorized report, chosen with the keyboard in its list.
  Control memorized;
  ASSERT_TRUE(desk.FindId(create, "9933", &memorized));
  ASSERT_EQ(desk.Click(create, memorized), 0);
  Control chosen;
  for (int i = 0; i < 5 && !desk.Find(create, [](const Control& c) { return c.id == "9933" && c.text == "Desktop summary"; },
                                     &chosen, 500);
       ++i) {
    ASSERT_EQ(desk.Xdo({"key", "Down"}), 0);
  }
  ASSERT_EQ(chosen.text, "Desktop summary");

  // The Save As tab, and the path typed over the memorized one.
  Control tab, path;
  ASSERT_TRUE(desk.Find(create, [](const Control& c) { return c.id == "item" && c.text.rfind("Save As", 0) == 0; }, &tab))
      << Dump(desk.Controls(create));
  ASSERT_EQ(desk.Click(create, tab), 0);
  ASSERT_TRUE(desk.FindId(create, "9983", &path)) << Dump(desk.Controls(create));
  EXPECT_EQ(path.text, memorizedTarget.string());
  ASSERT_EQ(desk.Click(create, path), 0);
  ASSERT_EQ(desk.Xdo({"key", "--delay", "20", "Home", "shift+End", "Delete"}), 0);
  ASSERT_EQ(desk.Xdo({"type", "--delay", "5", typedTarget.string()}), 0);
  ASSERT_TRUE(desk.Find(create, [&](const Control& c) { return c.id == "9983" && c.text == typedTarget.string(); },
                        &path));

  Control start;
  ASSERT_TRUE(desk.FindId(create, "9934", &start));
  ASSERT_EQ(desk.Click(create, start), 0);
  // The report folder does not exist yet: the program asks, and the person says Yes.
  unsigned long ask = desk.Window("^Creating Report$");
  ASSERT_NE(ask, 0u) << desk.Titles();
  Control yes;
  ASSERT_TRUE(desk.FindId(ask, "6", &yes)) << Dump(desk.Controls(ask));
  ASSERT_EQ(desk.Click(ask, yes), 0);
  EXPECT_TRUE(xvfb::WaitFor([&] { return fs::exists(typedTarget); }, 60000))
      << Read(folder / "desktop.err") << desk.Titles();

  EXPECT_FALSE(fs::exists(memorizedTarget));
  // The report is the one of this log.
  const std::string report = Read(typedTarget);
  EXPECT_NE(report.find("/news.html"), std::string::npos);

  // Someone works elsewhere; a later start brings the running panel back to the front, also
  // when the program had it active all along (the second time).
  for (int start = 1; start <= 2; ++start) {
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    const std::string log = "start" + std::to_string(start) + ".err";
    Program later(folder, server.display(), log);
    EXPECT_EQ(later.Wait(), 0) << Read(folder / log);
    std::string focus;
    EXPECT_TRUE(xvfb::WaitFor([&] {
      xvfb::Run({"xdotool", "getwindowfocus"}, server.display(), &focus);
      return std::strtoul(focus.c_str(), nullptr, 10) == panel;
    })) << "start " << start << ": " << focus << " is not the panel " << panel;
  }
}

// With two profiles, the mouse alone works the panel's list under its tab control, the tabs and
// pages of the options window, and the tabs of the profile sheet.
TEST_F(DesktopTest, MouseReachesThePanelsListAndThePagesOfSheets) {
  fs::remove(folder / "qvm_site/datfiles/SITE.wlp");  // this test's own two profiles alone
  const std::string line = "10.0.0.1 - - [14/Dec/2026:10:11:00 +0000] \"GET / HTTP/1.1\" 200 500 \"-\" \"Mozilla/5.0\"\n";
  Write(folder / "logs/z.log", line);
  Write(folder / "logs/a.log", line);
  // Sorted by description Alpha comes first, by log location Beta.
  const fs::path data = folder / "qvm_site/datfiles";
  Write(data / "ALPHA.wlp", "[Profile]\r\nVersion=4\r\nDescription=Alpha site\r\nLogFilePath=" +
                                (folder / "logs/z.log").string() + "\r\n");
  Write(data / "BETA.wlp", "[Profile]\r\nVersion=4\r\nDescription=Beta site\r\nLogFilePath=" +
                               (folder / "logs/a.log").string() + "\r\n");

  Program program(folder, server.display());
  const unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(folder / "desktop.err");
  auto row = [&](int n, Control* found) {
    return desk.Find(
        panel,
        [&](const Control& c) {
          return c.id == "item" && c.cls == std::to_string(n) && c.text.find(" site") != std::string::npos;
        },
        found);
  };
  Control first, second;
  ASSERT_TRUE(row(0, &first) && row(1, &second)) << Dump(desk.Controls(panel));
  ASSERT_EQ(first.text, "Alpha site");
  ASSERT_EQ(second.text, "Beta site");
  const std::string shot = (folder / "shot.png").string();
  // A point of a row beside its text, where the selection's highlight shows.
  auto highlighted = [&](const Control& r) {
    cairo_surface_t* s = xvfb::Capture(server.display(), panel, shot);
    if (!s) return false;
    const bool navy = PixelAt(s, r.x + 180, r.y + r.h / 2) == 0x000080;
    cairo_surface_destroy(s);
    return navy;
  };
  auto at = [&](const Control& r) {
    return std::vector<std::string>{"mousemove", "--window", std::to_string(panel), std::to_string(r.x + 60),
                                    std::to_string(r.y + r.h / 2)};
  };

  // A click on the second row selects it: the screen shows it highlighted and the first not.
  auto click = at(second);
  click.insert(click.end(), {"click", "1"});
  ASSERT_EQ(desk.Xdo(click), 0);
  EXPECT_TRUE(xvfb::WaitFor([&] { return highlighted(second) && !highlighted(first); }));

  // A right click on it opens the list's menu; Escape closes it.
  auto right = at(second);
  right.insert(right.end(), {"click", "3"});
  ASSERT_EQ(desk.Xdo(right), 0);
  EXPECT_TRUE(xvfb::WaitFor([&] { return PopupMenuShown(server.display()); }));
  ASSERT_EQ(desk.Xdo({"key", "Escape"}), 0);
  EXPECT_TRUE(xvfb::WaitFor([&] { return !PopupMenuShown(server.display()); }));

  // A click on the log location's title sorts by it.
  Control header;
  ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.cls == "SysHeader32"; }, &header));
  ASSERT_EQ(desk.Xdo({"mousemove", "--window", std::to_string(panel), std::to_string(header.x + header.w * 2 / 5),
                      std::to_string(header.y + header.h / 2), "click", "1"}),
            0);
  EXPECT_TRUE(desk.Find(panel, [](const Control& c) { return c.id == "item" && c.cls == "0" && c.text == "Beta site"; },
                        &first))
      << Dump(desk.Controls(panel));

  // A double click on the row that is not selected makes a report of its profile.
  ASSERT_TRUE(row(1, &second));
  auto twice = at(second);
  twice.insert(twice.end(), {"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_EQ(desk.Xdo(twice), 0);
  unsigned long create = desk.Window("^Create Report \\(Alpha site\\)$");
  ASSERT_NE(create, 0u) << desk.Titles();
  ASSERT_EQ(desk.Xdo({"key", "Escape"}), 0);
  ASSERT_TRUE(xvfb::WaitFor([&] { return desk.Window("^Create Report", 200) == 0; }));

  // A window a button of the panel opens.
  auto open = [&](const std::string& button, const std::string& title) {
    Control b;
    if (!desk.Find(panel, [&](const Control& c) { return c.text == button && c.state != "d"; }, &b)) return 0ul;
    return desk.Click(panel, b) == 0 ? desk.Window(title) : 0ul;
  };
  auto picture = [&](unsigned long w) {
    cairo_surface_t* s = nullptr;
    xvfb::WaitFor([&] { return (s = xvfb::Capture(server.display(), w, shot)) != nullptr; });
    return s;
  };
  // Waits until the window's picture, or the part of it a control covers, changed from
  // `before` (or, with `changed` false, is the same again).
  auto compared = [&](unsigned long w, cairo_surface_t* before, const Control* part, bool changed) {
    return xvfb::WaitFor([&] {
      cairo_surface_t* now = xvfb::Capture(server.display(), w, shot);
      if (!now) return false;
      const bool differs = part ? Differs(now, before, *part) : xvfb::Difference(now, before, 0, 0, 0) > 0;
      cairo_surface_destroy(now);
      return differs == changed;
    });
  };
  // A click on a tab of a window's sheet shows the page of that name, on screen too.
  auto chooseTab = [&](unsigned long w, const std::string& text) {
    Control tab, page;
    if (!desk.Find(w, [&](const Control& c) { return c.id == "item" && c.text == text; }, &tab)) return false;
    cairo_surface_t* before = picture(w);
    if (!before || desk.Click(w, tab) != 0) return false;
    const bool shown = desk.Find(w, [&](const Control& c) { return c.cls == "#32770" && c.text == text; }, &page) &&
                       compared(w, before, nullptr, true);
    cairo_surface_destroy(before);
    return shown;
  };

  // The options window opens on the group of the panel's module tab: with more than one module
  // the panel starts on "All Profiles", so a click on the web-log module's tab comes first.
  Control moduleTab;
  ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.id == "item" && c.text == "Web Log Analysis"; },
                        &moduleTab))
      << Dump(desk.Controls(panel));
  ASSERT_EQ(desk.Click(panel, moduleTab), 0);
  // The options window: a click on a tab of its sheet shows that page, and a click on a check
  // box of the page turns it over and back.
  unsigned long window = open("Options", "^Options$");
  ASSERT_NE(window, 0u) << desk.Titles();
  ASSERT_TRUE(chooseTab(window, "General")) << Dump(desk.Controls(window));
  Control box;
  ASSERT_TRUE(desk.Find(window, [](const Control& c) { return c.text == "Retrieve HTML page &titles"; }, &box))
      << Dump(desk.Controls(window));
  box.w = 14;  // the box itself, left of its caption
  cairo_surface_t* before = picture(window);
  ASSERT_TRUE(before);
  for (int turn = 1; turn <= 2; ++turn) {
    ASSERT_EQ(desk.Xdo({"mousemove", "--window", std::to_string(window), std::to_string(box.x + 6),
                        std::to_string(box.y + box.h / 2), "click", "1"}),
              0);
    EXPECT_TRUE(compared(window, before, &box, turn == 1)) << "click " << turn;
  }
  cairo_surface_destroy(before);
  // A click on each group's button in the column at the left shows that group's pages, named in
  // the strip above them (the window opens at the web-log group, the last button).
  auto stripText = [&] {
    Control strip;
    return desk.Find(window, [](const Control& c) { return c.id == "10000" && c.cls == "ZarEROCWindow11"; }, &strip)
               ? strip.text
               : std::string();
  };
  std::vector<Control> groups;
  for (const Control& c : desk.Controls(window)) {
    if (c.cls == "ZarEROCBitmap") groups.push_back(c);
  }
  ASSERT_GE(groups.size(), 2u) << Dump(desk.Controls(window));
  std::set<std::string> titles{stripText()};
  for (const Control& group : groups) {
    const std::string was = stripText();
    ASSERT_EQ(desk.Click(window, group), 0);
    EXPECT_TRUE(xvfb::WaitFor([&] { return stripText() != was; })) << was << "\n" << Dump(desk.Controls(window));
    titles.insert(stripText());
  }
  EXPECT_EQ(titles.size(), groups.size()) << testing::PrintToString(titles);
  Control cancel;
  ASSERT_TRUE(desk.FindId(window, "2", &cancel));
  ASSERT_EQ(desk.Click(window, cancel), 0);
  ASSERT_TRUE(xvfb::WaitFor([&] { return desk.Window("^Options$", 200) == 0; }));

  // The profile sheet: a click on its second tab shows that page.
  unsigned long sheet = open("Edit", "^Edit Web Log Profile$");
  ASSERT_NE(sheet, 0u) << desk.Titles();
  EXPECT_TRUE(chooseTab(sheet, "DNS Lookup")) << Dump(desk.Controls(sheet));
}

// Every time one of the program's threads went to sleep so far: each is a wake-up (being
// preempted under load, by other tests, is none). -1 when the process is gone.
long ContextSwitches(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  long total = 0;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::istringstream in(Read(task.path() / "status"));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
  }
  return ec ? -1 : total;
}

// A person leaves the panel open and walks away: nothing wakes the program but the timers it is
// asked to keep (the scheduler's two-second tick, the list refresh), and a repaint that changes
// no pixel sends nothing to the display.
TEST_F(DesktopTest, PanelLeftAloneStaysIdle) {

  Program program(folder, server.display());
  unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(folder / "desktop.err") << desk.Titles();
  Control row;
  ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.id == "item" && c.text == "Desktop site"; }, &row));
  // The person has moved the pointer over the panel and then left it there.
  ASSERT_EQ(desk.Xdo({"mousemove", "--window", std::to_string(panel), std::to_string(row.x + row.w / 2),
                      std::to_string(row.y + row.h / 2)}),
            0);

  // Wake-ups a second over ten seconds, after three for the last drawing to go.
  auto wakeUps = [&](const char* what) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto start = std::chrono::steady_clock::now();
    const long first = ContextSwitches(program.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long last = ContextSwitches(program.pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(first, 0);
    EXPECT_GE(last, first) << "the program ended: " << Read(folder / "desktop.err");
    const double perSecond = static_cast<double>(last - first) / seconds;
    EXPECT_LE(perSecond, 5.0) << what << ": " << (last - first) << " wake-ups in " << seconds << " s";
  };
  wakeUps("the panel");

  // The options window, opened from the menu bar, waits as quietly.
  Control tools;
  ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.id == "menu" && c.text == "&Tools"; }, &tools));
  ASSERT_EQ(desk.Click(panel, tools), 0);
  ASSERT_EQ(desk.Xdo({"key", "--delay", "50", "o"}), 0);
  ASSERT_NE(desk.Window("^Options$"), 0u) << desk.Titles();
  wakeUps("the options window");
}

// Alt+N on the style wizard's first page presses Next, not a control of the page that shares the key.
TEST_F(DesktopTest, AltNOnTheStyleWizardsFirstPagePressesNext) {
  Program program(folder, server.display());
  unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(folder / "desktop.err") << desk.Titles();

  // Tools, Report Style Wizard, through the menu's own keys.
  ASSERT_EQ(desk.Xdo({"windowfocus", "--sync", std::to_string(panel)}), 0);
  ASSERT_EQ(desk.Xdo({"key", "--delay", "50", "alt+t", "s"}), 0);
  unsigned long wizard = desk.Window("^Style Wizard$");
  ASSERT_NE(wizard, 0u) << desk.Titles();
  Control styles;
  ASSERT_TRUE(desk.FindId(wizard, "20150", &styles)) << Dump(desk.Controls(wizard));
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> first(
      xvfb::SteadyCapture(server.display(), wizard, folder / "before.png"), cairo_surface_destroy);
  ASSERT_NE(first, nullptr);

  ASSERT_EQ(desk.Xdo({"key", "alt+n"}), 0);
  // The Colors page shows: its first colour field is there and the style list is gone.
  Control colour;
  EXPECT_TRUE(desk.FindId(wizard, "20114", &colour)) << Dump(desk.Controls(wizard));
  EXPECT_TRUE(xvfb::WaitFor([&] {
    for (const Control& c : desk.Controls(wizard))
      if (c.id == "20150") return false;
    return true;
  })) << Dump(desk.Controls(wizard));
  // And the screen shows another page, not the first one with another choice.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> second(
      xvfb::SteadyCapture(server.display(), wizard, folder / "after.png"), cairo_surface_destroy);
  ASSERT_NE(second, nullptr);
  EXPECT_GT(xvfb::Difference(second.get(), first.get(), 0, 0), 0.02);
}

// A click on Help opens the shown page's topic; without the pages a box names the help file.
TEST_F(DesktopTest, HelpButtonOpensThePageTopicInTheChosenBrowser) {
  const std::string browser = qvtest::WriteRecordingBrowser(folder / "bin/browser");
  Write(folder / "quorvane.ini", "[Browser]\r\nPath=" + browser + "\r\n");
  // The options window opens on the web-log module's group, at its File Types page.
  const fs::path topic = folder / "qvm_site/Help/english/qvm_site/4090.html";
  Write(topic, "");
  Write(folder / "qvm_site/Help/english/qvm_site/index.html", "");

  Program program(folder, server.display());
  unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(folder / "desktop.err") << desk.Titles();
  Control options, help, moduleTab;
  // With more than one module the panel starts on "All Profiles": the web-log module's tab first.
  ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.id == "item" && c.text == "Web Log Analysis"; },
                        &moduleTab))
      << Dump(desk.Controls(panel));
  ASSERT_EQ(desk.Click(panel, moduleTab), 0);
  ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.text == "Options" && c.state != "d"; }, &options));
  ASSERT_EQ(desk.Click(panel, options), 0);
  unsigned long window = desk.Window("^Options$");
  ASSERT_NE(window, 0u) << desk.Titles();
  ASSERT_TRUE(desk.Find(window, [](const Control& c) { return c.text == "Help" && c.state != "d"; }, &help))
      << Dump(desk.Controls(window));
  ASSERT_EQ(desk.Click(window, help), 0);
  EXPECT_EQ(qvtest::RecordedPages(browser, 1),
            std::vector<std::string>{topic.string() + "\n"})
      << desk.Titles() << Dump(desk.Controls(desk.Window("^Help$", 2000)));

  fs::remove_all(folder / "qvm_site/Help");
  ASSERT_EQ(desk.Click(window, help), 0);
  unsigned long box = desk.Window("^Help$");
  ASSERT_NE(box, 0u) << desk.Titles();
  Control text;
  const std::string file = (folder / "qvm_site/Help/ENGLISH/qvm_site.hlp").string();
  EXPECT_TRUE(desk.Find(box, [&](const Control& c) { return c.text.find(file) != std::string::npos; }, &text))
      << Dump(desk.Controls(box));
  ASSERT_EQ(desk.Xdo({"key", "Return"}), 0);
  EXPECT_TRUE(xvfb::WaitFor([&] { return desk.Window("^Help$", 200) == 0; }, 30000));
  EXPECT_EQ(qvtest::RecordedPages(browser, 1).size(), 1u);
}

// The atoms of a window property, by name, as xprop prints them.
std::string Atoms(const std::string& display, unsigned long window, const std::string& property) {
  std::string out;
  xvfb::Run({"xprop", "-id", std::to_string(window), property}, display, &out);
  return out;
}

// Where an X window shows on the screen and its size, as xdotool reports them (X, Y, WIDTH,
// HEIGHT).
std::map<std::string, int> Geometry(const std::string& display, unsigned long window) {
  std::string out;
  xvfb::Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}, display, &out);
  std::map<std::string, int> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (size_t eq = line.find('='); eq != std::string::npos) v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return v;
}

// The first-start question is a modal dialog; the panel under its menu bar is the program's
// normal main window and shows its whole client area, down to the size grip in its corner.
TEST_F(DesktopTest, PanelIsANormalWindowShowingItsWholeClientArea) {
  Program program(site.path, server.display());
  const unsigned long ask = desk.Window("^Detect Log Files$");
  ASSERT_NE(ask, 0u) << Read(site.path / "desktop.err") << desk.Titles();
  EXPECT_NE(Atoms(server.display(), ask, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
  EXPECT_NE(Atoms(server.display(), ask, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
  const unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(site.path / "desktop.err") << desk.Titles();
  const std::string type = Atoms(server.display(), panel, "_NET_WM_WINDOW_TYPE");
  EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << type;
  EXPECT_EQ(type.find("DIALOG"), std::string::npos) << type;
  const std::string state = Atoms(server.display(), panel, "_NET_WM_STATE");
  EXPECT_EQ(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;

  // The status lines and the size grip, the bottom row, lie inside what the screen shows.
  auto geometry = Geometry(server.display(), panel);
  const int width = geometry["WIDTH"], height = geometry["HEIGHT"];
  for (const char* id : {"19210", "19220", "19230", "32001"}) {
    SCOPED_TRACE(id);
    Control c;
    ASSERT_TRUE(desk.Find(panel, [&](const Control& k) { return k.id == id; }, &c)) << Dump(desk.Controls(panel));
    EXPECT_LE(c.x + c.w, width);
    EXPECT_LE(c.y + c.h, height) << "the window shows " << height << " pixels";
  }
}

// Where an X window shows on the screen, once it stayed put for a moment.
std::pair<int, int> SteadyPosition(const std::string& display, unsigned long window) {
  auto now = [&] {
    auto v = Geometry(display, window);
    return std::make_pair(v["X"], v["Y"]);
  };
  std::pair<int, int> last = now();
  int same = 0;
  xvfb::WaitFor([&] {
    std::pair<int, int> p = now();
    same = p == last ? same + 1 : 0;
    last = p;
    return same >= 10;
  });
  return last;
}

// A display with a window manager that frames windows with a title strip, as people have.
class FramedDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped()) return;
    wm = std::make_unique<xvfb::WindowManager>(server.display());
    ASSERT_TRUE(wm->running());
  }
  std::unique_ptr<xvfb::WindowManager> wm;
};

// Under a window manager that frames windows with a title, the panel opens where it was left.
TEST_F(FramedDesktopTest, PanelOpensWhereItWasLeft) {
  std::pair<int, int> left;
  {
    Program program(site.path, server.display());
    const unsigned long panel = desk.Panel();
    ASSERT_NE(panel, 0u) << Read(site.path / "desktop.err") << desk.Titles();
    left = SteadyPosition(server.display(), panel);
    Control exit;
    ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.text == "Exit" && c.state != "d"; }, &exit));
    ASSERT_EQ(desk.Click(panel, exit), 0);
    ASSERT_EQ(program.Wait(), 0) << Read(site.path / "desktop.err");
  }
  for (int start = 2; start <= 3; ++start) {
    SCOPED_TRACE(start);
    Program program(site.path, server.display());
    const unsigned long panel = desk.Window("^Zovevevuv [0-9]");
    ASSERT_NE(panel, 0u) << Read(site.path / "desktop.err") << desk.Titles();
    EXPECT_EQ(SteadyPosition(server.display(), panel), left);
    Control exit;
    ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.text == "Exit" && c.state != "d"; }, &exit));
    ASSERT_EQ(desk.Click(panel, exit), 0);
    ASSERT_EQ(program.Wait(), 0) << Read(site.path / "desktop.err");
  }
}

// The middle of an X window on the screen.
std::pair<int, int> Middle(const std::string& display, unsigned long window) {
  auto v = Geometry(display, window);
  return {v["X"] + v["WIDTH"] / 2, v["Y"] + v["HEIGHT"] / 2};
}

// The About box and the scheduler log, opened from the panel's menus, show in the middle of
// the screen, not at the panel's corner.
TEST_F(DesktopTest, AboutAndSchedulerLogOpenCentred) {
  Program program(site.path, server.display());
  const unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(site.path / "desktop.err") << desk.Titles();
  const std::string titles = desk.Titles();
  for (auto [menu, key] : {std::pair{"&Help", "a"}, std::pair{"&Tools", "l"}}) {
    SCOPED_TRACE(menu);
    Control bar;
    ASSERT_TRUE(desk.Find(panel, [&](const Control& c) { return c.id == "menu" && c.text == menu; }, &bar));
    ASSERT_EQ(desk.Click(panel, bar), 0);
    ASSERT_TRUE(xvfb::WaitFor([&] { return PopupMenuShown(server.display()); }));
    ASSERT_EQ(desk.Xdo({"key", key}), 0);
    unsigned long opened = 0;
    ASSERT_TRUE(xvfb::WaitFor([&] {
      std::string ids;
      xvfb::Run({"xdotool", "search", "--onlyvisible", "--name", "."}, server.display(), &ids);
      std::istringstream in(ids);
      for (unsigned long id; in >> id;) {
        std::string name;
        xvfb::Run({"xdotool", "getwindowname", std::to_string(id)}, server.display(), &name);
        if (id != panel && !name.empty() && name.rfind("Zovevevuv 4", 0) != 0 && name != "Zovevevuv\n") opened = id;
      }
      return opened != 0;
    })) << desk.Titles();
    const auto [x, y] = Middle(server.display(), opened);
    EXPECT_NEAR(x, 512, 16) << desk.Titles();
    EXPECT_NEAR(y, 370, 24) << desk.Titles();
    ASSERT_EQ(desk.Xdo({"key", "Escape"}), 0);
    ASSERT_TRUE(xvfb::WaitFor([&] { return desk.Titles() == titles; })) << desk.Titles();
  }
}

// The first start's question is never hidden behind the splash screen: the splash has gone
// by the time the question shows.
TEST_F(FramedDesktopTest, SplashDoesNotCoverTheFirstStartQuestion) {
  Program program(site.path, server.display());
  const unsigned long ask = desk.Window("^Detect Log Files$");
  ASSERT_NE(ask, 0u) << Read(site.path / "desktop.err") << desk.Titles();
  EXPECT_EQ(xvfb::FindWindow(server.display(), "Zovevevuv"), 0u) << "the splash shows with the question";
  ASSERT_NE(desk.Panel(), 0u) << desk.Titles();
}

// A report of a log that is gone: the engine's box comes up over the progress window and has
// the keys at once (the focus asked for the progress window a moment before must not take them
// back), so Escape closes it and the person is back at the panel.
TEST_F(DesktopTest, EngineBoxOverTheProgressWindowTakesTheKeys) {
  Write(folder / "qvm_site/datfiles/SITE.wlp", "[Profile]\r\nVersion=4\r\nDescription=Desktop site\r\nLogFilePath=" +
                                                   (folder / "logs/gone.log").string() + "\r\n");
  Program program(folder, server.display());
  unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(folder / "desktop.err");
  unsigned long create = OpenCreateReport(panel);
  ASSERT_NE(create, 0u) << Read(folder / "desktop.err");
  Control start;
  ASSERT_TRUE(desk.FindId(create, "9934", &start));
  ASSERT_EQ(desk.Click(create, start), 0);
  unsigned long box = desk.Window("^Could Not Open Log$");
  ASSERT_NE(box, 0u) << desk.Titles();
  std::string focus;
  EXPECT_TRUE(xvfb::WaitFor([&] {
    xvfb::Run({"xdotool", "getwindowfocus"}, server.display(), &focus);
    return std::strtoul(focus.c_str(), nullptr, 10) == box;
  })) << focus << " has the focus, not the box " << box << "\n" << desk.Titles();
  ASSERT_EQ(desk.Xdo({"key", "Escape"}), 0);
  EXPECT_TRUE(xvfb::WaitFor([&] { return desk.Window("^Could Not Open Log$", 200) == 0; })) << desk.Titles();
}

// Open Report from the panel's Profile menu shows the file dialog: the person goes into a folder
// of the reports with a double click, clicks a report and Open; the browser gets that report.
TEST_F(DesktopTest, OpenReportShowsTheFileDialogAndOpensThePickedReport) {
  const std::string browser = qvtest::WriteRecordingBrowser(folder / "bin/browser");
  Write(folder / "quorvane.ini", "[Browser]\r\nPath=" + browser + "\r\n");
  const fs::path report = folder / "Reports/Weekly/summary.htm";
  Write(report, "<html></html>");
  Write(folder / "Reports/Weekly/notes.txt", "");  // no HTML file: the first filter leaves it out

  Program program(folder, server.display());
  const unsigned long panel = desk.Panel();
  ASSERT_NE(panel, 0u) << Read(folder / "desktop.err") << desk.Titles();
  Control menu;
  ASSERT_TRUE(desk.Find(panel, [](const Control& c) { return c.id == "menu" && c.text == "&Profile"; }, &menu));
  ASSERT_EQ(desk.Click(panel, menu), 0);
  ASSERT_TRUE(xvfb::WaitFor([&] { return PopupMenuShown(server.display()); }));
  ASSERT_EQ(desk.Xdo({"key", "o"}), 0);
  const unsigned long dlg = desk.Window("^Select Report to View");
  ASSERT_NE(dlg, 0u) << Read(folder / "desktop.err") << desk.Titles();

  Control weekly, list;
  ASSERT_TRUE(desk.Find(dlg, [](const Control& c) { return c.id == "item" && c.text == "[Weekly]"; }, &weekly))
      << Dump(desk.Controls(dlg));
  ASSERT_TRUE(desk.FindId(dlg, "1120", &list));  // the list of folders and files
  cairo_surface_t* before = xvfb::SteadyCapture(server.display(), dlg, folder / "open-before.png");
  ASSERT_TRUE(before);
  ASSERT_EQ(desk.Xdo({"mousemove", "--window", std::to_string(dlg), std::to_string(weekly.x + weekly.w / 2),
                      std::to_string(weekly.y + weekly.h / 2), "click", "--repeat", "2", "--delay", "60", "1"}),
            0);
  Control summary, name;
  ASSERT_TRUE(desk.Find(dlg, [](const Control& c) { return c.id == "item" && c.text == "summary.htm"; }, &summary))
      << Dump(desk.Controls(dlg));
  const std::vector<Control> inside = desk.Controls(dlg);
  EXPECT_TRUE(std::none_of(inside.begin(), inside.end(), [](const Control& c) { return c.text == "notes.txt"; }))
      << Dump(inside);
  // The screen shows the folder's list, not the one before.
  cairo_surface_t* after = xvfb::SteadyCapture(server.display(), dlg, folder / "open-after.png");
  ASSERT_TRUE(after);
  EXPECT_TRUE(Differs(before, after, list));
  cairo_surface_destroy(before);
  cairo_surface_destroy(after);

  ASSERT_EQ(desk.Click(dlg, summary), 0);
  // The click puts the report's name in the name field.
  ASSERT_TRUE(desk.Find(dlg, [](const Control& c) { return c.id == "1152" && c.text == "summary.htm"; }, &name))
      << Dump(desk.Controls(dlg));
  Control open;
  ASSERT_TRUE(desk.FindId(dlg, "1", &open));
  ASSERT_EQ(desk.Click(dlg, open), 0);
  EXPECT_EQ(qvtest::RecordedPages(browser, 1), std::vector<std::string>{report.string() + "\n"})
      << Read(folder / "desktop.err") << desk.Titles();
  EXPECT_TRUE(xvfb::WaitFor([&] { return desk.Window("^Select Report to View", 200) == 0; }, 30000));
}

}  // namespace
