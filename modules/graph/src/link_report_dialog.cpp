// The Create Link Analysis Report dialog: a memorized report picked or made, the report's
// table sizes, style and target on three tab pages, then the crawl and report.
#include "link_report_dialog.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "link_module.h"
#include "link_sheets.h"
#include "link_wizard.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/helpers.h"
#include "qvshell/link_text.h"
#include "qvshell/style_file.h"
#include "qvshell/winhelpers.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/file.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"

namespace {

using namespace ReportId;

constexpr int kReportHelpContext = 3020;
constexpr int kReportPicture = 19, kDescriptionPicture = 9;
// These serve as tab indexes and as indexes into the pages array. Save-to comes last, so leaving
// it out does not shift the other two.
constexpr int kPageContent = 0, kPageStyle = 1, kPageSaveTo = 2;
// A page's answer to IDOK when its entries are refused.
constexpr LRESULT kPageRefused = 2;

// State of the one open dialog, reset when it is set up and again when it is destroyed. The params
// belong to the caller; the list, hook and bold font are released in OnDestroy.
struct ReportDialogState {
  CreateLinkReportParams* params = nullptr;
  ProfileFileListEntry* list = nullptr;
  int count = 0;
  int tabs = 3;
  // Tells RunCommand to write the memorized report instead of closing the dialog. Each way out of
  // such a run clears it.
  bool memorize = false;
  HHOOK hook = nullptr;
  HFONT bold = nullptr;
  HWND pages[3] = {};
  // At most seven places are used: the tab control, up to four fields of a page and two buttons.
  HWND tabOrder[10] = {};
};

// Shared by the dialog procedure and its helpers. There is a single instance, so two of these
// dialogs must not be open at the same time.
ReportDialogState& Dialog() {
  static ReportDialogState state;
  return state;
}

// Kept apart from ReportDialogState because that is reset for each dialog, while this lets the
// next one open on the tab last chosen.
int& LastShownTab() {
  static int tab = 0;
  return tab;
}

// The buffer has one place more than the limit for the terminator. The string is then cut at the
// first zero, so its size matches its text; without a selection the result is empty.
std::string ComboSelection(HWND dialog, int id, int limit) {
  std::string text(static_cast<size_t>(limit) + 1, '\0');
  if (!QVUI_GetSelectedComboText(dialog, id, text.data(), limit + 1, -1)) return "";
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The array size is deduced from the destination, so text that is too long is cut to fit and
// terminated without the caller passing a size.
template <size_t N>
void Store(char (&out)[N], const std::string& text) {
  std::snprintf(out, N, "%s", text.c_str());
}

// A dialog procedure's own return value only says that the message was handled; the sender
// receives what is put in DWLP_MSGRESULT. RunCommand depends on this to tell a refused page from
// an accepted one.
INT_PTR Answer(HWND window, LRESULT value) {
  SetWindowLongPtrA(window, DWLP_MSGRESULT, value);
  return TRUE;
}

// A bold copy of the window's font for the controls; null when none could be made.
HFONT MakeBold(HWND window, std::initializer_list<int> ids) {
  HFONT font = QVUI_GetBoldFaceFont(window);
  // If the window's present font comes back, it is not a new one and counts as none. Otherwise
  // DeleteBold would later delete a font the dialog still uses.
  if (!font || font == reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0))) return nullptr;
  for (int id : ids) SendDlgItemMessageA(window, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  return font;
}

void DeleteBold(HFONT* font) {
  if (*font) DeleteObject(*font);
  *font = nullptr;
}

// The subclassing done here has to be undone with QVUI_UnsubclassWindow when the dialog is
// destroyed, as both dialogs using it do.
void ShowPicture(HWND dialog, int frameId, int picture) {
  QVUI_SubclassFancyBitmap(GetDlgItem(dialog, frameId), QVUI_GetBitmapResource(picture), QVUI_GetBitmapInstance());
}

// Pages are created as children of the tab control, so the dialog itself is two steps up from a
// page.
HWND TabOf(HWND page) { return GetParent(page); }

int CurrentTab(HWND dialog) {
  return static_cast<int>(SendDlgItemMessageA(dialog, kTab, TCM_GETCURSEL, 0, 0));
}

// Tab index to page: without the save-to page the tabs are Content and Style.
HWND PageOfTab(int tab) { return tab >= 0 && tab < Dialog().tabs ? Dialog().pages[tab] : nullptr; }

// Builds the keyboard order from the tab control, the fields of the given page, then Memorize and
// Delete. The save-to page gives 1 + 4 + 2 = 7 windows, the content page 1 + 1 + 2 = 4. It has to
// run again after each tab change, since the fields differ.
void SetTabOrderFor(HWND dialog, int tab) {
  ReportDialogState& s = Dialog();
  static const std::initializer_list<int> kFields[3] = {{kSize}, {kTitle, kLanguage, kStyle}, {kKind, kTarget, kBrowse, kMail}};
  // Also catches -1, which the tab control gives when no tab is selected.
  if (tab < 0 || tab >= s.tabs) return;
  WORD n = 0;
  s.tabOrder[n++] = GetDlgItem(dialog, kTab);
  for (int id : kFields[tab]) s.tabOrder[n++] = GetDlgItem(s.pages[tab], id);
  s.tabOrder[n++] = GetDlgItem(dialog, kMemorize);
  s.tabOrder[n++] = GetDlgItem(dialog, kDelete);
  QVUI_SetTabOrder(n, s.tabOrder);
}

void RefillMemorized(HWND dialog, const char* path) {
  ReportDialogState& s = Dialog();
  // The old list goes in and the returned one takes its place, so pointers into the list must not
  // be kept across this call.
  s.list = FillMemorizedReportCombo(dialog, kMemorized, s.list, path, &s.count);
  EnableWindow(GetDlgItem(dialog, kDelete), s.count > 0 ? TRUE : FALSE);
}

// ---- Content page ----

struct ContentState {
  MemorizedLinkReport* record = nullptr;
  // Working copies for the ten tables. They reach the record only when the page accepts IDOK.
  int values[10] = {};
  // The table whose size the edit shows. It can differ from the list box selection until
  // ContentCommand has accepted the move.
  int current = 0;
  HFONT bold = nullptr;
};

ContentState& Content() {
  static ContentState state;
  return state;
}

const LinkReportTableEntry& Table(int id) { return kLinkReportTables[id]; }

// The edit of the current table: 1 with its value kept, 0 after the limits message (its
// default then kept).
int CheckTableSize(HWND page) {
  ContentState& c = Content();
  const LinkReportTableEntry& t = Table(c.current);
  int value = 0;
  const int ok = ValidateNumberField(page, kSize, t.minimum, t.maximum, t.defaultRows, 0, &value);
  c.values[c.current] = value;
  return ok;
}

// One edit serves all ten tables, so the value on show is checked and kept before another table
// takes its place. If it is refused, the list box goes back to the table it belongs to.
void ContentCommand(HWND page, int id, int code) {
  ContentState& c = Content();
  if (id == kTables && code == LBN_SELCHANGE) {
    const int chosen = static_cast<int>(SendDlgItemMessageA(page, kTables, LB_GETCURSEL, 0, 0));
    // Choosing the current table again is ignored, so a value being typed is not overwritten by
    // the kept one.
    if (chosen < 0 || chosen >= 10 || chosen == c.current) return;
    if (CheckTableSize(page)) {
      c.current = chosen;
      SendMessageA(page, LAM_SHOWTABLESIZE, 0, 0);
    } else {
      SendDlgItemMessageA(page, kTables, LB_SETCURSEL, static_cast<WPARAM>(c.current), 0);
    }
  }
}

}  // namespace

