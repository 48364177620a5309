// quorvane.ini accessors, first-use set-up and the import offer.
#include "settings.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dialog_helpers.h"
#include "host_state.h"
#include "qvshell/browsers.h"
#include "qvshell/helpers.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/dialog.h"
#include "qvwin/error.h"
#include "qvwin/gdi.h"
#include "qvwin/ini.h"
#include "qvwin/message.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/registry.h"
#include "qvwin/resource.h"
#include "qvwin/system.h"
#include "qvwin/window.h"

// Reads and writes quorvane.ini through small accessors and handles two start-up tasks: recording
// a browser with its proxy, and offering to import an earlier installation. The file's path comes
// from GetSettingsFilePath, which builds it once under g_pathLock, and saves go through
// StoreSetting. RunFirstUseSetup finds a browser, stores it and copies its proxy from the
// registry. OfferImport asks ShouldOfferImport, shows ImportDlg and, on a yes, starts the import
// program and closes the panel. The detector and starter hooks, when set, replace the built-in
// functions.
extern char** environ;

namespace host {
namespace {

qvp::Mutex g_pathLock;
std::string g_programFolder GUARDED_BY(g_pathLock);
std::string g_settingsPath GUARDED_BY(g_pathLock);
int g_browserKind = 0;
bool g_proxyChanged = false;
BrowserDetector g_detector;
ProgramStarter g_starter;

constexpr const char* kDefaults = "Defaults";

std::string ReadText(const char* section, const char* key, const char* def, size_t size) {
  std::string buf(size, '\0');
  DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), static_cast<DWORD>(size), GetSettingsFilePath());
  buf.resize(n);
  return buf;
}

// size must be at least 1, for the null; longer text is cut to size - 1 characters.
void CopyOut(const std::string& text, char* out, size_t size) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

using qvp::EqualNoCase;
using qvp::ToLowerAscii;

std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The desktop's default or first installed browser; else well-known browsers along PATH.
bool DefaultBrowserSearch(std::string* path) {
  char found[MAX_PATH] = "";
  if (DetectBrowser(found, nullptr)) {
    *path = found;
    return true;
  }
  static const char* const kNames[] = {"firefox", "firefox-esr", "chromium", "chromium-browser", "google-chrome",
                                       "epiphany-browser", "konqueror"};
  const char* env = std::getenv("PATH");
  if (!env) return false;
  std::string dirs = env;
  // Names are the outer loop, so the order of kNames beats the order of PATH: firefox in the last
  // folder wins over chromium in the first.
  for (const char* name : kNames) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
          *path = candidate;
          return true;
        }
      }
      start = end + 1;
    }
  }
  return false;
}

bool DefaultStarter(const std::string& path) {
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  // The path is used as given, without a PATH search, and true means only that the process was
  // created; its exit is not awaited.
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace

// The folder always ends with a slash, so callers append a file name directly. The pointer is into
// the shared string and stays good only until ResetSettingsPaths clears it.
const char* GetProgramFolderText() {
  qvp::MutexLock g(&g_pathLock);
  if (g_programFolder.empty()) {
    g_programFolder = qvp::ProgramDir();
    if (g_programFolder.empty() || g_programFolder.back() != '/') g_programFolder += '/';
  }
  return g_programFolder.c_str();
}

const char* GetSettingsFilePath() {
  // GetProgramFolderText takes g_pathLock itself, so it runs before the lock is taken here, and
  // its text is copied.
  std::string folder = GetProgramFolderText();
  qvp::MutexLock g(&g_pathLock);
  if (g_settingsPath.empty()) g_settingsPath = folder + "quorvane.ini";
  return g_settingsPath.c_str();
}

void StoreSetting(const char* section, const char* key, const char* value) {
  if (!WritePrivateProfileStringA(section, key, value, GetSettingsFilePath())) {
    qvp::SayOnStderr("quorvane: [%s] %s cannot be saved in %s (error %u)", section, key, GetSettingsFilePath(),
                 GetLastError());
  }
}

void ResetSettingsPaths() {
  qvp::MutexLock g(&g_pathLock);
  g_programFolder.clear();
  g_settingsPath.clear();
}

WORD ReadCPUUsageSetting() {
  UINT value = GetPrivateProfileIntA(kDefaults, "CPUUsage", 100, GetSettingsFilePath());
  // The value is unsigned, so a stored -1 reads as 4294967295 and also becomes 100.
  return static_cast<WORD>(std::min<UINT>(value, 100));
}

int ReadListRefreshRateSetting() {
  constexpr int kDay = 86400;
  int rate = static_cast<int>(GetPrivateProfileIntA(kDefaults, "ListRefreshRate", 30, GetSettingsFilePath()));
  // A stored 100000 becomes 86400, the seconds in a day; zero and negative values are returned as
  // stored.
  return std::min(rate, kDay);
}

// Takes 64 bits so that a value outside int is clamped before it is narrowed.
int ClampWindowCoordinate(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, -kMaxWindowCoordinate, kMaxWindowCoordinate));
}

