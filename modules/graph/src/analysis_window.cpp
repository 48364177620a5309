/*
 * Runs a link check behind a modal dialog and reports whether it succeeded. Opening the dialog
 * posts a start message; the start creates one LED per worker, starts the engine and sets two
 * timers. The refresh timer copies the workers' counters, states and current link into the
 * controls, while the clock timer watches for the end of the crawl or a memory failure and then
 * presses Stop. The stop closes the workers down, saves the database, makes the summary and ends
 * the dialog. Workers and window share the analysis record through atomics and mutexes.
 */
#include "analysis_window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "crawl_engine.h"
#include "link_database.h"
#include "link_module.h"
#include "link_summary.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/helpers.h"
#include "qvshell/drawing.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"
#include "qvwin/file.h"
#include "qvwin/message.h"
#include "qvwin/msgbox.h"
#include "qvwin/time.h"
#include "qvwin/window.h"
#include "url_tools.h"

using graph::LinkModuleInstance;

namespace {

// The thread status and notice dialogs use the same id. Timer ids belong to their window, so these
// don't clash.
constexpr UINT_PTR kClockTimer = 10000;
// The counters, LEDs and status line follow the workers at this pace: the workers never touch
// a window themselves, so nothing they do waits on this thread.
constexpr UINT_PTR kRefreshTimer = 10001;
constexpr UINT kRefreshMs = 250;
constexpr UINT kThreadStatusMs = 125;
constexpr UINT kNoticeMs = 3000;
constexpr int kDialogPicture = 17;

// The controls shown in bold. The first one also supplies the font from which the bold one is
// made.
const std::array<int, 6> kBoldLabels = {9070, 9071, 1063, 1064, 1065, 1107};

// What the analysis window keeps beside the analysis record.
struct AnalyzerState {
  LinkAnalysisDataStruct* record = nullptr;
  HFONT bold = nullptr;
  DWORD startTick = 0;
  std::vector<HWND> leds;
  std::vector<int> ledBars;  // what each LED shows now
  // The counter values last written to the dialog. The -1 makes the first ShowCounters write a
  // control even when its count is 0.
  std::array<int32_t, 6> shown{-1, -1, -1, -1, -1, -1};
  // Version of the record's currentLink that the status line shows; ShowCurrentLinkText compares
  // it to skip unchanged text.
  uint32_t linkVersion = 0;
  // The summary's progress bar, created in Stop and destroyed with the dialog.
  HWND bar = nullptr;
};

// Null until InitAnalyzer has stored the state and again once WM_DESTROY has cleared it;
// LinkAnalyzerDlg ignores messages in both spans.
AnalyzerState* StateOf(HWND dialog) { return reinterpret_cast<AnalyzerState*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

void SetStatus(HWND dialog, const char* text) { SetDlgItemTextA(dialog, kAnalyzerStatus, text); }

// Scheduler-log lines of an unattended run.
void LogUnattended(LinkAnalysisDataStruct* record, const char* text) {
  if (record->unattended != 0) LinkAnalyzerError(record, text);
}

// Writes just the controls whose value differs from the one shown. If brokenLinks goes from 3 to 4
// and nothing else moves, one control is redrawn.
void ShowCounters(HWND dialog, AnalyzerState* s) {
  const LinkCrawlCounters& c = s->record->counters;
  const std::array<std::pair<int, int32_t>, 6> values = {{{kAnalyzerLinksFound, c.linksFound.load()},
                                                          {kAnalyzerOutsideLinks, c.outsideTaken.load()},
                                                          {kAnalyzerPagesParsed, c.pagesParsed.load()},
                                                          {kAnalyzerLinksExplored, c.linksExplored.load()},
                                                          {kAnalyzerBrokenLinks, c.brokenLinks.load()},
                                                          {kAnalyzerKilobytes, c.kilobytes.load()}}};
  for (size_t i = 0; i < values.size(); ++i) {
    if (s->shown[i] == values[i].second) continue;
    s->shown[i] = values[i].second;
    SetDlgItemInt(dialog, values[i].first, static_cast<UINT>(values[i].second), TRUE);
  }
}

// Decides which LEDs need a repaint and no more: PaintLed reads the worker's state again when the
// paint message arrives.
void ShowLeds(AnalyzerState* s) {
  for (size_t i = 0; i < s->leds.size() && i < s->record->threads.size(); ++i) {
    const LinkAnalysisThreadStruct& t = *s->record->threads[i];
    const int bars = LedBars(t.state.load(), t.everAborted.load());
    if (bars == s->ledBars[i]) continue;
    s->ledBars[i] = bars;
    InvalidateRect(s->leds[i], nullptr, FALSE);
  }
}

void ShowCurrentLinkText(HWND dialog, AnalyzerState* s) {
  LinkAnalysisDataStruct* r = s->record;
  // The version is compared without the lock, so an unchanged link costs no locking. After a stop
  // request the status line belongs to the messages of Stop and must not be overwritten.
  if (r->StopRequested() || r->currentLinkVersion.load() == s->linkVersion) return;
  std::string text;
  {
    // Version and text are taken under one lock so that they belong together, even if the link
    // changed since the check above.
    std::lock_guard<std::mutex> lock(r->currentLinkMutex);
    s->linkVersion = r->currentLinkVersion.load();
    text = r->currentLink;
  }
  SetStatus(dialog, text.c_str());
}

// One LED per worker across the strip, each as wide as the strip divided by the workers.
bool CreateLeds(HWND dialog, AnalyzerState* s) {
  HWND strip = GetDlgItem(dialog, kAnalyzerStrip);
  if (!strip || s->record->numThreads <= 0 || !EnsureLedClass()) return false;
  RECT r{};
  GetClientRect(strip, &r);
  const int count = s->record->numThreads;
  // Whole pixels: a strip 200 wide with 6 workers gives LEDs of 33, and the last 2 pixels stay
  // empty.
  const int width = (r.right - r.left) / count;
  const int height = r.bottom - r.top;
  try {
    s->leds.assign(static_cast<size_t>(count), nullptr);
    s->ledBars.assign(static_cast<size_t>(count), LedBars(kStateWaiting, false));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    HWND led = CreateWindowExA(0, kLedClassName, "", WS_CHILD | WS_VISIBLE, i * width, 0, width, height, strip,
                               nullptr, LinkModuleInstance(), nullptr);
    // LEDs made so far stay in the vector, where Stop finds and hides them; the rest are null,
    // which the loops over leds check for.
    if (!led) return false;
    s->leds[static_cast<size_t>(i)] = led;
  }
  return true;
}

void CloseThreadStatus(HWND dialog, LinkAnalysisDataStruct* record) {
  if (record->threadStatusDialog) QVUI_DestroyModeless(dialog, &record->threadStatusDialog);
  record->threadStatusDialog = nullptr;
}

// The state allocated here belongs to the dialog and is deleted in WM_DESTROY. If the allocation
// fails, nothing is stored and the dialog ends at once.
BOOL InitAnalyzer(HWND dialog, LinkAnalysisDataStruct* record) {
  auto* s = new (std::nothrow) AnalyzerState;
  if (!s) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  s->record = record;
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
  record->dialog = dialog;
  g_linkReportCancel = 0;
  s->bold = MakeBoldDialogFont(dialog, kBoldLabels[0]);
  if (s->bold) {
    for (int id : kBoldLabels) SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(s->bold), 0);
  }
  SetStatus(dialog, "");
  if (!record->HasFlag(kLinkDebugMode)) ShowWindow(GetDlgItem(dialog, kAnalyzerThreadsButton), SW_HIDE);
  SetWindowTextA(dialog, record->description);
  QVUI_CenterDialog(dialog);
  // Posted, so the start is handled by the dialog's message loop after this function has returned,
  // not within the initialisation.
  PostMessageA(dialog, LAM_STARTANALYSIS, 0, 0);
  // The button stays hidden until the engine runs. WM_CLOSE relies on this: it does nothing while
  // the button is hidden.
  ShowWindow(GetDlgItem(dialog, kAnalyzerStopButton), SW_HIDE);
  LogUnattended(record, "Starting link analysis");
  return TRUE;
}

// Starts the engine once the LEDs exist. If either step fails, it presses Stop, so a failed start
// goes through the same clean-up and ending as a finished crawl.
void StartAnalysis(HWND dialog, AnalyzerState* s) {
  LinkAnalysisDataStruct* record = s->record;
  if (record->HasFlag(kLinkCleanDir)) {
    SetStatus(dialog, "Deleting temporary data files...");
    DeleteTempDataFiles(dialog, record, record->dataFolder, "*.*", kAnalyzerStrip, kAnalyzerStatus, s->bold);
    // A stop seen while deleting has already ended the window.
    if (record->StopRequested()) return;
  }
  // Forgetting the shown values makes ShowCounters write all six controls again.
  for (size_t i = 0; i < s->shown.size(); ++i) s->shown[i] = -1;
  ShowCounters(dialog, s);
  QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kAnalyzerPicture), QVUI_GetBitmapResource(kDialogPicture),
                           QVUI_GetBitmapInstance());
  SetStatus(dialog, "Creating threads...");
  const bool leds = CreateLeds(dialog, s);
  // Painted now, because starting the engine below keeps this thread from handling paint messages.
  for (HWND led : s->leds) {
    if (led) UpdateWindow(led);
  }
  SetStatus(dialog, "Starting analysis...");
  s->startTick = GetTickCount();
  // Cleared before the workers start; a failure left from an earlier run would stop this one at
  // the first Tick.
  g_linkMemoryFailure = 0;
  if (leds && QVLA_AnalysisEngineStartUp(dialog, record) == 1) {
    // The LEDs read their workers from now on.
    for (size_t i = 0; i < s->leds.size() && i < record->threads.size(); ++i)
      SetWindowLongPtrA(s->leds[i], 0, reinterpret_cast<LONG_PTR>(record->threads[i].get()));
    QVUI_SetTimerEx(dialog, kClockTimer, 1000, nullptr);
    SetTimer(dialog, kRefreshTimer, kRefreshMs, nullptr);
    // Shown after the start has succeeded; from here on WM_CLOSE also works as a stop.
    ShowWindow(GetDlgItem(dialog, kAnalyzerStopButton), SW_SHOW);
  } else {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kAnalyzerStopButton, BN_CLICKED), 0);
  }
}

