// The Intranet Configuration dialog over QVINTRA.TXT, its entry and removal dialogs. The file
// is written only when an entry is saved or removed.
#include <cstdio>
#include <cstring>
#include <string>

#include "list_dialogs.h"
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
constexpr UINT kRefresh = 5024;
constexpr UINT kTextColumns = 10114, kTextLimit = 5733, kTextLimitCaption = 5734;
constexpr UINT kTextNoSelectionCaption = 9200, kTextNoSelection = 9201;
constexpr UINT kTextTooLong = 11068, kTextSpaces = 11069, kTextCommas = 11070, kTextRequired = 11071;
constexpr UINT kCountryText = 5613, kStateText = 5671;
constexpr unsigned kHelpList = 4079, kHelpEntry = 4080, kHelpRemove = 4087;
constexpr WORD kPictureList = 7, kPictureRemove = 3;

struct State {
  IntranetList list;
  int selection = 0;
  bool limitShown = false;  // the limit is told once per opening, not at every re-read
  std::string saved;  // domain of the entry just saved, selected by the next refresh
  HWND dialog = nullptr;
};
State* g_state = nullptr;

struct EntryRequest {
  bool isNew = true;
};

// The display-name/code lines of a TEXT list; the first (heading) line included.
std::vector<std::pair<std::string, std::string>> ListLines(UINT id) {
  std::vector<std::pair<std::string, std::string>> lines;
  int size = 0;
  LPSTR text = ModuleTextResource(id, &size);
  if (!text) return lines;
  std::string all(text, static_cast<size_t>(size > 0 ? size : 0));
  QVUI_MyFree(text);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? all.size() : nl + 1;
    std::erase(line, '\r');
    std::erase(line, '\0');
    size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    lines.emplace_back(line.substr(0, comma), line.substr(comma + 1));
  }
  return lines;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string NameToCode(UINT listId, const std::string& name) {
  for (const auto& [n, code] : ListLines(listId))
    if (lstrcmpiA(n.c_str(), name.c_str()) == 0) return Upper(code);
  return name;
}

std::string CodeToName(UINT listId, const std::string& code) {
  std::string upper = Upper(code);
  for (const auto& [n, c] : ListLines(listId))
    if (lstrcmpiA(c.c_str(), upper.c_str()) == 0) return n;
  return code;
}

bool IsNone(const std::string& state) { return state.empty() || state == " "; }

void ShowDetails(HWND dialog, const IntranetEntry* e) {
  SetDlgItemTextA(dialog, kCity, e ? e->city.c_str() : "");
  SetDlgItemTextA(dialog, kState, e ? (IsNone(e->state) ? "None" : CodeToName(kStateText, e->state).c_str()) : "");
  SetDlgItemTextA(dialog, kCountry, e ? CodeToName(kCountryText, e->country).c_str() : "");
  SetDlgItemTextA(dialog, kPattern, e ? e->pattern.c_str() : "");
}

void Refresh(HWND dialog) {
  State& s = *g_state;
  s.list = LoadIntranetList();
  if (s.list.limitHit && !s.limitShown) {
    s.limitShown = true;
    MessageBoxA(dialog, FormatLangText(kTextLimit, static_cast<int>(kListLimit)).c_str(),
                LangText(kTextLimitCaption).c_str(), MB_OK | MB_ICONINFORMATION);
  }
  HWND list = GetDlgItem(dialog, kList);
  ListView_DeleteAllItems(list);
  for (size_t i = 0; i < s.list.entries.size(); ++i) {
    const IntranetEntry& e = s.list.entries[i];
    qvui::AddListViewRow(list, (e.domain + "\t" + e.description).c_str());
    if (!s.saved.empty() && e.domain == s.saved) s.selection = static_cast<int>(i);
  }
  s.saved.clear();
  int count = static_cast<int>(s.list.entries.size());
  if (s.selection < 0 || s.selection >= count) s.selection = 0;
  if (count) SelectListRow(list, s.selection);
  ShowDetails(dialog, count ? &s.list.entries[static_cast<size_t>(s.selection)] : nullptr);
  EnableWindow(GetDlgItem(dialog, kEdit), count > 0);
  EnableWindow(GetDlgItem(dialog, kDelete), count > 0);
}

