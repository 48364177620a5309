// The files of a report are written whole or not at all: a link planted at a report name is
// replaced, a failed page, picture or chart leaves the previous report as it was, and a run
// killed at any point leaves the old page or the new one, with its part files removed later.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "hitcore/report.h"
#include "qvwin/env.h"
#include "qvwin/qvfault.h"
#include "qvwin/replacing_file.h"
#include "report_charts.h"
#include "report_writer.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace report_files_test {
namespace {

using namespace hitcore;
namespace fs = std::filesystem;

constexpr const char* kTexts = R"(qvr 1
library RFTEXTS
language 1033 ENGLISH
strings
  5591 "Failed to open %s"
  5593 "Failed to read!"
  5594 "Failed to write!"
  5596 "Failed to create %s"
  5597 "Error converting %s to .GIF"
  5598 "Section %s"
  5599 "Creating %s Graph -> %s"
end
)";

const std::string kChartLine = "<IMG SRC=\"%%TopDocumentsGraph[BARS, {Pages}, 2D, Items {}, Hits {}, 0-9]%%\">\n";

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class ReportFilesTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    root_ = dir_.path() + "/";
    const char* dist = std::getenv("QV_PROGRAM_DIR");
    ASSERT_NE(dist, nullptr) << "QV_PROGRAM_DIR names the folder of gswdll32.so and vic32.so";
    for (const char* library : {"gswdll32.so", "vic32.so"})
      fs::create_symlink(std::string(dist) + "/" + library, root_ + library);
    qvp::SetProgramDir(dir_.path());
    dir_.Write("res/rftexts/ENGLISH.qvr", kTexts);
    language_ = LoadLibraryA("rftexts");
    ASSERT_NE(language_, nullptr);
    fs::create_directories(root_ + "qvm_site/datfiles");
    fs::create_directories(root_ + "out");
    const std::string setFolder = root_ + "qvm_site/datfiles/";
    ASSERT_NE(CVX_Register(setFolder.c_str(), 60, 1, nullptr, nullptr, language_, nullptr, nullptr), 0xFFFF);
    dir_.Write("Base/Images/qvlogoss.gif", "logo");
    dir_.Write("qvm_site/images/loganlz.gif", "analyser");
    std::snprintf(context_->imagePagePath, MAX_PATH, "%sBase/Images/TEMP0.HTM", root_.c_str());
    report_ = root_ + "out/site.htm";
    std::snprintf(context_->sessionTemplatePath, MAX_PATH, "%s", report_.c_str());
    context_.Add(TableDocuments, "http://site/index.htm", 60, 6, 4096);
    context_.Add(TableDocuments, "http://site/a.htm", 30, 3, 1);
    dir_.Write("qvm_site/Template/ENGLISH.RPL",
               qvtest::ReadAll(std::string(QV_ENGINE_FIXTURES) + "/writer/ENGLISH.RPL"));
    moduleFolder_ = root_ + "qvm_site/";
    job_.moduleFolder = moduleFolder_.c_str();
    job_.programFolder = root_.c_str();
    job_.languageName = "ENGLISH";
  }
  void TearDown() override {
    ResetWriterState();
    CVX_DeRegister(0);
    ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  // Writes the report from `text` as the session does: charts drawn while the page is walked.
  int Write(const std::string& text) {
    const std::string working = dir_.Write("qvm_site/Template/TEMP0.HTM", text);
    std::snprintf(context_->workingTemplatePath, MAX_PATH, "%s", working.c_str());
    context_->chartCounter = 0;
    ReportJob job = job_;
    job.chartWriter = WriteReportChart;
    return WriteReportFile(job, context_.get(), nullptr);
  }
  std::string ErrorText() {
    char text[SUMMARY_ERROR_SIZE];
    return CVX_GetSummaryErrMsg(text);
  }
  // Every name in the report folder with its bytes (links as "-> target").
  std::map<std::string, std::string> OutFolder() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(root_ + "out")) {
      const std::string path = e.path().string();
      files[e.path().filename().string()] = IsLink(path) ? "-> " + fs::read_symlink(path).string()
                                                          : qvtest::ReadAll(path);
    }
    return files;
  }

  qvtest::TempDir dir_;
  std::string root_;
  std::string moduleFolder_;
  std::string report_;
  HINSTANCE language_ = nullptr;
  writertest::TestContext context_;
  ReportJob job_;
};