// Called once a second. It presses Stop by a posted click; should a second click be posted before
// the first is handled, Stop finds the stop already requested and returns.
void Tick(HWND dialog, AnalyzerState* s) {
  LinkAnalysisDataStruct* record = s->record;
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000300
  // gives 0x400, or 1024 ms, which is 1 second.
  const DWORD seconds = (GetTickCount() - s->startTick) / 1000;
  record->analysisSeconds = static_cast<int32_t>(seconds);
  char text[64];
  QVUI_GetASCIIElapsedTime(seconds, text);
  SetDlgItemTextA(dialog, kAnalyzerElapsed, text);
  if (record->StopRequested()) return;
  ShowCounters(dialog, s);
  if (g_linkMemoryFailure.load() != 0) {
    LinkAnalyzerError(record, "Insufficient memory");
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kAnalyzerStopButton, BN_CLICKED), 0);
  } else if (record->HasFlag(kLinkCrawlRunning) && CrawlIsIdle(record)) {
    // Set before the click is posted, so that by the time Stop runs the record tells a crawl that
    // ran out of work from one that was stopped.
    record->flags |= kLinkFinishedByItself;
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kAnalyzerStopButton, BN_CLICKED), 0);
  }
}

// The order matters: request the stop, end the workers, detach the windows that read them, clean
// up the engine, then save and summarise. The dialog ends last, since the summary still draws in
// it.
void Stop(HWND dialog, AnalyzerState* s) {
  LinkAnalysisDataStruct* record = s->record;
  // Raised before the check below, so pressing Stop again while the summary is being made cancels
  // the report and doesn't run this sequence twice.
  g_linkReportCancel = 1;
  if (record->StopRequested()) return;
  // Set ahead of the long steps: Tick and ShowCurrentLinkText look at it and leave the dialog
  // alone when messages are handled meanwhile.
  record->flags |= kLinkStopRequested;
  LogUnattended(record, "Stopping link analysis");
  if (record->HasFlag(kLinkCrawlRunning)) {
    SetStatus(dialog, "Closing down all active threads...");
    StopAnalysisEngine(record);
  }
  KillTimer(dialog, kRefreshTimer);
  // With the workers stopped, this writes the final counts, which the last refresh may have
  // missed.
  ShowCounters(dialog, s);
  ShowWindow(GetDlgItem(dialog, kAnalyzerThreadsButton), SW_HIDE);
  CloseThreadStatus(dialog, record);
  for (HWND led : s->leds) {
    if (!led) continue;
    // Each LED lets go of its worker before the engine's clean-up, so a late paint can't read a
    // worker that is gone. PaintLed treats the null as waiting.
    SetWindowLongPtrA(led, 0, 0);
    ShowWindow(led, SW_HIDE);
  }
  if (HWND strip = GetDlgItem(dialog, kAnalyzerStrip)) {
    InvalidateRect(strip, nullptr, TRUE);
    UpdateWindow(strip);
  }
  PumpAnalysisMessages(nullptr, false);
  QVLA_AnalysisEngineCleanUp(dialog, record);
  SetStatus(dialog, "Saving data files...");
  int result = 1;
  // Without a database file no report is to be written, so the flag is dropped. The summary below
  // still runs, but the result stays 0.
  if (SaveDatabaseFiles(record) == 0) {
    LinkAnalyzerError(record, "Couldn't create the final database file.");
    record->flags &= ~kLinkWriteReport;
    result = 0;
  }
  LogUnattended(record, "Generating report");
  // Clears the cancel raised at the top of this function; from here on a new one means the user
  // wants the summary to end.
  g_linkReportCancel = 0;
  s->bar = QVUI_CreateProgressBar(dialog, kAnalyzerStrip, s->bold, "Creating summary...%d%%");
  const int delivered =
      QVLA_GenerateLinkAnalysisSummary(dialog, record, s->bar, GetDlgItem(dialog, kAnalyzerStatus));
  // A report that was asked for and not delivered is a failed run, whatever the window says.
  if (record->HasFlag(kLinkWriteReport) && delivered == 0) result = 0;
  // This is what RunLinkAnalyzerWindow returns: 1 if the database was saved and a report, where
  // asked for, was delivered.
  record->runResult = result;
  EndDialog(dialog, IDOK);
}

