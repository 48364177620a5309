// The analysis split by table groups, its contexts counting in turn on one thread (what it falls
// back to without threads): the finished tables are those one context counts.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis_partition.h"
#include "analysis_test_support.h"
#include "visit_details.h"

namespace analysis_partition_test {
namespace {

using analysistest::AnalysisTest;
using analysistest::Request;

class AnalysisPartitionTest : public AnalysisTest {};

TEST_F(AnalysisPartitionTest, ContextsCountingInTurnGiveTheTablesOfOne) {
  WriteModuleSettings("MaxTopCount=4\r\nCachedTime=300\r\n");
  dir_.Write("QVINTRA.TXT", "intranet.example,Intranet,Paris,,FR,10.0.1.*\r\n");
  ExpectSplitsCountAsOne(analysistest::MixedLog(900, 97), false);
}

// The download, folder and ad tables are counted away from the visitor table with lists of
// their own per visit: each visit counts a file, folder or ad as a user once, a visit that
// starts in a slot another one left starts with empty lists, and a visit's lists live until
// the visitor table closes it (across batches).
TEST_F(AnalysisPartitionTest, VisitListTablesCountEachVisitOnce) {
  WriteModuleSettings("CachedTime=300\r\n");
  dir_.Write("ADVIEWS.TXT", "\"banner.gif\",\"click.cgi\",\"Banner\"\r\n");
  int visits = 0;
  const std::vector<Request> log = analysistest::VisitListLog(60, 1000, &visits);
  ASSERT_GT(log.size(), 3 * 256u);  // several batches
  // Hits and users made from the log: x.zip three times a visit, every file once a visit.
  auto row = [&](int n, const std::string& suffix, bool users) {
    DWORD sum = 0;
    for (const auto& [name, count] : Tally(n, users)) {
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        sum += count;
      }
    }
    return sum;
  };
  const DWORD v = static_cast<DWORD>(visits);
  ExpectSplitsCountAsOne(log, false, [&] {
    EXPECT_EQ(row(TableDownloads, "/d/x.zip", false), 3 * v);
    EXPECT_EQ(row(TableDownloads, "/d/x.zip", true), v);
    EXPECT_EQ(row(TableDownloads, "/pub/y.zip", true), v);
    EXPECT_EQ(row(TableDirectories, "/b", true) + row(TableDirectories, "/b/", true), v);
    EXPECT_EQ(row(TableDirectories, "/d", true) + row(TableDirectories, "/d/", true), v);
    EXPECT_EQ(row(TableAdViews, "Banner", true), v);
    EXPECT_EQ(row(TableAdClicks, "Banner", true), v);
    EXPECT_EQ(row(TableAds, "Banner", false), 2 * v);
  });
}

// The page tables are counted away from the visitor table with visits of their own that close
// where the table closes its visits: at the next round (by time), as a new host takes a slot a
// closed visit left, and at the end. Entries, exits, paths and single-page visits come out as one
// context counts them, rows in the same order, and as the log's visits make them; the visitor
// table gets each visit's time on pages.
TEST_F(AnalysisPartitionTest, PageTablesCloseVisitsWhereTheVisitorTableDoes) {
  WriteModuleSettings("MaxTopCount=3\r\nCachedTime=300\r\n");
  std::vector<std::vector<std::string>> visits;
  const std::vector<Request> log = analysistest::PageVisitLog(90, 1000, &visits);
  ASSERT_GT(log.size(), 2 * 256u);  // several batches
  // What the visits make: each one enters at its first page and leaves at its last, and one of a
  // single page or form (reloads aside) is a single-page visit.
  std::map<std::string, DWORD> entries, exits, single;
  DWORD withPath = 0;
  for (const auto& pages : visits) {
    ++entries[pages.front()];
    ++exits[pages.back()];
    if (std::set<std::string>(pages.begin(), pages.end()).size() == 1) ++single[pages.front()];
    ++withPath;
  }
  // A table's hits by the URL its names end with (the longest; forms lose their query).
  auto byUrl = [&](int n) {
    std::map<std::string, DWORD> out;
    for (const auto& [name, hits] : Tally(n, false)) {
      std::string best;
      for (const char* url : analysistest::kVisitPages) {
        const std::string page = std::string(url).substr(0, std::string(url).find('?'));
        if (name.size() >= page.size() && name.compare(name.size() - page.size(), page.size(), page) == 0 &&
            page.size() > best.substr(0, best.find('?')).size()) {
          best = url;
        }
      }
      out[best] += hits;
    }
    return out;
  };
  auto total = [](const std::map<std::string, DWORD>& m) {
    DWORD sum = 0;
    for (const auto& [name, hits] : m) sum += hits;
    return sum;
  };

  ASSERT_TRUE(Setup(analysistest::AllTables()));
  AnalyzeAll(log);
  const std::string one = FinishedTables();
  EXPECT_NE(Summary().UserSessionsTimeCount, 0u);
  FreeAnalysisContext(&handle_, &context_);

  for (int workers : {2, 3, 4, 5, 6}) {
    SCOPED_TRACE(workers);
    ASSERT_TRUE(Setup(analysistest::AllTables()));
    std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, workers, false);
    ASSERT_NE(split, nullptr);
    for (const Request& r : log) ASSERT_TRUE(split->Add(analysistest::MakeRecord(r)));
    ASSERT_TRUE(split->Finish());
    split.reset();
    EXPECT_TRUE(FinishedTables() == one);
    EXPECT_EQ(byUrl(TableEntryPages), entries);
    EXPECT_EQ(byUrl(TableExitPages), exits);
    EXPECT_EQ(byUrl(TableSinglePage), single);
    EXPECT_EQ(total(Hits(TablePaths)), withPath);
    FreeAnalysisContext(&handle_, &context_);
  }
}

