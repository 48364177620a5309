// Loading the report vocabulary from REPORT.INI, with the placeholders of the report language.
#include "hitcore/vocabulary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_set>

#include "qvwin.h"
#include "rpl_variables.h"
#include "vocabulary_reader.h"
#include "vocabulary_text.h"

namespace {

// Builds the report's texts from an INI file and formats status codes with them.
// LoadReportVocabulary makes the two paths and hands them to LoadVocabulary, which creates a
// ReportIni and fills the record section by section. The ReportIni constructor loads the
// placeholder values first, because Read expands them in each value, defaults included. The list
// and entry parsers then work on expanded text. Keyed texts are matched to their fields by
// position alone, so key lists, section lists and the record must keep the same order.
constexpr size_t kMaxDefaultsItems = 100;

// The web-log engine's server errors end its list.
constexpr VocabularyKey kWebServerCodeKeys[] = {
    {"500", "500 Internal Error"},
    {"501", "501 Not Implemented"},
    {"502", "502 Temporarily Overloaded"},
    {"503", "503 Gateway Timeout"},
    {"UK", "%03d Incomplete / Undefined"},
};
constexpr auto kWebReturnCodeKeys = JoinKeys(kHttpReturnCodeKeys, kWebServerCodeKeys);
// ReadKeyedSections fills returnCodes by index, so the 16 shared keys and the 5 here must match
// its 21 slots.
static_assert(kWebReturnCodeKeys.size() == kReturnCodeTextCount);

// This order must be that of KeyedSections; swapping two entries in one place would put texts into
// the wrong fields.
constexpr VocabularySection kWebSections[] = {
    {"ReturnCodes", kWebReturnCodeKeys}, kGenericSection, kAddressTypeSection,
    kSuffixSection,                      kLegendSection,  kIntlSection,
};

// The section's key names in lower case; empty when the list did not fit the buffer.
std::optional<std::unordered_set<std::string>> KeyNames(const std::string& path, const char* section) {
  constexpr DWORD kKeyListBuffer = 1 << 16;
  std::vector<char> buffer(kKeyListBuffer);
  // With a null key the call returns the section's key names, each ended by a NUL and the list by
  // one more, which is where the loop below stops.
  DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), kKeyListBuffer, path.c_str());
  // A list that was cut short is reported as size - 2. No result is returned then, as missing
  // names would make ReadNumbered skip keys that exist.
  if (n >= kKeyListBuffer - 2) return std::nullopt;
  std::unordered_set<std::string> names;
  for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) names.insert(qvp::ToLowerAscii(p));
  return names;
}

}  // namespace

constexpr VocabularyDescription kWebVocabulary{.sections = kWebSections, .valueBuffer = 250};

std::array<std::span<std::string>, 6> KeyedSections(ReportVocabulary& v) {
  return {v.returnCodes, v.generic, v.addressTypes, v.suffixLabels, v.legends, v.intl};
}

// The description is kept by reference and must outlive this object.
ReportIni::ReportIni(std::string iniPath, const std::string& rplPath, const VocabularyDescription& description)
    : path_(std::move(iniPath)), description_(description) {
  // A missing language file only leaves the placeholders empty.
  (void)ReadRplVariables(rplPath);
}

std::string ReportIni::Read(const char* section, const char* key, const char* defaultValue, DWORD bufferSize) const {
  char buffer[kVocabularyListBuffer];
  bufferSize = std::min(bufferSize, kVocabularyListBuffer);
  GetPrivateProfileStringA(section, key, defaultValue, buffer, bufferSize, path_.c_str());
  // Expansion can lengthen the text, so the limit is applied again: a buffer of 250 keeps 249
  // characters.
  return ExpandRplVariables(buffer, bufferSize - 1);
}

void ReportIni::ReadNameLists(std::span<std::string, 7> shortWeekdays, std::span<std::string, 7> longWeekdays,
                              std::span<std::string, 12> shortMonths, std::span<std::string, 12> longMonths) const {
  auto names = [&](const char* section, const char* key, const char* defaultValue, std::span<std::string> out) {
    std::vector<std::string> items = SplitList(Read(section, key, defaultValue, kVocabularyListBuffer), " ,");
    // A short list leaves the remaining names as they were. As blanks separate too, a name of two
    // words would take two places.
    for (size_t i = 0; i < out.size() && i < items.size(); ++i) out[i] = std::move(items[i]);
  };
  names("Weekdays", "Short", "Sun, Mon, Tue, Wed, Thu, Fri, Sat", shortWeekdays);
  names("Weekdays", "Long", "Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday", longWeekdays);
  names("Months", "Short", "Jan, Feb, Mar, Apr, May, Jun, Jul, Aug, Sep, Oct, Nov, Dec", shortMonths);
  names("Months", "Long",
        "January, February, March, April, May, June, July, August, September, October, November, December",
        longMonths);
}

void ReportIni::ReadKeyedSections(std::span<const std::span<std::string>> texts) const {
  for (size_t s = 0; s < description_.sections.size() && s < texts.size(); ++s) {
    const VocabularySection& section = description_.sections[s];
    for (size_t k = 0; k < section.keys.size() && k < texts[s].size(); ++k)
      texts[s][k] = Read(section.name, section.keys[k].key, section.keys[k].defaultValue, description_.valueBuffer);
  }
}

