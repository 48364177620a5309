// Setting up the analysis context of a report from the profile, the settings files and the
// list files, and copying that set-up into a second context.
#include "hitcore/analysis_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine_settings.h"
#include "engine_state.h"
#include "hitcore/adviews.h"
#include "hitcore/filter.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/profile.h"
#include "hitcore/settings.h"
#include "qvshell/helpers.h"
#include "qvwin.h"
#include "report_dates.h"
#include "table_support.h"
#include "time_helpers.h"
#include "url_rules.h"

namespace {

constexpr DWORD kSettingBuffer = 300;
constexpr size_t kIntranetWindow = 299;
constexpr size_t kIntranetLastWindow = 10;  // a rest this short holds no entry
constexpr size_t kMaxListFile = 4u << 20;   // QVINTRA.TXT read at most this far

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
  TextList AnalysisContext::*list;
  const char* key;
  const char* defaultValue;
  // The module's settings file once shipped "DocumentTypes=" empty, which would count no page
  // at all; an emptied page-type list means the default one. The other lists may be emptied on
  // purpose (no downloads tracked, no titles fetched).
  bool emptyMeansDefault;
};
constexpr TypeListKey kTypeLists[] = {
    {&AnalysisContext::DocumentTypes, "DocumentTypes", kDefaultDocumentTypes, true},
    {&AnalysisContext::DownloadTypes, "DownloadTypes", "exe com zip pdf arc bin sit tar gz z arj", false},
    {&AnalysisContext::USDomains, "USDomains", "com edu net org gov mil int arpa", false},
    {&AnalysisContext::FetchTitleTypes, "FetchTitleTypes", "htm html asp cfm shtml", false},
};

void CopyText(char* out, size_t size, std::string_view text) {
  size_t length = 0;
  out[0] = 0;
  AppendBounded(out, size, &length, text);
}

template <size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  CopyText(out, N, text);
}

bool FillList(TextList* list, const std::vector<std::string>& items) {
  const size_t count = std::min<size_t>(items.size(), 0xFFFF);
  list->items = static_cast<char**>(AnalysisAllocZeroed((count ? count : 1) * sizeof(char*)));
  if (!list->items) return false;
  for (size_t n = 0; n < count; ++n) {
    list->items[n] = AnalysisCopyText(items[n].c_str());
    if (!list->items[n]) return false;
    list->count = static_cast<WORD>(n + 1);
  }
  return true;
}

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

// "Now" as an engine time: the local wall clock counted with no zone.
struct tm NowFields() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  struct tm fields {};
  fields.tm_year = now.wYear - 1900;
  fields.tm_mon = now.wMonth - 1;
  fields.tm_mday = now.wDay;
  fields.tm_hour = now.wHour;
  fields.tm_min = now.wMinute;
  fields.tm_sec = now.wSecond;
  const time_t engineTime = timegm(&fields);  // also fills the weekday and day of the year
  gmtime_r(&engineTime, &fields);
  return fields;
}

DWORD ReadLimitSetting(const char* key, DWORD defaultValue) {
  char value[40];
  GetModuleProfileString("Defaults", key, "", value, sizeof value);
  return value[0] ? static_cast<DWORD>(FieldToInt(value)) : defaultValue;
}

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

void OpenOrganisationFile(AnalysisContext* context, const char* programFolder) {
  OpenOrganisationFileOf(programFolder, &context->organisationFile, &context->organisationFileSize,
                         &context->organisationFileKind);
}

