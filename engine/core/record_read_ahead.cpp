#include "record_read_ahead.h"

#include <algorithm>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "engine_state.h"
#include "log_handle.h"
#include "log_handle_source.h"
#include "log_reader.h"
#include "log_record.h"

RecordReadAhead::Batch::Batch(size_t size) : items(size) {
  for (Item& item : items) InitHitRecord(&item.record);
}

RecordReadAhead::Batch::~Batch() {
  for (Item& item : items) FreeHitRecordLine(&item.record);
}

RecordReadAhead::Item& RecordReadAhead::Batch::Slot(size_t i) {
  while (items.size() <= i) {
    items.emplace_back();
    InitHitRecord(&items.back().record);
  }
  return items[i];
}

RecordReadAhead::RecordReadAhead(Reader reader, Prepare prepare, size_t batchSize, size_t readyBatches)
    : reader_(std::move(reader)),
      prepare_(std::move(prepare)),
      batchSize_(batchSize ? batchSize : 1),
      readyBatches_(readyBatches ? readyBatches : 1),
      minHandOver_(batchSize_ < kMinHandOver ? batchSize_ : kMinHandOver) {}

RecordReadAhead::~RecordReadAhead() {
  if (worker_.joinable()) {
    {
      qvp::MutexLock lock(&mutex_);
      quit_ = true;
      active_ = false;
      workChanged_.SignalAll();
    }
    pause_.store(true);
    WakeChunkWaiter();
    worker_.join();
  }
  CancelChunks();
  {
    qvp::MutexLock lock(&chunkMutex_);
    parsersQuit_ = true;
  }
  chunkQueued_.SignalAll();
  for (std::thread& parser : parsers_) parser.join();
}
int RecordReadAhead::Read(uint64_t position, HitRecord* record, uint64_t* next) {
  if (!started_ || position != expected_) {
    Stop();
    expected_ = position;
    if (!Resume(position)) return ReadHere(position, record, next);
    started_ = true;
  } else if (pausedByOwner_) {
    pausedByOwner_ = false;
    bool paused = false;
    uint64_t at = 0;
    {
      qvp::MutexLock lock(&mutex_);
      paused = !active_ && !ended_;
      at = position_;
    }
    // Paused: the worker goes on behind what it read, while that is handed out.
    if (paused) {
      if (prepare_) prepare_(at);
      (void)Resume(at);  // without a thread, what was read is handed out, then read here
    }
  }
  for (;;) {
    if (current_ && current_->taken < current_->filled) {
      Item& item = current_->items[current_->taken++];
      // The record's texts point into its own line buffer, which goes along with it.
      std::swap(item.record, *record);
      *next = item.next;
      expected_ = item.next;
      return item.result;
    }
    bool more = false;
    {
      qvp::MutexLock lock(&mutex_);
      if (current_) {
        spare_.push_back(std::move(current_));
        workChanged_.Signal();
      }
      while (ready_.empty() && active_) {
        waiting_.store(true, std::memory_order_relaxed);
        readyChanged_.Wait(&mutex_);
      }
      if (!ready_.empty()) {
        current_ = std::move(ready_.front());
        ready_.pop_front();
        workChanged_.Signal();
        more = true;
      }
    }
    // Everything up to the run's last result was handed out (or it ran out of memory): this
    // read is made here, and the next one starts the worker again.
    if (!more) return ReadHere(position, record, next);
  }
}

int RecordReadAhead::ReadHere(uint64_t position, HitRecord* record, uint64_t* next) {
  Stop();
  const int result = reader_(position, record, next);
  expected_ = *next;
  return result;
}

void RecordReadAhead::Pause() {
  pausedByOwner_ = true;
  {
    qvp::MutexLock lock(&mutex_);
    if (active_ || busy_) {
      active_ = false;
      pause_.store(true);
      WakeChunkWaiter();
      while (busy_) idleChanged_.Wait(&mutex_);
      pause_.store(false);
    }
  }
  // No parsing thread reads the data any more: the owner may close it.
  CancelChunks();
}

void RecordReadAhead::Stop() {
  Pause();
  started_ = false;
  qvp::MutexLock lock(&mutex_);
  ++generation_;
  if (current_) spare_.push_back(std::move(current_));
  while (!ready_.empty()) {
    spare_.push_back(std::move(ready_.front()));
    ready_.pop_front();
  }
  ended_ = false;
}

