#include "log_reader.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine_description.h"
#include "log_byte_source.h"
#include "log_parsers.h"
#include "log_record.h"
#include "memory_failure.h"
#include "text_utf8.h"
#include "w3c_parser.h"

namespace {

constexpr uint64_t kNoPosition = UINT64_MAX;
// Refill when fewer bytes than this remain ahead of the position.
constexpr uint32_t kRefillMargin = 1024;

inline bool IsLineEndByte(char c) { return c == '\r' || c == '\n'; }

// A record and its line buffer were last read on another thread (the reading hands records
// on): their cache lines are asked for, for writing, before the line is framed and surveyed,
// so that the clear and the copy do not each wait for them in turn.
inline void PrefetchForWriting(const void* data, size_t bytes) {
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(static_cast<const char*>(data) + at, 1);
}
inline void PrefetchRecordForWriting(const HitRecord* record) {
  // Most lines are far shorter than this; a longer one waits for the rest.
  constexpr uint32_t kLinePrefetch = 256;
  PrefetchForWriting(record->lineBuffer, record->lineCapacity < kLinePrefetch ? record->lineCapacity : kLinePrefetch);
}

// Characters the format detection looks at; every other byte is passed over at once.
enum class DetectClass : uint8_t {
  kPlain,
  kLineEnd,
  kComma,
  kTab,
  kBrace,
  kDash,
  kQuote,
  kBracket,
  kBlank,
  kColon,
  kSlash,
  kOpen,
  kSemicolon,
  kClose,
};

constexpr auto kDetectClasses = [] {
  std::array<DetectClass, 256> table{};
  table['\r'] = table['\n'] = DetectClass::kLineEnd;
  table[','] = DetectClass::kComma;
  table['\t'] = DetectClass::kTab;
  table['{'] = DetectClass::kBrace;
  table['-'] = DetectClass::kDash;
  table['"'] = DetectClass::kQuote;
  table['['] = table[']'] = DetectClass::kBracket;
  table[' '] = DetectClass::kBlank;
  table[':'] = DetectClass::kColon;
  table['/'] = DetectClass::kSlash;
  table['('] = DetectClass::kOpen;
  table[';'] = DetectClass::kSemicolon;
  table[')'] = DetectClass::kClose;
  return table;
}();

// Bytes that framing must look at: line ends, zero bytes and bytes of 0x80 and above.
constexpr auto kFrameSpecial = [] {
  std::array<uint8_t, 256> table{};
  table['\r'] = table['\n'] = table[0] = 1;
  for (int c = 0x80; c < 256; ++c) table[c] = 1;
  return table;
}();

bool StartsWith(const char* data, uint32_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(data, prefix, n) == 0;
}

// Index behind the terminator at data[i] (pairing a second CR or LF), bounded by length.
uint32_t AfterTerminator(const char* data, uint32_t length, uint32_t i) {
  ++i;
  if (i < length && IsLineEndByte(data[i])) ++i;
  return i;
}

// FrameLogLine with one addition: when insideLongLine, the data starts in the middle of a
// line that began before it, and that rest is skipped like an unusable line.
bool FrameLine(const char* data, uint32_t length, bool insideLongLine, uint32_t* start, uint32_t* lineLength) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  uint32_t lineStart = 0;
  bool unusable = insideLongLine;
  uint32_t i = 0;
  while (i < length) {
#if defined(__SSE2__)
    // Pass over plain text sixteen bytes at a time: a byte of 0x80 and above sets its own top
    // bit, so only the zero, CR and LF bytes need comparing.
    {
      const __m128i zero = _mm_setzero_si128();
      const __m128i cr = _mm_set1_epi8('\r');
      const __m128i lf = _mm_set1_epi8('\n');
      while (i + 16 <= length) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(stops, v)));
        if (mask != 0) {
          i += static_cast<uint32_t>(__builtin_ctz(mask));
          break;
        }
        i += 16;
      }
    }
