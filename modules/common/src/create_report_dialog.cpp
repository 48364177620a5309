/*
 * Runs a modal window whose pages edit one shared state, ReportDialog(), and turns that state into
 * a report run or a memorized record. Opening resets the state, fills the memorized list, creates
 * the pages and then applies the chosen record, which needs the page controls to exist. Start
 * reads the pages back into the settings and passes them to the run; memorizing collects the
 * settings into a record and writes it to a file. Destroying the window releases the hook, the
 * font and the section list. Jobs with an event or in real time skip the window unless only
 * memorizing is asked for.
 */
#include "create_report_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "content_page.h"
#include "content_sections.h"
#include "create_report_pages.h"
#include "dialog_helpers.h"
#include "hitcore/settings.h"
#include "module_resources.h"
#include "profile_store.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/winhelpers.h"
#include "qvwin/commctrl.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"
#include "error_sink.h"
#include "report_file_dialogs.h"
#include "report_paths.h"
#include "report_ranges.h"
#include "summary_run.h"
#include "report_settings.h"
#include "save_as_target.h"
#include "module_state.h"
#include "module_texts.h"
#include "module_settings.h"


namespace qvmod {

namespace {

constexpr UINT kTextNoneSelected = 9257, kTextEmptyName = 9259, kTextInvalidUrl = 9292;
constexpr UINT kTextDeleteCaption = 9364, kTextDeleteQuestion = 9365, kTextNoDeleteCaption = 9366,
               kTextNoDelete = 9367;
constexpr UINT kTextMemorizeTitle = 10151, kTextMemorizeButton = 10152;
constexpr WORD kPictureBitmap = 19;

struct PageInfo {
  int templateId;
  UINT titleId;
  DLGPROC proc;
};

// Indexed by page number, like ReportDialog().pages and kPageFields, so the rows must follow the
// order of the kPage constants; a row moved alone would put a page under another page's number.
const PageInfo kPages[kPageCount] = {
    {kRangePageTemplate, 10147, &ReportRangeDlg},         {kFormatPageTemplate, 10148, &ReportFormatDlg},
    {kSaveAsPageTemplate, 10150, &SaveReportAsDlg},       {kStylePageTemplate, 10149, &ReportStyleLanguageDlg},
    {kContentPageTemplate, 32023, &ReportContentDlg},
};

// The fields of each page in Tab-key order (the content page keeps the order before it).
const std::vector<int> kPageFields[kPageCount] = {
    {RangeId::kList, RangeId::kStartTime, RangeId::kStartDate, RangeId::kEndTime, RangeId::kEndDate},
    {CrId::kFormatList},
    {CrId::kDestination, CrId::kPath, CrId::kBrowse, CrId::kAddress},
    {CrId::kLanguage, 0},  // and the module's style list
    {},
};

const ReportEngine& Engine() { return *ThisModule().reportEngine; }

// A job with an event, or a real-time report: it runs from its settings, with no window.
bool Unattended(const void* job) {
  const RunRouting routing = ThisModule().jobRouting(job);
  return routing.hasEvent || routing.realtime;
}

// Ends an unattended run before it starts, the message going where the run's errors go.
bool MemorizeOnly() {
  // A dialog opened without a request counts as an ordinary one that runs a report.
  const CreateReportState& s = ReportDialog();
  return s.request && (s.request->Flags & kCreateReportMemorizeOnly);
}

HWND Page(int page) { return ReportDialog().pages[page]; }

std::string ComboText(HWND dialog, int id, int room) { return ControlText(dialog, id, room); }

// Reached from EndWith and again from OnDestroy; clearing the handle makes the second call
// harmless to a hook that is already released.
void ReleaseHook() {
  CreateReportState& s = ReportDialog();
  QVUI_SetTabOrder(0, nullptr);
  if (s.hook) QVUI_ReleaseKeyboardHook(s.hook);
  s.hook = nullptr;
}

void EndWith(HWND dialog, INT_PTR result) {
  ReleaseHook();
  EndDialog(dialog, result);
}

// ---- pages and tabs ----

void CreatePages(HWND dialog) {
  CreateReportState& s = ReportDialog();
  HWND tab = GetDlgItem(dialog, CrId::kTab);
  RECT area;
  GetClientRect(tab, &area);
  // With FALSE the message shrinks the tab control's client rectangle to the area inside the tabs.
  // The pages are children of the tab control, so the result fits MoveWindow without conversion.
  SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  int tabIndex = 0;
  for (int i = 0; i < kPageCount; ++i) {
    // The page's slot stays null and no tab is added, so later pages move up: Style is page 3 but
    // then sits on tab 2.
    if (i == kPageSaveAs && MemorizeOnly()) continue;
    const PageInfo& info = kPages[i];
    auto tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(static_cast<UINT>(info.templateId)));
    HWND page = tmpl ? CreateDialogIndirectParamA(Module().language, tmpl, tab, info.proc, reinterpret_cast<LPARAM>(s.job))
                     : nullptr;
    // Stays null when the template is missing. The tab is inserted all the same, and choosing it
    // shows no page.
    s.pages[i] = page;
    std::string title = LangText(info.titleId);
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = title.data();
    // The page number travels with the tab because tab positions and page numbers differ once a
    // page is skipped.
    item.lParam = i;
    SendMessageA(tab, TCM_INSERTITEMA, static_cast<WPARAM>(tabIndex++), reinterpret_cast<LPARAM>(&item));
    if (page) MoveWindow(page, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
  }
  // Without its own page the section list is still read: every run needs it.
  if (!Content().block) LoadContentSections();
}

// Returns the page number stored in the selected tab, not the tab's position; -1 when no tab is
// selected or it cannot be read.
int SelectedPage(HWND dialog) {
  HWND tab = GetDlgItem(dialog, CrId::kTab);
  LRESULT at = SendMessageA(tab, TCM_GETCURSEL, 0, 0);
  if (at < 0) return -1;
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  if (!SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item))) return -1;
  return static_cast<int>(item.lParam);
}

