// Engine-wide state: registrations, the settings read from the two settings files, the
// regional settings, and the client callbacks. One instance per engine library; the engine
// is single-threaded (clients call it from their user-interface thread).
#pragma once

#include <string>
#include <string_view>

#include "hitcore/client.h"
#include "hitcore/engine.h"
#include "qvwin/types.h"

namespace hitcore {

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

// Settings of the module settings file's [Defaults] read at registration, and those that
// CVX_NotifyIniFileChanged reads again (main and module settings files).
struct EngineSettings {
  int DisableServerLookup = 0;
  DWORD LogFileReloadSize = 1000000;  // 0 = never reopen
  int DisableColdFusion = 0;
  int UseHTMLTitleExtensions = 0;
  int OverrideIISHomePage = 0;
  DWORD DNSTimeoutMs = 25000;
  DWORD DNSLookupQueueSize = 2000;  // at least 2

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

struct EngineState {
  WORD RegistrationCount = kNeverRegistered;
  EngineClient Clients[kMaxClients];
  HINSTANCE Language = nullptr;
  HANDLE Token = nullptr;
  std::string DnsFolder;  // folder of the most recent registration (host-name cache)
  int NetworkAvailable = 0;
  DWORD SetListChangeCounter = kSetListCounterStart;
  EngineSettings Settings;
  RegionalSettings Regional;
  ClientCallbacks Callbacks;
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

}  // namespace hitcore
