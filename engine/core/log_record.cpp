#include "log_record.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "allocation_faults.h"

namespace {

char g_emptyText[1] = {0};

// Room kept behind every copied line so that the parsers' small appends (a rebuilt URL of
// usual length, fixed texts) normally fit without moving the buffer. Thousands of records are
// in flight at once, so the room stays small: a rare larger append grows the buffer once.
constexpr uint32_t kLineSlack = 128;

void PointTextsAtEmpty(HitRecord* record) {
  for (auto field : kHitRecordTextFields) record->*field = g_emptyText;
  record->urlLength = 0;
  record->referrerLength = 0;
  record->agentLength = 0;
}

// Make room for at least `needed` bytes, moving the texts along when the buffer moves. Appends
// (`growing`) at least double the buffer, so that many of them cost few moves; a new line takes
// what it needs and the slack, so that a buffer passed from record to record stays near the
// longest line it held.
bool Reserve(HitRecord* record, uint64_t needed, bool growing = true) {
  if (needed <= record->lineCapacity) return true;
  if (needed > UINT32_MAX - kLineSlack) return false;
  uint64_t capacity = needed + kLineSlack;
  if (growing && capacity < uint64_t{record->lineCapacity} * 2 && record->lineCapacity * 2ull <= UINT32_MAX)
    capacity = uint64_t{record->lineCapacity} * 2;
  char* old = record->lineBuffer;
  char* fresh = static_cast<char*>(std::malloc(capacity));
  if (!fresh) return false;
  if (old) {
    std::memcpy(fresh, old, record->lineLength);
    for (auto field : kHitRecordTextFields) {
      const char* text = record->*field;
      if (text >= old && text < old + record->lineCapacity) record->*field = fresh + (text - old);
    }
    std::free(old);
  }
  record->lineBuffer = fresh;
  record->lineCapacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace

char* SharedEmptyText() { return g_emptyText; }

void InitHitRecord(HitRecord* record) {
  std::memset(record, 0, sizeof *record);
  PointTextsAtEmpty(record);
}

void ClearHitRecord(HitRecord* record) {
  // Only stores: the record was last read on another thread, and loading its buffer fields
  // first would wait for that cache line before any of the stores could start.
  static_assert(offsetof(HitRecord, lineBuffer) + sizeof(char*) == offsetof(HitRecord, lineCapacity));
#if defined(__SSE2__)
  // Vector stores written out, one a line: a memset of this size compiles to `rep stos`, whose
  // start-up cost showed on every line read (as a loop the compiler sees the memset again).
  static_assert(offsetof(HitRecord, lineBuffer) % 16 == 8 && offsetof(HitRecord, urlText) % 16 == 0);
  char* bytes = reinterpret_cast<char*>(record);
  const __m128i zero = _mm_setzero_si128();
  [&]<size_t... k>(std::index_sequence<k...>) {
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * k), zero), ...);
  }(std::make_index_sequence<offsetof(HitRecord, lineBuffer) / 16>{});
  std::memset(bytes + offsetof(HitRecord, lineBuffer) - 8, 0, 8);
  // The fourteen texts and serverHost lie one behind the other from urlText: seven pairs and one.
  static_assert(offsetof(HitRecord, serverHost) - offsetof(HitRecord, urlText) == 14 * sizeof(char*));
  const __m128i empty = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(g_emptyText)));
  [&]<size_t... k>(std::index_sequence<k...>) {
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + offsetof(HitRecord, urlText) + 16 * k), empty), ...);
  }(std::make_index_sequence<7>{});
  record->serverHost = g_emptyText;
#else
  std::memset(record, 0, offsetof(HitRecord, lineBuffer));
  PointTextsAtEmpty(record);
#endif
}

void FreeHitRecordLine(HitRecord* record) {
  std::free(record->lineBuffer);
  record->lineBuffer = nullptr;
  record->lineCapacity = 0;
  record->lineLength = 0;
  PointTextsAtEmpty(record);
}

void FreeHitRecord(HitRecord* record) {
  if (!record) return;
  std::free(record->lineBuffer);
  std::free(record);
}

char* CopyLogLine(HitRecord* record, const char* text, uint32_t length) {
  PointTextsAtEmpty(record);
  return CopyLogLineIntoCleared(record, text, length);
}

char* CopyLogLineIntoCleared(HitRecord* record, const char* text, uint32_t length) {
  record->lineLength = 0;
  if (hitcore::AllocationFails(hitcore::AllocationPoint::LogLine)) return nullptr;
  if (!Reserve(record, uint64_t{length} + 1, false)) return nullptr;
  std::memcpy(record->lineBuffer, text, length);
  record->lineBuffer[length] = 0;
  record->lineLength = length + 1;
  return record->lineBuffer;
}

