// Scheduling a link analysis: the event's profile, first run, repeat, memorized report and
// report target, written to its LINK<n>.LAS file.
#include "link_schedule_dialog.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "link_module.h"
#include "link_report_dialog.h"
#include "link_settings.h"
#include "link_sheets.h"
#include "qvshell/dates.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/helpers.h"
#include "qvshell/winhelpers.h"
#include "qvwin/controls.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/time.h"

namespace {

using namespace ScheduleId;

constexpr int kScheduleHelpContext = 3038;
constexpr int kSchedulePicture = 16;
constexpr int kStringBlank = 10, kStringBadDate = 11, kStringBadTime = 12;
constexpr SaveToControls kIds = {kKind, kTarget, kMail, kExample, kBrowse, kMailLabel, kMailExample};

// `order` is 0 for month first, 1 for day first and 2 for year first. The defaults stand when a
// separator setting is empty.
struct Intl {
  int order = 0;
  char dateSeparator = '/';
  char timeSeparator = ':';
};

// Only the first character of a separator counts.
Intl ReadIntl() {
  Intl intl;
  intl.order = static_cast<int>(GetProfileIntA("intl", "iDate", 0));
  char text[8] = "";
  GetProfileStringA("intl", "sDate", "/", text, sizeof text);
  if (text[0]) intl.dateSeparator = text[0];
  GetProfileStringA("intl", "sTime", ":", text, sizeof text);
  if (text[0]) intl.timeSeparator = text[0];
  return intl;
}

// Up to `most` numbers of a text split at `separator`, read as atoi reads them.
std::vector<int> Numbers(const char* text, char separator, size_t most) {
  // The result has at least one element when `most` is above 0: an empty or null text gives a
  // single 0. Text after the last wanted number is ignored, and a piece without leading digits
  // counts as 0, so "5::7" split at ":" gives 5, 0, 7.
  std::vector<int> out;
  const std::string s = text ? text : "";
  size_t start = 0;
  while (out.size() < most) {
    const size_t end = s.find(separator, start);
    // When no separator is left, `end` is npos and the length becomes huge; substr cuts it to the
    // rest of the text.
    out.push_back(std::atoi(s.substr(start, end - start).c_str()));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

// Both buffers must hold 16 bytes. A value of 0 stands for five minutes from now, which gives a
// new event a first run in the near future. A time that cannot be broken down gives "N/A" as the
// date and an empty time.
void FormatIntlDateTime(int local, char* timeText, char* dateText, int64_t value) {
  if (value == 0) value = qvp::UnixNow() + 300;
  const time_t t = static_cast<time_t>(value);
  struct tm broken {};
  if ((local ? localtime_r(&t, &broken) : gmtime_r(&t, &broken)) == nullptr) {
    std::snprintf(dateText, 16, "N/A");
    timeText[0] = '\0';
    return;
  }
  const Intl intl = ReadIntl();
  // Years before 2000 are shown as two digits and later ones in full: 1999 gives "99", 2024 gives
  // "2024". ParseIntlDate reads both forms back.
  const int year = broken.tm_year < 100 ? broken.tm_year : broken.tm_year + 1900;
  const int month = broken.tm_mon + 1;
  int fields[3] = {month, broken.tm_mday, year};
  if (intl.order == 1) {
    fields[0] = broken.tm_mday;
    fields[1] = month;
  } else if (intl.order == 2) {
    fields[0] = year;
    fields[1] = month;
    fields[2] = broken.tm_mday;
  }
  const char d = intl.dateSeparator, s = intl.timeSeparator;
  // The remainder limits the year to four digits, which keeps the text within its 16 bytes.
  std::snprintf(dateText, 16, "%02d%c%02d%c%02d", fields[0] % 10000, d, fields[1], d, fields[2] % 10000);
  std::snprintf(timeText, 16, "%02d%c%02d%c%02d", broken.tm_hour, s, broken.tm_min, s, broken.tm_sec);
}

// Returns 1 with the values in the form struct tm wants: month from 0, year counted from 1900. On
// a refusal it returns 0 and leaves the three outputs as they were.
int ParseIntlDate(const char* text, int* day, int* month, int* year) {
  const Intl intl = ReadIntl();
  const std::vector<int> n = Numbers(text, intl.dateSeparator, 3);
  // Positions of day, month and year in each order.
  static constexpr int kPlaces[3][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}};
  // An unknown order is read as month first. With order 1, "31/12/2024" takes the day from place
  // 0, the month from 1 and the year from 2, giving day 31, month 11 and year 124.
  const int* place = kPlaces[intl.order >= 0 && intl.order <= 2 ? intl.order : 0];
  if (static_cast<size_t>(place[2]) >= n.size()) return 0;
  int y = n[static_cast<size_t>(place[2])];
  // A missing month or day becomes 0, which the range check below refuses.
  const int m = static_cast<size_t>(place[1]) < n.size() ? n[static_cast<size_t>(place[1])] : 0;
  const int d = static_cast<size_t>(place[0]) < n.size() ? n[static_cast<size_t>(place[0])] : 0;
  // Full years are brought down to the count from 1900, and those before 1970 are refused. A short
  // year is taken as that count already, so "99" means 1999 while "24" fails the lower limit of
  // 70.
  if (y >= 1900) {
    if (y < 1970) return 0;
    y -= 1900;
  }
  if (y < 70 || m < 1 || m > 12 || d < 1 || d > 31 || (m == 2 && d > 29)) return 0;
  *day = d;
  *month = m - 1;
  *year = y;
  return 1;
}

// Missing parts become 0, so "14:30" gives 14, 30, 0. No range is checked here; Save runs
// IsValidIntlTime on the text first.
void ParseIntlTime(const char* text, int* hour, int* minute, int* second) {
  const std::vector<int> n = Numbers(text, ReadIntl().timeSeparator, 3);
  *hour = n.size() > 0 ? n[0] : 0;
  *minute = n.size() > 1 ? n[1] : 0;
  *second = n.size() > 2 ? n[2] : 0;
}

namespace {

// What the dialog's handlers share between WM_INITDIALOG and WM_DESTROY. The event belongs to the
// caller and is edited in place. The two lists and the bold font belong to the dialog and are
// released in OnDestroy.
struct ScheduleState {
  ScheduledEvent* event = nullptr;
  ProfileFileListEntry* profiles = nullptr;
  int profileCount = 0;
  ProfileFileListEntry* reports = nullptr;
  int reportCount = 0;
  int kind = 0;
  // While true, MemorizedChosen does nothing. It turns false once the event's own save-to target
  // has been loaded.
  bool ignoreSelections = true;
  HFONT bold = nullptr;
  MemorizedLinkReport local{};
};

// There is a single state for the whole process, so two of these dialogs must not be open at once:
// the second would overwrite the first one's event and lists.
ScheduleState& Schedule() {
  static ScheduleState state;
  return state;
}

// Points into the event itself, so writing through it changes the event at once. It needs the
// event set by InitDialog.
char* Field(LinkEventText field) { return LinkEventField(Schedule().event, field); }

void SetField(LinkEventText field, const char* text) {
  // The field's own size bounds the copy; longer text is cut and still terminated.
  std::snprintf(Field(field), static_cast<size_t>(LinkEventFieldSize(field)), "%s", text);
}

// False makes the dialog procedure end the dialog with 0; whatever was acquired up to then is
// released in OnDestroy.
bool InitDialog(HWND dialog, ScheduledEvent* event) {
  ScheduleState& s = Schedule();
  s = ScheduleState{};
  s.event = event;
  HFONT bold = QVUI_GetBoldFaceFont(dialog);
  // The font is kept only if it differs from the dialog's own, because OnDestroy deletes the kept
  // one.
  if (bold && bold != reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0))) {
    s.bold = bold;
    for (int id : {kMailLabel, kMemorizedLabel, kProfileLabel, kTimeGroup, kSaveGroup})
      SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(bold), 0);
  }
  QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kPicture), QVUI_GetBitmapResource(kSchedulePicture),
                           QVUI_GetBitmapInstance());
  QVUI_CenterDialog(dialog);
  // The posted selection must not overwrite the event's own target.
  s.ignoreSelections = true;
  s.reports = FillMemorizedReportCombo(dialog, kMemorized, nullptr, Field(LinkEventText::MemorizedReport),
                                       &s.reportCount);
  s.profiles = QVLA_GetProfileFileList(&s.profileCount);
  if (!s.profiles || s.profileCount == 0) {
    MessageBoxA(dialog, "No link analysis profile files found.", graph::kLinkCaption, MB_OK | MB_ICONWARNING);
    return false;
  }
  int chosen = 0;
  for (int i = 0; i < s.profileCount; ++i) {
    SendDlgItemMessageA(dialog, kProfile, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.profiles[i].description));
    // The search ends at a match past the first row. Without a match `chosen` stays 0, and the
    // first profile is selected.
    if (chosen == 0 && strcasecmp(s.profiles[i].path, Field(LinkEventText::ProfilePath)) == 0) chosen = i;
  }
  SendDlgItemMessageA(dialog, kProfile, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
  char timeText[16], dateText[16];
  FormatIntlDateTime(1, timeText, dateText, event->Time);
  SetDlgItemTextA(dialog, kTime, timeText);
  SetDlgItemTextA(dialog, kDate, dateText);
  SetDlgItemInt(dialog, kRepeatCount, static_cast<UINT>(event->RepeatIncrement), FALSE);
  // Strings 1 to 5 are the units in the order of RepeatType 0 to 4, so Save can store the selected
  // row number directly.
  for (int id = 1; id <= 5; ++id)
    SendDlgItemMessageA(dialog, kRepeatUnit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(graph::LinkModuleString(id).c_str()));
  // A repeat type outside 0 to 4 leaves the combo without a selection, and Save then stores -1.
  const int unit = event->RepeatType >= 0 && event->RepeatType <= 4 ? event->RepeatType : -1;
  SendDlgItemMessageA(dialog, kRepeatUnit, CB_SETCURSEL, static_cast<WPARAM>(unit), 0);
  // Posted messages arrive in order, so this one comes after the selection that
  // FillMemorizedReportCombo posted. That selection is therefore still ignored, and only then is
  // the event's target loaded and selections let through.
  PostMessageA(dialog, LAM_LOADSAVETO, 0, 0);
  return true;
}

