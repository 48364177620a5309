// Finding links in a fetched page: the tag table, the scan of a page, reading attribute
// values, and entering each link found into the crawl's link database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link_types.h"

// One row of the tag table: the tag text, the attribute (or closing) text, the end text or
// null, the tag type and whether the link text starts at the attribute.
struct LinkTagEntry {
  const char* tag;
  const char* attribute;
  const char* endText;
  int32_t type;
  int continueAtAttribute;
};
extern const LinkTagEntry kLinkTags[14];

// A page prepared for scanning: an upper-case copy (NUL and white space as blanks) and memos
// that keep every row's scan linear in the page's length.
class LinkScanText {
 public:
  explicit LinkScanText(std::string_view page);
  const std::string& upper() const { return upper_; }
  // The next occurrence of `needle` at or after `from`, npos when none.
  size_t Find(std::string_view needle, size_t from) const;
  // The last "<" or ">" before `pos`, npos when none.
  size_t LastAngleBefore(size_t pos) const;

 private:
  struct Memo {
    std::string needle;
    size_t from = 0;
    size_t found = std::string::npos;
    bool valid = false;
  };
  std::string upper_;
  mutable std::vector<Memo> memos_;
  mutable size_t angleQuery_ = 0;
  mutable size_t angleFound_ = std::string::npos;
};

// Where ScanForTag found a row's parts.
struct LinkTagMatch {
  size_t tag = std::string::npos;        // the tag text
  size_t attribute = std::string::npos;  // the attribute (or closing) text
  size_t end = std::string::npos;        // the end text, or the attribute when it is missing
  size_t afterEnd = std::string::npos;
  size_t tagClose = std::string::npos;   // the ">" that closes the tag holding the attribute
  bool found = false;
};

// Looks for `row` from `from`: the position just after its tag text, or npos when the tag text
// does not occur again. `match->found` tells whether the rest of the row matched there.
size_t ScanForTag(const LinkScanText& text, size_t from, const LinkTagEntry& row, LinkTagMatch* match);

// The position of an attribute value's first character in `text` from `pos` (moving past "="
// when `equalsExpected`, blanks and one leading quote); *error gets 50010, 50011 or 50014.
size_t FindAttributeValue(std::string_view text, size_t pos, bool equalsExpected, int* error);
// Copies the value at `pos` into *out (at most outSize - 1 characters); the position after it,
// or `pos` on error. *error holds 50011 on entry for a value without leading quote.
size_t CopyAttributeValue(std::string_view text, size_t pos, std::string* out, size_t outSize, int* error,
                          unsigned char quote1, unsigned char quote2);

// Whether one of the profile's exclude filters names the address: a subdirectory filter the
// addresses below it, any other filter that address alone.
bool IsExcludedByFilter(const LinkAnalysisDataStruct* record, std::string_view host, std::string_view path);
// Enters the link whose attribute text starts `text` (the page from there on), found on the
// page `parent`. 1 when handled (entered, referenced or ignored), 0 on memory failure or a
// stopped run.
int AddFoundLink(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread, const LinkDatabaseItem& parent,
                 std::string_view text, uint32_t attributeFlags, int32_t tagType);

// Scans a received page (headers included) with the tag table and enters every link found.
// False when the run was stopped or a link could not be entered.
bool ScanPageForLinks(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread, const LinkDatabaseItem& parent,
                      std::string_view page);

// Enters the start page as record 0, with the still empty first slot as its parent.
int SeedStartPage(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread);
