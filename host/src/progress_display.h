// The progress display of the main program: the progress-bar window class, the main panel's
// three status lines and bar, the progress callbacks of analyses and report writing, the
// user's stop request and the count-down before a real-time pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/plugin.h"
#include "common/resource_ids.h"
#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

namespace host {

constexpr const char* kProgressBarClass = "Zovevevuv Progress Bar";
constexpr UINT PBAR_SETPOS = 2024;
constexpr UINT PBAR_SETRANGE = 2025;
constexpr UINT PBAR_SETFORMAT = 2026;
constexpr UINT PBAR_SETFONT = 2027;
constexpr UINT PBAR_SETSTYLE = 2028;
// Two more messages the bar takes as PBAR_SETPOS: WM_USER and this one.
constexpr UINT PBAR_SETPOS_ALIAS = 10001;
constexpr WORD kBarNoTextAtZero = 1;
constexpr WORD kBarOwnsFont = 2;


// The bar's state block (kept in a movable memory block owned by the window).
struct ProgressBarState {
  int16_t range;
  int16_t position;
  char format[256];
  HFONT font;
  WORD style;
};

// The text the bar shows: "" while range or position is unset, or at 0 with style flag 1.
std::string ProgressBarText(const ProgressBarState& state);
// The filled width for a client width: position x width / range (0 while unset).
int ProgressBarFill(const ProgressBarState& state, int width);

// Registers the class in the instance; 1 / 0.
int RegisterProgressBarClass(HINSTANCE instance);
LRESULT CALLBACK StatusProgressWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What the program is doing, as ProgressState::activityState holds it.
constexpr WORD kActivityIdle = 0;
constexpr WORD kActivityRunning = 1;     // a scheduled run or a real-time pass
constexpr WORD kActivityPassEnded = 2;   // a real-time pass ended

// Process-wide progress state.
struct ProgressState {
  std::string lastLine1;       // at most 79 characters kept
  int32_t lastRecords = 0;
  int lastRate = 0;
  int lastPercent = 0;
  bool stopRequested = false;
  WORD activityState = kActivityIdle;
  bool paused = false;
  bool countdownActive = false;
  int countdownSilent = 10;
  int countdownSeconds = 10;
  HWND panelBar = nullptr;
};
ProgressState& Progress();

// Creates the panel's bar inside control 19230 when it does not exist.
void CreatePanelProgressBar();
// Empties the three lines, sets the bar to 0, forgets the last text and count, repaints.
void ClearStatusLines(HWND panel);
void SetStatusLine1(const char* text);
void SetStatusLine2(const char* text);
void SetStatusLine3(const char* text);
// Posts PBAR_SETPOS with the low 16 bits of the percent to the panel's bar.
void PostProgressPercent(int percent);
// Asks every module to abort a running real-time analysis; 1 when a stop was already pending
// and an activity runs (the caller defers its command), else 0.
int RequestStop(HWND panel, PSL_CompletionRoutine completion);
void StartRealtimeCountdown();
// Called on every 2-second scheduler tick; 1 when the count-down has run out.
int RealtimeCountdownTick(HWND panel);

// The profile list (a later part of the panel) animates a row's icon: (row index, animate).
using RowIconHook = std::function<void(int index, bool animate)>;
void SetRowIconHook(RowIconHook hook);

}  // namespace host

// Exported for the modules.
// Progress of a real-time analysis of the profile at that list index (-1 none); percent -1
// when done; 1 when it is to stop, else 0.
extern "C" __attribute__((visibility("default"))) int RealtimeAnalysisCallback(int profileIndex, const char* text,
                                                                               int32_t records, int percent,
                                                                               int32_t rate);
// Progress of report writing; 1 when it is to stop, else 0.
extern "C" __attribute__((visibility("default"))) int RealtimeReportCallback(void* unused, const char* text,
                                                                             int percent);
// Switches the current progress window to its output phase: text 9248, Cancel (8254) disabled.
extern "C" __attribute__((visibility("default"))) void ChangeProgressToCreatingOutput();
