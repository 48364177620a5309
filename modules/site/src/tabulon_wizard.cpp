// The database look-up wizard: the sheet, the Data Source, Table, Key and Reporting Options
// pages, and the advanced statement dialog. The pages work on a copy of the caller's setting,
// which takes the edits only when the wizard is confirmed.
#include "tabulon_wizard.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "module_resources.h"
#include "odbc_layer.h"
#include "qvshell/dialog_ui.h"
#include "list_dialogs.h"
#include "qvshell/helpers.h"
#include "qvshell/winhelpers.h"
#include "qvwin/propsheet.h"
#include "site_module.h"
#include "tabulon_pages.h"

namespace site {

namespace {

using namespace TabulonId;

constexpr const char* kCaption = "Zovevevuv";
constexpr WORD kPagePicture = 21;
constexpr UINT kTextKeyIntroUser = 5749, kTextKeyIntroAddress = 5750, kTextKeyHintUser = 5747,
               kTextKeyHintAddress = 5748, kTextReportingUser = 5745, kTextReportingAddress = 5746,
               kTextChooseSource = 5751, kTextDefaultTitle = 5754, kTextNoTable = 31020, kTextNoColumn = 31021;

void Say(HWND page, UINT textId) { MessageBoxA(page, LangText(textId).c_str(), kCaption, MB_OK | MB_ICONINFORMATION); }

// Sized from LB_GETTEXTLEN instead of a fixed buffer, so a long name arrives whole and
// TakeSelection can tell that it does not fit its field. An index the list does not have gives an
// empty text.
std::string ListText(HWND list, LRESULT at) {
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0);
  if (length == LB_ERR) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
  text.resize(strnlen(text.c_str(), text.size()));
  return text;
}

// Selects the entry equal to `field` (without regard to case); else entry 0, whose name the
// field then takes.
void SelectStored(HWND list, char* field, size_t size) {
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (strcasecmp(ListText(list, i).c_str(), field) == 0) {
      SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  // The fallback name goes into the record at once, without waiting for Next. With an empty list
  // the field keeps its text and nothing is selected, so TakeSelection later returns false.
  if (count > 0) CopyText(field, size, ListText(list, 0).c_str());
}

void FillList(HWND list, const std::vector<std::string>& names) {
  // Cleared first because a page refills its list each time it becomes active, and the names would
  // otherwise pile up.
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : names) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

// The selected entry into `field`; false (the field unchanged) when the list has none.
bool TakeSelection(HWND list, char* field, size_t size) {
  const LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (at == LB_ERR) return false;
  const std::string text = ListText(list, at);
  // Refuses a name that leaves no room for the terminator, so a field of 64 bytes takes at most 63
  // characters. A name cut short would denote another table or column, or none.
  if (text.empty() || text.size() >= size) return false;
  CopyText(field, size, text.c_str());
  return true;
}

// Without a connection the name is blank, even though the record may still hold a DSN.
void ShowDataSourceName(HWND page) {
  const TabulonWizardState& s = Wizard();
  SetDlgItemTextA(page, kSourceName, s.connected ? DataSourceName(s.record->DSN).c_str() : "");
}

// ---- Data Source ----

INT_PTR CALLBACK TabulonDataSourceDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  TabulonWizardState& s = Wizard();
  switch (message) {
    case WM_INITDIALOG:
      ShowPagePicture(page);
      // An empty DSN is not tried at all; the page then starts unconnected and the user has to
      // browse.
      s.connected = s.record->DSN[0] && ConnectODBCDataSource(page, s.record->DSN);
      ShowDataSourceName(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != kBrowse) return FALSE;
      {
        // Browsing writes into a local buffer, so the record's DSN changes only after a successful
        // choice.
        char text[sizeof s.record->DSN] = "";
        if (BrowseODBCDataSource(page, text, sizeof text, true)) {
          CopyText(s.record->DSN, sizeof s.record->DSN, text);
          s.connected = true;
        } else {
          // After a cancelled or failed browse the stored DSN is connected again, so that
          // `connected` describes the source the record names and not the one just tried.
          s.connected = s.record->DSN[0] && ConnectODBCDataSource(page, s.record->DSN);
        }
        ShowDataSourceName(page);
      }
      return TRUE;
    case WM_NOTIFY:
      // Next is refused until a source is connected, because the Table, Key and Fields pages list
      // their contents through that connection.
      return PageNotify(page, *reinterpret_cast<const NMHDR*>(lParam), 0, [&] {
        if (!s.connected) Say(page, kTextChooseSource);
        return s.connected;
      });
    case WM_DESTROY:
      HidePagePicture(page);
      return FALSE;
  }
  return FALSE;
}

// ---- Table ----

void FillTableList(HWND page) {
  // The tables come from the connection made on the Data Source page; ListODBCTables is not told
  // which source to use, so this page cannot be filled before that one has connected.
  TabulonStruct& r = *Wizard().record;
  HWND list = GetDlgItem(page, kTables);
  FillList(list, ListODBCTables());
  SelectStored(list, r.Table, sizeof r.Table);
}

// The chosen entry of `list` into `field`, which a new choice makes the custom statement void;
// without a choice the user is told `missing`.
bool TakeChoice(HWND page, int list, char* field, size_t size, UINT missing) {
  TabulonStruct& r = *Wizard().record;
  if (!TakeSelection(GetDlgItem(page, list), field, size)) {
    Say(page, missing);
    return false;
  }
  // A statement typed earlier may name the previous table or key. With QueryText empty,
  // EditCustomStatement starts again from the default statement for the names now in the record.
  r.QueryText[0] = '\0';
  return true;
}

INT_PTR CALLBACK TabulonTableDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  // Dereferenced for every message, so the record has to be set before the sheet is created and
  // must outlive its pages; RunTabulonWizard sees to both.
  TabulonStruct& r = *Wizard().record;
  switch (message) {
    case WM_INITDIALOG:
      ShowPagePicture(page);
      FillTableList(page);
      return TRUE;
    case WM_NOTIFY:
      // A data source without tables gives nothing to look up in.
      return PageNotify(
          page, *reinterpret_cast<const NMHDR*>(lParam), 1,
          [&] { return TakeChoice(page, kTables, r.Table, sizeof r.Table, kTextNoTable); }, false,
          [&] { FillTableList(page); });
    case WM_DESTROY:
      HidePagePicture(page);
      return FALSE;
  }
  return FALSE;
}

