#include "db_maintenance.h"

#include <ctime>
#include <string>

#include "hitcore/realtime.h"
#include "list_dialogs.h"
#include "profile_ops.h"
#include "qvshell/dates.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"
#include "site_module.h"

namespace site {
namespace {

using namespace DbMaintId;
constexpr UINT kRefresh = 5024;
constexpr UINT kTextBadDate = 9462, kTextBadDateCaption = 9463;
constexpr int kMaxDays = 20000;

HFONT g_bold = nullptr;

CorvexEntry* SelectedProfile(HWND dialog) {
  HWND list = GetDlgItem(dialog, kProfiles);
  LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (at == LB_ERR) return nullptr;
  char text[200] = "";
  if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0) >= static_cast<LRESULT>(sizeof text)) return nullptr;
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  for (CorvexEntry* p : ProfileArray())
    if (p && lstrcmpiA(p->Description, text) == 0) return p;
  return nullptr;
}

void ListProfiles(HWND dialog) {
  HWND list = GetDlgItem(dialog, kProfiles);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (CorvexEntry* p : ProfileArray())
    if (p && p->SpindrelFlag) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p->Description));
  SendMessageA(list, LB_SETCURSEL, 0, 0);
}

void ListDays(HWND dialog) {
  HWND list = GetDlgItem(dialog, kDays);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  CorvexEntry* profile = SelectedProfile(dialog);
  if (!profile) return;
  std::vector<DWORD> days(kMaxDays);
  int count = CVX_ListRealtimeDays(profile, days.data(), kMaxDays);
  for (int i = 0; i < count && i < kMaxDays; ++i) {
    char time[32] = "", date[32] = "";
    GetIntlDateTime(time, date, days[static_cast<size_t>(i)]);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(date));
  }
}

void Delete(HWND dialog, DWORD first, DWORD second, int kind) {
  if (CorvexEntry* profile = SelectedProfile(dialog)) (void)CVX_DeleteRealtimeDays(profile, first, second, kind);
}

// The day start of a date field; false (after the box) when it holds no valid date.
bool FieldDay(HWND dialog, int id, DWORD* day) {
  char text[20] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  if (!IsValidIntlDate(text)) {
    MessageBoxA(dialog, LangText(kTextBadDate).c_str(), LangText(kTextBadDateCaption).c_str(), MB_OK);
    return false;
  }
  *day = DateTextToDayStart(text);
  return true;
}

void OnCommand(HWND dialog, int id, int code) {
  DWORD a = 0, b = 0;
  switch (id) {
    case kProfiles:
      if (code == LBN_SELCHANGE) ListDays(dialog);
      return;
    case kDeleteAll:
      if (CorvexEntry* profile = SelectedProfile(dialog)) CVX_DeleteRealtimeDatabase(profile);
      break;
    case kDeleteDay: {
      HWND list = GetDlgItem(dialog, kDays);
      LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
      if (at == LB_ERR) return;
      char text[32] = "";
      if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0) >= static_cast<LRESULT>(sizeof text)) return;
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
      Delete(dialog, DateTextToDayStart(text), 0, kDeleteDayOn);
      break;
    }
    case kDeleteBefore:
      if (!FieldDay(dialog, kBeforeDate, &a)) return;
      Delete(dialog, a, 0, kDeleteDaysBefore);
      break;
    case kDeleteAfter:
      if (!FieldDay(dialog, kAfterDate, &a)) return;
      Delete(dialog, a, 0, kDeleteDaysAfter);
      break;
    case kDeleteBetween:
      if (!FieldDay(dialog, kFromDate, &a) || !FieldDay(dialog, kToDate, &b)) return;
      Delete(dialog, a, b, kDeleteDaysBetween);
      break;
    case kClose:
    case IDCANCEL: EndDialog(dialog, 0); return;
    default: return;
  }
  ListDays(dialog);
}

INT_PTR CALLBACK DBMaintDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  static const int kLabels[] = {1095, 1096, 0};
  switch (message) {
    case WM_INITDIALOG:
      g_bold = BoldLabels(dialog, kLabels);
      QVUI_CenterDialog(dialog);
      PostMessageA(dialog, kRefresh, 0, 0);
      return TRUE;
    case kRefresh:
      ListProfiles(dialog);
      ListDays(dialog);
      return TRUE;
    case WM_COMMAND: OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_DESTROY:
      if (g_bold) DeleteObject(g_bold);
      g_bold = nullptr;
      return FALSE;
  }
  return FALSE;
}

}  // namespace

DWORD DateTextToDayStart(const char* dateText) {
  WORD hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0;
  ParseIntlDateTime("0:0:0", dateText, &hour, &minute, &second, &month, &day, &year);
  struct tm fields {};
  fields.tm_year = year;
  fields.tm_mon = month;
  fields.tm_mday = day;
  time_t t = timegm(&fields);
  return t < 0 || t > 0xFFFFFFFF ? 0 : static_cast<DWORD>(t);
}

int LogDatabaseMaintenance(HWND owner) {
  DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kDbMaintenanceDialog), owner, DBMaintDlg, 0);
  return 0;
}

}  // namespace site
