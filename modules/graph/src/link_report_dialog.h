// The Create Link Analysis Report dialog with its Content, Style and Save As / Mail To pages,
// the memorized-report description dialog, and the save-to controls this dialog shares with
// the schedule dialog.
#pragma once

#include <string>

#include "common/plugin.h"
#include "link_settings.h"
#include "qvwin/dialog.h"

constexpr int kCreateReportDialog = 125;
constexpr int kContentPage = 12000;
constexpr int kStylePage = 10000;
constexpr int kSaveToPage = 11000;
constexpr int kDescriptionDialog = 14000;

// Dialog 125.
namespace ReportId {
constexpr int kPicture = 13000, kMemorized = 13001, kTab = 13003, kMemorize = 13004, kDelete = 13005;
constexpr int kStart = 13006, kHelp = 13007, kNameGroup = 13008;
// Content page.
constexpr int kTables = 1109, kSize = 1052, kSizeSpin = 1053, kSizeRange = 1110, kTablesGroup = 1065;
// Style page.
constexpr int kTitle = 1106, kLanguage = 10001, kStyle = 10002;
constexpr int kStyleLabel = 13009, kLanguageLabel = 13010, kTitleLabel = 13011;
// Save As / Mail To page.
constexpr int kKind = 11004, kTarget = 11005, kBrowse = 11006, kExample = 11001;
constexpr int kMailLabel = 9050, kMailExample = 9060, kMail = 9065;
// Description dialog.
constexpr int kDescPicture = 14001, kDescGroup = 14002, kDescLabel = 14003, kDescription = 14004;
}  // namespace ReportId

// Private messages of the dialog and its pages.
constexpr UINT LAM_SHOWTABPAGE = 7025;
constexpr UINT LAM_LOADSAVETO = 7026;
constexpr UINT LAM_LOADTABLES = 7027;
constexpr UINT LAM_LOADSTYLE = 7028;
constexpr UINT LAM_SHOWTABLESIZE = 7029;

// What dialog 125 is opened with.
struct CreateLinkReportParams {
  ProfileSummary* profile;      // null for a scheduled event without a profile yet
  MemorizedLinkReport* report;  // filled by the dialog
  int fromSchedule;             // 1: "OK" in place of "&Start...", and Memorize ends the dialog
  int noSaveTo;                 // 1: no Save As / Mail To page
};

// Ends with 1 (start or OK) or 0 (cancel).
INT_PTR CALLBACK CreateLinkReportDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReportContentPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReportStylePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReportSaveToPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog 14000 over an 80-byte text; 1 on "&Save" with a description, 0 on "&Cancel".
INT_PTR CALLBACK MemorizedReportDescriptionDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The longest description a memorized report keeps: the .LAR reader, the lists and the
// look-ups all cut at this length, so a memorized report is always found again by its name.
constexpr int kMemorizedDescriptionLength = 39;

// Frees `previous`, lists the memorized reports into the combo box (or "No memorized reports
// found"), selects the entry of `path` (without case), else the one named by LastReport of
// ZIROVEDA.INI, else entry 0, then posts the selection change to the dialog. The new list.
ProfileFileListEntry* FillMemorizedReportCombo(HWND dialog, int comboId, ProfileFileListEntry* previous,
                                               const char* path, int* count);
// The owner drawing of a memorized-report combo box (every entry with icon 0): true when
// `message` was one of its messages and is answered.
bool MemorizedComboMessage(HWND dialog, int comboId, UINT message, LPARAM lParam);
// On a selection change of the combo box: reads the selected report into `report`; 1 when its
// file was found, else 0 with the defaults.
int LoadMemorizedReportFromCombo(HWND dialog, int comboId, int notification, const ProfileFileListEntry* list,
                                 int count, MemorizedLinkReport* report);

// Hides the shown page, selects and focuses tab `index` and shows its page; a `page` given
// answers 2 (refused).
void SelectReportTab(HWND page, HWND tab, int index);

// Program folder + "Reports/Link Analysis/", made when missing.
std::string LinkReportsFolder();
// The save dialog for a report file; 1 with `target` (260 bytes) replaced when one was chosen.
int BrowseReportFile(HWND dialog, char* target);

// The save-to controls of a dialog: kind combo, target edit, mail edit, example text, button,
// mail label and mail example.
struct SaveToControls {
  int kind, target, mail, example, button, mailLabel, mailExample;
};
void FillSaveToKindCombo(HWND dialog, int comboId);
// Shows `target` (empty: a file in the link reports folder) with its kind (0 file, 1 FTP, 3 mail).
void SetupSaveToControls(HWND dialog, const char* target, int* kind, const SaveToControls& ids);
// The kind combo's new choice: its controls and default text.
void SaveToKindChanged(HWND dialog, int* kind, const SaveToControls& ids);
void SetSaveToText(HWND dialog, int targetId, int mailId, const std::string& text, int kind);
// Checks the target and mail edits for `kind` and puts the whole target with its prefix into
// `target` (260 bytes); 0 after a message (tab `tabIndex` of `tab` selected when given).
int ValidateSaveToTarget(HWND dialog, HWND tab, int tabIndex, char* target, int kind, int targetId, int mailId);

// Button "B&rowse" / "&Login" of a save-to group: kind 0 browses for a report file into
// `target` (260 bytes) and the target edit; kind 1 runs the FTP login (with its browser) over
// the edit's path, taking back the user and password either way.
// `user` and `password` have room for 41 bytes each.
void BrowseSaveTo(HWND dialog, int kind, int targetId, char* target, char* user, char* password);

namespace graph {
// Function id 1: the dialog, then the crawl and report of the profile with the chosen settings.
// 1 done, 3 cancelled or failed.
int PSL_GenerateReport(HWND parent, ProfileSummary* summary, int mode);
}  // namespace graph
