/*
 * Runs the property sheet that adds a profile as a wizard or edits an existing one.
 * RunProfileSheet fills one shared state from the caller's profile, chooses the pages and hands
 * their templates and procedures to RunTemplateSheet. A page loads its controls at WM_INITDIALOG;
 * its notifications go through CommonSheetNotify first, and a code accepted by PageTakesOver makes
 * it check its fields and store them in the working profile. Browse buttons and link type changes
 * store some values earlier, and filter changes are written to the profile file at once. The state
 * is a single static, so only one sheet can run at a time.
 */
#include "profile_sheet.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "filter_dialogs.h"
#include "hitcore/filter.h"
#include "hitcore/realtime.h"
#include "login_dialog.h"
#include "module_resources.h"
#include "odbc_api.h"
#include "odbc_layer.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "list_dialogs.h"
#include "qvshell/helpers.h"
#include "qvshell/link_text.h"
#include "qvwin/propsheet.h"
#include "report_job.h"
#include "sheet_support.h"
#include "site_module.h"
#include "hitcore/settings.h"

namespace site {

namespace {

using namespace SheetId;
constexpr UINT kTextAddCaption = 10146, kTextEditCaption = 10136, kTextExample = 10120;
constexpr UINT kTextDetails = 32016, kTextLogin = 9316, kTextBrowse = 9317, kTextOdbcExample = 9466;
constexpr UINT kTextLogFilter = 9268, kTextLogTitle = 9269, kTextHomeFilter = 9270, kTextHomeTitle = 9271;
constexpr UINT kTextNever = 9272;
constexpr UINT kTextNoFiltersCaption = 9278, kTextNoFilters = 9279;
constexpr UINT kTextNoDescriptionCaption = 9284, kTextNoDescription = 9285, kTextNoPathCaption = 9286,
               kTextNoPath = 9287, kTextBadUrlCaption = 9288, kTextBadUrl = 9289, kTextBadHomeCaption = 9292,
               kTextBadHome = 9293;
constexpr UINT kTextAskDns = 11078, kTextAskHome = 11077, kTextAskFilters = 11027;
constexpr UINT kTextDatabaseOff = 9430, kTextDatabaseOffCaption = 9431;
// The position in this table is the value stored in LogFileFormat, because the combo box is filled
// in this order and its selection is saved as a number. Add new formats at the end: an insertion
// or a sorted list would change the meaning of profiles already saved.
constexpr UINT kFormatTexts[] = {11036, 11037, 11038, 11039, 11040, 11041, 11042, 11043, 11079, 11046,
                                 11134, 11044, 11045, 11047, 11048, 11049, 11050, 11051, 11052, 11053,
                                 11054, 11055, 11056, 11057, 11058, 11059, 11060, 11061, 11062, 11063,
                                 11064, 11065, 11066, 11067, 11137, 11136, 11135};
// Indexed by list position, not by link type. The odbc entry has to stay last, since the home page
// list takes only the first three and the title list leaves it out when no ODBC library loads.
constexpr const char* kLinkPrefixes[] = {"file:///", "ftp://", "http://", "odbc:"};

// Indexed by page number, like kPageProcs and the table in TemplateOf; the three must keep the
// same order.
const char* const kPageCaptions[kPageCount] = {"Title, URL", "DNS Lookup", "Home Page", "Filters", "Database and Real-Time", "Remote Reports", "Advanced Spindrel", "Tabulon"};

bool OdbcAvailable() {
  static const bool available = LoadOdbcLibrary() != nullptr;  // tried once per process
  return available;
}

// The default of 301 matches the 300 character limit that TitleInit puts on the location field,
// plus the terminator.
std::string Field(HWND page, int id, int size = 301) {
  std::string text(static_cast<size_t>(size), '\0');
  int n = GetDlgItemTextA(page, id, text.data(), size);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return text;
}

// List position <-> link type: odbc (4) sits at position 3.
int TypeOfPosition(LRESULT position) { return position == 3 ? kLinkOdbc : position < 0 ? kLinkFile : int(position); }
int PositionOfType(int type) { return type == kLinkOdbc ? 3 : type; }

// The caption follows what the button does: for ftp and http it opens the server login, for file
// and odbc a picker.
void SetBrowseCaption(HWND page, int button, int type) {
  UINT id = type == kLinkFtp ? kTextDetails : type == kLinkHttp ? kTextLogin : kTextBrowse;
  SetDlgItemTextA(page, button, LangText(id).c_str());
}

std::string Example(const char* what) { return LangText(kTextExample) + " " + what; }

// ---- Title, URL ----

void TitleLinkType(HWND page, int type) {
  SetBrowseCaption(page, kBrowse, type);
  // Only odbc has no fixed sample here; its null makes the next statement take the example from
  // the language texts.
  const char* sample = type == kLinkFtp    ? "ftp.example.com/logs/sample.log"
                       : type == kLinkHttp ? "www.example.com/logs/sample.log"
                       : type == kLinkOdbc ? nullptr
                                           : "/var/log/apache2/sample.log";
  SetDlgItemTextA(page, kExample, sample ? Example(sample).c_str() : Example(LangText(kTextOdbcExample).c_str()).c_str());
}

void TitleInit(HWND page) {
  ProfileSheetState& s = SheetState();
  // The limit of 80 belongs with the 81 byte read in TitleTakeOver and has to change together with
  // it, or typed text would be cut there.
  SendDlgItemMessageA(page, kDescription, EM_LIMITTEXT, 80, 0);
  SendDlgItemMessageA(page, kLocation, EM_LIMITTEXT, 300, 0);
  SetDlgItemTextA(page, kDescription, s.profile->Description);
  HWND types = GetDlgItem(page, kLinkType);
  // Without an ODBC library the fourth entry is left out. As it is the last one, the positions of
  // the others do not shift.
  for (int i = 0; i < (OdbcAvailable() ? 4 : 3); ++i)
    SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kLinkPrefixes[i]));
  SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(PositionOfType(s.logType)), 0);
  SetDlgItemTextA(page, kLocation, s.logText.c_str());
  HWND formats = GetDlgItem(page, kFormat);
  // Texts are cut to 63 characters for the list; the selection is stored by position, so the cut
  // does not affect the saved value.
  for (UINT id : kFormatTexts) SendMessageA(formats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(id).substr(0, 63).c_str()));
  SendMessageA(formats, CB_SETCURSEL, static_cast<WPARAM>(s.profile->LogFileFormat), 0);
  EnableWindow(GetDlgItem(page, kIncremental), s.logType == kLinkHttp);
  CheckDlgButton(page, kIncremental, s.profile->IncrementalUpdate ? BST_CHECKED : BST_UNCHECKED);
  // A hidden check box stands for incremental updates always on.
  if (!(GetWindowLongPtrA(GetDlgItem(page, kIncremental), GWL_STYLE) & WS_VISIBLE))
    CheckDlgButton(page, kIncremental, BST_CHECKED);
  // Posted, so TitleLinkType sets the button caption and the example after WM_INITDIALOG has been
  // handled. A later change of type takes the same path.
  PostMessageA(page, kMsgLinkType, static_cast<WPARAM>(s.logType), 0);
}

