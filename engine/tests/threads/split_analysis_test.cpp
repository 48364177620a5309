// A summary report counted by several workers, each owning a group of tables, is the report one
// worker writes: generated logs with visits crossing the cache time and days, top lists far
// beyond their limits (rows folded into "Others"), and visits banned by a referrer filter.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "engine_state.h"
#include "hitcore/analysis.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "hitcore/templates.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "qvwin/time.h"
#include "report_folder_support.h"
#include "report_writer.h"
#include "test_support.h"
#include "traffic.h"

namespace split_analysis_test {
namespace {

namespace fs = std::filesystem;

const std::string kDist = QV_TEST_PROGRAM_DIR;

std::string Generate(const qvbench::LoggenOptions& options) {
  std::string text;
  const bool done = qvbench::GenerateLog(
      options,
      [](void* out, const char* data, size_t size) {
        static_cast<std::string*>(out)->append(data, size);
        return true;
      },
      &text);
  EXPECT_TRUE(done);
  return text;
}

std::string RowText(const NameTableItem* item) {
  std::string text = std::string(item->qvString ? item->qvString : "(none)") + " " + std::to_string(item->qvTotalByHits) +
                     "/" + std::to_string(item->qvTotalByUsers) + " " + std::to_string(item->qvTotalBytes) + " " +
                     std::to_string(item->qvTimeOnPages) + "/" + std::to_string(item->qvTimeOnPagesCount) + " " +
                     std::to_string(item->qvNonCachedTotalByHits);
  for (DWORD n = 0; n < kMaxIntervals; ++n) text += " " + std::to_string(ItemIntervalHits(item, n)) + "/" + std::to_string(ItemIntervalUsers(item, n));
  return text + "\n";
}

std::string TableText(const SummaryTable& table) {
  std::string text = "rows " + std::to_string(table.qvCount) + "\n";
  NameTableItem** rows = table.rowOrder ? table.rowOrder : table.items;
  for (DWORD row = 0; rows && row < table.qvCount; ++row) {
    if (rows[row]) text += RowText(rows[row]);
  }
  return text;
}

// Every row of every table of the finished analysis, the visitors' and the counters.
std::string AnalysisText(HGLOBAL handle) {
  auto* context = static_cast<AnalysisContext*>(GlobalLock(handle));
  if (!context) return "(no analysis)";
  const TemplateTable& summary = context->templateTable;
  std::string text;
  for (int n = 0; n < ReportTableCount && n < static_cast<int>(summary.TopTablesCount); ++n) {
    const ReportTableEntry& entry = ReportTableAt(context, n);
    text += "table " + std::to_string(n) + " needed " + std::to_string(entry.needed) + " empty " +
            std::to_string(entry.empty) + " " + TableText(summary.TopTablesPtr[n]);
  }
  text += "visitors " + TableText(*summary.TopUsersPtr);
  // The counters up to the table pointers.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&summary);
  for (size_t at = 0; at < offsetof(TemplateTable, TopTablesCount); ++at) text += std::to_string(bytes[at]) + ",";
  GlobalUnlock(handle);
  return text;
}

// The report's files by name, and "(analysis)": the finished analysis as text. The fake clock
// makes every figure of the clock (generated on, processing time) the same in every run.
using ReportFiles = std::map<std::string, std::string>;

// Where two texts part, with some of each around it; empty when they are the same.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at > 200 ? at - 200 : 0;
  return "at byte " + std::to_string(at) + ":\n" + a.substr(from, 400) + "\n---- against ----\n" + b.substr(from, 400);
}

class SplitAnalysisTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    root_ = dir_.path() + "/";
    env_.SetFakeClock(uint64_t{1733000000} * 1000);
    enginetest::CopyReportProgramFiles(kDist, root_);
    // Small limits, so that the caching tables fold many names into "Others" and visits close
    // while the log is read.
    dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\nMaxTopCount=12\nMaxCachedCount=40\nCachedTime=300\n");
    // Clients of an intranet range get their country from the list (an organisation look-up).
    dir_.Write("QVINTRA.TXT", "intranet.example,Intranet,Paris,,FR,1*.*.*.*\r\n");
    slot_ = enginetest::RegisterReportFolder(root_, &language_);
    ASSERT_NE(slot_, 0xFFFF);
  }
  void TearDown() override {
    CloseSession();
    if (slot_ != 0xFFFF) CVX_DeRegister(slot_);
    hitcore::ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  void CloseSession() {
    if (session_) CVX_CloseReport(slot_, session_, &error_);
    session_ = nullptr;
    if (sections_) GlobalFree(sections_);
    sections_ = nullptr;
    if (profile_) {
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    profile_ = nullptr;
    hitcore::ResetWriterState();
  }

  // Writes the summary report of `logPath` with every section, counted by `workers`, into a
  // folder of its own; returns its files.
  ReportFiles WriteReport(const std::string& logPath, int workers) {
    hitcore::Engine().Settings.AnalysisWorkers = workers;
    const std::string out = root_ + "out" + std::to_string(workers) + "/";
    fs::create_directories(out);
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", logPath.c_str());
    std::snprintf(profile_->Description, sizeof profile_->Description, "Split");
    EXPECT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    // A visit arriving from Bing is banned with all its records.
    FilterStruct* ban = CreateNewExcludeFilter();
    std::strcpy(ban->Name, "No Bing");
    FreeFilterStrings(ban->Referrer);
    ban->Referrer = nullptr;
    FilterStringToStruct("*bing.com*", &ban->Referrer, 1);
    FilterStruct** tail = &profile_->Filters;
    while (*tail) tail = &(*tail)->Next;
    *tail = ban;
    EXPECT_EQ(CVX_UpdateCorvexEntry(profile_), 0);  // the session reads the profile's file
    DWORD first = 0, last = 0;
    EXPECT_EQ(GetLogFileStartAndEndTimes(profile_, logPath.c_str(), &first, &last), 1);
    WORD count = 0;
    char header[4096];
    EXPECT_TRUE(CVX_ReadTemplateSectionList((root_ + "qvm_site/Template/template.var").c_str(), &count, &sections_, header));
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(sections_));
    for (WORD i = 0; i < count; ++i) list[i].Selected = 1;
    GlobalUnlock(sections_);
    char output[MAX_PATH];
    std::snprintf(output, sizeof output, "%sreport.htm", out.c_str());
    const std::string file = std::string(profile_->Name) + ".wlp";
    EXPECT_EQ(CVX_Cre8Report(nullptr, slot_, profile_, file.c_str(), "Split", output, sizeof output, &session_, 76, 0,
                             first, static_cast<LONG>(last), kReportSummary, 0, "Standard", "English", "Split",
                             sections_, count, &error_),
              0);
    for (int steps = 0; steps < 1000000; ++steps) {
      int refresh = 0;
      if (CVX_PeekReport(slot_, session_, &refresh, &error_) != 0) break;
    }
    EXPECT_EQ(error_, 0);
    // Once the session has read everything, its context holds every count.
    hitsWhenRead_ = 0;
    if (auto* s = static_cast<ReportSession*>(GlobalLock(session_))) {
      if (s->Analysis) {
        for (DWORD n : s->Analysis->templateTable.hits) hitsWhenRead_ += n;
      }
      GlobalUnlock(session_);
    }
    char text[SUMMARY_ERROR_SIZE] = {};
    HGLOBAL analysis = CVX_DoSummary(session_, [](WORD) { return 1; }, nullptr);
    EXPECT_NE(analysis, nullptr) << CVX_GetSummaryErrMsg(text);
    ReportFiles files;
    if (analysis) files["(analysis)"] = AnalysisText(analysis);
    CloseSession();
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (!entry.is_regular_file()) continue;
      files[fs::relative(entry.path(), out).string()] = qvtest::ReadAll(entry.path().string());
    }
    return files;
  }

  // The reports of 2 workers (the session's thread reading, one context counting every table),
  // of 3 (groups of tables sharing workers) and of 4 (the most the groups take) are the 1-worker
  // report, file by file.
  void ExpectSameReports(const std::string& logPath) {
    const ReportFiles one = WriteReport(logPath, 1);
    const DWORD hits = hitsWhenRead_;
    ASSERT_GT(one.size(), 2u);  // the analysis, the page and its charts
    for (int workers : {2, 3, 4}) {
      const ReportFiles split = WriteReport(logPath, workers);
      EXPECT_EQ(hitsWhenRead_, hits) << workers << " workers: not every record was counted at the end of the reading";
      ASSERT_EQ(one.size(), split.size()) << workers;
      for (const auto& [name, text] : one) {
        ASSERT_TRUE(split.count(name)) << name;
        EXPECT_EQ(FirstDifference(text, split.at(name)), "") << name << " of " << workers << " workers";
      }
      report_ = split.at("report.htm");
    }
  }

  qvtest::TempDir dir_;
  std::string root_;
  std::string report_;
  DWORD hitsWhenRead_ = 0;
  HINSTANCE language_ = nullptr;
  WORD slot_ = 0xFFFF;
  CorvexEntry* profile_ = nullptr;
  HGLOBAL sections_ = nullptr;
  HGLOBAL session_ = nullptr;
  WORD error_ = 0;
};