char* GrowLineBuffer(HitRecord* record, uint32_t newSize) {
  if (!Reserve(record, newSize)) return nullptr;
  if (newSize > record->lineLength)
    std::memset(record->lineBuffer + record->lineLength, 0, newSize - record->lineLength);
  record->lineLength = newSize;
  return record->lineBuffer;
}

char* AppendRecordText(HitRecord* record, std::initializer_list<std::string_view> parts) {
  uint64_t total = 1;
  for (auto part : parts) total += part.size();
  uint64_t start = record->lineLength;
  if (start + total > UINT32_MAX) return nullptr;
  // Parts may lie inside the buffer itself: remember them as offsets across a move.
  char* before = record->lineBuffer;
  if (!Reserve(record, start + total)) return nullptr;
  char* out = record->lineBuffer + start;
  for (auto part : parts) {
    const char* data = part.data();
    if (before && data >= before && data < before + start) data = record->lineBuffer + (data - before);
    std::memmove(out, data, part.size());
    out += part.size();
  }
  *out = 0;
  record->lineLength = static_cast<uint32_t>(start + total);
  return record->lineBuffer + start;
}

bool SetRecordServerHost(HitRecord* record, const char* text) {
  constexpr size_t kMost = kServerHostSize - 1;
  const size_t length = text ? strnlen(text, kMost + 1) : 0;
  if (length == 0) {
    record->serverHost = g_emptyText;
    return true;
  }
  // Most often the server text itself, which no one changes once the record is parsed.
  if (length <= kMost && PointsIntoLine(record, text)) {
    record->serverHost = text;
    return true;
  }
  record->serverHost = g_emptyText;  // no stale reference while the line may move
  const char* copy = AppendRecordText(record, {std::string_view(text, std::min(length, kMost))});
  if (!copy) return false;
  record->serverHost = copy;
  return true;
}

void MeasureUnmeasuredTexts(HitRecord* record) {
  // Empty texts (a "-" referrer, most often) are common: their length needs no call.
  auto measure = [](uint32_t& length, const char* text) {
    if (length == 0 && text[0] != 0) length = static_cast<uint32_t>(std::strlen(text));
  };
  measure(record->urlLength, record->urlText);
  measure(record->referrerLength, record->referrerText);
  measure(record->agentLength, record->agentText);
}

void HandLineBuffer(HitRecord* record, char* buffer, uint32_t capacity) {
  record->lineBuffer = buffer;
  record->lineCapacity = capacity;
  record->lineLength = 0;
  PointTextsAtEmpty(record);
}

bool PointsIntoLine(const HitRecord* record, const char* text) {
  return record->lineBuffer && text >= record->lineBuffer && text < record->lineBuffer + record->lineLength;
}

bool CopyHitRecord(HitRecord* target, const HitRecord* source) {
  if (target == source) return true;
  char* buffer = target->lineBuffer;
  uint32_t capacity = target->lineCapacity;
  if (source->lineLength > capacity) {
    char* fresh = static_cast<char*>(std::malloc(source->lineLength + kLineSlack));
    if (!fresh) return false;
    std::free(buffer);
    buffer = fresh;
    capacity = source->lineLength + kLineSlack;
  }
  std::memcpy(target, source, sizeof *target);
  target->lineBuffer = buffer;
  target->lineCapacity = capacity;
  if (source->lineLength) std::memcpy(buffer, source->lineBuffer, source->lineLength);
  for (auto field : kHitRecordTextFields) {
    const char* text = source->*field;
    if (PointsIntoLine(source, text))
      target->*field = buffer + (text - source->lineBuffer);
    else
      target->*field = g_emptyText;
  }
  if (target->urlText == g_emptyText) target->urlLength = 0;
  if (target->referrerText == g_emptyText) target->referrerLength = 0;
  if (target->agentText == g_emptyText) target->agentLength = 0;
  return true;
}

HitRecord* DuplicateHitRecord(HitRecord* source, bool freeRecord, bool freeLine) {
  auto* copy = static_cast<HitRecord*>(std::malloc(sizeof(HitRecord)));
  if (!copy) return nullptr;
  InitHitRecord(copy);
  if (!CopyHitRecord(copy, source)) {
    std::free(copy);
    return nullptr;
  }
  if (freeRecord) {
    FreeHitRecord(source);
  } else if (freeLine) {
    FreeHitRecordLine(source);
  }
  return copy;
}
