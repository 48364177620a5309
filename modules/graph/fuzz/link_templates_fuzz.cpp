// Expanding arbitrary report template text over a small summarised database: the expansion
// ends, reports its failures instead of crashing, and text without markers comes out as it
// went in.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link_database.h"
#include "link_summary.h"
#include "link_templates.h"
#include "qvwin/qvpath.h"
#include "tag_scan.h"

namespace {

// A page of every kind of link the summary tells apart, entered under the start page.
constexpr std::string_view kPage =
    "<title>T</title><a href=\"a.htm\">a</a><a href=\"missing.htm\">m</a><img src=\"i.gif\">"
    "<a href=\"http://other.test/x\">x</a><a href=\"mailto:a@b\">m</a><a href=\"bad<x\">b</a>";

void Prepare(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread) {
  std::snprintf(record->webServerName, sizeof record->webServerName, "%s", "www.example.com");
  std::snprintf(record->startServer, sizeof record->startServer, "%s", "www.example.com");
  std::snprintf(record->siteDomain, sizeof record->siteDomain, "%s", "example");
  std::snprintf(record->startingPage, sizeof record->startingPage, "%s", "/index.htm");
  record->flags = kLinkOutsideLinks | kLinkSearchAllInsideLinks;
  record->unattended = 1;
  for (int i = 0; i < 10; ++i) record->tableSizes[i] = 3;
  if (!AllocateLinkDatabase(record) || SeedStartPage(record, thread) != 1) __builtin_trap();
  const LinkDatabaseItem start = record->items[0];
  if (!ScanPageForLinks(record, thread, start, kPage)) __builtin_trap();
  const int32_t statuses[] = {200, 200, 404, 200, 50002, 50007, 50013};
  for (int32_t i = 0; i < record->items.count(); ++i) {
    LinkDatabaseItem& item = record->items[i];
    item.status = statuses[i % 7];
    item.size = 1000 * i;
    item.lastModified = 1000000000 + (i % 3);
    item.urlType = item.urlType == kUrlUndefined ? kUrlHttp : item.urlType;
  }
  if (!SummarizeLinkItems(record, &LinkSummaryTallies(), nullptr)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    // The owner's name is read from (and written to) the main settings file of the program folder.
    char folder[] = "/tmp/link_templates_fuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) __builtin_trap();
    qvp::SetProgramDir(folder);
    return true;
  }();
  (void)once;
  // Expansion only reads the database: one serves every input.
  static LinkAnalysisDataStruct record;
  static LinkAnalysisThreadStruct thread;
  static bool prepared = (Prepare(&record, &thread), true);
  (void)prepared;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ResetLinkTemplateModuleState();
  std::string out;
  const int done = ExpandLinkTemplateText(&record, text, &out, nullptr);
  if (text.find("%%") == std::string_view::npos && (done != 1 || out != text)) __builtin_trap();
  (void)RemoveStripBlocksText(out);
  FreeLinkTemplateSets();
  return 0;
}