void ToggleThreadStatus(HWND dialog, LinkAnalysisDataStruct* record) {
  // A handle whose window no longer exists is not closed but replaced by a new window below. After
  // a stop request the window can still be closed but not opened.
  if (record->threadStatusDialog && IsWindow(record->threadStatusDialog)) {
    CloseThreadStatus(dialog, record);
    return;
  }
  if (record->StopRequested()) return;
  record->threadStatusDialog = QVUI_CreateModeless(dialog, &ThreadStatusDlg, kThreadStatusDialog,
                                                   LinkModuleInstance(), reinterpret_cast<LPARAM>(record), SW_SHOW,
                                                   FALSE, FALSE);
}

// The bars of an LED, bottom up: the lowest red, the others green, each framed in black.
void PaintLed(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const auto* thread = reinterpret_cast<const LinkAnalysisThreadStruct*>(GetWindowLongPtrA(window, 0));
  // An LED has no worker before the engine has started and after Stop; it then shows the waiting
  // state.
  const int bars = thread ? LedBars(thread->state.load(), thread->everAborted.load()) : LedBars(kStateWaiting, false);
  const int height = client.bottom - client.top;
  // Six steps fill the height. In an LED 30 pixels high a step is 5, so bar 0 covers rows 25 to 30
  // and bar 1 rows 20 to 25. Below 6 pixels the step is 0 and just the background is drawn.
  const int step = height / 6;
  if (step > 0) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    for (int i = 0; i < bars; ++i) {
      RECT bar{client.left, client.bottom - (i + 1) * step, client.right, client.bottom - i * step};
      FillRect(dc, &bar, i == 0 ? red : green);
      QVUI_DrawBlackFrame(dc, &bar);
    }
    // The two brushes were created here and must be deleted on each paint; the one from
    // GetSysColorBrush belongs to the system and must not be.
    DeleteObject(red);
    DeleteObject(green);
  }
  EndPaint(window, &ps);
}

