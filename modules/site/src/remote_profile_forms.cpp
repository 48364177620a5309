// The administrator's remote forms: a web-log profile's fields and some module options moved
// between the page's variables and the profile record or the settings files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hitcore/realtime.h"
#include "hitcore/settings.h"
#include "profile_ops.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "remote_forms.h"
#include "site_module.h"

namespace site {

namespace {

constexpr UINT kPanelRefreshProfiles = 1458;
constexpr const char* kMainWindowClass = "QUORVANE40:MAIN";
constexpr int kAsWritten = 3;  // the form's location type of a location kept as written

std::string Var(RemoteRequest* r, const char* name) {
  char value[kRemoteValueSize];
  r->GetVariable(name, value);
  return value;
}
int32_t VarInt(RemoteRequest* r, const char* name) {
  int32_t v = 0;
  r->GetVariableInt(name, &v);
  return v;
}
bool IsOn(const std::string& v) { return v.size() >= 2 && qvp::EqualNoCase(v.substr(0, 2), "on"); }
bool HasLineBreak(const std::string& v) { return v.find_first_of("\r\n") != std::string::npos; }

// The panel rebuilds its list (through the program's main window, which knows the panel).
void RefreshPanel() {
  if (HWND main = FindWindowA(kMainWindowClass, nullptr)) PostMessageA(main, kPanelRefreshProfiles, 0, 0);
}

// A stored location as the form shows it: its scheme number (0 file, 1 http, 2 ftp) and the rest,
// or, for a location without one of these schemes (a plain path, "odbc:..."), 3 and the whole
// text, which a save stores as written. Nothing for an empty location.
bool SplitLocation(const char* text, int* type, std::string* rest) {
  static const char* kSchemes[] = {"file:///", "http://", "ftp://"};
  for (int i = 0; i < 3; ++i) {
    size_t n = std::strlen(kSchemes[i]);
    if (qvp::EqualNoCase(std::string_view(text).substr(0, n), kSchemes[i])) {
      *type = i;
      *rest = text + n;
      return true;
    }
  }
  *type = kAsWritten;
  *rest = text;
  return !rest->empty();
}

// The location a form's type and text give. A text that names its own scheme, or one of type 3,
// is taken as written; an absolute path under "file" is the file address of that path.
std::string JoinLocation(const std::string& type, const std::string& text) {
  for (const char* scheme : {"file://", "http://", "ftp://", "odbc:"}) {
    if (qvp::EqualNoCase(std::string_view(text).substr(0, std::strlen(scheme)), scheme)) return text;
  }
  if (type == std::to_string(kAsWritten)) return text;
  if (type == "1") return "http://" + text;
  if (type == "2") return "ftp://" + text;
  return (!text.empty() && text[0] == '/' ? "file://" : "file:///") + text;
}

void LoadProfile(RemoteRequest* r, const CorvexEntry& p) {
  int type = 0;
  std::string rest;
  r->SetVariable("LogDesc", p.Description);
  if (SplitLocation(p.LogFilePath, &type, &rest)) {
    r->SetVariableInt("LogURLType", static_cast<uint32_t>(type));
    r->SetVariable("LogURL", rest.c_str());
  }
  r->SetVariable("LogUser", p.LogFileUsername);
  r->SetVariable("LogPass", "");
  if (SplitLocation(p.HomePageName, &type, &rest)) {
    r->SetVariableInt("HomeURLType", static_cast<uint32_t>(type));
    r->SetVariable("HomeURL", rest.c_str());
  }
  r->SetVariable("HomeUser", p.HomePageUsername);
  r->SetVariable("HomePass", "");
  r->SetVariableInt("LogDNS", p.DNSLookup);
  if (p.SpindrelFlag) r->SetVariable("LogDB", "on");
  if (p.RealtimeAnalysis) r->SetVariable("LogRT", "on");
  if (p.RealtimeReports) {
    r->SetVariable("LogRTReport", "on");
    r->SetVariable("LogRTSaveAs", p.ReportSaveToPath);
    r->SetVariableInt("LogRTEvery", static_cast<uint32_t>(p.RealtimeReportInterval));
  }
}

// Applies the variables in the order of the form's fields; false when a value holds a line break.
bool ApplyProfile(RemoteRequest* r, CorvexEntry* p, bool adding) {
  const char* names[] = {"LogDesc", "LogURLType", "LogURL", "LogUser", "LogPass", "HomeURLType", "HomeURL",
                         "HomeUser", "HomePass", "LogRTSaveAs"};
  for (const char* n : names) {
    if (HasLineBreak(Var(r, n))) return false;
  }
  CopyText(p->Description, sizeof p->Description, Var(r, "LogDesc").c_str());
  // A form that shows no location (an older page, a location it could not show) sends none: the
  // profile keeps its log rather than becoming "file:///", which names no log at all.
  std::string log = Var(r, "LogURL");
  if (!log.empty()) CopyText(p->LogFilePath, sizeof p->LogFilePath, JoinLocation(Var(r, "LogURLType"), log).c_str());
  CopyText(p->LogFileUsername, sizeof p->LogFileUsername, Var(r, "LogUser").c_str());
  std::string pass = Var(r, "LogPass");
  if (!pass.empty()) CopyText(p->LogFilePassword, sizeof p->LogFilePassword, pass.c_str());
  else if (adding) p->LogFilePassword[0] = '\0';
  std::string home = Var(r, "HomeURL");
  if (home.empty()) {
    p->HomePageName[0] = '\0';
  } else {
    // A host name alone gets its "/"; a page kept as written stays as it is.
    std::string page = JoinLocation(Var(r, "HomeURLType"), home);
    if (page != home && home.find('/') == std::string::npos) page += "/";
    CopyText(p->HomePageName, sizeof p->HomePageName, page.c_str());
  }
  CopyText(p->HomePageUsername, sizeof p->HomePageUsername, Var(r, "HomeUser").c_str());
  pass = Var(r, "HomePass");
  if (!pass.empty()) CopyText(p->HomePagePassword, sizeof p->HomePagePassword, pass.c_str());
  else if (adding) p->HomePagePassword[0] = '\0';
  p->DNSLookup = static_cast<BYTE>(VarInt(r, "LogDNS"));
  p->SpindrelFlag = Var(r, "LogDB").empty() ? 0 : 1;
  p->RealtimeAnalysis = !Var(r, "LogRT").empty() && p->SpindrelFlag == 1 ? 1 : 0;
  if (!Var(r, "LogRTReport").empty() && p->RealtimeAnalysis == 1) {
    std::string saveAs = Var(r, "LogRTSaveAs");
    // Cut, the path would name another file: one longer than the profile holds, or filling the
    // request's value (which the request reader may have cut), is refused by name.
    if (saveAs.size() >= std::min(sizeof p->ReportSaveToPath, kRemoteValueSize) - 1) {
      CopyText(r->ErrorMessage, sizeof r->ErrorMessage, ("Report Path Too Long: " + saveAs).c_str());
      return false;
    }
    CopyText(p->ReportSaveToPath, sizeof p->ReportSaveToPath, saveAs.c_str());
    p->RealtimeReportInterval = VarInt(r, "LogRTEvery");
    p->RealtimeReportFrequency = static_cast<WORD>(VarInt(r, "LogRTEveryScale"));
    p->RealtimeReports = saveAs.empty() ? 0 : 1;
  } else {
    p->RealtimeReports = 0;
  }
  return true;
}

struct OptionKey {
  const char* group;
  const char* variable;
  bool module;  // qvm_site.ini, else quorvane.ini
  const char* section;
  const char* key;
  const char* fallback;
  enum Kind { kText, kPer1000, kPer60Refresh, kPer60Session, kTitles, kNumber, kCheck, kLogCache } kind;
};

const OptionKey kOptions[] = {
    {"General", "DNSCacheSize", true, "Defaults", "DNSCacheEntries", "", OptionKey::kPer1000},
    {"General", "LogRefreshRate", false, "Defaults", "ListRefreshRate", "1800", OptionKey::kPer60Refresh},
    {"General", "UserSessionTimeout", true, "Defaults", "CachedTime", "", OptionKey::kPer60Session},
    {"General", "HTMLTitlePage", true, "Defaults", "NoHTMLTitles", "0", OptionKey::kTitles},
    {"General", "GifImage", true, "Report", "Graph Type", "0", OptionKey::kNumber},
    {"Microsoft", "MSAuthor", true, "Main", "Author", "", OptionKey::kText},
    {"Microsoft", "MSCompany", true, "Main", "Company", "", OptionKey::kText},
    {"Microsoft", "MSGlossary", true, "Defaults", "Glossary", "1", OptionKey::kCheck},
    {"Microsoft", "MSGraph", true, "Defaults", "Descriptions", "1", OptionKey::kCheck},
    {"Microsoft", "MSExcelGraph", true, "Defaults", "ExcelGraphs", "1", OptionKey::kCheck},
    {"Cookie", "CookieEnable", true, "Cookie", "Enable", "1", OptionKey::kCheck},
    {"Cookie", "CookieValidate", true, "Cookie", "Validate", "1", OptionKey::kCheck},
    {"LogCache", "LogCache", true, "Defaults", "FTPDownload", "Detect", OptionKey::kLogCache},
};

std::string ReadOption(const OptionKey& o) {
  char value[300] = "";
  if (o.module) GetModuleProfileString(o.section, o.key, o.fallback, value, sizeof value);
  else GetBaseProfileString(o.section, o.key, o.fallback, value, sizeof value);
  return value;
}

void LoadOptions(RemoteRequest* r, std::string_view group) {
  for (const OptionKey& o : kOptions) {
    if (group != o.group) continue;
    std::string v = ReadOption(o);
    long n = std::strtol(v.c_str(), nullptr, 10);
    std::string shown = v;
    switch (o.kind) {
      case OptionKey::kPer1000: shown = std::to_string(n / 1000); break;
      case OptionKey::kPer60Refresh:
      case OptionKey::kPer60Session: shown = std::to_string(n / 60); break;
      case OptionKey::kTitles: shown = !v.empty() && v[0] == '1' ? "0" : "1"; break;
      case OptionKey::kLogCache: shown = qvp::EqualNoCase(v, "Once") ? "1" : qvp::EqualNoCase(v, "Detect") ? "2" : "0"; break;
      default: break;
    }
    r->SetVariable(o.variable, shown.c_str());
  }
}

// Every key of the group, or none when a value holds a line break or a write fails.
bool SaveOptions(RemoteRequest* r, std::string_view group) {
  std::vector<std::pair<const OptionKey*, std::string>> writes;
  for (const OptionKey& o : kOptions) {
    if (group != o.group) continue;
    std::string v = Var(r, o.variable);
    if (HasLineBreak(v)) {
      CopyText(r->ErrorMessage, sizeof r->ErrorMessage, "Options Not Saved: a value holds a line break");
      return false;
    }
    long n = std::strtol(v.c_str(), nullptr, 10);
    std::string stored = v;
    switch (o.kind) {
      case OptionKey::kPer1000: stored = std::to_string(n * 1000 >= 1000 && n * 1000 <= 60000 ? n * 1000 : 7000); break;
      case OptionKey::kPer60Refresh:
        // 0 keeps the refresh off; other values outside a minute to an hour give a minute.
        stored = std::to_string(n == 0 ? 0 : n * 60 >= 60 && n * 60 <= 3600 ? n * 60 : 60);
        break;
      case OptionKey::kPer60Session: stored = std::to_string(n * 60 >= 60 && n * 60 <= 86400 ? n * 60 : 1800); break;
      case OptionKey::kTitles: stored = IsOn(v) ? "0" : "1"; break;
      case OptionKey::kNumber: stored = std::to_string(static_cast<unsigned long>(n)); break;
      case OptionKey::kCheck: stored = IsOn(v) ? "1" : "0"; break;
      case OptionKey::kLogCache: stored = !v.empty() && v[0] == '1' ? "Once" : !v.empty() && v[0] == '2' ? "Detect" : "Always"; break;
      default: break;
    }
    writes.push_back({&o, stored});
  }
  bool ok = true;
  for (const auto& [o, value] : writes) {
    BOOL written = o->module ? WriteModuleProfileString(o->section, o->key, value.c_str())
                             : WriteBaseProfileString(o->section, o->key, value.c_str());
    ok = written && ok;
  }
  if (!ok) CopyText(r->ErrorMessage, sizeof r->ErrorMessage, "Options Not Saved: the settings file cannot be written");
  return ok;
}

bool Admin(RemoteRequest* r) { return r->Session && r->Session->Admin; }

}  // namespace

int ProfileFormCommand(const char* text, RemoteRequest* r) {
  auto is = [&](const char* command) {
    size_t n = std::strlen(command);
    return std::strlen(text) >= n && qvp::EqualNoCase(std::string_view(text, n), command);
  };
  if (is("%LoadLogProfile%")) {
    if (Admin(r)) {
      std::lock_guard g(ProfileArrayLock());
      if (CorvexEntry* p = FindRequestProfile(r->Item, false)) LoadProfile(r, *p);
    }
    return 16;
  }
  if (is("%SaveLogProfile%")) {
    r->Results = 1;
    if (!Admin(r)) return 16;
    std::lock_guard g(ProfileArrayLock());
    CorvexEntry* p = FindRequestProfile(r->Item, false);
    if (!p) return 16;
    CorvexEntry copy = *p;  // shares the filter chain: only the fields of the form change
    copy.LogAvailable = 0;
    copy.SpindrelFlag = 0;
    copy.RealtimeAnalysis = 0;
    copy.RealtimeReports = 0;
    if (!ApplyProfile(r, &copy, false)) return 16;
    if (CVX_UpdateCorvexEntry(&copy) != 0) return 16;
    *p = copy;
    RefreshPanel();
    r->Results = 0;
    return 16;
  }
  if (is("%AddLogProfile%")) {
    r->Results = 1;
    if (!Admin(r)) return 15;
    auto* p = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    if (!p) return 15;
    bool ok = false;
    {
      // New profile files are numbered "highest plus 1": the choice and the write under the
      // module lock, against other requests and the desktop adding or copying profiles.
      std::lock_guard g(ProfileArrayLock());
      ok = ApplyProfile(r, p, true) && CVX_CreateCorvexEntry(p) == 0;
    }
    FreeProfileRecord(p);
    if (!ok) return 15;
    RefreshPanel();
    r->Results = 0;
    return 15;
  }
  if (is("%DeleteLogProfile%")) {
    r->Results = 1;
    if (!Admin(r)) return 18;
    std::lock_guard g(ProfileArrayLock());
    CorvexEntry* p = FindRequestProfile(r->Item, false);
    if (!p) return 18;
    if (p->SpindrelFlag || p->RealtimeAnalysis) CVX_DeleteRealtimeDatabase(p);
    char file[80];
    std::snprintf(file, sizeof file, "%s.%s", p->Name, p->Extension);
    CVX_DeleteSet(p, file, 1, 0);
    RefreshPanel();
    r->Results = 0;
    return 18;
  }
  static const struct {
    const char* load;
    const char* save;
    const char* group;
    int length;
  } kGroups[] = {{"%LoadLogOptGeneral%", "%SaveLogOptGeneral%", "General", 19},
                 {"%LoadLogOptMicrosoft%", "%SaveLogOptMicrosoft%", "Microsoft", 21},
                 {"%LoadLogOptCookie%", "%SaveLogOptCookie%", "Cookie", 18},
                 {"%LoadLogOptLogCache%", "%SaveLogOptLogCache%", "LogCache", 20}};
  for (const auto& g : kGroups) {
    if (is(g.load)) {
      if (Admin(r)) LoadOptions(r, g.group);
      return g.length;
    }
    if (is(g.save)) {
      r->Results = Admin(r) && SaveOptions(r, g.group) ? 0 : 1;
      return g.length;
    }
  }
  return 0;
}

}  // namespace site
