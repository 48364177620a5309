// Progress display of the main program.
#include "progress_display.h"
#include "window_utils.h"

#include <cstdio>
#include <cstring>

#include "dialog_helpers.h"
#include "host_state.h"
#include "message_pump.h"
#include "module_host.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/memory.h"
#include "qvwin/message.h"
#include "qvwin/window.h"

namespace host {
namespace {

// Paints the panel's progress bar, writes its status lines and hands stop requests to running
// work. The bar window keeps its state in a global memory block that its messages change and
// WM_PAINT reads; other code reaches it by sending or posting PBAR_ messages. Modules report
// through the exported callbacks, which update lines and bar and answer 1 once RequestStop has set
// the shared flag in Progress(). The count-down before a pass lives in that same state and moves
// on with each tick. RegisterProgressBarClass has to succeed before CreatePanelProgressBar can
// make the bar.
RowIconHook g_rowIcon;

// Window extra slot 0 holds the block's handle. It reads as null before WM_CREATE has stored it
// and after WM_DESTROY has cleared it, so callers test it.
HGLOBAL BlockOf(HWND window) { return reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(window, 0)); }

// Runs `change` on the locked state; repaints at once when it reports a change.
template <typename F>
void ChangeBar(HWND window, F change) {
  HGLOBAL block = BlockOf(window);
  if (!block) return;
  auto* state = static_cast<ProgressBarState*>(GlobalLock(block));
  if (!state) return;
  bool changed = change(*state);
  // The lock is released before repainting, because UpdateWindow sends WM_PAINT straight away and
  // PaintBar takes its own lock on the block. A value equal to the old one causes no repaint.
  GlobalUnlock(block);
  if (changed) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
  }
}

// Draws the text twice at the same spot, each time clipped to one part of the bar, so a letter
// crossing the edge of the fill changes colour there. With a client 200 wide, range 100 and
// position 30, 0 to 60 gets the highlight colours and 60 to 200 the button colours.
void PaintBar(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  HGLOBAL block = BlockOf(window);
  // Without a state block nothing is drawn, yet BeginPaint and EndPaint still run: they validate
  // the window, and otherwise WM_PAINT would keep coming.
  auto* state = block ? static_cast<ProgressBarState*>(GlobalLock(block)) : nullptr;
  if (dc && state) {
    RECT client;
    GetClientRect(window, &client);
    std::string text = ProgressBarText(*state);
    HGDIOBJ oldFont = state->font ? SelectObject(dc, state->font) : nullptr;
    SIZE x{};
    GetTextExtentPoint32A(dc, "X", 1, &x);
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    int tx = (client.right - extent.cx) / 2;
    int ty = (client.bottom - x.cy) / 2;
    int fill = ProgressBarFill(*state, client.right);
    RECT filled{0, 0, fill, client.bottom};
    RECT rest{fill, 0, client.right, client.bottom};
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    ExtTextOutA(dc, tx, ty, ETO_CLIPPED | ETO_OPAQUE, &filled, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    ExtTextOutA(dc, tx, ty, ETO_CLIPPED | ETO_OPAQUE, &rest, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    // The old font goes back before EndPaint gives up the device context, so the bar's font is not
    // left selected when WM_DESTROY deletes it.
    if (oldFont) SelectObject(dc, oldFont);
  }
  if (state) GlobalUnlock(block);
  EndPaint(window, &ps);
}

HWND PanelItem(int id) {
  // A missing or destroyed panel gives null, which turns status updates into no-ops.
  HWND panel = State().panel;
  return panel && IsWindow(panel) ? GetDlgItem(panel, id) : nullptr;
}

void SetLine(int id, const char* text) {
  if (HWND line = PanelItem(id)) SetWindowTextA(line, text ? text : "");
}

void PostBarPosition(int percent) {
  if (HWND bar = Progress().panelBar; bar && IsWindow(bar)) {
    // Posted, so the caller does not wait for the repaint. The bar reads the 16 bits back as
    // signed: -1 travels as 65535 and arrives as -1, the unset position that empties it.
    PostMessageA(bar, PBAR_SETPOS, static_cast<WPARAM>(static_cast<uint16_t>(percent)), 0);
  }
}

// A stop request seen by a progress callback ends the work it reports on.
bool TakeStopRequest() {
  if (!Progress().stopRequested) return false;
  // Taking the request consumes it, so a second callback does not see it. The paused flag that
  // RequestStop sets during a running activity stays, and RunRealtimeLoop ends its pass on that.
  Progress().stopRequested = false;
  ClearStatusLines(State().panel);
  return true;
}

}  // namespace

std::string ProgressBarText(const ProgressBarState& s) {
  if (s.range == -1 || s.position == -1 || ((s.style & kBarNoTextAtZero) && s.position == 0)) return "";
  // The format comes from the program's own callers; only its one %d is filled.
  char out[300];
  // An empty format falls back to the plain percentage: position 42 gives "42%".
  std::snprintf(out, sizeof out, s.format[0] ? s.format : "%d%%", static_cast<int>(s.position));
  return out;
}

int ProgressBarFill(const ProgressBarState& s, int width) {
  if (s.range <= 0 || s.position == -1 || ((s.style & kBarNoTextAtZero) && s.position == 0)) return 0;
  // The 64-bit product keeps large widths from overflowing. Position 50 of range 200 in a width of
  // 300 fills 75; position 250 would give 375 and is cut to 300.
  int fill = static_cast<int>(int64_t{s.position} * width / s.range);
  return fill < 0 ? 0 : (fill > width ? width : fill);
}

int RegisterProgressBarClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  // A change of size repaints the whole bar, since both the centred text and the fill depend on
  // the client size.
  wc.style = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = StatusProgressWndProc;
  wc.cbWndExtra = 32;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kProgressBarClass;
  if (RegisterClassA(&wc)) return 1;
  char text[400];
  MessageBoxA(nullptr, LoadLangText(10061, text), "Zovevevuv", MB_OK | MB_ICONERROR);
  return 0;
}

