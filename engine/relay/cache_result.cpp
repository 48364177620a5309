// Proxy records: their own values, the cache-result classification and the site of a URL.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log_record.h"
#include "log_text.h"
#include "proxy_record.h"
#include "qvwin/qvpath.h"
#include "table_support.h"  // HashNameNoCase

namespace relay {
namespace {

struct CacheWord {
  std::string_view word;
  int32_t detailed;
  int32_t summary;
};

// The words the supported proxies write, compared without case.
constexpr CacheWord kCacheWords[] = {
    {"WRITTEN", kCacheFetchedNew, kCacheSummaryInternet},     {"CREATED", kCacheFetchedNew, kCacheSummaryInternet},
    {"Inet", kCacheFetchedNew, kCacheSummaryInternet},        {"REFRESHED", kCacheFetchedUpdate, kCacheSummaryInternet},
    {"VFInet", kCacheFetchedUpdate, kCacheSummaryInternet},   {"UP-TO-DATE", kCacheVerified, kCacheSummaryCache},
    {"Vcache", kCacheVerified, kCacheSummaryCache},           {"NO-CHECK", kCacheUnverified, kCacheSummaryCache},
    {"HOST-NOT-AVAILABLE", kCacheUnverified, kCacheSummaryCache}, {"NVCache", kCacheUnverified, kCacheSummaryCache},
    {"-", kCacheNotCacheable, kCacheSummaryInternet},         {"NotModified", kCacheNotCacheable, kCacheSummaryInternet},
    {"CL-MISMATCH", kCacheWriteAborted, kCacheSummaryError},  {"ERROR", kCacheWriteAborted, kCacheSummaryError},
    {"Cache", kCacheNoDetails, kCacheSummaryCache},           {"Member", kCacheFromMember, kCacheSummaryCache},
    {"Upstream", kCacheFromUpstream, kCacheSummaryCache},     {"CACHE_MISS", kCacheNoDetails, kCacheSummaryInternet},
    {"CACHE_HIT", kCacheNoDetails, kCacheSummaryCache},
};

// Past the scheme and the site's 103 characters the host's end changes no site.
constexpr size_t kHostEnd = 7 + kSiteSize - 1;
constexpr size_t kUrlTextSpan = 250;

// The first "\", "/", ":" or NUL of `url` from `from` on, else `limit`: 16 bytes at a time
// while they lie within the `readable` bytes from `url`, the rest byte by byte.
size_t HostEnd(const char* url, size_t from, size_t limit, size_t readable) {
  size_t i = from;
#if defined(__SSE2__)
  for (; i < limit && i + 16 <= readable; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(url + i));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':'))),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    // Bytes past the limit (past the line's end, unset) decide nothing.
    if (limit - i < 16) mask &= (1u << (limit - i)) - 1;
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < limit; ++i) {
    const char c = url[i];
    if (c == 0 || c == '\\' || c == '/' || c == ':') return i;
  }
  return limit;
}

// Where the first character of `set` is in `text`, or npos: find_first_of calls memchr for
// every character of the text.
size_t FindAnyOf(std::string_view text, std::string_view set) {
  for (size_t n = 0; n < text.size(); ++n) {
    for (const char c : set) {
      if (text[n] == c) return n;
    }
  }
  return std::string_view::npos;
}

const char* TextOf(const char* text) { return text ? text : ""; }

}  // namespace

void InitProxyHitRecord(ProxyHitRecord* record) {
  InitHitRecord(record);
  ClearProxyFields(record);
}

void ClearProxyFields(ProxyHitRecord* record) {
  record->site[0] = 0;
  record->cacheSummary = kCacheSummaryUnknown;
  record->cacheDetailed = kCacheNoDetails;
  record->cacheResultAt = kNoCacheResult;
  record->preparedUrlAt = -1;
}

const char* CacheResultText(const ProxyHitRecord& record) {
  if (record.cacheResultAt == kNoCacheResult) return nullptr;
  if (record.cacheResultAt == kEmptyCacheResult || !record.lineBuffer ||
      static_cast<uint32_t>(record.cacheResultAt) >= record.lineLength)
    return SharedEmptyText();
  return record.lineBuffer + record.cacheResultAt;
}

void SetCacheResultText(ProxyHitRecord* record, const char* text) {
  record->cacheResultAt = PointsIntoLine(record, text) && text[0]
                              ? static_cast<int32_t>(text - record->lineBuffer)
                              : kEmptyCacheResult;
}

void ClassifyCacheResult(ProxyHitRecord* record) {
  const char* text = CacheResultText(*record);
  record->cacheDetailed = kCacheNoDetails;
  if (!text) {
    if (record->status == 304 || record->status == 205) {
      record->cacheSummary = kCacheSummaryCache;
    } else {
      record->cacheSummary = record->success ? kCacheSummaryInternet : kCacheSummaryUnknown;
    }
    return;
  }
  record->cacheSummary = kCacheSummaryUnknown;
  const std::string_view word(text);  // measured once, not once a comparison
  for (const CacheWord& entry : kCacheWords) {
    if (word.size() == entry.word.size() && qvp::EqualNoCase(word, entry.word)) {
      record->cacheDetailed = entry.detailed;
      record->cacheSummary = entry.summary;
      return;
    }
  }
}

