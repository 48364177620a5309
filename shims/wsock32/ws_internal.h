// Shared state of the WinSock stand-in: the start-up count, the per-thread error, the table of
// the sockets it made, and the pieces that notify windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qvwin/winsock.h"

namespace ws {

// The thread's WinSock error (WSAGetLastError) and its setter.
int LastError();
void SetError(int code);
// The WinSock error for a system errno value.
int ErrorFromErrno(int err);
// errno's WinSock error as the thread's error; SOCKET_ERROR for the caller to return.
int FailFromErrno();

// True while WSAStartup calls outnumber WSACleanup calls; else sets WSANOTINITIALISED.
bool Started();
int Startup(WORD version, LPWSADATA data);
int Cleanup();

// True when `s` is a socket this library made and has not closed (else WSAENOTSOCK).
bool Known(SOCKET s);
// Records a socket made by socket() or accept(); `inherit` is the listening socket whose
// window notification the new one takes over, or INVALID_SOCKET.
void Register(int fd, SOCKET inherit);
// Forgets the socket and its notification; true when it was known.
bool Forget(SOCKET s);

// Window notification (WSAAsyncSelect) and its re-arming by the calls that consume an event.
int AsyncSelect(SOCKET s, HWND window, UINT message, LONG events);
bool Notifying(SOCKET s);
void ConnectStarted(SOCKET s);
void MarkListening(SOCKET s);
void Rearm(SOCKET s, LONG event);
// Stops the notifying thread, and closes every socket still open (last WSACleanup).
void StopNotifier();
void CloseAll();

// Host look-ups: the first IPv4 entry of a name or an address, or a WinSock error code.
struct HostAnswer {
  int error = 0;
  std::string name;
  std::vector<std::string> aliases;
  std::vector<uint32_t> addresses;  // network byte order
};
HostAnswer ResolveName(const std::string& name);
HostAnswer ResolveAddress(uint32_t address);
// Asks for `name`, or for `address` when the name is empty, without waiting: `done` is called
// once with the answer (or a retry error after the look-up's time limit), on the resolver's
// thread. Many questions may be out at once.
using LookupDone = std::function<void(HostAnswer&&)>;
void AskHost(std::string name, uint32_t address, LookupDone done);
// Ends every look-up (callers not yet told hear a retry error) and the resolver's thread; the
// next question starts it again.
void StopLookups();
// Lays the answer out as a hostent with its strings and arrays in `buffer`; the size needed,
// which is larger than `size` when it did not fit (nothing useful is written then).
size_t PackHostent(const HostAnswer& answer, char* buffer, size_t size);

// Asynchronous look-ups.
HANDLE AsyncGetHostByAddr(HWND window, UINT message, const char* address, int length, int type, char* buffer,
                          int bufferLength);
int CancelAsyncRequest(HANDLE request);
void StopAsyncLookups();

}  // namespace ws
