// Private-profile (INI) files and the WIN.INI profile, with Win32 semantics.
//
// Reading: sections and keys match without case (ASCII); the first matching section and the
// first matching key in it win; keys and values are trimmed of spaces and tabs and one pair of
// surrounding double quotes is removed from a value; lines starting with ";" are comments; a
// section header runs to the last "]" of its line; LF and CR LF line ends are both read.
// Writing: one line changes (new lines end with CR LF), every other byte of the file stays;
// CR or LF in a section, key or value, and a key holding "=" or starting with "[" or ";", are
// refused (FALSE, ERROR_INVALID_PARAMETER, file untouched), so no input can add keys or
// sections. Files are replaced atomically; a file the layer creates gets mode 0600, since
// settings files may hold passwords.
// A file name without "/" or "\" lives in the program folder; existing files are found without
// regard to case. Parsed files are cached per path and re-read when size, mtime or inode change.
// The profile functions work on "win.ini" in the program folder; its [intl] section answers
// missing keys with US regional defaults. All functions are thread-safe.
#pragma once

#include "qvwin/types.h"

extern "C" {

// The value of `lpKeyName` (or `lpDefault`, "" when NULL, less trailing blanks) cut to nSize-1
// bytes; NULL section: all section names, NULL key: all keys of the section, as a list of
// NUL-terminated names ending with an extra NUL (cut lists end in two NULs and return nSize-2).
// Returns the bytes copied without the final NUL.
QVPLAT_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                                 LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
// The value read as blanks, optional sign, decimal digits (or "0x" hex), wrapped to 32 bits
// ("-1" gives 0xFFFFFFFF); `nDefault` when the key is missing or holds no digits.
QVPLAT_API UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
// Sets a key (creating section and file as needed); NULL value deletes the key, NULL key the
// whole section. All three NULL drops the cached copy and returns FALSE, as Win32 does.
[[nodiscard]] QVPLAT_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                                  LPCSTR lpFileName);
// The section's entries as "key=value\0...\0\0" (comments left out), cut like the lists above.
QVPLAT_API DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                                  LPCSTR lpFileName);
// Replaces the section's lines with the NUL-separated list (ended by an empty string), creating
// the section when missing; a NULL list deletes the section. An entry holding CR or LF, or
// starting with "[", refuses the whole call.
[[nodiscard]] QVPLAT_API BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);
// All section names as a list (see GetPrivateProfileStringA with a NULL section).
QVPLAT_API DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);

// The same on "win.ini" in the program folder.
QVPLAT_API DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                          LPSTR lpReturnedString, DWORD nSize);
QVPLAT_API UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault);
[[nodiscard]] QVPLAT_API BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);
}

#define GetPrivateProfileString GetPrivateProfileStringA
#define GetPrivateProfileInt GetPrivateProfileIntA
#define WritePrivateProfileString WritePrivateProfileStringA
#define GetPrivateProfileSection GetPrivateProfileSectionA
#define WritePrivateProfileSection WritePrivateProfileSectionA
#define GetPrivateProfileSectionNames GetPrivateProfileSectionNamesA
#define GetProfileString GetProfileStringA
#define GetProfileInt GetProfileIntA
#define WriteProfileString WriteProfileStringA

namespace qvp {
// The US regional default of a WIN.INI [intl] key (case ignored), or nullptr for other keys.
QVPLAT_API const char* IntlDefault(const char* key);

// While one lives, each settings file this thread reads is looked at on disk once: the reads of
// one whole (a report vocabulary's hundreds of keys from one file) see the file as it was at
// their first, present or missing, instead of checking it again for every key. What this
// thread writes meanwhile is seen at once; other writers' changes are seen by the reads after
// the last batch of the thread ends. Batches nest.
class QVPLAT_API SettingsReadBatch {
 public:
  SettingsReadBatch();
  ~SettingsReadBatch();
  SettingsReadBatch(const SettingsReadBatch&) = delete;
  SettingsReadBatch& operator=(const SettingsReadBatch&) = delete;
};
}  // namespace qvp
