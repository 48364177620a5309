// Every log line parser through the reader's framing and format detection. The first byte
// picks the settings the parsers depend on and the reading window; the rest is the log.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine_state.h"
#include "log_byte_source.h"
#include "log_parsers.h"
#include "log_reader.h"
#include "log_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  static constexpr uint16_t kForced[] = {0, 8, 9, 10, 34, 35, 36, 0};
  LogReaderState reader;
  reader.parse.settings.forcedFormat = kForced[(flags >> 2) & 7];
  hitcore::EngineState& engine = hitcore::Engine();
  engine.Regional.LogDateOrder = flags % 3;
  engine.Regional.LogDateSeparator = (flags & 0x80) ? '.' : '/';
  engine.Settings.DisableColdFusion = (flags & 0x20) ? 1 : 0;
  engine.Settings.CookieValidate = (flags & 0x40) ? 0 : 1;
  const uint32_t window = (flags & 0x10) ? 16384 : 100000;

  MemoryLogSource source(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  HitRecord record;
  InitHitRecord(&record);
  uint64_t position = 0;
  for (int reads = 0; reads < 100000; ++reads) {
    uint64_t next = position;
    int result = ReadLogRecord(reader, &source, position, &record, &next, window);
    if (result == kReadRecord) {
      // A length the parsers measured as they cut the text is the text's length (0: not
      // measured, the holder measures it).
      auto measured = [](uint32_t length, const char* text) { return length == 0 || length == std::strlen(text); };
      if (!measured(record.urlLength, record.urlText) || !measured(record.referrerLength, record.referrerText) ||
          !measured(record.agentLength, record.agentText))
        __builtin_trap();
      // A common-log date counts alike with the hour kept from the lines before and without.
      if (record.logKind == kLogKindCommon) {
        LogDateCache fresh;
        uint32_t time = 0;
        if (!CommonLogDateToEngineTime(fresh, record.dateText, &time) || time != record.time) __builtin_trap();
      }
      // Holders of the record copy it; the copy must own consistent texts.
      HitRecord* copy = DuplicateHitRecord(&record, false, false);
      if (copy) FreeHitRecord(copy);
    }
    if (next <= position) break;
    position = next;
  }
  FreeHitRecordLine(&record);
  return 0;
}
