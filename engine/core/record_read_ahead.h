// Reading a log's records ahead of the report: parsing threads (or, for data that cannot be
// cut into chunks, a worker thread) frame and parse the next batches of records while the
// session analyses the ones before them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "hitcore/hit_record.h"
#include "qvwin.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/wake_word.h"

struct LogHandle;
struct LogReaderState;

// A reader of one stretch of the data with a reader state of its own, copied from the owner's
// reader state when it was made. Used on one parsing thread at a time.
class ChunkParser {
 public:
  virtual ~ChunkParser() = default;
  // What the owner's reader would give at `position` (before `end`), looking no further than
  // `end` for a request: kReadUnsure when that result is left to the owner's reader (a line that
  // may change the reader's state, or a stretch without a request that runs into `end`).
  virtual int Read(uint64_t position, uint64_t end, HitRecord* record, uint64_t* next) = 0;
};

// Data that can be parsed in chunks on several threads. The worker, which owns the reader's
// state, calls these; a parser's Read runs on a parsing thread.
class ChunkedData {
 public:
  virtual ~ChunkedData() = default;
  // The first position at or after `at` where a line starts that the line before ends in a
  // plain line end (so no reading of the lines before can run into it); false when there is
  // none before the end of the data. Called on the parsing threads, several at once.
  virtual bool LineStartFrom(uint64_t at, uint64_t* start) = 0;
  // A parser starting as the owner's reader state is now; null when that state is not one a
  // chunk can start with.
  virtual std::unique_ptr<ChunkParser> NewParser() = 0;
  // `parser` (one of NewParser's, done with its chunk) made to start as NewParser's would, in
  // its own memory; false when it cannot be (a new one is then asked for).
  virtual bool Reuse(ChunkParser& /*parser*/) { return false; }
  // Whether the owner's reader state is still the one `parser` started with.
  virtual bool Matches(const ChunkParser& parser) = 0;
};

class RecordReadAhead;

// Whether every text of the record lies in its own line buffer or is the shared empty text: a
// record that may be handed on where it is, with its line.
bool RecordTextsInLine(const HitRecord& record);

// What the thread that read a record found out about it, handed out with the record lent.
enum : uint8_t {
  kRecordTextsInLine = 1,  // every text lies in its own line (RecordTextsInLine; not noted for batches read here)
  kRecordFinished = 2,     // the read ahead's Finish ran on it
};

// Lets threads that have nothing else to do for the moment (the threads that count a report's
// records, while they wait for more) parse the chunks a read ahead has queued: the parsing
// threads alone set the pace of the whole report otherwise, while the counting threads wait.
// Shared by a reader state's read aheads and whoever helps them; a read ahead takes part while
// its parsing threads run, and leaves (waiting for any helper inside) before it goes.
class ChunkHelp {
 public:
  // Parses one chunk the read ahead has queued, on the calling thread: false when there is none
  // (or no read ahead takes part).
  bool Help() EXCLUDES(mutex_);
  // `ahead` takes part from now on (the one before has left).
  void Join(RecordReadAhead* ahead) EXCLUDES(mutex_);
  // `ahead` takes part no more, once no helper is inside it.
  void Leave(RecordReadAhead* ahead) EXCLUDES(mutex_);

 private:
  qvp::Mutex mutex_;
  qvp::CondVar left_;  // a helper left
  RecordReadAhead* ahead_ GUARDED_BY(mutex_) = nullptr;
  int inside_ GUARDED_BY(mutex_) = 0;
};

// Hands out the results of a reader in the order it gives them, read ahead on a worker thread
// in batches (at most `readyBatches` waiting, so memory stays bounded). Three waiting batches
// keep the owner fed, and each batch held is a few hundred records (some 280 KB) at the run's
// peak of memory.
//
// While the worker runs it alone calls the reader, so whatever state the reader keeps (the
// record reader's buffer, the W3C columns, the date caches) is the worker's: the owner pauses
// or stops it before it touches that state itself. One thread owns the object.
//
// With chunks (ReadInChunks) no worker runs: the owner takes the chunks the parsing threads
// finished, in order, and reads what a chunk leaves in order itself, as the worker would.
class RecordReadAhead {
 public:
  // ReadLogRecord for one open log: the result code, the record and the position behind it.
  using Reader = std::function<int(uint64_t position, HitRecord* record, uint64_t* next)>;
  // Puts the reader's state in order for reading on at `position` when the worker resumes
  // after a pause (the owner may have used that state meanwhile).
  using Prepare = std::function<void(uint64_t position)>;

