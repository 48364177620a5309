/*
 * Opens a help request as an HTML page. WinHelpA accepts viewer-only commands without doing
 * anything, and otherwise asks HelpPage for a page in the folder named after the help file. The
 * page goes to the installed browser callback or, if none is set, to the desktop's opener. The
 * callback lives in one shared launcher and is accessed under its lock. A missing page or an
 * opener that does not start ends in a message box and FALSE.
 */
#include "qvwin/winhelp.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "qvwin/msgbox.h"
#include "qvwin/process.h"
#include "qvwin/qvpath.h"

namespace {

constexpr char kCaption[] = "Help";
constexpr char kDesktopOpener[] = "xdg-open";

struct Launcher {
  std::mutex lock;
  qvp::HelpBrowser browser;
};

Launcher& launcher() {
  // Never deleted, so the lock and callback stay usable while other static objects are destroyed
  // at exit.
  static Launcher* l = new Launcher;
  return *l;
}

BOOL OpenWithDesktop(HWND owner, const std::string& page) {
  if (qvp::StartProgram({kDesktopOpener, page}) > 0) return TRUE;
  MessageBoxA(owner, "Unable to launch your browser.", kCaption, MB_OK | MB_ICONSTOP);
  return FALSE;
}

// The folder holding the help file's pages: its path without the extension.
std::string PagesFolder(const std::string& helpFile) {
  std::filesystem::path file(qvp::NativePath(helpFile));
  if (file.is_relative()) file = std::filesystem::absolute(file);
  return file.replace_extension().string();
}

std::optional<std::string> Existing(const std::string& folder, const std::string& name) {
  auto found = qvp::ResolveExisting(qvp::JoinPath(folder, name));
  // A directory that happens to carry the page's name does not count as a page.
  if (found && !std::filesystem::is_regular_file(*found)) return std::nullopt;
  return found;
}

// Requests that only adjust a viewer, which has no window here.
bool SetsUpOnly(UINT command) {
  return command == HELP_QUIT || command == HELP_SETCONTENTS || command == HELP_SETWINPOS ||
         command == HELP_SETPOPUP_POS;
}

}  // namespace

namespace qvp {

// Returns the previous browser, so a caller can put it back later.
HelpBrowser SetHelpBrowser(HelpBrowser browser) {
  auto& l = launcher();
  std::lock_guard g(l.lock);
  std::swap(l.browser, browser);
  return browser;
}

std::string HelpPage(const std::string& helpFile, UINT command, ULONG_PTR data) {
  if (helpFile.empty()) return "";
  const std::string folder = PagesFolder(helpFile);
  if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP) {
    // Data 12 looks for 12.html; a topic without its own page falls through to index.html.
    if (auto topic = Existing(folder, std::to_string(data) + ".html")) return *topic;
  }
  return Existing(folder, "index.html").value_or("");
}

}  // namespace qvp

extern "C" BOOL WINAPI WinHelpA(HWND owner, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  if (SetsUpOnly(command)) return TRUE;
  const std::string file = helpFile ? helpFile : "";
  const std::string page = qvp::HelpPage(file, command, data);
  if (page.empty()) {
    const std::string text = file.empty() ? std::string("No help file is named for this window.")
                                          : "Cannot find the help file " + qvp::NativePath(file) +
                                                ".\nIts pages belong in " + PagesFolder(file) + ".";
    MessageBoxA(owner, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  qvp::HelpBrowser browser;
  {
    auto& l = launcher();
    std::lock_guard g(l.lock);
    // Copied so the call runs without the lock; a browser that calls SetHelpBrowser would
    // otherwise deadlock.
    browser = l.browser;
  }
  return browser ? browser(owner, page) : OpenWithDesktop(owner, page);
}
