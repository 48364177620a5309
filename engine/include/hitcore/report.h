// The report driver's exports: writing the report files of a summary report session and
// handing over the text of the last failure.
#pragma once

#include "hitcore/client.h"
#include "qvwin/types.h"

// Capacity of the buffer handed to CVX_GetSummaryErrMsg (the text holds at most one less).
#define SUMMARY_ERROR_SIZE 512

extern "C" {

// Copies the text of the report writers' last failure (never cleared) into `buffer`
// (SUMMARY_ERROR_SIZE characters); returns the buffer.
QV_EXPORT LPSTR CVX_GetSummaryErrMsg(LPSTR buffer);

}  // extern "C"
