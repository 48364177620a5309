// The read-only registry over the store file "registry.ini" (format in registry.h).
#include "qvwin/registry.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "handles.h"
#include "ini_doc.h"
#include "qvwin/error.h"
#include "qvwin/qvpath.h"

namespace qvp {
namespace {

constexpr const char* kStoreFile = "registry.ini";

struct Root {
  uintptr_t handle;
  const char* name;
  const char* alias;
};

// Casting through the signed LONG extends the sign bit. With a 32-bit LONG and a 64-bit ULONG_PTR,
// 0x80000002 becomes 0xFFFFFFFF80000002, the form the Win32 headers give these handles.
// PredefinedRoot compares whole values, so dropping the LONG step would stop the match.
constexpr Root kRoots[] = {
    {static_cast<uintptr_t>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))), "HKEY_CLASSES_ROOT", "HKCR"},
    {static_cast<uintptr_t>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))), "HKEY_CURRENT_USER", "HKCU"},
    {static_cast<uintptr_t>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))), "HKEY_LOCAL_MACHINE", "HKLM"},
    {static_cast<uintptr_t>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003))), "HKEY_USERS", "HKU"},
};

// What an open key handle refers to. It holds just the path and no values, so each query looks the
// key up again in the store.
class RegKeyObject : public KernelObject {
 public:
  explicit RegKeyObject(std::string p) : path(std::move(p)) {}
  const std::string path;  // normalised full path from the root
};

struct RegValue {
  std::string name;  // "" for the default value
  DWORD type = REG_NONE;
  std::string data;
};

// Passes a result code through and records a failure as the thread's last error too. Success
// leaves the last error as it was.
LSTATUS Status(LSTATUS code) {
  if (code != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(code));
  return code;
}

// Matches by value alone, without the handle table, because the roots are constants that were
// never inserted there. The result points into kRoots and needs no release.
const Root* PredefinedRoot(HKEY key) {
  for (const auto& r : kRoots)
    if (reinterpret_cast<uintptr_t>(key) == r.handle) return &r;
  return nullptr;
}

// Components joined by one "\", empty ones dropped, a root alias spelled out in full.
std::string NormalizePath(std::string_view path) {
  std::string out;
  size_t pos = 0;
  // The `<=` lets an empty path or the empty piece after a final "\" take one harmless pass; `pos`
  // then becomes size + 1 and ends the loop.
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view comp = ini::Trim(path.substr(pos, end - pos));
    if (!comp.empty()) {
      if (out.empty()) {
        // Aliases count just in the first non-empty component: "\hkcu\\Software\" becomes
        // "HKEY_CURRENT_USER\Software", while a deeper key named "HKCU" keeps its name.
        for (const auto& r : kRoots)
          if (EqualNoCase(comp, r.alias)) comp = r.name;
      } else {
        out += '\\';
      }
      out += comp;
    }
    pos = end + 1;
  }
  return out;
}

// Knows the full root names but not the aliases, so the path must have gone through NormalizePath
// first.
bool IsRootPath(std::string_view path) {
  return std::any_of(std::begin(kRoots), std::end(kRoots), [&](const Root& r) { return EqualNoCase(path, r.name); });
}

// `path` below `parent` ("parent\..."), compared without case.
bool IsBelow(std::string_view path, std::string_view parent) {
  // The size test must come first: it keeps the index in range and demands at least one character
  // after the separator. The separator test stops "HKEY_USERS\Soft" from counting as the parent of
  // "HKEY_USERS\Software".
  return path.size() > parent.size() + 1 && path[parent.size()] == '\\' && EqualNoCase(path.substr(0, parent.size()), parent);
}

// Gives the path for a root constant or an open key handle. Nothing is returned for other handles,
// which the callers report as ERROR_INVALID_HANDLE.
std::optional<std::string> KeyPath(HKEY key) {
  if (const Root* r = PredefinedRoot(key)) return std::string(r->name);
  if (auto obj = GetHandleObject<RegKeyObject>(reinterpret_cast<HANDLE>(key))) return obj->path;
  return std::nullopt;
}

// The shared pointer must be held while sections or lines are read from the document. The helpers
// below take a null store as one without sections.
std::shared_ptr<const ini::Document> LoadStore() { return ini::LoadFile(kStoreFile); }

