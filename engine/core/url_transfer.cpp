// Remote log download and report upload: the exports, and what a report later reads of the
// downloaded copies. The transfer window is in transfer_window.cpp, the FTP steps and file
// lists in ftp_session.cpp, the HTTP connections in http_session.cpp.
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "engine_description.h"
#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/client.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/settings.h"
#include "hitcore/transfer.h"
#include "io_helpers.h"
#include "log_path.h"
#include "log_set.h"
#include "log_sources.h"
#include "qvwin.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "report_logset.h"
#include "transfer_state.h"

namespace hitcore {

namespace {

constexpr int kFtpTimeoutSeconds = 120;

// State files whose logs were fetched whole in this run of the program (Once mode).
std::set<std::string> g_onceFetched;
// The downloaded copies a report reads, and whether they go after the report (Always mode).
std::string g_reportStateFile;
bool g_deleteAfterReport = false;

// Tests one entry point of the bound table for FTP, and SocketsBound tests another for HTTP, so
// each kind of transfer can be refused on its own.
bool FtpBound() { return net::Bound() && net::Bound()->FtpLogin; }
bool SocketsBound() { return net::Bound() && net::Bound()->socket; }

// Allocates the movable block that callers hold as their transfer handle. It carries only the
// status window; the transfer itself lives in Transfer(). CloseProfileDownload frees the block,
// and null means the memory could not be had.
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
  TransferState& t = Transfer();
  // The output handle and the sockets are closed first, because the assignment below overwrites
  // the state that holds them. `t` stays valid: the assignment replaces the contents, not the
  // object it refers to.
  if (t.output != INVALID_HANDLE_VALUE) CloseHandle(t.output);
  CloseHttpSockets();
  Transfer() = TransferState{};
  t.status = status;
  t.fetched.clear();
  t.stopping = false;
}

// Common exit for a failed open. An empty `why` keeps the error text already set, so a more exact
// reason from a deeper step survives. It closes only the output file: an open FTP connection or
// transfer window is the caller's to close beforehand.
WORD FailOpen(const std::string& why) {
  TransferState& t = Transfer();
  if (!why.empty()) SetTransferError(why);
  if (t.output != INVALID_HANDLE_VALUE) CloseHandle(t.output);
  t.output = INVALID_HANDLE_VALUE;
  t.active = false;
  return CVX_FAILED;
}

}  // namespace

// Forgets the downloaded copies once their report has read them; in Always mode they are
// deleted with their state file.
void ReleaseDownloadedLog() {
  // An empty path means no copies are waiting for a report, which makes repeated calls harmless.
  if (DownloadedReportLog().empty()) return;
  SetDownloadedReportLog("");
  if (g_deleteAfterReport && !g_reportStateFile.empty()) DeleteFTPListingFiles(g_reportStateFile);
  g_reportStateFile.clear();
  g_deleteAfterReport = false;
}

void DeleteProfileDownloads(const std::string& profileFile) {
  // Only names with this engine's profile extension, compared without case, have downloads to
  // delete; any other file name is ignored.
  if (!qvp::EndsNoCase(profileFile, std::string(".") + ThisEngine().profileExtension)) return;
  DownloadPaths paths = DownloadPathsFor(SetFolder(), profileFile);
  if (auto found = qvp::ResolveExisting(paths.stateFile)) DeleteFTPListingFiles(*found);
}

