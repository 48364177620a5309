// The report-language editor page and its Add, Find/Replace and Restore dialogs. A language
// file is edited as text: every byte the user does not change stays as it was.
#include "qvshell/language_editor.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qvshell/report_text.h"
#include "qvwin.h"
#include "qvwin/commctrl.h"
#include "qvwin/dialog.h"
#include "qvwin/file.h"
#include "qvwin/gdi.h"
#include "qvwin/icon.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"
#include "qvwin/treeview.h"

namespace qvui {

namespace {

// Appended to the default language's entry in the page's list, so a list text is not yet a file
// name: Trimmed takes the mark off before a path is built.
constexpr const char* kDefaultMark = " (Default)";
// Longest value SetItemValue stores, in bytes; anything beyond is cut off.
constexpr size_t kMaxItemText = 4095;
constexpr int kMaxNewName = 63;

// Positions in the image list built by CreateImages. Numbering starts at 1, so the picture at
// position 0 must still be added or all the others shift.
enum Image { kImageOpen = 1, kImageClosed = 2, kImageLeaf = 3, kImageChanged = 4 };

// One tree entry. An empty tag makes it a group; otherwise the tag is the key of its value in the
// language text. changed mirrors the changed icon and is cleared together with it.
struct Item {
  std::string label, tag;
  HTREEITEM handle = nullptr;
  bool changed = false;
};

// "German (Default)" becomes "German"; a name without the mark comes back unchanged.
std::string Trimmed(std::string name) {
  const size_t mark = name.find(kDefaultMark);
  if (mark != std::string::npos) name.erase(mark);
  return name;
}

// Gives an empty string for a negative index, such as LB_ERR when nothing is selected, and for an
// entry too long for the buffer. The length excludes the terminating zero, so 299 characters still
// fit.
std::string ListText(HWND list, LRESULT at) {
  char text[300] = "";
  if (at >= 0 && SendMessageA(list, LB_GETTEXTLEN, WPARAM(at), 0) < LRESULT(sizeof text))
    SendMessageA(list, LB_GETTEXT, WPARAM(at), reinterpret_cast<LPARAM>(text));
  return text;
}

std::string ItemText(HWND dialog, int id) {
  const int n = GetWindowTextLengthA(GetDlgItem(dialog, id));
  // One byte more than the reported length, for the terminating zero. The reported length may
  // exceed what is really copied, so the string is cut at the first zero afterwards.
  std::string text(size_t(std::max(n, 0)) + 1, '\0');
  GetDlgItemTextA(dialog, id, text.data(), int(text.size()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Path of the restore copy beside a language file: "German.RPL" gives "German.ORG". The extension
// is compared without regard to case, and a path with another extension is returned as it is.
std::string OriginalPath(std::string path) {
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && strcasecmp(path.c_str() + dot, ".RPL") == 0) path.replace(dot, 4, ".ORG");
  return path;
}

// The name becomes file names: it may not lead out of the template folder nor hide there.
bool ValidName(const std::string& name) {
  // An empty name passes, because name[0] is then the terminating zero; AddLanguage handles that
  // case before it asks here.
  return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos && name[0] != '.';
}

bool Contains(const std::string& haystack, const std::string& needle, bool matchCase) {
  if (matchCase) return haystack.find(needle) != std::string::npos;
  return strcasestr(haystack.c_str(), needle.c_str()) != nullptr;
}

// Builds the result left to right and continues behind each hit, so inserted text is not searched
// again: "aa" to "b" in "aaa" gives "ba", and "a" to "aa" still ends. find must not be empty, or
// pos would stand still and the loop would not end; ReplaceIn checks this.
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

// Draws an 8 by 8 square of the colour centred on a 16 by 16 window-coloured ground. The caller
// owns the bitmap and must delete it.
HBITMAP SolidBitmap(HDC dc, COLORREF colour) {
  // Made compatible with dc rather than with the memory DC, which starts out monochrome and would
  // lose the colour.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 16, 16);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, 16, 16}, inner{4, 4, 12, 12};
  FillRect(memory, &all, GetSysColorBrush(COLOR_WINDOW));
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(memory, &inner, brush);
  DeleteObject(brush);
  // The bitmap has to leave the memory DC before the DC is deleted and before an image list can
  // take it.
  SelectObject(memory, old);
  DeleteDC(memory);
  return bitmap;
}

// Lets long loops keep the page and the Find/Replace dialog answering.
void PumpWaitingMessages() {
  MSG msg;
  // Dispatching can run any handler, including those that close the dialog or the page and clear
  // items. Callers must check their indexes again after this returns.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Posted again so that the outer message loop sees the quit request, which PeekMessageA has
      // just removed from the queue.
      PostQuitMessage(int(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// A dialog procedure's return value says just that the message was handled; the property sheet
// reads the actual answer from DWLP_MSGRESULT.
INT_PTR Reply(HWND page, LRESULT value) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, value);
  return TRUE;
}

}  // namespace

struct LanguageEditor::State {
  // id is bound to the member config, not to the argument c, so it stays valid for the life of the
  // State.
  explicit State(LanguageEditorConfig c) : config(std::move(c)), id(config.ids) {}

  const LanguageEditorConfig config;
  const LanguageEditorIds& id;

  HWND page = nullptr;
  std::string path;  // the current language's .RPL file
  std::string text;  // its whole text
  // text holds edits that have not been written to path.
  bool languageChanged = false;
  // Plain name, without folder, extension or default mark.
  std::string defaultLanguage;
  // Set by FirstActivation, so that the lists and the file are loaded once per opening of the
  // page.
  bool activated = false;
  // Owned here: the tree view does not destroy an image list set with TVSIL_NORMAL, so WM_DESTROY
  // does.
  HIMAGELIST images = nullptr;
  // In the order of ParseLanguageTree's result, so its parent indexes are valid here too.
  std::vector<Item> items;
  HWND findDialog = nullptr;
  // Ends the loops of FindNext and ReplaceEverywhere; set when the Find/Replace dialog is
  // destroyed while they pump messages.
  bool stop = false;
  int found = -1;        // the item Find Next found last
  bool showing = false;  // the Content field is being filled, not typed in

  // Runs at both WM_INITDIALOG and WM_DESTROY, so one State can serve the page each time it is
  // opened. It frees nothing: windows and images must be destroyed first.
  void Reset() {
    page = nullptr;
    path.clear();
    text.clear();
    languageChanged = false;
    defaultLanguage.clear();
    activated = false;
    images = nullptr;
    items.clear();
    findDialog = nullptr;
    stop = false;
    found = -1;
    showing = false;
  }

  std::string Text(LanguageEditorText which) const { return config.text(which); }
  // The configured text is used as a printf format and must hold exactly one %s for the argument.
  // The result is cut at 599 characters.
  std::string Format(LanguageEditorText which, const std::string& argument) const {
    char out[600];
    std::snprintf(out, sizeof out, Text(which).c_str(), argument.c_str());
    return out;
  }
  int Ask(HWND owner, const std::string& message, LanguageEditorText caption, UINT type) const {
    return MessageBoxA(owner, message.c_str(), Text(caption).c_str(), type);
  }
  std::string Folder() const { return config.folder(); }
  // Accepts a list entry with or without the default mark. The name is appended directly, so
  // Folder() has to end with a separator.
  std::string LanguagePath(const std::string& name) const { return Folder() + Trimmed(name) + ".RPL"; }
  HWND Tree() const { return GetDlgItem(page, id.tree); }
  HWND Languages() const { return GetDlgItem(page, id.languages); }

  // ---- the language text ----

  bool LoadLanguageFile(const std::string& file) {
    // Read into a local first, so a failed read leaves the current text and its changed flag
    // untouched.
    std::string read;
    if (!qvp::ReadWholeFile(file, read)) return false;
    text = std::move(read);
    languageChanged = false;
    return true;
  }

  // Sets the normal and the selected image alike; otherwise the icon would switch when the item is
  // selected.
  void SetItemImage(const Item& item, int image) {
    TVITEMA tv{};
    tv.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = item.handle;
    tv.iImage = tv.iSelectedImage = image;
    TreeView_SetItem(Tree(), &tv);
  }

  // Takes the changed icons off the tree but leaves languageChanged to the callers.
  void ClearChanged() {
    for (Item& item : items) {
      if (item.changed) SetItemImage(item, kImageLeaf);
      item.changed = false;
    }
  }

  // Writes the whole text to file, which need not be path: AddLanguage uses it for new files. A
  // failure is reported over owner and leaves languageChanged and the icons set, so the edits
  // still count as unsaved.
  bool SaveLanguageFile(HWND owner, const std::string& file) {
    const auto target = qvp::ResolveExisting(file);
    if (!qvp::ReplaceFileWhole(target.value_or(qvp::ResolveForCreate(file)), text)) {
      Ask(owner, Text(LanguageEditorText::CannotSave), LanguageEditorText::SaveCaption, MB_OK | MB_ICONERROR);
      return false;
    }
    languageChanged = false;
    ClearChanged();
    return true;
  }

  // Index into items of the selected tree entry, or -1 when nothing is selected.
  int SelectedItem() const {
    HTREEITEM selected = TreeView_GetSelection(Tree());
    for (size_t i = 0; selected && i < items.size(); ++i)
      if (items[i].handle == selected) return int(i);
    return -1;
  }

  // A leaf whose tag the file lacks leaves the field as it was.
  void ShowItem() {
    const int at = SelectedItem();
    if (at < 0) return;
    std::string value;
    // A group skips the lookup and shows an empty field.
    if (!items[size_t(at)].tag.empty() && !GetRplItem(text, items[size_t(at)].tag, value)) return;
    // Setting the text can send EN_CHANGE back to Command at once. Without the flag, merely
    // selecting an item would store its value again and mark it changed.
    showing = true;
    SetDlgItemTextA(page, id.content, value.c_str());
    showing = false;
  }

  // Changes the text in memory; the file is written by SaveLanguageFile. When SetRplItem refuses,
  // the flag and the icon stay as they were.
  bool SetItemValue(Item& item, const std::string& value) {
    if (!SetRplItem(text, item.tag, value.substr(0, kMaxItemText))) return false;
    languageChanged = true;
    if (!item.changed) {
      item.changed = true;
      SetItemImage(item, kImageChanged);
    }
    return true;
  }

  // Asks whether to keep the changes before they would be lost; false when the user cancels
  // or the save fails.
  bool KeepChanges(HWND owner, UINT buttons) {
    if (!languageChanged) return true;
    const int answer = Ask(owner, Text(LanguageEditorText::SaveBeforeSwitch), LanguageEditorText::Caption,
                           buttons | MB_ICONQUESTION);
    // Possible just with MB_YESNOCANCEL; with MB_YESNO a false result means that the save failed.
    if (answer == IDCANCEL) return false;
    if (answer == IDYES) return SaveLanguageFile(owner, path);
    // No gives up the edits by dropping the flag and the icons. The text itself is not reverted
    // here: the callers go on to load another language or to close.
    languageChanged = false;
    ClearChanged();
    return true;
  }

  // ---- the tree and the language list ----

  void LoadTree() {
    HWND tree = Tree();
    TreeView_DeleteAllItems(tree);
    items.clear();
    std::string read;
    // Without LANG.TRE the tree stays empty, and so does items.
    if (!qvp::ReadWholeFile(Folder() + "LANG.TRE", read)) return;
    for (const LanguageTreeItem& p : ParseLanguageTree(read)) {
      Item item{p.label, p.tag, nullptr, false};
      TVINSERTSTRUCTA is{};
      // A parent comes before its children in the parsed list, so its handle is already known when
      // a child is inserted.
      is.hParent = p.parent < 0 ? TVI_ROOT : items[size_t(p.parent)].handle;
      is.hInsertAfter = TVI_LAST;
      is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
      is.item.pszText = item.label.data();
      is.item.iImage = is.item.iSelectedImage = p.tag.empty() ? kImageClosed : kImageLeaf;
      is.item.lParam = LPARAM(items.size());
      item.handle = TreeView_InsertItem(tree, &is);
      items.push_back(std::move(item));
    }
    // The selection sends TVN_SELCHANGED, which leads to ShowItem, so text should be loaded before
    // the tree.
    if (!items.empty()) TreeView_SelectItem(tree, items.front().handle);
  }

  // Fills the language list from the template folder, marking the default language.
  void FillLanguages() {
    HWND list = Languages();
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((Folder() + "*.RPL").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::string name = data.cFileName;
      // Cut at the first dot: "German.RPL" is listed as "German".
      name = name.substr(0, name.find('.'));
      if (strcasecmp(name.c_str(), defaultLanguage.c_str()) == 0) name += kDefaultMark;
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }

  // Puts the selection back on the language of path after a refused switch. Setting it by message
  // sends no LBN_SELCHANGE, so this does not start another switch.
  void SelectCurrentLanguage() {
    HWND list = Languages();
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
      if (strcasecmp(LanguagePath(ListText(list, i)).c_str(), path.c_str()) == 0) SendMessageA(list, LB_SETCURSEL, WPARAM(i), 0);
  }

  // Call KeepChanges first, or clear languageChanged as RemoveLanguage does: the text in memory is
  // replaced without asking.
  void OpenLanguage(int index) {
    HWND list = Languages();
    SendMessageA(list, LB_SETCURSEL, WPARAM(index), 0);
    const std::string file = LanguagePath(ListText(list, index));
    // path follows a successful load alone, so a later save cannot write one language's text into
    // another's file.
    if (LoadLanguageFile(file)) path = file;
    ClearChanged();
    ShowItem();
  }

  // Loading waits for the first PSN_SETACTIVE, so a page that is not visited reads no files. The
  // first list entry is opened, whether or not it is the default language.
  void FirstActivation() {
    activated = true;
    HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    FillLanguages();
    SendMessageA(Languages(), LB_SETCURSEL, 0, 0);
    const std::string file = LanguagePath(ListText(Languages(), 0));
    if (LoadLanguageFile(file)) {
      LoadTree();
      path = file;
      ShowItem();
    }
    SetCursor(old);
  }

  // Draws plain coloured squares when all configured bitmap ids are 0, otherwise loads the
  // bitmaps. Either way the pictures must be added in the order of Image.
  void CreateImages() {
    const bool drawn = std::all_of(config.treeBitmaps.begin(), config.treeBitmaps.end(), [](int b) { return b == 0; });
    images = ImageList_Create(16, 16, drawn ? ILC_COLOR8 : ILC_COLOR24 | ILC_MASK, 5, 0);
    if (drawn) {
      HDC dc = GetDC(page);
      // Position 0 is a filler; then come open group, closed group, leaf and changed leaf, in
      // yellow, brown, blue and red.
      const COLORREF colours[5] = {RGB(255, 255, 255), RGB(230, 190, 60), RGB(160, 120, 30), RGB(60, 110, 200),
                                   RGB(210, 50, 50)};
      for (COLORREF c : colours) {
        HBITMAP b = SolidBitmap(dc, c);
        ImageList_Add(images, b, nullptr);
        // The image list keeps its own copy, so the bitmap can go at once.
        DeleteObject(b);
      }
      ReleaseDC(page, dc);
    } else {
      for (int bitmapId : config.treeBitmaps) {
        HBITMAP bitmap = LoadBitmapA(config.resources(), MAKEINTRESOURCEA(bitmapId));
        // Magenta pixels become transparent.
        ImageList_AddMasked(images, bitmap, RGB(255, 0, 255));
        if (bitmap) DeleteObject(bitmap);
      }
    }
    TreeView_SetImageList(Tree(), images, TVSIL_NORMAL);
  }

  // Sets the icons itself instead of relying on TVN_ITEMEXPANDED, which TreeView_Expand need not
  // send.
  void SetGroupImages(bool expand) {
    for (const Item& item : items) {
      if (!item.tag.empty()) continue;
      TreeView_Expand(Tree(), item.handle, expand ? TVE_EXPAND : TVE_COLLAPSE);
      SetItemImage(item, expand ? kImageOpen : kImageClosed);
    }
  }

  // ---- the page's commands ----

  void RemoveLanguage() {
    HWND list = Languages();
    const LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (at < 0) return;
    const std::string name = Trimmed(ListText(list, at));
    // Without guardRemove the language is deleted with neither the check nor the question.
    if (config.guardRemove) {
      // The report dialogs fall back on English and the default language: neither may go.
      if (strcasecmp(name.c_str(), "English") == 0 || strcasecmp(name.c_str(), defaultLanguage.c_str()) == 0) {
        Ask(page, Format(LanguageEditorText::CannotRemove, name), LanguageEditorText::Caption, MB_OK | MB_ICONERROR);
        return;
      }
      if (Ask(page, Format(LanguageEditorText::RemoveQuestion, name), LanguageEditorText::Caption,
              MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    }
    const std::string file = LanguagePath(name);
    DeleteFileA(file.c_str());
    DeleteFileA(OriginalPath(file).c_str());
    SendMessageA(list, LB_DELETESTRING, WPARAM(at), 0);
    // The edits belonged to the deleted file. Left set, the flag would let a later save write that
    // file again.
    languageChanged = false;
    OpenLanguage(0);
  }

  void SetDefaultLanguage() {
    HWND list = Languages();
    const LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (at < 0) return;
    const std::string name = Trimmed(ListText(list, at));
    // When the setting cannot be saved, the old default and its mark stay.
    if (!config.saveDefault(name)) return;
    defaultLanguage = name;
    // Moving the mark means refilling the list, which loses the selection; the entry is then found
    // again by its new marked text. The open language does not change.
    FillLanguages();
    const LRESULT again =
        SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>((name + kDefaultMark).c_str()));
    SendMessageA(list, LB_SETCURSEL, WPARAM(again), 0);
  }

  // Passes this State to the dialog procedure through lParam and returns the value given to
  // EndDialog.
  INT_PTR RunDialog(int templateId, DLGPROC procedure) {
    return DialogBoxParamA(config.resources(), MAKEINTRESOURCEA(templateId), page, procedure,
                           reinterpret_cast<LPARAM>(this));
  }

  // The dialog is modeless and exists at most once; a second call shows the one already open. Its
  // owner is the property sheet, not the page, so the page must destroy it explicitly in
  // WM_DESTROY.
  void ShowFindDialog() {
    if (!findDialog)
      findDialog = CreateDialogParamA(config.resources(), MAKEINTRESOURCEA(id.findDialog), GetParent(page),
                                      &FindReplaceDlg, reinterpret_cast<LPARAM>(this));
    if (findDialog) ShowWindow(findDialog, SW_SHOW);
  }

  // Returns false for a control the page does not handle.
  bool Command(int control, int code) {
    if (control == id.languages) {
      if (code == LBN_SELCHANGE) {
        // A failed save keeps the changed text, and the list shows its language again.
        const int at = int(SendMessageA(Languages(), LB_GETCURSEL, 0, 0));
        if (KeepChanges(page, MB_YESNO)) OpenLanguage(at);
        else SelectCurrentLanguage();
      }
    } else if (control == id.content) {
      const int at = SelectedItem();
      // Each edit by the user goes straight into the text. Skipped while ShowItem fills the field,
      // and for groups, which have no value to store.
      if (code == EN_CHANGE && !showing && at >= 0 && !items[size_t(at)].tag.empty())
        SetItemValue(items[size_t(at)], ItemText(page, id.content));
    } else if (control == id.add) {
      // 1 means a language was added and is now the current text, so the field is read again.
      if (RunDialog(id.addDialog, &ModalDlg<&State::InitAdd, &State::AddOk>) == 1) ShowItem();
    } else if (control == id.remove) {
      RemoveLanguage();
    } else if (control == id.setDefault) {
      SetDefaultLanguage();
    } else if (control == id.collapseAll || control == id.expandAll) {
      SetGroupImages(control == id.expandAll);
    } else if (control == id.find) {
      ShowFindDialog();
    } else if (control == id.save) {
      if (languageChanged) SaveLanguageFile(page, path);
    } else if (control == id.restore) {
      RunDialog(id.restoreDialog, &ModalDlg<&State::InitRestore, &State::RestoreOk>);
      ShowItem();
    } else {
      return false;
    }
    return true;
  }

  INT_PTR Notify(const NMHDR* header) {
    if (header->idFrom == UINT_PTR(id.tree)) {
      if (header->code == UINT(TVN_SELCHANGED)) ShowItem();
      if (header->code == UINT(TVN_ITEMEXPANDED)) {
        const auto* tv = reinterpret_cast<const NMTREEVIEWA*>(header);
        // Keeps a group's icon in step when the user opens or closes it in the tree.
        for (const Item& item : items)
          if (item.handle == tv->itemNew.hItem && item.tag.empty())
            SetItemImage(item, tv->action == TVE_EXPAND ? kImageOpen : kImageClosed);
      }
      return FALSE;
    }
    switch (header->code) {
      case PSN_SETACTIVE:
        if (!activated) FirstActivation();
        if (config.onActivate) config.onActivate();
        return Reply(page, 0);
      case PSN_APPLY:
        if (config.askBeforeClosing) KeepChanges(page, MB_YESNO);
        return Reply(page, PSNRET_NOERROR);
      case PSN_QUERYCANCEL:
        if (!config.askBeforeClosing) return FALSE;
        // TRUE as the answer keeps the sheet open, so it is given when the user cancels or the
        // save fails.
        return Reply(page, KeepChanges(page, MB_YESNOCANCEL) ? FALSE : TRUE);
      case PSN_KILLACTIVE: return Reply(page, PSNRET_NOERROR);
      case PSN_RESET: return Reply(page, 0);
      case PSN_HELP:
        if (config.help) config.help(page);
        return TRUE;
    }
    return FALSE;
  }

  // ---- Add ----

  bool AddLanguage(HWND dialog) {
    const std::string name = ItemText(dialog, id.newName);
    // Counts as done, so the dialog closes; AddOk then reports 0 for nothing added.
    if (name.empty()) return true;
    if (!ValidName(name)) {
      Ask(dialog, Text(LanguageEditorText::BadName), LanguageEditorText::Caption, MB_OK | MB_ICONERROR);
      return false;
    }
    // An existing language and its restore copy are never overwritten.
    if (qvp::FileExists(Folder() + name + ".RPL")) {
      Ask(dialog, Format(LanguageEditorText::NameExists, name), LanguageEditorText::Caption, MB_OK | MB_ICONERROR);
      return false;
    }
    HWND base = GetDlgItem(dialog, id.baseList);
    // The new language starts as a copy of the chosen base. Loading replaces the page's text, and
    // both saves below write from it.
    if (!LoadLanguageFile(LanguagePath(ListText(base, SendMessageA(base, LB_GETCURSEL, 0, 0))))) return false;
    const std::string file = Folder() + name + ".RPL";
    // The restore copy is written first, so the new .RPL file does not come into being without its
    // .ORG file.
    if (!SaveLanguageFile(dialog, Folder() + name + ".ORG") || !SaveLanguageFile(dialog, file)) return false;
    path = file;
    HWND list = Languages();
    // The returned index is used for the selection, since a sorted list may place the name
    // anywhere.
    const LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageA(list, LB_SETCURSEL, WPARAM(at), 0);
    return true;
  }

  // The names are offered without the default mark. The length limit applies to typing in the name
  // field.
  void InitAdd(HWND dialog) {
    HWND languages = Languages();
    const LRESULT count = SendMessageA(languages, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
      SendDlgItemMessageA(dialog, id.baseList, LB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(Trimmed(ListText(languages, i)).c_str()));
    SendDlgItemMessageA(dialog, id.baseList, LB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, id.newName, EM_LIMITTEXT, kMaxNewName, 0);
  }

  // A refused name keeps the dialog open; an empty one closes it with nothing added.
  int AddOk(HWND dialog) {
    if (!AddLanguage(dialog)) return -1;
    // AddLanguage accepts an empty name too, so the field is read again to tell 0, nothing added,
    // from 1, language added.
    return ItemText(dialog, id.newName).empty() ? 0 : 1;
  }

  // The Add and Restore dialogs: Init fills the dialog; OK ends it with Ok's answer unless
  // that is -1; Cancel ends it with 0.
  template <void (State::*Init)(HWND), int (State::*Ok)(HWND)>
  static INT_PTR CALLBACK ModalDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      (reinterpret_cast<State*>(lParam)->*Init)(dialog);
      return TRUE;
    }
    auto* e = reinterpret_cast<State*>(GetWindowLongPtrA(dialog, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the pointer; they find
    // null here and get the default handling.
    if (!e || message != WM_COMMAND || (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL)) return FALSE;
    const int result = LOWORD(wParam) == IDOK ? (e->*Ok)(dialog) : 0;
    if (result >= 0) EndDialog(dialog, result);
    return TRUE;
  }

  // ---- Restore ----

  void Restore(bool wholeLanguage) {
    // One item: its value from the .ORG file goes through SetItemValue, so it stays an unsaved
    // edit until the file is saved. Whole language: the .ORG file is copied over the .RPL file on
    // disk at once and loaded again, which drops unsaved edits.
    const std::string original = OriginalPath(path);
    if (!wholeLanguage) {
      std::string read, value;
      const int at = SelectedItem();
      if (at >= 0 && qvp::ReadWholeFile(original, read) && GetRplItem(read, items[size_t(at)].tag, value))
        SetItemValue(items[size_t(at)], value);
    } else if (CopyFileA(original.c_str(), path.c_str(), FALSE) && LoadLanguageFile(path)) {
      ClearChanged();
    }
  }

  void InitRestore(HWND dialog) { CheckRadioButton(dialog, id.restoreItem, id.restoreAll, id.restoreItem); }

  int RestoreOk(HWND dialog) {
    Restore(IsDlgButtonChecked(dialog, id.restoreItem) != BST_CHECKED);
    return 1;
  }

  // ---- Find/Replace ----

  struct Request {
    // inText searches the items' values; false searches their titles in the tree.
    std::string find, with;
    bool inText = true, matchCase = false;
  };

  Request ReadRequest(HWND dialog) const {
    Request r;
    r.find = ItemText(dialog, id.findText);
    r.with = ItemText(dialog, id.replaceText);
    r.inText = IsDlgButtonChecked(dialog, id.searchText) == BST_CHECKED;
    r.matchCase = IsDlgButtonChecked(dialog, id.matchCase) == BST_CHECKED;
    return r;
  }

  // Titles can be searched but not replaced, since they are not part of the language text. Replace
  // is merely disabled here; FindNext enables it once there is a hit to replace.
  void EnableFindButtons(HWND dialog) const {
    const Request r = ReadRequest(dialog);
    EnableWindow(GetDlgItem(dialog, id.findNext), !r.find.empty());
    EnableWindow(GetDlgItem(dialog, id.replaceAll), r.inText && !r.find.empty());
    EnableWindow(GetDlgItem(dialog, id.replaceText), r.inText);
    if (!r.inText) EnableWindow(GetDlgItem(dialog, id.replace), FALSE);
  }

  // A group has no value, so it yields an empty string when values are searched.
  std::string SearchedText(const Item& item, bool inText) const {
    if (!inText) return item.label;
    std::string value;
    if (!item.tag.empty()) GetRplItem(text, item.tag, value);
    return value;
  }

  void FindNext(HWND dialog) {
    const Request r = ReadRequest(dialog);
    const int n = int(items.size()), start = SelectedItem();
    stop = false;
    // Visits the other items in a circle, beginning after the selected one, which is left out.
    // With 5 items and item 3 selected the order is 4, 0, 1, 2. With no selection start is -1, and
    // the extra step covers 0 to 4. An empty tree runs no step, so the division by n is not
    // reached.
    for (int step = 1; step < n + (start < 0 ? 1 : 0) && !stop; ++step) {
      const int i = (start + step + n) % n;
      PumpWaitingMessages();
      // items may have been cleared while messages were pumped, and n dates from before that.
      if (i < int(items.size()) && Contains(SearchedText(items[size_t(i)], r.inText), r.find, r.matchCase)) {
        // Replace works on this item, even if the user selects another one in the meantime.
        found = i;
        TreeView_SelectItem(Tree(), items[size_t(i)].handle);
        ShowItem();
        EnableWindow(GetDlgItem(dialog, id.replace), r.inText);
        return;
      }
    }
    found = -1;
    Ask(dialog, Text(LanguageEditorText::NotFound), LanguageEditorText::FindCaption, MB_OK | MB_ICONINFORMATION);
    EnableWindow(GetDlgItem(dialog, id.replace), FALSE);
  }

  // Returns true when the value was changed. The check for a hit keeps items without one from
  // being marked as changed.
  bool ReplaceIn(Item& item, const Request& r) {
    const std::string value = SearchedText(item, true);
    if (item.tag.empty() || r.find.empty() || !Contains(value, r.find, r.matchCase)) return false;
    return SetItemValue(item, ReplaceAll(value, r.find, r.with, r.matchCase));
  }

  void ReplaceEverywhere(HWND dialog) {
    const Request r = ReadRequest(dialog);
    // Counts changed items, not hits: three hits in one value add 1.
    int count = 0;
    stop = false;
    for (size_t i = 0; i < items.size() && !stop; ++i) {
      PumpWaitingMessages();
      // The page may have been closed during the pumping, so the index is checked once more.
      if (i < items.size() && ReplaceIn(items[i], r)) ++count;
    }
    ShowItem();
    char message[64];
    // The configured text must hold one %d; the message is cut at 63 characters.
    std::snprintf(message, sizeof message, Text(LanguageEditorText::Replaced).c_str(), count);
    Ask(dialog, message, LanguageEditorText::ReplaceCaption, MB_OK | MB_ICONINFORMATION);
  }

  static INT_PTR CALLBACK FindReplaceDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const auto* e = reinterpret_cast<const State*>(lParam);
      CheckRadioButton(dialog, e->id.searchText, e->id.searchTitle, e->id.searchText);
      // There is nothing to replace until FindNext has found an item.
      EnableWindow(GetDlgItem(dialog, e->id.replace), FALSE);
      e->EnableFindButtons(dialog);
      return TRUE;
    }
    auto* e = reinterpret_cast<State*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (!e) return FALSE;
    switch (message) {
      case WM_COMMAND: {
        const int control = LOWORD(wParam);
        if (control == e->id.findText || control == e->id.searchText || control == e->id.searchTitle) {
          e->EnableFindButtons(dialog);
        } else if (control == e->id.findNext) {
          e->FindNext(dialog);
        } else if (control == e->id.replace) {
          // The fields are read afresh, so Replace uses what they hold now, and it does nothing if
          // the found item no longer contains the search text.
          if (e->found >= 0 && e->found < int(e->items.size()) && e->ReplaceIn(e->items[size_t(e->found)], e->ReadRequest(dialog)))
            e->ShowItem();
        } else if (control == e->id.replaceAll) {
          e->ReplaceEverywhere(dialog);
        } else if (control == IDCANCEL) {
          // A modeless dialog is ended with DestroyWindow; EndDialog is for the modal ones.
          DestroyWindow(dialog);
        } else {
          return FALSE;
        }
        return TRUE;
      }
      case WM_CLOSE: DestroyWindow(dialog); return TRUE;
      // Closing stops a running search or replace at the next item.
      case WM_DESTROY:
        e->stop = true;
        if (e->findDialog == dialog) e->findDialog = nullptr;
        return FALSE;
    }
    return FALSE;
  }

  // ---- the page ----

  INT_PTR Page(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_INITDIALOG:
        Reset();
        page = window;
        if (config.onInit) config.onInit(window, lParam);
        // Needs page to be set, since the image list is attached to the tree control at the end.
        CreateImages();
        defaultLanguage = config.readDefault();
        return TRUE;
      case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
          // After a Yes or No languageChanged is clear, so the PSN_QUERYCANCEL that the pressed
          // button brings does not ask a second time.
          if (KeepChanges(window, MB_YESNOCANCEL)) PropSheet_PressButton(GetParent(window), PSBTN_CANCEL);
          return TRUE;
        }
        return Command(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
      case WM_NOTIFY: return Notify(reinterpret_cast<const NMHDR*>(lParam));
      case WM_DESTROY:
        // Has to come before Reset, which would forget both handles. The dialog's own WM_DESTROY
        // also sets stop and clears findDialog.
        if (findDialog) DestroyWindow(findDialog);
        if (images) ImageList_Destroy(images);
        Reset();
        return FALSE;
    }
    return FALSE;
  }
};

// Reads lines such as "::{Title}<TAG>": the number of leading colons is the level, the braces hold
// the label, and an optional tag makes the entry a leaf. Other lines are skipped and do not affect
// the nesting. A parent index points to an earlier entry, or is -1 at the top.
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
    // Also skips an empty label "{}", where close is open + 1.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) continue;
    LanguageTreeItem item;
    item.level = level;
    item.label = std::string(line.substr(open + 1, close - open - 1));
    const size_t tagOpen = line.find('<'), tagClose = line.find('>');
    // The tag keeps its angle brackets.
    if (tagOpen != std::string_view::npos && tagClose != std::string_view::npos && tagClose > tagOpen)
      item.tag = std::string(line.substr(tagOpen, tagClose - tagOpen + 1));
    if (level == 1) {
      item.parent = -1;
    } else if (level > previousLevel) {
      // A deeper line belongs to the entry just before it, however many levels it jumps.
      item.parent = int(items.size()) - 1;
    } else {
      item.parent = previousParent;
      // Starts from the previous entry's parent and climbs one step for each level gone back; at
      // the same level it does not climb. For levels 1, 2, 3, 2 the last entry starts at parent 1,
      // climbs once and gets parent 0, like the second entry.
      for (int up = previousLevel - level; up > 0 && item.parent >= 0; --up) item.parent = items[size_t(item.parent)].parent;
    }
    previousLevel = level;
    previousParent = item.parent;
    items.push_back(std::move(item));
  }
  return items;
}

LanguageEditor::LanguageEditor(LanguageEditorConfig config) : state_(std::make_unique<State>(std::move(config))) {}
// Defined here, where State is complete, because destroying the pointer to it needs the full type.
LanguageEditor::~LanguageEditor() = default;

INT_PTR LanguageEditor::Page(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return state_->Page(page, message, wParam, lParam);
}

}  // namespace qvui
