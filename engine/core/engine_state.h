// Engine-wide state: registrations, the settings read from the two settings files, the
// regional settings, the client callbacks, the progress plumbing and the last log error. One
// instance per engine library; the engine is called from one thread (clients call it from
// their user-interface thread). What a report reads with lives in its run (report_run.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "hitcore/client.h"
#include "hitcore/engine.h"
#include "qvwin/types.h"

class HostNameCache;
struct ReportRun;
struct OdbcEngineState;
struct UnpackFeedback;

namespace hitcore {

struct TitleState;

constexpr int kMaxClients = 4;
constexpr WORD kNeverRegistered = 0xFFFF;
constexpr DWORD kSetListCounterStart = 12345;

struct EngineClient {
  bool InUse = false;
  WORD ClientValue = 0;
  char ClientFolder[301] = {};
  WORD NetResult = 0;
  bool NetBound = false;  // this registration bound the network libraries
};

// The mail server when none is set.
inline constexpr const char* kDefaultSMTPServer = "localhost";

// Settings of the module settings file's [Defaults] read at registration, and those that
// CVX_NotifyIniFileChanged reads again (main and module settings files).
struct EngineSettings {
  int DisableServerLookup = 0;
  DWORD LogFileReloadSize = 1000000;  // bytes read between looks at the log being read; 0 = none
  int DisableColdFusion = 0;
  int UseHTMLTitleExtensions = 0;
  int OverrideIISHomePage = 0;
  DWORD DNSTimeoutMs = 25000;
  DWORD DNSLookupQueueSize = 2000;  // at least 2
  int ForceSlowDNS = 0;     // look-ups one at a time through the DNS window
  DWORD MaxDNSThreads = 0;  // fast-mode look-ups running at once; 0 = kDefaultRunningLookups

  int TransferTimeout = 30;  // seconds
  int ProxyEnable = 0;
  std::string HttpProxy;               // host:port, at most 199 characters
  std::string ProxyAuthorization;      // Base64 of [Defaults] HttpProxyAuth, empty when unset
  std::string MailType = "SMTP";
  std::string MailSubject = "Zovevevuv Report";
  std::string SMTPServer;
  std::string MailFrom;
  std::string MailReplyTo;
  std::string MAPIProfile;
  std::string MAPIPassword;  // as stored (scrambled)
  int MailTimeout = 60;
  int FTPDownload = 1;  // 0 always, 1 detect, 2 once
  int FTPPassive = 0;
  int CookieEnable = 1;
  int CookieValidate = 1;
  int TitleCacheSize = 500;
  int TitleCacheLifespan = 86400;  // seconds
  // Threads a report may use (ResolveAnalysisWorkers); 1 reads and analyses on the caller's.
  int AnalysisWorkers = 1;
};

// Regional settings read once, at the first registration. The system values format dates
// for people; the log values tell the log readers how logs write dates.
struct RegionalSettings {
  int SystemDateOrder = 0;  // iDate: 0 month-day-year, 1 day-month-year, 2 year-month-day
  char SystemDateSeparator = '/';
  char SystemTimeSeparator = ':';
  int LogDateOrder = 0;
  char LogDateSeparator = '/';
  char LogTimeSeparator = ':';
};

// At most one of the first two is set at a time; the plain idle callback is restored from
// its saved copy when an operation that set another ends.
struct ClientCallbacks {
  RealtimeProgressProc Progress = nullptr;
  SummaryPeekMessageProc Continue = nullptr;
  EngineIdleCallback Idle = nullptr;
  EngineIdleCallback SavedIdle = nullptr;
};

// The progress window and cancel word a client hands in, and the cancel flags of the
// operation running.
struct ProgressPlumbing {
  HWND window = nullptr;
  int* cancelWord = nullptr;
  bool abort = false;                        // raised by the host-name ring
  bool cancelSeen = false;                   // a callback answered "cancel"
  const ::UnpackFeedback* unpack = nullptr;  // how unpacking shows progress (log_unpack.h)
};

// The time every referrer-log and agent-log record gets: the engine's "now" when the first
// line of its kind was read. Engine-wide, so that every reading (a profile's statistics, the
// range search and the records of a report) gives such a log the same time.
struct FirstSeenTimes {
  uint32_t time[2] = {0, 0};  // referrer log, agent log
  bool set[2] = {false, false};
};

struct EngineState {
  WORD RegistrationCount = kNeverRegistered;
  EngineClient Clients[kMaxClients];
  HINSTANCE Language = nullptr;
  HANDLE Token = nullptr;
  std::string DnsFolder;  // folder of the most recent registration (host-name cache)
  std::shared_ptr<HostNameCache> HostCache;  // made when first opened (host_cache.h)
  int NetworkAvailable = 0;
  DWORD SetListChangeCounter = kSetListCounterStart;
  EngineSettings Settings;
  RegionalSettings Regional;
  ClientCallbacks Callbacks;
  ProgressPlumbing Progress;
  FirstSeenTimes FirstSeen;
  // Why the log layers last refused a log or failed to unpack one (CVX_GetLastLogError).
  WORD LastLogError = 0;
  std::string LastLogErrorPath;
  // Local copy of the remote log downloaded for the next report (empty: none).
  std::string DownloadedLog;
  // The engine's own run, for reading outside report sessions (DefaultReportRun).
  std::shared_ptr<ReportRun> Run;
  // The ODBC binding, the held ODBC log index and the database look-ups (odbc_state.h).
  std::shared_ptr<OdbcEngineState> Odbc;
  // The page-title cache and the title fetch running (title_cache.h).
  std::shared_ptr<TitleState> Titles;
};

// The engine's state.
EngineState& Engine();
// The engine library's own instance handle, kept when the library is loaded.
HINSTANCE EngineInstance();
// The set folder: the folder of registration slot 0 ("" before any registration).
std::string_view SetFolder();
// Set folder + `name`, with one separator between them.
std::string SetFolderFile(std::string_view name);
// Resets the whole state to that of a freshly loaded engine (tests).
void ResetEngineState();

// The registration of a client, whatever arguments the engine's own CVX_Register takes: the
// slot (0-3), or 0xFFFF (see CVX_Register of hitcore/engine.h).
WORD RegisterEngineClient(LPCSTR setFolder, int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult,
                          HINSTANCE language, HANDLE token, DisplayReportErrorProc errorProc);
// Ends the registration of `slot` (see CVX_DeRegister): false for an unknown or free slot.
bool DeregisterEngineClient(WORD slot);

}  // namespace hitcore
