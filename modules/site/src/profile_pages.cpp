// The profile sheet's Database and Real-Time, Remote Reports, Advanced Spindrel and Tabulon
// pages.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "custom_text.h"
#include "hitcore/realtime.h"
#include "hitcore/trend_odbc.h"
#include "odbc_layer.h"
#include "profile_sheet.h"
#include "realtime_page.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/link_text.h"
#include "qvshell/system_info.h"
#include "qvwin/propsheet.h"
#include "report_file_dialogs.h"
#include "report_paths.h"
#include "site_module.h"
#include "tabulon_wizard.h"

namespace site {

namespace {

using namespace SheetId;
constexpr UINT kTextBadSaveAs = 10145;
constexpr UINT kTextNoDataSource = 5737, kTextTablesExist = 5741, kTextSourceInUse = 5742, kTextNoFolder = 5743,
               kTextFolderInUse = 5744, kTextAnyone = 32022, kTextFolderTitle = 8601;
constexpr const char* kReportFolder = "Web Analysis";

// Set when the user picks a data source while this page exists, and cleared by DatabaseInit.
// DatabaseTakeOver uses it to tell a newly picked source from the one the profile already had.
bool g_sourceChosen = false;
CustomTextParams g_note{};

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on); }

// The size counts the terminator, so 260 reads at most 259 characters and longer text is cut.
std::string Field(HWND page, int id, int size) {
  std::string text(static_cast<size_t>(size), '\0');
  int n = GetDlgItemTextA(page, id, text.data(), size);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return text;
}

// The mode is 2 for an ODBC data source, 1 for a local database and 0 when collecting is off, even
// if the ODBC button is still marked. Leaving mode 2 wipes the stored source, so going to local
// and back makes DatabaseOn ask for one again.
void GetSpindrelModeFromPage(HWND page, CorvexEntry* p) {
  const bool collect = Checked(page, kCollect);
  p->SpindrelFlag = collect && Checked(page, kOdbcDb) ? 2 : collect ? 1 : 0;
  if (p->SpindrelFlag != 2) p->ODBCSpindrel[0] = '\0';
}

// The first other profile with the same database (data source or folder, case-blind); shown.
bool DatabaseInUse(HWND page, const CorvexEntry* p, int flag, UINT textId) {
  const ProfileSheetState& s = SheetState();
  for (int i = 0; i < s.count; ++i) {
    const CorvexEntry* other = s.known[i];
    // The edited profile sits in the list as s.original and must not clash with itself. Comparing
    // the flags keeps local folders from being matched against data sources.
    if (!other || other == s.original || other->SpindrelFlag != flag) continue;
    // Callers come here with a filled name: DatabaseTakeOver refuses an empty source and
    // SpindrelTakeOver returns early for the default folder. Otherwise two empty names would count
    // as the same database.
    const char* mine = flag == 2 ? p->ODBCSpindrel : p->SpindrelRepository;
    const char* theirs = flag == 2 ? other->ODBCSpindrel : other->SpindrelRepository;
    if (strcasecmp(mine, theirs) != 0) continue;
    char text[600];
    // The language text is itself the format and Description its only argument, so a translation
    // may hold one %s and no other conversion.
    std::snprintf(text, sizeof text, LangText(textId).c_str(), other->Description);
    MessageBoxA(page, text, "Zovevevuv", MB_OK | MB_ICONINFORMATION);
    return true;
  }
  return false;
}

void DatabaseInit(HWND page) {
  ProfileSheetState& s = SheetState();
  CorvexEntry* p = s.profile;
  InitSheetPage(page, {9911, 9912, 9913, 9905, 9906});
  g_sourceChosen = false;
  if (!s.odbcChoice) {
    g_note = CustomTextParams{};
    g_note.placeholderId = kNote;
    CreateCustomText(page, Module().instance, &g_note);
  }
  // These start values last only if the new profile already collects data. With SpindrelFlag 0
  // they are set to 1 here and put back to 0 a few lines below.
  if (s.adding) p->RealtimeAnalysis = p->RealtimeReports = 1;
  if (p->SpindrelFlag) {
    CheckDlgButton(page, kCollect, BST_CHECKED);
    if (s.odbcChoice) CheckRadioButton(page, kLocalDb, kOdbcDb, p->SpindrelFlag == 2 ? kOdbcDb : kLocalDb);
  } else {
    CheckDlgButton(page, kCollect, BST_UNCHECKED);
    p->RealtimeAnalysis = p->RealtimeReports = 0;
  }
  InitRealtimeControls(page, p->RealtimeAnalysis, p->RealtimeReports, p->RealtimeReportFrequency,
                       p->RealtimeReportInterval, s.adding || !p->ReportSaveToPath[0] ? "./REALTIME.HTM" : p->ReportSaveToPath,
                       255, p->SpindrelFlag != 0);
}

