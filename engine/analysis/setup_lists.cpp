// The lists every engine's analysis set-up reads and copies: the type lists and domain-type
// suffixes of the module's settings, the intranet list (QVINTRA.TXT), the organisation file,
// the report limits, and freeing them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine_settings.h"
#include "engine_state.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/settings.h"
#include "log_settings.h"  // EngineNow
#include "qvshell/helpers.h"
#include "qvwin.h"
#include "table_support.h"
#include "time_helpers.h"
#include "url_rules.h"

namespace {

constexpr DWORD kSettingBuffer = 300;
// The intranet list is looked at through windows of this many bytes, so a longer line is handled
// in pieces, each as a line of its own.
constexpr size_t kIntranetWindow = 299;
constexpr size_t kIntranetLastWindow = 10;  // a rest this short holds no entry
constexpr size_t kMaxListFile = 4u << 20;   // QVINTRA.TXT read at most this far

// Ties one settings key to the suffixes used when the key is absent and to the index in the
// vocabulary's suffixLabels under which those suffixes are reported.
struct SuffixKey {
  const char* key;
  const char* defaultValue;
  SuffixLabel label;
};
constexpr SuffixKey kSuffixKeys[] = {
    {"gov_OrgType", "gov", kSuffixGov}, {"mil_OrgType", "mil", kSuffixMil},    {"net_OrgType", "net", kSuffixNet},
    {"org_OrgType", "org", kSuffixOrg}, {"int_OrgType", "int", kSuffixInt},    {"arpa_OrgType", "arpa", kSuffixArpa},
    {"edu_OrgType", "edu", kSuffixEdu}, {"com_OrgType", "com", kSuffixCom},
};

struct TypeListKey {
  const char* key;
  const char* defaultValue;
  // The module's settings file once shipped "DocumentTypes=" empty, which would count no page
  // at all; an emptied page-type list means the default one. The other lists may be emptied on
  // purpose (no downloads tracked, no titles fetched).
  bool emptyMeansDefault;
};
// The order must match the `lists` array in ReadTypeLists, which pairs the two by position.
constexpr TypeListKey kTypeLists[] = {
    {"DocumentTypes", kDefaultDocumentTypes, true},
    {"DownloadTypes", "exe com zip pdf arc bin sit tar gz z arj", false},
    {"USDomains", "com edu net org gov mil int arpa", false},
    {"FetchTitleTypes", "htm html asp cfm shtml", false},
};

// The list must own nothing on entry, because its array pointer is overwritten. More than 65535
// items are cut off, as the count is a WORD.
bool FillList(TextList* list, const std::vector<std::string>& items) {
  const size_t count = std::min<size_t>(items.size(), 0xFFFF);
  // At least one slot is requested, so an empty list still has an array and a null pointer means
  // only that memory ran out.
  list->items = static_cast<char**>(AnalysisAllocZeroed((count ? count : 1) * sizeof(char*)));
  if (!list->items) return false;
  for (size_t n = 0; n < count; ++n) {
    list->items[n] = AnalysisCopyText(items[n].c_str());
    if (!list->items[n]) return false;
    // The count rises with each stored text, so after a failure FreeTextList releases exactly the
    // texts that were made.
    list->count = static_cast<WORD>(n + 1);
  }
  return true;
}

// Makes a deep copy with the same rules as FillList: the target must own nothing on entry, and a
// partial copy left by a failure can be released with FreeTextList.
bool CopyList(TextList* target, const TextList& source) {
  target->items = static_cast<char**>(AnalysisAllocZeroed((source.count ? source.count : 1) * sizeof(char*)));
  if (!target->items) return false;
  for (WORD n = 0; n < source.count; ++n) {
    target->items[n] = AnalysisCopyText(source.items[n]);
    if (!target->items[n]) return false;
    target->count = static_cast<WORD>(n + 1);
  }
  return true;
}

// "Now" as an engine time (the local wall clock counted with no zone), broken down with its
// weekday and day of the year.
struct tm NowFields() {
  const time_t engineTime = EngineNow();
  struct tm fields {};
  // The engine time already holds local wall-clock time, so it is broken down as UTC; localtime_r
  // would apply the zone a second time.
  gmtime_r(&engineTime, &fields);
  return fields;
}

DWORD ReadLimitSetting(const char* key, DWORD defaultValue) {
  char value[40];
  // Asking with an empty default makes a missing or empty key recognisable, so the numeric default
  // need not be turned into text first.
  GetModuleProfileString("Defaults", key, "", value, sizeof value);
  return value[0] ? static_cast<DWORD>(FieldToInt(value)) : defaultValue;
}

// The first candidate that opens wins, so COMPANY.BIG is preferred to COMPANY.SML, and `kind`
// tells which one it was. The open handle passes to the caller. When neither opens, the three
// outputs are not written, so the caller must set them beforehand.
void OpenOrganisationFileOf(const char* programFolder, HANDLE* fileOut, DWORD* sizeOut, LONG* kindOut) {
  struct Candidate {
    const char* name;
    LONG kind;
  };
  for (const Candidate& c : {Candidate{"COMPANY.BIG", 1}, Candidate{"COMPANY.SML", 0}}) {
    const std::string path = qvp::JoinPath(programFolder, c.name);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    *fileOut = file;
    *sizeOut = GetFileSize(file, nullptr);
    *kindOut = c.kind;
    return;
  }
}

void FreePattern(IntranetPattern* pattern) { FreeIntranetPattern(pattern); }

// Takes ownership of `pattern` in every case: it is stored, or freed when the list is full or
// cannot grow. A full list of 65535 entries drops the pattern and still reports success; only a
// failed allocation gives false.
bool AppendPatternTo(WORD* count, IntranetPattern*** list, IntranetPattern* pattern) {
  if (*count == 0xFFFF) {
    FreePattern(pattern);
    return true;
  }
  auto* grown = static_cast<IntranetPattern**>(AnalysisRealloc(*list, (*count + 1u) * sizeof(IntranetPattern*)));
  // The old array is still valid after a failed realloc, so `*list` keeps pointing at it and only
  // the new pattern is released.
  if (!grown) {
    FreePattern(pattern);
    return false;
  }
  *list = grown;
  grown[(*count)++] = pattern;
  return true;
}

// One line of the intranet list; a line without its six fields is skipped (true).
bool AddIntranetLine(WORD* count, IntranetPattern*** list, std::string_view line, bool keepEmptyPattern) {
  // Five fields are cut off at commas and whatever remains is the sixth, the dotted pattern. From
  // "d,o,c,s,n,10.1" the fields are d, o, c, s and n and the pattern is "10.1"; further commas
  // would stay in the pattern.
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) return true;
    field = line.substr(0, comma);
    line.remove_prefix(comma + 1);
  }
  if (line.empty() && !keepEmptyPattern) return true;
  // Zeroed memory matters here: if a later copy fails, the pointers not yet set are null and
  // FreePattern can run on the half-filled entry.
  auto* pattern = static_cast<IntranetPattern*>(AnalysisAllocZeroed(sizeof(IntranetPattern)));
  if (!pattern) return false;
  char** texts[] = {&pattern->domain, &pattern->organisation, &pattern->city, &pattern->state, &pattern->country};
  bool ok = true;
  for (size_t n = 0; n < 5 && ok; ++n) {
    *texts[n] = AnalysisCopyText(std::string(fields[n]).c_str());
    ok = *texts[n] != nullptr;
  }
  if (ok) ok = SplitDottedName(&pattern->pattern, std::string(line).c_str());
  if (!ok) {
    FreePattern(pattern);
    return false;
  }
  return AppendPatternTo(count, list, pattern);
}

