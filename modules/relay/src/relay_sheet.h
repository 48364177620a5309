// The proxy profile sheet: a wizard while a profile is added, a tabbed sheet while one is edited
// or copied, four pages (Title and URL, DNS Lookup, Filters, Database and Real-Time) over the
// caller's working copy of the record. Filter changes reach the profile file at once.
#pragma once

#include <string>

#include "qvwin.h"
#include "realtime_page.h"
#include "sheet_support.h"
#include "relay_module.h"

namespace proxy {

enum SheetPage : int { kPageTitle = 0, kPageDns, kPageFilters, kPageDatabase, kPageCount };
constexpr int kTitleTemplate = 9700, kDnsTemplate = 9750, kFiltersTemplate = 9850, kDatabaseTemplate = 9900;
namespace SheetId {
constexpr int kPicture = 1123;
constexpr int kDescription = 9706, kLinkType = 9707, kLocation = 9708, kBrowse = 9709, kExample = 9702,
              kIncremental = 9710, kFormat = 9711;
constexpr int kDnsList = 9754;
constexpr int kFilterList = 9859, kFilterAdd = 9853, kFilterEdit = 9854, kFilterDelete = 9855;
constexpr int kCollect = 9908, kNote = 9914;
using namespace RealtimeId;
}  // namespace SheetId
constexpr UINT kMsgSetCaption = 4028, kMsgLinkType = 4029;

struct RelaySheetState {
  ProxyProfile* profile = nullptr;  // the caller's working copy
  ProxyProfile stored{};            // the file's fields as the sheet opened (no chain)
  bool adding = false;
  int result = 1;
  int logType = 0;                  // 0 file, 1 FTP, 2 HTTP, 4 ODBC
  std::string logText;              // the location without its prefix
  bool present[kPageCount] = {};
  HFONT bold = nullptr;
  char captions[kPageCount][128] = {};
  bool filtersChanged = false;      // a filter change while editing (asks about the database)
  bool filtersWritten = false;      // the profile file holds the working copy's chain
};
RelaySheetState& SheetState();

// Runs the sheet on `profile`: 1 when confirmed, 0 when cancelled. Adding, it starts on the first
// page; editing, on `startPage`, or with -1 on the page shown last in an editing run.
// `filtersWritten` (may be null) tells whether the Filters page wrote the file.
int RunProfileSheet(HWND owner, bool adding, ProxyProfile* profile, int startPage, bool* filtersWritten);

// ---- Shared by the pages (with sheet_support.h) ----
// Page notifications every page handles alike; true when handled, with the reply.
bool CommonSheetNotify(HWND page, int index, const NMHDR& header, INT_PTR* reply);
// A page's WM_NOTIFY: the common notifications, then `takeOver` where the page validates and
// stores its values. True when handled, with the answer in `reply`.
bool PageNotify(HWND page, int index, LPARAM lParam, bool (*takeOver)(HWND), INT_PTR* reply);
// True when `code` makes page `index` validate and store its values.
bool PageTakesOver(int index, UINT code);
void ShowSheetPage(HWND page, int index);
void SetAddProfileSheetTitle(HWND page, int index);
// After a stored change while editing, Cancel reads Close.
void StoredValue(HWND page);

INT_PTR CALLBACK ProfileTitleUrlDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProfileDnsLookupDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProfileFiltersDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProfileDatabaseDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The ODBC driver's own data-source choice: 1 with the completed connection text in `out`
// (`size` bytes), 0 after a message when the library or a driver call failed or the user
// cancelled.
int BrowseODBCDataSource(HWND owner, char* out, size_t size);

}  // namespace proxy
