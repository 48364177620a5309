// The read ahead's chunks: parsed on threads of their own, each checked against the reading in
// order before its records are handed on (see record_read_ahead.h).
#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>

#include "log_reader.h"
#include "qvwin/env.h"
#include "record_read_ahead.h"

namespace {

// Threads that help parse at most: the analysis workers (at most 64).
constexpr size_t kMaxChunkHelpers = 64;
// A sleeping parser is woken when this many tasks are queued (the owner parses a front chunk
// nobody started itself): with the pipeline kept full each chunk taken queues one task, and a
// wake-up for every chunk cost the owner a system call and the parser's core an interrupt each
// time. A pipeline held to fewer chunks beyond the parsers wakes one at that many, or chunks
// behind the front one would wait for a parser.
constexpr size_t kParserWakeTasks = 3;

}  // namespace

std::unique_ptr<RecordReadAhead::Batch> RecordReadAhead::SpareBatch(size_t size) {
  if (std::unique_ptr<Batch> batch = spare_->Take()) return batch;
  return NewBatch(size);
}

bool RecordReadAhead::TakeChunk(std::unique_ptr<Batch>* batch, uint64_t* position, bool* last, uint64_t* stopAt) {
  if (!chunked_ || parserCount_ <= 0) return false;
  // A pause since the chunks were started ended their tasks.
  if (pipelineGeneration_ != chunkGeneration_.load()) DropPipeline();
  if (*position < inOrderUntil_) {
    *stopAt = inOrderUntil_;
    return false;
  }
  if (parsers_.empty()) {
    {
      // Room for every thread that may parse at once (the parsers, the threads that help and
      // this one), so that taking a task never allocates.
      qvp::MutexLock lock(&chunkMutex_);
      running_.reserve(static_cast<size_t>(parserCount_) + kMaxChunkHelpers + 1);
      parserAsleep_.assign(static_cast<size_t>(parserCount_), 0);
    }
    parserWake_ = std::make_unique<qvp::WakeWord[]>(static_cast<size_t>(parserCount_));
    try {
      for (int i = 0; i < parserCount_; ++i) parsers_.emplace_back([this, i, env = qvp::ThreadEnvOf()] {
          qvp::ThreadEnv use(env);  // the clock and faults of the run that reads
          ParserMain(static_cast<size_t>(i));
        });
    } catch (const std::system_error&) {
      if (parsers_.empty()) {
        parserCount_ = 0;  // no threads to be had: read in order
        return false;
      }
    }
    if (help_) help_->Join(this);
  }
  for (;;) {
    if (pause_.load()) return false;
    FillPipeline(*position);
    if (pipeline_.empty()) return false;  // the reader's state does not allow chunks here
    Chunk* front = pipeline_.front().get();
    // Nobody parses the chunk the reading needs next: it is parsed here. Waking a parser to
    // parse it meant sleeping until that parser ran, and one asleep or off its core (the
    // threads outnumber two cores, or other programs take them) held up every thread behind.
    uint64_t generation = 0;
    Chunk* here = nullptr;
    {
      qvp::MutexLock lock(&chunkMutex_);
      here = TakeTask(&generation, front);
    }
    if (here) RunTask(here, generation);
    if (!AwaitChunk(front)) return false;  // pausing
    if (pipelineGeneration_ != chunkGeneration_.load()) return false;  // cancelled meanwhile
    if (front->failed) throw std::bad_alloc();
    if (front->none) {
      // No line start behind the chunk before, which read to the end: the rest is read in order.
      DropPipeline();
      return false;
    }
    if (front->start < *position) {
      // The reading in order went past its start.
      std::unique_ptr<Chunk> behind = std::move(pipeline_.front());
      pipeline_.pop_front();
      DropChunk(std::move(behind));
      continue;
    }
    if (front->start > *position) {
      // The chunk before left its end to the reading in order.
      *stopAt = front->start;
      return false;
    }
    if (!chunked_->Matches(*front->parser)) {
      // The reading in order changed the reader's state (a directive): start again with it.
      DropPipeline();
      continue;
    }
    std::unique_ptr<Chunk> chunk = std::move(pipeline_.front());
    pipeline_.pop_front();
    KeepParser(*chunk);
    if (*batch) spare_->Put(std::move(*batch));
    *batch = std::move(chunk->batch);
    chunkHeld_ = chunk->held;
    *position = chunk->reached;
    *last = chunk->last;
    // What the chunk left is read in order up to its end.
    if (!chunk->last && chunk->reached < chunk->end) inOrderUntil_ = chunk->end;
    return true;
  }
}