const char* StateWord(int32_t state) {
  switch (state) {
    case kStateWaiting: return "waiting";
    case kStateResolved: return "resolved";
    case kStateConnected: return "connected";
    case kStateSending: return "sending";
    case kStateReceiving: return "receiving";
    case kStateDisconnected: return "disconnected";
    case kStateAborted: return "aborted";
    default: return "";
  }
}

// Compares each line with the text the control holds and sets it just when it differs, which
// avoids flicker at 125 ms. The lines have at most 128 characters and so fit the 160-byte buffer.
void ShowThreadLines(HWND dialog, LinkAnalysisDataStruct* record) {
  if (!record->HasFlag(kLinkCrawlRunning)) return;
  const int count = std::min(static_cast<int>(record->threads.size()), kThreadStatusLines);
  for (int n = 0; n < count; ++n) {
    const std::string line = ThreadStatusLine(n, *record->threads[static_cast<size_t>(n)]);
    char shown[160] = {};
    GetDlgItemTextA(dialog, kThreadStatusFirstLine + n, shown, sizeof shown);
    if (line != shown) SetDlgItemTextA(dialog, kThreadStatusFirstLine + n, line.c_str());
  }
}

}  // namespace

// The state's number is the number of bars, so the states must stay in ascending order from
// waiting to disconnected. An abort, past or present, shows as waiting whatever the state is now;
// an unknown state gives 0 bars.
int LedBars(int32_t state, bool everAborted) {
  if (everAborted || state == kStateAborted) return kStateWaiting;
  return state >= kStateWaiting && state <= kStateDisconnected ? state : 0;
}

