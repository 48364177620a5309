// Reading REPORT.INI into an engine's report vocabulary. Every engine reads the same forms (name
// lists, keyed texts, date order and hours, interval scales, countries and states); which keyed
// sections it reads, with which keys and defaults, and how long a single value may be, its
// vocabulary description says. Each engine's vocabulary record names its fields alike, so one
// loader fills them all.
#pragma once

#include <array>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hitcore/vocabulary.h"
#include "qvwin/ini.h"
#include "qvwin/types.h"

// One key of a keyed section and the text it has when the key is missing.
struct VocabularyKey {
  const char* key;
  const char* defaultValue;
};

// A keyed section of REPORT.INI: its name and its keys, in the order the vocabulary keeps their
// texts.
struct VocabularySection {
  const char* name;
  std::span<const VocabularyKey> keys;
};

// What an engine's vocabulary reads besides the forms every engine shares.
struct VocabularyDescription {
  // The keyed sections, in the order of the vocabulary record; [ReturnCodes] comes first and its
  // keys are the status numbers, with "UK" (the format for any other status) last.
  std::span<const VocabularySection> sections;
  // A single value's buffer: at most valueBuffer - 1 characters of a value are kept, before and
  // after its placeholders are expanded. Name and hour lists keep 299.
  DWORD valueBuffer;
};

inline constexpr DWORD kVocabularyListBuffer = 300;

// The [ReturnCodes] keys every engine's list starts with: 200-205, 300-304 and 400-404.
inline constexpr VocabularyKey kHttpReturnCodeKeys[] = {
    {"200", "200 OK"},
    {"201", "201 Created"},
    {"202", "202 Accepted"},
    {"203", "203 Partial Info"},
    {"204", "204 No Response"},
    {"205", "205 Cached"},
    {"300", "300 Redirection"},
    {"301", "301 Moved"},
    {"302", "302 Found"},
    {"303", "303 Method"},
    {"304", "304 Cached"},
    {"400", "400 Bad Request"},
    {"401", "401 Unauthorized Access"},
    {"402", "402 Payment Required"},
    {"403", "403 Forbidden Access"},
    {"404", "404 Page or File Not Found"},
};

// `head` followed by `tail`, as one key list.
template <size_t H, size_t T>
constexpr std::array<VocabularyKey, H + T> JoinKeys(const VocabularyKey (&head)[H], const VocabularyKey (&tail)[T]) {
  std::array<VocabularyKey, H + T> keys{};
  for (size_t i = 0; i < H; ++i) keys[i] = head[i];
  for (size_t i = 0; i < T; ++i) keys[H + i] = tail[i];
  return keys;
}

// The keyed sections every engine reads alike.
inline constexpr VocabularyKey kGenericKeys[kGenericTextCount] = {
    {"NoReferrer", "No Referrer"},
    {"UnknownBrowser", "Unknown Browser"},
    {"Others", "Others"},
    {"FailedForms", "Failed Forms Submitted"},
    {"SuccessfulForms", "Successful Forms Submitted"},
};
inline constexpr VocabularyKey kAddressTypeKeys[kAddressTypeTextCount] = {
    {"NumericIP", "Numeric IP"},
    {"None", "None"},
    {"Unknown", "Unknown"},
    {"CountryCode", "Country Code"},
};
inline constexpr VocabularyKey kSuffixKeys[kSuffixLabelCount] = {
    {"gov", "Government (.gov)"},   {"mil", "Military (.mil)"},    {"net", "Network (.net)"},
    {"org", "Organization (.org)"}, {"int", "Company (.int)"},     {"arpa", "Arpanet (.arpa)"},
    {"edu", "Education (.edu)"},    {"com", "Company (.com)"},     {"us", "United States (.us)"},
};
inline constexpr VocabularyKey kLegendKeys[kLegendTextCount] = {
    {"Total", "Total"},
    {"Unknown", "Unknown"},
    {"International", "International"},
    {"Domestic", "Domestic"},
    {"UserSessions", "User Sessions"},
    {"Percent", "Percent of Total Hits"},
    {"Hits", "Total Hits"},
    {"Bytes", "Total K Bytes"},
    {"TopItems", "Top Items"},
};
inline constexpr VocabularyKey kIntlKeys[kIntlTextCount] = {
    {"sDate", "/"},
    {"sTime", ":"},
    {"ReportGeneratedOnTimeFmt", "%A %B %d, %Y - %T"},
    {"ReportActivityTimeFmt", "%B %d, %Y"},
};
inline constexpr VocabularySection kGenericSection{"Generic", kGenericKeys};
inline constexpr VocabularySection kAddressTypeSection{"IP Types", kAddressTypeKeys};
inline constexpr VocabularySection kSuffixSection{"Suffixes", kSuffixKeys};
inline constexpr VocabularySection kLegendSection{"Legends", kLegendKeys};
inline constexpr VocabularySection kIntlSection{"intl", kIntlKeys};