// Upper-cased words of `text`, each with its zero, one after the other in `out` (whole words
// while they fit the 49 bytes of a list); returns how many.
WORD PackTokens(const char* text, char (&out)[50]) {
  size_t used = 0;
  WORD count = 0;
  for (const std::string& word : SplitList(text, " ")) {
    if (used + word.size() + 1 > sizeof out - 1) break;
    for (char c : word) out[used++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    out[used++] = 0;
    ++count;
  }
  return count;
}

bool AppendAd(AnalysisContext* context, AdEntry* ad) {
  if (context->adCount == 0xFFFF) {
    free(ad);
    return true;
  }
  auto* grown = static_cast<AdEntry**>(AnalysisRealloc(context->adEntries, (context->adCount + 1u) * sizeof(AdEntry*)));
  if (!grown) {
    free(ad);
    return false;
  }
  context->adEntries = grown;
  grown[context->adCount++] = ad;
  return true;
}

[[nodiscard]] bool ReadAds(AnalysisContext* context) {
  CVX_InitApplicationPath(hitcore::EngineInstance());
  FILE* file = CVX_OpenAdViewsDataFile();
  if (!file) return true;
  for (;;) {
    char name[kAdNameBuffer] = {};
    char view[kAdTextBuffer] = {};
    char click[kAdTextBuffer] = {};
    const int result = CVX_GetAdViewsEntry(file, name, view, click);
    if (result < 0) return true;  // a bad line: the reader closed the file; the ads before it stay
    if (result == 0) break;
    if (!name[0] && !view[0] && !click[0]) continue;  // not an ad
    auto* ad = static_cast<AdEntry*>(AnalysisAllocZeroed(sizeof(AdEntry)));
    if (!ad) {
      CVX_CloseAdViewsDataFile(file);
      return false;
    }
    CopyText(ad->name, name);
    ad->viewTokenCount = PackTokens(view, ad->viewTokens);
    ad->clickTokenCount = PackTokens(click, ad->clickTokens);
    if (!AppendAd(context, ad)) {
      CVX_CloseAdViewsDataFile(file);
      return false;
    }
  }
  CVX_CloseAdViewsDataFile(file);
  return true;
}

void FreePattern(IntranetPattern* pattern) { FreeIntranetPattern(pattern); }

bool AppendPatternTo(WORD* count, IntranetPattern*** list, IntranetPattern* pattern) {
  if (*count == 0xFFFF) {
    FreePattern(pattern);
    return true;
  }
  auto* grown = static_cast<IntranetPattern**>(AnalysisRealloc(*list, (*count + 1u) * sizeof(IntranetPattern*)));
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
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) return true;
    field = line.substr(0, comma);
    line.remove_prefix(comma + 1);
  }
  if (line.empty() && !keepEmptyPattern) return true;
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
  if (!qvp::ReadWholeFile(qvp::JoinPath(programFolder, "QVINTRA.TXT"), text)) return true;
  if (text.size() > kMaxListFile) text.resize(kMaxListFile);
  size_t at = 0;
  while (text.size() - at > kIntranetLastWindow) {
    const std::string_view window = std::string_view(text).substr(at, kIntranetWindow);
    size_t end = window.find_first_of("\r\n");
    size_t next;
    if (end == std::string_view::npos) {
      end = next = window.size();
    } else {
      next = end + ((window[end] == '\r' && end + 1 < window.size() && window[end + 1] == '\n') ? 2 : 1);
    }
    if (!AddIntranetLine(count, list, window.substr(0, end), keepEmptyPattern)) return false;
    at += next;
  }
  return true;
}

[[nodiscard]] bool ReadIntranetList(AnalysisContext* context, const char* programFolder) {
  return ReadIntranetFile(programFolder, &context->intranetCount, &context->intranetPatterns, false);
}

void ReadProfileTexts(AnalysisContext* context, const AnalysisSetupInputs& inputs) {
  if (!inputs.profileFileName || !inputs.profileFileName[0]) return;
  auto* profile = static_cast<CorvexEntry*>(calloc(1, sizeof(CorvexEntry)));
  if (!profile) return;
  const std::string path = qvp::JoinPath(inputs.setFolder ? inputs.setFolder : "", inputs.profileFileName);
  if (ReadCorvexFile(path.c_str(), profile) == 4) {
    CopyText(context->profileDescription, profile->Description);
    context->headerText1[0] = 0;
    context->headerText2[0] = 0;
    CopyText(context->homePage, profile->HomePageName);
    ComputeSiteRoot(profile->HomePageName, context->siteRoot, sizeof context->siteRoot);
    CopyText(context->homePageUserName, profile->HomePageUsername);
    CopyText(context->homePagePassword, profile->HomePagePassword);
    // A home page too long to normalise stays as the profile gives it.
    (void)NormalizeLogPath(context->homePage, inputs.setFolder ? inputs.setFolder : "", sizeof context->homePage);
    ComputeHomePageFile(profile->HomePageName, context->homePageFile, sizeof context->homePageFile);
    FreeFiltersForProfile(profile);
    FreeTabulon(profile->TabulonIP);
    FreeTabulon(profile->TabulonAuthUser);
  }
  free(profile);
}

