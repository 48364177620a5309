// The parsed proxy request: the shared HitRecord with what proxy lines add, the site of an
// absolute URL and the proxy's cache result. A reading with the proxy line forms reads into
// ProxyHitRecords only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "hitcore/hit_record.h"

namespace relay {

// Detailed cache status.
enum : int32_t {
  kCacheNoDetails = 0,
  kCacheFetchedNew = 1,      // from the Internet, then cached (new)
  kCacheFetchedUpdate = 2,   // from the Internet, then cached (updated file)
  kCacheVerified = 3,        // from the cache, verified by the remote server
  kCacheUnverified = 4,      // from the cache without verification
  kCacheNotCacheable = 5,
  kCacheWriteAborted = 6,
  kCacheFromMember = 7,      // from an array member's cache
  kCacheFromUpstream = 8,    // from an upstream cache
};
// Summary cache status.
enum : int32_t {
  kCacheSummaryUnknown = 0,
  kCacheSummaryInternet = 1,
  kCacheSummaryCache = 2,
  kCacheSummaryError = 3,
};

constexpr int kSiteSize = 104;
// cacheResultAt when the line has no cache-result field, and when the field is there but empty.
constexpr int32_t kNoCacheResult = -1;
constexpr int32_t kEmptyCacheResult = -2;

struct ProxyHitRecord : HitRecord {
  char site[kSiteSize];   // host part of an absolute "http://" URL, else empty
  int32_t cacheSummary;   // kCacheSummary...
  int32_t cacheDetailed;  // kCache...
  // Where the cache-result text starts in lineBuffer (an offset survives the buffer's moves),
  // or kNoCacheResult / kEmptyCacheResult.
  int32_t cacheResultAt;
  // The names the record is counted under, measured (the site hashed) on the thread that parsed
  // it (PrepareCountedNames), so that the counting thread need not read and measure them again.
  // Valid while the URL text is where and as long as it was then: plain values, which a copy of
  // the record with its line keeps.
  int32_t preparedUrlAt;       // where urlText started in lineBuffer; -1: none prepared
  uint32_t preparedUrlLength;  // urlLength then
  uint32_t siteHash;           // HashNameNoCase of site
  uint16_t siteLength;
  uint16_t countedUrlLength;   // below kCountedUrlSize
  uint16_t extensionAt;        // where the counted URL's extension starts (its length: none)
  bool countedUrlIsPrefix;     // the counted URL is the URL text's start
};

// Room for the URL a request is counted under, its end included.
constexpr size_t kCountedUrlSize = 300;

// recordLength of a finished proxy record.
constexpr uint32_t kProxyHitRecordLength = sizeof(ProxyHitRecord);

// Zero every value, texts at the shared empty text, no line buffer.
void InitProxyHitRecord(ProxyHitRecord* record);
// The proxy values of a record back to none (site, cache statuses and result).
void ClearProxyFields(ProxyHitRecord* record);
// The record's cache-result text: null when the line had none.
const char* CacheResultText(const ProxyHitRecord& record);
// Points the cache result at `text`, which lies in the record's line buffer (or is empty).
void SetCacheResultText(ProxyHitRecord* record, const char* text);

// The detailed and summary cache statuses from the cache-result text, the status and the
// success flag.
void ClassifyCacheResult(ProxyHitRecord* record);
// The site of an URL beginning with "http://" (any case): the text behind it up to the first
// "\", "/" or ":", cut to 103 characters; else empty. The site's length.
size_t SetSiteFromURL(ProxyHitRecord* record);

// The URL the file tables count a request under, into `url` (kCountedUrlSize bytes): a bare
// path gets the server before it ("ftp://" for an FTP protocol, else "http://"), then the URL
// text up to 250 characters; the first "?" ends it, in the server too. Its length; *isPrefix:
// whether it is the URL text's start.
size_t BuildCountedUrl(const ProxyHitRecord& record, char* url, bool* isPrefix);
// The text after the URL's last "." not followed by a "/" or ""; empty when the last path
// part has none.
std::string_view CountedUrlExtension(std::string_view url);
// Hashes the site (of `siteLength` characters) and measures the counted URL of a record just read
// (the values from preparedUrlAt on); none when its URL is not a measured text of its line.
void PrepareCountedNames(ProxyHitRecord* record, size_t siteLength);
inline void PrepareCountedNames(ProxyHitRecord* record) { PrepareCountedNames(record, std::strlen(record->site)); }
// Whether the record's prepared names are those of its texts.
inline bool CountedNamesPrepared(const ProxyHitRecord& record) {
  return record.preparedUrlAt >= 0 && record.lineBuffer && record.urlText == record.lineBuffer + record.preparedUrlAt &&
         record.urlLength == record.preparedUrlLength;
}

}  // namespace relay