// Sizes travel from the record to the working values (LAM_LOADTABLES), to the edit
// (LAM_SHOWTABLESIZE), back to the working values (CheckTableSize) and finally to the record
// (IDOK).
INT_PTR CALLBACK ReportContentPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  ContentState& c = Content();
  switch (message) {
    case WM_INITDIALOG:
      c = ContentState{};
      c.record = reinterpret_cast<MemorizedLinkReport*>(lParam);
      c.bold = MakeBold(page, {kTablesGroup});
      for (const LinkReportTableEntry& t : kLinkReportTables)
        SendDlgItemMessageA(page, kTables, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.name));
      SendDlgItemMessageA(page, kTables, LB_SETCURSEL, 0, 0);
      // Posted, so the sizes are read from the record after the page's creation has finished.
      PostMessageA(page, LAM_LOADTABLES, 0, 0);
      return TRUE;
    case LAM_LOADTABLES:
      // Only the upper limit is applied on loading: with a maximum of 50, a stored 80 becomes 50.
      // The lower limit is left to CheckTableSize.
      for (int i = 0; i < 10; ++i) c.values[i] = std::min(c.record->tableSizes[i], Table(i).maximum);
      SendMessageA(page, LAM_SHOWTABLESIZE, 0, 0);
      return TRUE;
    case LAM_SHOWTABLESIZE: {
      const LinkReportTableEntry& t = Table(c.current);
      SetupSpinControl(page, kSizeSpin, kSize, kSizeRange, t.minimum, t.maximum, 1, c.values[c.current]);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      if (nm->idFrom == static_cast<UINT_PTR>(kSizeSpin) && nm->code == static_cast<UINT>(UDN_DELTAPOS)) {
        const LinkReportTableEntry& t = Table(c.current);
        // The result is kept at once, so the working value follows the arrows as well as typed
        // entries.
        c.values[c.current] = ClampSpinDelta(page, kSizeSpin, kSize, t.minimum, t.maximum, reinterpret_cast<NMUPDOWN*>(nm));
        return Answer(page, 0);
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // Only the table on show needs a check. The others were checked when the selection moved
        // away from them, or still hold what was loaded.
        if (!CheckTableSize(page)) {
          SelectReportTab(page, TabOf(page), kPageContent);
          return Answer(page, kPageRefused);
        }
        // Copied in one go after the check, so a refusal leaves the record's sizes untouched.
        std::copy(std::begin(c.values), std::end(c.values), c.record->tableSizes);
        return Answer(page, 1);
      }
      ContentCommand(page, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_DESTROY:
      DeleteBold(&c.bold);
      return FALSE;
  }
  return FALSE;
}

