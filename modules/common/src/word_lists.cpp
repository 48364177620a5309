// The File Types and Domains option pages and the word-list editor: each list is one value of
// [Defaults], words each followed by one blank. The editor writes its list at once.
#include <cstring>
#include <string>
#include <vector>

#include "hitcore/settings.h"
#include "dialog_helpers.h"
#include "qvshell/winhelpers.h"
#include "module_state.h"
#include "options_sheet.h"
#include "options_sheet_internal.h"

namespace qvmod {
namespace {

using namespace OptId;
// Private to the page: ListPage posts it to itself with the row index in wParam, and its handler
// opens the editor.
constexpr UINT kEditMessage = WM_USER + 2000;
constexpr UINT kTextLoadLimit = 10012, kTextTooMany = 10013;
// Holds for both directions: the editor loads at most this many words and refuses to save more.
constexpr int kMaxWords = 50;
constexpr unsigned kHelpEditor = 4094;

// One editable list: key names its value in [Defaults], title is the language text shown both as
// the page's row and as the editor's caption.
struct WordList {
  const char* key;
  UINT title;
};
constexpr WordList kFileTypeLists[] = {{"DownloadTypes", 10000}, {"DocumentTypes", 10001}};
constexpr WordList kDomainLists[] = {{"USDomains", 10002},   {"gov_OrgType", 10003}, {"mil_OrgType", 10004},
                                     {"net_OrgType", 10005}, {"org_OrgType", 10006}, {"int_OrgType", 10007},
                                     {"arpa_OrgType", 10008}, {"edu_OrgType", 10009}, {"com_OrgType", 10010}};

int g_lastRow[2] = {0, 0};  // the row last selected on each page, for the sheet's life

// Each buffer is sized from the item's own length plus one for the terminator, then cut back to
// the text. A failed count is negative, so the loop does not run and the result is empty.
std::vector<std::string> ListItems(HWND list) {
  std::vector<std::string> items;
  LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    LRESULT len = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::string text(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::char_traits<char>::length(text.c_str()));
    items.push_back(text);
  }
  return items;
}

// Clearing the selection first leaves just the typed word selected at the end. A word already in
// the list is selected and not entered again; LB_FINDSTRINGEXACT ignores case, so "ZIP" counts as
// a duplicate of "zip".
void AddWord(HWND dialog) {
  HWND list = GetDlgItem(dialog, kEditorList);
  SendMessageA(list, LB_SETSEL, FALSE, -1);
  char word[64] = "";
  GetDlgItemTextA(dialog, kEditorWord, word, sizeof word);
  if (!word[0]) return;
  LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(word));
  if (at == LB_ERR) at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(word));
  if (at >= 0) SendMessageA(list, LB_SETSEL, TRUE, at);
}

// The selected texts are copied before anything is deleted, because each deletion moves the later
// rows up and would make remembered indexes point at other words.
void RemoveWords(HWND dialog) {
  HWND list = GetDlgItem(dialog, kEditorList);
  std::vector<std::string> items = ListItems(list), chosen;
  for (size_t i = 0; i < items.size(); ++i)
    if (SendMessageA(list, LB_GETSEL, i, 0) > 0) chosen.push_back(items[i]);
  for (const std::string& word : chosen) {
    LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(word.c_str()));
    if (at != LB_ERR) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
  }
  SendMessageA(list, LB_SETSEL, FALSE, -1);
}

