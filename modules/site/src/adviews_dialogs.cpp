// The Ad Views and Clicks Configuration dialog over ADVIEWS.TXT, its entry and removal
// dialogs. The file is written only when an ad is saved or removed; a double quote, which would
// end a field early when the file is read back, is refused in every field.
#include <cstring>
#include <string>

#include "list_dialogs.h"
#include "list_editor.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/listview.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"
#include "site_lists.h"
#include "site_module.h"

namespace site {
namespace {

using namespace AdId;
constexpr UINT kTextEditCaption = 9383, kTextNewCaption = 9384, kTextNoQuotes = 9485;
constexpr unsigned kHelpEntry = 4070;
constexpr WORD kPictureEntry = 2;
constexpr int kEntryPicture = 1143;

// Plugs the ad list into the generic list editor: the constructor hands over control, dialog and
// text ids, and the overrides give row access. It works on its own copy in `data`, which Load
// fills and SaveAdList writes back.
struct AdEditor : ListEditor {
  AdList data;
  AdEditor() {
    list = kList, add = kAdd, edit = kEdit, remove = kDelete, help = kHelp, close = kClose, picture = kPicture;
    removeName = kRemoveName, removeOk = kRemoveOk, removeCancel = kRemoveCancel, removeHelp = kRemoveHelp;
    removePicture = kRemovePicture;
    entryDialog = kAdEntryDialog, removeDialog = kAdRemoveDialog;
    textColumns = 10117, textLimit = 5735, textLimitCaption = 5736;
    helpList = 4069, helpRemove = 4072;
    pictureList = 4, pictureRemove = 3;
  }
  // The result tells the caller whether the list limit was hit while reading, not whether the read
  // succeeded.
  bool Load() override {
    data = LoadAdList();
    return data.limitHit;
  }
  size_t Count() const override { return data.entries.size(); }
  size_t Limit() const override { return kListLimit; }
  std::string RowText(size_t row) const override { return data.entries[row].description + "\t"; }
  std::string Key(size_t row) const override { return data.entries[row].description; }
  std::string RemoveName(size_t row) const override { return data.entries[row].description; }
  // `row` must be below Count(), since the iterator arithmetic has no check of its own.
  void Erase(size_t row) override { data.entries.erase(data.entries.begin() + static_cast<std::ptrdiff_t>(row)); }
  bool Save() override { return SaveAdList(data); }
};

// The cast is unchecked, so this may be called only while the current list editor is an AdEditor,
// as it is for the dialogs started from LogConfigureAdViews.
AdEditor& Editor() { return static_cast<AdEditor&>(CurrentListEditor()); }

// Reads at most 255 characters of the control and then cuts the text to `max`, so an entry keeps
// to its field widths whatever the edit control accepted.
std::string Field(HWND dialog, int id, size_t max) {
  char text[256] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return std::string(text).substr(0, max);
}

// OK needs a description and at least one of click and file: a description with only a file will
// do, a description alone will not.
void EnableOk(HWND dialog) {
  bool ok = GetWindowTextLengthA(GetDlgItem(dialog, kDescription)) > 0 &&
            (GetWindowTextLengthA(GetDlgItem(dialog, kClick)) > 0 || GetWindowTextLengthA(GetDlgItem(dialog, kFile)) > 0);
  EnableWindow(GetDlgItem(dialog, kOk), ok);
}

// Returns false with nothing stored when a field holds a double quote; the focus then goes to the
// first such field in the order file, click, description.
bool SaveEntry(HWND dialog) {
  AdEditor& s = Editor();
  AdEntry e{Field(dialog, kFile, kAdFileMax), Field(dialog, kClick, kAdClickMax),
            Field(dialog, kDescription, kAdDescriptionMax)};
  for (int id : {kFile, kClick, kDescription}) {
    const std::string& text = id == kFile ? e.file : id == kClick ? e.click : e.description;
    if (text.find('"') != std::string::npos) {
      MessageBoxA(dialog, LangText(kTextNoQuotes).c_str(), "Zovevevuv", MB_OK | MB_ICONWARNING);
      SetFocus(GetDlgItem(dialog, id));
      return false;
    }
  }
  // Copied before the callback runs, because moving `e` into the list leaves its description
  // unspecified while Store still needs the key.
  std::string key = e.description;
  s.Store(dialog, key, [&] { InsertAdEntry(s.data, std::move(e)); });
  return true;
}

INT_PTR CALLBACK EntryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static const int kLabels[] = {8124, 8125, 8101, 0};
  AdEditor& s = Editor();
  switch (message) {
    case WM_INITDIALOG:
      if (!OpenEntryDialog(dialog, lParam, kLabels, kEntryPicture, kPictureEntry)) return TRUE;
      SetWindowTextA(dialog, LangText(s.entryIsNew ? kTextNewCaption : kTextEditCaption).c_str());
      // The description takes up to 99 typed characters, the file and click fields 49 each.
      for (int id : {kDescription, kFile, kClick}) SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, id == kDescription ? 99 : 49, 0);
      // A negative selection such as -1 turns into a huge size_t and fails this bound, so the
      // fields are filled only from a row that exists.
      if (!s.entryIsNew && static_cast<size_t>(s.selection) < s.data.entries.size()) {
        const AdEntry& e = s.data.entries[static_cast<size_t>(s.selection)];
        SetDlgItemTextA(dialog, kDescription, e.description.c_str());
        SetDlgItemTextA(dialog, kFile, e.file.c_str());
        SetDlgItemTextA(dialog, kClick, e.click.c_str());
      }
      // Runs after the fields are filled, so OK starts disabled for a new, empty entry and enabled
      // for a complete one.
      EnableOk(dialog);
      QVUI_CenterDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE) {
        EnableOk(dialog);
        return TRUE;
      }
      // The callback looks at the state of the OK button itself, so a confirmation that arrives
      // while the button is disabled saves nothing.
      return EntryDialogCommand(dialog, wParam, kHelpEntry,
                                [&] { return IsWindowEnabled(GetDlgItem(dialog, kOk)) && SaveEntry(dialog); })
                 ? TRUE
                 : FALSE;
    case WM_DESTROY:
      CloseEntryDialog(dialog, kEntryPicture);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int LogConfigureAdViews(HWND owner) {
  AdEditor editor;
  // Set here rather than in the constructor because EntryDlg is defined after AdEditor and itself
  // depends on it.
  editor.entryProc = EntryDlg;
  return RunListEditor(owner, kAdViewsDialog, editor);
}

}  // namespace site