namespace {

// ---- Style page ----

struct StyleState {
  MemorizedLinkReport* record = nullptr;
  HFONT bold = nullptr;
};

StyleState& StylePage() {
  static StyleState state;
  return state;
}

// Offers "(Default)" and one entry for each .RPL file in the module's TEMPLATE folder. With no
// such files the default is still there to select. RunCommand gives "(Default)" its meaning when a
// report is started.
void FillLanguages(HWND page) {
  SendDlgItemMessageA(page, kLanguage, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("(Default)"));
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((LinkModuleFolder() + "TEMPLATE/*.RPL").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::string name = fd.cFileName;
      // Drops the extension: ENGLISH.RPL is listed as ENGLISH.
      name.erase(name.rfind('.'));
      SendDlgItemMessageA(page, kLanguage, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    } while (FindNextFileA(find, &fd));
    FindClose(find);
  }
  SendDlgItemMessageA(page, kLanguage, CB_SETCURSEL, 0, 0);
}

void FillStyles(HWND page) {
  char program[MAX_PATH];
  QVUI_GetLocalDirectory(nullptr, program);
  // The file name is appended directly, so the directory has to come with its closing separator.
  const std::string file = std::string(program) + "Style.ini";
  for (const std::string& name : qvui::ReadStyleNames(file.c_str()))
    SendDlgItemMessageA(page, kStyle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  SendDlgItemMessageA(page, kStyle, CB_SETCURSEL, 0, 0);
}

// Selects the first entry that begins with `text` (without case), when there is one.
void SelectByPrefix(HWND page, int id, const char* text) {
  const int n = static_cast<int>(SendDlgItemMessageA(page, id, CB_GETCOUNT, 0, 0));
  // An empty text has length 0 and so matches the first entry. A record without a language
  // therefore selects the top of the list.
  const size_t length = std::strlen(text);
  for (int i = 0; i < n; ++i) {
    char entry[256] = "";
    QVUI_GetSelectedComboText(page, id, entry, sizeof entry, i);
    if (strncasecmp(entry, text, length) == 0) {
      SendDlgItemMessageA(page, id, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
}

}  // namespace

// Takes only the title on IDOK; RunCommand reads the style and language from this page's combos
// itself. LAM_LOADSTYLE fills the page after a memorized report has been picked.
INT_PTR CALLBACK ReportStylePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  StyleState& s = StylePage();
  switch (message) {
    case WM_INITDIALOG:
      s = StyleState{};
      s.record = reinterpret_cast<MemorizedLinkReport*>(lParam);
      s.bold = MakeBold(page, {kStyleLabel, kLanguageLabel, kTitleLabel});
      FillLanguages(page);
      FillStyles(page);
      return TRUE;
    case LAM_LOADSTYLE: {
      const auto* record = reinterpret_cast<const MemorizedLinkReport*>(lParam);
      SelectByPrefix(page, kLanguage, record->language);
      SelectByPrefix(page, kStyle, record->style);
      SendDlgItemMessageA(page, kTitle, EM_LIMITTEXT, 256, 0);
      // A report without a title of its own is offered its description as the title.
      SetDlgItemTextA(page, kTitle, record->title[0] ? record->title : record->description);
      return TRUE;
    }
    case WM_COMMAND: {
      if (LOWORD(wParam) != IDOK) return FALSE;
      const std::string title = LinkItemText(page, kTitle, 255);
      if (title.empty()) {
        // The page is brought to the front before its title field gets the focus, because the
        // refusal may come while another tab is showing.
        SelectReportTab(page, TabOf(page), kPageStyle);
        SetFocus(GetDlgItem(page, kTitle));
        return Answer(page, kPageRefused);
      }
      Store(s.record->title, title);
      return Answer(page, 1);
    }
    case WM_DESTROY:
      DeleteBold(&s.bold);
      return FALSE;
  }
  return FALSE;
}

namespace {

// ---- Save As / Mail To page ----

constexpr SaveToControls kPageSaveToIds = {kKind, kTarget, kMail, kExample, kBrowse, kMailLabel, kMailExample};

struct SaveToState {
  MemorizedLinkReport* record = nullptr;
  // The kind now chosen on the page; the record gets it only when the target has been accepted.
  int kind = 0;
  HFONT bold = nullptr;
};

SaveToState& SaveToPage() {
  static SaveToState state;
  return state;
}

}  // namespace

namespace {

// The FTP login (which offers the FTP browser) over a user, password and path; the user and
// password are taken back either way, so only a path chosen in the browser changes anything.
void RunFtpLogin(HWND dialog, int targetId, char* user, char* password) {
  ServerLoginRecord login{};
  login.kind = 1;
  Store(login.user, user);
  Store(login.password, password);
  // The path starts from what is in the edit, which may be newer than the record.
  Store(login.path, LinkItemText(dialog, targetId, 299));
  DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kServerLoginDialog), dialog, &WebServerLoginDlg,
                  reinterpret_cast<LPARAM>(&login));
  // The path returns to the edit only, so the record's target is not touched here.
  SetDlgItemTextA(dialog, targetId, login.path);
  // Both buffers must hold at least 41 bytes: 40 characters and the terminator.
  std::snprintf(user, 41, "%s", login.user);
  std::snprintf(password, 41, "%s", login.password);
}

}  // namespace

// Files and FTP targets have something to browse; another kind does nothing. The target must hold
// at least 260 bytes, and in the file case it takes the edit's text even if the user then cancels.
void BrowseSaveTo(HWND dialog, int kind, int targetId, char* target, char* user, char* password) {
  if (kind == kLinkFile) {
    std::snprintf(target, 260, "%s", LinkItemText(dialog, targetId, 259).c_str());
    if (BrowseReportFile(dialog, target)) SetDlgItemTextA(dialog, targetId, target);
  } else if (kind == kLinkFtp) {
    RunFtpLogin(dialog, targetId, user, password);
  }
}

// The chosen kind waits in the page's state until IDOK, but Browse works on the record's target,
// user and password directly.
INT_PTR CALLBACK ReportSaveToPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  SaveToState& s = SaveToPage();
  switch (message) {
    case WM_INITDIALOG:
      s = SaveToState{};
      s.record = reinterpret_cast<MemorizedLinkReport*>(lParam);
      s.bold = MakeBold(page, {kTitleLabel, kMailLabel});
      PostMessageA(page, LAM_LOADSAVETO, 0, lParam);
      return TRUE;
    case LAM_LOADSAVETO:
      SetupSaveToControls(page, s.record->saveAsTarget, &s.kind, kPageSaveToIds);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // The kind is stored only after the target has passed, so a refused entry does not
          // change the record's kind.
          if (!ValidateSaveToTarget(page, TabOf(page), kPageSaveTo, s.record->saveAsTarget, s.kind, kTarget, kMail))
            return Answer(page, kPageRefused);
          s.record->saveAsKind = s.kind;
          return Answer(page, 1);
        case kKind:
          if (HIWORD(wParam) == CBN_SELCHANGE) SaveToKindChanged(page, &s.kind, kPageSaveToIds);
          return TRUE;
        case kBrowse:
          if (HIWORD(wParam) == BN_CLICKED)
            BrowseSaveTo(page, s.kind, kTarget, s.record->saveAsTarget, s.record->user, s.record->password);
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      DeleteBold(&s.bold);
      return FALSE;
  }
  return FALSE;
}

