/*
 * Reads and writes single keys of two settings files: the Base calls go to the main program's
 * file, the Module calls to the module's own. Text getters share two helpers that apply each key's
 * default and longest length. The browser kind is the one value held in memory; saving a path sets
 * it, reading a path does not.
 */
#include "module_settings.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "hitcore/settings.h"
#include "qvwin.h"

namespace qvmod {

namespace {

int g_browserKind = -1;

// The extra 1 is for the terminating zero: limit 80 with a 260-byte buffer passes 81, while a
// 31-byte buffer passes 31. The size must not be negative, because the cast would turn it into a
// huge count.
void Base(const char* section, const char* key, const char* def, LPSTR out, int size, int limit) {
  GetBaseProfileString(section, key, def, out, static_cast<DWORD>(std::min(size, limit + 1)));
}
void Mod(const char* section, const char* key, const char* def, LPSTR out, int size, int limit) {
  GetModuleProfileString(section, key, def, out, static_cast<DWORD>(std::min(size, limit + 1)));
}

}  // namespace

int GetTimeoutSetting() { return GetModuleProfileInt("Defaults", "Timeout", 60); }

int GetWordTimeoutSetting() {
  // The default covers a missing key only. A stored 0 is replaced below, since RunOfficeConverter
  // without a progress window would take a limit of 0 as already reached.
  int v = GetModuleProfileInt("Defaults", "WordTimeout", 60);
  return v == 0 ? 60 : v;
}

void GetBrowserPathSetting(LPSTR out, int size) { Base("Browser", "Path", "", out, size, 80); }

BOOL SaveBrowserPathSetting(LPCSTR path) {
  std::string_view p = path ? path : "";
  // Either separator ends the folder part, so C:\Apps/IEXPLORE.EXE gives IEXPLORE.EXE; without one
  // the whole path is the name.
  size_t slash = p.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // Case is ignored. Another file name, or an empty one, leaves the kind from an earlier save in
  // place.
  if (lstrcmpiA(std::string(name).c_str(), "IEXPLORE.EXE") == 0) g_browserKind = 1;
  else if (lstrcmpiA(std::string(name).c_str(), "NETSCAPE.EXE") == 0) g_browserKind = 0;
  // A null path is stored as empty text; the other savers hand their pointer on unchanged.
  return WriteBaseProfileString("Browser", "Path", path ? path : "");
}

int BrowserKind() { return g_browserKind; }

void GetLastSummarySetting(LPSTR out, int size) { Mod("Report", "Last Summary", "", out, size, 40); }
BOOL SaveLastSummarySetting(LPCSTR t) { return WriteModuleProfileString("Report", "Last Summary", t); }
void GetLastViewSetting(LPSTR out, int size) { Mod("Report", "Last View", "", out, size, 40); }
BOOL SaveLastViewSetting(LPCSTR t) { return WriteModuleProfileString("Report", "Last View", t); }
void GetDefaultTemplateSetting(LPSTR out, int size) {
  Mod("Summary Report", "Default Template", "EXECUTIV.TPL", out, size, 80);
}
BOOL SaveDefaultTemplateSetting(LPCSTR t) { return WriteModuleProfileString("Summary Report", "Default Template", t); }
void GetReportLanguageSetting(LPSTR out, int size) { Mod("Language", "Report", "ENGLISH", out, size, 30); }
BOOL SaveReportLanguageSetting(LPCSTR t) { return WriteModuleProfileString("Language", "Report", t); }
void GetContentColumnPosSetting(LPSTR out, int size) { Mod("Defaults", "ContentColumnPos", "", out, size, 100); }
BOOL SaveContentColumnPosSetting(LPCSTR t) { return WriteModuleProfileString("Defaults", "ContentColumnPos", t); }

void GetProgramLanguageSetting(LPSTR out, int size) { Base("Language", "Program", "ENGLISH", out, size, 30); }
BOOL SaveProgramLanguageSetting(LPCSTR t) { return WriteBaseProfileString("Language", "Program", t); }
void GetCountrySetting(LPSTR out, int size) { Base("Language", "Country", "US", out, size, 30); }
BOOL SaveCountrySetting(LPCSTR t) { return WriteBaseProfileString("Language", "Country", t); }
void GetListRefreshRateSetting(LPSTR out, int size) { Base("Defaults", "ListRefreshRate", "", out, size, 30); }

}  // namespace qvmod