void ReadLimits(AnalysisContext* context) {
  context->MaxTopCount = ReadLimit("MaxTopCount", 500);
  context->MaxCachedCount = ReadLimit("MaxCachedCount", 4000);
  context->CachedTime = ReadLimit("CachedTime", 1800);
}

// A locked new context with the hooks every analysis needs.
AnalysisContext* NewContext(HGLOBAL* handle) {
  *handle = AllocAnalysisContext();
  if (!*handle) return nullptr;
  auto* context = static_cast<AnalysisContext*>(GlobalLock(*handle));
  if (!context) {
    GlobalFree(*handle);
    *handle = nullptr;
    return nullptr;
  }
  context->closeVisit = FinishVisitorSession;
  return context;
}

BOOL Fail(HGLOBAL handle, HGLOBAL* outHandle, AnalysisContext** outLocked) {
  GlobalUnlock(handle);
  DestroyAnalysisContext(handle);
  *outHandle = nullptr;
  *outLocked = nullptr;
  return 0;
}

const char* Text(const char* text) { return text ? text : ""; }

size_t SchemeLength(std::string_view text) {
  if (StartsWithNoCase(text, "http://")) return 7;
  if (StartsWithNoCase(text, "https://")) return 8;
  if (StartsWithNoCase(text, "ftp://")) return 6;
  if (StartsWithNoCase(text, "file:///")) return 8;
  return 0;
}

}  // namespace

void ComputeSiteRoot(const char* homePage, char* out, size_t size) {
  const std::string_view text(Text(homePage));
  const size_t scheme = SchemeLength(text);
  const size_t cut = text.find_last_of("\\/:");
  std::string_view root = text.substr(0, scheme);
  if (cut != std::string_view::npos && cut >= scheme) root = text.substr(0, text[cut] == ':' ? cut + 1 : cut);
  CopyText(out, size, root);
}

void ComputeHomePageFile(const char* homePage, char* out, size_t size) {
  // Only what follows the scheme is a path: a home page of a host alone has no file.
  const std::string_view text(Text(homePage));
  const size_t scheme = SchemeLength(text);
  const size_t cut = text.find_last_of("\\/:");
  CopyText(out, size, cut == std::string_view::npos || cut < scheme ? std::string_view() : text.substr(cut + 1));
}

BOOL AddDomainTypeSuffixes(const char* label, AnalysisContext* context, const char* value) {
  return AppendDomainTypeSuffixes(label, &context->suffixCount, &context->suffixTexts, &context->suffixLabels, value);
}

BOOL AppendDomainTypeSuffixes(const char* label, WORD* count, char*** texts, const char*** labels, const char* value) {
  for (const std::string& item : SplitList(Text(value), " ;,")) {
    if (*count == 0xFFFF) break;
    const size_t grown = *count + 1u;
    auto* textArray = static_cast<char**>(AnalysisRealloc(*texts, grown * sizeof(char*)));
    if (!textArray) return 0;
    *texts = textArray;
    auto* labelArray = static_cast<const char**>(AnalysisRealloc(*labels, grown * sizeof(const char*)));
    if (!labelArray) return 0;
    *labels = labelArray;
    char* copy = AnalysisCopyText(item.c_str());
    if (!copy) return 0;
    textArray[*count] = copy;
    labelArray[*count] = label;
    ++*count;
  }
  return 1;
}

BOOL ReadDomainTypeSuffixes(const ReportVocabulary& vocabulary, WORD* count, char*** texts, const char*** labels) {
  for (const SuffixKey& key : kSuffixKeys) {
    char value[kSettingBuffer];
    GetModuleProfileString("Defaults", key.key, key.defaultValue, value, sizeof value);
    if (!AppendDomainTypeSuffixes(vocabulary.suffixLabels[key.label].c_str(), count, texts, labels, value)) return 0;
  }
  return 1;
}

