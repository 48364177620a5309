#include "record_read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "analysis_partition.h"
#include "engine_description.h"
#include "engine_state.h"
#include "log_chunks.h"
#include "log_handle.h"
#include "log_handle_source.h"
#include "log_reader.h"
#include "log_record.h"
#include "qvwin/env.h"

namespace {

// Blocks the slab reserves: more batches than a report run keeps (the pipeline, the ready ones,
// the ones the counting holds and the spares); the pages of a block are touched only as its
// records are used.
constexpr size_t kReservedBlocks = 64;

size_t PageBytes() {
  static const size_t page = [] {
    const long bytes = sysconf(_SC_PAGESIZE);
    return bytes > 0 ? static_cast<size_t>(bytes) : size_t{4096};
  }();
  return page;
}

char* MapBytes(size_t bytes) {
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return at == MAP_FAILED ? nullptr : static_cast<char*>(at);
}

// Records handed out this many ahead of the one taken are asked of the cache, every line of them.
// They were parsed on other cores, and the taker's first reads and writes of each line (the text
// pointers, the client host it classifies, the server host and domain it writes, the length and
// line fields) waited for it: on the session's thread, which every record passes, those waits
// bounded the run. Inlined by force, as the partition's Touch is.
constexpr size_t kPrefetchItems = 4;

// `size`: the engine's record, whose values past the HitRecord (a proxy record's site) are read
// for every record too.
[[gnu::always_inline]] inline void PrefetchRecord(const HitRecord* record, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(record);
  for (size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at);
  __builtin_prefetch(bytes + size - 1);  // a record need not start on a line
}

}  // namespace

RecordReadAhead::RecordSlab::RecordSlab(size_t recordSize, size_t blockRecords, size_t reserveBlocks)
    : stride_((recordSize + alignof(HitRecord) - 1) / alignof(HitRecord) * alignof(HitRecord)),
      blockRecords_(blockRecords ? blockRecords : 1),
      blockBytes_((stride_ * blockRecords_ + PageBytes() - 1) / PageBytes() * PageBytes()),
      reserveBlocks_(reserveBlocks) {
  qvp::MutexLock lock(&mutex_);
  free_.reserve(reserveBlocks_);  // a block given back never allocates
  base_ = MapBytes(blockBytes_ * reserveBlocks_);
}

RecordReadAhead::RecordSlab::~RecordSlab() {
  if (base_) munmap(base_, blockBytes_ * reserveBlocks_);
}

char* RecordReadAhead::RecordSlab::Take() {
  {
    qvp::MutexLock lock(&mutex_);
    if (!free_.empty()) {
      char* block = free_.back();
      free_.pop_back();
      std::memset(block, 0, blockBytes_);
      return block;
    }
    if (base_ && carved_ < reserveBlocks_) return base_ + blockBytes_ * carved_++;
  }
  char* block = MapBytes(blockBytes_);
  if (!block) throw std::bad_alloc();
  return block;
}

void RecordReadAhead::RecordSlab::Put(char* block) {
  if (!Reserved(block)) {
    munmap(block, blockBytes_);
    return;
  }
  qvp::MutexLock lock(&mutex_);
  free_.push_back(block);
}

RecordReadAhead::Batch::Batch(size_t size, std::shared_ptr<RecordSlab> slab) : slab(std::move(slab)) {
  try {
    items.reserve(size);
    blocks.reserve((size + this->slab->BlockRecords() - 1) / this->slab->BlockRecords());
    for (size_t i = 0; i < size; ++i) (void)Slot(i);
  } catch (const std::bad_alloc&) {
    for (char* block : blocks) this->slab->Put(block);
    throw;
  }
}

RecordReadAhead::Batch::~Batch() {
  for (Item& item : items) FreeHitRecordLine(item.record);
  for (char* block : blocks) slab->Put(block);
}

RecordReadAhead::Item& RecordReadAhead::Batch::Slot(size_t i) {
  while (items.size() <= i) {
    const size_t n = items.size();
    const size_t per = slab->BlockRecords();
    if (n / per >= blocks.size()) {
      char* block = slab->Take();
      try {
        blocks.push_back(block);
      } catch (const std::bad_alloc&) {
        slab->Put(block);
        throw;
      }
    }
    auto* record = reinterpret_cast<HitRecord*>(blocks[n / per] + n % per * slab->Stride());
    InitHitRecord(record);  // the block is zeroed: this points the texts at the empty one
    items.push_back(Item{0, 0, record});  // a record without a line: nothing to undo
  }
  return items[i];
}

