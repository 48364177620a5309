// Remote log download and report upload: the exports, the hidden transfer window, the FTP
// steps and the file lists. The HTTP connections are in http_session.cpp.
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/client.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/settings.h"
#include "hitcore/transfer.h"
#include "io_helpers.h"
#include "log_path.h"
#include "log_sources.h"
#include "qvwin.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "report_logset.h"
#include "transfer_state.h"

namespace hitcore {

namespace {

constexpr const char* kWindowClass = "hitcore";
constexpr UINT_PTR kIdleTimer = 1;
constexpr int kFtpTimeoutSeconds = 120;
constexpr size_t kErrorCapacity = 103;

TransferState g_state;
std::string g_error;
std::vector<bool> g_fetched;  // per item: the local copy is whole (fetched now or up to date)
bool g_stopping = false;      // the transfer is being ended on purpose
// State files whose logs were fetched whole in this run of the program (Once mode).
std::set<std::string> g_onceFetched;
// The downloaded copies a report reads, and whether they go after the report (Always mode).
std::string g_reportStateFile;
bool g_deleteAfterReport = false;

LRESULT CALLBACK URLWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

std::string FileNameOf(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool FtpBound() { return net::Bound() && net::Bound()->FtpLogin; }
bool SocketsBound() { return net::Bound() && net::Bound()->socket; }

void CloseFtpConnection() {
  const net::Calls* c = net::Bound();
  if (c && c->FtpCloseConnection() != 0) c->FtpLocalClose();
}

// What the state file says: the listing line only for copies that are whole, so an item cut
// short or failed is fetched again next time.
bool WriteState() {
  DownloadList stored = g_state.list;
  for (size_t i = 0; i < stored.items.size(); ++i)
    if (i >= g_fetched.size() || !g_fetched[i]) stored.items[i].listing.clear();
  if (WriteDownloadList(g_state.paths.stateFile, stored)) return true;
  SetTransferError("The download state file " + g_state.paths.stateFile + " cannot be written.");
  g_state.failed = true;
  return false;
}

void SendItemStatus(size_t index) {
  if (index < g_state.list.items.size()) SendStatus(PDM_SETSTATUS, StatusText(5603, g_state.list.items[index].remote));
}

// From `from`, the first item not skipped, announcing each item reached.
size_t NextItemFrom(size_t from) {
  size_t i = from;
  for (; i < g_state.list.items.size(); ++i) {
    SendItemStatus(i);
    if (!g_state.list.items[i].skip) break;
  }
  return i;
}

// The long-listing line that names `name` (its last field), or "".
std::string ListingLineFor(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines)
    if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
        (line[line.size() - name.size() - 1] == ' ' || line[line.size() - name.size() - 1] == '\t'))
      return line;
  return {};
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text;
  if (!qvp::ReadWholeFile(path, text, size_t{16} << 20)) return lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void BuildFtpFileList(const std::string& pathText, const DownloadList& previous) {
  const net::Calls* c = net::Bound();
  char login[300] = "";
  std::string loginDir = c->FtpPWD(login, sizeof login) == 0 && login[0] ? std::string(login) : "/";
  const std::string shortFile = SetFolderFile("shortdir.ftp");
  const std::string longFile = SetFolderFile("longdir.ftp");
  std::vector<std::string> parts = SplitLogPathParts(pathText);
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::string& part = parts[p];
    size_t sep = part.find_last_of("/\\");
    std::string pattern = sep == std::string::npos ? part : part.substr(sep + 1);
    std::string dir;
    if (sep != std::string::npos) {
      dir = part.substr(0, sep);
      if (!dir.empty() && (dir[0] == '/' || dir[0] == '\\')) dir.erase(0, 1);
      dir = "/" + dir;
    } else if (p == 0) {
      dir = "/";
    }
    DeleteFileA(shortFile.c_str());
    DeleteFileA(longFile.c_str());
    if (!dir.empty()) c->FtpCWD(dir.c_str());
    (void)c->FtpDir(pattern.c_str(), shortFile.c_str(), FALSE, nullptr, 0);
    std::vector<std::string> names = ReadLines(shortFile);
    if (names.empty() && !dir.empty() && loginDir != "/") {
      std::string again = dir == "/" ? loginDir : loginDir + dir;
      c->FtpCWD(again.c_str());
      (void)c->FtpDir(pattern.c_str(), shortFile.c_str(), FALSE, nullptr, 0);
      names = ReadLines(shortFile);
    }
    (void)c->FtpDir(pattern.c_str(), longFile.c_str(), TRUE, nullptr, 0);
    std::vector<std::string> longLines = ReadLines(longFile);
    for (const std::string& shortLine : names) {
      std::string name = FileNameOf(shortLine);
      DownloadItem item;
      item.remote = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
      item.listing = ListingLineFor(longLines, name);
      bool repeated = false;
      for (const DownloadItem& other : g_state.list.items) repeated = repeated || other.remote == item.remote;
      if (!item.listing.empty() && !repeated && !SafeComponent(name).empty()) g_state.list.items.push_back(item);
    }
    DeleteFileA(shortFile.c_str());
    DeleteFileA(longFile.c_str());
  }
  MergePreviousList(g_state.list, previous, g_state.paths.folder, g_state.mode == kDownloadDetect);
}

void BuildHttpFileList(const std::string& host, const std::string& pathText, const DownloadList& previous) {
  for (const std::string& part : SplitLogPathParts(pathText)) {
    DownloadItem item;
    item.remote = host + (part[0] == '/' ? part : "/" + part);
    item.listing = "HTTP";
    g_state.list.items.push_back(item);
  }
  MergePreviousList(g_state.list, previous, g_state.paths.folder, false);
}

// Starts the FTP transfer of the current item into its part file: 0, or the library's code.
int StartFtpItem() {
  const net::Calls* c = net::Bound();
  const DownloadItem& item = g_state.list.items[g_state.current];
  g_state.partFile = PartPathOf(g_state.paths, item.local);
  (void)qvp::MakeDirs(g_state.paths.partFolder);
  DeleteFileA(g_state.partFile.c_str());
  uint64_t size = ListingLineSize(item.listing);
  g_state.expected = size ? size : kUnknownSize;
  g_state.total = g_state.expected;
  g_state.done = 0;
  g_state.active = true;
  int r = c->FtpRecvFile(item.remote.c_str(), g_state.partFile.c_str(), 'I', TRUE, g_state.window, kFtpRecvMessage);
  if (r != 0) return r;
  LONG bytes = c->FtpBytesToBeTransferred();
  if (bytes > 0) g_state.total = static_cast<uint64_t>(bytes);
  return 0;
}

HGLOBAL NewHandle(HWND status) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(HWND));
  if (!handle) return nullptr;
  if (auto* p = static_cast<HWND*>(GlobalLock(handle))) {
    *p = status;
    GlobalUnlock(handle);
  }
  return handle;
}