// The web-log engine's vocabulary: 21 return codes, the shared sections, 249-character values.
extern const VocabularyDescription kWebVocabulary;
// The texts of the web-log vocabulary's keyed sections, in kWebVocabulary's order.
std::array<std::span<std::string>, 6> KeyedSections(ReportVocabulary& vocabulary);

// The slot of `status` among [ReturnCodes] `keys` (each key is a status number), or -1.
int ReturnCodeSlot(std::span<const VocabularyKey> keys, int status);
// `format` (the [ReturnCodes] UK text) filled with `status` into `out`: its first integer
// conversion ("%d", "%03d", ...) takes the status, "%%" gives "%", any other "%" stays as it is;
// at most capacity - 1 characters and a NUL. Returns the length.
size_t FormatStatusTo(std::string_view format, int status, char* out, size_t capacity);

// REPORT.INI of one module folder, read after the report language's .RPL file is loaded for the
// placeholders (a missing language file only leaves them empty). Every value read is expanded.
class ReportIni {
 public:
  ReportIni(std::string iniPath, const std::string& rplPath, const VocabularyDescription& description);

  // [Weekdays] and [Months] Short and Long, split at blanks and commas; further names ignored.
  void ReadNameLists(std::span<std::string, 7> shortWeekdays, std::span<std::string, 7> longWeekdays,
                     std::span<std::string, 12> shortMonths, std::span<std::string, 12> longMonths) const;
  // Every keyed section of the description into its texts (`texts[i]` for section i).
  void ReadKeyedSections(std::span<const std::span<std::string>> texts) const;
  // [intl] iDate as a number, then AfterHours and WorkHours (at most 24 hours each).
  void ReadDateAndHours(uint16_t& dateOrder, HourList& afterHours, HourList& workHours) const;
  // [Interval] "Scale1".."Scale<Count>", the unusable ones left out; the built-in table when
  // none is left.
  std::vector<IntervalScale> ReadScales() const;
  // [Countries] or [US States] "Item1".."Item<Count>" (a missing item is an empty entry).
  std::vector<NameEntry> ReadNameEntries(const char* section) const;

  // The key's value (or its default) expanded and cut to bufferSize - 1 characters.
  std::string Read(const char* section, const char* key, const char* defaultValue, DWORD bufferSize) const;

 private:
  uint16_t ReadCount(const char* section) const;
  std::vector<std::string> ReadNumbered(const char* section, const char* prefix) const;

  std::string path_;
  const VocabularyDescription& description_;
};

// A vocabulary read from `iniPath` with the placeholders of `rplPath`, the keyed sections being
// those of `description` (KeyedSections of the record, found by its namespace, gives their
// texts); null when memory runs out.
template <class Vocabulary>
std::unique_ptr<Vocabulary> LoadVocabulary(const std::string& iniPath, const std::string& rplPath,
                                           const VocabularyDescription& description) {
  try {
    auto v = std::make_unique<Vocabulary>();
    const qvp::SettingsReadBatch batch;  // one look at the file for its hundreds of keys
    const ReportIni ini(iniPath, rplPath, description);
    ini.ReadNameLists(v->shortWeekdays, v->longWeekdays, v->shortMonths, v->longMonths);
    const auto keyed = KeyedSections(*v);
    ini.ReadKeyedSections(keyed);
    ini.ReadDateAndHours(v->dateOrder, v->afterHours, v->workHours);
    v->scales = ini.ReadScales();
    v->countries = ini.ReadNameEntries("Countries");
    v->states = ini.ReadNameEntries("US States");
    return v;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A deep copy of every text, scale and name; the search-engine list is left for the copy to load
// anew. Null when memory runs out.
template <class Vocabulary>
std::unique_ptr<Vocabulary> CopyVocabulary(const Vocabulary& source) {
  try {
    auto v = std::make_unique<Vocabulary>(source);
    v->searchEngines.reset();
    return v;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
