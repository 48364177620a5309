// The open and save dialog on screen: one folder at a time, its subfolders first and then the
// files the chosen filter matches, a name picked in the list or typed, and the same checks on
// the chosen name as a scripted answer gets.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commdlg_internal.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/strings.h"
#include "qvwin/window.h"
#include "win_internal.h"
#include "x_display.h"

namespace {

struct Entry {
  std::string name;
  bool folder = false;
};

struct DialogState {
  OPENFILENAMEA* ofn = nullptr;
  bool save = false;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;
  std::string folder;                  // shown now: absolute, without a trailing "/"
  std::vector<std::string> ancestors;  // the Look in list: the root down to the folder
  std::string patterns;                // ";"-separated wildcards for the files listed
  std::vector<Entry> entries;          // the list's rows
  bool folderPicked = false;           // Open acts on the folder selected in the list
  bool quiet = false;                  // the dialog itself is changing its controls
};

DialogState* StateOf(HWND dlg) { return reinterpret_cast<DialogState*>(GetWindowLongPtrA(dlg, DWLP_USER)); }

// The template's bytes, tagged FILEOPENORD.
const std::string& Template() {
  static const std::string* bytes = [] {
    qvp::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.cx = 280;
    t.cy = 166;
    using qvp::CommonDialogItem;
    const WORD B = QV_ATOM_BUTTON, S = QV_ATOM_STATIC, E = QV_ATOM_EDIT, C = QV_ATOM_COMBOBOX;
    const DWORD list = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    // Tab order: the name, the list, the combo boxes, the buttons; each label just before
    // its control so that its access key reaches it.
    t.items = {
        CommonDialogItem(S, SS_LEFT, 6, 130, 52, 9, stc3, "File &name:"),
        CommonDialogItem(E, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 128, 154, 12, edt1, ""),
        CommonDialogItem(qvp::NameOrOrdinal::Name(WC_LISTVIEWA),
                         LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP, 6,
                         24, 268, 98, lst1, ""),
        CommonDialogItem(S, SS_LEFT, 6, 8, 40, 9, stc4, "Look &in:"),
        CommonDialogItem(C, list, 48, 6, 168, 120, cmb2, ""),
        CommonDialogItem(S, SS_LEFT, 6, 148, 52, 9, stc2, "Files of &type:"),
        CommonDialogItem(C, list, 60, 146, 154, 80, cmb1, ""),
        CommonDialogItem(B, BS_DEFPUSHBUTTON | WS_TABSTOP, 222, 127, 52, 14, IDOK, "&Open"),
        CommonDialogItem(B, BS_PUSHBUTTON | WS_TABSTOP, 222, 145, 52, 14, IDCANCEL, "Cancel"),
        CommonDialogItem(B, BS_PUSHBUTTON | WS_TABSTOP, 222, 5, 52, 14, psh1, "&Up"),
    };
    return &qvp::CommonDialogBytes(std::move(t), FILEOPENORD);
  }();
  return *bytes;
}

// A path without "." and ".." components or a trailing "/".
std::string Normal(const std::string& path) {
  std::string n = std::filesystem::path(path).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n.empty() ? "/" : n;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return Normal(path);
  char cwd[PATH_MAX];
  return Normal(qvp::JoinPath(getcwd(cwd, sizeof cwd) ? cwd : "/", path));
}

// The existing folder a native path names (found without case), absolute; nothing otherwise.
std::optional<std::string> ExistingFolder(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::optional<std::string> found = qvp::ResolveExisting(path);
  if (!found || !qvp::IsFolder(*found)) return std::nullopt;
  return Absolute(*found);
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

bool Matches(const std::string& patterns, const std::string& name) {
  for (size_t at = 0; at <= patterns.size();) {
    size_t end = patterns.find(';', at);
    if (end == std::string::npos) end = patterns.size();
    const std::string one = patterns.substr(at, end - at);
    const size_t first = one.find_first_not_of(' ');
    if (first != std::string::npos &&
        qvp::WildcardMatch(one.substr(first, one.find_last_not_of(' ') - first + 1), name))
      return true;
    at = end + 1;
  }
  return false;
}

bool NameBefore(const Entry& a, const Entry& b) {
  const int byCase = lstrcmpiA(a.name.c_str(), b.name.c_str());
  return byCase != 0 ? byCase < 0 : a.name < b.name;
}

// The subfolders and the matching files of a folder, each sorted, hidden ones left out;
// nothing when the folder cannot be read.
std::optional<std::vector<Entry>> ReadFolder(const std::string& folder, const std::string& patterns) {
  DIR* d = opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::vector<Entry> folders, files;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (qvp::IsFolder(qvp::JoinPath(folder, name))) {
      folders.push_back({name, true});
    } else if (Matches(patterns, name)) {
      files.push_back({name, false});
    }
  }
  closedir(d);
  std::sort(folders.begin(), folders.end(), NameBefore);
  std::sort(files.begin(), files.end(), NameBefore);
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

void SetEditText(HWND dlg, DialogState* st, const std::string& text) {
  st->quiet = true;
  SetDlgItemTextA(dlg, edt1, text.c_str());
  st->quiet = false;
}

void FillList(HWND dlg, DialogState* st) {
  HWND list = GetDlgItem(dlg, lst1);
  st->quiet = true;
  ListView_DeleteAllItems(list);
  for (size_t i = 0; i < st->entries.size(); ++i) {
    const Entry& e = st->entries[i];
    std::string text = e.folder ? "[" + e.name + "]" : e.name;
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = text.data();
    item.lParam = static_cast<LPARAM>(i);
    ListView_InsertItem(list, &item);
  }
  st->quiet = false;
  st->folderPicked = false;
}

void FillLookIn(HWND dlg, DialogState* st) {
  st->ancestors.clear();
  for (std::string at = st->folder;; at = qvp::FolderOf(at)) {
    st->ancestors.insert(st->ancestors.begin(), at);
    if (at == "/" || at.empty()) break;
  }
  HWND combo = GetDlgItem(dlg, cmb2);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& a : st->ancestors) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.c_str()));
  SendMessageA(combo, CB_SETCURSEL, st->ancestors.size() - 1, 0);
}