void ResetTransfer(HWND status) {
  if (g_state.output != INVALID_HANDLE_VALUE) CloseHandle(g_state.output);
  CloseHttpSockets();
  g_state = TransferState{};
  g_state.status = status;
  g_fetched.clear();
  g_stopping = false;
}

WORD FailOpen(const std::string& why) {
  if (!why.empty()) SetTransferError(why);
  if (g_state.output != INVALID_HANDLE_VALUE) CloseHandle(g_state.output);
  g_state.output = INVALID_HANDLE_VALUE;
  g_state.active = false;
  return CVX_FAILED;
}

// The downloaded copies' statistics into the profile: sizes, first and last record times.
bool RefreshDownloadedLog(CorvexEntry* profile, const std::string& path) {
  LogSourceProfile source{std::string(profile->Name) + "." + profile->Extension, &profile->LogSourceKind};
  std::vector<LogFileEntry> files = ExpandLogFileList(nullptr, source, path, nullptr, false);
  if (files.empty()) return false;
  DWORD first = 0, last = 0;
  if (!GetLogFileStartAndEndTimes(profile, path.c_str(), &first, &last) || last < first) return false;
  uint64_t kb = 0;
  for (const LogFileEntry& f : files) kb += (f.size + 1023) / 1024;
  profile->LogSizeKB = static_cast<DWORD>(kb > UINT32_MAX ? UINT32_MAX : kb);
  profile->FirstRecordTime = first;
  profile->LastRecordTime = last;
  return true;
}

}  // namespace

