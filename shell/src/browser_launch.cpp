// Opening documents and web addresses in the user's browser, and starting other programs.
// No browser answers over DDE here, so a document always goes to a newly started browser:
// the one [Browser] Path of the main settings file names, else the desktop's opener.
#include <string>
#include <vector>

#include "qvshell/dialog_ui.h"
#include "qvshell/helpers.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/process.h"
#include "qvwin/qvpath.h"

namespace {

constexpr char kCaption[] = "Zovevevuv User Interface DLL";
constexpr char kLaunchFailed[] = "Unable to launch your browser.";
constexpr char kDesktopOpener[] = "xdg-open";

// The browser program: the user's setting as it is (resolved without case when it exists),
// else the desktop's opener.
std::string BrowserProgram() {
  char ini[MAX_PATH];
  QVUI_GetConfigFilePath(ini);
  char path[MAX_PATH] = {};
  GetPrivateProfileStringA("Browser", "Path", "", path, sizeof path, ini);
  if (!*path) return kDesktopOpener;
  const std::string native = qvp::NativePath(path);
  return qvp::ResolveExisting(native).value_or(native);
}

// A document whose name begins with '-' would read as an option to the browser.
std::string AsArgument(const char* document) {
  std::string arg = document ? document : "";
  if (!arg.empty() && arg[0] == '-') arg.insert(0, "./");
  return arg;
}

}  // namespace

extern "C" {

BOOL QVUI_StartProgram(LPCSTR program, LPCSTR argument) {
  if (!program || !*program) return FALSE;
  std::vector<std::string> argv{program};
  if (argument) argv.push_back(argument);
  return qvp::StartProgram(argv) > 0 ? TRUE : FALSE;
}

BOOL QVUI_ShowHTMDocument(HWND window, LPCSTR address) {
  if (qvp::StartProgram({BrowserProgram(), AsArgument(address)}) > 0) return TRUE;
  MessageBoxA(window, kLaunchFailed, kCaption, MB_OK | MB_ICONSTOP);
  return FALSE;
}

}  // extern "C"
