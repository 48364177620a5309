// The proxy Create Report dialog on a private X display: a person goes through its five pages
// with the pointer, types a title and a target, and memorizes the settings under a name typed
// into the name dialog; each page is photographed under the build folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "memorized.h"
#include "qvwin/msgbox.h"
#include "relay_report.h"
#include "relay_test_support.h"
#include "relay_screens.h"
#include "screen_support.h"

namespace create_report_screen_test {
namespace {

namespace fs = std::filesystem;
using namespace proxy;
using namespace screen;
using relayscreen::Capture;
using xvfb::Control;

// The fixture adds two things to the module's own: the shipped template and styles, copied in
// before any dialog opens, and a message-box hook. The hook answers IDOK at once and keeps the
// text, so an unexpected box cannot stall the pointer thread and still shows up in the test's
// checks.
class CreateReportScreenTest : public relaytest::RelayModuleTest {
 protected:
  void SetUp() override {
    if (Display().empty()) GTEST_SKIP() << "Xvfb could not start: the on-screen tests do not run";
    RelayModuleTest::SetUp();
    // The shipped report template and words fill the Content page, the shipped styles its Style page.
    fs::copy(std::string(QV_TEST_PROGRAM_DIR) + "/qvm_relay/Template", Path("qvm_relay/Template"),
             fs::copy_options::recursive);
    fs::copy(std::string(QV_TEST_PROGRAM_DIR) + "/Style.ini", Path("Style.ini"));
    // The hook holds this fixture's address, so TearDown has to put the previous one back before
    // the fixture is destroyed.
    previous_ = qvp::SetMessageBoxHook([this](HWND, std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    // gtest runs TearDown even after a skip in SetUp, and then no hook was set and the base was
    // not set up, so there is nothing to undo.
    if (Display().empty()) return;
    qvp::SetMessageBoxHook(previous_);
    RelayModuleTest::TearDown();
  }

  std::vector<std::string> boxes;

 private:
  qvp::MessageBoxHook previous_;
};

TEST_F(CreateReportScreenTest, PersonGoesThroughThePagesAndMemorizesTheSettings) {
  relay::ProxyProfile* profile = AddProfile("0000000A", "Gateway");
  std::vector<std::string> shots;
  std::string typedTitle, typedTarget;
  std::atomic<bool> memorized{false};
  // LogGenerateReport below holds the test's thread until the dialog closes, so the person acts
  // from a second thread. The lambda returns nothing because ASSERT macros need a void function;
  // its results leave through the captured variables.
  std::thread person([&] {
    const unsigned long window = WaitForWindow("Create Report \\(Gateway\\)");
    ASSERT_NE(window, 0u);
    const struct {
      const char* tab;
      const char* shot;
    } pages[] = {{"Range", "create_report_range.png"},
                 {"Format", "create_report_format.png"},
                 {"Save As / Mail To", "create_report_save_as.png"},
                 {"Style", "create_report_style.png"},
                 {"Content", "create_report_content.png"}};
    for (const auto& page : pages) {
      Control tab;
      // The five tabs share the id 9938 and are told apart by their text.
      ASSERT_TRUE(FindControl(window, "9938", &tab, page.tab)) << page.tab;
      ASSERT_EQ(Click(window, tab), 0);
      if (std::string(page.tab) == "Save As / Mail To") {
        Control path;
        ASSERT_TRUE(FindControl(window, "9983", &path));
        ASSERT_EQ(Click(window, path), 0);
        // End, then shift+Home selects the whole line and BackSpace clears it, so the path
        // replaces what was offered instead of being added to it.
        ASSERT_EQ(Keys({"End", "shift+Home", "BackSpace"}), 0);
        ASSERT_EQ(Type("/srv/proxy/week.htm"), 0);
        // Sent keys may not have been handled yet, so the thread polls until the field shows the
        // whole path before it takes the picture.
        xvfb::WaitFor([&] { return (typedTarget = TextOf(window, "9983")) == "/srv/proxy/week.htm"; });
      }
      if (std::string(page.tab) == "Style") {
        Control title;
        ASSERT_TRUE(FindControl(window, "17030", &title));
        ASSERT_EQ(Click(window, title), 0);
        // Nothing is cleared first here: the exact title checked at the end relies on the field
        // starting empty.
        ASSERT_EQ(Type("Gateway week"), 0);
        xvfb::WaitFor([&] { return (typedTitle = TextOf(window, "17030")) == "Gateway week"; });
      }
      if (Capture(window, page.shot)) shots.push_back(page.shot);
    }
    Control memorize;
    ASSERT_TRUE(FindControl(window, "9935", &memorize));
    ASSERT_EQ(Click(window, memorize), 0);
    const unsigned long nameDialog = WaitForWindow("Memorize Report...");
    ASSERT_NE(nameDialog, 0u);
    Control field, save;
    ASSERT_TRUE(FindControl(nameDialog, "8332", &field));
    ASSERT_TRUE(FindControl(nameDialog, "8333", &save));
    ASSERT_EQ(Click(nameDialog, field), 0);
    ASSERT_EQ(Type("Gateway weekly"), 0);
    xvfb::WaitFor([&] { return TextOf(nameDialog, "8332") == "Gateway weekly"; });
    if (Capture(nameDialog, "memorize_name.png")) shots.push_back("name");
    ASSERT_EQ(Click(nameDialog, save), 0);
    // The name showing up in the report dialog tells that the name dialog has done its work; only
    // then is the picture taken and the dialog left.
    memorized = xvfb::WaitFor([&] { return TextOf(window, "9933") == "Gateway weekly"; });
    if (Capture(window, "create_report_memorized.png")) shots.push_back("memorized");
    Control cancel;
    // Id 2 is IDCANCEL. The person leaves without making a report, yet kDone is expected and the
    // memorized settings must outlive the cancel.
    ASSERT_TRUE(FindControl(window, "2", &cancel));
    ASSERT_EQ(Click(window, cancel), 0);
  });
  EXPECT_EQ(LogGenerateReport(nullptr, SummaryOf(profile), JobMode::kGenerate), PslResult::kDone);
  person.join();
  // Five pages, the name dialog and the dialog after memorizing make seven.
  EXPECT_EQ(shots.size(), 7u);
  EXPECT_TRUE(memorized.load());
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  auto read = std::make_unique<MemorizedReport>();
  ASSERT_EQ(FindMemorizedReport(kMemorizedSummary, "Gateway weekly", false, read.get(), nullptr), 1);
  EXPECT_STREQ(read->ReportTitle, "Gateway week");
  EXPECT_STREQ(read->SaveReportAs, "/srv/proxy/week.htm");
  EXPECT_GT(read->ContentCount, 0);
}

}  // namespace
}  // namespace create_report_screen_test
