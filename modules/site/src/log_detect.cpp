// Detect Log Files: one profile per access log the web servers' configuration names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "hitcore/filter.h"
#include "hitcore/settings.h"
#include "log_retrieval.h"
#include "log_search.h"
#include "profile_ops.h"
#include "server_config.h"
#include "qvshell/link_text.h"
#include "qvwin/qvpath.h"
#include "site_module.h"

namespace site {

namespace {

// LangText ids. The kTextFound text is a printf format that takes the number of profiles created.
constexpr UINT kTextNoneCaption = 9401, kTextNone = 9400, kTextFound = 9420, kTextFoundCaption = 9421;
constexpr UINT kTextApache = 8602, kTextNginx = 8603;

// True when an entry of some profile's log path names `path`, by name or by pattern.
bool Profiled(const std::string& path) {
  // A path without a slash gives npos, and npos + 1 wraps to 0, so the folder is empty and the
  // whole path is the name. For /var/log/access.log the folder is /var/log/, slash included, and
  // the name is access.log.
  const size_t cut = path.find_last_of('/');
  const std::string_view folder = std::string_view(path).substr(0, cut + 1);
  const std::string_view name = std::string_view(path).substr(cut + 1);
  for (const CorvexEntry* p : ProfileArray()) {
    std::string rest;
    if (qvui::SplitLinkText(p->LogFilePath, &rest) != kLinkFile) continue;
    for (const std::string& entry : LogPathEntries(rest)) {
      const size_t at = entry.find_last_of('/');
      // Only the last part of an entry is matched as a pattern; its folder must equal the log's
      // folder as text. /var/log/acc*.log covers /var/log/access.log but not
      // /var/log/old/access.log.
      if (entry == path || (at != std::string::npos && std::string_view(entry).substr(0, at + 1) == folder &&
                            qvp::WildcardMatch(std::string_view(entry).substr(at + 1), name)))
        return true;
    }
  }
  return false;
}

// A new profile for a found log: its own file and the include-everything filter.
bool CreateDetectedProfile(const std::string& description, const std::string& path) {
  CorvexEntry record{};
  // The record is a local, but its filters are released separately, so both ways out of this
  // function call FreeFilters.
  if (CVX_CreateCorvexEntry(&record) != 0) {
    FreeFilters(record.Filters);
    return false;
  }
  CopyText(record.Description, sizeof record.Description, description.c_str());
  CopyText(record.LogFilePath, sizeof record.LogFilePath, path.c_str());
  record.DNSLookup = 0;
  const bool written = CVX_UpdateCorvexEntry(&record) == 0;
  FreeFilters(record.Filters);
  return written;
}

}  // namespace

std::string DetectRoot() {
  char root[MAX_PATH] = "";
  GetModuleProfileString("Defaults", "DetectRoot", "", root, sizeof root);
  std::string r = root;
  if (r.empty())
    if (const char* env = std::getenv("QV_DETECT_ROOT")) r = env;
  if (r.empty()) r = "/";
  // The fallback to "/" has made r non-empty by now, which back() requires.
  if (r.back() != '/') r += '/';
  return r;
}

int LogAutoDetectLogFiles(HWND owner) {
  const std::string root = DetectRoot();
  int created = 0, result = 2;
  // Paths met in this run, shared by both detectors, so a log named twice is handled once even
  // when its profile could not be written.
  std::set<std::string> done;
  // Each row pairs a finder with the text that becomes the profile's description; that text is a
  // printf format taking one string, the server's name or, without one, the log's path.
  const struct {
    std::vector<DetectedLog> (*find)(const std::string&, bool*);
    UINT text;
  } detectors[] = {{&FindApacheLogs, kTextApache}, {&FindNginxLogs, kTextNginx}};
  for (const auto& d : detectors) {
    bool found = false;
    // A path that would not fit LogFilePath with its terminator is passed over, because a cut path
    // would name a different file.
    for (const DetectedLog& log : d.find(root, &found)) {
      // A log another profile (or an earlier server block) already covers gets no second one.
      if (log.path.size() >= sizeof(CorvexEntry::LogFilePath) || !done.insert(log.path).second || Profiled(log.path)) continue;
      char description[sizeof(CorvexEntry::Description)];
      std::snprintf(description, sizeof description, LangText(d.text).c_str(),
                    (log.server.empty() ? log.path : log.server).c_str());
      if (CreateDetectedProfile(description, log.path)) ++created;
    }
    // This reports a server, not a new profile: when its logs are profiled already the result is
    // still 1 and the message counts 0.
    if (found) result = 1;
  }
  if (result == 2) {
    MessageBoxA(owner, LangText(kTextNone).c_str(), LangText(kTextNoneCaption).c_str(), MB_OK);
  } else {
    char text[400];
    std::snprintf(text, sizeof text, LangText(kTextFound).c_str(), created);
    MessageBoxA(owner, text, LangText(kTextFoundCaption).c_str(), MB_OK);
  }
  return result;
}

}  // namespace site
