/*
 * Turns a template text into a finished HTML report page. CreateReportFile reads the template,
 * TemplateExpander copies its plain text and replaces markers, and the strip blocks are cut out
 * before the output file is committed. Repeat blocks recurse: Expand calls RepeatBlock, which
 * picks a set through PrepareSet and calls Expand again from the same position once per row.
 * Cursors, current sets, colours and the marker count live in the shared TemplateState(), not in
 * the expander, so they carry over from one text to the next until a reset. The rows do not move
 * the cursors; markers such as SD_NEW_LINK inside the block do.
 */
#include "link_templates.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "link_database.h"
#include "link_template_state.h"
#include "qvshell/helpers.h"
#include "qvshell/winhelpers.h"
#include "qvwin/replacing_file.h"

// The numbers must agree with LinkReportVariable in the header, where 12, 157, 158, 179, 180, 187
// and 198 are skipped too. The array size is written out: with fewer entries than 211 the last
// ones would have a null name, which the lookup cannot turn into a string_view.
const LinkNamedNumber kLinkReportVariables[211] = {
    {1, "SD_WEB_SERVER_NAME"},
    {2, "SD_STARTING_URL"},
    {3, "SD_USERNAME"},
    {4, "SD_COMPANY_NAME"},
    {5, "SD_DATE_AND_TIME"},
    {6, "SD_SITE_SIZE"},
    {7, "SD_ANALYSIS_TIME"},
    {8, "SD_TRANSFER_RATE"},
    {9, "SD_OK_INTERNAL_PAGES"},
    {10, "SD_UNIQUE_OK_INTERNAL_LINKS"},
    {11, "SD_TOTAL_OK_INTERNAL_LINKS"},
    {13, "SD_UNIQUE_OK_EXTERNAL_LINKS"},
    {14, "SD_TOTAL_OK_EXTERNAL_LINKS"},
    {15, "SD_404_INTERNAL_PAGES"},
    {16, "SD_UNIQUE_404_INTERNAL_LINKS"},
    {17, "SD_TOTAL_404_INTERNAL_LINKS"},
    {18, "SD_404_EXTERNAL_PAGES"},
    {19, "SD_UNIQUE_404_EXTERNAL_LINKS"},
    {20, "SD_TOTAL_404_EXTERNAL_LINKS"},
    {21, "SD_OTHER_INTERNAL_PAGES"},
    {22, "SD_UNIQUE_OTHER_INTERNAL_LINKS"},
    {23, "SD_TOTAL_OTHER_INTERNAL_LINKS"},
    {24, "SD_OTHER_EXTERNAL_PAGES"},
    {25, "SD_UNIQUE_OTHER_EXTERNAL_LINKS"},
    {26, "SD_TOTAL_OTHER_EXTERNAL_LINKS"},
    {27, "SD_UNVERIFIED_INTERNAL_PAGES"},
    {28, "SD_UNIQUE_UNVERIFIED_INTERNAL_LINKS"},
    {29, "SD_TOTAL_UNVERIFIED_INTERNAL_LINKS"},
    {30, "SD_UNVERIFIED_EXTERNAL_PAGES"},
    {31, "SD_UNIQUE_UNVERIFIED_EXTERNAL_LINKS"},
    {32, "SD_TOTAL_UNVERIFIED_EXTERNAL_LINKS"},
    {33, "SD_REDIRECTED_INTERNAL_PAGES"},
    {34, "SD_UNIQUE_REDIRECTED_INTERNAL_LINKS"},
    {35, "SD_TOTAL_REDIRECTED_INTERNAL_LINKS"},
    {36, "SD_REDIRECTED_EXTERNAL_PAGES"},
    {37, "SD_UNIQUE_REDIRECTED_EXTERNAL_LINKS"},
    {38, "SD_TOTAL_REDIRECTED_EXTERNAL_LINKS"},
    {39, "SD_INVALID_EMAIL_PAGES"},
    {40, "SD_INVALID_EMAIL_LINKS"},
    {41, "SD_HTML_PAGES"},
    {42, "SD_HTML_SIZE"},
    {43, "SD_IMAGES"},
    {44, "SD_IMAGES_SIZE"},
    {45, "SD_BINARIES"},
    {46, "SD_BINARY_SIZE"},
    {47, "SD_TEXT_FILES"},
    {48, "SD_TEXT_SIZE"},
    {49, "SD_JAVAS"},
    {50, "SD_JAVA_SIZE"},
    {51, "SD_DOCUMENTS"},
    {52, "SD_DOCUMENT_SIZE"},
    {53, "SD_DATABASES"},
    {54, "SD_DATABASE_SIZE"},
    {55, "SD_COMPRESSED"},
    {56, "SD_COMPRESSED_SIZE"},
    {57, "SD_ARCHIVED"},
    {58, "SD_ARCHIVED_SIZE"},
    {59, "SD_AUDIO"},
    {60, "SD_AUDIO_SIZE"},
    {61, "SD_VIDEO"},
    {62, "SD_VIDEO_SIZE"},
    {63, "SD_FILES"},
    {64, "SD_EMAIL"},
    {65, "SD_FTP"},
    {66, "SD_TELNET"},
    {67, "SD_GOPHER"},
    {68, "SD_NEWS"},
    {69, "SD_SITE_FILES"},
    {70, "SD_NEW_LINK"},
    {71, "SD_NEW_PAGE"},
    {72, "SD_NEW_PARENT"},
    {73, "SD_NEW_CHILD"},
    {74, "SD_BEGIN_REPEAT"},
    {75, "SD_END_REPEAT"},
    {76, "SD_INTERNAL_BROKEN_PAGE"},
    {77, "SD_INTERNAL_BROKEN_LINK"},
    {78, "SD_INTERNAL_BROKEN_LINK_PARENTS"},
    {79, "SD_INTERNAL_BROKEN_LINK_PARENT"},
    {80, "SD_INTERNAL_BROKEN_LINK_INSTANCES"},
    {81, "SD_INTERNAL_BROKEN_LINK_REFERENCES"},
    {82, "SD_EXTERNAL_BROKEN_PAGE"},
    {83, "SD_EXTERNAL_BROKEN_LINK"},
    {84, "SD_EXTERNAL_BROKEN_LINK_PARENTS"},
    {85, "SD_EXTERNAL_BROKEN_LINK_PARENT"},
    {86, "SD_EXTERNAL_BROKEN_LINK_INSTANCES"},
    {87, "SD_EXTERNAL_BROKEN_LINK_REFERENCES"},
    {88, "SD_INTERNAL_BROKEN_PAGE_CHILDREN"},
    {89, "SD_INTERNAL_BROKEN_PAGE_CHILD"},
    {90, "SD_INTERNAL_BROKEN_PAGE_TITLE"},
    {91, "SD_ACTUAL_DOWNLOAD_SECONDS"},
    {92, "SD_BIGGEST_PAGE"},
    {93, "SD_BIGGEST_PAGE_TITLE"},
    {94, "SD_BIGGEST_PAGE_CHILD"},
    {95, "SD_BIGGEST_PAGE_BYTES"},
    {96, "SD_HTTP_PREFIX_ON"},
    {97, "SD_HTTP_PREFIX_OFF"},
    {98, "SD_BIGGEST_CHILD_BYTES"},
    {99, "SD_BIGGEST_HTML_SIZE"},
    {100, "SD_OLDEST_PAGE_TITLE"},
    {101, "SD_OLDEST_PAGE"},
    {102, "SD_OLDEST_PAGE_DATE_TIME"},
    {103, "SD_NEWEST_PAGE_TITLE"},
    {104, "SD_NEWEST_PAGE"},
    {105, "SD_NEWEST_PAGE_DATE_TIME"},
    {106, "SD_GRAPHICS_IMAGE"},
    {107, "SD_GRAPHICS_IMAGE_SIZE"},
    {108, "IF"},
    {109, "THEN"},
    {110, "ELSE"},
    {111, "ENDIF"},
    {112, "SD_INTERNAL_OTHER_ERROR"},
    {113, "SD_INTERNAL_OTHER_LINK"},
    {114, "SD_INTERNAL_OTHER_REFERENCES"},
    {115, "SD_INTERNAL_OTHER_PARENTS"},
    {116, "SD_INTERNAL_OTHER_PARENT"},
    {117, "SD_EXTERNAL_OTHER_ERROR"},
    {118, "SD_EXTERNAL_OTHER_LINK"},
    {119, "SD_EXTERNAL_OTHER_REFERENCES"},
    {120, "SD_EXTERNAL_OTHER_PARENTS"},
    {121, "SD_EXTERNAL_OTHER_PARENT"},
    {122, "SD_T1"},
    {123, "SD_ISDN"},
    {124, "SD_288"},
    {125, "SD_REPORT_TITLE"},
    {126, "ODDBGCOLOR"},
    {127, "EVENBGCOLOR"},
    {128, "ODDTEXTCOLOR"},
    {129, "EVENTEXTCOLOR"},
    {130, "BGCOLORCHANGE"},
    {131, "BGCOLORKEEP"},
    {132, "TEXTCOLORCHANGE"},
    {133, "TEXTCOLORKEEP"},
    {134, "SD_THUMBNAIL_IMAGE"},
    {135, "SD_THUMBNAIL_SIZE"},
    {136, "SD_THUMBNAIL_FILENAME"},
    {137, "SD_NEW_THUMBNAIL"},
    {138, "SD_REPORT_FILENAME"},
    {139, "SD_NUM_SHOCKWAVES"},
    {140, "SD_SHOCKWAVE_SIZE"},
    {141, "SD_NUM_MAPS"},
    {142, "SD_TITLE_LOG_DESCRIPTION"},
    {143, "SD_TOC_WIDTH"},
    {144, "SD_TOTAL_BROKEN_LINKS"},
    {145, "SD_UNIQUE_BROKEN_LINKS"},
    {146, "SD_TOTAL_OTHER_ERRORS"},
    {147, "SD_UNIQUE_OTHER_ERRORS"},
    {148, "SD_TOTAL_SYNTAX_ERRORS"},
    {149, "SD_UNIQUE_INVALID_EMAIL_LINKS"},
    {150, "SD_EXTERNAL_BROKEN_PAGE_CHILDREN"},
    {151, "SD_EXTERNAL_BROKEN_PAGE_CHILD"},
    {152, "SD_EXTERNAL_BROKEN_PAGE_TITLE"},
    {153, "SD_SYNTAX_ERROR"},
    {154, "SD_SYNTAX_LINK"},
    {155, "SD_SYNTAX_PARENT"},
    {156, "SD_SYNTAX_REFERENCES"},
    {159, "SD_HTTP_AS_PERCENT"},
    {160, "SD_FTP_AS_PERCENT"},
    {161, "SD_EMAIL_AS_PERCENT"},
    {162, "SD_TELNET_AS_PERCENT"},
    {163, "SD_GOPHER_AS_PERCENT"},
    {164, "SD_NEWS_AS_PERCENT"},
    {165, "SD_NUM_MAPS_AS_PERCENT"},
    {166, "SD_TOTAL_LINKS"},
    {167, "SD_HTML_PAGES_AS_PERCENT"},
    {168, "SD_IMAGES_AS_PERCENT"},
    {169, "SD_BINARIES_AS_PERCENT"},
    {170, "SD_TEXT_FILES_AS_PERCENT"},
    {171, "SD_JAVAS_AS_PERCENT"},
    {172, "SD_DOCUMENTS_AS_PERCENT"},
    {173, "SD_DATABASES_AS_PERCENT"},
    {174, "SD_COMPRESSED_AS_PERCENT"},
    {175, "SD_ARCHIVED_AS_PERCENT"},
    {176, "SD_AUDIO_AS_PERCENT"},
    {177, "SD_NUM_SHOCKWAVES_AS_PERCENT"},
    {178, "SD_VIDEO_AS_PERCENT"},
    {181, "SD_HTTP"},
    {182, "SD_UNIQUE_LINKS"},
    {183, "SD_NEW_PROBLEM"},
    {184, "SD_404_PAGES"},
    {185, "SD_404_PAGES_AS_PERCENT"},
    {186, "SD_TIMEOUT"},
    {188, "SD_DATE"},
    {189, "SD_TIME"},
    {190, "SD_OLDEST_PAGE1_DATE_TIME"},
    {191, "SD_NEWEST_PAGE1_DATE_TIME"},
    {192, "SD_NEWEST_PAGE1"},
    {193, "SD_FILE"},
    {194, "SD_FILE_AS_PERCENT"},
    {195, "SD_REPORT_FILE_NAME"},
    {196, "SD_SUGGESTION_PAGE"},
    {197, "SD_SUGGESTION_TITLE"},
    {199, "SD_SUGGESTION_PROBLEM"},
    {200, "SD_TOTAL_SUGGESTION_PAGES"},
    {201, "SD_NOCONNECT"},
    {202, "SD_NOCONNECT_REASON"},
    {203, "SD_MISSING_TITLE"},
    {204, "SD_HTTPS"},
    {205, "SD_HTTPS_AS_PERCENT"},
    {206, "SD_REPORT_PREFIX"},
    {207, "SD_INTERNAL_HTML_PAGES"},
    {208, "SD_UNIQUE_OK_EMAIL_LINKS"},
    {209, "SD_TOTAL_OK_EMAIL_LINKS"},
    {210, "SD_TOTAL_OK_EMAIL_PAGES"},
    {211, "SD_FULL_WEBSITE_URL"},
    {212, "SD_EXISTING_INTERNAL_HTML_PAGES"},
    {213, "SD_BROKEN_CHILD"},
    {214, "SD_IS_BROKEN_LINK"},
    {215, "SD_OK_EXTERNAL_PAGES"},
    {216, "SD_INTERRUPT"},
    {217, "SD_ROOT_REDIRECT_ERROR"},
    {218, "SD_REDIRECTED_URL"},
};