void ReportIni::ReadDateAndHours(uint16_t& dateOrder, HourList& afterHours, HourList& workHours) const {
  auto hoursOf = [&](const char* key, const char* defaultValue) {
    HourList hours;
    for (const std::string& item : SplitList(Read("intl", key, defaultValue, kVocabularyListBuffer), " ;,")) {
      // Hours beyond the array's capacity are dropped. A key that is present but empty gives no
      // hours, since the default stands in only for a missing key.
      if (hours.count == hours.hours.size()) break;
      hours.hours[hours.count++] = static_cast<uint16_t>(LeadingNumber(item));
    }
    return hours;
  };
  dateOrder = static_cast<uint16_t>(LeadingNumber(Read("intl", "iDate", "0", description_.valueBuffer)));
  afterHours = hoursOf("AfterHours", "1,2,3,4,5,6,7,17,18,19,20,21,22,23,0");
  workHours = hoursOf("WorkHours", "8,9,10,11,12,13,14,15,16");
}

uint16_t ReportIni::ReadCount(const char* section) const {
  return static_cast<uint16_t>(LeadingNumber(Read(section, "Count", "0", description_.valueBuffer)));
}

// "<prefix>1" .. "<prefix><Count>" of the section, a missing key read as empty. The keys present
// are listed once, so a large Count costs no look-up per missing key.
std::vector<std::string> ReportIni::ReadNumbered(const char* section, const char* prefix) const {
  uint16_t count = ReadCount(section);
  std::optional<std::unordered_set<std::string>> present = KeyNames(path_, section);
  std::vector<std::string> values;
  values.reserve(count);
  char key[32];
  for (unsigned n = 1; n <= count; ++n) {
    std::snprintf(key, sizeof key, "%s%u", prefix, n);
    // A missing key still adds an empty value, so that the value of key n stays at index n - 1.
    // Without a key list each key is read.
    if (present && !present->count(qvp::ToLowerAscii(key)))
      values.emplace_back();
    else
      values.push_back(Read(section, key, "", description_.valueBuffer));
  }
  return values;
}

std::vector<NameEntry> ReportIni::ReadNameEntries(const char* section) const {
  std::vector<NameEntry> entries;
  for (const std::string& value : ReadNumbered(section, "Item")) entries.push_back(ParseNameEntry(value));
  return entries;
}

std::vector<IntervalScale> ReportIni::ReadScales() const {
  std::vector<IntervalScale> scales;
  for (const std::string& value : ReadNumbered("Interval", "Scale"))
    if (auto scale = ParseIntervalScale(value)) scales.push_back(std::move(*scale));
  // The built-in scales step in only when no scale could be parsed; one usable scale is enough to
  // keep them out.
  if (scales.empty()) scales = BuiltInScales();
  return scales;
}

// Replaces each <name> by its looked-up value: with b standing for X, "a<b>c" gives "aXc". An
// unknown name vanishes, a second '<' starts the name anew, an unclosed '<' drops the rest of the
// text, and a '>' outside a name is dropped.
std::string ExpandPlaceholders(std::string_view text, size_t maxLength, const RplLookup& lookup) {
  std::string out;
  bool inName = false;
  size_t nameStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      inName = true;
      nameStart = i + 1;
    } else if (c == '>') {
      if (inName) {
        if (const std::string* value = lookup(text.substr(nameStart, i - nameStart))) out += *value;
        inName = false;
      }
    } else if (!inName) {
      out += c;
    }
    if (out.size() >= maxLength) break;
  }
  // The last value added may have run past the limit.
  if (out.size() > maxLength) out.resize(maxLength);
  return out;
}

std::string ExpandRplVariables(std::string_view text, size_t maxLength) {
  return ExpandPlaceholders(text, maxLength, [](std::string_view name) { return FindRplVariable(name); });
}

