// The scheduler's two dialogs: the ten-second count-down before an unattended event runs
// (template 700) and the scheduler dialog that lists every module's events (template 640) with
// add, edit, delete, run now, the switch for all scheduled items and the scheduler log.
#pragma once

#include <vector>

#include "common/plugin.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi_types.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// Private message of the scheduler dialog: reads the disable check box; wParam 1 also saves it
// to [Defaults] DisableScheduledItems and switches the scheduler. Result 1 when not checked.
constexpr UINT kSchedulerApplyDisable = 5028;

// Dialog procedure of template 700; ends with 1 (start the event) or 2 (skip this occurrence).
INT_PTR CALLBACK WaitAndCountDownDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The scheduler's count-down (SetCountDownProc): runs template 700 modelessly over the panel and
// waits for it; true when the event is to start.
bool CountDownBeforeRun(HWND panel, ScheduledEvent* event);
// The panel's module information refresh the count-down asks for on each size change (mode 3);
// null: none.
using ModulePanelRefresh = void (*)(HWND panel, int mode);
void SetModulePanelRefresh(ModulePanelRefresh refresh);

// Dialog procedure of template 640 (the start parameter, the panel's selected profile, is unused).
INT_PTR CALLBACK SchedulerDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The panel's scheduler command: runs template 640 modally, then under the scheduler mutex
// reorders the events and shows the next-event status. The dialog's result.
INT_PTR RunSchedulerDialog(HWND panel, ProfileSummary* selected);
// Fills list 15001 with the events that are neither one-shot nor real-time and sets the
// buttons; `font` is unused by the owner-drawn rows (null allowed).
void FillSchedulerList(HWND dialog, HFONT font);
// The events of the selected or focused rows in row order; their count (0 and an empty
// vector when none).
int GetSelectedEvents(HWND dialog, std::vector<ScheduledEvent*>* events);
// Shows the scheduler log read-only in the viewer (template 320) captioned "View Schedule Log".
void ShowSchedulerLog(HWND window);

}  // namespace host
