// Two report runs in one process, each made under an environment of its own, read and write
// at the same time (their read-ahead, counting and chart threads running together): each
// report's dates and times follow its own clock, and a fault hook of one run fails that run's
// writes, on whichever of its threads they happen, and never the other's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "hitcore/templates.h"
#include "qvwin.h"
#include "qvwin/env.h"
#include "qvwin/qvpath.h"
#include "report_folder_support.h"
#include "report_writer.h"
#include "test_support.h"

namespace report_run_env_test {
namespace {

namespace fs = std::filesystem;

const std::string kDist = QV_TEST_PROGRAM_DIR;

// Noon UTC on 15 June of `year`, in ms since 1970: the same date in every time zone.
uint64_t JuneNoonMs(int year) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 12;
  return static_cast<uint64_t>(timegm(&t)) * 1000;
}

// What one run's fault hook saw: the threads that wrote its files.
struct WriteLog {
  std::mutex lock;
  std::set<std::thread::id> threads;
  unsigned failed = 0;
};

class ReportRunEnvTest : public enginetest::ReportFolderTest {
 protected:
  void SetUp() override {
    ReportFolderTest::SetUp();
    // Reading ahead, counting on threads and converting charts on threads of their own.
    hitcore::Engine().Settings.AnalysisWorkers = 4;
  }

  struct Run {
    std::string name;
    std::string out;  // the report file
    qvp::Env env;
    WriteLog writes;
    CorvexEntry* profile = nullptr;
    HGLOBAL sections = nullptr;
    HGLOBAL session = nullptr;
    bool ended = false;
    WORD error = 0;
  };

  // Makes `run`'s summary report session of the sample log, with every section, under its
  // own environment; the calls after this one are made under none.
  void Start(Run& run) {
    qvp::ThreadEnv use(&run.env);
    fs::create_directories(root_ + run.name);
    const std::string log = dir_.Write(run.name + ".log", qvtest::ReadAll(kDist + "/samples/access.log"));
    run.profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(run.profile->LogFilePath, sizeof run.profile->LogFilePath, "%s", log.c_str());
    std::snprintf(run.profile->Description, sizeof run.profile->Description, "%s", run.name.c_str());
    ASSERT_EQ(CVX_CreateCorvexEntry(run.profile), 0);
    DWORD from = 0, to = 0;
    ASSERT_EQ(GetLogFileStartAndEndTimes(run.profile, log.c_str(), &from, &to), 1);
    WORD count = 0;
    char header[4096];
    ASSERT_TRUE(CVX_ReadTemplateSectionList((root_ + "qvm_site/Template/template.var").c_str(), &count, &run.sections,
                                            header));
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(run.sections));
    for (WORD i = 0; i < count; ++i) list[i].Selected = 1;
    GlobalUnlock(run.sections);
    run.out = root_ + run.name + "/report.htm";
    char output[MAX_PATH];
    std::snprintf(output, sizeof output, "%s", run.out.c_str());
    const std::string file = std::string(run.profile->Name) + ".wlp";
    ASSERT_EQ(CVX_Cre8Report(nullptr, slot_, run.profile, file.c_str(), "Site", output, sizeof output, &run.session, 76,
                             0, from, static_cast<LONG>(to), kReportSummary, 0, "Standard", "English", "Site",
                             run.sections, count, &run.error),
              0);
  }

  // Reads both runs a step each in turn, then writes each report; true for each written.
  void ReadAndWrite(Run* runs, bool* written) {
    for (int steps = 0; steps < 1000000 && !(runs[0].ended && runs[1].ended); ++steps) {
      for (int n = 0; n < 2; ++n) {
        if (!runs[n].ended) runs[n].ended = CVX_PeekReport(slot_, runs[n].session, nullptr, &runs[n].error) != 0;
      }
    }
    for (int n = 0; n < 2; ++n) {
      Run& run = runs[n];
      EXPECT_TRUE(run.ended) << run.name;
      EXPECT_EQ(run.error, 0) << run.name;
      written[n] = CVX_DoSummary(run.session, [](WORD) { return 1; }, nullptr) != nullptr;
      CVX_CloseReport(slot_, run.session, nullptr);
      hitcore::ResetWriterState();
      GlobalFree(run.sections);
      FreeFiltersForProfile(run.profile);
      std::free(run.profile);
    }
  }

