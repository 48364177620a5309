// Two analyses or report writes in progress at once (a person's report while the scheduler, the
// real-time loop or the remote server runs another): each counts the tables its own template
// names, from its own records, and each report is written with its own settings and shows its
// own figures only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "analysis_test_support.h"
#include "qvwin.h"
#include "report_writer.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace two_analyses_test {
namespace {

using analysistest::Request;

struct Line {
  const char* host;
  const char* url;
};

// Fed alternately: even lines to the page analysis, odd lines to the host analysis.
const std::vector<Line> kLog = {
    {"10.0.0.1", "/a.html"}, {"10.0.0.7", "/b.html"}, {"10.0.0.2", "/a.html"}, {"10.0.0.7", "/a.html"},
    {"10.0.0.3", "/b.html"}, {"10.0.0.8", "/b.html"}, {"10.0.0.1", "/a.html"}, {"10.0.0.7", "/c.html"},
    {"10.0.0.4", "/c.html"}, {"10.0.0.8", "/c.html"}, {"10.0.0.5", "/b.html"}, {"10.0.0.9", "/a.html"},
};

class TwoAnalysesTest : public analysistest::AnalysisTest {
 protected:
  // Sets an analysis up with its own working template and report file.
  void SetupOwn(const std::string& name, const std::string& templateText, HGLOBAL* handle, AnalysisContext** context) {
    ASSERT_TRUE(Setup(templateText));
    const std::string working = dir_.Write("work/" + name + ".HTM", templateText);
    snprintf(context_->workingTemplatePath, sizeof context_->workingTemplatePath, "%s", working.c_str());
    snprintf(context_->sessionTemplatePath, sizeof context_->sessionTemplatePath, "%s",
             (dir_ / (name + ".txt")).c_str());
    *handle = handle_;
    *context = context_;
    handle_ = nullptr;
    context_ = nullptr;
  }

  // Finishes the analysis and writes its report; the context is left unlocked.
  std::string Write(HGLOBAL handle, AnalysisContext*& locked) {
    EXPECT_EQ(FinishAnalysis(handle, &locked), handle);
    auto* context = static_cast<AnalysisContext*>(GlobalLock(handle));
    hitcore::ReportJob job;
    job.moduleFolder = moduleFolder_.c_str();
    job.programFolder = dir_.path().c_str();
    job.languageName = "ENGLISH";
    EXPECT_EQ(hitcore::WriteReportFile(job, context, nullptr), 1);
    const std::string written = qvtest::ReadAll(context->sessionTemplatePath);
    GlobalUnlock(handle);
    return written;
  }

  // "name=hits;" for the rows of `counts`, most hits first (the fixture has no ties).
  static std::string Rows(const std::map<std::string, int>& counts) {
    std::vector<std::pair<std::string, int>> rows(counts.begin(), counts.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [name, hits] : rows) text += name + "=" + std::to_string(hits) + ";\n";
    return text;
  }

  void TearDown() override {
    FreeAnalysisContext(&pagesHandle_, &pages_);
    FreeAnalysisContext(&hostsHandle_, &hosts_);
    AnalysisTest::TearDown();
  }

