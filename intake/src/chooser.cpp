/*
 * Estimates how many Kbytes each part of an old installation will take and lets the user pick the
 * parts in a dialog. ComputeImportSizes fills the sizes of an ImportChoice, and the free space has
 * to be in it as well before ChooseDialog is opened with a pointer to it. On each click the dialog
 * reads the check boxes into that structure, adds the items they depend on, and redraws the checks
 * and the total. OK is enabled just while the total is below the free space.
 */
#include "chooser.h"

#include <sys/statvfs.h>

#include <cstdio>

#include "old_folder.h"
#include "qvshell/winhelpers.h"
#include "qvwin/qvpath.h"

namespace intake {
namespace {

// Indexed by ImportItem. The ids must stay consecutive and ascending, because ChooseDialog
// recognizes a click by the range from first to last.
constexpr int kCheckIds[kItemCount] = {1000, 1001, 1002, 1003, 1004, 1005, 1006};
// Also in ImportItem order, but the ids themselves are not: the schedule's figure is 1010 and the
// reports' is 1009.
constexpr int kSizeIds[kItemCount] = {1007, 1010, 1009, 1012, 1014, 1013, 1015};
constexpr int kTotalId = 1017;
constexpr int kFreeId = 1018;

// Compares the whole file name without regard to case; each layout has its own list.
bool IsSkippedProfile(const std::string& name, bool newer) {
  static const char* const kNewer[] = {"file.wlp", "ftp.wlp", "http.wlp", "intranet.wlp"};
  static const char* const kOlder[] = {"sample1.qv", "sample2.qv", "sample3.qv", "sample4.qv"};
  for (const char* n : newer ? kNewer : kOlder) {
    if (qvp::EqualNoCase(name, n)) return true;
  }
  return false;
}

// A missing file and one whose size cannot be had both count as 0.
unsigned long long SizeOf(const std::optional<std::string>& path) {
  if (!path) return 0;
  return OldFileSize(*path).value_or(0);
}

void SetFigure(HWND dialog, int id, unsigned long long value) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu Kbytes", value);
  SetDlgItemTextA(dialog, id, text);
}

void ShowTotal(HWND dialog, const ImportChoice& choice) {
  const unsigned long long total = ImportTotal(choice);
  SetFigure(dialog, kTotalId, total);
  // The total must be strictly smaller: with equal figures, or with 0 Kbytes free, OK stays
  // disabled.
  EnableWindow(GetDlgItem(dialog, IDOK), total < choice.freeKB);
}

void ShowChecks(HWND dialog, const ImportChoice& choice) {
  for (int i = 0; i < kItemCount; ++i) CheckDlgButton(dialog, kCheckIds[i], choice.checked[i] ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

void ComputeImportSizes(const std::string& oldFolder, bool newer, ImportChoice* c) {
  const std::optional<std::string> datfiles =
      newer ? FindOldFolderPath(oldFolder, "qvm_site/datfiles") : FindOldFolder(oldFolder, "datfiles");
  std::vector<Skipped> ignored;
  // These four are cleared first because some are summed up below and all may go unset when the
  // data folder is missing.
  c->size[kProfiles] = 0;
  c->size[kReports] = 0;
  c->size[kSchedule] = 0;
  c->size[kSpindrel] = 0;
  if (datfiles) {
    for (const std::string& path : ListOldFiles(*datfiles, newer ? "*.wlp" : "*.qv", &ignored)) {
      // A flat 2 Kbytes per profile: three files, one of them on the skip list, give 4.
      if (!IsSkippedProfile(FileNameOf(path), newer)) c->size[kProfiles] += 2;
    }
    c->size[kReports] = 6 * ListOldFiles(*datfiles, newer ? "*.mss" : "*.ms", &ignored).size();
    for (const std::string& folder : ListOldFolders(*datfiles, "*.dat")) {
      // A trend folder without day files still counts its one Kbyte.
      auto daily = FindOldFolderPath(*datfiles, folder + "/daily");
      unsigned long long total = 0;
      if (daily) {
        for (const std::string& file : ListOldFiles(*daily, "*.dat", &ignored)) total += OldFileSize(file).value_or(0);
      }
      // Whole steps of 750 bytes plus one: 1500 bytes of day files give 3.
      c->size[kSpindrel] += total / 750 + 1;
    }
  }
  if (newer) {
    auto module = FindOldFolder(oldFolder, "qvm_site");
    const unsigned long long size = SizeOf(module ? FindOldFile(*module, "logsched.dat") : std::nullopt);
    // 2500 bytes give 3, while an empty or missing file gives 0 and not 1.
    c->size[kSchedule] = size ? size / 1000 + 1 : 0;
  } else if (datfiles) {
    // The division comes first and drops a remainder: 1200 bytes give 1200 / 575 = 2, times 2 = 4.
    c->size[kSchedule] = SizeOf(FindOldFile(*datfiles, "schedule.das")) / 575 * 2;
  }
  // A list that exists takes at least 1 Kbyte even when empty; a missing one takes 0.
  auto listSize = [&](const char* name) {
    auto path = FindOldFile(oldFolder, name);
    return path ? SizeOf(path) / 1024 + 1 : 0;
  };
  c->size[kAdViews] = listSize("adviews.txt");
  c->size[kIntranet] = listSize("qvintra.txt");
  c->size[kSettings] = 2;
}

// Counts the blocks open to ordinary users, widened before the multiplication so that large disks
// do not overflow. A failed query returns 0, which keeps OK disabled.
unsigned long long FreeSpaceKB(const std::string& folder) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return 0;
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize / 1024;
}

// Profiles come last because the two lines above may have just checked them: the schedule alone
// ends up with profiles, reports and the advertising list. Items are only ever added, so
// unchecking profiles while the schedule is checked has no effect.
void ApplyImportDependencies(bool checked[kItemCount]) {
  if (checked[kSchedule]) checked[kProfiles] = checked[kReports] = true;
  if (checked[kSpindrel]) checked[kProfiles] = true;
  if (checked[kProfiles]) checked[kAdViews] = true;
}

unsigned long long ImportTotal(const ImportChoice& choice) {
  unsigned long long total = 0;
  for (int i = 0; i < kItemCount; ++i) {
    if (choice.checked[i]) total += choice.size[i];
  }
  return total;
}

INT_PTR CALLBACK ChooseDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer, hence the check before a click is handled.
  auto* choice = reinterpret_cast<ImportChoice*>(GetPropA(dialog, "QvImportChoice"));
  switch (message) {
    case WM_INITDIALOG: {
      choice = reinterpret_cast<ImportChoice*>(lParam);
      SetPropA(dialog, "QvImportChoice", choice);
      // The dialog starts with every item checked, whatever flags the caller passed.
      for (bool& c : choice->checked) c = true;
      ApplyImportDependencies(choice->checked);
      ShowChecks(dialog, *choice);
      for (int i = 0; i < kItemCount; ++i) SetFigure(dialog, kSizeIds[i], choice->size[i]);
      SetFigure(dialog, kFreeId, choice->freeKB);
      ShowTotal(dialog, *choice);
      QVUI_CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id >= kCheckIds[0] && id <= kCheckIds[kItemCount - 1] && choice) {
        for (int i = 0; i < kItemCount; ++i) choice->checked[i] = IsDlgButtonChecked(dialog, kCheckIds[i]) == BST_CHECKED;
        ApplyImportDependencies(choice->checked);
        ShowChecks(dialog, *choice);
        ShowTotal(dialog, *choice);
        return TRUE;
      }
      if (id == IDOK || id == IDCANCEL) {
        // Only the property is removed; the structure belongs to the caller and already holds the
        // flags of the last click.
        RemovePropA(dialog, "QvImportChoice");
        EndDialog(dialog, id == IDOK ? 1 : 0);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace intake
