/*
 * Finds a hosting provider's web logs over FTP and leaves the outcome in the caller's request.
 * Each round of sourcescout_Find runs the dialog, loads the network libraries, logs in, searches,
 * then closes the connection and frees the libraries. FillProviderGroups has by then set the URL
 * patterns from the typed fields, and Search checks them against the server, except for provider
 * 620, whose location it builds itself. A failed login or an empty search starts another round,
 * while the other outcomes set the result and return.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "finder.h"
#include "qvshell/net_libraries.h"
#include "qvshell/nethelp.h"
#include "qvshims/ftp4w32.h"
#include "qvwin.h"
#include "qvwin/scratch_folder.h"

namespace finder {

namespace {

constexpr UINT kTextLoginFailed = 1, kTextLoginCaption = 2, kTextNotFound = 3, kTextNotFoundCaption = 4,
               kTextLoggingIn = 5, kTextSearching = 6;
// A code added here without its own branch in FillProviderGroups gets the /stats/ layout that 404
// and 444 use.
constexpr const char* kProviders[] = {"404", "444", "456", "620", "626"};
// The hosting service's own home page for the shell-account provider.
constexpr const char* kShellHomePage = "http://www.example.net/index.html";

// The cast checks nothing, so T has to match the real signature of fn. The calls here are made
// between LoadNetLibraries and FreeNetLibraries.
template <typename T>
T Ftp(FtpFn fn) {
  return reinterpret_cast<T>(FtpProc(fn));
}

// The buffer must hold kFinderText bytes; longer text is cut to 259 characters. Passing the text
// through "%s" keeps a percent sign in it from being read as a format.
void Put(char* out, const std::string& text) {
  std::snprintf(out, kFinderText, "%s", text.c_str());
}

// The server field as typed may carry ":port" for a server off the standard port.
void SplitServer(const char* server, std::string* host, int* port) {
  *host = server;
  *port = 21;
  size_t colon = host->rfind(':');
  if (colon == std::string::npos) return;
  // "host:2121" gives port 2121. "host:abc" gives 0 from atoi, so the port stays 21, but the
  // suffix is still cut off the host.
  int p = std::atoi(host->c_str() + colon + 1);
  if (p > 0 && p <= 65535) *port = p;
  host->resize(colon);
}

std::string FolderPath(const char* location) {
  char path[1024] = "/";
  SplitURL(path, location, nullptr, nullptr);
  std::string p = path;
  // Only the first of several patterns is listed: a path of "/stats/access_log|*.gz" becomes
  // "/stats/access_log".
  size_t bar = p.find('|');
  return bar == std::string::npos ? p : p.substr(0, bar);
}

bool FileSize(const std::string& path, long* size) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  *size = static_cast<long>(st.st_size);
  return true;
}

// Lists `path` into the listing file: true only when the server answered with at least one
// line (a failed and an empty listing both mean no logs).
bool ListHasLines(const std::string& path, const std::string& listing) {
  // Removes the listing of an earlier try, since provider 620 lists twice into the same file and
  // old lines would count as an answer.
  unlink(listing.c_str());
  if (Ftp<FtpDirProc>(FtpFn::FtpDir)(path.c_str(), listing.c_str(), TRUE, nullptr, 0) != kFtpOk) return false;
  long size = 0;
  return FileSize(listing, &size) && size > 0;
}

bool EnableLogging(HWND parent, LogFinderRequest* r, LogFinderCallback callback, const std::string& control,
                   const qvp::ScratchFolder& scratch) {
  // Declining still returns true, so the search counts as successful with logging left off.
  if (MessageBoxA(parent, "Logging is not enabled for this hosting account. Do you want Zovevevuv to enable it?",
                  "Logging is not enabled.", MB_YESNO) != IDYES)
    return true;
  const std::string local = scratch.File("logctl.tmp");
  FILE* f = std::fopen(local.c_str(), "wb");
  const bool written = f && std::fputs("35z\n", f) >= 0;
  // Buffered text may reach the disk only at fclose, so its failure counts as a failed write. A
  // null file skips this and is caught by the next test.
  if (f && std::fclose(f) != 0) return false;
  if (!written) return false;
  callback(parent, "Enabling Logging.");
  const bool sent = Ftp<FtpTransferProc>(FtpFn::FtpSendFile)(control.c_str(), local.c_str(), 'I', FALSE, nullptr, 0) == kFtpOk;
  // Removed before the result is tested, so the local copy goes whether or not the upload worked.
  unlink(local.c_str());
  if (!sent) return false;
  if (r->closeStatus) r->closeStatus();
  MessageBoxA(parent,
              "Your logging option has been enabled.  Please note: it will be 24 hours before you logs are available "
              "for you to report on.",
              "Logging is now enabled.", MB_OK);
  return true;
}

// Whether the hosting account's control file is there: fetched, not listed, since servers
// leave names that begin with a dot out of their listings. 1 there, 0 absent, -1 no answer.
int ControlFilePresent(const std::string& control, const qvp::ScratchFolder& scratch) {
  const std::string copy = scratch.File("logctl.probe");
  const int r = Ftp<FtpTransferProc>(FtpFn::FtpRecvFile)(control.c_str(), copy.c_str(), 'I', FALSE, nullptr, 0);
  unlink(copy.c_str());
  if (r == kFtpOk) return 1;
  return r == kFtpServerCannotOpenFile ? 0 : -1;
}

bool Search(HWND parent, LogFinderRequest* r, LogFinderCallback callback, const qvp::ScratchFolder& scratch) {
  FoundLogSource& g = r->found[0];
  const std::string provider = r->provider, listing = scratch.File("ftpdir.tmp");
  if (provider == "620") {
    // FillProviderGroups sets no location for this provider. The archive folder is tried first,
    // and the log folder only when that lists nothing.
    Put(g.location, std::string("ftp://") + g.host + "/log_archive/*[0123456789].gz");
    if (ListHasLines(FolderPath(g.location), listing)) return true;
    Put(g.location, std::string("ftp://") + g.host + "/" + g.user + "/logs/*.log");
    if (!ListHasLines(FolderPath(g.location), listing)) return false;
    Put(g.location, std::string("ftp://") + g.host + "/logs/*.log");
    return true;
  }
  if (provider == "626") {
    std::string folder = FolderPath(g.location);
    // Swaps the last path part for the control file:
    // "/webadmin/home/pub/u1/public_html/httpd_access*" gives
    // "/webadmin/home/pub/u1/public_html/.logctl".
    const std::string control = folder.substr(0, folder.find_last_of('/') + 1) + ".logctl";
    const int present = ControlFilePresent(control, scratch);
    // Only a clear "cannot open" leads to the offer to upload a control file; after any other
    // failure one may already be there.
    if (present < 0) return false;
    return present == 1 || EnableLogging(parent, r, callback, control, scratch);
  }
  return ListHasLines(FolderPath(g.location), listing);
}

void CloseConnection() {
  // The local close is the fallback for when the regular close does not succeed.
  if (Ftp<FtpVoidProc>(FtpFn::FtpCloseConnection)() != kFtpOk) Ftp<FtpVoidProc>(FtpFn::FtpLocalClose)();
}

void ErrorBox(HWND parent, LogFinderRequest* r, UINT text, UINT caption) {
  if (r->closeStatus) r->closeStatus();
  MessageBoxA(parent, Text(text).c_str(), Text(caption).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// Looks the module up by an address inside this code, so dialogs and strings come from the
// library's own resources and not from the host program's.
HINSTANCE Instance() { return QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&Instance)); }

std::string Text(UINT id) {
  // Starts empty, so a string that cannot be loaded gives an empty text.
  char text[512] = "";
  LoadStringA(Instance(), id, text, sizeof text);
  return text;
}

bool KnownProvider(const char* code) {
  for (const char* p : kProviders)
    if (std::strcmp(code, p) == 0) return true;
  return false;
}

void FillProviderGroups(LogFinderRequest* r) {
  FoundLogSource& g = r->found[0];
  // The host is taken as typed, so a ":port" suffix stays in the URLs built below.
  const std::string provider = r->provider, host = g.host;
  g.kind = kFoundAccessLog;
  g.dnsLookup = g.spindrelFlag = 0;
  // Setting the count anew lets a repeated round refill the groups instead of appending to them.
  r->count = 1;
  if (provider == "626") {
    Put(g.location, "ftp://" + host + "/webadmin/home/pub/" + g.user + "/public_html/httpd_access*");
    Put(g.homePage, kShellHomePage);
  } else if (provider == "620" || provider == "456") {
    if (provider == "456") Put(g.location, "ftp://" + host + "/log/*.gz");
    Put(g.homePage, "http://" + host + "/index.html");
  } else {
    Put(g.location, "ftp://" + host + "/stats/access_log|*.gz");
    Put(g.homePage, "index.html");
    g.dnsLookup = 1;
    const struct {
      int16_t kind;
      const char* file;
    } more[] = {{kFoundReferrerLog, "referer_log"}, {kFoundAgentLog, "agent_log"}};
    for (const auto& m : more) {
      // The two extra groups land in found[1] and found[2], and the count ends at 3.
      FoundLogSource& o = r->found[r->count++];
      // Clears what an earlier use left in the group, so its home page is empty and its flags are
      // 0.
      o = FoundLogSource{};
      o.kind = m.kind;
      Put(o.host, g.host);
      Put(o.user, g.user);
      Put(o.password, g.password);
      Put(o.location, "ftp://" + host + "/stats/" + m.file);
    }
  }
}

}  // namespace finder

using namespace finder;

extern "C" __attribute__((visibility("default"))) void sourcescout_Find(HWND parent, LogFinderRequest* r,
                                                                        LogFinderCallback callback, LPARAM) {
  if (!r) return;
  if (!KnownProvider(r->provider)) {
    r->result = kFinderUnknownProvider;
    return;
  }
  // On a repeat the dialog shows found[0] again, so the user can correct the last entry.
  for (;;) {
    const INT_PTR choice = RunFinderDialog(parent, r);
    if (choice == 2 || choice == IDCANCEL) {
      r->result = kFinderCancelled;
      return;
    }
    // DialogBoxParamA also returns -1 when it cannot create the box, so that case ends as manual
    // too.
    if (choice != 1) {
      r->result = kFinderManual;
      return;
    }
    if (callback && callback(parent, Text(kTextLoggingIn).c_str())) {
      r->result = kFinderLoginStopped;
      return;
    }
    if (!LoadNetLibraries()) {
      if (r->closeStatus) r->closeStatus();
      MessageBoxA(parent, "Error from WinSockRegister", "FTP Error", MB_OK | MB_ICONEXCLAMATION);
      r->result = kFinderLoginStopped;
      return;
    }
    std::string host;
    int port = 21;
    // The port is split off into local copies only; found[0].host keeps what was typed.
    SplitServer(r->found[0].host, &host, &port);
    // Calls then return when the operation is done, which the direct comparisons with kFtpOk rely
    // on.
    Ftp<FtpVoidProc>(FtpFn::FtpSetSynchronousMode)();
    Ftp<FtpIntProc>(FtpFn::FtpSetDefaultPort)(port);
    Ftp<FtpIntProc>(FtpFn::FtpSetDefaultTimeOut)(120);
    if (Ftp<FtpLoginProc>(FtpFn::FtpLogin)(host.c_str(), r->found[0].user, r->found[0].password, nullptr, 0) != kFtpOk) {
      ErrorBox(parent, r, kTextLoginFailed, kTextLoginCaption);
      // The next round loads the libraries again, so each successful load is paired with one
      // release.
      FreeNetLibraries();
      continue;
    }
    if (callback && callback(parent, Text(kTextSearching).c_str())) {
      // The connection has to be closed first, because closing it calls into the libraries freed
      // next.
      CloseConnection();
      FreeNetLibraries();
      r->result = kFinderManual;
      return;
    }
    bool found = false;
    {
      // The search's files are this call's alone, and go with it.
      qvp::ScratchFolder scratch("qvfind-");
      // When the scratch folder is empty() the search is skipped and the round ends as not found.
      found = !scratch.empty() && Search(parent, r, callback, scratch);
    }
    CloseConnection();
    FreeNetLibraries();
    if (!found) {
      ErrorBox(parent, r, kTextNotFound, kTextNotFoundCaption);
      continue;
    }
    r->result = kFinderFound;
    return;
  }
}
