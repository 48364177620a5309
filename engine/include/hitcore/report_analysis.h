// The summary analysis of a report session (type 6): set up when the session is created,
// handed every record that passes the profile's filters, finished before the report is
// written and freed when the session closes. The engine's description names these as the
// session's analysis hooks.
#pragma once

#include "hitcore/analysis.h"
#include "hitcore/hit_record.h"
#include "hitcore/session.h"
#include "qvwin/types.h"

// SetupAnalysis from the session's folders, profile, language and range, with the working
// template built from the session's template sections: AnalysisHandle and the locked Analysis
// set, 1; or 0 with both cleared.
BOOL SetupSessionAnalysis(ReportSession* session, BOOL withTables);
// AnalyzeHit with the session's filters, multi-home override and program folder; 0 when the
// session has no analysis or counting failed.
int AnalyzeReportRecord(ReportSession* session, HitRecord* record);
// FinishAnalysis on the session's context: its handle (the session's locked pointer cleared),
// or null when the session has no analysis.
HGLOBAL FinishSessionAnalysis(ReportSession* session);
// FreeAnalysisContext on the session's context; AnalysisHandle and Analysis cleared. 1.
BOOL FreeSessionAnalysis(ReportSession* session);
struct ReportAnalysisHooks;
// The report session's analysis through the engine's operations (the description's seam).
extern const ReportAnalysisHooks kSessionAnalysisHooks;
// Puts these back in place of a stand-in.
void InstallReportAnalysis();
