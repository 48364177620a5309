// Plain helpers every deliverable links from qv_shell: paths, whole files, memory blocks with
// error boxes, settings, a small case-insensitive text scanner and date texts.
// Paths are native: "/" separates folders and "\" is accepted on input. Path buffers hold
// MAX_PATH (260) characters; no helper writes beyond that. Failure boxes carry the library
// caption "Zovevevuv User Interface DLL" and never block (they go to the message sink).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "qvshell/export.h"
#include "qvwin/types.h"

// The C run-time find record that QVUI_FindFile fills (times are seconds since 1970).
struct QVUI_FINDDATA {
  UINT attrib;           // QVUI_A_* bits
  int64_t time_create;   // the status-change time on Linux
  int64_t time_access;
  int64_t time_write;
  DWORD size;            // low 32 bits of the size
  char name[MAX_PATH];   // the matched entry's name, without its folder
};
#define QVUI_A_NORMAL 0x00
#define QVUI_A_RDONLY 0x01
#define QVUI_A_HIDDEN 0x02
#define QVUI_A_SUBDIR 0x10
#define QVUI_A_ARCH 0x20

extern "C" {

// ---- Paths (path_helpers.cpp) ----

// Appends "/" unless the text is empty, already ends in "/" or "\", or would not fit MAX_PATH.
QVUI_API void QVUI_AppendBackslash(LPSTR path);
// `out` = the path up to and including its last "/" or "\"; empty when there is none.
QVUI_API void QVUI_IsolateDirectory(LPCSTR path, LPSTR out);
// `out` = the part after the last "/" or "\"; the whole text when there is none.
QVUI_API void QVUI_IsolateFilename(LPCSTR path, LPSTR out);
// Cuts the file name at its last dot; returns where it cut, or null when the name has no dot.
QVUI_API LPSTR QVUI_StripExtension(LPSTR path);
// `out` = directory + "/" (unless empty or already there) + name, cut to MAX_PATH; returns out.
QVUI_API LPSTR QVUI_ConstructFullFilename(LPCSTR directory, LPCSTR name, LPSTR out);
// Every byte 1 up to the terminating zero becomes 0, so a 1-separated list becomes a
// zero-separated one (a file-dialog filter).
QVUI_API void QVUI_ConvertFileList(LPSTR text);
// `out` = the file name's last dot and what follows; empty when the name has no dot.
QVUI_API void GetFileExtension(LPCSTR path, LPSTR out);
// Removes the name's extension (when it has one) and appends `extension` (with its own dot).
QVUI_API void ReplaceFileExtension(LPSTR path, LPCSTR extension);
// Copies the first word (up to a blank, tab or the end; at most `maxLength`, 0 = no limit) into
// the zero-filled `out` (which holds maxLength + 1, or the text's length + 1); returns where the
// copy stopped, or null for a null or empty text.
QVUI_API LPSTR CopyToken(LPSTR out, LPCSTR text, int maxLength);
// The first character that is neither blank nor tab; null when the text ends first or is null.
QVUI_API LPSTR SkipBlanks(LPCSTR text);

// The program folder followed by "/" (the folder holding qv_shell); the first argument is unused.
QVUI_API void QVUI_GetLocalDirectory(HINSTANCE unused, LPSTR out);
// The main settings file "quorvane.ini" of the program folder.
QVUI_API void QVUI_GetConfigFilePath(LPSTR out);
// Sets the process-wide application folder (the program folder, ending in "/"); the module
// handle names the library asking, which always lives in the program folder.
QVUI_API void CVX_InitApplicationPath(HINSTANCE module);
// Copies the application folder into `out` (cut to `size`), setting it first when still empty;
// returns its length.
QVUI_API int QVUI_GetApplicationPath(LPSTR out, int size);

// ---- Files (file_helpers.cpp) ----

// Zeroes the record; 1 with the first match (file or folder) of `path` (wildcards allowed), else 0.
QVUI_API BOOL QVUI_FindFile(LPCSTR path, QVUI_FINDDATA* record);
// 1 when the path names an existing file or folder, else 0.
QVUI_API int FileExists(LPCSTR path);
// The whole file in a block from QVUI_AllocAndLock (63 zero bytes follow it); *handle and *size
// are set; the caller frees with QVUI_UnlockAndFree. Null silently when the file is missing;
// "Unable to open %s." (only when `showErrors`) or "Unable to read from %s." (also for a file
// beyond qvp::kWholeFileLimit) boxes otherwise. `openMode` (OpenFile's OF_ flags) is not needed
// on Linux, where reading shares the file anyway.
[[nodiscard]] QVUI_API LPSTR QVUI_ReadEntireFile(LPCSTR path, HGLOBAL* handle, BOOL showErrors, UINT openMode, int* size);
// Replaces (or creates) the file with `size` bytes atomically: the old file stays whole on any
// failure. 1 on success; 0, with the box "Unable to write to %s." when writing (not creating) failed.
[[nodiscard]] QVUI_API BOOL QVUI_WriteEntireFile(LPCSTR path, LPCVOID data, DWORD size);
// Copies a file through memory; 0 when the source cannot be read, is empty, or the write fails.
[[nodiscard]] QVUI_API BOOL QVUI_MyCopyFile(LPCSTR source, LPCSTR target);
// The number of entries of directory + pattern (joined as given) that are not folders.
QVUI_API int QVUI_CountFiles(LPCSTR directory, LPCSTR pattern);

// ---- Memory (memory_helpers.cpp); each failure shows its box and returns null ----

// A zero-filled heap block ("Unable to allocate memory.").
QVUI_API LPVOID QVUI_MyAlloc(SIZE_T size);
// Resizes a heap block; the old one stays valid on failure ("Unable to re-allocate memory.").
QVUI_API LPVOID QVUI_MyRealloc(LPVOID block, SIZE_T size);
// Frees a heap block; null is ignored.
QVUI_API void QVUI_MyFree(LPVOID block);
// Frees *block when set and clears the pointer.
QVUI_API void QVUI_MyFree2(LPVOID* block);
// A movable zero-filled block of size + 63 bytes, locked; *handle is written only on success.
QVUI_API LPSTR QVUI_AllocAndLock(HGLOBAL* handle, DWORD size);
// Unlocks once and frees the block (left alone, with a box, when still locked); clears *handle.
QVUI_API void QVUI_UnlockAndFree(HGLOBAL* handle);
// Unlocks, reallocates to exactly `size` (zero-filled growth) and locks again, updating *handle.
// A failed reallocation keeps the old block, unlocked; a failed lock (or a null handle) frees it
// and clears *handle.
QVUI_API LPSTR QVUI_UnlockAndReAlloc(HGLOBAL* handle, DWORD size);

// ---- Settings (settings_helpers.cpp) ----

// Writes the number as unsigned 32-bit decimal text ("%lu"); the private-profile write's result.
[[nodiscard]] QVUI_API BOOL QVUI_WritePrivateProfileInt(LPCSTR section, LPCSTR key, int value, LPCSTR file);
// [Language] Program of quorvane.ini (default "ENGLISH") into `out` (30 characters); its length.
QVUI_API int QVUI_ReadRuntimeLanguage(HINSTANCE unused, LPSTR out);
// 1 when the text value was read into `buffer` (emptied first, cut to `size`), else 0.
QVUI_API BOOL QVUI_FindRegistryStringData(HKEY root, LPCSTR subKey, LPCSTR valueName, LPSTR buffer, int size);
// [Main] Author and Company of quorvane.ini into the buffers given (null skips one); an empty
// value is taken from the registered owner or organisation and stored back.
QVUI_API void QVUI_GetOwnerInfo(LPSTR author, int authorSize, LPSTR company, int companySize);

// ---- String tables (string_loading.cpp) ----

// String `id` of `module` (at most 255 characters). `buffer` 0 to 4 selects one of five static
// 256-character buffers, any other value is the caller's (256 characters). Returns the buffer,
// or a static empty text when the string is missing.
QVUI_API LPSTR QVUI_GetString(UINT id, HINSTANCE module, LPSTR buffer);
// String `id` of the library's own table in a static 200-character buffer (empty when missing).
QVUI_API LPSTR LoadDllString(UINT id);

// ---- Text scanning (text_scan.cpp) ----

// 'a'-'z' to 'A'-'Z'; every other byte unchanged.
QVUI_API char QVUI_UpperCase(char c);
// Skips blanks, tabs, CR and LF while *remaining > 0, counting it down; returns the new position.
QVUI_API LPSTR QVUI_EatWhitespace(LPSTR text, int* remaining);
// Copies up to CR or LF (and blank or tab unless `blanksAllowed`) while *remaining > 0 into
// `out` (may be null), at most outSize - 1 characters plus a zero; returns the new position.
QVUI_API LPSTR QVUI_EatNonWhitespace(LPSTR text, int* remaining, LPSTR out, int outSize, BOOL blanksAllowed);
// First case-insensitive (ASCII) occurrence of `text` in [start, end); null when none.
QVUI_API LPSTR QVUI_FindString(LPSTR start, LPSTR end, LPCSTR text);
// The position just after the next stretch from `opening` to `closing` in [start, end), with
// the stretch's length in *outLength and *remaining reduced; `insideTag` requires the stretch to
// lie inside one "<...>" tag. Null when none.
QVUI_API LPSTR QVUI_FindEnclosedString(LPSTR start, LPCSTR opening, LPCSTR closing, LPSTR end, int* remaining,
                                       int* outLength, BOOL insideTag);

// ---- Date texts of the library (date_text.cpp), local time, English names ----

// "Mon, Jan 5, 1998 at 09:03".
QVUI_API void QVUI_GetDateTime(LPSTR out);
// "Mon, Jan 5, 1998".
QVUI_API void QVUI_GetDate(LPSTR out);
// "09:03" (24-hour clock).
QVUI_API void QVUI_GetTime(LPSTR out);

// "%02d:%02d:%02d" of hours (not limited to two digits), minutes and seconds.
QVUI_API void QVUI_GetASCIIElapsedTime(DWORD seconds, LPSTR out);

}  // extern "C"

namespace qvui {

// `format` with each "%s" replaced by the next of `args` (nothing once they run out) and "%%"
// by "%"; every other character is copied as it is, so a resource text can never act as a
// printf format.
QVUI_API std::string FillText(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace qvui
