/*
 * Runs the modal dialog that edits one include or exclude filter and ties it into a profile's
 * filter chain. The add and edit functions give the chain helpers a callback that opens the dialog
 * on a filter and reports whether the user confirmed. The dialog procedure fills the controls from
 * that filter when it opens and writes them back only on IDOK. Between messages it keeps the
 * request and the bold font in file-wide variables, which WM_DESTROY clears.
 */
#include "relay_filter_editor.h"

#include "dialog_helpers.h"
#include "filter_chain.h"
#include "module_resources.h"
#include "qvshell/winhelpers.h"
#include "relay_engine.h"

namespace proxy {

namespace {

using namespace FilterId;
using relay::FilterStruct;
constexpr int kFieldSize = 300;
constexpr int kHeadings[] = {8110, 8111, 8112, 8113, 8114, 0};
// Indexed by mode minus 1, so the order must follow FilterEditMode: kEditInclude is 3 and takes
// entry 2.
constexpr const char* kCaptions[] = {"Add an include filter", "Add an exclude filter", "Edit an include filter",
                                     "Edit an exclude filter"};

// The four lists and their fields; the authenticated user is one entry holding the whole text.
struct ListField {
  int id;
  FilterStringList* FilterStruct::*list;
  bool split;
};
constexpr ListField kLists[] = {{kUsersByIp, &FilterStruct::UsersByIP, true},
                                {kSites, &FilterStruct::Sites, true},
                                {kKeywords, &FilterStruct::Keywords, true},
                                {kAuthUser, &FilterStruct::AuthUsers, false}};

FilterEditRequest* g_request = nullptr;  // the editor is modal and never open twice
HFONT g_bold = nullptr;

// The request is a by-value parameter, so its address stays valid for the whole modal run. A
// missing template, a dialog that cannot be opened (-1) and Cancel all give false.
bool RunEditor(HWND owner, FilterEditRequest request) {
  auto tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kEditFilterDialog));
  return tmpl && DialogBoxIndirectParamA(Module().language, tmpl, owner, &EditFilterDlg,
                                         reinterpret_cast<LPARAM>(&request)) == IDOK;
}

}  // namespace

void LoadFilterFields(HWND dialog, const FilterStruct* filter) {
  SetDlgItemTextA(dialog, kName, filter->Name);
  for (const ListField& field : kLists) {
    char text[kFieldSize] = "";
    if (const FilterStringList* list = filter->*field.list) FilterStructToString(list, text, sizeof text);
    SetDlgItemTextA(dialog, field.id, text);
  }
}

void StoreFilterFields(HWND dialog, FilterStruct* filter) {
  char name[sizeof filter->Name] = "";
  GetDlgItemTextA(dialog, kName, name, sizeof name);
  CopyText(filter->Name, sizeof filter->Name, name);
  for (const ListField& field : kLists) {
    char text[kFieldSize] = "";
    GetDlgItemTextA(dialog, field.id, text, sizeof text);
    // A reference to the filter's own pointer. The old list is freed and the pointer nulled before
    // parsing, so an empty field leaves null and not a freed list.
    FilterStringList*& list = filter->*field.list;
    FreeFilterStrings(list);
    list = nullptr;
    if (text[0]) FilterStringToStruct(text, &list, field.split ? TRUE : FALSE);
  }
}

int EditProfileFilter(HWND owner, ProxyProfile* profile, FilterStruct* filter) {
  // Any type other than include is edited as an exclude filter.
  const int mode = filter->FilterType == relay::kProxyFilterInclude ? kEditInclude : kEditExclude;
  return ReplaceChainFilter(
      &profile->Filters, filter, &MakeCopyOfFilter,
      [&](FilterStruct* copy) { return RunEditor(owner, {mode, profile, copy}); }, &FreeOneFilter);
}

int AddProfileFilter(HWND owner, ProxyProfile* profile, bool include) {
  FilterStruct* filter = include ? CreateNewIncludeFilter() : CreateNewExcludeFilter();
  if (filter) filter->FilterType = include ? relay::kProxyFilterInclude : relay::kProxyFilterExclude;
  return AddChainFilter(
      &profile->Filters, filter, include,
      [&](FilterStruct* f) { return RunEditor(owner, {include ? kAddInclude : kAddExclude, profile, f}); },
      &FreeOneFilter);
}

}  // namespace proxy

using namespace proxy;

INT_PTR CALLBACK EditFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      g_request = reinterpret_cast<FilterEditRequest*>(lParam);
      g_bold = BoldLabels(dialog, kHeadings);
      // A mode outside 1 to 4 falls back to kEditInclude, which keeps the caption index in range:
      // mode 0 becomes 3 and shows entry 2.
      const int mode = g_request->mode >= kAddInclude && g_request->mode <= kEditExclude ? g_request->mode : kEditInclude;
      SetWindowTextA(dialog, kCaptions[mode - 1]);
      LoadFilterFields(dialog, g_request->filter);
      QVUI_CenterDialog(dialog);
      SetFocus(GetDlgItem(dialog, FilterId::kName));
      // FALSE keeps the focus just set on the name field; TRUE would let the dialog manager move
      // it.
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == FilterId::kHelp) OpenModuleHelp(dialog, 5042);
      // Help counts as handled and leaves the dialog open; other ids go back as unhandled.
      if (id != IDOK && id != IDCANCEL) return id == FilterId::kHelp;
      // Done takes the fields over; Cancel leaves the filter as it was.
      if (id == IDOK) StoreFilterFields(dialog, g_request->filter);
      EndDialog(dialog, id);
      return TRUE;
    }
    case WM_DESTROY:
      if (g_bold) DeleteObject(g_bold);
      g_bold = nullptr;
      g_request = nullptr;
      return FALSE;
  }
  return FALSE;
}
