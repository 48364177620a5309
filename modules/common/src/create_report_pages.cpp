/*
 * Runs the four dialog pages on which a user picks a report's range, format, destination and
 * style. A page procedure fills its controls on WM_INITDIALOG and turns later notifications into
 * changes of the one CreateReportState that ReportDialog() hands out. The pages meet in that
 * state: a new choice on the Format page rewrites the Save As page's path through
 * ApplyFormatToTarget, and the path field's EN_CHANGE then carries the text into settings.target.
 * The job, the profile and the page handles are only read here.
 */
#include "create_report_pages.h"

#include "login_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hitcore/settings.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvwin/commctrl.h"
#include "qvwin/qvpath.h"
#include "report_file_dialogs.h"
#include "report_paths.h"
#include "report_ranges.h"
#include "summary_run.h"
#include "save_as_target.h"
#include "module_state.h"
#include "module_texts.h"
#include "module_settings.h"


namespace qvmod {

namespace {

constexpr const char* kDefaultStyle = "(Default)";

// The format list's texts, in the order of FormatExtension's positions.
constexpr UINT kFormatTexts[kFormatCount] = {32017, 32018, 32019, 32020, 32021};

// Listed by combo position, not by output kind: "mailto:" is position 2 but kind 3. A new order
// here needs the same change in DestinationOfKind and KindOfDestination.
constexpr const char* kDestinations[] = {"file:///", "ftp://", "mailto:"};
constexpr UINT kTextBrowse = 9317, kTextLogin = 9316;
constexpr UINT kTextExampleFirst = 9986;  // 9986-9989: file, FTP, web and mail examples

// A page's bold label font, kept in its DWLP_USER slot and deleted with the page.
void SetBoldLabels(HWND page, std::initializer_list<int> ids) {
  HWND first = GetDlgItem(page, *ids.begin());
  HFONT plain = reinterpret_cast<HFONT>(SendMessageA(first, WM_GETFONT, 0, 0));
  HFONT bold = QVUI_GetBoldFaceFont(first);
  if (!bold) return;
  for (int id : ids) SendDlgItemMessageA(page, id, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
  // The bold font can be the very font the label already had. That one is not stored, so
  // DeleteBoldLabels leaves it alone.
  if (bold != plain) SetWindowLongPtrA(page, DWLP_USER, reinterpret_cast<LONG_PTR>(bold));
}

void DeleteBoldLabels(HWND page) {
  if (auto bold = reinterpret_cast<HFONT>(GetWindowLongPtrA(page, DWLP_USER))) DeleteObject(bold);
  SetWindowLongPtrA(page, DWLP_USER, 0);
}

int ComboSelection(HWND page, int id) {
  LRESULT at = SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
  return at == CB_ERR ? -1 : static_cast<int>(at);
}

std::string SelectedComboText(HWND page, int id) {
  int at = ComboSelection(page, id);
  if (at < 0) return {};
  LRESULT n = SendDlgItemMessageA(page, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendDlgItemMessageA(page, id, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
  // CB_GETLBTEXTLEN may report more than the real length, so the string is cut at the terminator.
  text.resize(std::strlen(text.c_str()));
  return text;
}

// ---- Range page ----

void OnRangeInit(HWND page) {
  SetBoldLabels(page, {CrId::kRangeLabel, RangeId::kStartTime, RangeId::kStartDate, RangeId::kEndTime,
                       RangeId::kEndDate});
  FillReportRangeCombo(page, ReportDialog().job);
  InitRangeFields(page);
  // Selecting an entry by message raises no CBN_SELCHANGE, so the page posts one to itself and
  // ReportRangeDlg updates the fields just as it does for a user's choice. Being posted, it is
  // handled only after WM_INITDIALOG has returned.
  PostMessageA(page, WM_COMMAND, MAKEWPARAM(RangeId::kList, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(page, RangeId::kList)));
}

// ---- Format page ----

void OnFormatInit(HWND page) {
  SetBoldLabels(page, {CrId::kFormatLabel});
  // The order of adding matters: the list position is used as the format number by
  // ApplyFormatToTarget and SelectReportFormat.
  for (UINT textId : kFormatTexts)
    SendDlgItemMessageA(page, CrId::kFormatList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(textId).c_str()));
  SendDlgItemMessageA(page, CrId::kFormatList, CB_SETCURSEL, 0, 0);
}

// ---- Save As page ----

void ShowKindControls(HWND page, int kind) {
  // Kind 0 is a file, 1 FTP, 2 the web and 3 mail. Only 0 and 1 show the button, and the address
  // controls appear for mail alone.
  HWND button = GetDlgItem(page, CrId::kBrowse);
  if (kind == 0 || kind == 1) {
    SetWindowTextA(button, LangText(kind == 0 ? kTextBrowse : kTextLogin).c_str());
    ShowWindow(button, SW_SHOW);
  } else {
    if (kind == 3) SetWindowTextA(button, "");
    ShowWindow(button, SW_HIDE);
  }
  // The example texts are numbered in kind order, so mail gives 9986 + 3 = 9989. Other kinds are
  // clamped: -1 shows the file example, 4 the web one.
  int example = kind == 3 ? 3 : std::clamp(kind, 0, 2);
  SetDlgItemTextA(page, CrId::kExample, LangText(kTextExampleFirst + static_cast<UINT>(example)).c_str());
  int mail = kind == 3 ? SW_SHOW : SW_HIDE;
  for (int id : {CrId::kAddressLabel, CrId::kAddress, CrId::kAddressExample}) ShowWindow(GetDlgItem(page, id), mail);
}

void OnSaveAsInit(HWND page) {
  CreateReportState& s = ReportDialog();
  SetBoldLabels(page, {CrId::kSaveAsLabel, CrId::kAddressLabel});
  for (const char* d : kDestinations)
    SendDlgItemMessageA(page, CrId::kDestination, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d));
  std::string rest;
  // The rest of the link goes into a separate string, because filling the path field can raise
  // EN_CHANGE, which overwrites settings.target.
  s.settings.kind = SplitLinkText(s.settings.target, &rest);
  // The web kind has no entry, and the -1 it yields makes CB_SETCURSEL clear the selection.
  SendDlgItemMessageA(page, CrId::kDestination, CB_SETCURSEL, static_cast<WPARAM>(DestinationOfKind(s.settings.kind)), 0);
  SendMessageA(page, kMsgSetOutputKind, static_cast<WPARAM>(s.settings.kind), 0);
  ShowSaveAsTarget(page, CrId::kPath, CrId::kAddress, rest.c_str(), s.settings.kind);
}

// The Browse button of a file target: the field's path placed in the default report folder,
// the Save As dialog opened on it, the choice kept relative to that folder.
// The FTP destination's login; the path field takes the location the login dialog hands back.
void LoginTarget(HWND page) {
  CreateReportState& s = ReportDialog();
  ServerLoginInfo info{};
  info.kind = kServerFtp;
  CopyText(info.user, sizeof info.user, s.settings.user.c_str());
  CopyText(info.password, sizeof info.password, s.settings.password.c_str());
  GetDlgItemTextA(page, CrId::kPath, info.location, sizeof info.location);
  // The login dialog works on a copy, so any result but IDOK leaves the stored user and password
  // as they were.
  if (RunServerLogin(page, &info) != IDOK) return;
  s.settings.user = info.user;
  s.settings.password = info.password;
  SetDlgItemTextA(page, CrId::kPath, info.location);
}

// Works on a local copy of the path, so cancelling leaves the field and settings.target unchanged
// even after the folder and extension were added.
void BrowseTarget(HWND page) {
  CreateReportState& s = ReportDialog();
  char path[MAX_PATH] = "";
  GetDlgItemTextA(page, CrId::kPath, path, MAX_PATH);
  if (path[0]) {
    // Only where the dialog opens: a path too long to place there opens as typed.
    const char* folder = ThisModule().reportEngine->reportsFolderName;
    (void)ExpandRelativeReportPath(path, folder);
    (void)QualifyReportFileName(path, ".HTM", folder);
  }
  if (!BrowseReportFileName(page, path, true, false)) return;
  SetDlgItemTextA(page, CrId::kPath, path);
  s.settings.target = path;
}

void OnSaveAsCommand(HWND page, int id, int code) {
  CreateReportState& s = ReportDialog();
  if (id == CrId::kDestination && code == CBN_SELCHANGE) {
    // A login belongs to the destination it was entered for, so it is dropped when the destination
    // changes.
    s.settings.user.clear();
    s.settings.password.clear();
    // The lower bound is needed because KindOfDestination would pass a -1 straight through as a
    // kind.
    s.settings.kind = KindOfDestination(std::max(ComboSelection(page, id), 0));
    SendMessageA(page, kMsgSetOutputKind, static_cast<WPARAM>(s.settings.kind), 0);
  } else if (id == CrId::kPath && code == EN_CHANGE) {
    // Text reaches settings.target here both when it is typed and when LoginTarget or
    // ApplyFormatToTarget sets the field.
    s.settings.target = ControlText(page, CrId::kPath, static_cast<int>(kReportPathSize) - 1);
  } else if (id == CrId::kBrowse && code == BN_CLICKED) {
    if (s.settings.kind == 0) BrowseTarget(page);
    if (s.settings.kind == 1) LoginTarget(page);
  }
}

// ---- Style page ----

void FillLanguages(HWND page) {
  CreateReportState& s = ReportDialog();
  HWND list = GetDlgItem(page, CrId::kLanguage);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kDefaultStyle));
  for (const std::string& name : ReportLanguages())
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  char language[64] = "";
  GetReportLanguageSetting(language, sizeof language);
  // The comparison is exact, so a stored language missing from the list falls back on position 0.
  // The setting then takes the text actually selected, not the stored one.
  if (!SelectExactComboText(list, language)) SendMessageA(list, CB_SETCURSEL, 0, 0);
  s.settings.language = SelectedComboText(page, CrId::kLanguage);
}

void FillStyles(HWND page) {
  HWND list = GetDlgItem(page, ReportForm().styleList);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string file = qvp::JoinPath(program, "Style.ini");
  // The keys are numbered from 1, and the first missing or empty one ends the list. With Style 1,
  // Style 2 and Style 4 present, only the first two are added.
  for (int i = 1;; ++i) {
    char key[32], value[260] = "";
    std::snprintf(key, sizeof key, "Style %d", i);
    if (!GetPrivateProfileStringA("Zovevevuv Styles", key, "", value, sizeof value, file.c_str()) || !value[0]) break;
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(value));
  }
  // This raises no CBN_SELCHANGE, so settings.style is not changed by filling the list.
  SendMessageA(list, CB_SETCURSEL, 0, 0);
}