  // `recordSize`: bytes of the records the reader fills (the engine's record, beginning with a
  // HitRecord whose bytes past it are plain values).
  explicit RecordReadAhead(Reader reader, Prepare prepare = {}, size_t batchSize = 256, size_t readyBatches = 3,
                           size_t recordSize = sizeof(HitRecord));
  ~RecordReadAhead();
  RecordReadAhead(const RecordReadAhead&) = delete;
  RecordReadAhead& operator=(const RecordReadAhead&) = delete;

  // What reader(position, record, next) gives. At the position the previous result left off the
  // answer is the next one read ahead (waiting for it if needed); anywhere else what was read is
  // dropped and the worker starts again at `position`. The record handed out owns its line (the
  // caller's previous line buffer is taken back for reuse). A result other than a record or a
  // gap ends the worker's run: reading on from there is done on the caller's thread once, then
  // the worker starts again.
  int Read(uint64_t position, HitRecord* record, uint64_t* next);
  // As Read, without copying the record out: *record is the record in the batch it was read
  // into, and *hold is made to keep that batch (with every record lent from it) from reuse for
  // as long as a copy of the hold lives (it is changed only when the batch changes). A read
  // made on the caller's thread goes into `own`, and *record is `own`.
  // *notes (when asked for): what the thread that read the lent record found (kRecordTextsInLine,
  // kRecordFinished); 0 for a read into `own`.
  int Lend(uint64_t position, HitRecord* own, HitRecord** record, uint64_t* next, std::shared_ptr<void>* hold,
           uint8_t* notes = nullptr);
  // Lend for the common step: the reading goes on in order within the batch being handed out.
  // False (nothing done) when it does not; Lend then does the rest.
  bool LendInBatch(uint64_t position, HitRecord** record, uint64_t* next, std::shared_ptr<void>* hold, uint8_t* notes,
                   int* result) {
    if (!started_ || position != expected_ || pausedByOwner_ || !current_ || current_->taken >= current_->filled)
      return false;
    const Item& item = TakeCurrent();
    if (hold->get() != current_.get()) *hold = current_;
    *record = item.record;
    *next = item.next;
    *notes = item.notes;
    *result = item.result;
    return true;
  }

  // The worker stops behind the record it is reading (a worker waiting for room is left as it
  // is); what it read stays to be handed out, and it goes on where it stopped (after Prepare)
  // at the next Read that goes on in order.
  void Pause();
  // Stops the worker and drops what it read; the next Read starts afresh.
  void Stop();
  // Another reader and preparation for the same data (a log reopened), while paused.
  void Rebind(Reader reader, Prepare prepare);

  // Work on a record that needs nothing but the record, done on the thread that read it (a
  // parsing thread, mostly) instead of the owner's: each record read is handed out with
  // kRecordFinished once `finish` did it; false from `finish` leaves the work to the owner (a
  // failure there, such as memory, is then the owner's to report). Called on several threads at
  // once. Set before the first Read.
  using Finish = std::function<bool(HitRecord*)>;
  void FinishWith(Finish finish) { finish_ = std::move(finish); }

  // Whether the worker is reading for this object now (for tests).
  bool Reading();

