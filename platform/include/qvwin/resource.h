// Resources of loaded libraries: look-up by type, name and language, the raw bytes, string
// tables, and the thread's UI language that picks among a library's languages.
// A library's resources come from its resource pack (see docs/resource-format.md); the bytes
// have the Win32 layouts: classic DLGTEMPLATE dialogs, MENUTEMPLATE menus, 16-string blocks,
// DIBs for bitmaps, "TEXT" resources as written. Texts inside them are UTF-16 as on Windows;
// LoadStringA hands out UTF-8, the program's code page.
#pragma once

#include <vector>

#include "qvwin/types.h"

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_FONTDIR MAKEINTRESOURCEA(7)
#define RT_FONT MAKEINTRESOURCEA(8)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEA(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)

#define ERROR_RESOURCE_ENUM_USER_STOP 15106L

// The fixed heads of dialog templates; the variable-length fields follow them
// (layout in qvwin/dlgtemplate.h).
#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
} DLGTEMPLATE;
typedef DLGTEMPLATE* LPDLGTEMPLATEA;
typedef DLGTEMPLATE* LPDLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;

typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
  WORD id;
} DLGITEMTEMPLATE;
typedef DLGITEMTEMPLATE* LPDLGITEMTEMPLATE;

typedef struct {
  WORD versionNumber;
  WORD offset;
} MENUITEMTEMPLATEHEADER;
typedef struct {
  WORD mtOption;
  WORD mtID;
  WCHAR mtString[1];
} MENUITEMTEMPLATE;
#pragma pack(pop)
typedef void MENUTEMPLATEA;
typedef void* LPMENUTEMPLATEA;
typedef void* LPMENUTEMPLATE;

typedef BOOL(CALLBACK* ENUMRESLANGPROCA)(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage,
                                         LONG_PTR lParam);
typedef BOOL(CALLBACK* ENUMRESNAMEPROCA)(HMODULE hModule, LPCSTR lpType, LPSTR lpName, LONG_PTR lParam);

extern "C" {
// Names and types are MAKEINTRESOURCE ids or texts ("TEXT"; "#123" means id 123), compared
// without case.

// The resource in the thread's UI language, else the same primary language, the neutral
// language, the library's default, then any language. Null with ERROR_RESOURCE_TYPE_NOT_FOUND
// or ERROR_RESOURCE_NAME_NOT_FOUND (ERROR_MOD_NOT_FOUND for an unknown module).
QVPLAT_API HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
// Exactly `wLanguage`, else the language-neutral (0) resource; a neutral `wLanguage` (primary 0)
// also finds the library's default language.
// Null with ERROR_RESOURCE_LANG_NOT_FOUND when the name exists in other languages only.
QVPLAT_API HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
// A handle to the resource's immutable bytes, valid while the library stays loaded
// (not a memory block: never pass it to GlobalFree). Null with ERROR_INVALID_HANDLE.
QVPLAT_API HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
// The bytes behind a LoadResource handle (followed by a 0 byte not counted in the size).
QVPLAT_API LPVOID WINAPI LockResource(HGLOBAL hResData);
// The size in bytes; 0 with ERROR_INVALID_HANDLE for an unknown handle.
QVPLAT_API DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Nothing to release; returns FALSE (success) as on Windows.
QVPLAT_API BOOL WINAPI FreeResource(HGLOBAL hResData);
// Copies string `uID` (language chosen as by FindResourceA, per string) as UTF-8: at most
// nBufferMax-1 bytes, cut at a character boundary, then a 0. Returns the bytes copied;
// 0 (and an empty buffer) when the string is missing or empty.
QVPLAT_API int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int nBufferMax);
// Calls `lpEnumFunc` for each language of the resource, ascending; FALSE with
// ERROR_RESOURCE_ENUM_USER_STOP when the callback stops it, or with the look-up error.
QVPLAT_API BOOL WINAPI EnumResourceLanguagesA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName,
                                              ENUMRESLANGPROCA lpEnumFunc, LONG_PTR lParam);
// Calls `lpEnumFunc` once per name of the type: text names first, then ids ascending.
QVPLAT_API BOOL WINAPI EnumResourceNamesA(HMODULE hModule, LPCSTR lpType, ENUMRESNAMEPROCA lpEnumFunc,
                                          LONG_PTR lParam);

// The calling thread's UI language (1033 until set); it picks resources and strings.
QVPLAT_API LANGID WINAPI GetThreadUILanguage(void);
// Sets it (0 restores 1033) and returns the language now in effect.
QVPLAT_API LANGID WINAPI SetThreadUILanguage(LANGID LangId);
}

#define FindResource FindResourceA
#define FindResourceEx FindResourceExA
#define LoadString LoadStringA
#define EnumResourceLanguages EnumResourceLanguagesA
#define EnumResourceNames EnumResourceNamesA
#define ENUMRESLANGPROC ENUMRESLANGPROCA
#define ENUMRESNAMEPROC ENUMRESNAMEPROCA

namespace qvp {
// The languages of a library's resource files, ascending; empty (ERROR_MOD_NOT_FOUND) for
// an unknown module.
QVPLAT_API std::vector<LANGID> ModuleLanguages(HMODULE hModule);
}  // namespace qvp
