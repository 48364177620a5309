// A report read with its records read ahead on another thread is the report read on one:
// the same bytes (the processing time aside) from W3C logs whose columns change, several
// files with a gzip one among them, a range that starts and ends inside a file, and a
// growing log whose unterminated last line waits; sessions read at the same time keep apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/analysis.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "hitcore/templates.h"
#include "log_reader.h"
#include "log_test_support.h"
#include "logset_test_support.h"
#include "qvwin.h"
#include "record_read_ahead.h"
#include "qvwin/qvpath.h"
#include "report_folder_support.h"
#include "report_writer.h"
#include "test_support.h"

namespace read_ahead_report_test {
namespace {

namespace fs = std::filesystem;

const std::string kDist = QV_TEST_PROGRAM_DIR;

// Request lines of a log, as the test counts them: NCSA lines hold a quoted request, W3C
// lines are those not starting with '#'.
unsigned CountRequests(const std::string& text, const std::regex& keep = std::regex(".")) {
  std::istringstream in(text);
  std::string line;
  unsigned n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    n += std::regex_search(line, keep);
  }
  return n;
}

// A W3C extended log of `lines` requests over three days whose "#Fields:" change half way.
std::string W3CLog(int lines) {
  std::string log = "#Software: Test\n#Version: 1.0\n#Date: 2024-03-04 00:00:00\n"
                    "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes cs(User-Agent)\n";
  for (int i = 0; i < lines; ++i) {
    if (i == lines / 2) {
      log += "#Fields: date time c-ip cs-username cs-method cs-uri-stem cs-uri-query sc-status sc-bytes "
             "time-taken cs(Referer) cs(User-Agent)\n";
    }
    char line[400];
    const int day = 4 + i * 3 / lines, hour = (i / 60) % 24, minute = i % 60;
    const char* agent = i % 3 ? "Mozilla/4.0+(compatible;+MSIE+6.0;+Windows+NT+5.1)" : "Googlebot/2.1";
    const int status = i % 17 == 0 ? 404 : 200;
    if (i < lines / 2) {
      std::snprintf(line, sizeof line, "2024-03-%02d %02d:%02d:%02d 10.0.%d.%d GET /dir%d/p%d.html %d %d %s\n", day,
                    hour, minute, i % 60, i % 7, i % 31, i % 5, i % 40, status, 100 + i, agent);
    } else {
      std::snprintf(line, sizeof line,
                    "2024-03-%02d %02d:%02d:%02d 10.1.%d.%d user%d GET /shop/item%d.asp id=%d %d %d %d "
                    "http://www.example.com/search?q=word%d %s\n",
                    day, hour, minute, i % 60, i % 5, i % 13, i % 4, i % 30, i, status, 200 + i, i % 90, i % 9, agent);
    }
    log += line;
  }
  return log;
}

class ReadAheadReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/";
    enginetest::CopyReportProgramFiles(kDist, root_);
    fs::create_directories(root_ + "out");
    fs::create_directories(root_ + "logs");
    slot_ = enginetest::RegisterReportFolder(root_, &language_);
    ASSERT_NE(slot_, 0xFFFF);
    sample_ = qvtest::ReadAll(kDist + "/samples/access.log");
  }
  void TearDown() override {
    SetReportReadAheadChunkBytes(0);
    if (slot_ != 0xFFFF) CVX_DeRegister(slot_);
    hitcore::ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  std::string WriteLog(const std::string& name, const std::string& text) {
    return dir_.Write("logs/" + name, text);
  }

  // The summary report with every section of `logPath` over [from, to] (the whole log when
  // both are 0), read with `workers`; the processing time is taken out.
  std::string Report(const std::string& logPath, int workers, DWORD from = 0, DWORD to = 0) {
    hitcore::Engine().Settings.AnalysisWorkers = workers;
    auto* profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(profile->LogFilePath, sizeof profile->LogFilePath, "%s", logPath.c_str());
    std::snprintf(profile->Description, sizeof profile->Description, "Site");
    EXPECT_EQ(CVX_CreateCorvexEntry(profile), 0);
    if (from == 0 && to == 0) {
      EXPECT_EQ(GetLogFileStartAndEndTimes(profile, logPath.c_str(), &from, &to), 1);
    }
    WORD count = 0;
    HGLOBAL sections = nullptr;
    char header[4096];
    EXPECT_TRUE(CVX_ReadTemplateSectionList((root_ + "qvm_site/Template/template.var").c_str(), &count, &sections, header));
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(sections));
    for (WORD i = 0; i < count; ++i) list[i].Selected = 1;
    GlobalUnlock(sections);
    // One name for every run: the pictures are named after the report.
    const std::string out = root_ + "out/report.htm";
    char output[MAX_PATH];
    std::snprintf(output, sizeof output, "%s", out.c_str());
    const std::string file = std::string(profile->Name) + ".wlp";
    HGLOBAL session = nullptr;
    WORD error = 0;
    EXPECT_EQ(CVX_Cre8Report(nullptr, slot_, profile, file.c_str(), "Site", output, sizeof output, &session, 76, 0, from,
                             static_cast<LONG>(to), kReportSummary, 0, "Standard", "English", "Site", sections, count,
                             &error),
              0);
    for (int steps = 0; steps < 1000000; ++steps) {
      int refresh = 0;
      if (CVX_PeekReport(slot_, session, &refresh, &error) != 0) break;
    }
    EXPECT_EQ(error, 0);
    EXPECT_NE(CVX_DoSummary(session, [](WORD) { return 1; }, nullptr), nullptr);
    CVX_CloseReport(slot_, session, &error);
    GlobalFree(sections);
    FreeFiltersForProfile(profile);
    std::free(profile);
    hitcore::ResetWriterState();
    std::string report = qvtest::ReadAll(out);
    // When it was written and how long it took are the clock's, not the log's.
    report = std::regex_replace(report, std::regex("Generated on [^<]*"), "Generated on");
    return std::regex_replace(report, std::regex("Time taken to analyse the log \\(h:m:s\\)</TD><TD[^>]*>[^<]*"),
                              "Time taken");
  }

  // The hits the report counted.
  static std::string AllHits(const std::string& report) {
    const std::string head = "<TD>All hits</TD><TD CLASS=\"n\">";
    const size_t at = report.find(head);
    if (at == std::string::npos) return "(no hits row)";
    const size_t start = at + head.size();
    return report.substr(start, report.find("</TD>", start) - start);
  }

  // Both reports of `logPath`, which must agree and count `hits`: read straight on, and with
  // the log looked at again every few kilobytes (still the same file, so read on).
  void ExpectSameReports(const std::string& logPath, unsigned hits, DWORD from = 0, DWORD to = 0) {
    for (DWORD reloadSize : {DWORD{0}, DWORD{7000}}) {
      SCOPED_TRACE(testing::Message() << "reopened every " << reloadSize << " bytes");
      hitcore::Engine().Settings.LogFileReloadSize = reloadSize;
      const std::string one = Report(logPath, 1, from, to);
      ASSERT_FALSE(one.empty());
      EXPECT_EQ(AllHits(one), std::to_string(hits));
      // Chunks parsed ahead as large as the default (a few chunks for these logs) and a few
      // lines long, so that their ends fall everywhere: inside W3C blocks, by every kind of
      // line; eight workers parse on two threads.
      for (uint64_t chunk : {uint64_t{0}, uint64_t{600}}) {
        SCOPED_TRACE(testing::Message() << "chunks of " << chunk << " bytes");
        SetReportReadAheadChunkBytes(chunk);
        ExpectSame(one, Report(logPath, chunk ? 8 : 4, from, to));
      }
    }
  }
  static void ExpectSame(const std::string& one, const std::string& four) {
    if (one == four) return;
    size_t at = 0;
    while (at < one.size() && at < four.size() && one[at] == four[at]) ++at;
    const size_t start = at > 200 ? at - 200 : 0;
    ADD_FAILURE() << "the reports differ at byte " << at << ":\none worker: " << one.substr(start, 400)
                  << "\nfour workers: " << four.substr(start, 400);
  }

  // Two sessions stepped in turn, their logs growing meanwhile (see the test below).
  void InterleavedSessions(int workers);

  qvtest::TempDir dir_;
  std::string root_;
  std::string sample_;
  HINSTANCE language_ = nullptr;
  WORD slot_ = 0xFFFF;
};

