// Binding of the network libraries by name.
#include "qvshell/net_libraries.h"

#include <iterator>

#include "qvwin.h"

namespace {

// The order must follow WinsockFn, because WinsockProc uses the enum value as the index. The
// static_asserts compare only the counts, so two swapped names would still build and bind the
// wrong function.
constexpr const char* kWinsockNames[] = {
    "WSACleanup", "WSAStartup", "WSAAsyncSelect", "WSACancelAsyncRequest", "connect", "socket",
    "gethostbyname", "WSAAsyncGetHostByAddr", "gethostbyaddr", "send", "recv", "closesocket",
    "htons", "getsockopt", "inet_addr", "WSAGetLastError", "ioctlsocket", "gethostname",
    "bind", "select", "listen", "accept"};
constexpr const char* kFtpNames[] = {
    "FtpInit", "FtpRelease", "FtpSetSynchronousMode", "FtpSetAsynchronousMode", "FtpSetDefaultPort",
    "FtpSetDefaultTimeOut", "FtpLogin", "FtpPWD", "FtpCWD", "FtpDir", "FtpRecvFile", "FtpSendFile",
    "FtpBytesToBeTransferred", "FtpAbort", "FtpCloseConnection", "FtpLocalClose", "FtpSetPassiveMode",
    "FtpOpenConnection"};
static_assert(std::size(kWinsockNames) == static_cast<size_t>(WinsockFn::Count));
static_assert(std::size(kFtpNames) == static_cast<size_t>(FtpFn::Count));

typedef int(WINAPI* WsaStartupProc)(WORD version, void* data);
typedef int(WINAPI* VoidIntProc)(void);
typedef int(WINAPI* FtpInitProc)(HWND window);

HMODULE g_winsock = nullptr;
HMODULE g_ftp = nullptr;
FARPROC g_winsockProcs[std::size(kWinsockNames)] = {};
FARPROC g_ftpProcs[std::size(kFtpNames)] = {};
// Successful loads not yet given back; the libraries stay loaded until this returns to 0.
int g_uses = 0;

// Stops at the first name the module lacks, with the earlier slots already filled;
// LoadNetLibraries then calls Release to clear them.
template <size_t N>
bool BindAll(HMODULE module, const char* const (&names)[N], FARPROC (&procs)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (!(procs[i] = GetProcAddress(module, names[i]))) return false;
  return true;
}

void Release() {
  if (g_winsock) FreeLibrary(g_winsock);
  if (g_ftp) FreeLibrary(g_ftp);
  g_winsock = g_ftp = nullptr;
  for (FARPROC& p : g_winsockProcs) p = nullptr;
  for (FARPROC& p : g_ftpProcs) p = nullptr;
}

}  // namespace

// Returns 1 on success and 0 on failure. A failed load leaves the count at 0, so it needs no
// matching FreeNetLibraries.
int LoadNetLibraries() {
  if (g_uses > 0) {
    ++g_uses;
    return 1;
  }
  g_winsock = LoadLibraryA("WSOCK32.DLL");
  g_ftp = g_winsock ? LoadLibraryA("FTP4W32.DLL") : nullptr;
  if (!g_ftp || !BindAll(g_winsock, kWinsockNames, g_winsockProcs) || !BindAll(g_ftp, kFtpNames, g_ftpProcs)) {
    Release();
    return 0;
  }
  reinterpret_cast<FtpInitProc>(FtpProc(FtpFn::FtpInit))(nullptr);
  alignas(8) unsigned char wsaData[512] = {};
  // FtpInit has already run here, so a refused startup must call FtpRelease while its pointer and
  // module are still there.
  if (reinterpret_cast<WsaStartupProc>(WinsockProc(WinsockFn::WSAStartup))(MAKEWORD(1, 1), wsaData) != 0) {
    reinterpret_cast<VoidIntProc>(FtpProc(FtpFn::FtpRelease))();
    Release();
    return 0;
  }
  g_uses = 1;
  return 1;
}

void FreeNetLibraries() {
  // After two loads the first call only lowers the count from 2 to 1; the second reaches 0 and
  // shuts down.
  if (g_uses == 0 || --g_uses > 0) return;
  reinterpret_cast<VoidIntProc>(WinsockProc(WinsockFn::WSACleanup))();
  reinterpret_cast<VoidIntProc>(FtpProc(FtpFn::FtpRelease))();
  Release();
}

// Null unless the libraries are loaded, so callers need a successful LoadNetLibraries first.
FARPROC WinsockProc(WinsockFn fn) { return g_winsockProcs[static_cast<size_t>(fn)]; }

FARPROC FtpProc(FtpFn fn) { return g_ftpProcs[static_cast<size_t>(fn)]; }
