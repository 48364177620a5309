/*
 * Finds links in an HTML page by plain text search and enters them in the analysis record's
 * database. ScanPageForLinks walks the tag table row by row over an upper-case copy of the page:
 * the comment and script rows mark ranges to leave out, then hits of the link rows go to
 * AddFoundLink. That cuts out the value, resolves it against the parent page and, under the
 * database mutex, adds references to an existing item or appends a new one. SeedStartPage sends
 * the starting page down the same path.
 */
#include "tag_scan.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "crawl_locks.h"
#include "file_types.h"
#include "link_database.h"
#include "url_tools.h"

// The comment and skipped rows must stay ahead of the link rows, because the skip ranges are
// sealed at the first link row. A last field of 1 means the address follows the attribute in the
// same tag; 0 means the second text belongs to a later closing tag, as "</A" does for HREF.
const LinkTagEntry kLinkTags[14] = {
    {"<!--", "-->", nullptr, kTagComment, 0},
    {"<COMMENT", "</COMMENT", nullptr, kTagComment, 0},
    {"APPLET ", "</APPLET", nullptr, kTagSkipped, 0},
    {"SCRIPT ", "</SCRIPT", nullptr, kTagSkipped, 0},
    {"HREF", "</A", nullptr, kTagAnchor, 0},
    {"IMG ", " SRC", "/IMG", kTagImage, 1},
    {"FRAME ", " SRC", ">", kTagFrame, 1},
    {"BODY ", " BACKGROUND", ">", kTagBackground, 1},
    {"AREA ", " HREF", ">", kTagArea, 1},
    {"FORM ", " ACTION", ">", kTagForm, 1},
    {"INPUT ", " SRC", ">", kTagInput, 1},
    {"META ", " URL", ">", kTagMeta, 1},
    {"TABLE ", " BACKGROUND", ">", kTagTableBackground, 1},
    {"EMBED ", " SRC", ">", kTagEmbed, 1},
};

namespace {

constexpr size_t npos = std::string::npos;
// The running number that makes every path of a link entered with an error unique.
std::atomic<int32_t> g_errorPathNumber{0};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether an image-like tag between `open` and `close` names `attribute` with a value.
bool TagHasAttribute(const std::string& upper, size_t open, size_t close, std::string_view attribute) {
  if (close == npos || close <= open) return false;
  const std::string_view tag = std::string_view(upper).substr(open, close - open);
  for (size_t at = tag.find(attribute); at != npos; at = tag.find(attribute, at + 1)) {
    size_t i = at + attribute.size();
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (i < tag.size() && tag[i] == '=') return true;
  }
  return false;
}

// Ranges of comments, scripts and applets; a position inside any of them is no link.
class SkipRanges {
 public:
  void Add(size_t start, size_t end) { ranges_.emplace_back(start, end); }
  void Seal() {
    std::sort(ranges_.begin(), ranges_.end());
    maxEnd_.resize(ranges_.size());
    size_t furthest = 0;
    // Running maximum of the ends, so one lookup covers earlier ranges that reach further than the
    // last one.
    for (size_t i = 0; i < ranges_.size(); ++i) maxEnd_[i] = furthest = std::max(furthest, ranges_[i].second);
  }
  // Takes the last range starting at or before the position and tests the furthest end up to
  // there. With (10,100) and (20,30), position 50 lands on (20,30), whose running maximum is 100,
  // so it is inside.
  bool Contains(size_t pos) const {
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), std::make_pair(pos, npos));
    if (after == ranges_.begin()) return false;
    return maxEnd_[static_cast<size_t>(after - ranges_.begin()) - 1] > pos;
  }

 private:
  std::vector<std::pair<size_t, size_t>> ranges_;
  std::vector<size_t> maxEnd_;
};

}  // namespace

// Replaces characters one for one and never changes the length, so an offset found here is also
// valid in the original page. Only ASCII letters are folded.
LinkScanText::LinkScanText(std::string_view page) : upper_(page) {
  for (char& c : upper_) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c == '\0' || c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
}

// Keeps one remembered answer per needle. If "<" was sought from 10 and found at 50, a query from
// 30 returns 50 without searching, while one from 51 or from 5 searches again. The memos change
// even in this const method, so threads must not share an instance without a lock.
size_t LinkScanText::Find(std::string_view needle, size_t from) const {
  Memo* memo = nullptr;
  for (Memo& m : memos_) {
    if (m.needle == needle) memo = &m;
  }
  if (memo == nullptr) {
    memos_.push_back(Memo{std::string(needle)});
    memo = &memos_.back();
  }
  if (memo->valid && from >= memo->from && (memo->found == npos || memo->found >= from)) return memo->found;
  memo->from = from;
  memo->found = from > upper_.size() ? npos : upper_.find(needle, from);
  memo->valid = true;
  return memo->found;
}

