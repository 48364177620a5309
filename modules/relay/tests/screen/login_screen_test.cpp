// The log-source login and the FTP browser behind it on the X display: a person types the
// credentials, browses the test's own FTP server, goes up a folder and picks a log there, with
// the pointer and the keyboard through xdotool; a picture of each dialog is kept under the
// build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "module_state.h"
#include "net_servers.h"
#include "qvwin.h"
#include "relay_screens.h"
#include "relay_sheet.h"
#include "test_support.h"

namespace login_screen_test {
namespace {

namespace fs = std::filesystem;
using namespace proxy;
using namespace proxy::SheetId;
using relayscreen::Capture;
using relayscreen::ClickControl;
using relayscreen::Retype;
using screen::Display;
using screen::FindControl;
using screen::TextOf;
using screen::WaitForWindow;
using xvfb::Control;

// The private X display is the program's one environment (the profile sheet's test file adds it).

class LoginScreen : public relayscreen::ProfileSheetScreen {
 protected:
  void SetUp() override {
    ProfileSheetScreen::SetUp();
    if (IsSkipped()) return;
    // The engine's FTP client is loaded from the program folder.
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/ftp4w32.so", dir_.path() + "/ftp4w32.so");
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/wsock32.so", dir_.path() + "/wsock32.so");
    fs::create_directories(root_ / "logs/old");
    root_.Write("logs/access.log", "a");
    root_.Write("logs/old/deep.log", "d");
    slot_ = CVX_Register(60, kEngineClientId, nullptr, nullptr, nullptr, GetModuleHandleA(nullptr), 0, nullptr,
                         nullptr);
  }
  void TearDown() override {
    if (slot_ != kNoSlot) CVX_DeRegister(slot_);
    ProfileSheetScreen::TearDown();
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  qvtest::TempDir root_;
  nettest::FtpServer server_{root_.path(), "u", "Secret-1"};
  WORD slot_ = kNoSlot;
};

TEST_F(LoginScreen, PersonLogsInBrowsesUpAFolderAndPicksTheLog) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  ASSERT_NE(slot_, kNoSlot);
  ProxyProfile* p = nullptr;
  ProfileSummary* summary = Listed("Over FTP", "ftp://" + Host() + "/logs/old/deep.log", &p);
  ASSERT_NE(summary, nullptr);

  int shots = 0;
  std::string user, openedIn, wentUpTo, location;
  std::thread person([&] {
    const unsigned long sheet = WaitForWindow("Edit Proxy Log Profile");
    ASSERT_NE(sheet, 0u);
    ClickControl(sheet, std::to_string(kBrowse));

    const unsigned long login = WaitForWindow("FTP Server Login Info...");
    ASSERT_NE(login, 0u);
    Retype(login, "8391", "u");
    Retype(login, "8393", "Secret-1");
    xvfb::WaitFor([&] { return (user = TextOf(login, "8391")) == "u"; });
    shots += Capture(login, "ftp_login.png");
    ClickControl(login, "8400");

    // Opened in the folder of the file; up one folder, then the log there.
    const unsigned long browser = WaitForWindow("FTP Browser");
    ASSERT_NE(browser, 0u);
    Control item;
    ASSERT_TRUE(FindControl(browser, "12001", &item, "deep.log"));
    openedIn = TextOf(browser, "12002");
    shots += Capture(browser, "ftp_browser.png");
    ClickControl(browser, "12001", "..", 2);
    ASSERT_TRUE(FindControl(browser, "12001", &item, "access.log"));
    wentUpTo = TextOf(browser, "12002");
    ClickControl(browser, "12001", "access.log");
    ClickControl(browser, "1");

    xvfb::WaitFor([&] { return (location = TextOf(sheet, std::to_string(kLocation))) == Host() + "/logs/access.log"; });
    ClickControl(sheet, "1");
  });
  ProfileSummary* out = nullptr;
  const int result = LogEditProfile(nullptr, summary, &out);
  person.join();
  EXPECT_EQ(shots, 2);
  EXPECT_EQ(user, "u");
  EXPECT_EQ(openedIn, "/logs/old");
  EXPECT_EQ(wentUpTo, "/logs");
  EXPECT_EQ(location, Host() + "/logs/access.log");
  ASSERT_EQ(result, PslResult::kDone);
  char path[MAX_PATH];
  BuildProxyProfileFilename(path, p);
  ProxyProfile back{};
  ASSERT_NE(ReadProxyProfile(path, &back, 0), 0);
  EXPECT_EQ(std::string(back.LogFilePath), "ftp://" + Host() + "/logs/access.log");
  EXPECT_STREQ(back.LogFileUsername, "u");
  EXPECT_STREQ(back.LogFilePassword, "Secret-1");
  FreeFiltersForProfile(&back);
}

}  // namespace
}  // namespace login_screen_test
