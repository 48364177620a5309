// The Create Report dialog's run of a report: the settings of a memorized report applied to the
// template's sections and the output target, then the report run. Unattended runs (scheduled,
// command-line, real-time) are driven from here without a window.
#pragma once

#include <string>

#include "memorized.h"
#include "qvshell/link_text.h"
#include "report_job.h"

namespace site {

// A link text split into its kind (0 file, 1 FTP, 2 web, 3 mail) and the text after its prefix.
inline int SplitLinkText(const std::string& link, std::string* rest) { return qvui::SplitLinkText(link, rest); }

// Runs the report of an unattended job from its memorized report (the real-time settings for
// mode 3); 1 when the report was written.
int RunUnattendedReport(HWND window, ReportJob* job);

// Installs the module's report seams: the Create Report run and the memorized-report finder.
void InstallReportSeams();

}  // namespace site
