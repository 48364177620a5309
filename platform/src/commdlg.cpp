// The common file dialogs: scripted answers, the dialog on screen (commdlg_file.cpp) or a
// logged cancel, and the checks made on the chosen name whoever chose it.
#include "qvwin/commdlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "commdlg_internal.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/testapi.h"

namespace {

// One registered script; `times` counts down as dialogs use it, and a negative count is never
// reduced, so such a script stays until it is removed.
struct Script {
  int token;
  qvtest::FileDialogScript script;
  int times;  // negative: every dialog
};

// The registered scripts, oldest first. Only the front one answers, so a script that never runs
// out blocks those added after it. `lock` guards both the list and the token counter.
struct Scripts {
  std::mutex lock;
  std::deque<Script> list;
  int nextToken = 1;
};

// Allocated on first use and never freed, so the list can still be used while other static objects
// are being destroyed.
Scripts& S() {
  static auto* s = new Scripts;
  return *s;
}


// A user who keeps choosing refused names gives up after this many tries.
constexpr int kMaxAttempts = 20;

// The next script's answer, or no script at all (outer nullopt).
std::optional<std::optional<std::string>> NextAnswer(const qvtest::FileDialogRequest& request) {
  // The script is copied out under the lock and called after it is released. It may therefore
  // register or remove scripts itself without deadlock, even removing the one now running.
  qvtest::FileDialogScript script;
  {
    Scripts& s = S();
    std::lock_guard g(s.lock);
    if (s.list.empty()) return std::nullopt;
    Script& front = s.list.front();
    script = front.script;
    // A script registered with times 2 goes to 1 on the first question and is popped on the
    // second.
    if (front.times > 0 && --front.times == 0) s.list.pop_front();
  }
  // An empty function object counts as an answer too: the inner nullopt, which the caller treats
  // as a cancel.
  return script ? script(request) : std::optional<std::string>();
}

}  // namespace

namespace qvp {

// Walks the zero-separated list by stepping over each string and its terminator: "Text\0*.txt\0\0"
// gives one pair and stops at the empty title. A null filter gives no pairs.
std::vector<std::pair<std::string, std::string>> ParseFileFilter(const char* filter) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!filter) return pairs;
  while (*filter) {
    std::string title = filter;
    filter += title.size() + 1;
    std::string pattern = filter;
    // Reading on after an empty pattern would run past the end of the list, so the loop breaks
    // once this pair is stored.
    const bool last = pattern.empty();  // a title without pattern ends the list
    filter += pattern.size() + 1;
    pairs.emplace_back(std::move(title), std::move(pattern));
    if (last) break;
  }
  return pairs;
}

namespace {

// The control-character test must come first: `strchr` also finds the terminating zero, so it
// would report a match for c == 0 by itself.
bool InvalidNameChar(unsigned char c) { return c < 32 || std::strchr("*?<>|\"", c) != nullptr; }

// The bytes are taken as unsigned, so those of 128 and above are not mistaken for control
// characters.
bool HasInvalidChar(const std::string& name) {
  for (unsigned char c : name) {
    if (InvalidNameChar(c)) return true;
  }
  return false;
}

// Anything that exists and is not a folder counts, devices and pipes included; `stat` follows
// symbolic links.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A box as the dialog shows it; true when the user went on.
bool Ask(const OPENFILENAMEA& ofn, const std::string& title, const std::string& text, UINT type) {
  const int answer = MessageBoxA(ofn.hwndOwner, text.c_str(), title.c_str(), type);
  return answer == IDOK || answer == IDYES;
}

}  // namespace

