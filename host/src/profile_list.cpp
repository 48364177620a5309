// The main panel's profile list.
#include "profile_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dialog_helpers.h"
#include "host_state.h"
#include "module_host.h"
#include "progress_display.h"
#include "qvshell/dates.h"
#include "qvshell/listview.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/ini.h"
#include "qvwin/menu.h"
#include "qvwin/message.h"
#include "qvwin/window.h"
#include "settings.h"
#include "window_utils.h"

namespace host {
namespace {

// Fills and tracks the panel's profile list. FillProfileList rebuilds columns and rows for the
// current tab and stores in each row the profile's index in the shared array; selection, sorting
// and icon changes go through that index, because row numbers change with sorting.
// UpdatePanelCommands turns the selection into the current and previous profile, lets
// UpdateModulePanels tell the modules, then enables or greys the commands. These functions share
// one ProfileListState and belong to the UI thread, while SnapshotProfiles copies the array under
// its lock.
constexpr UINT kTextSizeUnit = 5729;
// Narrower stored widths are raised to this, so a column cannot come back too thin to grab.
constexpr int kMinimumColumnWidth = 10;
// Keeps a joined width list well inside the 128-byte buffer FillProfileList reads it back into.
constexpr size_t kColumnTextLimit = 100;
// Commands that need a selected profile (toolbar buttons and the first menu).
constexpr int kProfileButtons[] = {kCmdGenerateReport, kCmdSchedule, kCmdEditProfile, kCmdDeleteProfile};
// Has two more commands than the toolbar list. The log file command is set here with the rest and
// then corrected by module in UpdatePanelCommands.
constexpr int kProfileMenuItems[] = {kCmdViewLogFile, kCmdGenerateReport, kCmdSchedule,
                                     kCmdEditProfile, kCmdDeleteProfile, kCmdCopyProfile};

std::string LangText(UINT id) {
  char buffer[256];
  return LoadLangText(id, buffer);
}

HWND ListOf(HWND panel) { return panel ? GetDlgItem(panel, kProfileListView) : nullptr; }

// A copy of the array for reading on this (the only changing) thread.
std::vector<ProfileSummary*> ProfileArray() { return Profiles().OnUiThread(); }

// Accepts any index, including the -1 that stands for no selection, and gives null outside the
// array. The sign is tested before the cast, which would turn -1 into a huge number.
ProfileSummary* ProfileAt(LPARAM index) {
  const auto& entries = Profiles().OnUiThread();
  return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)] : nullptr;
}

// Gives the array index stored in the row, or -1 when the row cannot be read.
LPARAM ItemParam(HWND list, int item) {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  return SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) ? it.lParam : -1;
}

// Starting at -1 makes the search include the first row. The result is -1 when the profile has no
// row, as when the tab shows another module.
int RowOfProfile(HWND list, LPARAM index) {
  LVFINDINFOA find{};
  find.flags = LVFI_PARAM;
  find.lParam = index;
  return static_cast<int>(SendMessageA(list, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// Item -1 addresses all rows: the first message clears selection and focus everywhere, the second
// sets them on one row. In between, no row is selected.
void SelectRow(HWND list, int row) {
  LVITEMA it{};
  it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it));
  it.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
}

// Has no column count to go by: it asks for column after column until the list refuses. It must
// therefore run before DeleteColumns.
std::string CollectColumnWidths(HWND list) {
  std::vector<int> widths;
  for (int c = 0;; ++c) {
    LVCOLUMNA col{};
    col.mask = LVCF_WIDTH;
    if (!SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col))) break;
    widths.push_back(col.cx);
  }
  return JoinColumnWidths(widths);
}

void DeleteColumns(HWND list) {
  // Deleting column 0 moves the others down, so the same index is used until the list has none
  // left.
  while (SendMessageA(list, LVM_DELETECOLUMN, 0, 0)) {
  }
}

const char* ModuleName(int moduleId) {
  SupportLibraryEntry* m = FindSupportLibrary(moduleId);
  return m ? m->displayName : "";
}

int CALLBACK CompareRowsCallback(LPARAM a, LPARAM b, LPARAM column) { return CompareProfileRows(a, b, column); }