TEST_F(ReadAheadReportTest, W3CLogWhoseColumnsChange) {
  const std::string log = W3CLog(3000);
  ExpectSameReports(WriteLog("ex.log", log), CountRequests(log));
}

TEST_F(ReadAheadReportTest, W3CColumnsReorderedEveryFewHundredLines) {
  // Every block holds the same columns in another order, so each line would also be read under
  // the block before's columns, only wrongly: a chunk must not go on with columns that changed.
  static const char* const kFields[] = {"date time c-ip cs-method cs-uri-stem sc-status cs(User-Agent)",
                                        "date time cs-uri-stem cs-method c-ip sc-status cs(User-Agent)",
                                        "date time cs(User-Agent) cs-method cs-uri-stem sc-status c-ip"};
  std::string log = "#Version: 1.0\n";
  for (int i = 0; i < 2400; ++i) {
    const int block = i / 300 % 3;
    if (i % 300 == 0) log += std::string("#Fields: ") + kFields[block] + "\n";
    const std::string host = "10.0." + std::to_string(i % 7) + "." + std::to_string(i % 250);
    const std::string url = "/p" + std::to_string(i % 40) + ".html";
    const std::string agent = "Agent" + std::to_string(i % 9) + "/1.0";
    const std::string& a = block == 0 ? host : block == 1 ? url : agent;
    const std::string& b = block == 1 ? host : url;
    const std::string& c = block == 2 ? host : agent;
    char line[200];
    std::snprintf(line, sizeof line, "2024-03-%02d %02d:%02d:%02d %s GET %s 200 %s\n", 4 + i / 800, i / 60 % 24, i % 60,
                  i % 60, a.c_str(), b.c_str(), c.c_str());
    log += line;
  }
  ExpectSameReports(WriteLog("reordered.log", log), CountRequests(log));
}