// The root needs its own case: for "/b" the slash is at 0, and a plain `substr` would give "",
// which means a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Follows symbolic links, so a link to a folder is a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Turns an answer into a path without checking it; CheckChosenFile does that next. A relative
// answer is joined to the initial folder or, when none is given, to the folder of the name still
// in `lpstrFile`.
std::string ChosenFilePath(const OPENFILENAMEA& ofn, const std::string& answer) {
  std::string path = qvp::NativePath(answer);
  if (!path.empty() && path[0] != '/') {
    std::string base = ofn.lpstrInitialDir && *ofn.lpstrInitialDir ? qvp::NativePath(ofn.lpstrInitialDir)
                                                                   : FolderOf(qvp::NativePath(ofn.lpstrFile));
    if (!base.empty()) path = qvp::JoinPath(base, path);
  }
  const size_t name = path.rfind('/') + 1;  // npos + 1 == 0
  // The search for a dot starts at the name, so with "pdf" as the extension "/a.b/report" becomes
  // "/a.b/report.pdf". A path ending in "/" has no name and is left alone.
  if (ofn.lpstrDefExt && *ofn.lpstrDefExt && path.find('.', name) == std::string::npos && name < path.size()) {
    // The extension is accepted with or without its leading dot, so "pdf" and ".pdf" give the same
    // result.
    const char* ext = ofn.lpstrDefExt[0] == '.' ? ofn.lpstrDefExt + 1 : ofn.lpstrDefExt;
    path += '.';
    path += ext;
  }
  return path;
}

std::optional<std::string> CheckChosenFile(const OPENFILENAMEA& ofn, bool save, const std::string& title,
                                           const std::string& path) {
  // These faults are refused even under OFN_NOVALIDATE. Only the last component is searched for
  // invalid characters.
  if (path.empty() || path.back() == '/' || HasInvalidChar(path.substr(path.rfind('/') + 1))) {
    Ask(ofn, title, path + "\nThe file name is not valid.", MB_OK | MB_ICONEXCLAMATION);
    return std::nullopt;
  }
  // From here on the file system is consulted; OFN_NOVALIDATE returns the path as it was given,
  // without its stored case.
  if (ofn.Flags & OFN_NOVALIDATE) return path;
  const std::optional<std::string> existing = qvp::ResolveExisting(path);
  const bool exists = existing && IsFile(*existing);
  const std::string folder = FolderOf(path);
  // A bare name has no folder part, so the current folder stands in for it.
  const std::optional<std::string> folderFound = folder.empty() ? std::optional<std::string>(".")
                                                                 : qvp::ResolveExisting(folder);
  // OFN_FILEMUSTEXIST implies the folder check as well, and a missing folder is reported before a
  // missing file.
  if ((ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !(folderFound && IsFolder(*folderFound))) {
    Ask(ofn, title, path + "\nPath does not exist.\nCheck the path and try again.", MB_OK | MB_ICONEXCLAMATION);
    return std::nullopt;
  }
  if (!save && (ofn.Flags & OFN_FILEMUSTEXIST) && !exists) {
    Ask(ofn, title, path + "\nFile not found.\nCheck the file name and try again.", MB_OK | MB_ICONEXCLAMATION);
    return std::nullopt;
  }
  if (!exists && (ofn.Flags & OFN_CREATEPROMPT) &&
      !Ask(ofn, title, path + "\nThis file does not exist.\nDo you want to create it?", MB_YESNO | MB_ICONQUESTION)) {
    return std::nullopt;
  }
  if (save && exists && (ofn.Flags & OFN_OVERWRITEPROMPT) &&
      !Ask(ofn, title, *existing + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONEXCLAMATION)) {
    return std::nullopt;
  }
  // An existing file comes back as it is spelled on disk, which is also the name the replace
  // question showed.
  return exists ? *existing : qvp::ResolveForCreate(path);
}

// Fills the buffer, the offsets and the optional title. The zero at the end counts towards the
// size, so a path of 10 bytes needs `nMaxFile` of at least 11.
bool DeliverChosenFile(OPENFILENAMEA& ofn, const std::string& path) {
  if (path.size() + 1 > ofn.nMaxFile) {
    if (ofn.nMaxFile >= 2) {
      // When the path does not fit, the first two bytes of the buffer receive the size needed,
      // capped at 65535, so the caller can retry with a larger one.
      const WORD needed = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(ofn.lpstrFile, &needed, sizeof needed);
    }
    qvp::SetCommDlgError(FNERR_BUFFERTOOSMALL);
    return false;
  }
  std::memcpy(ofn.lpstrFile, path.c_str(), path.size() + 1);
  const size_t name = path.rfind('/') + 1;
  const size_t dot = path.find_last_of('.');
  ofn.nFileOffset = static_cast<WORD>(name);
  // For "/home/a/report.pdf" the name offset is 8 and the extension offset 15, just after the dot.
  // Without a dot in the name the extension offset points at the terminating zero.
  ofn.nFileExtension = static_cast<WORD>(dot != std::string::npos && dot >= name ? dot + 1 : path.size());
  if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0) {
    // A title that is too long is cut to fit with its zero; unlike a long path, it is no error.
    const std::string title = path.substr(name).substr(0, ofn.nMaxFileTitle - 1);
    std::memcpy(ofn.lpstrFileTitle, title.c_str(), title.size() + 1);
  }
  return true;
}

}  // namespace qvp