// ---- Key ----

void FillKeyList(HWND page) {
  // Lists the columns of the table now in the record, so coming back after another table was
  // chosen shows that table's columns. If the old key is not among them, SelectStored replaces it
  // with the first column.
  TabulonStruct& r = *Wizard().record;
  std::vector<std::string> names;
  for (const OdbcColumnInfo& c : ListODBCColumns(r.Table)) names.push_back(c.name);
  HWND list = GetDlgItem(page, kKeys);
  FillList(list, names);
  SelectStored(list, r.KeyColumn, sizeof r.KeyColumn);
}

INT_PTR CALLBACK TabulonKeyDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  TabulonWizardState& s = Wizard();
  TabulonStruct& r = *s.record;
  // The kind changes only the wording: one pair of texts for a user name, another for an address.
  // The list and the take-over are the same for both.
  const bool user = s.kind == kTabulonAuthUser;
  switch (message) {
    case WM_INITDIALOG:
      ShowPagePicture(page);
      SetDlgItemTextA(page, kKeyIntro, LangText(user ? kTextKeyIntroUser : kTextKeyIntroAddress).c_str());
      SetDlgItemTextA(page, kKeyHint, LangText(user ? kTextKeyHintUser : kTextKeyHintAddress).c_str());
      FillKeyList(page);
      return TRUE;
    case WM_NOTIFY:
      return PageNotify(
          page, *reinterpret_cast<const NMHDR*>(lParam), 2,
          [&] { return TakeChoice(page, kKeys, r.KeyColumn, sizeof r.KeyColumn, kTextNoColumn); }, false,
          [&] { FillKeyList(page); });
    case WM_DESTROY:
      HidePagePicture(page);
      return FALSE;
  }
  return FALSE;
}

// ---- Reporting Options and the advanced statement ----

INT_PTR CALLBACK DoAdvancedSQLDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The parameter points to the caller's string, which is read here and written on OK; it has
      // to live until the dialog ends, as it does in EditCustomStatement, whose call blocks until
      // then.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      QVUI_CenterDialog(dialog);
      // Limits what can be typed, not text set by the program; the OK branch reads into a buffer
      // of QueryText's full size, which cuts anything longer.
      SendDlgItemMessageA(dialog, kStatement, EM_LIMITTEXT, sizeof(TabulonStruct::QueryText) - 1, 0);
      SetDlgItemTextA(dialog, kStatement, reinterpret_cast<std::string*>(lParam)->c_str());
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        char text[sizeof(TabulonStruct::QueryText)] = "";
        GetDlgItemTextA(dialog, kStatement, text, sizeof text);
        *reinterpret_cast<std::string*>(GetWindowLongPtrA(dialog, DWLP_USER)) = text;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        // The caller's string keeps its starting text, which EditCustomStatement relies on to
        // treat a cancelled edit as no change.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

