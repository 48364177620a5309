// The report-language editor page and its Add, Find/Replace and Restore dialogs.
#include "language_editor.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hitcore/settings.h"
#include "dialog_helpers.h"
#include "qvshell/report_text.h"
#include "qvwin.h"
#include "qvwin/commctrl.h"
#include "qvwin/file.h"
#include "qvwin/gdi.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"
#include "qvwin/treeview.h"
#include "module_state.h"
#include "module_settings.h"

namespace qvmod {
namespace {

using namespace LangId;

constexpr UINT kTextEditorCaption = 9520;
constexpr UINT kTextSaveBeforeSwitch = 9521;
constexpr UINT kTextCannotSave = 9522;
constexpr UINT kTextSaveCaption = 9523;
constexpr UINT kTextNotFound = 9524;
constexpr UINT kTextFindCaption = 9525;
constexpr UINT kTextReplaced = 9526;
constexpr UINT kTextReplaceCaption = 9527;
constexpr UINT kTextRemoveQuestion = 9528;
constexpr UINT kTextCannotRemove = 9529;
constexpr UINT kTextBadName = 9532;
constexpr UINT kTextNameExists = 9533;
constexpr const char* kDefaultMark = " (Default)";
constexpr size_t kMaxItemText = 4095;

enum Image { kImageOpen = 1, kImageClosed = 2, kImageLeaf = 3, kImageChanged = 4 };

struct Item {
  std::string label, tag;
  HTREEITEM handle = nullptr;
  bool changed = false;
};

struct EditorState {
  std::string path;  // the current language's .RPL file
  std::string text;  // its whole text
  bool languageChanged = false;
  std::string defaultLanguage;
  bool activated = false;
  HIMAGELIST images = nullptr;
  std::vector<Item> items;
  HWND page = nullptr;
  HWND findDialog = nullptr;
  bool stop = false;
  int found = -1;  // the item Find Next found last
};

// Lets long loops keep the page and the Find/Replace dialog answering.
void PumpWaitingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

EditorState& Editor() {
  static EditorState state;
  return state;
}

std::string Folder() {
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string folder = qvp::JoinPath(program, std::string(ThisModule().folderName) + "/Template");
  if (auto found = qvp::ResolveExisting(folder)) folder = *found;
  return folder + "/";
}

std::string Format(UINT id, const std::string& argument) {
  char text[600];
  std::snprintf(text, sizeof text, LangText(id).c_str(), argument.c_str());
  return text;
}

int Ask(HWND owner, const std::string& text, UINT caption, UINT type) {
  return MessageBoxA(owner, text.c_str(), LangText(caption).c_str(), type);
}

std::string Trimmed(std::string name) {
  const size_t mark = name.find(kDefaultMark);
  if (mark != std::string::npos) name.erase(mark);
  return name;
}

std::string ListText(HWND list, LRESULT at) {
  char text[300] = "";
  if (at >= 0 && SendMessageA(list, LB_GETTEXTLEN, WPARAM(at), 0) < LRESULT(sizeof text))
    SendMessageA(list, LB_GETTEXT, WPARAM(at), reinterpret_cast<LPARAM>(text));
  return text;
}

std::string ItemText(HWND dialog, int id) {
  const int n = GetWindowTextLengthA(GetDlgItem(dialog, id));
  std::string text(size_t(std::max(n, 0)) + 1, '\0');
  GetDlgItemTextA(dialog, id, text.data(), int(text.size()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

bool LoadLanguageFile(const std::string& path) {
  std::string text;
  if (!qvp::ReadWholeFile(path, text)) return false;
  Editor().text = std::move(text);
  Editor().languageChanged = false;
  return true;
}

void SetItemImage(const Item& item, int image) {
  HWND tree = GetDlgItem(Editor().page, kTree);
  TVITEMA tv{};
  tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  tv.hItem = item.handle;
  tv.iImage = tv.iSelectedImage = image;
  TreeView_SetItem(tree, &tv);
}

void ClearChanged() {
  for (Item& item : Editor().items) {
    if (item.changed) SetItemImage(item, kImageLeaf);
    item.changed = false;
  }
}

bool SaveLanguageFile(HWND owner, const std::string& path) {
  const auto target = qvp::ResolveExisting(path);
  if (!qvp::ReplaceFileWhole(target.value_or(qvp::ResolveForCreate(path)), Editor().text)) {
    Ask(owner, LangText(kTextCannotSave), kTextSaveCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  Editor().languageChanged = false;
  ClearChanged();
  return true;
}

int SelectedItem() {
  HWND tree = GetDlgItem(Editor().page, kTree);
  HTREEITEM selected = TreeView_GetSelection(tree);
  const auto& items = Editor().items;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].handle == selected && selected) return int(i);
  return -1;
}

void ShowItem() {
  EditorState& e = Editor();
  const int at = SelectedItem();
  if (at < 0) return;
  std::string value;
  if (e.items[size_t(at)].tag.empty()) SetDlgItemTextA(e.page, kContent, "");
  else if (qvui::GetRplItem(e.text, e.items[size_t(at)].tag, value)) SetDlgItemTextA(e.page, kContent, value.c_str());
}

void MarkChanged(Item& item) {
  if (item.changed) return;
  item.changed = true;
  SetItemImage(item, kImageChanged);
}

bool SetItemValue(Item& item, const std::string& value) {
  if (!qvui::SetRplItem(Editor().text, item.tag, value.substr(0, kMaxItemText))) return false;
  Editor().languageChanged = true;
  MarkChanged(item);
  return true;
}

void LoadTree() {
  EditorState& e = Editor();
  HWND tree = GetDlgItem(e.page, kTree);
  TreeView_DeleteAllItems(tree);
  e.items.clear();
  std::string text;
  if (!qvp::ReadWholeFile(Folder() + "LANG.TRE", text)) return;
  const auto parsed = ParseLanguageTree(text);
  for (const LanguageTreeItem& p : parsed) {
    Item item{p.label, p.tag, nullptr, false};
    TVINSERTSTRUCTA is{};
    is.hParent = p.parent < 0 ? TVI_ROOT : e.items[size_t(p.parent)].handle;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    is.item.pszText = const_cast<char*>(item.label.c_str());
    is.item.iImage = is.item.iSelectedImage = p.tag.empty() ? kImageClosed : kImageLeaf;
    is.item.lParam = LPARAM(e.items.size());
    item.handle = TreeView_InsertItem(tree, &is);
    e.items.push_back(std::move(item));
  }
  if (!e.items.empty()) TreeView_SelectItem(tree, e.items.front().handle);
}

// Fills the language list from the template folder, marking the default language.
void FillLanguages(HWND page) {
  HWND list = GetDlgItem(page, kLanguages);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((Folder() + "*.RPL").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = data.cFileName;
    name = name.substr(0, name.find('.'));
    if (strcasecmp(name.c_str(), Editor().defaultLanguage.c_str()) == 0) name += kDefaultMark;
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

std::string LanguagePath(const std::string& name) { return Folder() + Trimmed(name) + ".RPL"; }

std::string OriginalPath(std::string path) {
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && strcasecmp(path.c_str() + dot, ".RPL") == 0) path.replace(dot, 4, ".ORG");
  return path;
}

void OpenLanguage(HWND page, int index) {
  HWND list = GetDlgItem(page, kLanguages);
  SendMessageA(list, LB_SETCURSEL, WPARAM(index), 0);
  const std::string path = LanguagePath(ListText(list, index));
  if (LoadLanguageFile(path)) Editor().path = path;
  ClearChanged();
  ShowItem();
}

// Asks whether to keep the changes before they would be lost; false when the user cancels.
bool KeepChanges(HWND owner, UINT buttons) {
  EditorState& e = Editor();
  if (!e.languageChanged) return true;
  const int answer = Ask(owner, LangText(kTextSaveBeforeSwitch), kTextEditorCaption, buttons | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer == IDYES) return SaveLanguageFile(owner, e.path);
  e.languageChanged = false;
  ClearChanged();
  return true;
}

void FirstActivation(HWND page) {
  HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  FillLanguages(page);
  HWND list = GetDlgItem(page, kLanguages);
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  const std::string path = LanguagePath(ListText(list, 0));
  if (LoadLanguageFile(path)) {
    LoadTree();
    Editor().path = path;
    ShowItem();
  }
  SetCursor(old);
}

bool ValidName(const std::string& name) {
  return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

// ---- Add dialog ----

INT_PTR CALLBACK AddReportLanguageDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    HWND languages = GetDlgItem(Editor().page, kLanguages);
    const LRESULT count = SendMessageA(languages, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
      SendDlgItemMessageA(dialog, kBaseList, LB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(Trimmed(ListText(languages, i)).c_str()));
    SendDlgItemMessageA(dialog, kBaseList, LB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, kNewName, EM_LIMITTEXT, 63, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (LOWORD(wParam) != IDOK) return FALSE;
  const std::string name = ItemText(dialog, kNewName);
  if (name.empty()) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  // The name becomes file names: it may not lead out of the template folder.
  if (!ValidName(name)) {
    Ask(dialog, LangText(kTextBadName), kTextEditorCaption, MB_OK | MB_ICONERROR);
    return TRUE;
  }
  if (qvp::FileExists(Folder() + name + ".RPL")) {
    Ask(dialog, Format(kTextNameExists, name), kTextEditorCaption, MB_OK | MB_ICONERROR);
    return TRUE;
  }
  HWND base = GetDlgItem(dialog, kBaseList);
  const std::string basePath = LanguagePath(ListText(base, SendMessageA(base, LB_GETCURSEL, 0, 0)));
  EditorState& e = Editor();
  if (!LoadLanguageFile(basePath)) return TRUE;
  const std::string path = Folder() + name + ".RPL";
  if (!SaveLanguageFile(dialog, Folder() + name + ".ORG") || !SaveLanguageFile(dialog, path)) return TRUE;
  e.path = path;
  HWND list = GetDlgItem(e.page, kLanguages);
  const LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  SendMessageA(list, LB_SETCURSEL, WPARAM(at), 0);
  EndDialog(dialog, 1);
  return TRUE;
}

// ---- Restore dialog ----

INT_PTR CALLBACK RestoreLanguageDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CheckRadioButton(dialog, kRestoreItem, kRestoreAll, kRestoreItem);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (LOWORD(wParam) != IDOK) return FALSE;
  EditorState& e = Editor();
  const std::string original = OriginalPath(e.path);
  if (IsDlgButtonChecked(dialog, kRestoreItem) == BST_CHECKED) {
    std::string text, value;
    const int at = SelectedItem();
    if (at >= 0 && qvp::ReadWholeFile(original, text) && qvui::GetRplItem(text, e.items[size_t(at)].tag, value))
      SetItemValue(e.items[size_t(at)], value);
  } else if (CopyFileA(original.c_str(), e.path.c_str(), FALSE) && LoadLanguageFile(e.path)) {
    ClearChanged();
  }
  EndDialog(dialog, 1);
  return TRUE;
}

// ---- Find/Replace dialog ----

bool Contains(const std::string& haystack, const std::string& needle, bool matchCase) {
  if (matchCase) return haystack.find(needle) != std::string::npos;
  return strcasestr(haystack.c_str(), needle.c_str()) != nullptr;
}

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& with, bool matchCase) {
  std::string out;
  for (size_t pos = 0;;) {
    size_t hit;
    if (matchCase) {
      hit = text.find(find, pos);
    } else {
      const char* p = strcasestr(text.c_str() + pos, find.c_str());
      hit = p ? size_t(p - text.c_str()) : std::string::npos;
    }
    if (hit == std::string::npos) return out + text.substr(pos);
    out += text.substr(pos, hit - pos) + with;
    pos = hit + find.size();
  }
}

void EnableFindButtons(HWND dialog) {
  const bool inText = IsDlgButtonChecked(dialog, kSearchText) == BST_CHECKED;
  EnableWindow(GetDlgItem(dialog, kFindNext), !ItemText(dialog, kFindText).empty());
  EnableWindow(GetDlgItem(dialog, kReplaceAll), inText && !ItemText(dialog, kFindText).empty());
  EnableWindow(GetDlgItem(dialog, kReplaceText), inText);
}

std::string SearchedText(const Item& item, bool inText) {
  if (!inText) return item.label;
  std::string value;
  if (!item.tag.empty()) qvui::GetRplItem(Editor().text, item.tag, value);
  return value;
}

void FindNext(HWND dialog) {
  EditorState& e = Editor();
  const std::string find = ItemText(dialog, kFindText);
  const bool inText = IsDlgButtonChecked(dialog, kSearchText) == BST_CHECKED;
  const bool matchCase = IsDlgButtonChecked(dialog, kMatchCase) == BST_CHECKED;
  const int n = int(e.items.size()), start = SelectedItem();
  e.stop = false;
  for (int step = 1; step < n + (start < 0 ? 1 : 0) && !e.stop; ++step) {
    const int i = (start + step + n) % n;
    PumpWaitingMessages();
    if (Contains(SearchedText(e.items[size_t(i)], inText), find, matchCase)) {
      e.found = i;
      TreeView_SelectItem(GetDlgItem(e.page, kTree), e.items[size_t(i)].handle);
      ShowItem();
      EnableWindow(GetDlgItem(dialog, kReplace), inText);
      return;
    }
  }
  e.found = -1;
  Ask(dialog, LangText(kTextNotFound), kTextFindCaption, MB_OK | MB_ICONINFORMATION);
  EnableWindow(GetDlgItem(dialog, kReplace), FALSE);
}

bool ReplaceIn(HWND dialog, Item& item) {
  const std::string find = ItemText(dialog, kFindText);
  const bool matchCase = IsDlgButtonChecked(dialog, kMatchCase) == BST_CHECKED;
  const std::string value = SearchedText(item, true);
  if (item.tag.empty() || find.empty() || !Contains(value, find, matchCase)) return false;
  return SetItemValue(item, ReplaceAll(value, find, ItemText(dialog, kReplaceText), matchCase));
}

INT_PTR CALLBACK FindReplaceDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  EditorState& e = Editor();
  switch (message) {
    case WM_INITDIALOG:
      CheckRadioButton(dialog, kSearchText, kSearchTitle, kSearchText);
      EnableWindow(GetDlgItem(dialog, kReplace), FALSE);
      EnableFindButtons(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kFindText:
        case kSearchText:
        case kSearchTitle: EnableFindButtons(dialog); return TRUE;
        case kFindNext: FindNext(dialog); return TRUE;
        case kReplace:
          if (e.found >= 0 && ReplaceIn(dialog, e.items[size_t(e.found)])) ShowItem();
          return TRUE;
        case kReplaceAll: {
          int count = 0;
          e.stop = false;
          for (size_t i = 0; i < e.items.size() && !e.stop; ++i) {
            PumpWaitingMessages();
            if (ReplaceIn(dialog, e.items[i])) ++count;
          }
          ShowItem();
          char text[64];
          std::snprintf(text, sizeof text, LangText(kTextReplaced).c_str(), count);
          Ask(dialog, text, kTextReplaceCaption, MB_OK | MB_ICONINFORMATION);
          return TRUE;
        }
        case IDCANCEL: DestroyWindow(dialog); return TRUE;
      }
      return FALSE;
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY:
      e.stop = true;
      if (e.findDialog == dialog) e.findDialog = nullptr;
      return FALSE;
  }
  return FALSE;
}

// ---- The page ----

HBITMAP SolidBitmap(HDC dc, COLORREF colour) {
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 16, 16);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, 16, 16}, inner{4, 4, 12, 12};
  FillRect(memory, &all, GetSysColorBrush(COLOR_WINDOW));
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(memory, &inner, brush);
  DeleteObject(brush);
  SelectObject(memory, old);
  DeleteDC(memory);
  return bitmap;
}

void CreateImages(HWND page) {
  EditorState& e = Editor();
  e.images = ImageList_Create(16, 16, ILC_COLOR8, 5, 0);
  HDC dc = GetDC(page);
  const COLORREF colours[5] = {RGB(255, 255, 255), RGB(230, 190, 60), RGB(160, 120, 30), RGB(60, 110, 200),
                               RGB(210, 50, 50)};
  for (COLORREF c : colours) {
    HBITMAP b = SolidBitmap(dc, c);
    ImageList_Add(e.images, b, nullptr);
    DeleteObject(b);
  }
  ReleaseDC(page, dc);
  TreeView_SetImageList(GetDlgItem(page, kTree), e.images, TVSIL_NORMAL);
}

void SetGroupImages(bool expand) {
  HWND tree = GetDlgItem(Editor().page, kTree);
  for (const Item& item : Editor().items) {
    if (!item.tag.empty()) continue;
    TreeView_Expand(tree, item.handle, expand ? TVE_EXPAND : TVE_COLLAPSE);
    SetItemImage(item, expand ? kImageOpen : kImageClosed);
  }
}

void RemoveLanguage(HWND page) {
  EditorState& e = Editor();
  HWND list = GetDlgItem(page, kLanguages);
  const LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (at < 0) return;
  const std::string name = Trimmed(ListText(list, at));
  // The report dialogs fall back on English and the default language: neither may go.
  if (strcasecmp(name.c_str(), "English") == 0 || strcasecmp(name.c_str(), e.defaultLanguage.c_str()) == 0) {
    Ask(page, Format(kTextCannotRemove, name), kTextEditorCaption, MB_OK | MB_ICONERROR);
    return;
  }
  if (Ask(page, Format(kTextRemoveQuestion, name), kTextEditorCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const std::string path = LanguagePath(name);
  DeleteFileA(path.c_str());
  DeleteFileA(OriginalPath(path).c_str());
  SendMessageA(list, LB_DELETESTRING, WPARAM(at), 0);
  e.languageChanged = false;
  OpenLanguage(page, 0);
}

void SetDefaultLanguage(HWND page) {
  HWND list = GetDlgItem(page, kLanguages);
  const LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (at < 0) return;
  const std::string name = Trimmed(ListText(list, at));
  if (!SaveReportLanguageSetting(name.c_str())) return;
  Editor().defaultLanguage = name;
  const std::string current = ListText(list, at);
  FillLanguages(page);
  const LRESULT again = SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>((name + kDefaultMark).c_str()));
  SendMessageA(list, LB_SETCURSEL, WPARAM(again), 0);
}

bool PageCommand(HWND page, int id, int code) {
  EditorState& e = Editor();
  switch (id) {
    case kLanguages:
      if (code == LBN_SELCHANGE) {
        const int at = int(SendDlgItemMessageA(page, kLanguages, LB_GETCURSEL, 0, 0));
        KeepChanges(page, MB_YESNO);
        OpenLanguage(page, at);
      }
      return true;
    case kContent:
      if (code == EN_CHANGE) {
        const int at = SelectedItem();
        if (at >= 0 && !e.items[size_t(at)].tag.empty()) SetItemValue(e.items[size_t(at)], ItemText(page, kContent));
      }
      return true;
    case kAdd:
      if (DialogBoxParamA(Module().instance, MAKEINTRESOURCEA(kAddLanguageDialog), page, &AddReportLanguageDlg, 0) == 1)
        ShowItem();
      return true;
    case kRemove: RemoveLanguage(page); return true;
    case kSetDefault: SetDefaultLanguage(page); return true;
    case kCollapseAll: SetGroupImages(false); return true;
    case kExpandAll: SetGroupImages(true); return true;
    case kFind:
      if (!e.findDialog)
        e.findDialog = CreateDialogParamA(Module().instance, MAKEINTRESOURCEA(kFindReplaceDialog), GetParent(page),
                                          &FindReplaceDlg, 0);
      if (e.findDialog) ShowWindow(e.findDialog, SW_SHOW);
      return true;
    case kSave:
      if (e.languageChanged) SaveLanguageFile(page, e.path);
      return true;
    case kRestore:
      DialogBoxParamA(Module().instance, MAKEINTRESOURCEA(kRestoreDialog), page, &RestoreLanguageDlg, 0);
      ShowItem();
      return true;
  }
  return false;
}

INT_PTR Reply(HWND page, LRESULT value) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, value);
  return TRUE;
}

}  // namespace

std::vector<LanguageTreeItem> ParseLanguageTree(std::string_view text) {
  std::vector<LanguageTreeItem> items;
  int previousLevel = 0, previousParent = -1;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // a last line without LF does not count
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int level = 0;
    while (size_t(level) < line.size() && line[size_t(level)] == ':') ++level;
    if (level == 0) continue;
    const size_t open = line.find('{'), close = line.find('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) continue;
    LanguageTreeItem item;
    item.level = level;
    item.label = std::string(line.substr(open + 1, close - open - 1));
    const size_t tagOpen = line.find('<'), tagClose = line.find('>');
    if (tagOpen != std::string_view::npos && tagClose != std::string_view::npos && tagClose > tagOpen)
      item.tag = std::string(line.substr(tagOpen, tagClose - tagOpen + 1));
    if (level == 1) {
      item.parent = -1;
    } else if (level > previousLevel) {
      item.parent = int(items.size()) - 1;
    } else {
      item.parent = previousParent;
      for (int up = previousLevel - level; up > 0 && item.parent >= 0; --up) item.parent = items[size_t(item.parent)].parent;
    }
    previousLevel = level;
    previousParent = item.parent;
    items.push_back(std::move(item));
  }
  return items;
}

INT_PTR CALLBACK ReportLanguageEditorDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  EditorState& e = Editor();
  switch (message) {
    case WM_INITDIALOG: {
      e = EditorState{};
      e.page = page;
      CreateImages(page);
      char language[300] = "";
      GetReportLanguageSetting(language, sizeof language);
      e.defaultLanguage = language;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        if (KeepChanges(page, MB_YESNOCANCEL)) PropSheet_PressButton(GetParent(page), PSBTN_CANCEL);
        return TRUE;
      }
      return PageCommand(page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == UINT_PTR(kTree)) {
        if (header->code == TVN_SELCHANGED) ShowItem();
        if (header->code == TVN_ITEMEXPANDED) {
          const auto* tv = reinterpret_cast<const NMTREEVIEWA*>(lParam);
          for (const Item& item : e.items)
            if (item.handle == tv->itemNew.hItem && item.tag.empty())
              SetItemImage(item, tv->action == TVE_EXPAND ? kImageOpen : kImageClosed);
        }
        return FALSE;
      }
      switch (header->code) {
        case PSN_SETACTIVE:
          if (!e.activated) {
            e.activated = true;
            FirstActivation(page);
          }
          return Reply(page, 0);
        // Closing the sheet loses what was not saved: the user is asked first.
        case PSN_APPLY: KeepChanges(page, MB_YESNO); return Reply(page, PSNRET_NOERROR);
        case PSN_QUERYCANCEL: return Reply(page, KeepChanges(page, MB_YESNOCANCEL) ? FALSE : TRUE);
        case PSN_HELP: OpenModuleHelp(page, 4111); return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      if (e.findDialog) DestroyWindow(e.findDialog);
      if (e.images) ImageList_Destroy(e.images);
      e.images = nullptr;
      e.items.clear();
      e.page = nullptr;
      return FALSE;
  }
  return FALSE;
}

PROPSHEETPAGEA ReportLanguagePage() {
  PROPSHEETPAGEA page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_HASHELP;
  page.hInstance = Module().language ? Module().language : Module().instance;
  page.pszTemplate = MAKEINTRESOURCEA(kLanguagePage);
  page.pfnDlgProc = &ReportLanguageEditorDlg;
  return page;
}

void RunReportLanguageEditor(HWND owner) {
  PROPSHEETPAGEA page = ReportLanguagePage();
  PROPSHEETHEADERA header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = owner;
  header.hInstance = page.hInstance;
  header.pszCaption = "Report Language";
  header.nPages = 1;
  header.ppsp = &page;
  PropertySheetA(&header);
}

}  // namespace qvmod
