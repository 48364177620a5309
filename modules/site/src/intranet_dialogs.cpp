// The Intranet Configuration dialog over QVINTRA.TXT, its entry and removal dialogs. The file
// is written only when an entry is saved or removed.
#include <cstdio>
#include <cstring>
#include <string>

#include "qvshell/name_code_list.h"
#include "list_dialogs.h"
#include "list_editor.h"
#include "module_resources.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/helpers.h"
#include "qvshell/listview.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"
#include "site_lists.h"
#include "site_module.h"

namespace site {
namespace {

using namespace IntranetId;
constexpr UINT kTextTooLong = 11068, kTextSpaces = 11069, kTextCommas = 11070, kTextRequired = 11071;
constexpr UINT kCountryText = 5613, kStateText = 5671;
constexpr unsigned kHelpEntry = 4080;
constexpr WORD kPictureList = 7;

// The display-name/code lines of a TEXT list; the first (heading) line included.
std::vector<std::pair<std::string, std::string>> ListLines(UINT id) {
  int size = 0;
  LPSTR text = ModuleTextResource(id, &size);
  if (!text) return {};
  // A negative size counts as empty, since the cast would turn it into a huge length.
  std::string all(text, static_cast<size_t>(size > 0 ? size : 0));
  QVUI_MyFree(text);
  return qvui::NameCodeLines(all);
}

// Changes only the letters a to z, so the result does not depend on the locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A name not in the list is returned as typed, so a code entered by hand is stored unchanged; a
// listed name gives its code in upper case.
std::string NameToCode(UINT listId, const std::string& name) {
  for (const auto& [n, code] : ListLines(listId))
    if (lstrcmpiA(n.c_str(), name.c_str()) == 0) return Upper(code);
  return name;
}

// The reverse of NameToCode. A code without a listed name is shown as it is, so nothing stored
// disappears from view.
std::string CodeToName(UINT listId, const std::string& code) {
  std::string upper = Upper(code);
  for (const auto& [n, c] : ListLines(listId))
    if (lstrcmpiA(c.c_str(), upper.c_str()) == 0) return n;
  return code;
}

// SaveEntry stores a single blank for "None"; an empty state is treated the same way.
bool IsNone(const std::string& state) { return state.empty() || state == " "; }

// A null entry clears all four fields, as when no row is selected.
void ShowDetails(HWND dialog, const IntranetEntry* e) {
  SetDlgItemTextA(dialog, kCity, e ? e->city.c_str() : "");
  SetDlgItemTextA(dialog, kState, e ? (IsNone(e->state) ? "None" : CodeToName(kStateText, e->state).c_str()) : "");
  SetDlgItemTextA(dialog, kCountry, e ? CodeToName(kCountryText, e->country).c_str() : "");
  SetDlgItemTextA(dialog, kPattern, e ? e->pattern.c_str() : "");
}

// Supplies the generic list editor with this dialog's control ids, text ids and limits, and with
// access to the entries. Row numbers are indexes into data.entries, so the row methods need a row
// below Count.
struct IntranetEditor : ListEditor {
  IntranetList data;
  IntranetEditor() {
    list = kList, add = kAdd, edit = kEdit, remove = kDelete, help = kHelp, close = kClose, picture = kPicture;
    removeName = kRemoveName, removeOk = kRemoveOk, removeCancel = kRemoveCancel, removeHelp = kRemoveHelp;
    removePicture = kRemovePicture;
    entryDialog = kIntranetEntryDialog, removeDialog = kIntranetRemoveDialog;
    textColumns = 10114, textLimit = 5733, textLimitCaption = 5734;
    helpList = 4079, helpRemove = 4087;
    pictureList = kPictureList, pictureRemove = 3;
  }
  bool Load() override {
    data = LoadIntranetList();
    // The result tells whether the list hit its limit, not whether loading succeeded.
    return data.limitHit;
  }
  size_t Count() const override { return data.entries.size(); }
  size_t Limit() const override { return kListLimit; }
  std::string RowText(size_t row) const override {
    return data.entries[row].domain + "\t" + data.entries[row].description;
  }
  std::string Key(size_t row) const override { return data.entries[row].domain; }
  // The removal dialog names the entry by its description, or by its domain when the description
  // is empty.
  std::string RemoveName(size_t row) const override {
    const IntranetEntry& e = data.entries[row];
    return e.description.empty() ? e.domain : e.description;
  }
  void Erase(size_t row) override { data.entries.erase(data.entries.begin() + static_cast<std::ptrdiff_t>(row)); }
  bool Save() override { return SaveIntranetList(data); }
  void ShowRow(int row) override { ShowDetails(dialog, row >= 0 ? &data.entries[static_cast<size_t>(row)] : nullptr); }
};

// The cast holds only while the current list editor is an IntranetEditor, as it is for the one
// started by LogConfigureIntranet.
IntranetEditor& Editor() { return static_cast<IntranetEditor&>(CurrentListEditor()); }

// Checks one field of the entry dialog; false (with the field focused) when it is refused.
bool ValidateField(HWND dialog, int id, size_t max, bool required, bool noBlanks, std::string* out) {
  char text[256] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  *out = text;
  // The first failing check decides the message: "a b," in a field without blanks reports the
  // space, not the comma. An empty optional field passes at once.
  UINT problem = 0;
  if (!text[0]) {
    if (!required) return true;
    problem = kTextRequired;
  } else if (std::strlen(text) > max) {
    problem = kTextTooLong;
  } else if (noBlanks && std::strchr(text, ' ')) {
    problem = kTextSpaces;
  } else if (std::strchr(text, ',')) {
    problem = kTextCommas;
  }
  if (!problem) return true;
  MessageBoxA(dialog, FormatLangText(problem, text).c_str(), "Zovevevuv", MB_OK | MB_ICONWARNING);
  // Puts the user back in the refused field once the message is closed.
  SetFocus(GetDlgItem(dialog, id));
  return false;
}

void FillChoices(HWND dialog, int id, UINT listId, bool withNone) {
  HWND combo = GetDlgItem(dialog, id);
  auto lines = ListLines(listId);
  if (lines.empty()) {
    MessageBoxA(dialog, listId == kStateText ? "Error from LoadStateList" : "Error from LoadCountryList",
                "Temporary Message", MB_OK);
    return;
  }
  // "None" is not in the resource, so it is added ahead of the listed names.
  if (withNone) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
  for (size_t i = 1; i < lines.size(); ++i)
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lines[i].first.c_str()));
}

