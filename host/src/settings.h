// The main settings file quorvane.ini of the program folder: single-key accessors with their
// defaults and ranges, the first-use set-up of browser and proxy, and the offer to import a
// previous installation with qvintake.
#pragma once

#include <cstdint>

#include <functional>
#include <string>

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// The program folder, ending with "/" (built on the first call).
const char* GetProgramFolderText();
// quorvane.ini in the program folder (built on the first call).
const char* GetSettingsFilePath();
// Sets [section] key of quorvane.ini. The callers have no failure path of their own, so a
// write that fails (a full disk, a read-only folder) is reported on stderr; the stored
// value then stays as it was.
void StoreSetting(const char* section, const char* key, const char* value);
// Forgets both paths so the next call builds them again (tests change the program folder).
void ResetSettingsPaths();

// [Defaults] CPUUsage, default 100, values above 100 read as 100.
WORD ReadCPUUsageSetting();
// [Defaults] ListRefreshRate in seconds, default 30; 0 means no refresh timer. Kept to at most
// a day.
int ReadListRefreshRateSetting();

// Stored window positions and sizes (pixels or dialog units) are kept within +-32767, so a
// hand-edited or damaged value cannot overflow the window arithmetic.
constexpr int kMaxWindowCoordinate = 32767;
// The value clamped to [-kMaxWindowCoordinate, kMaxWindowCoordinate].
int ClampWindowCoordinate(int64_t value);
// [Defaults] `key` as a window position or size (default `fallback`), clamped.
[[nodiscard]] int ReadWindowCoordinate(const char* key, int fallback);
// [Defaults] ListStart and ListOffset, default 0.
void ReadListPosition(int* start, int* offset);
void WriteListPosition(int start, int offset);
// [Browser] Path into a buffer of 80.
void ReadBrowserPath(char* buffer);
// Writes [Browser] Path and records the browser kind from its file name.
void WriteBrowserPath(const char* path);
// Browser kind recorded by WriteBrowserPath: 1 Internet Explorer, 0 Netscape (initial value).
int BrowserKind();
// [Language] Program / Report / Country into 30-byte buffers ("ENGLISH", "ENGLISH", "US").
void ReadProgramLanguage(char* buffer);
void WriteProgramLanguage(const char* text);
void ReadReportLanguage(char* buffer);
void WriteReportLanguage(const char* text);
void ReadCountrySetting(char* buffer);
void WriteCountrySetting(const char* text);
// 1 unless [Defaults] DontDisplayImportDlg is set.
int ImportOfferEnabled();
// Writes [Defaults] DontDisplayImportDlg = 1.
void DisableImportOffer();

// The program language id of a [Language] Program text: ENGLISH or empty 1033, FRENCH 1036,
// GERMAN 1031, JAPANESE 1041 (any case); anything else 1033.
LANGID LanguageIdFromName(const char* name);

// Reads registry values for the proxy import: a text (false when missing) and a number.
struct RegistryReader {
  std::function<bool(const char* key, const char* value, std::string* out)> text;
  std::function<bool(const char* key, const char* value, DWORD* out)> number;
};
// The platform's read-only registry, current user.
RegistryReader SystemRegistry();
// The HTTP proxy that a browser at `path` is set to use ("" when none): Internet Explorer's
// http= entry, or Netscape's host with a nonzero port; lower case.
std::string BrowserProxySetting(const std::string& path, const RegistryReader& registry);

// Finds a web browser; true with its path.
using BrowserDetector = std::function<bool(std::string* path)>;
// Replaces the browser discovery (tests); an empty function restores the default search.
void SetBrowserDetector(BrowserDetector detector);

// Keeps a stored browser path, else detects a browser and takes over its proxy. Returns 1.
int RunFirstUseSetup(HWND mainWindow);
// True once the first-use set-up has taken proxy settings from the browser in this run.
bool ProxySettingsChanged();

// Whether the import of a previous installation is to be offered (qv_prev.ini rules).
bool ShouldOfferImport();
// Starts a program of the program folder with no arguments; true when it started.
using ProgramStarter = std::function<bool(const std::string& path)>;
void SetProgramStarter(ProgramStarter starter);
// Offers the import (template 31003); on OK starts qvintake and posts WM_CLOSE to the panel.
void OfferImport(HWND panel);
INT_PTR CALLBACK ImportDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace host