TransferState& Transfer() { return g_state; }

void SetTransferError(const std::string& text) { g_error = text.substr(0, kErrorCapacity); }

std::string FtpErrorText(int code) {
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
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &URLWndProc;
    wc.hInstance = EngineInstance();
    wc.lpszClassName = kWindowClass;
    registered = RegisterClassA(&wc) != 0;
    if (!registered) return false;
  }
  g_state.window = CreateWindowExA(0, kWindowClass, "URL Window", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                                   0, 10, 10, nullptr, nullptr, EngineInstance(), nullptr);
  return g_state.window != nullptr;
}

void DestroyURLWindow() {
  if (g_state.window) DestroyWindow(g_state.window);
  g_state.window = nullptr;
}

void EndTransfer() {
  if (!g_state.connectionOpen) return;
  g_state.connectionOpen = false;
  if (g_state.kind == UrlKind::kFtp) {
    const net::Calls* c = net::Bound();
    if (g_state.active && c) {
      g_stopping = true;
      c->FtpAbort();
      // The library still sends the end message: wait for it, pumping, for a few seconds.
      for (int i = 0; i < 300 && g_state.active; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
        if (g_state.active) Sleep(10);
      }
      g_state.active = false;
    }
    CloseFtpConnection();
  } else {
    CloseHttpSockets();
  }
}

