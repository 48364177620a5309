// Start-up failures of the program body: the fixed English boxes and the exit status.
#include <gtest/gtest.h>

#include "host_test_support.h"
#include "program.h"
#include "qvshell/net_libraries.h"
#include "qvwin/msgbox.h"
#include "qvwin/window.h"

using hosttest::ProgramFolder;

namespace startup_test {
namespace {

struct StartupCase {
  const char* what;
  bool product;         // product.rsl.so and its resources
  bool productFixture;  // a product library without PRD_GetWebPage instead
  bool base;            // res/base.rsl
  const char* text;     // the box shown, "" for none
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.what; }

class Startup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(Startup, FailsWithTheFixedText) {
  const StartupCase& c = GetParam();
  ProgramFolder folder;
  folder.AddFromDist("wsock32.so");  // bound at start-up, before the checks that fail here
  folder.AddFromDist("ftp4w32.so");
  if (c.product) {
    folder.AddFromDist("product.rsl.so");
    folder.AddFromDist("res/product.rsl");
  }
  if (c.productFixture) folder.AddModule("prd_noweb", "product.rsl.so");
  if (c.base) folder.AddFromDist("res/base.rsl");
  qvp::MessageBoxRecorder boxes;
  host::State().programInstance = GetModuleHandleA(nullptr);
  host::State().resourceInstance = host::State().programInstance;
  EXPECT_EQ(host::RunProgram(host::State().programInstance, nullptr, "", SW_SHOW), -1);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, c.text);
  EXPECT_EQ(boxes.last().caption, "Error!");
  // Nothing of the failed start stays behind.
  EXPECT_EQ(host::State().mainWindow, nullptr);
  EXPECT_EQ(host::State().productLibrary, nullptr);
  EXPECT_EQ(FindWindowA(host::kMainWindowClass, nullptr), nullptr);
  EXPECT_EQ(WinsockProc(WinsockFn::WSAStartup), nullptr);
  // No quit is left for the thread's next message loop (a panel's would end at once).
  bool quit = false;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) quit = quit || m.message == WM_QUIT;
  EXPECT_FALSE(quit);
}

INSTANTIATE_TEST_SUITE_P(
    Body, Startup,
    ::testing::Values(
        StartupCase{"no product library", false, false, true,
                    "Unable to locate a CURRENT product resource support file (.PRD)."},
        StartupCase{"product library without PRD_GetWebPage", false, true, true,
                    "Unable to locate a CURRENT product resource support file (.PRD)."},
        StartupCase{"no language library", true, false, false, "Unable to locate a .BSE resource support file."}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(CommandLine, JoinsArgumentsAsTheModulesParseThem) {
  const char* args[] = {"/r", "My Site", "Weekly", "/srv/out.htm", "a\"b"};
  EXPECT_EQ(host::JoinCommandLine(5, args), "/r \"My Site\" \"Weekly\" \"/srv/out.htm\" \"a'b\"");
}

TEST(CommandLine, OnlyAnInteractiveStartWaitsForTheSplash) {
  struct Case {
    const char* line;
    bool service;
    bool waits;
  } cases[] = {
      {"", false, true},
      {"/min", false, true},
      {"/r \"My Site\" \"Weekly\"", false, false},
      {"/RF \"site.wlp\" \"week.mss\"", false, false},
      {"", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::StartupShowsSplash(c.line, c.service), c.waits) << c.line << " " << c.service;
}

}  // namespace
}  // namespace startup_test
