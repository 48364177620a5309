// The General group's close step installs, starts and removes the service as a systemd unit,
// here in a unit folder of the test's own with a stand-in systemctl that logs its calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "general_pages.h"
#include "general_pages_internal.h"
#include "host_state.h"
#include "qvwin.h"
#include "qvwin/msgbox.h"
#include "service_control.h"
#include "test_support.h"

namespace service_install_test {
namespace {

// Each test gets a temporary folder, a logging systemctl and a main window. Close sets the state
// and runs the close step. Its effects are then read from three places: the call log, the unit
// file on disk and the recorded message boxes.
class ServiceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls_ = dir_ / "calls.log";
    std::string script = dir_.Write("systemctl",
                                    "#!/bin/sh\necho \"$*\" >> '" + calls_ + "'\n"
                                    "if [ \"$1\" = show ] && [ -e '" + (dir_ / "units/quorvane40.service") +
                                        "' ]; then echo LoadState=loaded; echo ActiveState=active; fi\n"
                                    "if [ \"$1\" = start ] && [ -e '" + (dir_ / "fail-start") + "' ]; then exit 1; fi\nexit 0\n");
    chmod(script.c_str(), 0755);
    std::filesystem::create_directories(dir_ / "units");
    setenv("QV_SYSTEMD_UNIT_DIR", (dir_ / "units").c_str(), 1);
    setenv("QV_SYSTEMCTL", script.c_str(), 1);
    window_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    host::State().mainWindow = window_;
  }
  void TearDown() override {
    unsetenv("QV_SYSTEMD_UNIT_DIR");
    unsetenv("QV_SYSTEMCTL");
    host::State().mainWindow = nullptr;
    host::State().serviceMode = false;
    DestroyWindow(window_);
  }

  // Runs the close step after OK with the service page's choice; whether it ended the program.
  bool Close(bool serviceMode, bool wanted, bool accountChanged = false) {
    // All three flags are written on each call, so several Close calls in one test do not inherit
    // each other's choices.
    host::State().serviceMode = serviceMode;
    host::General().serviceWanted = wanted;
    host::General().accountChanged = accountChanged;
    host::CloseGeneralOptionPages(1);
    MSG msg;
    // The loop goes on after WM_QUIT until the queue is empty. A leftover quit message would
    // otherwise make a later Close in the same test return true.
    bool quit = false;
    while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
    return quit;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Unit() { return dir_ / "units/quorvane40.service"; }

  qvtest::TempDir dir_;
  std::string calls_;
  HWND window_ = nullptr;
};

TEST_F(ServiceInstallTest, TurningTheServiceOnInstallsStartsAndEndsTheDesktopCopy) {
  qvp::MessageBoxRecorder boxes;
  EXPECT_TRUE(Close(false, true));
  char program[MAX_PATH] = "";
  // The unit is expected to start the running program, which here is the test binary, so the path
  // is asked for and not written out.
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string unit = Read(Unit());
  EXPECT_NE(unit.find("ExecStart=\"" + std::string(program) + "\" /service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Type=simple\n"), std::string::npos);
  EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
  // Comparing the whole log fixes the order too: systemd has to reload before enable and start can
  // name a new unit file.
  EXPECT_EQ(Read(calls_), "daemon-reload\nenable quorvane40.service\nstart quorvane40.service\n");
  EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(ServiceInstallTest, AServiceThatDoesNotStartIsRemovedAndTheDesktopCopyStays) {
  // Only the file's existence counts. With it, daemon-reload and enable still succeed and just
  // start exits 1.
  dir_.Write("fail-start", "");
  qvp::MessageBoxRecorder boxes;
  EXPECT_FALSE(Close(false, true));
  EXPECT_FALSE(std::filesystem::exists(Unit()));
  ASSERT_EQ(boxes.count(), 1u);
  // rfind with position 0 yields 0 only when the text begins with this string, so whatever follows
  // is left open.
  EXPECT_EQ(boxes.last().text.rfind("Zovevevuv Service failed to start. Zovevevuv will remove the Service.", 0), 0u);
  EXPECT_NE(Read(calls_).find("disable --now quorvane40.service\n"), std::string::npos);
}

TEST_F(ServiceInstallTest, RunningAsTheServiceTurnedOffRemovesItAndEnds) {
  dir_.Write("units/quorvane40.service", "[Service]\n");
  qvp::MessageBoxRecorder boxes;
  EXPECT_TRUE(Close(true, false));
  EXPECT_FALSE(std::filesystem::exists(Unit()));
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().caption, "Zovevevuv Service");
  // Only the account changed: the program ends for a restart, the unit stays.
  dir_.Write("units/quorvane40.service", "[Service]\n");
  // The first Close removed the unit, so it was written again to show that this one leaves it
  // alone.
  EXPECT_TRUE(Close(true, true, true));
  EXPECT_TRUE(std::filesystem::exists(Unit()));
  // Nothing changed: the program goes on.
  EXPECT_FALSE(Close(true, true, false));
}

TEST(ServiceUnit, PathsWithBlanksQuotesAndPercentSignsStayOneArgument) {
  // In a unit file a percent sign starts a specifier and a quote ends the argument. So 100%
  // becomes 100%%, each inner quote gets a backslash, and the outer quotes hold the blanks
  // together.
  EXPECT_NE(host::ServiceUnitText("/opt/my \"q\" 100%/quorvane").find("ExecStart=\"/opt/my \\\"q\\\" 100%%/quorvane\" /service\n"),
            std::string::npos);
}

}  // namespace
}  // namespace service_install_test
