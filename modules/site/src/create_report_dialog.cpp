#include "create_report_dialog.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "hitcore/settings.h"
#include "qvwin/qvpath.h"
#include "report_error.h"
#include "report_paths.h"
#include "report_run.h"
#include "site_module.h"
#include "site_settings.h"

namespace site {

namespace {

// The template's section list with a pristine copy, freed with the object.
class SectionList {
 public:
  SectionList() {
    char program[MAX_PATH] = "";
    CVX_GetExePath(program);
    std::string path = qvp::JoinPath(program, "qvm_site/Template/Template.var");
    if (auto found = qvp::ResolveExisting(path)) path = *found;
    std::vector<char> header(65536);
    if (!CVX_ReadTemplateSectionList(path.c_str(), &count_, &block_, header.data()) || !block_) {
      block_ = nullptr;
      count_ = 0;
      return;
    }
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(block_));
    for (WORD i = 0; i < count_; ++i) list[i].Selected = 1;
    original_.assign(list, list + count_);
    GlobalUnlock(block_);
  }
  ~SectionList() {
    if (block_) GlobalFree(block_);
  }
  SectionList(const SectionList&) = delete;
  SectionList& operator=(const SectionList&) = delete;

  void Apply(const MemorizedReport& report) {
    // A memorized report that names no section keeps the template's sections: a report
    // without any section would be an empty page.
    if (!block_ || report.ContentCount == 0) return;
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(block_));
    MergeMemorizedSections(list, original_.data(), count_, report);
    GlobalUnlock(block_);
  }
  HGLOBAL block() const { return block_; }
  WORD count() const { return count_; }

 private:
  HGLOBAL block_ = nullptr;
  WORD count_ = 0;
  std::vector<TemplateSectionInfo> original_;
};

// The report language of a run: the memorized one, else the module's default.
std::string ReportLanguage(const MemorizedReport& report) {
  if (report.ReportLanguage[0] && !qvp::EqualNoCase(report.ReportLanguage, "(Default)")) return report.ReportLanguage;
  char language[64] = "";
  GetReportLanguageSetting(language, sizeof language);
  return language;
}

INT_PTR RunReportDialogSeam(HWND window, int dialogId, ReportJob* job, CreateReportRequest*) {
  if (dialogId != kCreateReportDialog || !job) return 0;
  if (job->Event || job->Mode == JobMode::kRealtime) return RunUnattendedReport(window, job);
  // The interactive dialog is not available yet: say so rather than do nothing.
  MessageBoxA(window, "The Create Report dialog is not available in this version.", "Zovevevuv", MB_OK);
  return 0;
}

}  // namespace

int SplitLinkText(const std::string& link, std::string* rest) {
  struct Prefix {
    const char* text;
    int kind;
  };
  static const Prefix kPrefixes[] = {{"file:///", 0}, {"ftp://", 1}, {"http://", 2}, {"mailto:", 3}};
  for (const Prefix& p : kPrefixes) {
    size_t n = std::strlen(p.text);
    if (link.size() >= n && qvp::EqualNoCase(link.substr(0, n), p.text)) {
      *rest = link.substr(n);
      // A local file link keeps its root.
      if (p.kind == 0 && !rest->empty() && (*rest)[0] != '/' && (*rest)[0] != '.' && (*rest)[1] != ':')
        *rest = "/" + *rest;
      return p.kind;
    }
  }
  *rest = link;
  return 0;
}

void MergeMemorizedSections(TemplateSectionInfo* list, const TemplateSectionInfo* original, WORD count,
                            const MemorizedReport& report) {
  for (WORD i = 0; i < count; ++i) {
    TemplateSectionInfo& section = list[i];
    // Sections the user cannot edit always stay in the report.
    if (section.Kind != 1 && section.Kind != 2) continue;
    const TemplateSectionInfo* match = nullptr;
    for (int m = 0; m < report.ContentCount && !match; ++m) {
      const TemplateSectionInfo& stored = report.Sections[m];
      if (stored.Kind == section.Kind && qvp::EqualNoCase(stored.MarkerName, section.MarkerName)) match = &stored;
    }
    if (match) {
      section.Kind = match->Kind;
      section.ChartType = match->ChartType;
      section.Count = match->Count;
      section.ThreeD = match->ThreeD;
      section.Selected = match->Selected;
      if (match->Columns != 0xFFFF) section.Columns = match->Columns;
    } else {
      section = original[i];
      section.Selected = 0;
    }
  }
}

int RunUnattendedReport(HWND window, ReportJob* job) {
  if (!job || !job->Profile) return 0;
  auto* report = static_cast<MemorizedReport*>(std::calloc(1, sizeof(MemorizedReport)));
  if (!report) return 0;
  SectionList sections;
  SummaryRunRequest request;
  request.dialog = window;
  request.profile = job->Profile;
  request.job = job;
  std::string target = ".\\REPORT.HTM";
  if (job->Mode == JobMode::kRealtime) {
    char name[MAX_PATH] = "";
    GetModuleProfileString("Defaults", "RTTemplate", "real_htm.mss", name, sizeof name);
    ReadMemorizedReport((GetMemorizedReportFolder(nullptr, kMemorizedSummary) + name).c_str(), report);
    sections.Apply(*report);
    int range = GetModuleProfileInt("Defaults", "RTRange", 0);
    job->Profile->ReportOrder = static_cast<WORD>(range);
    request.rangeIndex = range;
    target = job->Profile->ReportSaveToPath;
    request.outputKind = kOutputFile;
  } else {
    bool found = FindMemorizedReport(kMemorizedSummary, job->Event ? job->Event->Memorized : "", false, report, nullptr);
    if (!found && job->Event) {
      // The command line may have named the report by its file.
      std::string path;
      found = FindMemorizedReport(kMemorizedSummary, job->Event->Memorized, true, report, &path);
    }
    if (found) {
      sections.Apply(*report);
      target = report->SaveReportAs;
      request.ftpUser = report->SaveToUserName;
      request.ftpPassword = report->SaveToPassword;
      request.rangeIndex = report->ReportRange == 0xFFFF ? 0 : report->ReportRange;
    }
    if (job->Event && job->Event->SaveAsFilename[0]) target = job->Event->SaveAsFilename;
    if (job->Event && job->Event->SaveAsUsername[0]) request.ftpUser = job->Event->SaveAsUsername;
    if (job->Event && job->Event->SaveAsPassword[0]) request.ftpPassword = job->Event->SaveAsPassword;
    std::string rest;
    request.outputKind = SplitLinkText(target, &rest);
    target = rest;
  }
  request.custom = {report->StartTime, report->StartDate, report->StopTime, report->StopDate};
  request.style = report->ReportStyle;
  request.language = ReportLanguage(*report);
  CurrentReportTitle() = report->ReportTitle;
  if (request.outputKind == kOutputFile) {
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s", target.c_str());
    ExpandRelativeReportPath(path, "Web Analysis");
    QualifyReportFileName(path, ".HTM", "Web Analysis");
    target = path;
  }
  request.target = target;
  request.sections = sections.block();
  request.sectionCount = sections.count();
  std::free(report);
  if (!CheckWinsockForProfile(window, request.profile)) return 0;
  return RunSummaryReport(request);
}

void InstallReportSeams() {
  Seams().runReportDialog = &RunReportDialogSeam;
  InstallMemorizedReportSeam();
}

}  // namespace site
