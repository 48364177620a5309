// The look-up wizard's Fields to Display page: the columns of the chosen table, which of them
// the report shows and in what order.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "odbc_layer.h"
#include "qvwin/commctrl.h"
#include "qvwin/propsheet.h"
#include "site_module.h"
#include "tabulon_pages.h"
#include "tabulon_wizard.h"

namespace site {

namespace {

using namespace TabulonId;

// The list lives in the shared wizard state, so changes made through this reference are what
// TakeColumns later stores. Pointers into it last only until FillColumnLists rebuilds the vector.
std::vector<TabulonColumnChoice>& Work() { return Wizard().columns; }

// The column of that name: the exact spelling first, then without regard to case.
TabulonColumnChoice* ChoiceNamed(const std::string& name) {
  for (TabulonColumnChoice& c : Work())
    if (c.name == name) return &c;
  for (TabulonColumnChoice& c : Work())
    if (strcasecmp(c.name.c_str(), name.c_str()) == 0) return &c;
  return nullptr;
}

// Tests `chosen` as well, because a removed column keeps its old position and one that was never
// chosen has 0. The null for a position past the last chosen column is what ends the loop in
// ShowColumnLists.
TabulonColumnChoice* ChoiceAt(int position) {
  for (TabulonColumnChoice& c : Work())
    if (c.chosen && c.position == position) return &c;
  return nullptr;
}

// As positions run from 0 without gaps, the count is also the next free position; AddChosenColumns
// uses it that way.
int ChosenCount() {
  return static_cast<int>(std::count_if(Work().begin(), Work().end(), [](const auto& c) { return c.chosen; }));
}

// Chosen columns numbered 0, 1, 2 ... in their stored order: a stored column the table lost
// (or a position stored twice) would otherwise hide every column after it from the report.
void Renumber() {
  std::vector<TabulonColumnChoice*> chosen;
  for (TabulonColumnChoice& c : Work())
    if (c.chosen) chosen.push_back(&c);
  // Equal positions fall back to the column number: positions 0, 2, 2 held by columns 5, 7, 3
  // become 0 for column 5, 1 for column 3 and 2 for column 7.
  std::stable_sort(chosen.begin(), chosen.end(), [](const auto* a, const auto* b) {
    return a->position != b->position ? a->position < b->position : a->number < b->number;
  });
  for (size_t i = 0; i < chosen.size(); ++i) chosen[i]->position = static_cast<int>(i);
}

// Fills the displayed list by asking for position 0, 1, 2 and so on, so that a list index equals a
// position; RemoveChosenColumn and MoveColumn depend on that. With `both` false the available list
// is left alone, which is enough when only the order changed.
void ShowColumnLists(HWND page, bool both) {
  HWND shown = GetDlgItem(page, kDisplayed);
  SendMessageA(shown, LB_RESETCONTENT, 0, 0);
  for (int position = 0;; ++position) {
    const TabulonColumnChoice* c = ChoiceAt(position);
    if (!c) break;
    SendMessageA(shown, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c->name.c_str()));
  }
  if (!both) return;
  HWND available = GetDlgItem(page, kAvailable);
  SendMessageA(available, LB_RESETCONTENT, 0, 0);
  for (const TabulonColumnChoice& c : Work())
    if (!c.chosen) SendMessageA(available, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name.c_str()));
}

// Reads the counts from the list boxes, not from the work list, so it has to run after
// ShowColumnLists.
void EnableMoveButtons(HWND page) {
  EnableWindow(GetDlgItem(page, kRemove), SendDlgItemMessageA(page, kDisplayed, LB_GETCOUNT, 0, 0) > 0);
  EnableWindow(GetDlgItem(page, kAdd), SendDlgItemMessageA(page, kAvailable, LB_GETCOUNT, 0, 0) > 0);
}

// Starts from an empty work list each time and takes the choices from the record, so only choices
// that TakeColumns has stored there carry over to the next fill.
void FillColumnLists(HWND page) {
  TabulonWizardState& s = Wizard();
  s.columns.clear();
  for (const OdbcColumnInfo& info : ListODBCColumns(s.record->Table)) {
    TabulonColumnChoice c;
    c.name = info.name;
    c.number = info.number;
    c.type = info.type;
    if (const TabulonDataStruct* stored = FindTabulonColumn(info.name.c_str(), s.record)) {
      c.chosen = true;
      c.position = stored->ReportSequence;
    }
    // Inserting at the front reverses the table's order: columns A, B, C are held as C, B, A. The
    // displayed order does not suffer, since it comes from `position`.
    s.columns.insert(s.columns.begin(), c);
  }
  s.columnsFilled = true;
  // Must come before the lists are shown: with stored positions 0 and 2, ChoiceAt(1) would be null
  // and the display would stop after one column.
  Renumber();
  ShowColumnLists(page, true);
  EnableMoveButtons(page);
}

std::string ItemText(HWND list, int at) {
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0);
  if (length == LB_ERR) return {};
  // One byte more than the reported length, for the terminator LB_GETTEXT writes; the resize below
  // takes it off again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
  text.resize(strnlen(text.c_str(), text.size()));
  return text;
}