  // From now on the worker reads chunks of about `chunkBytes` ahead with `parsers` threads of
  // their own and hands their records on in order, each chunk checked against the reading in
  // order: it must start where that reading is, with the reader state it started with; what a
  // chunk leaves (a directive, another kind of line) is read in order. `aheadBytes`: about the
  // bytes of records and lines that wait parsed while no other thread helps (see DepthNow; 0:
  // kAheadBytes), with at least `leastBeyond` chunks started beyond one a parser. Set while
  // paused or before the first Read; null data reads in order only.
  void ReadInChunks(std::unique_ptr<ChunkedData> data, int parsers, uint64_t chunkBytes, uint64_t aheadBytes = 0,
                    size_t leastBeyond = 1);
  // From now on no thread is made: the owner reads each batch in order itself when it has
  // handed out the one before, so that the reading and what the owner does with the records
  // each run over a batch at a time rather than taking turns record by record. Set while
  // paused or before the first Read, in place of ReadInChunks.
  void ReadInBatchesHere();
  // A parser with nothing to parse, and the owner waiting for a chunk another thread parses,
  // watch for it this long before they sleep (0: they sleep at once).
  void SpinOnHandOffs(std::chrono::nanoseconds spin) { handOffSpin_.store(spin.count(), std::memory_order_relaxed); }
  // Batches given back are filled again oldest first, and only while `batches` more wait (new
  // ones are made until then). For records read here that another core reads after: a batch
  // written again soon after that core read it had its lines taken back from that core's cache
  // one by one, each store waiting for it.
  void KeepSpare(size_t batches);
  // Where other threads may help parse the chunks (see ChunkHelp); set before the first Read.
  void HelpWith(std::shared_ptr<ChunkHelp> help) { help_ = std::move(help); }
  // Parses one queued chunk on the calling thread (for ChunkHelp); false when none is queued.
  bool ParseQueuedChunk() EXCLUDES(chunkMutex_);

 private:
  struct Item {
    int result = 0;
    uint64_t next = 0;
    HitRecord* record = nullptr;  // the batch's record of recordSize bytes
    uint8_t notes = 0;            // what the reading thread found (kRecordTextsInLine, ...)
  };
  // The next item of the current batch (which has one), handed out: expected_ moves behind it.
  const Item& TakeCurrent();
  // Sets what the thread that read item's record finds about it (see Item).
  void NoteRead(Item& item);
  struct Batch;
  // The memory of the batches' records: blocks of one record batch each, carved from one
  // mapping reserved up front, so that all of them go back to the system in one call when the
  // last batch is gone. The records were allocated one by one before, on whichever thread
  // parsed them, between other data in that thread's heap: freed at the end of the reading they
  // left that many small holes, each given back with a call of its own (a cost per call on a
  // virtual machine far above the pages' own). Shared by the batches, which may outlive the
  // read ahead.
  class RecordSlab {
   public:
    // Blocks of `blockRecords` records of `recordSize` bytes, `reserveBlocks` of them reserved.
    RecordSlab(size_t recordSize, size_t blockRecords, size_t reserveBlocks);
    ~RecordSlab();
    RecordSlab(const RecordSlab&) = delete;
    RecordSlab& operator=(const RecordSlab&) = delete;
    // A zeroed block of blockBytes (a mapping of its own once the reserve is used up);
    // std::bad_alloc when out of memory.
    char* Take() EXCLUDES(mutex_);
    void Put(char* block) EXCLUDES(mutex_);
    size_t Stride() const { return stride_; }  // bytes from one record of a block to the next
    size_t BlockRecords() const { return blockRecords_; }

   private:
    bool Reserved(const char* block) const { return block >= base_ && block < base_ + blockBytes_ * reserveBlocks_; }
    const size_t stride_;
    const size_t blockRecords_;
    const size_t blockBytes_;
    const size_t reserveBlocks_;
    char* base_ = nullptr;  // the reserve (null when it could not be mapped)
    qvp::Mutex mutex_;
    size_t carved_ GUARDED_BY(mutex_) = 0;  // blocks of the reserve handed out at least once
    std::vector<char*> free_ GUARDED_BY(mutex_);  // reserved blocks given back (their pages used)
  };
  // Batches for the worker to fill: the owner's, or given back by whoever held a lent batch
  // last (possibly after the read ahead is gone), hence shared.
  struct SparePool {
    qvp::Mutex mutex;
    std::deque<std::unique_ptr<Batch>> batches GUARDED_BY(mutex);
    size_t keep GUARDED_BY(mutex) = 0;  // see KeepSpare
    void Put(std::unique_ptr<Batch> batch) EXCLUDES(mutex);
    std::unique_ptr<Batch> Take() EXCLUDES(mutex);  // null when none is spare
  };
  struct ReturnToPool {
    std::shared_ptr<SparePool> pool;
    void operator()(Batch* batch) const;
  };
  struct Batch {
    Batch(size_t size, std::shared_ptr<RecordSlab> slab);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Item i, made when the batch is not that long yet.
    Item& Slot(size_t i);
    std::vector<Item> items;
    const std::shared_ptr<RecordSlab> slab;
    std::vector<char*> blocks;  // the records' memory, the slab's
    size_t filled = 0;  // items read into it
    size_t taken = 0;   // items handed out of it
  };
  // A stretch [start, end) parsed on a parsing thread (end UINT64_MAX: to the end of the data).
  // Its bounds are the first line starts at or behind `from` and `from + chunkBytes_` (the next
  // chunk's `from`), looked for by the thread that parses it: the reads that find them cost the
  // owner's thread, which every record passes, a tenth of its time. Start and end are the owner's
  // to read once the chunk was parsed.
  struct Chunk {
    uint64_t from = 0;
    bool startsAtFrom = false;  // `from` is a line start (the first chunk where the reading is)
    bool none = false;          // no line starts at or behind `from`: no chunk there
    uint64_t start = 0;
    uint64_t end = 0;
    std::unique_ptr<ChunkParser> parser;
    std::unique_ptr<Batch> batch;
    uint64_t reached = 0;  // where its reading stopped
    bool last = false;     // it ends with a final result
    bool failed = false;   // memory ran out
    uint64_t held = 0;     // bytes its records and their lines take
    std::atomic<bool> drop{false};
    std::atomic<bool> parsed{false};  // its task ended (the owner may watch for it off the lock)
  };

