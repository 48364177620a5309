// Typed views of the bound network-library entry points.
#include "net_calls.h"

#include "net_libraries.h"

namespace hitcore::net {

namespace {

// While set, this table wins over the bound libraries. Only the pointer is kept, so the table must
// outlive its use.
const Calls* g_test = nullptr;

// The slot's declared type decides the cast, so a signature in Calls must match the library's
// function exactly; the compiler cannot check it.
template <typename F>
void Bind(F& slot, FARPROC proc) {
  slot = reinterpret_cast<F>(proc);
}

}  // namespace

const Calls* Bound() {
  if (g_test) return g_test;
  static Calls calls{};
  // One entry point of each library stands for the whole library here. If either is missing the
  // result is null, which callers must test for.
  if (!WinsockProc(WinsockFn::socket) || !FtpProc(FtpFn::FtpLogin)) return nullptr;
  // The slots are filled again on every call, so the table follows the libraries if their binding
  // changes. Pointers handed out earlier see the new values too, as they point to the same static
  // table.
  Bind(calls.socket, WinsockProc(WinsockFn::socket));
  Bind(calls.connect, WinsockProc(WinsockFn::connect));
  Bind(calls.send, WinsockProc(WinsockFn::send));
  Bind(calls.recv, WinsockProc(WinsockFn::recv));
  Bind(calls.closesocket, WinsockProc(WinsockFn::closesocket));
  Bind(calls.WSAAsyncSelect, WinsockProc(WinsockFn::WSAAsyncSelect));
  Bind(calls.WSAGetLastError, WinsockProc(WinsockFn::WSAGetLastError));
  Bind(calls.FtpSetSynchronousMode, FtpProc(FtpFn::FtpSetSynchronousMode));
  Bind(calls.FtpSetAsynchronousMode, FtpProc(FtpFn::FtpSetAsynchronousMode));
  Bind(calls.FtpSetDefaultPort, FtpProc(FtpFn::FtpSetDefaultPort));
  Bind(calls.FtpSetDefaultTimeOut, FtpProc(FtpFn::FtpSetDefaultTimeOut));
  Bind(calls.FtpLogin, FtpProc(FtpFn::FtpLogin));
  Bind(calls.FtpPWD, FtpProc(FtpFn::FtpPWD));
  Bind(calls.FtpCWD, FtpProc(FtpFn::FtpCWD));
  Bind(calls.FtpDir, FtpProc(FtpFn::FtpDir));
  Bind(calls.FtpRecvFile, FtpProc(FtpFn::FtpRecvFile));
  Bind(calls.FtpSendFile, FtpProc(FtpFn::FtpSendFile));
  Bind(calls.FtpBytesToBeTransferred, FtpProc(FtpFn::FtpBytesToBeTransferred));
  Bind(calls.FtpAbort, FtpProc(FtpFn::FtpAbort));
  Bind(calls.FtpCloseConnection, FtpProc(FtpFn::FtpCloseConnection));
  Bind(calls.FtpLocalClose, FtpProc(FtpFn::FtpLocalClose));
  Bind(calls.FtpSetPassiveMode, FtpProc(FtpFn::FtpSetPassiveMode));
  return &calls;
}

void SetCallsForTests(const Calls* calls) { g_test = calls; }

}  // namespace hitcore::net