void ShowChoice(HWND dialog, int id, const std::string& text) {
  HWND combo = GetDlgItem(dialog, id);
  LRESULT at = SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  // Text without a matching item, such as a code that has no name, goes into the edit part
  // instead.
  if (at != CB_ERR) SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  else SetWindowTextA(combo, text.c_str());
}

bool SaveEntry(HWND dialog) {
  IntranetEditor& s = Editor();
  IntranetEntry e;
  std::string state, country;
  // The checks stop at the first refusal, so the user sees one message at a time and the list is
  // still untouched.
  if (!ValidateField(dialog, kDomain, kIntranetDomainMax, true, true, &e.domain) ||
      !ValidateField(dialog, kDescription, kIntranetDescriptionMax, true, false, &e.description) ||
      !ValidateField(dialog, kCityEdit, kIntranetCityMax, false, false, &e.city) ||
      !ValidateField(dialog, kStateList, kIntranetStateMax, true, false, &state) ||
      !ValidateField(dialog, kCountryList, kIntranetCountryMax, true, false, &country) ||
      !ValidateField(dialog, kPatternEdit, kIntranetPatternMax, true, true, &e.pattern)) {
    return false;
  }
  // State is a required field, so "None" stands for no state and is stored as one blank, which
  // IsNone recognises.
  e.state = state == "None" ? " " : NameToCode(kStateText, state);
  e.country = NameToCode(kCountryText, country);
  // Copied because the callback moves the entry away, and the key must stay valid for Store.
  std::string key = e.domain;
  s.Store(dialog, key, [&] { InsertIntranetEntry(s.data, std::move(e)); });
  return true;
}

INT_PTR CALLBACK EntryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static const int kLabels[] = {8100, 8101, 8103, 8104, 8105, 8106, 0};
  switch (message) {
    case WM_INITDIALOG: {
      if (!OpenEntryDialog(dialog, lParam, kLabels, kPicture, kPictureList)) return TRUE;
      IntranetEditor& s = Editor();
      // Both combos are filled before any value is shown, since ShowChoice searches their items.
      FillChoices(dialog, kCountryList, kCountryText, false);
      FillChoices(dialog, kStateList, kStateText, true);
      // A negative selection becomes a huge size_t and fails the bound, so the dialog then opens
      // as if for a new entry.
      if (!s.entryIsNew && static_cast<size_t>(s.selection) < s.data.entries.size()) {
        const IntranetEntry& e = s.data.entries[static_cast<size_t>(s.selection)];
        SetDlgItemTextA(dialog, kDomain, e.domain.c_str());
        SetDlgItemTextA(dialog, kDescription, e.description.c_str());
        // A city stored as a single blank is shown as an empty field.
        SetDlgItemTextA(dialog, kCityEdit, e.city == " " ? "" : e.city.c_str());
        ShowChoice(dialog, kStateList, IsNone(e.state) ? "None" : CodeToName(kStateText, e.state));
        ShowChoice(dialog, kCountryList, CodeToName(kCountryText, e.country));
        SetDlgItemTextA(dialog, kPatternEdit, e.pattern.c_str());
      } else {
        // Gives the required state field a valid start; the country stays open and must be filled
        // before saving.
        ShowChoice(dialog, kStateList, "None");
      }
      QVUI_CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      // SaveEntry runs as the callback, and its false result reports that a field was refused.
      return EntryDialogCommand(dialog, wParam, kHelpEntry, [&] { return SaveEntry(dialog); }) ? TRUE : FALSE;
    case WM_DESTROY:
      CloseEntryDialog(dialog, kPicture);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int LogConfigureIntranet(HWND owner) {
  // The editor and its loaded list live on this stack frame, so they last only until RunListEditor
  // returns; entryProc must be set before that call.
  IntranetEditor editor;
  editor.entryProc = EntryDlg;
  return RunListEditor(owner, kIntranetDialog, editor);
}

}  // namespace site