// Copies the chosen report's target, login and file into the event, then shows the target. A
// selection without a report file leaves the event's fields as they are.
void MemorizedChosen(HWND dialog, int notification) {
  ScheduleState& s = Schedule();
  if (s.ignoreSelections) return;
  if (LoadMemorizedReportFromCombo(dialog, kMemorized, notification, s.reports, s.reportCount, &s.local) != 1) return;
  SetField(LinkEventText::SaveAs, s.local.saveAsTarget);
  SetField(LinkEventText::Username, s.local.user);
  SetField(LinkEventText::Password, s.local.password);
  SetField(LinkEventText::MemorizedReport, s.local.file);
  s.kind = s.local.saveAsKind;
  SetupSaveToControls(dialog, Field(LinkEventText::SaveAs), &s.kind, kIds);
}

void NewReport(HWND dialog) {
  ScheduleState& s = Schedule();
  CreateLinkReportParams params{s.event->Profile, &s.local, 1, 1};
  if (DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kCreateReportDialog), dialog, &CreateLinkReportDlg,
                      reinterpret_cast<LPARAM>(&params)) != 1)
    return;
  // The new report's file is passed as the path to select. It lies in `s.local`, not in the old
  // list that is freed here. Selections are no longer ignored by now, so the posted one runs
  // MemorizedChosen and takes over the new report's target.
  s.reports = FillMemorizedReportCombo(dialog, kMemorized, s.reports, s.local.file, &s.reportCount);
}

