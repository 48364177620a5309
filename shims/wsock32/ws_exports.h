// The entry points of the WinSock stand-in under names of their own; the export table maps
// the WinSock names ("connect", "send", ...) to them.
#pragma once

#include "qvwin/winsock.h"

// WINAPI is part of each signature here: callers reach these functions through untyped table
// entries, so the calling convention and parameters must agree with what they expect.
int WINAPI WsaCleanup(void);
int WINAPI WsaStartup(WORD version, LPWSADATA data);
int WINAPI WsaAsyncSelect(SOCKET s, HWND window, UINT message, LONG events);
int WINAPI WsaCancelAsyncRequest(HANDLE request);
int WINAPI WsConnect(SOCKET s, const sockaddr* address, int length);
SOCKET WINAPI WsSocket(int family, int type, int protocol);
// The result belongs to the library and must not be freed; WsGetHostByAddr shares the same
// per-thread storage.
hostent* WINAPI WsGetHostByName(const char* name);
HANDLE WINAPI WsaAsyncGetHostByAddr(HWND window, UINT message, const char* address, int length, int type,
                                    char* buffer, int bufferLength);
hostent* WINAPI WsGetHostByAddr(const char* address, int length, int type);
int WINAPI WsSend(SOCKET s, const char* data, int length, int flags);
int WINAPI WsRecv(SOCKET s, char* buffer, int length, int flags);
int WINAPI WsCloseSocket(SOCKET s);
uint16_t WINAPI WsHtons(uint16_t value);
int WINAPI WsGetSockOpt(SOCKET s, int level, int name, char* value, int* length);
// Like WsHtons and WsaGetLastError, this works without a start-up.
DWORD WINAPI WsInetAddr(const char* text);
int WINAPI WsaGetLastError(void);
int WINAPI WsIoctlSocket(SOCKET s, LONG command, DWORD* argument);
int WINAPI WsGetHostName(char* name, int length);
int WINAPI WsBind(SOCKET s, const sockaddr* address, int length);
// Each set is input and output: on success it is left holding just the sockets that are ready.
int WINAPI WsSelect(int ignored, WSAFDSET* readable, WSAFDSET* writable, WSAFDSET* failed, const timeval* timeout);
int WINAPI WsListen(SOCKET s, int backlog);
SOCKET WINAPI WsAccept(SOCKET s, sockaddr* address, int* length);
