// What the engine uses of its client module: the callbacks it is handed and the messages it
// sends to the client's progress window. The client implements them; the engine only calls.
#pragma once

#include "hitcore/engine.h"
#include "qvwin/types.h"

// Messages to the progress window handed to CVX_SetProgressHWND, CVX_OpenURL and CVX_Cre8URL
// (sent; wParam 0 unless stated; results not used).
#define PDM_SETPERCENT 0x0400        // wParam: percent 0-100
#define PDM_SETSTATUS 1044           // lParam: status text
#define PDM_DISCONNECTING 1045       // "Disconnecting..."
#define PDM_TRANSFERCOMPLETE 1046    // "Transfer Complete."
#define PDM_SORTINGDATABASE 1047     // "Sorting database records; please wait."
#define PDM_SYNCHRONIZING 1048       // "Synchronizing files..."
#define PDM_CONNECTINGHOST 1049      // "Connecting to host..."
#define PDM_SENDINGFILE 1050         // lParam: remote path, "Sending: %s"
#define PDM_BYTESRECEIVED 1055       // lParam: byte-count text, "%s bytes received."
#define PDM_READINGDATABASE 1056     // lParam: record-number text
#ifndef PDM_SETSTATUSPERCENT
#define PDM_SETSTATUSPERCENT 2123    // wParam: percent, lParam: text or null
#endif

// Called with a profile's description before that profile's logs are examined.
typedef void (*LogProfileProgressProc)(LPCSTR description);
// The real-time progress callback (profile summary or null, text or null, records processed,
// percent or -1, rate in bytes per second) -> 7 when the user asked to stop, else 1.
typedef int (*RealtimeProgressProc)(void* summary, LPCSTR text, LONG records, int percent, LONG rate);
// The report writer's continue callback (percent, or 0xFFFF for a poll) -> 1 to go on, 0 to stop.
typedef int (*SummaryPeekMessageProc)(WORD percent);
// Report-writer status (flag, text buffer or null, kind): see the report driver for the calls.
typedef void (*UpdateStatusProc)(int flag, LPSTR text, int kind);
// Switches the client's progress display to the output phase; called once per real-time report.
typedef void (*CreatingOutputProc)(void);

// The real-time progress callback's answer that stops the running update.
#define REALTIME_PROGRESS_STOP 7
