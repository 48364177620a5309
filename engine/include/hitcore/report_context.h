// What every engine's analysis context holds for its report: the report's files, its range and
// intervals, the limits of the caching tables, the set-up texts and lists, the style and the
// summary's days. Each engine's AnalysisContext derives from it, so that the report writer, the
// interval code and the set-up lists the engines share read one record whatever the engine.
#pragma once

#include <climits>

#include "hitcore/name_tables.h"  // TextList, SummaryDays
#include "hitcore/vocabulary.h"   // IntervalLayout
#include "qvshell/report_text.h"  // ReportStyle
#include "qvwin/types.h"

struct ReportContextCommon {
  DWORD size;     // the engine's context size word
  DWORD version;  // 768
  WORD wordProcessorFlag;  // report driver: word-processor or spreadsheet output
  WORD chartCounter;       // charts written so far
  char imagePagePath[260];        // a name in the shared images folder: its folder is where pictures come from
  char workingTemplatePath[260];  // deleted when the context is freed
  char sessionTemplatePath[PATH_MAX];  // the report file the writer writes (any length Linux takes)
  WORD intervalCount;    // 1..32
  WORD intervalScale;    // index of the interval scale in use
  DWORD intervalSeconds;
  DWORD reportStart;     // first second of the report range
  DWORD intervalOrigin;  // the start, rounded down to a day when the interval is one day
  DWORD reportEnd;       // last second of the report range
  IntervalLayout intervalLayout;  // by range, or by calendar month (real-time reports)
  DWORD MaxTopCount;     // bound of a caching table's top list
  DWORD MaxCachedCount;  // kept for the caching tables; the insert does not consult it
  DWORD CachedTime;      // seconds after which a cached entry (an open visit) expires
  char profileDescription[81];
  LONG titleFailure;     // a page title could not be fetched: fetch no more
  char headerText1[81];
  char headerText2[301];
  char generatedOnText[100];
  char reportRangeText[100];
  TextList DocumentTypes;
  TextList DownloadTypes;
  TextList FetchTitleTypes;
  TextList USDomains;
  WORD suffixCount;
  char** suffixTexts;          // owned texts
  const char** suffixLabels;   // owned array of vocabulary texts (not owned)
  char country[40];            // "*" = every country is domestic
  DWORD creationTime;
  ReportStyle style;       // report writer: the style of the running report
  char reportTitle[200];   // report writer: the title of the frame page and of ReportHeader
  // The summary's days (kept only by the context that keeps the summary): lines stand out of
  // time order, also across midnight, so a record may belong to a day the analysis has left.
  // The day of the record counted last lives in the TemplateTable's Today fields; these hold
  // the days' counts when it left them, in day order, until the analysis closes them all.
  SummaryDays summaryDays;
};
