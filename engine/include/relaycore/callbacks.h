// The client callbacks the proxy engine's exports take, as the web-log engine's headers declare
// them (the same types: either set of headers may come first).
#pragma once

#include "qvwin/types.h"

typedef void (*EngineIdleCallback)(void);
typedef void (*DisplayReportErrorProc)(HWND window, LPCSTR caption, LPCSTR message, UINT captionId, UINT messageId,
                                       int flag);
typedef int (*SummaryPeekMessageProc)(WORD percent);
typedef void (*UpdateStatusProc)(int flag, LPSTR text, int kind);
// Called once just before a report of stored days is written.
typedef void (*CreatingOutputProc)(void);
// Told the progress of a real-time update (the summary handed to the update comes back first);
// 7 stops the update.
typedef int (*RealtimeProgressProc)(void* summary, LPCSTR text, LONG records, int percent, LONG rate);
// Called once when the update running at the time of the stop request has ended.
typedef void (*RealtimeAbortDoneProc)(void);
// Told the description of each profile whose log is looked at.
typedef void (*ProxyRefreshProgressProc)(LPCSTR description);
