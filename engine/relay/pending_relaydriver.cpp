// Stand-ins until the proxy variables and the shared chart code are on this branch.
#include "chart_conversions.h"
#include "relay_report.h"

namespace relay {

void ComputeHeaderCounters(AnalysisContext*) {}

int GetTemplateVariable(hitcore::ReportWrite&, const hitcore::ReportJob&, AnalysisContext*, const char*,
                        hitcore::MarkerText& out, UpdateStatusProc) {
  out.Reset();
  return 0;
}

}  // namespace relay

namespace hitcore {

// The proxy report draws no chart yet: nothing is loaded or converted.
void ChartConversionsRelease::operator()(ChartConversions*) const {}
void ChartLibrariesRelease::operator()(ChartLibraries*) const {}
bool ChartConversions::Finish() { return true; }

}  // namespace hitcore
