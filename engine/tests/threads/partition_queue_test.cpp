// The split analysis on threads of its own, over logs long enough to fill the queue between the
// session thread and the workers many times: the workers that trail the first one sleep and are
// woken as batches pile up, and at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis_partition.h"
#include "engine_description.h"
#include "log_record.h"
// The fixture's Setup(template) hides gtest's misspelling trap, which clang warns about.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
#include "analysis_test_support.h"
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace partition_queue_test {
namespace {

using analysistest::AnalysisTest;
using analysistest::Request;

class PartitionQueueTest : public AnalysisTest {
 protected:
  // The log counted by five workers on threads, with `idle` as their idle work.
  void CountWithIdleWork(const std::vector<Request>& log, const std::function<bool()>& idle) {
    ASSERT_TRUE(Setup(analysistest::AllTables()));
    std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, 5, true, idle);
    ASSERT_NE(split, nullptr);
    for (const Request& r : log) ASSERT_TRUE(split->Add(analysistest::MakeRecord(r)));
    ASSERT_TRUE(split->Finish());
  }
};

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

// The page tables' owner on its own thread, closing its visits where worker 0's visitor table
// closed them while worker 0 runs ahead.
TEST_F(PartitionQueueTest, PageTablesOnThreadsGiveTheTablesOfOne) {
  WriteModuleSettings("MaxTopCount=3\r\nCachedTime=300\r\n");
  std::vector<std::vector<std::string>> visits;
  ExpectSplitsCountAsOne(analysistest::PageVisitLog(900, 1000, &visits), true);
}

// An engine's shallower queue (at its least, and of four) and smaller batches (an odd size, so
// that the log's end leaves a part-filled one): the session waits for room far more often, and
// the trailing workers count on what little waits; the split still counts as one.
TEST_F(PartitionQueueTest, AShallowQueueGivesTheTablesOfOne) {
  WriteModuleSettings("MaxTopCount=6\r\nCachedTime=300\r\n");
  const std::vector<Request> log = analysistest::MixedLog(6000, 44);
  const std::string one = TablesOfOne(log);
  ASSERT_FALSE(one.empty());
  hitcore::EngineDescription engine = hitcore::ThisEngine();
  const struct {
    uint32_t depth;
    uint32_t records;
  } queues[] = {{1, 0}, {4, 0}, {4, 7}};
  for (const auto& queue : queues) {
    SCOPED_TRACE(::testing::Message() << queue.depth << " batches of " << queue.records);
    engine.splitQueueBatches = queue.depth;
    engine.splitBatchRecords = queue.records;
    ASSERT_TRUE(Setup(analysistest::AllTables()));
    std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(engine, context_, inputs_, session_, 5, true);
    ASSERT_NE(split, nullptr);
    for (const Request& r : log) ASSERT_TRUE(split->Add(analysistest::MakeRecord(r)));
    ASSERT_TRUE(split->Finish());
    split.reset();
    EXPECT_TRUE(FinishedTables() == one);
    FreeAnalysisContext(&handle_, &context_);
  }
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

// The session's way: one record read into again and again, its texts in its own line, handed
// over without a copy. It comes back with an earlier record's buffer and empty texts, its other
// fields as they were; each read overwrites them, and the split still counts as one context.
TEST_F(PartitionQueueTest, RecordsTakenWithTheirLinesGiveTheTablesOfOne) {
  WriteModuleSettings("MaxTopCount=6\r\nCachedTime=300\r\n");
  const std::vector<Request> log = analysistest::MixedLog(3000, 59);
  const std::string one = TablesOfOne(log);
  ASSERT_FALSE(one.empty());

  ASSERT_TRUE(Setup(analysistest::AllTables()));
  std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, 3, true);
  ASSERT_NE(split, nullptr);
  HitRecord record;
  InitHitRecord(&record);
  for (const Request& r : log) {
    // As a reader fills it: every field written, the texts cut from the line.
    char* const buffer = record.lineBuffer;
    const uint32_t capacity = record.lineCapacity;
    record = analysistest::MakeRecord(r);
    record.lineBuffer = buffer;
    record.lineCapacity = capacity;
    record.lineLength = 0;
    const std::string_view texts[] = {r.url, r.referrer, r.agent, r.cookie, r.protocol, r.user};
    std::string line;
    for (std::string_view text : texts) (line += text) += '\0';
    const char* at = CopyLogLine(&record, line.data(), static_cast<uint32_t>(line.size()));
    ASSERT_NE(at, nullptr);
    for (const char* HitRecord::*field : {&HitRecord::urlText, &HitRecord::referrerText, &HitRecord::agentText,
                                          &HitRecord::cookieText, &HitRecord::protocolText, &HitRecord::authUserText}) {
      record.*field = at;
      at += strlen(at) + 1;
    }
    record.urlLength = static_cast<uint32_t>(r.url.size());
    record.referrerLength = static_cast<uint32_t>(r.referrer.size());
    record.agentLength = static_cast<uint32_t>(r.agent.size());
    const char* const taken = record.lineBuffer;
    ASSERT_TRUE(split->Take(&record));
    EXPECT_NE(record.lineBuffer, taken);  // the line went with the record
    for (const char* HitRecord::*field : kHitRecordTextFields) ASSERT_EQ(record.*field, SharedEmptyText());
    ASSERT_EQ(record.lineLength, 0u);
    ASSERT_EQ(record.urlLength + record.referrerLength + record.agentLength, 0u);
  }
  ASSERT_TRUE(split->Finish());
  split.reset();
  FreeHitRecordLine(&record);
  EXPECT_TRUE(FinishedTables() == one);
}

// A worker with nothing to count does the idle work it is given (the session's parsing) before
// it sleeps, with the queue's lock let go: no one wakes a worker that is not asleep, so what
// came meanwhile must be looked at again, or the worker sleeps through the batches it was not
// woken for and the session waits for room for ever. Idle work that takes a while and finds
// nothing, or some, to do.
TEST_F(PartitionQueueTest, WorkersDoIdleWorkAndStillCountEveryBatch) {
  WriteModuleSettings("MaxTopCount=6\r\nCachedTime=300\r\n");
  const std::vector<Request> log = analysistest::MixedLog(12000, 71);
  const std::string one = TablesOfOne(log);
  ASSERT_FALSE(one.empty());
  for (bool someToDo : {false, true}) {
    SCOPED_TRACE(someToDo);
    std::atomic<int> calls{0};
    auto idle = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the queue fills meanwhile
      return someToDo && calls.fetch_add(1) % 3 != 0;
    };
    CountWithIdleWork(log, idle);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(FinishedTables() == one);
    if (someToDo) {
      EXPECT_GT(calls.load(), 0);
    }
    FreeAnalysisContext(&handle_, &context_);
  }
}

// A session that finds the queue full does the idle work too, rather than sleeping until there
// is room: here the trailing workers' idle work holds them until the session's thread did some,
// so the queue fills behind them and only the session's idle work lets them count again.
TEST_F(PartitionQueueTest, ASessionWaitingForRoomDoesIdleWork) {
  WriteModuleSettings("MaxTopCount=6\r\nCachedTime=300\r\n");
  const std::vector<Request> log = analysistest::MixedLog(6000, 72);  // some fifty batches
  const std::string one = TablesOfOne(log);
  ASSERT_FALSE(one.empty());
  const std::thread::id session = std::this_thread::get_id();
  std::atomic<bool> sessionIdle{false};
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto idle = [&] {
    if (std::this_thread::get_id() == session) {
      sessionIdle = true;
    } else {
      while (!sessionIdle && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  CountWithIdleWork(log, idle);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(sessionIdle);
  EXPECT_TRUE(FinishedTables() == one);
}

}  // namespace
}  // namespace partition_queue_test
