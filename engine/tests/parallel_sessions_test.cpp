// Report sessions open at the same time: each reads its own log set with its own reader, W3C
// columns and counters, however their steps interleave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "engine_test_support.h"
#include "hitcore/analysis.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/report_analysis.h"
#include "hitcore/session.h"
#include "log_test_support.h"
#include "logset_test_support.h"
#include "report_writer.h"

namespace parallel_sessions_test {
namespace {

// An extended log whose columns change after five records: the records behind the second
// "#Fields:" line read only through its columns.
constexpr const char* kExtendedLog =
    "#Software: test\n"
    "#Version: 1.0\n"
    "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes\n"
    "2024-03-01 08:00:00 10.0.0.1 GET /a.html 200 512\n"
    "2024-03-01 08:01:00 10.0.0.1 GET /b.html 200 512\n"
    "2024-03-01 08:02:00 10.0.0.2 GET /a.html 200 512\n"
    "2024-03-01 08:03:00 10.0.0.2 GET /c.html 200 512\n"
    "2024-03-01 08:04:00 10.0.0.3 GET /a.html 200 512\n"
    "#Fields: time date c-ip cs-method cs-uri-stem sc-status\n"
    "08:05:00 2024-03-01 10.0.0.3 GET /b.html 200\n"
    "08:06:00 2024-03-01 10.0.0.4 GET /d.html 200\n"
    "08:07:00 2024-03-01 10.0.0.4 GET /a.html 200\n";

// Five request lines and no directives. This format names no columns, so its reader has to manage
// without the ones the other session takes from its "#Fields:" lines.
constexpr const char* kCombinedLog =
    "10.1.0.1 - - [01/Mar/2024:09:00:00 +0000] \"GET /x.html HTTP/1.1\" 200 100 \"http://r.example/\" \"Mozilla/5.0 (X11)\"\n"
    "10.1.0.1 - - [01/Mar/2024:09:00:10 +0000] \"GET /y.html HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0 (X11; Linux)\"\n"
    "10.1.0.2 - - [01/Mar/2024:09:01:00 +0000] \"GET /x.html HTTP/1.1\" 200 100 \"-\" \"curl/8.0\"\n"
    "10.1.0.2 - - [01/Mar/2024:09:02:00 +0000] \"POST /form HTTP/1.1\" 200 20 \"-\" \"curl/8.0\"\n"
    "10.1.0.3 - - [01/Mar/2024:09:03:00 +0000] \"GET /z.html HTTP/1.1\" 200 300 \"-\" \"Mozilla/5.0 (X11; Linux)\"\n";

// Requests in a log's text: its lines that are neither empty nor directives.
DWORD RequestLines(const std::string& text) {
  std::istringstream in(text);
  DWORD count = 0;
  for (std::string line; std::getline(in, line);) {
    // In kExtendedLog four of the twelve lines start with '#', which leaves 8. The empty test
    // comes first so that line[0] is looked at only when there is a character.
    if (!line.empty() && line[0] != '#') ++count;
  }
  return count;
}

// Hits the analysis counted, over all its intervals.
DWORD AnalysedHits(HGLOBAL session) {
  // The pointer is good only between GlobalLock and GlobalUnlock, so the sum is taken before
  // unlocking. A session without an analysis gives 0.
  auto* s = static_cast<ReportSession*>(GlobalLock(session));
  DWORD hits = 0;
  if (s->Analysis) {
    for (DWORD n : s->Analysis->templateTable.hits) hits += n;
  }
  GlobalUnlock(session);
  return hits;
}

// Keeps both sessions in members rather than in the test body, so that TearDown can release
// whatever a failed assertion left open.
class ParallelSessionsTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The test passes slot 0 to every CVX_ call, so registration must return exactly that.
    ASSERT_EQ(Register(Language()), 0);
    InstallReportAnalysis();
    dir_.Write("qvm_site/Template/ENGLISH.RPL", "<Site>\r\n{Site}\r\n");
  }
  // Also runs after a failed assertion. Each session is closed before the profile it was opened
  // over is freed; runs the test already released are back to null and are skipped.
  void TearDown() override {
    for (Run& run : runs_) {
      if (run.session) CVX_CloseReport(0, run.session, nullptr);
      if (run.profile) {
        FreeFiltersForProfile(run.profile);
        std::free(run.profile);
      }
    }
    hitcore::ResetWriterState();
    EngineTest::TearDown();
  }