size_t SetSiteFromURL(ProxyHitRecord* record) {
  record->site[0] = 0;
  const char* url = record->urlText;
  constexpr std::string_view kScheme = "http://";
  // A URL the parse measured lies in the line buffer, which can be read in whole blocks.
  const bool measured = record->urlLength != 0 && PointsIntoLine(record, url);
  size_t end = kScheme.size();
  if (measured) {
    if (record->urlLength < kScheme.size()) return 0;
    // "http" without case: OR-ing 0x20 maps only a letter's capital onto it.
    uint32_t head = 0;
    uint32_t http = 0;
    std::memcpy(&head, url, sizeof head);
    std::memcpy(&http, kScheme.data(), sizeof http);
    if ((head | 0x20202020u) != http || url[4] != ':' || url[5] != '/' || url[6] != '/') return 0;
    end = HostEnd(url, end, std::min<size_t>(record->urlLength, kHostEnd),
                  static_cast<size_t>(record->lineBuffer + record->lineCapacity - url));
  } else {
    for (size_t n = 0; n < kScheme.size(); ++n) {
      const char c = url[n];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kScheme[n]) return 0;
    }
    end = HostEnd(url, end, kHostEnd, 0);
  }
  const size_t length = std::min(end - kScheme.size(), size_t{kSiteSize - 1});
  std::memcpy(record->site, url + kScheme.size(), length);
  record->site[length] = 0;
  return length;
}

namespace {

// Whether the counted URL gets the server before the record's URL text: a proxy's URL is mostly
// absolute already; only a bare path of a record that names a server gets it.
bool NeedsServer(std::string_view text, std::string_view server) {
  if (server.empty()) return false;
  const size_t scheme = text.find("://");
  const bool absolute = scheme != std::string_view::npos && scheme > 0 &&
                        FindAnyOf(text.substr(0, scheme), "/\\?") == std::string_view::npos;
  return !absolute;
}

// How much of the URL text is counted with `room` bytes left: at most kUrlTextSpan, up to its
// first "?".
size_t CountedSpan(std::string_view text, size_t room) {
  const size_t take = std::min({text.size(), kUrlTextSpan, room});
  const void* query = memchr(text.data(), '?', take);
  return query ? static_cast<size_t>(static_cast<const char*>(query) - text.data()) : take;
}

}  // namespace

size_t BuildCountedUrl(const ProxyHitRecord& record, char* url, bool* isPrefix) {
  url[0] = 0;
  *isPrefix = false;
  // The parse measured the URL; a text pointed elsewhere since has no length and is measured.
  const std::string_view text = record.urlLength != 0 ? std::string_view(record.urlText, record.urlLength)
                                                      : std::string_view(TextOf(record.urlText));
  const std::string_view server(TextOf(record.serverText));
  size_t length = 0;
  if (NeedsServer(text, server)) {
    const bool ftp = StartsWithNoCase(TextOf(record.protocolText), "FTP");
    length = static_cast<size_t>(snprintf(url, kCountedUrlSize, "%s%.*s", ftp ? "ftp://" : "http://",
                                          static_cast<int>(server.size()), server.data()));
    if (length >= kCountedUrlSize) length = kCountedUrlSize - 1;
    if (ftp && !(text.starts_with('/') || text.starts_with('\\')) && url[length - 1] != '/' && url[length - 1] != '\\' &&
        length + 1 < kCountedUrlSize) {
      url[length++] = '/';
    }
  }
  // The first "?" ends the URL, in the server before it too.
  if (const void* query = length != 0 ? memchr(url, '?', length) : nullptr) {
    const auto at = static_cast<size_t>(static_cast<const char*>(query) - url);
    url[at] = 0;
    return at;
  }
  const size_t take = CountedSpan(text, kCountedUrlSize - 1 - length);
  memcpy(url + length, text.data(), take);
  url[length + take] = 0;
  *isPrefix = length == 0;
  return length + take;
}

std::string_view CountedUrlExtension(std::string_view url) {
  const size_t dot = url.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view tail = url.substr(dot + 1);
  if (FindAnyOf(tail, "/\\") != std::string_view::npos) return {};
  return tail;
}

void PrepareCountedNames(ProxyHitRecord* record, size_t siteLength) {
  record->preparedUrlAt = -1;
  if (record->urlLength == 0 || !PointsIntoLine(record, record->urlText)) return;
  // Mostly the counted URL is the start of the URL text: measured there, not copied.
  const std::string_view text(record->urlText, record->urlLength);
  char url[kCountedUrlSize];
  bool isPrefix = !NeedsServer(text, TextOf(record->serverText));
  const std::string_view counted = isPrefix ? text.substr(0, CountedSpan(text, kCountedUrlSize - 1))
                                            : std::string_view(url, BuildCountedUrl(*record, url, &isPrefix));
  const size_t length = counted.size();
  const std::string_view extension = CountedUrlExtension(counted);
  record->siteLength = static_cast<uint16_t>(siteLength);
  record->siteHash = HashNameNoCase(record->site, siteLength);
  record->countedUrlLength = static_cast<uint16_t>(length);
  record->extensionAt = static_cast<uint16_t>(extension.empty() ? length : static_cast<size_t>(extension.data() - counted.data()));
  record->countedUrlIsPrefix = isPrefix;
  record->preparedUrlAt = static_cast<int32_t>(record->urlText - record->lineBuffer);
  record->preparedUrlLength = record->urlLength;
}

}  // namespace relay