// Shows another folder; false (the user told why, unless `quietly`) when it cannot be read.
bool ShowFolder(HWND dlg, DialogState* st, const std::string& folder, bool quietly = false) {
  std::optional<std::vector<Entry>> listed = ReadFolder(folder, st->patterns);
  if (!listed) {
    const std::string why = std::strerror(errno);
    if (!quietly)
      MessageBoxA(dlg, (folder + "\nThe folder cannot be opened: " + why + ".").c_str(), st->title.c_str(),
                  MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  st->folder = folder;
  st->entries = std::move(*listed);
  FillLookIn(dlg, st);
  FillList(dlg, st);
  return true;
}

// The chosen filter's patterns; every file when the caller gave no filter.
void ApplyFilter(HWND dlg, DialogState* st) {
  const LRESULT index = SendDlgItemMessageA(dlg, cmb1, CB_GETCURSEL, 0, 0);
  st->patterns = index >= 0 && static_cast<size_t>(index) < st->filters.size() && !st->filters[index].second.empty()
                     ? st->filters[index].second
                     : "*";
}

void Refresh(HWND dlg, DialogState* st) {
  st->entries = ReadFolder(st->folder, st->patterns).value_or(std::vector<Entry>());
  FillList(dlg, st);
}

void FocusName(HWND dlg) {
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, edt1)), TRUE);
  SendDlgItemMessageA(dlg, edt1, EM_SETSEL, 0, -1);
}

const Entry* Selected(HWND dlg, DialogState* st) {
  const int i = ListView_GetNextItem(GetDlgItem(dlg, lst1), -1, LVNI_SELECTED);
  return i >= 0 && static_cast<size_t>(i) < st->entries.size() ? &st->entries[static_cast<size_t>(i)] : nullptr;
}

