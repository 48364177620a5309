// Report-language (.Rpl) files over arbitrary bytes: every entry lies inside the input, and
// the sorted table finds names only as they were read.
#include <cstdint>
#include <string_view>

#include "qvshell/report_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<qvui::RplEntry> entries = qvui::ParseRplText(text);
  size_t inside = 0;
  for (const qvui::RplEntry& e : entries) inside += e.Name.size() + e.Value.size() + 3;
  if (inside > size) __builtin_trap();
  qvui::SortRplEntries(entries);
  for (const qvui::RplEntry& e : entries)
    if (const qvui::RplEntry* found = qvui::FindRplEntry(entries, e.Name); found && found->Name != e.Name) __builtin_trap();
  return 0;
}
