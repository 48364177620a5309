// The module's property sheets over an analysis record: the page tables, the record every page
// receives, building and finishing a sheet, and the numeric-field routines its pages share
// (an edit with an up-down control, a range label, checks with the limits message).
#pragma once

#include <initializer_list>
#include <string>

#include "link_types.h"
#include "qvwin/commctrl.h"
#include "qvwin/propsheet.h"

// One row of a page table: procedure, template id, per-page data (null in this module). A row
// with a null procedure ends a table.
struct LinkSheetPage {
  DLGPROC procedure;
  int templateId;
  void* data;
};

// What every page of a sheet receives as its page parameter.
struct LinkSheetData {
  LinkAnalysisDataStruct* record = nullptr;
  HINSTANCE instance = nullptr;
  int wizard = 0;
  int setupChoice = 1;
  int save = 0;
  HWND parent = nullptr;
  int uploadPage = 0;
  int pageCount = 0;
  LinkSheetPage* table = nullptr;
};

// Sheet kinds.
constexpr int kLinkProfileSheet = 1;
constexpr int kLinkOptionsSheet = 2;

// Loads the record from `profilePath` (empty: the module settings and profile defaults), fills
// the kind's sheet data and the header and pages (at most 5) for PropertySheetA. The options
// sheet (kind 2) starts at its remembered page; any other kind builds a profile sheet.
LinkSheetData* BuildLinkPropertySheet(HWND parent, LinkAnalysisDataStruct* record, int newFlag,
                                      const char* profilePath, int kind, int uploadPage,
                                      PROPSHEETHEADERA* header, PROPSHEETPAGEA* pages);
// Writes the record when `save` is nonzero (a false write clears the result); frees per-page
// data; the sheet's save flag.
int FinishLinkPropertySheet(HWND parent, LinkAnalysisDataStruct* record, const char* profilePath, LinkSheetData* sheet,
                            int save);
// The row of `templateId` in the table; 0 when it has none.
int FindSheetPageIndex(int templateId, const LinkSheetPage* table);
// The options sheet's data and its remembered start page (a page id).
LinkSheetData& LinkOptionsSheetData();
int& LinkOptionsStartPage();

// The control's text, at most `limit` characters.
std::string LinkItemText(HWND dialog, int id, int limit);

// "%d(min) - %d(max)" in the label.
void ShowRangeText(HWND dialog, int labelId, int minimum, int maximum);
// Sets up an edit with its up-down control and range label; the value is clamped first.
void SetupSpinControl(HWND dialog, int upDownId, int editId, int labelId, int minimum, int maximum, int step,
                      int value);
// Keeps the edit's number plus the notification's delta inside the range (adjusting the
// notification) and shows the result; returns it.
int ClampSpinDelta(HWND dialog, int upDownId, int editId, int minimum, int maximum, NMUPDOWN* change);
// Reads the edit as an unsigned number: inside the range it is stored and 1 returned; outside,
// the default (cut to the maximum) is stored and shown, the limits message shown, the page
// kept (result PSNRET_INVALID_NOCHANGEPAGE, the sheet selects `pageIndex`) and 0 returned.
int ValidateNumberField(HWND dialog, int editId, int minimum, int maximum, int fallback, int pageIndex, int* out);
// Opens the module's help file at a context.
void OpenLinkHelp(HWND window, int context);

// A page's answer to a notification.
INT_PTR LinkPageAnswer(HWND page, LRESULT value);

// The edit sheet's remembered start page (a page id; initially the Starting URL page).
int& LinkEditStartPage();

// What a page of these sheets keeps: its sheet, its bold font, the guard that keeps its checks
// from running twice at once, and a page's own current row.
struct LinkPageState {
  LinkSheetData* sheet = nullptr;
  HFONT bold = nullptr;
  bool checking = false;
  int row = 0;
};
// WM_INITDIALOG of a page: keeps the sheet, makes a bold font like control `fontFromId`'s for
// the `bold` controls and, for a profile page, shows the profile picture in frame 1089.
LinkPageState* LinkPageInit(HWND page, LPARAM lParam, int fontFromId, std::initializer_list<int> bold, bool picture);
LinkPageState* LinkPageStateOf(HWND page);
// WM_DESTROY: the font, the picture and the state go.
void LinkPageDestroy(HWND page);
// The page's state for a message after WM_INITDIALOG, with a sheet; on WM_DESTROY the state
// goes (LinkPageDestroy) and, like a page without one, null.
LinkPageState* LinkPageFor(HWND page, UINT message);
// PSN_SETACTIVE (the page becomes its sheet's remembered start page outside the wizard),
// PSN_RESET (the sheet is not saved) and PSN_HELP; true when handled.
bool LinkPageCommonNotify(HWND page, LinkPageState* s, const NMHDR* nm, int templateId, int help);
// Asks the sheet to show the page of `templateId`.
void LinkSelectThisPage(HWND page, const LinkPageState* s, int templateId);
// Leaving the page, OK, Next and Finish: the notifications on which a page checks its entries.
bool LinkPageLeaving(UINT code);

// Runs a page's checks one at a time (their message boxes handle messages meanwhile) and
// answers with their result.
template <typename Check>
INT_PTR LinkPageAnswerLeaving(HWND page, LinkPageState* s, Check check) {
  if (s->checking) return LinkPageAnswer(page, PSNRET_NOERROR);
  s->checking = true;
  const LRESULT result = check();
  s->checking = false;
  return LinkPageAnswer(page, result);
}
