// The record reader: a 16 KB read buffer per reading, line framing, per-line format
// detection and the parser of each line's kind. Everything a reading keeps between calls is in
// its LogReaderState, so readings (report runs, the engine's own reading, tests) are apart.
#pragma once

#include <cstdint>
#include <memory>

#include "hitcore/hit_record.h"
#include "line_survey.h"
#include "log_parsers.h"
#include "log_parse_state.h"

class LogByteSource;
struct ReportReadAhead;
class ChunkHelp;
// Ends a reader's read ahead (its worker joined) and frees it.
struct ReportReadAheadDeleter {
  void operator()(ReportReadAhead* ahead) const;
};

// The bytes a line is framed in: a line whose end is not within this many bytes of its start is
// skipped as too long.
constexpr uint32_t kLogReadBufferSize = 16384;
// The bytes read from the source at once; the framing's windows of kLogReadBufferSize bytes are
// taken from them while they hold one whole (each read is a system call, and a copy of a few
// kilobytes costs less than one).
constexpr uint32_t kLogReadBlockSize = 65536;

struct LogReaderState;
// The line forms an engine's reader recognises (its description's lineForms): the kind of a
// framed line (buffer[start, end) holds it and what follows); each kind's parser is the
// description's.
struct LogLineForms {
  // `survey`, when the reader has one, is the line's, its stop the line's CR or LF.
  uint16_t (*detect)(LogReaderState& reader, const char* buffer, uint32_t start, uint32_t end,
                     const LineSurvey* survey);
  // Whether reading the line data[0, ...) of that kind leaves the reader's state as it was, so
  // that a chunk's reader, with a copy of the state, may read it ahead. Null: no line is read
  // ahead, the log is read in order.
  bool (*leavesStateAlone)(uint16_t kind, const char* data);
  // The parser of a line of `kind` whose survey reached its CR or LF (at line[survey.stop]) and
  // filled `masks` (the line's blanks, quotes and commas): the kind's parser, told what the
  // survey found. Null: the kind's parser finds them itself.
  LineParseResult (*parseSurveyed)(uint16_t kind, LogParseState& state, char* line, HitRecord* record,
                                   uint32_t length, const LineSurvey& survey, const LineMasks* masks);
};

struct LogReaderState {
  LogReaderState();
  ~LogReaderState();
  LogReaderState(const LogReaderState&) = delete;
  LogReaderState& operator=(const LogReaderState&) = delete;

  // One byte more than is read: a line end of the reader's own can close a last line.
  char buffer[kLogReadBlockSize + 1];
  const void* source = nullptr;  // Identity() of the source the buffer belongs to
  bool unset = true;
  // The window lines are framed in: `valid` bytes at buffer[windowAt], log position bufferPos.
  uint64_t bufferPos = 0;
  uint32_t valid = 0;
  uint32_t windowAt = 0;
  // The block last read from the source: blockValid bytes at buffer[0], log position blockPos
  // (blockValid 0: none to take windows from).
  uint64_t blockPos = 0;
  uint32_t blockValid = 0;
  uint64_t knownSize = 0;  // size of the log when last looked at
  // Position inside a line longer than the buffer, whose rest is skipped up to its end.
  uint64_t longLinePos = UINT64_MAX;
  bool w3cMode = false;
  bool holdBackLastLine = false;  // a last line without a line end waits for it
  // A reading of one stretch of a log ahead of the reading in order, with a copy of its state:
  // a line that could change what the reader keeps (a directive, a line of another kind) is
  // not parsed here, the read answers kReadUnsure.
  bool speculative = false;
  // Kind the detector gave the previous line of this source: while it is the common kind,
  // each line is only checked for what would make the detector decide otherwise.
  uint16_t keptKind = kLogKindNone;
  LogParseState parse;
  // The line forms of the engine the reading runs in; null: the web-log engine's
  // (DetectLogLineFormat, with its shortcuts for runs of common-log lines).
  const LogLineForms* forms;
  // The working record of time look-ups; its line buffer is kept for the next look-up.
  HitRecord timeRecord;
  // Where the threads that count this reading's records help parse its chunks (made for a
  // report's read ahead).
  std::shared_ptr<ChunkHelp> chunkHelp;
  // Records read ahead with this state on a worker thread.
  std::unique_ptr<ReportReadAhead, ReportReadAheadDeleter> readAhead;
  // The survey of the line that starts at log position surveyedAt, made while the line before
  // it was read from this buffer (UINT64_MAX: none; a refill drops it).
  uint64_t surveyedAt = UINT64_MAX;
  LineSurvey survey;
  // Masks made with the surveys: masks[surveyMasks] are survey's, the other the line's being
  // read.
  LineMasks masks[2];
  uint8_t surveyMasks = 0;
};

// ReadLogRecord results.
enum : int {
  kReadEnd = 1,     // end of the data
  kReadGap = 2,     // no request within the window, but the data goes on
  kReadRecord = 3,  // the record holds a request
  kReadFailed = 4,  // a read failed (the source has reported it) or memory ran out
  kReadUnsure = 5,  // speculative readers only: the read is left to the reading in order
};

// The next request at or after `position`: 3 with the record filled and *next behind it;
// 2 when no request starts within `window` bytes but the data goes on (*next is where to go
// on); 1 when the data ends; 4 when a read fails or memory runs out (the rest of the log is
// not known). A row source's results other than a row pass through. The record keeps its line
// buffer between calls; after a result other than 3 it holds no line. The reading's buffer and
// parse state are `reader`'s.
// A last line without a line end is a record as it stands, unless the reader holds it back.
// A speculative reader answers 5 with *next at `position` when it meets a line it leaves alone.
[[nodiscard]] int ReadLogRecord(LogReaderState& reader, LogByteSource* source, uint64_t position, HitRecord* record,
                                uint64_t* next, uint32_t window);

// While one of these lives, a last line without a line end is not read (1 with *next at its
// start) until its line end has been written: real-time updates of a growing log use it so
// that a line still being written is not counted half.
// The engine's own reading (without a reader: the default run's) is meant.
class HoldBackUnterminatedLine {
 public:
  HoldBackUnterminatedLine();
  explicit HoldBackUnterminatedLine(LogReaderState& reader);
  ~HoldBackUnterminatedLine();
  HoldBackUnterminatedLine(const HoldBackUnterminatedLine&) = delete;
  HoldBackUnterminatedLine& operator=(const HoldBackUnterminatedLine&) = delete;

 private:
  LogReaderState& reader_;
  bool previous_;
};
// Forget the buffer and its source, the day cache; leave W3C mode and clear its field map.
// Called when a log is closed.
void ResetLogReader(LogReaderState& reader);
// Read every following line as W3C extended format (a log read from its middle whose head
// holds a "#Fields:" line).
inline void ForceW3CFormat(LogReaderState& reader) { reader.w3cMode = true; }

// The reader of the engine's own reading outside report sessions (the default run's).
LogReaderState& DefaultLogReader();

// Kind of the line at buffer[start] (buffered data up to `end`). A W3C directive line turns
// the reader's W3C mode on.
uint16_t DetectLogLineFormat(LogReaderState& reader, const char* buffer, uint32_t start, uint32_t end);

// The first usable complete line in data[0, length): 2 with its start and its length
// including the terminator; 1 when there is none (*start behind the last skipped line).
// "\r\n", "\n\r", "\r\r" and "\n\n" are one terminator each. Zero bytes before a line are
// passed over; a line holding a zero byte or a byte sequence that is not UTF-8 is skipped
// whole; UTF-8 text is kept.
int FrameLogLine(const char* data, uint32_t length, uint32_t* start, uint32_t* lineLength);