// For a position at or beyond the last query, only the characters between the two are read. After
// a query at 40 that gave 35, a query at 60 reads 59 down to 40 and falls back on 35 if none is an
// angle bracket.
size_t LinkScanText::LastAngleBefore(size_t pos) const {
  size_t stop = 0;
  size_t known = npos;
  if (pos >= angleQuery_) {
    stop = angleQuery_;
    known = angleFound_;
  }
  size_t found = known;
  for (size_t i = pos; i > stop; --i) {
    if (upper_[i - 1] == '<' || upper_[i - 1] == '>') {
      found = i - 1;
      break;
    }
  }
  angleQuery_ = pos;
  angleFound_ = found;
  return found;
}

// Returns npos when the tag name no longer occurs, otherwise the position to resume from, whether
// or not the match is complete; match->found tells which.
size_t ScanForTag(const LinkScanText& text, size_t from, const LinkTagEntry& row, LinkTagMatch* match) {
  const std::string& upper = text.upper();
  *match = LinkTagMatch{};
  std::string_view tag(row.tag);
  const bool wordTag = tag[0] != '<';
  // A tag name written with its blank also stands directly before ">" ("<SCRIPT>").
  const std::string_view word = tag.back() == ' ' ? tag.substr(0, tag.size() - 1) : tag;
  size_t pos = from;
  size_t after = npos;
  for (;;) {
    pos = text.Find(word, pos);
    if (pos == npos) return npos;
    const size_t next = pos + word.size();
    if (word.size() == tag.size() || (next < upper.size() && upper[next] == ' ')) {
      after = pos + tag.size();
      break;
    }
    if (next < upper.size() && upper[next] == '>' && pos > 0 && upper[pos - 1] == '<') {
      after = next;
      break;
    }
    ++pos;
  }
  match->tag = pos;
  if (wordTag) {
    // The nearest angle bracket before a bare word must be "<", otherwise the word is page text
    // and not part of a tag.
    const size_t angle = text.LastAngleBefore(pos);
    if (angle == npos || upper[angle] != '<') return after;
  }
  // Searched from the tag name and not from "after", since both may share one blank: in "<IMG
  // SRC=" the name starts at 1, "after" is 5 and " SRC" is found at 4.
  const size_t attribute = text.Find(row.attribute, pos);
  if (attribute == npos) return after;
  if (row.continueAtAttribute != 0) {
    // The page's last tag has no "<" after it: the text's end closes it.
    const size_t nextOpen = std::min(text.Find("<", after), upper.size());
    // An attribute beyond the next "<" belongs to another tag. Rows whose second text is a closing
    // tag skip this test, as theirs normally lies beyond it.
    if (attribute >= nextOpen) return after;
  }
  // The attribute must stand inside a tag that closes before another one opens.
  const size_t close = text.Find(">", attribute + 1);
  const size_t open = text.Find("<", attribute + 1);
  if (close == npos || (open != npos && open < close)) return after;
  match->attribute = attribute;
  match->tagClose = close;
  match->end = match->afterEnd = attribute;
  if (row.endText != nullptr) {
    const size_t end = text.Find(row.endText, attribute);
    if (end != npos) {
      match->end = end;
      match->afterEnd = end + std::strlen(row.endText);
    }
  }
  match->found = true;
  return after;
}

// Returns where the value begins, past "=", blanks and an opening quote. The error is written only
// on trouble, so the caller must clear it first. A missing quote is noted but is not fatal:
// "=/a.htm" gives position 1 with kStatusNoLeadingQuote, which CopyAttributeValue then reads as
// its sign of an unquoted value.
size_t FindAttributeValue(std::string_view text, size_t pos, bool equalsExpected, int* error) {
  if (pos >= text.size()) {
    *error = kStatusUnexpectedEnd;
    return pos;
  }
  if (equalsExpected) {
    while (pos < text.size() && text[pos] != '=') {
      if (text[pos] == '<' || text[pos] == '>') break;
      ++pos;
    }
    if (pos >= text.size() || text[pos] != '=') {
      *error = kStatusNoEquals;
      return pos;
    }
    ++pos;
  }
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos >= text.size()) {
    *error = kStatusUnexpectedEnd;
    return pos;
  }
  if (text[pos] == '"' || text[pos] == '\'') {
    ++pos;
  } else {
    *error = kStatusNoLeadingQuote;
  }
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos >= text.size()) *error = kStatusUnexpectedEnd;
  return pos;
}

