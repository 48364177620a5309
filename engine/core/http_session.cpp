// The HTTP connections of a log download: the proxy or the log server, the request, the socket
// events, and the second request that completes a changed file.
#include <arpa/inet.h>

#include <climits>
#include <cstring>

#include "engine_state.h"
#include "hitcore/client.h"
#include "hitcore/settings.h"
#include "io_helpers.h"
#include "net_connect.h"
#include "qvshell/nethelp.h"
#include "qvwin.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "transfer_state.h"

namespace hitcore {

namespace {

constexpr int kReceiveSize = 1024;
constexpr int kReceivePerEvent = 4 << 20;

std::string FileNameOf(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

void CloseSocket(net::Socket& s) {
  if (s != net::kInvalidSocket && net::Bound()) net::Bound()->closesocket(s);
  s = net::kInvalidSocket;
}

std::string ModuleText(const char* key) {
  char text[256] = "";
  GetModuleProfileString("Defaults", key, "", text, sizeof text);
  return text;
}

// A connected socket whose events come to the transfer window, or kInvalidSocket with the
// reason set.
net::Socket Connect(TransferState& t) {
  ConnectFailure why;
  net::Socket s = ConnectWatched(t.address, t.window, kSocketMessage, &why);
  if (why == ConnectFailure::kSocket) {
    SetTransferError(std::string("No socket can be made for the HTTP transfer."));
  } else if (why == ConnectFailure::kRefused) {
    char at[64];
    std::snprintf(at, sizeof at, "%s:%u", inet_ntoa(t.address.sin_addr), ntohs(t.address.sin_port));
    SetTransferError("The connection to " + t.host + " (" + at + ") was refused.");
  } else if (why == ConnectFailure::kWatch) {
    SetTransferError(std::string("The HTTP connection cannot be watched."));
  }
  return s;
}

bool SendRequest(TransferState& t, net::Socket s, int rangeKind) {
  std::string text = BuildLogRequest(t.list.items[t.current].remote, rangeKind, t.localSizeAtStart, t.request);
  if (text.empty()) {
    SetTransferError(std::string("The log's address cannot be sent in a request."));
    return false;
  }
  if (net::Bound()->send(s, text.data(), static_cast<int>(text.size()), 0) != static_cast<int>(text.size())) {
    SetTransferError("The request could not be sent to " + t.host + ".");
    return false;
  }
  return true;
}

LRESULT FailHttp(const std::string& why) {
  TransferState& t = Transfer();
  t.active = false;
  t.connectionOpen = false;
  CloseHttpSockets();
  FailItem(why);
  return static_cast<LRESULT>(CVX_FAILED);
}

// Asks for the rest of a changed file (or the whole of a replaced one) on a second connection.
LRESULT SecondRequest(bool head) {
  TransferState& t = Transfer();
  t.second = Connect(t);
  if (t.second == net::kInvalidSocket) return FailHttp("The second request for the log could not be made.");
  t.receiver->BeginSecondAnswer();
  if (!SendRequest(t, t.second, head ? kRangeHead : kRangeNone)) return FailHttp("");
  return 0;
}

LRESULT Handle(HttpStep step) {
  TransferState& t = Transfer();
  t.done = t.receiver->Done();
  t.total = t.receiver->Total();
  switch (step) {
    case HttpStep::kFailed:
      return FailHttp(t.receiver->Error() + " (" + FileNameOf(t.list.items[t.current].remote) + ")");
    case HttpStep::kHeadRequest:
      return SecondRequest(true);
    case HttpStep::kFullRequest:
      return SecondRequest(false);
    case HttpStep::kContinue:
      if (t.receiver->Complete()) {
        t.active = false;
        t.connectionOpen = false;
        CloseHttpSockets();
        (void)FinishItem();
      }
      return 0;
  }
  return 0;
}

}  // namespace

void CloseHttpSockets() {
  TransferState& t = Transfer();
  CloseSocket(t.first);
  CloseSocket(t.second);
}

WORD StartHttpItem() {
  TransferState& t = Transfer();
  const DownloadItem& item = t.list.items[t.current];
  (void)qvp::MakeDirs(t.paths.partFolder);
  t.partFile = PartPathOf(t.paths, item.local);
  if (t.mode == kDownloadDetect) {
    // A copy cut short last time is resumed; else the whole copy is the starting point.
    if (!qvp::FileExists(t.partFile) && qvp::FileExists(item.local) &&
        !MoveFileExA(item.local.c_str(), t.partFile.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      SetTransferError("The local copy " + item.local + " cannot be moved aside.");
      return CVX_FAILED;
    }
  } else {
    DeleteFileA(t.partFile.c_str());
  }
  t.total = kUnknownSize;
  t.done = 0;
  t.output = CreateFileA(t.partFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (t.output == INVALID_HANDLE_VALUE) {
    SetTransferError("The file " + t.partFile + " cannot be written.");
    return CVX_FAILED;
  }
  t.localSizeAtStart = GetFileSize64(t.output);
  bool viaProxy = false;
  if (!ResolveHttpAddress(t.host, t.port, &t.address, &viaProxy)) {
    FailItem("Cannot resolve host address " + t.host + ".");
    return CVX_FAILED;
  }
  t.request = HttpRequestOptions{};
  t.request.viaProxy = viaProxy;
  t.request.port = t.port;
  t.request.proxyCredential = viaProxy ? Engine().Settings.ProxyAuthorization : std::string();
  t.request.serverCredential = t.profileUser.empty() ? std::string() : qvui::Base64(t.profileUser + ":" + t.profilePassword);
  t.request.referrer = ModuleText("HttpReferrer");
  t.request.from = ModuleText("HttpFrom");
  SendStatus(PDM_CONNECTINGHOST);
  if (!CreateURLWindow()) {
    FailItem("The transfer window cannot be made.");
    return CVX_FAILED;
  }
  t.first = Connect(t);
  if (t.first == net::kInvalidSocket) {
    FailItem("");
    DestroyURLWindow();
    return CVX_FAILED;
  }
  t.active = true;
  t.connectionOpen = true;
  t.receiver = std::make_unique<HttpReceiver>(t.output, t.localSizeAtStart);
  SendStatus(PDM_SETSTATUS, StatusText(5603, t.list.logPath));
  int range = t.mode == kDownloadDetect && t.localSizeAtStart >= kResumeOverlap ? kRangeResume : kRangeNone;
  if (!SendRequest(t, t.first, range)) {
    FailHttp("");
    DestroyURLWindow();
    return CVX_FAILED;
  }
  return 0;
}

LRESULT OnSocketEvent(WPARAM socket, LPARAM event) {
  TransferState& t = Transfer();
  const net::Calls* c = net::Bound();
  net::Socket s = static_cast<net::Socket>(socket);
  if (!c || !t.receiver || (s != t.first && s != t.second) || s == net::kInvalidSocket) return 0;
  t.idleSeconds = 0;
  // After a second request the first answer is of no more use.
  auto superseded = [&] { return t.second != net::kInvalidSocket && s == t.first; };
  // The end of an answer, told by a read of 0 bytes or by FD_CLOSE (whichever comes first).
  auto answerEnded = [&]() -> LRESULT {
    if (superseded()) {
      CloseSocket(t.first);
      return 0;
    }
    if (s == t.first) CloseSocket(t.first);
    else CloseSocket(t.second);
    return Handle(t.receiver->Closed());
  };
  char buffer[kReceiveSize];
  if (LOWORD(event) == net::kFdRead) {
    // What the socket holds is taken now, 1024 bytes at a time, up to a bound that keeps the
    // caller's messages flowing: one event per 1024 bytes would pace a download by the pump.
    HttpStep step = HttpStep::kContinue;
    bool bounded = false, whole = false;
    auto take = [&](const char* bytes, size_t n) {
      if (superseded()) return true;
      step = t.receiver->Received(bytes, n);
      if (step != HttpStep::kContinue || !t.active) return false;
      t.done = t.receiver->Done();
      t.total = t.receiver->Total();
      // A body without end, or a stop asked for while data keeps coming.
      bounded = t.done > t.sizeLimit || DownloadStopRequested();
      whole = t.receiver->AnswerWhole();
      return !bounded && !whole;
    };
    switch (ReadWatchedSocket(*c, s, buffer, kReceivePerEvent / kReceiveSize, take)) {
      case SocketReadEnd::kStopped:
        if (bounded) {
          CheckDownloadBounds();
          return 0;
        }
        return whole ? answerEnded() : Handle(step);
      case SocketReadEnd::kClosed: return answerEnded();
      case SocketReadEnd::kGone:
        t.active = false;
        EndTransfer();
        return 0;
      case SocketReadEnd::kFailed: return FailHttp("The connection to " + t.host + " failed while receiving.");
      default: return 0;
    }
  }
  if (LOWORD(event) != net::kFdClose) return 0;
  // What is still buffered on the socket belongs to the answer.
  LRESULT handled = 0;
  auto drain = [&](const char* bytes, size_t n) {
    if (superseded()) return true;
    HttpStep step = t.receiver->Received(bytes, n);
    if (step == HttpStep::kContinue) return true;
    handled = Handle(step);
    return handled == 0 && t.active;
  };
  if (ReadWatchedSocket(*c, s, buffer, INT_MAX, drain) == SocketReadEnd::kStopped) return handled;
  return answerEnded();
}

}  // namespace hitcore
