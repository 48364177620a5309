// Client registration, the settings read at registration and on request, and the small
// registration-time exports.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "chart_kit.h"
#include "download_list.h"
#include "engine_description.h"
#include "engine_settings.h"
#include "engine_state.h"
#include "title_cache.h"
#include "engine_texts.h"
#include "host_cache.h"
#include "hitcore/engine.h"
#include "hitcore/settings.h"
#include "net_libraries.h"
#include "odbc_lifetime.h"
#include "progress_plumbing.h"
#include "report_session.h"
#include "transfer_state.h"
#include "qvshell/nethelp.h"
#include "qvshell/password.h"
#include "qvwin.h"

extern "C" {
// Admits and releases the clients of one engine and keeps the state they share. The state is a
// single EngineState reached through Engine(): registration fills it from the settings files,
// takes a client slot, binds the network libraries and loads the title cache, and deregistration
// undoes this, shutting down the host cache and the ODBC library with the last client. Settings
// are table-driven, each row naming its file, key, default, conversion, target member and the
// moments at which it is read. Registration must come first, because the folder helpers read slot
// 0 and the settings passes write into the shared state.
DisplayReportErrorProc glpfnDisplayReportError = nullptr;
}

namespace hitcore {

namespace {

// Out of line, so that Engine() itself is a guard test and a load: the state's constructor
// inlined into it made every call save and restore six registers, and it is asked per record.
[[gnu::noinline]] EngineState* MakeEngineState() {
  // Built at the first call and kept until the process ends, so the references Engine() hands out
  // stay valid.
  static EngineState state;
  return &state;
}

}  // namespace

EngineState& Engine() {
  static EngineState* const state = MakeEngineState();
  return *state;
}

HINSTANCE EngineInstance() {
  // The function passes its own address, so the handle is that of the module this code is linked
  // into, which need not be the main program. It is looked up once and remembered.
  static HINSTANCE instance = QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&EngineInstance));
  return instance;
}

// Always the folder of slot 0, whichever client asks. The view points into the engine state, so it
// changes when slot 0 is registered again; copy it to keep it.
std::string_view SetFolder() { return Engine().Clients[0].ClientFolder; }

std::string SetFolderFile(std::string_view name) {
  std::string path(SetFolder());
  // A separator is added only when the folder lacks one: "/data/set" and "/data/set/" both give
  // "/data/set/a.ini" for "a.ini". An empty folder yields the bare name, not a path from the root.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path.append(name);
}

void ResetEngineState() {
  FreeEngineTexts();
  // Assigned in place, so references taken earlier from Engine() now see the fresh state. The
  // error callback lives outside that state and has to be cleared on its own.
  Engine() = EngineState{};
  glpfnDisplayReportError = nullptr;
}

namespace {

constexpr const char* kSenderMailbox = "quorvane";

// "t", "T" or "1" at the start means on.
int TextIsTrue(const std::string& text) { return !text.empty() && (text[0] == 't' || text[0] == 'T' || text[0] == '1'); }

// Reads one table row into its member. The kind decides how the text becomes a number, and the
// member's own type decides what is stored.
void ReadSetting(const SettingEntry& entry, EngineSettings& s) {
  const bool module = entry.file == SettingFile::Module;
  int number = 0;
  std::string text;
  if (entry.kind == SettingKind::Number) {
    const int fallback = std::atoi(entry.defaultValue);
    number = module ? GetModuleProfileInt(entry.section, entry.key, fallback)
                    : GetBaseProfileInt(entry.section, entry.key, fallback);
    // The minimum applies to the Number kind alone: a DNSLookupQueueSize of 0 becomes 2, while the
    // text kinds skip this check.
    if (number < entry.minimum) number = entry.minimum;
  } else {
    std::vector<char> buffer(entry.capacity);
    DWORD n = module ? GetModuleProfileString(entry.section, entry.key, entry.defaultValue, buffer.data(), entry.capacity)
                     : GetBaseProfileString(entry.section, entry.key, entry.defaultValue, buffer.data(), entry.capacity);
    text.assign(buffer.data(), n);
    // Text without leading digits gives 0 here, and a choice that matches no entry also leaves the
    // number at 0.
    if (entry.kind == SettingKind::TextNumber) number = std::atoi(text.c_str());
    else if (entry.kind == SettingKind::TextFlag) number = TextIsTrue(text);
    else if (entry.kind == SettingKind::TextChoice)
      for (const SettingChoice& choice : entry.choices)
        if (qvp::EqualNoCase(text, choice.text)) {
          number = choice.value;
          break;
        }
  }
  // The member pointer's type picks the branch at compile time. Only DWORD members are scaled: a
  // DNSTimeout of 25 with scale 1000 is stored as 25000. Other numeric members take the number as
  // read, and strings take the text.
  std::visit(
      [&](auto member) {
        using Value = std::remove_reference_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<Value, std::string>) s.*member = text;
        else if constexpr (std::is_same_v<Value, DWORD>) s.*member = static_cast<DWORD>(number) * entry.scale;
        else s.*member = number;
      },
      entry.member);
}

