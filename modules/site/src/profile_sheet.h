// The profile sheet: a wizard while a profile is added, a tabbed sheet while one is edited or
// copied. It edits the caller's working copy of the profile record; only filter changes reach
// the profile file before the sheet is confirmed (they are written at once).
#pragma once

#include <string>
#include <vector>

#include "hitcore/profile.h"
#include "qvwin.h"
#include "site_module.h"

namespace site {

// Page indexes (also their order) and templates.
enum ProfilePage : int {
  kPageTitle = 0, kPageDns, kPageHome, kPageFilters, kPageDatabase, kPageRemote, kPageSpindrel, kPageTabulon, kPageCount
};
constexpr int kTitleTemplate = 9700, kDnsTemplate = 9750, kHomeTemplate = 9800, kFiltersTemplate = 9850,
              kDatabaseTemplate = 9900, kDatabaseOdbcTemplate = 31003, kRemoteTemplate = 31002,
              kSpindrelTemplate = 31005, kTabulonTemplate = 31006;
namespace SheetId {
constexpr int kPicture = 1123;
// Title, URL
constexpr int kDescription = 9706, kLinkType = 9707, kLocation = 9708, kBrowse = 9709, kExample = 9702,
              kFormat = 9711, kIncremental = 9710;
// DNS Lookup
constexpr int kDnsList = 9754;
// Home Page
constexpr int kHomeType = 9805, kHomeFolder = 9808, kHomePage = 9806, kHomeBrowse = 9807, kHomeExample = 9804,
              kHomePageExample = 9810;
// Filters
constexpr int kFilterList = 9859, kFilterAdd = 9853, kFilterEdit = 9854, kFilterDelete = 9855;
// Database and Real-Time
constexpr int kCollect = 9908, kLocalDb = 1091, kOdbcDb = 1092, kOdbcBrowse = 9915, kAnalyze = 9909,
              kBackground = 9910, kCount = 9901, kSpin = 9902, kUnit = 9903, kSaveAs = 9904, kSaveAsBrowse = 9907,
              kNote = 9914;
// Remote Reports, Advanced Spindrel, Tabulon
constexpr int kOwnerList = 8102;
constexpr int kDefaultFolder = 1104, kFolder = 1105, kFolderBrowse = 1106;
constexpr int kTabulonIp = 1119, kTabulonUser = 1120, kConfigureIp = 1121, kConfigureUser = 1122;
}  // namespace SheetId
// Private messages the pages post to themselves.
constexpr UINT kMsgDatabaseOn = 4024, kMsgAnalysisOn = 4025, kMsgReportsOn = 4026, kMsgCheckInterval = 4027,
               kMsgSetCaption = 4028, kMsgLinkType = 4029;

struct ProfileSheetState {
  bool adding = false;
  CorvexEntry* profile = nullptr;   // the caller's working copy
  CorvexEntry** known = nullptr;    // the module's profiles
  int count = 0;
  CorvexEntry* original = nullptr;  // the edited profile's own record; null when copying
  CorvexEntry stored{};             // the file's fields as the sheet opened (no chains)
  int result = 1;
  bool databaseDeleted = false;
  bool odbcChoice = false;
  bool present[kPageCount] = {};
  int logType = 0, homeType = 0;
  std::string logText, homeText;
  HFONT bold = nullptr;
  char captions[kPageCount][128] = {};
};
ProfileSheetState& SheetState();

// Runs the sheet: nonzero when confirmed, 0 when cancelled. While adding it starts on the first
// page; otherwise at `startPage`, or with -1 on the page last shown in an editing run.
int RunProfileSheet(HWND owner, bool adding, CorvexEntry* profile, int startPage, CorvexEntry** known, int count,
                    CorvexEntry* original);
// After a confirmed edit: when the database option was turned off, asks whether to delete
// the database files of `before`. Always 1.
int ConfirmDeleteSpindrelDatabase(HWND owner, CorvexEntry* before, const CorvexEntry* after);
// Installs RunProfileSheet as the module's profile sheet.
void InstallProfileSheetSeam();

// ---- Shared by the pages ----
// Page-notification handling common to every page (activation, captions, cancel, help);
// true when handled, with the reply in *reply.
bool CommonSheetNotify(HWND page, int index, const NMHDR& header, INT_PTR* reply);
// True when the notification is one on which page `index` takes over its values.
bool PageTakesOver(int index, UINT code);
// Refuses the notification `code` (the sheet stays open).
INT_PTR RefuseTakeOver(HWND page, UINT code);
INT_PTR SheetReply(HWND page, LRESULT reply);
// Shows page `index` of the sheet.
void ShowSheetPage(HWND page, int index);
// Message box with texts of the module's pack (caption 0: "Zovevevuv").
int SheetBox(HWND owner, UINT textId, UINT captionId, UINT flags);
// While adding, sets the sheet caption to the add-profile text and the page's caption.
void SetAddProfileSheetTitle(HWND page, int index);
// After a value was stored while editing, Cancel reads Close.
void StoredValue(HWND page);
// The common page set-up and tear-down: picture, bold titles.
void InitSheetPage(HWND page, std::initializer_list<int> boldIds);
void EndSheetPage(HWND page);
// Asks `textId` whether to delete the database (once per run until a Yes).
void AskDeleteDatabase(HWND page, UINT textId);

// Database and Real-Time, Remote Reports, Advanced Spindrel and Tabulon pages.
INT_PTR CALLBACK ProfileDatabaseDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProfileRemoteReportsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProfileAdvancedSpindrelDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProfileTabulonDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// 1 when the count lies within the unit's limits; else the count and field become the smallest.
int ValidateRealtimeInterval(HWND page, int* smallest, int* largest, int* count);
// The Remote Reports list's entries: "Anyone", "[group]"..., users...; and the entry a stored
// owner selects (adding it when it is not listed).
std::vector<std::string> OwnerEntries();
int OwnerSelection(std::vector<std::string>* entries, const char* owner);
std::string OwnerFromEntry(const std::string& entry, bool anyone);

// Splits a home page at its last '\', '/' or ':' (folder keeps the separator) and joins the two
// fields again ('\' when the folder holds one, else '/').
void SplitHomePageText(const std::string& text, std::string* folder, std::string* page);
std::string JoinHomePageText(const std::string& folder, const std::string& page);

}  // namespace site
