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
using analysistest::kMonday;
using analysistest::Request;

// `count` requests of a few dozen clients over six days: pages, errors, agents and referrers.
std::vector<Request> Log(int count) {
  const char* urls[] = {"/", "/a.html", "/b/c.html", "/cgi-bin/f.cgi?x=1", "/d/file.zip", "/img/p.gif", "/b/"};
  const int statuses[] = {200, 200, 304, 404, 500, 200, 401};
  const char* agents[] = {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "Googlebot/2.1", "",
                          "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0"};
  std::vector<Request> log;
  for (int i = 0; i < count; ++i) {
    Request r;
    r.time = kMonday + static_cast<DWORD>(i) * (6 * 86400 / static_cast<DWORD>(count));
    r.host = "10.0." + std::to_string(i % 5) + "." + std::to_string((i * 7) % 41);
    r.url = urls[(i * 5) % 7] + std::string(i % 11 == 0 ? "?n=" + std::to_string(i % 300) : "");
    r.status = statuses[(i * 3) % 7];
    r.agent = agents[(i / 3) % 4];
    if (i % 4 == 0) r.referrer = "http://www.google.com/search?q=word" + std::to_string(i % 9);
    if (i % 6 == 1) r.referrer = "http://site" + std::to_string(i % 17) + ".example/";
    log.push_back(r);
  }
  return log;
}

class PartitionQueueTest : public AnalysisTest {
 protected:
  // Every table's rows of the finished context.
  std::string Finished() {
    Finish();
    std::string text;
    for (int n = 0; n < ReportTableCount; ++n) {
      text += "table " + std::to_string(n) + ":";
      for (const auto& [name, hits] : Hits(n)) text += " " + name + "=" + std::to_string(hits);
      for (const auto& [name, users] : Users(n)) text += " " + name + "/" + std::to_string(users);
      text += "\n";
    }
    return text;
  }
};

TEST_F(PartitionQueueTest, WorkersOnThreadsGiveTheTablesOfOne) {
  WriteModuleSettings("MaxTopCount=6\r\nCachedTime=300\r\n");
  const std::vector<Request> log = Log(12000);  // some fifty batches
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  AnalyzeAll(log);
  const std::string one = Finished();
  FreeAnalysisContext(&handle_, &context_);

  for (int workers : {2, 3, 5}) {
    SCOPED_TRACE(workers);
    ASSERT_TRUE(Setup(analysistest::AllTables()));
    std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, workers, true);
    ASSERT_NE(split, nullptr);
    for (const Request& r : log) ASSERT_TRUE(split->Add(analysistest::MakeRecord(r)));
    ASSERT_TRUE(split->Finish());
    split.reset();
    EXPECT_TRUE(Finished() == one);
    // Every answered request is in the hours table, whichever worker counted it.
    size_t answered = 0;
    for (const Request& r : log) answered += r.status < 400 ? 1 : 0;
    DWORD hours = 0;
    for (const auto& [name, hits] : Hits(TableHours)) hours += hits;
    EXPECT_EQ(hours, answered);
    FreeAnalysisContext(&handle_, &context_);
  }
}

// Dropped while batches still wait for the trailing workers: every thread ends.
TEST_F(PartitionQueueTest, DroppedWithBatchesQueuedStopsEveryWorker) {
  const std::vector<Request> log = Log(5000);
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, 5, true);
  ASSERT_NE(split, nullptr);
  for (const Request& r : log) ASSERT_TRUE(split->Add(analysistest::MakeRecord(r)));
  split.reset();
}

}  // namespace
