// Private-profile files on disk: path rules, the parsed-file cache, the Win32 entry points
// and the WIN.INI [intl] defaults. Parsing and editing of the bytes are in ini_parse.cpp.
#include "qvwin/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "ini_doc.h"
#include "path_names.h"
#include "qvwin/atomic_file.h"
#include "qvwin/error.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"

namespace qvp {
namespace {

struct IntlEntry {
  const char* key;
  const char* value;
};

// United States regional settings as Windows NT 4 keeps them for WIN.INI [intl].
constexpr IntlEntry kIntlDefaults[] = {
    {"iCountry", "1"},        {"iCurrDigits", "2"},
    {"iCurrency", "0"},       {"iDate", "0"},
    {"iDigits", "2"},         {"iLzero", "1"},
    {"iMeasure", "1"},        {"iNegCurr", "0"},
    {"iNegNumber", "1"},      {"iTime", "0"},
    {"iTLZero", "0"},         {"iDayLzero", "0"},
    {"iMonLzero", "0"},       {"iFirstDayOfWeek", "6"},
    {"iFirstWeekOfYear", "0"}, {"s1159", "AM"},
    {"s2359", "PM"},          {"sCountry", "United States"},
    {"sCurrency", "$"},       {"sDate", "/"},
    {"sDecimal", "."},        {"sLanguage", "enu"},
    {"sList", ","},           {"sLongDate", "dddd, MMMM dd, yyyy"},
    {"sShortDate", "M/d/yyyy"}, {"sThousand", ","},
    {"sTime", ":"},
};

}  // namespace

const char* IntlDefault(const char* key) {
  if (!key) return nullptr;
  for (const auto& e : kIntlDefaults)
    if (EqualNoCase(e.key, ini::Trim(key))) return e.value;
  return nullptr;
}

namespace ini {
namespace {

constexpr const char* kWinIni = "win.ini";
constexpr size_t kCacheMax = 64;
constexpr mode_t kNewFileMode = 0600;

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t sec = 0;
  int64_t nsec = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

struct Cached {
  Stamp stamp;
  std::shared_ptr<const Document> doc;
  uint64_t used = 0;
};

// One lock for the cache and every read-modify-write, so writers in this process never lose
// each other's lines.
struct State {
  std::mutex lock;
  std::unordered_map<std::string, Cached> cache;
  uint64_t tick = 0;
  // Where each absolute settings path was last found (resolving walks every folder of it).
  // A cached place is checked by the stat every load makes anyway; a vanished file is resolved
  // again, and a name we created since may win a case-insensitive match, so then all are dropped.
  std::unordered_map<std::string, std::string> places;
  uint64_t placesGeneration = 0;
};

State& state() {
  static State* s = new State;  // outlives static destructors of other libraries
  return *s;
}

// The files read under this thread's SettingsReadBatch, by the path asked for: the document, or
// null and why (a missing file stays missing for the batch too).
struct BatchedRead {
  std::shared_ptr<const Document> doc;
  int err = 0;
};
struct ReadBatch {
  int depth = 0;
  std::unordered_map<std::string, BatchedRead> docs;
};
thread_local ReadBatch t_batch;

std::string ProfilePath(std::string_view file) {
  if (file.find_first_of("/\\") == std::string_view::npos) return JoinPath(ProgramDir(), file);
  return NativePath(file);
}

void Remember(State& st, const std::string& path, std::shared_ptr<const Document> doc, const Stamp& stamp) {
  if (st.cache.size() >= kCacheMax && !st.cache.count(path)) {
    auto oldest = st.cache.begin();
    for (auto it = st.cache.begin(); it != st.cache.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    st.cache.erase(oldest);
  }
  st.cache[path] = Cached{stamp, std::move(doc), ++st.tick};
}

[[nodiscard]] int ReadAll(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
  }
}

// The parsed file at an existing path; the caller holds the lock.
std::shared_ptr<const Document> LoadLocked(State& st, const std::string& path, int& err) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) {
    err = errno;
    st.cache.erase(path);
    return nullptr;
  }
  if (auto it = st.cache.find(path); it != st.cache.end() && it->second.stamp == StampOf(sb)) {
    it->second.used = ++st.tick;
    return it->second.doc;
  }
  if (int f = CheckFault(FaultPoint::Open, path)) {
    err = f;
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  std::string bytes;
  struct stat before, after;
  int rc = fstat(fd, &before) != 0 ? errno : S_ISDIR(before.st_mode) ? EISDIR : ReadAll(fd, bytes);
  if (rc == 0 && fstat(fd, &after) != 0) rc = errno;
  close(fd);
  if (rc != 0) {
    err = rc;
    return nullptr;
  }
  auto doc = std::make_shared<const Document>(Document::Parse(bytes));
  // A file changed by someone else while it was read is used once but not cached.
  if (StampOf(before) == StampOf(after)) Remember(st, path, doc, StampOf(after));
  return doc;
}

// The existing file `wanted` names, from the cache of places when it may still be right.
std::optional<std::string> PlaceOf(State& st, const std::string& wanted, bool* cached) {
  *cached = false;
  if (uint64_t gen = NamesGeneration(); gen != st.placesGeneration) {
    st.places.clear();
    st.placesGeneration = gen;
  }
  if (auto it = st.places.find(wanted); it != st.places.end()) {
    *cached = true;
    return it->second;
  }
  auto found = ResolveExisting(wanted);
  // Relative paths depend on the current folder, which may change.
  if (found && !wanted.empty() && wanted[0] == '/') {
    if (st.places.size() >= 4 * kCacheMax) st.places.clear();
    st.places.emplace(wanted, *found);
  }
  return found;
}

// The parsed file `wanted` names and its place; null with ENOENT when it does not exist.
std::shared_ptr<const Document> LoadWanted(State& st, const std::string& wanted, std::string* place, int& err) {
  bool cached = false;
  auto path = PlaceOf(st, wanted, &cached);
  if (path) {
    auto doc = LoadLocked(st, *path, err);
    if (doc || !cached || (err != ENOENT && err != ENOTDIR)) {
      if (place) *place = *path;
      return doc;
    }
    // Gone from where it was: look again.
    st.places.erase(wanted);
    path = PlaceOf(st, wanted, &cached);
    if (path) {
      if (place) *place = *path;
      return LoadLocked(st, *path, err);
    }
  }
  if (place) place->clear();
  err = ENOENT;
  return nullptr;
}

// Applies `edit` (document -> new bytes) to the file under the lock and stores the result
// atomically; nothing is written when the bytes do not change.
template <class Edit>
[[nodiscard]] BOOL EditFile(std::string_view file, Edit edit) {
  t_batch.docs.clear();  // this thread's later reads see what it writes
  State& st = state();
  std::lock_guard g(st.lock);
  std::string wanted = ProfilePath(file);
  std::string place;
  int err = 0;
  std::shared_ptr<const Document> doc = LoadWanted(st, wanted, &place, err);
  std::optional<std::string> existing;
  if (doc) {
    existing = place;
  } else if (!place.empty()) {  // never replace a file that could not be read
    SetLastErrorFromErrno(err);
    return FALSE;
  }
  static const Document kEmpty;
  std::string bytes = edit(doc ? *doc : kEmpty);
  if (doc ? bytes == doc->Serialize() : bytes.empty()) return TRUE;
  // A default read from the install folder is written back as the data folder's own copy.
  std::string path = existing ? OverlayWritePath(*existing) : ResolveForCreate(wanted);
  if (!WriteFileAtomic(path, bytes, kNewFileMode)) {
    st.cache.erase(path);
    return FALSE;
  }
  struct stat sb;
  if (stat(path.c_str(), &sb) == 0)
    Remember(st, path, std::make_shared<const Document>(Document::Parse(bytes)), StampOf(sb));
  else
    st.cache.erase(path);
  return TRUE;
}

void ForgetFile(std::string_view file) {
  t_batch.docs.clear();
  State& st = state();
  std::lock_guard g(st.lock);
  if (auto p = ResolveExisting(ProfilePath(file))) st.cache.erase(*p);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A key that would be read back as another key, a section or a comment is refused.
bool ValidKey(std::string_view key) {
  if (HasLineBreak(key) || key.find('=') != std::string_view::npos) return false;
  std::string_view t = Trim(key);
  return t.empty() || (t.front() != '[' && t.front() != ';');
}

bool ValidSectionEntry(std::string_view entry) {
  std::string_view t = Trim(entry);
  return !HasLineBreak(entry) && (t.empty() || t.front() != '[');
}

const char* FileOrWinIni(LPCSTR file) { return file ? file : kWinIni; }

bool IsWinIni(std::string_view file) { return EqualNoCase(file, kWinIni); }

DWORD CopyString(std::string_view text, LPSTR buf, DWORD size) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  SetLastError(n < text.size() ? ERROR_MORE_DATA : ERROR_SUCCESS);
  return static_cast<DWORD>(n);
}

// "a\0b\0\0"; a list that does not fit is cut at nSize-2 bytes and ends in two NULs.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buf, DWORD size) {
  std::string joined;
  for (const auto& i : items) {
    joined += i;
    joined += '\0';
  }
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  if (joined.empty()) {
    buf[0] = buf[1] = 0;
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  if (joined.size() + 1 <= size) {
    std::memcpy(buf, joined.data(), joined.size());
    buf[joined.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(joined.size());
  }
  std::memcpy(buf, joined.data(), size - 2);
  buf[size - 2] = buf[size - 1] = 0;
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

// The document or nullptr; a missing or unreadable file sets the last error.
std::shared_ptr<const Document> LoadForRead(std::string_view file) {
  int err = 0;
  auto doc = LoadFile(file, &err);
  if (!doc) SetLastErrorFromErrno(err);
  return doc;
}

// The value as read (unquoted), the [intl] default of win.ini, or nothing; `missing_file`
// tells the caller to report ERROR_FILE_NOT_FOUND.
[[nodiscard]] std::optional<std::string> ReadValue(LPCSTR section, LPCSTR key, LPCSTR file, bool* missing_file = nullptr) {
  auto doc = LoadForRead(file);
  if (missing_file) *missing_file = !doc;
  if (doc)
    if (const Section* s = doc->FindSection(section))
      if (const Line* e = doc->FindEntry(*s, key)) return std::string(Unquote(e->value));
  if (IsWinIni(file) && EqualNoCase(Trim(section), "intl"))
    if (const char* d = IntlDefault(key)) return std::string(d);
  return std::nullopt;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Leading blanks, sign, decimal or "0x" hex digits, wrapped to 32 bits as Windows does.
[[nodiscard]] std::optional<uint32_t> ParseProfileInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint32_t base = 10;
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && IsHexDigit(s[i + 2])) {
    base = 16;
    i += 2;
  }
  uint32_t value = 0;
  size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    char c = s[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    value = value * base + d;
  }
  if (digits == 0) return std::nullopt;
  return negative ? 0u - value : value;
}

}  // namespace

std::shared_ptr<const Document> LoadFile(std::string_view file, int* err) {
  int dummy = 0;
  int& e = err ? *err : dummy;
  std::string wanted = ProfilePath(file);
  if (t_batch.depth > 0) {
    if (auto it = t_batch.docs.find(wanted); it != t_batch.docs.end()) {
      e = it->second.err;
      return it->second.doc;
    }
  }
  State& st = state();
  std::shared_ptr<const Document> doc;
  {
    std::lock_guard g(st.lock);
    doc = LoadWanted(st, wanted, nullptr, e);
  }
  if (t_batch.depth > 0 && (doc || e == ENOENT)) t_batch.docs.emplace(std::move(wanted), BatchedRead{doc, doc ? 0 : e});
  return doc;
}

}  // namespace ini

SettingsReadBatch::SettingsReadBatch() { ++ini::t_batch.depth; }

SettingsReadBatch::~SettingsReadBatch() {
  if (--ini::t_batch.depth == 0) ini::t_batch.docs.clear();
}
}  // namespace qvp

