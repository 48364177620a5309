// A crawl's analysis record for tests: mutexes made, an empty database, the start server
// www.example.com with the start page entered as record 0.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "crawl_locks.h"
#include "link_database.h"
#include "tag_scan.h"

class CrawlRecord {
 public:
  explicit CrawlRecord(const char* startingPage = "/dir/a.htm", const char* server = "www.example.com") {
    std::snprintf(record.webServerName, sizeof record.webServerName, "%s", server);
    std::snprintf(record.startServer, sizeof record.startServer, "%s", server);
    std::snprintf(record.siteDomain, sizeof record.siteDomain, "%s", "example");
    std::snprintf(record.startingPage, sizeof record.startingPage, "%s", startingPage);
    record.flags = kLinkOutsideLinks | kLinkSearchAllInsideLinks;
    ok = CreateLinkMutexes(&record) && AllocateLinkDatabase(&record) && SeedStartPage(&record, &thread) == 1;
  }
  ~CrawlRecord() {
    CloseLinkMutexes(&record);
    FreeLinkDatabase(&record);
  }
  CrawlRecord(const CrawlRecord&) = delete;
  CrawlRecord& operator=(const CrawlRecord&) = delete;

  // Scans `page` as found on record `parent` (the start page by default).
  bool Scan(const std::string& page, int32_t parent = 0) {
    const LinkDatabaseItem item = record.items[parent];
    return ScanPageForLinks(&record, &thread, item, page);
  }
  // "host path" of every record after the first `from`.
  std::vector<std::string> Addresses(int32_t from = 1) {
    std::vector<std::string> out;
    for (int32_t i = from; i < record.items.count(); ++i) {
      out.push_back(std::string(record.items[i].host) + " " + record.items[i].path);
    }
    return out;
  }

  LinkAnalysisDataStruct record;
  LinkAnalysisThreadStruct thread;
  bool ok = false;
};