// The hits of a combined log as the report counts them: every failed request, and the
// successful ones of visits that did not arrive from Bing. A client's visit is new when its last
// successful request is more than `cachedTime` seconds old.
unsigned CountHits(const std::string& text, long cachedTime) {
  static const std::regex line(
      R"re(^(\S+) \S+ \S+ \[(\d\d)/(\w{3})/(\d{4}):(\d\d):(\d\d):(\d\d) [^\]]*\] "[^"]*" (\d{3}) \S+ "([^"]*)")re");
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  struct Visit {
    long last = 0;
    bool banned = false;
  };
  std::map<std::string, Visit> visits;
  std::istringstream in(text);
  std::string request;
  unsigned hits = 0;
  while (std::getline(in, request)) {
    std::smatch m;
    if (!std::regex_search(request, m, line)) continue;
    const int status = std::stoi(m[8]);
    if (status < 200 || status > 399) {
      ++hits;
      continue;
    }
    // Seconds from the start of the log's year are enough to order the requests.
    const int month = static_cast<int>(months.find(m[3].str()) / 3);
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const long day = before[month] + std::stol(m[2]) + (month > 1 && std::stoi(m[4]) % 4 == 0 ? 1 : 0);
    const long time = ((day * 24 + std::stol(m[5])) * 60 + std::stol(m[6])) * 60 + std::stol(m[7]);
    auto [it, added] = visits.try_emplace(m[1].str());
    Visit& visit = it->second;
    if (added || visit.last + cachedTime < time) visit.banned = m[9].str().find("bing.com") != std::string::npos;
    visit.last = time;
    if (!visit.banned) ++hits;
  }
  return hits;
}