  // Lets the worker read from `position` on (making the thread the first time); false when no
  // thread can be made.
  bool Resume(uint64_t position);
  // The next item read ahead at `position`, the batch it is in made current; null when the read
  // is to be made on the caller's thread.
  Item* NextItem(uint64_t position);
  // After the owner paused the reading (`own`: the chunks are the owner's to take).
  void GoOnAfterPause(bool own);
  // The next batch when the owner takes the chunks itself: a chunk's, or read in order here;
  // null after the run's last result or when memory ran out.
  std::unique_ptr<Batch> OwnBatch();
  // The next batch the worker handed over; null when its run ended with nothing more.
  std::unique_ptr<Batch> ReadyBatch() EXCLUDES(mutex_);
  // The read made on the caller's thread, with the worker paused.
  int ReadHere(uint64_t position, HitRecord* record, uint64_t* next);
  void WorkerMain();
  // One batch read from *position on while the worker is busy, ending at `stopAt` at the
  // latest; *last at a final result.
  void ReadBatch(Batch* batch, uint64_t* position, bool* last, uint64_t stopAt);
  // The worker's next batch from the chunks: true with *batch the chunk's records (the batch
  // given goes back to the spares) and *position behind them; false when the next records are
  // read in order, up to *stopAt.
  bool TakeChunk(std::unique_ptr<Batch>* batch, uint64_t* position, bool* last, uint64_t* stopAt);
  // Waits until no thread parses `chunk` (queued or running), parsing queued chunks meanwhile;
  // false when a pause came first.
  bool AwaitChunk(const Chunk* chunk) EXCLUDES(chunkMutex_);
  // Starts chunks from `position` on (or where the last one ends) up to the pipeline's depth.
  void FillPipeline(uint64_t position);
  // Waits until no parsing thread works on the chunk, then frees it.
  void DropChunk(std::unique_ptr<Chunk> chunk);
  void DropPipeline();
  // Ends every parsing task (queued or running); the worker drops its chunks at its next turn.
  void CancelChunks();
  // Wakes a worker waiting for a chunk (to see a pause or quit).
  void WakeChunkWaiter();
  void ParserMain(size_t index);
  // The next queued task (or `wanted`, while it is queued), now running: null when there is none.
  Chunk* TakeTask(uint64_t* generation, Chunk* wanted = nullptr) REQUIRES(chunkMutex_);
  // Parses a task taken and wakes whoever waits for it.
  void RunTask(Chunk* chunk, uint64_t generation) EXCLUDES(chunkMutex_);
  void Parse(Chunk* chunk, uint64_t generation);
  std::unique_ptr<Batch> SpareBatch(size_t size);

  Reader reader_;  // changed only while the worker is paused
  Prepare prepare_;
  Finish finish_;
  // Records a waiting owner is handed at least (fewer only at a final result).
  static constexpr size_t kMinHandOver = 32;

  const size_t batchSize_;
  const size_t readyBatches_;
  const size_t recordSize_;
  const size_t minHandOver_;

