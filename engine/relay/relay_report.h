// Writing a proxy report: the driver that walks the working template, the table sections with
// their user-on-site details, and the template variables with the header counters. The walk,
// the marker texts, the report files and the row columns both engines show are the trunk's
// (report_writer.h); what is declared here is only what the proxy report does differently.
#pragma once

#include <string_view>

#include "hitcore/client.h"  // UpdateStatusProc
#include "relay_context.h"
#include "report_writer.h"  // hitcore::ReportWrite, ReportJob, MarkerText

namespace relay {

// ---- Header counters and variables ----

// Fills the engine's header counters (totals and per-day averages) from the context; every
// report starts with them.
void ComputeHeaderCounters(AnalysisContext* context);
// The text of template variable `name`: 1; 0 when there is no context or the name is unknown
// (empty text, the line stays).
int GetTemplateVariable(hitcore::ReportWrite& run, const hitcore::ReportJob& job, AnalysisContext* context,
                        const char* name, hitcore::MarkerText& out, UpdateStatusProc status);

// ---- Table sections ----

// The element of a table section that `marker` names (it begins with `section`): bookmarks, row
// columns, the user-on-site detail columns, totals, debug figures and the graph. `reportId` is
// the table's entry in the report-table list; `firstRow` is 1 for TopCompanies, else 0.
void WriteReportTable(hitcore::ReportWrite& run, AnalysisContext* context, hitcore::MarkerText& out,
                      const char* marker, const char* section, SummaryTable* table, int reportId, int firstRow,
                      UpdateStatusProc status);
// The Time column of row `row`: the summed time on site of a user row with sites, else the
// row's time on pages over its timed pages (0 when either is 0).
DWORD GetTableItemTime(const SummaryTable* table, DWORD row);

// ---- The driver ----

// Writes the context's report file from its working template. 1 written; 0 failed with the
// summary error text set.
[[nodiscard]] int WriteReportFile(const hitcore::ReportJob& job, AnalysisContext* context, UpdateStatusProc status);
// What the proxy driver gives the shared one: NoHTMLTitles 1 unless qvm_relay.ini says
// otherwise, "Full Path" from qvm_relay.ini, "Long Description" 0 by default, the product picture
// "vozevuze.gif", a frame page whatever the report's folder. No marker source.
hitcore::ReportDriverValues ProxyDriverValues();
// The text of the marker `name` into `out`, from the proxy variables: kMarkerText, or the
// bookmark code.
int ProcessTemplateMarker(hitcore::ReportWrite& run, const hitcore::ReportJob& job, AnalysisContext* context,
                          std::string_view name, hitcore::MarkerText& out, UpdateStatusProc status);
// Names the report's working files in the context (a free "TEMP%d.HTM" in the program folder's
// "Base/Images/" and in the module's "Template/") and builds the working template from the
// module's one stored template, "Template.var", with the job's selected sections. 1 / 0.
[[nodiscard]] BOOL PrepareWorkingTemplate(const hitcore::ReportJob& job, AnalysisContext* context);

}  // namespace relay