// Either quote character ends the value, whichever one opened it. On an error the start position
// is returned and the part copied so far stays in the output, where the caller may still use it.
size_t CopyAttributeValue(std::string_view text, size_t pos, std::string* out, size_t outSize, int* error,
                          unsigned char quote1, unsigned char quote2) {
  const bool unquoted = *error == kStatusNoLeadingQuote;
  out->clear();
  bool afterBlank = false;
  for (size_t i = pos; ; ++i) {
    if (i >= text.size()) {
      if (*error == 0) *error = kStatusUnexpectedEnd;
      return pos;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == quote1 || c == quote2) {
      if (unquoted) return pos;  // 50011 stands
      return i + 1;
    }
    if (c == '>') {
      if (unquoted) {
        *error = 0;
        return i;
      }
      *error = kStatusNoTrailingQuote;
      return pos;
    }
    // Blanks are not copied; what follows decides. "a.htm " inside quotes yields a.htm, but in "my
    // page.htm" the p after the blank means a missing closing quote. An unquoted value simply ends
    // there.
    if (IsBlank(static_cast<char>(c))) {
      afterBlank = true;
      continue;
    }
    if (c == '<' || c >= 0x80 || c < 0x20 || c == 0x7F) {
      *error = kStatusUnexpectedChar;
      return pos;
    }
    if (afterBlank) {
      if (unquoted) {
        *error = 0;
        return i;
      }
      *error = kStatusNoTrailingQuote;
      return pos;
    }
    // Leaves room for a terminator, so at most outSize - 1 characters are copied.
    if (out->size() + 1 >= outSize) {
      if (*error == 0) *error = kStatusUrlTooLong;
      return pos;
    }
    out->push_back(static_cast<char>(c));
  }
}

namespace {

// A new link that is not entered: a page outside the starting page's folder (StayBelow), one an
// exclude filter names, or one deeper than the search depth.
bool IgnoresNewLink(const LinkAnalysisDataStruct* record, const ParsedUrl& url) {
  const bool inside = (url.urlFlags & kCrawlOutside) == 0;
  // Only HTML pages are held to the starting folder; other file types elsewhere on the site are
  // still entered.
  if (record->HasFlag(kLinkStayBelow) && inside && GetUrlFileType(record, url.path) == kFileHtml &&
      !IsUrlBelow(record, record->startServer, record->startingPage, url.host, url.path)) {
    return true;
  }
  if (IsExcludedByFilter(record, url.host, url.path)) return true;
  // A depth of 0 means no limit. With depth 1, /a/b.htm has two slashes and stays, while
  // /a/b/c.htm has three and is ignored.
  return !record->HasFlag(kLinkSearchAllInsideLinks) && record->insideSearchDepth != 0 && inside &&
         std::count(url.path.begin(), url.path.end(), '/') > record->insideSearchDepth + 1;
}

}  // namespace

bool IsExcludedByFilter(const LinkAnalysisDataStruct* record, std::string_view host, std::string_view path) {
  for (const LinkFilterEntry& filter : record->filters) {
    std::string filterHost;
    std::string filterPath;
    // The length is bounded by the array, so a filter that fills it without a terminator is still
    // read correctly.
    SplitUrl(std::string_view(filter.url, strnlen(filter.url, sizeof filter.url)), &filterHost, &filterPath, true);
    const bool match = (filter.flags & kFilterSubdirectories) != 0
                           ? IsUrlBelow(record, filterHost, filterPath, host, path)
                           : IsSameUrl(record, filterHost, filterPath, host, path, nullptr);
    if (match) return true;
  }
  return false;
}

