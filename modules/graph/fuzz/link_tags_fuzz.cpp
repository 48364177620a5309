// Scanning arbitrary page text for links: the scan ends, every record entered stays inside its
// fields, and every parent and child entry names a record that exists.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "crawl_locks.h"
#include "link_database.h"
#include "tag_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  LinkAnalysisDataStruct record;
  std::snprintf(record.startServer, sizeof record.startServer, "%s", "www.example.com");
  std::snprintf(record.siteDomain, sizeof record.siteDomain, "%s", "example");
  std::snprintf(record.startingPage, sizeof record.startingPage, "%s", "/dir/index.htm");
  record.flags = kLinkOutsideLinks | kLinkSearchAllInsideLinks;
  record.redirectCutoff = 3;
  LinkAnalysisThreadStruct thread;
  // Seeding must enter the start page, since record 0 is read right after it.
  if (!AllocateLinkDatabase(&record) || SeedStartPage(&record, &thread) != 1) __builtin_trap();
  // A copy, so the start page's values stay as they were while the scan enters further records.
  const LinkDatabaseItem start = record.items[0];
  if (!ScanPageForLinks(&record, &thread, start, page)) __builtin_trap();
  // A record's index must equal its position. An unterminated path or host shows as strnlen
  // reaching the field size.
  for (int32_t i = 0; i < record.items.count(); ++i) {
    const LinkDatabaseItem& item = record.items[i];
    if (item.index != i || strnlen(item.path, sizeof item.path) == sizeof item.path ||
        strnlen(item.host, sizeof item.host) == sizeof item.host) {
      __builtin_trap();
    }
    // Links are kept in both directions, so both lists are walked. With 5 records an entry may
    // name 0 to 4, and it must have occurred at least once.
    for (const auto* list : {&record.items.refs(i).parents, &record.items.refs(i).children}) {
      for (const LinkReferenceEntry& entry : *list) {
        if (entry.index < 0 || entry.index >= record.items.count() || entry.occurrences < 1) __builtin_trap();
      }
    }
    (void)FormatUrlForDisplay(item, 0);
  }
  FreeLinkDatabase(&record);
  return 0;
}