[[nodiscard]] bool ReadIntranetFile(const char* programFolder, WORD* count, IntranetPattern*** list,
                                    bool keepEmptyPattern) {
  std::string text;
  // A file that cannot be read counts as an empty list, not as a failure; false is left for
  // running out of memory.
  if (!qvp::ReadWholeFile(qvp::JoinPath(programFolder, "QVINTRA.TXT"), text)) return true;
  if (text.size() > kMaxListFile) text.resize(kMaxListFile);
  size_t at = 0;
  while (text.size() - at > kIntranetLastWindow) {
    const std::string_view window = std::string_view(text).substr(at, kIntranetWindow);
    size_t end = window.find_first_of("\r\n");
    size_t next;
    // With no line end in the window, the whole window is taken as a line and reading goes on
    // right behind it.
    if (end == std::string_view::npos) {
      end = next = window.size();
    } else {
      // Steps over "\r\n" as one line end. If '\r' is the window's last byte, at index 298, only
      // one byte is skipped; the next window then starts with '\n', which gives an empty line
      // without commas that AddIntranetLine passes over.
      next = end + ((window[end] == '\r' && end + 1 < window.size() && window[end + 1] == '\n') ? 2 : 1);
    }
    if (!AddIntranetLine(count, list, window.substr(0, end), keepEmptyPattern)) return false;
    at += next;
  }
  return true;
}

}  // namespace

