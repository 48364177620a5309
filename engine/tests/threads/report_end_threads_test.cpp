// The end of a report on several threads: charts drawn and converted on the report's chart
// threads, and the tables sorted and freed on a few threads, come out as when done in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "analysis_partition.h"
#include "chart_conversions.h"
#include "engine_state.h"
#include "hitcore/engine.h"
#include "report_charts.h"
#include "report_folder_support.h"
#include "report_writer.h"
#include "table_threads.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace report_end_threads_test {
namespace {

namespace fs = std::filesystem;
using namespace hitcore;

class ReportEndThreadsTest : public enginetest::ReportFolderTest {
 protected:
  void TearDown() override {
    ResetWriterState();
    ReportFolderTest::TearDown();
  }
};

TEST_F(ReportEndThreadsTest, ChartsDrawnOnThreadsAreTheChartsDrawnInTurn) {
  writertest::TestContext context;
  const DWORD hits[5][4] = {{20, 40, 5, 0}, {10, 20, 7, 1}, {10, 0, 3, 9}, {4, 4, 4, 4}, {1, 30, 0, 2}};
  for (int r = 0; r < 5; ++r) {
    const std::string name = "http://site/page" + std::to_string(r) + ".htm";
    NameTableItem* row = context.Add(TableDocuments, name.c_str(), 100 - r * 10, 10 - r, 1000.0 * r);
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(AddItemIntervals(row, k, hits[r][k], hits[r][k] / 2));
    }
  }
  context->reportStart = context->intervalOrigin = 893980800;  // 1 May 1998
  context->reportEnd = 893980800 + 4 * 86400 - 1;
  const char* const markers[] = {
      "TopDocumentsGraph[BARS, {Pages}, 3D, Items {}, Hits {}, 0-9:Total]",
      "TopDocumentsGraph[PIES, {Share}, 3D, Items {}, Users {}, 0-4]",
      "TopDocumentsGraph[LINES, {Days}, 2D, Timeline {}, Hits {}, 0-4:Total]",
      "TopDocumentsGraph[AREAS, {}, 3D, Timeline {}, %share {Share}, 0-3]",
      "TopDocumentsGraph[SIDEBARS, {Sideways}, 2D, Items {}, Bytes {}, 0-4]",
      "TopDocumentsGraph[STACKEDBARS, {Stacked}, 3D, Timeline {}, Users {}, 0-4]",
      "TopDocumentsGraph[ZBARS, {Deep}, 3D, Timeline {}, Hits {}, 0-2]",
      "TopDocumentsGraph[PIE=50, {Half}, 2D, Items {}, Hits {}, 0-2]",
  };
  constexpr int kCharts = static_cast<int>(std::size(markers));
  // Each way writes the same charts into a folder of its own: drawn in turn, then on threads,
  // widened halfway to draw two at once (the charts queued by then get the second thread).
  for (const char* way : {"turn", "threads"}) {
    fs::create_directories(root_ + way);
    std::snprintf(context->sessionTemplatePath, MAX_PATH, "%s%s/site.htm", root_.c_str(), way);
    context->chartCounter = 0;
    ReportWrite run;
    run.chartWriter = WriteReportChart;
    if (std::string(way) == "threads")
      run.conversions.reset(new ChartConversions(kMaxConversionThreads, kMaxWidenedConversionThreads));
    for (int n = 0; n < kCharts; ++n) {
      if (n == kCharts / 2 && run.conversions) run.conversions->Widen();
      MarkerText out;
      GetTemplateVariable(run, ReportJob{}, context.get(), markers[n], out, nullptr);
      EXPECT_FALSE(out.bookmark) << markers[n];
    }
    EXPECT_FALSE(run.fileFailed) << way;
    EXPECT_TRUE(CommitStagedFiles(run)) << way;
  }
  for (int n = 0; n < kCharts; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/site%02d.gif", n);
    const std::string inTurn = qvtest::ReadAll(root_ + "turn" + name);
    EXPECT_EQ(inTurn.substr(0, 4), "GIF8") << markers[n];
    EXPECT_TRUE(qvtest::ReadAll(root_ + "threads" + name) == inTurn) << markers[n];
  }
}

// The tables a report sorts at its end, over the rows below which they are sorted in turn: each
// comes out in the order of its own key (the referring sites by users, the rest by hits), ties
// in the order the rows were added, with one worker or several.
TEST_F(ReportEndThreadsTest, TablesSortedOnThreadsKeepEachTablesOrder) {
  struct Rows {
    int table;
    int count;
  };
  const Rows tables[] = {{TableDocuments, 9000}, {TableReferrers, 7000}, {TableReferringSites, 5000},
                         {TableBrowsers, 40}};
  int total = 0;
  for (const Rows& t : tables) total += t.count;
  ASSERT_GE(static_cast<size_t>(total), kTableThreadsMinRows);
  // Row i of a table: hits i % 97, users (i * 7) % 89; names in the order added.
  auto name = [](int table, int i) { return "t" + std::to_string(table) + "/" + std::to_string(i); };
  std::vector<std::vector<std::string>> expected;
  for (const Rows& t : tables) {
    std::vector<int> order(static_cast<size_t>(t.count));
    for (int i = 0; i < t.count; ++i) order[static_cast<size_t>(i)] = i;
    const bool byUsers = t.table == TableReferringSites;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return byUsers ? (a * 7) % 89 > (b * 7) % 89 : a % 97 > b % 97;
    });
    std::vector<std::string> names;
    for (int i : order) names.push_back(name(t.table, i));
    expected.push_back(std::move(names));
  }
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    hitcore::Engine().Settings.AnalysisWorkers = workers;
    writertest::TestContext context;
    for (const Rows& t : tables) {
      for (int i = 0; i < t.count; ++i) {
        context.Add(t.table, name(t.table, i).c_str(), static_cast<DWORD>(i % 97), static_cast<DWORD>((i * 7) % 89));
      }
    }
    FinishReportTables(context.get(), 1);
    for (size_t n = 0; n < std::size(tables); ++n) {
      const SummaryTable* table = context.Table(tables[n].table);
      ASSERT_EQ(table->qvCount, static_cast<DWORD>(tables[n].count));
      std::vector<std::string> names;
      for (DWORD row = 0; row < table->qvCount; ++row) names.push_back(table->items[row]->qvString);
      EXPECT_TRUE(names == expected[n]) << "table " << tables[n].table;
    }
    // The context's tables are freed on the workers' threads as it ends (the leak checker
    // sees every item).
  }
}

// Memory that runs out on whichever thread works on a table reaches the caller as its own
// std::bad_alloc, once every thread has stopped: the report fails, the program goes on.
TEST_F(ReportEndThreadsTest, MemoryRunningOutOnATableThreadReachesTheCaller) {
  writertest::TestContext context;
  const int tables[] = {TableDocuments, TableReferrers, TableReferringSites, TableBrowsers};
  for (int table : tables) {
    for (int i = 0; i < 8000; ++i) context.Add(table, ("t/" + std::to_string(i)).c_str(), 1, 1);
  }
  std::vector<SummaryTable*> all;
  for (int table : tables) all.push_back(context.Table(table));
  for (int failing : tables) {
    SCOPED_TRACE(failing);
    std::atomic<int> done{0};
    EXPECT_THROW(ForEachTableOnThreads(all, 4,
                                       [&](SummaryTable* table) {
                                         if (table == context.Table(failing)) throw std::bad_alloc();
                                         ++done;
                                       }),
                 std::bad_alloc);
    EXPECT_LT(done.load(), 4);
  }
}

}  // namespace
}  // namespace report_end_threads_test
