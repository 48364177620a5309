// The set-up texts of a report, for either engine: when it was generated and the range it covers.
#include <cstdio>
#include <ctime>

#include "hitcore/analysis_setup.h"
#include "report_dates.h"
#include "time_helpers.h"

// Uses the local time at the moment of the call, so calling it again after a language change also
// renews the time.
void SetGeneratedOnText(ReportContextCommon* context, const VocabularyWords* vocabulary) {
  const struct tm now = LocalNow();
  const DateTextNames names = ReportDateNames(vocabulary);
  // Without a vocabulary a fixed format stands in for the language's own.
  const char* format = vocabulary ? vocabulary->intl[kGeneratedOnFormat].c_str() : "%A %B %d, %Y - %T";
  FormatDateTime(context->generatedOnText, sizeof context->generatedOnText, format, &now, &names);
}

// Start and end go through GmTimeOf, with no local time conversion here, unlike the generated-on
// text. Both are formatted separately, then joined as "from - to" and cut to the field's size.
void SetReportRangeText(ReportContextCommon* context, const VocabularyWords* vocabulary) {
  const DateTextNames names = ReportDateNames(vocabulary);
  char from[48];
  char to[48];
  FormatDateTime(from, sizeof from, "%D %T", GmTimeOf(&context->reportStart), &names);
  FormatDateTime(to, sizeof to, "%D %T", GmTimeOf(&context->reportEnd), &names);
  std::snprintf(context->reportRangeText, sizeof context->reportRangeText, "%s - %s", from, to);
}
