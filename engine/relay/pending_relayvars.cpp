// Pending the proxy table sections: a stand-in that names the section, report id, first row and
// table it was asked for, so the variables can be written and checked before they exist.
#include <cstdio>

#include "relay_report.h"

namespace relay {

void WriteReportTable(hitcore::ReportWrite&, AnalysisContext*, hitcore::MarkerText& out, const char*,
                      const char* section, SummaryTable* table, int reportId, int firstRow, UpdateStatusProc) {
  char text[160];
  snprintf(text, sizeof text, "%s|%d|%d|%p", section, reportId, firstRow, static_cast<void*>(table));
  out.text = text;
}

}  // namespace relay
