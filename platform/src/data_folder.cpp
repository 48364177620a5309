// The data folder beside the install folder: when the program runs from a folder this user
// cannot write (an installed copy), its files are looked for in the data folder first and in the
// install folder second, and every write goes to the data folder under the same relative name.
// Callers keep building paths from the program folder; only the resolution here changes.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "file_internal.h"
#include "path_names.h"
#include "qvwin/error.h"
#include "qvwin/qvpath.h"

namespace qvp {
namespace {

constexpr std::string_view kFolderName = "zovevevuv";

std::string Trimmed(std::string_view dir) {
  std::string d = NativePath(dir);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeDir() {
  if (std::string home = EnvText("HOME"); !home.empty() && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// A program folder this user may write into keeps its own data, as a build's dist/ does. Root
// passes every access check, so for root a folder without any write bit counts as read-only.
bool UserMayWrite(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(dir.c_str(), W_OK) != 0) return false;
  return geteuid() != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string ChooseDataDir(const std::string& program, const std::string& xdg, const std::string& home) {
  if (UserMayWrite(program)) return program;
  if (!xdg.empty() && xdg[0] == '/') return JoinPath(Trimmed(xdg), kFolderName);
  if (!home.empty()) return JoinPath(JoinPath(Trimmed(home), ".local/share"), kFolderName);
  return program;  // nowhere of its own: writes fail as they would in the program folder
}

std::mutex g_lock;
std::string g_override;
// The folder chosen from the environment and the program folder. It is asked for on every path
// resolution, so it is chosen once and again only after SetDataDir or a new program folder.
struct Chosen {
  bool valid = false;
  uint64_t program = 0;  // ProgramDirGeneration() it was chosen under
  std::string data;
};
Chosen g_chosen;
uint64_t g_choices = 0;  // SetDataDir calls: a choice made across one is not kept

// The part of absolute `full` below folder `root` ("" for the folder itself), or nothing.
std::optional<std::string> Inside(const std::string& full, const std::string& root) {
  if (root.empty() || root == "/") return std::nullopt;
  if (full.compare(0, root.size(), root) != 0) return std::nullopt;
  if (full.size() == root.size()) return std::string();
  if (full[root.size()] != '/') return std::nullopt;
  return full.substr(root.size() + 1);
}

std::string Under(const std::string& root, const std::string& rel) {
  return rel.empty() ? root : JoinPath(root, rel);
}

struct Overlay {
  std::string install, data;
  std::string rel;  // no trailing "/"
  bool folder = false;  // the path ended in "/"
};

// The two folders and the relative name of a path inside either, while they differ.
std::optional<Overlay> OverlayOf(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string data = FullPath(DataDir());
  std::string install = FullPath(ProgramDir());
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  while (install.size() > 1 && install.back() == '/') install.pop_back();
  if (data == install) return std::nullopt;
  // ".." is folded first, so no spelling of a path escapes from one folder into the other.
  std::string full = FullPath(path);
  Overlay ov{install, data, {}, false};
  if (full.size() > 1 && full.back() == '/') {
    ov.folder = true;
    full.pop_back();
  }
  // The deeper folder claims a path inside both (a data folder set inside the install folder).
  const bool dataFirst = data.size() >= install.size();
  const std::string& first = dataFirst ? data : install;
  const std::string& second = dataFirst ? install : data;
  auto rel = Inside(full, first);
  if (!rel) rel = Inside(full, second);
  if (!rel) return std::nullopt;
  ov.rel = std::move(*rel);
  return ov;
}

std::optional<std::string> WithSlash(std::optional<std::string> r, bool folder) {
  if (r && folder && r->back() != '/') *r += '/';
  return r;
}

bool IsFolder(const std::optional<std::string>& p) {
  struct stat st;
  return p && stat(p->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the data folder (0700: it holds one user's files) and the folders `relDir` names in
// it, each matched without case where it exists. False with errno set.
bool MakeDataFolders(const std::string& data, const std::string& relDir) {
  std::string cur;
  std::string_view rest(data);
  rest.remove_prefix(1);
  cur = "/";
  bool inData = false;
  auto step = [&](std::string_view comp, mode_t mode) {
    std::string next = JoinPath(cur, comp);
    if (auto found = ResolvePlain(next, false)) {
      cur = std::move(*found);
      return true;
    }
    if (mkdir(next.c_str(), mode) != 0 && errno != EEXIST) return false;
    cur = std::move(next);
    return true;
  };
  for (int pass = 0; pass < 2; ++pass) {
    while (!rest.empty()) {
      size_t slash = rest.find('/');
      std::string_view comp = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
      if (comp.empty()) continue;
      if (!step(comp, inData ? 0777 : 0700)) return false;
    }
    inData = true;
    rest = relDir;
  }
  return true;
}

}  // namespace

std::string DataDir() {
  const uint64_t program = ProgramDirGeneration();
  uint64_t choice = 0;
  {
    std::lock_guard g(g_lock);
    if (!g_override.empty()) return g_override;
    if (g_chosen.valid && g_chosen.program == program) return g_chosen.data;
    choice = g_choices;
  }
  std::string data;
  if (std::string env = EnvText("QV_DATA_DIR"); !env.empty()) data = Trimmed(env);
  else data = ChooseDataDir(ProgramDir(), EnvText("XDG_DATA_HOME"), HomeDir());
  std::lock_guard g(g_lock);
  if (!g_override.empty()) return g_override;
  if (choice == g_choices) g_chosen = Chosen{true, program, data};
  return data;
}

void SetDataDir(std::string_view dir) {
  std::lock_guard g(g_lock);
  g_override = dir.empty() ? std::string() : Trimmed(dir);
  g_chosen.valid = false;
  ++g_choices;
}

std::optional<std::string> ResolveExisting(std::string_view path) {
  auto ov = OverlayOf(path);
  if (!ov) return ResolvePlain(path, false);
  if (auto r = ResolvePlain(Under(ov->data, ov->rel), false)) return WithSlash(r, ov->folder);
  return WithSlash(ResolvePlain(Under(ov->install, ov->rel), false), ov->folder);
}

std::optional<std::string> ResolveForChange(std::string_view path) {
  auto ov = OverlayOf(path);
  if (!ov) return ResolvePlain(path, false);
  return WithSlash(ResolvePlain(Under(ov->data, ov->rel), false), ov->folder);
}

std::string ResolveForCreate(std::string_view path) {
  NoteNewNames();
  auto ov = OverlayOf(path);
  if (!ov) {
    if (auto r = ResolvePlain(path, true)) return *r;
    return NativePath(path);
  }
  // The install folder's spelling, so a changed copy and its default share one name.
  std::string rel = ov->rel;
  if (auto spelled = ResolvePlain(Under(ov->install, rel), true))
    if (auto r = Inside(FullPath(*spelled), ov->install)) rel = Trimmed(*r);
  const std::string relDir(DirPart(rel));
  const std::string dataDir = Under(ov->data, relDir);
  if (!IsFolder(ResolvePlain(dataDir, false)) &&
      (relDir.empty() || IsFolder(ResolvePlain(Under(ov->install, relDir), false)))) {
    // Made only where the install folder has the folder too; a missing folder fails the open.
    if (!MakeDataFolders(ov->data, relDir)) SetLastErrorFromErrno(errno);
  }
  std::string target = Under(ov->data, rel);
  std::string out = ResolvePlain(target, true).value_or(target);
  if (ov->folder && out.back() != '/') out += '/';
  return out;
}

std::optional<std::string> ResolveForUpdate(std::string_view path) {
  auto ov = OverlayOf(path);
  if (!ov) return ResolvePlain(path, false);
  if (auto r = ResolvePlain(Under(ov->data, ov->rel), false)) return WithSlash(r, ov->folder);
  auto shipped = ResolvePlain(Under(ov->install, ov->rel), false);
  struct stat st;
  if (!shipped || stat(shipped->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return WithSlash(shipped, ov->folder);
  // The default becomes the user's own copy, writable by the user even when installed read-only.
  std::string target = ResolveForCreate(path);
  if (!CopyResolved(*shipped, target, true, S_IWUSR) && GetLastError() != ERROR_FILE_EXISTS) return std::nullopt;
  return ResolvePlain(target, false);
}

std::vector<std::string> ListingFolders(std::string_view dir) {
  std::vector<std::string> out;
  auto ov = OverlayOf(dir);
  if (!ov) {
    if (auto r = ResolvePlain(dir, false); IsFolder(r)) out.push_back(*r);
    return out;
  }
  for (const std::string* root : {&ov->data, &ov->install})
    if (auto r = ResolvePlain(Under(*root, ov->rel), false); IsFolder(r)) out.push_back(*r);
  return out;
}

std::string OverlayWritePath(std::string_view path) {
  if (!OverlayOf(path)) return std::string(path);
  return ResolveForCreate(path);
}

}  // namespace qvp
