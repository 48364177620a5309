// Plain helpers every deliverable links from qv_shell: paths, whole files, memory blocks with
// error boxes, settings, a small case-insensitive text scanner and date texts.
// Paths are native: "/" separates folders and "\" is accepted on input. Path buffers hold
// MAX_PATH (260) characters; no helper writes beyond that. Failure boxes carry the library
// caption "Zovevevuv User Interface DLL" and never block (they go to the message sink).
#pragma once

#include <cstdint>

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

// ---- Date texts of the library (date_text.cpp) ----

// "%02d:%02d:%02d" of hours (not limited to two digits), minutes and seconds.
QVUI_API void QVUI_GetASCIIElapsedTime(DWORD seconds, LPSTR out);

}  // extern "C"