// Runs modally for one WordList, passed in lParam. The static row carries it from WM_INITDIALOG to
// the save under IDOK, which relies on just one editor being open at a time.
INT_PTR CALLBACK ListEditorDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static const WordList* row = nullptr;
  switch (message) {
    case WM_INITDIALOG: {
      row = reinterpret_cast<const WordList*>(lParam);
      SetWindowTextA(dialog, LangText(row->title).c_str());
      // Twenty characters fit well inside the 64-byte buffer AddWord reads into.
      SendDlgItemMessageA(dialog, kEditorWord, EM_LIMITTEXT, 20, 0);
      char value[1001] = "";
      GetModuleProfileString("Defaults", row->key, "", value, sizeof value);
      HWND list = GetDlgItem(dialog, kEditorList);
      int loaded = 0;
      // strtok cuts value in place and skips runs of blanks and tabs, so the trailing blank of a
      // stored list gives no empty word.
      for (char* word = strtok(value, " \t"); word; word = strtok(nullptr, " \t")) {
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(word));
        // Loading ends with the 50th word. Words beyond it never reach the list box, and OK writes
        // just what the list box holds.
        if (++loaded == kMaxWords) {
          MessageBoxA(dialog, FormatLangText(kTextLoadLimit, kMaxWords).c_str(), "Zovevevuv", MB_OK | MB_ICONINFORMATION);
          break;
        }
      }
      QVUI_CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kEditorAdd: AddWord(dialog); return TRUE;
        case kEditorRemove: RemoveWords(dialog); return TRUE;
        case kEditorSelectAll: SendDlgItemMessageA(dialog, kEditorList, LB_SETSEL, TRUE, -1); return TRUE;
        case kEditorClear: SendDlgItemMessageA(dialog, kEditorList, LB_SETSEL, FALSE, -1); return TRUE;
        case kEditorHelp: OpenModuleHelp(dialog, kHelpEditor); return TRUE;
        case IDOK: {
          // Enter in the word field arrives as IDOK too. With the focus there it adds the word and
          // keeps the editor open.
          if (GetFocus() == GetDlgItem(dialog, kEditorWord)) {
            AddWord(dialog);
            return TRUE;
          }
          std::vector<std::string> words = ListItems(GetDlgItem(dialog, kEditorList));
          // 50 words pass; with 51 the editor stays open so that some can be removed.
          if (words.size() > kMaxWords) {
            MessageBoxA(dialog, FormatLangText(kTextTooMany, kMaxWords).c_str(), "Zovevevuv", MB_OK | MB_ICONINFORMATION);
            return TRUE;
          }
          std::string value;
          // The words "exe" and "zip" become "exe zip ", the form the load above splits again. An
          // empty list writes an empty value.
          for (const std::string& w : words) value += w + " ";
          // A failed write leaves the editor open with its words, so OK can be tried again.
          if (!WriteModuleProfileString("Defaults", row->key, value.c_str())) {
            WriteCheck check{true};
            (void)check.Report(dialog);
            return TRUE;
          }
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Shared by both pages: N comes from the table passed in, and last is that page's own slot in
// g_lastRow.
template <size_t N>
INT_PTR ListPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, const WordList (&rows)[N], int& last) {
  switch (message) {
    case WM_INITDIALOG: {
      KeepPageRow(page, lParam);
      HWND list = GetDlgItem(page, kWordLists);
      for (const WordList& r : rows) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(r.title).c_str()));
      last = 0;
      SendMessageA(list, LB_SETCURSEL, 0, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kWordLists && HIWORD(wParam) == LBN_SELCHANGE) {
        LRESULT at = SendDlgItemMessageA(page, kWordLists, LB_GETCURSEL, 0, 0);
        // LB_GETCURSEL answers a negative value when nothing is selected; the former row is then
        // kept.
        if (at >= 0) last = static_cast<int>(at);
        return TRUE;
      }
      if ((LOWORD(wParam) == kWordLists && HIWORD(wParam) == LBN_DBLCLK) || LOWORD(wParam) == kEditList) {
        // Posted, so the modal editor starts after the list box's notification has returned. The
        // row travels with the message.
        PostMessageA(page, kEditMessage, static_cast<WPARAM>(last), 0);
        return TRUE;
      }
      return FALSE;
    case kEditMessage:
      // The bound keeps the index inside the table before the address of its row is taken.
      if (wParam < N && DialogBoxParamA(Module().language, MAKEINTRESOURCEA(kListEditorDialog), page, ListEditorDlg,
                                        reinterpret_cast<LPARAM>(&rows[wParam])) == IDOK) {
        // The editor has already written its list, which Cancel on the sheet can't take back, so
        // the button turns into Close.
        PropSheet_CancelToClose(GetParent(page));
      }
      return TRUE;
    case WM_NOTIFY:
      if (CommonPageNotify(page, lParam)) return TRUE;
      return PageAnswer(page, PSNRET_NOERROR);  // the lists were written by the editor
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK FileTypesDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return ListPage(page, message, wParam, lParam, kFileTypeLists, g_lastRow[0]);
}

INT_PTR CALLBACK DomainsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return ListPage(page, message, wParam, lParam, kDomainLists, g_lastRow[1]);
}

}  // namespace qvmod
