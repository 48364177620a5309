#include "schedule_events.h"

#include "login_dialog.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "create_report_dialog.h"
#include "event_files.h"
#include "event_list.h"
#include "hitcore/settings.h"
#include "memorized.h"
#include "profile_ops.h"
#include "qvshell/dates.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/link_text.h"
#include "qvshell/winhelpers.h"
#include "report_file_dialogs.h"
#include "report_paths.h"
#include "save_as_target.h"
#include "site_module.h"

namespace site {

namespace {

using namespace ScheduleId;
constexpr int kDialogPicture = 16;
constexpr const char* kReportFolderName = "Web Analysis";

// Texts of the dialog.
constexpr UINT kTextMinutes = 9150, kTextHours = 9151, kTextDays = 9152, kTextWeeks = 9153, kTextMonths = 10154;
constexpr UINT kTextLogin = 9316, kTextBrowse = 9317;
constexpr UINT kTextBlankFields = 9460, kCaptionBlankFields = 9461, kTextBadDate = 9462, kCaptionBadDate = 9463;
constexpr UINT kTextBadTime = 9464, kCaptionBadTime = 9465, kTextBadUrl = 9292;

constexpr const char* kLinkPrefixes[] = {"file:///", "ftp://", "mailto:"};
constexpr const char* kDefaultOutput = ".\\REPORT.HTM";
constexpr const char* kFileExample = "/home/www/reports/report.htm";
constexpr const char* kFtpExample = "ftp.example.com/reports/report.htm";
constexpr const char* kMailFileExample = "report.htm";

// The one dialog's state: it edits a copy of the record, so Cancel changes nothing.
struct EditSession {
  EventFileRecord record{};
  ProfileSummary* profile = nullptr;  // what the event's Profile becomes on OK
  int linkType = kLinkFile;           // 0 file, 1 FTP, 3 mail
  char login[41] = "";
  char password[41] = "";
  HFONT boldFont = nullptr;
};
EditSession* g_session = nullptr;

uint32_t Now() { return static_cast<uint32_t>(qvp::UnixNow()); }

// The first profile of the array whose file is the record's (name and extension, any case).
CorvexEntry* ProfileOfRecord(const EventFileRecord& record) {
  for (CorvexEntry* p : ProfileArray())
    if (strcasecmp(p->Name, record.SetName) == 0 && strcasecmp(p->Extension, record.SetExtension) == 0) return p;
  return nullptr;
}

void TakeProfile(EventFileRecord* record, const CorvexEntry* profile) {
  CopyText(record->SetName, sizeof record->SetName, profile->Name);
  CopyText(record->SetExtension, sizeof record->SetExtension, profile->Extension);
  CopyText(record->SetDescription, sizeof record->SetDescription, profile->Description);
}

// A saved event that does not repeat and whose time has come is kept, but disabled.
void SettleActive(EventFileRecord* record) {
  record->Active = 1;
  if (record->RepeatIncrement == 0 && Now() >= record->Time) record->Active = 0;
}

// The event's record leaves the host record and every profile that keeps it as its
// real-time event, so nothing points at freed memory.
void ForgetRealtimeEvent(ScheduledEvent* event) {
  for (CorvexEntry* p : ProfileArray())
    if (p->ListValue == event) p->ListValue = nullptr;
}

std::string ComboText(HWND dialog, int id) {
  HWND combo = GetDlgItem(dialog, id);
  LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

void ShowControl(HWND dialog, int id, bool show) {
  if (HWND control = GetDlgItem(dialog, id)) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

// The button, the example and the mail controls that go with the output link type.
void ShowLinkControls(HWND dialog, int linkType) {
  bool mail = linkType == kLinkMail;
  ShowControl(dialog, kPathButton, !mail);
  if (mail) {
    SetDlgItemTextA(dialog, kPathButton, "");
    SetDlgItemTextA(dialog, kPathExample, kMailFileExample);
  } else if (linkType == kLinkFtp) {
    SetDlgItemTextA(dialog, kPathButton, LangText(kTextLogin).c_str());
    SetDlgItemTextA(dialog, kPathExample, kFtpExample);
  } else {
    SetDlgItemTextA(dialog, kPathButton, LangText(kTextBrowse).c_str());
    SetDlgItemTextA(dialog, kPathExample, kFileExample);
  }
  for (int id : {kMailLabel, kMailExample, kMailField}) ShowControl(dialog, id, mail);
}

// Shows an output link text: its type in the list, the controls of that type and its text in
// the path (and address) fields; an FTP target brings its login.
void ShowOutputTarget(HWND dialog, EditSession* s, const char* link, const char* user, const char* password) {
  char rest[kTargetSize];
  int type = ::SplitLinkText(rest, sizeof rest, link);
  s->linkType = type == kLinkFtp || type == kLinkMail ? type : kLinkFile;
  SendDlgItemMessageA(dialog, kLinkList, CB_SETCURSEL, s->linkType == kLinkMail ? 2 : s->linkType, 0);
  ShowLinkControls(dialog, s->linkType);
  ShowSaveAsTarget(dialog, kPathField, kMailField, rest, s->linkType);
  if (s->linkType == kLinkFtp) {
    CopyText(s->login, sizeof s->login, user);
    CopyText(s->password, sizeof s->password, password);
  }
}

void FillProfileList(HWND dialog) {
  for (CorvexEntry* p : ProfileArray())
    SendDlgItemMessageA(dialog, kProfileList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p->Description));
}

// Puts the profile at `index` of the array into the record and the session.
void ChooseProfile(HWND dialog, EditSession* s, size_t index) {
  const auto& profiles = ProfileArray();
  if (index >= profiles.size()) return;
  TakeProfile(&s->record, profiles[index]);
  ProfileSummary* summary = nullptr;
  if (CallFindProfile(profiles[index], &summary) == PslResult::kDone && summary) s->profile = summary;
  SendDlgItemMessageA(dialog, kProfileList, CB_SETCURSEL, index, 0);
}

void InitDialog(HWND dialog, EditSession* s) {
  s->linkType = kLinkFile;
  s->login[0] = s->password[0] = '\0';
  HFONT own = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  HFONT bold = QVUI_GetBoldFaceFont(dialog);
  if (bold && bold != own) {
    s->boldFont = bold;
    for (int id = kFirstBoldLabel; id <= kLastBoldLabel; ++id)
      if (HWND label = GetDlgItem(dialog, id)) SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(bold), 0);
    SendDlgItemMessageA(dialog, kMailLabel, WM_SETFONT, reinterpret_cast<WPARAM>(bold), 0);
  }
  QVUI_CenterDialog(dialog);
  QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kPicture), QVUI_GetBitmapResource(kDialogPicture),
                           QVUI_GetBitmapInstance());
  for (const char* prefix : kLinkPrefixes)
    SendDlgItemMessageA(dialog, kLinkList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(prefix));
  FillProfileList(dialog);
  // By description first; an event whose profile was renamed still finds it by its file.
  size_t index = static_cast<size_t>(FindProfileByDescription(s->record.SetDescription));
  const auto& profiles = ProfileArray();
  if (index < profiles.size() && std::strcmp(profiles[index]->Description, s->record.SetDescription) != 0) {
    if (CorvexEntry* own = ProfileOfRecord(s->record))
      index = static_cast<size_t>(std::find(profiles.begin(), profiles.end(), own) - profiles.begin());
  }
  ChooseProfile(dialog, s, index);

