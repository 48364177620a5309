// The Create Report dialog: memorized settings, range, format, output target, style and
// content of one summary report, then the report run. Interactive runs show it; scheduled,
// command-line, remote and real-time runs run from their settings without it; the event dialog
// opens it memorize-only.
#pragma once

#include <cstdint>
#include <string>

#include "memorized.h"
#include "qvshell/link_text.h"
#include "report_settings.h"
#include "module_state.h"
#include "module_texts.h"

// Flags of a request: bit 0 saves a memorized report instead of running one.
constexpr uint16_t kCreateReportMemorizeOnly = 1;

// The dialog's parameter, built by the caller.
struct CreateReportRequest {
  void* Job;       // the module's report job: event (unattended) or none, profile copy, mode
  uint16_t Flags;   // kCreateReportMemorizeOnly
  char Name[81];    // out: the memorized report saved (memorize-only) or chosen
};

namespace qvmod {

// Dialog procedure of template 9930. Ends with the run's result after Start, 0 after Cancel,
// 1 after a memorize-only save.
INT_PTR CALLBACK CreateReportDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Opens the dialog modally on `owner` from the language library; its end result (-1 when the
// template is missing). An unattended job's run (not memorize-only) opens no window.
INT_PTR OpenCreateReportDialog(HWND owner, CreateReportRequest* request);

// Runs the dialog memorize-only on the module's report job: true with the name of the memorized
// report it saved (at most `size` - 1 characters).
bool MemorizeNewReport(HWND owner, void* job, char* name, size_t size);

// A link text split into its kind (0 file, 1 FTP, 2 web, 3 mail) and the text after its prefix.
inline int SplitLinkText(const std::string& link, std::string* rest) { return qvui::SplitLinkText(link, rest); }


// Puts a memorized report into a dialog page that holds the range list (and, in the View Log
// File dialog, 19010 and 19020): ranges, output target, style, language, title and sections.
void ApplyMemorizedReport(HWND page, const MemorizedReport& record, const void* job);
// Fills `record` (zeroed by the caller) from the dialog: description, style, the target when
// `withTarget` (0 when it could not be built), range, custom times, title and sections.
int CollectMemorizedReport(HWND page, MemorizedReport* record, const void* profile, const char* description,
                           bool withTarget);
// Selects the Format page's position of the file's type when it is 0 to 4.
void SelectReportFormat(HWND formatPage, const char* fileName);
// 1 when the text after the dot is one of [Defaults] DocumentTypes (case-blind; missing or empty:
// the engine's default page types), else 0.
int IsDocumentTypeExtension(const char* extension);
// The file name with its extension replaced for format position `format` (0-4): a name without
// one gets the format's; HTML keeps a document-type extension.
std::string ApplyFormatExtension(const std::string& path, int format);

}  // namespace qvmod
