// The host-name cache files and their index in memory.
#include "host_cache.h"

#include <sys/file.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "hitcore/settings.h"
#include "io_helpers.h"
#include "qvwin.h"

using hostcache::CacheIndex;

namespace {

constexpr uint32_t kMaxPositions = 65535;  // index positions are counted in 16 bits
// A line is at most a 99-byte name, a blank, 15 bytes of address, a blank, 8 digits and CR LF.
constexpr DWORD kLineBytes = 128;
// An index larger than the largest one we write is damaged.
constexpr uint64_t kMaxIndexBytes = uint64_t{kMaxPositions} * hostcache::kPositionBytes;
// While open the cache remembers this many answers per index position.
constexpr uint64_t kRememberedPerPosition = 2;
// The answer file made anew, renamed over the old one once written whole.
constexpr char kRewriteName[] = "NSLOOKUP.DTX.new";

std::string FileIn(std::string_view folder, const char* name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path.append(name);
}

HANDLE OpenLocked(const std::string& path, DWORD disposition = OPEN_ALWAYS) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // A second copy of the program working in the same folder leaves the cache to the first.
  const int fd = qvp::FdOfHandle(h);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    CloseHandle(h);
    return nullptr;
  }
  return h;
}

[[nodiscard]] bool WriteAt(HANDLE h, uint64_t offset, const void* data, size_t size) {
  if (SetFilePointer64(h, static_cast<DWORD>(offset), static_cast<LONG>(offset >> 32), FILE_BEGIN) < 0) return false;
  DWORD written = 0;
  return WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

bool ReadWhole(HANDLE h, uint64_t size, std::string* out) {
  out->assign(size, '\0');
  if (SetFilePointer64(h, 0, 0, FILE_BEGIN) < 0) return false;
  size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(std::min<uint64_t>(size - done, 1u << 20));
    if (!ReadFile(h, out->data() + done, ask, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

// The lines of a file: its LF bytes.
bool CountLines(HANDLE h, uint64_t* count) {
  *count = 0;
  if (SetFilePointer64(h, 0, 0, FILE_BEGIN) < 0) return false;
  std::vector<char> chunk(1u << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) return false;
    if (got == 0) return true;
    *count += static_cast<uint64_t>(std::count(chunk.data(), chunk.data() + got, '\n'));
  }
}

void Shut(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

}  // namespace

HostNameCache::~HostNameCache() {
  std::lock_guard<std::mutex> lock(mutex_);
  (void)CloseLocked(true);  // nothing is left to tell; the next Open checks the files
}

bool HostNameCache::IsOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return on_;
}

CacheIndex HostNameCache::IndexCopy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return IndexLocked();
}

uint64_t HostNameCache::LineCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lineCount_;
}

CacheIndex HostNameCache::IndexLocked() const {
  CacheIndex index;
  index.address.assign(positions_, 0);
  index.offset.assign(positions_, 0);
  size_t i = 0;
  for (auto it = recent_.begin(); it != recent_.end() && i < positions_; ++it, ++i) {
    index.address[i] = it->address;
    index.offset[i] = it->offset;
  }
  return index;
}

bool HostNameCache::Open(std::string_view folder, uint32_t positions) {
  std::lock_guard<std::mutex> lock(mutex_);
  (void)CloseLocked(true);
  return OpenLocked(folder, positions);
}

bool HostNameCache::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  return CloseLocked(true);
}

bool HostNameCache::OpenLocked(std::string_view folder, uint32_t positions) {
  rebuilt_ = false;
  folder_ = folder;
  DeleteFileA(FileIn(folder, kRewriteName).c_str());  // left by a rewrite that did not finish
  lines_ = ::OpenLocked(FileIn(folder, hostcache::kLinesFileName));
  if (!lines_) return false;
  index_ = ::OpenLocked(FileIn(folder, hostcache::kIndexFileName));
  if (!index_) {
    Shut(lines_);
    return false;
  }
  linesEnd_ = GetFileSize64(lines_);
  const uint64_t indexSize = GetFileSize64(index_);
  const uint64_t stored = indexSize / hostcache::kPositionBytes;
  if (positions == 0) positions = static_cast<uint32_t>(std::clamp<uint64_t>(stored, hostcache::kDefaultPositions, kMaxPositions));
  positions_ = positions;
  memory_.address.assign(positions, 0);
  memory_.offset.assign(positions, 0);
  on_ = true;

  bool sound = indexSize <= kMaxIndexBytes;
  if (sound && indexSize > 0) {
    std::string bytes;
    sound = ReadWhole(index_, indexSize, &bytes) &&
            hostcache::DecodeCacheIndex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, positions, &memory_);
  }
  if (!sound || !IndexAgreesWithLines()) {
    rebuilt_ = true;
    if (!RebuildIndex()) {
      (void)CloseLocked(false);
      return false;
    }
  }
  for (size_t i = 0; i < memory_.address.size() && memory_.address[i] != 0; ++i)
    if (!byAddress_.contains(memory_.address[i])) {
      recent_.push_back({memory_.address[i], memory_.offset[i]});
      byAddress_.emplace(memory_.address[i], std::prev(recent_.end()));
    }
  memory_ = CacheIndex{};
  if (!CountLines(lines_, &lineCount_)) {
    (void)CloseLocked(false);
    return false;
  }
  // A file grown by answers the index no longer names is cut down to the named ones; should
  // that fail, the file stays as it is and still agrees with the index.
  if (lineCount_ > recent_.size()) (void)RewriteLines(recent_.size());
  return true;
}