void RecordReadAhead::Rebind(Reader reader, Prepare prepare) {
  Pause();
  reader_ = std::move(reader);
  prepare_ = std::move(prepare);
}

void RecordReadAhead::ReadInChunks(std::unique_ptr<ChunkedData> data, int parsers, uint64_t chunkBytes) {
  Pause();
  DropPipeline();
  chunked_ = std::move(data);
  chunkBytes_ = chunkBytes ? chunkBytes : 1;
  parserCount_ = chunked_ ? parsers : 0;
}

bool RecordReadAhead::Reading() {
  qvp::MutexLock lock(&mutex_);
  return active_;
}

bool RecordReadAhead::Resume(uint64_t position) {
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { WorkerMain(); });
    } catch (const std::system_error&) {
      return false;  // no thread to be had: the reads are made on the caller's
    }
  }
  qvp::MutexLock lock(&mutex_);
  position_ = position;
  ended_ = false;
  active_ = true;
  workChanged_.Signal();
  return true;
}

void RecordReadAhead::WorkerMain() {
  for (;;) {
    std::unique_ptr<Batch> batch;
    uint64_t position = 0;
    uint64_t generation = 0;
    {
      qvp::MutexLock lock(&mutex_);
      // Waiting here the worker holds no reader state: a pause need not wait for it.
      while (!quit_ && !(active_ && ready_.size() < readyBatches_)) workChanged_.Wait(&mutex_);
      if (quit_) return;
      if (!spare_.empty()) {
        batch = std::move(spare_.back());
        spare_.pop_back();
      }
      position = position_;
      generation = generation_;
      busy_ = true;
    }
    bool last = false;
    bool ok = true;
    try {
      uint64_t stopAt = UINT64_MAX;
      if (!TakeChunk(&batch, &position, &last, &stopAt)) {
        if (!batch) batch = std::make_unique<Batch>(batchSize_);
        ReadBatch(batch.get(), &position, &last, stopAt);
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    qvp::MutexLock lock(&mutex_);
    busy_ = false;
    idleChanged_.SignalAll();
    const bool current = generation == generation_;
    if (current && ok) position_ = position;
    if (current && ok && batch && batch->filled > 0) {
      ready_.push_back(std::move(batch));
      waiting_.store(false, std::memory_order_relaxed);  // answered: the next batch fills up
    } else if (batch) {
      spare_.push_back(std::move(batch));
    }
    // The run ends at its last result, or when memory ran out (the owner reads on itself).
    if (current && (last || !ok)) {
      active_ = false;
      ended_ = true;
    }
    readyChanged_.Signal();
  }
}

void RecordReadAhead::ReadBatch(Batch* batch, uint64_t* position, bool* last, uint64_t stopAt) {
  batch->filled = batch->taken = 0;
  while (batch->filled < batchSize_) {
    Item& item = batch->Slot(batch->filled++);
    item.result = reader_(*position, &item.record, &item.next);
    *position = item.next;
    if (item.result != kReadRecord && item.result != kReadGap) {
      *last = true;
      break;
    }
    if (*position >= stopAt || pause_.load(std::memory_order_relaxed)) break;
    // The owner has nothing left: what is read so far goes now rather than later, though not
    // record by record (each hand-over wakes the owner).
    if (batch->filled >= minHandOver_ && waiting_.load(std::memory_order_relaxed)) break;
  }
}

std::unique_ptr<RecordReadAhead::Batch> RecordReadAhead::SpareBatch(size_t size) {
  {
    qvp::MutexLock lock(&mutex_);
    if (!spare_.empty()) {
      std::unique_ptr<Batch> batch = std::move(spare_.back());
      spare_.pop_back();
      return batch;
    }
  }
  return std::make_unique<Batch>(size);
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
    try {
      for (int i = 0; i < parserCount_; ++i) parsers_.emplace_back([this] { ParserMain(); });
    } catch (const std::system_error&) {
      if (parsers_.empty()) {
        parserCount_ = 0;  // no threads to be had: read in order
        return false;
      }
    }
  }
  for (;;) {
    if (pause_.load()) return false;
    while (!pipeline_.empty() && pipeline_.front()->start < *position) {
      std::unique_ptr<Chunk> behind = std::move(pipeline_.front());
      pipeline_.pop_front();
      DropChunk(std::move(behind));
    }
    FillPipeline(*position);
    if (pipeline_.empty()) return false;  // the reader's state does not allow chunks here
    Chunk* front = pipeline_.front().get();
    if (front->start > *position) {
      // The chunk before left its end to the reading in order.
      *stopAt = front->start;
      return false;
    }
    {
      qvp::MutexLock lock(&chunkMutex_);
      auto pending = [&]() REQUIRES(chunkMutex_) {
        return std::find(tasks_.begin(), tasks_.end(), front) != tasks_.end() ||
               std::find(running_.begin(), running_.end(), front) != running_.end();
      };
      while (pending() && !pause_.load()) chunkDone_.Wait(&chunkMutex_);
      if (pending()) return false;  // pausing
    }
    if (pipelineGeneration_ != chunkGeneration_.load()) return false;  // cancelled meanwhile
    if (front->failed) throw std::bad_alloc();
    if (!chunked_->Matches(*front->parser)) {
      // The reading in order changed the reader's state (a directive): start again with it.
      DropPipeline();
      continue;
    }
    std::unique_ptr<Chunk> chunk = std::move(pipeline_.front());
    pipeline_.pop_front();
    if (*batch) {
      qvp::MutexLock lock(&mutex_);
      spare_.push_back(std::move(*batch));
    }
    *batch = std::move(chunk->batch);
    *position = chunk->reached;
    *last = chunk->last;
    // What the chunk left is read in order up to its end.
    if (!chunk->last && chunk->reached < chunk->end) inOrderUntil_ = chunk->end;
    return true;
  }
}

void RecordReadAhead::FillPipeline(uint64_t position) {
  if (pipeline_.empty()) {
    dispatchAt_ = position;
    pipelineGeneration_ = chunkGeneration_.load();
  }
  const size_t depth = static_cast<size_t>(parserCount_) + 2;
  while (pipeline_.size() < depth && dispatchAt_ != UINT64_MAX) {
    auto chunk = std::make_unique<Chunk>();
    chunk->parser = chunked_->NewParser();
    if (!chunk->parser) return;
    chunk->start = dispatchAt_;
    if (!chunked_->LineStartFrom(dispatchAt_ + chunkBytes_, &chunk->end)) chunk->end = UINT64_MAX;
    chunk->batch = SpareBatch(0);
    dispatchAt_ = chunk->end;
    Chunk* task = chunk.get();
    pipeline_.push_back(std::move(chunk));
    qvp::MutexLock lock(&chunkMutex_);
    tasks_.push_back(task);
    chunkQueued_.Signal();
  }
}

void RecordReadAhead::DropChunk(std::unique_ptr<Chunk> chunk) {
  chunk->drop.store(true);
  {
    qvp::MutexLock lock(&chunkMutex_);
    auto queued = std::find(tasks_.begin(), tasks_.end(), chunk.get());
    if (queued != tasks_.end()) tasks_.erase(queued);
    while (std::find(running_.begin(), running_.end(), chunk.get()) != running_.end()) chunkDone_.Wait(&chunkMutex_);
  }
  if (chunk->batch) {
    qvp::MutexLock lock(&mutex_);
    spare_.push_back(std::move(chunk->batch));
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

void RecordReadAhead::ParserMain() {
  for (;;) {
    Chunk* chunk = nullptr;
    uint64_t generation = 0;
    {
      qvp::MutexLock lock(&chunkMutex_);
      while (!parsersQuit_ && tasks_.empty()) chunkQueued_.Wait(&chunkMutex_);
      if (parsersQuit_) return;
      chunk = tasks_.front();
      tasks_.pop_front();
      running_.push_back(chunk);
      generation = chunkGeneration_.load();
    }
    Parse(chunk, generation);
    qvp::MutexLock lock(&chunkMutex_);
    running_.erase(std::find(running_.begin(), running_.end(), chunk));
    chunkDone_.SignalAll();
  }
}

void RecordReadAhead::Parse(Chunk* chunk, uint64_t generation) {
  Batch& batch = *chunk->batch;
  batch.filled = batch.taken = 0;
  uint64_t position = chunk->start;
  try {
    for (;;) {
      if (chunk->drop.load(std::memory_order_relaxed) || chunkGeneration_.load(std::memory_order_relaxed) != generation)
        break;
      Item& item = batch.Slot(batch.filled);
      const int result = chunk->parser->Read(position, chunk->end, &item.record, &item.next);
      if (result == kReadUnsure) break;  // from here on the reading in order reads
      item.result = result;
      ++batch.filled;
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

namespace {

constexpr uint64_t kDefaultChunkBytes = 32 * 1024;
constexpr int kMaxChunkParsers = 4;
// How far a chunk's end is looked for behind its nominal size (lines are far shorter).
constexpr uint64_t kLineStartSearch = 1 << 20;
std::atomic<uint64_t> g_chunkBytes{0};

// A chunk of a log file read with a reader state of its own, copied from the log's reader.
class LogChunkParser final : public ChunkParser {
 public:
  LogChunkParser(LogHandle* log, uint32_t window, const LogReaderState& owner) : log_(log), window_(window) {
    state_.parse = owner.parse;
    state_.w3cMode = owner.w3cMode;
    state_.holdBackLastLine = owner.holdBackLastLine;
    state_.keptKind = owner.keptKind;
    state_.longLinePos = owner.longLinePos;
    state_.speculative = true;
  }
  int Read(uint64_t position, uint64_t end, HitRecord* record, uint64_t* next) override {
    // A stretch without a request that runs into the chunk's end is the reading in order's to
    // judge: it may find its request behind the end within its window.
    const bool cut = end - position < window_;
    LogHandleSource source(log_);
    const int result = ReadLogRecord(state_, &source, position, record, next,
                                     cut ? static_cast<uint32_t>(end - position) : window_);
    if (result == kReadGap && cut) {
      *next = position;
      return kReadUnsure;
    }
    return result;
  }
  // Whether `reader` holds what this parser started with, in what the reading of a line may
  // change (the W3C columns and mode, the date order).
  bool StartedAs(const LogReaderState& reader) const {
    const W3CFieldMap& a = reader.parse.w3c;
    const W3CFieldMap& b = start_.w3c;
    return reader.w3cMode == startW3CMode_ && reader.holdBackLastLine == state_.holdBackLastLine &&
           reader.parse.settings.forcedFormat == start_.settings.forcedFormat && a.count == b.count &&
           a.dateSeen == b.dateSeen && a.timeSeen == b.timeSeen && a.errorShown == b.errorShown &&
           std::equal(std::begin(a.columns), std::end(a.columns), std::begin(b.columns));
  }
  void Remember() {
    start_ = state_.parse;
    startW3CMode_ = state_.w3cMode;
  }

 private:
  LogHandle* log_;
  uint32_t window_;
  LogReaderState state_;
  LogParseState start_;
  bool startW3CMode_ = false;
};

LogReaderState& ReaderStateOf(const LogHandle* log) { return log->reader ? *log->reader : DefaultLogReader(); }

// A log file in chunks: they start behind a line end, and only while the log's reader reads
// common or W3C lines (whose reading changes nothing the next line depends on).
class LogChunks final : public ChunkedData {
 public:
  LogChunks(LogHandle* log, uint32_t window) : log_(log), window_(window) {}
  bool LineStartFrom(uint64_t at, uint64_t* start) override {
    LogHandleSource source(log_);
    // One byte before tells whether `at` itself follows a line end.
    uint64_t from = at > 0 ? at - 1 : 0;
    char block[4096];
    while (from < at + kLineStartSearch) {
      uint32_t got = 0;
      if (!source.ReadAt(from, block, sizeof block, &got) || got < 2) return false;
      // A line end, then no second line-end byte (which could pair with it).
      for (uint32_t i = 0; i + 1 < got; ++i) {
        if (block[i] == '\n' && block[i + 1] != '\n' && block[i + 1] != '\r' && from + i + 1 >= at) {
          *start = from + i + 1;
          return true;
        }
      }
      from += got - 1;
    }
    return false;
  }
  std::unique_ptr<ChunkParser> NewParser() override {
    const LogReaderState& owner = ReaderStateOf(log_);
    if (!owner.parse.hostTexts.known || (!owner.w3cMode && owner.keptKind != kLogKindCommon)) return nullptr;
    auto parser = std::make_unique<LogChunkParser>(log_, window_, owner);
    parser->Remember();
    return parser;
  }
  bool Matches(const ChunkParser& parser) override {
    return static_cast<const LogChunkParser&>(parser).StartedAs(ReaderStateOf(log_));
  }

 private:
  LogHandle* log_;
  uint32_t window_;
};

// Threads that parse chunks: about half the analysis workers, at most four.
int ChunkParsers() { return std::clamp(hitcore::Engine().Settings.AnalysisWorkers / 2, 1, kMaxChunkParsers); }

}  // namespace

void SetReportReadAheadChunkBytes(uint64_t bytes) { g_chunkBytes.store(bytes); }

// The read ahead of one reader state (a report run's): the file its worker reads with it.
struct ReportReadAhead {
  std::unique_ptr<RecordReadAhead> ahead;
  LogHandle* log = nullptr;
  std::string path;
  const LogReaderHooks* hooks = nullptr;
  uint32_t window = 0;
};

void ReportReadAheadDeleter::operator()(ReportReadAhead* ahead) const { delete ahead; }

namespace {

LogReaderState& StateOf(const LogHandle* log) { return log->reader ? *log->reader : DefaultLogReader(); }

RecordReadAhead::Reader ReaderOf(const LogReaderHooks* hooks, LogHandle* log, uint32_t window) {
  auto read = hooks->readRecord;
  return [read, log, window](uint64_t at, HitRecord* into, uint64_t* behind) {
    return static_cast<int>(read(log, at, into, behind, window));
  };
}

// Reading on in the middle of a W3C extended log needs the columns in force there.
RecordReadAhead::Prepare PrepareOf(const LogReaderHooks* hooks, LogHandle* log) {
  auto recheck = hooks->recheckW3CAt;
  return [recheck, log](uint64_t at) {
    if (recheck) (void)recheck(log, at);
  };
}

// The log in chunks when its reader is the engine's own (whose state the chunks copy).
std::unique_ptr<ChunkedData> ChunksOf(const LogReaderHooks* hooks, LogHandle* log, uint32_t window) {
  if (hooks->readRecord != ReadLogRecordFromHandle) return nullptr;
  return std::make_unique<LogChunks>(log, window);
}

uint64_t ChunkBytes() {
  const uint64_t bytes = g_chunkBytes.load();
  return bytes ? bytes : kDefaultChunkBytes;
}

}  // namespace

WORD ReadReportRecordAhead(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window) {
  const LogReaderHooks* hooks = GetLogReaderHooks();
  if (!hooks || !hooks->readRecord) return kReadEnd;
  // An ODBC source's state lives elsewhere and is read on this thread only.
  if (hitcore::Engine().Settings.AnalysisWorkers <= 1 || LogHandleType(log) != kLogHandleFile) {
    StopReportReadAhead(log);
    return hooks->readRecord(log, position, record, next, window);
  }
  LogReaderState& state = StateOf(log);
  if (!state.readAhead) {
    state.readAhead.reset(new (std::nothrow) ReportReadAhead);
    if (!state.readAhead) return hooks->readRecord(log, position, record, next, window);
  }
  ReportReadAhead* r = state.readAhead.get();
  const bool same = r->ahead && r->hooks == hooks && r->window == window;
  if (same && r->log != log && r->path == log->path) {
    // The same file reopened (a growing log's reload): what was read ahead stays good.
    r->ahead->Rebind(ReaderOf(hooks, log, window), PrepareOf(hooks, log));
    r->ahead->ReadInChunks(ChunksOf(hooks, log, window), ChunkParsers(), ChunkBytes());
    r->log = log;
  }
  if (!same || r->log != log) {
    r->ahead.reset();
    try {
      r->ahead = std::make_unique<RecordReadAhead>(ReaderOf(hooks, log, window), PrepareOf(hooks, log));
      r->ahead->ReadInChunks(ChunksOf(hooks, log, window), ChunkParsers(), ChunkBytes());
      r->path = log->path;
    } catch (const std::bad_alloc&) {
      state.readAhead.reset();
      return hooks->readRecord(log, position, record, next, window);
    }
    r->log = log;
    r->hooks = hooks;
    r->window = window;
  }
  return static_cast<WORD>(r->ahead->Read(position, record, next));
}

void PauseReportReadAhead(const LogHandle* log) {
  if (!log || log == INVALID_LOG_HANDLE) return;
  const LogReaderState& state = StateOf(log);
  if (state.readAhead && state.readAhead->ahead) state.readAhead->ahead->Pause();
}

void StopReportReadAhead(const LogHandle* log) {
  if (!log || log == INVALID_LOG_HANDLE) return;
  StateOf(log).readAhead.reset();
}
