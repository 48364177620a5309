// Date and time names of a report: the report vocabulary's, for FormatDateTime.
#pragma once

#include <cstddef>

#include "hitcore/report_context.h"
#include "hitcore/vocabulary.h"
#include "time_helpers.h"

// The vocabulary's weekday and month names, [intl] iDate and separators (an empty separator
// gives "/" or ":"); the client's names and regional settings without a vocabulary. The names
// point into the vocabulary, which must outlive the result.
DateTextNames ReportDateNames(const VocabularyWords* vocabulary);

// The interval and range labels of either engine's report (FormatIntervalLabel and
// FormatReportRangeLabel of hitcore/analysis.h) with the context's vocabulary words passed.
[[nodiscard]] BOOL FormatIntervalLabel(const ReportContextCommon* context, const VocabularyWords* words, DWORD n,
                                       char* out, size_t size);
void FormatReportRangeLabel(const ReportContextCommon* context, const VocabularyWords* words, char* out, size_t size);
