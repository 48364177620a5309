/*
 * Shows a modeless progress dialog with a hand-drawn percent bar. Callers go through the functions
 * near the end, which look up the current window in a global and send it PDM_ messages; the dialog
 * procedure turns those into status texts and passes percentages on to the bar. Buttons, the
 * watchdog and failures all end in a posted WM_CLOSE, which destroys nothing: it only records the
 * outcome in the caller's cancel word, and the window stays until DestroyProgressDialog. For
 * remote jobs the percentage is also patched into the job's status file. The bar class must be
 * registered before a dialog is created.
 */
#include "progress_window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "hitcore/session.h"
#include "qvwin.h"
#include "qvwin/gdi.h"
#include "report_error.h"
#include "site_module.h"
#include "site_settings.h"
#include "site_texts.h"

namespace site {

namespace {

// Milliseconds, compared with GetTickCount differences.
constexpr DWORD kRemotePercentInterval = 1000;
// Byte position in "status.rep" of the two-byte figure that SetProgressPercent overwrites in
// place.
constexpr int kStatusPercentOffset = 101;

// What CreateProgressDialog hands to WM_INITDIALOG.
struct StartBlock {
  // The block lives on CreateProgressDialog's stack, which is enough because WM_INITDIALOG is
  // handled before CreateDialogParamA returns. InitDialog must copy what it needs.
  const char* caption;
  int* cancelWord;
};

// The window's state, kept in its DWLP_USER slot.
struct WindowState {
  // Owned by the caller and must outlive the window, since WM_CLOSE reads and writes it. Null
  // means nobody is told about a cancel, and the buttons then keep working.
  int* cancelWord = nullptr;
  HWND bar = nullptr;
  HFONT boldFont = nullptr;
  UINT_PTR timer = 0;
  // Timer ticks, one a second, since the last PDM_WORDSTEP or PDM_WORDPERCENT.
  int watchdogCount = 0;
  // InitDialog replaces this default with the configured timeout.
  int watchdogLimit = 60;
};

HWND g_progress = nullptr;
// Set to 2 when the last percentage arrives with a nonzero low word in lParam; set to 3 on cancel,
// timeout, PDM_WORDFAILED or a last percentage with a zero low word.
uint16_t g_macroResult = 0;
// Kept apart from the tick value because every tick count, 0 included, is a valid time.
bool g_percentWritten = false;
DWORD g_lastPercentWrite = 0;

// Null before WM_INITDIALOG has run and again after WM_DESTROY, so callers have to check.
WindowState* StateOf(HWND window) {
  return reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, DWLP_USER));
}

// ---- the bar ----

ProgressBarState* BarState(HWND bar) { return reinterpret_cast<ProgressBarState*>(GetWindowLongPtrA(bar, 0)); }