TEST_F(ReportFilesTest, LinksPlantedAtReportNamesAreReplacedNotFollowed) {
  const std::string victims = root_ + "victims/";
  for (const char* name : {"site.htm", "site00.gif", "qvlogoss.gif", "loganlz.gif"}) {
    dir_.Write(std::string("victims/") + name, "precious");
    fs::create_symlink(victims + name, root_ + "out/" + name);
  }
  ASSERT_EQ(Write("<P>new</P>\n" + kChartLine), 1) << ErrorText();
  for (const char* name : {"site.htm", "site00.gif", "qvlogoss.gif", "loganlz.gif"}) {
    EXPECT_EQ(qvtest::ReadAll(victims + name), "precious") << name;
    EXPECT_FALSE(IsLink(root_ + "out/" + name)) << name;
  }
  EXPECT_EQ(qvtest::ReadAll(report_), "<P>new</P>\n<IMG SRC=\"site00.gif\">\n");
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/qvlogoss.gif"), "logo");
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/site00.gif").substr(0, 3), "GIF");
}

TEST_F(ReportFilesTest, FailedWriteOfAnyFileKeepsThePreviousReport) {
  ASSERT_EQ(Write("<P>old</P>\n" + kChartLine), 1) << ErrorText();
  const std::map<std::string, std::string> previous = OutFolder();
  ASSERT_EQ(previous.size(), 4u);  // page, chart, logo, the suite's picture

  struct Case {
    qvp::FaultPoint point;
    const char* file;  // the name whose write fails
  };
  const Case cases[] = {
      {qvp::FaultPoint::Write, "site.htm"},   {qvp::FaultPoint::Fsync, "site.htm"},
      {qvp::FaultPoint::Rename, "site.htm"},  {qvp::FaultPoint::Write, "site00.gif"},
      {qvp::FaultPoint::Rename, "site00.gif"}, {qvp::FaultPoint::Fsync, "site00.gif"},
      {qvp::FaultPoint::Write, "qvlogoss.gif"}, {qvp::FaultPoint::Open, "loganlz.gif"},
  };
  const std::string out = root_ + "out/";
  for (const Case& c : cases) {
    const std::string name = c.file;
    // The file's own name or one of its part files in the report folder.
    env_.SetFaultHook([c, name, out](qvp::FaultPoint point, std::string_view path) {
      return point == c.point && path.rfind(out, 0) == 0 && path.find(name) != std::string_view::npos ? ENOSPC : 0;
    });
    EXPECT_EQ(Write("<P>new</P>\n<P>more</P>\n" + kChartLine), 0) << name;
    env_.SetFaultHook(nullptr);
    // The run names the file and a reason; every file is the old one and no part is left.
    const std::string text = ErrorText();
    const size_t named = text.find(out + name);
    EXPECT_NE(named, std::string::npos) << text;
    EXPECT_GT(text.size(), text.find(": ", named) + 2) << text;
    EXPECT_EQ(OutFolder(), previous) << name;
  }
}