TEST_F(SplitAnalysisTest, CombinedLogOverSeveralDays) {
  qvbench::LoggenOptions options;
  options.lines = 4000;
  options.days = 4;
  options.seed = 7;
  options.hosts = 300;
  options.urls = 120;
  const std::string log = Generate(options);
  ExpectSameReports(dir_.Write("combined.log", log));
  // A figure counted from the log itself, in the report of several workers.
  const size_t at = report_.find("<TD>All hits</TD><TD CLASS=\"n\">");
  ASSERT_NE(at, std::string::npos);
  const size_t start = report_.find('>', report_.find("<TD CLASS", at)) + 1;
  const unsigned hits = CountHits(log, 300);
  EXPECT_LT(hits, options.lines);  // the filter banned some visits
  EXPECT_EQ(report_.substr(start, report_.find('<', start) - start), std::to_string(hits));
}

TEST_F(SplitAnalysisTest, W3cLogWithCookies) {
  qvbench::LoggenOptions options;
  options.format = qvbench::LogFormat::W3C;
  options.lines = 3000;
  options.days = 3;
  options.seed = 11;
  options.hosts = 200;
  options.cookies = true;
  ExpectSameReports(dir_.Write("w3c.log", Generate(options)));
}


// Clients under many generic and country domains, codes the country list lacks, names without a
// dot and addresses: the domain, domain-type, country and origin tables (the domains folding
// into "Others") come out the same on every number of workers.
TEST_F(SplitAnalysisTest, ClientsByDomainAndCountry) {
  static const char* const kEndings[] = {"com", "net", "org",    "edu", "gov", "mil", "ma.us", "co.uk",
                                         "de",  "fr",  "it",     "jp",  "ru",  "zz",  "com.au", "community"};
  std::string log;
  char line[256];
  for (int i = 0; i < 3000; ++i) {
    char host[96];
    if (i % 7 == 0) {
      std::snprintf(host, sizeof host, "192.0.2.%d", i % 50);
    } else if (i % 11 == 0) {
      std::snprintf(host, sizeof host, "box%d", i % 5);
    } else {
      std::snprintf(host, sizeof host, "h%d.site%d.%s", i % 5, i % 37, kEndings[i % 16]);
    }
    const int t = i * 50;
    std::snprintf(line, sizeof line, "%s - - [%02d/Mar/2024:%02d:%02d:%02d +0000] \"GET /p%d.html HTTP/1.0\" %d %d\r\n",
                  host, 4 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60, i % 9, i % 13 == 0 ? 404 : 200, 100 + i % 400);
    log += line;
  }
  ExpectSameReports(dir_.Write("clients.log", log));
  for (const char* seen : {"Commercial (.com)", "Germany", "United Kingdom", "International"}) {
    EXPECT_NE(report_.find(seen), std::string::npos) << seen;
  }
}

}  // namespace
}  // namespace split_analysis_test
