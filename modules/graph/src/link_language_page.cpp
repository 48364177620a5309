// The report-language editor page of the link module's options. A language file is edited
// as text: every byte the user does not change stays as it was.
#include "link_language_page.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link_module.h"
#include "link_options.h"
#include "link_settings.h"
#include "link_sheets.h"
#include "qvshell/winhelpers.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/file.h"
#include "qvwin/icon.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/replacing_file.h"
#include "qvwin/treeview.h"

using namespace LanguageId;

std::vector<LanguageTreeLine> ParseLanguageTreeText(std::string_view text) {
  std::vector<LanguageTreeLine> items;
  for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t level = line.find_first_not_of(':');
    if (level == 0 || level == std::string_view::npos) continue;
    const size_t open = line.find('{'), close = line.find('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) continue;
    LanguageTreeLine item;
    item.level = static_cast<int>(level);
    item.label = std::string(line.substr(open + 1, close - open - 1));
    const size_t lt = line.find('<');
    const size_t gt = lt == std::string_view::npos ? lt : line.find('>', lt);
    if (gt != std::string_view::npos) item.tag = std::string(line.substr(lt, gt - lt + 1));
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

// The piece of an item: from its tag through the first "}" after it; npos when there is none.
bool FindPiece(const std::string& text, const std::string& tag, size_t* start, size_t* open, size_t* close) {
  if (tag.empty()) return false;
  *start = text.find(tag);
  if (*start == std::string::npos) return false;
  *close = text.find('}', *start + tag.size());
  if (*close == std::string::npos) return false;
  *open = text.find('{', *start + tag.size());
  return *open != std::string::npos && *open < *close;
}

}  // namespace

bool GetReportItemValue(const std::string& text, const std::string& tag, std::string* value) {
  size_t start = 0, open = 0, close = 0;
  if (!FindPiece(text, tag, &start, &open, &close)) return false;
  *value = text.substr(open + 1, close - open - 1);
  return true;
}

bool SetReportItemValue(std::string* text, const std::string& tag, const std::string& value) {
  size_t start = 0, open = 0, close = 0;
  if (!FindPiece(*text, tag, &start, &open, &close)) return false;
  const std::string old = text->substr(start, close + 1 - start);
  const std::string piece = text->substr(start, open + 1 - start) + value + "}";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text->find(old, from)) != std::string::npos; from = at + old.size())
    out.append(*text, from, at - from).append(piece);
  out.append(*text, from, std::string::npos);
  *text = std::move(out);
  return true;
}