// Returns 1 when scanning may go on, which includes links that were ignored or already known, and
// 0 on a stop request, a mutex not obtained or a failed database entry.
int AddFoundLink(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread, const LinkDatabaseItem& parent,
                 std::string_view text, uint32_t attributeFlags, int32_t tagType) {
  (void)thread;
  // The value, its resolution and the rules that ignore a new link read only the page and the
  // settings: they run before "DatabaseMutex" is taken, so the workers share only the search
  // for a duplicate and the append.
  if (record->StopRequested()) return 0;
  record->counters.linksFound.fetch_add(1);
  std::string raw(text.substr(0, 511));
  if (record->searchMode == 1) std::replace(raw.begin(), raw.end(), '\\', '/');

  int error = 0;
  int32_t status = 0;
  // A bare quoted slash names the server's root.
  const bool root = raw == "\"/\"";
  const size_t valuePos = root ? raw.size() : FindAttributeValue(raw, 0, true, &error);
  std::string resolved;
  std::string value;
  const std::string_view valueText = std::string_view(raw).substr(std::min(valuePos, raw.size()));
  if (root) {
    resolved = "/";
  } else if (error == 0 || error == kStatusNoLeadingQuote) {
    // A script address is not resolved as a page; the OK status sends it to the unique error-style
    // path below, unless an error replaces that status.
    if (StartsWithNoCase(valueText, "javascript:")) status = kStatusOk;
    int32_t type = kUrlUndefined;
    uint32_t flags = 0;
    GetUrlScheme(valueText, &type, &flags);
    std::string directory;
    size_t from = valuePos;
    const bool relative = (type == kUrlHttp || type == kUrlHttps) && !StartsWithNoCase(valueText, "http") &&
                          valueText.substr(0, 2) != "//" && valueText.substr(0, 1) != "/";
    // The parent's path plus "#x" loses its fragment further down and then equals the parent's
    // path, so such a link ends without an entry.
    if (relative && valueText.substr(0, 1) == "#") {
      // A jump inside the page names the page itself.
      directory = parent.path;
    } else if (relative) {
      const std::string base = ReadLinkText(record, parent, LinkTextField::Base);
      directory = base.empty() ? std::string(parent.path) : base;
      // A slash inside the query must not count as a folder.
      directory.resize(std::min(directory.find('?'), directory.size()));
      if (raw.compare(from, 2, "./") == 0) from += 2;
      int up = 0;
      while (raw.compare(from, 3, "../") == 0) {
        from += 3;
        ++up;
      }
      // Removes the file name and one folder per "../". From /a/b/c.htm, "../d.htm" leaves /a and
      // gives /a/d.htm; too many steps end at the root.
      for (int i = 0; i <= up; ++i) {
        const size_t slash = directory.rfind('/');
        if (slash == npos) {
          directory.clear();
          break;
        }
        directory.resize(slash);
      }
      if (directory.empty() || directory.back() != '/') directory += '/';
    }
    // Keeps the size left for the value at 1 or more, as the unsigned subtraction below would
    // otherwise wrap.
    if (directory.size() >= kLinkPathSize) directory.resize(kLinkPathSize - 1);
    const size_t stop = CopyAttributeValue(raw, from, &value, kLinkPathSize - directory.size(), &error, '"', '\'');
    if (value.empty() && error != 0) {
      resolved = raw.substr(std::min(stop, raw.size()), 64);
    } else {
      resolved = directory + value;
    }
  } else {
    resolved = raw.substr(std::min(valuePos, raw.size()), 64);
  }
  // In CONTENT="5; URL=next.htm" the address has no opening quote of its own but stops at the
  // closing one, so this error is normal for META.
  if (tagType == kTagMeta && error == kStatusNoLeadingQuote) error = 0;
  if (error == 0 && status == 0) {
    int32_t type = kUrlUndefined;
    uint32_t flags = 0;
    GetUrlScheme(resolved, &type, &flags);
    // A fragment names a place in the page; the page is the link that is checked.
    if (type == kUrlHttp || type == kUrlHttps) resolved.resize(std::min(resolved.find('#'), resolved.size()));
  }
  if (error != 0 || status == kStatusOk) {
    status = error != 0 ? error : kStatusOk;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%s%08d", "/QV_ERROR", static_cast<int>(++g_errorPathNumber));
    resolved = (prefix + resolved).substr(0, kLinkPathSize - 1);
  }
  if (EqualsNoCase(resolved, parent.path)) return 1;
  if (tagType == kTagMeta && EqualsNoCase(value, "none")) return 1;

  const ParsedUrl url = ParseUrl(record, parent.host, parent.port, resolved);
  const uint32_t hash = HashUrl(url.host, url.path);
  const bool web = url.urlType == kUrlHttp || url.urlType == kUrlHttps;
  // Only worked out here: an ignored address that is already in the database still gets its
  // references below.
  const bool ignored = IgnoresNewLink(record, url);

  // Held until the return, so no other worker can append the same address between the search and
  // the append.
  LinkMutexHold database(record, kDatabaseMutex);
  if (!database.held()) return 0;
  int32_t duplicate = -1;
  int32_t carried = 0;
  // The key only narrows the choice; IsSameUrl decides.
  if (const std::vector<int32_t>* candidates = record->items.WithAddressKey(LinkAddressKey(url.host, url.path))) {
    for (const int32_t index : *candidates) {
      LinkDatabaseItem& item = record->items[index];
      std::string_view host = item.host;
      std::string_view path = item.path;
      record->items.FoundAddress(index, &host, &path);
      bool queryCut = false;
      if (!IsSameUrl(record, host, path, url.host, url.path, &queryCut)) continue;
      // Such a match does not count as a duplicate until its count passes the cutoff. With cutoff
      // 2, an item starting at 0 lets three matches through, raising it to 3; the fourth marks it
      // and ends the search. The last raised count is handed on to the new item.
      if (queryCut && web) {
        if (item.redirectCount > record->redirectCutoff) {
          item.status = kStatusTooManyRedirects;
          duplicate = index;
          break;
        }
        carried = ++item.redirectCount;
        continue;
      }
      duplicate = index;
      break;
    }
  }
  if (duplicate >= 0) {
    // The link is recorded in both directions, on the found item and on the parent.
    return AddItemReference(record, duplicate, parent.index, 0) && AddItemReference(record, parent.index, duplicate, 1);
  }

  if (ignored) return 1;
  // The request points at locals of this call, so it must not be kept beyond the append.
  LinkAppendRequest request{&parent, &url, hash, carried, attributeFlags, tagType, valueText, status};
  return AppendDatabaseItem(record, request) >= 0 ? 1 : 0;
}