void AddChosenColumns(HWND page) {
  HWND available = GetDlgItem(page, kAvailable);
  const LRESULT count = SendMessageA(available, LB_GETSELCOUNT, 0, 0);
  // Covers LB_ERR, which is negative, as well as an empty selection.
  if (count <= 0) return;
  std::vector<int> selected(static_cast<size_t>(count));
  const LRESULT got = SendMessageA(available, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                   reinterpret_cast<LPARAM>(selected.data()));
  selected.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // Ascending indexes append the selected columns in the order the user sees them, top to bottom.
  std::sort(selected.begin(), selected.end());
  // The indexes refer to the available list as it stands now, so the lists are redrawn only after
  // the loop.
  for (int at : selected) {
    TabulonColumnChoice* c = ChoiceNamed(ItemText(available, at));
    if (!c || c->chosen) continue;
    // The position is taken before the flag is set. With two columns chosen the new one gets 2;
    // the other way round it would count itself, get 3 and leave a gap.
    c->position = ChosenCount();
    c->chosen = true;
  }
  ShowColumnLists(page, true);
  EnableMoveButtons(page);
}

void RemoveChosenColumn(HWND page) {
  const LRESULT at = SendDlgItemMessageA(page, kDisplayed, LB_GETCURSEL, 0, 0);
  TabulonColumnChoice* gone = at == LB_ERR ? nullptr : ChoiceAt(static_cast<int>(at));
  if (!gone) return;
  gone->chosen = false;
  // Closes the gap: when position 1 of 0 to 3 goes, 2 becomes 1 and 3 becomes 2. The removed
  // column keeps its position, so the comparison stays valid throughout the loop.
  for (TabulonColumnChoice& c : Work())
    if (c.chosen && c.position > gone->position) --c.position;
  ShowColumnLists(page, true);
  EnableMoveButtons(page);
}

// Swaps the selected displayed column with its neighbour `step` places away (-1 up, +1 down).
void MoveColumn(HWND page, int step) {
  const LRESULT count = SendDlgItemMessageA(page, kDisplayed, LB_GETCOUNT, 0, 0);
  const LRESULT at = SendDlgItemMessageA(page, kDisplayed, LB_GETCURSEL, 0, 0);
  if (count < 2 || at == LB_ERR) return;
  const int from = static_cast<int>(at), to = from + step;
  // The first entry cannot go up (0 - 1 = -1) nor the last one down (`to` equals `count`).
  if (to < 0 || to >= count) return;
  TabulonColumnChoice* moving = ChoiceAt(from);
  TabulonColumnChoice* other = ChoiceAt(to);
  if (!moving || !other) return;
  // Exchanging two positions keeps the numbering free of gaps, so no Renumber is needed.
  moving->position = to;
  other->position = from;
  ShowColumnLists(page, false);
  // Refilling the list dropped its selection; selecting the new place lets repeated clicks carry
  // the same column further.
  SendDlgItemMessageA(page, kDisplayed, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
}

// The record's columns rebuilt from the chosen ones; the old chain stays when memory runs out.
bool TakeColumns() {
  TabulonStruct& r = *Wizard().record;
  TabulonDataStruct* first = nullptr;
  TabulonDataStruct** tail = &first;
  // The new chain follows the work list, not the display; the display order travels in
  // ReportSequence, from which FillColumnLists restores it.
  for (const TabulonColumnChoice& c : Work()) {
    if (!c.chosen) continue;
    TabulonDataStruct* d = AllocTabulonData();
    if (!d) {
      // Frees just the part built so far; the record's own chain has not been touched yet.
      FreeTabulonColumns(first);
      return false;
    }
    d->DataType = c.type;
    d->ColumnNumber = c.number;
    CopyText(d->ColumnName, sizeof d->ColumnName, c.name.c_str());
    d->ReportSequence = c.position;
    *tail = d;
    tail = &d->Next;
  }
  // Reached only with a complete new chain, so the record never points to freed or half-built
  // columns.
  FreeTabulonColumns(r.Columns);
  r.Columns = first;
  return true;
}

}  // namespace

INT_PTR CALLBACK TabulonFieldsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      ShowPagePicture(page);
      FillColumnLists(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kAdd) {
        AddChosenColumns(page);
        return TRUE;
      }
      if (LOWORD(wParam) == kRemove) {
        RemoveChosenColumn(page);
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      const NMHDR& header = *reinterpret_cast<const NMHDR*>(lParam);
      if (header.idFrom == static_cast<UINT_PTR>(kMove) && header.code == UDN_DELTAPOS) {
        // The arrows keep their default range, where the up arrow steps downwards.
        const auto& step = reinterpret_cast<const NMUPDOWN&>(header);
        MoveColumn(page, step.iDelta < 0 ? -1 : 1);
        // A nonzero reply refuses the change of the arrow control's own position; only the column
        // order moves.
        return PageReply(page, TRUE);
      }
      // `onFinish` is false because Finish is offered on the last page, not here. The refill on
      // coming back reads the columns of the table the record names by then, which may have
      // changed on the Table page.
      return PageNotify(
          page, header, 3,
          [&] {
            if (TakeColumns()) return true;
            MessageBoxA(page, "There is not enough memory to keep the chosen fields.", "Zovevevuv",
                        MB_OK | MB_ICONSTOP);
            return false;
          },
          false, [&] { FillColumnLists(page); });
    }
    case WM_DESTROY:
      HidePagePicture(page);
      return FALSE;
  }
  return FALSE;
}

}  // namespace site