// Runs from a posted kMsgDatabaseOn, after GetSpindrelModeFromPage has stored the mode that is
// read back here from the profile.
void DatabaseOn(HWND page, bool on) {
  ProfileSheetState& s = SheetState();
  if (!on) {
    CheckDlgButton(page, kBackground, BST_UNCHECKED);
    CheckDlgButton(page, kAnalyze, BST_UNCHECKED);
  }
  if (s.odbcChoice) {
    for (int id : {kLocalDb, kOdbcDb, kOdbcBrowse}) Enable(page, id, on);
  }
  Enable(page, 9912, on);
  Enable(page, kAnalyze, on);
  if (on && s.odbcChoice) {
    const bool odbc = s.profile->SpindrelFlag == 2;
    CheckRadioButton(page, kLocalDb, kOdbcDb, odbc ? kOdbcDb : kLocalDb);
    Enable(page, kOdbcBrowse, odbc);
    // Choosing ODBC with no source stored opens the source dialog at once, by sending the page its
    // own browse click. The call returns when that dialog closes; after a cancel the source is
    // still empty and DatabaseTakeOver refuses the page later.
    if (odbc && !s.profile->ODBCSpindrel[0]) SendMessageA(page, WM_COMMAND, MAKEWPARAM(kOdbcBrowse, BN_CLICKED), 0);
  }
  PostMessageA(page, kMsgAnalysisOn, on ? 1 : 0, 0);
}

// Works on a copy of the field's text and changes the field only after a confirmed choice. The
// profile gets the path later, in DatabaseTakeOver.
void SaveAsBrowse(HWND page) {
  char path[MAX_PATH];
  CopyText(path, 260, Field(page, kSaveAs, 260).c_str());
  if (!path[0]) CopyText(path, sizeof path, "REALTIME");
  if (!ExpandRelativeReportPath(path, kReportFolder) || !QualifyReportFileName(path, ".HTM", kReportFolder)) return;
  if (BrowseReportFileName(page, path, false, false)) SetDlgItemTextA(page, kSaveAs, path);
}

