/*
 * Checks which page WinHelpA opens for a help file, command and topic number, and when it shows a
 * message box instead. The pages are looked up in a folder named like the help file without its
 * extension. Launches are caught by a replaced launcher or, in the last test, by a recording
 * xdg-open, and boxes by a recorder, so both outcomes can be asserted.
 */
#include "qvwin/winhelp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvwin/msgbox.h"
#include "test_support.h"

namespace {

// Records the pages the help launcher is given instead of starting a browser.
class HelpLaunches {
 public:
  HelpLaunches() {
    // The launcher captures this object, so it must be replaced before the object dies; the
    // destructor does that by putting the previous one back.
    previous_ = qvp::SetHelpBrowser([this](HWND, const std::string& page) {
      pages.push_back(page);
      return TRUE;
    });
  }
  ~HelpLaunches() { qvp::SetHelpBrowser(std::move(previous_)); }
  std::vector<std::string> pages;

 private:
  qvp::HelpBrowser previous_;
};

TEST(HelpRequest, OpensTheTopicElseTheContentsOfTheInstalledPages) {
  qvtest::TempDir dir;
  const std::string index = dir.Write("HELP/english/product/index.html", "<p>contents</p>");
  const std::string topic = dir.Write("HELP/english/product/1032.html", "<p>scheduler</p>");
  dir.Write("HELP/english/product/1040.html/stray", "");  // a folder is no page
  const std::string file = dir / "HELP\\ENGLISH\\PRODUCT.HLP";  // as the settings spell it
  // Topic 1033 has no file and 1040 is only a folder, so both fall back to the index, as do the
  // commands that carry no topic.
  struct Case {
    UINT command;
    ULONG_PTR data;
    std::string page;
  } cases[] = {
      {HELP_CONTEXT, 1032, topic},       {HELP_CONTEXTPOPUP, 1032, topic}, {HELP_CONTEXT, 1033, index},
      {HELP_CONTEXT, 1040, index},       {HELP_FINDER, 0, index},          {HELP_CONTENTS, 0, index},
      {HELP_KEY, 0, index},
  };
  HelpLaunches launches;
  qvp::MessageBoxRecorder boxes;
  for (const Case& c : cases) {
    launches.pages.clear();
    EXPECT_TRUE(WinHelpA(nullptr, file.c_str(), c.command, c.data)) << c.command << " " << c.data;
    EXPECT_EQ(launches.pages, std::vector<std::string>{c.page}) << c.command << " " << c.data;
  }
  EXPECT_EQ(boxes.count(), 0u);
}

TEST(HelpRequest, MissingPagesNameTheHelpFileAndOpenNothing) {
  qvtest::TempDir dir;
  dir.Write("Help/english/qvm_site.hlp", "");  // the file itself is not what opens
  // An index in a sibling folder belongs to another help file and must not serve as a fallback.
  dir.Write("Help/english/other/index.html", "");
  const std::string file = dir / "Help/english/qvm_site.hlp";
  HelpLaunches launches;
  qvp::MessageBoxRecorder boxes;
  EXPECT_FALSE(WinHelpA(nullptr, file.c_str(), HELP_CONTEXT, 4016));
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find(file), std::string::npos) << boxes.last().text;
  EXPECT_NE(boxes.last().text.find(dir / "Help/english/qvm_site"), std::string::npos) << boxes.last().text;
  EXPECT_EQ(boxes.last().caption, "Help");
  // An empty or null file name also fails with a box, which brings the count from 1 to 3.
  EXPECT_FALSE(WinHelpA(nullptr, "", HELP_FINDER, 0));
  EXPECT_FALSE(WinHelpA(nullptr, nullptr, HELP_CONTEXT, 1));
  EXPECT_EQ(boxes.count(), 3u);
  EXPECT_TRUE(launches.pages.empty());
}

TEST(HelpRequest, QuitAndViewerSetUpDoNothing) {
  HelpLaunches launches;
  qvp::MessageBoxRecorder boxes;
  // The path does not exist, so a lookup would raise a box; none may appear for these commands.
  for (UINT command : {HELP_QUIT, HELP_SETCONTENTS, HELP_SETWINPOS, HELP_SETPOPUP_POS})
    EXPECT_TRUE(WinHelpA(nullptr, "/no/such/help.hlp", command, 0)) << command;
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_TRUE(launches.pages.empty());
}

TEST(HelpRequest, WithoutALauncherTheDesktopOpenerGetsThePageAsOneArgument) {
  qvtest::TempDir dir;
  // A shell would split or expand this name at its space, $(), semicolon and quotes.
  const std::string page = dir.Write("odd $(name); 'x'/index.html", "");
  const std::string opener = qvtest::WriteRecordingBrowser(dir / "bin/xdg-open");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir / "bin:" + oldPath).c_str(), 1);
  auto previous = qvp::SetHelpBrowser(nullptr);
  qvp::MessageBoxRecorder boxes;
  // EXPECT rather than ASSERT, since a fatal failure would return before the launcher and PATH are
  // restored.
  EXPECT_TRUE(WinHelpA(nullptr, (dir / "odd $(name); 'x'.hlp").c_str(), HELP_FINDER, 0));
  qvp::SetHelpBrowser(std::move(previous));
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(qvtest::RecordedPages(opener, 1), std::vector<std::string>{page + "\n"});  // one argument
  EXPECT_EQ(boxes.count(), 0u);
}

}  // namespace