BOOL CopyDomainTypeSuffixes(const ReportVocabulary& sourceWords, const ReportVocabulary& targetWords, WORD sourceCount,
                            char* const* sourceTexts, const char* const* sourceLabels, WORD* count, char*** texts,
                            const char*** labels) {
  for (WORD n = 0; n < sourceCount; ++n) {
    // A label names a word of the source's vocabulary; the copy names the same word of its own.
    const char* label = sourceLabels[n];
    for (size_t k = 0; k < sourceWords.suffixLabels.size(); ++k) {
      if (label == sourceWords.suffixLabels[k].c_str()) label = targetWords.suffixLabels[k].c_str();
    }
    if (!AppendDomainTypeSuffixes(label, count, texts, labels, sourceTexts[n])) return 0;
  }
  return 1;
}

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
  const std::string settings = hitcore::ModuleProfilePath();
  for (size_t n = 0; n < std::size(kTypeLists); ++n) {
    const TypeListKey& key = kTypeLists[n];
    if (!FillList(lists[n], ReadDefaultsList(settings, key.key, key.defaultValue, key.emptyMeansDefault))) return 0;
  }
  return 1;
}

void SetGeneratedOnText(AnalysisContext* context) {
  const struct tm now = LocalNow();
  const DateTextNames names = ReportDateNames(context->vocabulary);
  const char* format = context->vocabulary ? context->vocabulary->intl[kGeneratedOnFormat].c_str() : "%A %B %d, %Y - %T";
  FormatDateTime(context->generatedOnText, sizeof context->generatedOnText, format, &now, &names);
}

void SetReportRangeText(AnalysisContext* context) {
  const DateTextNames names = ReportDateNames(context->vocabulary);
  char from[48];
  char to[48];
  FormatDateTime(from, sizeof from, "%D %T", GmTimeOf(&context->reportStart), &names);
  FormatDateTime(to, sizeof to, "%D %T", GmTimeOf(&context->reportEnd), &names);
  snprintf(context->reportRangeText, sizeof context->reportRangeText, "%s - %s", from, to);
}

BOOL SetupAnalysis(const AnalysisSetupInputs& inputs, BOOL withTables, HGLOBAL* handle, AnalysisContext** locked) {
  *handle = nullptr;
  *locked = nullptr;
  HGLOBAL block = nullptr;
  AnalysisContext* context = NewContext(&block);
  if (!context) return 0;
  {
    const struct tm now = LocalNow();
    struct tm fields = now;
    context->creationTime = static_cast<DWORD>(timegm(&fields));
  }
  context->analysisLogKind = 1;

  context->vocabulary = LoadReportVocabulary(Text(inputs.moduleFolder), Text(inputs.languageName)).release();
  if (!context->vocabulary) return Fail(block, handle, locked);

  const std::string settings = hitcore::ModuleProfilePath();
  for (const TypeListKey& key : kTypeLists) {
    if (!FillTextList(&(context->*key.list), ReadDefaultsList(settings, key.key, key.defaultValue, key.emptyMeansDefault))) {
      return Fail(block, handle, locked);
    }
  }
  memset(context->extensionVerdicts, 0, sizeof context->extensionVerdicts);
  if (!ReadDomainTypeSuffixes(*context->vocabulary, &context->suffixCount, &context->suffixTexts,
                              &context->suffixLabels)) {
    return Fail(block, handle, locked);
  }
  GetBaseProfileString("Language", "Country", "US", context->country, sizeof context->country);

  const IntervalChoice choice = ChooseIntervalScale(*context->vocabulary, inputs.rangeStart, inputs.rangeEnd, inputs.layout);
  SetIntervalLayout(context, choice.scale, choice.count, choice.seconds, inputs.rangeStart, inputs.rangeEnd);
  context->intervalLayout = inputs.layout;
  context->templateTable.quietestDayByHits.value = kNoValueYet;
  context->templateTable.quietestDayByUsers.value = kNoValueYet;

  ReadProfileTexts(context, inputs);

  SetGeneratedOnText(context);
  SetReportRangeText(context);
  CopyText(context->sessionTemplatePath, Text(inputs.sessionTemplatePath));
  if (inputs.prepareWorkingFiles) inputs.prepareWorkingFiles(context, inputs.user);
  ScanTemplateForTables(context, context->workingTemplatePath);

  ReadLimits(context);
  OpenOrganisationFile(context, Text(inputs.programFolder));
  if (!ReadAds(context) || !ReadIntranetList(context, Text(inputs.programFolder))) return Fail(block, handle, locked);
  if (withTables && !AllocEmptyPeriodTables(context)) return Fail(block, handle, locked);
  *handle = block;
  *locked = context;
  return 1;
}