  char timeText[32] = "", dateText[32] = "";
  GetIntlLocalDateTime(timeText, dateText, s->record.Time);
  SetDlgItemTextA(dialog, kStartTime, timeText);
  SetDlgItemTextA(dialog, kStartDate, dateText);
  SetDlgItemInt(dialog, kRepeatCount, s->record.RepeatIncrement, FALSE);
  for (UINT id : {kTextMinutes, kTextHours, kTextDays, kTextWeeks, kTextMonths})
    SendDlgItemMessageA(dialog, kRepeatUnit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(id).c_str()));
  SendDlgItemMessageA(dialog, kRepeatUnit, CB_SETCURSEL, s->record.RepeatType, 0);

  if (s->record.SaveAsFilename[0]) {
    ShowOutputTarget(dialog, s, s->record.SaveAsFilename, s->record.SaveAsUsername, s->record.SaveAsPassword);
  } else if (s->record.OverlongSaveAs[0]) {
    // Never cut into the field: the person sees why it is empty and types a shorter one.
    MessageBoxA(dialog, TooLongReportPathText(s->record.OverlongSaveAs, kTargetSize - 1).c_str(), "Zovevevuv",
                MB_OK | MB_ICONEXCLAMATION);
    SendDlgItemMessageA(dialog, kLinkList, CB_SETCURSEL, 0, 0);
    ShowLinkControls(dialog, kLinkFile);
  } else {
    SendDlgItemMessageA(dialog, kLinkList, CB_SETCURSEL, 0, 0);
    ShowLinkControls(dialog, kLinkFile);
    SetDlgItemTextA(dialog, kPathField, kDefaultOutput);
  }
  PostMessageA(dialog, kMsgFillMemorized, 0, 0);
}

