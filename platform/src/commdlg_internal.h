// What the common dialogs share: the calling thread's error, and the file dialogs' handling of
// a chosen name (commdlg.cpp), used alike for scripted answers and for the dialog on screen
// (commdlg_file.cpp).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qvwin/commdlg.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/styles.h"
#include "qvwin/types.h"

namespace qvp {
void SetCommDlgError(DWORD error);
DWORD CommDlgError();

// A control of a common dialog's in-memory template, shown.
inline DialogItem CommonDialogItem(NameOrOrdinal cls, DWORD style, int x, int y, int cx, int cy, int id,
                                   const char* text) {
  DialogItem item;
  item.style = WS_CHILD | WS_VISIBLE | style;
  item.x = static_cast<int16_t>(x);
  item.y = static_cast<int16_t>(y);
  item.cx = static_cast<int16_t>(cx);
  item.cy = static_cast<int16_t>(cy);
  item.id = static_cast<WORD>(id);
  item.cls = std::move(cls);
  item.text = NameOrOrdinal::Name(text);
  return item;
}
inline DialogItem CommonDialogItem(WORD atom, DWORD style, int x, int y, int cx, int cy, int id, const char* text) {
  return CommonDialogItem(NameOrOrdinal::Ordinal(atom), style, x, y, cx, cy, id, text);
}
// The bytes of a common dialog's template in the common dialogs' font, tagged with `id` so
// that scripts find the dialog by that id; empty when it cannot be encoded.
const std::string& CommonDialogBytes(DialogTemplate t, int id);
// A control's text without the blanks around it (commdlg_print.cpp).
std::string TrimmedItemText(HWND dlg, int id);

// The (title, pattern) pairs of a zero-separated filter list ended by an empty title.
std::vector<std::pair<std::string, std::string>> ParseFileFilter(const char* filter);
// The folder part of a native path: "" for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
bool IsFolder(const std::string& path);
// The full path of an answer: relative names in the initial folder, the default extension
// added to a name without one.
std::string ChosenFilePath(const OPENFILENAMEA& ofn, const std::string& answer);
// The checks of the flags on a chosen path, as message boxes owned by ofn.hwndOwner; the path
// is returned with its existing components in their stored case. nullopt: refused, the user
// is asked again.
std::optional<std::string> CheckChosenFile(const OPENFILENAMEA& ofn, bool save, const std::string& title,
                                           const std::string& path);
// Writes the chosen path into the record; false (FNERR_BUFFERTOOSMALL) when it does not fit.
bool DeliverChosenFile(OPENFILENAMEA& ofn, const std::string& path);

// Whether a file dialog with no script can be shown: a display is there, or a test script
// waits for the dialog's template.
bool FileDialogShowable();
// The dialog on screen: TRUE with the checked choice delivered; FALSE when cancelled or on an
// error (CommDlgExtendedError).
BOOL ShowFileDialog(OPENFILENAMEA& ofn, bool save, const std::string& title);
}  // namespace qvp
