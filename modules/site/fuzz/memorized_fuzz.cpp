// Memorized-report files over arbitrary bytes: every text field of the record ends inside its
// field and the section count stays within the record, also for a record written from one read.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "memorized.h"

namespace {

template <size_t N>
void CheckEnds(const char (&field)[N]) {
  if (std::memchr(field, 0, N) == nullptr) __builtin_trap();
}

void CheckRecord(const qvmod::MemorizedReport& r) {
  CheckEnds(r.Description);
  CheckEnds(r.ReportStyle);
  CheckEnds(r.SaveReportAs);
  CheckEnds(r.SaveToUserName);
  CheckEnds(r.SaveToPassword);
  CheckEnds(r.ReportLanguage);
  CheckEnds(r.StartTime);
  CheckEnds(r.StartDate);
  CheckEnds(r.StopTime);
  CheckEnds(r.StopDate);
  CheckEnds(r.ReportTitle);
  CheckEnds(r.OverlongSaveAs);
  if (r.ContentCount > qvmod::kMaxMemorizedSections) __builtin_trap();
  for (const TemplateSectionInfo& s : r.Sections) CheckEnds(s.MarkerName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = std::make_unique<qvmod::MemorizedReport>();
  std::memset(first.get(), 0, sizeof *first);
  qvmod::DecodeMemorizedReport(text, first.get());
  CheckRecord(*first);
  const std::string written = qvmod::EncodeMemorizedReport(*first);
  auto second = std::make_unique<qvmod::MemorizedReport>();
  std::memset(second.get(), 0, sizeof *second);
  qvmod::DecodeMemorizedReport(written, second.get());
  CheckRecord(*second);
  return 0;
}
