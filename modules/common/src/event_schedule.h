// The module's side of scheduling, for either log module: handing its stored events and the
// report events of its real-time profiles to the host, adding and editing a scheduled report
// through the "Schedule Report" dialog, and deleting an event with its file.
//
// Written once over a module's schedule traits T:
//   using Profile, Record;                     the module's profile and event records
//   static const std::vector<Profile*>& Profiles();
//   static void*& RealtimeSlot(Profile&);       where a profile keeps its real-time event
//   static char* Target(Record&); static size_t TargetSize();   the output link text
//   static void Prepare(Record&);               what every record of a summary report carries
//   static bool Editable(const Record&);        whether the dialog edits this event
//   static int MemorizedKind(const Record&);    the kind of memorized report it runs
//   static bool NewMemorized(HWND, size_t profileIndex, char* name, size_t size);
//                                               memorizes a new report (Create Report, memorize-only)
//   static int BrowseReportFile(HWND, char* path);  a report file name chosen for a file target
//   static DWORD LocalTime(struct tm*);         the engine's local-time conversion
//   static constexpr const char* kReportFolder; the module's reports folder name
//   static constexpr unsigned kHelpContext;     the dialog's help in the module's help file
#pragma once

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dialog_helpers.h"
#include "event_files.h"
#include "login_dialog.h"
#include "memorized.h"
#include "module_events.h"
#include "module_resource_ids.h"
#include "module_state.h"
#include "profile_store.h"
#include "qvshell/dates.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/link_text.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"
#include "report_paths.h"
#include "save_as_target.h"

namespace qvmod {

// The private message of "Schedule Report" that refills its memorized list.
constexpr UINT kMsgFillMemorized = 5024;

template <class T>
class EventSchedule {
 public:
  using Profile = typename T::Profile;
  using Record = typename T::Record;

  // Index in the profile array of the first profile with exactly this description; 0 when none.
  static int FindProfileByDescription(const char* description) {
    const auto& profiles = T::Profiles();
    for (size_t i = 0; i < profiles.size(); ++i)
      if (description && std::strcmp(profiles[i]->Description, description) == 0) return static_cast<int>(i);
    return 0;
  }

  // Creates or refreshes the profile's real-time report event (kept in the profile); the
  // summary, when null, comes from host callback 8. Null when memory runs out.
  static ScheduledEvent* UpdateRealtimeEvent(Profile* profile, ProfileSummary* summary) {
    void*& slot = T::RealtimeSlot(*profile);
    auto* event = static_cast<ScheduledEvent*>(slot);
    Record* record = event ? static_cast<Record*>(event->ModuleEvent) : nullptr;
    bool fresh = !event || !record;
    if (fresh) {
      event = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
      record = static_cast<Record*>(std::calloc(1, sizeof(Record)));
      if (!event || !record) {
        std::free(event);
        std::free(record);
        return nullptr;
      }
    }
    T::Prepare(*record);
    TakeProfile(record, profile);
    record->RepeatIncrement = static_cast<uint16_t>(profile->RealtimeReportInterval);
    record->RepeatType = profile->RealtimeReportFrequency;
    record->Time = Now();
    record->Active = 1;
    record->Version = 256;
    record->Remote = 2;
    CopyText(T::Target(*record), T::TargetSize(), profile->ReportSaveToPath);
    record->Memorized[0] = '\0';
    record->Server[0] = '\0';
    if (fresh) {
      if (!AddEventRecord(record)) {
        std::free(event);
        std::free(record);
        return nullptr;
      }
      if (!TrackHostEvent(event)) {
        RemoveEventRecord(record);
        std::free(event);
        std::free(record);
        return nullptr;
      }
      slot = event;
    }
    if (!summary) CallFindProfile(profile, &summary);
    FillScheduledEvent(record, summary, true, event);
    return event;
  }

