/*
 * Runs a report without a window for scheduled and real-time jobs. Settings are gathered in
 * layers: a memorized report is read and applied to the loaded template sections, then a scheduled
 * event may override the target and login. The result goes as one request to the summary report,
 * and the shared sections are released after the run. Installing the seams makes this run
 * reachable through the module's seam table.
 */
#include "create_report_dialog.h"

#include "content_sections.h"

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

// The report language of a run: the memorized one, else the module's default.
std::string ReportLanguage(const MemorizedReport& report) {
  if (report.ReportLanguage[0] && !qvp::EqualNoCase(report.ReportLanguage, "(Default)")) return report.ReportLanguage;
  char language[64] = "";
  GetReportLanguageSetting(language, sizeof language);
  return language;
}

// Only jobs with an event or in real-time mode are run; another dialog id or a missing job gives
// 0.
INT_PTR RunReportDialogSeam(HWND window, int dialogId, ReportJob* job, CreateReportRequest*) {
  if (dialogId != kCreateReportDialog || !job) return 0;
  if (job->Event || job->Mode == JobMode::kRealtime) return RunUnattendedReport(window, job);
  // The interactive dialog is not available yet: say so rather than do nothing.
  MessageBoxA(window, "The Create Report dialog is not available in this version.", "Zovevevuv", MB_OK);
  return 0;
}

}  // namespace

int RunUnattendedReport(HWND window, ReportJob* job) {
  if (!job || !job->Profile) return 0;
  // Zeroed, so its texts are empty and its section count is 0 when no memorized report is found,
  // which leaves the template's sections as loaded.
  auto* report = static_cast<MemorizedReport*>(std::calloc(1, sizeof(MemorizedReport)));
  if (!report) return 0;
  // Must come before ApplyMemorizedSections, which does nothing without a loaded block.
  LoadContentSections();
  SummaryRunRequest request;
  request.dialog = window;
  request.profile = job->Profile;
  request.job = job;
  std::string target = ".\\REPORT.HTM";
  if (job->Mode == JobMode::kRealtime) {
    char name[MAX_PATH] = "";
    GetModuleProfileString("Defaults", "RTTemplate", "real_htm.mss", name, sizeof name);
    ReadMemorizedReport((GetMemorizedReportFolder(nullptr, kMemorizedSummary) + name).c_str(), report);
    ApplyMemorizedSections(*report);
    int range = GetModuleProfileInt("Defaults", "RTRange", 0);
    // The range goes into both the profile and the request, so this run changes the caller's
    // profile.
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
      ApplyMemorizedSections(*report);
      target = report->SaveReportAs;
      request.ftpUser = report->SaveToUserName;
      request.ftpPassword = report->SaveToPassword;
      // 0xFFFF stands for no stored range and becomes range 0.
      request.rangeIndex = report->ReportRange == 0xFFFF ? 0 : report->ReportRange;
    }
    // Each event field overrides the memorized value on its own: an event with only a file name
    // keeps the memorized user and password.
    if (job->Event && job->Event->SaveAsFilename[0]) target = job->Event->SaveAsFilename;
    if (job->Event && job->Event->SaveAsUsername[0]) request.ftpUser = job->Event->SaveAsUsername;
    if (job->Event && job->Event->SaveAsPassword[0]) request.ftpPassword = job->Event->SaveAsPassword;
    std::string rest;
    // The prefix of the target decides the output kind, and only the text after it is kept as the
    // target.
    request.outputKind = SplitLinkText(target, &rest);
    target = rest;
  }
  request.custom = {report->StartTime, report->StartDate, report->StopTime, report->StopDate};
  request.style = report->ReportStyle;
  request.language = ReportLanguage(*report);
  CurrentReportTitle() = report->ReportTitle;
  // Only file targets are completed with a folder and the .HTM extension; the other kinds are
  // addresses and stay as they are.
  if (request.outputKind == kOutputFile) {
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s", target.c_str());
    ExpandRelativeReportPath(path, "Web Analysis");
    QualifyReportFileName(path, ".HTM", "Web Analysis");
    target = path;
  }
  request.target = target;
  // The request carries the handle of the shared block, not a copy, so FreeContentSections may run
  // only after the report has returned.
  request.sections = Content().block;
  request.sectionCount = Content().count;
  std::free(report);
  // A failed Winsock check gives 0 without starting the report, and the sections are still freed
  // below.
  int result = CheckWinsockForProfile(window, request.profile) ? RunSummaryReport(request) : 0;
  FreeContentSections();
  return result;
}

void InstallReportSeams() {
  Seams().runReportDialog = &RunReportDialogSeam;
  InstallMemorizedReportSeam();
}

}  // namespace site