// Brings a tab to the front from code. TCM_SETCURSEL sends no change notifications, so the hiding
// and showing are done here. LAM_SHOWTABPAGE acts on the tab current at that moment, which is why
// the hide comes before the selection and the show after it.
void SelectReportTab(HWND page, HWND tab, int index) {
  HWND dialog = GetParent(tab);
  SendMessageA(dialog, LAM_SHOWTABPAGE, 0, 0);
  SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  SetFocus(tab);
  SendMessageA(dialog, LAM_SHOWTABPAGE, SW_SHOW, 0);
  // The page is null when the dialog is being set up, where there is no refusal to report.
  if (page) SetWindowLongPtrA(page, DWLP_MSGRESULT, kPageRefused);
}

// Edits the caller's buffer, which must hold at least 80 bytes and supplies the first text as well
// as taking the result. It is written only when OK finds a description, so Cancel leaves it as it
// was.
INT_PTR CALLBACK MemorizedReportDescriptionDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static char* text = nullptr;
  static HFONT bold = nullptr;
  switch (message) {
    case WM_INITDIALOG:
      text = reinterpret_cast<char*>(lParam);
      QVUI_CenterDialog(dialog);
      ShowPicture(dialog, kDescPicture, kDescriptionPicture);
      bold = MakeBold(dialog, {kDescLabel, kDescGroup});
      // One length for every place a description is kept, so it is always found again.
      SendDlgItemMessageA(dialog, kDescription, EM_LIMITTEXT, kMemorizedDescriptionLength, 0);
      SetDlgItemTextA(dialog, kDescription, text);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const std::string description = LinkItemText(dialog, kDescription, kMemorizedDescriptionLength);
        if (description.empty()) {
          MessageBoxA(dialog, "Please enter a description.", graph::kLinkCaption, MB_OK | MB_ICONWARNING);
          SetFocus(GetDlgItem(dialog, kDescription));
          return TRUE;
        }
        std::snprintf(text, 80, "%s", description.c_str());
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kDescPicture));
      DeleteBold(&bold);
      return FALSE;
  }
  return FALSE;
}