bool RecordReadAhead::AwaitChunk(const Chunk* chunk) {
  chunkMutex_.Lock();
  auto pending = [&]() REQUIRES(chunkMutex_) {
    return std::find(tasks_.begin(), tasks_.end(), chunk) != tasks_.end() ||
           std::find(running_.begin(), running_.end(), chunk) != running_.end();
  };
  bool spun = false;
  while (pending() && !pause_.load()) {
    // Another thread parses it: once other threads help, a chunk queued behind it is parsed here
    // meanwhile rather than sleeping (every parsing thread was busy when it was left queued). With
    // the counting split, the owner waited for its front chunk about half of the reading while
    // parsers slept. Without helpers the chunks parsed ahead are held down to save memory, and
    // the owner leaves them to the parsers (parsed here, their lines went to this thread's heap:
    // 0.1 MB more at a proxy report's peak).
    uint64_t generation = 0;
    Chunk* other = helped_.load(std::memory_order_relaxed) ? TakeTask(&generation) : nullptr;
    if (other) {
      chunkMutex_.Unlock();
      RunTask(other, generation);
      chunkMutex_.Lock();
      continue;
    }
    // Its parser is most often near its end: watched for a while off the lock, it is taken
    // without the sleep and the wake-up.
    if (!spun && SpinFor(chunk)) {
      spun = true;
      continue;
    }
    awaited_ = chunk;
    chunkDone_.Wait(&chunkMutex_);
    awaited_ = nullptr;
  }
  const bool done = !pending();
  chunkMutex_.Unlock();
  return done;
}

bool RecordReadAhead::SpinFor(const Chunk* chunk) {
  const std::chrono::nanoseconds spin = HandOffSpinNow();
  if (spin.count() <= 0) return false;
  chunkMutex_.Unlock();
  qvp::SpinUntil([&] { return chunk->parsed.load(std::memory_order_acquire) || pause_.load(std::memory_order_relaxed); },
                 spin);
  chunkMutex_.Lock();
  return true;
}

void RecordReadAhead::FillPipeline(uint64_t position) {
  if (pipeline_.empty()) {
    dispatchAt_ = position;
    dispatchExact_ = true;
    pipelineGeneration_ = chunkGeneration_.load();
  }
  const size_t depth = DepthNow();
  const size_t parsers = static_cast<size_t>(parserCount_);
  const size_t wakeAt = std::min(kParserWakeTasks, depth > parsers ? depth - parsers : size_t{1});
  while (pipeline_.size() < depth && dispatchAt_ != UINT64_MAX) {
    auto chunk = std::make_unique<Chunk>();
    chunk->parser = ChunkParserNow();
    if (!chunk->parser) return;
    chunk->from = dispatchAt_;
    chunk->startsAtFrom = dispatchExact_;
    chunk->batch = SpareBatch(0);
    dispatchExact_ = false;
    dispatchAt_ = dispatchAt_ <= UINT64_MAX - 1 - chunkBytes_ ? dispatchAt_ + chunkBytes_ : UINT64_MAX;
    Chunk* task = chunk.get();
    pipeline_.push_back(std::move(chunk));
    size_t wake = SIZE_MAX;
    {
      qvp::MutexLock lock(&chunkMutex_);
      tasks_.push_back(task);
      if (tasks_.size() >= wakeAt) wake = SleepingParser();
    }
    if (wake != SIZE_MAX) parserWake_[wake].Wake();  // off the lock
  }
}

