// The report-language editor: an options page that edits the report languages (the ".RPL"
// files of a template folder) item by item over the tree of LANG.TRE, with find and replace,
// adding, removing, restoring from a language's ".ORG" copy and the choice of the default.
// Each module that shows it gives its own folder, resources, ids, texts, settings and help
// through a LanguageEditorConfig, and keeps one LanguageEditor whose Page its dialog
// procedure calls.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qvshell/export.h"
#include "qvwin/types.h"

namespace qvui {

// One line of LANG.TRE: its level (1 top), label, tag ("<name>", empty for a group) and the
// index of its parent among the items before it (-1 for the root).
struct LanguageTreeItem {
  int level = 0;
  std::string label;
  std::string tag;
  int parent = -1;
};
// The items of a LANG.TRE text in file order.
QVUI_API std::vector<LanguageTreeItem> ParseLanguageTree(std::string_view text);

// The texts the editor shows; those marked take one argument in printf form.
enum class LanguageEditorText {
  Caption,           // the editor's message boxes
  SaveBeforeSwitch,  // unsaved changes before the language goes
  CannotSave,
  SaveCaption,
  NotFound,
  FindCaption,
  Replaced,  // %d: items replaced
  ReplaceCaption,
  RemoveQuestion,  // %s: the language
  CannotRemove,    // %s: the language
  BadName,
  NameExists,  // %s: the new name
};

// Dialog templates and control ids of the page and its Add, Find/Replace and Restore dialogs.
struct LanguageEditorIds {
  int page, addDialog, findDialog, restoreDialog;
  // The page.
  int restore, content, tree, add, remove, languages, setDefault, collapseAll, expandAll, find, save;
  // Add.
  int baseList, newName;
  // Find/Replace.
  int findText, replaceText, searchText, searchTitle, matchCase, findNext, replace, replaceAll;
  // Restore.
  int restoreItem, restoreAll;
};
// The ids of a module that names them as the editor's ids are named: the templates
// kLanguagePage, kAddLanguageDialog, kFindReplaceDialog and kRestoreDialog, and the controls
// k<Name> in the namespace `controls`.
#define QVUI_LANGUAGE_EDITOR_IDS(controls)                                                               \
  qvui::LanguageEditorIds {                                                                              \
    kLanguagePage, kAddLanguageDialog, kFindReplaceDialog, kRestoreDialog, controls::kRestore,            \
        controls::kContent, controls::kTree, controls::kAdd, controls::kRemove, controls::kLanguages,     \
        controls::kSetDefault, controls::kCollapseAll, controls::kExpandAll, controls::kFind,             \
        controls::kSave, controls::kBaseList, controls::kNewName, controls::kFindText,                    \
        controls::kReplaceText, controls::kSearchText, controls::kSearchTitle, controls::kMatchCase,      \
        controls::kFindNext, controls::kReplace, controls::kReplaceAll, controls::kRestoreItem,           \
        controls::kRestoreAll                                                                             \
  }

struct LanguageEditorConfig {
  LanguageEditorIds ids{};
  // The library that holds the three dialogs and the tree pictures.
  std::function<HINSTANCE()> resources;
  // Bitmaps of the tree pictures, in image-list order: one loaded and not shown, then the open
  // group, closed group, leaf and changed leaf; magenta is transparent. All zero: plain drawn
  // squares.
  std::array<int, 5> treeBitmaps{};
  // The template folder, ending in "/".
  std::function<std::string()> folder;
  // The default report language, and writing a new one (false when it could not be written).
  std::function<std::string()> readDefault;
  std::function<bool(const std::string& name)> saveDefault;
  std::function<std::string(LanguageEditorText)> text;
  std::function<void(HWND page)> help;
  // Called at page creation with the page parameter, before the default language is read.
  std::function<void(HWND page, LPARAM parameter)> onInit;
  // Called on every activation of the page.
  std::function<void()> onActivate;
  // Remove asks first and never takes English or the default language.
  bool guardRemove = false;
  // Apply and closing the sheet ask whether to keep unsaved changes.
  bool askBeforeClosing = false;
};

class QVUI_API LanguageEditor {
 public:
  explicit LanguageEditor(LanguageEditorConfig config);
  ~LanguageEditor();
  LanguageEditor(const LanguageEditor&) = delete;
  LanguageEditor& operator=(const LanguageEditor&) = delete;

  // The page's dialog procedure, for the module's own one to call.
  INT_PTR Page(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qvui