#endif
    // Pass over plain text four bytes at a time.
    while (i + 4 <= length && !(kFrameSpecial[bytes[i]] | kFrameSpecial[bytes[i + 1]] | kFrameSpecial[bytes[i + 2]] |
                                kFrameSpecial[bytes[i + 3]]))
      i += 4;
    if (i >= length) break;
    unsigned char c = bytes[i];
    if (!kFrameSpecial[c]) {
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      uint32_t end = AfterTerminator(data, length, i);
      if (!unusable) {
        *start = lineStart;
        *lineLength = end - lineStart;
        return true;
      }
      lineStart = end;
      unusable = false;
      i = end;
      continue;
    }
    if (c == 0 && i == lineStart && !unusable) {
      // Zero bytes before a line (the padding a crash leaves) are not part of it.
      while (i < length && bytes[i] == 0) ++i;
      lineStart = i;
      continue;
    }
    if (c == 0) {
      unusable = true;
    } else if (c >= 0x80 && !unusable) {
      // Valid UTF-8 is text: a line is not lost for a non-ASCII byte that forms UTF-8.
      int n = Utf8SequenceCheck(bytes + i, length - i);
      if (n < 0) break;  // cut off by the end of the data: the line is not complete here
      if (n == 0) {
        unusable = true;
      } else {
        i += static_cast<uint32_t>(n);
        continue;
      }
    }
    ++i;
  }
  *start = lineStart;
  *lineLength = 0;
  return false;
}

// Offset behind the line that starts at data[from], or 0 when its terminator is not buffered.
uint32_t EndOfLineAt(const char* data, uint32_t length, uint32_t from) {
  if (from >= length) return 0;
  const char* begin = data + from;
  const void* lf = std::memchr(begin, '\n', length - from);
  size_t span = lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : length - from;
  const void* cr = std::memchr(begin, '\r', span);
  const char* end = static_cast<const char*>(cr ? cr : lf);
  return end ? AfterTerminator(data, length, static_cast<uint32_t>(end - data)) : 0;
}

// Occurrences of `c` in text[0, length), counting stops at `limit`.
uint32_t CountUpTo(const char* text, uint32_t length, char c, uint32_t limit) {
  uint32_t count = 0;
  const char* end = text + length;
  while (count < limit) {
    const void* hit = std::memchr(text, c, static_cast<size_t>(end - text));
    if (!hit) break;
    ++count;
    text = static_cast<const char*>(hit) + 1;
  }
  return count;
}

// True only when DetectLogLineFormat would call the line data[0, lineLength) (terminator
// included) a common-log line; false means "ask the detector". The checks mirror it: no
// prefix it treats apart, fewer than 15 commas and 12 tabs, no brace, a bracket (so the agent
// rule never applies), no "->" behind the last quote or bracket, and not nine blanks with
// two colons. memchr passes over the plain text far faster than the detector's byte loop.
bool IsSurelyCommonLine(const char* data, uint32_t lineLength) {
  uint32_t length = lineLength;
  for (int k = 0; k < 2 && length > 0 && IsLineEndByte(data[length - 1]); ++k) --length;
  if (length == 0 || data[0] == '[' || data[0] == '#' || data[0] == 'f') return false;
  if (!std::memchr(data, '[', length) && !std::memchr(data, ']', length)) return false;
  if (std::memchr(data, '{', length)) return false;
  if (CountUpTo(data, length, ',', 15) == 15 || CountUpTo(data, length, '\t', 12) == 12) return false;
  uint32_t last = length;
  while (last > 0 && data[last - 1] != '"' && data[last - 1] != '[' && data[last - 1] != ']') --last;
  // last - 1 is the last quote or bracket (a bracket exists); "->" behind it makes a referrer line.
  for (uint32_t i = last; i + 1 < length; ++i) {
    if (data[i] == '-' && data[i + 1] == '>') return false;
  }
  if (CountUpTo(data, length, ':', 3) == 2 && CountUpTo(data, length, ' ', 10) == 9) return false;
  return true;
}

// IsSurelyCommonLine from the line's survey, whose stop is the line's end (plain text only).
bool IsSurelyCommonSurveyed(const char* data, const LineSurvey& survey) {
  const uint32_t length = survey.stop;
  if (length == 0 || data[0] == '[' || data[0] == '#' || data[0] == 'f') return false;
  if (survey.firstBracket == UINT32_MAX || survey.brace || survey.commas >= 15 || survey.tabs >= 12) return false;
  uint32_t last = length;
  while (last > 0 && data[last - 1] != '"' && data[last - 1] != '[' && data[last - 1] != ']') --last;
  for (uint32_t i = last; i + 1 < length; ++i) {
    if (data[i] == '-' && data[i + 1] == '>') return false;
  }
  // Colons matter only to a line of nine blanks (the time-stamp form): the survey leaves them.
  return !(survey.blanks == 9 && CountUpTo(data, length, ':', 3) == 2);
}