void RecordReadAhead::SparePool::Put(std::unique_ptr<Batch> batch) {
  qvp::MutexLock lock(&mutex);
  try {
    batches.push_back(std::move(batch));
  } catch (const std::bad_alloc&) {
    // Not kept: the batch is freed, and a new one made when needed.
  }
}

std::unique_ptr<RecordReadAhead::Batch> RecordReadAhead::SparePool::Take() {
  qvp::MutexLock lock(&mutex);
  if (batches.size() <= keep) return nullptr;
  // Without a keep the one given back last, whose memory the cores' caches likely still hold.
  std::unique_ptr<Batch> batch;
  if (keep) {
    batch = std::move(batches.front());
    batches.pop_front();
  } else {
    batch = std::move(batches.back());
    batches.pop_back();
  }
  return batch;
}

void RecordReadAhead::KeepSpare(size_t batches) {
  qvp::MutexLock lock(&spare_->mutex);
  spare_->keep = batches;
}

void RecordReadAhead::ReturnToPool::operator()(Batch* batch) const { pool->Put(std::unique_ptr<Batch>(batch)); }

RecordReadAhead::RecordReadAhead(Reader reader, Prepare prepare, size_t batchSize, size_t readyBatches,
                                 size_t recordSize)
    : reader_(std::move(reader)),
      prepare_(std::move(prepare)),
      batchSize_(batchSize ? batchSize : 1),
      readyBatches_(readyBatches ? readyBatches : 1),
      recordSize_(recordSize > sizeof(HitRecord) ? recordSize : sizeof(HitRecord)),
      minHandOver_(batchSize_ < kMinHandOver ? batchSize_ : kMinHandOver),
      slab_(std::make_shared<RecordSlab>(recordSize_, batchSize_, kReservedBlocks)) {}

RecordReadAhead::~RecordReadAhead() {
  // No helper may be inside when the parsing stops.
  if (help_) help_->Leave(this);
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
  for (size_t i = 0; i < parsers_.size(); ++i) parserWake_[i].Wake();
  for (std::thread& parser : parsers_) parser.join();
}
RecordReadAhead::Item* RecordReadAhead::NextItem(uint64_t position) {
  const bool own = OwnsChunks();
  if (!started_ || position != expected_) {
    Stop();
    pausedByOwner_ = false;  // a fresh start: whoever moved the reading prepared its state
    expected_ = position;
    if (own) {
      ownPosition_ = position;
      ownEnded_ = false;
    } else if (!Resume(position)) {
      return nullptr;
    }
    started_ = true;
  } else if (pausedByOwner_) {
    GoOnAfterPause(own);
  }
  for (;;) {
    if (current_ && current_->taken < current_->filled) return const_cast<Item*>(&TakeCurrent());
    // Let go of the batch handed out: it is spare again once no lent record of it is held.
    current_.reset();
    std::unique_ptr<Batch> next = own ? OwnBatch() : ReadyBatch();
    // Everything up to the run's last result was handed out (or memory ran out): this read is
    // made here, and the next one starts the reading again.
    if (!next) return nullptr;
    Batch* const taken = next.release();
    try {
      current_ = std::shared_ptr<Batch>(taken, ReturnToPool{spare_});
    } catch (const std::bad_alloc&) {
      return nullptr;  // the batch went back to the spares; the read is made here
    }
  }
}

const RecordReadAhead::Item& RecordReadAhead::TakeCurrent() {
  const size_t taken = current_->taken++;
  // The first of a batch: the ones up to the reach were asked for by no earlier call. A batch
  // read here was written on this core a moment ago.
  if (!batchesHere_) {
    for (size_t k = taken ? taken + kPrefetchItems : 1; k <= taken + kPrefetchItems && k < current_->filled; ++k)
      PrefetchRecord(current_->items[k].record, recordSize_);
  }
  const Item& item = current_->items[taken];
  expected_ = item.next;
  return item;
}

