// The report driver's exports: writing the report files of a summary report session and
// handing over the text of the last failure.
#pragma once

#include "hitcore/client.h"
#include "qvwin/types.h"

// Capacity of the buffer handed to CVX_GetSummaryErrMsg (the text holds at most one less).
#define SUMMARY_ERROR_SIZE 512

extern "C" {

// Finishes the analysis of a summary report session (the tables sorted by the style's
// "Sort By") and writes its report file, pictures and frame pages, reporting each file
// through `status`; `continueProc` hears the progress (its answer does not stop the report).
// The session's context handle, which the session keeps; null when the analysis or the
// report failed (the reason in CVX_GetSummaryErrMsg when the writing failed).
QV_EXPORT HGLOBAL CVX_DoSummary(HGLOBAL session, SummaryPeekMessageProc continueProc, UpdateStatusProc status);

// Copies the text of the report writers' last failure (never cleared) into `buffer`
// (SUMMARY_ERROR_SIZE characters); returns the buffer.
QV_EXPORT LPSTR CVX_GetSummaryErrMsg(LPSTR buffer);

}  // extern "C"
