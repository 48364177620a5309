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
#include "shared_variables.h"
#include "table_support.h"
#include "time_helpers.h"
#include "url_rules.h"

namespace {

// The context's type lists, in the order ReadTypeLists fills them.
constexpr TextList AnalysisContext::*kTypeListMembers[] = {&AnalysisContext::DocumentTypes, &AnalysisContext::DownloadTypes,
                                                           &AnalysisContext::USDomains, &AnalysisContext::FetchTitleTypes};

// The zero goes into `out` before `size` is looked at, so `out` must hold at least one byte. With
// `length` at 0 the append starts at the front and replaces whatever stood there.
void CopyText(char* out, size_t size, std::string_view text) {
  size_t length = 0;
  out[0] = 0;
  AppendBounded(out, size, &length, text);
}

// For array members, with the size taken from the array's type; a plain pointer needs the form
// above with its size given.
template <size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  CopyText(out, N, text);
}

void OpenOrganisationFile(AnalysisContext* context, const char* programFolder) {
  OpenOrganisationFileInto(programFolder, &context->organisationFile, &context->organisationFileSize,
                         &context->organisationFileKind);
}

// Upper-cased words of `text`, each with its zero, one after the other in `out` (whole words
// while they fit the 49 bytes of a list); returns how many.
WORD PackTokens(const char* text, char (&out)[50]) {
  // Example: "ad banner" becomes "AD", zero, "BANNER", zero; `used` ends at 10 and the result is
  // 2. Nothing marks the end of the list in `out`, so a reader needs the returned count to know
  // where the words stop.
  size_t used = 0;
  WORD count = 0;
  for (const std::string& word : SplitList(text, " ")) {
    // `out` is a reference to the array, so sizeof is 50 and not a pointer's size. A word of 48
    // letters with its zero fills the 49 bytes exactly; one of 49 letters does not fit. The loop
    // ends at the first word that fails, so a shorter one after it is not taken either.
    if (used + word.size() + 1 > sizeof out - 1) break;
    // Only a to z change, whatever the locale: 'a' (97) becomes 'A' (65), and bytes outside that
    // range pass through as they are.
    for (char c : word) out[used++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    out[used++] = 0;
    ++count;
  }
  return count;
}

// Takes over `ad` whatever the outcome: it ends up in the list or is freed, so a caller must not
// touch it after the call. False means only that memory ran out.
bool AppendAd(AnalysisContext* context, AdEntry* ad) {
  // At 65535 entries further ads are dropped and the set-up goes on. The limit keeps the count
  // within 16 bits, so the WORD index that walks this list in CopyAnalysisSetup can still reach it
  // and stop.
  if (context->adCount == 0xFFFF) {
    free(ad);
    return true;
  }
  // The result goes into its own variable first: when the call fails, the old array is still
  // allocated and context->adEntries must keep pointing to it.
  auto* grown = static_cast<AdEntry**>(AnalysisRealloc(context->adEntries, (context->adCount + 1u) * sizeof(AdEntry*)));
  if (!grown) {
    free(ad);
    return false;
  }
  context->adEntries = grown;
  grown[context->adCount++] = ad;
  return true;
}

// False only when memory runs out. Without a data file the context simply has no ads, and the
// analysis goes on.
[[nodiscard]] bool ReadAds(AnalysisContext* context) {
  CVX_InitApplicationPath(hitcore::EngineInstance());
  FILE* file = CVX_OpenAdViewsDataFile();
  if (!file) return true;
  for (;;) {
    // Declared inside the loop so that each entry starts from zeroed buffers; otherwise text left
    // from the entry before could make an empty one pass the test below.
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
    // AppendAd has already freed the entry when it fails, so only the file is left to close here.
    if (!AppendAd(context, ad)) {
      CVX_CloseAdViewsDataFile(file);
      return false;
    }
  }
  CVX_CloseAdViewsDataFile(file);
  return true;
}

[[nodiscard]] bool ReadIntranetList(AnalysisContext* context, const char* programFolder) {
  return ReadIntranetListInto(programFolder, &context->intranetCount, &context->intranetPatterns, false);
}

// Returns nothing because a report can do without a profile: with no file name, no memory for the
// entry or a read that does not give 4, the context's texts stay as they were and the set-up
// continues.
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
    // Worked out from the profile's own page name, as is homePageFile below, and not from
    // context->homePage, which NormalizeLogPath may rewrite in between.
    ComputeSiteRoot(profile->HomePageName, context->siteRoot, sizeof context->siteRoot);
    CopyText(context->homePageUserName, profile->HomePageUsername);
    CopyText(context->homePagePassword, profile->HomePagePassword);
    // A home page too long to normalise stays as the profile gives it.
    (void)NormalizeLogPath(context->homePage, inputs.setFolder ? inputs.setFolder : "", sizeof context->homePage);
    ComputeHomePageFile(profile->HomePageName, context->homePageFile, sizeof context->homePageFile);
    // What the entry points to is released first: the free below gives back the entry's own block
    // only.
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
  // Set here so that a context read from files and one copied from another both get it.
  context->closeVisit = FinishVisitorSession;
  return context;
}

// The common way out of a half-built context. It gives up the lock NewContext took, destroys the
// block, clears both results and returns 0, so that a caller can return its value directly.
BOOL Fail(HGLOBAL handle, HGLOBAL* outHandle, AnalysisContext** outLocked) {
  GlobalUnlock(handle);
  DestroyAnalysisContext(handle);
  *outHandle = nullptr;
  *outLocked = nullptr;
  return 0;
}