// The user and password must point to buffers of at least 41 bytes, since that size is assumed
// when the results are copied back. Cancelling changes nothing. The location goes back through the
// string and, if a field id is given, into that field; HomeBrowse passes 0 because it spreads the
// text over two fields itself.
void LoginBrowse(HWND page, int type, char* user, char* password, int field, std::string* location) {
  ServerLoginInfo info{};
  info.kind = type == kLinkFtp ? kServerFtp : kServerHttp;
  CopyText(info.user, sizeof info.user, user);
  CopyText(info.password, sizeof info.password, password);
  CopyText(info.location, sizeof info.location, location->c_str());
  if (RunServerLogin(page, &info) != IDOK) return;
  CopyText(user, 41, info.user);
  CopyText(password, 41, info.password);
  *location = info.location;
  if (field) SetDlgItemTextA(page, field, info.location);
  StoredValue(page);
}

// Takes one of three ways by link type: server login for ftp and http, data source dialog for
// odbc, file dialog for the rest. The last two also write the profile at once, whereas a location
// from the login reaches it only through TitleTakeOver.
void TitleBrowse(HWND page) {
  ProfileSheetState& s = SheetState();
  CorvexEntry* p = s.profile;
  std::string text = Field(page, kLocation);
  if (s.logType == kLinkFtp || s.logType == kLinkHttp) {
    LoginBrowse(page, s.logType, p->LogFileUsername, p->LogFilePassword, kLocation, &text);
    return;
  }
  if (s.logType == kLinkOdbc) {
    char connection[300] = "";
    if (!BrowseODBCDataSource(page, connection, sizeof connection, false)) return;
    CopyText(p->ODBCDataSource, sizeof p->ODBCDataSource, connection);
    std::string all = connection, upper = all;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // Cuts the source name out of the connection string. In DSN=Sales;UID=x the key is at 0 and
    // the semicolon at 9, so 9 - 0 - 4 = 5 characters from position 4 give Sales. The search uses
    // the upper-case copy, but the name comes from the original, which keeps its case. With no
    // DSN= or no semicolon after it, the path and the field stay as they were.
    size_t at = upper.find("DSN="), end = at == std::string::npos ? at : all.find(';', at + 4);
    if (end != std::string::npos) {
      std::string name = all.substr(at + 4, end - at - 4);
      CopyText(p->LogFilePath, sizeof p->LogFilePath, name.c_str());
      SetDlgItemTextA(page, kLocation, name.c_str());
    }
    StoredValue(page);
    return;
  }
  char path[MAX_PATH];
  CopyText(path, sizeof path, text.c_str());
  std::string folder = DataFolder();
  const char* slash = std::strrchr(path, '/');
  // Offers the part after the last slash as the file name: /var/log/a.log gives a.log, while
  // /var/log/ leaves nothing and falls back to LOGFILE.LOG.
  std::string name = slash ? slash + 1 : path;
  if (name.empty()) name = "LOGFILE.LOG";
  if (!QVUI_GetFilename(page, Module().language, path, folder.c_str(), name.c_str(), LangText(kTextLogFilter).c_str(),
                        LangText(kTextLogTitle).c_str(), TRUE))
    return;
  SetDlgItemTextA(page, kLocation, path);
  CopyText(p->LogFilePath, sizeof p->LogFilePath, path);
  StoredValue(page);
}

