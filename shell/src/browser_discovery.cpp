// Installed browsers from the desktop entries, the default one from xdg-settings or
// mimeapps.list, and opening addresses in the chosen one (see qvshell/browsers.h for how the
// old DDE conversations map to starting the browser).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "qvshell/browsers.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/helpers.h"
#include "qvwin/ini.h"
#include "qvwin/process.h"
#include "qvwin/qvpath.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SplitColons(const char* text) {
  std::vector<std::string> parts;
  std::string all = text ? text : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) parts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

const char* TestRoot() {
  const char* root = std::getenv("QV_XDG_ROOT");
  return root && *root ? root : nullptr;
}

// Folders holding "applications", most important first.
std::vector<std::string> DataDirs() {
  if (const char* root = TestRoot()) return {std::string(root) + "/data"};
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  dirs.push_back(home && *home ? home : Home() + "/.local/share");
  const char* rest = std::getenv("XDG_DATA_DIRS");
  for (auto& d : SplitColons(rest && *rest ? rest : "/usr/local/share:/usr/share")) dirs.push_back(d);
  return dirs;
}

// Files that may hold mimeapps.list defaults, most important first.
std::vector<std::string> MimeAppsFiles() {
  if (const char* root = TestRoot()) return {std::string(root) + "/config/mimeapps.list"};
  std::vector<std::string> files;
  const char* home = std::getenv("XDG_CONFIG_HOME");
  files.push_back(std::string(home && *home ? home : Home() + "/.config") + "/mimeapps.list");
  const char* rest = std::getenv("XDG_CONFIG_DIRS");
  for (auto& d : SplitColons(rest && *rest ? rest : "/etc/xdg")) files.push_back(d + "/mimeapps.list");
  for (auto& d : DataDirs()) files.push_back(d + "/applications/mimeapps.list");
  return files;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// The keys of one group of a desktop-entry style file.
std::map<std::string, std::string> ReadGroup(const std::string& path, const std::string& group) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inside = line == "[" + group + "]";
      continue;
    }
    if (!inside) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    if (!keys.count(key)) keys[key] = Trim(line.substr(eq + 1));
  }
  return keys;
}

// The program of an Exec line: its first word, quotes removed, found in PATH when bare.
std::string ProgramOf(const std::string& exec) {
  std::string word;
  size_t i = 0;
  if (!exec.empty() && exec[0] == '"') {
    for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      word += exec[i];
    }
  } else {
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') word += exec[i++];
  }
  if (word.empty() || word.find('/') != std::string::npos) return word;
  for (auto& dir : SplitColons(std::getenv("PATH"))) {
    const std::string candidate = dir + "/" + word;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return word;
}

bool Contains(const std::string& list, const std::string& item) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (list.compare(start, end - start, item) == 0) return true;
    start = end + 1;
  }
  return false;
}

