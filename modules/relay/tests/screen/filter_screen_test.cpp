// The proxy filter dialogs on the X display: from the profile sheet's Filters page a person
// adds an exclude filter (the kind asked first) and edits it again, with the pointer and the
// keyboard through xdotool; a picture of each dialog is kept under the build folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "module_events.h"
#include "qvwin.h"
#include "relay_engine.h"
#include "relay_module.h"
#include "relay_screens.h"
#include "relay_sheet.h"
#include "screen_support.h"
#include "test_support.h"

namespace filter_screen_test {
namespace {

using namespace proxy;
using namespace proxy::SheetId;
using relayscreen::Capture;
using screen::Click;
using screen::Display;
using screen::FindControl;
using screen::Keys;
using screen::TextOf;
using screen::Type;
using screen::WaitForWindow;
using xvfb::Control;

// The private X display is the program's one environment (the profile sheet's test file adds it).

class FilterScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Display().empty()) GTEST_SKIP() << "Xvfb could not start: the on-screen tests do not run";
    saved_ = Module();
    Module().instance = Module().language = GetModuleHandleA(nullptr);
    Module().lastProfilePage = 0;
    qvp::SetProgramDir(dir_.path());
    CVX_InitApplicationPath(nullptr);
    Module().moduleFolder = dir_.path() + "/qvm_relay/";
    Module().dataFolder = dir_.path() + "/qvm_relay/datfiles/";
  }
  void TearDown() override {
    if (Display().empty()) return;
    Store().FreeAll();
    FreeEventList();
    Module() = saved_;
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  }

  qvtest::TempDir dir_;
  ModuleState saved_;
};

// Clicks into an edit field, empties it and types `text`; the field then shows it.
void Retype(unsigned long window, const std::string& id, const std::string& text) {
  Control field;
  ASSERT_TRUE(FindControl(window, id, &field));
  ASSERT_EQ(Click(window, field), 0);
  ASSERT_EQ(Keys({"End", "shift+Home", "BackSpace"}), 0);
  if (!text.empty()) {
    ASSERT_EQ(Type(text), 0);
  }
  EXPECT_TRUE(xvfb::WaitFor([&] { return TextOf(window, id) == text; })) << id;
}

void ClickControl(unsigned long window, const std::string& id, const std::string& item = "") {
  Control c;
  ASSERT_TRUE(FindControl(window, id, &c, item)) << id << " " << item;
  ASSERT_EQ(Click(window, c), 0);
}

TEST_F(FilterScreen, PersonAddsAnExcludeFilterAndEditsItAgain) {
  auto* p = static_cast<ProxyProfile*>(std::calloc(1, sizeof(ProxyProfile)));
  std::snprintf(p->Description, sizeof p->Description, "Filtered proxy");
  std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "file:///var/log/squid/access.log");
  p->RealtimeReportInterval = 10;
  ASSERT_EQ(CreateProxyProfile(p), 0);
  ASSERT_TRUE(Store().Add(p));
  ProfileSummary* summary = Store().NewSummary();
  FillProfileSummary(p, summary);

  std::vector<std::string> shots;
  std::string offeredName, editedSites;
  std::thread person([&] {
    const unsigned long sheet = WaitForWindow("Edit Proxy Log Profile");
    ASSERT_NE(sheet, 0u);
    ClickControl(sheet, "12320", "Filters");
    ClickControl(sheet, std::to_string(kFilterAdd));

    const unsigned long pick = WaitForWindow("Add a Report Filter...");
    ASSERT_NE(pick, 0u);
    if (Capture(pick, "pick_filter.png")) shots.push_back("pick");
    ClickControl(pick, "8010");
    ClickControl(pick, "1");

    const unsigned long add = WaitForWindow("Add an exclude filter");
    ASSERT_NE(add, 0u);
    offeredName = TextOf(add, "18000");
    if (Capture(add, "edit_filter_add.png")) shots.push_back("add");
    Retype(add, "18000", "No ads");
    Retype(add, "1098", "ads.example.com *.tracker.example");
    ClickControl(add, "1");

    // The new filter is listed on the page; chosen and edited again.
    ClickControl(sheet, std::to_string(kFilterList), "No ads");
    ClickControl(sheet, std::to_string(kFilterEdit));
    const unsigned long edit = WaitForWindow("Edit an exclude filter");
    ASSERT_NE(edit, 0u);
    editedSites = TextOf(edit, "1098");
    Retype(edit, "18021", "casino");
    if (Capture(edit, "edit_filter_edit.png")) shots.push_back("edit");
    ClickControl(edit, "1");

    ClickControl(sheet, "1");
  });
  ProfileSummary* out = nullptr;
  const int result = LogEditProfile(nullptr, summary, &out);
  person.join();
  EXPECT_EQ(shots.size(), 3u);
  EXPECT_EQ(offeredName, "Exclude Filter 1");
  EXPECT_EQ(editedSites, "ads.example.com *.tracker.example");
  ASSERT_EQ(result, PslResult::kDone);

  // The chain: the new filter at its head, then the include filter every profile starts with.
  char path[MAX_PATH];
  BuildProxyProfileFilename(path, p);
  const std::string text = qvtest::ReadAll(path);
  EXPECT_NE(text.find("[Filter1]\r\nName=No ads\r\nFilterType=exclude\r\n"
                      "Sites=ads.example.com *.tracker.example\r\nKeywords=casino\r\n"
                      "[Filter2]\r\nName=Include Everything\r\nFilterType=include\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("[Filter3]"), std::string::npos);
}

}  // namespace
}  // namespace filter_screen_test