// Stores the description first, then checks the location, so a bad location still leaves the new
// description in the working profile. A failure shows a message, brings this page to the front and
// returns false, which makes the caller refuse the notification.
bool TitleTakeOver(HWND page) {
  ProfileSheetState& s = SheetState();
  CorvexEntry* p = s.profile;
  std::string description = Field(page, kDescription, 81);
  if (description.empty()) {
    SheetBox(page, kTextNoDescription, kTextNoDescriptionCaption, MB_OK);
    ShowSheetPage(page, kPageTitle);
    return false;
  }
  CopyText(p->Description, sizeof p->Description, description.c_str());
  std::string location = Field(page, kLocation);
  if (location.empty()) {
    SheetBox(page, kTextNoPath, kTextNoPathCaption, MB_OK);
    ShowSheetPage(page, kPageTitle);
    return false;
  }
  std::string stored;
  // An unchanged location keeps the form it was stored in (a plain path stays plain).
  const bool unchanged = qvui::SplitLinkText(p->LogFilePath, &stored) == s.logType && stored == location;
  // A location that does not fit the profile's field whole is refused rather than cut.
  char link[sizeof p->LogFilePath + 1];
  bool made = MakeLinkText(s.logType, location.c_str(), link, sizeof link);
  // An absolute local path is written as the file address of that path.
  if (s.logType == kLinkFile && location[0] == '/') made = std::snprintf(link, sizeof link, "file://%s", location.c_str()) > 0;
  // The link buffer is one byte larger than the profile's field, which makes overlong text
  // visible. With a field of 10 bytes the buffer has 11, so a long path cut by snprintf still has
  // 10 characters and is refused, while 9 characters and a terminator fit.
  if (!made || std::strlen(link) >= sizeof p->LogFilePath) {
    SheetBox(page, kTextBadUrl, kTextBadUrlCaption, MB_OK);
    ShowSheetPage(page, kPageTitle);
    return false;
  }
  if (!unchanged) CopyText(p->LogFilePath, sizeof p->LogFilePath, link);
  // Keeps the shared state equal to the field, without the prefix that the stored link may carry.
  s.logText = location;
  p->IncrementalUpdate = IsDlgButtonChecked(page, kIncremental) == BST_CHECKED ? 1 : 0;
  LRESULT format = SendDlgItemMessageA(page, kFormat, CB_GETCURSEL, 0, 0);
  // With nothing selected the list answers -1, which is stored as the first format.
  p->LogFileFormat = format < 0 ? 0 : static_cast<int32_t>(format);
  StoredValue(page);
  return true;
}