void FreeTextList(TextList* list) {
  if (list->items) {
    for (WORD i = 0; i < list->count; ++i) free(list->items[i]);
    free(list->items);
  }
  // Leaves an empty list, so a second call does nothing harmful and the list can be filled again.
  list->items = nullptr;
  list->count = 0;
}

// Accepts null and entries whose fields were only partly set, which the failure paths of the
// building functions rely on.
void FreeIntranetPattern(IntranetPattern* pattern) {
  if (!pattern) return;
  free(pattern->domain);
  free(pattern->organisation);
  free(pattern->city);
  free(pattern->state);
  free(pattern->country);
  free(pattern->pattern.parts);
  free(pattern);
}

// Appends each suffix in `value` to two parallel arrays, so "gov;mil" adds two rows with the same
// label. The texts are owned copies, but the labels are borrowed pointers: the string behind
// `label` must outlive the arrays and must not be freed with them.
BOOL AppendDomainTypeSuffixes(const char* label, WORD* count, char*** texts, const char*** labels, const char* value) {
  for (const std::string& item : SplitList(value ? value : "", " ;,")) {
    // The count is a WORD; further suffixes are dropped without an error.
    if (*count == 0xFFFF) break;
    const size_t grown = *count + 1u;
    auto* textArray = static_cast<char**>(AnalysisRealloc(*texts, grown * sizeof(char*)));
    if (!textArray) return 0;
    *texts = textArray;
    // If this second array cannot grow, the first merely has a spare slot, because `*count` has
    // not moved yet.
    auto* labelArray = static_cast<const char**>(AnalysisRealloc(*labels, grown * sizeof(const char*)));
    if (!labelArray) return 0;
    *labels = labelArray;
    char* copy = AnalysisCopyText(item.c_str());
    if (!copy) return 0;
    textArray[*count] = copy;
    labelArray[*count] = label;
    // Raised only once both arrays hold the new row, so a failure never exposes a half-written
    // one.
    ++*count;
  }
  return 1;
}

BOOL ReadDomainTypeSuffixes(const VocabularyWords& vocabulary, WORD* count, char*** texts, const char*** labels) {
  for (const SuffixKey& key : kSuffixKeys) {
    char value[kSettingBuffer];
    GetModuleProfileString("Defaults", key.key, key.defaultValue, value, sizeof value);
    // The stored label points into the vocabulary's own string, so the vocabulary must stay alive
    // and unchanged while the arrays are in use.
    if (!AppendDomainTypeSuffixes(vocabulary.suffixLabels[key.label].c_str(), count, texts, labels, value)) return 0;
  }
  return 1;
}

