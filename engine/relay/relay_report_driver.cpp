// The proxy report driver: the shared report driver with the proxy engine's settings, style
// default, product picture and variables.
#include <string>

#include "relay_report.h"
#include "report_templates.h"

namespace relay {

namespace {

// The proxy module's one stored template, whatever the report.
constexpr const char* kStoredTemplate = "Template.var";
// Copied from the module's images folder next to every report that is not office output.
constexpr const char* kProductPicture = "vozevuze.gif";

}  // namespace

int ProcessTemplateMarker(hitcore::ReportWrite& run, const hitcore::ReportJob& job, AnalysisContext* context,
                          std::string_view name, hitcore::MarkerText& out, UpdateStatusProc status) {
  const std::string variable(name);
  GetTemplateVariable(run, job, context, variable.c_str(), out, status);
  return hitcore::MarkerTextCode(out);
}

hitcore::ReportDriverValues ProxyDriverValues() {
  hitcore::ReportDriverValues values;
  // Page titles are fetched only when the module settings ask for them.
  values.noHtmlTitlesDefault = 1;
  values.fullPathInModuleFile = true;
  values.longDescriptionDefault = 0;
  values.productPicture = kProductPicture;
  values.framesNeedFolder = false;
  return values;
}

int WriteReportFile(const hitcore::ReportJob& job, AnalysisContext* context, UpdateStatusProc status) {
  ComputeHeaderCounters(context);
  hitcore::ReportWrite run(job);
  hitcore::ReportDriverValues values = ProxyDriverValues();
  values.marker = [&](std::string_view name, hitcore::MarkerText& out) {
    return ProcessTemplateMarker(run, job, context, name, out, status);
  };
  return hitcore::GuardReportWrite(run, [&] { return hitcore::WriteReportPages(run, job, context, values, status); });
}

BOOL PrepareWorkingTemplate(const hitcore::ReportJob& job, AnalysisContext* context) {
  return hitcore::PrepareWorkingFiles(context, job.programFolder, job.moduleFolder, job.sections, job.sectionCount,
                                      kStoredTemplate);
}

}  // namespace relay
