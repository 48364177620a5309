// The host-name cache's decoders over arbitrary bytes: an index that decodes encodes back to
// the same bytes, and a line that parses is formatted into a line that parses to the same
// fields.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host_cache_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hostcache::CacheIndex index;
  if (hostcache::DecodeCacheIndex({data, size}, size / hostcache::kPositionBytes, &index)) {
    const auto bytes = hostcache::EncodeCacheIndex(index);
    if (bytes.size() != size || (size && std::memcmp(bytes.data(), data, size) != 0)) __builtin_trap();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto line = hostcache::ParseCacheLine(text)) {
    if (line->length > size || line->name.empty() || line->name.size() > hostcache::kMaxName) __builtin_trap();
    const auto again = hostcache::ParseCacheLine(hostcache::FormatCacheLine(line->name, line->address, line->written));
    if (!again || again->name != line->name || again->address != line->address || again->written != line->written)
      __builtin_trap();
  }
  return 0;
}
