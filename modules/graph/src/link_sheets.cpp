/*
 * Builds and finishes the module's property sheets and holds the routines their pages share.
 * BuildLinkPropertySheet loads the record, picks a page table and puts a pointer to one
 * LinkSheetData in the pages' lParam; LinkPageInit moves it into a LinkPageState kept in the
 * page's DWLP_USER slot, where later messages find it. A reset page clears the sheet's save flag,
 * and FinishLinkPropertySheet, called once the sheet has closed, writes the record and returns
 * that flag. Sheet data and remembered start pages are static, so two sheets of one kind must not
 * be open at once.
 */
#include "link_sheets.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "link_language_page.h"
#include "link_module.h"
#include "link_options.h"
#include "link_wizard.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "link_settings.h"
#include "qvwin/dialog.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/winhelp.h"

namespace {


// Row order is page order: BuildLinkPropertySheet copies the rows one by one, and
// FindSheetPageIndex returns a row number that serves as page index. The null row must stay last,
// as the loops over a table stop there.
LinkSheetPage g_optionsTable[] = {
    {&GeneralOptionsPageDlg, kGeneralOptionsPage, nullptr},
    {&NetiquettePageDlg, kNetiquettePage, nullptr},
    {&LinkLanguagePageDlg, kLanguagePage, nullptr},
    {&FileTypesPageDlg, kFileTypesPage, nullptr},
    {nullptr, 0, nullptr},
};

constexpr int kProfilePicture = 11;
constexpr int kPictureFrame = 1089;

// The profile wizard and, without its first row, the edit sheet; both lose their last page
// (Upload Path) unless it is asked for.
LinkSheetPage g_wizardTable[] = {
    {&SetupChoicePageDlg, kSetupChoicePage, nullptr},
    {&StartingUrlPageDlg, kStartingUrlPage, nullptr},
    {&VerificationPageDlg, kVerificationPage, nullptr},
    {&FiltersPageDlg, kFiltersPage, nullptr},
    {&UploadPathPageDlg, kUploadPathPage, nullptr},
    {nullptr, 0, nullptr},
};
// Shares the wizard's rows and end row, so an edit to g_wizardTable changes both sheets and the
// setup page must stay first. A page's index differs between them: Starting URL is 1 in the wizard
// and 0 here.
LinkSheetPage* const g_editTable = g_wizardTable + 1;

LinkSheetData& ProfileSheetData() {
  static LinkSheetData data;
  return data;
}

int TableLength(const LinkSheetPage* table) {
  int n = 0;
  while (table[n].procedure) ++n;
  return n;
}

}  // namespace

// The address also tells the sheets apart: LinkPageCommonNotify compares a page's sheet with it to
// choose which start page to remember.
LinkSheetData& LinkOptionsSheetData() {
  static LinkSheetData data;
  return data;
}

int& LinkOptionsStartPage() {
  static int page = kGeneralOptionsPage;
  return page;
}

// Holds a template id rather than an index, since the index depends on the table the page is
// looked up in.
int& LinkEditStartPage() {
  static int page = kStartingUrlPage;
  return page;
}

LinkSheetData* BuildLinkPropertySheet(HWND parent, LinkAnalysisDataStruct* record, int newFlag,
                                      const char* profilePath, int kind, int uploadPage, PROPSHEETHEADERA* header,
                                      PROPSHEETPAGEA* pages) {
  // Static because the header keeps only a pointer to the text, which must still exist when the
  // caller passes the header to PropertySheetA.
  static char caption[160];
  QVLA_GetLinkAnalysisDataStruct(record, profilePath ? profilePath : "", false);
  const bool options = kind == kLinkOptionsSheet;
  if (options) newFlag = 0;
  LinkSheetData& sheet = options ? LinkOptionsSheetData() : ProfileSheetData();
  sheet.record = record;
  sheet.instance = graph::LinkModuleInstance();
  sheet.wizard = newFlag != 0 ? 1 : 0;
  sheet.save = 1;
  sheet.parent = parent;
  sheet.uploadPage = uploadPage;
  int start = 0;
  caption[0] = '\0';
  if (options) {
    sheet.table = g_optionsTable;
    start = LinkOptionsStartPage();
  } else if (sheet.wizard) {
    sheet.table = g_wizardTable;
  } else {
    sheet.table = g_editTable;
    start = LinkEditStartPage();
    std::snprintf(caption, sizeof caption, "Edit Link Analysis Profile (%s)", record->description);
  }
  sheet.pageCount = TableLength(sheet.table);
  // Drops the last row, Upload Path: the wizard goes from 5 pages to 4, the edit sheet from 4 to
  // 3. The table itself keeps the row.
  if (!options && uploadPage == 0) --sheet.pageCount;

  *header = PROPSHEETHEADERA{};
  header->dwSize = sizeof *header;
  header->dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | (sheet.wizard ? PSH_WIZARD : 0u);
  header->hwndParent = parent;
  header->hInstance = sheet.instance;
  header->pszCaption = caption;
  header->nPages = static_cast<UINT>(sheet.pageCount);
  header->ppsp = pages;
  // A remembered page the sheet does not hold this time (Upload Path) starts it on its first.
  const int startIndex = sheet.wizard ? 0 : FindSheetPageIndex(start, sheet.table);
  // Without the upload page the edit sheet holds indexes 0 to 2, but a remembered Upload Path is
  // still found at row 3; 3 < 3 fails, so the sheet opens at 0.
  header->nStartPage = static_cast<UINT>(startIndex < sheet.pageCount ? startIndex : 0);
  for (int i = 0; i < sheet.pageCount; ++i) {
    PROPSHEETPAGEA& p = pages[i];
    p = PROPSHEETPAGEA{};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_HASHELP;
    p.hInstance = sheet.instance;
    p.pszTemplate = MAKEINTRESOURCEA(sheet.table[i].templateId);
    p.pfnDlgProc = sheet.table[i].procedure;
    p.lParam = reinterpret_cast<LPARAM>(&sheet);
  }
  return &sheet;
}