// Whether a survey covers a plain line up to its terminator in data[0, available).
bool SurveyEndsLine(const char* data, uint32_t available, const LineSurvey& survey) {
  return survey.stop < available && IsLineEndByte(data[survey.stop]);
}

// The line's kind: the kept common kind when the line surely is one, else the detector's.
// `survey` is the line's own when the reader has one.
uint16_t LineKind(LogReaderState& r, const char* data, uint32_t lineLength, uint32_t buffered,
                  const LineSurvey* survey) {
  if (r.forms) return r.forms->detect(r, data, 0, buffered, survey);
  if (!r.w3cMode && r.keptKind == kLogKindCommon &&
      (survey ? IsSurelyCommonSurveyed(data, *survey) : IsSurelyCommonLine(data, lineLength)))
    return kLogKindCommon;
  uint16_t kind = DetectLogLineFormat(r, data, 0, buffered);
  r.keptKind = kind;
  return kind;
}

// Whether the line data[0, length) can be the agent and referrer line that the common-log
// parser takes for the request before it: it starts with "/", or a "|" comes before any
// bracket or the line end. Any other following line need not be copied with the request.
bool MayFollowOn(const char* data, uint32_t length) {
  if (length == 0) return false;
  if (data[0] == '/') return true;
  // Most logs hold no "|" at all.
  const void* bar = std::memchr(data, '|', length);
  if (!bar) return false;
  const uint32_t barAt = static_cast<uint32_t>(static_cast<const char*>(bar) - data);
  for (uint32_t i = 0; i <= barAt; ++i) {
    const char c = data[i];
    if (c == '|') return true;
    if (c == '[' || c == ']' || c == 0 || IsLineEndByte(c)) return false;
  }
  return false;
}

struct LineOutcome {
  bool accepted = false;
  bool restartWindow = false;
  bool outOfMemory = false;
  bool unsure = false;  // a speculative reader leaves the line alone
  uint32_t consumed = 0;
};

