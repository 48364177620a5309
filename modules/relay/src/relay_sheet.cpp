/*
 * Edits a proxy profile on four property pages, as a wizard when adding and as an ordinary sheet
 * when editing. RunProfileSheet resets the one shared SheetState, points it at the caller's
 * profile and runs the pages. A page procedure fills its controls from that state on
 * WM_INITDIALOG; PageNotify later passes Apply, Next or Finish to the page's take-over function,
 * which checks the input and stores it in the profile or refuses to leave the page. Browsing,
 * logging in and changing filters store their results at once, without waiting for the take-over.
 */
#include "relay_sheet.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dialog_helpers.h"
#include "filter_chain.h"
#include "login_dialog.h"
#include "module_resources.h"
#include "pick_filter.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/helpers.h"
#include "qvshell/link_text.h"
#include "qvwin/propsheet.h"
#include "relay_engine.h"
#include "relay_filter_editor.h"

namespace proxy {

namespace {

using namespace SheetId;
constexpr UINT kTextAddCaption = 10146, kTextEditCaption = 10136, kTextExample = 10120;
constexpr UINT kTextDetails = 32016, kTextLogin = 9316, kTextBrowse = 9317, kTextOdbcExample = 9466;
constexpr UINT kTextLogFilter = 9268, kTextLogTitle = 9269, kTextNever = 9272;
constexpr UINT kTextNoFiltersCaption = 9278, kTextNoFilters = 9279;
constexpr UINT kTextNoDescriptionCaption = 9284, kTextNoDescription = 9285, kTextNoPathCaption = 9286,
               kTextNoPath = 9287, kTextBadUrlCaption = 9288, kTextBadUrl = 9289;
constexpr UINT kTextAskFilters = 11027;
// The texts 11036 to 11042 fill the format list in this order, and the position chosen there is
// stored as LogFileFormat. Reordering them would change the meaning of stored profiles.
constexpr UINT kFirstFormatText = 11036, kFormatCount = 7;
// The order is that of the link types: the position selected in the list becomes logType directly.
constexpr const char* kLinkPrefixes[] = {"file:///", "ftp://", "http://"};
const char* const kPageCaptions[kPageCount] = {"Title, URL", "DNS Lookup", "Filters", "Database and Real-Time"};
// Help topics while adding and while editing, by page.
constexpr unsigned kHelpTopics[kPageCount][2] = {{5002, 5021}, {5003, 5022}, {5004, 5023}, {5005, 5024}};

// ---- Title, URL ----

void TitleLinkType(HWND page, int type) {
  // One button serves every source, so its caption must agree with what the kBrowse command opens
  // for the same type: a login for FTP and HTTP, a chooser for files and ODBC.
  const UINT caption = type == kLinkFtp ? kTextDetails : type == kLinkHttp ? kTextLogin : kTextBrowse;
  SetDlgItemTextA(page, kBrowse, LangText(caption).c_str());
  const std::string sample = type == kLinkFtp    ? "ftp.example.com/sample.log"
                             : type == kLinkHttp ? "www.example.com/logs/sample.log"
                             : type == kLinkOdbc ? LangText(kTextOdbcExample)
                                                 : "/var/log/squid/sample.log";
  SetDlgItemTextA(page, kExample, (LangText(kTextExample) + " " + sample).c_str());
}

void TitleInit(HWND page) {
  RelaySheetState& s = SheetState();
  ProxyProfile* p = s.profile;
  InitSheetPage(page, SheetState().bold, {9704, 9705, 9751});
  SendDlgItemMessageA(page, kDescription, EM_LIMITTEXT, 81, 0);
  SetDlgItemTextA(page, kDescription, p->Description);
  HWND types = GetDlgItem(page, kLinkType);
  for (const char* prefix : kLinkPrefixes) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(prefix));
  // An ODBC source asks for the fourth entry, which the list does not have: none is shown.
  SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(s.logType == kLinkOdbc ? 3 : s.logType), 0);
  SendDlgItemMessageA(page, kLocation, EM_LIMITTEXT, 300, 0);
  SetDlgItemTextA(page, kLocation, s.logText.c_str());
  HWND box = GetDlgItem(page, kIncremental);
  EnableWindow(box, s.logType == kLinkHttp);
  // The control's own style bit is tested because IsWindowVisible would also depend on the parent
  // windows, which need not be shown yet during WM_INITDIALOG. A hidden box is checked, so
  // TitleTakeOver then stores IncrementalUpdate as 1.
  const bool hidden = !(GetWindowLongPtrA(box, GWL_STYLE) & WS_VISIBLE);
  CheckDlgButton(page, kIncremental, p->IncrementalUpdate || hidden ? BST_CHECKED : BST_UNCHECKED);
  HWND formats = GetDlgItem(page, kFormat);
  for (UINT id = kFirstFormatText; id < kFirstFormatText + kFormatCount; ++id)
    SendMessageA(formats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(id).substr(0, 63).c_str()));
  SendMessageA(formats, CB_SETCURSEL, static_cast<WPARAM>(p->LogFileFormat), 0);
  // Posted rather than called, so the caption and the example are set once the page has finished
  // initializing.
  PostMessageA(page, kMsgLinkType, static_cast<WPARAM>(s.logType), 0);
}

