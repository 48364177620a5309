// The administrator's remote forms: a web-log profile's fields and some module options moved
// between the page's variables and the profile record or the settings files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hitcore/realtime.h"
#include "hitcore/settings.h"
#include "profile_ops.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "remote_forms.h"
#include "remote_options.h"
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

// Page titles are fetched until turned off (NoHTMLTitles 0).
const auto kSiteOptions = qvmod::LogModuleOptionKeys("0");

constexpr qvmod::RemoteOptionForm kSiteForms[] = {
    {"%LoadLogOptGeneral%", "%SaveLogOptGeneral%", "General"},
    {"%LoadLogOptMicrosoft%", "%SaveLogOptMicrosoft%", "Microsoft"},
    {"%LoadLogOptCookie%", "%SaveLogOptCookie%", "Cookie"},
    {"%LoadLogOptLogCache%", "%SaveLogOptLogCache%", "LogCache"},
};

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
  return qvmod::RemoteOptionCommand(text, r, kSiteForms, kSiteOptions);
}

}  // namespace site
