// Organisation names by domain (intranet list first, then a binary search of the scrambled
// organisation-name file), the intranet address match, and country and state names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hitcore/analysis_setup.h"
#include "hitcore/engine.h"
#include "qvwin.h"
#include "url_rules.h"

namespace {

// The organisation-name files store every byte above 13 shifted by this amount within 14..255.
constexpr unsigned kScrambleShift = 0x35;
// The 242 byte values 14..255, which the shift wraps round in. Bytes up to 13 stay outside it, so
// CR and LF read the same stored or plain.
constexpr unsigned kScrambledRange = 256 - 14;
constexpr DWORD kSearchBlock = 1024;
constexpr DWORD kLinearSpan = 400;  // below this span the lines are read one after the other
constexpr DWORD kVerifyRead = 300;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Orders by unsigned byte value with ASCII capitals folded to small letters, and puts a prefix
// before the longer text. The organisation file has to be sorted in this order, because
// LookupOrganizationIn halves its range by it and SearchLines stops at the first greater domain.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(FoldAscii(a[i]));
    const unsigned char y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Reads up to `size` bytes at `offset` and unscrambles them; the count read.
[[nodiscard]] DWORD ReadUnscrambled(HANDLE file, DWORD offset, char* out, DWORD size) {
  // Seeking before the read lets callers pass offsets in whatever order they like, as
  // VerifyOrganizationFile does when its lookups move the position between its own reads. A failed
  // seek or read gives 0, the same as the end of the file.
  if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 0;
  DWORD got = 0;
  if (!ReadFile(file, out, size, &got, nullptr)) return 0;
  for (DWORD n = 0; n < got; ++n) out[n] = static_cast<char>(UnscrambleOrganizationByte(static_cast<uint8_t>(out[n])));
  return got;
}

// The domain field of the line at `text`: up to its comma, line end or the text's end.
std::string_view DomainField(std::string_view text) {
  // Without a comma or line end the whole text comes back; LookupOrganizationIn recognises a field
  // cut off by its block from that equal length.
  const size_t end = text.find_first_of(",\r\n");
  return text.substr(0, end);
}

// Where the line behind the line end at `at` starts (one CR, LF or a pair of them).
size_t BehindLineEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  const char first = text[at++];
  // Two equal characters are two line ends, so "\n\n" keeps its empty line, while "\r\n" is
  // stepped over as one.
  if (at < text.size() && IsLineEnd(text[at]) && text[at] != first) ++at;
  return at;
}

void CopyField(char* out, size_t size, std::string_view text) {
  size_t length = 0;
  out[0] = 0;
  AppendBounded(out, size, &length, text);
}

// The first pattern with this domain wins, so the order of the list matters. The name goes to the
// start of record->line, which fits the nameOffset of 0 left by the caller's memset.
BOOL FromIntranet(const IntranetPattern* const* patterns, WORD count, const char* domain, OrganizationRecord* record) {
  for (WORD n = 0; n < count; ++n) {
    const IntranetPattern* p = patterns[n];
    if (!qvp::EqualNoCase(p->domain, domain)) continue;
    CopyField(record->line, sizeof record->line, p->organisation);
    CopyField(record->city, sizeof record->city, p->city);
    CopyField(record->state, sizeof record->state, p->state);
    CopyField(record->country, sizeof record->country, p->country);
    return 1;
  }
  return 0;
}

// Walks the lines of `text` from the start while they begin before `limit`: 1 with the record
// when the domain's line is found, else 0.
BOOL SearchLines(std::string_view text, size_t limit, bool atEnd, std::string_view domain, OrganizationRecord* record) {
  size_t at = 0;
  while (at < text.size() && at < limit) {
    const std::string_view line = text.substr(at);
    const size_t end = line.find_first_of("\r\n");
    if (end == std::string_view::npos && !atEnd) return 0;  // the line runs past the block
    const int order = CompareNoCase(DomainField(line), domain);
    // The lines are sorted, so a greater domain here means the one sought is absent.
    if (order > 0) return 0;
    if (order == 0) {
      size_t next = 0;
      return ParseOrganizationLine(line.data(), line.size(), record, &next);
    }
    if (end == std::string_view::npos) return 0;
    at += BehindLineEnd(line, end);
  }
  return 0;
}

}  // namespace

