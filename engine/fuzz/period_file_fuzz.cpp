// Period-file decoder over arbitrary bytes: a file that decodes is encoded again and decodes to
// the same bytes; nothing is read outside the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "period_file_format.h"
#include "hitcore/trenddb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is caught.
  std::vector<uint8_t> file(data, data + size);
  TemplateTable day{};
  if (!DecodePeriodFile(file.data(), file.size(), &day)) {
    if (day.TopTablesPtr || day.TopUsersPtr) __builtin_trap();  // a refused file leaves nothing behind
    return 0;
  }
  MemoryPeriodSink sink;
  if (!EncodePeriodFile(&day, &sink)) __builtin_trap();
  TemplateTable again{};
  const std::string& bytes = sink.bytes();
  if (!DecodePeriodFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &again)) __builtin_trap();
  MemoryPeriodSink second;
  if (!EncodePeriodFile(&again, &second) || second.bytes() != bytes) __builtin_trap();
  FreeSessionNameTables(&again);
  FreeSessionNameTables(&day);
  return 0;
}