void EditCustomStatement(HWND page) {
  TabulonStruct& r = *Wizard().record;
  std::string statement = r.QueryText[0] ? std::string(r.QueryText) : DefaultTabulonStatement(r);
  // Stays empty when a custom statement is already stored. Cancel then compares that statement
  // with an empty text, finds them different and keeps it; without a stored one, Cancel leaves the
  // default, which equals `standard`, and QueryText stays empty. That is why the dialog's result
  // needs no check. Emptying the box removes a custom statement.
  const std::string standard = r.QueryText[0] ? std::string() : statement;
  LPVOID tmpl = ModuleDialogTemplate(kTabulonSqlDialog);
  // Without the template the record stays as it was.
  if (!tmpl) return;
  DialogBoxIndirectParamA(Module().language, static_cast<LPCDLGTEMPLATEA>(tmpl), page, &DoAdvancedSQLDlg,
                          reinterpret_cast<LPARAM>(&statement));
  // Only a statement of the user's own is kept: the engine builds the standard one itself.
  if (!statement.empty() && strcasecmp(statement.c_str(), standard.c_str()) != 0) {
    CopyText(r.QueryText, sizeof r.QueryText, statement.c_str());
  } else {
    r.QueryText[0] = '\0';
  }
}

INT_PTR CALLBACK TabulonReportingDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  TabulonWizardState& s = Wizard();
  TabulonStruct& r = *s.record;
  switch (message) {
    case WM_INITDIALOG:
      ShowPagePicture(page);
      // One less than the field's size, so whatever is typed fits with its terminator when the
      // page is taken over.
      SendDlgItemMessageA(page, kTitle, EM_LIMITTEXT, sizeof r.ReportTitle - 1, 0);
      // The default title is only shown here; it enters the record when the page is taken over.
      SetDlgItemTextA(page, kTitle, r.ReportTitle[0] ? r.ReportTitle : LangText(kTextDefaultTitle).c_str());
      {
        const bool user = s.kind == kTabulonAuthUser;
        SetDlgItemTextA(page, kReportingHint, LangText(user ? kTextReportingUser : kTextReportingAddress).c_str());
      }
      CheckDlgButton(page, kShowOnly, r.ShowOnly ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != kAdvanced) return FALSE;
      // Writes into the working record at once rather than at the take-over; cancelling the wizard
      // still drops it, together with the whole copy.
      EditCustomStatement(page);
      return TRUE;
    case WM_NOTIFY:
      // The last page of the wizard ends with Finish instead of Next, hence `onFinish`. There is
      // no refill: the controls keep what the user entered when the page is left with Back and
      // shown again.
      return PageNotify(
          page, *reinterpret_cast<const NMHDR*>(lParam), 4,
          [&] {
            r.ShowOnly = IsDlgButtonChecked(page, kShowOnly) == BST_CHECKED ? 1 : 0;
            GetDlgItemTextA(page, kTitle, r.ReportTitle, sizeof r.ReportTitle);
            return true;
          },
          true);
    case WM_DESTROY:
      HidePagePicture(page);
      return FALSE;
  }
  return FALSE;
}

// Puts the edited copy's settings into `to`, whose old columns go.
void TakeSettings(TabulonStruct* to, TabulonStruct* from) {
  // The old chain has to go before the assignment, which overwrites the only pointer to it held in
  // `to`.
  FreeTabulonColumns(to->Columns);
  *to = *from;
  // The chain now belongs to `to`; without this, freeing the working copy afterwards would take
  // the caller's columns with it.
  from->Columns = nullptr;
}

}  // namespace

// One state for all pages, cleared by RunTabulonWizard before and after each run. A second run
// started inside the first would overwrite the record the open pages work on.
TabulonWizardState& Wizard() {
  static TabulonWizardState state;
  return state;
}

// A dialog procedure cannot return such a value directly: TRUE means the message was handled and
// the sheet finds the answer in DWLP_MSGRESULT.
INT_PTR PageReply(HWND page, LRESULT reply) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, reply);
  return TRUE;
}

// Next comes from the wizard form and PSN_APPLY from the tabbed one, so a page is written the same
// way for both.
bool TakesOver(const NMHDR& header, bool onFinish) {
  return header.code == PSN_WIZNEXT || header.code == PSN_APPLY || (onFinish && header.code == PSN_WIZFINISH);
}