bool HostNameCache::ReadAt(uint64_t offset, char* buffer, DWORD size, DWORD* got) {
  *got = 0;
  if (SetFilePointer64(lines_, static_cast<DWORD>(offset), static_cast<LONG>(offset >> 32), FILE_BEGIN) < 0) return false;
  return ReadFile(lines_, buffer, size, got, nullptr) != 0;
}

// Every used position names a whole line that starts a line and carries its address, and the
// answer file ends with a whole line.
bool HostNameCache::IndexAgreesWithLines() {
  char buffer[kLineBytes];
  DWORD got = 0;
  if (linesEnd_ > 0) {
    const uint64_t at = linesEnd_ >= 2 ? linesEnd_ - 2 : 0;
    if (!ReadAt(at, buffer, 2, &got) || got != 2 || buffer[0] != '\r' || buffer[1] != '\n') return false;
  }
  for (size_t i = 0; i < memory_.address.size() && memory_.address[i] != 0; ++i) {
    const uint64_t offset = memory_.offset[i];
    if (offset >= linesEnd_) return false;
    // A line starts the file or follows the CR LF of the line before.
    const uint64_t from = offset < 2 ? 0 : offset - 2;
    if ((offset == 1) || !ReadAt(from, buffer, sizeof buffer, &got)) return false;
    std::string_view text(buffer, got);
    if (offset > 0) {
      if (!text.starts_with("\r\n")) return false;
      text.remove_prefix(2);
    }
    const auto line = hostcache::ParseCacheLine(text);
    if (!line || line->address != memory_.address[i]) return false;
  }
  return true;
}

// The index made again from the answer file: its newest complete line for each address, newest
// first. Bytes behind the last complete line (a write cut short) are cut off.
bool HostNameCache::RebuildIndex() {
  std::string text;
  if (!ReadWhole(lines_, linesEnd_, &text)) return false;
  const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  if (whole < text.size()) {
    if (SetFilePointer64(lines_, static_cast<DWORD>(whole), static_cast<LONG>(uint64_t{whole} >> 32), FILE_BEGIN) < 0 ||
        !SetEndOfFile(lines_))
      return false;
    text.resize(whole);
    linesEnd_ = whole;
  }
  std::vector<std::pair<uint32_t, uint32_t>> lines;  // address, offset; oldest first
  // Only what follows a CR LF starts a line: the rest of a damaged line is no answer.
  bool lineStart = true;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at) + 1;
    const auto line = hostcache::ParseCacheLine(std::string_view(text).substr(at, end - at));
    if (lineStart && line && line->length == end - at && line->address != 0 && at <= std::numeric_limits<uint32_t>::max())
      lines.emplace_back(line->address, static_cast<uint32_t>(at));
    lineStart = end >= 2 && text[end - 2] == '\r';
    at = end;
  }
  std::fill(memory_.address.begin(), memory_.address.end(), 0);
  std::fill(memory_.offset.begin(), memory_.offset.end(), 0);
  std::unordered_set<uint32_t> seen;
  size_t position = 0;
  for (auto it = lines.rbegin(); it != lines.rend() && position < memory_.address.size(); ++it) {
    if (!seen.insert(it->first).second) continue;
    memory_.address[position] = it->first;
    memory_.offset[position] = it->second;
    ++position;
  }
  return true;
}

bool HostNameCache::CloseLocked(bool writeIndex) {
  bool written = true;
  if (index_ && writeIndex && on_) {
    // Only the index's worth of answers is kept; a failed rewrite leaves the old file, which
    // the index still agrees with.
    const size_t keep = std::min<size_t>(recent_.size(), positions_);
    if (lineCount_ > keep) (void)RewriteLines(keep);
    written = WriteIndexLocked();
  }
  Shut(lines_);
  Shut(index_);
  memory_ = CacheIndex{};
  recent_.clear();
  byAddress_.clear();
  lineCount_ = 0;
  on_ = false;
  return written;
}

bool HostNameCache::WriteIndexLocked() {
  const std::vector<uint8_t> bytes = hostcache::EncodeCacheIndex(IndexLocked());
  return WriteAt(index_, 0, bytes.data(), bytes.size()) && SetEndOfFile(index_);
}

std::optional<hostcache::CacheLine> HostNameCache::LineAt(uint32_t offset, uint32_t address) {
  char buffer[kLineBytes];
  DWORD got = 0;
  std::optional<hostcache::CacheLine> line;
  if (ReadAt(offset, buffer, sizeof buffer, &got)) line = hostcache::ParseCacheLine({buffer, got});
  if (line && line->address != address) line.reset();
  return line;
}