using enum SettingFile;
using enum SettingKind;
using S = EngineSettings;

// The read moments are bits that are tested with &, so a row with both is read in either pass.
constexpr uint8_t kAlways = kReadAtRegistration | kReadOnChange;

constexpr SettingChoice kDownloadChoices[] = {{"Once", kDownloadOnce}, {"Detect", kDownloadDetect}};

// The settings every engine reads: at registration from the module settings file, and on a
// change of the settings files. The engine's own table follows them.
constexpr SettingEntry kTrunkSettings[] = {
    {Module, "defaults", "DisableServerLookup", "0", &S::DisableServerLookup},
    {Module, "defaults", "LogFileReloadSize", "1000000", &S::LogFileReloadSize},
    {Module, "defaults", "DisableColdFusion", "0", &S::DisableColdFusion},
    {Module, "defaults", "UseHTMLTitleExtensions", "0", &S::UseHTMLTitleExtensions},
    // The title cache is loaded at registration, so its size is known then.
    {Module, "Defaults", "TitleCacheSize", "500", &S::TitleCacheSize, Number, kAlways},
    {Module, "Defaults", "TitleCacheLifespan", "86400", &S::TitleCacheLifespan, Number, kAlways},
    {Module, "defaults", "DNSTimeout", "25", &S::DNSTimeoutMs, Number, kReadAtRegistration, 0, INT32_MIN, 1000},
    {Module, "defaults", "DNSLookupQueueSize", "2000", &S::DNSLookupQueueSize, Number, kReadAtRegistration, 0, 2},
    // Slow mode is the default nowhere, so ForceFastDNS changes nothing.
    {Module, "defaults", "ForceSlowDNS", "0", &S::ForceSlowDNS},
    {Module, "defaults", "MaxDNSThreads", "0", &S::MaxDNSThreads},
    // Resolved against QV_ANALYSIS_WORKERS and the machine's cores once read.
    {Module, "defaults", "AnalysisWorkers", "0", &S::AnalysisWorkers},

    {Module, "Defaults", "TransferTimeout", "30", &S::TransferTimeout, TextNumber, kReadOnChange},
    {Base, "Defaults", "ProxyEnable", "", &S::ProxyEnable, TextFlag, kReadOnChange},
    {Base, "Defaults", "HttpProxy", "", &S::HttpProxy, Text, kReadOnChange, 200},
    // Stored scrambled; unscrambled and encoded once read.
    {Base, "Defaults", "HttpProxyAuth", "", &S::ProxyAuthorization, Text, kReadOnChange, 512},
    {Base, "eMail", "eMailType", "SMTP", &S::MailType, Text, kReadOnChange, 200},
    {Base, "eMail", "Subject", "Zovevevuv Report", &S::MailSubject, Text, kReadOnChange, 200},
    {Base, "eMail", "SMTPServer", kDefaultSMTPServer, &S::SMTPServer, Text, kReadOnChange, 100},
    {Base, "eMail", "From", "", &S::MailFrom, Text, kReadOnChange, 100},
    {Base, "eMail", "ReplyTo", "", &S::MailReplyTo, Text, kReadOnChange, 100},
    {Base, "eMail", "MAPIProfile", "", &S::MAPIProfile, Text, kReadOnChange, 100},
    {Base, "eMail", "MAPIPassword", "", &S::MAPIPassword, Text, kReadOnChange, 100},
    {Base, "eMail", "MailTimeout", "60", &S::MailTimeout, Number, kReadOnChange},
    {Module, "Defaults", "FTPDownload", "Detect", &S::FTPDownload, TextChoice, kReadOnChange, 32, INT32_MIN, 1,
     kDownloadChoices},
    {Module, "Defaults", "FTPPassive", "0", &S::FTPPassive, TextFlag, kReadOnChange},
    {Module, "Cookie", "Enable", "1", &S::CookieEnable, TextNumber, kReadOnChange},
    {Module, "Cookie", "Validate", "1", &S::CookieValidate, TextNumber, kReadOnChange},
};

}  // namespace

