// Setting up a proxy analysis context from the settings files, the proxy profile, the
// organisation file and the intranet list, and copying that set-up into a second context.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "hitcore/settings.h"
#include "proxy_filters.h"
#include "proxy_profile_file.h"
#include "qvwin.h"
#include "relay_analysis.h"
#include "relay_variables.h"
#include "shared_variables.h"  // SetGeneratedOnText, SetReportRangeText

namespace relay {

namespace {

// Null text is stored as an empty string, and text longer than the buffer is cut to `size` - 1
// characters and still terminated.
void CopyText(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

// Records the chosen interval scale together with the range it was chosen for. A count of 0
// becomes 1 and one above kMaxIntervals is cut to it, before the cast to WORD could wrap it.
void SetLayout(AnalysisContext* context, const IntervalChoice& choice, DWORD start, DWORD end, IntervalLayout layout) {
  context->intervalScale = choice.scale;
  context->intervalCount = static_cast<WORD>(std::clamp<DWORD>(choice.count, 1, kMaxIntervals));
  context->intervalSeconds = choice.seconds;
  context->reportStart = start;
  context->reportEnd = end;
  // Day-long intervals begin at a midnight, so the start is rounded down to a multiple of 86400: a
  // start of 100000 gives an origin of 86400. Other lengths count from the range start itself.
  context->intervalOrigin = choice.seconds == 86400 ? start - start % 86400 : start;
  context->intervalLayout = layout;
}

// The two minimums start at the largest DWORD; from 0, no day's count could ever be lower.
void StartCounters(AnalysisContext* context) {
  context->templateTable.quietestDayByHits.value = 0xFFFFFFFF;
  context->templateTable.quietestDayByUsers.value = 0xFFFFFFFF;
}

// Takes just the description from the profile file. The header texts are emptied only after a
// successful read; with no path, no memory or a failed read the context stays as it was.
void ReadProfileDescription(AnalysisContext* context, const char* path) {
  if (!path || !*path) return;
  // Zeroed, because FreeFiltersForProfile below also runs on a record whose reading failed.
  auto* profile = static_cast<ProxyProfile*>(calloc(1, sizeof(ProxyProfile)));
  if (!profile) return;
  if (ReadProxyProfile(path, profile) == 1) {
    CopyText(context->profileDescription, sizeof context->profileDescription, profile->Description);
    context->headerText1[0] = 0;
    context->headerText2[0] = 0;
  }
  // The filters go first: free() releases the record alone, not what it points to.
  FreeFiltersForProfile(profile);
  free(profile);
}

// Succeeds at once when no tables are wanted. If the second allocation fails, the first one's
// tables stay in the context for the caller's Fail to deal with.
BOOL WithTables(AnalysisContext* context, BOOL withTables) {
  if (!withTables) return 1;
  return AllocSummaryTables(&context->templateTable) && AllocSessionSummary(&context->templateTable);
}

// Returns 0 so that a failing set-up step can end with `return Fail(...)`, leaving the caller a
// null pointer instead of a half-built context.
BOOL Fail(AnalysisContext* context, AnalysisContext** out) {
  DestroyAnalysisContext(context);
  *out = nullptr;
  return 0;
}

void MarkProxyTable(void* user, std::string_view marker) {
  MarkEntryOfMarker(static_cast<AnalysisContext*>(user)->reportTables, kProxyTableCount, marker);
}

}  // namespace

// The pointer is cleared so the context never keeps a freed vocabulary; ReloadVocabulary puts a
// new one in its place afterwards.
void ReleaseReportVocabulary(AnalysisContext* context) {
  if (!context) return;
  FreeReportVocabulary(context->vocabulary);
  context->vocabulary = nullptr;
}

// Decides which tables are counted: the three statistics tables in any case, others by the markers
// in the template. They are set after the clearing, which would otherwise undo them, and are all
// that is marked when the path is null or empty.
void ScanTemplateForTables(AnalysisContext* context, const char* templatePath) {
  ClearReportTableEntries(context->reportTables, kProxyTableCount);
  for (int n : {GeneralStats, TechnicalStats, ActivityStats}) context->reportTables[n].needed = 1;
  if (templatePath && *templatePath) ScanTemplateMarkers(templatePath, MarkProxyTable, context);
}

// Builds a context from the settings and files. On 1 the caller owns `*out` and ends it with
// FreeAnalysisContext; on 0 `*out` is null. The vocabulary is loaded first because the suffixes,
// the interval choice and the texts below are made with it.
BOOL SetupAnalysis(const SetupInputs& inputs, BOOL withTables, AnalysisContext** out) {
  *out = nullptr;
  AnalysisContext* context = AllocAnalysisContext();
  if (!context) return 0;
  {
    struct tm now = LocalNow();
    // timegm applies no zone shift: if LocalNow gives 14:00, the stored value reads as 14:00 UTC
    // whatever the machine's zone.
    context->creationTime = static_cast<DWORD>(timegm(&now));
  }
  context->logFormat = 1;
  context->vocabulary =
      LoadReportVocabulary(inputs.moduleFolder ? inputs.moduleFolder : "", inputs.languageName ? inputs.languageName : "")
          .release();
  if (!context->vocabulary) return Fail(context, out);

  // The first failure stops the chain; lists already read are in the context by then, so Fail gets
  // them with it.
  if (!ReadTypeLists(&context->DocumentTypes, &context->DownloadTypes, &context->USDomains, &context->FetchTitleTypes) ||
      !ReadDomainTypeSuffixes(*context->vocabulary, &context->suffixCount, &context->suffixTexts,
                              &context->suffixLabels)) {
    return Fail(context, out);
  }
  GetBaseProfileString("Language", "Country", "US", context->country, sizeof context->country);

  SetLayout(context, ChooseIntervalScale(*context->vocabulary, inputs.rangeStart, inputs.rangeEnd, inputs.layout),
            inputs.rangeStart, inputs.rangeEnd, inputs.layout);
  StartCounters(context);
  ReadProfileDescription(context, inputs.profilePath);
  // Both texts come after the creation time, the range and the vocabulary have been put in the
  // context.
  hitcore::SetGeneratedOnText(*context, context->vocabulary);
  hitcore::SetReportRangeText(*context, context->vocabulary);
  CopyText(context->sessionTemplatePath, sizeof context->sessionTemplatePath, inputs.reportFilePath);
  // Must run before the scan, which reads workingTemplatePath from the context this hook is given.
  if (inputs.prepareReportFolders) inputs.prepareReportFolders(context, inputs.user);
  ScanTemplateForTables(context, context->workingTemplatePath);
  ResetHeaderCounters();

  context->MaxTopCount = ReadLimit("MaxTopCount", 500);
  context->MaxCachedCount = ReadLimit("MaxCachedCount", 4000);
  context->CachedTime = ReadLimit("CachedTime", 1800);
  OpenOrganisationFileInto(inputs.programFolder, &context->organisationFile, &context->organisationFileSize,
                           &context->organisationFileLarge);
  // The last steps that can fail; `*out` is set only after them, so a caller never sees an
  // unfinished context.
  if (!ReadIntranetListInto(inputs.programFolder, &context->intranetCount, &context->intranet, true) ||
      !WithTables(context, withTables)) {
    return Fail(context, out);
  }
  *out = context;
  return 1;
}

// Makes a second context that counts alongside `source`, without reading the settings or the
// profile again. Of `inputs` only programFolder and reportFilePath are used. Counts are not
// carried over, and AddWorker adds the user-pair settings itself.
BOOL CopyAnalysisSetup(const SetupInputs& inputs, const AnalysisContext* source, BOOL withTables, AnalysisContext** out) {
  *out = nullptr;
  if (!source || !source->vocabulary) return 0;
  AnalysisContext* context = AllocAnalysisContext();
  if (!context) return 0;
  context->creationTime = source->creationTime;
  context->logFormat = 1;
  // A copy of its own, since each context's vocabulary is released separately; a shared one would
  // be freed twice.
  context->vocabulary = CopyReportVocabulary(*source->vocabulary).release();
  if (!context->vocabulary) return Fail(context, out);
  if (!CopyTextList(&context->DocumentTypes, source->DocumentTypes) ||
      !CopyTextList(&context->DownloadTypes, source->DownloadTypes) ||
      !CopyTextList(&context->USDomains, source->USDomains) ||
      !CopyTextList(&context->FetchTitleTypes, source->FetchTitleTypes) ||
      !CopyDomainTypeSuffixes(*source->vocabulary, *context->vocabulary, source->suffixCount,
                              source->suffixTexts, source->suffixLabels, &context->suffixCount, &context->suffixTexts,
                              &context->suffixLabels)) {
    return Fail(context, out);
  }
  CopyText(context->country, sizeof context->country, source->country);
  // The intervals must match the source's exactly, because MoveResults later moves whole tables
  // and interval rows between contexts.
  CopyIntervalLayout(*context, *source);
  context->MaxTopCount = source->MaxTopCount;
  context->MaxCachedCount = source->MaxCachedCount;
  context->CachedTime = source->CachedTime;
  StartCounters(context);
  CopyText(context->profileDescription, sizeof context->profileDescription, source->profileDescription);
  CopyText(context->imagePagePath, sizeof context->imagePagePath, source->imagePagePath);
  // The working template stays the source's: the copy only reads it, and never deletes it.
  ScanTemplateForTables(context, source->workingTemplatePath);
  CopyText(context->sessionTemplatePath, sizeof context->sessionTemplatePath, inputs.reportFilePath);
  ResetHeaderCounters();
  // Opened anew for this context instead of taking over the source's organisationFile.
  OpenOrganisationFileInto(inputs.programFolder, &context->organisationFile, &context->organisationFileSize,
                           &context->organisationFileLarge);
  if (!CopyIntranetList(&context->intranetCount, &context->intranet, source->intranet, source->intranetCount) ||
      !WithTables(context, withTables)) {
    return Fail(context, out);
  }
  *out = context;
  return 1;
}

// Takes the pointer's address so it can be nulled, which makes a repeated call do nothing. The
// vocabulary is released first, while the context holding its pointer still exists.
BOOL FreeAnalysisContext(AnalysisContext** context) {
  if (context && *context) {
    ReleaseReportVocabulary(*context);
    DestroyAnalysisContext(*context);
    *context = nullptr;
  }
  return 1;
}

}  // namespace relay