// Lists the tab control, the page's fields and then Memorize and Delete. The Range page gives the
// longest order, 1 + 5 + 2 = 8 windows, so a field added there also needs room in s.tabOrder.
void SetTabOrderFor(HWND dialog, int page) {
  CreateReportState& s = ReportDialog();
  if (page == kPageContent || !Page(page)) return;
  WORD n = 0;
  s.tabOrder[n++] = GetDlgItem(dialog, CrId::kTab);
  // An id of 0 stands for the style list, whose control id comes from the module's form at run
  // time.
  for (int id : kPageFields[page]) s.tabOrder[n++] = GetDlgItem(Page(page), id ? id : ReportForm().styleList);
  s.tabOrder[n++] = GetDlgItem(dialog, CrId::kMemorize);
  s.tabOrder[n++] = GetDlgItem(dialog, CrId::kDelete);
  s.tabOrderPage = page;
  QVUI_SetTabOrder(n, s.tabOrder);
}

void OnTabNotify(HWND dialog, const NMHDR& header) {
  // While the selection is changing the old tab is still the selected one, so this hides the page
  // being left; by TCN_SELCHANGE the new tab is selected and its page is shown.
  if (header.code == static_cast<UINT>(TCN_SELCHANGING)) {
    SendMessageA(dialog, kMsgShowPage, SW_HIDE, 0);
  } else if (header.code == static_cast<UINT>(TCN_SELCHANGE)) {
    SendMessageA(dialog, kMsgShowPage, SW_SHOW, 0);
    SetTabOrderFor(dialog, SelectedPage(dialog));
  }
}

// ---- memorized reports ----

void RefillMemorizedList(HWND dialog, const char* selected) {
  ListMemorizedReports(GetDlgItem(dialog, CrId::kMemorizedList), kListComboWithNone, kMemorizedSummary, selected);
}