INT_PTR CALLBACK ProfileTitleUrlDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageTitle); return TRUE;
    case WM_INITDIALOG:
      InitSheetPage(page, {9704, 9705, 9751});
      TitleInit(page);
      return TRUE;
    case kMsgLinkType: TitleLinkType(page, static_cast<int>(wParam)); return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kLinkType && HIWORD(wParam) == CBN_SELCHANGE) {
        ProfileSheetState& s = SheetState();
        // The list gives a position, and position 3 means link type 4, so it must pass through
        // TypeOfPosition before it is stored.
        s.logType = TypeOfPosition(SendDlgItemMessageA(page, kLinkType, CB_GETCURSEL, 0, 0));
        // The user name and password belong to a server of the former type, so a new type starts
        // without them. This reaches the working profile at once, before any take-over.
        s.profile->LogFileUsername[0] = s.profile->LogFilePassword[0] = '\0';
        PostMessageA(page, kMsgLinkType, static_cast<WPARAM>(s.logType), 0);
      } else if (LOWORD(wParam) == kBrowse) {
        TitleBrowse(page);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR reply = FALSE;
      if (CommonSheetNotify(page, kPageTitle, header, &reply)) return reply;
      if (PageTakesOver(kPageTitle, header.code)) return TitleTakeOver(page) ? SheetReply(page, 0) : RefuseTakeOver(page, header.code);
      return FALSE;
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

// ---- DNS Lookup ----

BYTE g_dnsAtStart = 0;

INT_PTR CALLBACK ProfileDnsLookupDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  ProfileSheetState& s = SheetState();
  switch (message) {
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageDns); return TRUE;
    case WM_INITDIALOG: {
      InitSheetPage(page, {9752});
      HWND list = GetDlgItem(page, kDnsList);
      // The three texts must have consecutive ids starting at kTextNever, in the order of the
      // DNSLookup values 0, 1 and 2, because the list position is what gets stored.
      for (UINT id = kTextNever; id < kTextNever + 3; ++id)
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(id).c_str()));
      SendMessageA(list, CB_SETCURSEL, s.profile->DNSLookup, 0);
      g_dnsAtStart = s.profile->DNSLookup;
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR reply = FALSE;
      if (CommonSheetNotify(page, kPageDns, header, &reply)) return reply;
      if (!PageTakesOver(kPageDns, header.code)) return FALSE;
      LRESULT at = SendDlgItemMessageA(page, kDnsList, CB_GETCURSEL, 0, 0);
      s.profile->DNSLookup = static_cast<BYTE>(at < 0 ? 0 : at);
      // Compared with the value from when the page was created, not with the last one stored. If
      // the user answers No, a later take-over that still differs asks again; after a Yes,
      // AskDeleteDatabase stays silent.
      if (s.profile->DNSLookup != g_dnsAtStart) AskDeleteDatabase(page, kTextAskDns);
      StoredValue(page);
      return SheetReply(page, 0);
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

// ---- Home Page ----

std::string g_homeAtStart;

void HomeLinkType(HWND page, int type) {
  SetBrowseCaption(page, kHomeBrowse, type);
  const char* folder = type == kLinkFtp    ? "ftp.example.com/htdocs/"
                       : type == kLinkHttp ? "www.example.com/"
                                           : "/var/www/html/";
  SetDlgItemTextA(page, kHomeExample, Example(folder).c_str());
  SetDlgItemTextA(page, kHomePageExample, Example("default.htm").c_str());
}

void HomeFill(HWND page, const std::string& text) {
  std::string folder, file;
  SplitHomePageText(text, &folder, &file);
  SetDlgItemTextA(page, kHomeFolder, folder.c_str());
  SetDlgItemTextA(page, kHomePage, file.c_str());
}