uint8_t ScrambleOrganizationByte(uint8_t text) {
  // Worked example: 'a' is 97, 97 - 14 + 53 = 136, stored as 150. A high byte wraps: 250 gives
  // 289, less 242 is 47, stored as 61.
  if (text <= 13) return text;
  return static_cast<uint8_t>(14 + (text - 14 + kScrambleShift) % kScrambledRange);
}

uint8_t UnscrambleOrganizationByte(uint8_t stored) {
  if (stored <= 13) return stored;
  // Adding the range before taking off the shift keeps the sum from going below zero: 150 gives
  // 136 + 242 - 53 = 325, less 242 is 83, which is 97 again.
  return static_cast<uint8_t>(14 + (stored - 14 + kScrambledRange - kScrambleShift) % kScrambledRange);
}

// Raises small letters in place, at the start and behind a space, comma, hyphen or ampersand, and
// leaves capitals alone. A text beginning with "Vorn" keeps its first letter as it is and skips
// the pass over dotted initials.
void CapitalizeOrganizationName(char* text) {
  if (!text || !*text) return;
  const bool vorn = StartsWithNoCase(text, "Vorn");
  const size_t length = strlen(text);
  if (!vorn && IsLower(text[0])) text[0] = UpperAscii(text[0]);
  for (size_t i = 1; i < length; ++i) {
    if (IsLower(text[i]) && strchr(" ,-&", text[i - 1])) text[i] = UpperAscii(text[i]);
  }
  if (vorn) return;
  for (size_t i = 1; i + 2 < length; ++i) {
    if (text[i] == '.' && text[i + 2] == '.' && IsLower(text[i - 1])) text[i - 1] = UpperAscii(text[i - 1]);
  }
}

// Splits domain,organisation,city,state,country. "acme.com,Acme, Inc.,Boston,MA,US" gives US, MA
// and Boston from the right, and the rest, "Acme, Inc.", is the name. record->line then holds the
// domain, a zero byte and the name, with nameOffset 9. A line without a comma behind its domain
// returns 0 and leaves the record untouched.
BOOL ParseOrganizationLine(const char* text, size_t length, OrganizationRecord* record, size_t* next) {
  const std::string_view all(text, length);
  const size_t domainEnd = all.find_first_of(",\r\n");
  if (domainEnd == std::string_view::npos || all[domainEnd] != ',') return 0;
  size_t lineEnd = all.find_first_of("\r\n", domainEnd);
  if (lineEnd == std::string_view::npos) lineEnd = length;
  if (next) *next = BehindLineEnd(all, lineEnd);
  const std::string_view line = all.substr(0, lineEnd);

  // The text must not lie inside the record, since this clears it before the fields are copied.
  memset(record, 0, sizeof *record);
  CopyField(record->line, sizeof record->line, line);
  // The last three fields are taken from the end, since the organisation may hold commas.
  size_t cuts[3];
  size_t found = 0;
  // Collects up to three commas from right to left; cuts[0] is the one before the country. The
  // comma that ends the domain is not counted.
  for (size_t at = line.size(); found < 3 && at > domainEnd + 1;) {
    const size_t comma = line.rfind(',', at - 1);
    if (comma == std::string_view::npos || comma <= domainEnd) break;
    cuts[found++] = comma;
    at = comma;
  }
  char* fields[3] = {record->country, record->state, record->city};
  const size_t sizes[3] = {sizeof record->country, sizeof record->state, sizeof record->city};
  size_t fieldEnd = line.size();
  for (size_t k = 0; k < 3; ++k) {
    const size_t start = k < found ? cuts[k] + 1 : domainEnd + 1;
    if (k < found) {
      CopyField(fields[k], sizes[k], line.substr(start, fieldEnd - start));
      fieldEnd = cuts[k];
    } else if (k == found) {
      // Fewer commas than fields: the text behind the domain fills the last field taken.
      CopyField(fields[k], sizes[k], line.substr(start, fieldEnd - start));
      // Nothing is left for the name: "x.org,Some Org,US" gives country US, state "Some Org" and
      // an empty name.
      fieldEnd = start;
    }
  }
  const size_t nameStart = domainEnd + 1;
  const size_t nameEnd = std::max(fieldEnd, nameStart);
  // The whole line was copied above, so these zero bytes cut it into domain and name. The checks
  // are for lines longer than the buffer, where a cut would fall outside it.
  if (domainEnd < sizeof record->line) record->line[domainEnd] = 0;
  if (nameEnd < sizeof record->line) record->line[nameEnd] = 0;
  record->nameOffset = static_cast<WORD>(std::min(nameStart, sizeof record->line - 1));
  CapitalizeOrganizationName(record->line + record->nameOffset);
  CapitalizeOrganizationName(record->city);
  CapitalizeOrganizationName(record->state);
  return 1;
}

