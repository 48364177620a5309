// The chooser (dialog 101): the seven items to import with the estimated size of each in
// Kbytes, the rules that tie items together, the total and the free space.
#pragma once

#include <string>

#include "qvwin.h"

namespace intake {

enum ImportItem { kProfiles, kSchedule, kReports, kAdViews, kIntranet, kSettings, kSpindrel, kItemCount };

struct ImportChoice {
  bool checked[kItemCount] = {true, true, true, true, true, true, true};
  unsigned long long size[kItemCount] = {};  // Kbytes
  unsigned long long freeKB = 0;             // of the folder the import writes to
};

// The size estimates of each item of the old folder in the layout.
void ComputeImportSizes(const std::string& oldFolder, bool newerLayout, ImportChoice* choice);
// Free space in Kbytes of the file system holding `folder` (64-bit).
unsigned long long FreeSpaceKB(const std::string& folder);
// Checks the items the checked ones need: schedules need profiles and reports, trend
// databases need profiles, profiles need the advertising list.
void ApplyImportDependencies(bool checked[kItemCount]);
// The total of the checked items.
unsigned long long ImportTotal(const ImportChoice& choice);

// Dialog 101; lParam is the ImportChoice, whose flags are read back on OK. Ends with 1 on OK,
// 0 on Cancel.
INT_PTR CALLBACK ChooseDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog ids.
constexpr int kChooserDialog = 101;
constexpr int kPleaseWaitDialog = 102;
constexpr int kPleaseWaitText = 1010;
constexpr int kPleaseWaitFile = 1009;

}  // namespace intake