// Runs of separators count as one, so "a,,b" gives two items and an empty item cannot occur.
std::vector<std::string> SplitList(std::string_view text, std::string_view separators) {
  std::vector<std::string> items;
  size_t pos = 0;
  while ((pos = text.find_first_not_of(separators, pos)) != std::string_view::npos) {
    size_t end = text.find_first_of(separators, pos);
    items.emplace_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return items;
}

std::vector<std::string> ReadDefaultsList(const std::string& settingsFile, const char* key, const char* defaultValue,
                                          bool emptyMeansDefault) {
  char buffer[kVocabularyListBuffer];
  GetPrivateProfileStringA("Defaults", key, defaultValue, buffer, kVocabularyListBuffer, settingsFile.c_str());
  std::vector<std::string> items = SplitList(buffer, " ;,");
  // Covers a key that is present but holds no items, for which the profile call does not use the
  // default.
  if (items.empty() && emptyMeansDefault) items = SplitList(defaultValue ? defaultValue : "", " ;,");
  if (items.size() > kMaxDefaultsItems) items.resize(kMaxDefaultsItems);
  return items;
}

NameEntry ParseNameEntry(std::string_view value) {
  NameEntry e;
  // The last comma splits, so a name may contain commas: "Korea, Republic of,KR" gives the name
  // "Korea, Republic of" and the code "KR". Without a comma the code stays empty.
  size_t comma = value.rfind(',');
  if (comma == std::string_view::npos) {
    e.name = TrimBlanks(value);
    return e;
  }
  e.name = TrimBlanks(value.substr(0, comma));
  e.code = TrimBlanks(value.substr(comma + 1)).substr(0, 9);
  return e;
}

std::unique_ptr<ReportVocabulary> LoadReportVocabulary(const std::string& moduleFolder,
                                                       const std::string& languageName) {
  return LoadVocabulary<ReportVocabulary>(qvp::JoinPath(moduleFolder, "REPORT.INI"),
                                          qvp::JoinPath(moduleFolder, "Template/" + languageName + ".RPL"),
                                          kWebVocabulary);
}

std::unique_ptr<ReportVocabulary> CopyReportVocabulary(const ReportVocabulary& source) {
  return CopyVocabulary(source);
}

// Compares the status as text, so the "UK" key can never match a number. With the web keys, 404
// gives slot 15 and 500 gives 16.
int ReturnCodeSlot(std::span<const VocabularyKey> keys, int status) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", status);
  for (size_t i = 0; i < keys.size(); ++i)
    if (std::strcmp(keys[i].key, number) == 0) return static_cast<int>(i);
  return -1;
}

// Null tells the caller that the status has no text of its own, which is the case
// FormatUndefinedStatus serves. The pointer leads into the vocabulary and lives no longer than it.
const std::string* ReturnCodeTextOf(const ReportVocabulary& vocabulary, int status) {
  const int slot = ReturnCodeSlot(kWebReturnCodeKeys, status);
  return slot < 0 ? nullptr : &vocabulary.returnCodes[slot];
}

// With status 7, "%03d Incomplete" gives "007 Incomplete": the flag loop takes the 0, the width
// loop the 3, and the conversion is rebuilt as "%03d".
size_t FormatStatusTo(std::string_view format, int status, char* out, size_t capacity) {
  // The format comes from an editable file: only one integer conversion is honoured, and
  // it is rebuilt from checked flags and width, never handed to printf as written.
  if (!out || capacity == 0) return 0;
  size_t length = 0;
  auto put = [&](std::string_view text) {
    // Length never exceeds capacity - 1, so the subtraction cannot wrap and a place for the NUL
    // remains.
    const size_t n = std::min(text.size(), capacity - 1 - length);
    std::memcpy(out + length, text.data(), n);
    length += n;
  };
  bool used = false;
  for (size_t i = 0; i < format.size() && length + 1 < capacity; ++i) {
    if (format[i] != '%') {
      put(std::string_view(&format[i], 1));
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      put("%");
      ++i;
      continue;
    }
    size_t j = i + 1;
    // The longest conversion is the percent sign, four flags, two width digits, the 'd' and the
    // NUL, nine characters in all.
    char conv[12] = "%";
    size_t convLength = 1;
    while (j < format.size() && std::string_view("-0 +").find(format[j]) != std::string_view::npos) {
      // Repeated flags mean nothing more; each is kept once so the conversion stays small.
      if (!std::memchr(conv + 1, format[j], convLength - 1)) conv[convLength++] = format[j];
      ++j;
    }
    const size_t widthStart = j;
    while (j < format.size() && j - widthStart < 2 && format[j] >= '0' && format[j] <= '9') conv[convLength++] = format[j++];
    // A second conversion, or one with a three-digit width such as "%123d", fails here. Only its
    // '%' is put out and i stays, so the outer loop copies the rest as plain text.
    if (!used && j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == 'u')) {
      conv[convLength++] = 'd';
      conv[convLength] = 0;
      char number[64];
      const int n = std::snprintf(number, sizeof number, conv, status);
      // snprintf returns the length it wanted, so a width of 70 reports 70 while only 63
      // characters were stored.
      put(std::string_view(number, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof number - 1) : 0));
      used = true;
      i = j;
    } else {
      put("%");
    }
  }
  out[length] = 0;
  return length;
}

size_t FormatUndefinedStatusTo(const ReportVocabulary& vocabulary, int status, char* out, size_t capacity) {
  return FormatStatusTo(vocabulary.returnCodes[kRcUndefined], status, out, capacity);
}

std::string FormatUndefinedStatus(const ReportVocabulary& vocabulary, int status) {
  char buffer[kVocabularyListBuffer + 64];
  const size_t length = FormatUndefinedStatusTo(vocabulary, status, buffer, sizeof buffer);
  return std::string(buffer, length);
}

// The first match wins when a code occurs twice. The result points into `entries` and is valid
// while that list is unchanged.
const std::string* FindNameEntry(const std::vector<NameEntry>& entries, std::string_view code) {
  for (const NameEntry& e : entries)
    if (qvp::EqualNoCase(e.code, code)) return &e.name;
  return nullptr;
}
