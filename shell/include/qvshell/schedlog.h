// The scheduler log SCHEDLOG.TXT in the program folder: what unattended runs (scheduled
// reports, remote requests, link analyses) would otherwise have shown in boxes. Plain text with
// CR LF line ends, never truncated; each entry is appended with one write under a short lock,
// so writers of several processes or threads never lose or interleave entries.
#pragma once

#include "qvshell/export.h"
#include "qvwin/types.h"

extern "C" {

// `out` (MAX_PATH) = the program folder + "/SCHEDLOG.TXT"; the first argument is unused.
QVUI_API void QVUI_GetScheduleLogFilename(HINSTANCE unused, LPSTR out);
// Creates the log when missing, with the header: string 8013 of `module` filled with today's
// regional date and time, then CR LF CR LF (only the line ends when the string is missing).
// Non-zero when the log exists afterwards; 0 when it could not be created or written.
[[nodiscard]] QVUI_API int QVUI_CreateSchedulerLogFile(HINSTANCE module);
// Appends an entry, creating the log without header when missing: `line` + CR LF (when given),
// then TAB + the first 395 bytes of `detail` + CR LF CR LF (when given). Non-zero on success,
// 0 when the log could not be opened or the entry not written whole.
[[nodiscard]] QVUI_API int QVUI_WriteSchedulerLogFile(HINSTANCE unused, LPCSTR line, LPCSTR detail);

}  // extern "C"
