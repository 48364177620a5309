// The transfer's hidden window, its idle timer and the end of a transfer: what every file
// of a download or upload shares.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/settings.h"
#include "io_helpers.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "transfer_state.h"

namespace hitcore {

namespace {

constexpr const char* kTransferClass = "hitcore";
constexpr UINT_PTR kTransferIdleTimer = 1;
constexpr size_t kErrorCapacity = 103;

TransferState g_state;
std::string g_error;

LRESULT CALLBACK URLWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

std::string FileNameOf(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

void CloseFtpConnection() {
  const net::Calls* c = net::Bound();
  if (c && c->FtpCloseConnection() != 0) c->FtpLocalClose();
}

// What the state file says: the listing line only for copies that are whole, so an item cut
// short or failed is fetched again next time.
bool WriteState() {
  // Works on a copy, because the listings cleared here are still needed in the running transfer's
  // list.
  DownloadList stored = g_state.list;
  for (size_t i = 0; i < stored.items.size(); ++i)
    if (i >= g_state.fetched.size() || !g_state.fetched[i]) stored.items[i].listing.clear();
  if (WriteDownloadList(g_state.paths.stateFile, stored)) return true;
  SetTransferError("The download state file " + g_state.paths.stateFile + " cannot be written.");
  g_state.failed = true;
  return false;
}

TransferState& Transfer() { return g_state; }

void SetTransferError(const std::string& text) { g_error = text.substr(0, kErrorCapacity); }

std::string FtpErrorText(int code) {
  // Each range of codes maps to consecutive string ids: 1005 gives 5543 + 5 = 5548, and 2007 gives
  // 5557 + 6 = 5563. An id left at 0 means the code has no text.
  UINT id = 0;
  if (code == 1) id = 5540;
  else if (code == 2) id = 5541;
  else if (code == -1) id = 5542;
  else if (code >= 1000 && code <= 1013) id = static_cast<UINT>(5543 + code - 1000);
  else if (code >= 2001 && code <= 2007) id = static_cast<UINT>(5557 + code - 2001);
  else if (code == 3001 || code == 3002) id = static_cast<UINT>(5564 + code - 3001);
  else if (code >= 5002 && code <= 5005) id = static_cast<UINT>(5566 + code - 5002);
  return id ? LoadEngineString(id) : std::string();
}

void SendStatus(UINT message, const std::string& text) {
  // SendMessageA returns only after the message is handled, so the text pointer has to live just
  // for this call.
  if (g_state.status) SendMessageA(g_state.status, message, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void SendStatus(UINT message) {
  if (g_state.status) SendMessageA(g_state.status, message, 0, 0);
}

std::string StatusText(UINT id, const std::string& value) { return LoadEngineString(id) + value.substr(0, 60); }

std::string StatusText(UINT id, const std::string& a, const std::string& b) {
  std::string format = LoadEngineString(id);
  std::string out;
  const std::string* values[] = {&a, &b};
  int next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // Inserted values are not scanned again, so a "%s" inside `a` stays literal. After two
    // replacements a further "%s" in the format is copied as it stands.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < 2) {
      out += *values[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

bool CreateURLWindow() {
  if (g_state.window) return true;
  // The class is registered once and outlives the window, so a later CreateURLWindow skips this
  // step. A failed registration leaves the flag false and is tried again on the next call.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &URLWndProc;
    wc.hInstance = EngineInstance();
    wc.lpszClassName = kTransferClass;
    registered = RegisterClassA(&wc) != 0;
    if (!registered) return false;
  }
  // WM_CREATE arrives during this call, before g_state.window is set, which is why the procedure
  // starts its timer on its own `window` argument.
  g_state.window = CreateWindowExA(0, kTransferClass, "URL Window", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                                   0, 10, 10, nullptr, nullptr, EngineInstance(), nullptr);
  return g_state.window != nullptr;
}

void DestroyURLWindow() {
  if (g_state.window) DestroyWindow(g_state.window);
  g_state.window = nullptr;
}

void EndTransfer() {
  if (!g_state.connectionOpen) return;
  // Cleared before anything else: the message loop below can dispatch an upload's end message,
  // whose handler calls EndTransfer again, and that inner call must return at once.
  g_state.connectionOpen = false;
  if (g_state.kind == UrlKind::kFtp) {
    const net::Calls* c = net::Bound();
    if (g_state.active && c) {
      // Set before the abort, so an upload's end message arriving during the wait counts neither
      // as a success nor as a failure.
      g_state.stopping = true;
      c->FtpAbort();
      // The library still sends the end message: wait for it, pumping, for a few seconds.
      for (int i = 0; i < 300 && g_state.active; ++i) {
        // At most 300 rounds with a 10 ms sleep, about three seconds plus the time spent in
        // handlers. The end message is delivered through this thread's queue, so without pumping
        // `active` would not change.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
        if (g_state.active) Sleep(10);
      }
      // If no end message came in time, this makes the window procedure ignore a late one for a
      // download.
      g_state.active = false;
    }
    CloseFtpConnection();
  } else {
    CloseHttpSockets();
  }
}

bool FinishItem() {
  // Closed before the move, so the part file is no longer open for writing when it takes the place
  // of the local copy.
  if (g_state.output != INVALID_HANDLE_VALUE) CloseHandle(g_state.output);
  g_state.output = INVALID_HANDLE_VALUE;
  const DownloadItem& item = g_state.list.items[g_state.current];
  (void)qvp::MakeDirs(g_state.paths.folder);
  // The path check comes first, so a local path that InsideFolder rejects never reaches the move.
  // Either failure goes through FailItem and leaves the item's fetched flag unset here.
  if (!InsideFolder(item.local, g_state.paths.folder) ||
      !MoveFileExA(g_state.partFile.c_str(), item.local.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    FailItem("The downloaded file " + FileNameOf(item.local) + " cannot be stored.");
    return false;
  }
  // Set only after the move has succeeded, because WriteState keeps the listing line of each item
  // flagged here and the next run relies on it.
  if (g_state.current < g_state.fetched.size()) g_state.fetched[g_state.current] = true;
  return WriteState();
}

void FailItem(const std::string& why) {
  if (g_state.output != INVALID_HANDLE_VALUE) CloseHandle(g_state.output);
  g_state.output = INVALID_HANDLE_VALUE;
  // In Detect mode an HTTP part file stays on disk so that a later run can resume it; any other
  // part file is deleted.
  bool resumable = g_state.kind == UrlKind::kHttp && g_state.mode == kDownloadDetect;
  if (!resumable && !g_state.partFile.empty()) DeleteFileA(g_state.partFile.c_str());
  // A deliberate stop with an empty `why` changes neither the failed flag nor the error text.
  // Outside a stop, an empty `why` still marks the failure but keeps the earlier text.
  if (!g_state.stopping || !why.empty()) {
    g_state.failed = g_state.failed || !g_state.stopping;
    if (!why.empty()) SetTransferError(why);
  }
  (void)WriteState();
}

uint64_t DownloadLimitBytes() {
  int mb = GetModuleProfileInt("Defaults", "MaxDownloadMB", kDefaultMaxDownloadMB);
  if (mb <= 0) mb = kDefaultMaxDownloadMB;
  // Megabytes to bytes: the default 16384 becomes 17179869184. The shift is done in 64 bits, since
  // that value does not fit in 32.
  return static_cast<uint64_t>(mb) << 20;
}

std::string SizeLimitText(size_t index) {
  const DownloadItem& item = g_state.list.items[index];
  const bool http = g_state.kind == UrlKind::kHttp;
  std::string url = http ? "http://" : "ftp://";
  url += g_state.host;
  // The port is named only when it differs from the scheme's usual one, 80 for HTTP or 21 for FTP.
  if (g_state.port != (http ? 80 : 21)) url += ":" + std::to_string(g_state.port);
  // HTTP names are the host and the path; FTP names are paths on the server.
  std::string path = http ? item.remote.substr(std::min(item.remote.size(), g_state.host.size())) : item.remote;
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  return StatusText(8050, std::to_string(g_state.sizeLimit >> 20), url + path);
}

bool DownloadStopRequested() {
  const int* cancel = Engine().Progress.cancelWord;
  return cancel && *cancel != 0;
}

void EndRunningTransfer() {
  // Remembered now because EndTransfer can clear `active`, and the item's clean-up at the end must
  // run only if a transfer was really under way.
  const bool wasActive = g_state.active;
  g_state.stopping = true;
  // An FTP transfer is aborted and its end waited for; HTTP sockets are closed.
  EndTransfer();
  g_state.active = false;
  // EndTransfer returns early when no connection is marked open, so the sockets are closed here as
  // well.
  CloseHttpSockets();
  // The empty reason together with `stopping` keeps FailItem from recording a failure; callers
  // that want one set the flag and text beforehand.
  if (wasActive && !g_state.upload && g_state.current < g_state.list.items.size()) FailItem(std::string());
}

void CheckDownloadBounds() {
  if (g_state.upload || !g_state.active) return;
  // A file of exactly the limit is still accepted; one byte more ends it.
  if (g_state.done > g_state.sizeLimit && g_state.current < g_state.list.items.size()) {
    // The text and the failed flag are set before the transfer is ended, because
    // EndRunningTransfer treats the end as deliberate and adds neither.
    SetTransferError(SizeLimitText(g_state.current));
    g_state.failed = true;
    EndRunningTransfer();
    // Past the limit already: nothing of it is worth resuming.
    if (!g_state.partFile.empty()) DeleteFileA(g_state.partFile.c_str());
  } else if (DownloadStopRequested()) {
    EndRunningTransfer();
  }
}

const std::string& TransferError() { return g_error; }
void ClearTransferError() { g_error.clear(); }

namespace {

void OnTimeout() {
  SetTransferError(FtpErrorText(2007));
  g_state.failed = true;
  EndRunningTransfer();
}

LRESULT CALLBACK URLWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_state.idleSeconds = 0;
      SetTimer(window, kTransferIdleTimer, 1000, nullptr);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kTransferIdleTimer);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      // Checked on each tick too, so a cancel is noticed even while no data arrives.
      CheckDownloadBounds();
      // The counter grows by one each second and progress resets it. With a timeout of 30, the
      // 31st tick without progress ends the transfer.
      if (++g_state.idleSeconds > Engine().Settings.TransferTimeout && (g_state.active || g_state.connectionOpen))
        OnTimeout();
      return 0;
    case kFtpRecvMessage:
      // With wParam 1 the message reports the end and lParam is the result; otherwise lParam is
      // the byte count so far. An end that arrives after the transfer was given up is ignored.
      if (wParam == 1) {
        if (g_state.active) OnFtpFileEnded(lParam);
      } else if (lParam > 0 && static_cast<uint64_t>(lParam) > g_state.done) {
        g_state.done = static_cast<uint64_t>(lParam);
        g_state.idleSeconds = 0;
        CheckDownloadBounds();
      }
      return 0;
    case kFtpSendMessage:
      g_state.idleSeconds = 0;
      if (wParam == 1) {
        // An upload is a single item, so one flag records its success.
        if (lParam == 0 && !g_state.stopping) g_state.fetched.assign(1, true);
        if (lParam != 0 && !g_state.stopping) {
          std::string text = FtpErrorText(static_cast<int>(lParam));
          SetTransferError(text.empty() ? "The FTP upload failed (code " + std::to_string(lParam) + ")." : text);
          g_state.failed = true;
        }
        // Cleared before EndTransfer, which then just closes the connection instead of aborting a
        // finished upload and waiting for another end message.
        g_state.active = false;
        g_state.done = g_state.total;
        EndTransfer();
      } else if (lParam >= 0) {
        g_state.done = static_cast<uint64_t>(lParam);
      }
      return 0;
    case kSocketMessage:
      return OnSocketEvent(wParam, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

}  // namespace hitcore

// The transfer window's procedure under the name the engines export it by.
extern "C" QV_EXPORT LRESULT CALLBACK URLWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The qualified name reaches the procedure inside the namespace; an unqualified call here would
  // mean this function itself.
  return hitcore::URLWndProc(window, message, wParam, lParam);
}
