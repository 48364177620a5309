/*
 * Runs a modal list dialog with add, edit and delete over a ListEditor supplied by the caller,
 * which holds the data and the control ids. RunListEditor publishes that editor in g_editor, and
 * the list, removal and entry dialogs reach it there. Each change goes through the editor (Store
 * or Erase, then Save), and when the child dialog closes, Refresh loads the data again and
 * rebuilds the rows. An entry dialog calls OpenEntryDialog, EntryDialogCommand and
 * CloseEntryDialog, in that order, from its own procedure.
 */
#include "list_editor.h"

#include "dialog_helpers.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/listview.h"
#include "qvshell/winhelpers.h"
#include "module_state.h"

namespace qvmod {
namespace {

// A message private to the list dialog, numbered above WM_USER (1024).
constexpr UINT kRefresh = 5024;
constexpr UINT kTextNoSelectionCaption = 9200, kTextNoSelection = 9201;

// Ids every entry dialog shares.
constexpr int kEntryOk = 8017, kEntryCancel = 12002, kEntryHelp = 8011;

// Not owned, and set only while RunListEditor is running. The dialog procedures dereference it on
// every message without a check, so it must be set before a dialog is created.
ListEditor* g_editor = nullptr;
// Made by OpenEntryDialog and deleted by CloseEntryDialog. There is one slot, so only one entry
// dialog can be open at a time.
HFONT g_entryBold = nullptr;

// Loads the data, refills the list and restores a selection. The row whose key is in `saved` wins,
// else the previous index stays. An index outside the list falls back to 0: with 4 rows, index 4
// becomes 0.
void Refresh(HWND dialog) {
  ListEditor& e = *g_editor;
  if (e.Load() && !e.limitShown) {
    e.limitShown = true;
    ShowListLimit(dialog, e);
  }
  HWND list = GetDlgItem(dialog, e.list);
  ListView_DeleteAllItems(list);
  for (size_t i = 0; i < e.Count(); ++i) {
    qvui::AddListViewRow(list, e.RowText(i).c_str());
    // Compared by key because the saved entry may come back at another row. With duplicate keys
    // the last match is selected.
    if (!e.saved.empty() && e.Key(i) == e.saved) e.selection = static_cast<int>(i);
  }
  // Cleared so that a later refresh keeps the user's own selection instead of jumping back to this
  // entry.
  e.saved.clear();
  int count = static_cast<int>(e.Count());
  if (e.selection < 0 || e.selection >= count) e.selection = 0;
  if (count) SelectListRow(list, e.selection);
  e.ShowRow(count ? e.selection : -1);
  EnableWindow(GetDlgItem(dialog, e.edit), count > 0);
  EnableWindow(GetDlgItem(dialog, e.remove), count > 0);
}

// Refreshes however the dialog ended, so a cancelled edit also reloads the list.
void RunEntry(HWND dialog, bool isNew) {
  DialogBoxParamA(Module().language, MAKEINTRESOURCEA(g_editor->entryDialog), dialog, g_editor->entryProc,
                  isNew ? 1 : 0);
  Refresh(dialog);
}

// Edit and Delete need a selected row of a non-empty list.
bool HaveSelection(HWND dialog, const char* emptyText, const char* emptyCaption) {
  // Checked first, so an empty list gets its own message and not the one about a missing
  // selection.
  if (g_editor->Count() == 0) {
    MessageBoxA(dialog, emptyText, emptyCaption, MB_OK);
    return false;
  }
  if (qvui::GetListViewSelection(GetDlgItem(dialog, g_editor->list)) < 0) {
    MessageBoxA(dialog, LangText(kTextNoSelection).c_str(), LangText(kTextNoSelectionCaption).c_str(), MB_OK);
    return false;
  }
  return true;
}

// Works on e.selection, which the list dialog has set; rows and entries share the same index
// because Refresh adds them in order.
INT_PTR CALLBACK RemoveDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  static HFONT bold = nullptr;
  ListEditor& e = *g_editor;
  switch (message) {
    case WM_INITDIALOG: {
      const int labels[] = {e.removeName, 0};
      bold = BoldLabels(dialog, labels);
      SetDlgItemTextA(dialog, e.removeName, e.RemoveName(static_cast<size_t>(e.selection)).c_str());
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, e.removePicture), QVUI_GetBitmapResource(e.pictureRemove),
                               QVUI_GetBitmapInstance());
      QVUI_CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == IDOK || id == e.removeOk) {
        e.Erase(static_cast<size_t>(e.selection));
        if (!e.Save()) ShowSaveError(dialog);
        e.ShowRow(-1);
        // Moves to the row above the deleted one: after deleting row 3, row 2 is selected.
        // Deleting row 0 keeps 0, where the next entry now stands.
        e.selection = e.selection > 0 ? e.selection - 1 : 0;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL || id == e.removeCancel) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      if (id == e.removeHelp) {
        OpenModuleHelp(dialog, e.helpRemove);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, e.removePicture));
      if (bold) DeleteObject(bold);
      bold = nullptr;
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ListDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ListEditor& e = *g_editor;
  switch (message) {
    case WM_INITDIALOG:
      e.dialog = dialog;
      QVUI_CenterDialog(dialog);
      qvui::AddListViewColumns(GetDlgItem(dialog, e.list), LangText(e.textColumns).c_str());
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, e.picture), QVUI_GetBitmapResource(e.pictureList),
                               QVUI_GetBitmapInstance());
      e.selection = 0;
      // Posted, not called, so the first load and a possible limit message wait until
      // WM_INITDIALOG has returned.
      PostMessageA(dialog, kRefresh, 0, 0);
      return TRUE;
    case kRefresh: Refresh(dialog); return TRUE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      if (!nm || nm->idFrom != static_cast<UINT_PTR>(e.list)) return FALSE;
      if (nm->code == LVN_ITEMCHANGED) {
        int row = qvui::GetListViewSelection(nm->hwndFrom);
        // Moving the selection can report a moment with no row selected. The last real row is kept
        // then, and only the details are cleared.
        if (row >= 0) e.selection = row;
        e.ShowRow(row >= 0 && static_cast<size_t>(row) < e.Count() ? row : -1);
      } else if (nm->code == NM_DBLCLK && e.Count() > 0) {
        RunEntry(dialog, false);
      }
      return TRUE;
    }
    // The ids are members filled in at run time, not constants, so this has to be an if chain
    // instead of a switch.
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == e.add) {
        RunEntry(dialog, true);
      } else if (id == e.edit) {
        if (HaveSelection(dialog, "No entries to edit", "No entries")) RunEntry(dialog, false);
      } else if (id == e.remove) {
        if (HaveSelection(dialog, "No Entries to Delete", "No Entries")) {
          DialogBoxParamA(Module().language, MAKEINTRESOURCEA(e.removeDialog), dialog, RemoveDlg, 0);
          Refresh(dialog);
        }
      } else if (id == e.help) {
        OpenModuleHelp(dialog, e.helpList);
      } else if (id == IDCANCEL || id == e.close) {
        EndDialog(dialog, IDOK);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, e.picture));
      return FALSE;
  }
  return FALSE;
}

}  // namespace