// Checks and stores step by step: mode, source, real-time choices, ODBC tables, interval, report
// path. Values stored before a failing step stay in the working profile, so a refusal does not
// roll them back.
bool DatabaseTakeOver(HWND page) {
  ProfileSheetState& s = SheetState();
  CorvexEntry* p = s.profile;
  GetSpindrelModeFromPage(page, p);
  if (p->SpindrelFlag == 2) {
    if (!p->ODBCSpindrel[0]) {
      SheetBox(page, kTextNoDataSource, 0, MB_OK | MB_ICONINFORMATION);
      return false;
    }
    if (DatabaseInUse(page, p, 2, kTextSourceInUse)) return false;
  }
  // A refusal here is only remembered. The steps below still run and may show their own messages,
  // and the page is refused at the end.
  const bool refused = !TakeRealtimeChoices(page, p->SpindrelFlag != 0, s.logType, &p->RealtimeAnalysis,
                                            &p->RealtimeReports, [&] { ShowSheetPage(page, kPageTitle); });
  if (s.odbcChoice && p->SpindrelFlag == 2) {
    // Only a source picked on this page is checked for existing tables, so saving a profile with
    // its old source does not offer to empty it. Cancel keeps the tables and refuses the page; OK
    // deletes the old database before tables are created.
    if (g_sourceChosen && CVX_DoODBCTablesExist(p) == 1) {
      if (SheetBox(page, kTextTablesExist, 0, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return false;
      CVX_DeleteODBCDatabase(p);
    }
    (void)CVX_CreateODBCTables(p);
  }
  if (!TakeRealtimeInterval(page, p->RealtimeReports != 0, &p->RealtimeReportInterval, &p->RealtimeReportFrequency,
                            [&] { ShowSheetPage(page, kPageDatabase); }))
    return false;
  if (p->RealtimeReports) {
    // Read whole: a path longer than the profile holds is refused by name, never cut.
    const int typed = GetWindowTextLengthA(GetDlgItem(page, kSaveAs));
    // One more than the typed length leaves room for the terminator: 400 characters need a buffer
    // of 401. Short texts still get 256.
    std::string saveAs = Field(page, kSaveAs, std::max(typed + 1, 256));
    if (saveAs.size() >= sizeof p->ReportSaveToPath) {
      SendDlgItemMessageA(page, kSaveAs, EM_SETSEL, 0, -1);
      MessageBoxA(page, TooLongReportPathText(saveAs, sizeof p->ReportSaveToPath - 1).c_str(), "Zovevevuv",
                  MB_OK | MB_ICONINFORMATION);
      return false;
    }
    if (saveAs.empty() || !IsHtmlReportName(saveAs.c_str())) {
      SendDlgItemMessageA(page, kSaveAs, EM_SETSEL, 0, -1);
      SheetBox(page, kTextBadSaveAs, 0, MB_OK | MB_ICONINFORMATION);
      return false;
    }
    CopyText(p->ReportSaveToPath, sizeof p->ReportSaveToPath, saveAs.c_str());
  }
  StoredValue(page);
  return !refused;
}

// ---- Advanced Spindrel ----

// A folder chosen through the file dialog: the chosen path when it is a folder, else its folder.
int BrowseSpindrelFolder(HWND owner, std::string* folder) {
  folder->clear();
  char path[MAX_PATH] = "";
  if (!QVUI_GetFilename(owner, Module().language, path, DataFolder().c_str(), "SPINDREL", "Folders|*.*|",
                        LangText(kTextFolderTitle).c_str(), FALSE))
    return 0;
  struct stat st{};
  std::string chosen = path;
  // A path that can't be examined counts as a file, so a name not yet on disk yields its parent:
  // /data/new gives /data. For /new the slash is at 0 and the length becomes 1, which keeps the
  // root folder instead of an empty string.
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    size_t slash = chosen.find_last_of('/');
    chosen = slash == std::string::npos ? std::string() : chosen.substr(0, slash ? slash : 1);
  }
  *folder = chosen;
  return chosen.empty() ? 0 : 1;
}

void DefaultFolderState(HWND page) {
  const bool custom = !Checked(page, kDefaultFolder);
  Enable(page, kFolder, custom);
  Enable(page, kFolderBrowse, custom);
}

bool SpindrelTakeOver(HWND page) {
  CorvexEntry* p = SheetState().profile;
  // An empty SpindrelRepository stands for the default folder. Returning here skips the check for
  // a shared folder, where profiles using the default would match one another.
  if (Checked(page, kDefaultFolder)) {
    p->SpindrelRepository[0] = '\0';
    StoredValue(page);
    return true;
  }
  std::string folder = Field(page, kFolder, 260);
  if (folder.empty()) {
    SheetBox(page, kTextNoFolder, 0, MB_OK);
    return false;
  }
  // The folder is stored first because DatabaseInUse compares the profile's field, not the page's.
  // If the folder is taken, it stays in the working profile while the page is refused.
  CopyText(p->SpindrelRepository, sizeof p->SpindrelRepository, folder.c_str());
  if (DatabaseInUse(page, p, 1, kTextFolderInUse)) return false;
  StoredValue(page);
  return true;
}

// ---- Tabulon ----

void Configure(HWND page, TabulonStruct** record, int kind) {
  const bool isNew = *record == nullptr;
  TabulonStruct* copy = CopyTabulonSettings(*record);
  if (!copy) return;
  if (!RunTabulonWizard(page, isNew, copy, kind)) {
    FreeTabulon(copy);
    return;
  }
  FreeTabulon(*record);  // the working copy's own record: no other profile refers to it
  *record = copy;
  StoredValue(page);
}

}  // namespace

