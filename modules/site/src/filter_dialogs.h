// The include and exclude filters of a profile: the dialog that picks the kind of a new filter
// (530), the filter editor (550) with its pick lists of ready-made patterns, and the operations
// that add, replace and list a profile's filters for the profile sheet.
#pragma once

#include <string>

#include "common/plugin.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "qvwin.h"
#include "site_module.h"

namespace site {

constexpr int kPickFilterDialog = 530, kEditFilterDialog = 550;
namespace FilterId {
constexpr int kInclude = 8000, kExclude = 8010, kHelp = 16200;
constexpr int kName = 18000, kCodes = 18010, kUsers = 18020, kMultiHome = 18030, kDirectory = 18040, kFiles = 18050,
              kSubDirs = 18060, kReferrer = 18070, kAdvertising = 18080;
}  // namespace FilterId
// Pick lists (TEXT resources): pairs of lines, a group name and then its patterns.
constexpr UINT kPickFiles = 5500, kPickCodes = 5501, kPickUsers = 5502, kPickReferrer = 5672;

enum FilterEditMode : int { kNewInclude = 1, kNewExclude = 2, kEditInclude = 3, kEditExclude = 4 };
struct FilterEditRequest {
  int mode;  // FilterEditMode
  CorvexEntry* profile;
  FilterStruct* filter;
};

// Dialog 530 run over `owner`: 1 include, 0 exclude, IDCANCEL.
INT_PTR RunPickFilter(HWND owner);
// Adds a new filter of the kind (named "Include Filter %d" / "Exclude Filter %d", the smallest
// free number) through the editor at the head of the chain: 1 added, 0 not.
int AddProfileFilter(HWND owner, CorvexEntry* profile, bool include);
// Edits a copy of `filter` and puts it in its place on OK: 1 changed (or not in the chain),
// 0 cancelled or out of memory.
int EditProfileFilter(HWND owner, CorvexEntry* profile, FilterStruct* filter);
// Refills `list` with the filter names in chain order, keeping the selection: the count.
int FillFilterListBox(HWND list, const CorvexEntry* profile);
// The filter at `position` of the chain, or null.
FilterStruct* FilterAt(const CorvexEntry* profile, int position);
// 1 record to dialog, 0 dialog to record.
void TransferFilterFields(HWND dialog, int toDialog, FilterStruct* filter);
// Handles a pick-list combo's drop-down and selection change (other controls are ignored).
void FillFilterGroupCombo(HWND dialog, int id, int notification);
// The advertising list: "*" (include) or "" (exclude) first, then every definition's name;
// the one whose view or click value equals `value` is selected.
void FillAdvertisingCombo(HWND dialog, const char* value, int filterType);
// The view and click values of the definition named `name` (empty when none).
void FindAdvertisingValues(const char* name, std::string* view, std::string* click);

}  // namespace site

PSL_MODULE_API INT_PTR CALLBACK PickFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
PSL_MODULE_API INT_PTR CALLBACK EditFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
