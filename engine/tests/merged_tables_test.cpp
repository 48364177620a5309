// A report merged from stored days against a summary report of the same lines: the same total
// in every table, "Others" rows included, and the most active visitors counted whole in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine_test_support.h"
#include "hitcore/analysis.h"
#include "hitcore/filter.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "hitcore/report_analysis.h"
#include "hitcore/session.h"
#include "hitcore/trenddb.h"
#include "logset_test_support.h"
#include "realtime_steps.h"
#include "report_session.h"
#include "report_writer.h"

namespace merged_tables_test {
namespace {

using logtest::At;

constexpr DWORD kDay = 86400;
constexpr DWORD kCachedTime = 1800;
const DWORD kMar4 = At(2024, 3, 4);  // a Monday

struct Hit {
  DWORD time;
  std::string host;
  std::string url;
  int bytes;
  int status = 200;
  std::string referrer = "-";
  const char* agent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)";
};

std::string LineOf(const Hit& h) {
  const time_t when = h.time;
  struct tm f {};
  gmtime_r(&when, &f);
  char text[512];
  std::snprintf(text, sizeof text,
                "%s - - [%02d/%s/%04d:%02d:%02d:%02d +0000] \"GET %s HTTP/1.0\" %d %d \"%s\" \"%s\"\n", h.host.c_str(), f.tm_mday, logtest::kMonths[f.tm_mon], f.tm_year + 1900, f.tm_hour, f.tm_min,
                f.tm_sec, h.url.c_str(), h.status, h.bytes, h.referrer.c_str(), h.agent);
  return text;
}

// Three days on which six hosts come back, each visit a run of pages a minute apart, the visits
// of a host hours apart: more organisations than the top list holds, so some fold into "Others".
// Visits come from a search engine or not, with one of two browsers, some with a cached picture
// or a missing page. The last visits of the last day are still open when the log ends.
std::vector<Hit> Fixture() {
  static const char* const kAgents[] = {"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)",
                                        "Mozilla/4.7 [en] (X11; I; Linux)"};
  std::vector<Hit> hits;
  for (int day = 0; day < 3; ++day) {
    for (int k = 0; k < 6; ++k) {
      const std::string host = "10.1.0." + std::to_string(k + 1);
      const int visits = 1 + (k + day) % 3;
      for (int v = 0; v < visits; ++v) {
        const DWORD start = kMar4 + day * kDay + (1 + k + 7 * v) * 3600 + 60 * day;
        const int pages = 1 + (k * 5 + v + day) % 4 + (day == 0 && v == 0 ? 3 * k : 0);  // no two hosts tie
        const char* agent = kAgents[(k + day) % 2];
        for (int p = 0; p < pages; ++p) {
          Hit h{start + 60u * p, host, "/p" + std::to_string((k + p) % 5) + ".html", 100 * (k + 1) + p};
          h.agent = agent;
          if (p == 0 && k % 2 == 0) h.referrer = "http://www.google.com/search?q=blue+widgets";
          hits.push_back(h);
        }
        if (k == 1) hits.push_back({start + 20, host, "/img/logo.gif", 0, 304, "-", agent});
        if (k == 3) hits.push_back({start + 30, host, "/missing.html", 0, 404, "-", agent});
      }
    }
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.time < b.time; });
  return hits;
}

// What the test itself counts of the lines: per host, successful hits and visits (a gap above
// the cache time starts a new visit).
std::map<std::string, std::pair<DWORD, DWORD>> VisitorsOf(const std::vector<Hit>& hits) {
  std::map<std::string, std::pair<DWORD, DWORD>> counts;
  std::map<std::string, DWORD> last;
  for (const Hit& h : hits) {
    if (h.status >= 400) continue;  // a failed request is no visitor's hit
    auto& [hitCount, visits] = counts[h.host];
    ++hitCount;
    if (!last.count(h.host) || h.time - last[h.host] > kCachedTime) ++visits;
    last[h.host] = h.time;
  }
  return counts;
}

// Sums over every live row of a table, "Others" included: hits, users, bytes.
std::tuple<DWORD, DWORD, double> TableSums(const SummaryTable* table) {
  DWORD hits = 0, users = 0;
  double bytes = 0;
  for (DWORD slot = 0; table && table->items && slot < table->qvCount + table->DeleteCount; ++slot) {
    const NameTableItem* item = table->items[slot];
    if (!item || item->qvDeleted) continue;
    hits += item->qvTotalByHits;
    users += item->qvTotalByUsers;
    bytes += item->qvTotalBytes;
  }
  return {hits, users, bytes};
}

