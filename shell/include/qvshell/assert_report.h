// Precondition reports of the class library: a failed check shows the expression, the source
// file and the line in an Abort/Retry/Ignore box through the platform's message-box hook (an
// unattended run logs it and goes on). Only a checking build stops, and only when the answer is
// Abort; release builds always go on, so every checked member also handles the bad input safely.
#pragma once

#include "qvshell/export.h"

extern "C" {
// Reports a failed check; returns 1 to let the caller go on (it never returns after Abort in a
// checking build).
QVUI_API int QVUI_AssertFailed(const char* expression, const char* source, int line);
}

// True when `expr` holds; otherwise reports it and yields false.
#define QVUI_ASSERT(expr) ((expr) ? true : (QVUI_AssertFailed(#expr, __FILE__, __LINE__), false))