// The common table is read before the engine's own, so an engine row that names the same member
// overrides the common value.
void ReadEngineSettings(const EngineDescription& engine, SettingTime when, EngineSettings& s) {
  for (const std::span<const SettingEntry> table : {std::span<const SettingEntry>(kTrunkSettings), engine.settings})
    for (const SettingEntry& entry : table)
      if (entry.when & when) ReadSetting(entry, s);
  // The rest of the function works on proxy and mail values, which the common table reads only on
  // a change, so a registration pass ends here.
  if (when == kReadAtRegistration) {
    s.AnalysisWorkers =
        ResolveAnalysisWorkers(s.AnalysisWorkers, std::getenv("QV_ANALYSIS_WORKERS"), UsableCores());
    return;
  }
  // Stored scrambled by the options window; a value in the clear is taken as it stands.
  std::string auth = qvui::DecryptPassword(s.ProxyAuthorization, qvui::kSettingsPasswordKey);
  s.ProxyAuthorization = auth.empty() ? std::string() : qvui::Base64(auth);
  if (s.MailFrom.empty())
    s.MailFrom = std::string(kSenderMailbox) + "@" + (s.SMTPServer.empty() ? kDefaultSMTPServer : s.SMTPServer);
  if (s.MailReplyTo.empty()) s.MailReplyTo = s.MailFrom;
}