LRESULT CALLBACK StatusProgressWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(ProgressBarState));
      if (!block) return -1;  // the window is destroyed
      auto* state = static_cast<ProgressBarState*>(GlobalLock(block));
      // With both fields at -1 the bar shows neither text nor fill until range and position
      // arrive. The zeroed block already supplies an empty format, no font and no style flags.
      state->range = -1;
      state->position = -1;
      GlobalUnlock(block);
      SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(block));
      return 0;
    }
    case WM_DESTROY: {
      HGLOBAL block = BlockOf(window);
      if (!block) return 0;
      auto* state = static_cast<ProgressBarState*>(GlobalLock(block));
      // Without kBarOwnsFont the font still belongs to whoever sent PBAR_SETFONT, who must keep it
      // alive while the bar uses it.
      if (state && (state->style & kBarOwnsFont) && state->font) DeleteObject(state->font);
      GlobalUnlock(block);
      GlobalFree(block);
      // Clearing the slot makes later messages find no block instead of a freed one.
      SetWindowLongPtrA(window, 0, 0);
      return 0;
    }
    case WM_PAINT:
      PaintBar(window);
      return 0;
    case WM_USER:
    case PBAR_SETPOS_ALIAS:
    case PBAR_SETPOS:
      ChangeBar(window, [&](ProgressBarState& s) {
        auto v = static_cast<int16_t>(wParam);
        if (s.position == v) return false;
        s.position = v;
        return true;
      });
      return 0;
    case PBAR_SETRANGE:
      ChangeBar(window, [&](ProgressBarState& s) {
        auto v = static_cast<int16_t>(wParam);
        if (s.range == v) return false;
        s.range = v;
        return true;
      });
      return 0;
    case PBAR_SETFORMAT:
      ChangeBar(window, [&](ProgressBarState& s) {
        char next[256] = "";
        // The text is copied, cut to 255 characters, so the sender may drop its buffer once
        // SendMessage returns. A null pointer means an empty format.
        if (lParam) std::snprintf(next, sizeof next, "%s", reinterpret_cast<const char*>(lParam));
        if (std::strcmp(next, s.format) == 0) return false;
        std::memcpy(s.format, next, sizeof next);
        return true;
      });
      return 0;
    case PBAR_SETFONT:
      ChangeBar(window, [&](ProgressBarState& s) {
        auto font = reinterpret_cast<HFONT>(lParam);
        if (s.font == font) return false;
        s.font = font;
        return true;
      });
      return 0;
    case PBAR_SETSTYLE:
      ChangeBar(window, [&](ProgressBarState& s) {
        auto v = static_cast<WORD>(wParam);
        if (s.style == v) return false;
        s.style = v;
        return true;
      });
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