int ReadWindowCoordinate(const char* key, int fallback) {
  // The reader gives the stored text's 32-bit value: -2147483648 comes back as it is.
  return ClampWindowCoordinate(
      static_cast<int32_t>(GetPrivateProfileIntA(kDefaults, key, fallback, GetSettingsFilePath())));
}

void ReadListPosition(int* start, int* offset) {
  *start = static_cast<int>(GetPrivateProfileIntA(kDefaults, "ListStart", 0, GetSettingsFilePath()));
  *offset = static_cast<int>(GetPrivateProfileIntA(kDefaults, "ListOffset", 0, GetSettingsFilePath()));
}

void WriteListPosition(int start, int offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", start);
  StoreSetting(kDefaults, "ListStart", text);
  std::snprintf(text, sizeof text, "%d", offset);
  StoreSetting(kDefaults, "ListOffset", text);
}

// The caller's buffer must hold 80 bytes; a longer stored path is cut to 79 characters.
void ReadBrowserPath(char* buffer) { CopyOut(ReadText("Browser", "Path", "", 80), buffer, 80); }

void WriteBrowserPath(const char* path) {
  StoreSetting("Browser", "Path", path);
  // The kind follows the bare file name in any letter case, after either kind of slash; another
  // name leaves the previous kind in place.
  std::string name = FileNameOf(path ? path : "");
  if (EqualNoCase(name, "IEXPLORE.EXE")) g_browserKind = 1;
  else if (EqualNoCase(name, "NETSCAPE.EXE")) g_browserKind = 0;
}

int BrowserKind() { return g_browserKind; }

// This reader and the two for the report language and the country need a buffer of 30 bytes and
// give their default when the key is missing.
void ReadProgramLanguage(char* buffer) { CopyOut(ReadText("Language", "Program", "ENGLISH", 30), buffer, 30); }
void WriteProgramLanguage(const char* text) {
  StoreSetting("Language", "Program", text);
}
void ReadReportLanguage(char* buffer) { CopyOut(ReadText("Language", "Report", "ENGLISH", 30), buffer, 30); }
void WriteReportLanguage(const char* text) {
  StoreSetting("Language", "Report", text);
}
void ReadCountrySetting(char* buffer) { CopyOut(ReadText("Language", "Country", "US", 30), buffer, 30); }
void WriteCountrySetting(const char* text) {
  StoreSetting("Language", "Country", text);
}

int ImportOfferEnabled() {
  // The stored key is negative: missing or 0 means the offer is on, and any other number turns it
  // off.
  return GetPrivateProfileIntA(kDefaults, "DontDisplayImportDlg", 0, GetSettingsFilePath()) ? 0 : 1;
}

void DisableImportOffer() { StoreSetting(kDefaults, "DontDisplayImportDlg", "1"); }

LANGID LanguageIdFromName(const char* name) {
  std::string text = name ? name : "";
  if (text.empty() || EqualNoCase(text, "ENGLISH")) return kLangEnglish;
  if (EqualNoCase(text, "FRENCH")) return kLangFrench;
  if (EqualNoCase(text, "GERMAN")) return kLangGerman;
  if (EqualNoCase(text, "JAPANESE")) return kLangJapanese;
  return kLangEnglish;
}

RegistryReader SystemRegistry() {
  RegistryReader reader;
  reader.text = [](const char* key, const char* value, std::string* out) {
    char buf[256] = "";
    if (!QVUI_FindRegistryStringData(HKEY_CURRENT_USER, key, value, buf, sizeof buf)) return false;
    *out = buf;
    return true;
  };
  reader.number = [](const char* key, const char* value, DWORD* out) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0, data = 0, size = sizeof data;
    LSTATUS rc = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size);
    // The key is closed before the result is checked, so each way out releases it; a value of
    // another type counts as absent.
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return false;
    *out = data;
    return true;
  };
  return reader;
}

std::string BrowserProxySetting(const std::string& browserPath, const RegistryReader& registry) {
  std::string path = ToLowerAscii(browserPath);
  std::string proxy;
  if (path.find("iexplore.exe") != std::string::npos) {
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    DWORD enabled = 0;
    if (registry.number(key, "ProxyEnable", &enabled) && enabled == 1 && registry.text(key, "ProxyServer", &proxy)) {
      if (proxy.size() > 100) proxy.resize(100);
      proxy = ToLowerAscii(proxy);
      // A per-protocol list is reduced to its http entry: "ftp=a:21;http=Proxy:8080;https=b:443"
      // is lowered, cut after "http=" and ended at the next semicolon, which leaves "proxy:8080".
      // The search passes over "https=" because of its s. Text without "http=" is kept up to its
      // first semicolon.
      if (size_t at = proxy.find("http="); at != std::string::npos) proxy = proxy.substr(at + 5);
      if (size_t semi = proxy.find(';'); semi != std::string::npos) proxy.resize(semi);
    }
  } else if (path.find("netscape.exe") != std::string::npos) {
    const char* key = "Software\\Netscape\\Netscape Navigator\\Proxy Information";
    DWORD type = 0;
    if (registry.number(key, "Proxy Type", &type) && type == 1 && registry.text(key, "HTTP_Proxy", &proxy)) {
      std::string port;
      // The port may be stored as text or as a number, and text is tried first. "Cache" with
      // "3128" gives "cache:3128"; a port of 0 or text without leading digits adds nothing.
      if (registry.text(key, "Http_ProxyPort", &port)) {
        unsigned long number = std::strtoul(port.c_str(), nullptr, 10);
        if (number != 0) proxy.append(":").append(std::to_string(static_cast<unsigned>(number)));
      } else if (DWORD n = 0; registry.number(key, "Http_ProxyPort", &n) && n != 0) {
        proxy.append(":").append(std::to_string(n));
      }
      proxy = ToLowerAscii(proxy);
    }
  }
  return proxy;
}