  qvp::Mutex mutex_;
  qvp::CondVar readyChanged_;  // a batch was handed over or the run ended
  qvp::CondVar workChanged_;   // a batch was taken, a run began or the worker must quit
  qvp::CondVar idleChanged_;   // the worker left the reader
  std::deque<std::unique_ptr<Batch>> ready_ GUARDED_BY(mutex_);
  const std::shared_ptr<SparePool> spare_ = std::make_shared<SparePool>();
  std::shared_ptr<RecordSlab> slab_;  // every batch's records
  // A batch of `size` slots made, its records in the slab's blocks.
  std::unique_ptr<Batch> NewBatch(size_t size) { return std::make_unique<Batch>(size, slab_); }
  bool active_ GUARDED_BY(mutex_) = false;  // the worker may read
  bool busy_ GUARDED_BY(mutex_) = false;    // the worker is in the reader
  bool ended_ GUARDED_BY(mutex_) = false;   // the run handed over its last result
  bool quit_ GUARDED_BY(mutex_) = false;
  uint64_t position_ GUARDED_BY(mutex_) = 0;  // where the run reads next
  uint64_t generation_ GUARDED_BY(mutex_) = 0;  // a Stop drops what a busy worker brings
  std::atomic<bool> pause_{false};
  // The owner waits for records: the worker hands over a part-filled batch.
  std::atomic<bool> waiting_{false};

  // Chunked reading. The owner takes the parsed chunks itself, in order, and reads what they
  // leave in order on its own thread: no worker thread stands between the parsers and it (a
  // hand-over and a wake-up fewer for every chunk). The pipeline is the owner's then, and the
  // reader's state too; the tasks are shared with the parsers.
  bool OwnsChunks() const { return batchesHere_ || (chunked_ && parserCount_ > 0); }
  bool batchesHere_ = false;  // ReadInBatchesHere
  // Chunks started ahead of the one taken next: several beyond the parsers, so that a parser
  // done with its chunk finds the next one waiting and the owner rarely reaches a chunk still
  // being parsed. The lead absorbs a parser that lost its core for a moment: with only two
  // chunks beyond the parsers the owner waited on the front chunk often enough to cost a tenth
  // of a report's time, every thread behind it idling with it.
  size_t PipelineDepth() const { return static_cast<size_t>(parserCount_) + 6; }
  // The chunks started ahead now. Once another thread helped parse, PipelineDepth: the chunks
  // queued are the helpers' work. Otherwise the parsers outrun the owner and the chunks wait
  // parsed, so their records are held to about aheadBytes_ (a proxy record takes four times
  // its line), at least leastBeyond_ chunks beyond the parsers; the reading starts with that
  // least until a chunk shows what its records take.
  size_t DepthNow() const;
  static constexpr uint64_t kAheadBytes = 1024 * 1024;
  uint64_t aheadBytes_ = kAheadBytes;
  size_t leastBeyond_ = 1;
  uint64_t chunkHeld_ = 0;  // bytes the records of the chunk taken last took
  std::atomic<bool> helped_{false};  // a chunk was parsed by a thread that helps
  uint64_t ownPosition_ = 0;  // where the owner's reading goes on behind what it took
  bool ownEnded_ = false;     // the owner took its run's last result
  std::unique_ptr<ChunkedData> chunked_;
  int parserCount_ = 0;
  uint64_t chunkBytes_ = 0;
  std::deque<std::unique_ptr<Chunk>> pipeline_;
  // Parsers of chunks taken or dropped, for the next chunks: a parser holds a reader's buffer,
  // and one made for every chunk cost the heap of the thread that makes them its pages.
  std::vector<std::unique_ptr<ChunkParser>> spareParsers_;
  // A parser for the next chunk: a spare one restarted, else a new one; null when the reader's
  // state does not allow chunks.
  std::unique_ptr<ChunkParser> ChunkParserNow();
  // Keeps a finished chunk's parser for a later chunk.
  void KeepParser(Chunk& chunk);
  uint64_t dispatchAt_ = 0;  // where the next chunk's start is looked for (UINT64_MAX: no more chunks)
  bool dispatchExact_ = false;  // dispatchAt_ is where the reading is, a line start
  uint64_t pipelineGeneration_ = 0;
  uint64_t inOrderUntil_ = 0;  // a chunk's rest that is read in order, up to here
  qvp::Mutex chunkMutex_;
  // Per parsing thread: its sleep until a task comes or the parsers must quit, and whether it
  // sleeps (cleared by the one that wakes it).
  std::unique_ptr<qvp::WakeWord[]> parserWake_;
  // How long a parser with nothing to parse, or the owner waiting for a chunk being parsed,
  // watches for it before sleeping (see SpinOnHandOffs).
  std::atomic<std::chrono::nanoseconds::rep> handOffSpin_{0};
  std::chrono::nanoseconds HandOffSpinNow() const {
    return std::chrono::nanoseconds(handOffSpin_.load(std::memory_order_relaxed));
  }
  // Watches for `chunk` parsed off the lock for up to the hand-off spin; false when there is
  // none (the lock was kept).
  bool SpinFor(const Chunk* chunk) REQUIRES(chunkMutex_);
  std::vector<char> parserAsleep_ GUARDED_BY(chunkMutex_);
  // A sleeping parser, marked awake for its waker to wake off the lock; SIZE_MAX when none sleeps.
  size_t SleepingParser() REQUIRES(chunkMutex_);
  qvp::CondVar chunkDone_;    // a task ended
  std::deque<Chunk*> tasks_ GUARDED_BY(chunkMutex_);
  std::vector<Chunk*> running_ GUARDED_BY(chunkMutex_);
  const Chunk* awaited_ GUARDED_BY(chunkMutex_) = nullptr;  // the chunk a waiter waits for
  bool parsersQuit_ GUARDED_BY(chunkMutex_) = false;
  std::atomic<uint64_t> chunkGeneration_{1};  // bumped by a pause: running tasks end
  std::vector<std::thread> parsers_;
  std::shared_ptr<ChunkHelp> help_;  // joined while the parsing threads run

