// Parsing arbitrary bytes as a server's answer to a link check: the parse ends, the record's
// texts stay inside their fields, and the cookie store holds terminated texts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "http_fetch.h"
#include "http_response.h"
#include "link_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LinkAnalysisDataStruct record;
  std::snprintf(record.startServer, sizeof record.startServer, "%s", "www.example.com");
  std::snprintf(record.siteDomain, sizeof record.siteDomain, "%s", "example");
  record.redirectCutoff = 3;
  record.textsInMemory = true;
  if (!AllocateLinkDatabase(&record)) __builtin_trap();
  LinkAnalysisThreadStruct thread;
  thread.owner = &record;
  // The whole input stands as received bytes, and bytesReceived has to agree with the length of
  // that buffer.
  thread.received.assign(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  thread.bytesReceived = size;
  LinkDatabaseItem item{};
  std::snprintf(item.host, sizeof item.host, "%s", "www.example.com");
  std::snprintf(item.path, sizeof item.path, "%s", "/dir/page.htm");
  item.urlType = kUrlHttp;
  item.fileType = kFileHtml;
  // Both method values run on the same item, so the second parse starts from whatever the first
  // one left in its host, path and counters.
  for (int method = 0; method < 2; ++method) {
    ParseServerResponse(&record, &item, &thread, method);
    // strnlen equal to the field size means that no terminator lies inside the field. With a
    // cutoff of 3, a redirectCount of 4 still passes and 5 traps.
    if (strnlen(item.host, sizeof item.host) == sizeof item.host ||
        strnlen(item.path, sizeof item.path) == sizeof item.path || item.size < 0 ||
        item.redirectCount > record.redirectCutoff + 1) {
      __builtin_trap();
    }
  }
  for (const LinkCookieEntry& cookie : record.cookies) {
    if (strnlen(cookie.value, sizeof cookie.value) == sizeof cookie.value) __builtin_trap();
  }
  std::string request;
  HttpRequestParts parts;
  parts.method = "GET";
  parts.host = item.host;
  // The raw input also serves as a request path, blanks and control bytes included. The built
  // request is not compared with anything; building it must merely end without a fault.
  parts.path = std::string_view(reinterpret_cast<const char*>(data), size);
  BuildHttpRequest(parts, &request);
  FreeLinkDatabase(&record);
  return 0;
}