BOOL LookupOrganization(const AnalysisContext* context, DWORD fileSize, const char* domain, OrganizationRecord* record) {
  if (!context) return 0;
  return LookupOrganizationIn(context->intranetPatterns, context->intranetCount, context->organisationFile, fileSize,
                              domain, record);
}

// Binary search by byte offset, since lines differ in length. The line sought, if present, starts
// at or after low and before high, and low is 0 or the start of a line. Once the span is 400 bytes
// or less, SearchLines reads the rest in order.
BOOL LookupOrganizationIn(const IntranetPattern* const* intranet, WORD intranetCount, HANDLE file, DWORD fileSize,
                          const char* domain, OrganizationRecord* record) {
  if (!domain || !*domain || !record) return 0;
  memset(record, 0, sizeof *record);
  if (FromIntranet(intranet, intranetCount, domain, record)) return 1;
  if (!file || file == INVALID_HANDLE_VALUE) return 0;
  const std::string_view wanted(domain);
  char block[kSearchBlock];
  DWORD low = 0;
  DWORD high = fileSize;
  while (high - low > kLinearSpan) {
    const DWORD middle = low + (high - low) / 2;
    const DWORD got = ReadUnscrambled(file, middle, block, kSearchBlock);
    if (got < 2) return 0;
    const std::string_view text(block, got);
    const size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) return 0;
    // The middle usually falls inside a line, so the comparison uses the next one. With middle
    // 5000 and a CR LF at block offset 30, lineStart is 5032; a smaller domain there moves low to
    // 5032.
    const size_t start = BehindLineEnd(text, end);
    const DWORD lineStart = middle + static_cast<DWORD>(start);
    if (start >= got && middle + got < fileSize) return 0;  // a line longer than the block
    if (start >= got || lineStart >= high) {
      // No line starts between the middle and the upper bound: the line sought starts before.
      high = middle + 1;
      continue;
    }
    const std::string_view line = text.substr(start);
    const std::string_view field = DomainField(line);
    if (field.size() == line.size() && middle + got < fileSize) return 0;  // the line runs past the block
    const int order = CompareNoCase(field, wanted);
    if (order < 0) {
      // This line is already known to be smaller, but low has to stay on a line start for the
      // final pass, which steps over it.
      low = lineStart;
    } else if (order > 0) {
      high = lineStart;
    } else {
      size_t next = 0;
      return ParseOrganizationLine(line.data(), line.size(), record, &next);
    }
  }
  // Reads on past high where the file allows, so that a line starting just before high can be seen
  // to its end.
  const DWORD ask = std::min<DWORD>(kSearchBlock, fileSize - low);
  const DWORD got = ReadUnscrambled(file, low, block, ask);
  return SearchLines(std::string_view(block, got), high - low, low + got >= fileSize, wanted, record);
}

// Looks up the domain of one file line after another through LookupOrganization and reports the
// number of misses. A domain in the intranet list counts as found without the file being searched.
// The result 1 means the check ran, even with misses.
BOOL VerifyOrganizationFile(const AnalysisContext* context, UpdateStatusProc status) {
  if (!context || !context->organisationFile || context->organisationFile == INVALID_HANDLE_VALUE) return 0;
  const DWORD size = context->organisationFileSize;
  char block[kVerifyRead];
  char domain[kVerifyRead + 1];
  char text[kVerifyRead + 64];
  DWORD at = 0;
  int32_t line = 0;
  int32_t misses = 0;
  while (at < size) {
    const DWORD got = ReadUnscrambled(context->organisationFile, at, block, std::min<DWORD>(kVerifyRead, size - at));
    if (got == 0) break;
    const std::string_view view(block, got);
    size_t end = view.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      if (at + got < size) break;  // a line longer than one read
      end = got;
    }
    CopyField(domain, sizeof domain, DomainField(view.substr(0, end)));
    ++line;
    if (status) {
      snprintf(text, sizeof text, "Looking for: %s of %ld", domain, static_cast<long>(line));
      status(0, text, 0);
    }
    OrganizationRecord record;
    // Unattended or not, a miss is only counted: the report path never stops for a question.
    if (domain[0] && !LookupOrganization(context, size, domain, &record)) ++misses;
    // If a read ends between CR and LF, the LF starts the next read as an empty line, and the test
    // for an empty domain keeps it out of the misses.
    at += static_cast<DWORD>(BehindLineEnd(view, end));
  }
  snprintf(text, sizeof text, "Couldn't find %ld domains.", static_cast<long>(misses));
  if (glpfnDisplayReportError) {
    glpfnDisplayReportError(nullptr, " Error ", text, 0, 0, 0);
  } else {
    MessageBoxA(nullptr, text, " Error ", MB_OK);
  }
  return 1;
}

