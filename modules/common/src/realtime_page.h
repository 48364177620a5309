// The real-time part of a profile sheet's Database and Real-Time page, as both log modules
// have it: real-time analysis, background reports, their interval (count and unit with its spin
// control) and the report's Save As name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "qvwin.h"

namespace qvmod {

namespace RealtimeId {
constexpr int kAnalyze = 9909, kBackground = 9910, kCount = 9901, kSpin = 9902, kUnit = 9903, kSaveAs = 9904,
              kSaveAsBrowse = 9907, kAnalysisGroup = 9912, kReportsGroup = 9913;
}  // namespace RealtimeId
// The page's private messages: enabling by level (database, analysis, reports) and the interval.
constexpr UINT kMsgDatabaseOn = 4024, kMsgAnalysisOn = 4025, kMsgReportsOn = 4026, kMsgCheckInterval = 4027;

// The unit selected (0 minutes, 1 hours, 2 days; anything else counts as minutes).
int RealtimeUnit(HWND page);
// 1 when the count lies within the unit's limits (minutes 5-59, hours 1-23, days 1-7); else the
// count and the field become the smallest. The limits come back either way.
int ValidateRealtimeInterval(HWND page, int* smallest, int* largest, int* count);
// Fills the check boxes, the unit list, the count and the Save As field (`saveAs`, at most
// `saveAsLimit` characters), then posts the interval check and the enabling from reports up to
// the database (`databaseOn`).
void InitRealtimeControls(HWND page, int analysis, int reports, WORD unit, int count, const char* saveAs,
                          int saveAsLimit, bool databaseOn);
// The enabling messages: analysis allowed / reports allowed. Each passes on to the next level.
void RealtimeAnalysisOn(HWND page, bool allowed);
void RealtimeReportsOn(HWND page, bool allowed);
// The spin control over the count with the unit's range (message 4027).
void SetupRealtimeSpin(HWND page);
// A spin step: the count changes only while it stays in the unit's range.
void RealtimeSpinStep(HWND page, int delta);
// Takes the two check boxes over into `analysis` and `reports`. With the database and
// real-time analysis on for a log that is not a local file, the user is told, `showTitlePage`
// runs and the answer is false (the values are taken over all the same).
bool TakeRealtimeChoices(HWND page, bool database, int logType, int32_t* analysis, int32_t* reports,
                         const std::function<void()>& showTitlePage);
// Takes over the interval: the count (the smallest when out of range) into `interval` and the
// unit into `unit`. Out of range while background reports are on, the field is selected,
// `showPage` runs, the focus goes to the count and the range message is shown: false, with
// nothing taken over.
bool TakeRealtimeInterval(HWND page, bool reportsOn, int32_t* interval, uint16_t* unit,
                          const std::function<void()>& showPage);
// The page messages of the real-time controls: the enabling of analysis and reports (4025,
// 4026), the interval check (4027), clicks on the two check boxes, a new unit and the spin
// control's steps. True when handled, with the dialog procedure's answer in `reply`.
bool RealtimePageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* reply);
// 1 when the name ends in ".htm" or ".html" (any case) after its last folder separator.
bool IsHtmlReportName(const char* name);

}  // namespace qvmod