using namespace qvp::ini;

extern "C" {

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* file = FileOrWinIni(lpFileName);
  if (!lpAppName || !lpKeyName) {
    auto doc = LoadForRead(file);
    std::vector<std::string> items;
    if (doc && !lpAppName) {
      items = doc->SectionNames();
    } else if (doc) {
      if (const Section* s = doc->FindSection(lpAppName)) items = doc->KeyNames(*s);
    }
    DWORD n = CopyList(items, lpReturnedString, nSize);
    if (!doc) SetLastError(ERROR_FILE_NOT_FOUND);
    return n;
  }
  bool missing_file = false;
  auto value = ReadValue(lpAppName, lpKeyName, file, &missing_file);
  if (value) return CopyString(*value, lpReturnedString, nSize);
  std::string_view def = lpDefault ? lpDefault : "";
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  DWORD n = CopyString(def, lpReturnedString, nSize);
  if (missing_file) SetLastError(ERROR_FILE_NOT_FOUND);
  return n;
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  auto value = ReadValue(lpAppName, lpKeyName, FileOrWinIni(lpFileName));
  if (!value) return static_cast<UINT>(nDefault);
  auto parsed = ParseProfileInt(*value);
  return parsed ? *parsed : static_cast<UINT>(nDefault);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  const char* file = FileOrWinIni(lpFileName);
  if (!lpAppName && !lpKeyName && !lpString) {
    ForgetFile(file);
    return FALSE;
  }
  if (!lpAppName || HasLineBreak(lpAppName) || (lpKeyName && !ValidKey(lpKeyName)) ||
      (lpString && HasLineBreak(lpString))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!lpKeyName) return EditFile(file, [&](const Document& d) { return DeleteSection(d, lpAppName); });
  if (!lpString) return EditFile(file, [&](const Document& d) { return DeleteKey(d, lpAppName, lpKeyName); });
  return EditFile(file, [&](const Document& d) { return SetValue(d, lpAppName, lpKeyName, lpString); });
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (!lpAppName || !lpReturnedString || nSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto doc = LoadForRead(FileOrWinIni(lpFileName));
  std::vector<std::string> lines;
  if (doc)
    if (const Section* s = doc->FindSection(lpAppName)) lines = doc->SectionLines(*s);
  DWORD n = CopyList(lines, lpReturnedString, nSize);
  if (!doc) SetLastError(ERROR_FILE_NOT_FOUND);
  return n;
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
  const char* file = FileOrWinIni(lpFileName);
  if (!lpAppName || HasLineBreak(lpAppName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!lpString) return EditFile(file, [&](const Document& d) { return DeleteSection(d, lpAppName); });
  std::vector<std::string> lines;
  for (const char* p = lpString; *p; p += std::strlen(p) + 1) {
    if (!ValidSectionEntry(p)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    lines.emplace_back(p);
  }
  return EditFile(file, [&](const Document& d) { return ReplaceSection(d, lpAppName, lines); });
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize) {
  return GetPrivateProfileStringA(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, kWinIni);
}

UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileIntA(lpAppName, lpKeyName, nDefault, kWinIni);
}

BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
  return WritePrivateProfileStringA(lpAppName, lpKeyName, lpString, kWinIni);
}

}  // extern "C"