  HGLOBAL pagesHandle_ = nullptr;
  AnalysisContext* pages_ = nullptr;
  HGLOBAL hostsHandle_ = nullptr;
  AnalysisContext* hosts_ = nullptr;
};

TEST_F(TwoAnalysesTest, EachCountsAndReportsOnlyItsOwnTablesAndRecords) {
  WriteProfile("http://site/index.html");
  std::string pageRows, hostRows;
  for (int n = 0; n < 3; ++n) {
    const std::string k = std::to_string(n);
    pageRows += "%%TopDocumentsDesc[" + k + "]%%=%%TopDocumentsHits[" + k + "]%%;\n";
    hostRows += "%%TopUsersDesc[" + k + "]%%=%%TopUsersHits[" + k + "]%%;\n";
  }
  SetupOwn("PAGES", pageRows, &pagesHandle_, &pages_);
  SetupOwn("HOSTS", hostRows, &hostsHandle_, &hosts_);
  ASSERT_NE(pages_, nullptr);
  ASSERT_NE(hosts_, nullptr);

  std::map<std::string, int> pageHits, hostHits;
  for (size_t n = 0; n < kLog.size(); ++n) {
    Request r;
    r.time += static_cast<DWORD>(n);
    r.host = kLog[n].host;
    r.url = kLog[n].url;
    const bool toPages = n % 2 == 0;
    ASSERT_EQ(AnalyzeHit(toPages ? pages_ : hosts_, analysistest::MakeRecord(r), session_), 1);
    if (toPages) {
      ++pageHits["http://site" + r.url];
    } else {
      ++hostHits[r.host];
    }
  }

  EXPECT_EQ(ContextTable(pages_, TableClientHosts)->qvCount, 0u) << "the page analysis counted hosts";
  EXPECT_EQ(ContextTable(hosts_, TableDocuments)->qvCount, 0u) << "the host analysis counted pages";
  EXPECT_EQ(Write(pagesHandle_, pages_), Rows(pageHits));
  EXPECT_EQ(Write(hostsHandle_, hosts_), Rows(hostHits));
}

// Runs once, at the first status a report write gives (the client's message pump runs
// another report there).
std::function<void()> g_atFirstStatus;
void RunAtFirstStatus(int, char*, int) {
  if (auto run = std::exchange(g_atFirstStatus, nullptr)) run();
}

// A path over a page whose name holds markup, and a page row with `hits`.
void FillPathRows(writertest::TestContext& context, DWORD hits) {
  context.Add(TableDocuments, "http://site/a.htm", hits);
  context.Add(TableDocuments, "http://site/<c>.htm", 1);
  context.Add(TablePaths, "0000000000000001", 1);  // a.htm, then <c>.htm
}

TEST_F(TwoAnalysesTest, ReportWrittenWhileAnotherIsBeingWrittenKeepsItsOwnOutputSettings) {
  const std::string module = dir_.path() + "/qvm_site/";
  hitcore::ReportJob job;
  job.moduleFolder = module.c_str();
  job.programFolder = dir_.path().c_str();
  job.languageName = "ENGLISH";
  writertest::TestContext page, text;
  FillPathRows(page, 7);
  FillPathRows(text, 3);
  const std::string markers = "%%TopDocumentsHits[0]%%\n%%TopPathsPath[0]%%\n";
  for (AnalysisContext* context : {page.get(), text.get()}) {
    const std::string working = dir_.Write(context == page.get() ? "work/PAGE.HTM" : "work/TEXT.HTM", markers);
    snprintf(context->workingTemplatePath, sizeof context->workingTemplatePath, "%s", working.c_str());
  }
  // An HTML page escapes the page names; a text report carries them as they are.
  snprintf(page->sessionTemplatePath, sizeof page->sessionTemplatePath, "%s", (dir_ / "page.htm").c_str());
  snprintf(text->sessionTemplatePath, sizeof text->sessionTemplatePath, "%s", (dir_ / "text.txt").c_str());

  int textWritten = 0;
  g_atFirstStatus = [&] { textWritten = hitcore::WriteReportFile(job, text.get(), nullptr); };
  ASSERT_EQ(hitcore::WriteReportFile(job, page.get(), RunAtFirstStatus), 1);
  ASSERT_EQ(textWritten, 1);
  EXPECT_EQ(qvtest::ReadAll(dir_ / "page.htm"),
            "7\n<B>1. http://site/a.htm</B><BR><I>2. http://site/&lt;c&gt;.htm</I><BR>\n");
  EXPECT_EQ(qvtest::ReadAll(dir_ / "text.txt"),
            "3\n<B>1. http://site/a.htm</B><BR><I>2. http://site/<c>.htm</I><BR>\n");
}

}  // namespace
}  // namespace two_analyses_test