TEST_F(ReadAheadReportTest, LinesEndedEveryWayAndAnUnterminatedLastLine) {
  // The sample's lines ended by LF, CR LF, LF CR and CR CR, some followed by an empty line,
  // with lines that are no request, one line longer than the reader's buffer, and a last line
  // without its end.
  std::istringstream in(sample_);
  std::string line, log;
  static const char* const kEnds[] = {"\n", "\r\n", "\n\r", "\r\r", "\n\n", "\r\n\r\n"};
  for (unsigned n = 0; std::getline(in, line); ++n) {
    log += line + kEnds[n % 11 % 6];
    if (n % 17 == 5) log += "no request on this line\n";
    if (n == 1700) log += std::string(20000, 'x') + "\n";
  }
  log.resize(log.find_last_not_of("\r\n") + 1);
  ExpectSameReports(WriteLog("ends.log", log), CountRequests(sample_));
}

TEST_F(ReadAheadReportTest, SeveralFilesOneOfThemGzip) {
  // The sample cut into three files at line boundaries; the middle one compressed.
  std::vector<std::string> parts(3);
  std::istringstream in(sample_);
  std::string line;
  for (unsigned n = 0; std::getline(in, line); ++n) parts[n * 3 / 3500] += line + "\n";
  WriteLog("a.log", parts[0]);
  WriteLog("b.log.gz", logtest::Gzip(parts[1]));
  WriteLog("c.log", parts[2]);
  ExpectSameReports(root_ + "logs/*", CountRequests(sample_));
}

