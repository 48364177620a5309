// The main panel: the program's user interface (template 100, Big_Buttons_Dialog), run modally
// by the hidden main window. It lists the profiles (profile_list.h), turns commands into module
// calls, drives the scheduler, the list refresh and the real-time pass from its timers, hides
// itself in place of a tray icon, and runs a command-line report and ends the program after it.
#pragma once

#include <memory>
#include <string>

#include "common/resource_ids.h"
#include "module_host.h"
#include "qvwin/commctrl.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi_types.h"
#include "qvwin/message.h"
#include "qvwin/types.h"
#include "single_instance.h"

namespace host {

// Private messages of the panel.
constexpr UINT PANEL_GETPROFILES = 1457;      // lParam -> PanelProfiles; result 1
constexpr UINT PANEL_REFRESHPROFILES = 1458;  // refresh (1)
constexpr UINT CLICKABLE_COMMAND = 3032;      // a hot area's command, without busy handling
constexpr UINT PANEL_SETTITLE = 5023;
constexpr UINT PANEL_STARTED = 5026;
constexpr UINT PANEL_RELAYOUT = 5029;
constexpr UINT PANEL_TRAYNOTIFY = 5031;
constexpr UINT PANEL_TICKNOW = 5033;
constexpr UINT PANEL_IDLE = 5034;

// Timers of the panel.
constexpr UINT_PTR kTickTimer = 1;         // 2 s: the scheduler tick
constexpr UINT_PTR kRefreshTimer = 2;      // ListRefreshRate seconds
constexpr UINT_PTR kExitCheckTimer = 3;    // 250 ms
constexpr UINT_PTR kRetryTimer = 15997;    // 200 ms: commands that came while busy
constexpr UINT_PTR kRelayoutTimer = 15998;  // 150 ms while the mouse button is down

// What PANEL_GETPROFILES fills: the count and the host's pointer array as they stand.
struct PanelProfiles {
  uint32_t count;
  struct ProfileSummary** array;
};

// The outcome of the program's own command line.
enum class CommandLineState { kNone, kQueued, kRefused, kNotHandled };

struct PanelState {
  HWND window = nullptr;
  HFONT font = nullptr;
  bool exiting = false;
  bool busy = false;
  bool tick = false;
  bool realtimeRunning = false;
  // A command that came while the real-time pass ran; posted again once the pass stopped.
  bool pendingHeld = false;
  UINT pendingMessage = 0;
  WPARAM pendingW = 0;
  LPARAM pendingL = 0;
  // The list refresh request.
  bool refreshPending = false;
  bool refreshEnumerate = false;
  bool refreshStatistics = false;
  bool minimised = false;
  bool traySupport = false;
  bool trayIcon = false;  // hidden "in the tray"
  bool layoutReady = false;
  bool resizing = false;
  bool relayoutPending = false;
  bool relayoutTimer = false;
  WORD colorDepth = 0;
  CommandLineState commandLine = CommandLineState::kNone;
  bool commandLineRun = false;  // a module queued the command line
  bool runDone = false;         // the program closes itself
  bool exitCheck = false;       // the exit check's timer runs
  RECT templateRect{};          // the window at initialisation: the smallest size
  int lastWidth = 0;
  int lastHeight = 0;
  HIMAGELIST smallIcons = nullptr;
  HIMAGELIST largeIcons = nullptr;
};
PanelState& Panel();

// Runs the panel modally (no owner) with the start parameter {0, show command}; returns when it ends.
INT_PTR RunMainPanel(int showCommand);
// The panel's dialog procedure.
INT_PTR CALLBACK Big_Buttons_Dialog(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
// Hands a command line to the modules (id 20 in module order) for the panel; the report it
// queued becomes a command-line job: the program's own (`forwarded` null) or a later start's,
// told through `forwarded` how its run ended. False with the reason (also on stderr) when no
// module queued it; when none took it at all, the host writes the failure to the scheduler log.
bool RunCommandLineRequest(HWND window, const char* commandLine, std::string* reason,
                           CommandLineResult* result = nullptr, std::shared_ptr<ForwardedRun> forwarded = nullptr);
// Loads the modules a report run left unloaded (LoadDeferredModules) and lists them in the panel
// as its start does: tabs and profiles, and their scheduled events added to those listed. False
// when none was loaded.
bool JoinDeferredModules(HWND panel);
// Carries out one command of the commands table (no busy handling).
void RunPanelCommand(HWND panel, int command);
// Requests a list refresh (both options equal to `enumerate`) and posts PANEL_TICKNOW.
void RequestListRefresh(HWND panel, bool enumerate);
// True when some profile takes part in real-time analysis.
bool AnyRealtimeProfile();
// The tray hidden state ends: the panel and the current modeless dialog come back.
void RestorePanelFromTray(HWND panel);
// The program's exit status after a command-line run (faults: 0 only for a run that succeeded).
int CommandLineExitStatus();
// Starts the exit check's timer (once): the program is to end after a command-line run or a stop.
void StartExitCheck(HWND panel);

// ---- layout (pure) ----
enum AnchorFlags : unsigned { kMoveRight = 1, kMoveDown = 2, kGrowWidth = 4, kGrowHeight = 8 };
struct AnchoredControl {
  int id;
  unsigned flags;
};
extern const AnchoredControl kAnchoredControls[11];
// The control's rectangle moved and grown by dx, dy as its flags say.
RECT AnchorRect(RECT r, unsigned flags, int dx, int dy);
// Where the panel opens: a saved size outside the screen or below the template falls back to
// the template's, negative corners to 0, and a window past an edge moves to end at it.
RECT PlacePanel(int x, int y, int width, int height, int templateWidth, int templateHeight, int screenWidth,
                int screenHeight);

}  // namespace host