void OnStyleInit(HWND page) {
  SetBoldLabels(page, {CrId::kTitleLabel, CrId::kLanguageLabel, CrId::kStyleLabel});
  SendDlgItemMessageA(page, CrId::kTitle, EM_LIMITTEXT, 199, 0);
  FillLanguages(page);
  FillStyles(page);
}

}  // namespace

CreateReportState& ReportDialog() {
  static CreateReportState state;
  return state;
}

const CreateReportForm& ReportForm() { return *ThisModule().createReport; }

// Resets the edited settings and the run flag only. The job, the profile and the window handles
// stay, and controls already on screen do not follow.
void ResetWorkingSettings() {
  CreateReportState& s = ReportDialog();
  s.settings = ReportRunSettings();
  s.runBegun = false;
}

// Files and FTP map to themselves and mail goes from 3 to 2. Anything else, the web kind 2
// included, gives -1.
int DestinationOfKind(int kind) { return kind == 3 ? 2 : kind == 0 || kind == 1 ? kind : -1; }

int KindOfDestination(int position) { return position == 2 ? 3 : position; }

// Compares entry by entry because CB_FINDSTRINGEXACT ignores case. When texts repeat, the first
// one is selected.
bool SelectExactComboText(HWND combo, const std::string& text) {
  LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char entry[300] = "";
    // CB_GETLBTEXT takes no buffer size, so entries that would not fit are skipped first: 299
    // characters still fit with their terminator.
    if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(sizeof entry)) continue;
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
    if (text == entry) {
      SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return true;
    }
  }
  return false;
}