// Builds a line such as "1: waiting: /index.htm" for worker 0. The host appears just for http and
// https links outside the site.
std::string ThreadStatusLine(int number, const LinkAnalysisThreadStruct& thread) {
  std::string host, path;
  {
    // Host and path are copied under the lock so that they belong to the same link; the formatting
    // runs after its release. The const_cast is needed because locking changes the mutex, while
    // the worker's data is just read.
    std::lock_guard<std::mutex> lock(const_cast<LinkAnalysisThreadStruct&>(thread).displayMutex);
    const bool outsideWeb = (thread.urlType == kUrlHttp || thread.urlType == kUrlHttps) &&
                            (thread.crawlFlags & kCrawlOutside) != 0;
    if (outsideWeb) host = thread.host;
    path = thread.path;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%d: %s: %s%s", number + 1, StateWord(thread.state.load()), host.c_str(),
                path.c_str());
  std::string text = line;
  // snprintf has already cut the line to 159 characters; this brings it down to 128.
  if (text.size() > 128) text.resize(128);
  return text;
}

// A control that uses the system font answers WM_GETFONT with null, so the dialog's font is tried
// next. The caller owns the new font and must delete it; null means that none could be made.
HFONT MakeBoldDialogFont(HWND dialog, int id) {
  HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, id, WM_GETFONT, 0, 0));
  if (!font) font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  if (!font || GetObjectA(font, sizeof lf, &lf) != sizeof lf) return nullptr;
  lf.lfWeight = FW_BOLD;
  return CreateFontIndirectA(&lf);
}