  // Function id 9: 1 with the next event in *out, 5 at the end (out null), 3 when memory runs
  // out. Stored events come first (those whose profile is gone are skipped), then the real-time
  // event of every profile that reports in real time. The list loads at the first call of a run.
  static int FindEvent(ScheduledEvent** out) {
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
      auto* record = static_cast<Record*>(EventRecordAt(c.nextStored));
      if (!record) break;
      // Records without a file (command-line and real-time events) reached the host already.
      Profile* profile = record->EventFile[0] ? ProfileOfRecord(*record) : nullptr;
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
    const auto& profiles = T::Profiles();
    while (c.nextProfile < profiles.size()) {
      Profile* profile = profiles[c.nextProfile];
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

  // Function id 7: edits `event` (null: a new one) in the dialog; 1 with the saved event in *out
  // (the same pointer for an edit), 3 when cancelled, without profiles or out of memory.
  static int EditEvent(HWND window, ScheduledEvent* event, ScheduledEvent** out) {
    *out = nullptr;
    const auto& profiles = T::Profiles();
    if (profiles.empty()) return PslResult::kFailed;
    auto session = std::make_unique<EditSession>();
    if (event) {
      auto* record = static_cast<Record*>(event->ModuleEvent);
      if (!record || !T::Editable(*record)) return PslResult::kFailed;
      session->record = *record;
      session->profile = event->Profile;
      if (!RunEditDialog(window, session.get())) return PslResult::kFailed;
      Record edited = session->record;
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
    Record& r = session->record;
    T::Prepare(r);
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
    auto* record = static_cast<Record*>(std::malloc(sizeof(Record)));
    if (!record || !TrackHostEvent(fresh)) {
      std::free(record);
      std::free(fresh);
      return PslResult::kFailed;
    }
    *record = r;
    if (!AddEventRecord(record)) {
      ForgetHostEvent(fresh);
      std::free(record);
      std::free(fresh);
      return PslResult::kFailed;
    }
    if (!WriteEventFile(record->EventFile, *record, kEventSection)) {
      EventFileWriteFailed(window, record->EventFile);
      RemoveEventRecord(record);
      ForgetHostEvent(fresh);
      std::free(record);
      std::free(fresh);
      return PslResult::kFailed;
    }
    FillScheduledEvent(record, session->profile, false, fresh);
    *out = fresh;
    return PslResult::kDone;
  }

  // Function id 8: an event of the list loses its file, its record and the host record; 1.
  static int DeleteEvent(ScheduledEvent* event) {
    // Also called from a connection thread when the user deletes a queued remote report.
    std::lock_guard g(ProfileArrayLock());
    auto* record = event ? static_cast<Record*>(event->ModuleEvent) : nullptr;
    if (!record || !RemoveEventRecord(record)) return PslResult::kDone;
    if (record->EventFile[0]) DeleteEventFile(record->EventFile);
    // A remote job's "~" memorized report exists only for its one run: it goes with the event.
    std::string memorized;
    if (record->Remote == 1 && record->Memorized[0] == '~' &&
        FindMemorizedReport(kMemorizedSummary, record->Memorized, false, nullptr, &memorized))
      DeleteFileA(memorized.c_str());
    // The record leaves every profile that keeps it as its real-time event, so nothing points
    // at freed memory.
    for (Profile* p : T::Profiles())
      if (T::RealtimeSlot(*p) == event) T::RealtimeSlot(*p) = nullptr;
    ForgetHostEvent(event);
    std::free(record);
    std::free(event);
    return PslResult::kDone;
  }

  // Dialog procedure of "Schedule Report"; the initialisation parameter is the edit session.
  static INT_PTR CALLBACK Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    EditSession* s = session_;
    switch (message) {
      case WM_INITDIALOG:
        if (lParam) s = session_ = reinterpret_cast<EditSession*>(lParam);
        if (s) InitDialog(dialog, s);
        return TRUE;
      case kMsgFillMemorized:
        if (s) FillMemorizedList(dialog, s);
        return TRUE;
      case WM_COMMAND:
        if (s) OnCommand(dialog, s, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
      case QVUI_COMBO_ICON_QUERY:
      case WM_MEASUREITEM:
      case WM_DRAWITEM:
        return MemorizedComboMessage(dialog, ScheduleId::kMemorizedList, message, lParam) ? TRUE : FALSE;
      case WM_DESTROY:
        QVUI_UnsubclassWindow(GetDlgItem(dialog, ScheduleId::kPicture));
        return FALSE;
      default:
        return FALSE;
    }
  }

 private:
  static constexpr int kDialogPicture = 16;
  static constexpr int kHelpButton = 16200;
  // Texts of the dialog.
  static constexpr UINT kTextMinutes = 9150, kTextHours = 9151, kTextDays = 9152, kTextWeeks = 9153,
                        kTextMonths = 10154;
  static constexpr UINT kTextLogin = 9316, kTextBrowse = 9317;
  static constexpr UINT kTextBlankFields = 9460, kCaptionBlankFields = 9461, kTextBadDate = 9462,
                        kCaptionBadDate = 9463;
  static constexpr UINT kTextBadTime = 9464, kCaptionBadTime = 9465, kTextBadUrl = 9292;

  static constexpr const char* kLinkPrefixes[] = {"file:///", "ftp://", "mailto:"};
  static constexpr const char* kDefaultOutput = ".\\REPORT.HTM";
  static constexpr const char* kFileExample = "/home/www/reports/report.htm";
  static constexpr const char* kFtpExample = "ftp.example.com/reports/report.htm";
  static constexpr const char* kMailFileExample = "report.htm";

  // The one dialog's state: it edits a copy of the record, so Cancel changes nothing.
  struct EditSession {
    Record record{};
    ProfileSummary* profile = nullptr;  // what the event's Profile becomes on OK
    int linkType = kLinkFile;           // 0 file, 1 FTP, 3 mail
    char login[41] = "";
    char password[41] = "";
    HFONT boldFont = nullptr;
  };
  static inline EditSession* session_ = nullptr;

  static uint32_t Now() { return static_cast<uint32_t>(qvp::UnixNow()); }

  // The first profile of the array whose file is the record's (name and extension, any case).
  static Profile* ProfileOfRecord(const Record& record) {
    for (Profile* p : T::Profiles())
      if (strcasecmp(p->Name, record.SetName) == 0 && strcasecmp(p->Extension, record.SetExtension) == 0) return p;
    return nullptr;
  }

  static void TakeProfile(Record* record, const Profile* profile) {
    CopyText(record->SetName, sizeof record->SetName, profile->Name);
    CopyText(record->SetExtension, sizeof record->SetExtension, profile->Extension);
    CopyText(record->SetDescription, sizeof record->SetDescription, profile->Description);
  }

  // A saved event that does not repeat and whose time has come is kept, but disabled.
  static void SettleActive(Record* record) {
    record->Active = 1;
    if (record->RepeatIncrement == 0 && Now() >= record->Time) record->Active = 0;
  }

  static std::string ComboText(HWND dialog, int id) {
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

  static void ShowControl(HWND dialog, int id, bool show) {
    if (HWND control = GetDlgItem(dialog, id)) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
  }

  // The button, the example and the mail controls that go with the output link type.
  static void ShowLinkControls(HWND dialog, int linkType) {
    using namespace ScheduleId;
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
  static void ShowOutputTarget(HWND dialog, EditSession* s, const char* link, const char* user,
                               const char* password) {
    using namespace ScheduleId;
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

  // Puts the profile at `index` of the array into the record and the session.
  static void ChooseProfile(HWND dialog, EditSession* s, size_t index) {
    const auto& profiles = T::Profiles();
    if (index >= profiles.size()) return;
    TakeProfile(&s->record, profiles[index]);
    ProfileSummary* summary = nullptr;
    if (CallFindProfile(profiles[index], &summary) == PslResult::kDone && summary) s->profile = summary;
    SendDlgItemMessageA(dialog, ScheduleId::kProfileList, CB_SETCURSEL, index, 0);
  }

  static void InitDialog(HWND dialog, EditSession* s) {
    using namespace ScheduleId;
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
    const auto& profiles = T::Profiles();
    for (Profile* p : profiles)
      SendDlgItemMessageA(dialog, kProfileList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p->Description));
    // By description first; an event whose profile was renamed still finds it by its file.
    size_t index = static_cast<size_t>(FindProfileByDescription(s->record.SetDescription));
    if (index < profiles.size() && std::strcmp(profiles[index]->Description, s->record.SetDescription) != 0) {
      if (Profile* own = ProfileOfRecord(s->record))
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

    const char* target = T::Target(s->record);
    if (target[0]) {
      ShowOutputTarget(dialog, s, target, s->record.SaveAsUsername, s->record.SaveAsPassword);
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
  static void FillMemorizedList(HWND dialog, EditSession* s) {
    HWND combo = GetDlgItem(dialog, ScheduleId::kMemorizedList);
    Record& r = s->record;
    ListMemorizedReports(combo, kListCombo, kMemorizedSummary, r.Memorized);
    if (r.Memorized[0]) return;
    r.Version = 256;
    r.Active = 1;
    r.Time = Now();
    r.Server[0] = '\0';
    char first[260] = "";
    if (SendMessageA(combo, CB_GETCOUNT, 0, 0) <= 0 ||
        SendMessageA(combo, CB_GETLBTEXTLEN, 0, 0) >= LRESULT{sizeof first})
      return;
    SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    CopyText(r.Memorized, sizeof r.Memorized, first);
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    if (T::Target(r)[0]) return;
    auto report = std::make_unique<MemorizedReport>();
    if (FindMemorizedReport(kMemorizedSummary, r.Memorized, false, report.get(), nullptr) &&
        report->SaveReportAs[0]) {
      CopyText(T::Target(r), T::TargetSize(), report->SaveReportAs);
      ShowOutputTarget(dialog, s, T::Target(r), report->SaveToUserName, report->SaveToPassword);
    }
  }

  // A memorized report chosen in the list becomes the event's, with its output target.
  static void ChooseMemorized(HWND dialog, EditSession* s) {
    std::string name = ComboText(dialog, ScheduleId::kMemorizedList);
    auto report = std::make_unique<MemorizedReport>();
    if (name.empty() || !FindMemorizedReport(T::MemorizedKind(s->record), name.c_str(), false, report.get(), nullptr))
      return;
    Record& r = s->record;
    r.Version = 256;
    r.Active = 1;
    r.Time = Now();
    CopyText(r.Memorized, sizeof r.Memorized, report->Description);
    r.Server[0] = '\0';
    CopyText(T::Target(r), T::TargetSize(), report->SaveReportAs);
    ShowOutputTarget(dialog, s, T::Target(r), report->SaveToUserName, report->SaveToPassword);
    if (report->OverlongSaveAs[0])
      MessageBoxA(dialog, TooLongReportPathText(report->OverlongSaveAs, kTargetSize - 1).c_str(), "Zovevevuv",
                  MB_OK | MB_ICONEXCLAMATION);
  }

  // "&New": a new memorized report for the chosen profile becomes the event's.
  static void NewMemorized(HWND dialog, EditSession* s) {
    LRESULT index = SendDlgItemMessageA(dialog, ScheduleId::kProfileList, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR || static_cast<size_t>(index) >= T::Profiles().size()) return;
    char name[sizeof s->record.Memorized] = "";
    if (!T::NewMemorized(dialog, static_cast<size_t>(index), name, sizeof name) || !name[0]) return;
    CopyText(s->record.Memorized, sizeof s->record.Memorized, name);
    SendMessageA(dialog, kMsgFillMemorized, 0, 0);
  }

  // The path button: the server login for an FTP target, a report file for a file target.
  static void BrowseTarget(HWND dialog, EditSession* s) {
    using namespace ScheduleId;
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
    if (!T::BrowseReportFile(dialog, path)) return;
    // A choice too long to place in the report folder stays relative; runs place it later.
    (void)ExpandRelativeReportPath(path, T::kReportFolder);
    if (!::MakeLinkText(kLinkFile, path, T::Target(s->record), T::TargetSize())) return;
    SetDlgItemTextA(dialog, kPathField, path);
  }

  // An event whose file could not be written is not saved: the user hears why.
  static void EventFileWriteFailed(HWND window, const char* path) {
    const std::string text = std::string("The scheduled event could not be saved to ") + path + ": " +
                             qvp::SystemErrorText(GetLastError());
    MessageBoxA(window, text.c_str(), "Zovevevuv", MB_OK | MB_ICONEXCLAMATION);
  }

  static void Box(HWND dialog, UINT textId, UINT captionId) {
    MessageBoxA(dialog, LangText(textId).c_str(), LangText(captionId).c_str(), MB_OK | MB_ICONEXCLAMATION);
  }

  // "&Save": checks the fields and takes them into the record; false keeps the dialog open.
  [[nodiscard]] static bool SaveFields(HWND dialog, EditSession* s) {
    using namespace ScheduleId;
    Record& r = s->record;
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
    fields.tm_year = TypedYearSince1900(year);
    fields.tm_isdst = -1;  // the start is a local instant; the system knows its daylight saving
    r.Time = T::LocalTime(&fields);

    char target[kTargetSize] = "";
    if (!BuildSaveAsTarget(dialog, kPathField, kMailField, target, s->linkType)) return false;
    if (!::MakeLinkText(s->linkType, target, T::Target(r), T::TargetSize())) {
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

  static void OnCommand(HWND dialog, EditSession* s, int id, int code) {
    using namespace ScheduleId;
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
      case kHelpButton:
        OpenModuleHelp(dialog, T::kHelpContext);
        break;
      default:
        break;
    }
  }

  // Runs the dialog on the session; true when the user saved.
  static bool RunEditDialog(HWND window, EditSession* session) {
    HINSTANCE library = Module().language ? Module().language : Module().instance;
    session_ = session;
    INT_PTR result = DialogBoxParamA(library, MAKEINTRESOURCEA(kScheduleDialog), window, &T::SchedulerDialog,
                                     reinterpret_cast<LPARAM>(session));
    session_ = nullptr;
    if (session->boldFont) DeleteObject(session->boldFont);
    session->boldFont = nullptr;
    return result == IDOK;
  }
};

}  // namespace qvmod

// A module's scheduling operations over EventSchedule<Traits>, defined in the module's namespace
// under the names its plug-in table and exports use.
#define QV_EVENT_SCHEDULE_OPERATIONS(Traits)                                                               \
  ScheduledEvent* UpdateRealtimeEvent(Traits::Profile* profile, ProfileSummary* summary) {                  \
    return ::qvmod::EventSchedule<Traits>::UpdateRealtimeEvent(profile, summary);                           \
  }                                                                                                         \
  int LogFindScheduleEvent(HWND, ScheduledEvent*, ScheduledEvent** out) {                                   \
    return ::qvmod::EventSchedule<Traits>::FindEvent(out);                                                  \
  }                                                                                                         \
  int LogEditScheduleEvent(HWND window, ScheduledEvent* event, ScheduledEvent** out) {                      \
    return ::qvmod::EventSchedule<Traits>::EditEvent(window, event, out);                                   \
  }                                                                                                         \
  int LogDeleteScheduleEvent(HWND, ScheduledEvent* event) { return ::qvmod::EventSchedule<Traits>::DeleteEvent(event); } \
  INT_PTR CALLBACK SchedulerEditSummaryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {       \
    return ::qvmod::EventSchedule<Traits>::Dialog(dialog, message, wParam, lParam);                         \
  }
