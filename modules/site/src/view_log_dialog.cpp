// The View Log File dialog (270): view type, order and range of a log view, memorized views
// (kind 0) to recall them, and Start, which hands the choice to the log-view run. A scheduled
// log view drives the dialog hidden.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "create_report_dialog.h"
#include "hitcore/settings.h"
#include "log_view.h"
#include "memorized.h"
#include "module_resources.h"
#include "report_file_dialogs.h"
#include "report_paths.h"
#include "report_ranges.h"
#include "list_dialogs.h"
#include "qvshell/winhelpers.h"
#include "site_module.h"

namespace site {
namespace {

constexpr int kMemorizedKind = 0;
constexpr int kViewHelpButton = 16200;

// Made by Init and deleted on WM_DESTROY; the job belongs to the caller. `started` is set as soon
// as the dialog is on its way out, by Start as well as by Cancel or closing, so that it ends only
// once. `style` is the template name saved with a memorized view.
struct ViewLogState {
  ReportJob* job = nullptr;
  bool started = false;
  std::string style;
};

// Null until Init has stored the state and again after WM_DESTROY, so the handlers have to test
// it.
ViewLogState* StateOf(HWND dialog) { return reinterpret_cast<ViewLogState*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

// Callers pass 39 for a view name, so that with its terminator it fits the 40 bytes into which
// Init reads the last view back.
std::string ComboText(HWND dialog, int id, size_t limit) {
  char text[300] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return std::string(text).substr(0, limit);
}

// No selection counts as the first range, so callers always get a usable index.
int RangePosition(HWND dialog) {
  LRESULT at = SendDlgItemMessageA(dialog, RangeId::kList, CB_GETCURSEL, 0, 0);
  return at == CB_ERR ? 0 : static_cast<int>(at);
}

// Applies the memorized view named `name`; false when there is none.
bool ApplyView(HWND dialog, ViewLogState* st, const std::string& name) {
  auto record = std::make_unique<MemorizedReport>();
  // Returns before any control is touched, so an unknown name leaves the dialog's choices as they
  // are.
  if (!FindMemorizedReport(kMemorizedKind, name.c_str(), false, record.get(), nullptr)) return false;
  ApplyMemorizedReport(dialog, *record, st->job);
  // The file does not hold the view type.
  SendDlgItemMessageA(dialog, kViewLogViewType, CB_SETCURSEL, 0, 0);
  ListMemorizedReports(GetDlgItem(dialog, kViewLogMemorized), kListComboWithNone, kMemorizedKind, record->Description);
  return true;
}

void Start(HWND dialog, ViewLogState* st) {
  if (st->started || !st->job) return;
  // Comes before `started` is set, so after a failed check the dialog stays usable and Start can
  // be tried again.
  if (!CheckWinsockForProfile(dialog, st->job->Profile)) return;
  st->started = true;
  // Only the next dialog's first choice: the view does not depend on it being stored.
  (void)WriteModuleProfileString("Report", "Last View", ComboText(dialog, kViewLogMemorized, 39).c_str());
  // Locked before the run so that the choices cannot change while RunLogViewReport works from
  // them. As `started` is set, Cancel and closing do nothing either; the EndDialog below closes
  // the dialog and hands on the run's result.
  for (int id : {kViewLogMemorized, kViewLogViewType, kViewLogOrderBy, RangeId::kList, 9957, 9958, 9959, 9960, IDOK,
                 IDCANCEL, kViewLogMemorize, kViewHelpButton})
    EnableWindow(GetDlgItem(dialog, id), FALSE);
  int result = RunLogViewReport(dialog, st->job->Profile, RangePosition(dialog), st->job);
  EndDialog(dialog, result);
}

void Memorize(HWND dialog, ViewLogState* st) {
  MemorizeNameRequest request{dialog, kViewLogMemorized, {}};
  std::snprintf(request.Name, sizeof request.Name, "%s", ComboText(dialog, kViewLogMemorized, 39).c_str());
  // The entry for no view is not a name, so the prompt starts empty instead of offering it.
  if (IsNoneEntry(request.Name)) request.Name[0] = '\0';
  if (AskMemorizeName(dialog, &request) != IDOK) return;
  auto record = std::make_unique<MemorizedReport>();
  record->OrderBy = static_cast<uint16_t>(SendDlgItemMessageA(dialog, kViewLogOrderBy, CB_GETCURSEL, 0, 0));
  record->ReportRange = static_cast<uint16_t>(RangePosition(dialog));
  std::snprintf(record->Description, sizeof record->Description, "%s", request.Name);
  std::snprintf(record->ReportStyle, sizeof record->ReportStyle, "%s", st->style.c_str());
  std::string path;
  // A name already memorized keeps its file, so saving under it again replaces that view; a new
  // name gets a new file.
  if (!FindMemorizedReport(kMemorizedKind, request.Name, false, nullptr, &path)) path = NewMemorizedReportFileName(kMemorizedKind);
  // The custom range's texts go with the view.
  char field[40];
  const std::pair<int, char*> texts[] = {{9957, record->StartTime}, {9958, record->StartDate},
                                         {9959, record->StopTime},  {9960, record->StopDate}};
  // Keeps at most 11 characters of each text plus the terminator. The size of StartTime is used
  // for all four fields, so they have to stay equally large.
  for (const auto& [id, out] : texts) {
    GetDlgItemTextA(dialog, id, field, sizeof field);
    std::snprintf(out, sizeof record->StartTime, "%.11s", field);
  }
  if (!WriteMemorizedReport(path.c_str(), record.get())) {
    MessageBoxA(dialog, LangText(9206).c_str(), LangText(9205).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ListMemorizedReports(GetDlgItem(dialog, kViewLogMemorized), kListComboWithNone, kMemorizedKind, request.Name);
}

void Init(HWND dialog, ReportJob* job) {
  auto* st = new ViewLogState;
  st->job = job;
  // Stored before the controls are filled, because messages sent while filling them look the state
  // up here.
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(st));
  char style[80] = "";
  GetModuleProfileString("Summary Report", "Default Template", "EXECUTIV.TPL", style, sizeof style);
  st->style = style;
  // Filled before the last view is searched for below, since the search runs in this list.
  ListMemorizedReports(GetDlgItem(dialog, kViewLogMemorized), kListComboWithNone, kMemorizedKind, nullptr);
  HWND types = GetDlgItem(dialog, kViewLogViewType);
  SendMessageA(types, CB_RESETCONTENT, 0, 0);
  for (UINT id : {9318u, 9319u}) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(id).c_str()));
  SendMessageA(types, CB_SETCURSEL, 0, 0);
  FillOrderViewCombo(dialog);
  FillReportRangeCombo(dialog, job ? job : nullptr);
  // The first range and its fields are set up before a memorized view is applied; done later, they
  // would overwrite what the view brings.
  SendDlgItemMessageA(dialog, RangeId::kList, CB_SETCURSEL, 0, 0);
  InitRangeFields(dialog);
  if (job && job->Profile) ResetReportRangeFields(dialog, job->Profile);
  QVUI_CenterDialog(dialog);
  char last[40] = "";
  GetModuleProfileString("Report", "Last View", "", last, sizeof last);
  // The stored name may belong to a view that no longer exists, so it is applied only when the
  // list still has it.
  if (last[0] && SendDlgItemMessageA(dialog, kViewLogMemorized, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(last)) != CB_ERR)
    ApplyView(dialog, st, last);
  // A scheduled run's view is applied after the last view and therefore wins. The Start command is
  // posted, not sent, so Start runs only after Init has returned.
  if (job && job->Event) {
    ApplyView(dialog, st, job->Event->Memorized);
    ShowWindow(dialog, SW_HIDE);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
}

}  // namespace

void FillOrderViewCombo(HWND dialog) {
  HWND list = GetDlgItem(dialog, kViewLogOrderBy);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  // The index in the list is the text id minus 9320, so index 3 shows text 9323. Memorize saves
  // this index as OrderBy; reordering the texts would change what views already saved mean.
  for (UINT id = 9320; id <= 9326; ++id) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(id).c_str()));
  SendMessageA(list, CB_SETCURSEL, 0, 0);
}