// The record's language, else the module's; selected in the Style page when listed.
void TakeReportLanguage(const MemorizedReport& record) {
  CreateReportState& s = ReportDialog();
  std::string language = record.ReportLanguage;
  if (language.empty()) {
    char stored[64] = "";
    GetReportLanguageSetting(stored, sizeof stored);
    language = stored;
  }
  // The setting changes only when the Style page exists and lists exactly this language; otherwise
  // the earlier language stays.
  if (Page(kPageStyle) && SelectExactComboText(GetDlgItem(Page(kPageStyle), CrId::kLanguage), language))
    s.settings.language = language;
}

void OnMemorizedChosen(HWND dialog) {
  CreateReportState& s = ReportDialog();
  std::string name = ComboText(dialog, CrId::kMemorizedList, 39);
  auto record = std::make_unique<MemorizedReport>();
  // When no report of this name is found, the pages and settings stay as they are.
  if (!FindMemorizedReport(kMemorizedSummary, name.c_str(), false, record.get(), nullptr)) return;
  ApplyMemorizedReport(Page(kPageRange), *record, s.job);
  // Its target is refused, not cut: the path field stays empty until one is typed.
  if (record->OverlongSaveAs[0])
    MessageBoxA(dialog, TooLongReportPathText(record->OverlongSaveAs, kTargetSize - 1).c_str(), "Zovevevuv",
                MB_OK | MB_ICONEXCLAMATION);
  s.settings.user = record->SaveToUserName;
  s.settings.password = record->SaveToPassword;
  // Must follow ApplyMemorizedReport, which deliberately restores the language that was set before
  // it.
  TakeReportLanguage(*record);
  std::string rest;
  // Only the text after the link prefix is passed on, since the format is chosen by the file's
  // type.
  SplitLinkText(record->SaveReportAs, &rest);
  if (Page(kPageFormat)) SelectReportFormat(Page(kPageFormat), rest.c_str());
  // In memorize-only mode the name is left alone, because there a filled name tells Start that a
  // record was saved.
  if (s.request && !MemorizeOnly()) std::snprintf(s.request->Name, sizeof s.request->Name, "%s", name.c_str());
}

void Memorize(HWND dialog) {
  CreateReportState& s = ReportDialog();
  ApplyFormatToTarget();
  char name[40] = "";
  // Memorize-only mode takes the name from the dialog's own field and stores no target. Otherwise
  // a separate prompt asks for the name, and the target must be valid before a record is built.
  if (MemorizeOnly()) {
    GetDlgItemTextA(dialog, CrId::kName, name, sizeof name);
    if (!name[0]) {
      MessageBoxA(dialog, LangText(kTextEmptyName).c_str(), "Zovevevuv", MB_OK);
      SetFocus(GetDlgItem(dialog, CrId::kName));
      return;
    }
  } else {
    MemorizeNameRequest ask{dialog, CrId::kMemorizedList, {}};
    // The "none" entry names nothing: the person starts from an empty name.
    std::string current = ComboText(dialog, CrId::kMemorizedList, 39);
    if (IsNoneEntry(current)) current.clear();
    std::snprintf(ask.Name, sizeof ask.Name, "%s", current.c_str());
    if (AskMemorizeName(dialog, &ask) != IDOK) return;
    std::snprintf(name, sizeof name, "%s", ask.Name);
    char target[kTargetSize];
    if (!BuildSaveAsTarget(Page(kPageSaveAs), CrId::kPath, CrId::kAddress, target, s.settings.kind)) return;
    // The link text itself is not used; it is made only to turn down a target that cannot form a
    // link of its kind before anything is written.
    std::string link;
    if (!qvui::MakeLinkText(s.settings.kind, target, &link)) {
      MessageBoxA(dialog, LangText(kTextInvalidUrl).c_str(), "Zovevevuv", MB_OK);
      SetFocus(GetDlgItem(Page(kPageSaveAs), CrId::kPath));
      return;
    }
  }
  // make_unique zeroes the record, which CollectMemorizedReport expects of its caller.
  auto record = std::make_unique<MemorizedReport>();
  if (!CollectMemorizedReport(Page(kPageRange), record.get(), s.profile, name, !MemorizeOnly())) return;
  {
    // A remote report request may choose a new name at the same moment.
    std::lock_guard g(ProfileArrayLock());
    std::string path;
    // A report that already has this name is overwritten in its own file; a new file name is made
    // only when none is found. The lookup and the write stay under one lock so that the choice
    // still holds when the file is written.
    if (!FindMemorizedReport(kMemorizedSummary, name, false, nullptr, &path)) path = NewMemorizedReportFileName(kMemorizedSummary);
    if (!WriteMemorizedReport(path.c_str(), record.get())) return;
  }
  RefillMemorizedList(dialog, name);
  // Set only after the file is written. Each early return above leaves the name untouched, and
  // Start relies on that.
  if (s.request) std::snprintf(s.request->Name, sizeof s.request->Name, "%s", name);
}