// What a program writes to its standard output (up to 4 KB), or "" when it cannot run.
std::string OutputOf(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (started == 0) {
    char buffer[512];
    ssize_t n;
    while (out.size() < 4096 && (n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return Trim(out.substr(0, out.find('\n')));
}

std::string DefaultBrowserId() {
  if (!TestRoot()) {
    std::string id = OutputOf({"xdg-settings", "get", "default-web-browser"});
    if (!id.empty()) return id;
  }
  for (const auto& file : MimeAppsFiles()) {
    auto keys = ReadGroup(file, "Default Applications");
    auto it = keys.find("x-scheme-handler/http");
    if (it != keys.end() && !it->second.empty()) return it->second.substr(0, it->second.find(';'));
  }
  return "";
}

void CopyOutBrowser(const std::string& text, char* out, size_t size) {
  if (out) std::snprintf(out, size, "%s", text.c_str());
}

// The user's own browser, [Browser] Path of quorvane.ini, or "".
std::string UsersBrowser() {
  char ini[MAX_PATH];
  QVUI_GetConfigFilePath(ini);
  char path[MAX_PATH] = {};
  GetPrivateProfileStringA("Browser", "Path", "", path, sizeof path, ini);
  if (!*path) return "";
  const std::string native = qvp::NativePath(path);
  return qvp::ResolveExisting(native).value_or(native);
}

// The desktop's default: its opener, which hands the address to the default browser, else the
// browser found here; "" when there is neither.
std::string DesktopBrowser() {
  for (auto& dir : SplitColons(std::getenv("PATH")))
    if (access((dir + "/xdg-open").c_str(), X_OK) == 0) return dir + "/xdg-open";
  char found[MAX_PATH] = {};
  return DetectBrowser(found, nullptr) ? found : "";
}

// Starts `program` with the address as its one argument; an address beginning with '-' would
// read as an option and is refused.
int StartWith(const std::string& program, const char* address) {
  if (program.empty() || !address || !*address || address[0] == '-') return 0;
  return qvp::StartProgram({program, address}) > 0 ? 1 : 0;
}

}  // namespace

namespace qvui {

std::vector<InstalledBrowser> FindInstalledBrowsers() {
  std::map<std::string, InstalledBrowser> byId;
  for (const auto& dir : DataDirs()) {
    const fs::path apps = fs::path(dir) / "applications";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(apps, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != ".desktop") continue;
      std::string id = it->path().lexically_relative(apps).generic_string();
      std::replace(id.begin(), id.end(), '/', '-');
      if (byId.count(id)) continue;  // an earlier folder's entry of this id wins, even a hidden one
      auto keys = ReadGroup(it->path().string(), "Desktop Entry");
      InstalledBrowser b;
      b.id = id;
      const bool browser = Contains(keys["Categories"], "WebBrowser") || Contains(keys["MimeType"], "x-scheme-handler/http");
      const bool usable = keys["Type"] == "Application" && keys["Hidden"] != "true" && !keys["Exec"].empty();
      if (browser && usable) {
        b.name = keys["Name"];
        b.program = ProgramOf(keys["Exec"]);
      }
      byId[id] = b;  // kept empty for an entry that hides a later one
    }
  }
  std::vector<InstalledBrowser> list;
  for (auto& [id, b] : byId)
    if (!b.program.empty()) list.push_back(b);
  // The desktop's default only ranks installed browsers; asking for it runs xdg-settings, a
  // script of its own (some 80 ms at every start of a machine without a browser).
  if (list.empty()) return list;
  const std::string def = DefaultBrowserId();
  for (auto& b : list) b.isDefault = b.id == def;
  std::stable_partition(list.begin(), list.end(), [](const InstalledBrowser& b) { return b.isDefault; });
  return list;
}

std::string DocumentAddress(const char* text) {
  std::string s = text ? text : "";
  auto startsNoCase = [&](const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
  };
  if (startsNoCase("http") || startsNoCase("ftp:")) return s;
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.empty() || s[0] != '/') {
    std::error_code ec;
    s = (fs::current_path(ec) / s).lexically_normal().generic_string();
  }
  return "file://" + s;
}

}  // namespace qvui

extern "C" {

int DetectBrowser(LPSTR path, LPSTR name) {
  const auto browsers = qvui::FindInstalledBrowsers();
  if (browsers.empty() || browsers.front().program.size() >= MAX_PATH) return 0;
  const auto& b = browsers.front();
  CopyOutBrowser(b.program, path, MAX_PATH);
  CopyOutBrowser(b.isDefault ? "Default Browser" : b.name, name, MAX_PATH);
  return 1;
}

int ActivateNetscape(void) { return 0; }
int ActivateMosaic(void) { return 0; }

// The two conversations of old: the user's chosen browser first, then the desktop's default.
int OpenURLInNetscape(LPCSTR url) { return StartWith(UsersBrowser(), url); }
int OpenURLInExplorer(LPCSTR url) { return StartWith(DesktopBrowser(), url); }

int OpenURLInBrowser(LPCSTR urlOrPath) {
  if (!urlOrPath || !*urlOrPath) return 0;
  if (!ActivateNetscape()) ActivateMosaic();
  const std::string address = qvui::DocumentAddress(urlOrPath);
  return OpenURLInNetscape(address.c_str()) || OpenURLInExplorer(address.c_str()) ? 1 : 0;
}

BOOL OpenDocumentInBrowser(HWND window, LPCSTR urlOrFile) { return QVUI_ShowHTMDocument(window, urlOrFile); }

}  // extern "C"