// Checks one field of the entry dialog; false (with the field focused) when it is refused.
bool ValidateField(HWND dialog, int id, size_t max, bool required, bool noBlanks, std::string* out) {
  char text[256] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  *out = text;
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
  if (withNone) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
  for (size_t i = 1; i < lines.size(); ++i)
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lines[i].first.c_str()));
}

void ShowChoice(HWND dialog, int id, const std::string& text) {
  HWND combo = GetDlgItem(dialog, id);
  LRESULT at = SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  if (at != CB_ERR) SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  else SetWindowTextA(combo, text.c_str());
}

bool SaveEntry(HWND dialog, const EntryRequest& request) {
  State& s = *g_state;
  IntranetEntry e;
  std::string state, country;
  if (!ValidateField(dialog, kDomain, kIntranetDomainMax, true, true, &e.domain) ||
      !ValidateField(dialog, kDescription, kIntranetDescriptionMax, true, false, &e.description) ||
      !ValidateField(dialog, kCityEdit, kIntranetCityMax, false, false, &e.city) ||
      !ValidateField(dialog, kStateList, kIntranetStateMax, true, false, &state) ||
      !ValidateField(dialog, kCountryList, kIntranetCountryMax, true, false, &country) ||
      !ValidateField(dialog, kPatternEdit, kIntranetPatternMax, true, true, &e.pattern)) {
    return false;
  }
  e.state = state == "None" ? " " : NameToCode(kStateText, state);
  e.country = NameToCode(kCountryText, country);
  if (!request.isNew && s.selection >= 0 && static_cast<size_t>(s.selection) < s.list.entries.size())
    s.list.entries.erase(s.list.entries.begin() + s.selection);
  s.saved = e.domain;
  InsertIntranetEntry(s.list, std::move(e));
  if (!SaveIntranetList(s.list)) MessageBoxA(dialog, "Can not create Data file", "Error Updating  File", MB_OK);
  return true;
}

INT_PTR CALLBACK EntryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static const int kLabels[] = {8100, 8101, 8103, 8104, 8105, 8106, 0};
  static HFONT bold = nullptr;
  static EntryRequest request;
  switch (message) {
    case WM_INITDIALOG: {
      request = *reinterpret_cast<EntryRequest*>(lParam);
      State& s = *g_state;
      if (request.isNew && s.list.entries.size() + 1 > kListLimit) {
        MessageBoxA(dialog, FormatLangText(kTextLimit, static_cast<int>(kListLimit)).c_str(),
                    LangText(kTextLimitCaption).c_str(), MB_OK | MB_ICONINFORMATION);
        EndDialog(dialog, 0);
        return TRUE;
      }
      bold = BoldLabels(dialog, kLabels);
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kPicture), QVUI_GetBitmapResource(kPictureList),
                               QVUI_GetBitmapInstance());
      FillChoices(dialog, kCountryList, kCountryText, false);
      FillChoices(dialog, kStateList, kStateText, true);
      if (!request.isNew && static_cast<size_t>(s.selection) < s.list.entries.size()) {
        const IntranetEntry& e = s.list.entries[static_cast<size_t>(s.selection)];
        SetDlgItemTextA(dialog, kDomain, e.domain.c_str());
        SetDlgItemTextA(dialog, kDescription, e.description.c_str());
        SetDlgItemTextA(dialog, kCityEdit, e.city == " " ? "" : e.city.c_str());
        ShowChoice(dialog, kStateList, IsNone(e.state) ? "None" : CodeToName(kStateText, e.state));
        ShowChoice(dialog, kCountryList, CodeToName(kCountryText, e.country));
        SetDlgItemTextA(dialog, kPatternEdit, e.pattern.c_str());
      } else {
        ShowChoice(dialog, kStateList, "None");
      }
      QVUI_CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case kOk:
          if (SaveEntry(dialog, request)) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
        case kCancel: EndDialog(dialog, 0); return TRUE;
        case kEntryHelp: OpenModuleHelp(dialog, kHelpEntry); return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kPicture));
      if (bold) DeleteObject(bold);
      bold = nullptr;
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK RemoveDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  static const int kLabels[] = {kRemoveName, 0};
  static HFONT bold = nullptr;
  State& s = *g_state;
  switch (message) {
    case WM_INITDIALOG: {
      bold = BoldLabels(dialog, kLabels);
      const IntranetEntry& e = s.list.entries[static_cast<size_t>(s.selection)];
      SetDlgItemTextA(dialog, kRemoveName, (e.description.empty() ? e.domain : e.description).c_str());
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kRemovePicture), QVUI_GetBitmapResource(kPictureRemove),
                               QVUI_GetBitmapInstance());
      QVUI_CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case kRemoveOk:
          s.list.entries.erase(s.list.entries.begin() + s.selection);
          if (!SaveIntranetList(s.list)) MessageBoxA(dialog, "Can not create Data file", "Error Updating  File", MB_OK);
          ShowDetails(s.dialog, nullptr);
          s.selection = s.selection > 0 ? s.selection - 1 : 0;
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
        case kRemoveCancel: EndDialog(dialog, 0); return TRUE;
        case kRemoveHelp: OpenModuleHelp(dialog, kHelpRemove); return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kRemovePicture));
      if (bold) DeleteObject(bold);
      bold = nullptr;
      return FALSE;
  }
  return FALSE;
}