// Position 0 must stay the anyone entry: OwnerSelection skips it and the page stores a selection
// of 0 as an empty owner. Square brackets tell groups from users.
std::vector<std::string> OwnerEntries() {
  std::vector<std::string> entries{LangText(kTextAnyone)};
  for (const std::string& g : qvui::LocalGroups()) entries.push_back("[" + g + "]");
  for (const std::string& u : qvui::NormalUserAccounts()) entries.push_back(u);
  return entries;
}

// Finds the list position of a stored owner, written as g or u followed by the name; an empty or
// malformed one gives 0. So gstaff looks for [staff], ignoring case, while ubob needs exactly bob.
// With three entries and no bob, the name is added and 3 is returned, so the list box must be
// filled after this call.
int OwnerSelection(std::vector<std::string>* entries, const char* owner) {
  if (!owner || (owner[0] != 'g' && owner[0] != 'u') || !owner[1]) return 0;
  const std::string name = owner + 1;
  const std::string wanted = owner[0] == 'g' ? "[" + name + "]" : name;
  for (size_t i = 1; i < entries->size(); ++i) {
    const std::string& e = (*entries)[i];
    const bool group = e.size() > 1 && e.front() == '[' && e.back() == ']';
    if (owner[0] == 'g' ? group && strcasecmp(e.c_str(), wanted.c_str()) == 0 : !group && e == wanted)
      return static_cast<int>(i);
  }
  // An owner the system no longer lists stays selectable, so an unchanged edit keeps it.
  entries->push_back(wanted);
  return static_cast<int>(entries->size() - 1);
}

// Gives back the form OwnerSelection reads. [staff] has 7 characters, so 5 are taken from position
// 1 and the result is gstaff, while bob becomes ubob.
std::string OwnerFromEntry(const std::string& entry, bool anyone) {
  if (anyone) return "";
  if (entry.size() > 1 && entry.front() == '[' && entry.back() == ']') return "g" + entry.substr(1, entry.size() - 2);
  return "u" + entry;
}

