// The values of the link report's template variables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "http_response.h"
#include "link_database.h"
#include "link_template_state.h"
#include "qvshell/helpers.h"
#include "url_tools.h"

namespace {

// Every count leaves through this as plain decimal digits, without grouping or locale, so 1234567
// is written as "1234567".
std::string Number(int64_t value) { return std::to_string(value); }
// Integer division drops the remainder: 1023 bytes give 0 and 1536 give 1. Where a 0 would
// mislead, the callers wrap the result in AtLeastOne.
int64_t Kb(int64_t bytes) { return bytes / 1024; }
// Only an exact 0 is raised, so that a file of 300 bytes is shown as 1 KB instead of 0. A negative
// value passes through unchanged.
int64_t AtLeastOne(int64_t value) { return value == 0 ? 1 : value; }

// a as a whole percentage of b; 0 when b is 0.
std::string Percent(int64_t a, int64_t b) {
  // An empty database has 0 links as its base, so this test is what keeps the division below from
  // running on a zero divisor.
  if (b == 0) return "0";
  // The cast cuts the fraction off instead of rounding: 2 of 3 gives 66, not 67. Rows that share a
  // base can therefore add up to less than 100.
  return Number(static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b) * 100.0));
}

// Text taken from crawled pages goes into the report as text, never as markup.
std::string EscapeHtml(std::string_view text) {
  // Each input character is looked at once and the result is built separately, so the ampersand of
  // an entity just written is not escaped again: "<a>" becomes "&lt;a&gt;". Running the function
  // twice over the same text would turn "&lt;" into "&amp;lt;", so callers must escape exactly
  // once.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string StatusText(int32_t code) {
  // The lookup gives null for a code without an entry, and the fixed text then stands in, so
  // callers can join the result to other text without a check.
  const LinkStatusText* entry = FindStatusEntry(code);
  return entry != nullptr ? entry->text : "Unknown status";
}

// A time as ctime shows it, in local time: "Wed Jun 30 21:49:08 1993\n".
std::string CtimeText(int32_t when) {
  // Going through uint32_t keeps a stamp with the top bit set from becoming a date before 1970: a
  // stored -1 is read as 4294967295. A stamp of 0 is shown as the start of 1970 in local time.
  const time_t t = static_cast<time_t>(static_cast<uint32_t>(when));
  struct tm parts {};
  if (localtime_r(&t, &parts) == nullptr) return {};
  char text[64];
  // The names come from the fixed tables instead of the locale, so the text is the same on every
  // machine. "%3d" supplies the space before the day and pads it, giving "Jun  3" and "Jun 30".
  // The final newline is part of the returned text and goes into the report with it.
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kLinkDayNames[parts.tm_wday % 7],
                kLinkMonthNames[parts.tm_mon % 12], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                parts.tm_year + 1900);
  return text;
}

// The start server and a path as a web link, shown as the reports show links.
std::string SiteAddress(const LinkAnalysisDataStruct* record, const char* path, int full) {
  // A zeroed item is filled with just the host, path and address kind, so that the site address
  // goes through the same display formatting as a crawled link.
  LinkDatabaseItem item{};
  std::string server = StripHttpPrefix(record->webServerName);
  while (!server.empty() && server.back() == '/') server.pop_back();
  // Trailing slashes are gone by now because the path brings its own: a server entered as
  // "example.com/" with the path "/" would otherwise show two in a row. Both copies are cut to the
  // size of their field.
  std::snprintf(item.host, sizeof item.host, "%s", server.c_str());
  std::snprintf(item.path, sizeof item.path, "%s", path);
  item.urlType = kUrlHttp;
  return FormatUrlForDisplay(item, full);
}

// Turns a position in the sorted set into an item: with the set {7, 4, 9}, position 2 gives item
// 9. A position outside the set gives null, which the callers show as an empty row. The stored
// item indexes are used as they are, so the set has to be built from the item array that is loaded
// now.
const LinkDatabaseItem* SortedItem(LinkAnalysisDataStruct* record, int index) {
  const LinkTemplateState& s = TemplateState();
  if (index < 0 || static_cast<size_t>(index) >= s.sorted.size()) return nullptr;
  return &record->items[s.sorted[static_cast<size_t>(index)]];
}

std::string Title(LinkAnalysisDataStruct* record, const LinkDatabaseItem* item) {
  // A cursor that has run past its set gives null, and the title is then empty instead of being
  // read from the database.
  if (item == nullptr) return {};
  char title[128];
  QVLA_GetPageTitle(record, *item, title);
  return EscapeHtml(title);
}