DWORD OthersHits(const SummaryTable* table) {
  return table && table->items && table->qvCount && table->items[0]->qvOverflow ? table->items[0]->qvTotalByHits : 0;
}

std::string Variable(AnalysisContext* context, const std::string& name) {
  hitcore::MarkerText out;
  hitcore::ReportWrite run;
  hitcore::GetTemplateVariable(run, hitcore::ReportJob{}, context, name.c_str(), out, nullptr);
  return out.bookmark ? out.text + "|drop" : out.text;
}

// The "Most Active Visitors" rows as the template reads them, up to the first missing row.
struct VisitorRow {
  std::string name;
  DWORD hits;
  DWORD visits;
  bool operator==(const VisitorRow&) const = default;
};
std::vector<VisitorRow> ShownVisitors(AnalysisContext* context) {
  std::vector<VisitorRow> rows;
  for (int n = 0; n < 50; ++n) {
    const std::string row = "[" + std::to_string(n) + "]";
    const std::string name = Variable(context, "TopUserSessionsDesc" + row);
    if (name.ends_with("|drop")) break;
    rows.push_back({name, static_cast<DWORD>(std::stoul(Variable(context, "TopUserSessionsHits" + row))),
                    static_cast<DWORD>(std::stoul(Variable(context, "TopUserSessionsUsers" + row)))});
  }
  return rows;
}

void PrintTo(const VisitorRow& r, std::ostream* os) { *os << r.name << " " << r.hits << "/" << r.visits; }

class MergedTablesTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A top list of two organisations, so that most of them end in "Others".
    dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nMaxTopCount=3\r\n");
    ASSERT_EQ(Register(Language()), 0);
    InstallReportAnalysis();
    ResetRealtimeRuntime();
    dir_.Write("qvm_site/Template/ENGLISH.RPL", "<Site>\r\n{Site}\r\n");
  }
  void TearDown() override {
    CloseRealtimeDatabase(OpenedRealtimeDatabase());
    hitcore::ResetWriterState();
    if (profile_) {
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    EngineTest::TearDown();
  }

  void MakeProfile() {
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::strcpy(profile_->Description, "Site");
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", (dir_ / "access.log").c_str());
    profile_->Filters = CreateNewIncludeFilter();
    std::strcpy(profile_->Filters->Name, "Everything");
    profile_->SpindrelFlag = SpindrelFiles;
    profile_->RealtimeAnalysis = 1;
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    GenerateCorvexFilePath(profilePath_, profile_);
  }

  CorvexEntry* profile_ = nullptr;
  char profilePath_[MAX_PATH] = {};
};

