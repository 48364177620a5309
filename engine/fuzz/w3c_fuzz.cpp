// W3C extended logs: the input's first line is a "#Fields:" directive, the rest directives
// and data lines read through its map; the log is also sniffed as when opened in the middle.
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
  return 0;
}
