// The trend-database maintenance dialog (module function 21), for either log module: the days
// with data of each profile's trend database, and deleting the whole database, one day, or the
// days before, after or between typed dates.
//
// Written once over a module's maintenance traits T:
//   using Profile;
//   static const std::vector<Profile*>& Profiles();
//   static bool HasDatabase(const Profile&);       whether the profile is offered
//   static std::vector<DWORD> ListDays(Profile*);  the stored days' starts, in stored order
//   static bool DeleteDays(Profile*, DWORD first, DWORD second, int kind, std::string* reason);
//                                                 kinds below; false with the reason when it failed
//   static void DeleteDatabase(Profile*);
#pragma once

#include <string>
#include <vector>

#include "dialog_helpers.h"
#include "module_state.h"
#include "module_texts.h"
#include "qvshell/dates.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"

namespace qvmod {

constexpr int kDbMaintenanceDialog = 106;
namespace DbMaintId {
constexpr int kProfiles = 1083, kDays = 1084, kDeleteAll = 1085, kDeleteDay = 1086, kDeleteBefore = 1087,
              kDeleteAfter = 1088, kDeleteBetween = 1089, kClose = 1090, kBeforeDate = 1091, kAfterDate = 1092,
              kFromDate = 1093, kToDate = 1094;
}  // namespace DbMaintId

// Which stored days a deletion takes, by their start: before the first time, after it, strictly
// between the two, or the one day starting at the first time.
namespace DayDeletion {
constexpr int kBefore = 1, kAfter = 2, kBetween = 3, kOn = 4;
}  // namespace DayDeletion
// Whether a day starting at `t` is taken by a deletion of `kind`.
bool DayDeletionMatches(int kind, DWORD t, DWORD first, DWORD second);

// The zone-free midnight of a date typed in the regional format (two-digit years below 70 are
// 20xx): the start of that day's trend-database entry.
DWORD DateTextToDayStart(const char* dateText);

template <class T>
class TrendMaintenance {
 public:
  using Profile = typename T::Profile;

  static int Run(HWND owner) {
    DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kDbMaintenanceDialog), owner, &T::MaintenanceDialog, 0);
    return 0;
  }

  static INT_PTR CALLBACK Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    static const int kLabels[] = {1095, 1096, 0};
    switch (message) {
      case WM_INITDIALOG:
        bold_ = BoldLabels(dialog, kLabels);
        QVUI_CenterDialog(dialog);
        PostMessageA(dialog, kRefresh, 0, 0);
        return TRUE;
      case kRefresh:
        ListProfiles(dialog);
        ListDays(dialog);
        return TRUE;
      case WM_COMMAND: OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)); return TRUE;
      case WM_DESTROY:
        if (bold_) DeleteObject(bold_);
        bold_ = nullptr;
        return FALSE;
    }
    return FALSE;
  }

 private:
  static constexpr UINT kRefresh = 5024;
  static constexpr UINT kTextBadDate = 9462, kTextBadDateCaption = 9463;
  static inline HFONT bold_ = nullptr;

  // The profile of the selected list entry, matched by description without regard to case.
  static Profile* SelectedProfile(HWND dialog) {
    HWND list = GetDlgItem(dialog, DbMaintId::kProfiles);
    LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (at == LB_ERR) return nullptr;
    char text[200] = "";
    if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0) >= static_cast<LRESULT>(sizeof text))
      return nullptr;
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    for (Profile* p : T::Profiles())
      if (p && lstrcmpiA(p->Description, text) == 0) return p;
    return nullptr;
  }

  static void ListProfiles(HWND dialog) {
    HWND list = GetDlgItem(dialog, DbMaintId::kProfiles);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (Profile* p : T::Profiles())
      if (p && T::HasDatabase(*p)) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p->Description));
    SendMessageA(list, LB_SETCURSEL, 0, 0);
  }

  // The stored days of the selected profile, as zone-free dates.
  static void ListDays(HWND dialog) {
    HWND list = GetDlgItem(dialog, DbMaintId::kDays);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    Profile* profile = SelectedProfile(dialog);
    if (!profile) return;
    for (DWORD day : T::ListDays(profile)) {
      char time[32] = "", date[32] = "";
      GetIntlDateTime(time, date, day);
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(date));
    }
  }

  // A deletion that fails says so, with its reason: the days it did not take are still listed.
  static void Delete(HWND dialog, DWORD first, DWORD second, int kind) {
    Profile* profile = SelectedProfile(dialog);
    std::string reason;
    if (!profile || T::DeleteDays(profile, first, second, kind, &reason)) return;
    MessageBoxA(dialog, FormatLangText(kTextDeleteDaysFailed, profile->Description, reason.c_str()).c_str(),
                LangText(kTextMaintenanceCaption).c_str(), MB_OK | MB_ICONEXCLAMATION);
  }

  // The day start of a date field; false (after the box) when it holds no valid date.
  static bool FieldDay(HWND dialog, int id, DWORD* day) {
    char text[20] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    if (!IsValidIntlDate(text)) {
      MessageBoxA(dialog, LangText(kTextBadDate).c_str(), LangText(kTextBadDateCaption).c_str(), MB_OK);
      return false;
    }
    *day = DateTextToDayStart(text);
    return true;
  }

  static void OnCommand(HWND dialog, int id, int code) {
    using namespace DbMaintId;
    DWORD a = 0, b = 0;
    switch (id) {
      case kProfiles:
        if (code == LBN_SELCHANGE) ListDays(dialog);
        return;
      case kDeleteAll:
        if (Profile* profile = SelectedProfile(dialog)) T::DeleteDatabase(profile);
        break;
      case kDeleteDay: {
        HWND list = GetDlgItem(dialog, kDays);
        LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
        if (at == LB_ERR) return;
        char text[32] = "";
        if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0) >= static_cast<LRESULT>(sizeof text)) return;
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
        Delete(dialog, DateTextToDayStart(text), 0, DayDeletion::kOn);
        break;
      }
      case kDeleteBefore:
        if (!FieldDay(dialog, kBeforeDate, &a)) return;
        Delete(dialog, a, 0, DayDeletion::kBefore);
        break;
      case kDeleteAfter:
        if (!FieldDay(dialog, kAfterDate, &a)) return;
        Delete(dialog, a, 0, DayDeletion::kAfter);
        break;
      case kDeleteBetween:
        if (!FieldDay(dialog, kFromDate, &a) || !FieldDay(dialog, kToDate, &b)) return;
        Delete(dialog, a, b, DayDeletion::kBetween);
        break;
      case kClose:
      case IDCANCEL: EndDialog(dialog, 0); return;
      default: return;
    }
    ListDays(dialog);
  }
};

}  // namespace qvmod
