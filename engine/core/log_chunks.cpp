#include "log_chunks.h"

#include <algorithm>
#include <iterator>

#include "log_handle.h"
#include "log_handle_source.h"
#include "log_reader.h"

namespace {

// How far a chunk's end is looked for behind its nominal size (lines are far shorter).
constexpr uint64_t kLineStartSearch = 1 << 20;

// A chunk of a log file read with a reader state of its own, copied from the log's reader.
// Cache-line aligned: its state is written for every line, and a neighbour in the heap sharing
// its first or last line (another chunk's parser, a batch) made the threaded run of 1,000,000
// lines take 0.8-1.0 s instead of 0.5 s, depending on the state's size.
class alignas(64) LogChunkParser final : public ChunkParser {
 public:
  using ReadFrom = decltype(LogReaderHooks::readFrom);
  LogChunkParser(LogHandle* log, uint32_t window, ReadFrom read, const LogReaderState& owner)
      : log_(log), window_(window), read_(read) {
    StartAs(owner);
  }
  // The reading state of `owner`, as a chunk starts with it. A parser used before forgets its
  // buffer and the survey it kept, as any reader set to read afresh does, but keeps its own
  // date cache: it holds only what the dates it read came to (checked against the zone), and
  // the owner's, which reads few lines itself, would send the chunk's first date through the
  // C library's zone look-up, one lock for every parsing thread.
  void StartAs(const LogReaderState& owner) {
    const LogDateCache dates = state_.parse.dates;
    ResetLogReader(state_);
    state_.parse = owner.parse;
    state_.parse.dates = dates;
    state_.w3cMode = owner.w3cMode;
    state_.holdBackLastLine = owner.holdBackLastLine;
    state_.speculative = true;
    // Set up as a first read of the log sets a reader up, with the size the owner knows: the
    // size is looked up again only when a read reaches past it, not for every chunk.
    state_.source = log_;
    state_.knownSize = owner.knownSize;
    Remember();
  }
  int Read(uint64_t position, uint64_t end, HitRecord* record, uint64_t* next) override {
    // A stretch without a request that runs into the chunk's end is the reading in order's to
    // judge: it may find its request behind the end within its window.
    const bool cut = end - position < window_;
    LogHandleSource source(log_);
    const int result = read_(state_, &source, position, record, next,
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
  ReadFrom read_;
  LogReaderState state_;
  LogParseState start_;
  bool startW3CMode_ = false;
};

LogReaderState& ReaderStateOf(const LogHandle* log) { return log->reader ? *log->reader : DefaultLogReader(); }

// A log file in chunks: they start behind a line end, and only while the log's reader reads
// common or W3C lines (whose reading changes nothing the next line depends on).
class LogChunks final : public ChunkedData {
 public:
  LogChunks(LogHandle* log, uint32_t window, LogChunkParser::ReadFrom read) : log_(log), window_(window), read_(read) {}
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
    if (!Chunkable(owner)) return nullptr;
    return std::make_unique<LogChunkParser>(log_, window_, read_, owner);
  }
  bool Reuse(ChunkParser& parser) override {
    const LogReaderState& owner = ReaderStateOf(log_);
    if (!Chunkable(owner)) return false;
    static_cast<LogChunkParser&>(parser).StartAs(owner);
    return true;
  }
  bool Matches(const ChunkParser& parser) override {
    return static_cast<const LogChunkParser&>(parser).StartedAs(ReaderStateOf(log_));
  }

 private:
  // Whether a chunk can start with the reader's state: its texts known; with the web-log forms,
  // common or W3C lines; with an engine's own forms, when they tell which lines leave the state
  // alone.
  static bool Chunkable(const LogReaderState& owner) {
    if (!owner.parse.hostTexts.known) return false;
    if (owner.forms) return owner.forms->leavesStateAlone != nullptr;
    return owner.w3cMode || owner.keptKind == kLogKindCommon;
  }

  LogHandle* log_;
  uint32_t window_;
  LogChunkParser::ReadFrom read_;
};

}  // namespace

std::unique_ptr<ChunkedData> LogFileChunks(LogHandle* log, uint32_t window, decltype(LogReaderHooks::readFrom) read) {
  return std::make_unique<LogChunks>(log, window, read);
}