// The editor must outlive the dialog, which holds since the call is modal. The result is 0 even
// when the dialog could not be created.
int RunListEditor(HWND owner, int id, ListEditor& editor) {
  g_editor = &editor;
  DialogBoxParamA(Module().language, MAKEINTRESOURCEA(id), owner, ListDlg, 0);
  g_editor = nullptr;
  return 0;
}

ListEditor& CurrentListEditor() { return *g_editor; }

void ShowListLimit(HWND owner, const ListEditor& editor) {
  MessageBoxA(owner, FormatLangText(editor.textLimit, static_cast<int>(editor.Limit())).c_str(),
              LangText(editor.textLimitCaption).c_str(), MB_OK | MB_ICONINFORMATION);
}

// Only new entries count against the limit, since an edit replaces one. With a limit of 50, a 50th
// entry passes (49 + 1 <= 50) and a 51st is refused.
bool RefuseAtLimit(HWND owner, const ListEditor& editor, bool isNew) {
  if (!isNew || editor.Count() + 1 <= editor.Limit()) return false;
  ShowListLimit(owner, editor);
  return true;
}

void ShowSaveError(HWND owner) {
  MessageBoxA(owner, "Can not create Data file", "Error Updating  File", MB_OK);
}

// The edited entry is erased before `insert` runs, so the index in `selection` still points at the
// old one. A new entry, or a selection outside the list, erases nothing.
void ListEditor::Store(HWND owner, const std::string& key, const std::function<void()>& insert) {
  if (!entryIsNew && selection >= 0 && static_cast<size_t>(selection) < Count()) Erase(static_cast<size_t>(selection));
  saved = key;
  insert();
  if (!Save()) ShowSaveError(owner);
}

// The limit is checked before the font and picture are set up, so a refused dialog has made
// neither. The caller should stop its own initialisation on false.
bool OpenEntryDialog(HWND dialog, LPARAM lParam, const int* labels, int picture, WORD bitmap) {
  ListEditor& e = *g_editor;
  e.entryIsNew = lParam != 0;
  if (RefuseAtLimit(dialog, e, e.entryIsNew)) {
    EndDialog(dialog, 0);
    return false;
  }
  g_entryBold = BoldLabels(dialog, labels);
  QVUI_SubclassFancyBitmap(GetDlgItem(dialog, picture), QVUI_GetBitmapResource(bitmap), QVUI_GetBitmapInstance());
  return true;
}

// When `save` returns false the dialog stays open for correction, but the command still counts as
// handled.
bool EntryDialogCommand(HWND dialog, WPARAM wParam, unsigned helpContext, const std::function<bool()>& save) {
  switch (LOWORD(wParam)) {
    case IDOK:
    case kEntryOk:
      if (save()) EndDialog(dialog, IDOK);
      return true;
    case IDCANCEL:
    case kEntryCancel: EndDialog(dialog, 0); return true;
    case kEntryHelp: OpenModuleHelp(dialog, helpContext); return true;
  }
  return false;
}

// The font handle is reset to null so that closing a dialog refused at the limit, which made no
// font, does not delete an old one again.
void CloseEntryDialog(HWND dialog, int picture) {
  QVUI_UnsubclassWindow(GetDlgItem(dialog, picture));
  if (g_entryBold) DeleteObject(g_entryBold);
  g_entryBold = nullptr;
}

}  // namespace qvmod