void TookOver(HWND page) {
  if (!Wizard().isNew) PropSheet_CancelToClose(GetParent(page));
}

INT_PTR PageNotify(HWND page, const NMHDR& header, int position, const std::function<bool()>& take, bool onFinish,
                   const std::function<void()>& refill) {
  // Take-over notifications end in this block and do not reach CommonPageNotify. On Next, a true
  // `take` answers 0 and the wizard moves on, a false one answers -1 and it stays.
  if (TakesOver(header, onFinish)) {
    // A refusal keeps the wizard on the page; the tabbed sheet shows it.
    if (!take()) return PageReply(page, header.code == PSN_APPLY ? PSNRET_INVALID : -1);
    TookOver(page);
    return PageReply(page, 0);
  }
  // Runs before the activation is answered, so the lists already match the record when the page
  // appears.
  if (refill && header.code == PSN_SETACTIVE) refill();
  INT_PTR reply = FALSE;
  // FALSE for a notification nobody handled leaves it to the sheet's default treatment.
  return CommonPageNotify(page, header, position, &reply) ? reply : FALSE;
}

bool CommonPageNotify(HWND page, const NMHDR& header, int position, INT_PTR* reply) {
  TabulonWizardState& s = Wizard();
  switch (header.code) {
    case PSN_SETACTIVE:
      if (s.isNew) {
        // Position 0 has no Back, 1 to 3 have Back and Next, and 4 has Finish in place of Next.
        const DWORD buttons = position == 0 ? PSWIZB_NEXT : position == 4 ? (PSWIZB_BACK | PSWIZB_FINISH)
                                                                           : (PSWIZB_BACK | PSWIZB_NEXT);
        PropSheet_SetWizButtons(GetParent(page), buttons);
      }
      *reply = PageReply(page, 0);
      return true;
    case PSN_QUERYCANCEL:
    case PSN_RESET:
      // Marks the run as cancelled, which makes RunTabulonWizard discard the copy; the FALSE reply
      // lets the sheet close.
      s.result = 0;
      *reply = PageReply(page, FALSE);
      return true;
    case PSN_HELP:
      // The number is the page's position plus an offset for the kind: 3 to 7 for user names, 9 to
      // 13 for addresses. The Key page, position 2, asks for 5 or 11.
      OpenModuleHelp(page, static_cast<unsigned>(position + (s.kind == kTabulonAuthUser ? 3 : 9)), kEntHelpFile);
      *reply = TRUE;
      return true;
  }
  return false;
}

void ShowPagePicture(HWND page) {
  QVUI_SubclassFancyBitmap(GetDlgItem(page, kPicture), QVUI_GetBitmapResource(kPagePicture), QVUI_GetBitmapInstance());
}

void HidePagePicture(HWND page) { QVUI_UnsubclassWindow(GetDlgItem(page, kPicture)); }