TEST_F(ReadAheadReportTest, RangeStartingAndEndingInsideTheFile) {
  // 5 to 7 March of the sample's five days, all seconds of the last day included.
  const std::regex inRange("\\[0[567]/Mar/2024:");
  const unsigned hits = CountRequests(sample_, inRange);
  ASSERT_GT(hits, 0u);
  ASSERT_LT(hits, CountRequests(sample_));
  ExpectSameReports(WriteLog("access.log", sample_), hits, readertest::EngineTime(2024, 3, 5),
                    readertest::EngineTime(2024, 3, 7, 23, 59, 59));
}

TEST_F(ReadAheadReportTest, UnterminatedLastLineWaitsForItsEnd) {
  ASSERT_EQ(sample_.back(), '\n');
  const std::string growing = sample_.substr(0, sample_.size() - 1);
  HoldBackUnterminatedLine holdBack;
  ExpectSameReports(WriteLog("growing.log", growing), CountRequests(sample_) - 1);
}

TEST_F(ReadAheadReportTest, InterleavedSessionsEachReadTheirOwnLogAhead) {
  for (int workers : {4, 1}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    InterleavedSessions(workers);
  }
}

void ReadAheadReportTest::InterleavedSessions(int workers) {
  hitcore::Engine().Settings.AnalysisWorkers = workers;
  hitcore::Engine().Settings.LogFileReloadSize = 7000;
  const std::string logs[2] = {W3CLog(2000), sample_};
  struct Run {
    CorvexEntry* profile = nullptr;
    HGLOBAL session = nullptr;
    bool ended = false;
    WORD error = 0;
  } runs[2];
  for (int n = 0; n < 2; ++n) {
    const std::string name = n ? "b.log" : "a.log";
    Run& run = runs[n];
    run.profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(run.profile->LogFilePath, sizeof run.profile->LogFilePath, "%s", WriteLog(name, logs[n]).c_str());
    std::snprintf(run.profile->Description, sizeof run.profile->Description, "%s", name.c_str());
    ASSERT_EQ(CVX_CreateCorvexEntry(run.profile), 0);
    const std::string file = std::string(run.profile->Name) + ".wlp";
    char output[MAX_PATH];
    std::snprintf(output, sizeof output, "%s", (root_ + "out/" + name + ".htm").c_str());
    ASSERT_EQ(CVX_Cre8Report(nullptr, slot_, run.profile, file.c_str(), "Site", output, sizeof output, &run.session, 76,
                             0, readertest::EngineTime(2024, 1, 1), static_cast<LONG>(readertest::EngineTime(2024, 12, 31)),
                             kReportCountOnly, 0, nullptr, nullptr, "Site", nullptr, 0, &run.error),
              0);
  }
  // One step each in turn, the first a few steps ahead.
  for (int steps = 0; steps < 3 && !runs[0].ended; ++steps) {
    runs[0].ended = CVX_PeekReport(slot_, runs[0].session, nullptr, &runs[0].error) != 0;
  }
  for (int steps = 0; steps < 100000 && !(runs[0].ended && runs[1].ended); ++steps) {
    // Now and then each log grows by a line, which its read ahead may reach: the looks at the
    // log take it for the same log, and what was appended is left for the next report.
    if (steps % 50 == 49) {
      for (int n = 0; n < 2; ++n) {
        const std::string path = root_ + (n ? "logs/b.log" : "logs/a.log");
        std::FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const std::string last = logs[n].substr(logs[n].rfind('\n', logs[n].size() - 2) + 1);
        std::fputs(last.c_str(), f);
        std::fclose(f);
      }
    }
    for (Run& run : runs) {
      if (!run.ended) run.ended = CVX_PeekReport(slot_, run.session, nullptr, &run.error) != 0;
    }
  }
  for (int n = 0; n < 2; ++n) {
    Run& run = runs[n];
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(ADT_GetReportRecCount(run.session), CountRequests(logs[n])) << n;
    EXPECT_EQ(CVX_CloseReport(slot_, run.session, nullptr), 0);
    FreeFiltersForProfile(run.profile);
    std::free(run.profile);
  }
}

}  // namespace
}  // namespace read_ahead_report_test
