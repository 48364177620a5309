// The process-wide resource cache behind the language-aware look-ups. Platform calls and the
// error box run outside the lock, so a box hook or a loader callback may use the cache again.
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "qvshell/rescache.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/dialog.h"
#include "qvwin/error.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/resource.h"

namespace {

struct Key {
  HMODULE library;
  UINT id;
  std::string type;  // "#<n>" for a numbered type, else the name in lower case
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  size_t operator()(const Key& k) const {
    return std::hash<const void*>()(k.library) ^ (std::hash<UINT>()(k.id) * 31) ^ (std::hash<std::string>()(k.type) << 1);
  }
};

struct Entry {
  HGLOBAL handle = nullptr;
  LPVOID data = nullptr;
  DWORD size = 0;
};

struct Cache {
  qvp::Mutex lock;
  std::unordered_map<Key, Entry, KeyHash> entries GUARDED_BY(lock);
};

// Never destroyed: the library's unload frees the cache after static destructors have run.
Cache& C() {
  static auto* c = new Cache;
  return *c;
}
std::atomic<LANGID> g_language{0};
constexpr LANGID kEnglish = 1033;

bool IsDialogType(LPCSTR type) { return type == RT_DIALOG; }

std::string TypeKey(LPCSTR type) {
  if (IS_INTRESOURCE(type)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%u", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(type)));
    return buf;
  }
  return qvp::ToLowerAscii(type);
}

// A zero-terminated heap copy of size + 1 bytes, or null.
LPSTR PrivateCopy(const Entry& e) {
  auto* copy = static_cast<LPSTR>(std::malloc(size_t{e.size} + 1));
  if (!copy) return nullptr;
  if (e.size) std::memcpy(copy, e.data, e.size);
  copy[e.size] = '\0';
  return copy;
}

// Finds, loads and locks the resource; null data when any step fails.
Entry Load(HMODULE library, UINT id, LPCSTR type, LANGID language) {
  Entry e;
  HRSRC found = language ? FindResourceExA(library, type, MAKEINTRESOURCEA(id), language)
                         : FindResourceA(library, MAKEINTRESOURCEA(id), type);
  // A language the library was not translated to shows the English resource (or the one the
  // library has), so an unknown language setting never leaves the program without its windows.
  if (!found && language && language != kEnglish) {
    found = FindResourceExA(library, type, MAKEINTRESOURCEA(id), kEnglish);
    if (!found) found = FindResourceA(library, MAKEINTRESOURCEA(id), type);
  }
  if (!found) {
    DWORD err = GetLastError();
    if (language && err != ERROR_SUCCESS) {
      MessageBoxA(nullptr, qvp::SystemErrorText(err), "GetLastError", MB_OK | MB_ICONINFORMATION);
    }
    return e;
  }
  HGLOBAL handle = LoadResource(library, found);
  LPVOID data = handle ? LockResource(handle) : nullptr;
  if (!data) return e;
  e.handle = handle;
  e.data = data;
  e.size = SizeofResource(library, found);
  return e;
}

LPSTR CopyOf(HMODULE module, UINT id, LPCSTR type, int* size) {
  LPSTR copy = nullptr;
  DWORD n = 0;
  if (!LoadCachedResource(module, id, type, nullptr, nullptr, &copy, &n, g_language.load())) return nullptr;
  if (copy && size) *size = static_cast<int>(n);
  // A dialog made from the copy still carries its template id for the test driver.
  if (copy && IsDialogType(type)) qvp::TagDialogTemplate(copy, static_cast<int>(id));
  return copy;
}

LPVOID DataOf(HMODULE module, UINT id, LPCSTR type) {
  LPVOID data = nullptr;
  return LoadCachedResource(module, id, type, nullptr, &data, nullptr, nullptr, g_language.load()) ? data : nullptr;
}

}  // namespace

namespace qvui {

void SetResourceLanguage(LANGID language) { g_language.store(language); }
LANGID ResourceLanguage() { return g_language.load(); }

}  // namespace qvui

extern "C" {

BOOL LoadCachedResource(HMODULE library, UINT id, LPCSTR type, HGLOBAL* handle, LPVOID* data, LPSTR* copy,
                        DWORD* size, LANGID language) {
  Key key{library, id, TypeKey(type)};
  Entry entry;
  bool cached = false;
  {
    qvp::MutexLock lock(&C().lock);
    auto it = C().entries.find(key);
    if (it != C().entries.end()) {
      entry = it->second;
      cached = true;
    }
  }
  if (!cached) {
    entry = Load(library, id, type, language);
    if (!entry.data) return FALSE;
    if (IsDialogType(type)) qvp::TagDialogTemplate(entry.data, static_cast<int>(id));
    qvp::MutexLock lock(&C().lock);
    entry = C().entries.emplace(key, entry).first->second;  // another thread's entry wins
  }
  if (copy) {
    *copy = PrivateCopy(entry);
    if (!*copy && !cached) return FALSE;
  }
  if (handle) *handle = entry.handle;
  if (data) *data = entry.data;
  if (size) *size = entry.size;
  return TRUE;
}

LPVOID QVUI_PRODMENU_MAKEINTRESOURCE(UINT id, HMODULE module) { return DataOf(module, id, RT_MENU); }

LPVOID QVUI_LANGMENU_MAKEINTRESOURCE(UINT id, HMODULE module) { return DataOf(module, id, RT_MENU); }

LPVOID QVUI_LANGDLGBOX_MAKEINTRESOURCE(UINT id, HMODULE module) { return DataOf(module, id, RT_DIALOG); }

LPSTR QVUI_LANGDLGBOX_MAKEINTRESOURCE_WRITABLE(UINT id, int* size, HMODULE module) {
  return CopyOf(module, id, RT_DIALOG, size);
}

LPSTR QVUI_LANGSTRING_MAKEINTRESOURCE(UINT id, int* size, HMODULE module) {
  return CopyOf(module, id, "TEXT", size);
}

void FreeResourceCache(void) {
  qvp::MutexLock lock(&C().lock);
  C().entries.clear();
}

}  // extern "C"