// GetDlgItemTextA counts the terminator in its size, hence room + 1. Longer text is cut, and an
// empty control and a failed call both give an empty string.
std::string ControlText(HWND dialog, int id, int room) {
  std::string text(static_cast<size_t>(room) + 1, '\0');
  int n = GetDlgItemTextA(dialog, id, text.data(), room + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// Expects the extension with its dot and compares whole words without regard to case: in a list
// "htm html", ".HTML" passes the first word and matches the second, while ".ht" matches none.
// Null, an empty text and a lone dot give 0.
int IsDocumentTypeExtension(const char* extension) {
  if (!extension || std::strlen(extension) <= 1) return 0;
  char types[1000] = "";
  GetModuleProfileString("Defaults", "DocumentTypes", kDefaultDocumentTypes, types, sizeof types);
  // The engine's page types: an empty value means its default list there too.
  std::string_view list = types, wanted = extension + 1;
  if (list.find_first_not_of(' ') == std::string_view::npos) list = kDefaultDocumentTypes;
  while (!list.empty()) {
    size_t start = list.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    size_t end = std::min(list.find(' '), list.size());
    if (qvp::EqualNoCase(list.substr(0, end), wanted)) return 1;
    list.remove_prefix(end);
  }
  return 0;
}

// Only a dot after the last separator starts an extension. In "my.dir\daily" the dot at 2 lies
// before the separator at 6, so the wanted extension is appended; in "a.b.txt" just ".txt" is
// replaced. The cut removes the dot too, so FormatExtension has to supply one.
std::string ApplyFormatExtension(const std::string& path, int format) {
  size_t name = path.find_last_of("\\/");
  size_t dot = path.rfind('.');
  bool hasExtension = dot != std::string::npos && (name == std::string::npos || dot > name);
  const char* wanted = FormatExtension(format);
  if (!hasExtension) return path + wanted;
  // Format 0 accepts any extension of the document type list, so a path that already has one of
  // them keeps it.
  if (format == 0 && IsDocumentTypeExtension(path.c_str() + dot)) return path;
  return path.substr(0, dot) + wanted;
}

// A type outside the list leaves the selection alone. No CBN_SELCHANGE follows, so choosing the
// format this way does not rewrite the path.
void SelectReportFormat(HWND formatPage, const char* fileName) {
  int type = GetReportFileType(fileName ? fileName : "");
  if (type >= 0 && type < kFormatCount) SendDlgItemMessageA(formatPage, CrId::kFormatList, CB_SETCURSEL, static_cast<WPARAM>(type), 0);
}

// Does nothing until the Format page exists. With a Save As page, the visible field is rewritten
// and its EN_CHANGE updates settings.target; without one, the target is changed directly.
void ApplyFormatToTarget() {
  CreateReportState& s = ReportDialog();
  HWND formatPage = s.pages[kPageFormat];
  if (!formatPage) return;
  int format = std::max(ComboSelection(formatPage, CrId::kFormatList), 0);
  if (HWND savePage = s.pages[kPageSaveAs]) {
    std::string path = ControlText(savePage, CrId::kPath, static_cast<int>(kReportPathSize) - 1);
    SetDlgItemTextA(savePage, CrId::kPath, ApplyFormatExtension(path, format).c_str());
  } else {
    s.settings.target = ApplyFormatExtension(s.settings.target, format);
  }
}

INT_PTR CALLBACK ReportRangeDlg(HWND page, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnRangeInit(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == RangeId::kList && HIWORD(wParam) == CBN_SELCHANGE)
        UpdateReportRangeFields(page, std::max(ComboSelection(page, RangeId::kList), 0), ReportDialog().profile);
      return TRUE;
    case WM_DESTROY:
      DeleteBoldLabels(page);
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ReportFormatDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnFormatInit(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == CrId::kFormatList && HIWORD(wParam) == CBN_SELCHANGE) ApplyFormatToTarget();
      return TRUE;
    case QVUI_COMBO_ICON_QUERY: {
      auto* query = reinterpret_cast<ComboIconQuery*>(lParam);
      if (query && query->icon) *query->icon = query->item;
      return TRUE;
    }
    case WM_MEASUREITEM:
      QVUI_MeasureCustomComboBox(GetDlgItem(page, CrId::kFormatList), 0, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam),
                                 reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0)));
      return TRUE;
    case WM_DRAWITEM:
      QVUI_DrawCustomComboBox(page, CrId::kFormatList, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam),
                              reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0)));
      return TRUE;
    case WM_DESTROY:
      DeleteBoldLabels(page);
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK SaveReportAsDlg(HWND page, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnSaveAsInit(page);
      return TRUE;
    case kMsgSetOutputKind:
      ShowKindControls(page, static_cast<int>(wParam));
      return TRUE;
    case WM_COMMAND:
      OnSaveAsCommand(page, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_DESTROY:
      DeleteBoldLabels(page);
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ReportStyleLanguageDlg(HWND page, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnStyleInit(page);
      return TRUE;
    case WM_COMMAND:
      // The style list's id comes from the module's form at run time, so it is compared here
      // instead of being a case label.
      if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == ReportForm().styleList)
        ReportDialog().settings.style = SelectedComboText(page, ReportForm().styleList);
      else if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == CrId::kLanguage)
        ReportDialog().settings.language = SelectedComboText(page, CrId::kLanguage);
      return TRUE;
    case WM_DESTROY:
      DeleteBoldLabels(page);
      return FALSE;
  }
  return FALSE;
}

}  // namespace qvmod