// For ftp and http only the login data is stored here, and the location goes back into the two
// fields. A chosen local file also goes into the profile as a link.
void HomeBrowse(HWND page) {
  ProfileSheetState& s = SheetState();
  CorvexEntry* p = s.profile;
  std::string joined = JoinHomePageText(Field(page, kHomeFolder, 128), Field(page, kHomePage, 128));
  if (s.homeType == kLinkFtp || s.homeType == kLinkHttp) {
    // The joined text changes only when the login is confirmed; after a cancel HomeFill splits the
    // same text again.
    LoginBrowse(page, s.homeType, p->HomePageUsername, p->HomePagePassword, 0, &joined);
    HomeFill(page, joined);
    return;
  }
  char path[MAX_PATH];
  CopyText(path, sizeof path, joined.c_str());
  std::string folder = qvp::ProgramDir() + "samples";
  if (!QVUI_GetFilename(page, Module().language, path, folder.c_str(), "DEFAULT.HTM", LangText(kTextHomeFilter).c_str(),
                        LangText(kTextHomeTitle).c_str(), TRUE))
    return;
  // One byte more than the profile's field, as in TitleTakeOver, so a link that does not fit shows
  // by its length. The profile then keeps its old value while the fields show the new path, and
  // HomeTakeOver checks it again.
  char link[sizeof p->HomePageName + 1];
  if (MakeLinkText(kLinkFile, path, link, sizeof link) && std::strlen(link) < sizeof p->HomePageName)
    CopyText(p->HomePageName, sizeof p->HomePageName, link);
  HomeFill(page, path);
  StoredValue(page);
}

// An empty folder field means no home page, whatever the page field holds, because
// JoinHomePageText then returns an empty text. Otherwise the link has to fit the profile's field
// whole, or the page is refused with the old value kept.
bool HomeTakeOver(HWND page) {
  ProfileSheetState& s = SheetState();
  CorvexEntry* p = s.profile;
  std::string joined = JoinHomePageText(Field(page, kHomeFolder, 128), Field(page, kHomePage, 128));
  if (joined.empty()) {
    p->HomePageName[0] = '\0';
  } else {
    char link[sizeof p->HomePageName + 1];
    if (!MakeLinkText(s.homeType, joined.c_str(), link, sizeof link) || std::strlen(link) >= sizeof p->HomePageName) {
      SheetBox(page, kTextBadHome, kTextBadHomeCaption, MB_OK);
      ShowSheetPage(page, kPageHome);
      return false;
    }
    CopyText(p->HomePageName, sizeof p->HomePageName, link);
  }
  // Case is ignored, so changing only the case of the link does not bring up the question about
  // the database.
  if (strcasecmp(p->HomePageName, g_homeAtStart.c_str()) != 0) AskDeleteDatabase(page, kTextAskHome);
  StoredValue(page);
  return true;
}