// Links are entered in table order, not page order. False means stopped or failed, and links
// entered before that stay.
bool ScanPageForLinks(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread, const LinkDatabaseItem& parent,
                      std::string_view page) {
  const LinkScanText text(page);
  const std::string& upper = text.upper();
  SkipRanges skips;
  int32_t led = 1;
  bool sealed = false;
  for (const LinkTagEntry& row : kLinkTags) {
    const bool skipRow = row.type == kTagComment || row.type == kTagSkipped;
    if (!skipRow && !sealed) {
      skips.Seal();
      sealed = true;
    }
    size_t pos = 0;
    while (pos < upper.size()) {
      if (record->StopRequested()) return false;
      LinkTagMatch match;
      const size_t after = ScanForTag(text, pos, row, &match);
      if (after == npos) break;
      if (!match.found) {
        pos = after;
        continue;
      }
      if (thread != nullptr) thread->state = led;
      led = led % 6 + 1;
      if (skipRow) {
        // The range runs from behind the opening tag to the start of the closing text. Scanning
        // resumes inside it, so a nested opening adds an overlapping range.
        skips.Add(after, match.attribute);
        pos = after;
        continue;
      }
      if (skips.Contains(after)) {
        pos = after;
        continue;
      }
      const size_t linkStart = row.continueAtAttribute != 0 ? match.attribute : after;
      uint32_t flags = 0;
      if (row.type == kTagImage || row.type == kTagBackground || row.type == kTagInput ||
          row.type == kTagTableBackground) {
        // The size and text attributes belong to the same tag as the address.
        const size_t open = text.LastAngleBefore(match.tag);
        const size_t from = open == npos ? match.tag : open;
        if (!TagHasAttribute(upper, from, match.tagClose, "ALT")) flags |= kAttrNoAlt;
        if (!TagHasAttribute(upper, from, match.tagClose, "WIDTH")) flags |= kAttrNoWidth;
        if (!TagHasAttribute(upper, from, match.tagClose, "HEIGHT")) flags |= kAttrNoHeight;
      }
      // Passes the original page text, since the upper-case copy would spoil the address.
      if (AddFoundLink(record, thread, parent, page.substr(linkStart), flags, row.type) == 0) return false;
      // The attribute may be found at the tag's own position or just after it; the second term
      // guarantees that the scan moves forward.
      pos = std::max(linkStart, match.tag + 1);
    }
  }
  return true;
}

// Builds a stand-alone parent holding only the start server and port, and wraps the page as
// ="page"> so that it parses like a quoted HREF value. The filters and other rules therefore apply
// to the starting page too.
int SeedStartPage(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread) {
  LinkDatabaseItem parent{};
  std::snprintf(parent.host, sizeof parent.host, "%s", record->startServer);
  parent.port = record->startPort;
  const std::string text = std::string("=\"") + record->startingPage + "\">";
  return AddFoundLink(record, thread, parent, text, 0, kTagAnchor);
}