ProgressState& Progress() {
  static ProgressState state;
  return state;
}

void CreatePanelProgressBar() {
  ProgressState& p = Progress();
  // The analysis callback comes here on every report, so an existing bar returns at once. If the
  // frame was missing, a later call tries again.
  if (p.panelBar && IsWindow(p.panelBar)) return;
  HWND frame = PanelItem(kProgressFrame);
  if (!frame) return;
  RECT r;
  GetClientRect(frame, &r);
  p.panelBar = CreateWindowExA(0, kProgressBarClass, "", WS_CHILD | WS_VISIBLE, 1, 1, r.right - 2, r.bottom - 2, frame,
                               nullptr, State().programInstance, nullptr);
  if (!p.panelBar) return;
  // The style goes first, so position 0 already shows no text and the font created below belongs
  // to the bar, which deletes it on destruction.
  SendMessageA(p.panelBar, PBAR_SETSTYLE, kBarNoTextAtZero | kBarOwnsFont, 0);
  SendMessageA(p.panelBar, PBAR_SETFORMAT, 0, reinterpret_cast<LPARAM>(""));
  SendMessageA(p.panelBar, PBAR_SETRANGE, 100, 0);
  SendMessageA(p.panelBar, PBAR_SETPOS, 0, 0);
  HFONT font = CreateFontA(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           PROOF_QUALITY, VARIABLE_PITCH, "Arial");
  SendMessageA(p.panelBar, PBAR_SETFONT, 0, reinterpret_cast<LPARAM>(font));
}

void ClearStatusLines(HWND panel) {
  SetLine(kStatusLine1, "");
  SetLine(kStatusLine2, "");
  SetLine(kStatusLine3, "");
  if (HWND bar = Progress().panelBar; bar && IsWindow(bar)) SendMessageA(bar, PBAR_SETPOS, 0, 0);
  // Forgetting the last text makes the callbacks write the line again even if the next report
  // repeats it.
  Progress().lastLine1.clear();
  Progress().lastRecords = 0;
  if (panel && IsWindow(panel)) InvalidateRect(panel, nullptr, TRUE);
}

void SetStatusLine1(const char* text) { SetLine(kStatusLine1, text); }
void SetStatusLine2(const char* text) { SetLine(kStatusLine2, text); }
void SetStatusLine3(const char* text) { SetLine(kStatusLine3, text); }

void PostProgressPercent(int percent) { PostBarPosition(percent); }

int RequestStop(HWND panel, PSL_CompletionRoutine completion) {
  ProgressState& p = Progress();
  // An earlier request is still waiting to be consumed, so the modules are not asked again.
  if (p.stopRequested) return p.activityState == kActivityRunning ? 1 : 0;
  p.stopRequested = true;
  for (SupportLibraryEntry* m = FirstSupportLibrary(); m; m = m->next) {
    // A module without this function has a null entry and is passed over.
    if (auto abort = reinterpret_cast<PSL_AbortRealtimeProc>(m->functions[PSL_ID_AbortRealtime])) {
      abort(panel, completion);
    }
  }
  p.countdownActive = false;
  p.countdownSilent = 10;
  p.countdownSeconds = 10;
  ClearStatusLines(panel);
  // Outlives stopRequested, which a progress callback may clear before the pass looks at it.
  if (p.activityState == kActivityRunning) p.paused = true;
  return 0;
}

void StartRealtimeCountdown() {
  Progress().countdownActive = true;
  Progress().countdownSilent = 10;
  Progress().countdownSeconds = 10;
}

