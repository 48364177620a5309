// The import program on a private X display, driven from the keyboard as a person would: the
// chooser's access keys toggle items (an item another one needs stays checked), Enter starts
// the import, and Enter closes the closing message.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "old_install.h"
#include "test_support.h"
#include "xvfb_support.h"

namespace chooser_screen_test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ChooserScreen, KeysToggleItemsAndEnterImports) {
  xvfb::Server server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start: the on-screen test does not run";
  xvfb::WindowManager wm(server.display());
  qvtest::TempDir old, data;
  intaketest::BuildOlderInstall(old.path(), "/logs/access.log");
  intaketest::Put(data.path(), "QV_PREV.INI", "[Previous]\r\nInstallPath=" + old.path() + "\r\n");

  std::vector<std::string> env = {"QV_PROGRAM_DIR=" + intaketest::ProgramDir(), "QV_DATA_DIR=" + data.path(), "TZ=UTC",
                                  "DISPLAY=" + server.display(), "QV_AUTOMATION=1"};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = QV_INTAKE_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  unsigned long chooser = 0;
  ASSERT_TRUE(xvfb::WaitFor([&] { return (chooser = xvfb::FindWindow(server.display(), "Choose Items to Import")); },
                            20000));
  auto key = [&](const char* k) { xvfb::Run({"xdotool", "key", "--window", std::to_string(chooser), k}, server.display()); };
  // Intranet off; Profiles off is refused at once, since the schedule needs it: the import
  // shows which of the two took effect.
  key("alt+i");
  key("alt+p");
  key("Return");

  // The please-wait window shares the closing message's title: the message is the one that
  // takes Enter and ends the program.
  EXPECT_TRUE(xvfb::WaitFor([&] {
    if (unsigned long box = xvfb::FindWindow(server.display(), "Zovevevuv Import Program")) {
      xvfb::Run({"xdotool", "key", "--window", std::to_string(box), "Return"}, server.display());
    }
    return waitpid(pid, nullptr, WNOHANG) == pid;
  }, 60000));
  EXPECT_NE(Slurp(data.path() + "/ImportResults.txt").find("\tProfile \"Main site\" converted"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(data.path() + "/qvintra.txt"));
  EXPECT_NE(Slurp(data.path() + "/QV_PREV.INI").find("Migrated=1"), std::string::npos);
}

}  // namespace
}  // namespace chooser_screen_test