namespace {

// The system values are read first because each log value falls back to its system counterpart
// when the settings file has none.
void ReadRegionalSettings(const EngineDescription& engine, RegionalSettings& r) {
  char text[8];
  r.SystemDateOrder = static_cast<int>(GetProfileIntA("intl", "iDate", 0));
  GetProfileStringA("intl", "sDate", "/", text, sizeof text);
  // Only the first character counts as the separator, and an empty entry falls back to the usual
  // one.
  r.SystemDateSeparator = text[0] ? text[0] : '/';
  GetProfileStringA("intl", "sTime", ":", text, sizeof text);
  r.SystemTimeSeparator = text[0] ? text[0] : ':';

  const bool module = engine.logDateSettings == SettingFile::Module;
  int order = module ? GetModuleProfileInt("intl", "iDate", 99) : GetBaseProfileInt("intl", "iDate", 99);
  // 99 is the default passed to the read, so getting it back means that the file sets no order.
  r.LogDateOrder = order == 99 ? r.SystemDateOrder : order;
  (module ? GetModuleProfileString : GetBaseProfileString)("intl", "sTime", "", text, sizeof text);
  r.LogTimeSeparator = text[0] ? text[0] : r.SystemTimeSeparator;
  (module ? GetModuleProfileString : GetBaseProfileString)("intl", "sDate", "", text, sizeof text);
  r.LogDateSeparator = text[0] ? text[0] : r.SystemDateSeparator;
}

// Releases what one registration holds in the network and charting libraries.
void ReleaseClientLibraries(EngineClient& client) {
  FreeGSWLibrary(1);
  // A client gives back the network libraries only if its own registration bound them, and
  // clearing the flag keeps a second release from doing it again. Availability is then asked
  // afresh, since other clients may still hold the libraries.
  if (client.NetBound) FreeNetLibraries();
  client.NetBound = false;
  Engine().NetworkAvailable = WinsockProc(WinsockFn::WSAStartup) != nullptr;
}

// Pairs the id a caller asks for with the string resource that holds its text.
struct SetStringEntry {
  UINT id;
  UINT textId;
};
// Searched from the front, so rows need no order. The resource numbers do not follow the ids (567
// maps to 5692, 572 to 5688), so they cannot be computed.
constexpr SetStringEntry kSetStrings[] = {
    {0, 5677},      {1, 5678},      {2, 5679},      {3, 5680},      {4, 5681},      {561, 5682},    {562, 5683},
    {563, 5684},    {564, 5685},    {565, 5686},    {566, 5687},    {567, 5692},    {568, 5693},    {569, 5695},
    {570, 5696},    {571, 5694},    {572, 5688},    {573, 5689},    {574, 5690},    {575, 5691},    {0x1600, 5700},
    {0x1700, 5702}, {0x1800, 5703}, {0x1F00, 5704}, {0x2000, 5706}, {0x2100, 5707}, {0x2300, 5705}, {0x2900, 5701},
    {0x3000, 5698}, {0x3400, 5699}, {0x4000, 5697},
};

}  // namespace

}  // namespace hitcore

using namespace hitcore;

namespace hitcore {

// Returns the slot number that identifies the client from then on, or CVX_FAILED. The token, error
// callback, language, host cache folder and settings belong to the whole engine, so each call
// replaces them for earlier clients too.
WORD RegisterEngineClient(LPCSTR setFolder, int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult,
                          HINSTANCE language, HANDLE token, DisplayReportErrorProc errorProc) {
  EngineState& e = Engine();
  e.Token = token;
  glpfnDisplayReportError = errorProc;
  e.Language = language;
  AppFolder();
  e.DnsFolder = setFolder ? setFolder : "";
  ReadEngineSettings(ThisEngine(), kReadAtRegistration, e.Settings);
  // One cache serves every registration; it is opened again only when it is off. A folder
  // without cache files gets them from its first report that looks host names up.
  if ((!e.HostCache || !e.HostCache->IsOn()) && HostCacheFilesIn(e.DnsFolder)) (void)OpenDNSCache(e.DnsFolder);

  // Runs for the first registration only. After the last client leaves, the count rests at 0 and
  // not at kNeverRegistered, so a later client keeps the regional settings already read.
  if (e.RegistrationCount == kNeverRegistered) {
    FreeEngineTexts();
    ReadRegionalSettings(ThisEngine(), e.Regional);
    for (EngineClient& client : e.Clients) client = EngineClient{};
    e.RegistrationCount = 0;
  }
  // The count must stay below kMaxClients after the increment: with a limit of 4, counts 0 to 2
  // are accepted and 3 is refused.
  if (e.RegistrationCount + 1 >= kMaxClients) return CVX_FAILED;
  ++e.RegistrationCount;

  // The lowest free slot is taken, so numbers are reused and the first client gets slot 0, the one
  // SetFolder() reads.
  WORD slot = 0;
  while (slot < kMaxClients && e.Clients[slot].InUse) ++slot;
  if (slot == kMaxClients) {
    --e.RegistrationCount;
    return CVX_FAILED;
  }
  EngineClient& client = e.Clients[slot];
  client = EngineClient{};
  client.ClientValue = clientValue;
  std::snprintf(client.ClientFolder, sizeof client.ClientFolder, "%s", setFolder ? setFolder : "");
  client.NetResult = ACP_Register(netValue, idle, netResult);
  // The slot is not yet marked in use, so giving the count back is enough to undo the attempt.
  if (client.NetResult == CVX_FAILED) {
    --e.RegistrationCount;
    return CVX_FAILED;
  }
  // Remembers whether this client loaded the libraries; without a netResult nothing was loaded and
  // nothing is to be released.
  client.NetBound = netResult && *netResult == 1;
  client.InUse = true;
  LoadTitleCache();
  return slot;
}

// Returns false for a slot that is out of range or free, so a repeated call changes nothing.
bool DeregisterEngineClient(WORD slot) {
  EngineState& e = Engine();
  if (slot >= kMaxClients || !e.Clients[slot].InUse) return false;
  EngineClient& client = e.Clients[slot];
  // Downloaded copies are kept between runs only for Detect mode.
  if (e.Settings.FTPDownload != kDownloadDetect && !SetFolder().empty()) DeleteAllDownloads();
  client.InUse = false;
  // Nothing is left to tell of a cache file that cannot be written: the titles are fetched
  // again next time.
  (void)SaveTitleCache();
  FreeEngineTexts();
  ReleaseClientLibraries(client);
  if (e.RegistrationCount != kNeverRegistered && e.RegistrationCount > 0) --e.RegistrationCount;
  // The host cache and ODBC library are shared and must outlast every client but the last. While
  // others remain, the title cache is loaded again for them.
  if (e.RegistrationCount == 0) {
    CloseDNSCache();
    UnloadODBCLibrary();
  } else {
    LoadTitleCache();
  }
  return true;
}

}  // namespace hitcore