// These numbers must agree with LinkRepeatType, which also skips 1015. A new type needs an entry
// here, a case in PrepareSet and, for a number above kRtBrokenChildren, a wider range check in
// RepeatBlock.
const LinkNamedNumber kLinkRepeatTypes[18] = {
    {1000, "RT_INTERNAL_LINK"},
    {1001, "RT_EXTERNAL_LINK"},
    {1002, "RT_PARENT"},
    {1003, "RT_INTERNAL_PAGE"},
    {1004, "RT_INTERNAL_CHILD"},
    {1005, "RT_EXTERNAL_CHILD"},
    {1006, "RT_BIGGEST_PAGES"},
    {1007, "RT_BIGGEST_PAGE_CHILDREN"},
    {1008, "RT_NEWEST_PAGES"},
    {1009, "RT_OLDEST_PAGES"},
    {1010, "RT_GRAPHICS_IMAGES"},
    {1011, "RT_INTERNAL_OTHER_ERROR"},
    {1012, "RT_EXTERNAL_OTHER_ERROR"},
    {1013, "RT_THUMBNAILS"},
    {1014, "RT_SUGGESTION_PAGES"},
    {1016, "RT_SUGGESTION_PROBLEMS"},
    {1017, "RT_SYNTAX"},
    {1018, "RT_BROKEN_CHILDREN"},
};

