/*
 * Moves administrator options between a page's script variables and the settings files, driven by
 * a table whose rows name the variable, the place of the setting and the conversion.
 * RemoteOptionCommand recognises a form's token, checks the session and calls the load or the save
 * for that form's group. Both walk the same rows with opposite conversions, so a new kind has to
 * be considered in both switches.
 */
#include "remote_options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hitcore/settings.h"
#include "module_state.h"
#include "qvwin/qvpath.h"

namespace qvmod {

namespace {

// Only the first two letters count, in any case. A check box variable holding "1" is therefore not
// on.
bool IsOn(const std::string& v) { return v.size() >= 2 && qvp::EqualNoCase(v.substr(0, 2), "on"); }

std::string ReadOption(const RemoteOptionKey& o) {
  char value[300] = "";
  if (o.module) GetModuleProfileString(o.section, o.key, o.fallback, value, sizeof value);
  else GetBaseProfileString(o.section, o.key, o.fallback, value, sizeof value);
  return value;
}

bool Admin(const RemoteRequest* r) { return r->Session && r->Session->Admin; }

bool StartsWithNoCase(const char* text, const char* token) {
  // The length test must come before the view is built, since a view of n characters over a
  // shorter text would reach past its end.
  const size_t n = std::strlen(token);
  return std::strlen(text) >= n && qvp::EqualNoCase(std::string_view(text, n), token);
}

}  // namespace

// The rows keep the pointer noTitlesDefault, so its text must outlive the table. The array size
// has to equal the number of rows: a spare element would have a null group, which the strcmp calls
// cannot take.
std::array<RemoteOptionKey, 13> LogModuleOptionKeys(const char* noTitlesDefault) {
  using K = RemoteOptionKey;
  return {{
      {"General", "DNSCacheSize", true, "Defaults", "DNSCacheEntries", "", K::kPer1000},
      {"General", "LogRefreshRate", false, "Defaults", "ListRefreshRate", "1800", K::kPer60Refresh},
      {"General", "UserSessionTimeout", true, "Defaults", "CachedTime", "", K::kPer60Session},
      {"General", "HTMLTitlePage", true, "Defaults", "NoHTMLTitles", noTitlesDefault, K::kTitles},
      {"General", "GifImage", true, "Report", "Graph Type", "0", K::kNumber},
      {"Microsoft", "MSAuthor", true, "Main", "Author", "", K::kText},
      {"Microsoft", "MSCompany", true, "Main", "Company", "", K::kText},
      {"Microsoft", "MSGlossary", true, "Defaults", "Glossary", "1", K::kCheck},
      {"Microsoft", "MSGraph", true, "Defaults", "Descriptions", "1", K::kCheck},
      {"Microsoft", "MSExcelGraph", true, "Defaults", "ExcelGraphs", "1", K::kCheck},
      {"Cookie", "CookieEnable", true, "Cookie", "Enable", "1", K::kCheck},
      {"Cookie", "CookieValidate", true, "Cookie", "Validate", "1", K::kCheck},
      {"LogCache", "LogCache", true, "Defaults", "FTPDownload", "Detect", K::kLogCache},
  }};
}

void LoadRemoteOptions(RemoteRequest* r, std::span<const RemoteOptionKey> keys, const char* group) {
  for (const RemoteOptionKey& o : keys) {
    if (std::strcmp(group, o.group) != 0) continue;
    const std::string v = ReadOption(o);
    // Text without a leading number gives 0. The divisions drop the remainder: 7500 shows as 7
    // thousands, 90 seconds as 1 minute.
    const long n = std::strtol(v.c_str(), nullptr, 10);
    std::string shown = v;
    switch (o.kind) {
      case RemoteOptionKey::kPer1000: shown = std::to_string(n / 1000); break;
      case RemoteOptionKey::kPer60Refresh:
      case RemoteOptionKey::kPer60Session: shown = std::to_string(n / 60); break;
      // The setting says "no titles" while the form asks for titles, so the value is turned round
      // here and again in the save.
      case RemoteOptionKey::kTitles: shown = !v.empty() && v[0] == '1' ? "0" : "1"; break;
      case RemoteOptionKey::kLogCache:
        shown = qvp::EqualNoCase(v, "Once") ? "1" : qvp::EqualNoCase(v, "Detect") ? "2" : "0";
        break;
      default: break;
    }
    r->SetVariable(o.variable, shown.c_str());
  }
}

bool SaveRemoteOptions(RemoteRequest* r, std::span<const RemoteOptionKey> keys, const char* group) {
  // All values are checked and converted before the first write, so a line break in the last one
  // still leaves the settings untouched.
  std::vector<std::pair<const RemoteOptionKey*, std::string>> writes;
  for (const RemoteOptionKey& o : keys) {
    if (std::strcmp(group, o.group) != 0) continue;
    char raw[kRemoteValueSize] = "";
    r->GetVariable(o.variable, raw);
    const std::string v = raw;
    // A line break would add keys of its own to the settings file.
    if (v.find_first_of("\r\n") != std::string::npos) {
      CopyText(r->ErrorMessage, sizeof r->ErrorMessage, "Options Not Saved: a value holds a line break");
      return false;
    }
    const long n = std::strtol(v.c_str(), nullptr, 10);
    std::string stored = v;
    switch (o.kind) {
      case RemoteOptionKey::kPer1000:
        // 1 to 60 are stored as 1000 to 60000; anything else, such as 0 or 61, becomes 7000.
        stored = std::to_string(n * 1000 >= 1000 && n * 1000 <= 60000 ? n * 1000 : 7000);
        break;
      case RemoteOptionKey::kPer60Refresh:
        // 0 keeps the refresh off; other values outside a minute to an hour give a minute.
        stored = std::to_string(n == 0 ? 0 : n * 60 >= 60 && n * 60 <= 3600 ? n * 60 : 60);
        break;
      case RemoteOptionKey::kPer60Session:
        // 45 minutes are stored as 2700 seconds; 0 or more than 1440 minutes give 1800, half an
        // hour.
        stored = std::to_string(n * 60 >= 60 && n * 60 <= 86400 ? n * 60 : 1800);
        break;
      case RemoteOptionKey::kTitles: stored = IsOn(v) ? "0" : "1"; break;
      case RemoteOptionKey::kNumber: stored = std::to_string(static_cast<unsigned long>(n)); break;
      case RemoteOptionKey::kCheck: stored = IsOn(v) ? "1" : "0"; break;
      case RemoteOptionKey::kLogCache:
        stored = !v.empty() && v[0] == '1' ? "Once" : !v.empty() && v[0] == '2' ? "Detect" : "Always";
        break;
      default: break;
    }
    writes.emplace_back(&o, stored);
  }
  bool ok = true;
  for (const auto& [o, value] : writes) {
    const BOOL written = o->module ? WriteModuleProfileString(o->section, o->key, value.c_str())
                                   : WriteBaseProfileString(o->section, o->key, value.c_str());
    // One failed write does not stop the rest, and writes already made stay, so a false result can
    // mean a partly saved form.
    ok = written && ok;
  }
  if (!ok) CopyText(r->ErrorMessage, sizeof r->ErrorMessage, "Options Not Saved: the settings file cannot be written");
  return ok;
}

int RemoteOptionCommand(const char* text, RemoteRequest* r, std::span<const RemoteOptionForm> forms,
                        std::span<const RemoteOptionKey> keys) {
  if (!text) return 0;
  // The first match wins, load before save within a form, so a token that begins another one has
  // to come after it.
  for (const RemoteOptionForm& f : forms) {
    if (StartsWithNoCase(text, f.load)) {
      if (f.group && Admin(r)) LoadRemoteOptions(r, keys, f.group);
      return static_cast<int>(std::strlen(f.load));
    }
    if (StartsWithNoCase(text, f.save)) {
      // Without an administrator's session the save is not called: Results is 1, ErrorMessage
      // stays as it was and the token still counts as taken.
      if (f.group) r->Results = Admin(r) && SaveRemoteOptions(r, keys, f.group) ? 0 : 1;
      return static_cast<int>(std::strlen(f.save));
    }
  }
  return 0;
}

}  // namespace qvmod
