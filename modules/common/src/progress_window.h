// The analysis progress window (dialog 330) and its message protocol: percent, caption, status
// texts, word-processor macro steps with a watchdog, and the user's stop or cancel request that
// comes back through one cancel word registered with the engine. The bar is qv_shell's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/plugin.h"
#include "qvshell/progress.h"
#include "qvwin/types.h"
#include "module_resource_ids.h"

namespace qvmod {

// Messages of the protocol.
constexpr UINT PDM_SETPERCENT = 1024;
constexpr UINT PDM_SETCAPTION = 1034;
constexpr UINT PDM_SETSTATUS = host::kModuleProgressSetStatus;
constexpr UINT PDM_DISCONNECTING = 1045;
constexpr UINT PDM_TRANSFERCOMPLETE = 1046;
constexpr UINT PDM_SORTINGDATABASE = 1047;
constexpr UINT PDM_SYNCHRONIZING = 1048;
constexpr UINT PDM_CONNECTINGHOST = 1049;
constexpr UINT PDM_SENDINGFILE = 1050;
constexpr UINT PDM_CONNECTINGSMTP = 1051;
constexpr UINT PDM_BUILDINGMESSAGE = 1052;
constexpr UINT PDM_BUILDINGATTACHMENTS = 1053;
constexpr UINT PDM_SENDINGMAIL = 1054;
constexpr UINT PDM_BYTESRECEIVED = 1055;
constexpr UINT PDM_READINGDATABASE = 1056;
constexpr UINT PDM_WORDSTEP = 10000;
constexpr UINT PDM_WORDPERCENT = 10001;
constexpr UINT PDM_WORDFAILED = 10002;
constexpr UINT PDM_WORDSTARTED = 10003;

// Dialog 330 and its controls.
constexpr UINT_PTR kWatchdogTimer = 1000;

// Values of the cancel word.
constexpr int kCancelRunning = 0;
constexpr int kCancelStopHere = 1;
constexpr int kCancelCancel = 2;

// The settings of the dialog's bar (qv_shell's progress bar), or nothing.
std::optional<qvui::BarSettings> ProgressBarOf(HWND bar);

// Creates dialog 330 modeless with its owner disabled, registers it and the cancel word with
// the engine and remembers it as the module's progress window; null when it cannot be made.
HWND CreateProgressDialog(HWND parent, int* cancelWord, const char* caption, int showCommand);
// Destroys the window, enables its owner again and takes it back from the engine.
void DestroyProgressDialog(HWND window);
// The module's progress window, or null.
HWND ProgressWindow();
// The bar inside a progress window, or null.
HWND ProgressBarWindow(HWND progress);
// The watchdog's seconds since the last macro step and its limit; the timer runs or not.
struct WatchdogState {
  int count;
  int limit;
  bool running;
};
WatchdogState ProgressWatchdog(HWND progress);

// The macro result: 0 none, 2 done with a nonzero flag, 3 failed or cancelled.
uint16_t MacroResult();
void SetMacroResult(uint16_t value);

// Sends PDM_SETPERCENT to the progress window and, for a remote report, writes the percent
// into its status file (at most once a second).
void SetProgressPercent(int percent);
// The 16-bit value a remote status file holds for a percent: 1-99 as they are, 99 for 100 and
// above, 1 for 0 and below.
uint16_t RemoteStatusPercent(int percent);
// The status file of a remote report's output path: the folder of `saveAs` + "status.rep"
// when the path lies under a "remote reports" folder (without regard to case), else "".
std::string RemoteStatusPath(const char* saveAs);
// Forgets when the status file was last written (tests).
void ResetRemotePercentTimer();

// The small senders of the progress window.
void SetProgressCaptionText(const char* text);
void SetProgressStatusText(const char* text);
std::string GetProgressCaptionText();
void CloseProgressWindow();
// Status "Creating output file." with Cancel disabled: the analysis is done, the output is
// written (exported as ChangeProgressToCreatingOutput).
void ShowCreatingOutput();

}  // namespace qvmod

PSL_MODULE_API INT_PTR CALLBACK ProgressDlg(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
