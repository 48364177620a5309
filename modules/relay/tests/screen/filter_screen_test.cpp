// The proxy filter dialogs on the X display: from the profile sheet's Filters page a person
// adds an exclude filter (the kind asked first) and edits it again, with the pointer and the
// keyboard through xdotool; a picture of each dialog is kept under the build folder.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "relay_screens.h"
#include "test_support.h"
#include "relay_sheet.h"

namespace filter_screen_test {
namespace {

using namespace proxy;
using namespace proxy::SheetId;
using relayscreen::Capture;
using relayscreen::ClickControl;
using relayscreen::Retype;
using screen::Display;
using screen::TextOf;
using screen::WaitForWindow;

// The private X display is the program's one environment (the profile sheet's test file adds it).

using FilterScreen = relayscreen::ProfileSheetScreen;

TEST_F(FilterScreen, PersonAddsAnExcludeFilterAndEditsItAgain) {
  ProxyProfile* p = nullptr;
  ProfileSummary* summary = Listed("Filtered proxy", "file:///var/log/squid/access.log", &p);
  ASSERT_NE(summary, nullptr);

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
    xvfb::WaitFor([&] { return TextOf(add, "1098") == "ads.example.com *.tracker.example"; });
    ClickControl(add, "1");

    // The new filter is listed on the page; chosen and edited again.
    ClickControl(sheet, std::to_string(kFilterList), "No ads");
    ClickControl(sheet, std::to_string(kFilterEdit));
    const unsigned long edit = WaitForWindow("Edit an exclude filter");
    ASSERT_NE(edit, 0u);
    editedSites = TextOf(edit, "1098");
    Retype(edit, "18021", "casino");
    xvfb::WaitFor([&] { return TextOf(edit, "18021") == "casino"; });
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