void DeleteMemorized(HWND dialog) {
  std::string name = ComboText(dialog, CrId::kMemorizedList, 39);
  std::string path;
  if (FindMemorizedReport(kMemorizedSummary, name.c_str(), false, nullptr, &path)) {
    if (MessageBoxA(dialog, LangText(kTextDeleteQuestion).c_str(), LangText(kTextDeleteCaption).c_str(),
                    MB_YESNO | MB_ICONQUESTION) == IDYES)
      DeleteFileA(path.c_str());
  } else {
    MessageBoxA(dialog, LangText(kTextNoDelete).c_str(), LangText(kTextNoDeleteCaption).c_str(), MB_OK);
  }
  // Runs on each path, also after the answer No, so the list is rebuilt and asked to select the
  // entry for no memorized report.
  RefillMemorizedList(dialog, LangText(kTextNoneSelected).c_str());
}

// ---- Start ----

void DisableForRun(HWND dialog) {
  // Keeps the person from changing or restarting things while the run works with the window still
  // open. Nothing is enabled again, because Start ends the dialog once the run returns.
  for (int id : {CrId::kMemorizedList, CrId::kStart, IDCANCEL, CrId::kMemorize, CrId::kDelete, CrId::kHelp})
    EnableWindow(GetDlgItem(dialog, id), FALSE);
  auto disable = [](int page, std::initializer_list<int> ids) {
    if (HWND p = Page(page))
      for (int id : ids) EnableWindow(GetDlgItem(p, id), FALSE);
  };
  disable(kPageRange, {RangeId::kList, RangeId::kStartTime, RangeId::kStartDate, RangeId::kEndTime, RangeId::kEndDate});
  disable(kPageStyle, {CrId::kLanguage, ReportForm().styleList});
  disable(kPageSaveAs, {CrId::kDestination, CrId::kPath, CrId::kBrowse});
  disable(kPageFormat, {CrId::kFormatList});
}

// The list position is the format number; a missing page or an empty selection gives format 0.
int SelectedFormat() {
  if (!Page(kPageFormat)) return 0;
  LRESULT at = SendDlgItemMessageA(Page(kPageFormat), CrId::kFormatList, CB_GETCURSEL, 0, 0);
  return at == CB_ERR ? 0 : static_cast<int>(at);
}

// Reads what the pages show into the settings: range and its fields, title, language, format
// and the chosen sections.
void ReadRunSettings() {
  // A page that does not exist leaves its settings as they were, for instance as the memorized
  // report set them. Format and sections are the exception: they are set on each call.
  CreateReportState& s = ReportDialog();
  ReportRunSettings& st = s.settings;
  if (HWND rangePage = Page(kPageRange)) {
    LRESULT at = SendDlgItemMessageA(rangePage, RangeId::kList, CB_GETCURSEL, 0, 0);
    // Having no selected range is kept as -1, distinct from position 0, the first range.
    st.rangeIndex = at == CB_ERR ? -1 : static_cast<int>(at);
    st.custom = RangeTexts{ControlText(rangePage, RangeId::kStartTime, 15), ControlText(rangePage, RangeId::kStartDate, 15),
                           ControlText(rangePage, RangeId::kEndTime, 15), ControlText(rangePage, RangeId::kEndDate, 15)};
  }
  if (HWND stylePage = Page(kPageStyle)) {
    LRESULT at = SendDlgItemMessageA(stylePage, CrId::kLanguage, CB_GETCURSEL, 0, 0);
    // Without a selection the combo's text is not taken, so the language already in the settings
    // survives.
    if (at != CB_ERR) st.language = ControlText(stylePage, CrId::kLanguage, 63);
    st.title = ControlText(stylePage, CrId::kTitle, 199);
  }
  st.format = SelectedFormat();
  st.sections = SelectedSections(Content());
}