namespace {

// Longest text in bytes that one variable may add to the output; plain template text is not cut.
constexpr size_t kValueLimit = 8192;
constexpr int kMaxRepeatDepth = 32;

// Equal length is required, so SD_HTTP does not match SD_HTTP_AS_PERCENT. The casts to unsigned
// char are needed because toupper is undefined for negative char values other than EOF.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The first occurrence of `needle` (any case) in `text` at or after `from`.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  // The size test comes first because an empty needle would otherwise match at once. A `from` too
  // near the end for the needle to fit never enters the loop and gives npos.
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (SameNoCase(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

// Returns -1 for an unknown name, which cannot clash with a type number since those start at 1000.
int LookupRepeatType(std::string_view name) {
  for (const LinkNamedNumber& type : kLinkRepeatTypes) {
    if (SameNoCase(name, type.name)) return type.number;
  }
  return -1;
}

// One marker: where its "%%" pairs lie.
struct Marker {
  size_t open = std::string_view::npos;  // the first "%%"
  size_t nameStart = 0;
  size_t nameEnd = 0;   // the closing "%%"
  size_t after = 0;     // after the closing "%%"
};

// Cutting the text with substr(0, end) keeps positions counted from the start of the whole text.
// In "a%%SD_DATE%%b" open is 1, nameStart 3, nameEnd 10 and after 12. A "%%" without a partner
// before `end` gives a Marker whose open is still npos, which callers take as no marker at all.
Marker FindMarker(std::string_view text, size_t from, size_t end) {
  Marker m;
  const size_t open = text.substr(0, end).find("%%", from);
  if (open == std::string_view::npos) return m;
  const size_t close = text.substr(0, end).find("%%", open + 2);
  if (close == std::string_view::npos) return m;
  m.open = open;
  m.nameStart = open + 2;
  m.nameEnd = close;
  m.after = close + 2;
  return m;
}

// Expands one template text; a failure ends the file.
class TemplateExpander {
 public:
  TemplateExpander(LinkAnalysisDataStruct* record, std::string_view text, std::string* out, HWND status)
      : record_(record), text_(text), out_(out), status_(status) {}

  // Success needs the end of the text to be reached. An SD_END_REPEAT outside a block makes the
  // outer Expand return with `done` still false, so the result is false although failed_ was never
  // set.
  bool Run() {
    bool done = false;
    Expand(0, 0, &done);
    return !failed_ && done;
  }

 private:
  // failed_ is never cleared, and the callers up the recursion test it to unwind. With `raise`
  // false the expansion stops just the same but nothing is reported.
  void Fail(const std::string& message, bool raise = true) {
    if (raise) LinkAnalyzerError(record_, message.c_str());
    failed_ = true;
  }

  void Write(std::string_view text) { out_->append(text); }

  // Expands from `pos`: the position after a closing SD_END_REPEAT, or 0 at the end of the
  // text (*done set) or on failure.
  size_t Expand(size_t pos, int rowFlag, bool* done) {
    LinkTemplateState& s = TemplateState();
    for (;;) {
      // Tested before each marker, so a long report stops soon after a cancel; the text written so
      // far stays in the output.
      if (LinkReportCancelled()) {
        failed_ = true;
        return 0;
      }
      const Marker m = FindMarker(text_, pos, text_.size());
      if (m.open == std::string_view::npos) {
        // No complete marker is left, so the rest is copied as it is, a lone "%%" included. When
        // this happens inside an unclosed repeat block, `done` and the 0 returned end the outer
        // levels too, and the run counts as complete.
        Write(text_.substr(pos));
        *done = true;
        return 0;
      }
      // The count is in the shared state, so it goes on over several files. Markers in repeated
      // rows count again on every pass, and the status window is updated at 10, 20, 30 and so on.
      if (++s.markers % 10 == 0 && status_ != nullptr) {
        char line[64];
        std::snprintf(line, sizeof line, "Processing variable #%d...", s.markers);
        SetWindowTextA(status_, line);
      }
      Write(text_.substr(pos, m.open - pos));
      const std::string_view marker = text_.substr(m.nameStart, m.nameEnd - m.nameStart);
      // An argument in brackets is cut off before the lookup: "SD_BEGIN_REPEAT[RT_PARENT]" is
      // looked up as "SD_BEGIN_REPEAT". Without a bracket, substr with npos takes the whole
      // marker.
      const size_t bracket = marker.find('[');
      const std::string_view name = marker.substr(0, bracket);
      const int number = LookupReportVariable(name, false);
      // An unknown name goes out unchanged with its percent signs. Scanning resumes after the
      // closing pair, so that pair cannot serve as the opening of the next marker.
      if (number < 0) {
        Write(text_.substr(m.open, m.after - m.open));
        pos = m.after;
        continue;
      }
      switch (number) {
        // Hands the position after the block to RepeatBlock. Nested blocks consume their own end
        // marker in the recursion, so this one belongs to the innermost open block.
        case kSdEndRepeat: return m.after;
        case kSdBeginRepeat: {
          // A next position of 0 cannot be a real one, because any marker ends at 4 or later. It
          // means a failure or that the text ended inside the block, and either way this level
          // must stop.
          const size_t next = RepeatBlock(m, marker, done);
          if (failed_ || next == 0) return 0;
          pos = next;
          continue;
        }
        case kIf: {
          const size_t next = Conditional(m);
          if (failed_) return 0;
          pos = next;
          continue;
        }
        default: break;
      }
      // Commands print nothing, apart from the four that write a row colour. Any other number is a
      // value, and rowFlag tells its provider the row count of the innermost block, or 0 outside a
      // block and for an empty set.
      if (!Command(number, marker, bracket)) {
        std::string value = LinkVariableValue(record_, LinkSummaryTallies(), number, rowFlag);
        if (value.size() > kValueLimit) value.resize(kValueLimit);
        Write(value);
      }
      pos = m.after;
    }
  }

  // The markers that move cursors or set state; false for the others.
  bool Command(int number, std::string_view marker, size_t bracket) {
    // PrepareSet puts the cursors at 0 and these markers advance them without a bound check. Where
    // a cursor has dependents they restart with it: a new link begins at its first parent, a new
    // page at its first child.
    LinkTemplateState& s = TemplateState();
    switch (number) {
      case kSdHttpPrefixOn: s.fullUrl = 1; return true;
      case kSdHttpPrefixOff: s.fullUrl = 0; return true;
      case kSdNewLink: ++s.linkIndex; s.parentIndex = 0; return true;
      case kSdNewPage: ++s.pageIndex; s.childIndex = 0; return true;
      case kSdNewParent: ++s.parentIndex; return true;
      case kSdNewChild: ++s.childIndex; return true;
      case kSdNewProblem: ++s.problemIndex; return true;
      case kSdNewThumbnail: ++s.imageIndex; return true;
      // Stores a colour for later rows: "ODDBGCOLOR[#FFFFFF]" puts "#FFFFFF" in slot 0. The four
      // numbers are consecutive, so the subtraction gives slots 0 to 3: odd and even background,
      // then odd and even text. Without a "[" followed by a "#" the old colour stays.
      case kOddbgcolor: case kEvenbgcolor: case kOddtextcolor: case kEventextcolor: {
        if (bracket == std::string_view::npos) return true;
        const size_t hash = marker.find('#', bracket);
        if (hash == std::string_view::npos) return true;
        // Up to six characters after the "#" are taken as they stand, so the template has to give
        // the colour with six digits.
        const std::string colour = "#" + std::string(marker.substr(hash + 1, 6));
        s.colours[number - kOddbgcolor] = colour;
        return true;
      }
      // The change markers flip the toggle first and then fall through to print; the keep markers
      // print the same colour again. From the starting state, which is even, the first
      // BGCOLORCHANGE therefore prints the odd colour in slot 0.
      case kBgcolorchange: s.backgroundOdd = !s.backgroundOdd; [[fallthrough]];
      case kBgcolorkeep: Write(s.colours[s.backgroundOdd ? 0 : 1]); return true;
      case kTextcolorchange: s.textOdd = !s.textOdd; [[fallthrough]];
      case kTextcolorkeep: Write(s.colours[s.textOdd ? 2 : 3]); return true;
      default: return false;
    }
  }

  // Prepares the set of a repeat type: its row count.
  int PrepareSet(int type) {
    // Row counts come from the summary tallies but are capped by record_->tableSizes. There is a
    // single current link set and a single current page set, and neither is restored when a nested
    // block ends, so a nested block that selects a set of the same kind replaces the outer one.
    LinkTemplateState& s = TemplateState();
    const LinkReportTallies& t = LinkSummaryTallies();
    const int32_t* sizes = record_->tableSizes;
    auto linkSet = [&](LinkCursorSet set, int64_t rows) {
      s.linkSet = set;
      s.linkIndex = 0;
      s.parentIndex = 0;
      return static_cast<int>(rows);
    };
    auto pageSet = [&](LinkPageSet set, int64_t rows) {
      s.pageSet = set;
      s.pageIndex = 0;
      s.childIndex = 0;
      s.problemIndex = 0;
      return static_cast<int>(rows);
    };
    // Both are fetched before the switch changes any set. The parent, child and problem types
    // count rows of the item the enclosing block stands on; they reset just their own cursor and
    // give 0 rows when there is no such item.
    const LinkDatabaseItem* page = CurrentPage(record_);
    const LinkDatabaseItem* link = CurrentLink(record_);
    switch (type) {
      case kRtInternalLink: return linkSet(LinkCursorSet::BrokenInside, std::min(t.broken[kInside].unique, sizes[0]));
      case kRtExternalLink: return linkSet(LinkCursorSet::BrokenOutside, std::min(t.broken[kOutside].unique, sizes[0]));
      case kRtInternalOtherError:
        return linkSet(LinkCursorSet::OtherInside, std::min(t.other[kInside].unique, sizes[2]));
      case kRtExternalOtherError:
        // Invalid e-mail links are listed together with the other outside errors. The sum is made
        // in 64 bits so it cannot overflow before the cap: 5 and 2 with a table size of 6 give 6
        // rows.
        return linkSet(LinkCursorSet::OtherOutside,
                       std::min<int64_t>(int64_t{t.other[kOutside].unique} + t.invalidEmail.unique, sizes[2]));
      case kRtSyntax: return linkSet(LinkCursorSet::Syntax, std::min(t.syntax.unique, sizes[9]));
      case kRtParent: s.parentIndex = 0; return link != nullptr ? link->refs.parentCount : 0;
      case kRtInternalPage: {
        // The page tally counts a page once on each side, so it can exceed the pages: the rows
        // are the pages themselves.
        int32_t pages = 0;
        for (int32_t i = 0; i < record_->items.count(); ++i) {
          pages += (record_->items[i].reportFlags & kReportHoldsBroken) != 0 ? 1 : 0;
        }
        return pageSet(LinkPageSet::BrokenPages, std::min(pages, sizes[1]));
      }
      case kRtInternalChild: s.childIndex = 0; return page != nullptr ? page->insideCounters[0] : 0;
      case kRtExternalChild: s.childIndex = 0; return page != nullptr ? page->outsideCounters[0] : 0;
      case kRtBrokenChildren:
        s.childIndex = 0;
        return page != nullptr ? page->insideCounters[0] + page->outsideCounters[0] : 0;
      case kRtSuggestionPages:
        return pageSet(LinkPageSet::SuggestionPages, std::min(t.suggestionPages, sizes[8]));
      case kRtSuggestionProblems:
        s.problemIndex = 0;
        if (page == nullptr) return 0;
        // One row for each of the two flags that is set, so 0, 1 or 2 rows.
        return ((page->attributeFlags & kAttrNoTitle) != 0 ? 1 : 0) +
               ((page->reportFlags & kReportHoldsImageProblem) != 0 ? 1 : 0);
      case kRtBiggestPageChildren:
        s.childIndex = 0;
        s.lastChild = -1;
        return CountImageChildren(record_, page);
      // The row count is what BuildSortedSet really kept, which can be less than the tally when
      // fewer items are eligible.
      case kRtBiggestPages: return pageSet(LinkPageSet::Sorted, BuildSortedSet(type, std::min(t.cleanPages, sizes[5])));
      case kRtNewestPages: return pageSet(LinkPageSet::Sorted, BuildSortedSet(type, std::min(t.datedPages, sizes[3])));
      case kRtOldestPages: return pageSet(LinkPageSet::Sorted, BuildSortedSet(type, std::min(t.datedPages, sizes[4])));
      case kRtGraphicsImages:
        return pageSet(LinkPageSet::Sorted, BuildSortedSet(type, std::min(t.images.unique, sizes[6])));
      // A row holds five images, so the count is rounded up: 7 images give (7 + 4) / 5 = 2 rows,
      // 10 give 2 and none give 0. The images are walked by imageIndex, and the page cursors stay
      // where they were.
      case kRtThumbnails: {
        const int length = BuildSortedSet(type, std::min(t.images.unique, sizes[7]));
        s.imageIndex = 0;
        return (length + 4) / 5;
      }
      default: return 0;
    }
  }

  // The first `n` eligible items in the set's order: biggest pages by weight and images by
  // size, largest first (of equals the later item); newest and oldest by last-modified time
  // (of equals the earlier item).
  int BuildSortedSet(int type, int n) {
    // Fills the one shared list with item indexes, not copies. A sorted set nested in another
    // sorted set overwrites the list the outer block is using.
    LinkTemplateState& s = TemplateState();
    s.sorted.clear();
    const int32_t count = record_->items.count();
    for (int32_t i = 0; i < count; ++i) {
      const LinkDatabaseItem& item = record_->items[i];
      const bool inside = (item.crawlFlags & kCrawlOutside) == 0;
      bool eligible = false;
      switch (type) {
        case kRtBiggestPages: eligible = (item.reportFlags & kReportAllChildrenOk) != 0 && inside; break;
        case kRtNewestPages:
        case kRtOldestPages:
          // Pages without a last-modified time are left out; a zero would otherwise come first
          // among the oldest.
          eligible = (item.reportFlags & kReportHtmlPage) != 0 && inside && item.lastModified != 0;
          break;
        // Serves both the images and the thumbnails; unlike the page sets it takes items from
        // outside the site as well.
        default: eligible = (item.reportFlags & kReportImage) != 0; break;
      }
      if (eligible) s.sorted.push_back(i);
    }
    const LinkItemArray& items = record_->items;
    // Ties are settled by index, so no two entries compare equal. partial_sort is not stable, and
    // without this the order of equal items could vary.
    auto order = [&](int32_t a, int32_t b) {
      const LinkDatabaseItem& x = items[a];
      const LinkDatabaseItem& y = items[b];
      switch (type) {
        case kRtBiggestPages:
          return x.pageWeight != y.pageWeight ? x.pageWeight > y.pageWeight : a > b;
        case kRtNewestPages:
          // Compared as unsigned, so a negative time such as -1 ranks as very late, not as earlier
          // than the others. The oldest pages use the same rule, and the two orders must stay in
          // step.
          return x.lastModified != y.lastModified ? static_cast<uint32_t>(x.lastModified) > static_cast<uint32_t>(y.lastModified) : a < b;
        case kRtOldestPages:
          return x.lastModified != y.lastModified ? static_cast<uint32_t>(x.lastModified) < static_cast<uint32_t>(y.lastModified) : a < b;
        default: return x.size != y.size ? x.size > y.size : a > b;
      }
    };
    // A negative `n` counts as 0, and `n` may exceed the eligible items: with 3 found and 10
    // wanted, 3 are kept.
    const size_t keep = std::min(s.sorted.size(), static_cast<size_t>(std::max(n, 0)));
    // Only the first `keep` entries are put in order; what follows is in no defined order and is
    // dropped by the resize.
    std::partial_sort(s.sorted.begin(), s.sorted.begin() + static_cast<std::ptrdiff_t>(keep), s.sorted.end(), order);
    s.sorted.resize(keep);
    return static_cast<int>(keep);
  }

  // Returns the position after the block's SD_END_REPEAT, or 0 on failure or when the text ended
  // inside the block. The set is prepared anew each time the marker is met, so an inner block
  // starts afresh for every row of the outer one.
  size_t RepeatBlock(const Marker& m, std::string_view marker, bool* done) {
    int type = -1;
    const std::string markerText(marker);
    int remaining = static_cast<int>(markerText.size());
    const char* name = markerText.c_str();
    if (ParseRepeatType(name, &type, &remaining, true) == nullptr) {
      const size_t close = marker.find(']');
      const std::string shown(marker.substr(0, close == std::string_view::npos ? marker.size() : close + 1));
      // A wrong name still stops the file in an unattended run, but without a message. The message
      // shows the marker up to its "]".
      Fail("Missing or unrecognized repeat data type:\r\n" + shown + "\r\nfound in the report template file.",
           record_->unattended == 0);
      return 0;
    }
    if (type < kRtInternalLink || type > kRtBrokenChildren) {
      Fail("Invalid repeat data type:\r\n" + markerText + "\r\nfound in the report template file.",
           record_->unattended == 0);
      return 0;
    }
    // Each block expands inside the one around it: a bound keeps the stack from running out.
    if (depth_ >= kMaxRepeatDepth) {
      Fail("Repeat blocks are nested too deeply in the report template file.");
      return 0;
    }
    const int rows = PrepareSet(type);
    size_t next = 0;
    ++depth_;
    // An empty set is still expanded once, with rowFlag 0, because only Expand can find the
    // matching end marker. 3 rows mean three passes with rowFlag 3; 0 rows mean one pass with
    // rowFlag 0, in which commands still take effect.
    for (int row = 0; row < std::max(rows, 1); ++row) {
      next = Expand(m.after, rows > 0 ? rows : 0, done);
      // A next position of 0 without a failure means the block was never closed: the rest of the
      // text has been written already, and another row would repeat it.
      if (failed_ || next == 0) break;
    }
    --depth_;
    return failed_ ? 0 : next;
  }

  // Handles %%IF%% %%item%% %%THEN%%...%%ELSE%%...%%ENDIF%% and returns the position after the
  // ENDIF marker. The chosen branch is written as plain text: markers in it are not expanded, and
  // conditionals cannot be nested. ELSE is required even when its branch is empty.
  size_t Conditional(const Marker& m) {
    static const char* const kIncomplete =
        "Incomplete IF THEN ELSE ENDIF conditional statement inside the template file.";
    static const char* const kOrder =
        "Incorrect operator order for the IF THEN ELSE ENDIF conditional statement inside the template file.";
    // These are plain searches for the first occurrence in any case, also inside longer words.
    // Branch text must therefore not contain the keywords: "elsewhere" in the THEN branch would be
    // taken as ELSE.
    const size_t thenAt = FindNoCase(text_, "THEN", m.after);
    const size_t elseAt = FindNoCase(text_, "ELSE", m.after);
    const size_t endifAt = FindNoCase(text_, "ENDIF", m.after);
    if (thenAt == std::string_view::npos || elseAt == std::string_view::npos || endifAt == std::string_view::npos) {
      Fail(kIncomplete);
      return 0;
    }
    // Also catches an IF without an ELSE when a later conditional has one: the ELSE found then
    // lies behind this ENDIF.
    if (elseAt < thenAt || endifAt < elseAt) {
      Fail(kOrder);
      return 0;
    }
    // The item must be a whole marker that closes before THEN. If it is left out, the next marker
    // found is THEN itself, whose name ends behind thenAt, and the test rejects it.
    const Marker item = FindMarker(text_, m.after, text_.size());
    if (item.open == std::string_view::npos || item.nameEnd > thenAt) {
      Fail("Missing item-to-test in an IF THEN ELSE ENDIF conditional statement inside the template file.");
      return 0;
    }
    const std::string_view itemText = text_.substr(item.nameStart, item.nameEnd - item.nameStart);
    // Repeat type names are accepted here too, unlike in ordinary markers. The name is not cut at
    // a bracket, so the item has to stand without an argument.
    const int number = LookupReportVariable(itemText, true);
    int64_t value = 0;
    if (number < 0 || !LinkTestableValue(record_, LinkSummaryTallies(), number, &value)) {
      Fail("Unrecognized item-to-test:\r\n" + std::string(itemText) +
               "\r\nfound in an IF THEN ELSE ENDIF conditional statement inside the template file.",
           record_->unattended == 0);
      return 0;
    }
    // Each keyword stands in its own marker: the branch text lies between the markers.
    auto markerEnd = [&](size_t at, size_t length) {
      const size_t close = text_.find("%%", at + length);
      return close == std::string_view::npos ? at + length : close + 2;
    };
    auto markerStart = [&](size_t at) { return at >= 2 && text_.substr(at - 2, 2) == "%%" ? at - 2 : at; };
    // In "%%THEN%%yes%%ELSE%%no%%ENDIF%%" thenAt is 2, thenEnd 8, elseStart 11, elseEnd 19 and
    // endifStart 21. A nonzero value writes 8 to 11, "yes"; zero writes 19 to 21, "no"; the scan
    // goes on at 30.
    const size_t thenEnd = markerEnd(thenAt, 4);
    const size_t elseStart = markerStart(elseAt);
    const size_t elseEnd = markerEnd(elseAt, 4);
    const size_t endifStart = markerStart(endifAt);
    // When two keywords share one marker the branch would end before it starts. The max makes it
    // empty instead of letting the unsigned subtraction wrap round.
    if (value != 0) Write(text_.substr(thenEnd, std::max(elseStart, thenEnd) - thenEnd));
    else Write(text_.substr(elseEnd, std::max(endifStart, elseEnd) - elseEnd));
    return markerEnd(endifAt, 5);
  }

  LinkAnalysisDataStruct* record_;
  // A view, not a copy: the caller's text must outlive the expander.
  std::string_view text_;
  std::string* out_;
  // May be null, in which case no progress is shown.
  HWND status_;
  bool failed_ = false;
  // Number of RepeatBlock calls now expanding rows; at kMaxRepeatDepth a further block fails.
  int depth_ = 0;
};

}  // namespace

int LookupReportVariable(std::string_view text, bool alsoRepeatTypes) {
  for (const LinkNamedNumber& variable : kLinkReportVariables) {
    if (SameNoCase(text, variable.name)) return variable.number;
  }
  return alsoRepeatTypes ? LookupRepeatType(text) : -1;
}

// Moves `text` and *remaining together, so the text needs no terminating zero. For
// "SD_BEGIN_REPEAT[ RT_PARENT ]" it skips to the bracket, then the blank, and returns the position
// of the blank after RT_PARENT with *number 1002. On an unknown name *number is untouched, but
// *remaining has already been reduced.
const char* ParseRepeatType(const char* text, int* number, int* remaining, bool requireBracket) {
  if (requireBracket) {
    while (*remaining > 0 && *text != '[') {
      ++text;
      --*remaining;
    }
    if (*remaining <= 0) return nullptr;
    ++text;
    --*remaining;
  }
  while (*remaining > 0 && *text == ' ') {
    ++text;
    --*remaining;
  }
  const char* start = text;
  while (*remaining > 0 && *text != ']' && *text != '%' && *text != ' ') {
    ++text;
    --*remaining;
  }
  const int type = LookupRepeatType(std::string_view(start, static_cast<size_t>(text - start)));
  if (type < 0) return nullptr;
  *number = type;
  return text;
}

// The names are part of the template state, so ResetLinkTemplateModuleState clears them and they
// must be set after it.
void SetLinkReportPageNames(const LinkReportPageNames& names) { TemplateState().names = names; }

// Does not reset the template state: colours, toggles and the URL prefix flag set by one text hold
// for the next. Callers who need a fresh start must reset first.
int ExpandLinkTemplateText(LinkAnalysisDataStruct* record, std::string_view text, std::string* out, HWND status) {
  out->clear();
  TemplateExpander expander(record, text, out, status);
  return expander.Run() ? 1 : 0;
}

int CreateReportFile(HWND parent, LinkAnalysisDataStruct* record, const char* templatePath, const char* outputPath,
                     HWND status, std::atomic<int>* cancel) {
  (void)parent;
  HGLOBAL handle = nullptr;
  int size = 0;
  const char* data = QVUI_ReadEntireFile(templatePath, &handle, TRUE, 0, &size);
  if (data == nullptr) return 0;
  // The text is copied so that the file's memory can be released at once, before the early returns
  // that follow.
  const std::string text(data, static_cast<size_t>(size));
  QVUI_UnlockAndFree(&handle);
  if (text.empty()) {
    LinkAnalyzerError(record, "No HTML data found inside the template input file.");
    return 0;
  }
  QVUI_MyPeekMessage();
  // A null `cancel` turns off just this test and the one after the expansion; Expand asks
  // LinkReportCancelled by itself.
  if (cancel != nullptr && cancel->load() != 0) return 0;
  qvp::ReplacingFile file;
  // Created before the expansion, so an output path that cannot be written is reported without
  // that work. Any later return before Commit leaves the replacement uncommitted.
  if (!file.Create(outputPath)) {
    LinkAnalyzerError(record, "Unable to create the HTML report output file.");
    return 0;
  }
  if (status != nullptr) {
    // Shows the name after the last "/"; a path without one is shown whole, and snprintf cuts a
    // line too long for the buffer.
    const char* slash = std::strrchr(templatePath, '/');
    char line[400];
    std::snprintf(line, sizeof line, "Creating report file %s...", slash != nullptr ? slash + 1 : templatePath);
    SetWindowTextA(status, line);
  }
  std::string out;
  if (ExpandLinkTemplateText(record, text, &out, status) == 0) return 0;
  if (cancel != nullptr && cancel->load() != 0) return 0;
  // Stripping comes after the expansion, so markers inside a strip block still run. A template can
  // set its row colours there without leaving text in the page.
  out = RemoveStripBlocksText(out);
  if (!file.Write(out.data(), out.size()) || !file.Commit()) {
    LinkAnalyzerError(record, "Disk write failure.  Disk space may be low...");
    return 0;
  }
  return 1;
}

// "a<!-- STRIP -->b<!-- END STRIP -->c" becomes "ac". Blocks do not nest: the first end marker
// after a start closes it.
std::string RemoveStripBlocksText(std::string_view text) {
  static constexpr std::string_view kStart = "<!-- STRIP -->";
  static constexpr std::string_view kEnd = "<!-- END STRIP -->";
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t start = FindNoCase(text, kStart, pos);
    if (start == std::string_view::npos) break;
    const size_t end = FindNoCase(text, kEnd, start + kStart.size());
    // `pos` still lies before the unmatched start, so the final append keeps that start marker and
    // all that follows.
    if (end == std::string_view::npos) break;
    out.append(text.substr(pos, start - pos));
    pos = end + kEnd.size();
  }
  out.append(text.substr(pos));
  return out;
}

// "&" and quotes pass unchanged, so an existing "&lt;" is not escaped twice.
std::string EscapeAngleBrackets(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Cursors, colours, page names and the marker count are left as they are;
// ResetLinkTemplateModuleState is the one that clears them.
void ResetLinkTemplateSummaryState() {
  LinkTemplateState& s = TemplateState();
  s.fullUrl = 1;
  s.firstNewestPage.clear();
  s.firstOldestTime.clear();
  s.firstNewestTime.clear();
}

void ResetLinkTemplateModuleState() {
  TemplateState() = LinkTemplateState{};
}

void FreeLinkTemplateSets() {
  LinkTemplateState& s = TemplateState();
  // Swapping with an empty vector gives the memory back, which clear() need not do. The set kinds
  // go to None along with it, so no current set refers to the emptied list.
  std::vector<int32_t>().swap(s.sorted);
  s.linkSet = LinkCursorSet::None;
  s.pageSet = LinkPageSet::None;
}