bool Refuse(HWND dialog, int stringId) {
  MessageBoxA(dialog, graph::LinkModuleString(stringId).c_str(), graph::kLinkCaption, MB_OK);
  return false;
}

// "&Save": each check in turn; the event in memory keeps what was taken before a failure.
bool Save(HWND dialog) {
  ScheduleState& s = Schedule();
  ScheduledEvent* e = s.event;
  BOOL number = FALSE;
  e->RepeatIncrement = static_cast<int32_t>(GetDlgItemInt(dialog, kRepeatCount, &number, FALSE));
  // Text that is not a number counts as a repeat count of 0.
  if (!number) e->RepeatIncrement = 0;
  e->RepeatType = static_cast<int32_t>(SendDlgItemMessageA(dialog, kRepeatUnit, CB_GETCURSEL, 0, 0));
  const std::string timeText = LinkItemText(dialog, kTime, 11), dateText = LinkItemText(dialog, kDate, 11);
  if (timeText.empty() || dateText.empty()) return Refuse(dialog, kStringBlank);
  int day = 0, month = 0, year = 0;
  if (!ParseIntlDate(dateText.c_str(), &day, &month, &year)) return Refuse(dialog, kStringBadDate);
  // The time has to be checked before it is parsed, since ParseIntlTime cannot report a failure.
  if (!IsValidIntlTime(timeText.c_str())) return Refuse(dialog, kStringBadTime);
  struct tm local {};
  ParseIntlTime(timeText.c_str(), &local.tm_hour, &local.tm_min, &local.tm_sec);
  local.tm_mday = day;
  local.tm_mon = month;
  local.tm_year = year;
  // -1 leaves it to mktime to work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  // The entered time is taken as local time, as InitDialog displays it. A failed conversion gives
  // -1, which the range check also refuses.
  const time_t start = mktime(&local);
  // Beyond what the event's unsigned 32-bit time holds: no date it can keep.
  if (start < 0 || start > static_cast<time_t>(UINT32_MAX)) return Refuse(dialog, kStringBadDate);
  e->Time = static_cast<uint32_t>(start);
  // There are no tabs in this dialog, hence the null. The checked link text goes straight into the
  // event's SaveAs field.
  if (!ValidateSaveToTarget(dialog, nullptr, 0, Field(LinkEventText::SaveAs), s.kind, kTarget, kMail)) return false;
  char description[kMemorizedDescriptionLength + 1] = "";
  QVUI_GetSelectedComboText(dialog, kMemorized, description, sizeof description, -1);
  std::string report;
  // If the selected text names no report file, the event keeps the memorized report it had.
  if (FindReportFileByDescription(s.reports, s.reportCount, description, &report))
    SetField(LinkEventText::MemorizedReport, report.c_str());
  const int profile = static_cast<int>(SendDlgItemMessageA(dialog, kProfile, CB_GETCURSEL, 0, 0));
  if (profile >= 0 && profile < s.profileCount) SetField(LinkEventText::ProfilePath, s.profiles[profile].path);
  if (!WriteLinkEventFile(e, Field(LinkEventText::EventPath))) {
    MessageBoxA(dialog, "The scheduled event could not be saved.", graph::kLinkCaption, MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

// Runs however the dialog ends, including after a failed InitDialog. The state is cleared last,
// because the releases above still need its pointers.
void OnDestroy(HWND dialog) {
  ScheduleState& s = Schedule();
  if (s.bold) DeleteObject(s.bold);
  QVUI_UnsubclassWindow(GetDlgItem(dialog, kPicture));
  QVUI_MyFree(s.profiles);
  QVUI_MyFree(s.reports);
  s = ScheduleState{};
}

}  // namespace

INT_PTR CALLBACK ScheduleLinkAnalysisDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ScheduleState& s = Schedule();
  // This comes before the switch because an owner-drawn combo box can ask for its measurements
  // before WM_INITDIALOG. It is possible that early because MemorizedComboMessage uses none of the
  // shared state.
  if (MemorizedComboMessage(dialog, kMemorized, message, lParam)) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      if (!InitDialog(dialog, reinterpret_cast<ScheduledEvent*>(lParam))) EndDialog(dialog, 0);
      return TRUE;
    case LAM_LOADSAVETO:
      // SetupSaveToControls sends the kind combo's selection change back into this procedure, so
      // the kKind case below runs before this call returns.
      SetupSaveToControls(dialog, Field(LinkEventText::SaveAs), &s.kind, kIds);
      s.ignoreSelections = false;
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kMemorized:
          MemorizedChosen(dialog, HIWORD(wParam));
          return TRUE;
        case kNew:
          NewReport(dialog);
          return TRUE;
        case kKind:
          if (HIWORD(wParam) == CBN_SELCHANGE) SaveToKindChanged(dialog, &s.kind, kIds);
          return TRUE;
        case kBrowse:
          BrowseSaveTo(dialog, s.kind, kTarget, Field(LinkEventText::SaveAs), Field(LinkEventText::Username),
                       Field(LinkEventText::Password));
          return TRUE;
        case IDOK:
          // A refused save keeps the dialog open for correction.
          if (Save(dialog)) EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case kHelp:
          OpenLinkHelp(dialog, kScheduleHelpContext);
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    case WM_DESTROY:
      OnDestroy(dialog);
      return FALSE;
  }
  return FALSE;
}

