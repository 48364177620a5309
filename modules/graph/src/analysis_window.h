// The windows of a crawl: the modal analysis window (counters, one LED per worker, elapsed
// time, Stop), the workers' status window, the self-closing notice, and the deletion of a
// profile's data files with its progress bar. Everything here runs on the thread that opened
// the analysis window; the workers' state is only read (atomics, or under the worker's
// display lock).
#pragma once

#include <string>

#include "link_types.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"

// Dialogs of the module's resources and their controls.
constexpr int kAnalyzerDialog = 8000;
constexpr int kThreadStatusDialog = 5000;
constexpr int kTimedNoticeDialog = 141;
constexpr int kAnalyzerStatus = 1002;
constexpr int kAnalyzerLinksFound = 1003;
constexpr int kAnalyzerPagesParsed = 1004;
constexpr int kAnalyzerLinksExplored = 1005;
constexpr int kAnalyzerBrokenLinks = 1006;
constexpr int kAnalyzerKilobytes = 1007;
constexpr int kAnalyzerElapsed = 1008;
constexpr int kAnalyzerOutsideLinks = 1009;
constexpr int kAnalyzerStrip = 1052;
constexpr int kAnalyzerPicture = 9045;
constexpr int kAnalyzerThreadsButton = 1000;
constexpr int kAnalyzerStopButton = 2;
constexpr int kThreadStatusFirstLine = 1030;
constexpr int kThreadStatusLines = 20;
constexpr int kTimedNoticeText = 1111;
// Posted by the analysis window to itself once it is shown.
constexpr UINT LAM_STARTANALYSIS = 9025;
constexpr const char* kLedClassName = "Rida Vidozizi LED";

// Runs the analysis window over `record` (modal, owned by `parent`): deletes old data files
// when the profile asks, crawls until the workers run out of work or Stop is pressed, saves
// the database and writes the summary. 1 when the database was saved and, with the report
// flag, the report delivered; 0 otherwise.
int RunLinkAnalyzerWindow(HWND parent, LinkAnalysisDataStruct* record);

INT_PTR CALLBACK LinkAnalyzerDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ThreadStatusDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// lParam of WM_INITDIALOG: the text to show.
INT_PTR CALLBACK TimedNoticeDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK LedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the LED class once; false (after saying so in a message box) when it cannot be.
bool EnsureLedClass();
// Opens the self-closing notice (modeless, centred, gone after 3 seconds) owned by `owner`.
HWND ShowTimedNotice(HWND owner, const char* text);
// The number of bars an LED shows for a worker state: the state itself, 1 for a worker that
// was ever aborted, none for an unknown state.
int LedBars(int32_t state, bool everAborted);
// A line of the status window for worker `number` (0-based), at most 128 characters.
std::string ThreadStatusLine(int number, const LinkAnalysisThreadStruct& thread);

// Deletes every file (not folders) of `folder` matching `pattern`. With `progressId` a bar
// "Deleting temp data files...%d%%" fills that control of `window` and the module's cancel
// flag stops the deletion (0, flag cleared); with `statusId` each file's name is shown there.
// 1 when it ran to its end.
int DeleteTempDataFiles(HWND window, LinkAnalysisDataStruct* record, const char* folder, const char* pattern,
                        int progressId, int statusId, HFONT font);

// A bold copy of the font of control `id` of the dialog (its own font when it has none); the
// caller deletes it. Null when none could be made.
HFONT MakeBoldDialogFont(HWND dialog, int id);

// Gives control `id` the position and size of control `referenceId`.
void AlignControlToControl(HWND dialog, int referenceId, int id);
