// The page-title cache: a fixed number of entries, each kept for TitleCacheLifespan seconds,
// stored as three lines per entry (URL, title, expiry) in the set folder's "title.wdb".
#include "title_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "engine_state.h"
#include "qvwin/atomic_file.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "qvwin/time.h"

namespace hitcore {

namespace {

constexpr const char* kCacheFile = "title.wdb";

// An advisory lock while the file is read or rewritten: a desktop copy and a service copy of
// the program may share the set folder.
class CacheFileLock {
 public:
  CacheFileLock(const std::string& path, bool exclusive) {
    // The data folder's copy, so the lock is on the file the reader and the writer use.
    const std::string own = qvp::ResolveForUpdate(path).value_or(qvp::ResolveForCreate(path));
    fd_ = ::open(own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~CacheFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  CacheFileLock(const CacheFileLock&) = delete;
  CacheFileLock& operator=(const CacheFileLock&) = delete;

 private:
  int fd_ = -1;
};

uint32_t Now() { return static_cast<uint32_t>(qvp::UnixNow()); }

// A stored line holds no line break (a URL or title with one would shift every entry after it).
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

}  // namespace

TitleState& Titles() {
  std::shared_ptr<TitleState>& titles = Engine().Titles;
  if (!titles) titles = std::make_shared<TitleState>();
  return *titles;
}

std::string EncodeTitleCache(const std::vector<TitleCacheEntry>& cache) {
  std::string text;
  for (const TitleCacheEntry& e : cache) {
    if (!e.inUse) continue;
    text += OneLine(e.url) + "\r\n" + OneLine(e.title.value_or("")) + "\r\n" + std::to_string(e.expiry) + "\r\n";
  }
  return text;
}

std::vector<TitleCacheEntry> DecodeTitleCache(std::string_view text, size_t capacity) {
  std::vector<TitleCacheEntry> cache;
  std::string lines[3];
  int have = 0;
  size_t at = 0;
  while (at < text.size() && cache.size() < capacity) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    size_t cr = line.find('\r');
    if (cr != std::string_view::npos) line = line.substr(0, cr);
    lines[have++] = std::string(line);
    if (have < 3) continue;
    have = 0;
    TitleCacheEntry e;
    e.inUse = true;
    e.url = lines[0];
    if (!lines[1].empty()) e.title = lines[1];
    e.expiry = static_cast<uint32_t>(std::strtoul(lines[2].c_str(), nullptr, 10));
    cache.push_back(std::move(e));
  }
  return cache;
}

bool LoadTitleCache() {
  TitleState& t = Titles();
  const int size = Engine().Settings.TitleCacheSize;
  if (t.loaded || size <= 0) return false;
  const std::string path = SetFolderFile(kCacheFile);
  std::string text;
  if (!SetFolder().empty() && qvp::FileExists(path)) {
    CacheFileLock lock(path, false);
    (void)qvp::ReadWholeFile(path, text);  // an unreadable cache starts empty
  }
  t.cache = DecodeTitleCache(text, static_cast<size_t>(size));
  t.cache.resize(static_cast<size_t>(size));
  t.loaded = true;
  return true;
}

bool SaveTitleCache() {
  TitleState& t = Titles();
  if (!t.loaded) return true;
  bool written = true;
  const std::string text = EncodeTitleCache(t.cache);
  const std::string path = SetFolderFile(kCacheFile);
  // An empty cache makes no file where there was none.
  if (!SetFolder().empty() && (!text.empty() || qvp::FileExists(path))) {
    CacheFileLock lock(path, true);
    written = qvp::WriteFileAtomic(path, text, 0600);
  }
  t.cache.clear();
  t.loaded = false;
  return written;
}

bool LookupTitleCache(std::string_view url, std::string* title) {
  TitleState& t = Titles();
  if (!t.loaded) return false;
  const uint32_t now = Now();
  for (const TitleCacheEntry& e : t.cache) {
    if (e.inUse && e.expiry > now && qvp::EqualNoCase(e.url, url)) {
      *title = e.title.value_or("");
      return true;
    }
  }
  return false;
}

void StoreTitleCache(std::string_view url, const std::optional<std::string>& title) {
  TitleState& t = Titles();
  if (!t.loaded || t.cache.empty()) return;
  const uint32_t now = Now();
  TitleCacheEntry* chosen = nullptr;
  for (TitleCacheEntry& e : t.cache)
    if (!chosen && e.inUse && qvp::EqualNoCase(e.url, url)) chosen = &e;
  for (TitleCacheEntry& e : t.cache)
    if (!chosen && e.inUse && e.expiry <= now) chosen = &e;
  for (TitleCacheEntry& e : t.cache)
    if (!chosen && !e.inUse) chosen = &e;
  if (!chosen) {
    chosen = &t.cache[0];
    for (TitleCacheEntry& e : t.cache)
      if (e.expiry < chosen->expiry) chosen = &e;
  }
  chosen->inUse = true;
  chosen->url = std::string(url);
  chosen->title = title;
  chosen->expiry = now + static_cast<uint32_t>(Engine().Settings.TitleCacheLifespan);
}

}  // namespace hitcore