// The write depends on `save` alone, not on the sheet's own flag, so after a cancel the caller has
// to pass 0 to leave the files as they are.
int FinishLinkPropertySheet(HWND parent, LinkAnalysisDataStruct* record, const char* profilePath, LinkSheetData* sheet,
                            int save) {
  if (!sheet) return 0;
  // A settings file that could not be written is no saved sheet.
  if (save != 0 && !QVLA_WriteLinkAnalysisDataStruct(parent, record, profilePath ? profilePath : "")) sheet->save = 0;
  // Walks the whole table rather than pageCount rows, so a dropped Upload Path row is covered too.
  // The rows are static and serve the next sheet, so the pointer is cleared to prevent a second
  // free; the data must come from malloc.
  for (LinkSheetPage* row = sheet->table; row && row->procedure; ++row) {
    std::free(row->data);
    row->data = nullptr;
  }
  return sheet->save;
}

// 0 means the first row as well as no match or a null table, so a caller cannot tell these apart.
int FindSheetPageIndex(int templateId, const LinkSheetPage* table) {
  for (int i = 0; table && table[i].procedure; ++i) {
    if (table[i].templateId == templateId) return i;
  }
  return 0;
}

std::string LinkItemText(HWND dialog, int id, int limit) {
  // The extra byte is for the terminator, which GetDlgItemTextA counts in the size it is given.
  std::string text(static_cast<size_t>(limit) + 1, '\0');
  const int n = GetDlgItemTextA(dialog, id, text.data(), limit + 1);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return text;
}

void ShowRangeText(HWND dialog, int labelId, int minimum, int maximum) {
  char text[64];
  std::snprintf(text, sizeof text, "%d(min) - %d(max)", minimum, maximum);
  SetDlgItemTextA(dialog, labelId, text);
}

void SetupSpinControl(HWND dialog, int upDownId, int editId, int labelId, int minimum, int maximum, int step,
                      int value) {
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  HWND spin = GetDlgItem(dialog, upDownId);
  SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, editId)), 0);
  SendMessageA(spin, UDM_SETBASE, 10, 0);
  SendMessageA(spin, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
  UDACCEL accel{0, static_cast<UINT>(step)};
  SendMessageA(spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
  SendMessageA(spin, UDM_SETPOS32, 0, value);
  SetDlgItemInt(dialog, editId, static_cast<UINT>(value), FALSE);
  ShowRangeText(dialog, labelId, minimum, maximum);
}

// The edit's text is the starting point, not the control's own position, so a typed number counts.
// With range 1 to 10, 9 in the edit and a delta of 5, 14 is cut to 10 and iPos becomes 5, so that
// iPos plus iDelta gives the number shown. Text that is no number starts from 0.
int ClampSpinDelta(HWND dialog, int, int editId, int minimum, int maximum, NMUPDOWN* change) {
  BOOL ok = FALSE;
  const int current = static_cast<int>(GetDlgItemInt(dialog, editId, &ok, FALSE));
  int wanted = current + change->iDelta;
  if (wanted < minimum) wanted = minimum;
  if (wanted > maximum) wanted = maximum;
  change->iPos = wanted - change->iDelta;
  SetDlgItemInt(dialog, editId, static_cast<UINT>(wanted), FALSE);
  return wanted;
}

// The unsigned read is widened before the comparison, so 4000000000 stays above the maximum
// instead of turning negative. Text such as "abc" counts as 0, which passes when the minimum is 0
// and is replaced when it is 1.
int ValidateNumberField(HWND dialog, int editId, int minimum, int maximum, int fallback, int pageIndex, int* out) {
  BOOL ok = FALSE;
  const UINT read = GetDlgItemInt(dialog, editId, &ok, FALSE);
  // Text that is no number reads as 0, as an unsigned read of it does.
  const long long value = ok ? static_cast<long long>(read) : 0;
  if (value >= minimum && value <= maximum) {
    *out = static_cast<int>(value);
    return 1;
  }
  const int replaced = fallback > maximum ? maximum : fallback;
  *out = replaced;
  SetDlgItemInt(dialog, editId, static_cast<UINT>(replaced), FALSE);
  char text[400];
  std::snprintf(text, sizeof text,
                "Changing one of the numerical values you've entered so that it's within program limits.\r\n"
                "The minimum value is %d.\r\nThe maximum value is %d.\r\nThe default value is %d.",
                minimum, maximum, fallback);
  MessageBoxA(dialog, text, graph::kLinkCaption, MB_OK | MB_ICONINFORMATION);
  SendDlgItemMessageA(dialog, editId, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, editId));
  // LinkPageAnswer writes this same slot, so a page that answers through it after a 0 from here
  // must pass on a result that keeps the page.
  SetWindowLongPtrA(dialog, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
  SendMessageA(GetParent(dialog), PSM_SETCURSEL, static_cast<WPARAM>(pageIndex), 0);
  return 0;
}

void OpenLinkHelp(HWND window, int context) {
  const std::string help = qvp::ProgramDir() + "/HELP/ENGLISH/QVM_GRAPH.HLP";
  WinHelpA(window, help.c_str(), HELP_CONTEXT, static_cast<ULONG_PTR>(context));
}

INT_PTR LinkPageAnswer(HWND page, LRESULT value) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, value);
  return TRUE;
}