INT_PTR CALLBACK ProfileDatabaseDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR handled = FALSE;
  if (RealtimePageMessage(page, message, wParam, lParam, &handled)) return handled;
  switch (message) {
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageDatabase); return TRUE;
    case WM_INITDIALOG: DatabaseInit(page); return TRUE;
    case kMsgDatabaseOn: DatabaseOn(page, wParam != 0); return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCollect:
        case kLocalDb:
        case kOdbcDb:
          // The mode must be in the profile before DatabaseOn runs, as that picks the radio button
          // from it. Clearing the collect box and marking it again with ODBC selected gives 0,
          // then 2 with an empty source, so the source dialog opens.
          GetSpindrelModeFromPage(page, SheetState().profile);
          PostMessageA(page, kMsgDatabaseOn, Checked(page, kCollect) ? 1 : 0, 0);
          break;
        case kOdbcBrowse: {
          char text[300] = "";
          if (BrowseODBCDataSource(page, text, sizeof text, false)) {
            CopyText(SheetState().profile->ODBCSpindrel, sizeof SheetState().profile->ODBCSpindrel, text);
            g_sourceChosen = true;
          }
          break;
        }
        case kSaveAsBrowse: SaveAsBrowse(page); break;
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR reply = FALSE;
      if (CommonSheetNotify(page, kPageDatabase, header, &reply)) {
        if (header.code == PSN_SETACTIVE && SheetState().adding) SetFocus(GetDlgItem(page, kSaveAs));
        return reply;
      }
      if (PageTakesOver(kPageDatabase, header.code))
        return DatabaseTakeOver(page) ? SheetReply(page, 0) : RefuseTakeOver(page, header.code);
      return FALSE;
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ProfileRemoteReportsDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageRemote); return TRUE;
    case WM_INITDIALOG: {
      InitSheetPage(page, {8101});
      std::vector<std::string> entries = OwnerEntries();
      int selected = OwnerSelection(&entries, SheetState().profile->LogOwner);
      HWND list = GetDlgItem(page, kOwnerList);
      for (const std::string& e : entries) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
      // The position from OwnerSelection is used directly, so the list box must keep the order in
      // which entries were added; a sorted one would mark another owner.
      SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR reply = FALSE;
      if (CommonSheetNotify(page, kPageRemote, header, &reply)) return reply;
      if (!PageTakesOver(kPageRemote, header.code)) return FALSE;
      HWND list = GetDlgItem(page, kOwnerList);
      LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
      char entry[300] = "";
      // LB_GETTEXT takes no buffer size, so the length is asked first: 299 characters and the
      // terminator just fit. Position 0 and the error value -1 are not read and count as anyone.
      if (at > 0 && SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0) < static_cast<LRESULT>(sizeof entry))
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(entry));
      CorvexEntry* p = SheetState().profile;
      CopyText(p->LogOwner, sizeof p->LogOwner, OwnerFromEntry(entry, at <= 0 || !entry[0]).c_str());
      StoredValue(page);
      return SheetReply(page, 0);
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ProfileAdvancedSpindrelDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageSpindrel); return TRUE;
    case WM_INITDIALOG: {
      InitSheetPage(page, {});
      const CorvexEntry* p = SheetState().profile;
      SendDlgItemMessageA(page, kFolder, EM_LIMITTEXT, 259, 0);
      CheckDlgButton(page, kDefaultFolder, p->SpindrelRepository[0] ? BST_UNCHECKED : BST_CHECKED);
      SetDlgItemTextA(page, kFolder, p->SpindrelRepository);
      DefaultFolderState(page);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kDefaultFolder) DefaultFolderState(page);
      if (LOWORD(wParam) == kFolderBrowse) {
        std::string folder;
        BrowseSpindrelFolder(page, &folder);
        SetDlgItemTextA(page, kFolder, folder.c_str());
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR reply = FALSE;
      if (CommonSheetNotify(page, kPageSpindrel, header, &reply)) return reply;
      if (PageTakesOver(kPageSpindrel, header.code))
        return SpindrelTakeOver(page) ? SheetReply(page, 0) : RefuseTakeOver(page, header.code);
      return FALSE;
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ProfileTabulonDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  CorvexEntry* p = SheetState().profile;
  switch (message) {
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageTabulon); return TRUE;
    case WM_INITDIALOG: {
      InitSheetPage(page, {});
      const bool ip = p->TabulonIP && p->TabulonIP->Enabled, user = p->TabulonAuthUser && p->TabulonAuthUser->Enabled;
      CheckDlgButton(page, kTabulonIp, ip ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(page, kTabulonUser, user ? BST_CHECKED : BST_UNCHECKED);
      Enable(page, kConfigureIp, ip);
      Enable(page, kConfigureUser, user);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kTabulonIp: Enable(page, kConfigureIp, Checked(page, kTabulonIp)); break;
        case kTabulonUser: Enable(page, kConfigureUser, Checked(page, kTabulonUser)); break;
        case kConfigureIp: Configure(page, &p->TabulonIP, kTabulonAddress); break;
        case kConfigureUser: Configure(page, &p->TabulonAuthUser, kTabulonAuthUser); break;
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR reply = FALSE;
      if (CommonSheetNotify(page, kPageTabulon, header, &reply)) {
        if (header.code == PSN_SETACTIVE && SheetState().adding) SetFocus(GetDlgItem(page, kTabulonIp));
        return reply;
      }
      if (!PageTakesOver(kPageTabulon, header.code)) return FALSE;
      // The check mark lives inside the record, so without a record there is nowhere to store it.
      if (p->TabulonAuthUser) p->TabulonAuthUser->Enabled = Checked(page, kTabulonUser) ? 1 : 0;
      if (p->TabulonIP) p->TabulonIP->Enabled = Checked(page, kTabulonIp) ? 1 : 0;
      StoredValue(page);
      return SheetReply(page, 0);
    }
    case WM_DESTROY:
      EndSheetPage(page);
      CloseODBCConnection();
      return FALSE;
  }
  return FALSE;
}

}  // namespace site