// Open / Save, Enter, or a double click: opens a folder, takes a wildcard as the filter, or
// checks the name and ends the dialog with it.
void Accept(HWND dlg, DialogState* st) {
  if (st->folderPicked) {
    if (const Entry* e = Selected(dlg, st); e && e->folder) {
      ShowFolder(dlg, st, Normal(qvp::JoinPath(st->folder, e->name)));
      return;
    }
  }
  std::string typed = qvp::TrimmedItemText(dlg, edt1);
  if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"') typed = typed.substr(1, typed.size() - 2);
  if (typed.empty()) return;
  const std::string native = qvp::NativePath(typed);
  if (native.empty()) return;
  const std::string full = native[0] == '/' ? native : qvp::JoinPath(st->folder, native);
  const std::string name = full.substr(full.rfind('/') + 1);
  if (HasWildcard(name)) {
    // A pattern lists what it matches, in the folder typed before it.
    if (const std::optional<std::string> folder = ExistingFolder(qvp::FolderOf(full))) {
      st->patterns = name;
      if (*folder == st->folder) Refresh(dlg, st);
      if (*folder == st->folder || ShowFolder(dlg, st, *folder)) SetEditText(dlg, st, name);
      FocusName(dlg);
      return;
    }
  } else if (const std::optional<std::string> folder = ExistingFolder(full)) {
    if (ShowFolder(dlg, st, *folder)) SetEditText(dlg, st, "");
    FocusName(dlg);
    return;
  }
  OPENFILENAMEA asked = *st->ofn;  // the boxes belong to the dialog
  asked.hwndOwner = dlg;
  const std::optional<std::string> path =
      qvp::CheckChosenFile(asked, st->save, st->title, qvp::ChosenFilePath(asked, full));
  if (!path) {
    FocusName(dlg);
    return;
  }
  if (!st->filters.empty())
    st->ofn->nFilterIndex = static_cast<DWORD>(SendDlgItemMessageA(dlg, cmb1, CB_GETCURSEL, 0, 0) + 1);
  EndDialog(dlg, qvp::DeliverChosenFile(*st->ofn, *path) ? IDOK : IDABORT);
}

// The start: the initial folder, else the initial file's, else the current one.
std::string StartFolder(const OPENFILENAMEA& ofn) {
  if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir) {
    if (const std::optional<std::string> f = ExistingFolder(qvp::NativePath(ofn.lpstrInitialDir))) return *f;
  }
  const std::string initial = qvp::NativePath(std::string(ofn.lpstrFile, strnlen(ofn.lpstrFile, ofn.nMaxFile)));
  if (const std::optional<std::string> f = ExistingFolder(qvp::FolderOf(initial))) return *f;
  return Absolute(".");
}

void Init(HWND dlg, DialogState* st) {
  const OPENFILENAMEA& ofn = *st->ofn;
  SetWindowTextA(dlg, st->title.c_str());
  if (st->save) {
    SetDlgItemTextA(dlg, stc4, "Save &in:");
    SetDlgItemTextA(dlg, IDOK, "&Save");
  }
  HWND list = GetDlgItem(dlg, lst1);
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  RECT r{};
  GetClientRect(list, &r);
  char name[] = "Name";
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = r.right - GetSystemMetrics(SM_CXVSCROLL);
  column.pszText = name;
  ListView_InsertColumn(list, 0, &column);

  for (const auto& [title, pattern] : st->filters)
    SendDlgItemMessageA(dlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title.c_str()));
  const size_t index = ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= st->filters.size() ? ofn.nFilterIndex - 1 : 0;
  SendDlgItemMessageA(dlg, cmb1, CB_SETCURSEL, index, 0);
  ApplyFilter(dlg, st);

  if (!ShowFolder(dlg, st, StartFolder(ofn), true)) ShowFolder(dlg, st, "/", true);
  const std::string initial = qvp::NativePath(std::string(ofn.lpstrFile, strnlen(ofn.lpstrFile, ofn.nMaxFile)));
  SetEditText(dlg, st, initial.substr(initial.rfind('/') + 1));
  FocusName(dlg);
}

