/*
 * Fills placeholders in language pack texts, opens help and does small jobs on a dialog's labels,
 * lists and combo boxes. The functions keep no state of their own; the dialog ones work on the
 * window handles they are given. Texts are filled by search and replace instead of printf, so
 * neither a translated text nor an argument acts as a format.
 */
#include "dialog_helpers.h"

#include <cstdio>
#include <cstring>

#include "memorized.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvwin.h"
#include "module_state.h"

namespace qvmod {

namespace {

// The "%s" of `text` from `from` on filled with `arg`; the end of the filled part in *end. Only
// the one "%s" is filled: the argument is outside text and must not act as a format.
std::string FillText(const std::string& text, size_t from, const char* arg, size_t* end) {
  size_t at = text.find("%s", from);
  if (at == std::string::npos) {
    *end = text.size();
    return text;
  }
  const std::string value = arg ? arg : "";
  *end = at + value.size();
  return text.substr(0, at) + value + text.substr(at + 2);
}

}  // namespace

std::string FormatLangText(unsigned id, const char* arg) {
  size_t end = 0;
  return FillText(LangText(id), 0, arg, &end);
}

// The second search starts behind the first argument, so a "%s" inside that argument stays as it
// is. With "%s on %s" and "50%s" first, the first fill ends at 4 and the next "%s" is found at 8.
std::string FormatLangText(unsigned id, const char* first, const char* second) {
  size_t end = 0;
  const std::string once = FillText(LangText(id), 0, first, &end);
  return FillText(once, end, second, &end);
}

// Only the first "%d" is replaced, and a text without one comes back unchanged.
std::string FormatLangText(unsigned id, int arg) {
  std::string format = LangText(id);
  size_t at = format.find("%d");
  if (at == std::string::npos) return format;
  return format.substr(0, at) + std::to_string(arg) + format.substr(at + 2);
}

void OpenModuleHelp(HWND owner, unsigned context, const char* helpFile) {
  std::string path = Module().helpFile;
  if (helpFile) path = path.substr(0, path.rfind('/') + 1) + helpFile;
  WinHelpA(owner, path.c_str(), HELP_CONTEXT, context);
}

HFONT BoldLabels(HWND dialog, const int* ids) {
  if (!ids || !ids[0]) return nullptr;
  HWND first = GetDlgItem(dialog, ids[0]);
  HFONT plain = reinterpret_cast<HFONT>(SendMessageA(first ? first : dialog, WM_GETFONT, 0, 0));
  HFONT bold = QVUI_GetBoldFaceFont(first ? first : dialog);
  // Null tells the caller there is nothing to delete. With equal handles the font is the one the
  // controls already use, which must not be deleted.
  if (!bold || bold == plain) return nullptr;
  for (const int* id = ids; *id; ++id) SendDlgItemMessageA(dialog, *id, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
  return bold;
}

void SelectListRow(HWND list, int row) {
  // Index -1 addresses every row, which clears earlier selections in a list that allows several.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

bool MemorizedComboMessage(HWND dialog, int listId, UINT message, LPARAM lParam) {
  const auto font = [&] { return reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)); };
  switch (message) {
    case QVUI_COMBO_ICON_QUERY: {
      auto* query = reinterpret_cast<ComboIconQuery*>(lParam);
      if (query && query->icon) {
        // Types outside 0 to 5 fall back on icon 0, so -1 and 6 both get it.
        int type = MemorizedOutputType(query->item);
        *query->icon = type < 0 || type > 5 ? 0 : type;
      }
      return true;
    }
    case WM_MEASUREITEM:
      QVUI_MeasureCustomComboBox(GetDlgItem(dialog, listId), 0, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), font());
      return true;
    case WM_DRAWITEM:
      QVUI_DrawCustomComboBox(dialog, listId, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), font());
      return true;
  }
  return false;
}

}  // namespace qvmod