void PaintBar(HWND bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar, &ps);
  ProgressBarState* s = BarState(bar);
  RECT r;
  GetClientRect(bar, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (s && s->range > 0 && s->position > 0) {
    RECT done = r;
    // The position is capped at the range, so the fill never passes the right edge: position 30 of
    // 100 on a bar 250 pixels wide fills 30 * 250 / 100 = 75 pixels.
    done.right = r.left + static_cast<int>(int64_t{std::min<int16_t>(s->position, s->range)} * (r.right - r.left) / s->range);
    FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  // A negative position leaves the bar without text, while 0 still prints its figure over an
  // unfilled bar.
  if (s && s->position >= 0) {
    // The format is the program's own; only its one "%d" is filled.
    char text[300];
    std::snprintf(text, sizeof text, s->format[0] ? s->format : "%d%%", static_cast<int>(s->position));
    HGDIOBJ old = s->font ? SelectObject(dc, s->font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (old) SelectObject(dc, old);
  }
  EndPaint(bar, &ps);
}

// The bar owns its state from WM_CREATE to WM_DESTROY; messages outside that span find a null
// pointer. Cases that change the look break out of the switch to reach the repaint at the end, the
// others return directly.
LRESULT CALLBACK ProgressBarWndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgressBarState* s = BarState(bar);
  switch (message) {
    case WM_CREATE:
      SetWindowLongPtrA(bar, 0, reinterpret_cast<LONG_PTR>(new ProgressBarState));
      return 0;
    case WM_DESTROY:
      delete s;
      SetWindowLongPtrA(bar, 0, 0);
      return 0;
    case WM_PAINT:
      PaintBar(bar);
      return 0;
    case PDM_SETPERCENT:
    case PDM_WORDPERCENT:
    case PBAR_SETPOS:
      if (s) s->position = static_cast<int16_t>(wParam);
      break;
    case PBAR_SETRANGE:
      if (s) s->range = static_cast<int16_t>(wParam);
      break;
    case PBAR_SETFORMAT:
      // Copied, so the sender's string may go away once SendMessage returns.
      if (s) std::snprintf(s->format, sizeof s->format, "%s", lParam ? reinterpret_cast<const char*>(lParam) : "");
      break;
    case PBAR_SETFONT:
      // Only borrowed: the dialog's state owns the font and deletes it.
      if (s) s->font = reinterpret_cast<HFONT>(lParam);
      break;
    case PBAR_SETSTYLE:
      if (s) s->style = static_cast<WORD>(wParam);
      break;
    default:
      return DefWindowProcA(bar, message, wParam, lParam);
  }
  // No background erase is needed, because PaintBar fills the whole client area first; this avoids
  // flicker.
  InvalidateRect(bar, nullptr, FALSE);
  return 0;
}

// ---- the window ----

void SetStatus(HWND window, const std::string& text) { SetDlgItemTextA(window, kStatusText, text.c_str()); }

// Replaces the first "%s" by hand instead of through printf, so percent signs in a file name or a
// translated text are shown as they are. A null argument becomes empty text.
void SetStatusFormatted(HWND window, UINT id, const char* argument) {
  std::string format = LangText(id);
  size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, argument ? argument : "");
  SetStatus(window, format);
}

// Posted, not sent, so the calling handler finishes first. The wParam tells WM_CLOSE why:
// kStopHereButton for stopping here, 0 for a cancel.
void Close(HWND window, WPARAM wParam) { PostMessageA(window, WM_CLOSE, wParam, 0); }

void Disable(HWND window, int id) {
  if (HWND item = GetDlgItem(window, id)) EnableWindow(item, FALSE);
}