// Button 9709 of a file source: the file dialog from the typed path's folder.
void BrowseLogFile(HWND page) {
  ProxyProfile* p = SheetState().profile;
  char path[MAX_PATH];
  CopyText(path, sizeof path, DialogField(page, kLocation, 300).c_str());
  const char* slash = std::strrchr(path, '/');
  // "/var/log/squid/access.log" gives the folder "/var/log/squid" and the name "access.log"; a
  // text without a slash is all name and starts in the data folder. Both are copied out first,
  // because the file dialog writes its choice back into the same path buffer.
  const std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path)) : DataFolder();
  const std::string name = slash ? slash + 1 : path;
  if (!QVUI_GetFilename(page, Module().language, path, folder.c_str(), name.empty() ? "ACCESS.LOG" : name.c_str(),
                        LangText(kTextLogFilter).c_str(), LangText(kTextLogTitle).c_str(), TRUE))
    return;
  std::string link;
  // Checked before anything is changed, so a path that makes no link, or one too long for the
  // record with its terminator, leaves both page and profile as they were.
  if (!qvui::MakeLinkText(kLinkFile, path, &link) || link.size() >= sizeof p->LogFilePath) return;
  SetDlgItemTextA(page, kLocation, path);
  CopyText(p->LogFilePath, sizeof p->LogFilePath, link.c_str());
  StoredValue(page);
}

// An ODBC source: the chosen connection text, and its data-source name as the location.
void BrowseOdbcSource(HWND page) {
  ProxyProfile* p = SheetState().profile;
  char connection[300] = "";
  if (!BrowseODBCDataSource(page, connection, 299)) return;
  CopyText(p->ODBCLogSource, sizeof p->ODBCLogSource, connection);
  const std::string text = connection;
  // From "DSN=Squid;UID=web" the name starts at 4 and the semicolon is found at 9, which gives the
  // five characters "Squid". Without "DSN=", or without a semicolon after it, end is npos and the
  // location is left alone.
  const size_t at = text.find("DSN="), end = at == std::string::npos ? at : text.find(';', at + 4);
  if (end != std::string::npos) {
    const std::string name = text.substr(at + 4, end - at - 4);
    p->LogFilePath[0] = '\0';
    CopyText(p->LogFilePath, sizeof p->LogFilePath, name.c_str());
    SetDlgItemTextA(page, kLocation, name.c_str());
  }
  StoredValue(page);
}

// The login dialog works on a copy, so cancelling it changes nothing. After OK the user name and
// password go straight into the profile, but the location goes only into the page's field and
// reaches the profile through TitleTakeOver.
void LoginForSource(HWND page, int type) {
  ProxyProfile* p = SheetState().profile;
  ServerLoginInfo info{};
  info.kind = type == kLinkFtp ? kServerFtp : kServerHttp;
  CopyText(info.user, sizeof info.user, p->LogFileUsername);
  CopyText(info.password, sizeof info.password, p->LogFilePassword);
  CopyText(info.location, sizeof info.location, DialogField(page, kLocation, 300).c_str());
  if (RunServerLogin(page, &info) != IDOK) return;
  CopyText(p->LogFileUsername, sizeof p->LogFileUsername, info.user);
  CopyText(p->LogFilePassword, sizeof p->LogFilePassword, info.password);
  SetDlgItemTextA(page, kLocation, info.location);
  StoredValue(page);
}

