// The modules' open and save file dialog: the starting folder and name from the caller's
// path or its folder and default name, the filter text turned into the common-dialog list.
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "qvshell/dialog_ui.h"
#include "qvwin/commdlg.h"
#include "qvwin/qvpath.h"

namespace {

// The filter text as the common dialog wants it: zero-separated, ended by two zeros. The
// caller's text separates with '|' or byte 1 (a trailing separator allowed), or is already
// zero-separated (then it ends with two zeros).
std::string DialogFilter(const char* filter) {
  std::string out;
  if (!filter) return std::string(2, '\0');
  const std::string first = filter;
  if (first.find_first_of("|\1") != std::string::npos) {
    out = first;
    for (char& c : out) {
      if (c == '|' || c == '\1') c = '\0';
    }
  } else {
    for (const char* p = filter; *p; p += std::strlen(p) + 1) {
      out.append(p);
      out += '\0';
    }
  }
  while (!out.empty() && out.back() == '\0') out.pop_back();
  out.append(2, '\0');
  return out;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The existing file `path` names (stored case), or nothing.
std::optional<std::string> ExistingFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::optional<std::string> found = qvp::ResolveExisting(path);
  struct stat st;
  if (!found || stat(found->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return found;
}

}  // namespace

extern "C" {

BOOL QVUI_GetFilename(HWND owner, HINSTANCE instance, LPSTR path, LPCSTR folder, LPCSTR defaultName, LPCSTR filter,
                      LPCSTR title, BOOL open) {
  if (!path) return FALSE;
  const std::string given = qvp::NativePath(std::string(path, strnlen(path, MAX_PATH)));
  std::string initialDir, initialFile;
  if (const std::optional<std::string> existing = ExistingFile(given)) {
    initialDir = FolderOf(*existing);
    initialFile = *existing;
  } else {
    initialDir = folder ? qvp::NativePath(folder) : std::string();
    if (defaultName && *defaultName) initialFile = initialDir.empty() ? defaultName : qvp::JoinPath(initialDir, defaultName);
  }
  const std::string filterList = DialogFilter(filter);
  char buffer[MAX_PATH] = {};
  initialFile.copy(buffer, MAX_PATH - 1);

  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = instance;
  ofn.lpstrFilter = filterList.data();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = initialDir.c_str();
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (open ? OFN_FILEMUSTEXIST : 0);
  BOOL chosen = open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    // A starting name the dialog refuses: start again with no folder and no name.
    buffer[0] = '\0';
    initialDir.clear();
    ofn.lpstrInitialDir = initialDir.c_str();
    chosen = open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
  }
  if (!chosen) return FALSE;
  std::strncpy(path, buffer, MAX_PATH - 1);
  path[MAX_PATH - 1] = '\0';
  return TRUE;
}

}  // extern "C"