// Refills the memorized list; a record without a memorized report takes the first one.
void FillMemorizedList(HWND dialog, EditSession* s) {
  HWND combo = GetDlgItem(dialog, kMemorizedList);
  EventFileRecord& r = s->record;
  ListMemorizedReports(combo, kListCombo, kMemorizedSummary, r.Memorized);
  if (r.Memorized[0]) return;
  r.Version = 256;
  r.Active = 1;
  r.Time = Now();
  r.Server[0] = '\0';
  char first[260] = "";
  if (SendMessageA(combo, CB_GETCOUNT, 0, 0) <= 0 || SendMessageA(combo, CB_GETLBTEXTLEN, 0, 0) >= LRESULT{sizeof first})
    return;
  SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
  CopyText(r.Memorized, sizeof r.Memorized, first);
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  if (r.SaveAsFilename[0]) return;
  auto report = std::make_unique<MemorizedReport>();
  if (FindMemorizedReport(kMemorizedSummary, r.Memorized, false, report.get(), nullptr) && report->SaveReportAs[0]) {
    CopyText(r.SaveAsFilename, sizeof r.SaveAsFilename, report->SaveReportAs);
    ShowOutputTarget(dialog, s, r.SaveAsFilename, report->SaveToUserName, report->SaveToPassword);
  }
}

// A memorized report chosen in the list becomes the event's, with its output target.
void ChooseMemorized(HWND dialog, EditSession* s) {
  std::string name = ComboText(dialog, kMemorizedList);
  auto report = std::make_unique<MemorizedReport>();
  if (name.empty() || !FindMemorizedReport(s->record.ActivityType, name.c_str(), false, report.get(), nullptr)) return;
  EventFileRecord& r = s->record;
  r.Version = 256;
  r.Active = 1;
  r.Time = Now();
  CopyText(r.Memorized, sizeof r.Memorized, report->Description);
  r.Server[0] = '\0';
  CopyText(r.SaveAsFilename, sizeof r.SaveAsFilename, report->SaveReportAs);
  ShowOutputTarget(dialog, s, r.SaveAsFilename, report->SaveToUserName, report->SaveToPassword);
  if (report->OverlongSaveAs[0])
    MessageBoxA(dialog, TooLongReportPathText(report->OverlongSaveAs, kTargetSize - 1).c_str(), "Zovevevuv",
                MB_OK | MB_ICONEXCLAMATION);
}

// "&New": the Create Report dialog memorize-only on a copy of the chosen profile; the
// memorized report it saves becomes the event's.
void NewMemorized(HWND dialog, EditSession* s) {
  const auto& profiles = ProfileArray();
  LRESULT index = SendDlgItemMessageA(dialog, kProfileList, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR || static_cast<size_t>(index) >= profiles.size()) return;
  CorvexEntry* copy = CopyProfileRecord(profiles[static_cast<size_t>(index)]);
  if (!copy) return;
  ReportJob job{nullptr, copy, nullptr, nullptr, JobMode::kGenerate};
  CreateReportRequest request{&job, kCreateReportMemorizeOnly, {}};
  INT_PTR result = OpenCreateReportDialog(dialog, &request);
  FreeProfileRecord(copy);
  if (result != IDOK || !request.Name[0]) return;
  CopyText(s->record.Memorized, sizeof s->record.Memorized, request.Name);
  SendMessageA(dialog, kMsgFillMemorized, 0, 0);
}