size_t RecordReadAhead::DepthNow() const {
  if (helped_.load(std::memory_order_relaxed)) return PipelineDepth();
  const size_t least = std::max<size_t>(static_cast<size_t>(parserCount_) + leastBeyond_, 1);
  if (chunkHeld_ == 0) return least;
  return std::clamp(static_cast<size_t>(aheadBytes_ / chunkHeld_), least, PipelineDepth());
}

size_t RecordReadAhead::SleepingParser() {
  for (size_t i = 0; i < parserAsleep_.size(); ++i) {
    if (parserAsleep_[i]) {
      parserAsleep_[i] = 0;
      return i;
    }
  }
  return SIZE_MAX;
}

void RecordReadAhead::DropChunk(std::unique_ptr<Chunk> chunk) {
  chunk->drop.store(true);
  {
    qvp::MutexLock lock(&chunkMutex_);
    auto queued = std::find(tasks_.begin(), tasks_.end(), chunk.get());
    if (queued != tasks_.end()) tasks_.erase(queued);
    awaited_ = chunk.get();
    while (std::find(running_.begin(), running_.end(), chunk.get()) != running_.end()) chunkDone_.Wait(&chunkMutex_);
    awaited_ = nullptr;
  }
  if (chunk->batch) spare_->Put(std::move(chunk->batch));
  KeepParser(*chunk);
}

std::unique_ptr<ChunkParser> RecordReadAhead::ChunkParserNow() {
  if (!spareParsers_.empty() && chunked_->Reuse(*spareParsers_.back())) {
    std::unique_ptr<ChunkParser> parser = std::move(spareParsers_.back());
    spareParsers_.pop_back();
    return parser;
  }
  return chunked_->NewParser();
}

void RecordReadAhead::KeepParser(Chunk& chunk) {
  // As many as the pipeline holds chunks.
  if (!chunk.parser || spareParsers_.size() >= PipelineDepth()) return;
  try {
    spareParsers_.push_back(std::move(chunk.parser));
  } catch (const std::bad_alloc&) {
    // Not kept: the next chunk makes one.
  }
}

void RecordReadAhead::DropPipeline() {
  while (!pipeline_.empty()) {
    std::unique_ptr<Chunk> chunk = std::move(pipeline_.back());
    pipeline_.pop_back();
    DropChunk(std::move(chunk));
  }
  dispatchAt_ = UINT64_MAX;
  inOrderUntil_ = 0;
}

void RecordReadAhead::WakeChunkWaiter() {
  // Taken once, so that a worker about to wait has either seen pause_ or waits already.
  { qvp::MutexLock lock(&chunkMutex_); }
  chunkDone_.SignalAll();
}

void RecordReadAhead::CancelChunks() {
  qvp::MutexLock lock(&chunkMutex_);
  chunkGeneration_.fetch_add(1);
  tasks_.clear();
  while (!running_.empty()) chunkDone_.Wait(&chunkMutex_);
}

RecordReadAhead::Chunk* RecordReadAhead::TakeTask(uint64_t* generation, Chunk* wanted) {
  if (parsersQuit_ || tasks_.empty()) return nullptr;
  const auto queued = wanted ? std::find(tasks_.begin(), tasks_.end(), wanted) : tasks_.begin();
  if (queued == tasks_.end()) return nullptr;
  Chunk* chunk = *queued;
  running_.push_back(chunk);  // first: a shortage here leaves the task queued, not lost
  tasks_.erase(queued);
  *generation = chunkGeneration_.load();
  return chunk;
}