// An unknown code comes back as the caller's own pointer, so the result is borrowed: don't free it
// or keep it longer than the code or the vocabulary.
const char* GetCountryName(const AnalysisContext* context, const char* code) {
  if (!code) code = "";
  const std::string* name =
      context && context->vocabulary ? FindNameEntry(context->vocabulary->countries, code) : nullptr;
  return name ? name->c_str() : code;
}

const char* GetStateName(const AnalysisContext* context, const char* code) {
  if (!code) code = "";
  const std::string* name = context && context->vocabulary ? FindNameEntry(context->vocabulary->states, code) : nullptr;
  return name ? name->c_str() : code;
}

// Stores the parts back to back, each closed by a zero byte: "10.0.*" becomes "10", "0", "*" with
// count 3. Empty or null text gives count 0.
BOOL SplitDottedName(SplitName* name, const char* text) {
  const std::string_view view(text ? text : "");
  char* parts = static_cast<char*>(malloc(view.size() + 1));
  if (!parts) return 0;
  memcpy(parts, view.data(), view.size());
  parts[view.size()] = 0;
  size_t count = view.empty() ? 0 : 1;
  for (size_t i = 0; i < view.size(); ++i) {
    if (parts[i] == '.') {
      parts[i] = 0;
      ++count;
    }
  }
  // The old block goes only after the new one is filled, so a failed allocation leaves the name
  // unchanged. parts must be null or come from malloc.
  free(name->parts);
  name->parts = parts;
  name->count = static_cast<WORD>(std::min<size_t>(count, 0xFFFF));
  return 1;
}

BOOL CopySplitName(SplitName* target, const SplitName& source) {
  size_t length = 0;
  // The running length is also the offset of the next part. A count of 0 reads nothing from
  // source.parts.
  for (WORD n = 0; n < source.count; ++n) length += strlen(source.parts + length) + 1;
  // malloc(0) may return null, which would look like a failure, so an empty name still gets one
  // byte.
  char* parts = static_cast<char*>(malloc(length ? length : 1));
  if (!parts) return 0;
  if (length) {
    memcpy(parts, source.parts, length);
  } else {
    parts[0] = 0;
  }
  free(target->parts);
  target->parts = parts;
  target->count = source.count;
  return 1;
}

bool MatchDottedPattern(const SplitName& pattern, const char* address) {
  std::string_view rest(address ? address : "");
  const size_t parts = rest.empty() ? 0 : static_cast<size_t>(std::count(rest.begin(), rest.end(), '.')) + 1;
  if (parts != pattern.count) return false;
  const char* want = pattern.parts;
  for (WORD n = 0; n < pattern.count; ++n) {
    const size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    const std::string_view p(want);
    want += p.size() + 1;
    if (!p.empty() && p.front() == '*') {
      const std::string_view tail = p.substr(1);
      // The length test must come first, or the subtraction would wrap below zero for a part
      // shorter than the tail.
      if (part.size() < tail.size() || !qvp::EqualNoCase(part.substr(part.size() - tail.size()), tail)) return false;
    } else if (!p.empty() && p.back() == '*') {
      const std::string_view head = p.substr(0, p.size() - 1);
      if (part.size() < head.size() || !StartsWithNoCase(part, head)) return false;
    } else if (!qvp::EqualNoCase(part, p)) {
      return false;
    }
  }
  return true;
}

// The first matching pattern in list order supplies the domain, the same field FromIntranet
// searches by. Without a match the caller's buffer is not written. Unlike LookupOrganization, this
// needs a context that is not null.
BOOL MatchIntranetAddress(const AnalysisContext* context, const char* address, char* domain, size_t size) {
  for (WORD n = 0; n < context->intranetCount; ++n) {
    const IntranetPattern* p = context->intranetPatterns[n];
    if (!MatchDottedPattern(p->pattern, address)) continue;
    CopyField(domain, size, p->domain);
    return 1;
  }
  return 0;
}
