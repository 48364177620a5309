// The count-down and scheduler dialogs.
#include "scheduler_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dialog_helpers.h"
#include "event_list.h"
#include "host_state.h"
#include "module_chooser.h"
#include "module_host.h"
#include "qvwin/system.h"
#include "resources.h"
#include "scheduler.h"
#include "settings.h"
#include "text_viewer.h"
#include "window_utils.h"
#include "qvshell/dates.h"
#include "qvwin/controls.h"  // before dialog_ui.h, which uses its item structures
#include "qvshell/dialog_ui.h"
#include "qvshell/listview.h"
#include "qvshell/schedlog.h"
#include "qvshell/winhelpers.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/file.h"
#include "qvwin/gdi.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/window.h"
#include "qvwin/winhelp.h"

namespace host {
namespace {

// The count-down dialog.
constexpr int kCountPictureNumber = 3;
constexpr UINT_PTR kCountTimer = 1;
// The number of timer ticks that show a count; the tick after them starts the run.
constexpr int kCountSeconds = 10;

// The scheduler dialog.
constexpr int kSchedulerPictureNumber = 9;
constexpr DWORD kSchedulerHelpContext = 1032;

constexpr const char* kProductCaption = "Zovevevuv";

// Null until SetModulePanelRefresh installs one; the count-down calls it when its window changes
// size.
ModulePanelRefresh g_refresh = nullptr;

// One count-down at a time.
struct CountDownState {
  int remaining = kCountSeconds;
  // Zero while no timer runs, which covers both a paused count-down and one that has ended.
  UINT_PTR timer = 0;
  bool paused = false;
  HFONT font = nullptr;
  bool ownFont = false;  // the bold copy is ours to delete
};
// Shared by all messages of the count-down dialog and reset when the dialog opens, so nothing of
// an earlier count-down carries over.
CountDownState g_countDownState;

std::string LangText(UINT id) {
  char buffer[256];
  LoadLangText(id, buffer);
  return buffer;
}

int ShowBox(HWND owner, UINT textId, UINT captionId, UINT type) {
  return MessageBoxA(owner, LangText(textId).c_str(), LangText(captionId).c_str(), type);
}

// The library's dialog picture stretched over the picture control, when the template has one;
// released again when the dialog goes.
void ShowPicture(HWND dialog, int controlId, int number) {
  if (HWND control = GetDlgItem(dialog, controlId))
    QVUI_SubclassFancyBitmap(control, QVUI_GetBitmapResource(number), QVUI_GetBitmapInstance());
}
void ReleasePicture(HWND dialog, int controlId) {
  if (HWND control = GetDlgItem(dialog, controlId)) QVUI_UnsubclassWindow(control);
}

void EndCountDown(HWND dialog, int result) {
  // The result is stored before the window goes, replacing the IDCANCEL set when the dialog
  // opened.
  SetModelessResult(result);
  DestroyWindow(dialog);
}

// The scheduler dialog's rows: which event each row shows.
struct SchedulerDialogState {
  // Indexed by list row. An entry can be null where the vector was widened past a row, so readers
  // must check it.
  std::vector<ScheduledEvent*> rowEvents;
};

SchedulerDialogState* DialogState(HWND dialog) {
  // Null before WM_INITDIALOG has stored the state and after WM_DESTROY has freed it; the list
  // functions return early then.
  return reinterpret_cast<SchedulerDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

bool DisableBoxChecked(HWND dialog) { return IsDlgButtonChecked(dialog, kSchedulerDisableAll) == BST_CHECKED; }

PSL_Proc EventFunction(const ScheduledEvent* event, int functionId) {
  if (!event || !event->Profile) return nullptr;
  return GetModuleFunction(event->Profile->ModuleId, functionId);
}

std::string ModuleName(int moduleId) {
  // An event can outlast the look-up of its module, so an unknown module id gives an empty name.
  SupportLibraryEntry* m = FindSupportLibrary(moduleId);
  return m ? m->displayName : "";
}

// The program's help file at the scheduler's topic.
void ShowHelp(HWND window, DWORD context) { WinHelpA(window, State().helpFile.c_str(), HELP_CONTEXT, context); }

void AddEvent(HWND dialog) {
  // Held while the chooser and the module's own dialog are open, so other users of the lock cannot
  // change the list meanwhile. FillSchedulerList takes the lock again below, so the lock has to
  // allow re-entry by the same thread.
  SchedulerLock lock;
  int moduleId = ChooseModule(dialog, PSL_ID_EditScheduledEvent);
  if (moduleId < 0) return;
  auto edit = reinterpret_cast<PSL_EditScheduledEventProc>(GetModuleFunction(moduleId, PSL_ID_EditScheduledEvent));
  if (!edit) return;
  ScheduledEvent* created = nullptr;
  // A null event asks the module for a new one. It counts only when the module reports done and
  // also hands back a record.
  if (edit(dialog, nullptr, &created) != PslResult::kDone || !created) return;
  if (!AppendEventPointer(created)) return;
  ReorderScheduledEvents(false);
  FillSchedulerList(dialog, nullptr);
}

void EditEvents(HWND dialog) {
  std::vector<ScheduledEvent*> selected;
  if (GetSelectedEvents(dialog, &selected) == 0) {
    ShowBox(dialog, 9145, 9144, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  SchedulerLock lock;
  for (ScheduledEvent* event : selected) {
    auto edit = reinterpret_cast<PSL_EditScheduledEventProc>(EventFunction(event, PSL_ID_EditScheduledEvent));
    if (!edit) continue;
    ScheduledEvent* edited = nullptr;
    // A cancelled or failed edit leaves this event as it was and goes on to the next selected one.
    if (edit(dialog, event, &edited) != PslResult::kDone || !edited) continue;
    // The position is looked up after each edit, because the re-sort at the end of an earlier
    // round may have moved the entries.
    int at = FindEventIndex(event);
    if (at < 0) continue;
    // The module may hand back a different record, so the list entry and, below, nextEvent are
    // both switched to it; otherwise they would keep pointing to the old one.
    EventList().events[static_cast<size_t>(at)] = edited;
    if (EventList().nextEvent == event) EventList().nextEvent = edited;
    uint32_t now = SchedulerNow();
    // A repeating event whose time has passed moves on to its next occurrence: one set for 8:00
    // and edited at 9:00 does not become due at once. An event without repetition keeps the time
    // it was given.
    if (edited->RepeatType != EventRepeat::kNone && now >= edited->Time) ComputeNextRunTime(edited, now);
    ReorderScheduledEvents(false);
    // Refilled after every edit, so the rows do not keep pointers to replaced records while the
    // next module dialog is open.
    FillSchedulerList(dialog, nullptr);
  }
}

void DeleteEvents(HWND dialog) {
  std::vector<ScheduledEvent*> selected;
  if (GetSelectedEvents(dialog, &selected) == 0) {
    ShowBox(dialog, 9143, 9142, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  SchedulerLock lock;
  // The question is asked with the lock held, so the list stays the same between the answer and
  // the removals.
  if (ShowBox(dialog, 9141, 9140, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Events of a module that cannot delete stay, in the list and in the module's storage.
  std::vector<std::pair<ScheduledEvent*, PSL_DeleteScheduledEventProc>> doomed;
  for (ScheduledEvent* event : selected) {
    if (auto del = reinterpret_cast<PSL_DeleteScheduledEventProc>(EventFunction(event, PSL_ID_DeleteScheduledEvent)))
      doomed.emplace_back(event, del);
  }
  // The pointers leave the list (last selected first) before the modules free the records, so
  // nothing that runs meanwhile can reach a freed event.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) RemoveScheduledEvent(it->first);
  for (auto& [event, del] : doomed) del(dialog, event);
  ReorderScheduledEvents(false);
  FillSchedulerList(dialog, nullptr);
  // The stored and the shown text may still count down to a deleted event. Both are emptied, and
  // the next ShowNextEventStatus fills them again.
  Scheduler().statusText.clear();
  if (HWND panel = State().panel; panel && IsWindow(panel)) SetDlgItemTextA(panel, kStatusLine1, "");
}

void RunSelectedNow(HWND dialog) {
  std::vector<ScheduledEvent*> selected;
  if (GetSelectedEvents(dialog, &selected) == 0) {
    ShowBox(dialog, 9139, 9138, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  {
    SchedulerLock lock;
    // Only marks the events; nothing runs here. The panel's tick starts them one at a time, since
    // Immediate makes NextEventDue ignore their time.
    for (ScheduledEvent* event : selected) event->Immediate = 1;
  }
  // Closes the dialog the way OK does, which also saves the disable box. Posting lets this command
  // finish first.
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

void ClearSchedulerLog(HWND dialog) {
  if (MessageBoxA(dialog, LangText(11023).c_str(), kProductCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  char path[MAX_PATH] = "";
  QVUI_GetScheduleLogFilename(nullptr, path);
  // A missing log is no error: the deletion is skipped and a new log is created either way.
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) DeleteFileA(path);
  if (!QVUI_CreateSchedulerLogFile(State().resourceInstance)) {
    qvp::SayOnStderr("quorvane: the scheduler log cannot be written");
  }
}

// Message 5028.
LRESULT ApplyDisableBox(HWND dialog, bool save) {
  bool checked = DisableBoxChecked(dialog);
  // Without save only the Run Now button follows the box. The setting and the scheduler's flag
  // change together on OK, so Cancel leaves both as they were.
  if (save) {
    StoreSetting("Defaults", "DisableScheduledItems", checked ? "1" : "0");
    Scheduler().scheduledItemsEnabled = !checked;
  }
  EnableWindow(GetDlgItem(dialog, kSchedulerRunNow), !checked);
  return checked ? 0 : 1;
}

BOOL OnSchedulerCommand(HWND dialog, int id) {
  switch (id) {
    // Posted with 0, so a click on the box previews its effect on the Run Now button and stores
    // nothing.
    case kSchedulerDisableAll: PostMessageA(dialog, kSchedulerApplyDisable, 0, 0); return TRUE;
    case kSchedulerRunNow: RunSelectedNow(dialog); return TRUE;
    case kSchedulerAdd: AddEvent(dialog); return TRUE;
    case kSchedulerEdit: EditEvents(dialog); return TRUE;
    case kSchedulerDelete: DeleteEvents(dialog); return TRUE;
    case kSchedulerViewLog: ShowSchedulerLog(dialog); return TRUE;
    case kSchedulerClearLog: ClearSchedulerLog(dialog); return TRUE;
    case kSchedulerHelp: ShowHelp(dialog, kSchedulerHelpContext); return TRUE;
    case IDOK:
      // Sent rather than posted, because the box must be read and saved before EndDialog closes
      // the dialog.
      SendMessageA(dialog, kSchedulerApplyDisable, 1, 0);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
  }
  return FALSE;
}

}  // namespace

void SetModulePanelRefresh(ModulePanelRefresh refresh) { g_refresh = refresh; }

INT_PTR CALLBACK WaitAndCountDownDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  CountDownState& s = g_countDownState;
  switch (message) {
    case WM_INITDIALOG: {
      s = CountDownState{};
      HFONT own = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
      s.font = PrepWindowFonts(dialog);
      // PrepWindowFonts can hand back the font the dialog already uses. Only a different one is
      // put on the text and deleted at the end.
      s.ownFont = s.font && s.font != own;
      if (s.ownFont) SendDlgItemMessageA(dialog, kCountText, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
      PrepEtchedFrame(dialog, kCountFrame);
      ShowPicture(dialog, kCountPicture, kCountPictureNumber);
      CenterDialog(dialog);
      // A count-down that goes away without a choice skips the occurrence.
      SetModelessResult(IDCANCEL);
      // The first tick comes a second later, so until then the text control shows what the
      // template gave it.
      s.timer = SetTimerEx(dialog, kCountTimer, 1000, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam != kCountTimer) return FALSE;
      // Shows the number, then lowers it: the first tick shows 10 and leaves 9, the tenth shows 1
      // and leaves 0, and the eleventh starts the run, about 11 seconds after the dialog opened.
      if (s.remaining > 0) {
        SetDlgItemTextA(dialog, kCountText, FormatIntervalText(static_cast<uint32_t>(s.remaining)).c_str());
        --s.remaining;
      } else {
        // Takes the same path as the Start button.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCountPause:
          // Pausing stops the timer but keeps the remaining count. Paused while 7 is shown,
          // remaining is 6, and the first tick after resuming shows 6.
          if (s.paused) {
            s.timer = SetTimerEx(dialog, kCountTimer, 1000, nullptr);
            s.paused = false;
            SetDlgItemTextA(dialog, kCountPause, LangText(9107).c_str());
          } else {
            KillTimerEx(dialog, kCountTimer);
            s.timer = 0;
            s.paused = true;
            SetDlgItemTextA(dialog, kCountPause, LangText(9108).c_str());
          }
          return TRUE;
        case kCountStart:
        case IDOK: EndCountDown(dialog, IDOK); return TRUE;
        case kCountCancel:
        case IDCANCEL: EndCountDown(dialog, IDCANCEL); return TRUE;
        case kSchedulerHelp: return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Closing the window counts as Cancel, so this occurrence is skipped.
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      return TRUE;

    case WM_SIZE: {
      HWND owner = GetWindow(dialog, GW_OWNER);
      // The size change is passed on to the owner's chain of windows without activating them.
      // Returning FALSE leaves the dialog's own default handling in place.
      ShowWindowChainNoActivate(owner, static_cast<int>(wParam));
      if (g_refresh) g_refresh(owner, 3);
      return FALSE;
    }
    case WM_DESTROY:
      ReleasePicture(dialog, kCountPicture);
      // A paused count-down has already stopped its timer, so there is nothing to stop then.
      if (s.timer) KillTimerEx(dialog, kCountTimer);
      s.timer = 0;
      // The dialog's own font is not ours to delete; the fields are cleared so a repeated message
      // could not free the copy twice.
      if (s.ownFont) DeleteObject(s.font);
      s.font = nullptr;
      s.ownFont = false;
      return FALSE;
  }
  return FALSE;
}

// Has the signature SetCountDownProc takes. With false, RunScheduledEvent returns before it writes
// the log entry or calls the module's start function.
bool CountDownBeforeRun(HWND panel, ScheduledEvent*) {
  // Without a count-down window the event starts as it would unattended.
  int result = IDOK;
  RunModelessDialog(panel, WaitAndCountDownDlg, kCountDownDialog, 0, SW_SHOWNORMAL, TRUE, &result);
  return result == IDOK;
}

// What the list's "Memorized Report" column shows: the memorized report the log modules keep
// in the event's file ([Main] Memorized of the file the event names), else the module's name
// for modules whose events keep no such file.
std::string MemorizedReportText(const ScheduledEvent& event) {
  const size_t length = strnlen(event.EventFile, sizeof event.EventFile);
  // An empty field names no file, and a length equal to the field's size means no terminator was
  // found, so the field cannot be passed on as a string.
  if (length > 0 && length < sizeof event.EventFile) {
    char name[64] = "";
    GetPrivateProfileStringA("Main", "Memorized", "", name, sizeof name, event.EventFile);
    // A missing file, section or key reads as the empty default, and the module's name is used
    // instead.
    if (name[0]) return name;
  }
  return event.Profile ? ModuleName(event.Profile->ModuleId) : "";
}

void FillSchedulerList(HWND dialog, HFONT) {
  HWND list = GetDlgItem(dialog, kSchedulerEventList);
  SchedulerDialogState* state = DialogState(dialog);
  if (!list || !state) return;
  ListView_DeleteAllItems(list);
  // Emptied together with the list rows, so no row number leads to an event of the previous fill.
  state->rowEvents.clear();
  size_t eventCount = 0;
  {
    SchedulerLock lock;
    eventCount = EventList().events.size();
    for (ScheduledEvent* event : EventList().events) {
      // Real-time and one-shot events get no row, so row numbers differ from positions in
      // EventList.
      if (event->Realtime == 1 || event->RunOnce == 1) continue;
      char time[64] = "", date[64] = "";
      GetIntlLocalDateTime(time, date, static_cast<int64_t>(event->Time));
      const ProfileSummary* profile = event->Profile;
      // At most 80 characters are taken, fewer when the text ends earlier, and an event without a
      // profile gets an empty first column.
      std::string description = profile ? std::string(profile->Description, strnlen(profile->Description, 80)) : "";
      // Tabs separate the columns, so this order must match the headers loaded from text 10116.
      std::string row = description + "\t" + date + "\t" + time + "\t" + MemorizedReportText(*event);
      int at = qvui::AddListViewRow(list, row.c_str());
      if (at < 0) continue;
      // The event is stored under the row number the list returned, not the order of insertion. A
      // row 2 with two entries so far widens the vector to three; gaps are filled with null.
      if (state->rowEvents.size() <= static_cast<size_t>(at)) state->rowEvents.resize(static_cast<size_t>(at) + 1);
      state->rowEvents[static_cast<size_t>(at)] = event;
    }
  }
  // Selecting the first row gives Edit, Delete and Run Now something to act on without a click.
  if (ListView_GetItemCount(list) > 0) {
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    qvui::EnsureListViewItemVisible(list, 0);
  }
  EnableWindow(GetDlgItem(dialog, kSchedulerRunNow), !DisableBoxChecked(dialog) && eventCount > 0);
  EnableWindow(GetDlgItem(dialog, kSchedulerDelete), eventCount > 0);
  EnableWindow(GetDlgItem(dialog, kSchedulerEdit), eventCount > 0);
}

int GetSelectedEvents(HWND dialog, std::vector<ScheduledEvent*>* events) {
  events->clear();
  HWND list = GetDlgItem(dialog, kSchedulerEventList);
  SchedulerDialogState* state = DialogState(dialog);
  if (!list || !state) return 0;
  int count = qvui::CountListViewSelections(list);
  if (count <= 0) return 0;
  std::vector<int> rows(static_cast<size_t>(count));
  // The count is replaced by the number of rows actually written, so the loop does not read
  // unfilled entries.
  count = qvui::GetListViewSelections(list, count, rows.data());
  SchedulerLock lock;
  for (int i = 0; i < count; ++i) {
    auto row = static_cast<size_t>(rows[static_cast<size_t>(i)]);
    // A row number beyond the last fill has no event and is passed over.
    if (row >= state->rowEvents.size()) continue;
    ScheduledEvent* event = state->rowEvents[row];
    // A row whose event has left the list since the fill (another thread) is passed over.
    if (event && FindEventIndex(event) >= 0) events->push_back(event);
  }
  return static_cast<int>(events->size());
}

void ShowSchedulerLog(HWND window) {
  char path[MAX_PATH] = "";
  QVUI_GetScheduleLogFilename(nullptr, path);
  ViewTextFile(window, path, LangText(10158).c_str());
}

INT_PTR CALLBACK SchedulerDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Created before anything else, because FillSchedulerList does nothing without it.
      // WM_DESTROY frees it.
      SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(new SchedulerDialogState));
      ShowPicture(dialog, kSchedulerPicture, kSchedulerPictureNumber);
      {
        SchedulerLock lock;
        HWND list = GetDlgItem(dialog, kSchedulerEventList);
        // The columns must exist before FillSchedulerList adds rows and before their widths are
        // summed below.
        qvui::AddListViewColumns(list, LangText(10116).c_str());
        // The last column reaches the right edge, so no blank header follows it.
        if (int columns = Header_GetItemCount(ListView_GetHeader(list)); columns > 0) {
          RECT client;
          GetClientRect(list, &client);
          int used = 0;
          for (int c = 0; c < columns; ++c) used += ListView_GetColumnWidth(list, c);
          // With a client width of 500 and columns of 100, 150 and 150, the last one grows by 100
          // to 250. Columns that already fill the width are left alone.
          if (used < client.right)
            ListView_SetColumnWidth(list, columns - 1, ListView_GetColumnWidth(list, columns - 1) + client.right - used);
        }
        QVUI_CenterDialog(dialog);
        FillSchedulerList(dialog, nullptr);
      }
      UINT disabled = GetPrivateProfileIntA("Defaults", "DisableScheduledItems", 0, GetSettingsFilePath());
      CheckDlgButton(dialog, kSchedulerDisableAll, disabled ? BST_CHECKED : BST_UNCHECKED);
      // FillSchedulerList set the Run Now button before the box had its stored state, so the
      // button is settled again from the box, without saving.
      PostMessageA(dialog, kSchedulerApplyDisable, 0, 0);
      return TRUE;
    }
    case kSchedulerApplyDisable:
      // A dialog procedure's return value only says that the message was handled; the sender's
      // answer, 1 when scheduled reports are enabled in the box and 0 when not, goes through this
      // slot.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, ApplyDisableBox(dialog, wParam == 1));
      return TRUE;
    case WM_COMMAND:
      return OnSchedulerCommand(dialog, LOWORD(wParam));
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // A double click edits the selected events just as the Edit button does; with nothing
      // selected it is ignored, so no message box appears.
      if (header && header->idFrom == kSchedulerEventList && header->code == NM_DBLCLK &&
          qvui::CountListViewSelections(header->hwndFrom) > 0) {
        SendMessageA(dialog, WM_COMMAND, kSchedulerEdit, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Other owner-drawn controls are left to the default handling.
      if (!item || item->CtlID != static_cast<UINT>(kSchedulerEventList)) return FALSE;
      qvui::DrawListViewItem(item);
      return TRUE;
    }
    case WM_PALETTECHANGED:
    case WM_QUERYNEWPALETTE:
      InvalidateRect(dialog, nullptr, TRUE);
      return TRUE;

    case WM_DESTROY:
      ReleasePicture(dialog, kSchedulerPicture);
      delete DialogState(dialog);
      // The slot is zeroed after the state is freed, so a later message gets null from DialogState
      // instead of a dangling pointer.
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      return FALSE;
  }
  return FALSE;
}

INT_PTR RunSchedulerDialog(HWND panel, ProfileSummary* selected) {
  INT_PTR result = LangDialogBox(kSchedulerDialog, panel, SchedulerDlg, reinterpret_cast<LPARAM>(selected));
  SchedulerLock lock;
  // Run Now only marks events, so the list is sorted here, once the dialog has closed, to choose
  // the next event anew. The lock is taken after the dialog, not held while it is open, so
  // scheduler work on other threads can go on meanwhile.
  ReorderScheduledEvents(false);
  ShowNextEventStatus(panel);
  return result;
}

}  // namespace host