// Lets optional inputs be null: building a string_view from a null pointer is undefined.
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

// Adds to the same three members that ReadDomainTypeSuffixes fills during the set-up.
BOOL AddDomainTypeSuffixes(const char* label, AnalysisContext* context, const char* value) {
  return AppendDomainTypeSuffixes(label, &context->suffixCount, &context->suffixTexts, &context->suffixLabels, value);
}

void SetGeneratedOnText(AnalysisContext* context) { hitcore::SetGeneratedOnText(*context, context->vocabulary); }

void SetReportRangeText(AnalysisContext* context) { hitcore::SetReportRangeText(*context, context->vocabulary); }

// Builds a context from the profile, settings and list files. Both results stay null until the
// last step has succeeded; then the caller holds the block with one lock on it, which
// FreeAnalysisContext gives back.
BOOL SetupAnalysis(const AnalysisSetupInputs& inputs, BOOL withTables, HGLOBAL* handle, AnalysisContext** locked) {
  *handle = nullptr;
  *locked = nullptr;
  HGLOBAL block = nullptr;
  AnalysisContext* context = NewContext(&block);
  if (!context) return 0;
  {
    const struct tm now = LocalNow();
    // timegm may write to its argument, hence the copy of the const value. It takes the fields as
    // UTC, so creationTime carries the clock reading itself with no zone shift: 14:00 is stored as
    // 14:00 UTC.
    struct tm fields = now;
    context->creationTime = static_cast<DWORD>(timegm(&fields));
  }
  context->analysisLogKind = 1;

  // The context owns the vocabulary through a plain pointer from here on. It has to come first:
  // the suffixes, the interval choice and the report texts below all use it.
  context->vocabulary = LoadReportVocabulary(Text(inputs.moduleFolder), Text(inputs.languageName)).release();
  if (!context->vocabulary) return Fail(block, handle, locked);

  if (!ReadTypeLists(&context->DocumentTypes, &context->DownloadTypes, &context->USDomains, &context->FetchTitleTypes)) {
    return Fail(block, handle, locked);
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
  // Optional, and called before the scan because nothing else here fills workingTemplatePath,
  // which the scan reads. The session's template path is already in the context by then.
  if (inputs.prepareWorkingFiles) inputs.prepareWorkingFiles(context, inputs.user);
  ScanTemplateForTables(context, context->workingTemplatePath);

  ReadLimits(context);
  OpenOrganisationFile(context, Text(inputs.programFolder));
  if (!ReadAds(context) || !ReadIntranetList(context, Text(inputs.programFolder))) return Fail(block, handle, locked);
  // Last, so that an earlier failure has not paid for the tables.
  if (withTables && !AllocEmptyPeriodTables(context)) return Fail(block, handle, locked);
  *handle = block;
  *locked = context;
  return 1;
}

// Gives a second context the set-up of `source` without reading the profile or the lists again.
// From `inputs` it uses only the session template path and the program folder; the rest comes from
// `source`, which is not changed.
BOOL CopyAnalysisSetup(const AnalysisSetupInputs& inputs, const AnalysisContext* source, BOOL withTables,
                       HGLOBAL* handle, AnalysisContext** locked) {
  *handle = nullptr;
  *locked = nullptr;
  // The source's vocabulary is dereferenced below, so a source without one is refused before
  // anything is allocated.
  if (!source || !source->vocabulary) return 0;
  HGLOBAL block = nullptr;
  AnalysisContext* context = NewContext(&block);
  if (!context) return 0;
  context->vocabulary = CopyReportVocabulary(*source->vocabulary).release();
  if (!context->vocabulary) return Fail(block, handle, locked);

  for (TextList AnalysisContext::*list : kTypeListMembers) {
    if (!CopyTextList(&(context->*list), source->*list)) return Fail(block, handle, locked);
  }
  memset(context->extensionVerdicts, 0, sizeof context->extensionVerdicts);
  if (!CopyDomainTypeSuffixes(*source->vocabulary, *context->vocabulary, source->suffixCount, source->suffixTexts,
                              source->suffixLabels, &context->suffixCount, &context->suffixTexts,
                              &context->suffixLabels)) {
    return Fail(block, handle, locked);
  }
  CopyText(context->country, source->country);
  CopyIntervalLayout(*context, *source);
  // Reset instead of copied, so that no day the source has already counted comes over.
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
  // Opened anew for this context; the source's organisation file is not shared.
  OpenOrganisationFile(context, Text(inputs.programFolder));

  // Each ad gets a block of its own, since each context frees its own entries. The name and the
  // packed words lie inside AdEntry, so the plain assignment copies them whole, and appending in
  // turn keeps the source's order.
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

// Accepts null for either argument and for what they point to, and returns 1 in every case. Both
// are cleared afterwards, so a second call with the same variables does nothing.
BOOL FreeAnalysisContext(HGLOBAL* handle, AnalysisContext** locked) {
  if (handle && *handle) {
    // Without a pointer from the caller the block is locked here, so the unlock below has a lock
    // to match either way.
    AnalysisContext* context = (locked && *locked) ? *locked : static_cast<AnalysisContext*>(GlobalLock(*handle));
    if (context) {
      // Must come before the unlock, because the vocabulary is reached through the locked context.
      ReleaseContextVocabulary(context);
      GlobalUnlock(*handle);
    }
    DestroyAnalysisContext(*handle);
    *handle = nullptr;
  }
  if (locked) *locked = nullptr;
  return 1;
}
