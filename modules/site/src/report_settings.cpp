#include "report_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "create_report_pages.h"
#include "hitcore/settings.h"
#include "qvshell/link_text.h"
#include "qvwin/qvpath.h"
#include "report_paths.h"
#include "report_run.h"
#include "site_module.h"
#include "site_settings.h"

namespace site {

namespace {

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

std::vector<std::string> ReportLanguages() {
  std::vector<std::string> names;
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string folder = qvp::JoinPath(program, "qvm_site/Template");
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

ReportRunSettings UnattendedSettings(const ReportJob& job) {
  ReportRunSettings s;
  auto record = std::make_unique<MemorizedReport>();
  if (job.Mode == JobMode::kRealtime) {
    char name[MAX_PATH] = "";
    GetModuleProfileString("Defaults", "RTTemplate", "real_htm.mss", name, sizeof name);
    // A template that cannot be read leaves the record empty: the report's defaults.
    ReadMemorizedReport((GetMemorizedReportFolder(nullptr, kMemorizedSummary) + name).c_str(), record.get());
    TakeMemorizedReport(*record, &s);
    const int range = GetModuleProfileInt("Defaults", "RTRange", 0);
    s.rangeIndex = range >= 0 && range < kRangeCount ? range : 0;
    s.target = job.Profile ? Field(job.Profile->ReportSaveToPath) : std::string();
    s.kind = 0;
    s.overlongTarget.clear();
    return s;
  }
  const EventFileRecord* event = job.Event;
  const char* name = event ? event->Memorized : "";
  // A command line may name the memorized report by its file.
  if (FindMemorizedReport(kMemorizedSummary, name, false, record.get(), nullptr) ||
      (event && FindMemorizedReport(kMemorizedSummary, name, true, record.get(), nullptr)))
    TakeMemorizedReport(*record, &s);
  if (!event) return s;
  // The event's own target wins over the memorized one, and so does the event's too-long one.
  if (event->SaveAsFilename[0]) {
    s.target = Field(event->SaveAsFilename);
    std::string rest;
    s.kind = qvui::SplitLinkText(s.target, &rest);
    s.overlongTarget.clear();
  }
  if (event->OverlongSaveAs[0]) s.overlongTarget = Field(event->OverlongSaveAs);
  if (event->SaveAsUsername[0]) s.user = Field(event->SaveAsUsername);
  if (event->SaveAsPassword[0]) s.password = Field(event->SaveAsPassword);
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
  if (!ExpandRelativeReportPath(path.data(), "Web Analysis", path.size())) return rest;
  if (!QualifyReportFileName(path.data(), FormatExtension(format), "Web Analysis", path.size())) return rest;
  return path.data();
}

int RunReportWithSettings(const ReportRunSettings& settings, ReportJob* job, const ReportRunView& view) {
  if (!job || !job->Profile) return 0;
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
  run.profile = job->Profile;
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

}  // namespace site
