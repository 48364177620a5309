// master.dat decoder over arbitrary bytes, and growing the decoded days to a range taken from
// the input: a file that decodes is exactly what its entries encode to, and entries stay
// consecutive whole days.
#include <cstdint>
#include <cstring>
#include <vector>

#include "master_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  std::vector<MasterTableEntry> entries;
  if (DecodeMasterFile(file.data(), file.size(), &entries) != MasterDecode::Ok) return 0;
  const std::string bytes = EncodeMasterFile(entries);
  std::vector<MasterTableEntry> again;
  if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0 ||
      DecodeMasterFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &again) != MasterDecode::Ok ||
      again.size() != entries.size() || EncodeMasterFile(again) != bytes) {
    __builtin_trap();
  }
  // Grow towards times taken from the stored times, bounded to a few years of days.
  const uint32_t head = entries.front().StartTime;
  const uint32_t first = head - entries.front().CurrentTime % (3000u * 86400u);
  const uint32_t last = entries.back().EndTime + entries.back().CurrentTime % (3000u * 86400u);
  if (first > head || last < entries.back().EndTime) return 0;
  if (!ExtendMasterEntries(&entries, first, last)) return 0;
  for (size_t n = 1; n < entries.size(); ++n) {
    if (entries[n].StartTime != entries[n - 1].StartTime + 86400) __builtin_trap();
  }
  if (entries.front().StartTime > first || entries.back().EndTime < last) __builtin_trap();
  return 0;
}