  // The default values mean "nothing to release, not yet ended": TearDown checks both pointers,
  // and StepInTurn checks `ended`.
  struct Run {
    CorvexEntry* profile = nullptr;
    std::string fileName;
    char output[MAX_PATH] = {};
    HGLOBAL session = nullptr;
    bool ended = false;
    WORD error = 0;
  };

  // Opens a session of `type` over a profile reading `log` (written as `name`).
  void Open(Run& run, const char* name, const char* log, DWORD type) {
    // Zeroed memory leaves every field not set below empty or null. Coming from calloc, the
    // profile must be released with std::free.
    run.profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(run.profile->Description, sizeof run.profile->Description, "%s", name);
    std::snprintf(run.profile->LogFilePath, sizeof run.profile->LogFilePath, "%s", dir_.Write(name, log).c_str());
    run.profile->Filters = CreateNewIncludeFilter();
    std::strcpy(run.profile->Filters->Name, "Everything");
    ASSERT_EQ(CVX_CreateCorvexEntry(run.profile), 0);
    // Nothing above sets Name, so it is read only once CVX_CreateCorvexEntry has succeeded.
    run.fileName = std::string(run.profile->Name) + ".wlp";
    std::snprintf(run.output, sizeof run.output, "./%s.htm", name);
    WORD error = 0;
    // The range from 1 January to 31 December 2024 takes in both logs, whose records are all dated
    // 1 March 2024, so no record is lost to the dates.
    ASSERT_EQ(CVX_Cre8Report(nullptr, 0, run.profile, run.fileName.c_str(), name, run.output, sizeof run.output,
                             &run.session, 76, 0, logtest::At(2024, 1, 1), static_cast<LONG>(logtest::At(2024, 12, 31)),
                             type, 0, nullptr, nullptr, "Title", nullptr, 0, &error),
              0);
    ASSERT_NE(run.session, nullptr);
  }

  // Steps the sessions in turn, one step each, until both have ended.
  void StepInTurn() {
    // The limit counts rounds, not records. A session that never ends therefore fails the
    // assertion below instead of hanging the test.
    for (int steps = 0; steps < 1000 && !(runs_[0].ended && runs_[1].ended); ++steps) {
      for (Run& run : runs_) {
        // A nonzero return marks the end, after which the session is not stepped again; the longer
        // log then goes on alone.
        if (!run.ended) run.ended = CVX_PeekReport(0, run.session, nullptr, &run.error) != 0;
      }
    }
    ASSERT_TRUE(runs_[0].ended && runs_[1].ended);
  }

  // As a member it outlives SetUp and TearDown, so opening, stepping and closing all run under it.
  readertest::ScopedTZ tz_{"UTC0"};
  Run runs_[2];
};

TEST_F(ParallelSessionsTest, InterleavedSessionsEachReadTheirOwnLog) {
  const std::string logs[2] = {kExtendedLog, kCombinedLog};
  const DWORD expected[2] = {RequestLines(logs[0]), RequestLines(logs[1])};
  // Fixed numbers check the helper itself: 5 records before the column change and 3 after it make
  // 8.
  ASSERT_EQ(expected[0], 8u);
  ASSERT_EQ(expected[1], 5u);
  for (DWORD type : {DWORD{kReportCountOnly}, DWORD{kReportSummary}}) {
    SCOPED_TRACE(type);
    Open(runs_[0], "extended.log", kExtendedLog, type);
    // The second session is opened while the first has read a record already.
    ASSERT_EQ(CVX_PeekReport(0, runs_[0].session, nullptr, &runs_[0].error), 0);
    Open(runs_[1], "combined.log", kCombinedLog, type);
    StepInTurn();
    for (int n = 0; n < 2; ++n) {
      SCOPED_TRACE(logs[n].substr(0, 20));
      Run& run = runs_[n];
      EXPECT_EQ(run.error, 0);
      EXPECT_EQ(ADT_GetReportRecCount(run.session), expected[n]);
      EXPECT_EQ(ADT_GetReportDonePercent(run.session), 100u);
      if (type == kReportSummary) {
        // The "Everything" filter is the only one set, so the analysis should count as many hits
        // as the log has requests.
        EXPECT_EQ(AnalysedHits(run.session), expected[n]);
      }
      EXPECT_EQ(CVX_CloseReport(0, run.session, nullptr), 0);
      run.session = nullptr;
      FreeFiltersForProfile(run.profile);
      std::free(run.profile);
      // Without this reset `ended` would stay true, and StepInTurn would not step the next type's
      // sessions at all.
      run = Run{};
    }
  }
}

}  // namespace
}  // namespace parallel_sessions_test
