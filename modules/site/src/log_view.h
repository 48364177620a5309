// The log view: a listing of a profile's log records built in an engine report session and
// shown, saved and printed in the module's report viewer; and the View Log File dialog that
// sets it up.
#pragma once

#include "common/plugin.h"
#include "hitcore/profile.h"
#include "qvwin.h"
#include "report_job.h"
#include "site_module.h"

struct ViewerEngineOps;

namespace site {

// Dialog ids of the log view.
constexpr int kViewerDialog = 320;
constexpr int kViewLogMemorized = 9933;
constexpr int kViewLogMemorize = 19050;
constexpr int kLogViewHelpContext = 4117;

// Builds the log view of `profile` over the range chosen in `dialog` (its view type, order and
// range fields) and shows it until the viewer closes; an unattended job's view is saved to its
// event's target without any dialog. 1 shown (and saved), 0 failed (reported by run kind).
[[nodiscard]] int RunLogViewReport(HWND dialog, CorvexEntry* profile, int rangeIndex, ReportJob* job);

// The engine operations of a log view's viewer (the record's Job is the run, or null).
const ::ViewerEngineOps& LogViewEngineOps();

// Fills the Order View By list (19020) and selects its first entry.
void FillOrderViewCombo(HWND dialog);

// Opens the View Log File dialog (270) modally for the job: the run's result, 1 after Cancel.
INT_PTR OpenViewLogDialog(HWND owner, ReportJob* job);

}  // namespace site

// Dialog procedures of the View Log File dialog and of the module's report viewer.
PSL_MODULE_API INT_PTR CALLBACK SetReportDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
PSL_MODULE_API INT_PTR CALLBACK MegaViewDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