namespace {

// ---- the dialog ----

MemorizedLinkReport& Record() { return *Dialog().params->report; }

void CreatePages(HWND dialog) {
  ReportDialogState& s = Dialog();
  struct PageRow {
    int templateId;
    DLGPROC procedure;
    int title;
  };
  // Rows follow kPageContent, kPageStyle and kPageSaveTo, so the loop index serves as tab and page
  // index alike.
  static constexpr PageRow kRows[3] = {{kContentPage, &ReportContentPageDlg, 16},
                                       {kStylePage, &ReportStylePageDlg, 17},
                                       {kSaveToPage, &ReportSaveToPageDlg, 15}};
  HWND tab = GetDlgItem(dialog, kTab);
  RECT area;
  GetClientRect(tab, &area);
  // With FALSE the message turns the control's rectangle into the area below the tabs, which each
  // page then fills.
  SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  // Two tabs drop the last row, save-to, and leave the others where they are.
  s.tabs = s.params->noSaveTo ? 2 : 3;
  for (int i = 0; i < s.tabs; ++i) {
    HWND page = CreateDialogParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kRows[i].templateId), tab,
                                   kRows[i].procedure, reinterpret_cast<LPARAM>(&Record()));
    // A page that could not be created stays null but still gets its tab, so the indexes keep
    // matching; RunCommand passes over it.
    s.pages[i] = page;
    char title[64] = "";
    LoadStringA(graph::LinkModuleInstance(), static_cast<UINT>(kRows[i].title), title, sizeof title);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    SendMessageA(tab, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    if (page) MoveWindow(page, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
  }
}

// The order matters. The state is reset before the params go in, because Record() reads through
// them, and the report is cleared before the memorized list and the pages begin to use it.
void InitDialog(HWND dialog, CreateLinkReportParams* params) {
  ReportDialogState& s = Dialog();
  s = ReportDialogState{};
  s.params = params;
  s.bold = MakeBold(dialog, {kNameGroup});
  ShowPicture(dialog, kPicture, kReportPicture);
  QVUI_CenterDialog(dialog);
  std::memset(params->report, 0, sizeof *params->report);
  RefillMemorized(dialog, nullptr);
  CreatePages(dialog);
  // The tab last shown may be save-to from an earlier dialog with three tabs, and this one does
  // not have it.
  if (s.tabs == 2 && LastShownTab() == 2) LastShownTab() = 0;
  SelectReportTab(nullptr, GetDlgItem(dialog, kTab), LastShownTab());
  if (params->fromSchedule) SetDlgItemTextA(dialog, kStart, "OK");
  s.hook = QVUI_SetKeyboardHook(graph::LinkModuleInstance());
}

// The Start and Memorize command: each page checks and takes its entries; then the memorized
// report's file is found or made and written (Memorize) or the report starts (Start).
void RunCommand(HWND dialog) {
  ReportDialogState& s = Dialog();
  MemorizedLinkReport& r = Record();
  // Stops at the first page that refuses, which has then brought itself to the front. Pages
  // accepted before it have already put their entries in the record.
  for (int page : {kPageStyle, kPageContent, kPageSaveTo}) {
    if (page >= s.tabs || !s.pages[page]) continue;
    if (SendMessageA(s.pages[page], WM_COMMAND, IDOK, 0) == kPageRefused) {
      // Otherwise the next Start would be taken for Memorize.
      s.memorize = false;
      return;
    }
  }
  HWND style = s.pages[kPageStyle];
  Store(r.style, ComboSelection(style, kStyle, 255));
  Store(r.language, ComboSelection(style, kLanguage, 255));
  // Starting needs a real language, so "(Default)" or an empty choice becomes the settings file's
  // value, or ENGLISH when it has none. Memorizing keeps "(Default)", so that report looks the
  // setting up when it is started.
  if (!s.memorize && (r.language[0] == '\0' || strcasecmp(r.language, "(Default)") == 0)) {
    GetPrivateProfileStringA("Language", "Report", "ENGLISH", r.language, sizeof r.language,
                             LinkModuleSettingsFile().c_str());
    const LRESULT at = SendDlgItemMessageA(style, kLanguage, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(r.language));
    // The combo follows the language found; one that is not listed leaves the selection alone.
    if (at != CB_ERR) SendDlgItemMessageA(style, kLanguage, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  std::string file;
  // A known description reuses its file, so memorizing under the same description overwrites that
  // report instead of adding a second. Start also gets a file name here, but only Memorize writes
  // the file.
  if (!FindReportFileByDescription(s.list, s.count, r.description, &file))
    file = MakeUniqueFileName(LinkModuleFolder(), "LINK", "*.LAR");
  Store(r.file, file);
  if (s.memorize) {
    s.memorize = false;
    if (!WriteMemorizedLinkReport(r, r.file)) {
      MessageBoxA(dialog, "The memorized report could not be saved.", graph::kLinkCaption, MB_OK | MB_ICONWARNING);
      return;
    }
    RefillMemorized(dialog, r.file);
    // From the schedule, memorizing also accepts the dialog. The Start command is posted, so it
    // runs after this one has returned, and with the memorize flag already cleared it goes on to
    // EndDialog.
    if (s.params->fromSchedule) PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kStart, BN_CLICKED), 0);
    return;
  }
  // Only the next dialog's first choice depends on it.
  (void)WritePrivateProfileStringA("Main", "LastReport", r.description, LinkModuleSettingsFile().c_str());
  // PSL_GenerateReport goes on only with 1; Cancel and closing the window give 0.
  EndDialog(dialog, 1);
}

// Asks for a description, offering the selected report's own, then runs the common command in its
// memorize mode. Cancelling changes nothing in the record.
void Memorize(HWND dialog) {
  char description[80] = "";
  QVUI_GetSelectedComboText(dialog, kMemorized, description, kMemorizedDescriptionLength + 1, -1);
  if (DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kDescriptionDialog), dialog,
                      &MemorizedReportDescriptionDlg, reinterpret_cast<LPARAM>(description)) != 1)
    return;
  // Has to be in the record before RunCommand, which searches for the report's file by this
  // description.
  Store(Record().description, description);
  Dialog().memorize = true;
  RunCommand(dialog);
}