void SetBrowserDetector(BrowserDetector detector) { g_detector = std::move(detector); }

int RunFirstUseSetup(HWND) {
  char stored[80];
  ReadBrowserPath(stored);
  if (stored[0]) {
    // Writing the same path back sets g_browserKind, which is kept in memory only and would
    // otherwise stay at 0.
    WriteBrowserPath(stored);
    return 1;
  }
  std::string browser;
  bool found = g_detector ? g_detector(&browser) : DefaultBrowserSearch(&browser);
  if (!found || browser.empty()) return 1;
  WriteBrowserPath(browser.c_str());
  std::string proxy = BrowserProxySetting(browser, SystemRegistry());
  // An empty result leaves the stored proxy settings alone. g_proxyChanged is never reset, so
  // ProxySettingsChanged stays true for the rest of the run.
  if (!proxy.empty()) {
    StoreSetting(kDefaults, "ProxyEnable", "TRUE");
    StoreSetting(kDefaults, "HTTPProxy", proxy.c_str());
    StoreSetting(kDefaults, "HTTPProxyAuth", "");
    g_proxyChanged = true;
  }
  return 1;
}

bool ProxySettingsChanged() { return g_proxyChanged; }

bool ShouldOfferImport() {
  if (!ImportOfferEnabled()) return false;
  std::string prev = std::string(GetProgramFolderText()) + "qv_prev.ini";
  if (GetPrivateProfileIntA("Previous", "Migrated", 0, prev.c_str()) != 0) return false;
  char path[261] = "", path2[261] = "";
  GetPrivateProfileStringA("Previous", "InstallPath", "", path, sizeof path, prev.c_str());
  if (!path[0]) return false;
  std::string folder = GetProgramFolderText();
  // The stored paths are compared with the folder without its trailing slash, so "/opt/qv/"
  // becomes "/opt/qv"; the root folder "/" keeps its only character.
  if (folder.size() > 1) folder.pop_back();  // without its last separator
  if (!EqualNoCase(path, folder)) return true;
  GetPrivateProfileStringA("Previous", "InstallPath2", "", path2, sizeof path2, prev.c_str());
  // Reached only when the first path is this folder itself; a second, different path then still
  // leads to the offer.
  return path2[0] && !EqualNoCase(path2, folder);
}

void SetProgramStarter(ProgramStarter starter) { g_starter = std::move(starter); }

void OfferImport(HWND panel) {
  if (!ShouldOfferImport()) return;
  HideSplashForQuestion();
  INT_PTR answer = DialogBoxParamA(State().resourceInstance, MAKEINTRESOURCEA(kImportDialog), nullptr, ImportDlg, 0);
  if (answer != IDOK) return;
  std::string program = std::string(GetProgramFolderText()) + "qvintake";
  bool started = g_starter ? g_starter(program) : DefaultStarter(program);
  if (started) {
    // Posting returns at once, and the panel handles the close later from its message loop.
    PostMessageA(panel, WM_CLOSE, 0, 0);
  } else {
    MessageBoxA(nullptr, "Unable to launch the Zovevevuv Import Program.", "Error", MB_OK | MB_ICONERROR);
  }
}

INT_PTR CALLBACK ImportDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      HFONT bold = PrepWindowFonts(dialog);
      // The window property carries the font to WM_DESTROY, which has to delete it; the dialog
      // procedure keeps no state of its own.
      SetPropA(dialog, "QvBoldFont", bold);
      CenterDialog(dialog);
      SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL || id == kImportNow || id == kImportNotNow) {
        // The check box counts for both answers, so a refusal can also be the last one.
        if (IsDlgButtonChecked(dialog, kImportDoNotOffer) == BST_CHECKED) DisableImportOffer();
        EndDialog(dialog, (id == IDOK || id == kImportNow) ? IDOK : IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam, so they are masked off before the comparison.
      // This way out does not read the check box.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY: {
      HFONT bold = static_cast<HFONT>(RemovePropA(dialog, "QvBoldFont"));
      HFONT own = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
      // The dialog's own font is not deleted here, so the bold one is skipped when both handles
      // are the same.
      if (bold && bold != own) DeleteObject(bold);
      return FALSE;
    }
  }
  return FALSE;
}

}  // namespace host
