// "WSOCK32.DLL" bound by name from the program folder, as the engine binds it.
#pragma once

#include "qvwin/module.h"
#include "qvwin/winsock.h"

namespace nettest {

// Loads the library and looks up its functions by name as the object is constructed, and frees the
// library when it is destroyed. Members are initialised in the order they are declared, so
// `module` has to stay first because each Get reads it. A missing library or name leaves a null
// pointer and no error, which is why users check Complete() before calling. Started pairs one
// WSAStartup with one WSACleanup through a reference, so it must end before its Winsock.
struct Winsock {
  HMODULE module = LoadLibraryA("WSOCK32.DLL");
  template <typename P>
  P Get(const char* name) const {
    // The cast checks nothing: P has to match the function's real signature and calling
    // convention.
    return module ? reinterpret_cast<P>(GetProcAddress(module, name)) : nullptr;
  }
  WsaStartupProc WSAStartup = Get<WsaStartupProc>("WSAStartup");
  WsaCleanupProc WSACleanup = Get<WsaCleanupProc>("WSACleanup");
  WsaAsyncSelectProc WSAAsyncSelect = Get<WsaAsyncSelectProc>("WSAAsyncSelect");
  WsaCancelAsyncRequestProc WSACancelAsyncRequest = Get<WsaCancelAsyncRequestProc>("WSACancelAsyncRequest");
  WsConnectProc connect = Get<WsConnectProc>("connect");
  WsSocketProc socket = Get<WsSocketProc>("socket");
  WsGetHostByNameProc gethostbyname = Get<WsGetHostByNameProc>("gethostbyname");
  WsaAsyncGetHostByAddrProc WSAAsyncGetHostByAddr = Get<WsaAsyncGetHostByAddrProc>("WSAAsyncGetHostByAddr");
  WsGetHostByAddrProc gethostbyaddr = Get<WsGetHostByAddrProc>("gethostbyaddr");
  WsSendProc send = Get<WsSendProc>("send");
  WsRecvProc recv = Get<WsRecvProc>("recv");
  WsCloseSocketProc closesocket = Get<WsCloseSocketProc>("closesocket");
  // The underscore avoids the C library's htons, which its headers may define as a macro.
  WsHtonsProc htons_ = Get<WsHtonsProc>("htons");
  WsGetSockOptProc getsockopt = Get<WsGetSockOptProc>("getsockopt");
  WsInetAddrProc inet_addr = Get<WsInetAddrProc>("inet_addr");
  WsaGetLastErrorProc WSAGetLastError = Get<WsaGetLastErrorProc>("WSAGetLastError");
  WsIoctlSocketProc ioctlsocket = Get<WsIoctlSocketProc>("ioctlsocket");
  WsGetHostNameProc gethostname = Get<WsGetHostNameProc>("gethostname");
  WsBindProc bind = Get<WsBindProc>("bind");
  WsSelectProc select = Get<WsSelectProc>("select");
  WsListenProc listen = Get<WsListenProc>("listen");
  WsAcceptProc accept = Get<WsAcceptProc>("accept");

  ~Winsock() {
    if (module) FreeLibrary(module);
  }
  bool Complete() const {
    return WSAStartup && WSACleanup && WSAAsyncSelect && WSACancelAsyncRequest && connect && socket && gethostbyname &&
           WSAAsyncGetHostByAddr && gethostbyaddr && send && recv && closesocket && htons_ && getsockopt &&
           inet_addr && WSAGetLastError && ioctlsocket && gethostname && bind && select && listen && accept;
  }
  // Starts WinSock 1.1 for the life of the object.
  struct Started {
    const Winsock& ws;
    int result;
    explicit Started(const Winsock& w) : ws(w) {
      WSADATA data;
      result = ws.WSAStartup(MAKEWORD(1, 1), &data);
    }
    ~Started() {
      // A start that failed counts no use and must not be undone. A test that has already cleaned
      // up sets `result` to a non-zero value to prevent a second WSACleanup.
      if (result == 0) ws.WSACleanup();
    }
  };
};

}  // namespace nettest
