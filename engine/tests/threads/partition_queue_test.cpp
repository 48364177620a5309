// The split analysis on threads of its own, over logs long enough to fill the queue between the
// session thread and the workers many times: the workers that trail the first one sleep and are
// woken as batches pile up, and at the end.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "analysis_partition.h"
// The fixture's Setup(template) hides gtest's misspelling trap, which clang warns about.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
#include "analysis_test_support.h"
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace {

using analysistest::AnalysisTest;
using analysistest::Request;

class PartitionQueueTest : public AnalysisTest {};

TEST_F(PartitionQueueTest, WorkersOnThreadsGiveTheTablesOfOne) {
  WriteModuleSettings("MaxTopCount=6\r\nCachedTime=300\r\n");
  const std::vector<Request> log = analysistest::MixedLog(12000, 43);  // some fifty batches over six days
  // Every answered request is in the hours table, whichever worker counted it.
  size_t answered = 0;
  for (const Request& r : log) answered += r.status < 400 ? 1 : 0;
  ExpectSplitsCountAsOne(log, true, [&] {
    DWORD hours = 0;
    for (const auto& [name, hits] : Hits(TableHours)) hours += hits;
    EXPECT_EQ(hours, answered);
  });
}

// The visit-list tables' owner on its own thread, its visits' lists freed as the visitor table
// closes them while worker 0 runs ahead.
TEST_F(PartitionQueueTest, VisitListTablesOnThreadsGiveTheTablesOfOne) {
  WriteModuleSettings("CachedTime=300\r\n");
  dir_.Write("ADVIEWS.TXT", "\"banner.gif\",\"click.cgi\",\"Banner\"\r\n");
  int visits = 0;
  ExpectSplitsCountAsOne(analysistest::VisitListLog(400, 1000, &visits), true);
}

// Dropped while batches still wait for the trailing workers: every thread ends.
TEST_F(PartitionQueueTest, DroppedWithBatchesQueuedStopsEveryWorker) {
  const std::vector<Request> log = analysistest::MixedLog(5000, 103);
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, 5, true);
  ASSERT_NE(split, nullptr);
  for (const Request& r : log) ASSERT_TRUE(split->Add(analysistest::MakeRecord(r)));
  split.reset();
}

}  // namespace