void EnableCommand(HWND panel, int id, bool enable) {
  // This toolbar message takes the state in wParam and the command id in lParam. A missing toolbar
  // or menu is skipped without affecting the other.
  if (HWND bar = GetDlgItem(panel, kToolbarId)) SendMessageA(bar, kToolbarEnableButton, enable ? 1 : 0, id);
  if (HMENU menu = GetMenu(panel)) {
    if (HMENU first = GetSubMenu(menu, kMenuBarProfile)) EnableMenuItem(first, static_cast<UINT>(id), enable ? MF_ENABLED : MF_GRAYED);
  }
}

}  // namespace

ProfileListState& ProfileListData() {
  static ProfileListState state;
  return state;
}

// Assigns over the one static object, so references obtained earlier stay valid and see the reset
// values.
void ResetProfileList() { ProfileListData() = ProfileListState{}; }

// Pads to four hex digits: module 26 gives ColumnPos_001a. Changing the format would orphan the
// widths users have stored.
std::string ColumnWidthKey(int moduleId) {
  char key[32];
  std::snprintf(key, sizeof key, "ColumnPos_%04x", static_cast<unsigned>(moduleId));
  return key;
}

// Reads "120,5,,200" as 120, 10, 200: the 5 is raised to the minimum and the empty field is
// dropped, so the 200 moves up to the third column. Empty text gives no widths, and the columns
// then keep their own.
std::vector<int> ParseColumnWidths(const std::string& text) {
  std::vector<int> widths;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    std::string field = text.substr(at, end - at);
    if (!field.empty()) {
      // A stored width of any size stays within the window range.
      int value = ClampWindowCoordinate(std::strtoll(field.c_str(), nullptr, 10));
      widths.push_back(value < kMinimumColumnWidth ? kMinimumColumnWidth : value);
    }
    at = end + 1;
  }
  return widths;
}

std::string JoinColumnWidths(const std::vector<int>& widths) {
  std::string text;
  for (size_t i = 0; i < widths.size(); ++i) {
    std::string next = std::string(i ? "," : "").append(std::to_string(static_cast<unsigned>(widths[i])));
    // Stops before a width that would not fit, so no number is cut in half. With three-digit
    // widths, 25 of them make 99 characters and the 26th is left out.
    if (text.size() + next.size() > kColumnTextLimit) break;
    text += next;
  }
  return text;
}

// Tabs separate the columns, so the field order must match the column header text for the tab and
// the column numbers in CompareProfileRows. Text beyond the buffer is cut off.
std::string FormatProfileRow(const ProfileSummary& p, int tabModule, const char* moduleName, const char* kUnit) {
  char row[1200];
  if (tabModule == kAllProfiles) {
    std::snprintf(row, sizeof row, "%s\t%s\t%s", p.Description, p.LogLocation, moduleName);
  } else if (tabModule == ModuleIds::kWebLogs) {
    char firstTime[32] = "", firstDate[32] = "", lastTime[32] = "", lastDate[32] = "";
    // A time of 0 means no log time is known: the date becomes N/A and the time is left empty. The
    // 32 must match the size of the arrays above.
    auto dates = [](uint32_t value, char* time, char* date) {
      if (value == 0) {
        std::snprintf(date, 32, "N/A");
        time[0] = '\0';
      } else {
        GetIntlDateTime(time, date, value);
      }
    };
    dates(p.FirstLogTime, firstTime, firstDate);
    dates(p.LastLogTime, lastTime, lastDate);
    std::snprintf(row, sizeof row, "%s\t%s\t%u %s\t%s %s\t%s %s", p.Description, p.LogLocation, p.LogSize, kUnit,
                  firstDate, firstTime, lastDate, lastTime);
  } else {
    std::snprintf(row, sizeof row, "%s\t%s", p.Description, p.LogLocation);
  }
  return row;
}

// Web-log profiles use base 1, proxy 7 and link analysis 13. At rest a plain profile shows base -
// 1 (0, 6, 12) and a real-time one shows base, except link analysis, which shows 0. Other modules
// show 0 throughout.
int GetProfileIcon(const ProfileSummary* p, bool animate) {
  int base = 0;
  switch (p->ModuleId) {
    case ModuleIds::kWebLogs: base = 1; break;
    case ModuleIds::kProxyLogs: base = 7; break;
    case ModuleIds::kLinkAnalysis: base = 13; break;
    default: return 0;
  }
  bool realtime = p->RealtimeAnalysis && p->RealtimeShown;
  bool link = p->ModuleId == ModuleIds::kLinkAnalysis;
  int& counter = ProfileListData().animation;
  if (!animate) {
    counter = 0;
    if (!realtime) return base - 1;
    return link ? 0 : base;
  }
  if (link || !realtime) return 0;
  // Steps through five pictures, 1 to 5 for web logs and 7 to 11 for proxy logs, then starts
  // again. The counter is shared by all animated rows, and a call without animation sets it back
  // to 0.
  return base + (counter++ % 5);
}

