// The link report summary: after a crawl, every link of the profile's database is classified
// by status, side, address kind and file type into the tallies the report templates show, and
// the report flags, times found, page weights and broken-children counts are written back into
// ZIROVEDA.DAT. QVLA_GenerateLinkAnalysisSummary then has the report file set written.
#pragma once

#include <atomic>
#include <cstdint>

#include "link_types.h"
#include "qvwin/types.h"

// Unique: number of links; total: the sum of their times found.
struct LinkTally {
  int32_t unique = 0;
  int32_t total = 0;
  void Add(int32_t timesFound) {
    ++unique;
    total += timesFound;
  }
};

// Pages with at least one child of a class, by the child's side; a page counts once a side.
struct LinkPageTally {
  int32_t inside = 0;
  int32_t outside = 0;
};

// One file-type row: links, times found and bytes.
struct LinkFileTypeRow {
  int32_t unique = 0;
  int32_t total = 0;
  int64_t bytes = 0;
};

enum LinkSide { kInside = 0, kOutside = 1 };

// Everything one summary counts.
struct LinkReportTallies {
  LinkTally allLinks;
  LinkTally links[2];  // by side
  LinkTally ok[2];
  LinkTally broken[2];
  LinkTally redirected[2];
  LinkTally unverified[2];
  LinkTally other[2];
  LinkTally noConnect;  // inside links that could not be reached (also in other[kInside])
  LinkTally invalidEmail;
  LinkTally syntax;
  LinkTally okEmail;
  LinkTally images;
  int32_t imageProblems = 0;
  int32_t siteFiles = 0;
  int64_t siteBytes = 0;
  int32_t htmlPages = 0;
  int32_t insideHtmlPages = 0;
  int32_t datedPages = 0;
  int32_t cleanPages = 0;
  int32_t suggestionPages = 0;
  LinkPageTally okPages;
  LinkPageTally brokenPages;
  LinkPageTally redirectedPages;
  LinkPageTally unverifiedPages;
  LinkPageTally otherPages;
  LinkPageTally invalidEmailPages;
  LinkPageTally okEmailPages;
  LinkFileTypeRow fileTypes[15];  // by file type 0-14
  LinkTally schemes[9];           // by URL type 0-8
};

// The tallies of the latest summary (zeroed at the start of each).
LinkReportTallies& LinkSummaryTallies();

// Set by the Cancel button of the summary's own progress window (or a caller); tested before
// every item and marker.
extern std::atomic<int> g_linkReportCancel;

// The two passes over the loaded item array of `record` into `tallies` (zeroed first): report
// flags, times found, page weights and child counters are set on the items. `status`, when
// given, shows "Summarizing <file>..." per item. False when cancelled.
bool SummarizeLinkItems(LinkAnalysisDataStruct* record, LinkReportTallies* tallies, HWND status);

// Number of the page's children whose file type is image; 0 for a null page.
int CountImageChildren(LinkAnalysisDataStruct* record, const LinkDatabaseItem* page);

// The summary of the profile's database, then (with the record's report flag) the report file
// set and its delivery. `progress`: a bar to advance (11 steps), or null for a progress window
// of its own; `status`: the status-text window or null. 1 when a report was delivered.
int QVLA_GenerateLinkAnalysisSummary(HWND parent, LinkAnalysisDataStruct* record, HWND progress, HWND status);

// Handles waiting messages; true once the report was cancelled (the flag above or the Cancel
// button of the summary's own progress window).
bool LinkReportCancelled();
// Advances the summary's bar one step and handles waiting messages; false when cancelled.
bool AdvanceLinkReportStep(HWND progress);
// Shows a status text (when there is a status window).
void ShowLinkReportStatus(HWND status, const char* text);
