/*
 * Runs the editor for one include or exclude filter and moves its values between the FilterStruct
 * and the controls. AddProfileFilter and EditProfileFilter hand the chain helpers a callback that
 * opens the modal dialog on a new filter or a copy, and only IDOK counts as acceptance. The dialog
 * procedure keeps the request in g_editor from WM_INITDIALOG to WM_DESTROY, fills the controls at
 * the start and reads them back on OK. Combo notifications go to FillFilterGroupCombo, which
 * depends on the typed text saved in the same state.
 */
#include "filter_dialogs.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "hitcore/adviews.h"
#include "module_resources.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/helpers.h"
#include "list_dialogs.h"
#include "qvshell/winhelpers.h"
#include "site_module.h"

namespace site {

namespace {

using namespace FilterId;
// Buffer size for control and list text; a field longer than 299 characters is cut when read,
// since one byte holds the terminator.
constexpr int kFieldSize = 300;

struct EditorState {
  FilterEditRequest* request = nullptr;
  // Set only when the font is separate from the dialog's own, because WM_DESTROY deletes whatever
  // is stored here.
  HFONT bold = nullptr;
  char typed[kFieldSize] = "";  // a pick list's text when it dropped down
};
EditorState g_editor;  // the editor is modal and never open twice

// Ties each combo that has ready-made patterns to its TEXT resource; an id absent from this table
// is ignored by FillFilterGroupCombo.
constexpr struct {
  int id;
  UINT list;
} kPickLists[] = {{kCodes, kPickCodes}, {kUsers, kPickUsers}, {kFiles, kPickFiles}, {kReferrer, kPickReferrer}};

// The pick list as (group, patterns) pairs; CR at line ends dropped.
std::vector<std::pair<std::string, std::string>> LoadPickList(UINT id) {
  std::vector<std::pair<std::string, std::string>> groups;
  int size = 0;
  LPSTR text = ModuleTextResource(id, &size);
  if (!text) return groups;
  std::vector<std::string> lines;
  std::string all(text, static_cast<size_t>(size));
  QVUI_MyFree(text);
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // The last line may lack a line end. Text that does end in one adds no empty line, because the
    // loop condition then fails.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Lines are taken in twos, so an odd last line is dropped: five lines give two pairs.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) groups.emplace_back(lines[i], lines[i + 1]);
  return groups;
}

// With firstOnly the head node's text is returned whole, which suits the directory, stored unsplit
// by StoreList; otherwise the nodes are joined into one string.
std::string ListText(const FilterStringList* list, bool firstOnly) {
  if (!list) return "";
  if (firstOnly) return list->Text;
  char text[kFieldSize] = "";
  FilterStructToString(list, text, sizeof text);
  return text;
}

std::string FieldText(HWND dialog, int id) {
  char text[kFieldSize] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Replaces the list with one made from the field (none for an empty field).
void StoreList(HWND dialog, int id, FilterStringList** list, bool split) {
  // The old list is released and the pointer cleared first, so an empty field leaves null and not
  // a freed pointer.
  FreeFilterStrings(*list);
  *list = nullptr;
  std::string text = FieldText(dialog, id);
  if (!text.empty()) FilterStringToStruct(text.c_str(), list, split ? TRUE : FALSE);
}

void SetBold(HWND dialog) {
  g_editor.bold = QVUI_GetBoldFaceFont(dialog);
  // When the bold font is the one the dialog already uses, it is not kept, so it is neither
  // applied nor deleted later.
  if (!g_editor.bold || g_editor.bold == reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0))) {
    g_editor.bold = nullptr;
    return;
  }
  for (int id = 8110; id <= 8118; ++id) SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_editor.bold), FALSE);
}

INT_PTR RunEditor(HWND owner, FilterEditRequest* request) {
  auto tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kEditFilterDialog));
  // A template that cannot be loaded looks like a cancel, so the callers do not accept the filter.
  if (!tmpl) return IDCANCEL;
  return DialogBoxIndirectParamA(Module().language, tmpl, owner, &EditFilterDlg, reinterpret_cast<LPARAM>(request));
}

}  // namespace

