// The FTP steps of a log download: the remote file list, one file after another into its
// part file, and the end of each; and the file list of an HTTP log.
#include <string>
#include <vector>

#include "engine_state.h"
#include "io_helpers.h"
#include "hitcore/client.h"
#include "qvwin.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "qvwin/scratch_folder.h"
#include "transfer_state.h"

namespace hitcore {

namespace {

std::string FileNameOf(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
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

}  // namespace

void SendItemStatus(size_t index) {
  TransferState& t = Transfer();
  if (index < t.list.items.size()) SendStatus(PDM_SETSTATUS, StatusText(5603, t.list.items[index].remote));
}

// From `from`, the first item not skipped, announcing each item reached.
size_t NextItemFrom(size_t from) {
  TransferState& t = Transfer();
  size_t i = from;
  for (; i < t.list.items.size(); ++i) {
    SendItemStatus(i);
    if (!t.list.items[i].skip) break;
  }
  return i;
}

bool BuildFtpFileList(const std::string& pathText, const DownloadList& previous) {
  TransferState& t = Transfer();
  const net::Calls* c = net::Bound();
  char login[300] = "";
  std::string loginDir = c->FtpPWD(login, sizeof login) == 0 && login[0] ? std::string(login) : "/";
  // Listings go to files of this run alone: runs sharing the set folder never read each
  // other's.
  qvp::ScratchFolder scratch("qvftp-");
  if (scratch.empty()) {
    SetTransferError("No folder for the FTP listings can be made.");
    return false;
  }
  const std::string shortFile = scratch.File("short.txt");
  const std::string longFile = scratch.File("long.txt");
  bool allNamed = true;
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
    AddListedItems(t.list, dir, names, ReadLines(longFile));
    // A file named without a pattern must be there: a report on part of a log set is no report.
    if (!IsNamePattern(pattern)) {
      bool listed = false;
      for (const DownloadItem& item : t.list.items) listed = listed || item.remote == RemoteNameIn(dir, pattern);
      allNamed = allNamed && listed;
    }
  }
  MergePreviousList(t.list, previous, t.paths.folder, t.mode == kDownloadDetect);
  return allNamed;
}

void BuildHttpFileList(const std::string& host, const std::string& pathText, const DownloadList& previous) {
  TransferState& t = Transfer();
  for (const std::string& part : SplitLogPathParts(pathText)) {
    DownloadItem item;
    item.remote = host + (part[0] == '/' ? part : "/" + part);
    item.listing = "HTTP";
    t.list.items.push_back(item);
  }
  MergePreviousList(t.list, previous, t.paths.folder, false);
}

// Starts the FTP transfer of the current item into its part file: 0, or the library's code.
int StartFtpItem() {
  TransferState& t = Transfer();
  const net::Calls* c = net::Bound();
  const DownloadItem& item = t.list.items[t.current];
  t.partFile = PartPathOf(t.paths, item.local);
  (void)qvp::MakeDirs(t.paths.partFolder);
  DeleteFileA(t.partFile.c_str());
  uint64_t size = ListingLineSize(item.listing);
  t.expected = size ? size : kUnknownSize;
  t.total = t.expected;
  t.done = 0;
  t.active = true;
  int r = c->FtpRecvFile(item.remote.c_str(), t.partFile.c_str(), 'I', TRUE, t.window, kFtpRecvMessage);
  if (r != 0) return r;
  LONG bytes = c->FtpBytesToBeTransferred();
  if (bytes > 0) t.total = static_cast<uint64_t>(bytes);
  return 0;
}

// The end of one FTP file: keep it when whole, then the next file or the end.
void OnFtpFileEnded(LPARAM result) {
  TransferState& t = Transfer();
  t.idleSeconds = 0;
  uint64_t size = 0;
  if (result != 0) {
    std::string text = FtpErrorText(static_cast<int>(result));
    FailItem(t.stopping ? std::string() : text.empty() ? "The FTP transfer failed (code " + std::to_string(result) + ")." : text);
  } else {
    HANDLE part = CreateFileA(t.partFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    bool opened = part != INVALID_HANDLE_VALUE;
    if (opened) {
      size = GetFileSize64(part);
      CloseHandle(part);
    }
    if (!opened || (t.expected != kUnknownSize && size != t.expected))
      FailItem("The download of " + FileNameOf(t.list.items[t.current].remote) + " ended after " +
               std::to_string(size) + " of " + std::to_string(t.expected) + " bytes.");
    else if (size > t.sizeLimit)  // whole before its progress was seen: still never kept
      FailItem(SizeLimitText(t.current));
    else
      (void)FinishItem();
  }
  t.done = t.total = size;
  size_t next = t.stopping ? t.list.items.size() : NextItemFrom(t.current + 1);
  if (next >= t.list.items.size() || !t.connectionOpen) {
    t.active = false;
    EndTransfer();
    return;
  }
  t.current = next;
  int r = StartFtpItem();
  if (r != 0) {
    FailItem(FtpErrorText(r));
    t.active = false;
    EndTransfer();
  }
}

}  // namespace hitcore
