// Where the proxy module's dialogs on the X display leave their pictures: one folder under the
// build folder, looked at by a person after the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "module_events.h"
#include "qvwin.h"
#include "relay_engine.h"
#include "relay_module.h"
#include "screen_support.h"
#include "test_support.h"

namespace relayscreen {

// A picture of the window once it holds still, as `name` in that folder; false when none was
// taken.
inline bool Capture(unsigned long window, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(QV_TEST_PROGRAM_DIR).parent_path() / "relay_dialog_screens";
  std::filesystem::create_directories(folder);
  return screen::CaptureTo(window, (folder / name).string());
}

// Clicks the control (or its item of that text) `clicks` times, as a person does.
inline void ClickControl(unsigned long window, const std::string& id, const std::string& item = "", int clicks = 1) {
  xvfb::Control c;
  ASSERT_TRUE(screen::FindControl(window, id, &c, item)) << id << " " << item;
  ASSERT_EQ(xvfb::Run({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(c.x + c.w / 2),
                       std::to_string(c.y + c.h / 2), "click", "--repeat", std::to_string(clicks), "1"},
                      screen::Display()),
            0);
}

// Clicks into an edit field, empties it and types `text`.
inline void Retype(unsigned long window, const std::string& id, const std::string& text) {
  ClickControl(window, id);
  ASSERT_EQ(screen::Keys({"End", "shift+Home", "BackSpace"}), 0);
  if (!text.empty()) {
    ASSERT_EQ(screen::Type(text), 0);
  }
}

// The profile sheet's tests: the program's own resources as the module's, its files in a
// folder of the test's own, and one stored, listed profile to edit.
class ProfileSheetScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (screen::Display().empty()) GTEST_SKIP() << "Xvfb could not start: the on-screen tests do not run";
    saved_ = proxy::Module();
    proxy::Module().instance = proxy::Module().language = GetModuleHandleA(nullptr);
    proxy::Module().lastProfilePage = 0;
    qvp::SetProgramDir(dir_.path());
    CVX_InitApplicationPath(nullptr);
    proxy::Module().moduleFolder = dir_.path() + "/qvm_relay/";
    proxy::Module().dataFolder = dir_.path() + "/qvm_relay/datfiles/";
  }
  void TearDown() override {
    if (screen::Display().empty()) return;
    proxy::Store().FreeAll();
    proxy::FreeEventList();
    proxy::Module() = saved_;
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  }

  // A stored, listed profile and its summary; null when it could not be stored.
  ProfileSummary* Listed(const std::string& description, const std::string& log, relay::ProxyProfile** record) {
    auto* p = static_cast<relay::ProxyProfile*>(std::calloc(1, sizeof(relay::ProxyProfile)));
    std::snprintf(p->Description, sizeof p->Description, "%s", description.c_str());
    std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "%s", log.c_str());
    p->RealtimeReportInterval = 10;
    if (CreateProxyProfile(p) != 0 || !proxy::Store().Add(p)) return nullptr;
    ProfileSummary* summary = proxy::Store().NewSummary();
    proxy::FillProfileSummary(p, summary);
    *record = p;
    return summary;
  }

  qvtest::TempDir dir_;
  proxy::ModuleState saved_;
};

}  // namespace relayscreen