void DeleteMemorized(HWND dialog) {
  ReportDialogState& s = Dialog();
  if (MessageBoxA(dialog, "Are you sure you want to remove this memorized report?", graph::kLinkCaption,
                  MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  char description[kMemorizedDescriptionLength + 1] = "";
  QVUI_GetSelectedComboText(dialog, kMemorized, description, sizeof description, -1);
  std::string path;
  // With no report matching the selected text, nothing is deleted and the list stays.
  if (!FindReportFileByDescription(s.list, s.count, description, &path)) return;
  DeleteFileA(path.c_str());
  RefillMemorized(dialog, path.c_str());
}

// Releases what InitDialog and RefillMemorized took. The tab order is withdrawn before the state
// that holds its windows is cleared, and the reset comes last because the steps above still read
// from it.
void OnDestroy(HWND dialog) {
  ReportDialogState& s = Dialog();
  DeleteBold(&s.bold);
  QVUI_UnsubclassWindow(GetDlgItem(dialog, kPicture));
  QVUI_SetTabOrder(0, nullptr);
  if (s.hook) QVUI_ReleaseKeyboardHook(s.hook);
  QVUI_MyFree(s.list);
  s = ReportDialogState{};
}

}  // namespace

INT_PTR CALLBACK CreateLinkReportDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ReportDialogState& s = Dialog();
  // The memorized-report combo gets the first look at each message, and one it handles goes no
  // further.
  if (MemorizedComboMessage(dialog, kMemorized, message, lParam)) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      InitDialog(dialog, reinterpret_cast<CreateLinkReportParams*>(lParam));
      return FALSE;  // the focus is on the tab control
    case LAM_SHOWTABPAGE: {
      const int tab = CurrentTab(dialog);
      // Acts on the tab that is current now, so callers hide before the selection changes and show
      // after it.
      if (HWND page = PageOfTab(tab)) ShowWindow(page, wParam == 0 ? SW_HIDE : SW_SHOW);
      if (wParam != 0) SetTabOrderFor(dialog, tab);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
      if (nm->idFrom != static_cast<UINT_PTR>(kTab)) return FALSE;
      // At TCN_SELCHANGING the old tab is still current and at TCN_SELCHANGE the new one is, so
      // the same message hides the first page and shows the second.
      if (nm->code == static_cast<UINT>(TCN_SELCHANGING)) {
        SendMessageA(dialog, LAM_SHOWTABPAGE, 0, 0);
      } else if (nm->code == static_cast<UINT>(TCN_SELCHANGE)) {
        SendMessageA(dialog, LAM_SHOWTABPAGE, SW_SHOW, 0);
        // Only a change made by the user is remembered. A jump through SelectReportTab, as after a
        // refused entry, sends no notification and does not get here.
        LastShownTab() = CurrentTab(dialog);
      }
      // An answer of 0 to TCN_SELCHANGING allows the change.
      return Answer(dialog, 0);
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kMemorized:
          // When a memorized report has been loaded into the record, the pages still show their
          // old entries, so each existing page is told to read it again. The save-to page is left
          // out when there are only two tabs.
          if (LoadMemorizedReportFromCombo(dialog, kMemorized, HIWORD(wParam), s.list, s.count, &Record()) == 1) {
            const LPARAM record = reinterpret_cast<LPARAM>(&Record());
            if (s.tabs > kPageSaveTo) PostMessageA(s.pages[kPageSaveTo], LAM_LOADSAVETO, 0, record);
            PostMessageA(s.pages[kPageContent], LAM_LOADTABLES, 0, record);
            PostMessageA(s.pages[kPageStyle], LAM_LOADSTYLE, 0, record);
          }
          return TRUE;
        case kStart:
          RunCommand(dialog);
          return TRUE;
        case kMemorize:
          Memorize(dialog);
          return TRUE;
        case kDelete:
          DeleteMemorized(dialog);
          return TRUE;
        case kHelp:
          OpenLinkHelp(dialog, kReportHelpContext);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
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

// Lets the user choose the report's settings, then crawls and writes the report. The dialog is
// modal, so the local report record outlives the pages that write to it. A missing summary, a
// cancelled dialog, lack of memory and a failed run all give the same failure answer.
int PSL_GenerateReport(HWND parent, ProfileSummary* summary, int) {
  if (!summary) return PslResult::kFailed;
  MemorizedLinkReport chosen{};
  CreateLinkReportParams params{summary, &chosen, 0, 0};
  if (DialogBoxParamA(LinkModuleInstance(), MAKEINTRESOURCEA(kCreateReportDialog), parent, &CreateLinkReportDlg,
                      reinterpret_cast<LPARAM>(&params)) != 1)
    return PslResult::kFailed;
  auto record = std::unique_ptr<LinkAnalysisDataStruct>(new (std::nothrow) LinkAnalysisDataStruct());
  if (!record) return PslResult::kFailed;
  ApplyMemorizedLinkReport(record.get(), chosen);
  // Set after the choices are applied, so they cannot leave another value here.
  record->unattended = 0;
  return QVLA_DoLinkAnalysis(parent, record.get(), summary->ProfileFile, 1) != 0 ? PslResult::kDone
                                                                                 : PslResult::kFailed;
}

}  // namespace graph
