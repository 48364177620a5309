// Driving the headless windows from tests: scripts that act on dialogs by template id,
// clicks, texts, keys, pumping, the fake clock, a text dump of window trees and PNG pictures.
//
// A dialog script runs on the dialog's thread, inside that thread's message loop (for a
// modal dialog, its own loop), the first time the loop finds nothing to do after the dialog
// was initialised. Keys and mouse clicks go through the input queue, so keyboard hooks,
// IsDialogMessage and TranslateMessage see them; they are retrieved by the next pump.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/window.h"

namespace qvtest {

using DialogScript = std::function<void(HWND dlg)>;

// Runs `script` for dialogs made from template `templateId` (by id, or from a template
// tagged with qvp::TagDialogTemplate): for the next `times` such dialogs, or for all of them
// when `times` is negative. Returns a token for RemoveDialogScript.
QVPLAT_API int OnDialog(int templateId, DialogScript script, int times = 1);
QVPLAT_API void RemoveDialogScript(int token);
QVPLAT_API void ClearDialogScripts();

// The live dialog of a template id that is highest in z-order (top-level dialogs first,
// then dialogs inside other windows), or NULL.
QVPLAT_API HWND FindDialog(int templateId);

// A control's text through WM_SETTEXT / WM_GETTEXT; false when there is no such control.
QVPLAT_API bool SetText(HWND dlg, int id, const char* text);
QVPLAT_API std::string GetText(HWND dlg, int id);
// BM_CLICK on a visible, enabled control (a button then sends WM_COMMAND BN_CLICKED to its
// parent); false when the control is missing, hidden or disabled.
QVPLAT_API bool Click(HWND dlg, int id);
// Clicks a check box or radio button until BM_GETCHECK reports `state` (at most 3 clicks).
QVPLAT_API bool Check(HWND dlg, int id, UINT state);
// Clicks IDOK / IDCANCEL, or sends the command when the dialog has no such button.
QVPLAT_API bool PressOk(HWND dlg);
QVPLAT_API bool PressCancel(HWND dlg);
// Moves the focus to a control as the dialog manager does (WM_NEXTDLGCTL).
QVPLAT_API bool Focus(HWND dlg, int id);

// Chooses an item of a combo box or list box as a user would: by exact text (ignoring
// case) or by index. A combo box drops down, selects, sends CBN_SELCHANGE and
// CBN_SELENDOK, and closes up; a list box sends LBN_SELCHANGE when it has LBS_NOTIFY (a
// multi-selection list adds the item to its selection). False when the control or item
// is missing, hidden or disabled. (ctl_testapi.cpp)
QVPLAT_API bool ChooseComboItem(HWND dlg, int id, const char* text);
QVPLAT_API bool ChooseComboItem(HWND dlg, int id, int index);
QVPLAT_API bool ChooseListItem(HWND dlg, int id, const char* text);
QVPLAT_API bool ChooseListItem(HWND dlg, int id, int index);

// Selects tab `index` of a tab control as a click on it does: TCN_SELCHANGING to the parent
// (a non-zero answer refuses), then TCN_SELCHANGE. False when the control or tab is missing,
// hidden or disabled, or the change was refused. (ctl_testapi.cpp)
QVPLAT_API bool SelectTab(HWND dlg, int id, int index);
// Chooses a list view item as a click on its label does: scrolled into view, every other
// item deselected, the item selected and focused (LVN_ITEMCHANGING / LVN_ITEMCHANGED), then
// NM_CLICK; with `activate` a double click follows (NM_DBLCLK, LVN_ITEMACTIVATE). By label
// text (ignoring case) or index. False when the control or item is missing, hidden or
// disabled, or the item did not end up selected.
QVPLAT_API bool ChooseListViewItem(HWND dlg, int id, const char* text, bool activate = false);
QVPLAT_API bool ChooseListViewItem(HWND dlg, int id, int index, bool activate = false);
// Clicks the title of column `col` of a report-view list view (LVN_COLUMNCLICK); false when
// there is no such column or the titles are no buttons (LVS_NOSORTHEADER).
QVPLAT_API bool ClickListViewColumn(HWND dlg, int id, int col);
// Clicks an up-down control's up arrow `steps` times (the down arrow for a negative count).
QVPLAT_API bool ClickUpDown(HWND dlg, int id, int steps);

// Queues a key press (down, up) with the given modifiers for the foreground window's thread;
// the focus window at retrieval gets it. Alt makes WM_SYSKEYDOWN / WM_SYSKEYUP.
QVPLAT_API void PressKey(UINT vk, bool shift = false, bool ctrl = false, bool alt = false);
// Types ASCII text as key presses (US layout, Shift as needed); other bytes go as WM_CHAR.
QVPLAT_API void TypeText(const char* text);
// Sets a key of the logical keyboard (GetKeyState / GetAsyncKeyState) directly.
QVPLAT_API void SetKeyState(UINT vk, bool down);
// Queues a left click (button down and up) at a client point of a window.
QVPLAT_API bool ClickAt(HWND hwnd, int x, int y);

// Handles everything the calling thread has to do now: sent and posted messages, input,
// paints and due timers, passing dialog messages through IsDialogMessage. Stops at WM_QUIT
// (which stays queued) or after `limit` messages; returns how many were handled.
QVPLAT_API int PumpUntilIdle(int limit = 100000);
// Advances the current environment's fake clock and pumps until idle.
QVPLAT_API int AdvanceClock(uint64_t ms);

// One line per window: indentation by depth, class, id, text, style flags, rectangle in the
// parent's client coordinates, visible/hidden, enabled/disabled. NULL dumps every top-level
// window (in z-order) with its descendants.
QVPLAT_API std::string DumpWindowTree(HWND root = nullptr);

// Repaints a top-level window and its children through WM_PAINT and writes its drawing
// surface to a PNG file; false without GDI or when the file cannot be written.
[[nodiscard]] QVPLAT_API bool SavePng(HWND top, const char* path);

}  // namespace qvtest

