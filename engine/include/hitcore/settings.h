// The engine's settings files, standard folders, log-path resolution and time helpers.
// Settings files: the main settings file "quorvane.ini" in the program folder and the module
// settings file "qvm_site/qvm_site.ini"; each call builds the path anew and reads or writes
// one key through the private-profile layer.
#pragma once

#include <ctime>

#include "qvwin/types.h"

// The extensions that count as pages when [Defaults] DocumentTypes of the module settings file
// is missing or empty. The engine's analysis and the module's report-file naming share it.
inline constexpr const char kDefaultDocumentTypes[] = "htm txt mdl shtml htmls html";

extern "C" {

// Integer of [section] key in the main settings file, or `defaultValue`.
QV_EXPORT int GetBaseProfileInt(LPCSTR section, LPCSTR key, int defaultValue);
// Integer of [section] key in the module settings file, or `defaultValue`.
QV_EXPORT int GetModuleProfileInt(LPCSTR section, LPCSTR key, int defaultValue);
// Text of [section] key in the main settings file (or `defaultValue`), cut to size - 1; characters copied.
QV_EXPORT DWORD GetBaseProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size);
// Text of [section] key in the module settings file; characters copied.
QV_EXPORT DWORD GetModuleProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size);
// Writes the text into the main settings file; non-zero on success.
[[nodiscard]] QV_EXPORT BOOL WriteBaseProfileString(LPCSTR section, LPCSTR key, LPCSTR text);
// Writes the text into the module settings file; non-zero on success.
[[nodiscard]] QV_EXPORT BOOL WriteModuleProfileString(LPCSTR section, LPCSTR key, LPCSTR text);
// Writes the value as unsigned 32-bit decimal text into the main settings file.
[[nodiscard]] QV_EXPORT BOOL WriteBaseProfileInt(LPCSTR section, LPCSTR key, int value);
// Writes the value as unsigned 32-bit decimal text into the module settings file.
[[nodiscard]] QV_EXPORT BOOL WriteModuleProfileInt(LPCSTR section, LPCSTR key, int value);

// The module folder (program folder + "qvm_site/") into a MAX_PATH buffer.
QV_EXPORT void CVX_GetMainPath(LPSTR out);
// The program folder, ending in "/", into a MAX_PATH buffer.
QV_EXPORT void CVX_GetExePath(LPSTR out);
// The data folder (program folder + "qvm_site/datfiles/") into a MAX_PATH buffer.
QV_EXPORT void CVX_GetDatfilesPath(LPSTR out);

// Rewrites `path` (a buffer of `capacity` bytes) in place: a leading "..\" or "../" drops one
// folder of `base`, a leading ".\" or "./" is replaced by `base`, and the date macros (%yyyy%,
// %date-N%, %Mon%, ...) are expanded on the platform clock. The result is limited to 349
// characters; 1 when it fits the buffer, else 0 with the path unchanged.
[[nodiscard]] QV_EXPORT BOOL NormalizeLogPath(LPSTR path, LPCSTR base, int capacity);

// A year field below 70 gets 100 added (00-69 are 2000-2069); then the local-time conversion
// of the (normalised in place) fields. (DWORD)-1 when the fields give no time.
QV_EXPORT DWORD Y2K_mktime(struct tm* fields);
// The time value of the fields read with no zone (month 0-11, year since 1900, below 70 taken
// as 20xx) into *out; (DWORD)-1 when the fields give no time.
QV_EXPORT void Y2K_mktimeEx(WORD hour, WORD minute, WORD second, WORD month, WORD day, WORD year, DWORD* out);

}  // extern "C"