BOOL CopyDomainTypeSuffixes(const VocabularyWords& sourceWords, const VocabularyWords& targetWords, WORD sourceCount,
                            char* const* sourceTexts, const char* const* sourceLabels, WORD* count, char*** texts,
                            const char*** labels) {
  for (WORD n = 0; n < sourceCount; ++n) {
    // A label names a word of the source's vocabulary; the copy names the same word of its own.
    const char* label = sourceLabels[n];
    for (size_t k = 0; k < sourceWords.suffixLabels.size(); ++k) {
      // The comparison is by address, not by text, so it works only for labels taken from this
      // very `sourceWords`; two labels with equal wording are still told apart. A label found
      // nowhere there is carried over as it is.
      if (label == sourceWords.suffixLabels[k].c_str()) label = targetWords.suffixLabels[k].c_str();
    }
    if (!AppendDomainTypeSuffixes(label, count, texts, labels, sourceTexts[n])) return 0;
  }
  return 1;
}

// Appends deep copies to the list, so source and copy can be freed independently. On failure the
// entries already appended stay in the list for the caller to release.
BOOL CopyIntranetList(WORD* count, IntranetPattern*** list, const IntranetPattern* const* source, WORD sourceCount) {
  for (WORD n = 0; n < sourceCount; ++n) {
    const IntranetPattern* from = source[n];
    auto* pattern = static_cast<IntranetPattern*>(AnalysisAllocZeroed(sizeof(IntranetPattern)));
    if (!pattern) return 0;
    pattern->domain = AnalysisCopyText(from->domain);
    pattern->organisation = AnalysisCopyText(from->organisation);
    pattern->city = AnalysisCopyText(from->city);
    pattern->state = AnalysisCopyText(from->state);
    pattern->country = AnalysisCopyText(from->country);
    const bool ok = pattern->domain && pattern->organisation && pattern->city && pattern->state && pattern->country &&
                    CopySplitName(&pattern->pattern, from->pattern);
    // One missing copy spoils the entry; it has not joined the list yet and is freed here.
    if (!ok) {
      FreePattern(pattern);
      return 0;
    }
    if (!AppendPatternTo(count, list, pattern)) return 0;
  }
  return 1;
}

BOOL ReadIntranetListInto(const char* programFolder, WORD* count, IntranetPattern*** list, bool keepEmptyPattern) {
  return ReadIntranetFile(programFolder, count, list, keepEmptyPattern) ? 1 : 0;
}

void OpenOrganisationFileInto(const char* programFolder, HANDLE* file, DWORD* size, LONG* kind) {
  OpenOrganisationFileOf(programFolder, file, size, kind);
}

bool FillTextList(TextList* list, const std::vector<std::string>& items) { return FillList(list, items); }

bool CopyTextList(TextList* target, const TextList& source) { return CopyList(target, source); }

DWORD ReadLimit(const char* key, DWORD defaultValue) { return ReadLimitSetting(key, defaultValue); }

struct tm LocalNow() { return NowFields(); }

BOOL ReadTypeLists(TextList* documentTypes, TextList* downloadTypes, TextList* usDomains, TextList* fetchTitleTypes) {
  TextList* lists[] = {documentTypes, downloadTypes, usDomains, fetchTitleTypes};
  // Checks only that the lengths agree; the order has to be kept by hand.
  static_assert(std::size(lists) == std::size(kTypeLists));
  const std::string settings = hitcore::ModuleProfilePath();
  for (size_t n = 0; n < std::size(kTypeLists); ++n) {
    const TypeListKey& key = kTypeLists[n];
    // Stops at the first failure with the earlier lists already filled, and the caller still has
    // to free those.
    if (!FillList(lists[n], ReadDefaultsList(settings, key.key, key.defaultValue, key.emptyMeansDefault))) return 0;
  }
  return 1;
}
