// The editor of one proxy include or exclude filter (dialog 550): its name and four lists
// (users by IP address, sites, authenticated users, search-engine keywords), and adding or
// editing a profile's filter through it.
#pragma once

#include "common/plugin.h"
#include "qvwin.h"
#include "relay_module.h"

namespace proxy {

constexpr int kEditFilterDialog = 550;
namespace FilterId {
constexpr int kName = 18000, kUsersByIp = 18020, kSites = 1098, kAuthUser = 18022, kKeywords = 18021, kHelp = 16200;
}  // namespace FilterId

enum FilterEditMode : int { kAddInclude = 1, kAddExclude = 2, kEditInclude = 3, kEditExclude = 4 };
// The editor's parameter.
struct FilterEditRequest {
  int mode;  // FilterEditMode
  ProxyProfile* profile;
  relay::FilterStruct* filter;
};

// Record to dialog: the name and each list as its text ("" for an empty list).
void LoadFilterFields(HWND dialog, const relay::FilterStruct* filter);
// Dialog to record: the name (at most 128 characters) and each list built anew from its field
// (at most 299 characters): split into entries, the authenticated user kept whole; an empty
// field clears the list.
void StoreFilterFields(HWND dialog, relay::FilterStruct* filter);
// Edits `filter` of the profile's chain (on a copy that takes its place when the editor ends
// with Done): 1 when changed.
int EditProfileFilter(HWND owner, ProxyProfile* profile, relay::FilterStruct* filter);
// A new include or exclude filter, named "Include Filter n" / "Exclude Filter n" (the first
// free n), edited and then put first in the chain: 1 when added, 0 when cancelled or out of
// memory.
int AddProfileFilter(HWND owner, ProxyProfile* profile, bool include);

}  // namespace proxy

PSL_MODULE_API INT_PTR CALLBACK EditFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
