// Date and time names of a report: the report vocabulary's, for FormatDateTime.
#pragma once

#include "hitcore/vocabulary.h"
#include "time_helpers.h"

// The vocabulary's weekday and month names, [intl] iDate and separators (an empty separator
// gives "/" or ":"); the client's names and regional settings without a vocabulary. The names
// point into the vocabulary, which must outlive the result.
DateTextNames ReportDateNames(const VocabularyWords* vocabulary);