TEST_F(ReportFilesTest, FramePagesAreWrittenTogetherOrNotAtAll) {
  dir_.Write("Style.ini", "[Framed]\r\nFrame Page=1\r\n");
  job_.styleName = "Framed";
  ASSERT_EQ(Write("<a name=\"a\">old</a>\n"), 1) << ErrorText();
  const std::map<std::string, std::string> previous = OutFolder();
  ASSERT_EQ(previous.count("site_t.htm"), 1u);
  for (const char* name : {"site_b.htm", "site_t.htm", "site.htm"}) {
    const std::string failing = root_ + "out/" + name;
    env_.SetFaultHook([failing](qvp::FaultPoint point, std::string_view path) {
      return point == qvp::FaultPoint::Write && path == failing ? ENOSPC : 0;
    });
    EXPECT_EQ(Write("<a name=\"b\">new</a>\n"), 0) << name;
    env_.SetFaultHook(nullptr);
    EXPECT_EQ(OutFolder(), previous) << name;
  }
  ASSERT_EQ(Write("<a name=\"b\">new</a>\n"), 1) << ErrorText();
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/site_b.htm"), "<a name=\"b\">new</a>\n");
  EXPECT_NE(qvtest::ReadAll(root_ + "out/site_t.htm").find("site_b.htm#"), std::string::npos);
  EXPECT_NE(qvtest::ReadAll(report_).find("<FRAMESET"), std::string::npos);
}

// A real full disk: a small tmpfs holds the report folder (skipped where it cannot be mounted).
TEST_F(ReportFilesTest, FullDiskFailsTheRunAndKeepsThePreviousReport) {
  const std::string disk = root_ + "disk";
  fs::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  report_ = disk + "/site.htm";
  std::snprintf(context_->sessionTemplatePath, MAX_PATH, "%s", report_.c_str());
  ASSERT_EQ(Write("<P>old</P>\n" + kChartLine), 1) << ErrorText();
  std::map<std::string, std::string> previous;
  for (const auto& e : fs::directory_iterator(disk)) previous[e.path().filename().string()] = qvtest::ReadAll(e.path());

  // Fill the disk but for a little room: the new page does not fit beside the old one.
  {
    std::FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    const uintmax_t size = fs::file_size(disk + "/filler");
    fs::resize_file(disk + "/filler", size > 64 * 1024 ? size - 64 * 1024 : 0);
  }
  EXPECT_EQ(Write(std::string(512 * 1024, 'n') + "\n" + kChartLine), 0);
  EXPECT_NE(ErrorText().find(": There is not enough space on the disk."), std::string::npos) << ErrorText();
  fs::remove(disk + "/filler");
  std::map<std::string, std::string> now;
  for (const auto& e : fs::directory_iterator(disk)) now[e.path().filename().string()] = qvtest::ReadAll(e.path());
  EXPECT_EQ(now, previous);
}

// A writer killed at random points leaves the old page or the new one, never a part of either;
// the next run removes the part files the killed one left.
TEST_F(ReportFilesTest, KilledWriterLeavesAWholePageAndTheNextRunClearsItsParts) {
  // Pages large enough to take several flushes, with a chart drawn in the middle.
  const std::string first = std::string(200000, 'a') + "\n" + kChartLine + std::string(200000, 'b') + "\n";
  const std::string second = std::string(300000, 'c') + "\n" + kChartLine + std::string(100000, 'd') + "\n";
  auto expected = [](const std::string& text) {
    std::string page = text;
    page.replace(page.find("%%"), page.find("\">") - page.find("%%"), "site00.gif");
    return page;
  };
  ASSERT_EQ(Write(first), 1) << ErrorText();
  const std::string pageA = expected(first), pageB = expected(second);
  ASSERT_EQ(qvtest::ReadAll(report_), pageA);

  unsigned seed = 12345;  // fixed, so every run kills at the same spread of delays
  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      for (int n = 0;; ++n) Write(n % 2 ? first : second);
    }
    ASSERT_GT(child, 0);
    seed = seed * 1103515245u + 12345u;
    usleep(2000 + (seed >> 8) % 60000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string page = qvtest::ReadAll(report_);
    EXPECT_TRUE(page == pageA || page == pageB) << "round " << round << ": " << page.size() << " bytes";
  }
  // The parent's run clears every part file of the killed writers.
  ASSERT_EQ(Write(first), 1) << ErrorText();
  for (const auto& [name, bytes] : OutFolder()) EXPECT_FALSE(qvp::IsPartFileName(name)) << name;
  EXPECT_EQ(qvtest::ReadAll(report_), pageA);
}

}  // namespace
}  // namespace report_files_test
