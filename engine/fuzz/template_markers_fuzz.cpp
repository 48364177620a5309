// Feeds arbitrary template text to the marker scan of the report-table list.
#include <cstddef>
#include <cstdint>

#include "hitcore/analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AnalysisContext context{};
  const size_t resume = ScanMarkersInText(&context, reinterpret_cast<const char*>(data), size);
  if (resume > size) __builtin_trap();
  for (int n = 0; n < ReportTableCount; ++n) (void)ReportTableAt(&context, n).rows;
  return 0;
}