namespace {

// Validates the record, then puts the question to the scripts or the screen until a name is
// accepted, the user cancels or the attempts run out.
BOOL RunFileDialog(LPOPENFILENAMEA ofn, bool save) {
  qvp::SetCommDlgError(0);
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
    qvp::SetCommDlgError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    qvp::SetCommDlgError(CDERR_INITIALIZATION);
    return FALSE;
  }
  // The length is bounded by `nMaxFile`, since the caller's buffer may hold no terminating zero.
  const std::string initialFile(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  // The whole initial text is searched, so a wildcard such as "*.txt" fails here before anyone is
  // asked.
  if (qvp::HasInvalidChar(initialFile)) {
    qvp::SetCommDlgError(FNERR_INVALIDFILENAME);
    return FALSE;
  }
  qvtest::FileDialogRequest request;
  request.save = save;
  request.owner = ofn->hwndOwner;
  request.title = ofn->lpstrTitle && *ofn->lpstrTitle ? ofn->lpstrTitle : save ? "Save As" : "Open";
  request.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  request.initialFile = initialFile;
  request.filters = qvp::ParseFileFilter(ofn->lpstrFilter);
  request.filterIndex = ofn->nFilterIndex;
  request.flags = ofn->Flags;
  request.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";

  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // Each attempt takes a fresh answer, so a refused name uses up one of the script's times and
    // the next question may go to the script behind it.
    const auto answer = NextAnswer(request);
    if (!answer) {
      // No script: a person answers on screen where one can.
      if (attempt == 0 && qvp::FileDialogShowable()) return qvp::ShowFileDialog(*ofn, save, request.title);
      qvp::LogUnanswered(request.title, "file dialog cancelled: nobody to answer it");
      return FALSE;
    }
    // A cancel leaves the error at 0, which lets the caller tell it from a failure.
    if (!*answer) return FALSE;  // the user cancelled
    const std::optional<std::string> path =
        qvp::CheckChosenFile(*ofn, save, request.title, qvp::ChosenFilePath(*ofn, **answer));
    // A buffer that is too small ends the dialog at once, as another name is not asked for.
    if (path) return qvp::DeliverChosenFile(*ofn, *path) ? TRUE : FALSE;
  }
  qvp::LogUnanswered(request.title, "file dialog cancelled: no acceptable name was chosen");
  return FALSE;
}

}  // namespace

namespace {
// Kept per thread, so a dialog on one thread does not overwrite the error another is about to
// read.
thread_local DWORD t_error = 0;
}  // namespace

namespace qvp {
void SetCommDlgError(DWORD error) { t_error = error; }
DWORD CommDlgError() { return t_error; }
}  // namespace qvp

namespace qvtest {

// Tokens start at 1, so the 0 returned for `times` 0 marks that nothing was registered.
int OnFileDialog(FileDialogScript script, int times) {
  Scripts& s = S();
  std::lock_guard g(s.lock);
  if (times == 0) return 0;
  const int token = s.nextToken++;
  s.list.push_back({token, std::move(script), times});
  return token;
}

// A script that has used up its times is already gone from the list; removing it again does
// nothing.
void RemoveFileDialogScript(int token) {
  Scripts& s = S();
  std::lock_guard g(s.lock);
  for (auto it = s.list.begin(); it != s.list.end(); ++it) {
    if (it->token == token) {
      s.list.erase(it);
      return;
    }
  }
}

// The token counter is not reset, so a token from before the clearing does not match a script
// added later.
void ClearFileDialogScripts() {
  Scripts& s = S();
  std::lock_guard g(s.lock);
  s.list.clear();
}

}  // namespace qvtest

extern "C" {

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) { return RunFileDialog(ofn, false); }
BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn) { return RunFileDialog(ofn, true); }
DWORD WINAPI CommDlgExtendedError(void) { return qvp::CommDlgError(); }

}  // extern "C"