// Detect, copy and parse the framed line data[0, lineLength); `following` bytes of the next
// line go with the copy (the common-log parser may take agent and referrer from it). The
// surveys of the line and of the following one are given when the reader made them.
LineOutcome ParseFramedLine(LogReaderState& r, const char* data, uint32_t lineLength, uint32_t following,
                            uint32_t buffered, HitRecord* record, const LineSurvey* survey = nullptr,
                            const LineSurvey* followingSurvey = nullptr, const LineMasks* masks = nullptr) {
  LineOutcome outcome;
  outcome.consumed = lineLength;
  uint16_t kind = LineKind(r, data, lineLength, buffered, survey);
  LogLineParser parser = hitcore::EngineParserForKind(hitcore::ThisEngine(), kind);
  if (!parser) return outcome;
  // Of the web-log forms only common and W3C data lines leave the reader's state as it was (the
  // others may change the columns, the date order or the first-seen times).
  if (r.speculative && !(r.forms ? r.forms->leavesStateAlone && r.forms->leavesStateAlone(kind, data)
                                 : kind == kLogKindCommon || (kind == kLogKindW3C && data[0] != '#'))) {
    outcome.unsure = true;
    return outcome;
  }
  uint32_t copyStart = 0;
  uint32_t closingQuote = 0;
  if (kind == kLogKindDatedReferrer || kind == kLogKindDatedAgent) [[unlikely]] {
    // "[date] "text"": the line becomes the quoted text.
    uint32_t i = 0;
    while (i < lineLength && !IsLineEndByte(data[i]) && data[i] != ']') ++i;
    while (i < lineLength && !IsLineEndByte(data[i]) && data[i] != '"') ++i;
    if (i >= lineLength || data[i] != '"') return outcome;
    copyStart = ++i;
    while (i < lineLength && !IsLineEndByte(data[i]) && data[i] != '"') ++i;
    if (i >= lineLength || data[i] != '"') return outcome;
    closingQuote = i;
    if (kind == kLogKindDatedAgent) kind = kLogKindAgent;
  }
  if (kind == kLogKindCommon && following) {
    const bool mayFollow =
        followingSurvey ? data[lineLength] == '/' || followingSurvey->firstBar < followingSurvey->firstBracket
                        : MayFollowOn(data + lineLength, following);
    if (!mayFollow) following = 0;
  }
  uint32_t total = lineLength + following;
  // Both readers clear the record before they frame a line.
  char* copy = CopyLogLineIntoCleared(record, data + copyStart, total - copyStart);
  if (!copy) [[unlikely]] {
    outcome.outOfMemory = true;
    hitcore::NoteMemoryFailure();  // the read fails for want of memory, not for the log
    return outcome;
  }
  if (closingQuote) copy[closingQuote - copyStart] = 0;
  record->logKind = kind == kLogKindDatedReferrer ? uint16_t{kLogKindReferrer} : kind;
  LineParseResult parsed;
  if (parser == ParseCommonLogLine) {
    // A framed line's content holds no zero, CR or LF byte: its end is its terminator's
    // first byte (the terminator is one byte or a pair).
    // Read from the source: the fresh copy may not be readable before its stores are done.
    const uint32_t lineEnd =
        lineLength >= 2 && IsLineEndByte(data[copyStart + lineLength - 2]) ? lineLength - 2 : lineLength - 1;
    FramedLineBytes bytes;
    if (survey) {
      bytes = {survey->backslash, survey->percent, survey->question};
    } else {
      bytes.backslash = std::memchr(data, '\\', lineEnd) != nullptr;
    }
    const bool masked = survey && survey->masked && survey->stop == lineEnd && copyStart == 0;
    parsed = ParseFramedCommonLogLine(r.parse, copy, record, total, lineEnd, bytes, masked ? masks : nullptr);
  } else if (parser == ParseW3CLogLine && copyStart == 0 && survey && survey->masked && survey->tabs == 0 &&
             IsLineEndByte(data[survey->stop]) && data[0] != '#') {
    // A W3C data line whose survey reached its end: its separators are in the masks.
    parsed = ParseFramedW3CLogLine(r.parse, copy, record, total, survey->stop, masks);
  } else if (r.forms && r.forms->parseSurveyed && copyStart == 0 && survey && survey->masked) {
    parsed = r.forms->parseSurveyed(kind, r.parse, copy, record, total, *survey, masks);
  } else {
    parsed = parser(r.parse, copy, record, total - copyStart);
  }
  outcome.accepted = !parsed.rejected;
  outcome.restartWindow = parsed.restartWindow;
  if (parsed.consumed) {
    uint64_t consumed = uint64_t{parsed.consumed} + copyStart;
    outcome.consumed = consumed > total ? total : static_cast<uint32_t>(consumed);
  }
  return outcome;
}

// The window of kLogReadBufferSize bytes at `position`: from the block read last when it holds the
// whole window, else from a block read there. A window is what a read of its size alone would
// give, so where the blocks fall changes nothing the lines are read as.
bool Refill(LogReaderState& r, LogByteSource* source, uint64_t position, uint64_t limit) {
  uint32_t got = 0;
  r.unset = true;
  r.surveyedAt = kNoPosition;
  if (r.blockValid && position >= r.blockPos && position + kLogReadBufferSize <= r.blockPos + r.blockValid) {
    r.windowAt = static_cast<uint32_t>(position - r.blockPos);
    got = kLogReadBufferSize;
  } else {
    r.blockValid = 0;
    // No more than the windows up to `limit` take: a chunk read ahead reads no further than
    // its end, whatever lies behind it is its successor's.
    const uint64_t wanted = limit > position ? limit - position + kLogReadBufferSize : kLogReadBufferSize;
    const uint32_t bytes = wanted < kLogReadBlockSize ? static_cast<uint32_t>(wanted) : kLogReadBlockSize;
    if (!source->ReadAt(position, r.buffer, bytes, &got)) return false;
    r.blockPos = position;
    r.blockValid = got;
    r.windowAt = 0;
    if (got > kLogReadBufferSize) got = kLogReadBufferSize;
  }
  r.unset = false;
  r.bufferPos = position;
  r.valid = got;
  if (got < kLogReadBufferSize) {
    r.knownSize = position + got;
  } else if (position + got > r.knownSize) {
    r.knownSize = position + got;
  }
  return true;
}

