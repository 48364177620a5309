// Start-up, service mode and shutdown of the main program.
#include "program.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "command_line_jobs.h"
#include "dialog_helpers.h"
#include "style_model.h"
#include "style_preview.h"
#include "event_list.h"
#include "forwarded_requests.h"
#include "host_state.h"
#include "main_panel.h"
#include "module_host.h"
#include "progress_display.h"
#include "remote_server.h"
#include "qvshell/helpers.h"
#include "qvshell/net_libraries.h"
#include "qvshell/rescache.h"
#if __has_include("qvshell/library.h")
#include "qvshell/library.h"
#define QV_HAVE_SHELL_START 1
#endif
#include "qvwin/dialog.h"
#include "qvwin/file.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "qvwin/msgbox.h"
#include "qvwin/resource.h"
#include "qvwin/stop_request.h"
#include "qvwin/system.h"
#include "qvwin/thread.h"
#include "qvwin/time.h"
#include "qvwin/window.h"
#include "scheduler.h"
#include "service_control.h"
#include "settings.h"
#include "single_instance.h"
#include "window_utils.h"

namespace host {

ProgramState& State() {
  static ProgramState state;
  return state;
}

namespace {

std::unique_ptr<SingleInstance> g_instance;

// Answers of the listener thread go through the user-interface thread; a main window that is
// gone (or hangs) answers nothing within this time.
constexpr UINT kListenerSendTimeoutMs = 5000;

// A stop can come before the main window exists (a service still starting, its socket already
// taking signals): it is kept and posted once the window is there, never dropped.
std::atomic<bool> g_stopPending{false};
std::atomic<HWND> g_stopTarget{nullptr};

void RequestProgramStop() {
  // First what the user-interface thread may be waiting on (a database statement): it would hear
  // of the stop only when that ends. Then the stop, which must get through however busy the
  // queue is.
  qvp::RunStopHandlers();
  g_stopPending = true;
  if (HWND main = g_stopTarget.load()) QvPostEventMessage(main, MAINWND_STOP, 0, 0, QV_POST_ONCE);
}

// The folder a running copy belongs to, the data folder: one running copy per data folder, so
// each user of an installed program runs a copy of their own. Made (0700) before the lock is
// placed by its name.
std::string InstanceFolder() {
  std::string folder = qvp::DataDir();
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) qvp::MakeDirs(folder);
  return folder.back() == '/' ? folder : folder + "/";
}

// Set on the listener's side: this copy runs a command line of its own and ends after it; this
// copy is ending (a stop arrived, its main window went).
std::atomic<bool> g_commandLineCopy{false};
std::atomic<bool> g_ending{false};

// A copy that ends (or soon will) takes no request of a later start: that start waits for the
// lock and runs itself, so nothing is accepted by a copy that then ends before doing it.
bool EndsSoon(std::string* reason) {
  if (g_commandLineCopy) {
    *reason = "the running copy runs a command line of its own";
  } else if (g_ending) {
    *reason = "the running copy is ending";
  } else {
    return false;
  }
  return true;
}

// The listener's handlers of a later start's activation and command line.
bool ActivateRunningCopy(std::string* reason, bool* ending) {
  if ((*ending = EndsSoon(reason))) return false;
  HWND main = State().mainWindow;
  DWORD_PTR result = 0;
  if (main && SendMessageTimeoutA(main, MAINWND_ACTIVATE, 0, 0, SMTO_ABORTIFHUNG, kListenerSendTimeoutMs, &result)) {
    return true;
  }
  *ending = EndsSoon(reason);
  return false;
}

std::shared_ptr<ForwardedRun> TakeForwardedLine(const std::string& commandLine, std::string* reason, bool* ending) {
  if ((*ending = EndsSoon(reason))) return nullptr;
  std::shared_ptr<ForwardedRun> run = ForwardCommandLine(commandLine, reason);
  // Refused or dropped, it never runs here.
  if (!run) *ending = EndsSoon(reason);
  return run;
}

// A running copy that cannot be reached may still be starting, or may just have ended: a later
// start tries again for this long.
constexpr auto kReachLimit = std::chrono::seconds(5);

// A later start hands its command line over to the running copy: a report request, answered
// when its run ended, or else an activation. Sets the exit status and returns false, or returns
// true when this start is to run after all: with `mine`, the lock it took once the running copy
// ended (or said it ends). Without `mine` (a copy that leaves the folder to the service) it never
// takes the lock.
bool HandOverToRunningCopy(const InstancePlace& place, SingleInstance* mine, const std::string& commandLine,
                           int* status) {
  const bool report = IsReportRequest(commandLine);
  const char* failure = report ? "the report request failed" : "another copy runs but could not be activated";
  auto fail = [&](const std::string& why) {
    qvp::SayOnStderr("quorvane: %s: %s", failure, why.c_str());
    *status = 1;
    return false;
  };
  SingleInstance other(place);
  const auto until = std::chrono::steady_clock::now() + kReachLimit;
  for (;;) {
    InstanceAnswer answer = report ? other.SendCommandLine(commandLine) : other.SendActivate();
    if (answer.delivered && !answer.ending) {
      if (!answer.accepted) return fail(answer.reason);
      *status = 0;
      return false;
    }
    if (!mine && answer.ending) return fail(answer.reason);
    if (mine) {
      if (answer.ending) qvp::SayOnStderr("quorvane: waiting until the running copy ends (%s)", answer.reason.c_str());
      switch (mine->Acquire(answer.ending)) {
        case LockState::kOwned: return true;
        case LockState::kFailed:
          qvp::SayOnStderr("quorvane: %s", mine->Error().c_str());
          *status = 1;
          return false;
        case LockState::kHeld: break;  // a copy that started meanwhile
      }
    }
    if (std::chrono::steady_clock::now() >= until) return fail(answer.reason);
    Sleep(100);
  }
}

// The display's bits per pixel times planes.
WORD ScreenColorDepth() {
  // An information context: the screen's DC would make a screen-sized surface for nothing.
  HDC dc = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return 24;
  int depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  DeleteDC(dc);
  return static_cast<WORD>(depth);
}

bool LoadProductLibrary() {
  ProgramState& s = State();
  s.productLibrary = LoadLibraryA("PRODUCT.RSL");
  if (!s.productLibrary) return false;
  void* procs[11];
  for (int i = 0; i < 11; ++i) {
    procs[i] = reinterpret_cast<void*>(GetProcAddress(s.productLibrary, kProductEntryNames[i]));
    if (!procs[i]) return false;
  }
  static_assert(sizeof(ProductEntryPoints) == sizeof procs);
  std::memcpy(&s.prd, procs, sizeof procs);
  return true;
}

// The program's one use of the network libraries, released when its body ends.
bool g_netBound = false;

void ReleaseNetLibraries() {
  if (g_netBound) FreeNetLibraries();
  g_netBound = false;
}

// Releases what a failed start-up made, so nothing outlives the program body.
int FailStartup() {
  ProgramState& s = State();
  ReleaseNetLibraries();
  FreeResourceCache();
  if (s.resourceInstance && s.resourceInstance != s.programInstance) FreeLibrary(s.resourceInstance);
  s.resourceInstance = s.programInstance;
  if (s.productLibrary) FreeLibrary(s.productLibrary);
  s.productLibrary = nullptr;
  s.prd = {};
  UnregisterClassA(kProgressBarClass, s.programInstance);
  g_stopTarget = nullptr;
  g_stopPending = false;
  if (s.mainWindow && IsWindow(s.mainWindow)) {
    // Its own WM_DESTROY would mark the program as ending and post a quit to a message loop that
    // never ran: that quit would end the next loop of this thread instead.
    SetWindowLongPtrA(s.mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
    DestroyWindow(s.mainWindow);
  }
  s.mainWindow = nullptr;
  UnregisterClassA(kMainWindowClass, s.programInstance);
  if (s.schedulerMutex) CloseHandle(s.schedulerMutex);
  s.schedulerMutex = nullptr;
  return -1;
}

// Dispatches every waiting message; those of the current modeless dialog go through its
// dialog processing first.
void DispatchWaitingMessages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    HWND modeless = CurrentModelessDialogWindow();
    if (modeless && IsDialogMessageA(modeless, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void WaitWithSplash() {
  // The splash stays up until the seconds clock has moved on by 2.
  auto until = std::chrono::system_clock::now() + std::chrono::seconds(2);
  while (std::chrono::system_clock::now() < until) {
    DispatchWaitingMessages();
    Sleep(50);
  }
}

}  // namespace

bool StartupShowsSplash(const std::string& commandLine, bool serviceMode) {
  return !serviceMode && !IsReportRequest(commandLine);
}

std::string JoinCommandLine(int argc, const char* const* argv) {
  std::string line;
  bool report = false;
  for (int i = 0; i < argc; ++i) report = report || qvp::EqualNoCase(argv[i], "/r") || qvp::EqualNoCase(argv[i], "/rf");
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (!line.empty()) line += ' ';
    // The modules read a report request's values between double quotes: there everything but
    // the switch word is quoted.
    bool switchWord = qvp::EqualNoCase(arg, "/r") || qvp::EqualNoCase(arg, "/rf");
    if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos || (report && !switchWord)) {
      line += '"';
      for (char c : arg) line += c == '"' ? '\'' : c;
      line += '"';
    } else {
      line += arg;
    }
  }
  return line;
}

BOOL CALLBACK CountResourceLanguagesProc(HMODULE, LPCSTR, LPCSTR, WORD, LONG_PTR counter) {
  ++*reinterpret_cast<WORD*>(counter);
  return TRUE;
}

int RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kMainWindowClass;
  if (RegisterClassA(&wc)) return 1;
  MessageBoxA(nullptr, "Unable to register the main Zovevevuv window class.", "Zovevevuv", MB_OK | MB_ICONERROR);
  return 0;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgramState& s = State();
  switch (message) {
    case MAINWND_OPENPANEL: {
      INT_PTR ended = RunMainPanel(static_cast<int>(wParam));
      // Nobody drives a service's panel: when it ended for lack of input it opens again, and
      // the service ends only through its stop request.
      while (s.serviceMode && ended == IDCANCEL && !s.stopRequested) ended = RunMainPanel(static_cast<int>(wParam));
      if (ended == -1) {
        qvp::SayOnStderr("quorvane: the main panel (dialog %d) cannot be created", kPanelTemplate);
        s.exitStatus = 1;
      }
      DestroyWindow(window);
      return 0;
    }
    case MAINWND_ACTIVATE:
      Panel().trayIcon = false;
      s.startHidden = 0;
      if (s.panelShownOnce && s.panel && IsWindow(s.panel)) {
        // The user sees the panel: a report run's other modules join it.
        JoinDeferredModules(s.panel);
        CenterDialog(s.panel);
        ShowWindow(s.panel, SW_SHOWNORMAL);
        SetForegroundWindow(s.panel);
      }
      return 1;
    case MAINWND_COMMANDLINE:
      HandleForwardedLine(wParam);
      return 0;
    case PANEL_REFRESHPROFILES:
      // Modules that changed profiles from the remote server's threads ask here.
      if (s.panel && IsWindow(s.panel)) PostMessageA(s.panel, PANEL_REFRESHPROFILES, 0, 0);
      return 0;
    case MAINWND_STOP:
      // Nothing new starts; work under way (a real-time pass, a report being built) is stopped,
      // and the panel's exit check ends the program once that work has returned.
      s.stopRequested = true;
      g_ending = true;
      Scheduler().exiting = true;
      if (s.panel && IsWindow(s.panel)) {
        RequestStop(s.panel, nullptr);
        StartExitCheck(s.panel);
      }
      return 0;
    case WM_DESTROY:
      // Pumps inside modules may swallow the quit message: the loop also ends on this flag.
      s.mainWindowGone = true;
      g_ending = true;
      PostQuitMessage(s.exitStatus);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunProgram(HINSTANCE instance, HINSTANCE, const char* commandLine, int showCommand) {
  ProgramState& s = State();
  // 1. The main window class.
  if (!RegisterMainWindowClass(instance)) return -1;
  // 2. The hidden main window, the command line and the program folder.
  s.mainWindow = CreateWindowExA(0, kMainWindowClass, "Zovevevuv", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!s.mainWindow) return FailStartup();
  g_stopTarget = s.mainWindow;
  if (g_stopPending) QvPostEventMessage(s.mainWindow, MAINWND_STOP, 0, 0, QV_POST_ONCE);
  s.commandLine = commandLine ? commandLine : "";
  s.programFolder = GetProgramFolderText();
  // 3. The scheduler mutex; start-up goes on without it.
  s.schedulerMutex = CreateMutexA(nullptr, FALSE, kSchedulerMutexName);
  if (!s.schedulerMutex) MessageBoxA(nullptr, "Failed to create scheduler mutex", "Zovevevuv Error", MB_OK);
  // 4. The user's name and company for reports.
  char author[100], company[100];
  QVUI_GetOwnerInfo(author, sizeof author, company, sizeof company);
  // 5. The processor share of analyses.
  s.cpuUsage = ReadCPUUsageSetting();
  // 6, 9: the 3-D controls and the custom-controls library need no registration here.
  // 7. The socket and FTP client libraries; without them start-up goes on with no network.
  if (!g_netBound) g_netBound = LoadNetLibraries() == 1;
  // 8. The display's colour depth.
  s.colorDepth = ScreenColorDepth();
  // 10. The program language.
  char language[30];
  ReadProgramLanguage(language);
  s.languageId = LanguageIdFromName(language);
  // 11. The product resource library with its eleven entry points.
  if (!LoadProductLibrary()) {
    MessageBoxA(nullptr, "Unable to locate a CURRENT product resource support file (.PRD).", "Error!",
                MB_OK | MB_ICONERROR);
    return FailStartup();
  }
  // 12. Both libraries learn the language.
  s.prd.Register(s.languageId);
#ifdef QV_HAVE_SHELL_START
  QVUI_Register(s.languageId);
#else
  qvui::SetResourceLanguage(s.languageId);
#endif
  // 13. The resource instance: the program itself when it carries the English menu 100.
  WORD menuLanguages = 0;
  if (std::strcmp(language, "ENGLISH") == 0) {
    EnumResourceLanguagesA(instance, RT_MENU, MAKEINTRESOURCEA(kProgramMenuProbe), CountResourceLanguagesProc,
                           reinterpret_cast<LONG_PTR>(&menuLanguages));
  }
  if (menuLanguages > 0) {
    s.resourceInstance = instance;
  } else {
    s.resourceInstance = LoadLibraryA("BASE.RSL");
    if (!s.resourceInstance) {
      s.resourceInstance = instance;
      MessageBoxA(nullptr, "Unable to locate a .BSE resource support file.", "Error!", MB_OK | MB_ICONERROR);
      return FailStartup();
    }
  }
  // 14. The help file.
  s.helpFile = s.programFolder + "HELP/" + language + "/PRODUCT.HLP";
  // 15. The progress-bar class.
  RegisterProgressBarClass(instance);
  // 16. The splash screen.
  s.splashWindow = s.prd.CreateSplash(s.mainWindow);
  if (!s.splashWindow || !IsWindow(s.splashWindow)) {
    MessageBoxA(nullptr, "Splash screen failed to load.", "Error!", MB_OK | MB_ICONERROR);
    ShutdownProgram();
    return FailStartup();
  }
  // 17, 18. Waiting messages, and the splash for two seconds where someone may see it. Where
  // nobody sees it (a command-line report, the service) it is hidden at once, so it is never
  // painted: painting it would make start-up wait for the font set-up.
  const bool showSplash = StartupShowsSplash(s.commandLine, s.serviceMode);
  if (!showSplash) ShowWindow(s.splashWindow, SW_HIDE);
  DispatchWaitingMessages();
  if (showSplash) WaitWithSplash();
  // 19. The modules; none found does not stop start-up. A command-line report needs the module
  // that makes it and its texts: the other modules are loaded when something needs every module
  // (JoinDeferredModules), the other packs read only if asked for.
  ReadAllModulePacksAhead(!IsReportRequest(s.commandLine));
  DeferModulesWithoutReports(IsReportRequest(s.commandLine));
  LoadSupportLibraries(s.programFolder.c_str());
  // 20. First-use set-up.
  RunFirstUseSetup(s.mainWindow);
  // 21, 22. The panel opens from the message loop.
  s.mainWindowGone = false;
  PostMessageA(s.mainWindow, MAINWND_OPENPANEL, static_cast<WPARAM>(showCommand), 0);
  MSG m{};
  while (!s.mainWindowGone && GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // 23.
  ShutdownProgram();
  UnregisterClassA(kMainWindowClass, instance);
  g_stopTarget = nullptr;
  g_stopPending = false;
  s.mainWindow = nullptr;
  return s.mainWindowGone ? s.exitStatus : static_cast<int>(m.wParam);
}

void ShutdownProgram() {
  ProgramState& s = State();
  // Requests queued from command lines that will not run now are failed and logged.
  AbandonCommandLineJobs();
  // 1. The resource cache.
  FreeResourceCache();
  // 2. The splash screen.
  if (s.prd.DestroySplash && s.splashWindow) s.prd.DestroySplash(s.splashWindow);
  s.splashWindow = nullptr;
  // 3. Both libraries forget the program.
  if (s.prd.Unregister) s.prd.Unregister();
#ifdef QV_HAVE_SHELL_START
  QVUI_Unregister();
#endif
  // 4. The progress-bar class.
  UnregisterClassA(kProgressBarClass, s.programInstance);
  // 5. The custom and 3-D controls need no unregistering here.
  // The remote server's threads call into the modules: it stops before they go.
  StopRemoteServer();
  // 6. Every module shuts down and is released; the scheduler's pointers go with them.
  ClearEventList();
  FreeProfileArray(nullptr);
  ShutdownSupportLibraries();
  // The network libraries, once, after every module that used them.
  ReleaseNetLibraries();
  // The style wizard's pictures and the imaging library.
  FreeStyleModel();
  FreeColorStrip();
  // 7. The language library.
  if (s.resourceInstance && s.resourceInstance != s.programInstance) FreeLibrary(s.resourceInstance);
  s.resourceInstance = s.programInstance;
  // 8. The product library, told once more.
  if (s.prd.Unregister) s.prd.Unregister();
  if (s.productLibrary) FreeLibrary(s.productLibrary);
  s.productLibrary = nullptr;
  s.prd = {};
  if (s.schedulerMutex) CloseHandle(s.schedulerMutex);
  s.schedulerMutex = nullptr;
}

void ServiceCtrlHandler(DWORD controlCode) {
  constexpr DWORD kStop = 1, kShutdown = 5;
  if (controlCode == kStop || controlCode == kShutdown) RequestProgramStop();
}

int ServiceMain(int argc, const char* const* argv) {
  ProgramState& s = State();
  // "/service" may be followed by the start-hidden flag.
  if (argc == 2) s.startHidden = static_cast<WORD>(std::strtoul(argv[1], nullptr, 10));
  s.serviceMode = true;
  OutputDebugStringA("Quorvane service running\r\n");
  int result = RunProgram(s.programInstance, nullptr, "", SW_SHOW);
  OutputDebugStringA("Quorvane service stopped\r\n");
  return result;
}

int WinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand) {
  ProgramState& s = State();
  s.programInstance = instance;
  s.resourceInstance = instance;
  std::string line = commandLine ? commandLine : "";
  const bool serviceStart = line.find("/service") != std::string::npos;
  const InstancePlace place = InstancePlaceOf(InstanceFolder());

  g_instance = std::make_unique<SingleInstance>(place);
  switch (g_instance->Acquire()) {
    case LockState::kOwned: break;
    case LockState::kFailed:
      qvp::SayOnStderr("quorvane: %s", g_instance->Error().c_str());
      g_instance.reset();
      return 1;
    case LockState::kHeld: {
      int status = 0;
      if (!HandOverToRunningCopy(place, g_instance.get(), line, &status)) {
        g_instance.reset();
        return status;
      }
      break;
    }
  }
  g_commandLineCopy = !serviceStart && !line.empty();
  if (!g_instance->Listen(ActivateRunningCopy, TakeForwardedLine, RequestProgramStop)) {
    qvp::SayOnStderr("quorvane: %s; later starts cannot reach this copy", g_instance->Error().c_str());
  }

  int result = 0;
  if (serviceStart) {
    // The trailing number after "/service", when there is one, is the start-hidden flag.
    std::string after = line.substr(line.find("/service") + 8);
    while (!after.empty() && after.front() == ' ') after.erase(0, 1);
    const char* args[2] = {"Quorvane", after.c_str()};
    result = ServiceMain(after.empty() ? 1 : 2, args);
  } else {
    std::unique_ptr<ServiceControl> service = MakeServiceControl();
    ServiceState state = service->Query();
    switch (state) {
      case ServiceState::kNotInstalled:
        result = RunProgram(instance, previous, line.c_str(), showCommand);
        break;
      case ServiceState::kQueryFailed:
        MessageBoxA(nullptr, "QueryServiceStatus Failed", "Zovevevuv", MB_OK);
        if (IsReportRequest(line)) result = 1;
        break;
      case ServiceState::kStopped:
        g_instance.reset();  // the service's copy takes the folder's lock
        if (!service->Start()) {
          MessageBoxA(nullptr,
                      "Zovevevuv Service failed to start. Zovevevuv will remove the Service and exit.", "Zovevevuv",
                      MB_OK);
          service->Remove();
          if (IsReportRequest(line)) result = 1;
        } else if (IsReportRequest(line)) {
          HandOverToRunningCopy(place, nullptr, line, &result);  // the started service takes the request
        }
        break;
      default:
        MessageBoxA(nullptr,
                    "Zovevevuv Service is already running. You can use Services (Control Panel) applet to stop the "
                    "running service.",
                    "Zovevevuv", MB_OK);
        g_instance.reset();
        if (IsReportRequest(line)) HandOverToRunningCopy(place, nullptr, line, &result);
        break;
    }
  }
  g_instance.reset();
  return result;
}

}  // namespace host
