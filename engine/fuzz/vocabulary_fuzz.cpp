// The vocabulary's value forms and the advertising views line over arbitrary bytes: scales,
// country items, placeholders, .RPL files and ADVIEWS.TXT lines.
#include <cstdint>
#include <string>

#include "hitcore/adviews.h"
#include "hitcore/vocabulary.h"
#include "rpl_variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Text that is no scale is a fine answer; one that parses must have 1 to kMaxIntervals intervals
  // and nonzero seconds.
  if (auto scale = ParseIntervalScale(text))
    if (scale->intervals == 0 || scale->intervals > kMaxIntervals || scale->seconds == 0) __builtin_trap();
  NameEntry entry = ParseNameEntry(text);
  if (entry.code.size() > 9) __builtin_trap();
  auto variables = ParseRplVariables(text);
  // The result points into `variables`, so the map must outlive the expansion unchanged; null
  // marks an unknown name.
  RplLookup lookup = [&](std::string_view name) -> const std::string* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : &it->second;
  };
  if (ExpandPlaceholders(text, 249, lookup).size() > 249) __builtin_trap();
  AdViewsFields fields;
  ParseAdViewsLine(text, fields);
  ReportVocabulary vocabulary;
  vocabulary.returnCodes[kRcUndefined] = std::string(text);
  // The smallest int, written as a subtraction because 2147483648 does not fit an int.
  FormatUndefinedStatus(vocabulary, -2147483647 - 1);
  vocabulary.scales = {};
  // First bytes 1 and 2 give 16908288; even 255 and 255 give 4294901760, which still fits 32 bits.
  ChooseIntervalScale(vocabulary, size > 4 ? data[0] * 16777216u + data[1] * 65536u : 0, uint32_t(size) * 99991u,
                      IntervalLayout::ByRange);
  return 0;
}
