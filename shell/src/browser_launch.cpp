// Opening documents and web addresses in the user's browser, and starting other programs.
// No browser answers over DDE here, so a document always goes to a newly started browser:
// the one [Browser] Path of the main settings file names, else the desktop's opener.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvshell/dialog_ui.h"
#include "qvshell/helpers.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/process.h"
#include "qvwin/qvpath.h"
#include "qvwin/winhelp.h"

namespace {

constexpr char kCaption[] = "Zovevevuv User Interface DLL";
constexpr char kLaunchFailed[] = "Unable to launch your browser.";
constexpr char kDesktopOpener[] = "xdg-open";
constexpr char kNotDetected[] = "Unable to detect your browser.";

// The product's web pages by link number; "%s" takes the user-interface language.
struct WebPage {
  int link;
  const char* address;
};
constexpr WebPage kWebPages[] = {
    {1, "https://www.zovevevuv.example/"},
    {2, "https://www.zovevevuv.example/%s/faq.html"},
    {3, "https://www.zovevevuv.example/%s/feedback.html"},
    {4, "https://www.zovevevuv.example/company/"},
    {6, "https://www.zovevevuv.example/%s/technotes.html"},
};

// The desktop opener's path in PATH, or "".
std::string FindDesktopOpener() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + kDesktopOpener;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

void CopyOut(const std::string& text, char* out, size_t size) {
  std::snprintf(out, size, "%s", text.c_str());
}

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

int QVUI_DetectBrowser(HWND window, LPSTR path, LPSTR name) {
  char ini[MAX_PATH];
  QVUI_GetConfigFilePath(ini);
  char chosen[MAX_PATH] = {};
  GetPrivateProfileStringA("Browser", "Path", "", chosen, sizeof chosen, ini);
  // The user's choice is taken as it is; otherwise the desktop's opener stands for the
  // default browser.
  std::string found = *chosen ? chosen : FindDesktopOpener();
  const char* title = *chosen ? "User-selected browser" : "Default Browser";
  if (found.empty() || found.size() >= MAX_PATH) {
    if (path) *path = '\0';
    MessageBoxA(window, kNotDetected, kCaption, MB_OK | MB_ICONSTOP);
    return 0;
  }
  if (path) CopyOut(found, path, MAX_PATH);
  if (name) CopyOut(title, name, MAX_PATH);
  return 1;
}

int QVUI_GetWebPage(HINSTANCE, int link, LPSTR out) {
  if (!out) return 0;
  *out = '\0';
  for (const WebPage& page : kWebPages) {
    if (page.link != link) continue;
    char language[32] = "";
    QVUI_ReadRuntimeLanguage(nullptr, language);
    for (char* c = language; *c; ++c)
      if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    std::string address = page.address;
    if (size_t mark = address.find("%s"); mark != std::string::npos) address.replace(mark, 2, language);
    CopyOut(address, out, MAX_PATH);
    return 1;
  }
  return 0;
}

BOOL QVUI_ShowHTMDocument(HWND window, LPCSTR address) {
  if (qvp::StartProgram({BrowserProgram(), AsArgument(address)}) > 0) return TRUE;
  MessageBoxA(window, kLaunchFailed, kCaption, MB_OK | MB_ICONSTOP);
  return FALSE;
}

}  // extern "C"

namespace {

// Help pages go to the same browser as documents once this library is loaded.
const bool kHelpBrowserSet = [] {
  qvp::SetHelpBrowser([](HWND owner, const std::string& page) { return QVUI_ShowHTMDocument(owner, page.c_str()); });
  return true;
}();

}  // namespace
