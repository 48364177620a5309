// The proxy profile sheet on a private X display, driven with the pointer and the keyboard
// through xdotool; a picture of each page is kept under the build folder.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "module_events.h"
#include "qvwin.h"
#include "qvwin/msgbox.h"
#include "relay_engine.h"
#include "relay_module.h"
#include "relay_screens.h"
#include "relay_sheet.h"
#include "screen_support.h"
#include "test_support.h"
#include "xvfb_support.h"

namespace relay_sheet_screen_test {
namespace {

namespace fs = std::filesystem;
using namespace proxy;
using screen::Click;
using screen::Display;
using screen::FindControl;
using screen::WaitForWindow;
using xvfb::Control;

// The initializer runs before main, so the display environment is registered before gtest starts
// the first test. gtest owns the object; the constant exists only to make the call happen.
const auto* const g_screen = ::testing::AddGlobalTestEnvironment(new screen::Environment(kTitleTemplate));

std::string Snapshot(const std::string& name) {
  const fs::path folder = fs::path(QV_TEST_PROGRAM_DIR).parent_path() / "relay_sheet_screens";
  fs::create_directories(folder);
  return (folder / name).string();
}

// The picture is written under the name given; the returned surface only tells whether that
// worked. It is released here, and null means that no picture was taken.
bool Capture(unsigned long window, const std::string& name) {
  cairo_surface_t* shot = xvfb::SteadyCapture(Display(), window, Snapshot(name));
  if (!shot) return false;
  cairo_surface_destroy(shot);
  return true;
}

// Each key name becomes an argument of its own, pressed in order with 30 ms between them. The
// callers take 0 as success.
int Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"xdotool", "key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  return xvfb::Run(args, Display());
}

// The text stays one argument, so its spaces are typed as they are.
int Type(const std::string& text) { return xvfb::Run({"xdotool", "type", "--delay", "30", text}, Display()); }

// The controls are listed anew on each call, which makes this fit for polling. The first control
// with the id wins, and a missing control reads as "", just like an empty field.
std::string TextOf(unsigned long window, const std::string& id) {
  for (const Control& c : xvfb::Controls(Display(), window))
    if (c.id == id) return c.text;
  return "";
}

using SheetScreen = relayscreen::ProfileSheetScreen;

// The edits are made on a second thread while LogEditProfile holds this one. Afterwards the title
// and the database switch are checked twice, in the stored record and in the file read back.
TEST_F(SheetScreen, PersonEditsTheTitleSwitchesTheDatabaseOnAndPicturesEachPage) {
  ProxyProfile* p = nullptr;
  ProfileSummary* summary = Listed("Screen proxy", "file:///var/log/squid/access.log", &p);
  ASSERT_NE(summary, nullptr);

  std::vector<std::string> shots;
  std::string typed;
  std::thread person([&] {
    const unsigned long window = WaitForWindow("Edit Proxy Log Profile");
    ASSERT_NE(window, 0u);
    Control description, dnsTab, filtersTab, databaseTab, collect, ok;
    ASSERT_TRUE(FindControl(window, "9706", &description));
    if (Capture(window, "title_url.png")) shots.push_back("title");
    ASSERT_EQ(Click(window, description), 0);
    ASSERT_EQ(Keys({"End", "shift+Home", "BackSpace"}), 0);
    ASSERT_EQ(Type("Screen proxy edited"), 0);
    // The typing has to arrive in full before the page is left, or the saved title could be cut
    // short.
    xvfb::WaitFor([&] { return (typed = TextOf(window, "9706")) == "Screen proxy edited"; });
    ASSERT_TRUE(FindControl(window, "12320", &dnsTab, "DNS Lookup"));
    ASSERT_EQ(Click(window, dnsTab), 0);
    // Control 9754 is looked up only to see that the DNS page is up before its picture is taken;
    // its place is not used. Control 9859 does the same for the Filters page, and the variable
    // gets the real OK button last.
    ASSERT_TRUE(FindControl(window, "9754", &ok));
    if (Capture(window, "dns_lookup.png")) shots.push_back("dns");
    ASSERT_TRUE(FindControl(window, "12320", &filtersTab, "Filters"));
    ASSERT_EQ(Click(window, filtersTab), 0);
    ASSERT_TRUE(FindControl(window, "9859", &ok));
    if (Capture(window, "filters.png")) shots.push_back("filters");
    ASSERT_TRUE(FindControl(window, "12320", &databaseTab, "Database and Real-Time"));
    ASSERT_EQ(Click(window, databaseTab), 0);
    ASSERT_TRUE(FindControl(window, "9908", &collect));
    // This click is what turns Spindrel to 1 in the checks below.
    ASSERT_EQ(Click(window, collect), 0);
    if (Capture(window, "database.png")) shots.push_back("database");
    // Id 1 is IDOK: it closes the sheet with the edits kept and lets LogEditProfile return on the
    // other thread.
    ASSERT_TRUE(FindControl(window, "1", &ok));
    ASSERT_EQ(Click(window, ok), 0);
  });
  ProfileSummary* out = nullptr;
  const int result = LogEditProfile(nullptr, summary, &out);
  // The strings and the list are plain variables written by the person's thread, so they are read
  // only after the join.
  person.join();
  EXPECT_EQ(shots.size(), 4u);
  EXPECT_EQ(typed, "Screen proxy edited");
  ASSERT_EQ(result, PslResult::kDone);
  // The sheet changes the listed record itself, so the pointer from before the edit shows the new
  // title.
  EXPECT_STREQ(p->Description, "Screen proxy edited");
  EXPECT_EQ(p->Spindrel, 1);
  char path[MAX_PATH];
  BuildProxyProfileFilename(path, p);
  ProxyProfile back{};
  ASSERT_NE(ReadProxyProfile(path, &back, 0), 0);
  EXPECT_STREQ(back.Description, "Screen proxy edited");
  EXPECT_EQ(back.Spindrel, 1);
  // The filters read with the profile hang off this local copy and need freeing by hand; the
  // listed record is left to the fixture's TearDown.
  FreeFiltersForProfile(&back);
}

}  // namespace
}  // namespace relay_sheet_screen_test