// The class is registered on the first call and the outcome kept. After a failure, later calls
// don't try again but show the message each time.
bool EnsureLedClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.style = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &LedWndProc;
    // Room for one pointer per LED, at offset 0: the worker it shows. Windows fills these bytes
    // with zeros, so a new LED starts without a worker.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = LinkModuleInstance();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kLedClassName;
    return RegisterClassA(&wc) != 0;
  }();
  if (!registered) MessageBoxA(nullptr, "Unable to register LED window class.", graph::kLinkCaption, MB_OK | MB_ICONERROR);
  return registered;
}

LRESULT CALLBACK LedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PaintLed(window);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

INT_PTR CALLBACK LinkAnalyzerDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return InitAnalyzer(dialog, reinterpret_cast<LinkAnalysisDataStruct*>(lParam));
  AnalyzerState* s = StateOf(dialog);
  if (!s) return FALSE;
  switch (message) {
    case LAM_STARTANALYSIS:
      StartAnalysis(dialog, s);
      return TRUE;
    case WM_TIMER:
      if (wParam == kClockTimer) {
        Tick(dialog, s);
      } else if (wParam == kRefreshTimer) {
        ShowCounters(dialog, s);
        ShowLeds(s);
        ShowCurrentLinkText(dialog, s);
      }
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kAnalyzerStopButton) {
        Stop(dialog, s);
      } else if (LOWORD(wParam) == kAnalyzerThreadsButton) {
        ToggleThreadStatus(dialog, s->record);
      }
      return TRUE;
    case WM_CLOSE:
      // A visible Stop button means that the engine has started. Closing is then a stop, and the
      // dialog ends when Stop has finished; before that, closing is ignored.
      if (IsWindowVisible(GetDlgItem(dialog, kAnalyzerStopButton)))
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kAnalyzerStopButton, BN_CLICKED), 0);
      return TRUE;
    case WM_DESTROY:
      QVUI_KillTimerEx(dialog, kClockTimer);
      KillTimer(dialog, kRefreshTimer);
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kAnalyzerPicture));
      if (s->bar) DestroyWindow(s->bar);
      if (s->bold) DeleteObject(s->bold);
      // The stored pointer is cleared before the state is deleted, so messages that still arrive
      // find no state.
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      delete s;
      return FALSE;
    default:
      return FALSE;
  }
}

// Modeless, with the record kept in DWLP_USER. It closes through QVUI_DestroyModeless with the
// address of the record's handle, not through EndDialog, which is for modal dialogs.
INT_PTR CALLBACK ThreadStatusDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* record = reinterpret_cast<LinkAnalysisDataStruct*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      for (int n = 0; n < kThreadStatusLines; ++n) SetDlgItemTextA(dialog, kThreadStatusFirstLine + n, "");
      SetTimer(dialog, kClockTimer, kThreadStatusMs, nullptr);
      QVUI_CenterDialog(dialog);
      return TRUE;
    case WM_TIMER:
      if (record) ShowThreadLines(dialog, record);
      return TRUE;
    case WM_COMMAND:
      if (record && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        QVUI_DestroyModeless(record->dialog, &record->threadStatusDialog);
      return TRUE;
    case WM_CLOSE:
      if (record) QVUI_DestroyModeless(record->dialog, &record->threadStatusDialog);
      return TRUE;
    case WM_DESTROY:
      KillTimer(dialog, kClockTimer);
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK TimedNoticeDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, kTimedNoticeText, lParam ? reinterpret_cast<const char*>(lParam) : "");
      QVUI_CenterDialog(dialog);
      SetTimer(dialog, kClockTimer, kNoticeMs, nullptr);
      return TRUE;
    case WM_TIMER:
      // The notice is modeless and ends itself at the first tick, 3 seconds after it opened.
      if (wParam == kClockTimer) DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      KillTimer(dialog, kClockTimer);
      return FALSE;
    default:
      return FALSE;
  }
}

// The text is needed just during this call, because WM_INITDIALOG copies it into the control
// before the window is returned. Showing it without activation leaves the focus where it was.
HWND ShowTimedNotice(HWND owner, const char* text) {
  HWND notice = CreateDialogParamA(LinkModuleInstance(), MAKEINTRESOURCEA(kTimedNoticeDialog), owner, &TimedNoticeDlg,
                                   reinterpret_cast<LPARAM>(text));
  if (notice) ShowWindow(notice, SW_SHOWNOACTIVATE);
  return notice;
}

