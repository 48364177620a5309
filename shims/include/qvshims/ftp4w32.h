// The FTP client library "FTP4W32.DLL" (ftp4w32.so in the program folder), bound by name.
// One process-wide session: log in, ask or change the folder, list, and send or receive files
// either at once (synchronous mode) or on a thread of the library's own that reports to a
// window (asynchronous mode). Results are 0 for success, else one of the codes below.
#pragma once

#include "qvwin/types.h"

enum : int {
  kFtpOk = 0,
  kFtpNeedPassword = 1,
  kFtpAccountExpired = 2,
  kFtpAborted = -1,
  kFtpBadParameters = 1000,
  kFtpSessionUsed = 1001,
  kFtpNotInitialized = 1002,
  kFtpNotConnected = 1003,
  kFtpCannotOpenFile = 1004,
  kFtpCannotWriteFile = 1005,
  kFtpReleaseWithoutInit = 1006,
  kFtpReleaseWithoutClose = 1007,
  kFtpActionNotTaken = 1008,
  kFtpLoginRejected = 1009,
  kFtpServerCannotOpenFile = 1010,
  kFtpTransferRefused = 1011,
  kFtpNeedWinsock11 = 1012,
  kFtpCommandInProgress = 1013,
  kFtpUnknownHost = 2001,
  kFtpNoAnswer = 2002,
  kFtpConnectFailed = 2003,
  kFtpNotFtpServer = 2004,
  kFtpSendFailed = 2005,
  kFtpDataConnectFailed = 2006,
  kFtpTimeout = 2007,
  kFtpUnexpectedAnswer = 3001,
  kFtpTypeRejected = 3002,
  kFtpNoResources = 5002,
  kFtpNoMemory = 5003,
  kFtpNoSockets = 5004,
  kFtpBindFailed = 5005,
};

// wParam of a notified transfer's message: the end, with the result in lParam; any other
// value is progress, with the bytes moved so far in lParam.
enum : WPARAM { kFtpNotifyProgress = 0, kFtpNotifyEnd = 1 };

typedef int(WINAPI* FtpInitProc)(HWND window);
typedef int(WINAPI* FtpVoidProc)(void);  // FtpRelease, the two modes, FtpAbort, closes
typedef int(WINAPI* FtpIntProc)(int value);  // default port, default time-out, passive mode
typedef int(WINAPI* FtpLoginProc)(LPCSTR host, LPCSTR user, LPCSTR password, HWND window, UINT message);
typedef int(WINAPI* FtpPwdProc)(LPSTR buffer, UINT size);
typedef int(WINAPI* FtpCwdProc)(LPCSTR folder);
// Lists `pattern` (a folder, a file, or a name pattern with * ? [] in its last part) into
// `localFile`: one name per line (short) or one listing line per file (long), CR LF ended.
// An empty listing writes an empty file; a refused listing returns its code and leaves no file.
typedef int(WINAPI* FtpDirProc)(LPCSTR pattern, LPCSTR localFile, BOOL longForm, HWND window, UINT message);
// type 'I' binary or 'A' text.
typedef int(WINAPI* FtpTransferProc)(LPCSTR remote, LPCSTR local, char type, BOOL notify, HWND window, UINT message);
typedef LONG(WINAPI* FtpBytesProc)(void);
typedef int(WINAPI* FtpOpenConnectionProc)(LPCSTR host);