// ODBC tables: one row is one line; positions are row numbers x 100.
[[nodiscard]] int ReadRowRecord(LogReaderState& r, LogByteSource* source, uint64_t position, HitRecord* record, uint64_t* next,
                  uint32_t window) {
  r.source = source->Identity();
  r.unset = true;
  r.blockValid = 0;  // rows are read into the buffer
  uint64_t size = source->Size();
  uint64_t limit = position + window < size ? position + window : size;
  uint64_t pos = position;
  for (;;) {
    ClearHitRecord(record);
    uint32_t length = 0;
    uint64_t nextRow = pos;
    int result = source->ReadRow(pos, r.buffer, kLogReadBufferSize, &length, &nextRow);
    if (result != kReadRecord) {
      *next = pos;
      return result;
    }
    if (length > kLogReadBufferSize) length = kLogReadBufferSize;
    if (length < 2) {
      *next = pos;
      return kReadEnd;
    }
    uint32_t start = 0, lineLength = 0;
    if (FrameLine(r.buffer, length, false, &start, &lineLength) && start == 0) {
      LineOutcome outcome = ParseFramedLine(r, r.buffer, lineLength, 0, length, record);
      if (outcome.outOfMemory) {
        *next = pos;
        return kReadFailed;
      }
      if (outcome.accepted) {
        *next = nextRow;
        return kReadRecord;
      }
      if (outcome.restartWindow) limit = nextRow + window < size ? nextRow + window : size;
    }
    ClearHitRecord(record);
    pos = nextRow > pos ? nextRow : pos + 1;
    *next = pos;
    if (pos >= limit) return pos < size ? kReadGap : kReadEnd;
  }
}

}  // namespace

int FrameLogLine(const char* data, uint32_t length, uint32_t* start, uint32_t* lineLength) {
  return FrameLine(data, length, false, start, lineLength) ? 2 : 1;
}

uint16_t DetectLogLineFormat(LogReaderState& reader, const char* buffer, uint32_t start, uint32_t end) {
  const char* line = buffer + start;
  uint32_t length = end - start;
  if (StartsWith(line, length, "format=")) return kLogKindNone;
  if (reader.w3cMode) return kLogKindW3C;
  if (StartsWith(line, length, "#Version:") || StartsWith(line, length, "#Date:") ||
      StartsWith(line, length, "#Fields:")) {
    reader.w3cMode = true;
    return kLogKindW3C;
  }
  if (length > 0 && line[0] == '[') {
    const void* quote = std::memchr(line, '"', length);
    if (quote) {
      const char* text = static_cast<const char*>(quote) + 1;
      uint32_t rest = static_cast<uint32_t>(line + length - text);
      if (rest > 0 && text[0] == '"') return kLogKindNone;
      for (const char* scheme : {"http:", "ftp:", "file:", "mailto:"}) {
        if (StartsWith(text, rest, scheme)) return kLogKindDatedReferrer;
      }
      return kLogKindDatedAgent;
    }
  }
  uint16_t kind = kLogKindNone;
  int commas = 0, tabs = 0, blanks = 0, colons = 0, agentState = 0;
  bool bracketed = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  for (uint32_t i = 0; i < length; ++i) {
    DetectClass cls = kDetectClasses[bytes[i]];
    if (cls == DetectClass::kPlain) continue;
    if (cls == DetectClass::kLineEnd) break;
    switch (cls) {
      case DetectClass::kComma:
        if (commas == 14) return kLogKindIIS;
        ++commas;
        break;
      case DetectClass::kTab:
        if (tabs == 11) return kLogKindTab;
        ++tabs;
        break;
      case DetectClass::kBrace:
        if (i >= 3) {
          uint32_t j = i;
          while (j > 0 && (line[j - 1] == ' ' || line[j - 1] == '\t')) --j;
          if (j >= 3 && (line[j - 3] | 0x20) == 'l' && (line[j - 2] | 0x20) == 'o' && (line[j - 1] | 0x20) == 'g')
            return kLogKindKeyValue;
        }
        break;
      case DetectClass::kDash:
        if (i + 1 < length && line[i + 1] == '>') kind = kLogKindReferrer;
        break;
      case DetectClass::kQuote:
        kind = kLogKindCommon;
        break;
      case DetectClass::kBracket:
        kind = kLogKindCommon;
        bracketed = true;
        break;
      case DetectClass::kBlank:
        ++blanks;
        break;
      case DetectClass::kColon:
        ++colons;
        break;
      default:
        // A browser identification: name/version (system; items; ...).
        if (kind == kLogKindNone || kind == kLogKindCommon) {
          if (cls == DetectClass::kSlash) {
            agentState = 1;
          } else if (cls == DetectClass::kOpen && agentState == 1) {
            agentState = 2;
          } else if (cls == DetectClass::kSemicolon && agentState == 2) {
            agentState = 3;
          } else if (cls == DetectClass::kClose && agentState == 3) {
            agentState = 4;
          }
        }
        break;
    }
  }
  if (blanks == 9 && colons == 2) kind = kLogKindTimeStamp;
  if (agentState == 4 && (kind == kLogKindNone || (kind == kLogKindCommon && !bracketed))) kind = kLogKindAgent;
  return kind;
}