// On drop-down the combo lists group names while its edit field keeps the typed patterns. On
// selection change the chosen name gives way to that group's patterns: picking row 2 leaves
// groups[2].second as the sole row, selected as row 0.
void FillFilterGroupCombo(HWND dialog, int id, int notification) {
  UINT listId = 0;
  for (const auto& p : kPickLists)
    if (p.id == id) listId = p.list;
  if (!listId || (notification != CBN_DROPDOWN && notification != CBN_SELCHANGE)) return;
  HWND combo = GetDlgItem(dialog, id);
  // Read before CB_RESETCONTENT, which clears the selection and the edit text.
  LRESULT position = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  const auto groups = LoadPickList(listId);
  if (notification == CBN_DROPDOWN) GetWindowTextA(combo, g_editor.typed, sizeof g_editor.typed);
  // Fallback for a selection change without a valid row: the text saved at drop-down is put back.
  std::string text = g_editor.typed;
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  if (notification == CBN_DROPDOWN) {
    position = CB_ERR;
    for (size_t i = 0; i < groups.size(); ++i) {
      SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(groups[i].first.c_str()));
      // Preselects the first group whose patterns equal the typed text, ignoring case; without a
      // match the position stays CB_ERR and nothing is selected.
      if (position == CB_ERR && strcasecmp(groups[i].second.c_str(), g_editor.typed) == 0) position = static_cast<LRESULT>(i);
    }
  } else if (position >= 0 && static_cast<size_t>(position) < groups.size()) {
    text = groups[static_cast<size_t>(position)].second;
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    position = 0;
  }
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  // Must follow CB_SETCURSEL, which would otherwise leave the group name, or nothing, in the edit
  // field.
  SetWindowTextA(combo, text.c_str());
}

void FillAdvertisingCombo(HWND dialog, const char* value, int filterType) {
  HWND combo = GetDlgItem(dialog, kAdvertising);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(filterType == FILTER_INCLUDE ? "*" : ""));
  // Zero means both "no match yet" and the row selected when no definition matches.
  LRESULT selected = 0;
  if (FILE* file = CVX_OpenAdViewsDataFile()) {
    for (;;) {
      char name[kAdNameBuffer] = "", view[kAdTextBuffer] = "", click[kAdTextBuffer] = "";
      // A negative result means the engine has closed the file, zero ends the entries, and a
      // positive one delivers an entry, skipped if its name is empty.
      int r = CVX_GetAdViewsEntry(file, name, view, click);
      if (r < 0) {
        file = nullptr;  // the engine closed it
        break;
      }
      if (r == 0) break;
      if (!name[0]) continue;
      LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      if (!selected && value && *value && (strcasecmp(view, value) == 0 || strcasecmp(click, value) == 0)) selected = at;
    }
    if (file) CVX_CloseAdViewsDataFile(file);
  }
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The first definition with this name wins, ignoring case. The outputs are cleared at once, so a
// file that cannot be opened gives the same empty result as an unknown name.
void FindAdvertisingValues(const char* name, std::string* view, std::string* click) {
  view->clear();
  click->clear();
  FILE* file = CVX_OpenAdViewsDataFile();
  if (!file) return;
  for (;;) {
    char n[kAdNameBuffer] = "", v[kAdTextBuffer] = "", c[kAdTextBuffer] = "";
    int r = CVX_GetAdViewsEntry(file, n, v, c);
    if (r < 0) return;  // closed by the engine
    if (r == 0) break;
    if (n[0] && strcasecmp(n, name) == 0) {
      *view = v;
      *click = c;
      break;
    }
  }
  CVX_CloseAdViewsDataFile(file);
}

