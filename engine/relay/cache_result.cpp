// Proxy records: their own values, the cache-result classification and the site of a URL.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "log_record.h"
#include "proxy_record.h"
#include "qvwin/qvpath.h"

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

constexpr size_t kSiteScan = 1023;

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

void SetSiteFromURL(ProxyHitRecord* record) {
  record->site[0] = 0;
  // One walk over the URL's start, ending at its end or the first 1023 characters: the scheme
  // compared without case, then the host up to the first "\", "/" or ":".
  const char* url = record->urlText;
  constexpr std::string_view kScheme = "http://";
  for (size_t n = 0; n < kScheme.size(); ++n) {
    const char c = url[n];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kScheme[n]) return;
  }
  size_t end = kScheme.size();
  while (end < kSiteScan && url[end] != 0 && url[end] != '\\' && url[end] != '/' && url[end] != ':') ++end;
  const size_t length = std::min(end - kScheme.size(), size_t{kSiteSize - 1});
  std::memcpy(record->site, url + kScheme.size(), length);
  record->site[length] = 0;
}

}  // namespace relay
