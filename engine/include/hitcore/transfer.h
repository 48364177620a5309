// Remote logs and report uploads: a profile whose log is on an FTP or HTTP server has its log
// files brought into a local download folder before a report, and report files are put on an
// FTP server. One transfer at a time per process; it runs through a hidden window of the
// engine whose messages are handled while the caller pumps messages.
//
// Calling order: CVX_OpenURL (or CVX_Cre8URL); while CVX_PeekURL returns 0: pump messages,
// CVX_GetURLDonePercent; then CVX_CloseURL (also after a cancel). Progress and status texts go
// to the caller's window as messages 1044-1055 (hitcore/client.h).
#pragma once

#include "hitcore/profile.h"
#include "qvwin/types.h"

extern "C" {

// Starts fetching the log of set folder + `profileFile` (a local or "odbc:" log needs no
// transfer). 0 with a handle, or 0xFFFF with the reason in CVX_GetURLErrMsg.
[[nodiscard]] QV_EXPORT WORD CVX_OpenURL(HWND status, LPCSTR profileFile, HGLOBAL* handle);
// 0 while the transfer runs, 0xFFFF once it has ended (completed, failed or timed out).
QV_EXPORT WORD CVX_PeekURL(void);
// Percent of the current file, 0 while its size is unknown; sends 1055 when the byte count moved.
QV_EXPORT WORD CVX_GetURLDonePercent(HGLOBAL handle);
// Ends the transfer and frees the handle. With a profile, its log statistics are refreshed from
// the downloaded files. 0, or 0xFFFF when the transfer ended with an error (the reason in
// CVX_GetURLErrMsg) or the downloaded log holds no records.
[[nodiscard]] QV_EXPORT WORD CVX_CloseURL(HWND status, HGLOBAL handle, CorvexEntry* profile);
// Starts uploading `localFile` to the "ftp://host/path" URL. 0 with a handle, or 0xFFFF.
[[nodiscard]] QV_EXPORT WORD CVX_Cre8URL(HWND status, LPCSTR url, LPCSTR user, LPCSTR password, LPCSTR localFile,
                                         HGLOBAL* handle);
// The last transfer error text (at most 103 characters and the terminator; "" when none).
QV_EXPORT void CVX_GetURLErrMsg(LPSTR text);

}  // extern "C"
