// The module's one error sink: a box in an interactive run, the scheduler log in a scheduled
// or real-time run, the requested report file in a remote run (the module's description tells
// which run is under way); and the last error text it leaves behind.
#pragma once

#include <string>
#include <vector>

#include "qvshell/schedlog.h"
#include "common/plugin.h"

namespace qvmod {

// 1 while the host enumerates profiles: every error report is dropped.
bool Loading();
void SetLoading(bool loading);
// The message of the last error reported (at most 499 characters). A run empties it at its
// start, so while it runs a text here means a message was given in this run.
const std::string& LastErrorText();
void ClearLastErrorText();
// Adds an entry to the scheduler log; an entry the log cannot take goes to stderr, so what
// an unattended run has to say is never dropped.
void LogSchedulerEntry(const char* line, const char* detail);
// The same for an entry of several lines given as fields (qvui::WriteSchedulerLogEntry).
void LogSchedulerEntry(const std::vector<qvui::SchedulerLogLine>& lines, const char* detail);

}  // namespace qvmod

// The error sink (also handed to the engine): window, caption or null, message or null, the
// caption and message string ids used when a text is null, keep-output flag.
PSL_MODULE_API void DisplayReportError(HWND window, LPCSTR caption, LPCSTR message, UINT captionId, UINT messageId,
                                       int keepOutput);