// Gets array indices, not row numbers, because the list passes the rows' stored parameters to the
// callback. What a column means depends on the tab; a sort column the tab does not have falls back
// to the description.
int CompareProfileRows(LPARAM a, LPARAM b, LPARAM column) {
  const ProfileSummary* pa = ProfileAt(a);
  const ProfileSummary* pb = ProfileAt(b);
  if (!pa || !pb) return 0;
  auto greater = [](uint32_t x, uint32_t y) { return x > y ? 1 : 0; };
  int tab = ProfileListData().currentModule;
  switch (column) {
    case 0: return std::strcmp(pa->Description, pb->Description);
    case 1: return std::strcmp(pa->LogLocation, pb->LogLocation);
  }
  if (tab == kAllProfiles && column == 2) return pa->ModuleId > pb->ModuleId ? 1 : 0;
  if (tab == ModuleIds::kWebLogs) {
    switch (column) {
      case 2: return greater(pa->LogSize, pb->LogSize);
      case 3: return greater(pa->FirstLogTime, pb->FirstLogTime);
      case 4: return greater(pa->LastLogTime, pb->LastLogTime);
    }
  }
  return std::strcmp(pa->Description, pb->Description);
}

int FillProfileList(HWND panel, std::string* select, HFONT, bool enumerate, bool refresh) {
  ProfileListState& s = ProfileListData();
  HWND list = ListOf(panel);
  if (!list) return 1;
  // 1. What to keep: the selected profile and, for the same module's columns, the scroll offsets.
  LPARAM keep = -1;
  if (int row = qvui::GetListViewSelection(list); row >= 0) keep = ItemParam(list, row);
  int scrollY = 0, scrollX = 0;
  // Offsets measured with another tab's columns would mean nothing in the new layout, so they stay
  // 0 after a tab change.
  if (s.columnModule == s.currentModule) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    int top = static_cast<int>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0));
    // The scroll message wants pixels: with row 5 at the top and rows 17 high this is 85. An empty
    // list has no row 0 to measure, and the offset stays 0.
    if (SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r))) scrollY = top * (r.bottom - r.top);
    scrollX = GetScrollPos(list, SB_HORZ);
  }
  // 2. Rows and columns go; the columns' widths are collected first.
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  std::string widths = CollectColumnWidths(list);
  DeleteColumns(list);
  // 3. The current module's columns.
  UINT header = s.currentModule == kAllProfiles           ? kColumnsAllProfiles
                : s.currentModule == ModuleIds::kWebLogs ? kColumnsWebLogs
                                                          : kColumnsOther;
  qvui::AddListViewColumns(list, LangText(header).c_str());
  // 4. The widths are kept per module tab.
  if (!widths.empty()) {
    // Filed under columnModule, the tab whose columns were just removed, not under the tab being
    // shown now.
    StoreSetting("Defaults", ColumnWidthKey(s.columnModule).c_str(), widths.c_str());
  }
  // Widths just collected are reused when the tab is unchanged. After a tab change, or on the
  // first fill when there were no columns, the stored ones are read instead.
  if (widths.empty() || s.columnModule != s.currentModule) {
    char text[128] = "";
    GetPrivateProfileStringA("Defaults", ColumnWidthKey(s.currentModule).c_str(), "", text, sizeof text,
                             GetSettingsFilePath());
    widths = text;
  }
  // Must follow the store and the comparison above, which both need the previous tab.
  s.columnModule = s.currentModule;
  std::vector<int> saved = ParseColumnWidths(widths);
  for (size_t c = 0; c < saved.size(); ++c) SendMessageA(list, LVM_SETCOLUMNWIDTH, c, saved[c]);
  // 5. The profiles themselves.
  if (enumerate) EnumerateProfiles(panel);
  if (refresh) RefreshAllProfiles(panel);
  // 6. One row per profile of the tab's module.
  std::string unit = LangText(kTextSizeUnit);
  // Copied after the two calls above, since they can change the array. The index stored in each
  // row counts from this copy.
  std::vector<ProfileSummary*> entries = ProfileArray();
  for (size_t i = 0; i < entries.size(); ++i) {
    const ProfileSummary* p = entries[i];
    if (s.currentModule != kAllProfiles && p->ModuleId != s.currentModule) continue;
    int row = qvui::AddListViewRow(list, FormatProfileRow(*p, s.currentModule, ModuleName(p->ModuleId), unit.c_str()).c_str());
    if (row < 0) continue;
    LVITEMA it{};
    it.mask = LVIF_IMAGE | LVIF_PARAM;
    it.iItem = row;
    it.iImage = GetProfileIcon(p, false);
    // The link between row and profile: the index in the whole array, counting profiles the tab
    // leaves out. It stays right when the rows are sorted.
    it.lParam = static_cast<LPARAM>(i);
    SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  }
  // 7. Sorted, arranged and scrolled back.
  SortProfileRows(panel);
  SendMessageA(list, LVM_ARRANGE, LVA_DEFAULT, 0);
  if (scrollX || scrollY) SendMessageA(list, LVM_SCROLL, static_cast<WPARAM>(scrollX), scrollY);
  // 8. A description to select names the first profile of the tab's module that has it.
  if (select && !select->empty()) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (s.currentModule != kAllProfiles && entries[i]->ModuleId != s.currentModule) continue;
      if (*select == entries[i]->Description) {
        // A requested description overrides the earlier selection; when nothing matches, the
        // earlier selection stands.
        keep = static_cast<LPARAM>(i);
        break;
      }
    }
    // Cleared so that the request works once and the next fill keeps whatever the user has
    // selected by then.
    select->clear();
  }
  // 9. That row, or the first one, is selected and shown.
  int row = keep >= 0 ? RowOfProfile(list, keep) : -1;
  if (row < 0) row = 0;
  if (SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0) {
    SelectRow(list, row);
    SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  }
  return 1;
}