// Checks the description, then the location, then the link made from it. The first failure shows a
// message, brings this page forward and returns false, which PageNotify turns into a refusal.
// Fields are stored as they pass, so a description already accepted stays in the profile when the
// location is refused.
bool TitleTakeOver(HWND page) {
  RelaySheetState& s = SheetState();
  ProxyProfile* p = s.profile;
  const std::string description = DialogField(page, kDescription, 81);
  if (description.empty()) {
    SheetBox(page, kTextNoDescription, kTextNoDescriptionCaption, MB_OK);
    ShowSheetPage(page, kPageTitle);
    return false;
  }
  CopyText(p->Description, sizeof p->Description, description.c_str());
  const std::string location = DialogField(page, kLocation, 300);
  if (location.empty()) {
    SheetBox(page, kTextNoPath, kTextNoPathCaption, MB_OK);
    ShowSheetPage(page, kPageTitle);
    return false;
  }
  // An absolute local path is stored as the file address of that path; a location that does
  // not fit the record whole is refused rather than cut.
  std::string link;
  const bool made = s.logType == kLinkFile && location[0] == '/' ? (link = "file://" + location, true)
                                                                  : qvui::MakeLinkText(s.logType, location, &link);
  if (!made || link.size() >= sizeof p->LogFilePath) {
    SheetBox(page, kTextBadUrl, kTextBadUrlCaption, MB_OK);
    ShowSheetPage(page, kPageTitle);
    return false;
  }
  CopyText(p->LogFilePath, sizeof p->LogFilePath, link.c_str());
  s.logText = location;
  p->IncrementalUpdate = IsDlgButtonChecked(page, kIncremental) == BST_CHECKED ? 1 : 0;
  const LRESULT format = SendDlgItemMessageA(page, kFormat, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers -1 when nothing is selected; that is stored as format 0.
  p->LogFileFormat = format < 0 ? 0 : static_cast<int32_t>(format);
  return true;
}

// ---- Filters ----

void UpdateFilterList(HWND page) {
  const int count = FillFilterListBox(GetDlgItem(page, kFilterList), SheetState().profile->Filters);
  EnableWindow(GetDlgItem(page, kFilterEdit), count > 0);
  EnableWindow(GetDlgItem(page, kFilterDelete), count > 0);
}

// A completed filter change goes to the profile file at once (a profile still being added has
// none yet). While editing, the file keeps every other field as the sheet found it, so a
// cancelled sheet leaves only the filter change behind. A failed write leaves the file as it was.
void WriteFilters(HWND page) {
  RelaySheetState& s = SheetState();
  if (!s.adding && s.profile->Name[0]) {
    ProxyProfile record = s.stored;
    // Only the pointer is copied: the record borrows the sheet's chain for the write, and the
    // chain still belongs to the profile being edited. The stored copy itself holds a null chain,
    // so leaving this out would write the profile without filters.
    record.Filters = s.profile->Filters;
    char path[MAX_PATH];
    BuildProxyProfileFilename(path, &record);
    // Tells the caller of RunProfileSheet that the file has changed, even when the sheet is
    // cancelled afterwards.
    if (UpdateProxyProfile(path, &record)) s.filtersWritten = true;
  }
  // Refreshed whether or not the write succeeded, as the list shows the chain in memory.
  UpdateFilterList(page);
  if (!s.adding) {
    StoredValue(page);
    // Makes FiltersTakeOver ask about the trend database. It is not set while adding.
    s.filtersChanged = true;
  }
}

// Passes the address of the chain's head, so that the first filter can be replaced too, and hands
// over WriteFilters as the step that stores a completed change.
void FilterCommand(HWND page, int id) {
  ProxyProfile* p = SheetState().profile;
  FilterPageCommand(
      page, id, kFilterList, kFilterAdd, kFilterEdit, &p->Filters,
      [&](bool include) { return AddProfileFilter(page, p, include); },
      [&](relay::FilterStruct* f) { return EditProfileFilter(page, p, f); }, &FreeOneFilter, [&] { WriteFilters(page); });
}

// False for an empty chain as well, so a profile without filters is refused just like one with
// exclude filters only.
bool HasIncludeFilter(const relay::FilterStruct* chain) {
  for (const relay::FilterStruct* f = chain; f; f = f->Next)
    if (f->FilterType == relay::kProxyFilterInclude) return true;
  return false;
}

bool FiltersTakeOver(HWND page) {
  RelaySheetState& s = SheetState();
  // Asked only when filters changed while editing and the profile keeps a trend database; No is
  // the default button. Yes deletes the database and clears the flag. After No the flag stays set,
  // so the next Apply asks again.
  if (s.filtersChanged && s.profile->Spindrel &&
      SheetBox(page, kTextAskFilters, 0, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES) {
    CVX_DeleteRealtimeDatabase(s.profile);
    s.filtersChanged = false;
  }
  // Exclude filters alone let no record pass: the page asks for an include filter.
  if (HasIncludeFilter(s.profile->Filters)) return true;
  SheetBox(page, kTextNoFilters, kTextNoFiltersCaption, MB_OK);
  ShowSheetPage(page, kPageFilters);
  return false;
}

// Procedures, templates, captions and help topics are matched by page index, so a new or moved
// page must take the same place in each table.
const DLGPROC kPageProcs[kPageCount] = {&ProfileTitleUrlDlg, &ProfileDnsLookupDlg, &ProfileFiltersDlg,
                                        &ProfileDatabaseDlg};
const int kTemplates[kPageCount] = {kTitleTemplate, kDnsTemplate, kFiltersTemplate, kDatabaseTemplate};

DWORD WizardButtons(int index) {
  if (index == kPageTitle) return PSWIZB_NEXT;
  return PSWIZB_BACK | (index == kPageDatabase ? PSWIZB_FINISH : PSWIZB_NEXT);
}

}  // namespace

// One object shared by the pages and reset by RunProfileSheet, so two profile sheets cannot be
// open at once.
RelaySheetState& SheetState() {
  static RelaySheetState state;
  return state;
}

// Next and Apply store a page's values; Back does not. Finish counts only from the filters page
// on, as the pages before it were already taken over by Next on the way there.
bool PageTakesOver(int index, UINT code) {
  if (code == PSN_APPLY || code == PSN_WIZNEXT) return true;
  return code == PSN_WIZFINISH && index >= kPageFilters;
}

void ShowSheetPage(HWND page, int index) { ShowSheetPageOf(page, index, SheetState().present); }

void StoredValue(HWND page) {
  // Turns OK into Close and disables Cancel, because a value already stored would not be taken
  // back by cancelling. A wizard has no such button pair, so nothing is done while adding.
  if (!SheetState().adding) PropSheet_CancelToClose(GetParent(page));
}

void SetAddProfileSheetTitle(HWND page, int index) {
  RelaySheetState& s = SheetState();
  if (!s.adding) return;
  // The text is kept in the sheet's state, one buffer a page, and snprintf cuts a caption that is
  // too long for it.
  char* buffer = s.captions[index];
  std::snprintf(buffer, sizeof s.captions[index], "%s%s", LangText(kTextAddCaption).c_str(), kPageCaptions[index]);
  SetWindowTextA(GetParent(page), buffer);
}

// True means that the reply holds the page's answer; on false the page procedure returns FALSE.
// Notifications shared by the pages are handled first, so the take-over function sees only the
// codes PageTakesOver accepts.
bool PageNotify(HWND page, int index, LPARAM lParam, bool (*takeOver)(HWND), INT_PTR* reply) {
  const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
  if (CommonSheetNotify(page, index, header, reply)) return true;
  if (!PageTakesOver(index, header.code)) return false;
  *reply = takeOver(page) ? SheetReply(page, 0) : RefuseTakeOver(page, header.code);
  return true;
}

bool CommonSheetNotify(HWND page, int index, const NMHDR& header, INT_PTR* reply) {
  RelaySheetState& s = SheetState();
  if (SheetCancelNotify(page, header.code, &s.result, reply)) return true;
  switch (header.code) {
    case PSN_SETACTIVE:
      // The page is remembered only while editing, and RunProfileSheet returns to it when no start
      // page is given. The wizard sets its buttons here instead, since they depend on the page
      // shown.
      if (s.adding) PropSheet_SetWizButtons(GetParent(page), WizardButtons(index));
      else Module().lastProfilePage = index;
      // Posted, so the caption is set after the sheet has finished switching pages.
      PostMessageA(page, kMsgSetCaption, 0, 0);
      *reply = SheetReply(page, 0);
      return true;
    case PSN_HELP:
      OpenModuleHelp(page, kHelpTopics[index][s.adding ? 0 : 1]);
      *reply = TRUE;
      return true;
  }
  return false;
}

INT_PTR CALLBACK ProfileTitleUrlDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  RelaySheetState& s = SheetState();
  INT_PTR reply = FALSE;
  switch (message) {
    case WM_INITDIALOG: TitleInit(page); return TRUE;
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageTitle); return TRUE;
    case kMsgLinkType: TitleLinkType(page, static_cast<int>(wParam)); return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kLinkType && HIWORD(wParam) == CBN_SELCHANGE) {
        const LRESULT at = SendDlgItemMessageA(page, kLinkType, CB_GETCURSEL, 0, 0);
        s.logType = at == 3 ? kLinkOdbc : at < 0 ? kLinkFile : static_cast<int>(at);
        // Credentials belong to the source they were given for.
        s.profile->LogFileUsername[0] = s.profile->LogFilePassword[0] = '\0';
        PostMessageA(page, kMsgLinkType, static_cast<WPARAM>(s.logType), 0);
      } else if (LOWORD(wParam) == kBrowse) {
        if (s.logType == kLinkFtp || s.logType == kLinkHttp) LoginForSource(page, s.logType);
        else if (s.logType == kLinkOdbc) BrowseOdbcSource(page);
        else BrowseLogFile(page);
      }
      return TRUE;
    case WM_NOTIFY: return PageNotify(page, kPageTitle, lParam, &TitleTakeOver, &reply) ? reply : FALSE;
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ProfileDnsLookupDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  INT_PTR reply = FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      InitSheetPage(page, SheetState().bold, {9752});
      HWND list = GetDlgItem(page, kDnsList);
      // Three consecutive texts, 9272 to 9274, whose list positions 0 to 2 are the values stored
      // in DNSLookup.
      for (UINT id = kTextNever; id < kTextNever + 3; ++id)
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(id).c_str()));
      SendMessageA(list, CB_SETCURSEL, SheetState().profile->DNSLookup, 0);
      return TRUE;
    }
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageDns); return TRUE;
    case WM_NOTIFY: {
      const auto takeOver = [](HWND p) {
        const LRESULT at = SendDlgItemMessageA(p, kDnsList, CB_GETCURSEL, 0, 0);
        // No selection, -1, is stored as 0; the cast alone would make it 255.
        SheetState().profile->DNSLookup = static_cast<uint8_t>(at < 0 ? 0 : at);
        return true;
      };
      return PageNotify(page, kPageDns, lParam, takeOver, &reply) ? reply : FALSE;
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ProfileFiltersDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR reply = FALSE;
  switch (message) {
    case WM_INITDIALOG:
      InitSheetPage(page, SheetState().bold, {9851});
      SheetState().filtersChanged = false;
      UpdateFilterList(page);
      return TRUE;
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageFilters); return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == kFilterAdd || id == kFilterEdit || id == kFilterDelete) FilterCommand(page, id);
      return TRUE;
    }
    case WM_NOTIFY: return PageNotify(page, kPageFilters, lParam, &FiltersTakeOver, &reply) ? reply : FALSE;
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

