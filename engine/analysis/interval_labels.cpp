// Labels of the report's intervals and of its range, for the charts.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hitcore/analysis.h"
#include "report_dates.h"

namespace {

// Turns an interval number or the whole report range into label text, using the formats of the
// interval scale that the context selects. The overloads taking an AnalysisContext pass its
// vocabulary on to those that take a word list, where a null list means built-in scales and
// ClientDateTextNames. Both kinds of label fetch the scale and the date names first, then write
// through FormatEngineTime.
constexpr int kIntervalLabelLength = 50;
constexpr int kRangeLabelPart = 40;

const IntervalScale& ScaleOf(const ReportContextCommon* context, const VocabularyWords* words) {
  if (words) return ScaleAt(*words, context->intervalScale);
  const auto& builtIn = BuiltInScales();
  // A scale number past the table gives the last built-in scale.
  return builtIn[std::min<size_t>(context->intervalScale, builtIn.size() - 1)];
}

// The engine time written with `format`, broken down without a zone adjustment.
void FormatEngineTime(char* out, int capacity, const std::string& format, DWORD time, const DateTextNames& names) {
  FormatDateTime(out, capacity, format.c_str(), GmTimeOf(&time), &names);
}

}  // namespace

// The month and day names are taken as c_str() pointers, so the vocabulary must stay alive and
// unchanged while the result is in use.
DateTextNames ReportDateNames(const VocabularyWords* vocabulary) {
  if (!vocabulary) return ClientDateTextNames();
  DateTextNames names{};
  for (int i = 0; i < 12; ++i) {
    names.ShortMonths[i] = vocabulary->shortMonths[i].c_str();
    names.LongMonths[i] = vocabulary->longMonths[i].c_str();
  }
  for (int i = 0; i < 7; ++i) {
    names.ShortDays[i] = vocabulary->shortWeekdays[i].c_str();
    names.LongDays[i] = vocabulary->longWeekdays[i].c_str();
  }
  names.DateOrder = vocabulary->dateOrder;
  const std::string& date = vocabulary->intl[kDateSeparator];
  const std::string& time = vocabulary->intl[kTimeSeparator];
  // Only a separator's first character is used.
  names.DateSeparator = date.empty() ? '/' : date[0];
  names.TimeSeparator = time.empty() ? ':' : time[0];
  return names;
}

BOOL FormatIntervalLabel(const AnalysisContext* context, DWORD n, char* out, size_t size) {
  return FormatIntervalLabel(context, context->vocabulary, n, out, size);
}

BOOL FormatIntervalLabel(const ReportContextCommon* context, const VocabularyWords* words, DWORD n, char* out,
                         size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (n >= context->intervalCount) return 0;
  // The origin may lie before the report start, so interval 0 is labelled with the start itself.
  // With origin 86400, start 90000 and one-day intervals, the labels show 90000, then 172800.
  const DWORD start = n == 0 ? context->reportStart : n * context->intervalSeconds + context->intervalOrigin;
  const DateTextNames names = ReportDateNames(words);
  const int capacity = static_cast<int>(std::min<size_t>(size, kIntervalLabelLength + 1));
  FormatEngineTime(out, capacity, ScaleOf(context, words).labelFormat, start, names);
  return 1;
}

void FormatReportRangeLabel(const AnalysisContext* context, char* out, size_t size) {
  FormatReportRangeLabel(context, context->vocabulary, out, size);
}

void FormatReportRangeLabel(const ReportContextCommon* context, const VocabularyWords* words, char* out, size_t size) {
  if (!out || size == 0) return;
  const IntervalScale& scale = ScaleOf(context, words);
  const DateTextNames names = ReportDateNames(words);
  char from[kRangeLabelPart + 1];
  char to[kRangeLabelPart + 1];
  FormatEngineTime(from, sizeof from, scale.rangeFormat, context->reportStart, names);
  FormatEngineTime(to, sizeof to, scale.rangeFormat, context->reportEnd, names);
  // A label too long for the buffer is cut, but still terminated.
  snprintf(out, size, "%s - %s (%s)", from, to, scale.name.c_str());
}