// With title T and step text S, a count of 12 gives "T: S...12", a count of 0 gives "T: S...", and
// a step of 18 or more gives "T...". Only the low 16 bits of the count are used.
std::string WordStepText(WPARAM step, LPARAM count) {
  std::string title = LangText(kTextWordReport);
  // Only 18 step texts exist; another index shows the title alone.
  std::string stepText = step <= 17 ? LangText(kTextWordStepFirst + static_cast<UINT>(step)) : "";
  char text[400];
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
  auto* state = new WindowState;
  // Attached before anything that can fail, so WM_DESTROY can free it in every case.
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
  HWND frame = GetDlgItem(window, kBarFrame);
  if (frame) {
    RECT r;
    GetWindowRect(frame, &r);
    // Converts both corners from screen to client coordinates. The bar is then set one pixel
    // inside the frame on each side, so a frame 202 wide holds a bar 200 wide and its border stays
    // visible.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    state->bar = CreateWindowExA(0, kProgressBarClass, "", WS_CHILD | WS_VISIBLE, r.left + 1, r.top + 1,
                                 r.right - r.left - 2, r.bottom - r.top - 2, window, nullptr, Module().instance, nullptr);
  }
  // Without a bar the dialog is still created, but the posted close marks a running job as
  // cancelled.
  if (!state->bar) {
    Close(window, 0);
    return TRUE;
  }
  SendMessageA(state->bar, PBAR_SETSTYLE, 0, 0);
  std::string format = LangText(kTextPercentComplete);
  SendMessageA(state->bar, PBAR_SETFORMAT, 0, reinterpret_cast<LPARAM>(format.c_str()));
  // A range of 100 lets positions be passed as plain percentages.
  SendMessageA(state->bar, PBAR_SETRANGE, 100, 0);
  SendMessageA(state->bar, PBAR_SETPOS, 0, 0);
  SendMessageA(state->bar, PBAR_SETFONT, 0, reinterpret_cast<LPARAM>(state->boldFont));
  RECT w;
  GetWindowRect(window, &w);
  // Centres on the primary screen: a window 400 wide on a screen 1920 wide starts at 760.
  int x = (GetSystemMetrics(SM_CXSCREEN) - (w.right - w.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (w.bottom - w.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

// Calling this while the timer runs only restarts the count.
void StartWatchdog(HWND window, WindowState* state) {
  state->watchdogCount = 0;
  if (!state->timer) state->timer = SetTimer(window, kWatchdogTimer, 1000, nullptr);
}

void StopWatchdog(HWND window, WindowState* state) {
  if (state->timer) KillTimer(window, kWatchdogTimer);
  state->timer = 0;
}

bool Running(const WindowState* state) { return !state->cancelWord || *state->cancelWord == kCancelRunning; }

}  // namespace

int RegisterProgressBarClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ProgressBarWndProc;
  // Offset 0 of these bytes holds the state pointer, so the size must not drop below that of a
  // pointer.
  wc.cbWndExtra = 32;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kProgressBarClass;
  return RegisterClassA(&wc) ? 1 : 0;
}

const ProgressBarState* ProgressBarOf(HWND bar) { return bar && IsWindow(bar) ? BarState(bar) : nullptr; }

HWND CreateProgressDialog(HWND parent, int* cancelWord, const char* caption, int showCommand) {
  StartBlock start{caption, cancelWord};
  HINSTANCE library = Module().language ? Module().language : Module().instance;
  HWND window = CreateDialogParamA(library, MAKEINTRESOURCEA(kProgressDialog), parent, &ProgressDlg,
                                   reinterpret_cast<LPARAM>(&start));
  if (!window) return nullptr;
  // Makes the modeless dialog act as a modal one; DestroyProgressDialog enables the owner again.
  if (parent) EnableWindow(parent, FALSE);
  ShowWindow(window, showCommand);
  CVX_SetProgressHWND(window);
  CVX_SetCancelBOOL(cancelWord);
  g_progress = window;
  return window;
}

void DestroyProgressDialog(HWND window) {
  if (!window || !IsWindow(window)) return;
  // The owner is enabled before the window goes, since Windows would otherwise activate some other
  // window in place of a disabled owner.
  if (HWND owner = GetWindow(window, GW_OWNER)) EnableWindow(owner, TRUE);
  // If a newer progress window has taken over, its registration is left alone.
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

// Keeps the stored figure within 1 to 99: 0 becomes 1, 42 stays 42 and 100 becomes 99.
uint16_t RemoteStatusPercent(int percent) {
  if (percent >= 100) return 99;
  if (percent <= 0) return 1;
  return static_cast<uint16_t>(percent);
}

std::string RemoteStatusPath(const char* saveAs) {
  std::string path = saveAs ? saveAs : "";
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  std::string lower = qvp::ToLowerAscii(path);
  for (char& c : lower) c = c == '\\' ? '/' : c;
  if (lower.find("/remote reports/") == std::string::npos) return "";
  size_t slash = path.find_last_of("/\\");
  return path.substr(0, slash + 1) + "status.rep";
}

void ResetRemotePercentTimer() { g_percentWritten = false; }

void SetProgressPercent(int percent) {
  if (HWND w = ProgressWindow()) SendMessageA(w, PDM_SETPERCENT, static_cast<WPARAM>(percent), 0);
  ReportJob* job = CurrentJob();
  if (!job || !job->Event || job->Event->Remote != 1) return;
  DWORD now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
  // ms, still inside the interval.
  if (g_percentWritten && now - g_lastPercentWrite < kRemotePercentInterval) return;
  std::string status = RemoteStatusPath(job->Event->SaveAsFilename);
  if (status.empty()) return;
  g_percentWritten = true;
  g_lastPercentWrite = now;
  // Opens only a file that exists and shares it, so a reader can have it open at the same time.
  HANDLE file = CreateFileA(status.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  uint16_t value = RemoteStatusPercent(percent);
  // Low byte first, the order in which EncodeRemoteStatus writes its status word.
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

// Sent synchronously, so the text need only live for the call; the status text below works the
// same way.
void SetProgressCaptionText(const char* text) {
  if (HWND w = ProgressWindow()) SendMessageA(w, PDM_SETCAPTION, 0, reinterpret_cast<LPARAM>(text));
}
void SetProgressStatusText(const char* text) {
  if (HWND w = ProgressWindow()) SendMessageA(w, PDM_SETSTATUS, 0, reinterpret_cast<LPARAM>(text));
}
std::string GetProgressCaptionText() {
  // Longer captions are cut to 100 characters.
  char text[101] = "";
  if (HWND w = ProgressWindow()) GetWindowTextA(w, text, sizeof text);
  return text;
}
void CloseProgressWindow() {
  if (HWND w = ProgressWindow()) PostMessageA(w, WM_CLOSE, 0, 0);
}

}  // namespace site

using namespace site;

PSL_MODULE_API INT_PTR CALLBACK ProgressDlg(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return InitDialog(window, reinterpret_cast<const StartBlock*>(lParam));
  WindowState* state = StateOf(window);
  if (!state) return FALSE;
  switch (message) {
    case PDM_SETPERCENT:
      if (state->bar) SendMessageA(state->bar, PDM_SETPERCENT, wParam, lParam);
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
      if (state->bar) SendMessageA(state->bar, PDM_SETPERCENT, wParam, 0);
      return TRUE;
    case PDM_WORDSTEP:
      state->watchdogCount = 0;
      SetStatus(window, WordStepText(wParam, lParam));
      // Paints at once instead of waiting until the message queue is empty.
      UpdateWindow(window);
      return TRUE;
    case PDM_WORDPERCENT:
      state->watchdogCount = 0;
      if (state->bar) SendMessageA(state->bar, PDM_WORDPERCENT, wParam, lParam);
      // 100 or more ends the run; the result is set before the close is posted.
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
      // With a limit of 60, a minute without a step or percentage counts as failure. The timer is
      // stopped first so that this happens once.
      if (++state->watchdogCount >= state->watchdogLimit) {
        StopWatchdog(window, state);
        SetMacroResult(3);
        Close(window, 0);
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kStopHereButton:
          // After the first close has been recorded, further clicks do nothing. Unlike a cancel,
          // stopping here leaves the macro result untouched.
          if (Running(state)) {
            Disable(window, kCancelButton);
            Disable(window, kStopHereButton);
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
      // The first reason wins, as a later close no longer finds the word at kCancelRunning.
      if (state->cancelWord && *state->cancelWord == kCancelRunning)
        *state->cancelWord = wParam == kStopHereButton ? kCancelStopHere : kCancelCancel;
      return TRUE;
    case WM_DESTROY:
      StopWatchdog(window, state);
      // The bar goes before the font, because it still holds the font's handle.
      if (state->bar) DestroyWindow(state->bar);
      if (state->boldFont) DeleteObject(state->boldFont);
      delete state;
      SetWindowLongPtrA(window, DWLP_USER, 0);
      return TRUE;
  }
  return FALSE;
}

void site::ShowCreatingOutput() {
  HWND window = ProgressWindow();
  if (!window) return;
  SetDlgItemTextA(window, kStatusText, LangText(kTextCreatingOutput).c_str());
  // No cancelling from here on, unless a later PDM_WORDSTARTED enables the button again.
  if (HWND cancel = GetDlgItem(window, kCancelButton)) EnableWindow(cancel, FALSE);
}