INT_PTR CALLBACK ProfileHomePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  ProfileSheetState& s = SheetState();
  switch (message) {
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageHome); return TRUE;
    case WM_INITDIALOG: {
      InitSheetPage(page, {9803, 9809});
      // This has to come before the list selection and the posted kMsgLinkType, which both use the
      // type.
      if (s.adding) s.homeType = kLinkHttp;
      HWND types = GetDlgItem(page, kHomeType);
      for (int i = 0; i < 3; ++i) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kLinkPrefixes[i]));
      // This list has no odbc entry, so a type above http is shown as http. Only the display is
      // clamped; s.homeType keeps its value until the user selects another type.
      SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(s.homeType > kLinkHttp ? kLinkHttp : s.homeType), 0);
      HomeFill(page, s.homeText);
      // The stored link as it was when the page was created; HomeTakeOver compares with it to see
      // whether the home page changed.
      g_homeAtStart = s.profile->HomePageName;
      PostMessageA(page, kMsgLinkType, static_cast<WPARAM>(s.homeType), 0);
      return TRUE;
    }
    case kMsgLinkType: HomeLinkType(page, static_cast<int>(wParam)); return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kHomeType && HIWORD(wParam) == CBN_SELCHANGE) {
        s.homeType = TypeOfPosition(SendDlgItemMessageA(page, kHomeType, CB_GETCURSEL, 0, 0));
        s.profile->HomePageUsername[0] = s.profile->HomePagePassword[0] = '\0';
        PostMessageA(page, kMsgLinkType, static_cast<WPARAM>(s.homeType), 0);
      } else if (LOWORD(wParam) == kHomeBrowse) {
        HomeBrowse(page);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR reply = FALSE;
      if (CommonSheetNotify(page, kPageHome, header, &reply)) return reply;
      if (PageTakesOver(kPageHome, header.code)) return HomeTakeOver(page) ? SheetReply(page, 0) : RefuseTakeOver(page, header.code);
      return FALSE;
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

// ---- Filters ----

bool g_filtersChanged = false;

void UpdateFilterList(HWND page) {
  int count = FillFilterListBox(GetDlgItem(page, kFilterList), SheetState().profile->Filters);
  EnableWindow(GetDlgItem(page, kFilterEdit), count > 0);
  EnableWindow(GetDlgItem(page, kFilterDelete), count > 0);
}

// Filter changes reach the profile file at once; while editing, the file keeps every other
// field as it was, so Cancel leaves only the filter change behind.
void WriteFilters(HWND page) {
  ProfileSheetState& s = SheetState();
  // While editing, the base is the snapshot taken when the sheet opened, so changes waiting on
  // other pages are not written. A new profile has no saved version yet and is written as it
  // stands.
  CorvexEntry record = s.adding ? *s.profile : s.stored;
  record.Filters = s.profile->Filters;
  // The snapshot carries no Tabulon records, so they have to be attached again or the file would
  // lose them. They come from the original profile, because the working copy may hold wizard
  // changes not yet confirmed. The record only borrows these pointers, and nothing here frees
  // them.
  const CorvexEntry* chains = !s.adding && s.original ? s.original : s.profile;
  record.TabulonIP = chains->TabulonIP;
  record.TabulonAuthUser = chains->TabulonAuthUser;
  if (CVX_PutSet(&record) != 0) MessageBoxA(page, LangText(9127).c_str(), LangText(9126).c_str(), MB_OK | MB_ICONERROR);
  UpdateFilterList(page);
  // Makes the page ask about the database when it is left. While adding, the flag stays false and
  // the question is not put.
  if (!s.adding) g_filtersChanged = true;
}

// Passes the address of the chain's head, since adding or deleting the first filter changes the
// head itself. WriteFilters goes along as a callback, so the file is written from there after a
// change.
void FilterCommand(HWND page, int id) {
  CorvexEntry* p = SheetState().profile;
  FilterPageCommand(
      page, id, kFilterList, kFilterAdd, kFilterEdit, &p->Filters,
      [&](bool include) { return AddProfileFilter(page, p, include); },
      [&](FilterStruct* f) { return EditProfileFilter(page, p, f); }, &FreeOneFilter, [&] { WriteFilters(page); });
}

INT_PTR CALLBACK ProfileFiltersDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageFilters); return TRUE;
    case WM_INITDIALOG:
      InitSheetPage(page, {9851});
      g_filtersChanged = false;
      UpdateFilterList(page);
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == kFilterAdd || id == kFilterEdit || id == kFilterDelete) FilterCommand(page, id);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR reply = FALSE;
      if (CommonSheetNotify(page, kPageFilters, header, &reply)) return reply;
      if (!PageTakesOver(kPageFilters, header.code)) return FALSE;
      if (g_filtersChanged) AskDeleteDatabase(page, kTextAskFilters);
      // The profile needs at least one filter, so an empty chain keeps the user on this page. The
      // question about the database comes before this test and can appear even when the page is
      // then refused.
      if (!SheetState().profile->Filters) {
        SheetBox(page, kTextNoFilters, kTextNoFiltersCaption, MB_OK);
        ShowSheetPage(page, kPageFilters);
        return RefuseTakeOver(page, header.code);
      }
      return SheetReply(page, 0);
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

const DLGPROC kPageProcs[kPageCount] = {&ProfileTitleUrlDlg,       &ProfileDnsLookupDlg,        &ProfileHomePageDlg,
                                        &ProfileFiltersDlg,        &ProfileDatabaseDlg,         &ProfileRemoteReportsDlg,
                                        &ProfileAdvancedSpindrelDlg, &ProfileTabulonDlg};

// The database page has two layouts but one procedure, so ProfileDatabaseDlg has to look at
// odbcChoice before it uses the data source controls.
int TemplateOf(int index, bool odbcChoice) {
  const int ids[kPageCount] = {kTitleTemplate, kDnsTemplate,    kHomeTemplate,     kFiltersTemplate,
                               odbcChoice ? kDatabaseOdbcTemplate : kDatabaseTemplate,
                               kRemoteTemplate, kSpindrelTemplate, kTabulonTemplate};
  return ids[index];
}

// The first page has no Back. Pages before the database page get Next without a search, because
// RunProfileSheet marks everything up to that page as present. From there on a later page must be
// present: if Tabulon is the only optional page, page 4 gets Next and page 7 gets Finish; with no
// optional page, page 4 gets Finish.
DWORD WizardButtons(int index) {
  const ProfileSheetState& s = SheetState();
  if (index == kPageTitle) return PSWIZB_NEXT;
  bool later = false;
  for (int i = index + 1; i < kPageCount; ++i) later = later || (index >= kPageDatabase && s.present[i]);
  if (index < kPageDatabase) later = true;
  return PSWIZB_BACK | (later ? PSWIZB_NEXT : PSWIZB_FINISH);
}

}  // namespace