// Without a cache time the visitor table closes no visit before the end.
TEST_F(AnalysisPartitionTest, PageTablesWithoutCacheTimeCloseVisitsAtTheEnd) {
  WriteModuleSettings("CachedTime=0\r\n");
  std::vector<std::vector<std::string>> visits;
  ExpectSplitsCountAsOne(analysistest::PageVisitLog(40, 1000, &visits), false);
}

// A visit's state lives from the record that starts it in a slot until the visitor table closes
// it: the same visit keeps its lists and last page across records, a close frees its lists, and
// a new visit in the slot starts afresh whether or not the old one was closed.
TEST(VisitDetailsTest, StateFollowsTheVisitorTablesVisits) {
  VisitDetails details;
  auto add = [&](DWORD slot, bool isNew, DWORD file, DWORD* lastPage = nullptr) {
    NameTableItem* visit = details.Enter(slot, isNew);
    if (lastPage) *lastPage = visit->qvLastPageTime;
    const BOOL first = AddVisitorDetail(nullptr, visit, DetailDocuments, file);
    visit->qvLastPageTime = 1000 + file;
    details.Leave();
    return first;
  };
  DWORD lastPage = 0;
  EXPECT_EQ(add(0, true, 5), 1);
  EXPECT_EQ(add(1, true, 5), 1);
  EXPECT_EQ(add(0, false, 5, &lastPage), 0);  // the same visit has the page already
  EXPECT_EQ(lastPage, 1005u);
  EXPECT_EQ(details.LiveVisits(), 2u);
  details.Close(0, nullptr);
  EXPECT_EQ(details.LiveVisits(), 1u);
  EXPECT_EQ(add(0, true, 5, &lastPage), 1);  // the slot's next visit starts empty
  EXPECT_EQ(lastPage, 0u);
  EXPECT_EQ(add(1, true, 5, &lastPage), 1);  // a new visit in a slot still holding state
  EXPECT_EQ(lastPage, 0u);
  details.Close(7, nullptr);  // a slot never entered holds nothing
  EXPECT_EQ(details.LiveVisits(), 2u);
}

}  // namespace
}  // namespace analysis_partition_test