void RecordReadAhead::NoteRead(Item& item) {
  item.notes = 0;
  if (item.result != kReadRecord) return;
  // Only lending records read on other threads asks (and checks again without the note): batches
  // read here are lent, if at all, by this same thread, and one worker never asks.
  if (!batchesHere_ && RecordTextsInLine(*item.record)) item.notes |= kRecordTextsInLine;
  if (finish_ && finish_(item.record)) item.notes |= kRecordFinished;
}

bool RecordTextsInLine(const HitRecord& record) {
  const char* begin = record.lineBuffer;
  const char* end = begin ? begin + record.lineCapacity : nullptr;
  const char* const empty = SharedEmptyText();
  for (const char* HitRecord::*field : kHitRecordTextFields) {
    const char* value = record.*field;
    if (value != empty && !(begin && value >= begin && value < end)) return false;
  }
  return true;
}

void RecordReadAhead::GoOnAfterPause(bool own) {
  // The reader's state may have been used elsewhere meanwhile, so it is prepared for where the
  // reading goes on. Preparing uses that state too (and pauses again): that pause is the
  // preparation's own, so the flag is cleared after it.
  if (own) {
    if (!ownEnded_ && prepare_) prepare_(ownPosition_);
  } else {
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
  pausedByOwner_ = false;
}

std::unique_ptr<RecordReadAhead::Batch> RecordReadAhead::OwnBatch() {
  while (!ownEnded_) {
    std::unique_ptr<Batch> batch;
    uint64_t at = ownPosition_;
    bool last = false;
    try {
      uint64_t stopAt = UINT64_MAX;
      if (!TakeChunk(&batch, &at, &last, &stopAt)) {
        if (!batch) batch = SpareBatch(batchSize_);
        ReadBatch(batch.get(), &at, &last, stopAt);
      }
    } catch (const std::bad_alloc&) {
      if (batch) spare_->Put(std::move(batch));
      return nullptr;
    }
    ownPosition_ = at;
    ownEnded_ = last;
    if (batch->filled > 0) return batch;
    spare_->Put(std::move(batch));  // a chunk that left all its lines to the reading in order
  }
  return nullptr;
}

std::unique_ptr<RecordReadAhead::Batch> RecordReadAhead::ReadyBatch() {
  std::unique_ptr<Batch> next;
  qvp::MutexLock lock(&mutex_);
  while (ready_.empty() && active_) {
    waiting_.store(true, std::memory_order_relaxed);
    readyChanged_.Wait(&mutex_);
  }
  if (!ready_.empty()) {
    next = std::move(ready_.front());
    ready_.pop_front();
  }
  // A worker waiting for room goes on once half the queue is free.
  if (ready_.size() <= readyBatches_ / 2) workChanged_.Signal();
  return next;
}

int RecordReadAhead::Read(uint64_t position, HitRecord* record, uint64_t* next) {
  Item* item = NextItem(position);
  if (!item) return ReadHere(position, record, next);
  // The record's texts point into its own line buffer, which goes along with it; the slot
  // keeps the caller's buffer for a later read. One copy of the record, not a swap's three.
  char* const buffer = record->lineBuffer;
  const uint32_t capacity = record->lineCapacity;
  *record = *item->record;
  // A larger record's plain values past the HitRecord go along as bytes.
  if (recordSize_ > sizeof(HitRecord))
    std::memcpy(reinterpret_cast<char*>(record) + sizeof(HitRecord),
                reinterpret_cast<const char*>(item->record) + sizeof(HitRecord), recordSize_ - sizeof(HitRecord));
  HandLineBuffer(item->record, buffer, capacity);
  *next = item->next;
  return item->result;
}

int RecordReadAhead::Lend(uint64_t position, HitRecord* own, HitRecord** record, uint64_t* next,
                          std::shared_ptr<void>* hold, uint8_t* notes) {
  Item* item = NextItem(position);
  if (!item) {
    *record = own;
    if (notes) *notes = 0;
    return ReadHere(position, own, next);
  }
  if (hold->get() != current_.get()) *hold = current_;
  *record = item->record;
  *next = item->next;
  if (notes) *notes = item->notes;
  return item->result;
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
  current_.reset();
  while (!ready_.empty()) {
    spare_->Put(std::move(ready_.front()));
    ready_.pop_front();
  }
  ended_ = false;
}

void RecordReadAhead::Rebind(Reader reader, Prepare prepare) {
  Pause();
  reader_ = std::move(reader);
  prepare_ = std::move(prepare);
}

void RecordReadAhead::ReadInChunks(std::unique_ptr<ChunkedData> data, int parsers, uint64_t chunkBytes,
                                   uint64_t aheadBytes, size_t leastBeyond) {
  Pause();
  DropPipeline();
  spareParsers_.clear();  // they read the data before
  chunked_ = std::move(data);
  chunkBytes_ = chunkBytes ? chunkBytes : 1;
  aheadBytes_ = aheadBytes ? aheadBytes : kAheadBytes;
  leastBeyond_ = leastBeyond;
  parserCount_ = chunked_ ? parsers : 0;
  batchesHere_ = false;
}

void RecordReadAhead::ReadInBatchesHere() {
  ReadInChunks(nullptr, 0, 0);
  batchesHere_ = true;
}

bool RecordReadAhead::Reading() {
  qvp::MutexLock lock(&mutex_);
  return active_;
}

bool RecordReadAhead::Resume(uint64_t position) {
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this, env = qvp::ThreadEnvOf()] {
        qvp::ThreadEnv use(env);  // the clock and faults of the run that reads
        WorkerMain();
      });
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
      // Waiting here the worker holds no reader state: a pause need not wait for it. With the
      // queue full it waits until half of it is taken, not for every batch.
      if (ready_.size() >= readyBatches_) {
        while (!quit_ && active_ && ready_.size() > readyBatches_ / 2) workChanged_.Wait(&mutex_);
      }
      while (!quit_ && !(active_ && ready_.size() < readyBatches_)) workChanged_.Wait(&mutex_);
      if (quit_) return;
      batch = spare_->Take();
      position = position_;
      generation = generation_;
      busy_ = true;
    }
    bool last = false;
    bool ok = true;
    try {
      uint64_t stopAt = UINT64_MAX;
      if (!TakeChunk(&batch, &position, &last, &stopAt)) {
        if (!batch) batch = NewBatch(batchSize_);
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
      try {
        ready_.push_back(std::move(batch));
        waiting_.store(false, std::memory_order_relaxed);  // answered: the next batch fills up
      } catch (const std::bad_alloc&) {
        ok = false;  // the batch is dropped: the owner reads those records again itself
      }
    }
    if (batch) {
      spare_->Put(std::move(batch));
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
    const size_t i = batch->filled++;
    Item& item = i < batch->items.size() ? batch->items[i] : batch->Slot(i);
    item.result = reader_(*position, item.record, &item.next);
    NoteRead(item);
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

namespace {

// Two parsers and the pipeline's depth keep eight chunks, about 400 KB of the log, parsed ahead.
constexpr uint64_t kDefaultChunkBytes = 48 * 1024;
constexpr int kMaxChunkParsers = 4;
std::atomic<uint64_t> g_chunkBytes{0};

}  // namespace

namespace {

// Whether a report's counting is split over `workers` (see EngineDescription::leastSplitWorkers).
bool SplitsCounting(int workers) { return workers >= 2 && workers >= hitcore::ThisEngine().leastSplitWorkers; }

}  // namespace

// A quarter of the workers, at most four (parsing is far quicker than the session's step; more
// threads only take cores from the threads that count), and the engine's extra ones where the
// counting is split. 0: none, the session's thread reads in batches itself, as with one worker;
// so at two workers that split the counting, where one thread counts (AnalysisPartition).
int ChunkParsers(int workers) {
  if (workers <= 1 || (workers == 2 && hitcore::ThisEngine().leastSplitWorkers <= 2)) return 0;
  const int extra = SplitsCounting(workers) ? hitcore::ThisEngine().splitExtraParsers : 0;
  return std::clamp(workers / 4 + extra, 1, kMaxChunkParsers);
}

void SetReportReadAheadChunkBytes(uint64_t bytes) { g_chunkBytes.store(bytes); }

// The read ahead of one reader state (a report run's): the file its worker reads with it.
struct ReportReadAhead {
  std::unique_ptr<RecordReadAhead> ahead;
  LogHandle* log = nullptr;
  std::string path;
  const LogReaderHooks* hooks = nullptr;
  uint32_t window = 0;
  RecordReadAhead::Finish finish;  // given to every read ahead made
  int workers = 0;    // the analysis workers it was made for
  int parsers = 0;    // its chunk parsers; 0: the batches are read on the session's thread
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

// The log in chunks when its reader can read on a state of a chunk's own (copied from the log's).
std::unique_ptr<ChunkedData> ChunksOf(const LogReaderHooks* hooks, LogHandle* log, uint32_t window) {
  if (!hooks->readFrom) return nullptr;
  return LogFileChunks(log, window, hooks->readFrom);
}

// Records the session's thread reads at a time with one worker: the reader's code then stays
// in the instruction cache for 128 lines, and the counting's for 128 records. Batches of 32
// missed it a seventh more often, of 256 only 2 % less, at twice the records held.
constexpr size_t kHereBatchRecords = 128;
// Batches read here that wait spare before one is filled again, when another core counts them
// (KeepSpare): with the one counted last filled again, the session's stores into its records and
// lines waited for the counting core's cache to give them up, 5-10 % of a two-core run's CPU
// time. Eight keep those writes about a megabyte behind the counting; the partition's queue is
// shallower by as many there (its kOneThreadQueuedBatches), so the peak stays where it was.
constexpr size_t kHereSpareBatches = 8;

uint64_t ChunkBytes(int workers) {
  const uint64_t bytes = g_chunkBytes.load();
  if (bytes) return bytes;
  const hitcore::EngineDescription& engine = hitcore::ThisEngine();
  if (SplitsCounting(workers) && engine.splitChunkBytes) return engine.splitChunkBytes;
  return engine.chunkBytes ? engine.chunkBytes : kDefaultChunkBytes;
}

// How `ahead` reads `log`: in chunks on `parsers` threads, or without them (one worker, or two:
// see ChunkParsers) in batches on the session's thread, which steps every record either way. Read and counted in turns
// record by record, the reader's and the counting's code did not both fit the core's
// instruction cache and were fetched again for every line; a batch of each keeps one of them
// in it at a time.
void ReadWith(RecordReadAhead& ahead, int workers, const LogReaderHooks* hooks, LogHandle* log, uint32_t window) {
  const int parsers = ChunkParsers(workers);
  if (parsers == 0) {
    ahead.ReadInBatchesHere();
  } else {
    const hitcore::EngineDescription& engine = hitcore::ThisEngine();
    const bool wider = SplitsCounting(workers) && engine.splitExtraParsers > 0;
    ahead.ReadInChunks(ChunksOf(hooks, log, window), parsers, ChunkBytes(workers), engine.aheadBytes, wider ? 0 : 1);
    ahead.SpinOnHandOffs(HandOffSpin(hitcore::ThisEngine(), workers));
  }
}

}  // namespace

namespace {

// The read ahead of `log`'s reader state, made or rebound for it; null when the record is read
// on the caller's thread with hooks->readRecord.
[[gnu::noinline]] RecordReadAhead* MakeReportReadAhead(const LogReaderHooks* hooks, LogHandle* log, uint32_t window,
                                                       int workers);

RecordReadAhead* ReportReadAheadOf(const LogReaderHooks* hooks, LogHandle* log, uint32_t window) {
  const int workers = hitcore::Engine().Settings.AnalysisWorkers;
  const ReportReadAhead* r = StateOf(log).readAhead.get();
  // The one asked for every record: made for this file (so a file) and reading as set.
  if (r && r->log == log && r->ahead && r->hooks == hooks && r->window == window && r->workers == workers)
    return r->ahead.get();
  return MakeReportReadAhead(hooks, log, window, workers);
}

RecordReadAhead* MakeReportReadAhead(const LogReaderHooks* hooks, LogHandle* log, uint32_t window, int workers) {
  const int parsers = ChunkParsers(workers);
  const bool here = parsers == 0;
  LogReaderState& state = StateOf(log);
  ReportReadAhead* r = state.readAhead.get();
  // An ODBC source's state lives elsewhere and is read on this thread only.
  if (LogHandleType(log) != kLogHandleFile) {
    StopReportReadAhead(log);
    return nullptr;
  }
  if (!r) {
    state.readAhead.reset(new (std::nothrow) ReportReadAhead);
    if (!state.readAhead) return nullptr;
    r = state.readAhead.get();
  }
  const bool same = r->ahead && r->hooks == hooks && r->window == window && r->parsers == parsers;
  if (same && r->log != log && r->path == log->path) {
    // The same file reopened (a growing log's reload): what was read ahead stays good.
    r->ahead->Rebind(ReaderOf(hooks, log, window), PrepareOf(hooks, log));
    ReadWith(*r->ahead, workers, hooks, log, window);
    r->log = log;
  }
  const bool made = !same || r->log != log;
  if (made) {
    r->ahead.reset();
    try {
      r->ahead = std::make_unique<RecordReadAhead>(ReaderOf(hooks, log, window), PrepareOf(hooks, log),
                                                   here ? kHereBatchRecords : 256, 3, hooks->recordSize);
      if (!here) r->ahead->HelpWith(ReportChunkHelp(state));
      r->ahead->FinishWith(r->finish);
      ReadWith(*r->ahead, workers, hooks, log, window);
      r->path = log->path;
    } catch (const std::bad_alloc&) {
      state.readAhead.reset();
      return nullptr;
    }
    r->log = log;
    r->hooks = hooks;
    r->window = window;
    r->parsers = parsers;
  }
  // With two workers the batches read here are counted on the other core.
  if (made || r->workers != workers) r->ahead->KeepSpare(here && workers > 1 ? kHereSpareBatches : 0);
  r->workers = workers;  // also when another count reads the same way
  return r->ahead.get();
}

}  // namespace

WORD ReadReportRecordAhead(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window) {
  HitRecord* read = nullptr;
  return LendReportRecordAhead(log, position, record, &read, next, window, nullptr);
}

WORD LendReportRecordAhead(LogHandle* log, uint64_t position, HitRecord* own, HitRecord** record, uint64_t* next,
                           uint32_t window, std::shared_ptr<void>* hold, uint8_t* notes) {
  *record = own;
  if (notes) *notes = 0;
  const LogReaderHooks* hooks = GetLogReaderHooks();
  if (!hooks || !hooks->readRecord) return kReadEnd;
  // A caller without a record (one that only steps through the log) asks the reader itself.
  if (!own) {
    StopReportReadAhead(log);
    return hooks->readRecord(log, position, own, next, window);
  }
  RecordReadAhead* ahead = ReportReadAheadOf(hooks, log, window);
  if (!ahead) return hooks->readRecord(log, position, own, next, window);
  return static_cast<WORD>(hold ? ahead->Lend(position, own, record, next, hold, notes)
                                : ahead->Read(position, own, next));
}

bool LendReportRecordInBatch(const LogHandle* log, uint64_t position, HitRecord** record, uint64_t* next,
                             std::shared_ptr<void>* hold, uint8_t* notes, WORD* result) {
  if (!log || log == INVALID_LOG_HANDLE) return false;
  const ReportReadAhead* r = StateOf(log).readAhead.get();
  if (!r || r->log != log || !r->ahead) return false;
  int read = 0;
  if (!r->ahead->LendInBatch(position, record, next, hold, notes, &read)) return false;
  *result = static_cast<WORD>(read);
  return true;
}

bool SetReportReadAheadFinish(LogReaderState& reader, RecordReadAhead::Finish finish) {
  if (!reader.readAhead) {
    reader.readAhead.reset(new (std::nothrow) ReportReadAhead);
    if (!reader.readAhead) return false;
  }
  if (reader.readAhead->ahead) return false;
  reader.readAhead->finish = std::move(finish);
  return true;
}

void PauseReportReadAhead(const LogHandle* log) {
  if (!log || log == INVALID_LOG_HANDLE) return;
  const LogReaderState& state = StateOf(log);
  if (state.readAhead && state.readAhead->ahead) state.readAhead->ahead->Pause();
}

std::shared_ptr<ChunkHelp> ReportChunkHelp(LogReaderState& reader) {
  if (!reader.chunkHelp) reader.chunkHelp = std::make_shared<ChunkHelp>();
  return reader.chunkHelp;
}

void StopReportReadAhead(const LogHandle* log) {
  if (!log || log == INVALID_LOG_HANDLE) return;
  // The finish asked of the reader stays for the next read ahead made (the next file of the set,
  // the next session of the run).
  if (ReportReadAhead* r = StateOf(log).readAhead.get()) r->ahead.reset();
}