extern "C" {

// The network libraries are loaded only when the caller supplies netResult. The callbacks are
// engine-wide, so the latest registration's idle callback replaces the one before it.
WORD ACP_Register(int, EngineIdleCallback idle, int* netResult) {
  EngineState& e = Engine();
  if (netResult) {
    *netResult = LoadNetLibraries();
    e.NetworkAvailable = *netResult;
  }
  e.Callbacks = ClientCallbacks{};
  e.Callbacks.Idle = idle;
  e.Callbacks.SavedIdle = idle;
  return 0;
}

WORD ACP_DeRegister(int) {
  FreeGSWLibrary(1);
  FreeNetLibraries();
  Engine().NetworkAvailable = WinsockProc(WinsockFn::WSAStartup) != nullptr;
  return 0;
}

// The order matters: titles are saved under the old settings, then the new ones are read, among
// them the title cache's size and lifespan, and the cache is loaded again under those.
WORD CVX_NotifyIniFileChanged(int) {
  (void)SaveTitleCache();
  ReadEngineSettings(ThisEngine(), kReadOnChange, Engine().Settings);
  LoadTitleCache();
  return 0;
}

WORD CVX_GetSetString(int, UINT id, LPSTR out, int outSize) {
  if (!out || outSize <= 0) return 0;
  std::vector<char> text(8192);
  int length = 0;
  for (const SetStringEntry& entry : kSetStrings)
    if (entry.id == id) {
      length = LoadStringA(Engine().Language, entry.textId, text.data(), static_cast<int>(text.size()));
      break;
    }
  // The text is cut to fit outSize, terminator included. An id outside the table, or a failed
  // load, leaves length at 0 and yields a message with the id in hexadecimal: 0x1701 gives
  // "Unknown StringID=1701". The result is 0 either way.
  if (length > 0) std::snprintf(out, static_cast<size_t>(outSize), "%s", text.data());
  else std::snprintf(out, static_cast<size_t>(outSize), "Unknown StringID=%x", id);
  return 0;
}

// Each caller keeps its own last seen count. With 3 remembered and the counter at 5, the call
// reports a change and stores 5, so the next call reports none. A null lastSeen reports no change.
WORD CVX_QuerySetListChange(int, DWORD* lastSeen, BOOL* changed, int) {
  DWORD counter = Engine().SetListChangeCounter;
  bool differs = lastSeen && *lastSeen != counter;
  if (differs) *lastSeen = counter;
  if (changed) *changed = differs ? 1 : 0;
  return 0;
}

}  // extern "C"