void Start(HWND dialog) {
  CreateReportState& s = ReportDialog();
  HWND stylePage = Page(kPageStyle);
  if (s.settings.language.empty() || s.settings.language == "(Default)") {
    char stored[64] = "";
    GetReportLanguageSetting(stored, sizeof stored);
    // Only the list selection changes here; for a run, ReadRunSettings later takes the language
    // from that list.
    if (stylePage) SelectExactComboText(GetDlgItem(stylePage, CrId::kLanguage), stored);
  }
  if (MemorizeOnly()) {
    // Cleared first so that a filled name afterwards proves the record was written. If Memorize
    // gave up, the dialog stays open for another try.
    if (s.request) s.request->Name[0] = '\0';
    Memorize(dialog);
    if (s.request && s.request->Name[0]) EndWith(dialog, IDOK);
    return;
  }
  if (s.runBegun || !CheckWinsockForProfile(dialog, s.profile)) return;
  // A real-time job builds no target, so the Save As page cannot hold it up; the other runs stop
  // here when no target can be built.
  if (!s.job || !ThisModule().jobRouting(s.job).realtime) {
    // The run's target is not stored: it may be as long as Linux allows.
    std::vector<char> target(kReportPathSize, '\0');
    if (!BuildSaveAsTarget(Page(kPageSaveAs), CrId::kPath, CrId::kAddress, target.data(), s.settings.kind, target.size()))
      return;
    s.settings.target = target.data();
  }
  // Set only after the checks above, so a refused target can be corrected and Start pressed again,
  // while a second Start during the run returns at once.
  s.runBegun = true;
  // Only the next dialog's first choice: the run does not depend on it being stored.
  (void)WriteModuleProfileString("Report", "Last Summary", ComboText(dialog, CrId::kMemorizedList, 39).c_str());
  DisableForRun(dialog);
  ReadRunSettings();
  ReportRunView view;
  view.owner = dialog;
  view.rangePage = Page(kPageRange);
  // The run gets a pointer to the module-wide list, not a copy, so the list must stay loaded until
  // the run returns; the dialog is ended only after that.
  view.sections = &Content();
  int result = s.job ? RunReportWithSettings(s.settings, s.job, view) : 0;
  EndWith(dialog, result);
}

// ---- opening ----

void PrepareMemorizeOnly(HWND dialog) {
  // The name field takes the place of the memorized list, and the commands for that list have no
  // use here.
  for (int id : {CrId::kMemorizedList, CrId::kMemorize, CrId::kDelete}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  SendDlgItemMessageA(dialog, CrId::kName, EM_LIMITTEXT, 81, 0);
  // The tab control takes the room of the hidden buttons below it.
  HWND tab = GetDlgItem(dialog, CrId::kTab);
  RECT tabRect, button;
  GetWindowRect(tab, &tabRect);
  GetWindowRect(GetDlgItem(dialog, CrId::kMemorize), &button);
  POINT origin{tabRect.left, tabRect.top};
  ScreenToClient(dialog, &origin);
  // The position is in the dialog's client coordinates, as MoveWindow needs for a child, while the
  // height is a difference of screen coordinates: a tab top of 100 and a button bottom of 400 give
  // 300.
  MoveWindow(tab, origin.x, origin.y, tabRect.right - tabRect.left, button.bottom - tabRect.top, FALSE);
  SetWindowTextA(dialog, LangText(kTextMemorizeTitle).c_str());
  SetDlgItemTextA(dialog, CrId::kStart, LangText(kTextMemorizeButton).c_str());
}

// Position of the remembered "Last Summary" in the memorized list (exact), 0 when absent.
int LastSummaryPosition(HWND dialog) {
  char last[40] = "";
  GetModuleProfileString("Report", "Last Summary", "", last, sizeof last);
  HWND list = GetDlgItem(dialog, CrId::kMemorizedList);
  // The exact search works by selecting the entry, so the selection is saved here and put back
  // afterwards. A saved -1 clears the selection again.
  int before = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
  int at = last[0] && SelectExactComboText(list, last) ? static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0)) : 0;
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(before), 0);
  return at;
}

