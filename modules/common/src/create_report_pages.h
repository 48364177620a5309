// The Create Report dialog's state and its Range, Format, Save As / Mail To and Style pages. The
// state is module-wide: the dialog is modal and never open twice. The run it starts gets its
// settings as a value.
#pragma once

#include <string>

#include "create_report_dialog.h"
#include "report_settings.h"
#include "qvwin.h"
#include "module_description.h"
#include "module_resource_ids.h"
#include "module_state.h"
#include "module_texts.h"

namespace qvmod {

// The private messages of the dialog.
constexpr UINT kMsgSetOutputKind = 4024;  // to the Save As page: wParam = output kind
constexpr UINT kMsgShowPage = 2024;       // to the main dialog: wParam = show command

enum CreateReportPage { kPageRange, kPageFormat, kPageSaveAs, kPageStyle, kPageContent, kPageCount };

struct CreateReportState {
  CreateReportRequest* request = nullptr;
  void* job = nullptr;      // the module's report job
  void* profile = nullptr;  // its profile copy
  HWND dialog = nullptr;
  HWND pages[kPageCount] = {};
  HWND tabOrder[12] = {};
  HFONT bold = nullptr;
  HHOOK hook = nullptr;
  int shownPage = -1;
  int tabOrderPage = -1;  // the page whose fields the Tab-key order holds
  // The settings the dialog shows and edits; Start and Memorize read the pages back into them.
  ReportRunSettings settings;
  bool runBegun = false;
};
CreateReportState& ReportDialog();
// The module's numbers of the dialog's controls and help.
const CreateReportForm& ReportForm();
// Sets the working settings to their start values.
void ResetWorkingSettings();

// Destination list position of an output kind (mail is 2; the web kind has none, -1) and back.
int DestinationOfKind(int kind);
int KindOfDestination(int position);

// Selects the entry whose text equals `text` exactly; false (selection kept) when none does.
bool SelectExactComboText(HWND combo, const std::string& text);
// A control's text, at most `room` characters.
std::string ControlText(HWND dialog, int id, int room);

// Rewrites the Save As page's path (or the working target without that page) for the Format
// page's selected format, as a selection change of its list does.
void ApplyFormatToTarget();

// Page procedures; created by the main dialog inside its tab control with the ReportJob.
INT_PTR CALLBACK ReportRangeDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReportFormatDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SaveReportAsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReportStyleLanguageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qvmod