// The state holds pointers into the caller's data, so they are valid only while RunProfileSheet
// runs; it resets the state on entry and before it returns.
ProfileSheetState& SheetState() {
  static ProfileSheetState state;
  return state;
}

// PSN_APPLY counts for every page, as the editing sheet sends it for both OK and Apply. The title,
// DNS and home pages are never the last in the wizard, so Finish can't come from them.
bool PageTakesOver(int index, UINT code) {
  switch (index) {
    case kPageTitle:
    case kPageDns:
    case kPageHome: return code == PSN_WIZNEXT || code == PSN_APPLY;
    case kPageRemote:
    case kPageSpindrel: return code == PSN_WIZFINISH || code == PSN_APPLY;
    default: return code == PSN_WIZNEXT || code == PSN_WIZFINISH || code == PSN_APPLY;
  }
}

void ShowSheetPage(HWND page, int index) { ShowSheetPageOf(page, index, SheetState().present); }

// Called once a page has put values into the working profile. In the editing sheet this message
// turns OK into Close and disables Cancel, since the change can no longer be taken back there. The
// wizard keeps its Cancel button.
void StoredValue(HWND page) {
  if (!SheetState().adding) PropSheet_CancelToClose(GetParent(page));
}

void InitSheetPage(HWND page, std::initializer_list<int> boldIds) { qvmod::InitSheetPage(page, SheetState().bold, boldIds); }

