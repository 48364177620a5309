// The scheduler log SCHEDLOG.TXT in the program folder: what unattended runs (scheduled
// reports, remote requests, link analyses) would otherwise have shown in boxes. Plain text with
// CR LF line ends, never truncated; each entry is appended with one write under a short lock,
// so writers of several processes or threads never lose or interleave entries. Values are
// written escaped (qvp::EscapeControls), so one call adds exactly one entry whatever they hold.
#pragma once

#include <string_view>
#include <vector>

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
// then TAB + the first 395 bytes of `detail` + CR LF CR LF (when given), both escaped. Non-zero
// on success, 0 when the log could not be opened or the entry not written whole.
[[nodiscard]] QVUI_API int QVUI_WriteSchedulerLogFile(HINSTANCE unused, LPCSTR line, LPCSTR detail);

}  // extern "C"

namespace qvui {

// One line of an entry as its fields; the log joins them with TAB, so {"date time", "", "text"}
// is the event line "date time<TAB><TAB>text" and {"", "text"} a line indented by one TAB.
using SchedulerLogLine = std::vector<std::string_view>;

// Appends one entry of these lines (each field escaped, the TABs between fields kept) and the
// detail as QVUI_WriteSchedulerLogFile writes it. Non-zero on success, 0 as there.
[[nodiscard]] QVUI_API int WriteSchedulerLogEntry(const std::vector<SchedulerLogLine>& lines, LPCSTR detail);

}  // namespace qvui