void DeleteAllDownloads() {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(SetFolderFile("*.dir").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // Each state file stands for one profile's downloads, and DeleteFTPListingFiles takes the
    // state file's full path. A directory that happens to match the pattern is passed over.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFTPListingFiles(SetFolderFile(data.cFileName));
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

// Fills `scan` with size and time span, and touches it only on success. False means no files match
// the path, their times cannot be read, or the last time lies before the first.
bool ScanDownloadedLog(const LogSourceProfile& source, const std::string& path, DownloadedLogScan& scan) {
  std::vector<LogFileEntry> files = ExpandLogFileList(nullptr, source, path, nullptr, false);
  if (files.empty()) return false;
  uint32_t first = 0, last = 0;
  if (!GetLogPathStartAndEndTimes(source, path, &first, &last) || last < first) return false;
  uint64_t kb = 0;
  // Each file is rounded up to whole KB before adding: files of 1500 and 10 bytes give 2 + 1 = 3,
  // not 2. The sum is kept in 64 bits and capped below to fit the 32-bit field.
  for (const LogFileEntry& f : files) kb += (f.size + 1023) / 1024;
  scan.sizeKB = static_cast<uint32_t>(kb > UINT32_MAX ? UINT32_MAX : kb);
  scan.first = first;
  scan.last = last;
  return true;
}

}  // namespace hitcore

using namespace hitcore;

namespace {

// Logs in to the FTP server synchronously: 0, or CVX_FAILED with the library's reason kept.
WORD LogInFtp(const net::Calls* c, const std::string& host, WORD port, const char* user, const char* password) {
  // Synchronous mode makes FtpLogin return its result directly, as there is no transfer window yet
  // to receive messages. AnswerToWindow switches to asynchronous mode later.
  c->FtpSetSynchronousMode();
  c->FtpSetDefaultPort(port);
  c->FtpSetDefaultTimeOut(kFtpTimeoutSeconds);
  SendStatus(PDM_SETSTATUS, StatusText(5601, user, host));
  int r = c->FtpLogin(host.c_str(), user, password, nullptr, 0);
  if (r == 0) return 0;
  std::string text = FtpErrorText(r);
  return FailOpen(text.empty() ? "The FTP login to " + host + " failed (code " + std::to_string(r) + ")." : text);
}

// From here on the library answers the transfer's window; false (the connection closed) when
// the window cannot be made.
bool AnswerToWindow(const net::Calls* c) {
  if (!CreateURLWindow()) {
    CloseFtpConnection();
    return false;
  }
  c->FtpSetAsynchronousMode();
  if (Engine().Settings.FTPPassive) c->FtpSetPassiveMode(TRUE);
  return true;
}

}  // namespace

namespace hitcore {

// Prepares a download and starts its first file; the rest proceeds after the return. On success
// `*handle` is set even when nothing has to be fetched, so the caller can follow with
// CloseProfileDownload in every such case. On failure it stays null and the reason, where there is
// one, is kept as the transfer error.
WORD OpenProfileDownload(HWND status, LPCSTR profileFile, HGLOBAL* handle, const DownloadProfileReader& readProfile) {
  TransferState& t = Transfer();
  if (handle) *handle = nullptr;
  ClearTransferError();
  // The previous transfer is ended and its window destroyed while their state still exists;
  // ResetTransfer then wipes it. The size limit is set after the reset, which would otherwise
  // clear it.
  EndTransfer();
  DestroyURLWindow();
  ResetTransfer(status);
  t.sizeLimit = DownloadLimitBytes();
  // Copies of an earlier download that no report read are done with.
  ReleaseDownloadedLog();
  if (!profileFile || !handle) return CVX_FAILED;
  DownloadProfile fields;
  switch (readProfile(SetFolderFile(profileFile), fields)) {
    case kProfileRead:
      break;
    case kProfileOutOfMemory:
      return FailOpen("Out of memory.");
    default:
      return FailOpen("");
  }
  const DownloadProfile* profile = &fields;
  t.paths = DownloadPathsFor(SetFolder(), profileFile);
  SendStatus(PDM_SETSTATUS, StatusText(5600, profile->logFilePath));
  std::string pathText, host;
  WORD port = 0;
  int kind = ParseLogFileURL(profile->logFilePath, &pathText, &host, &port);
  // The cast relies on UrlKind having the same numbers as the kLogPath values that ParseLogFileURL
  // returns.
  t.kind = static_cast<UrlKind>(kind);
  // Anything but FTP and HTTP needs no transfer: the mode becomes kDownloadNothing and
  // CloseProfileDownload later acts on the kind alone.
  if (kind != kLogPathFtp && kind != kLogPathHttp) {
    char local[kMaxLogPath + 1];
    std::snprintf(local, sizeof local, "%s", pathText.c_str());
    (void)NormalizeLogPath(local, std::string(SetFolder()).c_str(), sizeof local);
    if (kind == kLogPathLocal) t.localLog = local;
    t.mode = kDownloadNothing;
    t.done = t.total = 0;
    *handle = NewHandle(status);
    return *handle ? 0 : CVX_FAILED;
  }
  if (kind == kLogPathFtp ? !FtpBound() : !SocketsBound())
    return FailOpen("The network libraries are not available: remote logs cannot be fetched.");
  if (!qvp::MakeDirs(t.paths.folder)) return FailOpen("The download folder " + t.paths.folder + " cannot be made.");
  t.mode = profile->incrementalUpdate;
  // A mode outside the known range, as a damaged profile could hold, falls back to
  // kDownloadDetect.
  if (t.mode < kDownloadAlways || t.mode > kDownloadOnce) t.mode = kDownloadDetect;
  // One clock reading serves both expansions, so the full address and its path part cannot get
  // different dates when midnight passes between them.
  const int64_t now = qvp::UnixNow();
  const std::string expandedText = ExpandDateMacros(profile->logFilePath, now);
  const std::string expandedPath = ExpandDateMacros(pathText, now);
  DownloadList previous = ReadDownloadList(t.paths.stateFile, t.paths.folder);
  t.list.logPath = expandedText;
  t.host = host;
  t.port = port;

  bool allPresent = !previous.items.empty();
  for (const DownloadItem& item : previous.items) allPresent = allPresent && qvp::FileExists(item.local);
  // Skipping the connection takes all of this: Once mode, every listed copy still on disk, the
  // same expanded address, and a whole fetch earlier in this run. A date macro that now expands to
  // another day changes the address and so forces a new download.
  if (t.mode == kDownloadOnce && allPresent && previous.logPath == expandedText &&
      g_onceFetched.count(t.paths.stateFile)) {
    // Fetched whole earlier in this run of the program: nothing to connect for.
    SendStatus(PDM_SETSTATUS, StatusText(5603, expandedText));
    t.list = previous;
    // Marking every file as fetched lets CloseProfileDownload find the log whole.
    t.fetched.assign(t.list.items.size(), true);
    t.mode = kDownloadNothing;
    *handle = NewHandle(status);
    return *handle ? 0 : CVX_FAILED;
  }

  const net::Calls* c = net::Bound();
  if (kind == kLogPathFtp) {
    if (LogInFtp(c, host, port, profile->user.c_str(), profile->password.c_str()) != 0) return CVX_FAILED;
    SendStatus(PDM_SYNCHRONIZING);
    if (!BuildFtpFileList(expandedPath, previous)) {
      CloseFtpConnection();
      // The list builder's own error text wins; the general text for code 1010 is used only when
      // it left none.
      return FailOpen(TransferError().empty() ? FtpErrorText(1010) : std::string());
    }
  } else {
    SendStatus(PDM_SETSTATUS, StatusText(5607, profile->user, host));
    SendStatus(PDM_SYNCHRONIZING);
    BuildHttpFileList(host, expandedPath, previous);
  }
  AssignLocalFileNames(t.list, t.paths.folder);
  t.fetched.assign(t.list.items.size(), false);
  // Files marked `skip` count as fetched from the start, since CloseProfileDownload demands a true
  // flag for each FTP file before a report may read them.
  for (size_t i = 0; i < t.list.items.size(); ++i) t.fetched[i] = t.list.items[i].skip;
  if (t.list.items.empty()) {
    if (kind == kLogPathFtp) CloseFtpConnection();
    return FailOpen(FtpErrorText(1010));
  }
  if (!WriteState()) {
    if (kind == kLogPathFtp) CloseFtpConnection();
    return FailOpen("");
  }

  if (kind == kLogPathFtp) {
    t.current = NextItemFrom(0);
    // An index equal to the list size means no file is left to fetch.
    if (t.current < t.list.items.size()) {
      if (!AnswerToWindow(c)) return FailOpen("The transfer window cannot be made.");
      t.connectionOpen = true;
      int r = StartFtpItem();
      if (r != 0) {
        // A transfer that never started leaves neither its partial file nor the state file just
        // written, so the next open finds no list describing files that did not arrive.
        DeleteFileA(t.partFile.c_str());
        DeleteFileA(t.paths.stateFile.c_str());
        t.connectionOpen = false;
        CloseFtpConnection();
        DestroyURLWindow();
        std::string text = FtpErrorText(r);
        return FailOpen(text.empty() ? "The FTP transfer could not be started (code " + std::to_string(r) + ")." : text);
      }
    } else {
      // Every copy is up to date.
      CloseFtpConnection();
      t.mode = kDownloadNothing;
      t.done = t.total = 0;
    }
  } else {
    // The profile fields are local to this call, so the login data is copied into the transfer
    // state to outlive it.
    t.profileUser = profile->user;
    t.profilePassword = profile->password;
    t.current = 0;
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

}  // namespace hitcore

extern "C" {

// Returns 0 while the transfer is running. CVX_FAILED only says that none is active; whether it
// succeeded is told by CloseProfileDownload.
WORD CVX_PeekURL(void) { return Transfer().active ? 0 : CVX_FAILED; }

// Percent of the current transfer, and also the place where the status window learns the byte
// count, sent only when it changed since the last call. 1536 of 2048 bytes give 75.
WORD CVX_GetURLDonePercent(HGLOBAL) {
  TransferState& t = Transfer();
  if (t.done != t.lastReported) {
    char count[32];
    std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(t.done));
    SendStatus(PDM_BYTESRECEIVED, count);
    t.lastReported = t.done;
  }
  // Without a known total there is no percentage, and a zero total would divide by zero.
  if (t.total == 0 || t.total == kUnknownSize) return 0;
  // More bytes than announced still give 100: 3000 of 2048 is counted as 2048.
  uint64_t done = t.done > t.total ? t.total : t.done;
  return static_cast<WORD>(done * 100 / t.total);
}

}  // extern "C"

namespace hitcore {

// Ends the transfer, finished or not, and decides its outcome for uploads, remote logs and local
// logs. The error text stays readable afterwards through CVX_GetURLErrMsg.
WORD CloseProfileDownload(HGLOBAL handle, const DownloadedLogRefresh& refresh) {
  TransferState& t = Transfer();
  const bool remote = t.kind == UrlKind::kFtp || t.kind == UrlKind::kHttp;
  if (remote || t.kind == UrlKind::kOdbc) SendStatus(PDM_DISCONNECTING);
  if (t.active) t.stopping = true;
  EndTransfer();
  DestroyURLWindow();
  if (t.kind == UrlKind::kOdbc) SendStatus(PDM_SORTINGDATABASE);
  else if (remote) SendStatus(PDM_TRANSFERCOMPLETE);
  if (t.output != INVALID_HANDLE_VALUE) CloseHandle(t.output);
  t.output = INVALID_HANDLE_VALUE;
  // Still active here means the current file was cut short, so it is failed before the outcome is
  // judged.
  if (t.active && t.current < t.list.items.size()) FailItem(std::string());
  t.active = false;
  WORD result = 0;
  if (t.upload) {
    // An upload has a single file, flagged in the first entry. CVX_Cre8URL leaves the list empty,
    // so a missing entry counts as not sent.
    bool sent = !t.failed && !t.fetched.empty() && t.fetched[0];
    if (!sent && TransferError().empty()) SetTransferError("The report file was not uploaded completely.");
    result = sent ? 0 : CVX_FAILED;
  } else if (remote) {
    // The report reads the copies only when every file it needs is whole.
    size_t needed = t.kind == UrlKind::kHttp ? 1 : t.list.items.size();
    // With FTP flags true, true, false the log is not whole; for HTTP only the first entry is
    // required.
    bool whole = !t.failed && t.fetched.size() >= needed && needed > 0;
    for (size_t i = 0; whole && i < needed; ++i) whole = t.fetched[i];
    if (!whole) {
      if (TransferError().empty()) SetTransferError("The log was not downloaded completely.");
      result = CVX_FAILED;
    } else {
      SetDownloadedReportLog(t.paths.folder + "*.*");
      g_reportStateFile = t.paths.stateFile;
      // ReleaseDownloadedLog reads this flag and the state file once the report is done.
      // OpenProfileDownload may have changed the mode to kDownloadNothing, in which case the
      // copies are kept.
      g_deleteAfterReport = t.mode == kDownloadAlways;
      // kDownloadNothing is included because OpenProfileDownload sets it when all copies were
      // already up to date or fetched earlier.
      if (t.mode == kDownloadOnce || t.mode == kDownloadNothing) g_onceFetched.insert(t.paths.stateFile);
      if (refresh) {
        if (!refresh(t.paths.folder + "*.*")) {
          SetTransferError("The downloaded log holds no records.");
          result = CVX_FAILED;
        }
      }
    }
  } else if (t.kind == UrlKind::kLocal && refresh) {
    // A local log is read where it lies: a path that names no file holds no log to report on.
    if (ExpandLogFileList(nullptr, LogSourceProfile{}, t.localLog, nullptr, false).empty()) {
      SetTransferError("The log file " + t.localLog + " does not exist.");
      result = CVX_FAILED;
    }
  }
  if (handle) GlobalFree(handle);
  t.list = DownloadList{};
  t.receiver.reset();
  return result;
}

}  // namespace hitcore

extern "C" {

// Starts the upload of a report by FTP, sharing the one transfer state with downloads, so any
// transfer in progress is ended first. CloseProfileDownload must follow to learn the result and
// free the handle.
WORD CVX_Cre8URL(HWND status, LPCSTR url, LPCSTR user, LPCSTR password, LPCSTR localFile, HGLOBAL* handle) {
  TransferState& t = Transfer();
  if (handle) *handle = nullptr;
  ClearTransferError();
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
  t.kind = UrlKind::kFtp;
  t.upload = true;
  if (LogInFtp(c, host, port, user ? user : "", password ? password : "") != 0) return CVX_FAILED;
  t.done = t.total = 0;
  if (!AnswerToWindow(c)) return FailOpen("The transfer window cannot be made.");
  t.active = true;
  t.connectionOpen = true;
  // Type 'I' is FTP's image type, which sends the file's bytes unchanged.
  int r = c->FtpSendFile(path.c_str(), localFile, 'I', TRUE, t.window, kFtpSendMessage);
  if (r != 0) {
    t.active = t.connectionOpen = false;
    CloseFtpConnection();
    DestroyURLWindow();
    std::string text = FtpErrorText(r);
    return FailOpen(text.empty() ? "The FTP upload could not be started (code " + std::to_string(r) + ")." : text);
  }
  SendStatus(PDM_SENDINGFILE, path);
  LONG bytes = c->FtpBytesToBeTransferred();
  // When the library gives no positive size the total stays 0, and CVX_GetURLDonePercent then
  // reports 0 throughout.
  if (bytes > 0) t.total = static_cast<uint64_t>(bytes);
  *handle = NewHandle(status);
  if (!*handle) {
    EndTransfer();
    DestroyURLWindow();
    return FailOpen("Out of memory.");
  }
  return 0;
}

void CVX_GetURLErrMsg(LPSTR text) {
  // The caller's buffer must hold 104 bytes; longer messages are cut to 103 characters and the
  // terminating zero.
  if (text) std::snprintf(text, 104, "%s", TransferError().c_str());
}

}  // extern "C"
