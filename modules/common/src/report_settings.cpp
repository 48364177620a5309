#include "report_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "error_sink.h"
#include "hitcore/settings.h"
#include "module_description.h"
#include "module_settings.h"
#include "qvshell/link_text.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"
#include "report_paths.h"
#include "save_as_target.h"

namespace qvmod {

namespace {

constexpr const char* kFormatExtensions[kFormatCount] = {".HTM", ".DOC", ".XLS", ".CMA", ".TXT"};

const ReportEngine& Engine() { return *ThisModule().reportEngine; }

// Says why an unattended job is refused where its errors go, as if it ran.
void RefuseUnattended(HWND window, void* job, const std::string& text) {
  void* running = Engine().currentJob();
  Engine().setCurrentJob(job);
  DisplayReportError(window, "Creating Report", text.c_str(), 0, 0, 0);
  Engine().setCurrentJob(running);
  // Nobody reads an unattended run's boxes, and the scheduler log may cut a long path.
  qvp::SayOnStderr("quorvane: %s", text.c_str());
}

// A text field of a record: zero-terminated within its size.
template <size_t N>
std::string Field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// Frees a section list read for one run.
struct OwnSections {
  ContentSections sections;
  ~OwnSections() { FreeContentSections(sections); }
};

}  // namespace

const char* FormatExtension(int format) { return kFormatExtensions[format >= 0 && format < kFormatCount ? format : 0]; }

std::vector<std::string> ReportLanguages() {
  std::vector<std::string> names;
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string folder = qvp::JoinPath(program, std::string(ThisModule().folderName) + "/Template");
  if (auto found = qvp::ResolveExisting(folder)) folder = *found;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(qvp::JoinPath(folder, "*.RPL").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = data.cFileName;
    names.push_back(name.substr(0, name.rfind('.')));
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

std::string EffectiveReportLanguage(const std::string& language) {
  if (!language.empty() && language != "(Default)") return language;
  char stored[64] = "";
  GetReportLanguageSetting(stored, sizeof stored);
  return stored;
}

void TakeMemorizedReport(const MemorizedReport& record, ReportRunSettings* settings) {
  ReportRunSettings& s = *settings;
  // A position the range list does not have selects nothing, which runs as the whole log.
  s.rangeIndex = record.ReportRange < kRangeCount ? record.ReportRange : 0;
  s.custom = RangeTexts{};
  if (record.ReportRange == kRangeCustom)
    s.custom = RangeTexts{Field(record.StartTime), Field(record.StartDate), Field(record.StopTime), Field(record.StopDate)};
  s.style = Field(record.ReportStyle);
  s.target = Field(record.SaveReportAs);
  std::string rest;
  s.kind = qvui::SplitLinkText(s.target, &rest);
  s.user = Field(record.SaveToUserName);
  s.password = Field(record.SaveToPassword);
  s.overlongTarget = Field(record.OverlongSaveAs);
  // A language that is not offered (any more) leaves the module's.
  const std::string language = Field(record.ReportLanguage);
  const std::vector<std::string> offered = ReportLanguages();
  s.language = !language.empty() && std::find(offered.begin(), offered.end(), language) != offered.end() ? language : "";
  s.title = Field(record.ReportTitle);
  const int count = std::min<int>(record.ContentCount, kMaxMemorizedSections);
  s.sections.assign(record.Sections, record.Sections + count);
}

void StoreMemorizedReport(const ReportRunSettings& s, MemorizedReport* record, bool withTarget) {
  Put(record->ReportStyle, s.style);
  if (withTarget) {
    Put(record->SaveReportAs, s.target);
    Put(record->SaveToUserName, s.user);
    Put(record->SaveToPassword, s.password);
  }
  Put(record->ReportLanguage, s.language);
  record->ReportRange = static_cast<uint16_t>(s.rangeIndex);
  Put(record->StartTime, s.custom.startTime);
  Put(record->StartDate, s.custom.startDate);
  Put(record->StopTime, s.custom.endTime);
  Put(record->StopDate, s.custom.endDate);
  Put(record->ReportTitle, s.title);
  const size_t count = std::min<size_t>(s.sections.size(), 99);
  std::copy_n(s.sections.begin(), count, record->Sections);
  record->ContentCount = static_cast<uint16_t>(count);
}

ReportRunSettings UnattendedSettings(const void* job) {
  ReportRunSettings s;
  const RunRouting routing = ThisModule().jobRouting(job);
  auto record = std::make_unique<MemorizedReport>();
  if (routing.realtime) {
    char name[MAX_PATH] = "";
    GetModuleProfileString("Defaults", "RTTemplate", "real_htm.mss", name, sizeof name);
    // A template that cannot be read leaves the record empty: the report's defaults.
    ReadMemorizedReport((GetMemorizedReportFolder(nullptr, kMemorizedSummary) + name).c_str(), record.get());
    TakeMemorizedReport(*record, &s);
    const int range = GetModuleProfileInt("Defaults", "RTRange", 0);
    s.rangeIndex = range >= 0 && range < kRangeCount ? range : 0;
    s.target = routing.profile ? Engine().profileFacts(routing.profile).reportSaveToPath : "";
    s.kind = 0;
    s.overlongTarget.clear();
    return s;
  }
  const char* name = routing.hasEvent ? routing.memorized : "";
  // A command line may name the memorized report by its file, where the module allows it.
  if (FindMemorizedReport(kMemorizedSummary, name, false, record.get(), nullptr) ||
      (routing.hasEvent && ThisModule().memorizedByFileName &&
       FindMemorizedReport(kMemorizedSummary, name, true, record.get(), nullptr)))
    TakeMemorizedReport(*record, &s);
  if (!routing.hasEvent) return s;
  // The event's own target wins over the memorized one, and so does the event's too-long one.
  if (routing.target[0]) {
    s.target = routing.target;
    std::string rest;
    s.kind = qvui::SplitLinkText(s.target, &rest);
    s.overlongTarget.clear();
  }
  if (routing.overlongTarget[0]) s.overlongTarget = routing.overlongTarget;
  if (routing.user[0]) s.user = routing.user;
  if (routing.password[0]) s.password = routing.password;
  return s;
}

std::string ReportOutputPath(const std::string& target, int format, int* kind) {
  std::string rest;
  *kind = qvui::SplitLinkText(target, &rest);
  if (*kind != 0) return rest;
  // Never cut: a path that does not fit goes on as it is and the run refuses it by name.
  if (rest.size() >= kReportPathSize) return rest;
  std::vector<char> path(kReportPathSize, '\0');
  std::memcpy(path.data(), rest.c_str(), rest.size() + 1);
  if (!ExpandRelativeReportPath(path.data(), Engine().reportsFolderName, path.size())) return rest;
  if (!QualifyReportFileName(path.data(), FormatExtension(format), Engine().reportsFolderName, path.size())) return rest;
  return path.data();
}

int RunReportWithSettings(const ReportRunSettings& settings, void* job, const ReportRunView& view) {
  void* profile = job ? ThisModule().jobRouting(job).profile : nullptr;
  if (!profile) return 0;
  OwnSections own;
  const ContentSections* sections = view.sections;
  if (!sections) {
    // Without a dialog's list: the template's sections with the memorized ones applied.
    LoadContentSections(own.sections);
    ApplyMemorizedSections(own.sections, settings.sections.data(), static_cast<int>(settings.sections.size()));
    sections = &own.sections;
  }
  SummaryRunRequest run;
  run.dialog = view.owner;
  run.rangePage = view.rangePage;
  run.profile = profile;
  // No range chosen runs the whole log.
  run.rangeIndex = settings.rangeIndex >= 0 && settings.rangeIndex < kRangeCount ? settings.rangeIndex : 0;
  run.target = ReportOutputPath(settings.target, settings.format, &run.outputKind);
  run.ftpUser = settings.user;
  run.ftpPassword = settings.password;
  run.style = settings.style;
  // "(Default)" names no language file: the engine gets the module's report language.
  run.language = EffectiveReportLanguage(settings.language);
  run.title = settings.title;
  run.custom = settings.custom;
  run.job = job;
  run.sections = sections->block;
  run.sectionCount = sections->count;
  return RunSummaryReport(run);
}

int RunUnattendedReport(HWND window, void* job) {
  const RunRouting routing = job ? ThisModule().jobRouting(job) : RunRouting{};
  if (!routing.profile) return 0;
  ReportRunSettings settings = UnattendedSettings(job);
  // A target too long for its field is refused by name: cut, it would name another file, and
  // in its place the memorized or default target would be written.
  if (!settings.overlongTarget.empty()) {
    RefuseUnattended(window, job, TooLongReportPathText(settings.overlongTarget, kTargetSize - 1));
    return 0;
  }
  if (!CheckWinsockForProfile(window, routing.profile)) return 0;
  if (routing.realtime) {
    if (Engine().keepReportRange) Engine().keepReportRange(routing.profile, settings.rangeIndex);
  } else {
    // The target as the Save As page would have taken it: nobody could correct it, so a
    // failure ends the run, reported where its errors go.
    std::string rest, path, address, target;
    qvui::SplitLinkText(settings.target, &rest);
    SplitSaveAsTarget(rest, settings.kind, &path, &address);
    TargetCheck check = JoinSaveAsTarget(path, address, settings.kind, kReportPathSize, &target);
    if (check != TargetCheck::kOk) {
      ReportTargetCheck(window, check, target, kReportPathSize);
      return 0;
    }
    settings.target = target;
  }
  ReportRunView view;
  view.owner = window;
  int result = RunReportWithSettings(settings, job, view);
  return result > 0 ? result : 0;
}

}  // namespace qvmod
