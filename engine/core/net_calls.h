// The calls of the network libraries that transfers make, typed: WinSock 1.1 and the FTP
// client library as bound by name at registration. Tests may put their own table in place.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "qvwin/types.h"

namespace hitcore::net {

using Socket = UINT_PTR;
constexpr Socket kInvalidSocket = ~Socket{0};
constexpr int kSocketError = -1;
constexpr LONG kFdRead = 0x01;
constexpr LONG kFdClose = 0x20;
constexpr int kMsgPeek = 0x2;
constexpr int kWsaENotSock = 10038;
constexpr int kWsaEWouldBlock = 10035;

struct Calls {
  // WinSock 1.1
  Socket(WINAPI* socket)(int family, int type, int protocol);
  int(WINAPI* connect)(Socket s, const sockaddr* address, int length);
  int(WINAPI* send)(Socket s, const char* data, int length, int flags);
  int(WINAPI* recv)(Socket s, char* data, int length, int flags);
  int(WINAPI* closesocket)(Socket s);
  int(WINAPI* WSAAsyncSelect)(Socket s, HWND window, UINT message, LONG events);
  int(WINAPI* WSAGetLastError)(void);
  // FTP client library
  int(WINAPI* FtpSetSynchronousMode)(void);
  int(WINAPI* FtpSetAsynchronousMode)(void);
  int(WINAPI* FtpSetDefaultPort)(int port);
  int(WINAPI* FtpSetDefaultTimeOut)(int seconds);
  int(WINAPI* FtpLogin)(LPCSTR host, LPCSTR user, LPCSTR password, HWND window, UINT message);
  int(WINAPI* FtpPWD)(LPSTR buffer, UINT size);
  int(WINAPI* FtpCWD)(LPCSTR directory);
  int(WINAPI* FtpDir)(LPCSTR pattern, LPCSTR localFile, BOOL longForm, HWND window, UINT message);
  int(WINAPI* FtpRecvFile)(LPCSTR remote, LPCSTR local, char mode, BOOL notify, HWND window, UINT message);
  int(WINAPI* FtpSendFile)(LPCSTR remote, LPCSTR local, char mode, BOOL notify, HWND window, UINT message);
  LONG(WINAPI* FtpBytesToBeTransferred)(void);
  int(WINAPI* FtpAbort)(void);
  int(WINAPI* FtpCloseConnection)(void);
  int(WINAPI* FtpLocalClose)(void);
  int(WINAPI* FtpSetPassiveMode)(BOOL on);
};

// The bound calls, or null when the network libraries are not bound (and no test table is in).
const Calls* Bound();
// Puts a table in place of the bound libraries; null returns to them.
void SetCallsForTests(const Calls* calls);

}  // namespace hitcore::net
