// W3C extended logs: the input's first line is a "#Fields:" directive, the rest directives
// and data lines read through its map; the log is also sniffed as when opened in the middle, and
// the directive in force at its end is looked for backwards in blocks of two sizes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "log_byte_source.h"
#include "log_reader.h"
#include "log_record.h"
#include "w3c_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string log = "#Fields: " + input;

  MemoryLogSource source(log);
  LogReaderState reader;
  bool found = false;
  (void)SniffW3CFields(reader.parse.w3c, &source, &found);
  ForceW3CFormat(reader);
  HitRecord record;
  InitHitRecord(&record);
  uint64_t position = 0;
  for (int reads = 0; reads < 100000; ++reads) {
    uint64_t next = position;
    int result = ReadLogRecord(reader, &source, position, &record, &next, 100000);
    if (result == kReadRecord) {
      HitRecord* copy = DuplicateHitRecord(&record, false, false);
      if (copy) FreeHitRecord(copy);
    }
    if (next <= position) break;
    position = next;
  }
  FreeHitRecordLine(&record);

  // The last line starting with "#Fields:" (zero bytes before it passed over), the first one at
  // the least.
  uint64_t last = 0;
  for (size_t i = 1; i + 8 <= log.size(); ++i) {
    if (log.compare(i, 8, "#Fields:") != 0) continue;
    size_t j = i;
    while (j > 0 && log[j - 1] == 0) --j;
    if (j == 0 || log[j - 1] == '\n' || log[j - 1] == '\r') last = i;
  }
  for (uint32_t block : {7u, kW3CBackScanBlock}) {
    uint64_t at = UINT64_MAX;
    if (!FindW3CFieldsLineBefore(source, log.size(), 0, &at, block) || at != last) __builtin_trap();
  }
  return 0;
}
