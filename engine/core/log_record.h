// Life of a HitRecord and its private line buffer: copy a line in, grow it, append texts
// behind it, duplicate the record for the host-name ring, free it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "hitcore/hit_record.h"

// The one process-wide empty text that absent fields refer to.
char* SharedEmptyText();

// Zero every value, point every text at the shared empty text; no line buffer.
void InitHitRecord(HitRecord* record);
// Zero every value and text as InitHitRecord, but keep the line buffer for the next line.
void ClearHitRecord(HitRecord* record);
// Free the line buffer; the texts refer to the shared empty text again.
void FreeHitRecordLine(HitRecord* record);
// Free the line buffer and the record itself (records made by DuplicateHitRecord).
void FreeHitRecord(HitRecord* record);

// Copy `length` bytes of `text` into the record's buffer, zero-terminated (lineLength =
// length + 1), and point all texts at the shared empty text. Reuses the buffer when it is
// large enough. Null when memory runs out.
char* CopyLogLine(HitRecord* record, const char* text, uint32_t length);
// CopyLogLine into a record just cleared (ClearHitRecord): its texts are left as they are.
char* CopyLogLineIntoCleared(HitRecord* record, const char* text, uint32_t length);

// Make the buffer `newSize` bytes long: the bytes beyond the old lineLength are zero,
// lineLength becomes newSize. Texts pointing into a buffer that had to move are re-based.
// Null when memory runs out (the record is unchanged).
char* GrowLineBuffer(HitRecord* record, uint32_t newSize);

// Append the concatenation of `parts` and a zero byte behind the buffer's content and return
// where it starts (valid until the buffer grows again). Null when memory runs out.
char* AppendRecordText(HitRecord* record, std::initializer_list<std::string_view> parts);

// AppendRecordText of one text that lies outside the buffer, copied at once when it fits (a
// fixed text behind most lines).
inline char* AppendFixedRecordText(HitRecord* record, std::string_view text) {
  const uint64_t start = record->lineLength;
  if (start + text.size() + 1 > record->lineCapacity) return AppendRecordText(record, {text});
  char* out = record->lineBuffer + start;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  record->lineLength = static_cast<uint32_t>(start + text.size() + 1);
  return out;
}

// Points serverHost at the first kServerHostSize - 1 bytes of `text` (null or empty: the shared
// empty text): the text itself when it lies in the record's line and is no longer, else a copy
// appended to the line. False when memory runs out (serverHost is then empty).
bool SetRecordServerHost(HitRecord* record, const char* text);

// Records the lengths of the texts the analysis reads of every record (urlLength and its kin)
// whose length is 0, when the record's texts are final (a parser that cut a text measured it
// then; a step that points a text elsewhere sets its length to 0).
void MeasureUnmeasuredTexts(HitRecord* record);
// Gives the record `buffer` (`capacity` bytes, or none) as its empty line buffer, its texts at
// the shared empty text; its other values stay as they are, for the next reader to overwrite
// (a record handed on between threads keeps no buffer of its own).
void HandLineBuffer(HitRecord* record, char* buffer, uint32_t capacity);

// Whether `text` lies inside the record's line buffer.
bool PointsIntoLine(const HitRecord* record, const char* text);

// Deep copy into `target`, reusing its line buffer; texts into the source line are re-based.
// false when memory runs out.
bool CopyHitRecord(HitRecord* target, const HitRecord* source);

// A heap copy of `source` with its own line buffer, or null. With freeLine the source's line
// buffer is freed, with freeRecord the source record too (it must come from this function).
HitRecord* DuplicateHitRecord(HitRecord* source, bool freeRecord, bool freeLine);
