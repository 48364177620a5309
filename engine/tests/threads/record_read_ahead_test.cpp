// The read ahead against a stand-in reader whose records are made from their position: every
// answer must be the one the reader gives at that position, in order, whatever the batches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_reader.h"
#include "log_record.h"
#include "record_read_ahead.h"

namespace record_read_ahead_test {
namespace {

// Positions are record numbers. Position p holds "GET /p<p>" at time 1000 + p, except that
// every tenth position is a stretch without a request; the data ends at `end` (which may
// grow) and a read fails at `failAt`.
struct StandInLog {
  std::atomic<uint64_t> end{1000};
  uint64_t failAt = UINT64_MAX;
  std::atomic<uint64_t> calls{0};
  // A call at `holdAt` waits for Release (a reader busy for a long time).
  uint64_t holdAt = UINT64_MAX;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;

  int Read(uint64_t position, HitRecord* record, uint64_t* next) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      ++calls;
      changed.notify_all();
      changed.wait(lock, [&] { return position != holdAt || released; });
    }
    ClearHitRecord(record);
    *next = position;
    if (position == failAt) return kReadFailed;
    if (position >= end) return kReadEnd;
    *next = position + 1;
    if (position % 10 == 9) return kReadGap;
    const std::string line = "GET /p" + std::to_string(position);
    char* copy = CopyLogLine(record, line.c_str(), static_cast<uint32_t>(line.size()));
    if (!copy) return kReadFailed;
    record->urlText = copy + 4;
    record->time = static_cast<uint32_t>(1000 + position);
    return kReadRecord;
  }
  void WaitForCalls(uint64_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return calls >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

RecordReadAhead::Reader ReaderOf(StandInLog& log) {
  return [&log](uint64_t position, HitRecord* record, uint64_t* next) { return log.Read(position, record, next); };
}

class RecordReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override { InitHitRecord(&record_); }
  void TearDown() override { FreeHitRecordLine(&record_); }

  // Reads from `position` on until a result other than a record or a gap, checking each
  // against the stand-in's rule; the results seen, and the position behind the last.
  std::vector<int> ReadThrough(RecordReadAhead& ahead, uint64_t position, const StandInLog& log, uint64_t* behind) {
    std::vector<int> results;
    for (;;) {
      uint64_t next = 0;
      const int r = ahead.Read(position, &record_, &next);
      results.push_back(r);
      if (r == kReadRecord) {
        EXPECT_EQ(next, position + 1);
        EXPECT_EQ(record_.time, 1000 + position);
        EXPECT_TRUE(PointsIntoLine(&record_, record_.urlText)) << position;
        EXPECT_STREQ(record_.urlText, ("/p" + std::to_string(position)).c_str());
      } else if (r == kReadGap) {
        EXPECT_EQ(position % 10, 9u);
        EXPECT_EQ(next, position + 1);
      } else {
        EXPECT_EQ(next, position);
        *behind = next;
        return results;
      }
      position = next;
      if (results.size() > log.end + 10) {
        ADD_FAILURE() << "no end";
        return results;
      }
    }
  }

  // A copy (`copied`) or a loan of the result at `position`, a record checked against the
  // stand-in's rule: the result, and in *got the record given.
  int Take(RecordReadAhead& ahead, bool copied, uint64_t position, uint64_t* next, std::shared_ptr<void>* hold,
           HitRecord** got) {
    HitRecord* lent = nullptr;
    const int r = copied ? ahead.Read(position, &record_, next) : ahead.Lend(position, &record_, &lent, next, hold);
    *got = copied ? &record_ : lent;
    if (r == kReadRecord) {
      EXPECT_EQ((*got)->time, 1000 + position);
      EXPECT_STREQ((*got)->urlText, ("/p" + std::to_string(position)).c_str());
    }
    return r;
  }

  HitRecord record_;
};

size_t CountOf(const std::vector<int>& results, int result) {
  size_t n = 0;
  for (int r : results) n += r == result;
  return n;
}

TEST_F(RecordReadAheadTest, HandsOutEveryResultInOrderWhateverTheBatches) {
  struct Shape {
    size_t batch, ready;
  };
  for (Shape shape : {Shape{256, 4}, Shape{3, 2}, Shape{1, 1}}) {
    SCOPED_TRACE(testing::Message() << shape.batch << "x" << shape.ready);
    StandInLog log;
    log.end = 537;
    RecordReadAhead ahead(ReaderOf(log), {}, shape.batch, shape.ready);
    uint64_t behind = 0;
    std::vector<int> results = ReadThrough(ahead, 0, log, &behind);
    EXPECT_EQ(behind, 537u);
    EXPECT_EQ(results.back(), kReadEnd);
    EXPECT_EQ(CountOf(results, kReadGap), 53u);     // 9, 19, ..., 529
    EXPECT_EQ(CountOf(results, kReadRecord), 484u);  // 537 - 53
  }
}

// Read in batches on the owner's thread: the same results in order, the reader called on that
// thread only and each position once, through pauses (each prepared where the reading goes
// on), loans and copies mixed, and a log that grows behind its end.
TEST_F(RecordReadAheadTest, BatchesReadHereComeInOrderOnTheOwnersThread) {
  for (size_t batch : {size_t{128}, size_t{3}, size_t{1}}) {
    SCOPED_TRACE(batch);
    StandInLog log;
    log.end = 300;
    const std::thread::id owner = std::this_thread::get_id();
    bool elsewhere = false;
    std::vector<uint64_t> prepared;
    RecordReadAhead ahead(
        [&](uint64_t position, HitRecord* record, uint64_t* next) {
          elsewhere |= std::this_thread::get_id() != owner;
          return log.Read(position, record, next);
        },
        [&prepared](uint64_t at) { prepared.push_back(at); }, batch, 3);
    ahead.ReadInBatchesHere();
    std::shared_ptr<void> hold;
    uint64_t position = 0, next = 0;
    size_t results = 0, records = 0;
    for (int n = 0;; ++n) {
      if (n % 7 == 3 || n % 50 == 20 || n % 50 == 21) ahead.Pause();
      const size_t preparedBefore = prepared.size();
      HitRecord* got = nullptr;
      const int r = Take(ahead, n % 3 == 1, position, &next, &hold, &got);
      ++results;
      // Prepared where the reading goes on: behind what was handed out, never before it.
      if (prepared.size() > preparedBefore) {
        EXPECT_GE(prepared.back(), position);
      }
      if (r == kReadEnd) break;
      ASSERT_EQ(next, position + 1);
      records += r == kReadRecord;
      position = next;
    }
    EXPECT_EQ(position, 300u);
    EXPECT_EQ(records, 270u);
    EXPECT_EQ(log.calls, results);
    EXPECT_FALSE(prepared.empty());
    for (size_t i = 1; i < prepared.size(); ++i) EXPECT_GE(prepared[i], prepared[i - 1]);
    log.end = 320;
    uint64_t behind = 0;
    const std::vector<int> more = ReadThrough(ahead, 300, log, &behind);
    EXPECT_EQ(behind, 320u);
    EXPECT_EQ(CountOf(more, kReadRecord), 18u);
    EXPECT_FALSE(ahead.Reading());
    EXPECT_FALSE(elsewhere);
  }
}

// Batches of four lent one at a time, each given back when the next one is lent: with two kept
// spare a batch is filled again only once two others wait, the oldest first, so four take turns;
// without, the one given back last is filled again at once and two take turns.
TEST_F(RecordReadAheadTest, KeptSpareBatchesAreFilledAgainOldestFirst) {
  for (size_t keep : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(keep);
    StandInLog log;
    log.end = 100;
    RecordReadAhead ahead(ReaderOf(log), {}, 4, 3);
    ahead.ReadInBatchesHere();
    ahead.KeepSpare(keep);
    std::shared_ptr<void> hold;
    std::vector<const HitRecord*> firsts;  // each batch's first record, where it was lent
    uint64_t position = 0, next = 0;
    for (;;) {
      HitRecord* lent = nullptr;
      const void* held = hold.get();
      const int r = ahead.Lend(position, &record_, &lent, &next, &hold);
      if (r == kReadEnd) break;
      if (hold.get() != held) firsts.push_back(lent);
      position = next;
    }
    ASSERT_EQ(firsts.size(), 25u);
    const size_t turn = keep + 2;
    for (size_t i = 0; i < firsts.size(); ++i) {
      for (size_t j = 0; j < i; ++j) EXPECT_EQ(firsts[i] == firsts[j], (i - j) % turn == 0) << i << " " << j;
    }
  }
}

TEST_F(RecordReadAheadTest, ReadingElsewhereStartsAgainThere) {
  StandInLog log;
  RecordReadAhead ahead(ReaderOf(log), {}, 8, 2);
  uint64_t next = 0;
  for (uint64_t p = 0; p < 5; ++p) ASSERT_EQ(ahead.Read(p, &record_, &next), kReadRecord);
  // Back to an earlier position, then forward past what was read ahead.
  for (uint64_t at : {2u, 700u, 0u}) {
    ASSERT_EQ(ahead.Read(at, &record_, &next), kReadRecord);
    EXPECT_EQ(record_.time, 1000 + at);
    EXPECT_EQ(next, at + 1);
    ASSERT_EQ(ahead.Read(next, &record_, &next), kReadRecord);
    EXPECT_EQ(record_.time, 1000 + at + 1);
  }
}

TEST_F(RecordReadAheadTest, PausedItKeepsWhatItReadAndGoesOnWhereItStopped) {
  StandInLog log;
  log.end = 300;
  std::vector<uint64_t> prepared;
  RecordReadAhead ahead(ReaderOf(log), [&prepared](uint64_t at) { prepared.push_back(at); }, 16, 3);
  uint64_t position = 0, next = 0;
  std::vector<int> results;
  for (int n = 0;; ++n) {
    // Pauses at varying points: inside batches, at their ends, twice in a row.
    if (n % 7 == 3 || n % 50 == 20 || n % 50 == 21) ahead.Pause();
    const int r = ahead.Read(position, &record_, &next);
    results.push_back(r);
    if (r == kReadRecord) {
      ASSERT_EQ(record_.time, 1000 + position);
    }
    ASSERT_EQ(next, r == kReadEnd ? position : position + 1);
    if (r == kReadEnd) break;
    position = next;
  }
  EXPECT_EQ(results.size(), 301u);
  EXPECT_EQ(CountOf(results, kReadRecord), 270u);
  // Every position was read once: nothing was dropped and read again.
  EXPECT_EQ(log.calls, 301u);
  EXPECT_FALSE(prepared.empty());
  for (size_t i = 1; i < prepared.size(); ++i) EXPECT_GE(prepared[i], prepared[i - 1]);
}

TEST_F(RecordReadAheadTest, EndAndFailureComeInOrderAndReadingOnReadsAgain) {
  StandInLog log;
  log.end = 40;
  log.failAt = 25;
  RecordReadAhead ahead(ReaderOf(log), {}, 16, 2);
  uint64_t behind = 0;
  std::vector<int> results = ReadThrough(ahead, 0, log, &behind);
  EXPECT_EQ(results.back(), kReadFailed);
  EXPECT_EQ(behind, 25u);
  EXPECT_EQ(results.size(), 26u);
  // The worker ended at the failure; asking there again asks the reader again.
  const uint64_t callsBefore = log.calls;
  uint64_t next = 0;
  EXPECT_EQ(ahead.Read(25, &record_, &next), kReadFailed);
  EXPECT_GT(log.calls, callsBefore);

  log.failAt = UINT64_MAX;
  results = ReadThrough(ahead, 25, log, &behind);
  EXPECT_EQ(results.back(), kReadEnd);
  EXPECT_EQ(behind, 40u);
  // The log grew behind its end: reading on from the end finds the new records.
  log.end = 60;
  results = ReadThrough(ahead, 40, log, &behind);
  EXPECT_EQ(behind, 60u);
  EXPECT_EQ(CountOf(results, kReadRecord), 18u);
}

TEST_F(RecordReadAheadTest, StopsWithinItsBoundAndNotAfterStop) {
  StandInLog log;
  log.end = UINT64_MAX;
  const size_t batch = 5, ready = 3;
  RecordReadAhead ahead(ReaderOf(log), {}, batch, ready);
  uint64_t next = 0;
  ASSERT_EQ(ahead.Read(0, &record_, &next), kReadRecord);
  // The worker fills the queue, then waits for room. The first batch may go early (the owner
  // was waiting for it) and the owner may take it only after the queue filled up, so the
  // fewest reads that can fill the queue are one record and then the other full batches.
  log.WaitForCalls(1 + batch * (ready - 1));
  ahead.Stop();
  EXPECT_FALSE(ahead.Reading());
  const uint64_t calls = log.calls;
  EXPECT_LE(calls, batch + batch * ready);
  // Nothing reads after the stop; the next read starts where the last result left off.
  ASSERT_EQ(ahead.Read(next, &record_, &next), kReadRecord);
  EXPECT_EQ(record_.time, 1001u);
  EXPECT_TRUE(ahead.Reading());
}

TEST_F(RecordReadAheadTest, DestroyedWhileItsReaderIsBusyOrItsQueueFull) {
  StandInLog busy;
  busy.end = UINT64_MAX;
  busy.holdAt = 3;  // in the second batch: the first (at most 0 and 1) is handed out
  {
    auto ahead = std::make_unique<RecordReadAhead>(ReaderOf(busy), RecordReadAhead::Prepare{}, 2, 4);
    uint64_t next = 0;
    ASSERT_EQ(ahead->Read(0, &record_, &next), kReadRecord);
    busy.WaitForCalls(4);  // the worker is inside the reader at position 3
    std::thread destroyer([&ahead] { ahead.reset(); });
    busy.Release();
    destroyer.join();
  }
  StandInLog full;
  full.end = UINT64_MAX;
  {
    RecordReadAhead ahead(ReaderOf(full), {}, 4, 1);
    uint64_t next = 0;
    ASSERT_EQ(ahead.Read(0, &record_, &next), kReadRecord);
    full.WaitForCalls(5);
  }
  // Never started: nothing to stop.
  RecordReadAhead idle(ReaderOf(full));
  EXPECT_FALSE(idle.Reading());
}

// Chunks of the stand-in log, one position each line: a parser leaves every 37th position to
// the reading in order, and so every 101st, which the reading in order takes as a directive
// that changes its state (a parser made before no longer matches).
struct StandInChunks final : ChunkedData {
  struct Parser final : ChunkParser {
    Parser(StandInChunks& owner, int version) : owner(owner), version(version) {}
    int Read(uint64_t position, uint64_t end, HitRecord* record, uint64_t* next) override {
      EXPECT_LT(position, end);
      if (owner.onParse) owner.onParse(position);
      ++owner.parsed;
      for (uint64_t seen = owner.furthest; seen < position && !owner.furthest.compare_exchange_weak(seen, position);) {
      }
      if (position % 37 == 36 || owner.Directive(position)) {
        *next = position;
        return kReadUnsure;
      }
      const int result = owner.log.Read(position, record, next);
      record->status = version;  // a record shows the state it was read with
      return result;
    }
    StandInChunks& owner;
    const int version;
  };
  explicit StandInChunks(StandInLog& log, uint64_t lineStep = 1) : log(log), lineStep(lineStep) {}
  bool LineStartFrom(uint64_t at, uint64_t* start) override {
    const uint64_t line = (at + lineStep - 1) / lineStep * lineStep;
    if (line >= log.end) return false;
    *start = line;
    return true;
  }
  std::unique_ptr<ChunkParser> NewParser() override { return std::make_unique<Parser>(*this, version); }
  bool Matches(const ChunkParser& parser) override { return static_cast<const Parser&>(parser).version == version; }
  // The reading in order: the stand-in's reader, which changes its state at a directive.
  RecordReadAhead::Reader InOrder() {
    return [this](uint64_t position, HitRecord* record, uint64_t* next) {
      if (Directive(position) && position < log.end) ++version;
      const int result = log.Read(position, record, next);
      record->status = version;
      return result;
    };
  }
  StandInLog& log;
  const uint64_t lineStep;  // chunks start only at multiples of it
  int version = 0;  // the reading in order's state; the worker's while it reads
  std::atomic<uint64_t> parsed{0};
  std::atomic<uint64_t> furthest{0};  // the furthest position a parser read
  std::function<void(uint64_t)> onParse;  // called first by every parser's Read (set before reading)
  bool directives = true;  // false: no position is a directive
  bool Directive(uint64_t position) const { return directives && position % 101 == 100; }
};

TEST_F(RecordReadAheadTest, ChunksParsedAheadGiveTheResultsOfTheReadingInOrder) {
  // Large records (lent, not copied out) keep fewer chunks parsed ahead, down to one beyond
  // the parsers: the same results. Where chunks may start only every 7th position, chunks
  // smaller than that hold no start of their own and are empty, and the last one has none. The
  // same where the parsers and the owner watch for their hand-offs before they sleep.
  for (std::chrono::nanoseconds spin : {std::chrono::nanoseconds{0}, std::chrono::nanoseconds{std::chrono::microseconds(50)}})
  for (size_t recordSize : {sizeof(HitRecord), size_t{32 * 1024}})
  for (uint64_t lineStep : {1u, 7u})
  for (uint64_t chunk : {1u, 10u, 64u}) {
    SCOPED_TRACE(::testing::Message() << "record " << recordSize << " chunk " << chunk << " line step " << lineStep
                                      << " spin " << spin.count());
    StandInLog log;
    log.end = 1000;
    auto data = std::make_unique<StandInChunks>(log, lineStep);
    StandInChunks& used = *data;
    RecordReadAhead chunked(used.InOrder(), {}, 8, 2, recordSize);
    chunked.ReadInChunks(std::move(data), 3, chunk);
    chunked.SpinOnHandOffs(spin);
    uint64_t position = 0, next = 0;
    size_t records = 0;
    HitRecord* read = &record_;
    std::shared_ptr<void> hold;
    auto next_result = [&] {
      if (recordSize == sizeof(HitRecord)) return chunked.Read(position, &record_, &next);
      return chunked.Lend(position, &record_, &read, &next, &hold);
    };
    for (int r; (r = next_result()) != kReadEnd; position = next) {
      ASSERT_EQ(next, position + 1);
      if (r == kReadGap) continue;
      ASSERT_EQ(r, kReadRecord);
      ASSERT_EQ(read->time, 1000 + position);
      // Read with the state the directives before it left.
      ASSERT_EQ(read->status, static_cast<int>((position + 1) / 101)) << position;
      ++records;
    }
    EXPECT_EQ(position, 1000u);
    EXPECT_EQ(records, 900u);
    EXPECT_EQ(used.version, 9);  // every directive read once, in order
    EXPECT_GT(used.parsed, 0u);
  }
}

TEST_F(RecordReadAheadTest, ChunksParsedAheadStayWithinTheirBytes) {
  // Chunks of ten records, two parsers, nothing helping: with a bound below one chunk's records
  // the parsers stay one chunk beyond their own two, or none where none is asked beyond them;
  // with the default bound they go on to the pipeline's full depth (eight chunks).
  struct Case {
    uint64_t aheadBytes;
    size_t leastBeyond;
    uint64_t reach;  // taking the second chunk left chunks [20, 20 + 10 * (depth - 1)) to parse
  };
  for (const Case& c : {Case{1, 1, 40}, Case{1, 0, 30}, Case{0, 1, 90}}) {
    SCOPED_TRACE(::testing::Message() << "bound " << c.aheadBytes << " beyond " << c.leastBeyond);
    StandInLog log;
    log.end = 2000;
    auto data = std::make_unique<StandInChunks>(log);
    StandInChunks& used = *data;
    RecordReadAhead ahead(used.InOrder(), {}, 8, 2);
    ahead.ReadInChunks(std::move(data), 2, 10, c.aheadBytes, c.leastBeyond);
    uint64_t next = 0;
    // Into the second chunk: the pipeline was filled again behind the first, by its records' size.
    for (uint64_t position = 0; position <= 10; position = next) ASSERT_NE(ahead.Read(position, &record_, &next), kReadEnd);
    const uint64_t reach = c.reach;
    for (int wait = 0; wait < 2000 && used.furthest + 10 < reach; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (c.aheadBytes) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to go too far
    EXPECT_LT(used.furthest, reach);
    EXPECT_GE(used.furthest + 10, reach);
  }
}

TEST_F(RecordReadAheadTest, ChunksStopAtAPauseAndStartAgainWhereTheReadingIs) {
  StandInLog log;
  log.end = 2000;
  auto data = std::make_unique<StandInChunks>(log);
  StandInChunks& used = *data;
  RecordReadAhead ahead(used.InOrder(), {}, 8, 2);
  ahead.ReadInChunks(std::move(data), 2, 16);
  uint64_t position = 0, next = 0;
  size_t records = 0;
  for (int n = 0;; ++n) {
    if (n % 13 == 5) ahead.Pause();
    // Back to an earlier position now and then: everything from there comes again.
    if (n == 700) position = 250;
    const int r = ahead.Read(position, &record_, &next);
    if (r == kReadEnd) break;
    ASSERT_EQ(next, position + 1);
    if (r == kReadRecord) {
      ASSERT_EQ(record_.time, 1000 + position);
      ++records;
    } else {
      ASSERT_EQ(r, kReadGap);
      ASSERT_EQ(position % 10, 9u);
    }
    position = next;
  }
  EXPECT_EQ(position, 2000u);
  // 1800 records, and those of [250, 700) a second time.
  EXPECT_EQ(records, 1800u + 405u);
}

// An owner that reaches a chunk another thread still parses parses the chunks queued behind it
// meanwhile, once other threads help: here a helper parses one chunk, then the one parsing thread
// is held in the chunk it parses next, and the chunks behind that one are parsed all the same
// before it is let go.
TEST_F(RecordReadAheadTest, AnOwnerWaitingForAChunkParsesTheOnesQueuedBehindIt) {
  StandInLog log;
  log.end = 20000;
  auto data = std::make_unique<StandInChunks>(log);
  StandInChunks& used = *data;
  used.directives = false;  // a directive drops the chunks ahead, waiting for the held one
  RecordReadAhead ahead(used.InOrder(), {}, 8, 2);
  ahead.ReadInChunks(std::move(data), 1, 16);
  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id owner, helper;
  bool helped = false;
  uint64_t heldAt = UINT64_MAX;
  bool released = false;
  // Where the helping thread parsed, and the reading's place: the parsing thread is held only
  // once the reading took a chunk after the help, so that the chunks started ahead are the deeper
  // pipeline of a helped reading (a take before the help started only the shallow one).
  uint64_t helpedAt = UINT64_MAX;
  std::atomic<uint64_t> readAt{0};
  used.onParse = [&](uint64_t position) {
    std::unique_lock<std::mutex> lock(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (self == helper && helpedAt == UINT64_MAX) helpedAt = position;
    if (self == owner || self == helper || !helped || heldAt != UINT64_MAX) return;
    if (readAt.load() <= helpedAt + 16) return;
    heldAt = position;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  size_t records = 0;
  std::thread reading([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      owner = std::this_thread::get_id();
    }
    HitRecord record;
    InitHitRecord(&record);
    uint64_t next = 0;
    for (uint64_t position = 0;; position = next) {
      const int r = ahead.Read(position, &record, &next);
      if (r == kReadEnd) break;
      if (r == kReadRecord) records += record.time == 1000 + position ? 1 : 0;
      readAt.store(next);
    }
    FreeHitRecordLine(&record);
  });
  std::thread helping([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      helper = std::this_thread::get_id();
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool parsed = false;
    while (!(parsed = ahead.ParseQueuedChunk()) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    std::lock_guard<std::mutex> lock(mutex);
    helped = parsed;
  });
  helping.join();
  uint64_t held = UINT64_MAX;
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return heldAt != UINT64_MAX; });
    held = heldAt;
  }
  // Three chunks past the held one, while it is held.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (held != UINT64_MAX && used.furthest < held + 3 * 16 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t furthest = used.furthest;
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  reading.join();
  ASSERT_TRUE(helped) << "no chunk was left to help with";
  ASSERT_NE(held, UINT64_MAX) << "the parsing thread was not held";
  EXPECT_GE(furthest, held + 3 * 16);
  EXPECT_EQ(records, 18000u);
}

// After a pause the reader's state is prepared once before the reading goes on, though the
// preparation uses that state and so pauses the read ahead itself (as a W3C column check does).
TEST_F(RecordReadAheadTest, APreparationThatPausesIsMadeOncePerPause) {
  StandInLog log;
  log.end = 3000;
  auto data = std::make_unique<StandInChunks>(log);
  StandInChunks& used = *data;
  std::unique_ptr<RecordReadAhead> ahead;
  int prepared = 0;
  ahead = std::make_unique<RecordReadAhead>(used.InOrder(), [&](uint64_t) {
    ++prepared;
    ahead->Pause();
  }, 8, 2);
  ahead->ReadInChunks(std::move(data), 2, 16);
  uint64_t position = 0, next = 0;
  size_t records = 0;
  int pauses = 0;
  for (int n = 0;; ++n) {
    if (n % 500 == 250 && n < 2500) {
      ahead->Pause();
      ++pauses;
    }
    const int r = ahead->Read(position, &record_, &next);
    if (r == kReadEnd) break;
    ASSERT_EQ(next, position + 1);
    if (r == kReadRecord) {
      ASSERT_EQ(record_.time, 1000 + position);
      ++records;
    }
    position = next;
  }
  EXPECT_EQ(records, 2700u);
  EXPECT_EQ(pauses, 5);
  EXPECT_EQ(prepared, pauses);
}

// Records lent where they were read stay as they were for as long as their batch is held, while
// the reading goes on far past them, through pauses, a restart elsewhere and the read ahead's
// end; reads and loans mix in order.
TEST_F(RecordReadAheadTest, LentRecordsStayWhileTheirBatchIsHeld) {
  StandInLog log;
  log.end = 3000;
  auto data = std::make_unique<StandInChunks>(log);
  StandInChunks& used = *data;
  auto ahead = std::make_unique<RecordReadAhead>(used.InOrder(), RecordReadAhead::Prepare{}, 8, 2);
  ahead->ReadInChunks(std::move(data), 2, 16);
  struct Kept {
    uint64_t position;
    const HitRecord* record;
  };
  std::vector<Kept> kept;
  std::vector<std::shared_ptr<void>> holds;
  std::shared_ptr<void> hold;
  uint64_t position = 0, next = 0;
  size_t records = 0;
  for (int n = 0;; ++n) {
    if (n % 97 == 40) ahead->Pause();
    if (n == 1500) position = 600;  // read again from an earlier position
    const bool copied = n % 5 == 3;
    HitRecord* got = nullptr;
    const int r = Take(*ahead, copied, position, &next, &hold, &got);
    if (r == kReadEnd) break;
    ASSERT_EQ(next, position + 1);
    if (r == kReadRecord) {
      ++records;
      // Every seventh loan is kept with its batch.
      if (!copied && got != &record_ && n % 7 == 0) {
        kept.push_back({position, got});
        if (holds.empty() || holds.back() != hold) holds.push_back(hold);
      }
    }
    position = next;
  }
  EXPECT_EQ(position, 3000u);
  EXPECT_EQ(records, 2700u + 810u);  // [600, 1500) a second time
  ASSERT_GT(kept.size(), 100u);
  ahead.reset();
  hold.reset();
  for (const Kept& k : kept) {
    ASSERT_EQ(k.record->time, 1000 + k.position);
    ASSERT_STREQ(k.record->urlText, ("/p" + std::to_string(k.position)).c_str());
  }
  holds.clear();  // the last holds free the batches (the leak check sees any left)
}

// What the reading thread finds about a record comes out with it when it is lent: whether its
// texts lie in its line (here every third record has one elsewhere) and that Finish ran on it,
// for records parsed in chunks and read in order alike; a read made into the caller's record
// carries nothing.
TEST_F(RecordReadAheadTest, LentRecordsCarryWhatTheirReadingThreadFound) {
  static const char kElsewhere[] = "elsewhere";
  StandInLog log;
  log.end = 2000;
  auto reader = [&log](uint64_t position, HitRecord* record, uint64_t* next) {
    const int r = log.Read(position, record, next);
    if (r == kReadRecord && position % 3 == 0) record->agentText = kElsewhere;
    return r;
  };
  struct Chunks final : ChunkedData {
    struct Parser final : ChunkParser {
      explicit Parser(RecordReadAhead::Reader& read) : read(read) {}
      int Read(uint64_t position, uint64_t, HitRecord* record, uint64_t* next) override {
        return read(position, record, next);
      }
      RecordReadAhead::Reader& read;
    };
    explicit Chunks(StandInLog& log, RecordReadAhead::Reader read) : log(log), read(std::move(read)) {}
    bool LineStartFrom(uint64_t at, uint64_t* start) override {
      *start = at;
      return at < log.end;
    }
    std::unique_ptr<ChunkParser> NewParser() override { return std::make_unique<Parser>(read); }
    bool Matches(const ChunkParser&) override { return true; }
    StandInLog& log;
    RecordReadAhead::Reader read;
  };
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunks" : "in order");
    std::atomic<int> finished{0};
    RecordReadAhead ahead(reader, RecordReadAhead::Prepare{}, 16, 2);
    if (chunked) ahead.ReadInChunks(std::make_unique<Chunks>(log, reader), 2, 40);
    ahead.FinishWith([&finished](HitRecord* record) {
      record->bytes = 7;  // what the owner would have done to the record
      ++finished;
      return true;
    });
    std::shared_ptr<void> hold;
    uint64_t position = 0;
    size_t records = 0;
    for (;;) {
      HitRecord* lent = nullptr;
      uint64_t next = 0;
      uint8_t notes = 0xFF;
      const int r = ahead.Lend(position, &record_, &lent, &next, &hold, &notes);
      if (r == kReadEnd) {
        EXPECT_EQ(notes, 0);
        break;
      }
      records += r == kReadRecord;
      if (lent == &record_) {
        ASSERT_EQ(notes, 0) << position;
      } else if (r == kReadRecord) {
        ASSERT_EQ(lent->bytes, 7u) << position;
        ASSERT_EQ(notes, kRecordFinished | (position % 3 == 0 ? 0 : kRecordTextsInLine)) << position;
        ASSERT_EQ(RecordTextsInLine(*lent), position % 3 != 0) << position;
      } else {
        ASSERT_EQ(notes, 0) << position;  // a gap: nothing to note, nothing finished
      }
      position = next;
    }
    EXPECT_EQ(records, 1800u);
    EXPECT_GE(finished.load(), 1800);
  }
}

}  // namespace
}  // namespace record_read_ahead_test
