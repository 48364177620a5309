// The record reader: one 16 KB read buffer per process, line framing, per-line format
// detection and the parser of each line's kind.
#pragma once

#include <cstdint>

#include "hitcore/hit_record.h"

class LogByteSource;

constexpr uint32_t kLogReadBufferSize = 16384;

// ReadLogRecord results.
enum : int {
  kReadEnd = 1,     // end of the data
  kReadGap = 2,     // no request within the window, but the data goes on
  kReadRecord = 3,  // the record holds a request
  kReadFailed = 4,  // a read failed (the source has reported it) or memory ran out
};

// The next request at or after `position`: 3 with the record filled and *next behind it;
// 2 when no request starts within `window` bytes but the data goes on (*next is where to go
// on); 1 when the data ends; 4 when a read fails or memory runs out (the rest of the log is
// not known). A row source's results other than a row pass through. The record keeps its line buffer between calls; after a result
// other than 3 it holds no line.
// A last line without a line end is a record as it stands, unless the reader holds it back.
[[nodiscard]] int ReadLogRecord(LogByteSource* source, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window);

// While one of these lives, a last line without a line end is not read (1 with *next at its
// start) until its line end has been written: real-time updates of a growing log use it so
// that a line still being written is not counted half.
class HoldBackUnterminatedLine {
 public:
  HoldBackUnterminatedLine();
  ~HoldBackUnterminatedLine();
  HoldBackUnterminatedLine(const HoldBackUnterminatedLine&) = delete;
  HoldBackUnterminatedLine& operator=(const HoldBackUnterminatedLine&) = delete;

 private:
  bool previous_;
};
// Forget the buffer and its source; leave W3C mode and clear its field map. Called when a
// log is closed.
void ResetLogReader();
// Read every following line as W3C extended format (a log read from its middle whose head
// holds a "#Fields:" line).
void ForceW3CFormat();
bool IsW3CFormatMode();

// Kind of the line at buffer[start] (buffered data up to `end`). A W3C directive line turns
// W3C mode on.
uint16_t DetectLogLineFormat(const char* buffer, uint32_t start, uint32_t end);

// The first usable complete line in data[0, length): 2 with its start and its length
// including the terminator; 1 when there is none (*start behind the last skipped line).
// "\r\n", "\n\r", "\r\r" and "\n\n" are one terminator each. Zero bytes before a line are
// passed over; a line holding a zero byte or a byte sequence that is not UTF-8 is skipped
// whole; UTF-8 text is kept.
int FrameLogLine(const char* data, uint32_t length, uint32_t* start, uint32_t* lineLength);