// Works directly on the caller's profile, so the caller should pass a copy if a cancelled sheet
// must leave the original alone. Returns 1 only when the sheet ended with a positive answer and
// the state's result was set, otherwise 0.
int RunProfileSheet(HWND owner, bool adding, ProxyProfile* profile, int startPage, bool* filtersWritten) {
  RelaySheetState& s = SheetState();
  // The state outlives each sheet, so flags and texts of the previous one must be cleared before
  // the new profile is put in.
  s = RelaySheetState();
  s.profile = profile;
  s.adding = adding;
  // The fields as they were found, which WriteFilters combines with the current filters. The chain
  // pointer is cleared because filters may be freed during editing, and the copy would then point
  // to released memory.
  s.stored = *profile;
  s.stored.Filters = nullptr;
  SheetPageSlot slots[kPageCount];
  for (int i = 0; i < kPageCount; ++i) slots[i] = {kTemplates[i], kPageProcs[i]};
  s.logType = qvui::SplitLinkText(profile->LogFilePath, &s.logText);
  s.bold = SheetBoldFont(owner);
  // Adding starts at the first page. While editing, a start page of 2 opens the filters, and -1
  // reopens the page last shown.
  const int start = adding ? 0 : startPage >= 0 ? startPage : Module().lastProfilePage;
  const INT_PTR shown = RunTemplateSheet(owner, LangText(kTextEditCaption), adding, slots, kPageCount, start, s.present);
  // Deleted only after the sheet has closed, as the pages use the font while they exist.
  if (s.bold) DeleteObject(s.bold);
  if (filtersWritten) *filtersWritten = s.filtersWritten;
  // Read before the reset below, which clears the result and also drops the pointer to the
  // caller's profile.
  const int result = shown > 0 && s.result ? 1 : 0;
  s = RelaySheetState();
  return result;
}

}  // namespace proxy