namespace graph {

// Edits `event` in place, or makes a new one when it is null. `out` receives the event on success
// and null otherwise; a cancelled dialog counts as kFailed.
int PSL_EditScheduledEvent(HWND parent, ScheduledEvent* event, ScheduledEvent** out) {
  if (out) *out = nullptr;
  ScheduledEvent local{};
  ScheduledEvent* target = event;
  if (!target) {
    // A new event is built in a local copy under a fresh file name and joins the kept events only
    // after everything else has worked, so a cancelled one leaves no entry behind.
    target = &local;
    const std::string path = MakeNewEventFileName();
    std::snprintf(LinkEventField(target, LinkEventText::EventPath),
                  static_cast<size_t>(LinkEventFieldSize(LinkEventText::EventPath)), "%s", path.c_str());
  }
  if (DialogBoxParamA(LinkModuleInstance(), MAKEINTRESOURCEA(kScheduleDialog), parent, &ScheduleLinkAnalysisDlg,
                      reinterpret_cast<LPARAM>(target)) != 1)
    return PslResult::kFailed;
  // The path is copied out first because it lies inside the event that the next call fills again
  // from the file.
  const std::string path = LinkEventField(target, LinkEventText::EventPath);
  ReadLinkEventFile(target, path.c_str());
  // The user may have picked another profile, so the link to its summary is looked up again after
  // the dialog. An event whose profile cannot be found is not activated.
  target->Profile = FindEventProfileSummary(target);
  if (!target->Profile) return PslResult::kFailed;
  target->Active = 1;
  if (!event) {
    // The local copy ends with this function, so the pointer handed out has to be the one
    // KeepScheduledEvent returns.
    target = KeepScheduledEvent(&local);
    if (!target) return PslResult::kFailed;
  }
  if (out) *out = target;
  return PslResult::kDone;
}

}  // namespace graph
