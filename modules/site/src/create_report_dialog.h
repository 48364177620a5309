// The Create Report dialog's run of a report: the settings of a memorized report applied to the
// template's sections and the output target, then the report run. Unattended runs (scheduled,
// command-line, real-time) are driven from here without a window.
#pragma once

#include <string>

#include "hitcore/templates.h"
#include "memorized.h"
#include "report_job.h"

namespace site {

// A link text split into its kind (0 file, 1 FTP, 2 web, 3 mail) and the text after its prefix.
int SplitLinkText(const std::string& link, std::string* rest);

// Merges memorized sections into the template's list: a section of the same kind and name
// takes the memorized settings; any other is restored from `original` and left out.
void MergeMemorizedSections(TemplateSectionInfo* list, const TemplateSectionInfo* original, WORD count,
                            const MemorizedReport& report);

// Runs the report of an unattended job from its memorized report (the real-time settings for
// mode 3); 1 when the report was written.
int RunUnattendedReport(HWND window, ReportJob* job);

// Installs the module's report seams: the Create Report run and the memorized-report finder.
void InstallReportSeams();

}  // namespace site
