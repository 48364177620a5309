// The network libraries bound by name at run time: WinSock 1.1 ("WSOCK32.DLL") and the outside
// FTP client library ("FTP4W32.DLL"), every entry point found by name. One binding serves the
// whole process: the main program, the engines (at registration) and the network helpers.
// Without it the engines work on local logs only, with no host-name look-ups.
#pragma once

#include "qvshell/export.h"
#include "qvwin/types.h"

enum class WinsockFn {
  WSACleanup, WSAStartup, WSAAsyncSelect, WSACancelAsyncRequest, connect, socket, gethostbyname,
  WSAAsyncGetHostByAddr, gethostbyaddr, send, recv, closesocket, htons, getsockopt, inet_addr,
  WSAGetLastError, ioctlsocket, gethostname, bind, select, listen, accept, Count
};

enum class FtpFn {
  FtpInit, FtpRelease, FtpSetSynchronousMode, FtpSetAsynchronousMode, FtpSetDefaultPort,
  FtpSetDefaultTimeOut, FtpLogin, FtpPWD, FtpCWD, FtpDir, FtpRecvFile, FtpSendFile,
  FtpBytesToBeTransferred, FtpAbort, FtpCloseConnection, FtpLocalClose, FtpSetPassiveMode,
  FtpOpenConnection, Count
};

// 1 when both libraries were loaded with every entry point and started (FtpInit, then
// WSAStartup for version 1.1), else 0 with whatever was loaded released. Each success counts
// one use; a bound pair is not loaded again.
QVUI_API int LoadNetLibraries();
// Releases one use; at the last, WSACleanup and FtpRelease and both libraries are released.
// Nothing when nothing is bound.
QVUI_API void FreeNetLibraries();
// The bound entry point, or null when the libraries are not bound.
QVUI_API FARPROC WinsockProc(WinsockFn fn);
QVUI_API FARPROC FtpProc(FtpFn fn);
