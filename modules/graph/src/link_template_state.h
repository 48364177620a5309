// What the template expander keeps between markers, pages and reports: the cursors of the
// repeat blocks, the sorted set, the row colours and the texts kept for the summary page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link_summary.h"
#include "link_templates.h"

enum class LinkCursorSet { None, BrokenInside, BrokenOutside, OtherInside, OtherOutside, Syntax };
enum class LinkPageSet { None, BrokenPages, SuggestionPages, Sorted };

struct LinkTemplateState {
  int fullUrl = 1;
  LinkCursorSet linkSet = LinkCursorSet::None;
  int linkIndex = 0;
  int parentIndex = 0;
  LinkPageSet pageSet = LinkPageSet::None;
  int pageIndex = 0;
  int childIndex = 0;
  int problemIndex = 0;
  // Item indexes of the latest sorted set, and the image index of the thumbnails.
  std::vector<int32_t> sorted;
  int imageIndex = 0;
  // The child SD_BIGGEST_PAGE_CHILD read last (-1 none).
  int32_t lastChild = -1;
  // Odd background, even background, odd text, even text.
  std::string colours[4] = {"#000000", "#000000", "#000000", "#000000"};
  bool backgroundOdd = false;
  bool textOdd = false;
  std::string firstNewestPage;
  std::string firstOldestTime;
  std::string firstNewestTime;
  int markers = 0;
  LinkReportPageNames names;
};

LinkTemplateState& TemplateState();

// The current items of the cursors over the loaded database; null when there is none.
const LinkDatabaseItem* CurrentLink(LinkAnalysisDataStruct* record);
const LinkDatabaseItem* CurrentPage(LinkAnalysisDataStruct* record);

// The value text of a variable that writes something (empty for those that write nothing and
// for row variables outside a row, `rowFlag` 0).
std::string LinkVariableValue(LinkAnalysisDataStruct* record, const LinkReportTallies& tallies, int number,
                              int rowFlag);
// The value an IF tests, or false when `number` is not testable.
bool LinkTestableValue(LinkAnalysisDataStruct* record, const LinkReportTallies& tallies, int number, int64_t* value);
