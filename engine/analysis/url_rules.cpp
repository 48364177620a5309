// Naming rules for requests: page URLs, extensions, directories, the home page, referring sites
// and domain endings.
#include "url_rules.h"

#include <algorithm>
#include <cstring>

#include "qvwin/qvpath.h"

namespace {

// Cuts and joins URL, referrer and domain text by looking for separators and dots, keeping no
// state between calls. Functions that build text write into the caller's buffer through
// AppendBounded, which truncates silently and carries the running length; those that cut text
// return a view into their argument, valid only as long as that text. BuildPageUrl writes the
// prefix and leaves the rest to FinishPageUrl, and FirstDirectoryLength finds where the path
// starts before FirstDirectoryLengthBehind measures its first level.
constexpr size_t kReferrerSiteSpan = 199;
constexpr size_t kReferrerQueryKept = 36;  // "?" and 35 characters of query

size_t FindSeparator(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (IsPathSeparator(text[i])) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AppendBounded(char* out, size_t capacity, size_t* length, std::string_view text) {
  if (capacity == 0) return;
  // One place is held back for the NUL: with capacity 8 and length 5 the room is 2, so "index"
  // adds "in" and the NUL lands in out[7]. On entry *length must be below capacity, because the
  // NUL is written even when nothing fits.
  const size_t room = capacity - 1 > *length ? capacity - 1 - *length : 0;
  const size_t n = std::min(room, text.size());
  if (n) memcpy(out + *length, text.data(), n);
  *length += n;
  out[*length] = 0;
}

std::string_view UrlExtension(std::string_view url) {
  size_t segment = 0;
  for (size_t i = url.size(); i > 0; --i) {
    if (IsPathSeparator(url[i - 1])) {
      segment = i;
      break;
    }
  }
  const size_t dot = url.rfind('.');
  // A dot before the last segment belongs to a directory or host: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || dot < segment) return {};
  return url.substr(dot + 1);
}

PageUrl BuildPageUrl(char* out, size_t capacity, std::string_view prefix, bool ftp, std::string_view url,
                     std::string_view homePageFile) {
  size_t length = 0;
  if (capacity) out[0] = 0;
  AppendBounded(out, capacity, &length, prefix);
  return FinishPageUrl(out, capacity, length, ftp, url, homePageFile);
}

PageUrl FinishPageUrl(char* out, size_t capacity, size_t prefixLength, bool ftp, std::string_view url,
                      std::string_view homePageFile) {
  PageUrl page;
  size_t length = prefixLength;
  page.prefixLength = length;
  if (ftp && (url.empty() || !IsPathSeparator(url[0])) && (length == 0 || !IsPathSeparator(out[length - 1]))) {
    AppendBounded(out, capacity, &length, "/");
  }
  AppendBounded(out, capacity, &length, url);
  // This view covers the text before any home page is added; later appends move length but not the
  // view.
  std::string_view whole(out, length);
  size_t segment = 0;
  for (size_t i = whole.size(); i > 0; --i) {
    if (IsPathSeparator(whole[i - 1])) {
      segment = i;
      break;
    }
  }
  const size_t dot = whole.rfind('.');
  if (dot == std::string_view::npos || dot < segment) {
    if (whole.empty() || !IsPathSeparator(whole.back())) AppendBounded(out, capacity, &length, "/");
    AppendBounded(out, capacity, &length, homePageFile);
    page.length = length;
    page.extension = UrlExtension(std::string_view(out, length));
    return page;
  }
  // The last segment has its "." already: the extension stands behind the last one.
  page.length = length;
  // The extension points into out, so it goes stale once the caller reuses the buffer.
  page.extension = whole.substr(dot + 1);
  return page;
}

bool IsHomePagePath(std::string_view path, std::string_view homePageFile, bool iisRule, bool hostMatches) {
  if (iisRule) {
    while (!path.empty() && IsPathSeparator(path.front())) path.remove_prefix(1);
    // An empty home page file would be a prefix of every path, hence the guard. Being a prefix
    // test, it also accepts a query behind the file name.
    return !homePageFile.empty() && StartsWithNoCase(path, homePageFile);
  }
  const bool rootOrHome = path == "/" || path == "\\" ||
                          (!homePageFile.empty() && !path.empty() && qvp::EqualNoCase(path.substr(1), homePageFile));
  return rootOrHome && hostMatches;
}

size_t FirstDirectoryLength(std::string_view pageUrl, std::string_view siteRoot) {
  size_t start = 0;
  if (!siteRoot.empty() && StartsWithNoCase(pageUrl, siteRoot)) {
    start = siteRoot.size();
  } else if (StartsWithNoCase(pageUrl, "http://")) {
    start = FindSeparator(pageUrl, 7);
    if (start == std::string_view::npos) return pageUrl.size();
  }
  return FirstDirectoryLengthBehind(pageUrl, start);
}

size_t FirstDirectoryLengthBehind(std::string_view pageUrl, size_t start) {
  if (start >= pageUrl.size()) return pageUrl.size();
  if (!IsPathSeparator(pageUrl[start])) {
    const size_t end = FindSeparator(pageUrl, start + 1);
    return end == std::string_view::npos ? pageUrl.size() : end + 1;
  }
  const size_t next = FindSeparator(pageUrl, start + 1);
  return next == std::string_view::npos ? start + 1 : next + 1;
}

std::string_view CutReferrerQuery(std::string_view referrer) {
  const size_t query = referrer.find('?');
  if (query == std::string_view::npos || referrer.size() <= query + kReferrerQueryKept) return referrer;
  return referrer.substr(0, query + kReferrerQueryKept);
}

size_t ReferringSite(std::string_view referrer, char* out, size_t capacity) {
  // The cut comes first, so a separator beyond it is not seen and no "/" is added.
  referrer = referrer.substr(0, std::min(referrer.size(), kReferrerSiteSpan));
  size_t length = 0;
  if (capacity) out[0] = 0;
  if (StartsWithNoCase(referrer, "file:///")) {
    AppendBounded(out, capacity, &length, referrer);
    return length;
  }
  size_t from = 0;
  if (StartsWithNoCase(referrer, "http://")) {
    from = 7;
  } else if (StartsWithNoCase(referrer, "https://")) {
    from = 8;
  } else if (StartsWithNoCase(referrer, "ftp://")) {
    from = 6;
  }
  const size_t end = referrer.find_first_of("/\\:", from);
  if (end == std::string_view::npos) {
    AppendBounded(out, capacity, &length, referrer);
    return length;
  }
  AppendBounded(out, capacity, &length, referrer.substr(0, end));
  AppendBounded(out, capacity, &length, "/");
  return length;
}

std::string_view DomainSuffix(std::string_view domain) {
  const size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ending = domain.substr(dot + 1);
  if (ending.size() <= 2 || AllDigits(ending)) return {};
  return ending;
}

std::string_view CountryLabel(std::string_view domain) {
  const size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view label = domain.substr(dot + 1);
  // A domain ending in "." also yields an empty view, since AllDigits accepts empty text.
  return AllDigits(label) ? std::string_view() : label;
}
