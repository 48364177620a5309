// Page titles already fetched, kept in "title.wdb" in the set folder between runs, and the
// state of the one title fetch that may be running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hitcore {

struct TitleFetch;

struct TitleCacheEntry {
  bool inUse = false;
  uint32_t expiry = 0;  // seconds since 1970
  std::string url;
  std::optional<std::string> title;  // none: the fetch found no title (or has not ended)
};

struct TitleState {
  bool loaded = false;
  std::vector<TitleCacheEntry> cache;  // TitleCacheSize entries while loaded
  TitleFetch* fetch = nullptr;         // the fetch running inside CVX_GetHTML_Title
};

// The engine's title state (created on first use).
TitleState& Titles();

// Reads the cache file; false when a cache is loaded already or TitleCacheSize is 0.
bool LoadTitleCache();
// Writes the entries in use to the cache file (replacing it) and drops the cache. False when
// there was a cache and the file could not be written.
[[nodiscard]] bool SaveTitleCache();
// The title of an entry for `url` (case ignored) that has not expired ("" for none).
bool LookupTitleCache(std::string_view url, std::string* title);
// Remembers `title` (none: no title) for `url` for TitleCacheLifespan seconds.
void StoreTitleCache(std::string_view url, const std::optional<std::string>& title);

// The cache file's text for `cache` and the entries a text gives (at most `capacity`).
std::string EncodeTitleCache(const std::vector<TitleCacheEntry>& cache);
std::vector<TitleCacheEntry> DecodeTitleCache(std::string_view text, size_t capacity);

}  // namespace hitcore