void SortProfileRows(HWND panel) {
  if (HWND list = ListOf(panel)) {
    // The sort column travels in wParam and reaches the callback as its third argument. Sorting
    // moves the rows but leaves their stored indices alone.
    SendMessageA(list, LVM_SORTITEMS, static_cast<WPARAM>(ProfileListData().sortColumn),
                 reinterpret_cast<LPARAM>(&CompareRowsCallback));
  }
}

// Returns an index into the profile array, not a row number, and -1 when nothing is selected.
int GetSelectedProfileIndex(HWND list) {
  int row = qvui::GetListViewSelection(list);
  return row < 0 ? -1 : static_cast<int>(ItemParam(list, row));
}

ProfileSummary* GetSelectedProfile(HWND panel) {
  HWND list = ListOf(panel);
  return list ? ProfileAt(GetSelectedProfileIndex(list)) : nullptr;
}

std::string GetSelectedProfileDescription(HWND panel) {
  const ProfileSummary* p = GetSelectedProfile(panel);
  return p ? p->Description : "";
}

// The tab carries its module id as its parameter. A missing tab control, no selected tab or a
// failed read all count as "All Profiles".
int GetCurrentTabModule(HWND panel) {
  HWND tabs = panel ? GetDlgItem(panel, kPanelTabs) : nullptr;
  if (!tabs) return kAllProfiles;
  int selected = static_cast<int>(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
  if (selected < 0) return kAllProfiles;
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  if (!SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&item))) {
    return kAllProfiles;
  }
  return static_cast<int>(item.lParam);
}