// ---- Property sheets and wizards (propsheet.cpp) ----
namespace qvtest {

// The property sheet of a page, or the sheet itself; NULL for other windows.
QVPLAT_API HWND SheetOf(HWND pageOrSheet);
// The page the sheet shows now, or NULL.
QVPLAT_API HWND SheetPage(HWND pageOrSheet);
// Chooses the page at `index` of a tabbed sheet as a click on its tab does: the shown page
// may refuse (PSN_KILLACTIVE). True when that page is shown afterwards.
QVPLAT_API bool ChooseSheetPage(HWND pageOrSheet, int index);
// Clicks a sheet button (PSBTN_BACK, PSBTN_NEXT, PSBTN_FINISH, PSBTN_OK, PSBTN_APPLYNOW,
// PSBTN_CANCEL, PSBTN_HELP); false when the sheet has it hidden or disabled.
QVPLAT_API bool PressSheetButton(HWND pageOrSheet, int button);

}  // namespace qvtest

// ---- Common file dialogs (commdlg.cpp) ----
namespace qvtest {

// What a file dialog shows when it opens.
struct FileDialogRequest {
  bool save = false;  // GetSaveFileName
  HWND owner = nullptr;
  std::string title;         // lpstrTitle, else "Open" or "Save As"
  std::string initialDir;    // lpstrInitialDir as given
  std::string initialFile;   // lpstrFile as given
  std::vector<std::pair<std::string, std::string>> filters;  // (title, pattern)
  DWORD filterIndex = 0;
  DWORD flags = 0;
  std::string defaultExtension;
};
// The path the user chooses (a relative name is taken in the initial folder: lpstrInitialDir,
// else the folder of the initial file, else the current one), or nullopt to cancel.
using FileDialogScript = std::function<std::optional<std::string>(const FileDialogRequest&)>;

// Answers the next `times` file dialogs (all of them when negative) with `script`; scripts
// answer in the order they were added. Returns a token for RemoveFileDialogScript.
QVPLAT_API int OnFileDialog(FileDialogScript script, int times = 1);
QVPLAT_API void RemoveFileDialogScript(int token);
QVPLAT_API void ClearFileDialogScripts();

}  // namespace qvtest
