// The main panel's profile list (control 12301): columns and their widths per module tab, one
// row per profile of the host's array (the row's item parameter is the array index), icons,
// sorting, the selection, the commands that need a profile, and the modules' information
// panels in area 1132.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/plugin.h"
#include "common/resource_ids.h"
#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

namespace host {

constexpr int kAllProfiles = -1;  // the "All Profiles" tab's module

// Header texts (tab-separated "width,title" fields) of the list's columns.
constexpr UINT kColumnsAllProfiles = 10123;
constexpr UINT kColumnsWebLogs = 10122;
constexpr UINT kColumnsOther = 10115;

struct ProfileListState {
  int currentModule = kAllProfiles;
  int columnModule = kAllProfiles;  // whose widths the columns show now
  int sortColumn = 0;
  std::string rowToSelect;          // a description the next fill selects
  ProfileSummary* current = nullptr;
  ProfileSummary* previous = nullptr;
  bool firstUpdate = true;          // the first command-state update takes [Defaults] ListOffset
  int animation = 0;                // frame counter of real-time icons
};
ProfileListState& ProfileListData();
// Back to the state of a fresh panel.
void ResetProfileList();

// ---- pure parts ----
// "ColumnPos_%04x" of a module id (-1 gives "ColumnPos_ffffffff").
std::string ColumnWidthKey(int moduleId);
// The comma-separated widths in column order; values below 10 become 10, gaps are skipped.
std::vector<int> ParseColumnWidths(const std::string& text);
// Widths joined with "," (at most 100 characters kept).
std::string JoinColumnWidths(const std::vector<int>& widths);
// The row text of a profile for the tab's module: "All Profiles" (description, location,
// module name), module 1 (description, location, size + kUnit, first and last date and time in
// UTC, "N/A" and no time for 0), others (description, location).
std::string FormatProfileRow(const ProfileSummary& p, int tabModule, const char* moduleName, const char* kUnit);
// Image index of a profile: base 1 web, 7 proxy, 13 link; still or (with animate) the next frame.
int GetProfileIcon(const ProfileSummary* p, bool animate);
// The list's sort: 1 when a sorts after b on the column, else 0 (text columns compare with
// strcmp's sign); profile indexes into the host's array.
int CompareProfileRows(LPARAM a, LPARAM b, LPARAM column);

// ---- the list control ----
// Rebuilds columns and rows (re-enumerating and refreshing the modules' profiles on request);
// `select` is a description to select after the fill (cleared), or null. Returns 1.
int FillProfileList(HWND panel, std::string* select, HFONT font, bool enumerate, bool refresh);
// Sorts the rows by the state's sort column.
void SortProfileRows(HWND panel);
// The item parameter of the first selected or focused row; -1 when none.
int GetSelectedProfileIndex(HWND list);
// The selected row's profile description, or "".
std::string GetSelectedProfileDescription(HWND panel);
// The selected row's profile, or null.
ProfileSummary* GetSelectedProfile(HWND panel);
// The selected tab's parameter; -1 when no tab is selected.
int GetCurrentTabModule(HWND panel);
// Command states for the selection (toolbar and first menu); `enable` (off during a tick)
// switches the enabling on.
void UpdatePanelCommands(HWND panel, bool enable);
// Shows / hides / updates the modules' information panels (mode 1 after a selection change).
void UpdateModulePanels(HWND panel, int mode);
// Gives the row of profile `index` its still icon or its next animation frame.
void SetProfileRowIcon(HWND panel, int index, bool animate);

// What a connection thread may read of the profiles: copied under the profile-list lock.
struct ProfileSnapshotEntry {
  std::string profileFile;
  std::string description;
  int moduleId = 0;
  std::string logOwner;  // the web-log profile's owner ("u" user or "g" group), or empty
};
std::vector<ProfileSnapshotEntry> SnapshotProfiles();

}  // namespace host
