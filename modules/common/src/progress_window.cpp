/*
 * Shows a modeless progress dialog and carries its outcome back to the code doing the work.
 * CreateProgressDialog makes the window, and the setters send it PDM_ messages that ProgressDlg
 * turns into text and bar moves. Buttons, the watchdog and the end of a Word run post WM_CLOSE,
 * which writes the caller's cancel word but leaves the window standing until DestroyProgressDialog
 * is called. For a remote run, SetProgressPercent also writes the percent into an existing status
 * file, at a limited rate.
 */
#include "progress_window.h"

#include <cstdio>
#include <cstring>
#include <string>

// Only the progress-window and cancel-word registrations, whose form both engines share.
#include "hitcore/session.h"
#include "qvwin.h"
#include "qvwin/gdi.h"
#include "error_sink.h"
#include "module_settings.h"
#include "module_state.h"
#include "module_texts.h"

namespace qvmod {

namespace {

// In milliseconds, as it is compared with a GetTickCount difference.
constexpr DWORD kRemotePercentInterval = 1000;
constexpr int kStatusPercentOffset = 101;

// What CreateProgressDialog hands to WM_INITDIALOG.
struct StartBlock {
  // The block lives on CreateProgressDialog's stack, which is enough because WM_INITDIALOG runs
  // before CreateDialogParamA returns.
  const char* caption;
  int* cancelWord;
};

// The window's state, kept in its DWLP_USER slot.
struct WindowState {
  int* cancelWord = nullptr;
  HWND bar = nullptr;
  HFONT boldFont = nullptr;
  UINT_PTR timer = 0;
  // Timer ticks, one a second, since the last Word step or percent.
  int watchdogCount = 0;
  int watchdogLimit = 60;
};

HWND g_progress = nullptr;
uint16_t g_macroResult = 0;
// While false, the next percent is written whatever the time of the last one.
bool g_percentWritten = false;
DWORD g_lastPercentWrite = 0;

// Null until InitDialog has stored the state, and again once WM_DESTROY has freed it.
WindowState* StateOf(HWND window) {
  return reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, DWLP_USER));
}

// ---- the bar ----

// A percent below the bar's position takes it back: the bar itself only moves forward, or to 0.
void MoveBar(HWND bar, WPARAM percent) {
  qvui::BarSettings settings;
  // The low 16 bits are read as signed, so 65535 becomes -1.
  const auto wanted = static_cast<int32_t>(static_cast<int16_t>(percent));
  // With the bar at 60 and 40 wanted, it is sent 0 and then 40. If its settings can't be read, the
  // wanted position is sent directly.
  if (wanted != 0 && qvui::ReadBarSettings(bar, &settings) && wanted < settings.position)
    SendMessageA(bar, PBAR_SETPOS, 0, 0);
  SendMessageA(bar, PBAR_SETPOS, static_cast<WPARAM>(wanted), 0);
}

// ---- the window ----

void SetStatus(HWND window, const std::string& text) { SetDlgItemTextA(window, kStatusText, text.c_str()); }

// Puts the argument in place of the first %s by plain text replacement, so percent signs in the
// argument are harmless. A null argument becomes empty, and a text without %s is shown as it is.
void SetStatusFormatted(HWND window, UINT id, const char* argument) {
  std::string format = LangText(id);
  size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, argument ? argument : "");
  SetStatus(window, format);
}

// Posted, not sent, so the handler that asks for the close finishes before WM_CLOSE is handled.
// wParam later decides which cancel value is written.
void Close(HWND window, WPARAM wParam) { PostMessageA(window, WM_CLOSE, wParam, 0); }

void Disable(HWND window, int id) {
  if (HWND item = GetDlgItem(window, id)) EnableWindow(item, FALSE);
}

std::string WordStepText(WPARAM step, LPARAM count) {
  std::string title = LangText(kTextWordReport);
  // Only 18 step texts exist; another index shows the title alone.
  std::string stepText = step <= 17 ? LangText(kTextWordStepFirst + static_cast<UINT>(step)) : "";
  char text[400];
  // Just the low 16 bits count. With title T, step text S and count 3 the result is "T: S...3"; a
  // count of 0 leaves the number off.
  int n = static_cast<int>(count & 0xFFFF);
  if (stepText.empty())
    std::snprintf(text, sizeof text, "%s...", title.c_str());
  else if (n == 0)
    std::snprintf(text, sizeof text, "%s: %s...", title.c_str(), stepText.c_str());
  else
    std::snprintf(text, sizeof text, "%s: %s...%d", title.c_str(), stepText.c_str(), n);
  return text;
}