// Answers 0 if the bar can't be made or the user cancels, otherwise 1. A progressId or statusId of
// 0 leaves out the bar or the file names. The folder must end with its separator, since pattern
// and file names are appended directly.
int DeleteTempDataFiles(HWND window, LinkAnalysisDataStruct*, const char* folder, const char* pattern, int progressId,
                        int statusId, HFONT font) {
  HWND bar = nullptr;
  if (progressId != 0) {
    bar = QVUI_CreateProgressBar(window, progressId, font, "Deleting temp data files...%d%%");
    if (!bar) return 0;
    g_linkReportCancel = 0;
  }
  const std::string dir = folder ? folder : "";
  const int count = QVUI_CountFiles(dir.c_str(), pattern);
  bool cancelled = false;
  if (count > 0) {
    if (bar) SendMessageA(bar, PBAR_SETRANGE, static_cast<WPARAM>(count), 0);
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((dir + pattern).c_str(), &fd);
    int done = 0;
    if (find != INVALID_HANDLE_VALUE) {
      do {
        // In a do loop, continue goes to the condition, so FindNextFileA still moves on past a
        // folder.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // Lets a click on Cancel be handled between two files; the flag is looked at right after
        // it.
        PumpAnalysisMessages(nullptr, false);
        // Only a bar offers Cancel: without one a flag left from elsewhere must not leave
        // files behind.
        if (bar && g_linkReportCancel.load() != 0) {
          cancelled = true;
          break;
        }
        if (statusId != 0) SetDlgItemTextA(window, statusId, fd.cFileName);
        if (bar) SendMessageA(bar, PBAR_SETPOS, static_cast<WPARAM>(++done), 0);
        DeleteFileA((dir + fd.cFileName).c_str());
      } while (FindNextFileA(find, &fd));
      FindClose(find);
    }
  }
  if (bar) DestroyWindow(bar);
  if (cancelled) {
    // The cancel has been dealt with here and must not carry over to a later report.
    g_linkReportCancel = 0;
    return 0;
  }
  return 1;
}

// Blocks until the dialog has ended. The result stays 0 unless Stop ran to its end and set it.
int RunLinkAnalyzerWindow(HWND parent, LinkAnalysisDataStruct* record) {
  record->runResult = 0;
  const INT_PTR shown = DialogBoxParamA(LinkModuleInstance(), MAKEINTRESOURCEA(kAnalyzerDialog), parent,
                                        &LinkAnalyzerDlg, reinterpret_cast<LPARAM>(record));
  // The analysis dialog is gone by now, so the record must not go on naming it as its window.
  record->dialog = parent;
  // DialogBoxParamA answers -1 or 0 when the dialog could not be shown, so no crawl was started.
  if (shown == -1 || shown == 0) return 0;
  // A window that ended before its stop ran (nothing drove it) still leaves no crawl behind.
  if (!record->StopRequested() || record->HasFlag(kLinkCrawlRunning)) {
    StopAnalysisEngine(record);
    if (!record->threads.empty()) QVLA_AnalysisEngineCleanUp(parent, record);
    return 0;
  }
  return record->runResult;
}

// Takes over both place and size of the reference. GetWindowRect answers in screen coordinates,
// while MoveWindow expects those of the dialog's client area, hence the conversion of the corner.
void AlignControlToControl(HWND dialog, int referenceId, int id) {
  HWND reference = GetDlgItem(dialog, referenceId);
  HWND control = GetDlgItem(dialog, id);
  if (!reference || !control) return;
  RECT r{};
  GetWindowRect(reference, &r);
  POINT corner{r.left, r.top};
  ScreenToClient(dialog, &corner);
  MoveWindow(control, corner.x, corner.y, r.right - r.left, r.bottom - r.top, TRUE);
}