  // The text of the report's cell after `label`.
  static std::string Cell(const std::string& report, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(label + "</TD><TD[^>]*>([^<]*)"))) return "(no " + label + ")";
    return m[1];
  }
};

TEST_F(ReportRunEnvTest, EachRunKeepsItsOwnClock) {
  Run runs[2];
  runs[0].name = "a";
  runs[1].name = "b";
  runs[0].env.SetFakeClock(JuneNoonMs(2031));
  runs[1].env.SetFakeClock(JuneNoonMs(2029));
  for (Run& run : runs) ASSERT_NO_FATAL_FAILURE(Start(run));
  // What each run takes, by its own clock alone.
  runs[0].env.AdvanceClock((1 * 3600 + 2 * 60 + 3) * 1000);
  runs[1].env.AdvanceClock((4 * 60 + 5) * 1000);
  bool written[2] = {};
  ReadAndWrite(runs, written);
  const char* const years[2] = {"2031", "2029"};
  const char* const taken[2] = {"01:02:03", "00:04:05"};
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(runs[n].name);
    ASSERT_TRUE(written[n]);
    const std::string report = qvtest::ReadAll(runs[n].out);
    std::smatch generated;
    ASSERT_TRUE(std::regex_search(report, generated, std::regex("Generated on[^<]*")));
    EXPECT_NE(generated.str().find(years[n]), std::string::npos) << generated.str();
    EXPECT_EQ(Cell(report, "Time taken to analyse the log \\(h:m:s\\)"), taken[n]);
  }
}

TEST_F(ReportRunEnvTest, OneRunsFaultHookFailsOnlyItsOwnWrites) {
  Run runs[2];
  runs[0].name = "a";
  runs[1].name = "b";
  // Run a's hook fails every write of a file of its report folder (its charts included, which
  // are written on threads of their own); run b's lets everything through. Both note the
  // threads that wrote.
  const std::string folderA = root_ + "a/";
  runs[0].env.SetFaultHook([&log = runs[0].writes, folderA](qvp::FaultPoint point, std::string_view path) {
    if (point != qvp::FaultPoint::Write || path.substr(0, folderA.size()) != folderA) return 0;
    std::lock_guard g(log.lock);
    log.threads.insert(std::this_thread::get_id());
    ++log.failed;
    return 28;  // ENOSPC
  });
  const std::string folderB = root_ + "b/";
  runs[1].env.SetFaultHook([&log = runs[1].writes, folderB](qvp::FaultPoint point, std::string_view path) {
    if (point == qvp::FaultPoint::Write && path.substr(0, folderB.size()) == folderB) {
      std::lock_guard g(log.lock);
      log.threads.insert(std::this_thread::get_id());
    }
    return 0;
  });
  for (Run& run : runs) ASSERT_NO_FATAL_FAILURE(Start(run));
  bool written[2] = {};
  ReadAndWrite(runs, written);
  EXPECT_FALSE(written[0]);
  EXPECT_GT(runs[0].writes.failed, 0u);
  EXPECT_FALSE(fs::exists(runs[0].out));
  ASSERT_TRUE(written[1]);
  EXPECT_NE(qvtest::ReadAll(runs[1].out).find("</HTML>"), std::string::npos);
  // Run b's files were written on its chart threads too, under its own hook.
  bool otherThread = false;
  for (const std::thread::id& id : runs[1].writes.threads) otherThread |= id != std::this_thread::get_id();
  EXPECT_TRUE(otherThread);
}

}  // namespace
}  // namespace report_run_env_test
