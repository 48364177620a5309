// Proxy period-file reader over arbitrary bytes: a file that is read is written again and reads
// back to the same bytes; a refused one leaves nothing behind; nothing is read outside the input.
#include <cstdint>
#include <string>
#include <vector>

#include "relay_trend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is caught.
  std::vector<uint8_t> file(data, data + size);
  relay::TemplateTable day{};
  if (!relay::RelocateTemplateTable(file.data(), file.size(), &day)) {
    if (day.TopTablesPtr || day.TopUsersPtr) __builtin_trap();
    return 0;
  }
  MemoryPeriodSink sink;
  if (!relay::WriteTemplateTable(&day, &sink)) __builtin_trap();
  const std::string& bytes = sink.bytes();
  relay::TemplateTable again{};
  if (!relay::RelocateTemplateTable(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &again)) {
    __builtin_trap();
  }
  MemoryPeriodSink second;
  if (!relay::WriteTemplateTable(&again, &second) || second.bytes() != bytes) __builtin_trap();
  relay::FreePeriodTableItems(&again);
  relay::FreePeriodTableItems(&day);
  return 0;
}