// A link as the report shows it: its address escaped before the display form adds its own
// line break.
std::string Display(const LinkDatabaseItem* item, int full) {
  if (item == nullptr) return {};
  // The escaping is done on a copy because the item belongs to the loaded database, where changed
  // addresses would no longer match the crawled ones.
  LinkDatabaseItem safe = *item;
  // Escaping can lengthen the text up to six times, since one quote becomes "&quot;", so the
  // result is cut to fit the field with its terminator.
  std::snprintf(safe.host, sizeof safe.host, "%s", EscapeHtml(item->host).substr(0, sizeof safe.host - 1).c_str());
  std::snprintf(safe.path, sizeof safe.path, "%s", EscapeHtml(item->path).substr(0, sizeof safe.path - 1).c_str());
  return FormatUrlForDisplay(safe, full);
}

bool HasNoTitle(const LinkDatabaseItem& page) { return (page.attributeFlags & kAttrNoTitle) != 0; }

// The variables that walk a set: empty outside a row.
bool IsRowVariable(int number) {
  // This list has to be kept in step with the cursor cases of LinkVariableValue. A row variable
  // left out of it would be answered outside a row from whatever position the cursors were left
  // at. The three variables that repeat the first oldest or newest row are left out on purpose,
  // because they are read after the rows.
  switch (number) {
    case kSdInternalBrokenLink: case kSdExternalBrokenLink: case kSdInternalOtherLink: case kSdExternalOtherLink:
    case kSdSyntaxLink: case kSdInternalBrokenLinkParents: case kSdInternalBrokenLinkReferences:
    case kSdExternalBrokenLinkParents: case kSdExternalBrokenLinkReferences: case kSdInternalOtherParents:
    case kSdInternalOtherReferences: case kSdExternalOtherParents: case kSdExternalOtherReferences:
    case kSdSyntaxReferences: case kSdInternalBrokenLinkParent: case kSdExternalBrokenLinkParent:
    case kSdInternalOtherParent: case kSdExternalOtherParent: case kSdSyntaxParent:
    case kSdInternalBrokenLinkInstances: case kSdExternalBrokenLinkInstances: case kSdInternalOtherError:
    case kSdExternalOtherError: case kSdSyntaxError: case kSdIsBrokenLink: case kSdInternalBrokenPage:
    case kSdExternalBrokenPage: case kSdSuggestionPage: case kSdInternalBrokenPageTitle:
    case kSdExternalBrokenPageTitle: case kSdSuggestionTitle: case kSdInternalBrokenPageChildren:
    case kSdExternalBrokenPageChildren: case kSdInternalBrokenPageChild: case kSdExternalBrokenPageChild:
    case kSdBrokenChild: case kSdSuggestionProblem: case kSdMissingTitle: case kSdBiggestPage: case kSdOldestPage:
    case kSdNewestPage: case kSdGraphicsImage: case kSdBiggestPageTitle: case kSdOldestPageTitle:
    case kSdNewestPageTitle: case kSdOldestPageDateTime: case kSdNewestPageDateTime: case kSdBiggestPageBytes:
    case kSdGraphicsImageSize: case kSdThumbnailSize: case kSdT1: case kSdIsdn: case kSd288:
    case kSdBiggestHtmlSize: case kSdBiggestPageChild: case kSdBiggestChildBytes: case kSdThumbnailImage:
    case kSdThumbnailFilename: return true;
    default: return false;
  }
}

}  // namespace

// One state serves the whole process. It is created on the first call and keeps its cursors and
// saved texts until someone assigns new ones, so a new report has to start by resetting it.
LinkTemplateState& TemplateState() {
  static LinkTemplateState state;
  return state;
}

// Nothing is cached: each call looks the link up again from the set and index in the state, so
// moving the cursor only means changing those two fields. The bool passed on chooses the side,
// false for inside and true for outside.
const LinkDatabaseItem* CurrentLink(LinkAnalysisDataStruct* record) {
  const LinkTemplateState& s = TemplateState();
  switch (s.linkSet) {
    case LinkCursorSet::BrokenInside: return GetNthBrokenLink(record, s.linkIndex, false, nullptr);
    case LinkCursorSet::BrokenOutside: return GetNthBrokenLink(record, s.linkIndex, true, nullptr);
    case LinkCursorSet::OtherInside: return GetNthOtherErrorLink(record, s.linkIndex, false, nullptr);
    case LinkCursorSet::OtherOutside: return GetNthOtherErrorLink(record, s.linkIndex, true, nullptr);
    case LinkCursorSet::Syntax: return GetNthSyntaxError(record, s.linkIndex, nullptr);
    // Listing None instead of using a default lets the compiler warn when a new set is added to
    // the enum without a case here.
    case LinkCursorSet::None: break;
  }
  return nullptr;
}

