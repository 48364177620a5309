// The Ad Views and Clicks Configuration dialog over ADVIEWS.TXT, its entry and removal
// dialogs. The file is written only when an ad is saved or removed; a double quote, which would
// end a field early when the file is read back, is refused in every field.
#include <cstring>
#include <string>

#include "list_dialogs.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/listview.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"
#include "site_lists.h"
#include "site_module.h"

namespace site {
namespace {

using namespace AdId;
constexpr UINT kRefresh = 5024;
constexpr UINT kTextColumns = 10117, kTextLimit = 5735, kTextLimitCaption = 5736;
constexpr UINT kTextNoSelectionCaption = 9200, kTextNoSelection = 9201;
constexpr UINT kTextEditCaption = 9383, kTextNewCaption = 9384, kTextNoQuotes = 9485;
constexpr unsigned kHelpList = 4069, kHelpEntry = 4070, kHelpRemove = 4072;
constexpr WORD kPictureList = 4, kPictureEntry = 2, kPictureRemove = 3;

struct State {
  AdList list;
  int selection = 0;
  bool limitShown = false;  // the limit is told once per opening, not at every re-read
  std::string saved;
};
State* g_state = nullptr;

void ShowLimit(HWND owner) {
  MessageBoxA(owner, FormatLangText(kTextLimit, static_cast<int>(kListLimit)).c_str(),
              LangText(kTextLimitCaption).c_str(), MB_OK | MB_ICONINFORMATION);
}

void Refresh(HWND dialog) {
  State& s = *g_state;
  s.list = LoadAdList();
  if (s.list.limitHit && !s.limitShown) {
    s.limitShown = true;
    ShowLimit(dialog);
  }
  HWND list = GetDlgItem(dialog, kList);
  ListView_DeleteAllItems(list);
  for (size_t i = 0; i < s.list.entries.size(); ++i) {
    qvui::AddListViewRow(list, (s.list.entries[i].description + "\t").c_str());
    if (!s.saved.empty() && s.list.entries[i].description == s.saved) s.selection = static_cast<int>(i);
  }
  s.saved.clear();
  int count = static_cast<int>(s.list.entries.size());
  if (s.selection < 0 || s.selection >= count) s.selection = 0;
  if (count) SelectListRow(list, s.selection);
  EnableWindow(GetDlgItem(dialog, kEdit), count > 0);
  EnableWindow(GetDlgItem(dialog, kDelete), count > 0);
}

std::string Field(HWND dialog, int id, size_t max) {
  char text[256] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return std::string(text).substr(0, max);
}

void EnableOk(HWND dialog) {
  bool ok = GetWindowTextLengthA(GetDlgItem(dialog, kDescription)) > 0 &&
            (GetWindowTextLengthA(GetDlgItem(dialog, kClick)) > 0 || GetWindowTextLengthA(GetDlgItem(dialog, kFile)) > 0);
  EnableWindow(GetDlgItem(dialog, kOk), ok);
}

bool SaveEntry(HWND dialog, bool isNew) {
  State& s = *g_state;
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
  if (!isNew && s.selection >= 0 && static_cast<size_t>(s.selection) < s.list.entries.size())
    s.list.entries.erase(s.list.entries.begin() + s.selection);
  s.saved = e.description;
  InsertAdEntry(s.list, std::move(e));
  if (!SaveAdList(s.list)) MessageBoxA(dialog, "Can not create Data file", "Error Updating  File", MB_OK);
  return true;
}

INT_PTR CALLBACK EntryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static const int kLabels[] = {8124, 8125, 8101, 0};
  static HFONT bold = nullptr;
  static bool isNew = true;
  State& s = *g_state;
  switch (message) {
    case WM_INITDIALOG:
      isNew = lParam != 0;
      if (isNew && s.list.entries.size() + 1 > kListLimit) {
        ShowLimit(dialog);
        EndDialog(dialog, 0);
        return TRUE;
      }
      bold = BoldLabels(dialog, kLabels);
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, 1143), QVUI_GetBitmapResource(kPictureEntry), QVUI_GetBitmapInstance());
      SetWindowTextA(dialog, LangText(isNew ? kTextNewCaption : kTextEditCaption).c_str());
      for (int id : {kDescription, kFile, kClick}) SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, id == kDescription ? 99 : 49, 0);
      if (!isNew && static_cast<size_t>(s.selection) < s.list.entries.size()) {
        const AdEntry& e = s.list.entries[static_cast<size_t>(s.selection)];
        SetDlgItemTextA(dialog, kDescription, e.description.c_str());
        SetDlgItemTextA(dialog, kFile, e.file.c_str());
        SetDlgItemTextA(dialog, kClick, e.click.c_str());
      }
      EnableOk(dialog);
      QVUI_CenterDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE) {
        EnableOk(dialog);
        return TRUE;
      }
      switch (LOWORD(wParam)) {
        case IDOK:
        case kOk:
          if (IsWindowEnabled(GetDlgItem(dialog, kOk)) && SaveEntry(dialog, isNew)) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
        case kCancel: EndDialog(dialog, 0); return TRUE;
        case kEntryHelp: OpenModuleHelp(dialog, kHelpEntry); return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, 1143));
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
    case WM_INITDIALOG:
      bold = BoldLabels(dialog, kLabels);
      SetDlgItemTextA(dialog, kRemoveName, s.list.entries[static_cast<size_t>(s.selection)].description.c_str());
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kRemovePicture), QVUI_GetBitmapResource(kPictureRemove),
                               QVUI_GetBitmapInstance());
      QVUI_CenterDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case kRemoveOk:
          s.list.entries.erase(s.list.entries.begin() + s.selection);
          s.selection = s.selection > 0 ? s.selection - 1 : 0;
          if (!SaveAdList(s.list)) MessageBoxA(dialog, "Can not create Data file", "Error Updating  File", MB_OK);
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
  DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kAdEntryDialog), dialog, EntryDlg, isNew ? 1 : 0);
  Refresh(dialog);
}

bool HaveSelection(HWND dialog, const char* emptyText, const char* emptyCaption) {
  if (g_state->list.entries.empty()) {
    MessageBoxA(dialog, emptyText, emptyCaption, MB_OK);
    return false;
  }
  if (qvui::GetListViewSelection(GetDlgItem(dialog, kList)) < 0) {
    MessageBoxA(dialog, LangText(kTextNoSelection).c_str(), LangText(kTextNoSelectionCaption).c_str(), MB_OK);
    return false;
  }
  return true;
}

INT_PTR CALLBACK AdViewsDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = *g_state;
  switch (message) {
    case WM_INITDIALOG:
      qvui::AddListViewColumns(GetDlgItem(dialog, kList), LangText(kTextColumns).c_str());
      QVUI_CenterDialog(dialog);
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kPicture), QVUI_GetBitmapResource(kPictureList), QVUI_GetBitmapInstance());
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
            DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kAdRemoveDialog), dialog, RemoveDlg, 0);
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

int LogConfigureAdViews(HWND owner) {
  State state;
  g_state = &state;
  DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kAdViewsDialog), owner, AdViewsDlg, 0);
  g_state = nullptr;
  return 0;
}

}  // namespace site
