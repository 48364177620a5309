#include "qvwin/qvpath.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "path_names.h"

namespace qvp {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` equal to `name` without case; sorted so the choice is deterministic.
std::optional<std::string> FindNoCase(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> hits;
  while (dirent* e = readdir(d)) {
    if (EqualNoCase(e->d_name, name)) hits.emplace_back(e->d_name);
  }
  closedir(d);
  if (hits.empty()) return std::nullopt;
  std::sort(hits.begin(), hits.end());
  return hits.front();
}

std::mutex g_dir_lock;
std::string g_dir_override;
std::atomic<uint64_t> g_dir_generation{0};

}  // namespace

// Walks the components; `create_last` keeps a missing last component as given.
std::optional<std::string> ResolvePlain(std::string_view path, bool create_last) {
  std::string p = NativePath(path);
  if (p.empty()) return std::nullopt;
  // A path that exists as written is what the walk would give (every name matches exactly, and
  // an exact name wins): one look-up instead of one per folder, of which a report run makes
  // over a thousand.
  if (Exists(p)) return p;
  std::string out;
  size_t pos = 0;
  if (p[0] == '/') {
    out = "/";
    pos = 1;
  }
  while (pos <= p.size()) {
    size_t slash = p.find('/', pos);
    if (slash == std::string::npos) slash = p.size();
    std::string_view comp(p.data() + pos, slash - pos);
    bool last = slash >= p.size();
    pos = slash + 1;
    if (comp.empty()) {
      if (last) break;
      continue;
    }
    std::string candidate = out.empty() ? std::string(comp) : JoinPath(out, comp);
    if (comp == "." || comp == ".." || Exists(candidate)) {
      out = std::move(candidate);
    } else if (auto hit = FindNoCase(out.empty() ? std::string(".") : out, comp)) {
      out = out.empty() ? *hit : JoinPath(out, *hit);
    } else if (last && create_last) {
      out = std::move(candidate);
    } else {
      return std::nullopt;
    }
    if (last) break;
  }
  // A trailing separator names a folder; keep it so callers see what was asked.
  if (p.size() > 1 && p.back() == '/' && out.back() != '/') out += '/';
  return out;
}

std::string NativePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  size_t i = 0;
  // Names, markers and paths are compared by the thousand while a report is made.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x != y && LowerAsciiWord(x) != LowerAsciiWord(y)) return false;
  }
  for (; i < n; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (EqualNoCase(text.substr(i, part.size()), part)) return true;
  return false;
}

namespace {
std::atomic<uint64_t> g_names_generation{0};
}  // namespace

uint64_t NamesGeneration() { return g_names_generation.load(std::memory_order_acquire); }

void NoteNewNames() { g_names_generation.fetch_add(1, std::memory_order_acq_rel); }

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::string pat = ToLowerAscii(pattern);
  std::string nm = ToLowerAscii(name);
  if (pat == "*.*" || pat == "*") return true;
  // "x." matches "x" as well (a name without extension has an implied trailing dot).
  if (nm.find('.') == std::string::npos && !pat.empty() && pat.back() == '.') {
    nm += '.';
  }
  // "*.*" style tails: "abc*.*" matches "abcdef" (no dot) too.
  if (pat.size() >= 2 && pat.compare(pat.size() - 2, 2, ".*") == 0 && nm.find('.') == std::string::npos) {
    std::string head = pat.substr(0, pat.size() - 2);
    if (WildcardMatch(head, nm)) return true;
  }
  // Iterative glob with backtracking on the last "*".
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < nm.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == nm[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::string ProgramDir() {
  {
    std::lock_guard g(g_dir_lock);
    if (!g_dir_override.empty()) return g_dir_override;
  }
  if (const char* env = std::getenv("QV_PROGRAM_DIR"); env && *env) {
    std::string d = NativePath(env);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  // This library's folder cannot change while it is loaded: resolved once, not with a readlink
  // of every folder on its path for each of the few hundred calls a report run makes.
  static const std::string libraryDir = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ProgramDir), &info) || !info.dli_fname) return std::string();
    std::string f = info.dli_fname;
    if (char* real = realpath(f.c_str(), nullptr)) {
      f = real;
      std::free(real);
    }
    auto slash = f.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : f.substr(0, slash);
  }();
  if (!libraryDir.empty()) return libraryDir;
  char buf[4096];
  if (getcwd(buf, sizeof buf)) return buf;
  return ".";
}

void SetProgramDir(std::string_view dir) {
  std::lock_guard g(g_dir_lock);
  g_dir_override = NativePath(dir);
  while (g_dir_override.size() > 1 && g_dir_override.back() == '/') g_dir_override.pop_back();
  g_dir_generation.fetch_add(1);
}

uint64_t ProgramDirGeneration() { return g_dir_generation.load(); }

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  out += name;
  return out;
}

}  // namespace qvp