// Users, multi-home domains and files are split into several patterns on the way back; directory,
// referrer and the advertising values each stay one string.
void TransferFilterFields(HWND dialog, int toDialog, FilterStruct* f) {
  if (toDialog) {
    // One less than the array size, leaving room for the terminator.
    SendDlgItemMessageA(dialog, kName, EM_LIMITTEXT, sizeof f->Name - 1, 0);
    SetDlgItemTextA(dialog, kName, f->Name);
    char codes[kFieldSize] = "";
    ReturnCodeStructToString(f, codes, sizeof codes);
    SetDlgItemTextA(dialog, kCodes, codes);
    SetDlgItemTextA(dialog, kUsers, ListText(f->Users, false).c_str());
    SetDlgItemTextA(dialog, kMultiHome, ListText(f->MultiHomeDomain, false).c_str());
    SetDlgItemTextA(dialog, kDirectory, ListText(f->Directory, true).c_str());
    SetDlgItemTextA(dialog, kFiles, ListText(f->Files, false).c_str());
    CheckDlgButton(dialog, kSubDirs, f->IncludeSubDirs ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(dialog, kReferrer, ListText(f->Referrer, false).c_str());
    // The click value is preferred over the view value; FillAdvertisingCombo compares it with both
    // columns to find the name.
    const char* ad = f->AdClick ? f->AdClick->Text : f->AdView ? f->AdView->Text : nullptr;
    FillAdvertisingCombo(dialog, ad, f->FilterType);
    return;
  }
  std::string name = FieldText(dialog, kName);
  CopyText(f->Name, sizeof f->Name, name.c_str());
  StoreList(dialog, kUsers, &f->Users, true);
  StoreList(dialog, kMultiHome, &f->MultiHomeDomain, true);
  StoreList(dialog, kDirectory, &f->Directory, false);
  StoreList(dialog, kFiles, &f->Files, true);
  f->IncludeSubDirs = IsDlgButtonChecked(dialog, kSubDirs) == BST_CHECKED ? 1 : 0;
  StoreList(dialog, kReferrer, &f->Referrer, false);
  FreeFilterStrings(f->AdView);
  FreeFilterStrings(f->AdClick);
  f->AdView = f->AdClick = nullptr;
  std::string view, click;
  // The combo holds a definition's name while the filter stores its values. A name with no
  // definition yields two empty strings, so both lists stay null.
  FindAdvertisingValues(FieldText(dialog, kAdvertising).c_str(), &view, &click);
  if (!view.empty()) FilterStringToStruct(view.c_str(), &f->AdView, FALSE);
  if (!click.empty()) FilterStringToStruct(click.c_str(), &f->AdClick, FALSE);
  ReturnCodeStringToStruct(FieldText(dialog, kCodes).c_str(), f);
  // These two lists are not shown in the dialog, and accepting it empties them.
  FreeFilterStrings(f->Spare);
  FreeFilterStrings(f->SearchKeywords);
  f->Spare = f->SearchKeywords = nullptr;
}

int AddProfileFilter(HWND owner, CorvexEntry* profile, bool include) {
  return AddChainFilter(
      &profile->Filters, include ? CreateNewIncludeFilter() : CreateNewExcludeFilter(), include,
      [&](FilterStruct* f) {
        FilterEditRequest request{include ? kNewInclude : kNewExclude, profile, f};
        return RunEditor(owner, &request) == IDOK;
      },
      &FreeOneFilter);
}

int EditProfileFilter(HWND owner, CorvexEntry* profile, FilterStruct* filter) {
  // The mode follows the stored filter type, so editing never turns an include filter into an
  // exclude filter here.
  const int mode = filter->FilterType == FILTER_INCLUDE ? kEditInclude : kEditExclude;
  return ReplaceChainFilter(
      &profile->Filters, filter, &MakeCopyOfFilter,
      [&](FilterStruct* copy) {
        FilterEditRequest request{mode, profile, copy};
        return RunEditor(owner, &request) == IDOK;
      },
      &FreeOneFilter);
}

}  // namespace site

using namespace site;

INT_PTR CALLBACK EditFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_editor.request = reinterpret_cast<FilterEditRequest*>(lParam);
      SetBold(dialog);
      SetWindowTextA(dialog, g_editor.request->filter->Name);
      TransferFilterFields(dialog, 1, g_editor.request->filter);
      QVUI_CenterDialog(dialog);
      SetFocus(GetDlgItem(dialog, FilterId::kName));
      // FALSE keeps the focus just set on the name field; TRUE would let the dialog manager choose
      // the control.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // Fields are read while the controls still exist; Cancel skips this, so the filter keeps
          // its values.
          TransferFilterFields(dialog, 0, g_editor.request->filter);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case FilterId::kHelp: OpenModuleHelp(dialog, 4048); return TRUE;
        default: FillFilterGroupCombo(dialog, LOWORD(wParam), HIWORD(wParam)); return FALSE;
      }
    case WM_DESTROY:
      if (g_editor.bold) DeleteObject(g_editor.bold);
      // Clears the request, font handle and typed text, so the next editor starts without stale
      // pointers.
      g_editor = EditorState();
      return FALSE;
  }
  return FALSE;
}
