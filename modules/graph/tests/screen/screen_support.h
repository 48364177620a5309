// One private X display for every on-screen test of the module, and what a test needs to find
// and click the controls a window publishes there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qvwin/resource.h"
#include "xvfb_support.h"

namespace screen {

inline xvfb::Server* g_server = nullptr;
inline xvfb::WindowManager* g_wm = nullptr;

inline std::string Display() { return g_server ? g_server->display() : std::string(); }

// The display is set before the layer first runs (it keeps its first connection); the
// program's resources are the module's and are read once, here.
class Environment : public ::testing::Environment {
 public:
  explicit Environment(int dialogId) : dialogId_(dialogId) {}
  void SetUp() override {
    g_server = new xvfb::Server;
    if (Display().empty()) return;
    setenv("DISPLAY", Display().c_str(), 1);
    setenv("QV_AUTOMATION", "1", 1);
    g_wm = new xvfb::WindowManager(Display());
    ASSERT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(dialogId_), RT_DIALOG), nullptr);
  }
  void TearDown() override {
    delete g_wm;
    delete g_server;
  }

 private:
  int dialogId_;
};

inline unsigned long WaitForWindow(const std::string& title) {
  unsigned long id = 0;
  xvfb::WaitFor([&] { return (id = xvfb::FindWindow(Display(), title)) != 0; }, 20000);
  return id;
}

// The first control with the id or, with `item`, the item of that text that follows it.
inline bool FindControl(unsigned long window, const std::string& id, xvfb::Control* found,
                        const std::string& item = "") {
  return xvfb::WaitFor([&] {
    bool inside = false;
    for (const xvfb::Control& c : xvfb::Controls(Display(), window)) {
      if (item.empty() && c.id == id) {
        *found = c;
        return true;
      }
      if (c.id != "item") inside = c.id == id;
      if (inside && c.id == "item" && c.text == item) {
        *found = c;
        return true;
      }
    }
    return false;
  });
}

inline int Click(unsigned long window, const xvfb::Control& c) {
  return xvfb::Run({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(c.x + c.w / 2),
                    std::to_string(c.y + c.h / 2), "click", "1"},
                   Display());
}

}  // namespace screen
