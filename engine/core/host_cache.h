// The host-name cache: answers of earlier reverse look-ups, kept in NSLOOKUP.DTX (one line per
// answer, appended) behind the index NSLOOKUP.DIN (host_cache_layout.h), so that the next
// report does not ask again. One cache serves the engine; both files stay open, under an
// advisory lock, from Open to Close. Files that do not agree with each other (a cut or
// damaged index or answer file) are detected at Open and the index is rebuilt from the
// answers' complete lines.
//
// The index keeps the most recently used answers: a name found moves to the front, a new answer
// goes to the front, the least recently used falls off. While open the cache remembers twice as
// many answers as the index holds, so a report over more distinct addresses than the index
// still finds the ones the last report used; only the index's worth is kept at Close. The
// answer file is rewritten (through a new file renamed over it) whenever it holds more lines
// than the cache remembers plus a margin, and at Close down to the lines the index names.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host_cache_layout.h"
#include "qvwin/types.h"

class HostNameCache {
 public:
  HostNameCache() = default;
  ~HostNameCache();
  HostNameCache(const HostNameCache&) = delete;
  HostNameCache& operator=(const HostNameCache&) = delete;

  // Opens or creates both files in `folder` (closing what was open, its index written).
  // `positions` is the index size; 0 takes the larger of 7000 and the stored index's size.
  // False, with the cache off, when a file cannot be opened, made or locked.
  [[nodiscard]] bool Open(std::string_view folder, uint32_t positions);
  // Writes the index and closes both files: false when the index could not be written whole
  // (the next Open then rebuilds it). The cache is off afterwards.
  [[nodiscard]] bool Close();
  bool IsOn() const;
  // The cached name of `address` (network byte order, not 0), or nothing. A position whose
  // line cannot be read back is dropped from the index.
  std::optional<std::string> Find(uint32_t address);
  // Appends the answer for `address` (not 0) and makes it the newest position. A write that
  // falls short switches the cache off until the next Open (the index on disk stays as it was).
  void Append(uint32_t address, std::string_view name);
  // Forgets everything: closes both files, deletes them from `oldFolder`, and opens the cache
  // again, empty, in `newFolder`.
  [[nodiscard]] bool Flush(std::string_view oldFolder, std::string_view newFolder, uint32_t positions);

  // What Open found: true when it had to rebuild the index.
  bool RebuiltAtOpen() const { return rebuilt_; }
  // The index as Close would write it (tests).
  hostcache::CacheIndex IndexCopy() const;
  // Lines in the answer file (tests).
  uint64_t LineCount() const;

 private:
  struct Answer {
    uint32_t address;
    uint32_t offset;  // where its line starts in the answer file
  };

  bool OpenLocked(std::string_view folder, uint32_t positions);
  bool CloseLocked(bool writeIndex);
  bool IndexAgreesWithLines();
  bool RebuildIndex();
  bool ReadAt(uint64_t offset, char* buffer, DWORD size, DWORD* got);
  std::optional<hostcache::CacheLine> LineAt(uint32_t offset, uint32_t address);
  void Remember(uint32_t address, uint32_t offset);
  void Forget(uint32_t address);
  hostcache::CacheIndex IndexLocked() const;
  bool WriteIndexLocked();
  bool RewriteLines(size_t keep);

  mutable std::mutex mutex_;
  std::string folder_;
  HANDLE lines_ = nullptr;
  HANDLE index_ = nullptr;
  uint64_t linesEnd_ = 0;
  uint64_t lineCount_ = 0;
  uint32_t positions_ = 0;  // index positions
  hostcache::CacheIndex memory_;  // the index as read, until Open has taken it over
  std::list<Answer> recent_;      // most recently used first
  std::unordered_map<uint32_t, std::list<Answer>::iterator> byAddress_;
  bool on_ = false;
  bool rebuilt_ = false;
};

// The index size [Defaults] DNSCacheEntries asks for: 0 (the default) or 1 ... 65535.
uint32_t ConfiguredCachePositions();
// The engine's cache (made on first use).
HostNameCache& EngineHostCache();
// Opens the engine's cache in `folder`: 1, or 0 when a file could not be opened or made.
int OpenDNSCache(std::string_view folder);
// True when `folder` holds a cache's answer file.
bool HostCacheFilesIn(std::string_view folder);
// Writes the index and closes the engine's cache.
void CloseDNSCache();
