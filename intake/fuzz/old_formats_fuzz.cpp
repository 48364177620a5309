// The decoders of an older installation's binary profiles, memorized reports and schedule
// records: any bytes give a decoded record or a reason, never a read past the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "old_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const intake::ProfileCapacities caps{80, 300, 40, 80, 255, 300, 99, 300, 128};
  intake::OldProfile profile;
  (void)intake::DecodeOldProfile(bytes, caps, &profile);
  intake::OldReport report;
  (void)intake::DecodeOldReport(bytes.substr(0, intake::kOldReportSize), &report);
  intake::OldEvent event;
  (void)intake::DecodeOldEvent(bytes.substr(0, intake::kOldEventSize), &event);
  if (size >= 2) (void)intake::ConvertRangeCode(static_cast<uint16_t>(data[0] | data[1] << 8));
  return 0;
}