BOOL InitDialog(HWND window, const StartBlock* start) {
  // Owned by the window from here on and deleted in WM_DESTROY.
  auto* state = new WindowState;
  SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  state->cancelWord = start ? start->cancelWord : nullptr;
  state->boldFont = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, VARIABLE_PITCH, "MS Sans Serif");
  SetWindowTextA(window, start && start->caption ? start->caption : "");
  if (HWND stop = GetDlgItem(window, kStopHereButton)) {
    ShowWindow(stop, SW_HIDE);
    EnableWindow(stop, FALSE);
  }
  state->watchdogLimit = GetWordTimeoutSetting();
  const std::string format = LangText(kTextPercentComplete);
  state->bar = QVUI_CreateProgressBar(window, kBarFrame, state->boldFont, format.c_str());
  // Without a bar the run is cancelled through the cancel word: the posted WM_CLOSE sets it if it
  // still says running. The window itself stays, so handlers that move the bar test for null.
  if (!state->bar) {
    Close(window, 0);
    return TRUE;
  }
  SendMessageA(state->bar, PBAR_SETSTYLE, 0, 0);  // the dialog keeps its font
  SendMessageA(state->bar, PBAR_SETRANGE, 100, 0);
  SendMessageA(state->bar, PBAR_SETPOS, 0, 0);
  RECT w;
  GetWindowRect(window, &w);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (w.right - w.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (w.bottom - w.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

// Starting again while the timer runs just resets the count. The period is one second, so the
// limit is in seconds.
void StartWatchdog(HWND window, WindowState* state) {
  state->watchdogCount = 0;
  if (!state->timer) state->timer = SetTimer(window, kWatchdogTimer, 1000, nullptr);
}

void StopWatchdog(HWND window, WindowState* state) {
  if (state->timer) KillTimer(window, kWatchdogTimer);
  state->timer = 0;
}

// A window without a cancel word counts as running, so its buttons still respond. Once the word
// has changed, further clicks are ignored.
bool Running(const WindowState* state) { return !state->cancelWord || *state->cancelWord == kCancelRunning; }

}  // namespace

std::optional<qvui::BarSettings> ProgressBarOf(HWND bar) {
  qvui::BarSettings settings;
  if (!qvui::ReadBarSettings(bar, &settings)) return std::nullopt;
  return settings;
}

HWND CreateProgressDialog(HWND parent, int* cancelWord, const char* caption, int showCommand) {
  StartBlock start{caption, cancelWord};
  // The dialog template comes from the language library when one is loaded, else from the module
  // itself.
  HINSTANCE library = Module().language ? Module().language : Module().instance;
  HWND window = CreateDialogParamA(library, MAKEINTRESOURCEA(kProgressDialog), parent, &ProgressDlg,
                                   reinterpret_cast<LPARAM>(&start));
  if (!window) return nullptr;
  // Disabling the parent makes this modeless window behave like a modal one; DestroyProgressDialog
  // enables it again.
  if (parent) EnableWindow(parent, FALSE);
  ShowWindow(window, showCommand);
  CVX_SetProgressHWND(window);
  CVX_SetCancelBOOL(cancelWord);
  g_progress = window;
  return window;
}

void DestroyProgressDialog(HWND window) {
  if (!window || !IsWindow(window)) return;
  // The owner is enabled before the window goes, because Windows would otherwise activate some
  // other window in its place.
  if (HWND owner = GetWindow(window, GW_OWNER)) EnableWindow(owner, TRUE);
  // Destroying a window that is no longer the current one must not cut off the newer one's
  // registrations.
  if (g_progress == window) {
    g_progress = nullptr;
    CVX_SetProgressHWND(nullptr);
    CVX_SetCancelBOOL(nullptr);
  }
  DestroyWindow(window);
}

HWND ProgressWindow() { return g_progress && IsWindow(g_progress) ? g_progress : nullptr; }

HWND ProgressBarWindow(HWND progress) {
  WindowState* s = progress && IsWindow(progress) ? StateOf(progress) : nullptr;
  return s ? s->bar : nullptr;
}

WatchdogState ProgressWatchdog(HWND progress) {
  WindowState* s = progress && IsWindow(progress) ? StateOf(progress) : nullptr;
  if (!s) return {0, 0, false};
  return {s->watchdogCount, s->watchdogLimit, s->timer != 0};
}

uint16_t MacroResult() { return g_macroResult; }
void SetMacroResult(uint16_t value) { g_macroResult = value; }

// Keeps the figure within 1 to 99: 0 gives 1, 57 stays 57 and 100 gives 99.
uint16_t RemoteStatusPercent(int percent) {
  if (percent >= 100) return 99;
  if (percent <= 0) return 1;
  return static_cast<uint16_t>(percent);
}

// Gives the status file beside the report, or an empty string when the path has no "remote
// reports" folder. For example, "D:\Out\Remote Reports\a.htm" gives "D:\Out\Remote
// Reports\status.rep".
std::string RemoteStatusPath(const char* saveAs) {
  std::string path = saveAs ? saveAs : "";
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  std::string lower = qvp::ToLowerAscii(path);
  // Case and slashes are evened out in a copy for the search, so the returned path keeps its own.
  for (char& c : lower) c = c == '\\' ? '/' : c;
  if (lower.find("/remote reports/") == std::string::npos) return "";
  size_t slash = path.find_last_of("/\\");
  return path.substr(0, slash + 1) + "status.rep";
}

void ResetRemotePercentTimer() { g_percentWritten = false; }

void SetProgressPercent(int percent) {
  if (HWND w = ProgressWindow()) SendMessageA(w, PDM_SETPERCENT, static_cast<WPARAM>(percent), 0);
  const RunRouting run = ThisModule().currentRun();
  if (!run.hasEvent || run.remote != 1) return;
  DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
  // ms, still inside the interval.
  if (g_percentWritten && now - g_lastPercentWrite < kRemotePercentInterval) return;
  std::string status = RemoteStatusPath(run.target);
  if (status.empty()) return;
  // Marked before the file is opened, so a file that can't be opened is also left alone for the
  // full interval.
  g_percentWritten = true;
  g_lastPercentWrite = now;
  // OPEN_EXISTING means a missing status file is not created.
  HANDLE file = CreateFileA(status.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  uint16_t value = RemoteStatusPercent(percent);
  // Low byte first: 57 is stored as 57, 0.
  unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
  DWORD written = 0;
  const bool stored =
      SetFilePointer(file, kStatusPercentOffset, nullptr, FILE_BEGIN) == static_cast<DWORD>(kStatusPercentOffset) &&
      WriteFile(file, bytes, 2, &written, nullptr) && FlushFileBuffers(file);
  CloseHandle(file);
  // The figure is only advice to the requester: one that did not get through is tried again
  // with the next percent instead of after the interval.
  if (!stored) g_percentWritten = false;
}

void SetProgressCaptionText(const char* text) {
  if (HWND w = ProgressWindow()) SendMessageA(w, PDM_SETCAPTION, 0, reinterpret_cast<LPARAM>(text));
}
void SetProgressStatusText(const char* text) {
  if (HWND w = ProgressWindow()) SendMessageA(w, PDM_SETSTATUS, 0, reinterpret_cast<LPARAM>(text));
}
// Cut to 100 characters by the buffer, and empty when there is no window.
std::string GetProgressCaptionText() {
  char text[101] = "";
  if (HWND w = ProgressWindow()) GetWindowTextA(w, text, sizeof text);
  return text;
}
// The wParam of 0 makes this count as a cancel if the word still says running.
void CloseProgressWindow() {
  if (HWND w = ProgressWindow()) PostMessageA(w, WM_CLOSE, 0, 0);
}

}  // namespace qvmod

using namespace qvmod;

PSL_MODULE_API INT_PTR CALLBACK ProgressDlg(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return InitDialog(window, reinterpret_cast<const StartBlock*>(lParam));
  WindowState* state = StateOf(window);
  // Messages sent before WM_INITDIALOG or after the state is freed get default handling.
  if (!state) return FALSE;
  switch (message) {
    case PDM_SETPERCENT:
      if (state->bar) MoveBar(state->bar, wParam);
      return TRUE;
    case PDM_SETCAPTION:
      SetWindowTextA(window, lParam ? reinterpret_cast<const char*>(lParam) : "");
      if (HWND stop = GetDlgItem(window, kStopHereButton)) {
        ShowWindow(stop, SW_HIDE);
        EnableWindow(stop, FALSE);
      }
      return TRUE;
    case PDM_SETSTATUS:
      SetStatus(window, lParam ? reinterpret_cast<const char*>(lParam) : "");
      return TRUE;
    case PDM_DISCONNECTING: SetStatus(window, LangText(kTextDisconnecting)); return TRUE;
    case PDM_TRANSFERCOMPLETE: SetStatus(window, LangText(kTextTransferComplete)); return TRUE;
    case PDM_SORTINGDATABASE: SetStatus(window, LangText(kTextSortingDatabase)); return TRUE;
    case PDM_SYNCHRONIZING: SetStatus(window, LangText(kTextSynchronizing)); return TRUE;
    case PDM_CONNECTINGHOST: SetStatus(window, LangText(kTextConnectingHost)); return TRUE;
    case PDM_SENDINGFILE: SetStatusFormatted(window, kTextSending, reinterpret_cast<const char*>(lParam)); return TRUE;
    case PDM_CONNECTINGSMTP:
      SetStatusFormatted(window, kTextConnectingSmtp, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case PDM_BUILDINGMESSAGE: SetStatus(window, LangText(kTextBuildingMessage)); return TRUE;
    case PDM_BUILDINGATTACHMENTS: SetStatus(window, LangText(kTextBuildingAttachments)); return TRUE;
    case PDM_SENDINGMAIL: SetStatus(window, LangText(kTextSendingMail)); return TRUE;
    case PDM_BYTESRECEIVED:
      SetStatusFormatted(window, kTextBytesReceived, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case PDM_READINGDATABASE:
      SetStatusFormatted(window, kTextReadingDatabase, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case PDM_SETSTATUSPERCENT:
      SetStatus(window, lParam ? reinterpret_cast<const char*>(lParam) : "");
      if (state->bar) MoveBar(state->bar, wParam);
      return TRUE;
    case PDM_WORDSTEP:
      state->watchdogCount = 0;
      SetStatus(window, WordStepText(wParam, lParam));
      // Paints the text at once instead of waiting for the message queue to empty.
      UpdateWindow(window);
      return TRUE;
    case PDM_WORDPERCENT:
      state->watchdogCount = 0;
      if (state->bar) MoveBar(state->bar, wParam);
      // The low word of lParam tells the outcomes apart: 0 gives macro result 3, anything else
      // gives 2. The close alone could not show this, as both write the same cancel value.
      if (wParam > 99) {
        SetMacroResult((lParam & 0xFFFF) == 0 ? 3 : 2);
        Close(window, 0);
      }
      return TRUE;
    case PDM_WORDFAILED:
      SetMacroResult(3);
      Close(window, 0);
      return TRUE;
    case PDM_WORDSTARTED:
      StartWatchdog(window, state);
      if (HWND cancel = GetDlgItem(window, kCancelButton)) EnableWindow(cancel, TRUE);
      return TRUE;
    case WM_TIMER:
      if (wParam != kWatchdogTimer) return FALSE;
      // With a limit of 60, the 60th tick in a row without a Word step or percent ends the wait
      // with result 3.
      if (++state->watchdogCount >= state->watchdogLimit) {
        StopWatchdog(window, state);
        SetMacroResult(3);
        Close(window, 0);
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kStopHereButton:
          if (Running(state)) {
            Disable(window, kCancelButton);
            Disable(window, kStopHereButton);
            // The button's id travels in wParam so that WM_CLOSE writes kCancelStopHere. The macro
            // result is left as it was, unlike with Cancel.
            Close(window, kStopHereButton);
          }
          return TRUE;
        case kCancelButton:
        case IDCANCEL:
          if (Running(state)) {
            SetMacroResult(3);
            Disable(window, kCancelButton);
            Disable(window, kStopHereButton);
            Close(window, 0);
          }
          return TRUE;
        case IDOK:
          if (Running(state)) {
            Disable(window, IDOK);
            Close(window, 0);
          }
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // The first close decides: a word that no longer says running is not overwritten. Returning
      // TRUE keeps the dialog's default close handling from running.
      if (state->cancelWord && *state->cancelWord == kCancelRunning)
        *state->cancelWord = wParam == kStopHereButton ? kCancelStopHere : kCancelCancel;
      return TRUE;
    case WM_DESTROY:
      StopWatchdog(window, state);
      // The bar goes before the font it was created with.
      if (state->bar) DestroyWindow(state->bar);
      if (state->boldFont) DeleteObject(state->boldFont);
      delete state;
      // Windows still sends messages after WM_DESTROY, and the cleared slot keeps StateOf from
      // returning the deleted state.
      SetWindowLongPtrA(window, DWLP_USER, 0);
      return TRUE;
  }
  return FALSE;
}

// Turns Cancel off for the output step; a later PDM_WORDSTARTED turns it on again. Does nothing
// without a progress window.
void qvmod::ShowCreatingOutput() {
  HWND window = ProgressWindow();
  if (!window) return;
  SetDlgItemTextA(window, kStatusText, LangText(kTextCreatingOutput).c_str());
  if (HWND cancel = GetDlgItem(window, kCancelButton)) EnableWindow(cancel, FALSE);
}
