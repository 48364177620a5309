// The web-log engine's report driver: the shared driver with the web-log values, the tables a
// referrer or agent log cannot fill, and the markers answered by the web-log variables.
#include <algorithm>
#include <iterator>
#include <new>
#include <string>

#include "analysis_partition.h"
#include "chart_conversions.h"
#include "engine_settings.h"
#include "hitcore/report.h"
#include "qvwin.h"
#include "report_labels.h"
#include "report_templates.h"
#include "report_writer.h"

namespace hitcore {

namespace {

// The tables a referrer or agent log cannot fill vanish from the report.
void MarkTablesOfSpecialLog(AnalysisContext* context, WORD logKind) {
  static constexpr int kReferrerEmpty[] = {TableWeekdays,     TableHours,        TableVisitorOrigin, TableServerErrors,
                                           TableClientErrors, TableFormResults,  TableGeneralStats,  TableTechnicalStats,
                                           TableActivityStats, TableEntryPages,  TableExitPages,     TableSinglePage,
                                           TableAuthUsers,    TableBandwidth,    TablePaths};
  static constexpr int kAgentKept[] = {TableBrowsers, TablePlatforms,      TableObsoletePaths, TableSpiders,
                                       TableNetscape, TableExplorer, TableSearchKeywords, TableSearchEngines};
  if (logKind == 7) {
    for (int n : kReferrerEmpty) ReportTableAt(context, n).empty = 1;
  } else {
    for (int n = 0; n < ReportTableCount; ++n) {
      if (std::find(std::begin(kAgentKept), std::end(kAgentKept), n) == std::end(kAgentKept)) {
        ReportTableAt(context, n).empty = 1;
      }
    }
  }
}

}  // namespace

int ProcessTemplateMarker(ReportWrite& run, const ReportJob& job, AnalysisContext* context, std::string_view name,
                          MarkerText& out, UpdateStatusProc status) {
  const std::string copy(name);
  GetTemplateVariable(run, job, context, copy.c_str(), out, status);
  return MarkerTextCode(out);
}

int WriteReportFile(const ReportJob& job, AnalysisContext* context, UpdateStatusProc status) {
  ReportWrite run(job);
  // With several analysis workers the charts are drawn and converted on threads of their own too;
  // a second drawing thread only where the report's thread and both have a core of their own.
  if (const int workers = AnalysisWorkerCount(); workers > 1) {
    const int widened = std::min({workers - 1, kMaxWidenedConversionThreads, static_cast<int>(UsableCores()) - 1});
    run.conversions.reset(new (std::nothrow) ChartConversions(std::min(workers - 1, kMaxConversionThreads), widened));
  }
  return GuardReportWrite(run, [&] { return WriteReportFile(run, job, context, status); });
}

int WriteReportFile(ReportWrite& run, const ReportJob& job, AnalysisContext* context, UpdateStatusProc status) {
  ReportDriverValues values;
  values.noHtmlTitlesDefault = 0;
  values.fullPathInModuleFile = false;
  values.longDescriptionDefault = 1;
  values.productPicture = "loganlz.gif";
  values.framesNeedFolder = true;
  if (job.profile) {
    values.substitutes.TabulonAuthUser = job.profile->TabulonAuthUser && job.profile->TabulonAuthUser->Enabled;
    values.substitutes.TabulonIP = job.profile->TabulonIP && job.profile->TabulonIP->Enabled;
  }
  // A referrer or agent log has a template of its own.
  values.prepare = [&] {
    if (context->analysisLogKind != 7 && context->analysisLogKind != 8) return true;
    MarkTablesOfSpecialLog(context, context->analysisLogKind);
    if (context->workingTemplatePath[0]) DeleteFileA(context->workingTemplatePath);
    if (!PrepareWorkingTemplate(context, job.programFolder, job.moduleFolder, job.sections, job.sectionCount)) {
      SetSummaryError(kTextFailedToCreate, context->workingTemplatePath);
      return false;
    }
    return true;
  };
  values.marker = [&](std::string_view name, MarkerText& out) {
    return ProcessTemplateMarker(run, job, context, name, out, status);
  };
  return WriteReportPages(run, job, context, values, status);
}

}  // namespace hitcore