void OnInit(HWND dialog, CreateReportRequest* request) {
  CreateReportState& s = ReportDialog();
  // Drops what an earlier dialog left. The request has to be stored before MemorizeOnly() is first
  // called, since that function reads it from this state.
  s = CreateReportState();
  s.dialog = dialog;
  s.request = request;
  s.job = request ? request->Job : nullptr;
  s.profile = s.job ? ThisModule().jobRouting(s.job).profile : nullptr;
  HFONT plain = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, CrId::kNameGroup, WM_GETFONT, 0, 0));
  HFONT bold = QVUI_GetBoldFaceFont(GetDlgItem(dialog, CrId::kNameGroup));
  SendDlgItemMessageA(dialog, CrId::kNameGroup, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
  // Remembered only when it differs from the control's own font, because OnDestroy deletes this
  // handle and the control's font is not ours to delete.
  s.bold = bold != plain ? bold : nullptr;
  if (MemorizeOnly())
    PrepareMemorizeOnly(dialog);
  else
    ShowWindow(GetDlgItem(dialog, CrId::kName), SW_HIDE);
  ResetWorkingSettings();
  RefillMemorizedList(dialog, nullptr);
  int last = LastSummaryPosition(dialog);
  CreatePages(dialog);
  // The profile's default range goes in first, so that a memorized report chosen below can replace
  // it.
  if (Page(kPageRange) && s.profile) ResetReportRangeFields(Page(kPageRange), s.profile);
  SendDlgItemMessageA(dialog, CrId::kMemorizedList, CB_SETCURSEL, static_cast<WPARAM>(last), 0);
  // Selecting a combo entry from code sends no CBN_SELCHANGE, so the handler is called directly.
  // The pages must exist by now, because it fills their controls.
  OnMemorizedChosen(dialog);
  QVUI_CenterDialog(dialog);
  SendDlgItemMessageA(dialog, CrId::kTab, TCM_SETCURSEL, 0, 0);
  // TCM_SETCURSEL sends no tab notifications either, so the first page is shown and its Tab-key
  // order set by hand.
  SendMessageA(dialog, kMsgShowPage, SW_SHOW, 0);
  SetTabOrderFor(dialog, SelectedPage(dialog));
  if (s.profile) {
    char title[300];
    GetWindowTextA(dialog, title, 200);
    std::string text = std::string(title) + " (" + Engine().profileFacts(s.profile).description + ")";
    SetWindowTextA(dialog, text.c_str());
  }
  s.hook = QVUI_SetKeyboardHook(Module().instance);
  QVUI_SubclassFancyBitmap(GetDlgItem(dialog, CrId::kPicture), QVUI_GetBitmapResource(kPictureBitmap),
                           QVUI_GetBitmapInstance());
}

void OnDestroy(HWND dialog) {
  CreateReportState& s = ReportDialog();
  // Covers a window destroyed without passing through EndWith.
  ReleaseHook();
  // A parent receives WM_DESTROY before its children are destroyed, so the picture control still
  // exists here.
  QVUI_UnsubclassWindow(GetDlgItem(dialog, CrId::kPicture));
  if (s.bold) DeleteObject(s.bold);
  // The content page frees the list it read; this covers a list read without that page.
  FreeContentSections();
  // The pages receive their own WM_DESTROY after this, so their handlers meet a reset state and an
  // already freed section list.
  s = CreateReportState();
}