int RealtimeCountdownTick(HWND) {
  ProgressState& p = Progress();
  if (!p.countdownActive) return 0;
  // From a fresh start, five ticks pass silently while countdownSilent falls from 10 to 0, five
  // more show 10, 8, 6, 4 and 2 seconds, and the eleventh returns 1. The counters are then reset
  // but countdownActive stays set, so further ticks count down anew.
  if (p.countdownSeconds == 0) {
    p.countdownSilent = 10;
    p.countdownSeconds = 10;
    return 1;
  }
  if (p.countdownSilent != 0) {
    p.countdownSilent -= 2;
    return 0;
  }
  char format[400], text[450];
  std::snprintf(text, sizeof text, LoadLangText(32008, format), p.countdownSeconds);
  SetStatusLine1(text);
  p.countdownSeconds -= 2;
  return 0;
}

void SetRowIconHook(RowIconHook hook) { g_rowIcon = std::move(hook); }

}  // namespace host

using namespace host;

int RealtimeAnalysisCallback(int profileIndex, const char* text, int32_t records, int percent, int32_t rate) {
  ProgressState& p = Progress();
  CreatePanelProgressBar();
  CPUUsageYield();
  if (TakeStopRequest()) return 1;
  char format[400], line[600];
  // Only the first 79 characters are compared and kept, so a text that differs further on does not
  // rewrite the line.
  if (text && *text && p.lastLine1 != std::string(text).substr(0, 79)) {
    std::snprintf(line, sizeof line, LoadLangText(5613, format), text);
    SetStatusLine1(line);
    p.lastLine1 = std::string(text).substr(0, 79);
  }
  // Limits how often the count is redrawn: starting from 0, 300 records leave the line alone and
  // 301 update it.
  if (records - p.lastRecords > 300) {
    if (records == 0) {
      line[0] = '\0';
    } else {
      std::snprintf(line, sizeof line, LoadLangText(5671, format), static_cast<int>(records));
    }
    SetStatusLine2(line);
    p.lastRecords = records;
  }
  if (rate != 0) {
    // A rate of 50000 gives 3 per minute; anything from 0 up to 16666 gives 0 and leaves the line
    // as it is. The 64-bit product avoids overflow.
    int perMinute = static_cast<int>(int64_t{rate} * 60 / 1000000);
    if (perMinute != 0 && perMinute != p.lastRate) {
      std::snprintf(line, sizeof line, LoadLangText(5672, format), perMinute);
      SetStatusLine3(line);
      p.lastRate = perMinute;
    }
  }
  if (percent == -1) {
    // The final report stops the row's animation and resets the count for the next analysis; the
    // bar is not moved.
    if (g_rowIcon && profileIndex != -1) g_rowIcon(profileIndex, false);
    p.lastRecords = 0;
  } else {
    if (g_rowIcon && profileIndex != -1 && (records - p.lastRecords) % 50 == 0) g_rowIcon(profileIndex, true);
    PostBarPosition(percent);
    // A finished bar drops back to 0, where kBarNoTextAtZero leaves it blank.
    if (percent == 100) PostBarPosition(0);
    p.lastPercent = percent;
  }
  return 0;
}

int RealtimeReportCallback(void*, const char* text, int percent) {
  ProgressState& p = Progress();
  // Messages are pumped before the flag is tested, so a stop request made while they are handled
  // already ends this call with 1.
  PumpMessages();
  if (TakeStopRequest()) return 1;
  if (text && *text && p.lastLine1 != std::string(text).substr(0, 79)) {
    SetStatusLine1(text);
    p.lastLine1 = std::string(text).substr(0, 79);
  }
  if (percent == -1) return 0;
  PostBarPosition(percent);
  if (percent == 100) PostBarPosition(0);
  return 0;
}

void ChangeProgressToCreatingOutput() {
  HWND dialog = CurrentModelessDialogWindow();
  if (!dialog || !IsWindow(dialog)) return;
  char text[400];
  // Sent rather than posted, because the text lies in a local buffer that is gone after the
  // return.
  SendMessageA(dialog, kModuleProgressSetStatus, 0, reinterpret_cast<LPARAM>(LoadLangText(9248, text)));
  EnableWindow(GetDlgItem(dialog, kModuleProgressCancel), FALSE);
}