void RecordReadAhead::RunTask(Chunk* chunk, uint64_t generation) {
  Parse(chunk, generation);
  chunk->parsed.store(true, std::memory_order_release);
  qvp::MutexLock lock(&chunkMutex_);
  running_.erase(std::find(running_.begin(), running_.end(), chunk));
  // Only the chunk the owner waits for, or the last one a cancel waits for, wakes anyone.
  if (chunk == awaited_ || running_.empty()) chunkDone_.SignalAll();
}

void RecordReadAhead::ParserMain(size_t index) {
  for (;;) {
    Chunk* chunk = nullptr;
    uint64_t generation = 0;
    {
      qvp::MutexLock lock(&chunkMutex_);
      while (!parsersQuit_ && tasks_.empty()) {
        parserAsleep_[index] = 1;
        parserWake_[index].SleepReleasing(&chunkMutex_, HandOffSpinNow());
        parserAsleep_[index] = 0;  // also cleared by whoever woke it
      }
      chunk = TakeTask(&generation);
    }
    if (!chunk) return;  // quitting
    RunTask(chunk, generation);
  }
}

bool RecordReadAhead::ParseQueuedChunk() {
  Chunk* chunk = nullptr;
  uint64_t generation = 0;
  {
    qvp::MutexLock lock(&chunkMutex_);
    chunk = TakeTask(&generation);
  }
  if (!chunk) return false;
  helped_.store(true, std::memory_order_relaxed);
  RunTask(chunk, generation);
  return true;
}

bool ChunkHelp::Help() {
  RecordReadAhead* ahead = nullptr;
  {
    qvp::MutexLock lock(&mutex_);
    if (!ahead_) return false;
    ahead = ahead_;
    ++inside_;
  }
  const bool helped = ahead->ParseQueuedChunk();
  qvp::MutexLock lock(&mutex_);
  if (--inside_ == 0) left_.SignalAll();
  return helped;
}

void ChunkHelp::Join(RecordReadAhead* ahead) {
  qvp::MutexLock lock(&mutex_);
  ahead_ = ahead;
}

void ChunkHelp::Leave(RecordReadAhead* ahead) {
  qvp::MutexLock lock(&mutex_);
  if (ahead_ != ahead) return;
  ahead_ = nullptr;
  while (inside_ > 0) left_.Wait(&mutex_);
}

void RecordReadAhead::Parse(Chunk* chunk, uint64_t generation) {
  Batch& batch = *chunk->batch;
  batch.filled = batch.taken = 0;
  if (chunk->drop.load(std::memory_order_relaxed) || chunkGeneration_.load(std::memory_order_relaxed) != generation)
    return;  // the owner reads nothing of it
  chunk->start = chunk->from;
  if (!chunk->startsAtFrom && !chunked_->LineStartFrom(chunk->from, &chunk->start)) {
    chunk->none = true;
    return;
  }
  const uint64_t endFrom = chunk->from <= UINT64_MAX - chunkBytes_ ? chunk->from + chunkBytes_ : UINT64_MAX;
  if (!chunked_->LineStartFrom(endFrom, &chunk->end)) chunk->end = UINT64_MAX;
  uint64_t position = chunk->start;
  // No line starts between the two: the chunk is empty (the one before reads up to the next).
  if (position >= chunk->end) {
    chunk->reached = position;
    return;
  }
  try {
    for (;;) {
      if (chunk->drop.load(std::memory_order_relaxed) || chunkGeneration_.load(std::memory_order_relaxed) != generation)
        break;
      Item& item = batch.Slot(batch.filled);
      const int result = chunk->parser->Read(position, chunk->end, item.record, &item.next);
      if (result == kReadUnsure) break;  // from here on the reading in order reads
      item.result = result;
      NoteRead(item);
      ++batch.filled;
      chunk->held += recordSize_ + item.record->lineCapacity;
      position = item.next;
      if (result != kReadRecord && result != kReadGap) {
        chunk->last = true;
        break;
      }
      if (position >= chunk->end) break;
    }
  } catch (const std::bad_alloc&) {
    chunk->failed = true;
  }
  chunk->reached = position;
}