// The biggest, oldest, newest and graphics rows all read through the one sorted set. What such a
// variable shows therefore depends on which set was sorted last, and the set must be rebuilt
// before a block of another kind starts.
const LinkDatabaseItem* CurrentPage(LinkAnalysisDataStruct* record) {
  const LinkTemplateState& s = TemplateState();
  switch (s.pageSet) {
    case LinkPageSet::BrokenPages: return GetNthPageWithBrokenLinks(record, s.pageIndex, nullptr);
    case LinkPageSet::SuggestionPages: return GetNthSuggestionPage(record, s.pageIndex, nullptr);
    case LinkPageSet::Sorted: return SortedItem(record, s.pageIndex);
    case LinkPageSet::None: break;
  }
  return nullptr;
}

// Writes to *value only when it returns true; for a number that cannot be tested the caller's
// value stays as it was. Yes/no variables give 1 or 0. Unlike LinkVariableValue there is no row
// check here: without a current link or page, the cursor tests simply give 0.
bool LinkTestableValue(LinkAnalysisDataStruct* record, const LinkReportTallies& t, int number, int64_t* value) {
  // Item 0 is taken only when the array has one. The two tests that use it check for null, so an
  // empty database answers 0 to both.
  const LinkDatabaseItem* first = record->items.count() > 0 ? &record->items[0] : nullptr;
  switch (number) {
    case kSd404InternalPages: *value = t.brokenPages.inside; return true;
    case kSd404ExternalPages: *value = t.brokenPages.outside; return true;
    case kSdTotal404InternalLinks: *value = t.broken[kInside].total; return true;
    case kSdTotal404ExternalLinks: *value = t.broken[kOutside].total; return true;
    case kSdOtherInternalPages: *value = t.otherPages.inside; return true;
    case kSdOtherExternalPages: *value = t.otherPages.outside; return true;
    case kSdTotalOtherInternalLinks: *value = t.other[kInside].total; return true;
    // The same sum as the printed value, so that an IF and the number beside it agree. Widening
    // the first operand makes the addition 64-bit, so two large 32-bit totals cannot overflow; the
    // other sums here do the same.
    case kSdTotalOtherExternalLinks: *value = int64_t{t.other[kOutside].total} + t.invalidEmail.total; return true;
    case kSdInvalidEmailPages: *value = t.invalidEmailPages.outside; return true;
    case kSdInvalidEmailLinks: *value = t.invalidEmail.total; return true;
    case kSdTotalBrokenLinks: *value = int64_t{t.broken[kInside].total} + t.broken[kOutside].total; return true;
    case kSdTotalOtherErrors:
      *value = int64_t{t.other[kInside].total} + t.other[kOutside].total + t.invalidEmail.total;
      return true;
    case kSdTotalSyntaxErrors: *value = t.syntax.total; return true;
    // A page is tallied once for each side, so one page with a broken link inside and another
    // outside adds 2 to this sum, not 1.
    case kSd404Pages: *value = int64_t{t.brokenPages.inside} + t.brokenPages.outside; return true;
    case kSdTimeout: *value = t.noConnect.total; return true;
    case kSdTotalSuggestionPages: *value = t.suggestionPages; return true;
    // True when the whole crawl came to a single link, found once, and that link is not OK. The
    // test uses times found: a lone failed link that was found twice has a total of 2 and gives 0.
    case kSdNoconnect: *value = t.allLinks.total == 1 && first != nullptr && first->status != kStatusOk; return true;
    case kSdMissingTitle: {
      const LinkDatabaseItem* page = CurrentPage(record);
      *value = page != nullptr && HasNoTitle(*page);
      return true;
    }
    case kSdIsBrokenLink: {
      const LinkDatabaseItem* link = CurrentLink(record);
      *value = link != nullptr && link->status == kStatusBroken;
      return true;
    }
    case kSdInterrupt: *value = !record->HasFlag(kLinkFinishedByItself); return true;
    // Covers 301, 302 and 303 for the first item; a 304 or 307 gives 0.
    case kSdRootRedirectError: *value = first != nullptr && first->status >= 301 && first->status <= 303; return true;
    // The children are counted anew on each test. Without a current page the count is 0, so the IF
    // is false.
    case kRtBiggestPageChildren: *value = CountImageChildren(record, CurrentPage(record)); return true;
    // The count is capped by the table size set in the record: 40 images with a size of 25 give
    // 25, and a size of 0 gives 0.
    case kRtGraphicsImages: *value = std::min(t.images.unique, record->tableSizes[6]); return true;
    default: return false;
  }
}

