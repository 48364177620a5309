// How the per-hit analysis names what a request asked for: page URLs under the site prefix,
// their extensions and first directory level, the home-page test, referring sites and domain
// suffixes. Pure functions over views; the callers own the buffers.
#pragma once

#include <cstddef>
#include <string_view>

#include "qvwin/qvpath.h"

// ASCII case-insensitive equality of the first `n` characters. Inline: it runs several times
// for every record counted.
inline bool SameNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}
// ASCII case-insensitive prefix test.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameNoCase(text.data(), prefix.data(), prefix.size());
}
// Whether the NUL-terminated `text` equals `view` without regard to ASCII case.
inline bool TextEqualsNoCase(const char* text, std::string_view view) {
  const std::string_view whole(text);
  return whole.size() == view.size() && SameNoCase(whole.data(), view.data(), view.size());
}
// Whether every character is a decimal digit (an empty text counts as digits).
bool AllDigits(std::string_view text);
inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Appends `text` to out[*length], never beyond capacity - 1 characters; keeps the NUL.
void AppendBounded(char* out, size_t capacity, size_t* length, std::string_view text);

// A page URL written into the caller's buffer.
struct PageUrl {
  size_t prefixLength = 0;      // the site prefix; the path stands behind it
  size_t length = 0;
  std::string_view extension;   // behind the last "." of the last segment; empty when none
};
// Writes prefix + (for FTP a "/" when neither side has one) + url, and for a last segment
// without "." a "/" when missing and the home page file (a directory asks for its default page).
PageUrl BuildPageUrl(char* out, size_t capacity, std::string_view prefix, bool ftp, std::string_view url,
                     std::string_view homePageFile);
// The same behind a prefix already written in out[0, prefixLength) (with its NUL).
PageUrl FinishPageUrl(char* out, size_t capacity, size_t prefixLength, bool ftp, std::string_view url,
                      std::string_view homePageFile);
// The text behind the last "." of the URL's last segment; empty when that segment has none.
std::string_view UrlExtension(std::string_view url);

// Whether a page path asks for the home page. The IIS rule: behind leading separators the path
// begins with the home page file. Otherwise: the path is "/" or "\", or the home page file
// behind its first character, and `hostMatches` (the page lies on the profile's site).
bool IsHomePagePath(std::string_view path, std::string_view homePageFile, bool iisRule, bool hostMatches);

// The length of the page URL's first directory level ("http://host/dir/"), counted from the
// site root when the URL lies under it, else behind the host of an "http://" URL, else from
// the start; the root directory ("http://host/") for a page at the top.
size_t FirstDirectoryLength(std::string_view pageUrl, std::string_view siteRoot);
// The same counted from `start` (the length of the site root or host the URL begins with).
size_t FirstDirectoryLengthBehind(std::string_view pageUrl, size_t start);

// The referrer with its query cut to 35 characters behind the first "?".
std::string_view CutReferrerQuery(std::string_view referrer);
// The referring site: "file:///" referrers whole; otherwise (behind "http://", "https://" or
// "ftp://") the text up to the first "/", "\" or ":", ended by "/". Writes at most capacity - 1
// characters of the first 199 of the referrer; returns the length.
size_t ReferringSite(std::string_view referrer, char* out, size_t capacity);

// The domain's ending behind its last "." when it has more than 2 characters and is not all
// digits; empty otherwise.
std::string_view DomainSuffix(std::string_view domain);
// The domain's last label when it has a "." and the label is not all digits; else empty.
std::string_view CountryLabel(std::string_view domain);
