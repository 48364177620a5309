// The proxy engine's report vocabulary: the web-log engine's words with a longer return-code list
// and the legends of the proxy's cache results, read from REPORT.INI in the proxy module folder
// by the shared vocabulary loader.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "hitcore/vocabulary.h"
#include "proxy_record.h"

struct VocabularyDescription;

namespace relay {

// [ReturnCodes] texts, in the record's order; the last one is a format for any other status.
enum ReturnCodeText : uint8_t {
  kRc200, kRc201, kRc202, kRc203, kRc204, kRc205,
  kRc300, kRc301, kRc302, kRc303, kRc304,
  kRc400, kRc401, kRc402, kRc403, kRc404, kRc405, kRc406, kRc407,
  kRc500, kRc501, kRc502, kRc503, kRc504, kRc505,
  kRc1000, kRc10061, kRc10065, kRc11001,
  kRcUndefined,
  kReturnCodeTextCount
};

// Legends of the detailed (0-8) and summary (0-3) cache statuses the proxy parsers give.
inline constexpr size_t kDetailedStatusCount = relay::kCacheFromUpstream + 1;
inline constexpr size_t kSummaryStatusCount = relay::kCacheSummaryError + 1;

// The legends of the proxy's cache results, by status.
struct CacheLegends {
  std::array<std::string, kDetailedStatusCount> detailedStatus;  // [proxydetailed]
  std::array<std::string, kSummaryStatusCount> summaryStatus;    // [proxysummary]
};

struct ReportVocabulary : VocabularyRecord<kReturnCodeTextCount, CacheLegends> {};

// The keyed sections the proxy engine reads: 30 return codes, the shared sections, the two
// cache-status sections; 199-character values.
extern const VocabularyDescription kProxyVocabulary;
// The texts of the vocabulary's keyed sections, in kProxyVocabulary's order.
std::array<std::span<std::string>, 8> KeyedSections(ReportVocabulary& vocabulary);

// Reads "<moduleFolder>/REPORT.INI" (missing file, sections or keys: the built-in defaults)
// after loading "<moduleFolder>/template/<languageName>.RPL" for the placeholders; null when
// memory runs out (the caller keeps its previous vocabulary).
std::unique_ptr<ReportVocabulary> LoadReportVocabulary(const std::string& moduleFolder, const std::string& languageName);
// A deep copy of every text, scale and name; the search-engine list is left to load anew.
// Null when memory runs out.
std::unique_ptr<ReportVocabulary> CopyReportVocabulary(const ReportVocabulary& source);
// Frees the vocabulary with all it holds; null is ignored.
void FreeReportVocabulary(ReportVocabulary* vocabulary);

// The [ReturnCodes] text of a listed status (200-205, 300-304, 400-407, 500-505, 1000, 10061,
// 10065, 11001), else null.
const std::string* ReturnCodeTextOf(const ReportVocabulary& vocabulary, int status);
// The [ReturnCodes] UK format filled with `status` into `out` (as the web-log engine fills it);
// returns the length.
size_t FormatUndefinedStatusTo(const ReportVocabulary& vocabulary, int status, char* out, size_t capacity);
// The legend of a detailed or summary cache status; null outside the statuses.
const std::string* DetailedStatusLegend(const ReportVocabulary& vocabulary, int32_t status);
const std::string* SummaryStatusLegend(const ReportVocabulary& vocabulary, int32_t status);

// Loads "<moduleFolder>/template/<languageName>.RPL" and replaces every LANG_STR<name> of the
// working template in place with the name's value, each name looked up as it stands. 1; 0 after
// "Cannot Load template file" or a failed write.
[[nodiscard]] int ExpandLanguageStrings(const char* workingPath, const char* moduleFolder, const char* languageName);

}  // namespace relay