// The path button: a report file for a file target. FTP targets have no login dialog in this
// program, so the button does nothing for them.
void BrowseTarget(HWND dialog, EditSession* s) {
  if (s->linkType == kLinkFtp) {
    ServerLoginInfo info{};
    info.kind = kServerFtp;
    CopyText(info.user, sizeof info.user, s->login);
    CopyText(info.password, sizeof info.password, s->password);
    GetDlgItemTextA(dialog, kPathField, info.location, sizeof info.location);
    if (RunServerLogin(dialog, &info) != IDOK) return;
    CopyText(s->login, sizeof s->login, info.user);
    CopyText(s->password, sizeof s->password, info.password);
    SetDlgItemTextA(dialog, kPathField, info.location);
    return;
  }
  if (s->linkType != kLinkFile) return;
  char path[MAX_PATH] = "";
  GetDlgItemTextA(dialog, kPathField, path, sizeof path);
  if (!BrowseReportFileName(dialog, path, true, false)) return;
  // A choice too long to place in the report folder stays relative; runs place it later.
  (void)ExpandRelativeReportPath(path, kReportFolderName);
  if (!::MakeLinkText(kLinkFile, path, s->record.SaveAsFilename, sizeof s->record.SaveAsFilename)) return;
  SetDlgItemTextA(dialog, kPathField, path);
}

// An event whose file could not be written is not saved: the user hears why.
void EventFileWriteFailed(HWND window, const char* path) {
  const std::string text = std::string("The scheduled event could not be saved to ") + path + ": " +
                           qvp::SystemErrorText(GetLastError());
  MessageBoxA(window, text.c_str(), "Zovevevuv", MB_OK | MB_ICONEXCLAMATION);
}

void Box(HWND dialog, UINT textId, UINT captionId) {
  MessageBoxA(dialog, LangText(textId).c_str(), LangText(captionId).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// "&Save": checks the fields and takes them into the record; false keeps the dialog open.
[[nodiscard]] bool SaveFields(HWND dialog, EditSession* s) {
  EventFileRecord& r = s->record;
  r.RepeatIncrement = static_cast<uint16_t>(GetDlgItemInt(dialog, kRepeatCount, nullptr, FALSE));
  LRESULT unit = SendDlgItemMessageA(dialog, kRepeatUnit, CB_GETCURSEL, 0, 0);
  r.RepeatType = unit == CB_ERR ? 0 : static_cast<uint16_t>(unit);
  char timeText[64] = "", dateText[64] = "";
  GetDlgItemTextA(dialog, kStartTime, timeText, sizeof timeText);
  GetDlgItemTextA(dialog, kStartDate, dateText, sizeof dateText);
  if (!timeText[0] || !dateText[0]) {
    Box(dialog, kTextBlankFields, kCaptionBlankFields);
    return false;
  }
  if (!IsValidIntlDate(dateText)) {
    Box(dialog, kTextBadDate, kCaptionBadDate);
    return false;
  }
  if (!IsValidIntlTime(timeText)) {
    Box(dialog, kTextBadTime, kCaptionBadTime);
    return false;
  }
  WORD hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0;
  ParseIntlDateTime(timeText, dateText, &hour, &minute, &second, &month, &day, &year);
  struct tm fields {};
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_mon = month;
  fields.tm_mday = day;
  fields.tm_year = year;
  fields.tm_isdst = -1;  // the start is a local instant; the system knows its daylight saving
  r.Time = Y2K_mktime(&fields);

  char target[kTargetSize] = "";
  if (!BuildSaveAsTarget(dialog, kPathField, kMailField, target, s->linkType)) return false;
  if (!::MakeLinkText(s->linkType, target, r.SaveAsFilename, sizeof r.SaveAsFilename)) {
    MessageBoxA(dialog, LangText(kTextBadUrl).c_str(), "Zovevevuv", MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, kPathField));
    return false;
  }
  r.OverlongSaveAs[0] = '\0';  // the target saved replaces one refused as too long
  if (s->linkType == kLinkFtp) {
    CopyText(r.SaveAsUsername, sizeof r.SaveAsUsername, s->login);
    CopyText(r.SaveAsPassword, sizeof r.SaveAsPassword, s->password);
  }
  return true;
}

void OnCommand(HWND dialog, EditSession* s, int id, int code) {
  switch (id) {
    case kMemorizedList:
      if (code == CBN_SELCHANGE) ChooseMemorized(dialog, s);
      break;
    case kProfileList:
      if (code == CBN_SELCHANGE) {
        LRESULT index = SendDlgItemMessageA(dialog, kProfileList, CB_GETCURSEL, 0, 0);
        if (index != CB_ERR) ChooseProfile(dialog, s, static_cast<size_t>(index));
      }
      break;
    case kLinkList:
      if (code == CBN_SELCHANGE) {
        LRESULT index = SendDlgItemMessageA(dialog, kLinkList, CB_GETCURSEL, 0, 0);
        s->linkType = index == 2 ? kLinkMail : index == 1 ? kLinkFtp : kLinkFile;
        ShowLinkControls(dialog, s->linkType);
      }
      break;
    case kNewMemorized:
      if (code == BN_CLICKED) NewMemorized(dialog, s);
      break;
    case kPathButton:
      if (code == BN_CLICKED) BrowseTarget(dialog, s);
      break;
    case IDOK:
      if (SaveFields(dialog, s)) EndDialog(dialog, IDOK);
      break;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      break;
    default:
      break;
  }
}

// Runs the dialog on the session; true when the user saved.
bool RunEditDialog(HWND window, EditSession* session) {
  HINSTANCE library = Module().language ? Module().language : Module().instance;
  g_session = session;
  INT_PTR result = DialogBoxParamA(library, MAKEINTRESOURCEA(kScheduleDialog), window, &SchedulerEditSummaryDlg,
                                   reinterpret_cast<LPARAM>(session));
  g_session = nullptr;
  if (session->boldFont) DeleteObject(session->boldFont);
  session->boldFont = nullptr;
  return result == IDOK;
}

}  // namespace