void OnCommand(HWND dialog, int id, int code) {
  switch (id) {
    case CrId::kMemorizedList:
      // The combo reports focus, drop-down and other events under the same id; only a changed
      // selection may reload the pages, or typed values would be lost.
      if (code == CBN_SELCHANGE) OnMemorizedChosen(dialog);
      break;
    case CrId::kMemorize:
      Memorize(dialog);
      break;
    case CrId::kDelete:
      DeleteMemorized(dialog);
      break;
    case CrId::kStart:
      Start(dialog);
      break;
    case IDCANCEL:
      EndWith(dialog, 0);
      break;
    case CrId::kHelp:
      OpenModuleHelp(dialog, ReportForm().helpContext);
      break;
  }
}

}  // namespace

INT_PTR CALLBACK CreateReportDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInit(dialog, reinterpret_cast<CreateReportRequest*>(lParam));
      return TRUE;
    case WM_COMMAND:
      OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->idFrom == static_cast<UINT_PTR>(CrId::kTab)) OnTabNotify(dialog, *header);
      return TRUE;
    }
    case kMsgShowPage: {
      // Acts on whichever tab is selected at the moment of sending, so the sender must hide before
      // the selection changes and show after it. wParam is the ShowWindow command.
      int page = SelectedPage(dialog);
      if (page >= 0 && Page(page)) ShowWindow(Page(page), static_cast<int>(wParam));
      ReportDialog().shownPage = wParam == SW_HIDE ? -1 : page;
      return TRUE;
    }
    case QVUI_COMBO_ICON_QUERY:
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
      return MemorizedComboMessage(dialog, CrId::kMemorizedList, message, lParam) ? TRUE : FALSE;
    case WM_CLOSE:
      // Posted as Cancel so that closing the window ends through EndWith like the button does.
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return TRUE;
    case WM_DESTROY:
      OnDestroy(dialog);
      return FALSE;
  }
  return FALSE;
}

void ApplyMemorizedReport(HWND page, const MemorizedReport& record, const void* job) {
  CreateReportState& s = ReportDialog();
  // Without a job the profile of the open dialog is used; if that is null too, the range fields
  // are not updated below.
  const void* profile = job ? ThisModule().jobRouting(job).profile : s.profile;
  if (page) {
    // Skips controls the page does not have, so one routine serves both kinds of page. A stored
    // 0xFFFF becomes -1, which clears the selection; 3 selects the fourth entry.
    auto select = [&](int id, int value) {
      if (GetDlgItem(page, id)) SendDlgItemMessageA(page, id, CB_SETCURSEL, value == 0xFFFF ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(value), 0);
    };
    select(kViewLogViewType, record.ViewType);
    select(kViewLogOrderBy, record.OrderBy);
    select(RangeId::kList, record.ReportRange);
    // The stored custom texts go in first so that the update checks them, not the old ones.
    ShowCustomRangeTimes(page, record);
    // A stored 0xFFFF leaves the list without a selection, but the fields still need a range to
    // follow, so position 0 is used.
    int range = record.ReportRange == 0xFFFF ? 0 : record.ReportRange;
    if (profile) UpdateReportRangeFields(page, range, profile);
  }
  // The dialog's language follows its own list (see TakeReportLanguage), not the record's.
  const std::string language = s.settings.language;
  TakeMemorizedReport(record, &s.settings);
  s.settings.language = language;
  std::string rest;
  SplitLinkText(s.settings.target, &rest);
  if (HWND savePage = Page(kPageSaveAs)) {
    SendDlgItemMessageA(savePage, CrId::kDestination, CB_SETCURSEL, static_cast<WPARAM>(DestinationOfKind(s.settings.kind)), 0);
    // Setting the combo from code raises no change notification, so the page is told the new kind
    // before its target is shown.
    SendMessageA(savePage, kMsgSetOutputKind, static_cast<WPARAM>(s.settings.kind), 0);
    ShowSaveAsTarget(savePage, CrId::kPath, CrId::kAddress, rest.c_str(), s.settings.kind);
  }
  if (HWND stylePage = Page(kPageStyle)) {
    // An empty language or style in the record leaves that list's selection alone, whereas the
    // title is replaced even by an empty one.
    if (record.ReportLanguage[0]) SelectExactComboText(GetDlgItem(stylePage, CrId::kLanguage), record.ReportLanguage);
    if (record.ReportStyle[0]) SelectExactComboText(GetDlgItem(stylePage, ReportForm().styleList), record.ReportStyle);
    SetDlgItemTextA(stylePage, CrId::kTitle, record.ReportTitle);
  }
  // The module-wide list is merged before the content page is refilled, because the page draws its
  // rows from that list.
  ApplyMemorizedSections(record);
  if (HWND contentPage = Page(kPageContent)) FillContentList(contentPage, s.settings.language.c_str());
}