bool KeyExists(const ini::Document* store, const std::string& path) {
  // Roots exist even when there is no store, so opening one does not depend on the file.
  if (IsRootPath(path)) return true;
  if (!store) return false;
  for (const auto& s : store->sections()) {
    std::string n = NormalizePath(s.name);
    // A key also exists when just a deeper section names it: a section for "HKCU\A\B" is enough to
    // make "HKCU\A" open.
    if (EqualNoCase(n, path) || IsBelow(n, path)) return true;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "sz:", "expand:", "dword:" or "hex:" data into type and bytes; nothing when malformed.
[[nodiscard]] std::optional<RegValue> DecodeValue(std::string_view stored) {
  RegValue v;
  if (StartsNoCase(stored, "sz:") || StartsNoCase(stored, "expand:")) {
    v.type = StartsNoCase(stored, "sz:") ? REG_SZ : REG_EXPAND_SZ;
    v.data = std::string(ini::Unquote(stored.substr(stored.find(':') + 1)));
    // The terminating NUL belongs to the data, so a three-character text has a size of four bytes.
    v.data += '\0';
    return v;
  }
  if (StartsNoCase(stored, "dword:")) {
    std::string_view hex = ini::Trim(stored.substr(6));
    // Eight hex digits fill 32 bits, so the shifts below cannot push a digit out of `n`.
    if (hex.empty() || hex.size() > 8) return std::nullopt;
    uint32_t n = 0;
    for (char c : hex) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      n = n << 4 | static_cast<uint32_t>(d);
    }
    v.type = REG_DWORD;
    // Stored low byte first whatever the host's byte order: "dword:1F" gives the bytes 1F 00 00
    // 00.
    for (int i = 0; i < 4; ++i) v.data += static_cast<char>((n >> (8 * i)) & 0xFF);
    return v;
  }
  if (StartsNoCase(stored, "hex:")) {
    v.type = REG_BINARY;
    std::string_view rest = stored.substr(4);
    // An empty list is a valid value of zero bytes. It has to be caught here, since the loop below
    // rejects an empty item.
    if (ini::Trim(rest).empty()) return v;
    size_t pos = 0;
    while (pos <= rest.size()) {
      size_t comma = rest.find(',', pos);
      if (comma == std::string_view::npos) comma = rest.size();
      std::string_view b = ini::Trim(rest.substr(pos, comma - pos));
      // One or two digits make a byte, so "hex:0a,1" gives 0A 01. A trailing comma leaves an empty
      // last item and makes the whole value malformed.
      if (b.empty() || b.size() > 2) return std::nullopt;
      int value = 0;
      for (char c : b) {
        int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
      }
      v.data += static_cast<char>(value);
      pos = comma + 1;
    }
    return v;
  }
  return std::nullopt;
}

// The key's values in store order, each name once (the first line wins), malformed ones left out.
std::vector<RegValue> ValuesOf(const ini::Document* store, const std::string& path) {
  std::vector<RegValue> out;
  if (!store) return out;
  for (const auto& s : store->sections()) {
    // Section names are normalised before comparing, so one written with an alias such as "HKLM"
    // still matches the full path.
    if (!EqualNoCase(NormalizePath(s.name), path)) continue;
    std::vector<std::string> seen;  // a malformed first line still hides later ones of its name
    for (size_t i : s.entries) {
      const ini::Line& l = store->lines()[i];
      // "@" is the store's spelling of the default value, which has an empty name from here on.
      std::string name = l.name == "@" ? "" : l.name;
      if (std::any_of(seen.begin(), seen.end(), [&](const std::string& n) { return EqualNoCase(n, name); })) continue;
      seen.push_back(name);
      if (auto v = DecodeValue(l.value)) {
        v->name = std::move(name);
        out.push_back(std::move(*v));
      }
    }
    break;  // the first section of the key wins
  }
  return out;
}

// Lists the direct children of `path`, which must be normalised because its length is used to cut
// the names. With "HKCU\A" as the parent, a section "HKCU\A\B\C" yields "B", even if "B" has no
// section of its own. Names differing just in case are one child, and the first spelling is kept.
std::vector<std::string> SubkeysOf(const ini::Document* store, const std::string& path) {
  std::vector<std::string> out;
  if (!store) return out;
  for (const auto& s : store->sections()) {
    std::string n = NormalizePath(s.name);
    if (!IsBelow(n, path)) continue;
    std::string child = n.substr(path.size() + 1);
    child = child.substr(0, child.find('\\'));
    if (std::none_of(out.begin(), out.end(), [&](const std::string& c) { return EqualNoCase(c, child); }))
      out.push_back(child);
  }
  // Sorting makes an enumeration index independent of the order of sections in the store.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
  return out;
}

// Copies a value's data by the Win32 size rules.
LSTATUS CopyData(const RegValue& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData) return Status(ERROR_INVALID_PARAMETER);
  if (lpType) *lpType = v.type;
  DWORD size = static_cast<DWORD>(v.data.size());
  // A null data pointer asks for the size or type alone, and this counts as success.
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // The type has already been set and the needed size is reported, so the caller can allocate and
  // ask again. No data is copied.
  if (*lpcbData < size) {
    *lpcbData = size;
    return Status(ERROR_MORE_DATA);
  }
  std::memcpy(lpData, v.data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// Copies a name into a buffer of *lpcch characters; *lpcch becomes the length without NUL.
LSTATUS CopyName(const std::string& name, LPSTR buf, LPDWORD lpcch) {
  if (!buf || !lpcch) return Status(ERROR_INVALID_PARAMETER);
  // The count going in must include the NUL and the count coming out does not: a three-character
  // name needs 4 and returns 3. When it does not fit, buffer and count stay unchanged.
  if (name.size() + 1 > *lpcch) return Status(ERROR_MORE_DATA);
  std::memcpy(buf, name.c_str(), name.size() + 1);
  *lpcch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace qvp

using namespace qvp;

extern "C" {

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/, PHKEY phkResult) {
  if (!phkResult) return Status(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  auto base = KeyPath(hKey);
  if (!base) return Status(ERROR_INVALID_HANDLE);
  // A null or empty subkey normalises back to the base path, so the same key is opened again under
  // a handle of its own.
  std::string path = NormalizePath(*base + "\\" + (lpSubKey ? lpSubKey : ""));
  auto store = LoadStore();
  if (!KeyExists(store.get(), path)) return Status(ERROR_FILE_NOT_FOUND);
  HANDLE h = InsertHandle(std::make_shared<RegKeyObject>(path));
  if (!h) return Status(ERROR_NOT_ENOUGH_MEMORY);
  *phkResult = reinterpret_cast<HKEY>(h);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return Status(ERROR_INVALID_PARAMETER);
  // Without a subkey the caller gets the same handle back, not a second one, so closing the result
  // also closes `hKey` unless it is a root.
  if (!lpSubKey || !*lpSubKey) {
    if (!KeyPath(hKey)) return Status(ERROR_INVALID_HANDLE);
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  return RegOpenKeyExA(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // Roots are not in the handle table; closing one succeeds and leaves it usable.
  if (PredefinedRoot(hKey)) return ERROR_SUCCESS;
  HANDLE h = reinterpret_cast<HANDLE>(hKey);
  // The type check comes before removal, so a handle to another kind of object is refused and not
  // removed.
  if (!GetHandleObject<RegKeyObject>(h) || !RemoveHandle(h)) return Status(ERROR_INVALID_HANDLE);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  auto path = KeyPath(hKey);
  if (!path) return Status(ERROR_INVALID_HANDLE);
  auto store = LoadStore();
  // A null name, an empty one and "@" all select the default value, matching the empty name that
  // ValuesOf gives it.
  std::string_view name = lpValueName ? ini::Trim(lpValueName) : "";
  if (name == "@") name = "";
  for (const auto& v : ValuesOf(store.get(), *path))
    if (EqualNoCase(v.name, name)) return CopyData(v, lpType, lpData, lpcbData);
  return Status(ERROR_FILE_NOT_FOUND);
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD /*lpReserved*/,
                             LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  auto path = KeyPath(hKey);
  if (!path) return Status(ERROR_INVALID_HANDLE);
  auto store = LoadStore();
  // The list is rebuilt on every call, so an index has meaning just as long as the store's content
  // stays the same.
  auto subkeys = SubkeysOf(store.get(), *path);
  if (dwIndex >= subkeys.size()) return Status(ERROR_NO_MORE_ITEMS);
  LSTATUS rc = CopyName(subkeys[dwIndex], lpName, lpcchName);
  if (rc != ERROR_SUCCESS) return rc;
  // The class is reported as empty and the time as zero, and only after the name has been copied
  // successfully.
  if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  auto path = KeyPath(hKey);
  if (!path) return Status(ERROR_INVALID_HANDLE);
  auto store = LoadStore();
  auto values = ValuesOf(store.get(), *path);
  if (dwIndex >= values.size()) return Status(ERROR_NO_MORE_ITEMS);
  // The name goes out before the data. If CopyData then reports ERROR_MORE_DATA, the name count
  // already holds the shorter length, so a caller must reset it before trying the same index
  // again.
  LSTATUS rc = CopyName(values[dwIndex].name, lpValueName, lpcchValueName);
  if (rc != ERROR_SUCCESS) return rc;
  return CopyData(values[dwIndex], lpType, lpData, lpcbData);
}

}  // extern "C"
