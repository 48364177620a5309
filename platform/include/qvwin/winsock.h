// WinSock 1.1 as the suite uses it: handles, errors, start-up data, select sets and the
// asynchronous replies, plus one pointer type per entry point of "WSOCK32.DLL" (bound by name).
// Addresses and host entries are the system's own records (sockaddr_in, hostent); level and
// option numbers of getsockopt and the FIONBIO / FIONREAD commands are the system's too, and
// the WinSock numbers for them are accepted as well.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "qvwin/types.h"

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (~SOCKET(0))
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
} WSADATA, *LPWSADATA;

// A select set holds up to 64 SOCKETs by value (not a bit mask), so any handle fits.
#define WSA_FD_SETSIZE 64
typedef struct WsaFdSet {
  UINT fd_count;
  SOCKET fd_array[WSA_FD_SETSIZE];
} WSAFDSET;
inline void WSA_FD_ZERO(WSAFDSET* set) { set->fd_count = 0; }
inline bool WSA_FD_ISSET(SOCKET s, const WSAFDSET* set) {
  for (UINT i = 0; i < set->fd_count && i < WSA_FD_SETSIZE; ++i)
    if (set->fd_array[i] == s) return true;
  return false;
}
inline void WSA_FD_SET(SOCKET s, WSAFDSET* set) {
  if (!WSA_FD_ISSET(s, set) && set->fd_count < WSA_FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
inline void WSA_FD_CLR(SOCKET s, WSAFDSET* set) {
  for (UINT i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == s) {
      set->fd_array[i] = set->fd_array[--set->fd_count];
      return;
    }
  }
}

// WinSock's own numbers for the socket level and two options, accepted by getsockopt.
#define WSA_SOL_SOCKET 0xFFFF
#define WSA_SO_ERROR 0x1007
#define WSA_SO_TYPE 0x1008
// WinSock's numbers of the two ioctlsocket commands, accepted beside FIONBIO and FIONREAD.
#define WSA_FIONBIO 0x8004667EL
#define WSA_FIONREAD 0x4004667FL

// Events of WSAAsyncSelect.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

// The size of buffer an asynchronous host look-up may need.
#define MAXGETHOSTSTRUCT 1024

// lParam of the asynchronous replies: low word the buffer length (look-ups) or the event
// (select), high word the error.
#define WSAMAKEASYNCREPLY(buflen, error) ((LPARAM)(DWORD)MAKELONG(buflen, error))
#define WSAMAKESELECTREPLY(event, error) ((LPARAM)(DWORD)MAKELONG(event, error))
#define WSAGETASYNCBUFLEN(lParam) LOWORD(lParam)
#define WSAGETASYNCERROR(lParam) HIWORD(lParam)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

// Error codes (WSAGetLastError, per thread).
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// The entry points, in the order of their names in the engine's binding.
typedef int(WINAPI* WsaCleanupProc)(void);
typedef int(WINAPI* WsaStartupProc)(WORD version, LPWSADATA data);
typedef int(WINAPI* WsaAsyncSelectProc)(SOCKET s, HWND window, UINT message, LONG events);
typedef int(WINAPI* WsaCancelAsyncRequestProc)(HANDLE request);
typedef int(WINAPI* WsConnectProc)(SOCKET s, const struct sockaddr* address, int length);
typedef SOCKET(WINAPI* WsSocketProc)(int family, int type, int protocol);
typedef struct hostent*(WINAPI* WsGetHostByNameProc)(const char* name);
typedef HANDLE(WINAPI* WsaAsyncGetHostByAddrProc)(HWND window, UINT message, const char* address, int length,
                                                  int type, char* buffer, int bufferLength);
typedef struct hostent*(WINAPI* WsGetHostByAddrProc)(const char* address, int length, int type);
typedef int(WINAPI* WsSendProc)(SOCKET s, const char* data, int length, int flags);
typedef int(WINAPI* WsRecvProc)(SOCKET s, char* buffer, int length, int flags);
typedef int(WINAPI* WsCloseSocketProc)(SOCKET s);
typedef uint16_t(WINAPI* WsHtonsProc)(uint16_t value);
typedef int(WINAPI* WsGetSockOptProc)(SOCKET s, int level, int name, char* value, int* length);
typedef DWORD(WINAPI* WsInetAddrProc)(const char* text);
typedef int(WINAPI* WsaGetLastErrorProc)(void);
typedef int(WINAPI* WsIoctlSocketProc)(SOCKET s, LONG command, DWORD* argument);
typedef int(WINAPI* WsGetHostNameProc)(char* name, int length);
typedef int(WINAPI* WsBindProc)(SOCKET s, const struct sockaddr* address, int length);
typedef int(WINAPI* WsSelectProc)(int ignored, WSAFDSET* readable, WSAFDSET* writable, WSAFDSET* failed,
                                  const struct timeval* timeout);
typedef int(WINAPI* WsListenProc)(SOCKET s, int backlog);
typedef SOCKET(WINAPI* WsAcceptProc)(SOCKET s, struct sockaddr* address, int* length);
