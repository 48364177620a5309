// The FTP browser dialog: one folder of a server at a time, listed through the FTP client
// library into two listing files that are read and removed at once.
#include "qvshell/ftp_browse.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qvshell/helpers.h"
#include "qvshell/library.h"
#include "qvshell/net_libraries.h"
#include "qvshell/nethelp.h"
#include "qvshell/waitcursor.h"
#include "qvwin.h"

namespace {

constexpr int kDialog = 12000;
constexpr int kList = 12001;
constexpr int kPathField = 12002;
constexpr int kHostField = 12003;
constexpr int kStateBitmap = 3201;
constexpr int kParentImage = 12, kFolderImage = 13, kFileImage = 14;
constexpr int kFolderSize = 300;
constexpr int kDefaultPort = 21;
constexpr UINT kNoFileText = 5547;
constexpr char kCaption[] = "FTP Browser";

// The browse state; one browser at a time.
struct Browse {
  // The caller's record: its path is read at the start and written only when a file is picked.
  FtpBrowseRecord* record = nullptr;
  FtpListingProc listing = nullptr;
  FtpErrorTextProc errorText = nullptr;
  std::string host;        // as shown and written back, with any ":port"
  std::string loginHost;   // without the port
  int port = kDefaultPort;
  std::string folder;      // the folder listed now; empty: the server's current one
  std::string file;        // the file to select at start
};
Browse* g_browse = nullptr;

// A listing file's text; nullopt when it cannot be opened.
std::optional<std::string> ReadText(const char* path) {
  std::string text;
  FILE* f = *path ? std::fopen(path, "rb") : nullptr;
  if (!f) return std::nullopt;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// The lines of a text without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  // An LF at the very end adds no empty last line, but empty lines in between are kept.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The long listing's verdict on one line: 1 folder, 0 file, -1 neither (passed over).
int LongLineKind(std::string line) {
  for (char& c : line)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (line.find("<dir>") != std::string::npos) return 1;
  if (line.size() < 10 || line.find_first_not_of("drwx-") < 10) return -1;
  return line[0] == 'd' ? 1 : 0;
}

void SplitRecordPath(Browse& b) {
  std::string text = b.record->path ? b.record->path : "";
  if (strncasecmp(text.c_str(), "ftp://", 6) == 0) text.erase(0, 6);
  size_t cut = text.find_first_of("/\\");
  b.host = text.substr(0, cut);
  std::string rest = cut == std::string::npos ? "" : text.substr(cut);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  size_t last = rest.rfind('/');
  if (last != std::string::npos) {
    b.file = rest.substr(last + 1);
    b.folder = last == 0 ? "/" : rest.substr(0, last);
  }
  b.loginHost = b.host;
  b.port = kDefaultPort;
  if (size_t colon = b.host.find(':'); colon != std::string::npos) {
    int port = std::atoi(b.host.c_str() + colon + 1);
    // A port that is no number or out of range is passed over and 21 stays in force.
    if (port > 0 && port <= 65535) b.port = port;
    b.loginHost.resize(colon);
  }
}

void SetPort(int port) {
  // The function is looked up at each call, and nothing happens when it is not available.
  if (auto set = reinterpret_cast<int(WINAPI*)(int)>(FtpProc(FtpFn::FtpSetDefaultPort))) set(port);
}

void AddItem(HWND list, int index, const std::string& name, int image) {
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_STATE;
  item.iItem = index;
  item.pszText = const_cast<char*>(name.c_str());
  // The state image does more than pick the icon: Activate reads it back to learn whether the row
  // is the parent, a folder or a file.
  item.state = INDEXTOSTATEIMAGEMASK(image);
  item.stateMask = LVIS_STATEIMAGEMASK;
  ListView_InsertItem(list, &item);
}

std::string ItemText(HWND list, int index) {
  char text[MAX_PATH] = "";
  ListView_GetItemText(list, index, 0, text, sizeof text);
  return text;
}

void PickFile(HWND dlg, const std::string& name) {
  Browse& b = *g_browse;
  std::string folder = b.folder.empty() || b.folder.back() != '/' ? b.folder + "/" : b.folder;
  std::string path = b.host + folder + name;
  // The path's length must stay below pathSize, because the terminating NUL needs a byte too.
  if (!b.record->path || static_cast<int>(path.size()) >= b.record->pathSize) {
    EndDialog(dlg, 1);  // a cut path would name another file
    return;
  }
  std::memcpy(b.record->path, path.c_str(), path.size() + 1);
  EndDialog(dlg, 0);
}

// Lists another folder; the old one stays listed when that fails.
void ChangeFolder(HWND dlg, const std::string& folder) {
  std::string before = g_browse->folder;
  g_browse->folder = folder;
  // RefreshFtpBrowseList clears the list only after the new listing has succeeded, so on failure
  // it is enough to put the old folder name back.
  if (RefreshFtpBrowseList(dlg) != 0) {
    g_browse->folder = before;
    SetDlgItemTextA(dlg, kPathField, before.c_str());
  }
}

void Activate(HWND dlg, int index) {
  HWND list = GetDlgItem(dlg, kList);
  if (index < 0) return;
  // The state image number sits in the bits from 12 up, the reverse of INDEXTOSTATEIMAGEMASK in
  // AddItem.
  int image = static_cast<int>(ListView_GetItemState(list, index, LVIS_STATEIMAGEMASK) >> 12);
  std::string name = ItemText(list, index);
  std::string folder = g_browse->folder;
  if (image == kParentImage) {
    size_t last = folder.rfind('/');
    // Cuts the last part of the path: "/pub/a" becomes "/pub", and "/pub" becomes "/" instead of
    // an empty name, which would mean the server's current folder.
    ChangeFolder(dlg, last == std::string::npos || last == 0 ? "/" : folder.substr(0, last));
  } else if (image == kFolderImage) {
    ChangeFolder(dlg, (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name);
  } else if (image == kFileImage) {
    PickFile(dlg, name);
  }
}

void InitDialog(HWND dlg) {
  Browse& b = *g_browse;
  SetDlgItemTextA(dlg, kHostField, b.host.c_str());
  SetDlgItemTextA(dlg, kPathField, b.folder.c_str());
  HWND list = GetDlgItem(dlg, kList);
  HIMAGELIST states = ImageList_LoadImageA(qvui::LibraryModule(), MAKEINTRESOURCEA(kStateBitmap), 16, 0,
                                           RGB(255, 0, 255), IMAGE_BITMAP, 0);
  if (states) ListView_SetImageList(list, states, LVSIL_STATE);
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 400;
  column.pszText = const_cast<char*>("Filename");
  ListView_InsertColumn(list, 0, &column);
  // With no first listing there is no older one to fall back on, so the dialog ends as if
  // cancelled.
  if (RefreshFtpBrowseList(dlg) != 0) {
    EndDialog(dlg, 1);
    return;
  }
  LVFINDINFOA find{};
  find.flags = LVFI_STRING;
  find.psz = b.file.c_str();
  // The search has to come after the listing, as the rows do not exist before it. A file that is
  // not found just leaves nothing selected.
  int index = b.file.empty() ? -1 : ListView_FindItem(list, -1, &find);
  if (index >= 0) {
    ListView_SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, index, FALSE);
  }
}

}  // namespace

namespace qvui {

// The short listing gives the names and the long one only tells folders from files. Folders come
// first, and each group keeps the server's order. A name for which no long line gives a verdict is
// taken as a file.
std::vector<FtpBrowseEntry> ParseFtpBrowseListing(const std::string& shortText, const std::string& longText) {
  std::vector<std::string> longLines = Lines(longText);
  std::vector<FtpBrowseEntry> folders, files;
  for (const std::string& line : Lines(shortText)) {
    // A server may list names with their folder in front; only the part after the last slash is
    // used.
    size_t cut = line.find_last_of("/\\");
    std::string name = cut == std::string::npos ? line : line.substr(cut + 1);
    if (name.empty()) continue;
    bool folder = false;
    for (const std::string& l : longLines) {
      // The name must be the line's last word: "b" does not match the line of "ab".
      if (l.size() <= name.size() || l.compare(l.size() - name.size(), name.size(), name) != 0 ||
          l[l.size() - name.size() - 1] != ' ')
        continue;
      int kind = LongLineKind(l);
      // An unclear line does not settle the matter; a later line ending in the same name may still
      // do so.
      if (kind < 0) continue;
      folder = kind == 1;
      break;
    }
    (folder ? folders : files).push_back({name, folder});
  }
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

}  // namespace qvui

extern "C" {

// Lists g_browse->folder, so it may run only while a browser is open. Returns 0 on success; on
// failure it shows the reason and returns -1 with the folder and the rows as they were.
int RefreshFtpBrowseList(HWND dlg) {
  Browse& b = *g_browse;
  // A buffer of its own, because the listing function writes back into it the folder it really
  // listed: CVX_GetFTPDirectory puts the server's current folder there when the wanted one is
  // empty or refused.
  char folder[kFolderSize] = "";
  std::snprintf(folder, sizeof folder, "%s", b.folder.c_str());
  char shortPath[MAX_PATH] = "", longPath[MAX_PATH] = "";
  int r;
  {
    CWaitCursor wait;
    // The library has one default port for all its callers, so it is set just for this listing and
    // put back whatever the result is.
    SetPort(b.port);
    r = b.listing(b.loginHost.c_str(), b.record->user, b.record->password, folder, kFolderSize, shortPath, longPath);
    SetPort(kDefaultPort);
  }
  if (r != 0) {
    char text[256] = "";
    (b.errorText ? b.errorText : &GetLastFtpErrorText)(text);
    MessageBoxA(dlg, *text ? text : LoadDllString(kNoFileText), kCaption, MB_OK | MB_ICONSTOP);
    return -1;
  }
  // The folder is taken over from the listing, so paths built later match the rows that are shown.
  b.folder = folder;
  SetDlgItemTextA(dlg, kPathField, b.folder.c_str());
  HWND list = GetDlgItem(dlg, kList);
  ListView_DeleteAllItems(list);
  std::optional<std::string> shortText = ReadText(shortPath), longText = ReadText(longPath);
  if (shortText && longText) {
    int index = 0;
    // The root "/" has one character and gets no parent row.
    if (b.folder.size() > 1) AddItem(list, index++, "..", kParentImage);
    for (const auto& e : qvui::ParseFtpBrowseListing(*shortText, *longText))
      AddItem(list, index++, e.name, e.folder ? kFolderImage : kFileImage);
  }
  // The listing files are the caller's to delete, also when reading them failed. The paths start
  // out empty, so a file that was not made is not touched.
  if (*shortPath) unlink(shortPath);
  if (*longPath) unlink(longPath);
  return 0;
}

INT_PTR CALLBACK FtpBrowseDlg(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitDialog(dlg);
      return TRUE;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr->idFrom == kList && hdr->code == NM_DBLCLK) {
        int index = reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem;
        // A double click beside the rows reports index -1; the selected row is used then, and
        // Activate ignores -1 if there is none.
        if (index < 0) index = ListView_GetNextItem(hdr->hwndFrom, -1, LVNI_SELECTED);
        Activate(dlg, index);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND:
      // OK, and Enter with it, acts on the selected row: it opens a folder in the same dialog and
      // closes the dialog only for a file.
      if (LOWORD(wParam) == IDOK) {
        Activate(dlg, ListView_GetNextItem(GetDlgItem(dlg, kList), -1, LVNI_SELECTED));
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dlg, 1);
      return TRUE;
  }
  return FALSE;
}

int QVUI_FtpBrowseWith(HWND owner, FtpBrowseRecord* record, FtpListingProc listing, FtpErrorTextProc errorText) {
  // The dialog code finds its state through the single g_browse, so a second browser is refused
  // while one is open.
  if (!record || !listing || g_browse) return 0;
  Browse browse;
  browse.record = record;
  browse.listing = listing;
  browse.errorText = errorText;
  SplitRecordPath(browse);
  // Has to come before the dialog, which makes its first listing while it is being set up. The
  // libraries are freed below only if this call reported 1.
  const bool bound = LoadNetLibraries() == 1;
  g_browse = &browse;
  INT_PTR r = DialogBoxParamA(qvui::LibraryModule(), MAKEINTRESOURCEA(kDialog), owner, FtpBrowseDlg, 0);
  g_browse = nullptr;
  if (bound) FreeNetLibraries();
  // Turns the dialog's result round: a picked file (0) gives 1, while a cancel (1) or a dialog
  // that could not be created (-1) gives 0.
  return r == 0 ? 1 : 0;
}

int QVUI_FtpBrowse(HWND owner, FtpBrowseRecord* record) {
  // With no error text function given, RefreshFtpBrowseList asks GetLastFtpErrorText, which is
  // where CVX_GetFTPDirectory leaves its reason.
  return QVUI_FtpBrowseWith(owner, record, &CVX_GetFTPDirectory, nullptr);
}

}  // extern "C"