// Returns 0 when the template is missing, 1 when the user cancels or closes the dialog, and
// otherwise what RunLogViewReport returned.
INT_PTR OpenViewLogDialog(HWND owner, ReportJob* job) {
  auto* tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kViewLogDialog));
  if (!tmpl) return 0;
  qvp::TagDialogTemplate(tmpl, kViewLogDialog);
  return DialogBoxIndirectParamA(Module().language, tmpl, owner, SetReportDlg, reinterpret_cast<LPARAM>(job));
}

}  // namespace site

INT_PTR CALLBACK SetReportDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace site;
  // Read before the switch, so it is still null during WM_INITDIALOG; Init takes the job from
  // lParam instead.
  ViewLogState* st = StateOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      Init(dialog, reinterpret_cast<ReportJob*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (!st) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
          Start(dialog, st);
          return TRUE;
        case IDCANCEL:
          // Ignored once a run has started or the dialog is already ending, so EndDialog is not
          // called a second time.
          if (!st->started) {
            st->started = true;
            EndDialog(dialog, 1);
          }
          return TRUE;
        case kViewLogMemorize:
          Memorize(dialog, st);
          return TRUE;
        case kViewLogMemorized:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            std::string name = ComboText(dialog, kViewLogMemorized, 39);
            // Choosing the entry for no view leaves the current settings alone rather than
            // resetting them.
            if (!IsNoneEntry(name)) ApplyView(dialog, st, name);
          }
          return TRUE;
        case RangeId::kList:
          // The range fields are worked out from the profile, so without a job or profile they
          // stay as they are.
          if (HIWORD(wParam) == CBN_SELCHANGE && st->job && st->job->Profile)
            UpdateReportRangeFields(dialog, RangePosition(dialog), st->job->Profile);
          return TRUE;
        case kViewHelpButton:
          OpenModuleHelp(dialog, 4116);
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Same as Cancel, but it needs its own null test because the one under WM_COMMAND does not
      // cover it.
      if (st && !st->started) {
        st->started = true;
        EndDialog(dialog, 1);
      }
      return TRUE;
    case WM_DESTROY:
      delete st;
      // Cleared after the delete so that a message arriving later finds null and not the freed
      // state.
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      return FALSE;
  }
  return FALSE;
}