TEST_F(MergedTablesTest, MergedDaysShowTheSummaryReportsTotalsAndVisitors) {
  const std::vector<Hit> hits = Fixture();
  const DWORD last = kMar4 + 2 * kDay + 23 * 3600;
  // The log grows while the days are stored: the second day is stored up to its noon first and
  // taken up again from there, with the visits it had closed by then.
  const DWORD split = kMar4 + kDay + 12 * 3600;
  std::string before, after;
  for (const Hit& h : hits) (h.time < split ? before : after) += LineOf(h);
  // The log's last second, which the update holds back: left out of both reports.
  after += LineOf({last, "10.9.9.9", "/late.html", 10});
  dir_.Write("access.log", before);
  dir_.Write("keywords.ini",
             "[SearchEngines]\r\nEngine1=Google\r\n[Google]\r\nID1=google.\r\nKeywordIndicator1=?q=\r\n");
  MakeProfile();
  int calls = 0;
  while (CVX_UpdateRealtime(nullptr, profile_, [](void*, LPCSTR, LONG, int, LONG) { return 1; }) ==
             REALTIME_UPDATE_MORE &&
         ++calls < 20) {
  }
  ASSERT_LT(calls, 20);
  FILE* f = std::fopen((dir_ / "access.log").c_str(), "ab");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(after.data(), 1, after.size(), f), after.size());
  std::fclose(f);

  // What the lines say.
  const auto visitors = VisitorsOf(hits);
  std::vector<VisitorRow> expected;
  for (const auto& [host, counts] : visitors) expected.push_back({host, counts.first, counts.second});
  std::stable_sort(expected.begin(), expected.end(),
                   [](const VisitorRow& a, const VisitorRow& b) { return a.hits > b.hits; });
  for (size_t i = 1; i < expected.size(); ++i) ASSERT_NE(expected[i].hits, expected[i - 1].hits) << "a tie";

  // The summary report of the lines.
  HGLOBAL session = nullptr;
  char output[MAX_PATH] = "./out";
  WORD error = 0;
  const std::string fileName = std::string(profile_->Name) + ".wlp";
  ASSERT_EQ(CVX_Cre8Report(nullptr, 0, profile_, fileName.c_str(), "Site", output, sizeof output, &session, 76, 0,
                           kMar4, static_cast<LONG>(last - 2), kReportSummary, 0, nullptr, nullptr, "T", nullptr, 0,
                           &error),
            0);
  {
    auto* opened = static_cast<ReportSession*>(GlobalLock(session));
    ASSERT_NE(opened->Analysis, nullptr);
    for (int n = 0; n < ReportTableCount; ++n) ReportTableAt(opened->Analysis, n).needed = 1;
    GlobalUnlock(session);
  }
  for (int steps = 0; steps < 1000 && CVX_PeekReport(0, session, nullptr, &error) == 0; ++steps) {
  }
  ASSERT_EQ(error, 0);
  auto* s = static_cast<ReportSession*>(GlobalLock(session));
  HGLOBAL summaryHandle = FinishSessionAnalysis(s);
  ASSERT_NE(summaryHandle, nullptr);
  auto* summary = static_cast<AnalysisContext*>(GlobalLock(summaryHandle));

  // The same lines stored day by day and merged.
  auto* rs = static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession)));
  rs->ModeFlag = 1;
  ASSERT_EQ(PrepareRealtimeReport({profile_, profilePath_, kMar4, kMar4 + 3 * kDay - 1, (dir_ / "out.htm").c_str(),
                                  "", rs, profile_->LogFilePath, nullptr, false}),
            kPrepareReady);
  ASSERT_NE(rs->Analysis, nullptr);
  AnalysisContext* merged = rs->Analysis;
  FinishReportTables(merged, 1);

  const SummaryTable* organisations = ContextTable(summary, TableOrganisations);
  EXPECT_GT(OthersHits(organisations), 0u) << "the fixture folds organisations into Others";
  const auto successful =
      static_cast<DWORD>(std::count_if(hits.begin(), hits.end(), [](const Hit& h) { return h.status < 400; }));
  EXPECT_EQ(std::get<0>(TableSums(organisations)), successful);
  EXPECT_GT(OthersHits(ContextTable(merged, TableOrganisations)), 0u);
  for (int n = 0; n < ReportTableCount; ++n) {
    EXPECT_EQ(TableSums(ContextTable(summary, n)), TableSums(ContextTable(merged, n))) << ReportTableName(n);
  }

  // The most active visitors: every host with all its hits and visits, in order, rows from 0.
  for (AnalysisContext* context : {summary, merged}) {
    SCOPED_TRACE(context == summary ? "summary" : "merged");
    EXPECT_EQ(ShownVisitors(context), expected);
    // Percentages of all the successful hits.
    const double percent = std::stod(Variable(context, "TopUserSessionsAsPercent[0]"));
    EXPECT_NEAR(percent, 100.0 * expected[0].hits / successful, 0.01);
    EXPECT_EQ(Variable(context, "TopUserSessionsEndSection"), "%%Keep%%|drop");
  }

  FreeSessionAnalysis(rs);
  std::free(rs);
  GlobalUnlock(summaryHandle);
  GlobalUnlock(session);
  CVX_CloseReport(0, session, &error);
}

// Beyond the cutoff for tables that grow with the visitors, a merged report gives the visitors up
// as it gives up the client hosts, rather than rank a part of them.
TEST_F(MergedTablesTest, VisitorsBeyondTheCutoffAreGivenUpWithTheirSection) {
  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nBigTableCutoff=4\r\n");  // 6 hosts a day
  std::string log;
  for (const Hit& h : Fixture()) log += LineOf(h);
  log += LineOf({kMar4 + 2 * kDay + 23 * 3600, "10.9.9.9", "/late.html", 10});
  dir_.Write("access.log", log);
  MakeProfile();
  auto* rs = static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession)));
  rs->ModeFlag = 1;
  ASSERT_EQ(PrepareRealtimeReport({profile_, profilePath_, kMar4, kMar4 + 3 * kDay - 1, (dir_ / "out.htm").c_str(),
                                  "", rs, profile_->LogFilePath, nullptr, false}),
            kPrepareReady);
  FinishReportTables(rs->Analysis, 1);
  EXPECT_EQ(ReportTableAt(rs->Analysis, TableClientHosts).needed, 0);
  EXPECT_EQ(Variable(rs->Analysis, "TopUserSessionsDesc[0]"), "|drop");
  EXPECT_EQ(Variable(rs->Analysis, "TopUserSessionsEndSection"), "%%Remove%%|drop");
  FreeSessionAnalysis(rs);
  std::free(rs);
}

}  // namespace
}  // namespace merged_tables_test