// Works in three stages: values that need no cursor, then those of the current link, then those of
// the current page. The cursors are looked up only when an earlier stage has not answered, so
// plain tallies cost no search. Some row variables also change the state, by stepping the child
// cursor or keeping a first text, so asking for a value twice is not always the same as asking
// once.
std::string LinkVariableValue(LinkAnalysisDataStruct* record, const LinkReportTallies& t, int number, int rowFlag) {
  LinkTemplateState& s = TemplateState();
  // This test has to come before anything else, so that a row variable used outside a row neither
  // moves the child cursor nor fills one of the kept first texts.
  if (IsRowVariable(number) && rowFlag == 0) return {};
  const LinkFileTypeRow* types = t.fileTypes;
  // Two bases for the percentages: distinct links for shares such as images, and times found for
  // shares such as address kinds, where a link found 10 times weighs 10.
  const int64_t allUnique = t.allLinks.unique;
  const int64_t allTotal = t.allLinks.total;
  switch (number) {
    // Link tallies by class and side.
    case kSdUniqueOkInternalLinks: return Number(t.ok[kInside].unique);
    case kSdTotalOkInternalLinks: return Number(t.ok[kInside].total);
    case kSdUniqueOkExternalLinks: return Number(t.ok[kOutside].unique);
    case kSdTotalOkExternalLinks: return Number(t.ok[kOutside].total);
    case kSdUnique404InternalLinks: return Number(t.broken[kInside].unique);
    case kSdTotal404InternalLinks: return Number(t.broken[kInside].total);
    case kSdUnique404ExternalLinks: return Number(t.broken[kOutside].unique);
    case kSdTotal404ExternalLinks: return Number(t.broken[kOutside].total);
    case kSdUniqueOtherInternalLinks: return Number(t.other[kInside].unique);
    case kSdTotalOtherInternalLinks: return Number(t.other[kInside].total);
    // Invalid mail addresses are reported together with the outside links of the other class: 3
    // such links and 2 invalid addresses print 5.
    case kSdUniqueOtherExternalLinks: return Number(int64_t{t.other[kOutside].unique} + t.invalidEmail.unique);
    case kSdTotalOtherExternalLinks: return Number(int64_t{t.other[kOutside].total} + t.invalidEmail.total);
    case kSdUniqueUnverifiedInternalLinks: return Number(t.unverified[kInside].unique);
    case kSdTotalUnverifiedInternalLinks: return Number(t.unverified[kInside].total);
    case kSdUniqueUnverifiedExternalLinks: return Number(t.unverified[kOutside].unique);
    case kSdTotalUnverifiedExternalLinks: return Number(t.unverified[kOutside].total);
    case kSdUniqueRedirectedInternalLinks: return Number(t.redirected[kInside].unique);
    case kSdTotalRedirectedInternalLinks: return Number(t.redirected[kInside].total);
    case kSdUniqueRedirectedExternalLinks: return Number(t.redirected[kOutside].unique);
    case kSdTotalRedirectedExternalLinks: return Number(t.redirected[kOutside].total);
    // Page tallies.
    case kSdOkInternalPages: return Number(t.okPages.inside);
    case kSdOkExternalPages: return Number(t.okPages.outside);
    case kSd404InternalPages: return Number(t.brokenPages.inside);
    case kSd404ExternalPages: return Number(t.brokenPages.outside);
    case kSdOtherInternalPages: return Number(t.otherPages.inside);
    case kSdOtherExternalPages: return Number(t.otherPages.outside);
    case kSdUnverifiedInternalPages: return Number(t.unverifiedPages.inside);
    case kSdUnverifiedExternalPages: return Number(t.unverifiedPages.outside);
    case kSdRedirectedInternalPages: return Number(t.redirectedPages.inside);
    case kSdRedirectedExternalPages: return Number(t.redirectedPages.outside);
    case kSdInvalidEmailPages: return Number(t.invalidEmailPages.outside);
    case kSdInvalidEmailLinks: return Number(t.invalidEmail.total);
    case kSdUniqueInvalidEmailLinks: return Number(t.invalidEmail.unique);
    case kSdTotalBrokenLinks: return Number(int64_t{t.broken[kInside].total} + t.broken[kOutside].total);
    case kSdUniqueBrokenLinks: return Number(int64_t{t.broken[kInside].unique} + t.broken[kOutside].unique);
    case kSdTotalOtherErrors:
      return Number(int64_t{t.other[kInside].total} + t.other[kOutside].total + t.invalidEmail.total);
    case kSdUniqueOtherErrors: return Number(int64_t{t.other[kInside].unique} + t.other[kOutside].unique);
    case kSdTotalSyntaxErrors: return Number(t.syntax.total);
    case kSd404Pages: return Number(int64_t{t.brokenPages.inside} + t.brokenPages.outside);
    case kSd404PagesAsPercent: return Percent(int64_t{t.brokenPages.inside} + t.brokenPages.outside, t.htmlPages);
    case kSdHtmlPages: return Number(t.htmlPages);
    case kSdInternalHtmlPages:
    case kSdExistingInternalHtmlPages: return Number(t.insideHtmlPages);
    case kSdTotalSuggestionPages: return Number(t.suggestionPages);
    // File types.
    case kSdImages: return Number(types[kFileImage].unique);
    // The file type sizes are whole kilobytes without a lower limit of 1, so 1500000 bytes print
    // 1464 and a type with less than 1024 bytes in all prints 0.
    case kSdImagesSize: return Number(Kb(types[kFileImage].bytes));
    case kSdBinaries: return Number(types[kFileExecutable].unique);
    case kSdBinarySize: return Number(Kb(types[kFileExecutable].bytes));
    case kSdTextFiles: return Number(types[kFileText].unique);
    case kSdTextSize: return Number(Kb(types[kFileText].bytes));
    case kSdJavas: return Number(types[kFileJava].unique);
    case kSdJavaSize: return Number(Kb(types[kFileJava].bytes));
    case kSdDocuments: return Number(types[kFileDocument].unique);
    case kSdDocumentSize: return Number(Kb(types[kFileDocument].bytes));
    case kSdDatabases: return Number(types[kFileDatabase].unique);
    case kSdDatabaseSize: return Number(Kb(types[kFileDatabase].bytes));
    case kSdCompressed: return Number(types[kFileCompressed].unique);
    case kSdCompressedSize: return Number(Kb(types[kFileCompressed].bytes));
    case kSdArchived: return Number(types[kFileArchived].unique);
    case kSdArchivedSize: return Number(Kb(types[kFileArchived].bytes));
    case kSdAudio: return Number(types[kFileAudio].unique);
    case kSdAudioSize: return Number(Kb(types[kFileAudio].bytes));
    case kSdVideo: return Number(types[kFileVideo].unique);
    case kSdVideoSize: return Number(Kb(types[kFileVideo].bytes));
    case kSdNumShockwaves: return Number(types[kFileShockwave].unique);
    case kSdShockwaveSize: return Number(Kb(types[kFileShockwave].bytes));
    case kSdHtmlSize: return Number(Kb(types[kFileHtml].bytes));
    case kSdNumMaps: return Number(types[kFileMap].unique);
    // With 25 images among 200 distinct links the share is 12.5, printed as 12.
    case kSdImagesAsPercent: return Percent(types[kFileImage].unique, allUnique);
    case kSdBinariesAsPercent: return Percent(types[kFileExecutable].unique, allUnique);
    case kSdTextFilesAsPercent: return Percent(types[kFileText].unique, allUnique);
    case kSdJavasAsPercent: return Percent(types[kFileJava].unique, allUnique);
    case kSdDocumentsAsPercent: return Percent(types[kFileDocument].unique, allUnique);
    case kSdDatabasesAsPercent: return Percent(types[kFileDatabase].unique, allUnique);
    case kSdCompressedAsPercent: return Percent(types[kFileCompressed].unique, allUnique);
    case kSdArchivedAsPercent: return Percent(types[kFileArchived].unique, allUnique);
    case kSdAudioAsPercent: return Percent(types[kFileAudio].unique, allUnique);
    case kSdVideoAsPercent: return Percent(types[kFileVideo].unique, allUnique);
    case kSdNumShockwavesAsPercent: return Percent(types[kFileShockwave].unique, allUnique);
    case kSdHtmlPagesAsPercent: return Percent(t.htmlPages, allUnique);
    case kSdNumMapsAsPercent: return Percent(types[kFileMap].total, allTotal);
    // Address kinds.
    case kSdHttp: return Number(t.schemes[kUrlHttp].total);
    case kSdHttps: return Number(t.schemes[kUrlHttps].total);
    case kSdFtp: return Number(t.schemes[kUrlFtp].total);
    case kSdEmail: return Number(t.schemes[kUrlMailto].total);
    case kSdTelnet: return Number(t.schemes[kUrlTelnet].total);
    case kSdGopher: return Number(t.schemes[kUrlGopher].total);
    case kSdNews: return Number(t.schemes[kUrlNews].total);
    case kSdFile: return Number(t.schemes[kUrlFile].total);
    case kSdHttpAsPercent: return Percent(t.schemes[kUrlHttp].total, allTotal);
    case kSdHttpsAsPercent: return Percent(t.schemes[kUrlHttps].total, allTotal);
    case kSdFtpAsPercent: return Percent(t.schemes[kUrlFtp].total, allTotal);
    case kSdEmailAsPercent: return Percent(t.schemes[kUrlMailto].total, allTotal);
    case kSdTelnetAsPercent: return Percent(t.schemes[kUrlTelnet].total, allTotal);
    case kSdGopherAsPercent: return Percent(t.schemes[kUrlGopher].total, allTotal);
    case kSdNewsAsPercent: return Percent(t.schemes[kUrlNews].total, allTotal);
    case kSdFileAsPercent: return Percent(t.schemes[kUrlFile].total, allTotal);
    case kSdTotalLinks: return Number(allTotal);
    case kSdUniqueOkEmailLinks: return Number(t.okEmail.unique);
    case kSdTotalOkEmailLinks: return Number(t.okEmail.total);
    case kSdTotalOkEmailPages: return Number(t.okEmailPages.outside);
    case kSdSiteFiles: return Number(t.siteFiles);
    case kSdSiteSize: return Number(Kb(t.siteBytes));
    // The run.
    case kSdAnalysisTime: {
      const int32_t seconds = record->analysisSeconds;
      char text[32];
      // 3725 seconds give "01:02:05". The hours are not wrapped into days, so 360000 seconds give
      // "100:00:00".
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
      return text;
    }
    case kSdTransferRate:
      // A run shorter than one second has no usable divisor, so a text is written in place of a
      // rate.
      if (record->analysisSeconds <= 0) return "N/A";
      // Both divisions drop their remainder: 5000000 bytes in 60 seconds are 4882 KB and then 81.
      // A slow run of 20000 bytes in 60 seconds would come to 0 and is raised to 1.
      return Number(AtLeastOne(record->counters.bytesReceived.load() / 1024 / record->analysisSeconds));
    case kSdActualDownloadSeconds: return Number(record->counters.downloadMs.load() / 1000);
    case kSdWebServerName: return SiteAddress(record, "/", s.fullUrl);
    case kSdStartingUrl: {
      const std::string text = SiteAddress(record, record->startingPage, s.fullUrl);
      // The link text must not be blank, so an empty display form falls back to the site root.
      return text.empty() ? "/" : text;
    }
    // Always asks for the full form, whatever the fullUrl setting of the template state says.
    case kSdFullWebsiteUrl: return SiteAddress(record, record->startingPage, 1);
    case kSdRedirectedUrl: return record->items.count() > 0 ? Display(&record->items[0], 1) : std::string();
    case kSdUsername:
    case kSdCompanyName: {
      // The buffers start zeroed so that they read as empty strings if the call leaves them
      // untouched.
      char author[256] = {};
      char company[256] = {};
      QVUI_GetOwnerInfo(author, sizeof author, company, sizeof company);
      return number == kSdUsername ? author : company;
    }
    case kSdDateAndTime:
    case kSdDate:
    case kSdTime: {
      char text[128] = {};
      if (number == kSdDateAndTime) QVUI_GetDateTime(text);
      else if (number == kSdDate) QVUI_GetDate(text);
      else QVUI_GetTime(text);
      return text;
    }
    case kSdReportTitle: return record->reportTitle;
    case kSdTitleLogDescription: return record->description;
    case kSdTocWidth: return Number(s.names.tocWidth);
    case kSdReportFilename:
    case kSdReportFileName: return s.names.bodyFile;
    case kSdReportPrefix: return s.names.prefix;
    case kSdNoconnect: {
      int64_t value = 0;
      // Takes the answer from the function that serves the IF, so the condition has one definition
      // and the printed flag cannot differ from it.
      LinkTestableValue(record, t, number, &value);
      return value != 0 ? "1" : "0";
    }
    case kSdNoconnectReason: return record->items.count() > 0 ? StatusText(record->items[0].status) : std::string();
    default: break;
  }

  // Row variables: the link cursor.
  const LinkDatabaseItem* link = CurrentLink(record);
  switch (number) {
    case kSdInternalBrokenLink: case kSdExternalBrokenLink: case kSdInternalOtherLink: case kSdExternalOtherLink:
      return Display(link, s.fullUrl);
    case kSdSyntaxLink: return EscapeAngleBrackets(Display(link, s.fullUrl));
    case kSdInternalBrokenLinkParents: case kSdInternalBrokenLinkReferences: case kSdExternalBrokenLinkParents:
    case kSdExternalBrokenLinkReferences: case kSdInternalOtherParents: case kSdInternalOtherReferences:
    case kSdExternalOtherParents: case kSdExternalOtherReferences: case kSdSyntaxReferences:
      return link != nullptr ? Number(link->refs.parentCount) : std::string();
    case kSdInternalBrokenLinkParent: case kSdExternalBrokenLinkParent: case kSdInternalOtherParent:
    case kSdExternalOtherParent: case kSdSyntaxParent: {
      if (link == nullptr) return {};
      LinkDatabaseItem buffer{};
      // The return value alone tells whether the buffer holds a parent. When it is null the buffer
      // is not shown and the row stays empty.
      return QVLA_GetPageParent(record, *link, nullptr, s.parentIndex, s.fullUrl, &buffer) != nullptr
                 ? Display(&buffer, s.fullUrl)
                 : std::string();
    }
    case kSdInternalBrokenLinkInstances: case kSdExternalBrokenLinkInstances: {
      if (link == nullptr) return {};
      int count = 0;
      const std::vector<LinkReferenceEntry> parents = ReadParentList(record, *link, &count);
      // Valid positions run from 0 to count - 1: with three parents, position 3 gives an empty
      // text. The number returned belongs to this one parent entry, not to the link as a whole.
      if (s.parentIndex < 0 || s.parentIndex >= count) return {};
      return Number(parents[static_cast<size_t>(s.parentIndex)].occurrences);
    }
    case kSdInternalOtherError: case kSdExternalOtherError: {
      if (link == nullptr) return {};
      std::string text = StatusText(link->status);
      // The number is added only for codes below 50000: a 500 ends in ", code: 500", while 50001
      // shows its text alone.
      if (link->status < 50000) text += ", code: " + Number(link->status);
      // A nonzero timeout code adds its own status text in brackets after the main one; 0 means
      // there is nothing to add.
      if (link->timeoutCode != 0) text += " (" + StatusText(link->timeoutCode) + ")";
      return text;
    }
    case kSdSyntaxError: return link != nullptr ? StatusText(link->status) : std::string();
    case kSdIsBrokenLink: return link != nullptr && link->status == kStatusBroken ? "1" : "0";
    default: break;
  }

  // Row variables: the page cursor and its children.
  const LinkDatabaseItem* page = CurrentPage(record);
  switch (number) {
    case kSdInternalBrokenPage: case kSdExternalBrokenPage: case kSdSuggestionPage: return Display(page, s.fullUrl);
    case kSdInternalBrokenPageTitle: case kSdExternalBrokenPageTitle: case kSdSuggestionTitle:
    case kSdBiggestPageTitle: case kSdOldestPageTitle: case kSdNewestPageTitle: return Title(record, page);
    case kSdInternalBrokenPageChildren: case kSdExternalBrokenPageChildren:
      // Adds both sides whichever of the two names was used: 2 inside and 1 outside give 3.
      return page != nullptr ? Number(int64_t{page->insideCounters[0]} + page->outsideCounters[0]) : std::string();
    case kSdInternalBrokenPageChild: case kSdExternalBrokenPageChild: case kSdBrokenChild: {
      if (page == nullptr) return {};
      LinkDatabaseItem buffer{};
      return QVLA_GetPageChild(record, *page, nullptr, s.childIndex, kStatusBroken, s.fullUrl, &buffer) != nullptr
                 ? Display(&buffer, s.fullUrl)
                 : std::string();
    }
    case kSdSuggestionProblem: {
      if (page == nullptr) return {};
      static const char* const kNoTitle = "This HTML page is missing the TITLE tag";
      static const char* const kImages =
          "One or more image references on this page is missing the ALT, WIDTH, or HEIGHT tags";
      // On a page without a title, position 0 gives the title text and position 1 the image text;
      // a page with a title starts with the image text at position 0. From position 2 on the text
      // is empty. The position is only read here, so the caller has to advance it.
      if (s.problemIndex == 0) return HasNoTitle(*page) ? kNoTitle : kImages;
      return s.problemIndex == 1 ? kImages : "";
    }
    case kSdMissingTitle: return page != nullptr && HasNoTitle(*page) ? "1" : "0";
    case kSdBiggestPage: case kSdOldestPage: case kSdGraphicsImage: return Display(page, s.fullUrl);
    case kSdNewestPage: {
      std::string text = Display(page, s.fullUrl);
      // Only the first row of the block is kept, for SD_NEWEST_PAGE_1 to repeat later. Nothing
      // here clears it, so without a reset the next report would still show the old page.
      if (s.firstNewestPage.empty()) s.firstNewestPage = text;
      return text;
    }
    case kSdOldestPageDateTime: case kSdNewestPageDateTime: {
      if (page == nullptr) return {};
      std::string text = CtimeText(page->lastModified);
      // The reference picks which of the two kept times this row may fill; as with the page above,
      // only the first text that is not empty stays.
      std::string& first = number == kSdOldestPageDateTime ? s.firstOldestTime : s.firstNewestTime;
      if (first.empty()) first = text;
      return text;
    }
    case kSdBiggestPageBytes: case kSdGraphicsImageSize:
      return page != nullptr ? Number(AtLeastOne(Kb(page->pageWeight))) : std::string();
    case kSdT1: case kSdIsdn: case kSd288: {
      if (page == nullptr) return {};
      // Starting from at least 1 KB keeps tiny pages from showing 0.00. A page of 100 KB gives
      // 0.51, 6.25 and 33.33 for the three divisors, and one of 1 KB still gives 0.01, 0.06 and
      // 0.33.
      const double kb = static_cast<double>(AtLeastOne(Kb(page->pageWeight)));
      const double divisor = number == kSdT1 ? 197.0 : number == kSdIsdn ? 16.0 : 3.0;
      char text[64];
      std::snprintf(text, sizeof text, "%.2f", kb / divisor);
      return text;
    }
    // Uses the size of the page file itself, where the page bytes above use the page weight.
    case kSdBiggestHtmlSize: return page != nullptr ? Number(AtLeastOne(Kb(page->size))) : std::string();
    case kSdBiggestPageChild: {
      if (page == nullptr) return {};
      int count = 0;
      const std::vector<LinkReferenceEntry> children = ReadChildList(record, *page, &count);
      // Finds the next image at or after the child cursor. For children of the types HTML, image,
      // HTML, image, the first call returns child 1 and leaves the cursor at 2, the second returns
      // child 3 and leaves it at 4, and the third returns an empty text. Raising a negative cursor
      // to 0 keeps the index within the list.
      for (int i = std::max(s.childIndex, 0); i < count; ++i) {
        const int32_t index = children[static_cast<size_t>(i)].index;
        // The indexes come from the stored child list, so each is checked against the loaded array
        // before it is used; those out of range are passed over like children that are not images.
        if (index < 0 || index >= record->items.count() || record->items[index].fileType != kFileImage) continue;
        s.childIndex = i + 1;
        // Kept for SD_BIGGEST_CHILD_BYTES, which has no cursor of its own: a template has to write
        // the child before its size.
        s.lastChild = index;
        return Display(&record->items[index], s.fullUrl);
      }
      // Parks the cursor at the end, so further calls for this page find nothing until the cursor
      // is set back.
      s.childIndex = count;
      return {};
    }
    case kSdBiggestChildBytes:
      // Covers the -1 from before the first child was read, and an index kept from a larger
      // database.
      if (s.lastChild < 0 || s.lastChild >= record->items.count()) return {};
      return Number(AtLeastOne(Kb(record->items[s.lastChild].size)));
    case kSdThumbnailImage: case kSdThumbnailSize: case kSdThumbnailFilename: {
      // The thumbnails share the sorted set with the page rows but have their own position, so
      // moving one does not disturb the other.
      const LinkDatabaseItem* image = SortedItem(record, s.imageIndex);
      if (number == kSdThumbnailSize) return image != nullptr ? Number(AtLeastOne(Kb(image->pageWeight))) : "";
      // A cell after the last image still needs a picture to keep its place in the table, so it
      // gets the blank one, while its size and file name stay empty.
      if (image == nullptr) return number == kSdThumbnailImage ? "BLANK.GIF" : "";
      if (number == kSdThumbnailImage) return Display(image, s.fullUrl);
      std::string name = image->path;
      const size_t slash = name.rfind('/');
      // Keeps what follows the last slash: "/pics/a/logo.gif" becomes "logo.gif". A path without a
      // slash stays whole, and one that ends in a slash leaves an empty name.
      if (slash != std::string::npos) name.erase(0, slash + 1);
      // A name of exactly 32 characters stays as it is; a longer one becomes 32 characters and
      // three dots. The cut comes before the escaping so that it cannot split an entity and the
      // limit counts characters of the real name.
      if (name.size() > 32) name = name.substr(0, 32) + "...";
      return EscapeHtml(name);
    }
    // These three only repeat what the row variables above stored, so they are empty until the
    // matching block has been expanded.
    case kSdOldestPage1DateTime: return s.firstOldestTime;
    case kSdNewestPage1DateTime: return s.firstNewestTime;
    case kSdNewestPage1: return s.firstNewestPage;
    default: break;
  }
  // A number without a case writes nothing, so a marker that has no value leaves no trace in the
  // report.
  return {};
}