void HostNameCache::Remember(uint32_t address, uint32_t offset) {
  Forget(address);
  recent_.push_front({address, offset});
  byAddress_.emplace(address, recent_.begin());
  while (recent_.size() > kRememberedPerPosition * positions_) {
    byAddress_.erase(recent_.back().address);
    recent_.pop_back();
  }
}

void HostNameCache::Forget(uint32_t address) {
  auto it = byAddress_.find(address);
  if (it == byAddress_.end()) return;
  recent_.erase(it->second);
  byAddress_.erase(it);
}

// The answer file made again from the `keep` most recently used answers, oldest first (so that
// a rebuilt index has them in the same order), written whole to a new file that is then renamed
// over the old one. The index file is written to agree with it.
bool HostNameCache::RewriteLines(size_t keep) {
  std::vector<std::pair<uint32_t, std::string>> kept;  // address, line; most recent first
  for (auto it = recent_.begin(); it != recent_.end() && kept.size() < keep; ++it)
    if (auto line = LineAt(it->offset, it->address))
      kept.emplace_back(it->address, hostcache::FormatCacheLine(line->name, it->address, line->written));
  std::string text;
  std::vector<Answer> answers(kept.size());
  for (size_t i = kept.size(); i-- > 0;) {
    answers[i] = {kept[i].first, static_cast<uint32_t>(text.size())};
    text += kept[i].second;
  }
  if (text.size() > std::numeric_limits<uint32_t>::max()) return false;
  const std::string fresh = FileIn(folder_, kRewriteName);
  HANDLE h = ::OpenLocked(fresh, CREATE_ALWAYS);
  if (!h) return false;
  if (!WriteAt(h, 0, text.data(), text.size()) || !FlushFileBuffers(h) ||
      !MoveFileExA(fresh.c_str(), FileIn(folder_, hostcache::kLinesFileName).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    CloseHandle(h);
    DeleteFileA(fresh.c_str());
    return false;
  }
  Shut(lines_);
  lines_ = h;
  linesEnd_ = text.size();
  lineCount_ = answers.size();
  recent_.clear();
  byAddress_.clear();
  for (const Answer& a : answers) {
    recent_.push_back(a);
    byAddress_.emplace(a.address, std::prev(recent_.end()));
  }
  return WriteIndexLocked();
}

std::optional<std::string> HostNameCache::Find(uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!on_ || address == 0) return std::nullopt;
  auto it = byAddress_.find(address);
  if (it == byAddress_.end()) return std::nullopt;
  auto line = LineAt(it->second->offset, address);
  if (!line) {
    Forget(address);  // the line is gone or damaged: never trust this answer again
    return std::nullopt;
  }
  recent_.splice(recent_.begin(), recent_, it->second);
  return std::move(line->name);
}

void HostNameCache::Append(uint32_t address, std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!on_ || address == 0 || name.empty() || positions_ == 0) return;
  const std::string line = hostcache::FormatCacheLine(name, address, static_cast<uint32_t>(qvp::UnixNow()));
  const uint64_t offset = linesEnd_;
  if (offset > std::numeric_limits<uint32_t>::max() || !WriteAt(lines_, offset, line.data(), line.size())) {
    (void)CloseLocked(false);
    return;
  }
  linesEnd_ += line.size();
  ++lineCount_;
  Remember(address, static_cast<uint32_t>(offset));
  // Lines of forgotten answers are dropped once they make up a fifth of the file.
  const uint64_t remembered = kRememberedPerPosition * positions_;
  if (lineCount_ > remembered + remembered / 4) (void)RewriteLines(recent_.size());
}

bool HostNameCache::Flush(std::string_view oldFolder, std::string_view newFolder, uint32_t positions) {
  std::lock_guard<std::mutex> lock(mutex_);
  (void)CloseLocked(false);
  DeleteFileA(FileIn(oldFolder, hostcache::kLinesFileName).c_str());
  DeleteFileA(FileIn(oldFolder, hostcache::kIndexFileName).c_str());
  return OpenLocked(newFolder, positions);
}

uint32_t ConfiguredCachePositions() {
  const int value = GetModuleProfileInt("Defaults", "DNSCacheEntries", 0);
  if (value <= 0) return 0;
  return static_cast<uint32_t>(std::min<int>(value, kMaxPositions));
}

HostNameCache& EngineHostCache() {
  auto& cache = hitcore::Engine().HostCache;
  if (!cache) cache = std::make_shared<HostNameCache>();
  return *cache;
}

int OpenDNSCache(std::string_view folder) { return EngineHostCache().Open(folder, ConfiguredCachePositions()) ? 1 : 0; }

bool HostCacheFilesIn(std::string_view folder) { return qvp::FileExists(FileIn(folder, hostcache::kLinesFileName)); }

void CloseDNSCache() {
  if (!hitcore::Engine().HostCache) return;
  (void)EngineHostCache().Close();  // a short index is rebuilt by the next Open
}

extern "C" int CVX_FlushDNSCache(HWND) {
  hitcore::EngineState& e = hitcore::Engine();
  (void)EngineHostCache().Flush(e.Clients[0].ClientFolder, e.DnsFolder, ConfiguredCachePositions());
  return 1;
}