void UpdatePanelCommands(HWND panel, bool enable) {
  ProfileListState& s = ProfileListData();
  HWND list = ListOf(panel);
  std::vector<ProfileSummary*> entries = ProfileArray();
  bool enabled = false;
  bool skipEnabling = false;
  if (list) {
    int index;
    // The first call takes its profile from the saved list position instead of the selection. That
    // index may be out of date, so it is checked against the array before use.
    if (s.firstUpdate) {
      s.firstUpdate = false;
      s.current = s.previous = nullptr;
      int start = 0;
      ReadListPosition(&start, &index);
      if (index < 0 || static_cast<size_t>(index) >= entries.size() || !entries[static_cast<size_t>(index)]) index = -1;
    } else {
      index = GetSelectedProfileIndex(list);
      // Rows exist but none is selected, a state SelectRow passes through between its two
      // messages. The current profile and the command states are left alone, so they do not
      // flicker.
      if (index < 0 && SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0) skipEnabling = true;
    }
    if (!skipEnabling) {
      if (index < 0 || entries.empty()) {
        s.current = nullptr;
      } else {
        s.current = static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)] : entries[0];
        enabled = true;
      }
    }
    // Must run before previous is overwritten, because it compares the two to see whether the
    // module changed.
    UpdateModulePanels(panel, 1);
    s.previous = s.current;
  }
  if (skipEnabling || !enable) return;
  for (int id : kProfileButtons) {
    if (HWND bar = GetDlgItem(panel, kToolbarId)) SendMessageA(bar, kToolbarEnableButton, enabled ? 1 : 0, id);
  }
  if (HMENU menu = GetMenu(panel)) {
    if (HMENU first = GetSubMenu(menu, kMenuBarProfile)) {
      for (int id : kProfileMenuItems) EnableMenuItem(first, static_cast<UINT>(id), enabled ? MF_ENABLED : MF_GRAYED);
    }
  }
  // Comes after the loops because it overrides the log file item they enabled: it stays available
  // for web-log profiles only.
  if (s.current) EnableCommand(panel, kCmdViewLogFile, s.current->ModuleId == ModuleIds::kWebLogs);
}

// In mode 1, moving from a web-log to a proxy profile sends action 1 to the proxy module, then 2
// to the web-log module. Within one module, and in other modes, the current profile's module gets
// a single action 3. A null profile is skipped, so a first selection sends just the 1.
void UpdateModulePanels(HWND panel, int mode) {
  ProfileListState& s = ProfileListData();
  HWND area = panel ? GetDlgItem(panel, kPanelInfoArea) : nullptr;
  auto update = [&](ProfileSummary* p, int action) {
    if (!p) return;
    auto fn = reinterpret_cast<PSL_UpdateMainPanelDataProc>(GetModuleFunction(p->ModuleId, PSL_ID_UpdateMainPanelData));
    if (fn) fn(area, s.current, s.previous, action);
  };
  if (mode == 1) {
    bool same = s.current == s.previous ||
                (s.current && s.previous && s.current->ModuleId == s.previous->ModuleId);
    if (same) {
      update(s.current, 3);
    } else {
      update(s.current, 1);
      update(s.previous, 2);
    }
  } else {
    update(s.current, 3);
  }
  if (area && panel) {
    RECT r;
    // The panel itself is invalidated, so the area's rectangle is needed in the panel's
    // coordinates.
    GetChildClientPosition(panel, area, &r);
    InvalidateRect(panel, &r, TRUE);
    UpdateWindow(panel);
  }
}

// Takes an index into the profile array. Nothing happens when that profile has no row in the
// current tab.
void SetProfileRowIcon(HWND panel, int index, bool animate) {
  HWND list = ListOf(panel);
  const ProfileSummary* p = ProfileAt(index);
  if (!list || !p) return;
  int row = RowOfProfile(list, index);
  if (row < 0) return;
  LVITEMA it{};
  it.mask = LVIF_IMAGE;
  it.iItem = row;
  it.iImage = GetProfileIcon(p, animate);
  SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  SendMessageA(list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
}

// The owner the web-log module handed over with the profile (empty: anyone); other modules'
// profiles list no owner.
std::string ProfileLogOwner(const ProfileSummary* p) {
  if (p->ModuleId != ModuleIds::kWebLogs) return {};
  // The length is bounded by the field's size, so a field filled to the end without a terminator
  // is still read correctly.
  return std::string(p->LogOwner, strnlen(p->LogOwner, sizeof p->LogOwner));
}

// Copies the strings while holding the lock, so the result stays usable after the array or its
// profiles change.
std::vector<ProfileSnapshotEntry> SnapshotProfiles() {
  std::vector<ProfileSnapshotEntry> out;
  qvp::MutexLock g(&Profiles().lock);
  for (const ProfileSummary* p : Profiles().entries) {
    out.push_back({std::string(p->ProfileFile, strnlen(p->ProfileFile, sizeof p->ProfileFile)),
                   std::string(p->Description, strnlen(p->Description, sizeof p->Description)), p->ModuleId,
                   ProfileLogOwner(p)});
  }
  return out;
}

}  // namespace host
