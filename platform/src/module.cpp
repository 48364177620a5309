/*
 * Loads libraries by Windows-style names and answers handle, symbol and file-name queries about
 * them on top of dlopen. A name is reduced to a lower-case key, the key finds or creates a Module
 * in one locked registry, and the Module's address serves as the HMODULE. A key can stand for a
 * shared object, a resource folder or both. Loads raise a module's count and FreeLibrary lowers
 * it; at zero the entry leaves the registry before the library is closed and the Module deleted.
 */
#include "qvwin/module.h"
#include "qvwin/system.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "module_internal.h"
#include "qvwin/error.h"
#include "qvwin/qvpath.h"

namespace qvp {
namespace {

// The lock is recursive because GetModuleHandleA calls ProgramModule while holding it, and because
// dlopen runs a library's constructors under it, which may call the loader again on the same
// thread. The program stands outside by_key, so FreeLibrary cannot remove it.
struct Registry {
  std::recursive_mutex lock;
  std::map<std::string, Module*> by_key;
  Module* program = nullptr;
};

Registry& reg() {
  static Registry* r = new Registry;  // modules may be released from other libraries' destructors
  return *r;
}

std::string BaseName(std::string_view path) {
  std::string p = NativePath(path);
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "FTP4W32.DLL" -> "ftp4w32"; "BASE.RSL" -> "base.rsl"; "/x/qvm_site.so" -> "qvm_site".
std::string KeyOf(std::string_view name) {
  std::string base = BaseName(name);
  // A view into base, which must outlive it. At most one suffix is cut: "a.dll.so" becomes
  // "a.dll".
  std::string_view stem = base;
  for (std::string_view ext : {".dll", ".exe", ".so"}) {
    if (EndsNoCase(base, ext)) {
      stem.remove_suffix(ext.size());
      break;
    }
  }
  return ToLowerAscii(stem);
}

std::string ExePath() {
  char buf[4096];
  // readlink adds no terminator, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return buf;
}

Module* ProgramModule() {
  auto& r = reg();
  std::lock_guard g(r.lock);
  if (!r.program) {
    auto* m = new Module;
    m->so_path = ExePath();
    m->key = KeyOf(m->so_path);
    // A null name gives the handle of the program itself, so GetProcAddress can look up the
    // program's own exports.
    m->dl = dlopen(nullptr, RTLD_NOW);
    m->res_dir = JoinPath(JoinPath(ProgramDir(), "res"), m->key);
    m->refs = 1;
    r.program = m;
  }
  return r.program;
}

std::string ResDirFor(const std::string& key) {
  std::string dir = JoinPath(JoinPath(ProgramDir(), "res"), key);
  if (auto found = ResolveExisting(dir)) return *found;
  return dir;
}

bool HasResources(const std::string& dir) {
  auto found = ResolveExisting(dir);
  if (!found) return false;
  return access(found->c_str(), R_OK | X_OK) == 0;
}

// The shared object of a name: a path given with a folder is taken as it is (resolved
// without case); a bare name is looked up in the program folder.
std::string SharedObjectFor(std::string_view name, const std::string& key) {
  std::string native = NativePath(name);
  if (native.find('/') != std::string::npos && EndsNoCase(native, ".so")) {
    if (auto found = ResolveExisting(native)) return *found;
    return {};
  }
  // A path without ".so" loses its folder here: "/x/ftp4w32.dll" is looked up as ftp4w32.so in the
  // program folder.
  if (auto found = ResolveExisting(JoinPath(ProgramDir(), key + ".so"))) return *found;
  return {};
}

Module* Load(LPCSTR name, DWORD flags) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string key = KeyOf(name);
  auto& r = reg();
  std::lock_guard g(r.lock);
  // The key alone decides: a second path with the same base name gets the module already
  // registered, with its count raised.
  if (auto it = r.by_key.find(key); it != r.by_key.end()) {
    Module* m = it->second;
    // A library first mapped as data gains its code when asked for it.
    if (!m->dl && !m->so_path.empty() && !(flags & LOAD_LIBRARY_AS_DATAFILE)) {
      m->dl = dlopen(m->so_path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!m->dl) {
        qvp::SayOnStderr("LoadLibrary %s: %s", name, dlerror());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
      }
    }
    ++m->refs;
    return m;
  }
  std::string so = SharedObjectFor(name, key);
  std::string res = ResDirFor(key);
  if (so.empty() && !HasResources(res)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Stays null for a load as data or a library of resources alone; GetProcAddress then answers
  // ERROR_PROC_NOT_FOUND.
  void* dl = nullptr;
  if (!so.empty() && !(flags & LOAD_LIBRARY_AS_DATAFILE)) {
    dl = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      qvp::SayOnStderr("LoadLibrary %s: %s", name, dlerror());
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return nullptr;
    }
  }
  auto* m = new Module;
  m->key = key;
  m->so_path = so;
  m->dl = dl;
  m->res_dir = res;
  m->refs = 1;
  // Registered last, so a failed load leaves no entry behind.
  r.by_key[key] = m;
  return m;
}

}  // namespace

// Null means the program. Other handles are compared as bare addresses and not read before they
// match, so an unknown value fails with ERROR_MOD_NOT_FOUND.
Module* ModuleFromHandle(HMODULE h) {
  auto* want = reinterpret_cast<Module*>(h);
  if (!want) return ProgramModule();
  auto& r = reg();
  std::lock_guard g(r.lock);
  if (want == r.program) return want;
  for (auto& [key, m] : r.by_key)
    if (m == want) return m;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

}  // namespace qvp

using qvp::Module;

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) { return LoadLibraryExA(lpLibFileName, nullptr, 0); }

HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE, DWORD dwFlags) {
  return reinterpret_cast<HMODULE>(qvp::Load(lpLibFileName, dwFlags));
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  auto& r = qvp::reg();
  Module* victim = nullptr;
  {
    std::lock_guard g(r.lock);
    Module* m = reinterpret_cast<Module*>(hLibModule);
    auto it = r.by_key.begin();
    for (; it != r.by_key.end(); ++it)
      if (it->second == m) break;
    if (!m || it == r.by_key.end()) {
      if (m && m == r.program) return TRUE;  // the program is never unloaded
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (m->refs > 0) --m->refs;
    if (m->refs > 0) return TRUE;
    r.by_key.erase(it);
    victim = m;
  }
  // Runs after the lock is released, so the library's destructors do not hold up other threads
  // that need the registry.
  if (victim->dl) dlclose(victim->dl);
  delete victim;
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  Module* m = qvp::ModuleFromHandle(hModule);
  if (!m) return nullptr;
  if (!m->dl || !lpProcName) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* proc = nullptr;
  if (IS_INTRESOURCE(lpProcName)) {
    WORD ordinal = LOWORD(reinterpret_cast<ULONG_PTR>(lpProcName));
    auto* table = static_cast<const QvOrdinalExport*>(dlsym(m->dl, "QvOrdinalExports"));
    // The table ends at a null proc. A library without the table gives a null pointer, so the loop
    // is skipped and the lookup fails below.
    for (; table && table->proc; ++table) {
      if (table->ordinal == ordinal) {
        proc = table->proc;
        break;
      }
    }
  } else if (auto* named = static_cast<const QvNamedExport*>(dlsym(m->dl, "QvNamedExports"))) {
    // When a library has this table it is the sole source of names: one missing from it fails
    // without a try at dlsym.
    for (; named->name; ++named) {
      if (std::strcmp(named->name, lpProcName) == 0) {
        proc = named->proc;
        break;
      }
    }
  } else {
    proc = dlsym(m->dl, lpProcName);
  }
  if (!proc) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(proc);
}

// Leaves the count of a registered module as it is, so the caller owes no FreeLibrary for the
// handle.
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return reinterpret_cast<HMODULE>(qvp::ProgramModule());
  std::string key = qvp::KeyOf(lpModuleName);
  auto& r = qvp::reg();
  std::lock_guard g(r.lock);
  if (auto it = r.by_key.find(key); it != r.by_key.end()) return reinterpret_cast<HMODULE>(it->second);
  if (r.program && key == qvp::ProgramModule()->key) return reinterpret_cast<HMODULE>(r.program);
  // A library linked at start-up is in the process without a LoadLibrary: adopt it for good.
  std::string so = qvp::SharedObjectFor(lpModuleName, key);
  if (!so.empty()) {
    // RTLD_NOLOAD loads nothing: it yields a handle only when the object is already in the
    // process.
    if (void* dl = dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      auto* m = new Module;
      m->key = key;
      m->so_path = so;
      m->dl = dl;
      m->res_dir = qvp::ResDirFor(key);
      m->refs = 1;  // the adoption's own count keeps it for the process lifetime
      r.by_key[key] = m;
      return reinterpret_cast<HMODULE>(m);
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  Module* m = qvp::ModuleFromHandle(hModule);
  if (!m) return 0;
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::string& name = m->so_path.empty() ? m->res_dir : m->so_path;
  // The terminator needs a byte too. With nSize 5, "/a/b.so" is cut to "/a/b" plus the zero and 5
  // is returned; a full copy returns the length without the zero.
  if (name.size() >= nSize) {
    std::memcpy(lpFilename, name.data(), nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, name.c_str(), name.size() + 1);
  return static_cast<DWORD>(name.size());
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) { return TRUE; }

HMODULE WINAPI QvGetModuleHandleFromAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string path = info.dli_fname;
  // Code in the program's own file maps to the program's module; other addresses go through the
  // path of their shared object.
  if (path == qvp::ExePath() || path.empty()) return GetModuleHandleA(nullptr);
  return GetModuleHandleA(path.c_str());
}

}  // extern "C"
