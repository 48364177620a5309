// master.dat decoder over arbitrary bytes, and growing the decoded days to a range taken from
// the input: entries stay consecutive whole days and encode back to what they decode from.
#include <cstdint>
#include <cstring>
#include <vector>

#include "master_file.h"

namespace {

uint32_t Word(const uint8_t* data, size_t size, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < size; ++i) v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  std::vector<MasterTableEntry> entries;
  if (DecodeMasterFile(file.data(), file.size(), &entries) != MasterDecode::Ok) return 0;
  const std::string bytes = EncodeMasterFile(entries);
  std::vector<MasterTableEntry> again;
  if (DecodeMasterFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &again) != MasterDecode::Ok ||
      again.size() != entries.size() || EncodeMasterFile(again) != bytes) {
    __builtin_trap();
  }
  // Grow towards times from the header's spare bytes, bounded to a few years of days.
  const uint32_t head = entries.front().StartTime;
  const uint32_t first = head - Word(data, size, 4) % (3000u * 86400u);
  const uint32_t last = entries.back().EndTime + Word(data, size, 8) % (3000u * 86400u);
  if (first > head || last < entries.back().EndTime) return 0;
  if (!ExtendMasterEntries(&entries, first, last)) return 0;
  for (size_t n = 1; n < entries.size(); ++n) {
    if (entries[n].StartTime != entries[n - 1].StartTime + 86400) __builtin_trap();
  }
  if (entries.front().StartTime > first || entries.back().EndTime < last) __builtin_trap();
  return 0;
}
