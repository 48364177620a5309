// Listing texts and remote paths.
#include "ftp_listing.h"

#include <fnmatch.h>

#include <cctype>
#include <vector>

namespace ftp {

namespace {

// Skips `count` whitespace-separated fields; npos when the line has fewer.
size_t AfterFields(std::string_view line, int count) {
  // With count 3, "10-23-20 03:25PM <DIR> My Docs" gives the index of "My Docs": only the leading
  // fields are split, so spaces inside a name survive.
  size_t i = 0;
  for (int f = 0; f < count; ++f) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == line.size()) return std::string_view::npos;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  }
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  // A line that ends right after the last skipped field has no name and gives npos too.
  return i < line.size() ? i : std::string_view::npos;
}

}  // namespace

bool HasPattern(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

// The first character picks the layout: a digit means DOS, a UNIX file type letter the eight-field
// form.
std::string ListingName(std::string_view line, bool longForm) {
  if (!longForm) return LastPart(line);
  if (line.empty()) return "";
  size_t at = std::string_view::npos;
  if (std::isdigit(static_cast<unsigned char>(line[0]))) {
    at = AfterFields(line, 3);  // DOS: date, time, size or <DIR>
  } else if (std::string_view("-dlbcps").find(line[0]) != std::string_view::npos) {
    at = AfterFields(line, 8);  // UNIX: mode, links, owner, group, size, month, day, time or year
  }
  // A line of neither layout, or with too few fields, counts as its own name: "total 12" is
  // returned whole.
  if (at == std::string_view::npos) return std::string(line);
  std::string_view name = line.substr(at);
  if (line[0] == 'l') {
    size_t arrow = name.find(" -> ");
    if (arrow != std::string_view::npos) name = name.substr(0, arrow);
  }
  return std::string(name);
}

// Walks the listing line by line, dropping one CR before each LF and skipping blank lines, so both
// line-end styles give the same result.
std::string FilterListing(std::string_view listing, std::string_view pattern, bool longForm) {
  std::string out, pat(pattern);
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::string name = ListingName(line, longForm);
    // FNM_PERIOD makes a leading dot match only a literal one: "*" skips ".profile", while ".*"
    // finds it.
    if (!pat.empty() && fnmatch(pat.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    out += longForm ? std::string(line) : name;
    out += "\r\n";
  }
  return out;
}

// Parts are kept on a stack that ".." pops: "/a/b" with "../c" leaves a and c, hence "/a/c". At
// the root ".." has nothing to pop and is ignored, and empty parts vanish, so doubled and trailing
// slashes do too.
std::string JoinPath(std::string_view folder, std::string_view path) {
  std::string whole = !path.empty() && path[0] == '/' ? std::string(path) : std::string(folder) + "/" + std::string(path);
  std::vector<std::string> parts;
  size_t start = 0;
  // The last part sets start to size + 1, which ends the loop.
  while (start <= whole.size()) {
    size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// "/a/b" gives "/a"; "/a" and a bare name both give "/".
std::string FolderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string LastPart(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace ftp
