// Proxy records: their own values, the cache-result classification and the site of a URL.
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
  const std::string_view url(record->urlText, strnlen(record->urlText, kSiteScan));
  constexpr std::string_view kScheme = "http://";
  if (!qvp::StartsNoCase(url, kScheme)) return;
  std::string_view host = url.substr(kScheme.size());
  host = host.substr(0, host.find_first_of("\\/:"));
  if (host.size() > kSiteSize - 1) host = host.substr(0, kSiteSize - 1);
  std::memcpy(record->site, host.data(), host.size());
  record->site[host.size()] = 0;
}

}  // namespace relay