void RunEntry(HWND dialog, bool isNew) {
  EntryRequest request{isNew};
  DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kIntranetEntryDialog), dialog, EntryDlg,
                  reinterpret_cast<LPARAM>(&request));
  Refresh(dialog);
}

// Edit and Delete need a selected row of a non-empty list.
bool HaveSelection(HWND dialog, const char* emptyText, const char* emptyCaption) {
  State& s = *g_state;
  if (s.list.entries.empty()) {
    MessageBoxA(dialog, emptyText, emptyCaption, MB_OK);
    return false;
  }
  if (qvui::GetListViewSelection(GetDlgItem(dialog, kList)) < 0) {
    MessageBoxA(dialog, LangText(kTextNoSelection).c_str(), LangText(kTextNoSelectionCaption).c_str(), MB_OK);
    return false;
  }
  return true;
}

INT_PTR CALLBACK IntranetDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = *g_state;
  switch (message) {
    case WM_INITDIALOG:
      s.dialog = dialog;
      QVUI_CenterDialog(dialog);
      qvui::AddListViewColumns(GetDlgItem(dialog, kList), LangText(kTextColumns).c_str());
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kPicture), QVUI_GetBitmapResource(kPictureList),
                               QVUI_GetBitmapInstance());
      s.selection = 0;
      PostMessageA(dialog, kRefresh, 0, 0);
      return TRUE;
    case kRefresh: Refresh(dialog); return TRUE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      if (!nm || nm->idFrom != static_cast<UINT_PTR>(kList)) return FALSE;
      if (nm->code == LVN_ITEMCHANGED) {
        int row = qvui::GetListViewSelection(nm->hwndFrom);
        if (row >= 0) s.selection = row;
        ShowDetails(dialog, row >= 0 && static_cast<size_t>(row) < s.list.entries.size()
                                ? &s.list.entries[static_cast<size_t>(row)] : nullptr);
      } else if (nm->code == NM_DBLCLK && !s.list.entries.empty()) {
        RunEntry(dialog, false);
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kAdd: RunEntry(dialog, true); return TRUE;
        case kEdit:
          if (HaveSelection(dialog, "No entries to edit", "No entries")) RunEntry(dialog, false);
          return TRUE;
        case kDelete:
          if (HaveSelection(dialog, "No Entries to Delete", "No Entries")) {
            DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kIntranetRemoveDialog), dialog, RemoveDlg, 0);
            Refresh(dialog);
          }
          return TRUE;
        case kHelp: OpenModuleHelp(dialog, kHelpList); return TRUE;
        case IDCANCEL:
        case kClose: EndDialog(dialog, IDOK); return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kPicture));
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int LogConfigureIntranet(HWND owner) {
  State state;
  g_state = &state;
  DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kIntranetDialog), owner, IntranetDlg, 0);
  g_state = nullptr;
  return 0;
}

}  // namespace site
