// The analysis split by table groups, its contexts counting in turn on one thread (what it falls
// back to without threads): the finished tables are those one context counts.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "analysis_partition.h"
#include "analysis_test_support.h"
#include "visit_details.h"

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

// A visit's lists live exactly as long as the visitor table's visit: a record at the cache time
// after the visit's last one still joins it (the table closes a visit only once more than the
// cache time passed), a later time closes it, and a new visit in the slot starts empty.
TEST(VisitDetailsTest, ListsLiveAsLongAsTheVisit) {
  VisitDetails details(300);
  auto add = [&](DWORD slot, bool isNew, DWORD time, DWORD file) {
    NameTableItem* visit = details.Enter(slot, isNew, time);
    const BOOL first = AddVisitorDetail(nullptr, visit, DetailDownloads, file);
    details.Leave();
    details.ExpireAtLastTime();
    return first;
  };
  EXPECT_EQ(add(0, true, 1000, 5), 1);
  EXPECT_EQ(add(1, true, 1300, 5), 1);  // 1000 + 300 is not before 1300: slot 0 stays open
  EXPECT_EQ(details.LiveVisits(), 2u);
  EXPECT_EQ(add(0, false, 1300, 5), 0);  // the same visit has the file already
  EXPECT_EQ(add(0, false, 1200, 6), 1);  // an earlier time leaves its last time at 1300
  EXPECT_EQ(add(1, false, 1601, 5), 0);  // 1300 + 300 < 1601: slot 0's visit closed
  EXPECT_EQ(details.LiveVisits(), 1u);
  EXPECT_EQ(add(0, true, 1602, 5), 1);   // its next visit starts empty
  EXPECT_EQ(add(2, true, 1603, 7), 1);
  EXPECT_EQ(add(2, true, 1604, 7), 1);   // a new visit in a slot still holding lists
  EXPECT_EQ(add(2, false, 1605, 7), 0);
  // A cache time whose sum wraps closes nothing early.
  VisitDetails wrapping(0xFFFFFF00u);
  NameTableItem* visit = wrapping.Enter(0, true, 0x200);
  EXPECT_EQ(AddVisitorDetail(nullptr, visit, DetailDownloads, 5), 1);
  wrapping.Leave();
  wrapping.Enter(1, true, 0x300);
  wrapping.Leave();
  wrapping.ExpireAtLastTime();
  EXPECT_EQ(wrapping.LiveVisits(), 1u);
  EXPECT_EQ(AddVisitorDetail(nullptr, wrapping.Enter(0, false, 0x300), DetailDownloads, 5), 0);
  wrapping.Leave();
}

}  // namespace
