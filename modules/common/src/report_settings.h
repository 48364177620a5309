// The settings of one summary report run as a plain value: built from a memorized report and a
// scheduled event (or the real-time defaults), shown and edited by the Create Report dialog and
// handed whole to the run. An unattended run needs no window to get them.
#pragma once

#include <string>
#include <vector>

#include "content_sections.h"
#include "memorized.h"
#include "qvwin.h"
#include "report_ranges.h"
#include "summary_run.h"

namespace qvmod {

// Format positions 0-4 of a report: HTML, word processor, spreadsheet, comma-delimited, text.
constexpr int kFormatCount = 5;
// Extension of format position 0-4 (".HTM" ... ".TXT"); ".HTM" outside.
const char* FormatExtension(int format);

struct ReportRunSettings {
  int rangeIndex = 0;       // position in the range list
  RangeTexts custom;        // the custom range's texts
  std::string style = "(Default)";
  std::string language;     // "" or "(Default)": the module's report language
  std::string title;
  std::string target = ".\\REPORT.HTM";  // a link text, or a plain path of kind `kind`
  int kind = 0;             // 0 file, 1 FTP, 2 web (stored only), 3 mail
  std::string user, password;
  int format = 0;           // Format page position 0-4
  // A stored target longer than its field, whole: a run refuses it by name, never cuts it.
  std::string overlongTarget;
  // The memorized sections; none: every section of the template.
  std::vector<TemplateSectionInfo> sections;
};

// Takes what a memorized report stores: range and custom texts, style, target and its login,
// language, title and sections.
void TakeMemorizedReport(const MemorizedReport& record, ReportRunSettings* settings);
// Writes the settings into a record (zeroed by the caller): range and custom texts, style,
// language, title, sections, and the target and its login when `withTarget`.
void StoreMemorizedReport(const ReportRunSettings& settings, MemorizedReport* record, bool withTarget);

// The module's report language when `language` names none ("" or "(Default)").
std::string EffectiveReportLanguage(const std::string& language);
// The report languages offered: the "*.RPL" files of the module's template folder without
// extension.
std::vector<std::string> ReportLanguages();

// The settings of an unattended job: a real-time report's from [Defaults] RTTemplate and
// RTRange with the profile's own target; a scheduled, command-line or remote report's from its
// memorized report (by name, or by file name) with the event's target and login over it.
ReportRunSettings UnattendedSettings(const void* job);

// The output path of a run from a target link text and a format position: the text after the
// prefix (*kind its link type); a file target placed in the module's report folder when
// relative or bare, with the format's extension when it has none.
std::string ReportOutputPath(const std::string& target, int format, int* kind);

// Where the run is shown: the owner of its boxes and progress window, and the range page whose
// fields follow the log's span (both null for an unattended run). `sections` is the section list
// as the dialog holds it; null reads the template's and applies the settings' sections.
struct ReportRunView {
  HWND owner = nullptr;
  HWND rangePage = nullptr;
  const ContentSections* sections = nullptr;
};

// Runs the summary report of `job` with `settings`: the target checked and completed, then the
// run. 1 written and delivered, 0 refused, failed or cancelled (reported by the run's kind).
int RunReportWithSettings(const ReportRunSettings& settings, void* job, const ReportRunView& view);

// Runs the report of an unattended job (the module's report job) from its settings (the
// memorized report and the event, or the real-time defaults), creating no window; 1 when the
// report was written.
int RunUnattendedReport(HWND window, void* job);

}  // namespace qvmod
