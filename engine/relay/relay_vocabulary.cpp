// The proxy engine's report vocabulary and language strings, read by the shared loader.
#include "relay_vocabulary.h"

#include "qvwin.h"
#include "report_templates.h"
#include "vocabulary_reader.h"

namespace relay {

namespace {

// Proxies answer with more client and gateway codes and with their own connection failures.
constexpr VocabularyKey kProxyCodeKeys[] = {
    {"405", "405 Method Not Allowed"},
    {"406", "406 Not Acceptable"},
    {"407", "407 Proxy Authentication Required"},
    {"500", "500 Internal Error"},
    {"501", "501 Not Implemented"},
    {"502", "502 Temporarily Overloaded"},
    {"503", "503 Service Unavailable"},
    {"504", "504 Gateway Timeout"},
    {"505", "505 HTTP Version Not Supported"},
    {"1000", "1000 Connection Timed Out"},
    {"10061", "10061 Connection Refused By Destination"},
    {"10065", "10065 Host Unreachable"},
    {"11001", "11001 Host Not Found"},
    {"UK", "%03d Incomplete / Undefined"},
};
// The slot of a key in this list is also the index of its text in returnCodes, so the joined order
// must be that of ReturnCodeText: 16 shared codes up to 404, then the 14 proxy entries with the
// undefined format last.
constexpr auto kReturnCodeKeys = JoinKeys(kHttpReturnCodeKeys, kProxyCodeKeys);
// Catches a missing or surplus key, but not two keys in the wrong order.
static_assert(kReturnCodeKeys.size() == kReturnCodeTextCount);

// By the status numbers of the proxy parsers; status 0 is never counted in a report table.
constexpr VocabularyKey kDetailedStatusKeys[kDetailedStatusCount] = {
    {"NoDetails", "Detailed status not available"},
    {"FromInetCachedNew", "From the Internet, then cached (new)"},
    {"FromInetCachedOld", "From the Internet, then cached (updated file)"},
    {"FromCacheVerified", "From the Cache, verified by remote server"},
    {"FromCacheNotVerified", "From the Cache, without verification"},
    {"NotCacheable", "Resource not cacheable"},
    {"CacheWriteAborted", "Cache write aborted"},
    {"Member", "Returned from array member cache"},
    {"Upstream", "Returned from upstream cache"},
};
// The position is the status: 2 reads "From the Cache". A status added to the count without an
// entry here still compiles and leaves an empty key at the end.
constexpr VocabularyKey kSummaryStatusKeys[kSummaryStatusCount] = {
    {"Unknown", "Unknown"},
    {"FromInet", "From the Internet"},
    {"FromCache", "From the Cache"},
    {"CacheError", "Cache Error"},
};

// Matched by position with KeyedSections. Moving an entry in one list alone would put a section's
// texts into another section's strings.
constexpr VocabularySection kVocabularySections[] = {
    {"ReturnCodes", kReturnCodeKeys},
    kGenericSection,
    kAddressTypeSection,
    kSuffixSection,
    kLegendSection,
    kIntlSection,
    {"proxydetailed", kDetailedStatusKeys},
    {"proxysummary", kSummaryStatusKeys},
};

// The proxy module's language files live in its "template" folder.
std::string LanguageFile(const std::string& moduleFolder, const std::string& languageName) {
  return qvp::JoinPath(moduleFolder, "template/" + languageName + ".RPL");
}

}  // namespace

// The 200 include the terminator. A constexpr object is normally private to its source file; the
// extern declaration in the header is what lets other files link to it.
constexpr VocabularyDescription kProxyVocabulary{.sections = kVocabularySections, .valueBuffer = 200};

// The spans point into `v` itself: texts written through them land in the vocabulary, which must
// outlive them.
std::array<std::span<std::string>, 8> KeyedSections(ReportVocabulary& v) {
  return {v.returnCodes, v.generic, v.addressTypes, v.suffixLabels, v.legends, v.intl, v.engineWords.detailedStatus,
          v.engineWords.summaryStatus};
}

std::unique_ptr<ReportVocabulary> LoadReportVocabulary(const std::string& moduleFolder,
                                                       const std::string& languageName) {
  return LoadVocabulary<ReportVocabulary>(qvp::JoinPath(moduleFolder, "REPORT.INI"),
                                          LanguageFile(moduleFolder, languageName), kProxyVocabulary);
}

std::unique_ptr<ReportVocabulary> CopyReportVocabulary(const ReportVocabulary& source) {
  return CopyVocabulary(source);
}

// For a vocabulary whose unique_ptr has been released; one that is still owned would be freed
// twice.
void FreeReportVocabulary(ReportVocabulary* vocabulary) { delete vocabulary; }

const std::string* ReturnCodeTextOf(const ReportVocabulary& vocabulary, int status) {
  // A negative slot means an unlisted status. For 405, the first proxy key after the 16 shared
  // ones, the slot is 16, which is kRc405.
  const int slot = ReturnCodeSlot(kReturnCodeKeys, status);
  return slot < 0 ? nullptr : &vocabulary.returnCodes[slot];
}

size_t FormatUndefinedStatusTo(const ReportVocabulary& vocabulary, int status, char* out, size_t capacity) {
  // With the built-in text, status 99 becomes "099 Incomplete / Undefined".
  return FormatStatusTo(vocabulary.returnCodes[kRcUndefined], status, out, capacity);
}

const std::string* DetailedStatusLegend(const ReportVocabulary& vocabulary, int32_t status) {
  const auto& legends = vocabulary.engineWords.detailedStatus;
  // Status 8 gives the last legend; 9 and -1 give null.
  return status >= 0 && size_t(status) < legends.size() ? &legends[status] : nullptr;
}

const std::string* SummaryStatusLegend(const ReportVocabulary& vocabulary, int32_t status) {
  const auto& legends = vocabulary.engineWords.summaryStatus;
  // Status 3 gives the last legend; 4 and -1 give null.
  return status >= 0 && size_t(status) < legends.size() ? &legends[status] : nullptr;
}

int ExpandLanguageStrings(const char* workingPath, const char* moduleFolder, const char* languageName) {
  // Without database look-ups no table title is substituted.
  return hitcore::ExpandLanguageStrings(workingPath, moduleFolder, languageName, hitcore::LanguageSubstitutes{});
}

}  // namespace relay