LinkPageState* LinkPageInit(HWND page, LPARAM lParam, int fontFromId, std::initializer_list<int> bold, bool picture) {
  auto* s = new (std::nothrow) LinkPageState;
  if (!s) return nullptr;
  const auto* p = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
  s->sheet = p ? reinterpret_cast<LinkSheetData*>(p->lParam) : nullptr;
  SetWindowLongPtrA(page, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
  HWND from = GetDlgItem(page, fontFromId);
  HFONT font = QVUI_GetBoldFaceFont(from);
  // The library hands back the window's own font when it cannot make a bold one.
  if (font && font != reinterpret_cast<HFONT>(SendMessageA(from, WM_GETFONT, 0, 0))) s->bold = font;
  // s->bold holds only a font made for this page, because LinkPageDestroy deletes whatever it
  // finds there.
  if (s->bold) {
    for (int id : bold) SendDlgItemMessageA(page, id, WM_SETFONT, reinterpret_cast<WPARAM>(s->bold), 0);
  }
  if (picture)
    QVUI_SubclassFancyBitmap(GetDlgItem(page, kPictureFrame), QVUI_GetBitmapResource(kProfilePicture),
                             QVUI_GetBitmapInstance());
  return s;
}

LinkPageState* LinkPageStateOf(HWND page) {
  return reinterpret_cast<LinkPageState*>(GetWindowLongPtrA(page, DWLP_USER));
}

void LinkPageDestroy(HWND page) {
  LinkPageState* s = LinkPageStateOf(page);
  if (!s) return;
  if (s->bold) DeleteObject(s->bold);
  if (HWND frame = GetDlgItem(page, kPictureFrame)) QVUI_UnsubclassWindow(frame);
  // Zeroed before the delete, so a message that still arrives finds no state instead of a freed
  // one.
  SetWindowLongPtrA(page, DWLP_USER, 0);
  delete s;
}

// Messages sent before WM_INITDIALOG, such as WM_SETFONT, find the slot still 0 and get null, so a
// page has to handle WM_INITDIALOG before it relies on this.
LinkPageState* LinkPageFor(HWND page, UINT message) {
  if (message == WM_DESTROY) {
    LinkPageDestroy(page);
    return nullptr;
  }
  LinkPageState* s = LinkPageStateOf(page);
  return s && s->sheet ? s : nullptr;
}

bool LinkPageCommonNotify(HWND page, LinkPageState* s, const NMHDR* nm, int templateId, int help) {
  switch (nm->code) {
    case PSN_SETACTIVE:
      // The options sheet and the edit sheet remember their pages separately; the wizard remembers
      // none, as it starts at page 0 each time.
      if (s->sheet == &LinkOptionsSheetData())
        LinkOptionsStartPage() = templateId;
      else if (s->sheet && !s->sheet->wizard)
        LinkEditStartPage() = templateId;
      LinkPageAnswer(page, 0);
      return true;
    case PSN_RESET:
      if (s->sheet) s->sheet->save = 0;
      LinkPageAnswer(page, 0);
      return true;
    case PSN_HELP:
      OpenLinkHelp(page, help);
      return true;
    default:
      return false;
  }
}

void LinkSelectThisPage(HWND page, const LinkPageState* s, int templateId) {
  SendMessageA(GetParent(page), PSM_SETCURSEL,
               static_cast<WPARAM>(FindSheetPageIndex(templateId, s->sheet ? s->sheet->table : nullptr)), 0);
}

bool LinkPageLeaving(UINT code) {
  return code == PSN_KILLACTIVE || code == PSN_APPLY || code == PSN_WIZNEXT || code == PSN_WIZFINISH;
}
