// The list-and-entry editing flow the intranet and advertising list dialogs share: the list
// dialog (fill, selection, add/edit/remove), the removal dialog and the list limit message.
// Each list supplies its data and ids; its entry dialog stays its own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "qvwin.h"
#include "module_state.h"

namespace qvmod {

struct ListEditor {
  // Ids of the list dialog.
  int list, add, edit, remove, help, close, picture;
  // Ids of the removal dialog.
  int removeName, removeOk, removeCancel, removeHelp, removePicture;
  int entryDialog, removeDialog;
  DLGPROC entryProc;  // its WM_INITDIALOG lParam is 1 for a new entry, 0 to edit the selection
  UINT textColumns, textLimit, textLimitCaption;
  unsigned helpList, helpRemove;
  WORD pictureList, pictureRemove;

  int selection = 0;
  bool limitShown = false;  // the limit is told once per opening, not at every re-read
  std::string saved;        // key of the entry just saved, selected by the next refresh
  HWND dialog = nullptr;
  bool entryIsNew = true;  // what the entry dialog now open edits

  virtual ~ListEditor() = default;
  // Re-reads the file; true when it held more entries than the limit.
  virtual bool Load() = 0;
  virtual size_t Count() const = 0;
  // The most entries the list may hold.
  virtual size_t Limit() const = 0;
  virtual std::string RowText(size_t row) const = 0;  // tab-separated columns
  virtual std::string Key(size_t row) const = 0;
  virtual std::string RemoveName(size_t row) const = 0;
  virtual void Erase(size_t row) = 0;
  [[nodiscard]] virtual bool Save() = 0;
  // Shows the row's details beside the list (-1: none).
  virtual void ShowRow(int) {}

  // Puts the entry `insert` adds in place of the one edited (or beside the others when new),
  // to be selected by the next refresh under `key`, and writes the file.
  void Store(HWND owner, const std::string& key, const std::function<void()>& insert);
};

// Runs the list dialog `id` over `editor`; 0.
int RunListEditor(HWND owner, int id, ListEditor& editor);
// The editor of the list dialog now open.
ListEditor& CurrentListEditor();
// Tells that the list is full.
void ShowListLimit(HWND owner, const ListEditor& editor);
// True when a new entry would pass the limit, which is then told.
bool RefuseAtLimit(HWND owner, const ListEditor& editor, bool isNew);
// Tells that the list file could not be written.
void ShowSaveError(HWND owner);

// An entry dialog's WM_INITDIALOG (lParam as RunListEditor passes it): bold labels and its
// picture; false when a new entry would pass the limit, the dialog then ended.
bool OpenEntryDialog(HWND dialog, LPARAM lParam, const int* labels, int picture, WORD bitmap);
// An entry dialog's OK (ending it when `save` agrees), Cancel and Help; false for other commands.
bool EntryDialogCommand(HWND dialog, WPARAM wParam, unsigned helpContext, const std::function<bool()>& save);
// An entry dialog's WM_DESTROY.
void CloseEntryDialog(HWND dialog, int picture);

}  // namespace qvmod