  // The owner's side.
  std::thread worker_;
  bool started_ = false;            // the results since the last Stop go on in order
  std::shared_ptr<Batch> current_;  // the batch being handed out (it goes to the spares when let go)
  uint64_t expected_ = 0;           // where the last result handed out left off
  bool pausedByOwner_ = false;      // a Pause since the last Read: the worker may need a resume
};

// The report's sequential read of its log set: ReadLogRecord through the installed reader,
// read ahead on other threads when more than one analysis worker is set and the log is a file,
// with one worker a batch at a time on the caller's thread. Each reader state (one per report
// run) has its own read ahead, used on the engine's thread; the reader state belongs to its
// worker while it runs.
WORD ReadReportRecordAhead(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window);
// The same, lending the record where the read ahead holds it (see RecordReadAhead::Lend):
// *record is `own` when it was read into `own`, as always without a `hold`.
// *notes as RecordReadAhead::Lend gives them (0 without a hold).
WORD LendReportRecordAhead(LogHandle* log, uint64_t position, HitRecord* own, HitRecord** record, uint64_t* next,
                           uint32_t window, std::shared_ptr<void>* hold, uint8_t* notes = nullptr);
// The step of LendReportRecordAhead that goes on in order within the read ahead's current
// batch, without looking up the reader hooks, the settings and the read ahead again (they were
// when the batch was started): false when the step is not that one (nothing done).
bool LendReportRecordInBatch(const LogHandle* log, uint64_t position, HitRecord** record, uint64_t* next,
                             std::shared_ptr<void>* hold, uint8_t* notes, WORD* result);
// The Finish of the read aheads made from now on with `reader` (see RecordReadAhead::FinishWith):
// false when one reads already (it goes on without).
bool SetReportReadAheadFinish(LogReaderState& reader, RecordReadAhead::Finish finish);
// The size of the chunks a report's read ahead parses on several threads (0: the default);
// tests make them small so that a small log has many.
void SetReportReadAheadChunkBytes(uint64_t bytes);
// Pauses the read ahead that reads with `log`'s reader: run before anything else uses that
// reader's state or a log of it is closed. What it read stays for the same file reopened.
void PauseReportReadAhead(const LogHandle* log);
// Ends the read ahead that reads with `log`'s reader, dropping what it read: the log set's
// file is closed for good.
void StopReportReadAhead(const LogHandle* log);
// Threads that parse a report's chunks for `workers` analysis workers (0: the session's thread
// reads itself).
int ChunkParsers(int workers);
// Where other threads may help parse the chunks read ahead with `reader` (made at the first ask).
std::shared_ptr<ChunkHelp> ReportChunkHelp(LogReaderState& reader);
