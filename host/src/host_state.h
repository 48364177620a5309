// Process-wide state of the main program: set by the program body at start-up, read by the
// module host, the callbacks, the resource look-ups and (later) the panel.
#pragma once

#include <string>

#include "common/product.h"
#include "common/resource_ids.h"
#include "qvwin/types.h"

namespace host {

// Windows language ids of the program languages.
constexpr LANGID kLangEnglish = 1033;
constexpr LANGID kLangFrench = 1036;
constexpr LANGID kLangGerman = 1031;
constexpr LANGID kLangJapanese = 1041;

// Private messages of the hidden main window.
constexpr UINT MAINWND_OPENPANEL = 2024;
constexpr UINT MAINWND_ACTIVATE = 2034;
// Posted by the single-instance listener: wParam the number of a forwarded command line.
constexpr UINT MAINWND_COMMANDLINE = 2035;
// Posted by the listener on SIGTERM / SIGINT: stops the work under way, then ends the program.
constexpr UINT MAINWND_STOP = 2036;

constexpr const char* kMainWindowClass = "QUORVANE40:MAIN";
constexpr const char* kSchedulerMutexName = "ZA40_SchedulerMutex";

struct ProgramState {
  HINSTANCE programInstance = nullptr;
  HINSTANCE resourceInstance = nullptr;   // BASE.RSL, or the program itself
  HWND mainWindow = nullptr;
  HWND panel = nullptr;                   // the main panel while it runs
  std::string commandLine;                // empty for the service
  std::string programFolder;              // ends with "/"
  HANDLE schedulerMutex = nullptr;
  LANGID languageId = kLangEnglish;
  WORD startHidden = 1;
  bool serviceMode = false;
  HANDLE logonToken = nullptr;
  WORD cpuUsage = 100;
  WORD colorDepth = 0;
  HMODULE productLibrary = nullptr;
  ProductEntryPoints prd{};
  HWND splashWindow = nullptr;
  std::string helpFile;
  bool panelShownOnce = false;
  int exitStatus = 0;               // the quit message's parameter when the main window goes
  bool stopRequested = false;       // a stop (SIGTERM, service stop) arrived
  bool mainWindowGone = false;      // the main window was destroyed: the message loop ends
};

// The one instance.
ProgramState& State();

}  // namespace host