std::string DataSourceName(const char* text) {
  // The length is bounded by the DSN field's size, so a field without a terminator is not read
  // past its end.
  std::string all(text, strnlen(text, sizeof(TabulonStruct::DSN) - 1));
  std::string upper = all;
  // Changing case byte by byte keeps the length, so an offset found in `upper` also fits `all`,
  // and the result keeps its original spelling.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  const size_t at = upper.find("DSN=");
  if (at == std::string::npos) return all;
  // In "Driver=X;dsn=Sales;UID=a" the match is at 9, the name starts at 13 and the next semicolon
  // is at 18, which gives "Sales". Without a semicolon the name runs to the end.
  const size_t start = at + 4, end = all.find(';', start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string DefaultTabulonStatement(const TabulonStruct& record) {
  // Names shown quoted, embedded quotes doubled: a name never becomes part of the statement.
  auto quoted = [](const char* name) {
    std::string q = "\"";
    for (const char* p = name; *p; ++p) q += *p == '"' ? std::string("\"\"") : std::string(1, *p);
    return q + "\"";
  };
  // Table my "t" with key id gives SELECT * FROM "my ""t""" WHERE "id" = ?. The question mark is a
  // parameter marker, so the value looked up is not part of the text.
  return "SELECT * FROM " + quoted(record.Table) + " WHERE " + quoted(record.KeyColumn) + " = ?";
}

TabulonStruct* CopyTabulonSettings(const TabulonStruct* source) {
  TabulonStruct* copy = AllocTabulon();
  if (!copy || !source) return copy;
  *copy = *source;
  // The assignment also copied the pointer to the source's columns. It is cleared before the loop,
  // since FreeTabulon on a failed allocation would otherwise free the source's chain.
  copy->Columns = nullptr;
  TabulonDataStruct** tail = &copy->Columns;
  for (const TabulonDataStruct* c = source->Columns; c; c = c->Next) {
    TabulonDataStruct* n = AllocTabulonData();
    if (!n) {
      FreeTabulon(copy);
      return nullptr;
    }
    *n = *c;
    // The copied link still leads into the source's chain; cut here, the copy ends properly after
    // its last column.
    n->Next = nullptr;
    *tail = n;
    tail = &n->Next;
  }
  return copy;
}

// Accepts a null record, which simply has no columns; `name` must not be null. The first match in
// the chain counts.
TabulonDataStruct* FindTabulonColumn(const char* name, TabulonStruct* record) {
  for (TabulonDataStruct* c = record ? record->Columns : nullptr; c; c = c->Next) {
    if (strcasecmp(c->ColumnName, name) == 0) return c;
  }
  return nullptr;
}

int RunTabulonWizard(HWND owner, bool isNew, TabulonStruct* record, int kind) {
  if (!record) return 0;
  // The pages edit this copy alone, so cancelling needs no undo.
  TabulonStruct* work = CopyTabulonSettings(record);
  if (!work) return 0;
  TabulonWizardState& s = Wizard();
  s = TabulonWizardState();
  // Any kind other than the user name counts as an address look-up.
  s.kind = kind == kTabulonAuthUser ? kTabulonAuthUser : kTabulonAddress;
  s.isNew = isNew;
  s.record = work;
  // Starts as confirmed; cancelling or resetting the sheet sets it to 0.
  s.result = 1;

  struct PageInfo {
    int id;
    DLGPROC proc;
  };
  const PageInfo pages[] = {{kTabulonDataSourcePage, &TabulonDataSourceDlg},
                            {kTabulonTablePage, &TabulonTableDlg},
                            {kTabulonKeyPage, &TabulonKeyDlg},
                            {kTabulonFieldsPage, &TabulonFieldsDlg},
                            {kTabulonReportingPage, &TabulonReportingDlg}};
  // PSP_DLGINDIRECT pages refer to these templates in memory, so they are kept until
  // PropertySheetA has returned and freed only then.
  std::vector<LPSTR> templates;
  std::vector<PROPSHEETPAGEA> sheetPages;
  for (const PageInfo& p : pages) {
    // A template that cannot be loaded leaves its page out.
    LPSTR tmpl = ModuleWritableDialogTemplate(static_cast<UINT>(p.id), nullptr);
    if (!tmpl) continue;
    qvp::TagDialogTemplate(tmpl, p.id);  // pages keep their template ids for the test driver
    templates.push_back(tmpl);
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DLGINDIRECT | PSP_HASHELP;
    page.hInstance = Module().language;
    page.pResource = reinterpret_cast<LPCDLGTEMPLATEA>(tmpl);
    page.pfnDlgProc = p.proc;
    sheetPages.push_back(page);
  }
  PROPSHEETHEADERA header{};
  header.dwSize = sizeof header;
  // A new look-up gets the wizard's fixed order of pages. An existing one gets tabs without an
  // Apply button, so its pages are taken over on OK.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_HASHELP | (isNew ? PSH_WIZARD : PSH_NOAPPLYNOW);
  header.hwndParent = owner;
  header.hInstance = Module().language;
  header.pszCaption = "Configure Tabulon";
  header.nPages = static_cast<UINT>(sheetPages.size());
  header.nStartPage = 0;
  header.ppsp = sheetPages.data();
  // With no page loaded the sheet is not opened, and -1 counts as not confirmed.
  const INT_PTR shown = sheetPages.empty() ? -1 : PropertySheetA(&header);
  for (LPSTR t : templates) {
    qvp::TagDialogTemplate(t, 0);
    QVUI_MyFree(t);
  }

  // Both signs are needed: a positive return from the sheet and no cancel noted by a page. Failure
  // to open the sheet and leaving it unchanged both end as 0.
  const bool confirmed = shown > 0 && s.result == 1;
  if (confirmed) TakeSettings(record, work);
  // Freed on either path; after a confirmed run its column chain has already moved to `record`.
  FreeTabulon(work);
  // Drops the pointer to the freed copy and empties the work list.
  s = TabulonWizardState();
  return confirmed ? 1 : 0;
}

}  // namespace site