int FindProfileByDescription(const char* description) {
  const auto& profiles = ProfileArray();
  for (size_t i = 0; i < profiles.size(); ++i)
    if (description && std::strcmp(profiles[i]->Description, description) == 0) return static_cast<int>(i);
  return 0;
}

int LogFindScheduleEvent(HWND, ScheduledEvent*, ScheduledEvent** out) {
  *out = nullptr;
  EventCursors& c = Cursors();
  if (!c.loaded) {
    LoadScheduleEvents();
    c = EventCursors();
    c.loaded = true;
  }
  while (c.nextStored < EventCount()) {
    // Remote requests add and delete records from connection threads meanwhile.
    std::lock_guard g(ProfileArrayLock());
    EventFileRecord* record = EventAt(c.nextStored);
    if (!record) break;
    // Records without a file (command-line and real-time events) reached the host already.
    CorvexEntry* profile = record->EventFile[0] ? ProfileOfRecord(*record) : nullptr;
    ProfileSummary* summary = nullptr;
    if (profile && CallFindProfile(profile, &summary) == PslResult::kDone && summary) {
      auto* event = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
      if (!event || !TrackHostEvent(event)) {
        std::free(event);
        return PslResult::kFailed;
      }
      FillScheduledEvent(record, summary, false, event);
      ++c.nextStored;
      *out = event;
      return PslResult::kDone;
    }
    ++c.nextStored;
  }
  const auto& profiles = ProfileArray();
  while (c.nextProfile < profiles.size()) {
    CorvexEntry* profile = profiles[c.nextProfile];
    if (profile->RealtimeReports) {
      ScheduledEvent* event = UpdateRealtimeEvent(profile, nullptr);
      if (!event) return PslResult::kFailed;
      c.nextStored = EventCount();
      ++c.nextProfile;
      *out = event;
      return PslResult::kDone;
    }
    ++c.nextProfile;
  }
  return PslResult::kEnd;
}

