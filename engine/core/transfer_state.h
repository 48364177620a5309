// The engine's one transfer (a log download or a report upload) and what its parts share:
// the exports and FTP steps (url_transfer.cpp) and the HTTP connections (http_session.cpp).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download_list.h"
#include "log_sources.h"
#include "http_transfer.h"
#include "net_calls.h"
#include "qvwin/types.h"

namespace hitcore {

constexpr UINT kFtpRecvMessage = 1104;
constexpr UINT kFtpSendMessage = 1119;
constexpr UINT kSocketMessage = 1144;
constexpr uint64_t kUnknownSize = UINT64_MAX;

enum class UrlKind { kLocal = 0, kFtp = 1, kHttp = 2, kOdbc = 4 };

struct TransferState {
  HWND status = nullptr;
  UrlKind kind = UrlKind::kLocal;
  int mode = kDownloadAlways;
  bool upload = false;
  DownloadPaths paths;
  DownloadList list;
  std::string localLog;  // a local source: its path, read where it lies
  size_t current = 0;
  std::string partFile;                    // the file the current item is written to
  HANDLE output = INVALID_HANDLE_VALUE;    // HTTP: the part file, open while it is written
  uint64_t expected = kUnknownSize;        // FTP: the size the listing gives
  uint64_t total = kUnknownSize;
  uint64_t done = 0;
  uint64_t localSizeAtStart = 0;
  uint64_t lastReported = kUnknownSize;
  int idleSeconds = 0;
  bool active = false;
  bool connectionOpen = false;
  bool failed = false;    // some file of this transfer ended with an error
  bool stopping = false;  // the transfer is being ended on purpose
  uint64_t sizeLimit = UINT64_MAX;  // the most bytes one downloaded file may have
  std::vector<bool> fetched;  // per item: the local copy is whole (fetched now or up to date)
  HWND window = nullptr;
  // HTTP
  std::string host;
  WORD port = 80;
  std::string profileUser;      // the log server's login, for Basic authorization
  std::string profilePassword;
  net::Socket first = net::kInvalidSocket;
  net::Socket second = net::kInvalidSocket;
  sockaddr_in address{};
  HttpRequestOptions request;
  std::unique_ptr<HttpReceiver> receiver;
};

TransferState& Transfer();
// The last error text (CVX_GetURLErrMsg), cut to 103 characters.
void SetTransferError(const std::string& text);
const std::string& TransferError();
void ClearTransferError();
// The text of an FTP result code (the client's string 5540-5569); "" for codes without one.
std::string FtpErrorText(int code);
// Sends a status message to the caller's window.
void SendStatus(UINT message, const std::string& text);
void SendStatus(UINT message);
// A client text with one "%s" filled, or the text followed by at most 60 characters of `value`.
std::string StatusText(UINT id, const std::string& value);
std::string StatusText(UINT id, const std::string& a, const std::string& b);

// The most bytes one downloaded file may have: [Defaults] MaxDownloadMB of the module settings
// (default 16384; 0 or less means the default). A server that sends without end stops there.
inline constexpr int kDefaultMaxDownloadMB = 16384;
uint64_t DownloadLimitBytes();
// The text for item `index` stopped at that limit; it names the address and the setting.
std::string SizeLimitText(size_t index);
// True when the caller's cancel word asks a download to stop (a cancel, "Stop Here", a stop
// signal of the program).
bool DownloadStopRequested();
// A download whose file grew past the limit ends failed, with that text; one the caller asked
// to stop ends without a failure. Nothing happens otherwise (or for an upload).
void CheckDownloadBounds();
// Ends the running transfer now (a time-out, a stop, the size limit): the connection goes, and
// the current item is not kept as fetched. Whether that is a failure is the caller's to say.
void EndRunningTransfer();

// The hidden window the transfer's messages go to; false when it cannot be made.
bool CreateURLWindow();
void DestroyURLWindow();
// Ends the running transfer: aborts an FTP transfer and closes the connection, or closes the
// HTTP socket. Only when a connection is open.
void EndTransfer();

// The current item is complete: its part file replaces the local copy and the state file says
// it was fetched. False (with the reason set) when that fails.
bool FinishItem();
// The current item failed: its part file is removed (an HTTP copy kept for resuming in
// Detect mode) and the transfer is marked failed with `why`.
void FailItem(const std::string& why);

// Rewrites the state file: listing lines only for whole copies. False (reason set) on failure.
bool WriteState();
// Ends the FTP session (FtpCloseConnection, then FtpLocalClose when that fails).
void CloseFtpConnection();

// The new file list of an FTP log (the session is logged in) or an HTTP log, with what the
// previous run knew carried over. FTP: false when a file the log path names without a pattern
// is not on the server (or the listings have nowhere to go; the reason is then set).
[[nodiscard]] bool BuildFtpFileList(const std::string& pathText, const DownloadList& previous);
void BuildHttpFileList(const std::string& host, const std::string& pathText, const DownloadList& previous);
// Announces item `index` ("Retrieving: ...").
void SendItemStatus(size_t index);
// From `from`, the first item not skipped, announcing each item reached.
size_t NextItemFrom(size_t from);
// FTP: starts the current item into its part file: 0, or the library's code.
int StartFtpItem();
// FTP: one file ended with `result`: kept when whole, then the next file or the end.
void OnFtpFileEnded(LPARAM result);

// HTTP: starts fetching the current item; 0 or 0xFFFF after its own clean-up.
WORD StartHttpItem();
// HTTP socket events (message 1144); 0 or 0xFFFF when the transfer failed.
LRESULT OnSocketEvent(WPARAM socket, LPARAM event);
// Closes both HTTP sockets.
void CloseHttpSockets();

// Forgets the downloaded copies once a report has read them (deleted in Always mode).
void ReleaseDownloadedLog();
// Deletes the downloaded copies and state file of a ".wlp" profile file name (a deleted profile).
void DeleteProfileDownloads(const std::string& profileFile);
// Deletes every profile's downloaded copies and state file in the set folder (at
// deregistration, unless the download mode keeps them).
void DeleteAllDownloads();

// What a log download takes from a profile file, whichever engine's record it is.
struct DownloadProfile {
  std::string logFilePath;
  int32_t incrementalUpdate = 0;  // the download mode
  std::string user, password;     // plain
};
// Reads the profile file at a path into the fields: kProfileRead, kProfileUnreadable, or
// kProfileOutOfMemory when no record could be made to read it into.
enum : int { kProfileRead = 1, kProfileUnreadable = 0, kProfileOutOfMemory = -1 };
using DownloadProfileReader = std::function<int(const std::string& path, DownloadProfile& fields)>;
// CVX_OpenURL of the engine's profile form: starts fetching the log of `profileFile` (a name
// in the set folder), read by `readProfile`.
WORD OpenProfileDownload(HWND status, LPCSTR profileFile, HGLOBAL* handle, const DownloadProfileReader& readProfile);

// Size (KB, each file rounded up) and first and last record times of the downloaded copies.
struct DownloadedLogScan {
  uint32_t sizeKB = 0;
  uint32_t first = 0, last = 0;
};
// Scans the downloaded copies at `path`: false when no file or no record was found.
bool ScanDownloadedLog(const LogSourceProfile& source, const std::string& path, DownloadedLogScan& scan);
// Brings a profile's record up to date with the downloaded copies at a path (ScanDownloadedLog)
// and sets its log-available flag: false when they hold no record.
using DownloadedLogRefresh = std::function<bool(const std::string& path)>;
// CVX_CloseURL of the engine's profile form: ends the transfer; a whole download becomes the
// next report's log, and `refresh` (empty without a profile) updates the profile from it.
WORD CloseProfileDownload(HGLOBAL handle, const DownloadedLogRefresh& refresh);

}  // namespace hitcore