// Several pages may have a reason to drop the collected data, but after one Yes the shared flag
// stops further questions for the rest of the sheet. A profile that collects nothing is not asked
// about, and No is the default button.
void AskDeleteDatabase(HWND page, UINT textId) {
  ProfileSheetState& s = SheetState();
  if (s.databaseDeleted || !s.profile->SpindrelFlag) return;
  if (SheetBox(page, textId, 0, MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
  CVX_DeleteRealtimeDatabase(s.profile);
  s.databaseDeleted = true;
}

// Returning true means the notification is settled and *reply holds the answer; false leaves it to
// the page, which then tests PageTakesOver. Cancel is looked at first and may change s.result,
// which decides what RunProfileSheet returns.
bool CommonSheetNotify(HWND page, int index, const NMHDR& header, INT_PTR* reply) {
  ProfileSheetState& s = SheetState();
  if (SheetCancelNotify(page, header.code, &s.result, reply)) return true;
  switch (header.code) {
    case PSN_SETACTIVE:
      if (s.adding) {
        PropSheet_SetWizButtons(GetParent(page), WizardButtons(index));
        // Posted, so the wizard's caption is set after the page has finished becoming active.
        PostMessageA(page, kMsgSetCaption, 0, 0);
      } else {
        // Remembered beyond this sheet: the next edit that names no start page opens here.
        Module().lastProfilePage = index;
      }
      *reply = SheetReply(page, 0);
      return true;
    case PSN_HELP: {
      // Topics while adding, then while editing; Remote and Spindrel share the DNS page's.
      static constexpr unsigned kHelp[kPageTabulon][2] = {{4003, 4026}, {4004, 4027}, {4005, 4028}, {4006, 4029},
                                                          {4007, 4030}, {4004, 4027}, {4004, 4027}};
      // Tabulon has its own help file and no row in the table, so it must be handled before the
      // table is indexed; the bounds test covers other values.
      if (index == kPageTabulon) OpenModuleHelp(page, 1, kEntHelpFile);
      else if (index >= 0 && index < kPageTabulon) OpenModuleHelp(page, kHelp[index][s.adding ? 0 : 1]);
      *reply = TRUE;
      return true;
    }
      return true;
  }
  return false;
}

void SplitHomePageText(const std::string& text, std::string* folder, std::string* page) {
  folder->clear();
  page->clear();
  size_t at = text.find_last_of("\\/:");
  if (at == std::string::npos) {
    *page = text;  // a bare file name goes whole into the page field
    return;
  }
  *folder = text.substr(0, at + 1);
  *page = text.substr(at + 1);
}

std::string JoinHomePageText(const std::string& folder, const std::string& page) {
  if (folder.empty()) return "";
  const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
  const bool joined = folder.back() == separator || (!page.empty() && page.front() == separator);
  return folder + (joined || page.empty() ? "" : std::string(1, separator)) + page;
}

// Builds the wizard title for a page on its first display and reuses it from s.captions until the
// state is reset. The editing sheet keeps the one caption given to RunTemplateSheet.
void SetAddProfileSheetTitle(HWND page, int index) {
  ProfileSheetState& s = SheetState();
  if (!s.adding) return;
  char* buffer = s.captions[index];
  if (!buffer[0]) std::snprintf(buffer, sizeof s.captions[index], "%s%s", LangText(kTextAddCaption).c_str(), kPageCaptions[index]);
  SetWindowTextA(GetParent(page), buffer);
}

// Returns 1 only if the sheet was shown and its result is set, otherwise 0. The pages work
// directly on the caller's profile, so it may hold changes even when 0 comes back.
int RunProfileSheet(HWND owner, bool adding, CorvexEntry* profile, int startPage, CorvexEntry** known, int count,
                    CorvexEntry* original) {
  ProfileSheetState& s = SheetState();
  s = ProfileSheetState();
  s.adding = adding;
  s.profile = profile;
  s.known = known;
  s.count = count;
  s.original = original;
  s.stored = *profile;
  // The chains are taken out of the snapshot because the pages change and free their records while
  // the sheet is open; a copied pointer could end up pointing to freed memory. WriteFilters
  // attaches current chains before it saves.
  s.stored.Filters = nullptr;
  s.stored.TabulonIP = s.stored.TabulonAuthUser = nullptr;
  s.odbcChoice = GetModuleProfileInt("Defaults", "AllowSpindrelODBC", 0) != 0;
  char web[16] = "";
  GetBaseProfileString("Defaults", "WebEnable", "FALSE", web, sizeof web);
  for (int i = 0; i <= kPageDatabase; ++i) s.present[i] = true;
  // The page shows unless the setting begins with f or F. A missing setting reads as FALSE and
  // hides it.
  s.present[kPageRemote] = web[0] != 'f' && web[0] != 'F';
  // Decided from the profile as it is when the sheet opens; only a local database has a folder to
  // set.
  s.present[kPageSpindrel] = profile->SpindrelFlag == 1;
  // Existing records keep the page reachable even when the setting is off.
  s.present[kPageTabulon] = GetModuleProfileInt("Defaults", "AllowTabulon", 0) != 0 || profile->TabulonIP || profile->TabulonAuthUser;

  SheetPageSlot slots[kPageCount];
  // A page that is not shown keeps its slot with template 0, so page numbers stay the same
  // whichever pages are present.
  for (int i = 0; i < kPageCount; ++i) slots[i] = {s.present[i] ? TemplateOf(i, s.odbcChoice) : 0, kPageProcs[i]};
  std::string rest;
  s.logType = qvui::SplitLinkText(profile->LogFilePath, &rest);
  s.logText = rest;
  s.homeType = qvui::SplitLinkText(profile->HomePageName, &rest);
  s.homeText = rest;
  s.bold = SheetBoldFont(owner);
  // Adding starts at the first page. When editing, a negative startPage stands for the page that
  // was last open.
  const int start = adding ? 0 : startPage >= 0 ? startPage : Module().lastProfilePage;
  const INT_PTR shown = RunTemplateSheet(owner, LangText(kTextEditCaption), adding, slots, kPageCount, start, s.present);
  // The font has to outlive the page windows that use it, and its handle must be released before
  // the state is reset below.
  if (s.bold) DeleteObject(s.bold);
  // Read before the reset, which would wipe s.result.
  const int result = shown > 0 && s.result ? 1 : 0;
  s = ProfileSheetState();
  return result;
}

// Asks only when collecting goes from on to off: flags 1 to 0 ask, 1 to 2 do not. The deletion
// uses the earlier record, because switching off clears the ODBC source in the new one. The return
// value is 1 even after a No, so it does not tell the answer.
int ConfirmDeleteSpindrelDatabase(HWND owner, CorvexEntry* before, const CorvexEntry* after) {
  if (before->SpindrelFlag && !after->SpindrelFlag &&
      SheetBox(owner, kTextDatabaseOff, kTextDatabaseOffCaption, MB_YESNO | MB_DEFBUTTON2) == IDYES)
    CVX_DeleteRealtimeDatabase(before);
  return 1;
}

// Must run before anything calls through Seams().runProfileSheet, which is how the sheet can be
// started without naming this function.
void InstallProfileSheetSeam() { Seams().runProfileSheet = &RunProfileSheet; }

}  // namespace site