int LogEditScheduleEvent(HWND window, ScheduledEvent* event, ScheduledEvent** out) {
  *out = nullptr;
  const auto& profiles = ProfileArray();
  if (profiles.empty()) return PslResult::kFailed;
  auto session = std::make_unique<EditSession>();
  if (event) {
    auto* record = static_cast<EventFileRecord*>(event->ModuleEvent);
    if (!record || record->ActivityType != 3) return PslResult::kFailed;
    session->record = *record;
    session->profile = event->Profile;
    if (!RunEditDialog(window, session.get())) return PslResult::kFailed;
    EventFileRecord edited = session->record;
    SettleActive(&edited);
    // Command-line and real-time events have no file and never get one. The edit counts only
    // once its file is written; otherwise the event stays as it was.
    if (event->EventFile[0] && !WriteEventFile(event->EventFile, edited, kEventSection)) {
      EventFileWriteFailed(window, event->EventFile);
      return PslResult::kFailed;
    }
    *record = edited;
    event->Profile = session->profile;
    FillScheduledEvent(record, event->Profile, event->Realtime != 0, event);
    *out = event;
    return PslResult::kDone;
  }

  auto* fresh = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
  if (!fresh) return PslResult::kFailed;
  EventFileRecord& r = session->record;
  r.ActivityType = 3;
  TakeProfile(&r, profiles[0]);
  CallFindProfile(profiles[0], &session->profile);
  DataFolder();
  CopyText(r.EventFile, sizeof r.EventFile, NewEventFileName().c_str());
  r.Time = Now() + 300;
  if (!RunEditDialog(window, session.get())) {
    std::free(fresh);
    return PslResult::kFailed;
  }
  r.Version = 256;
  SettleActive(&r);
  auto* record = static_cast<EventFileRecord*>(std::malloc(sizeof(EventFileRecord)));
  if (!record || !TrackHostEvent(fresh)) {
    std::free(record);
    std::free(fresh);
    return PslResult::kFailed;
  }
  *record = r;
  if (!AddEventToList(record)) {
    ForgetHostEvent(fresh);
    std::free(record);
    std::free(fresh);
    return PslResult::kFailed;
  }
  if (!WriteEventFile(record->EventFile, *record, kEventSection)) {
    EventFileWriteFailed(window, record->EventFile);
    RemoveEventFromList(record);
    ForgetHostEvent(fresh);
    std::free(record);
    std::free(fresh);
    return PslResult::kFailed;
  }
  FillScheduledEvent(record, session->profile, false, fresh);
  *out = fresh;
  return PslResult::kDone;
}

int LogDeleteScheduleEvent(HWND, ScheduledEvent* event) {
  // Also called from a connection thread when the user deletes a queued remote report.
  std::lock_guard g(ProfileArrayLock());
  auto* record = event ? static_cast<EventFileRecord*>(event->ModuleEvent) : nullptr;
  if (!record || !RemoveEventFromList(record)) return PslResult::kDone;
  if (record->EventFile[0]) DeleteEventFile(record->EventFile);
  // A remote job's "~" memorized report exists only for its one run: it goes with the event.
  std::string memorized;
  if (record->Remote == 1 && record->Memorized[0] == '~' &&
      FindMemorizedReport(kMemorizedSummary, record->Memorized, false, nullptr, &memorized))
    DeleteFileA(memorized.c_str());
  ForgetRealtimeEvent(event);
  ForgetHostEvent(event);
  std::free(record);
  std::free(event);
  return PslResult::kDone;
}

INT_PTR CALLBACK SchedulerEditSummaryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  EditSession* s = g_session;
  switch (message) {
    case WM_INITDIALOG:
      if (lParam) s = g_session = reinterpret_cast<EditSession*>(lParam);
      if (s) InitDialog(dialog, s);
      return TRUE;
    case kMsgFillMemorized:
      if (s) FillMemorizedList(dialog, s);
      return TRUE;
    case WM_COMMAND:
      if (s) OnCommand(dialog, s, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case QVUI_COMBO_ICON_QUERY: {
      // The icon of a memorized report is the kind of its output file.
      auto* query = reinterpret_cast<ComboIconQuery*>(lParam);
      if (query && query->icon) {
        int type = MemorizedOutputType(query->item);
        *query->icon = type < 0 || type > 5 ? 0 : type;
      }
      return TRUE;
    }
    case WM_MEASUREITEM:
      QVUI_MeasureCustomComboBox(GetDlgItem(dialog, kMemorizedList), 0, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam),
                                 reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
      return TRUE;
    case WM_DRAWITEM:
      QVUI_DrawCustomComboBox(dialog, kMemorizedList, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam),
                              reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
      return TRUE;
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kPicture));
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace site