INT_PTR OnCommand(HWND dlg, DialogState* st, int id, int code) {
  switch (id) {
    case IDOK:
      Accept(dlg, st);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case psh1:
      if (st->folder != "/") ShowFolder(dlg, st, qvp::FolderOf(st->folder));
      return TRUE;
    case edt1:
      // Typing or going back to the name makes Open act on the name again.
      if ((code == EN_CHANGE && !st->quiet) || code == EN_SETFOCUS) st->folderPicked = false;
      return TRUE;
    case cmb1:
      if (code == CBN_SELCHANGE) {
        ApplyFilter(dlg, st);
        Refresh(dlg, st);
      }
      return TRUE;
    case cmb2: {
      // A choice ends when the list closes on it; arrows on the closed box choose at once.
      const bool dropped = SendDlgItemMessageA(dlg, cmb2, CB_GETDROPPEDSTATE, 0, 0) != 0;
      if (code != CBN_SELENDOK && !(code == CBN_SELCHANGE && !dropped)) return TRUE;
      const LRESULT i = SendDlgItemMessageA(dlg, cmb2, CB_GETCURSEL, 0, 0);
      if (i >= 0 && static_cast<size_t>(i) < st->ancestors.size() && st->ancestors[i] != st->folder &&
          !ShowFolder(dlg, st, st->ancestors[i]))
        FillLookIn(dlg, st);
      return TRUE;
    }
  }
  return FALSE;
}

INT_PTR OnNotify(HWND dlg, DialogState* st, const NMHDR* hdr) {
  if (hdr->idFrom != lst1) return FALSE;
  if (hdr->code == LVN_ITEMCHANGED) {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
    const bool picked =
        (nm->uChanged & LVIF_STATE) && (nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED);
    if (st->quiet || !picked || nm->lParam < 0 || static_cast<size_t>(nm->lParam) >= st->entries.size()) return FALSE;
    const Entry& e = st->entries[static_cast<size_t>(nm->lParam)];
    st->folderPicked = e.folder;
    if (!e.folder) SetEditText(dlg, st, e.name);
  } else if (hdr->code == LVN_ITEMACTIVATE) {
    Accept(dlg, st);
  }
  return FALSE;
}

INT_PTR CALLBACK FileDialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* st = StateOf(dlg);
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lParam);
    Init(dlg, reinterpret_cast<DialogState*>(lParam));
    return FALSE;  // the focus is on the name
  }
  if (!st) return FALSE;
  if (message == WM_COMMAND) return OnCommand(dlg, st, LOWORD(wParam), HIWORD(wParam));
  if (message == WM_NOTIFY) return OnNotify(dlg, st, reinterpret_cast<const NMHDR*>(lParam));
  return FALSE;
}

}  // namespace

namespace qvp {

bool FileDialogShowable() { return xd::Active() || win::DialogScriptWaiting(FILEOPENORD); }

BOOL ShowFileDialog(OPENFILENAMEA& ofn, bool save, const std::string& title) {
  DialogState st;
  st.ofn = &ofn;
  st.save = save;
  st.title = title;
  st.filters = ParseFileFilter(ofn.lpstrFilter);
  // A title without pattern ends the list; it is no filter.
  if (!st.filters.empty() && st.filters.back().second.empty()) st.filters.pop_back();
  const std::string& bytes = Template();
  if (bytes.empty()) {
    SetCommDlgError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  const INT_PTR answer = DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()),
                                                 ofn.hwndOwner, FileDialogProc, reinterpret_cast<LPARAM>(&st));
  if (answer == -1) SetCommDlgError(CDERR_DIALOGFAILURE);
  return answer == IDOK ? TRUE : FALSE;
}

}  // namespace qvp