namespace {

constexpr const char* kDefaultMark = " (Default)";
constexpr const char* kEditorCaption = "Report Editor";
constexpr int kHelpContext = 3047;
// Images of the tree's list: the first is loaded but not shown.
enum TreeImage { kOpenGroup = 1, kClosedGroup = 2, kLeaf = 3, kChangedLeaf = 4 };
constexpr int kTreeBitmaps[5] = {16000, 16001, 16004, 16002, 16003};
constexpr int kMostItemText = 4095;

struct Item {
  std::string label;
  std::string tag;
  HTREEITEM handle = nullptr;
  bool changed = false;
};

struct Editor {
  HWND page = nullptr;
  std::string settingsFile;
  std::string path;  // the current language's file
  std::string text;  // its whole content
  bool changed = false;
  std::string defaultLanguage;
  bool activated = false;
  HIMAGELIST images = nullptr;
  std::vector<Item> items;
  HWND find = nullptr;
  bool stop = false;
  int lastFound = -1;
  bool showing = false;  // the content field is being filled, not typed in
};

Editor& State() {
  static Editor editor;
  return editor;
}

std::string Folder() { return LinkModuleFolder() + "TEMPLATE/"; }

std::string WithoutMark(std::string name) {
  const size_t mark = name.find(kDefaultMark);
  if (mark != std::string::npos) name.erase(mark);
  return name;
}

std::string LanguageFile(const std::string& name, const char* extension) { return Folder() + WithoutMark(name) + extension; }

std::string ListText(HWND dialog, int id, LRESULT index) {
  const LRESULT n = SendDlgItemMessageA(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return "";
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendDlgItemMessageA(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

HWND Tree() { return GetDlgItem(State().page, kTree); }

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

bool LoadLanguage(const std::string& path) {
  Editor& e = State();
  if (!ReadWhole(path, &e.text)) return false;
  e.changed = false;
  return true;
}

void SetImage(const Item& item, int image) {
  TVITEMA tv{};
  tv.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  tv.hItem = item.handle;
  tv.iImage = tv.iSelectedImage = image;
  SendMessageA(Tree(), TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
}

void ClearChangedItems() {
  for (Item& item : State().items) {
    if (!item.changed) continue;
    item.changed = false;
    SetImage(item, kLeaf);
  }
}

bool SaveLanguage(HWND owner) {
  Editor& e = State();
  if (!qvp::ReplaceFileWhole(e.path, e.text)) {
    MessageBoxA(owner, "Cannot save file", "Save", MB_OK | MB_ICONWARNING);
    return false;
  }
  e.changed = false;
  ClearChangedItems();
  return true;
}

int SelectedItem() {
  HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageA(Tree(), TVM_GETNEXTITEM, TVGN_CARET, 0));
  const std::vector<Item>& items = State().items;
  for (size_t i = 0; selected && i < items.size(); ++i)
    if (items[i].handle == selected) return static_cast<int>(i);
  return -1;
}

void ShowItem() {
  Editor& e = State();
  const int at = SelectedItem();
  std::string value;
  if (at >= 0 && e.items[static_cast<size_t>(at)].tag.empty()) {
    value.clear();
  } else if (at < 0 || !GetReportItemValue(e.text, e.items[static_cast<size_t>(at)].tag, &value)) {
    return;  // a leaf whose tag the file lacks leaves the field as it was
  }
  e.showing = true;
  SetDlgItemTextA(e.page, kContent, value.c_str());
  e.showing = false;
}

void MarkChanged(Item& item) {
  if (item.changed) return;
  item.changed = true;
  SetImage(item, kChangedLeaf);
}

bool SetItemValue(Item& item, const std::string& value) {
  Editor& e = State();
  if (!SetReportItemValue(&e.text, item.tag, value)) return false;
  e.changed = true;
  MarkChanged(item);
  return true;
}

void LoadTree() {
  Editor& e = State();
  SendMessageA(Tree(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  e.items.clear();
  std::string text;
  if (!ReadWhole(Folder() + "LANG.TRE", &text)) return;
  std::vector<HTREEITEM> parents = {TVI_ROOT};  // by level - 1
  for (LanguageTreeLine& line : ParseLanguageTreeText(text)) {
    QVUI_MyPeekMessage();
    const size_t level = std::min(static_cast<size_t>(line.level), parents.size());
    TVINSERTSTRUCTA insert{};
    insert.hParent = parents[level - 1];
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = line.label.data();
    insert.item.iImage = insert.item.iSelectedImage = line.tag.empty() ? kClosedGroup : kLeaf;
    insert.item.lParam = static_cast<LPARAM>(e.items.size());
    Item item{line.label, line.tag, nullptr, false};
    item.handle = reinterpret_cast<HTREEITEM>(SendMessageA(Tree(), TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    parents.resize(level);
    parents.push_back(item.handle);
    e.items.push_back(std::move(item));
  }
  if (!e.items.empty()) SendMessageA(Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(e.items[0].handle));
}

void OpenLanguage(int index) {
  Editor& e = State();
  const std::string path = LanguageFile(ListText(e.page, kLanguages, index), ".RPL");
  if (!LoadLanguage(path)) return;
  e.path = path;
  ClearChangedItems();
  ShowItem();
}

void FillLanguages() {
  Editor& e = State();
  SendDlgItemMessageA(e.page, kLanguages, LB_RESETCONTENT, 0, 0);
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((Folder() + "*.RPL").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = fd.cFileName;
    name.erase(name.find('.'));
    if (strcasecmp(name.c_str(), e.defaultLanguage.c_str()) == 0) name += kDefaultMark;
    SendDlgItemMessageA(e.page, kLanguages, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  } while (FindNextFileA(find, &fd));
  FindClose(find);
}

void FirstActivation() {
  Editor& e = State();
  e.activated = true;
  HCURSOR before = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  FillLanguages();
  SendDlgItemMessageA(e.page, kLanguages, LB_SETCURSEL, 0, 0);
  const std::string path = LanguageFile(ListText(e.page, kLanguages, 0), ".RPL");
  if (LoadLanguage(path)) {
    LoadTree();
    e.path = path;
    ShowItem();
  }
  SetCursor(before);
}

// Unsaved changes before the language goes: Yes saves, No drops them; with `cancel` a Cancel
// answer keeps everything. False when the user cancelled.
bool KeepOrDropChanges(UINT buttons) {
  Editor& e = State();
  if (!e.changed) return true;
  const int answer = MessageBoxA(
      e.page, "You've made changes to the current report language, do you want to save it before switch to the other?",
      kEditorCaption, buttons | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer == IDYES) return SaveLanguage(e.page);
  e.changed = false;
  ClearChangedItems();
  return true;
}

void SetGroupImages(bool open) {
  for (const Item& item : State().items) {
    if (!item.tag.empty()) continue;
    SendMessageA(Tree(), TVM_EXPAND, open ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(item.handle));
    SetImage(item, open ? kOpenGroup : kClosedGroup);
  }
}

// ---- Add New Report Language ----

INT_PTR CALLBACK AddLanguageDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  Editor& e = State();
  if (message == WM_INITDIALOG) {
    const int n = static_cast<int>(SendDlgItemMessageA(e.page, kLanguages, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      const std::string name = WithoutMark(ListText(e.page, kLanguages, i));
      SendDlgItemMessageA(dialog, kBaseList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    SendDlgItemMessageA(dialog, kBaseList, LB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, kNewName, EM_LIMITTEXT, 63, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
  } else if (LOWORD(wParam) == IDOK) {
    const std::string name = LinkItemText(dialog, kNewName, 63);
    const LRESULT base = SendDlgItemMessageA(dialog, kBaseList, LB_GETCURSEL, 0, 0);
    // The name becomes a file name in the template folder: it may not lead anywhere else.
    if (!name.empty() && (name.find_first_of("/\\") != std::string::npos || name[0] == '.')) {
      MessageBoxA(dialog, "A report language name may not hold \"/\" or \"\\\" nor begin with \".\".", kEditorCaption,
                  MB_OK | MB_ICONWARNING);
      return TRUE;
    }
    if (name.empty() || base < 0) {
      EndDialog(dialog, 0);
      return TRUE;
    }
    if (!LoadLanguage(LanguageFile(ListText(dialog, kBaseList, base), ".RPL"))) {
      EndDialog(dialog, 0);
      return TRUE;
    }
    const LRESULT at = SendDlgItemMessageA(e.page, kLanguages, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendDlgItemMessageA(e.page, kLanguages, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    e.path = LanguageFile(name, ".ORG");
    bool saved = SaveLanguage(dialog);
    e.path = LanguageFile(name, ".RPL");
    saved = saved && SaveLanguage(dialog);
    ShowItem();
    EndDialog(dialog, saved ? 1 : 0);
  } else {
    return FALSE;
  }
  return TRUE;
}

// ---- Restore ----

INT_PTR CALLBACK RestoreLanguageDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CheckDlgButton(dialog, kRestoreItem, BST_CHECKED);
    return TRUE;
  }
  if (message != WM_COMMAND || (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL)) return FALSE;
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  Editor& e = State();
  std::string original = e.path;
  const size_t dot = original.rfind('.');
  if (dot != std::string::npos) original.replace(dot, std::string::npos, ".ORG");
  if (IsDlgButtonChecked(dialog, kRestoreItem) == BST_CHECKED) {
    std::string text, value;
    const int at = SelectedItem();
    if (at >= 0 && ReadWhole(original, &text) && GetReportItemValue(text, e.items[static_cast<size_t>(at)].tag, &value))
      SetItemValue(e.items[static_cast<size_t>(at)], value);
  } else if (CopyFileA(original.c_str(), e.path.c_str(), FALSE)) {
    LoadLanguage(e.path);
    ClearChangedItems();
  }
  EndDialog(dialog, 1);
  ShowItem();
  return TRUE;
}

// ---- Find/Replace ----

bool Contains(const std::string& haystack, const std::string& needle, bool matchCase) {
  if (matchCase) return haystack.find(needle) != std::string::npos;
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
  return it != haystack.end();
}

std::string ReplaceEvery(const std::string& text, const std::string& find, const std::string& with, bool matchCase) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (i + find.size() <= text.size() &&
        (matchCase ? text.compare(i, find.size(), find) == 0 : strncasecmp(text.c_str() + i, find.c_str(), find.size()) == 0)) {
      out += with;
      i += find.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

struct FindRequest {
  std::string find, with;
  bool inText = true, matchCase = false;
};

FindRequest ReadRequest(HWND dialog) {
  FindRequest r;
  r.find = LinkItemText(dialog, kFindText, 255);
  r.with = LinkItemText(dialog, kReplaceText, 255);
  r.inText = IsDlgButtonChecked(dialog, kSearchText) == BST_CHECKED;
  r.matchCase = IsDlgButtonChecked(dialog, kMatchCase) == BST_CHECKED;
  return r;
}

bool ItemMatches(const Item& item, const FindRequest& r, std::string* value) {
  if (!r.inText) return Contains(item.label, r.find, r.matchCase);
  return !item.tag.empty() && GetReportItemValue(State().text, item.tag, value) && Contains(*value, r.find, r.matchCase);
}

void EnableFindButtons(HWND dialog) {
  const FindRequest r = ReadRequest(dialog);
  EnableWindow(GetDlgItem(dialog, kFindNext), r.find.empty() ? FALSE : TRUE);
  EnableWindow(GetDlgItem(dialog, kReplaceAll), r.inText && !r.find.empty() ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, kReplaceText), r.inText ? TRUE : FALSE);
  if (!r.inText) EnableWindow(GetDlgItem(dialog, kReplace), FALSE);
}

void FindNext(HWND dialog) {
  Editor& e = State();
  const FindRequest r = ReadRequest(dialog);
  const int n = static_cast<int>(e.items.size());
  const int from = SelectedItem();
  e.stop = false;
  for (int step = 1; step <= n && !e.stop; ++step) {
    const int at = ((from < 0 ? -1 : from) + step) % n;
    if (at == from) break;
    QVUI_MyPeekMessage();
    std::string value;
    if (!ItemMatches(e.items[static_cast<size_t>(at)], r, &value)) continue;
    SendMessageA(Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(e.items[static_cast<size_t>(at)].handle));
    e.lastFound = at;
    EnableWindow(GetDlgItem(dialog, kReplace), r.inText ? TRUE : FALSE);
    return;
  }
  e.lastFound = -1;
  MessageBoxA(dialog, "String Not Found!", "Find/Replace", MB_OK | MB_ICONINFORMATION);
  EnableWindow(GetDlgItem(dialog, kReplace), FALSE);
}

bool ReplaceIn(Item& item, const FindRequest& r) {
  std::string value;
  if (!ItemMatches(item, r, &value)) return false;
  SetItemValue(item, ReplaceEvery(value, r.find, r.with, r.matchCase));
  return true;
}

INT_PTR CALLBACK FindReplaceDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  Editor& e = State();
  if (message == WM_INITDIALOG) {
    CheckDlgButton(dialog, kSearchText, BST_CHECKED);
    EnableFindButtons(dialog);
    EnableWindow(GetDlgItem(dialog, kReplace), FALSE);
    return TRUE;
  }
  if (message == WM_DESTROY) {
    e.stop = true;
    e.find = nullptr;
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kFindText:
    case kReplaceText:
      if (HIWORD(wParam) == EN_CHANGE) EnableFindButtons(dialog);
      return TRUE;
    case kSearchText:
    case kSearchTitle:
      EnableFindButtons(dialog);
      return TRUE;
    case kFindNext:
      FindNext(dialog);
      ShowItem();
      return TRUE;
    case kReplace:
      if (e.lastFound >= 0 && e.lastFound < static_cast<int>(e.items.size()))
        ReplaceIn(e.items[static_cast<size_t>(e.lastFound)], ReadRequest(dialog));
      ShowItem();
      return TRUE;
    case kReplaceAll: {
      const FindRequest r = ReadRequest(dialog);
      int replaced = 0;
      e.stop = false;
      for (size_t i = 0; i < e.items.size() && !e.stop; ++i) {
        QVUI_MyPeekMessage();
        if (i < e.items.size() && ReplaceIn(e.items[i], r)) ++replaced;
      }
      ShowItem();
      char text[64];
      std::snprintf(text, sizeof text, "%d Items replaced", replaced);
      MessageBoxA(dialog, text, "Replace", MB_OK | MB_ICONINFORMATION);
      return TRUE;
    }
    case IDCANCEL:
      DestroyWindow(dialog);
      return TRUE;
  }
  return FALSE;
}

// ---- the page ----

void RemoveLanguage() {
  Editor& e = State();
  const LRESULT at = SendDlgItemMessageA(e.page, kLanguages, LB_GETCURSEL, 0, 0);
  if (at < 0) return;
  const std::string name = ListText(e.page, kLanguages, at);
  SendDlgItemMessageA(e.page, kLanguages, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
  DeleteFileA(LanguageFile(name, ".RPL").c_str());
  DeleteFileA(LanguageFile(name, ".ORG").c_str());
  SendDlgItemMessageA(e.page, kLanguages, LB_SETCURSEL, 0, 0);
  OpenLanguage(0);
}

void SetDefaultLanguage() {
  Editor& e = State();
  const LRESULT selected = SendDlgItemMessageA(e.page, kLanguages, LB_GETCURSEL, 0, 0);
  if (selected < 0) return;
  const std::string name = WithoutMark(ListText(e.page, kLanguages, selected));
  if (!WritePrivateProfileStringA("Language", "Report", name.c_str(), e.settingsFile.c_str())) return;
  e.defaultLanguage = name;
  const int n = static_cast<int>(SendDlgItemMessageA(e.page, kLanguages, LB_GETCOUNT, 0, 0));
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(WithoutMark(ListText(e.page, kLanguages, i)));
  SendDlgItemMessageA(e.page, kLanguages, LB_RESETCONTENT, 0, 0);
  LRESULT keep = 0;
  for (int i = 0; i < n; ++i) {
    const std::string shown = names[static_cast<size_t>(i)] + (names[static_cast<size_t>(i)] == name ? kDefaultMark : "");
    const LRESULT at = SendDlgItemMessageA(e.page, kLanguages, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    if (names[static_cast<size_t>(i)] == name) keep = at;
  }
  SendDlgItemMessageA(e.page, kLanguages, LB_SETCURSEL, static_cast<WPARAM>(keep), 0);
}

void Command(HWND page, int id, int code) {
  Editor& e = State();
  HINSTANCE module = graph::LinkModuleInstance();
  switch (id) {
    case kLanguages:
      if (code == LBN_SELCHANGE && KeepOrDropChanges(MB_YESNO))
        OpenLanguage(static_cast<int>(SendDlgItemMessageA(page, kLanguages, LB_GETCURSEL, 0, 0)));
      break;
    case kContent: {
      if (code != EN_CHANGE || e.showing) break;
      const int at = SelectedItem();
      if (at >= 0 && !e.items[static_cast<size_t>(at)].tag.empty())
        SetItemValue(e.items[static_cast<size_t>(at)], LinkItemText(page, kContent, kMostItemText));
      break;
    }
    case kAdd:
      DialogBoxParamA(module, MAKEINTRESOURCEA(kAddLanguageDialog), page, &AddLanguageDlg, 0);
      break;
    case kRemove:
      RemoveLanguage();
      break;
    case kSetDefault:
      SetDefaultLanguage();
      break;
    case kSave:
      if (e.changed) SaveLanguage(page);
      break;
    case kRestore:
      DialogBoxParamA(module, MAKEINTRESOURCEA(kRestoreDialog), page, &RestoreLanguageDlg, 0);
      break;
    case kCollapseAll:
    case kExpandAll:
      SetGroupImages(id == kExpandAll);
      break;
    case kFind:
      if (!e.find)
        e.find = CreateDialogParamA(module, MAKEINTRESOURCEA(kFindReplaceDialog), GetParent(page), &FindReplaceDlg, 0);
      if (e.find) ShowWindow(e.find, SW_SHOW);
      break;
    case IDCANCEL:
      // The page stays when the user cancels the question.
      SetWindowLongPtrA(page, DWLP_MSGRESULT, KeepOrDropChanges(MB_YESNOCANCEL) ? 0 : 1);
      break;
  }
}

bool Notify(HWND page, const NMHDR* nm) {
  Editor& e = State();
  if (nm->idFrom == static_cast<UINT_PTR>(kTree)) {
    const auto* tv = reinterpret_cast<const NMTREEVIEWA*>(nm);
    if (nm->code == static_cast<UINT>(TVN_SELCHANGED)) {
      ShowItem();
    } else if (nm->code == static_cast<UINT>(TVN_ITEMEXPANDED)) {
      const size_t at = static_cast<size_t>(tv->itemNew.lParam);
      if (at < e.items.size()) SetImage(e.items[at], tv->action == TVE_EXPAND ? kOpenGroup : kClosedGroup);
    }
    return true;
  }
  switch (nm->code) {
    case PSN_SETACTIVE:
      if (!e.activated) FirstActivation();
      // The options window opens on General Options next time, never on this page.
      LinkOptionsStartPage() = kGeneralOptionsPage;
      SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
      return true;
    case PSN_RESET:
      SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
      return true;
    case PSN_HELP:
      OpenLinkHelp(page, kHelpContext);
      return true;
    case PSN_APPLY:
    case PSN_KILLACTIVE:
      SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
      return true;
  }
  return false;
}

void InitPage(HWND page, LPARAM lParam) {
  Editor& e = State();
  e = Editor{};
  e.page = page;
  const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
  const auto* sheet = sheetPage ? reinterpret_cast<const LinkSheetData*>(sheetPage->lParam) : nullptr;
  e.settingsFile = sheet && sheet->record && sheet->record->moduleSettingsFile[0] ? sheet->record->moduleSettingsFile
                                                                                   : LinkModuleSettingsFile();
  e.images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 5, 0);
  for (int id : kTreeBitmaps) {
    HBITMAP bitmap = LoadBitmapA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(id));
    ImageList_AddMasked(e.images, bitmap, RGB(255, 0, 255));
    if (bitmap) DeleteObject(bitmap);
  }
  SendMessageA(Tree(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(e.images));
  char language[260] = "";
  GetPrivateProfileStringA("Language", "Report", "ENGLISH", language, sizeof language, e.settingsFile.c_str());
  e.defaultLanguage = language;
}

}  // namespace

INT_PTR CALLBACK LinkLanguagePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitPage(page, lParam);
      return TRUE;
    case WM_COMMAND:
      Command(page, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      return Notify(page, reinterpret_cast<const NMHDR*>(lParam)) ? TRUE : FALSE;
    case WM_DESTROY: {
      Editor& e = State();
      if (e.find) DestroyWindow(e.find);
      if (e.images) ImageList_Destroy(e.images);
      e = Editor{};
      return FALSE;
    }
  }
  return FALSE;
}