int CollectMemorizedReport(HWND page, MemorizedReport* record, const void*, const char* description,
                           bool withTarget) {
  CreateReportState& s = ReportDialog();
  std::snprintf(record->Description, sizeof record->Description, "%s", description ? description : "");
  if (withTarget) {
    char target[kTargetSize];
    // A target that cannot be built ends the call before the range, title and sections in the
    // settings are touched. The buffer is the size for stored targets, smaller than the one Start
    // uses for a run.
    if (!BuildSaveAsTarget(Page(kPageSaveAs), CrId::kPath, CrId::kAddress, target, s.settings.kind)) return 0;
    s.settings.target = target;
  }
  ReportRunSettings& st = s.settings;
  // A missing page or control counts as position 0. A list without a selection gives -1, which
  // becomes 0xFFFF in the 16-bit fields below, the value ApplyMemorizedReport reads back as no
  // selection.
  auto position = [&](int id) -> int {
    if (!page || !GetDlgItem(page, id)) return 0;
    return static_cast<int>(SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0));
  };
  st.rangeIndex = position(RangeId::kList);
  if (page)
    st.custom = RangeTexts{ControlText(page, RangeId::kStartTime, 15), ControlText(page, RangeId::kStartDate, 15),
                           ControlText(page, RangeId::kEndTime, 15), ControlText(page, RangeId::kEndDate, 15)};
  else
    st.custom = RangeTexts{};
  st.title = Page(kPageStyle) ? ControlText(Page(kPageStyle), CrId::kTitle, 199) : std::string();
  // Taken from the module-wide list, so sections are stored even when the Content page could not
  // be created.
  st.sections = SelectedSections(Content());
  StoreMemorizedReport(st, record, withTarget);
  record->ViewType = static_cast<uint16_t>(position(kViewLogViewType));
  record->OrderBy = static_cast<uint16_t>(position(kViewLogOrderBy));
  return 1;
}

INT_PTR OpenCreateReportDialog(HWND owner, CreateReportRequest* request) {
  // An unattended run has nothing to show: it runs from its settings without a window.
  if (request && Unattended(request->Job) && !(request->Flags & kCreateReportMemorizeOnly))
    return RunUnattendedReport(owner, request->Job);
  auto tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kCreateReportDialog));
  if (!tmpl) return -1;
  // The request reaches OnInit as the lParam of WM_INITDIALOG. The call returns only when the
  // dialog has ended, so a request on the caller's stack lives long enough.
  return DialogBoxIndirectParamA(Module().language, tmpl, owner, &CreateReportDlg, reinterpret_cast<LPARAM>(request));
}

bool MemorizeNewReport(HWND owner, void* job, char* name, size_t size) {
  CreateReportRequest request{job, kCreateReportMemorizeOnly, {}};
  // Cancel gives 0 and a missing template -1, so both end here and `name` is left unwritten.
  if (OpenCreateReportDialog(owner, &request) != IDOK || !request.Name[0]) return false;
  // A longer name is cut to fit: with a size of 20, 19 characters and the terminating null are
  // written.
  std::snprintf(name, size, "%s", request.Name);
  return true;
}

}  // namespace qvmod