BOOL CopyAnalysisSetup(const AnalysisSetupInputs& inputs, const AnalysisContext* source, BOOL withTables,
                       HGLOBAL* handle, AnalysisContext** locked) {
  *handle = nullptr;
  *locked = nullptr;
  if (!source || !source->vocabulary) return 0;
  HGLOBAL block = nullptr;
  AnalysisContext* context = NewContext(&block);
  if (!context) return 0;
  context->vocabulary = CopyReportVocabulary(*source->vocabulary).release();
  if (!context->vocabulary) return Fail(block, handle, locked);

  for (const TypeListKey& key : kTypeLists) {
    if (!CopyTextList(&(context->*key.list), source->*key.list)) return Fail(block, handle, locked);
  }
  memset(context->extensionVerdicts, 0, sizeof context->extensionVerdicts);
  if (!CopyDomainTypeSuffixes(*source->vocabulary, *context->vocabulary, source->suffixCount, source->suffixTexts,
                              source->suffixLabels, &context->suffixCount, &context->suffixTexts,
                              &context->suffixLabels)) {
    return Fail(block, handle, locked);
  }
  CopyText(context->country, source->country);
  CopyIntervalLayout(*context, *source);
  context->templateTable.quietestDayByHits.value = kNoValueYet;
  context->templateTable.quietestDayByUsers.value = kNoValueYet;
  CopyText(context->profileDescription, source->profileDescription);
  CopyText(context->homePage, source->homePage);
  CopyText(context->siteRoot, source->siteRoot);
  CopyText(context->homePageUserName, source->homePageUserName);
  CopyText(context->homePagePassword, source->homePagePassword);
  CopyText(context->homePageFile, source->homePageFile);
  CopyText(context->sessionTemplatePath, Text(inputs.sessionTemplatePath));
  CopyText(context->imagePagePath, source->imagePagePath);
  // The working template stays the source's: freeing the copy must not delete it. Its tables
  // are the ones the source's scan of it found (scanning again costs as much as the source's
  // whole set-up), with nothing counted yet.
  memcpy(context->reportTables, source->reportTables, sizeof context->reportTables);
  for (ReportTableEntry& entry : context->reportTables) entry.empty = 1;
  context->reportTablesReady = source->reportTablesReady;
  context->visitorTableRows = source->visitorTableRows;
  context->MaxTopCount = source->MaxTopCount;
  context->MaxCachedCount = source->MaxCachedCount;
  context->CachedTime = source->CachedTime;
  OpenOrganisationFile(context, Text(inputs.programFolder));

  for (WORD n = 0; n < source->adCount; ++n) {
    auto* ad = static_cast<AdEntry*>(AnalysisAllocZeroed(sizeof(AdEntry)));
    if (!ad) return Fail(block, handle, locked);
    *ad = *source->adEntries[n];
    if (!AppendAd(context, ad)) return Fail(block, handle, locked);
  }
  if (!CopyIntranetList(&context->intranetCount, &context->intranetPatterns, source->intranetPatterns,
                        source->intranetCount)) {
    return Fail(block, handle, locked);
  }
  if (withTables && !AllocEmptyPeriodTables(context)) return Fail(block, handle, locked);
  *handle = block;
  *locked = context;
  return 1;
}

BOOL FreeAnalysisContext(HGLOBAL* handle, AnalysisContext** locked) {
  if (handle && *handle) {
    AnalysisContext* context = (locked && *locked) ? *locked : static_cast<AnalysisContext*>(GlobalLock(*handle));
    if (context) {
      ReleaseContextVocabulary(context);
      GlobalUnlock(*handle);
    }
    DestroyAnalysisContext(*handle);
    *handle = nullptr;
  }
  if (locked) *locked = nullptr;
  return 1;
}