bool FinishItem() {
  if (g_state.output != INVALID_HANDLE_VALUE) CloseHandle(g_state.output);
  g_state.output = INVALID_HANDLE_VALUE;
  const DownloadItem& item = g_state.list.items[g_state.current];
  (void)qvp::MakeDirs(g_state.paths.folder);
  if (!InsideFolder(item.local, g_state.paths.folder) ||
      !MoveFileExA(g_state.partFile.c_str(), item.local.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    FailItem("The downloaded file " + FileNameOf(item.local) + " cannot be stored.");
    return false;
  }
  if (g_state.current < g_fetched.size()) g_fetched[g_state.current] = true;
  return WriteState();
}

void FailItem(const std::string& why) {
  if (g_state.output != INVALID_HANDLE_VALUE) CloseHandle(g_state.output);
  g_state.output = INVALID_HANDLE_VALUE;
  bool resumable = g_state.kind == UrlKind::kHttp && g_state.mode == kDownloadDetect;
  if (!resumable && !g_state.partFile.empty()) DeleteFileA(g_state.partFile.c_str());
  if (!g_stopping || !why.empty()) {
    g_state.failed = g_state.failed || !g_stopping;
    if (!why.empty()) SetTransferError(why);
  }
  (void)WriteState();
}

namespace {

// The end of one FTP file: keep it when whole, then the next file or the end.
void OnFtpFileEnded(LPARAM result) {
  g_state.idleSeconds = 0;
  uint64_t size = 0;
  if (result != 0) {
    std::string text = FtpErrorText(static_cast<int>(result));
    FailItem(g_stopping ? std::string() : text.empty() ? "The FTP transfer failed (code " + std::to_string(result) + ")." : text);
  } else {
    HANDLE part = CreateFileA(g_state.partFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    bool opened = part != INVALID_HANDLE_VALUE;
    if (opened) {
      size = GetFileSize64(part);
      CloseHandle(part);
    }
    if (!opened || (g_state.expected != kUnknownSize && size != g_state.expected))
      FailItem("The download of " + FileNameOf(g_state.list.items[g_state.current].remote) + " ended after " +
               std::to_string(size) + " of " + std::to_string(g_state.expected) + " bytes.");
    else
      (void)FinishItem();
  }
  g_state.done = g_state.total = size;
  size_t next = g_stopping ? g_state.list.items.size() : NextItemFrom(g_state.current + 1);
  if (next >= g_state.list.items.size() || !g_state.connectionOpen) {
    g_state.active = false;
    EndTransfer();
    return;
  }
  g_state.current = next;
  int r = StartFtpItem();
  if (r != 0) {
    FailItem(FtpErrorText(r));
    g_state.active = false;
    EndTransfer();
  }
}

void OnTimeout() {
  SetTransferError(FtpErrorText(2007));
  g_state.failed = true;
  const bool wasActive = g_state.active;
  g_stopping = true;
  // An FTP transfer is aborted and its end waited for; HTTP sockets are closed.
  EndTransfer();
  g_state.active = false;
  CloseHttpSockets();
  if (wasActive && !g_state.upload && g_state.current < g_state.list.items.size()) FailItem(std::string());
}

LRESULT CALLBACK URLWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_state.idleSeconds = 0;
      SetTimer(window, kIdleTimer, 1000, nullptr);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kIdleTimer);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      if (++g_state.idleSeconds > Engine().Settings.TransferTimeout && (g_state.active || g_state.connectionOpen))
        OnTimeout();
      return 0;
    case kFtpRecvMessage:
      if (wParam == 1) {
        if (g_state.active) OnFtpFileEnded(lParam);
      } else if (lParam > 0 && static_cast<uint64_t>(lParam) > g_state.done) {
        g_state.done = static_cast<uint64_t>(lParam);
        g_state.idleSeconds = 0;
      }
      return 0;
    case kFtpSendMessage:
      g_state.idleSeconds = 0;
      if (wParam == 1) {
        if (lParam == 0 && !g_stopping) g_fetched.assign(1, true);
        if (lParam != 0 && !g_stopping) {
          std::string text = FtpErrorText(static_cast<int>(lParam));
          SetTransferError(text.empty() ? "The FTP upload failed (code " + std::to_string(lParam) + ")." : text);
          g_state.failed = true;
        }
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

// Forgets the downloaded copies once their report has read them; in Always mode they are
// deleted with their state file.
void ReleaseDownloadedLog() {
  if (DownloadedReportLog().empty()) return;
  SetDownloadedReportLog("");
  if (g_deleteAfterReport && !g_reportStateFile.empty()) DeleteFTPListingFiles(g_reportStateFile);
  g_reportStateFile.clear();
  g_deleteAfterReport = false;
}

void DeleteProfileDownloads(const std::string& profileFile) {
  if (!qvp::EndsNoCase(profileFile, ".wlp")) return;
  DownloadPaths paths = DownloadPathsFor(SetFolder(), profileFile);
  if (auto found = qvp::ResolveExisting(paths.stateFile)) DeleteFTPListingFiles(*found);
}

void DeleteAllDownloads() {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(SetFolderFile("*.dir").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFTPListingFiles(SetFolderFile(data.cFileName));
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

}  // namespace hitcore

using namespace hitcore;

extern "C" {

WORD CVX_OpenURL(HWND status, LPCSTR profileFile, HGLOBAL* handle) {
  if (handle) *handle = nullptr;
  g_error.clear();
  EndTransfer();
  DestroyURLWindow();
  ResetTransfer(status);
  // Copies of an earlier download that no report read are done with.
  ReleaseDownloadedLog();
  if (!profileFile || !handle) return CVX_FAILED;
  CorvexEntry* profile = static_cast<CorvexEntry*>(AllocZeroed(sizeof(CorvexEntry)));
  if (!profile) return FailOpen("Out of memory.");
  struct Freer {
    CorvexEntry* p;
    ~Freer() {
      FreeFiltersForProfile(p);
      FreeTabulon(p->TabulonIP);
      FreeTabulon(p->TabulonAuthUser);
      free(p);
    }
  } freer{profile};
  if (ReadCorvexFile(SetFolderFile(profileFile).c_str(), profile) != 4) return FailOpen("");
  g_state.paths = DownloadPathsFor(SetFolder(), profileFile);
  SendStatus(PDM_SETSTATUS, StatusText(5600, profile->LogFilePath));
  std::string pathText, host;
  WORD port = 0;
  int kind = ParseLogFileURL(profile->LogFilePath, &pathText, &host, &port);
  g_state.kind = static_cast<UrlKind>(kind);
  if (kind != kLogPathFtp && kind != kLogPathHttp) {
    char local[kMaxLogPath + 1];
    std::snprintf(local, sizeof local, "%s", profile->LogFilePath);
    (void)NormalizeLogPath(local, std::string(SetFolder()).c_str(), sizeof local);
    g_state.mode = kDownloadNothing;
    g_state.done = g_state.total = 0;
    *handle = NewHandle(status);
    return *handle ? 0 : CVX_FAILED;
  }
  if (kind == kLogPathFtp ? !FtpBound() : !SocketsBound())
    return FailOpen("The network libraries are not available: remote logs cannot be fetched.");
  if (!qvp::MakeDirs(g_state.paths.folder)) return FailOpen("The download folder " + g_state.paths.folder + " cannot be made.");
  g_state.mode = profile->IncrementalUpdate;
  if (g_state.mode < kDownloadAlways || g_state.mode > kDownloadOnce) g_state.mode = kDownloadDetect;
  const int64_t now = qvp::UnixNow();
  const std::string expandedText = ExpandDateMacros(profile->LogFilePath, now);
  const std::string expandedPath = ExpandDateMacros(pathText, now);
  DownloadList previous = ReadDownloadList(g_state.paths.stateFile, g_state.paths.folder);
  g_state.list.logPath = expandedText;
  g_state.host = host;
  g_state.port = port;

  bool allPresent = !previous.items.empty();
  for (const DownloadItem& item : previous.items) allPresent = allPresent && qvp::FileExists(item.local);
  if (g_state.mode == kDownloadOnce && allPresent && previous.logPath == expandedText &&
      g_onceFetched.count(g_state.paths.stateFile)) {
    // Fetched whole earlier in this run of the program: nothing to connect for.
    SendStatus(PDM_SETSTATUS, StatusText(5603, expandedText));
    g_state.list = previous;
    g_fetched.assign(g_state.list.items.size(), true);
    g_state.mode = kDownloadNothing;
    *handle = NewHandle(status);
    return *handle ? 0 : CVX_FAILED;
  }

  const net::Calls* c = net::Bound();
  if (kind == kLogPathFtp) {
    c->FtpSetSynchronousMode();
    c->FtpSetDefaultPort(port);
    c->FtpSetDefaultTimeOut(kFtpTimeoutSeconds);
    SendStatus(PDM_SETSTATUS, StatusText(5601, profile->LogFileUsername, host));
    int r = c->FtpLogin(host.c_str(), profile->LogFileUsername, profile->LogFilePassword, nullptr, 0);
    if (r != 0) {
      std::string text = FtpErrorText(r);
      return FailOpen(text.empty() ? "The FTP login to " + host + " failed (code " + std::to_string(r) + ")." : text);
    }
    SendStatus(PDM_SYNCHRONIZING);
    BuildFtpFileList(expandedPath, previous);
  } else {
    SendStatus(PDM_SETSTATUS, StatusText(5607, profile->LogFileUsername, host));
    SendStatus(PDM_SYNCHRONIZING);
    BuildHttpFileList(host, expandedPath, previous);
  }
  AssignLocalFileNames(g_state.list, g_state.paths.folder);
  g_fetched.assign(g_state.list.items.size(), false);
  for (size_t i = 0; i < g_state.list.items.size(); ++i) g_fetched[i] = g_state.list.items[i].skip;
  if (g_state.list.items.empty()) {
    if (kind == kLogPathFtp) CloseFtpConnection();
    return FailOpen(FtpErrorText(1010));
  }
  if (!WriteState()) {
    if (kind == kLogPathFtp) CloseFtpConnection();
    return FailOpen("");
  }

  if (kind == kLogPathFtp) {
    g_state.current = NextItemFrom(0);
    if (g_state.current < g_state.list.items.size()) {
      if (!CreateURLWindow()) {
        CloseFtpConnection();
        return FailOpen("The transfer window cannot be made.");
      }
      c->FtpSetAsynchronousMode();
      if (Engine().Settings.FTPPassive) c->FtpSetPassiveMode(TRUE);
      g_state.connectionOpen = true;
      int r = StartFtpItem();
      if (r != 0) {
        DeleteFileA(g_state.partFile.c_str());
        DeleteFileA(g_state.paths.stateFile.c_str());
        g_state.connectionOpen = false;
        CloseFtpConnection();
        DestroyURLWindow();
        std::string text = FtpErrorText(r);
        return FailOpen(text.empty() ? "The FTP transfer could not be started (code " + std::to_string(r) + ")." : text);
      }
    } else {
      // Every copy is up to date.
      CloseFtpConnection();
      g_state.mode = kDownloadNothing;
      g_state.done = g_state.total = 0;
    }
  } else {
    g_state.profileUser = profile->LogFileUsername;
    g_state.profilePassword = profile->LogFilePassword;
    g_state.current = 0;
    SendItemStatus(0);
    if (StartHttpItem() != 0) return CVX_FAILED;
  }
  *handle = NewHandle(status);
  if (!*handle) {
    EndTransfer();
    DestroyURLWindow();
    return FailOpen("Out of memory.");
  }
  return 0;
}

WORD CVX_PeekURL(void) { return g_state.active ? 0 : CVX_FAILED; }

WORD CVX_GetURLDonePercent(HGLOBAL) {
  if (g_state.done != g_state.lastReported) {
    char count[32];
    std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(g_state.done));
    SendStatus(PDM_BYTESRECEIVED, count);
    g_state.lastReported = g_state.done;
  }
  if (g_state.total == 0 || g_state.total == kUnknownSize) return 0;
  uint64_t done = g_state.done > g_state.total ? g_state.total : g_state.done;
  return static_cast<WORD>(done * 100 / g_state.total);
}

WORD CVX_CloseURL(HWND, HGLOBAL handle, CorvexEntry* profile) {
  const bool remote = g_state.kind == UrlKind::kFtp || g_state.kind == UrlKind::kHttp;
  if (remote || g_state.kind == UrlKind::kOdbc) SendStatus(PDM_DISCONNECTING);
  if (g_state.active) g_stopping = true;
  EndTransfer();
  DestroyURLWindow();
  if (g_state.kind == UrlKind::kOdbc) SendStatus(PDM_SORTINGDATABASE);
  else if (remote) SendStatus(PDM_TRANSFERCOMPLETE);
  if (g_state.output != INVALID_HANDLE_VALUE) CloseHandle(g_state.output);
  g_state.output = INVALID_HANDLE_VALUE;
  if (g_state.active && g_state.current < g_state.list.items.size()) FailItem(std::string());
  g_state.active = false;
  WORD result = 0;
  if (g_state.upload) {
    bool sent = !g_state.failed && !g_fetched.empty() && g_fetched[0];
    if (!sent && g_error.empty()) SetTransferError("The report file was not uploaded completely.");
    result = sent ? 0 : CVX_FAILED;
  } else if (remote) {
    // The report reads the copies only when every file it needs is whole.
    size_t needed = g_state.kind == UrlKind::kHttp ? 1 : g_state.list.items.size();
    bool whole = !g_state.failed && g_fetched.size() >= needed && needed > 0;
    for (size_t i = 0; whole && i < needed; ++i) whole = g_fetched[i];
    if (!whole) {
      if (g_error.empty()) SetTransferError("The log was not downloaded completely.");
      result = CVX_FAILED;
    } else {
      SetDownloadedReportLog(g_state.paths.folder + "*.*");
      g_reportStateFile = g_state.paths.stateFile;
      g_deleteAfterReport = g_state.mode == kDownloadAlways;
      if (g_state.mode == kDownloadOnce || g_state.mode == kDownloadNothing) g_onceFetched.insert(g_state.paths.stateFile);
      if (profile) {
        bool found = RefreshDownloadedLog(profile, g_state.paths.folder + "*.*");
        profile->LogAvailable = found ? 1 : 0;
        if (!found) {
          SetTransferError("The downloaded log holds no records.");
          result = CVX_FAILED;
        }
      }
    }
  }
  if (handle) GlobalFree(handle);
  g_state.list = DownloadList{};
  g_state.receiver.reset();
  return result;
}

WORD CVX_Cre8URL(HWND status, LPCSTR url, LPCSTR user, LPCSTR password, LPCSTR localFile, HGLOBAL* handle) {
  if (handle) *handle = nullptr;
  g_error.clear();
  EndTransfer();
  DestroyURLWindow();
  ResetTransfer(status);
  if (!url || !localFile || !handle) return CVX_FAILED;
  SendStatus(PDM_SETSTATUS, StatusText(5600, url));
  std::string path, host;
  WORD port = 0;
  if (ParseLogFileURL(url, &path, &host, &port) != kLogPathFtp) return FailOpen("Reports can only be uploaded to ftp:// addresses.");
  if (!FtpBound()) return FailOpen("The network libraries are not available: reports cannot be uploaded.");
  const net::Calls* c = net::Bound();
  path = ExpandDateMacros(path, qvp::UnixNow());
  g_state.kind = UrlKind::kFtp;
  g_state.upload = true;
  c->FtpSetSynchronousMode();
  c->FtpSetDefaultPort(port);
  c->FtpSetDefaultTimeOut(kFtpTimeoutSeconds);
  SendStatus(PDM_SETSTATUS, StatusText(5601, user ? user : "", host));
  int r = c->FtpLogin(host.c_str(), user ? user : "", password ? password : "", nullptr, 0);
  if (r != 0) {
    std::string text = FtpErrorText(r);
    return FailOpen(text.empty() ? "The FTP login to " + host + " failed (code " + std::to_string(r) + ")." : text);
  }
  g_state.done = g_state.total = 0;
  if (!CreateURLWindow()) {
    CloseFtpConnection();
    return FailOpen("The transfer window cannot be made.");
  }
  c->FtpSetAsynchronousMode();
  if (Engine().Settings.FTPPassive) c->FtpSetPassiveMode(TRUE);
  g_state.active = true;
  g_state.connectionOpen = true;
  r = c->FtpSendFile(path.c_str(), localFile, 'I', TRUE, g_state.window, kFtpSendMessage);
  if (r != 0) {
    g_state.active = g_state.connectionOpen = false;
    CloseFtpConnection();
    DestroyURLWindow();
    std::string text = FtpErrorText(r);
    return FailOpen(text.empty() ? "The FTP upload could not be started (code " + std::to_string(r) + ")." : text);
  }
  SendStatus(PDM_SENDINGFILE, path);
  LONG bytes = c->FtpBytesToBeTransferred();
  if (bytes > 0) g_state.total = static_cast<uint64_t>(bytes);
  *handle = NewHandle(status);
  if (!*handle) {
    EndTransfer();
    DestroyURLWindow();
    return FailOpen("Out of memory.");
  }
  return 0;
}

void CVX_GetURLErrMsg(LPSTR text) {
  if (text) std::snprintf(text, kErrorCapacity + 1, "%s", g_error.c_str());
}

}  // extern "C"