LogReaderState::LogReaderState() : forms(hitcore::ThisEngine().lineForms) { InitHitRecord(&timeRecord); }
LogReaderState::~LogReaderState() { FreeHitRecordLine(&timeRecord); }

void ResetLogReader(LogReaderState& r) {
  r.source = nullptr;
  r.unset = true;
  r.blockValid = 0;
  r.surveyedAt = kNoPosition;
  r.longLinePos = kNoPosition;
  r.keptKind = kLogKindNone;
  r.parse.dates = LogDateCache{};
  if (r.w3cMode) {
    r.parse.w3c = ClearedW3CFieldMap();
    r.w3cMode = false;
  }
}

HoldBackUnterminatedLine::HoldBackUnterminatedLine() : HoldBackUnterminatedLine(DefaultLogReader()) {}
HoldBackUnterminatedLine::HoldBackUnterminatedLine(LogReaderState& reader)
    : reader_(reader), previous_(reader.holdBackLastLine) {
  reader_.holdBackLastLine = true;
}
HoldBackUnterminatedLine::~HoldBackUnterminatedLine() { reader_.holdBackLastLine = previous_; }

int ReadLogRecord(LogReaderState& r, LogByteSource* source, uint64_t position, HitRecord* record, uint64_t* next,
                  uint32_t window) {
  *next = position;
  if (source->IsRowSource()) return ReadRowRecord(r, source, position, record, next, window);
  PrefetchRecordForWriting(record);
  if (r.source != source->Identity()) [[unlikely]] {
    r.source = source->Identity();
    r.unset = true;
    r.blockValid = 0;
    r.longLinePos = kNoPosition;
    r.keptKind = kLogKindNone;
    r.knownSize = source->Size();
  } else if (position + window > r.knownSize) {
    // Only near the known end can the size matter: a growing log is read on.
    r.knownSize = source->Size();
  }
  if (!r.unset && r.bufferPos + r.valid > r.knownSize) r.unset = true;  // the log shrank
  if (r.blockPos + r.blockValid > r.knownSize) r.blockValid = 0;
  uint64_t limit = position + window < r.knownSize ? position + window : r.knownSize;
  uint64_t pos = position;
  uint64_t refilledAt = kNoPosition;  // a second read at one position in one call gains nothing
  // The window ran out at `pos`: a gap when data follows, else the end.
  auto windowEnd = [&](uint64_t at) { return at < r.knownSize ? kReadGap : kReadEnd; };
  for (;;) {
    ClearHitRecord(record);
    uint64_t bufferEnd = r.bufferPos + r.valid;
    if (r.unset || pos < r.bufferPos || pos >= bufferEnd ||
        (bufferEnd - pos < kRefillMargin && bufferEnd < r.knownSize)) {
      if (!Refill(r, source, pos, limit)) {
        *next = pos;
        return kReadFailed;
      }
      refilledAt = pos;
      bufferEnd = r.bufferPos + r.valid;
    }
    uint32_t available = pos < bufferEnd ? static_cast<uint32_t>(bufferEnd - pos) : 0;
    if (available < 2) {
      *next = pos;
      return kReadEnd;
    }
    const char* data = r.buffer + r.windowAt + (pos - r.bufferPos);
    bool freshFullBlock = r.bufferPos == pos && r.valid == kLogReadBufferSize;
    uint32_t lineStart = 0, lineLength = 0;
    bool complete = false;
    // The line surveyed with the one before it is framed already.
    const bool surveyed = r.surveyedAt == pos && r.longLinePos != pos && SurveyEndsLine(data, available, r.survey);
    if (surveyed) {
      lineLength = AfterTerminator(data, available, r.survey.stop);
      complete = true;
    } else {
      complete = FrameLine(data, available, r.longLinePos == pos, &lineStart, &lineLength);
    }
    if (lineStart > 0) {
      // Unusable lines before the next usable one are passed over.
      pos += lineStart;
      r.longLinePos = kNoPosition;
      *next = pos;
      if (pos < limit) continue;
      return windowEnd(pos);
    }
    if (!complete) [[unlikely]] {
      if (freshFullBlock) {
        // A whole block without a line end: the line is longer than the buffer. Skip it,
        // remembering that the next position is inside it.
        pos += available;
        r.longLinePos = pos;
        *next = pos;
        if (pos < limit) continue;
        return windowEnd(pos);
      }
      if (refilledAt != pos) {
        // The buffer may end before the data does: read again from the line's start.
        if (bufferEnd >= r.knownSize) r.knownSize = source->Size();
        if (r.bufferPos != pos || bufferEnd < r.knownSize) {
          r.unset = true;
          continue;
        }
      }
      if (r.holdBackLastLine || bufferEnd < r.knownSize) {
        // The last line has no terminator yet: it is read once it has one.
        *next = pos;
        return kReadEnd;
      }
      // The data ends inside this line: it is a record as it stands, closed by a line end
      // of the reader's own behind the valid bytes.
      r.buffer[r.windowAt + r.valid] = '\n';
      r.blockValid = 0;  // that byte may be one of the block's
      complete = FrameLine(data, available + 1, r.longLinePos == pos, &lineStart, &lineLength);
      if (!complete || lineStart > 0) {
        // An unusable last line (zero byte, not UTF-8, the rest of a long line).
        *next = bufferEnd;
        return kReadEnd;
      }
    }
    // The line's survey: made with the line before it, else now.
    LineSurvey own;
    const LineSurvey* survey = nullptr;
    // The line's masks: those made with its survey.
    const uint8_t lineMasks = surveyed ? r.surveyMasks : static_cast<uint8_t>(1 - r.surveyMasks);
    if (surveyed) {
      own = r.survey;
      survey = &own;
    } else if (!r.w3cMode && r.keptKind == kLogKindCommon) {
      own = SurveyLine(data, lineLength, &r.masks[lineMasks]);
      if (SurveyEndsLine(data, lineLength, own)) survey = &own;
    }
    // Keep the terminator pair and the following line in view for the parsers; its survey
    // serves the next read.
    uint32_t following = 0;
    const LineSurvey* followingSurvey = nullptr;
    if (lineLength < available) {
      const uint8_t followingMasks = static_cast<uint8_t>(1 - lineMasks);
      const LineSurvey next = SurveyLine(data + lineLength, available - lineLength, &r.masks[followingMasks]);
      if (SurveyEndsLine(data + lineLength, available - lineLength, next)) {
        following = AfterTerminator(data, available, lineLength + next.stop) - lineLength;
        r.survey = next;
        r.surveyedAt = pos + lineLength;
        r.surveyMasks = followingMasks;
        followingSurvey = &r.survey;
      } else {
        // The kept survey's masks may have been written over.
        if (followingMasks == r.surveyMasks) r.surveyedAt = kNoPosition;
        uint32_t end = EndOfLineAt(data, available, lineLength);
        if (end) following = end - lineLength;
      }
    }
    if ((following == 0 || lineLength + following == available) && bufferEnd < r.knownSize && refilledAt != pos) {
      r.unset = true;
      continue;
    }
    LineOutcome outcome = ParseFramedLine(r, data, lineLength, following,
                                          lineLength > available ? lineLength : available, record, survey,
                                          followingSurvey, &r.masks[lineMasks]);
    if (outcome.outOfMemory) [[unlikely]] {
      ClearHitRecord(record);
      *next = pos;
      return kReadFailed;
    }
    if (outcome.unsure) {
      ClearHitRecord(record);
      *next = position;
      return kReadUnsure;
    }
    // The reader's own line end is not part of the data.
    uint32_t consumed = outcome.consumed < available ? outcome.consumed : available;
    if (outcome.accepted) {
      *next = pos + consumed;
      return kReadRecord;
    }
    ClearHitRecord(record);
    pos += consumed;
    *next = pos;
    if (outcome.restartWindow) limit = pos + window < r.knownSize ? pos + window : r.knownSize;
    if (pos >= limit) return windowEnd(pos);
  }
}
