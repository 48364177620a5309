/*
 * Turns two text lists in the program folder into editable entries and back. The intranet text is
 * split up here, while the ad file is stepped through with the engine's reader and its raw text is
 * read only when an unread rest must be kept. Loading fills the entries up to the limit and puts
 * what follows into the tail; formatting writes the entries and then that tail. Insertion relies
 * on the entries being in order already, as loading does not sort them.
 */
#include "site_lists.h"

#include <cstdio>
#include <cstring>

#include "hitcore/adviews.h"
#include "qvwin.h"
#include "qvwin/atomic_file.h"
#include "qvwin/qvpath.h"

namespace site {
namespace {

constexpr size_t kIntranetLineMax = 1023;
constexpr size_t kListFileMax = 8u << 20;

std::string Cut(std::string_view text, size_t max) { return std::string(text.substr(0, max)); }

std::string ProgramFile(const char* name) { return qvp::JoinPath(qvp::ProgramDir(), name); }

std::string ReadList(const char* name) {
  std::string text;
  // The text is cleared on failure so that nothing a broken-off read left in it gets parsed.
  if (!qvp::ReadWholeFile(ProgramFile(name), text, kListFileMax)) text.clear();
  return text;
}

// The blank holds an empty field's place, because the parser skips empty tokens: "a.com,,Oslo"
// would load Oslo as the description, "a.com, ,Oslo" keeps it as the city. The result refers to
// the argument or to the static, so the argument must outlive it.
const std::string& OrBlank(const std::string& s) {
  static const std::string blank = " ";
  return s.empty() ? blank : s;
}

}  // namespace

IntranetList ParseIntranetText(std::string_view text) {
  IntranetList list;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lineStart = pos;
    size_t nl = text.find('\n', pos);
    size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    // A line is read up to 1023 characters; the rest of a longer one is read as the next line.
    if (next - pos > kIntranetLineMax) next = pos + kIntranetLineMax;
    std::string_view line = text.substr(pos, next - pos);
    pos = next;
    for (std::string_view end : {std::string_view("\r\n"), std::string_view("\n\r"), std::string_view("\n")}) {
      size_t at = line.find(end);
      if (at != std::string_view::npos) line = line.substr(0, at);
    }
    if (line.find(',') == std::string_view::npos) continue;
    // Tested only once a further line with a comma turns up, so a file of exactly 1000 entries
    // does not count as cut short.
    if (list.entries.size() >= kListLimit) {
      list.limitHit = true;
      // Starts at lineStart because pos has already moved past the line that did not fit.
      list.tail = std::string(text.substr(lineStart));
      break;
    }
    std::string_view tokens[6];
    size_t count = 0, at = 0;
    while (at <= line.size() && count < 6) {
      size_t comma = line.find(',', at);
      std::string_view token = line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
      if (!token.empty()) tokens[count++] = token;
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
    IntranetEntry e;
    e.domain = Cut(tokens[0], kIntranetDomainMax);
    e.description = Cut(tokens[1], kIntranetDescriptionMax);
    e.city = Cut(tokens[2], kIntranetCityMax);
    e.state = Cut(tokens[3], kIntranetStateMax);
    e.country = Cut(tokens[4], kIntranetCountryMax);
    e.pattern = Cut(tokens[5], kIntranetPatternMax);
    list.entries.push_back(std::move(e));
  }
  return list;
}

std::string FormatIntranetList(const IntranetList& list) {
  std::string out;
  for (const IntranetEntry& e : list.entries) {
    out += e.domain.empty() ? std::string("Unknown") : e.domain;
    for (const std::string* f : {&e.description, &e.city, &e.state, &e.country, &e.pattern}) {
      out += ',';
      out += OrBlank(*f);
    }
    out += "\r\n";
  }
  return out + list.tail;
}

IntranetList LoadIntranetList() { return ParseIntranetText(ReadList("QVINTRA.TXT")); }

bool SaveIntranetList(const IntranetList& list) {
  return qvp::WriteFileAtomic(ProgramFile("QVINTRA.TXT"), FormatIntranetList(list));
}

// An entry goes after those of equal domain: a second "b" put into a, b, c gets index 2. An empty
// list gives 0.
size_t InsertIntranetEntry(IntranetList& list, IntranetEntry entry) {
  size_t i = 0;
  while (i < list.entries.size() && lstrcmpA(list.entries[i].domain.c_str(), entry.domain.c_str()) <= 0) ++i;
  list.entries.insert(list.entries.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
  return i;
}

AdList LoadAdList() {
  AdList list;
  FILE* file = CVX_OpenAdViewsDataFile();
  if (!file) return list;
  for (;;) {
    // Noted before the read, so that a tail cut here begins with the very line that stopped the
    // loading.
    long at = std::ftell(file);
    char name[kAdNameBuffer] = "", view[kAdTextBuffer] = "", click[kAdTextBuffer] = "";
    int r = CVX_GetAdViewsEntry(file, name, view, click);
    if (r == 0) break;
    if (r < 0) {  // the engine reported the line and closed the file
      list.badLine = true;
      std::string text = ReadList("ADVIEWS.TXT");
      // An offset that ftell could not give, or one past the text just read, leaves the tail
      // empty; substr would throw on the latter.
      if (at >= 0 && static_cast<size_t>(at) <= text.size()) list.tail = text.substr(static_cast<size_t>(at));
      // Returns instead of breaking out, since the close after the loop would be a second one.
      return list;
    }
    if (!name[0] && !view[0] && !click[0]) continue;  // a line that holds no ad
    if (list.entries.size() >= kListLimit) {
      list.limitHit = true;
      std::string text = ReadList("ADVIEWS.TXT");
      if (at >= 0 && static_cast<size_t>(at) <= text.size()) list.tail = text.substr(static_cast<size_t>(at));
      break;
    }
    // The reader's order differs from the entry's: its name becomes the description and its view
    // the file.
    list.entries.push_back({Cut(view, kAdFileMax), Cut(click, kAdClickMax), Cut(name, kAdDescriptionMax)});
  }
  CVX_CloseAdViewsDataFile(file);
  return list;
}

std::string FormatAdList(const AdList& list) {
  std::string out;
  for (const AdEntry& e : list.entries) out += "\"" + e.file + "\",\"" + e.click + "\",\"" + e.description + "\"\r\n";
  return out + list.tail;
}

bool SaveAdList(const AdList& list) { return qvp::WriteFileAtomic(ProgramFile("ADVIEWS.TXT"), FormatAdList(list)); }

size_t InsertAdEntry(AdList& list, AdEntry entry) {
  size_t i = 0;
  while (i < list.entries.size() && lstrcmpA(list.entries[i].description.c_str(), entry.description.c_str()) <= 0) ++i;
  list.entries.insert(list.entries.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
  return i;
}

}  // namespace site
