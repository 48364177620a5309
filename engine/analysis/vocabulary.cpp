// Loading the report vocabulary from REPORT.INI, with the placeholders of the report language.
#include "hitcore/vocabulary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "qvwin.h"
#include "rpl_variables.h"
#include "vocabulary_text.h"

namespace {

// Buffer sizes of the file's values: single values and lists (names, hours).
constexpr DWORD kValueBuffer = 250;
constexpr DWORD kListBuffer = 300;
constexpr size_t kMaxDefaultsItems = 100;

struct KeyRow {
  const char* key;
  const char* defaultValue;
};

constexpr KeyRow kReturnCodeRows[kReturnCodeTextCount] = {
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
    {"500", "500 Internal Error"},
    {"501", "501 Not Implemented"},
    {"502", "502 Temporarily Overloaded"},
    {"503", "503 Gateway Timeout"},
    {"UK", "%03d Incomplete / Undefined"},
};
constexpr int kReturnCodeStatus[kRcUndefined] = {200, 201, 202, 203, 204, 205, 300, 301, 302, 303,
                                                 304, 400, 401, 402, 403, 404, 500, 501, 502, 503};

constexpr KeyRow kGenericRows[kGenericTextCount] = {
    {"NoReferrer", "No Referrer"},
    {"UnknownBrowser", "Unknown Browser"},
    {"Others", "Others"},
    {"FailedForms", "Failed Forms Submitted"},
    {"SuccessfulForms", "Successful Forms Submitted"},
};
constexpr KeyRow kAddressTypeRows[kAddressTypeTextCount] = {
    {"NumericIP", "Numeric IP"},
    {"None", "None"},
    {"Unknown", "Unknown"},
    {"CountryCode", "Country Code"},
};
constexpr KeyRow kSuffixRows[kSuffixLabelCount] = {
    {"gov", "Government (.gov)"},   {"mil", "Military (.mil)"},    {"net", "Network (.net)"},
    {"org", "Organization (.org)"}, {"int", "Company (.int)"},     {"arpa", "Arpanet (.arpa)"},
    {"edu", "Education (.edu)"},    {"com", "Company (.com)"},     {"us", "United States (.us)"},
};
constexpr KeyRow kLegendRows[kLegendTextCount] = {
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
constexpr KeyRow kIntlRows[kIntlTextCount] = {
    {"sDate", "/"},
    {"sTime", ":"},
    {"ReportGeneratedOnTimeFmt", "%A %B %d, %Y - %T"},
    {"ReportActivityTimeFmt", "%B %d, %Y"},
};

class ReportIni {
 public:
  explicit ReportIni(std::string path) : path_(std::move(path)) {}

  // The key's value (or the default), its placeholders expanded, cut to the buffer.
  std::string Read(const char* section, const char* key, const char* defaultValue, DWORD bufferSize) const {
    char buffer[kListBuffer];
    GetPrivateProfileStringA(section, key, defaultValue, buffer, bufferSize, path_.c_str());
    return ExpandRplVariables(buffer, bufferSize - 1);
  }

  template <size_t N>
  void ReadRows(const char* section, const KeyRow (&rows)[N], std::array<std::string, N>& out) const {
    for (size_t i = 0; i < N; ++i) out[i] = Read(section, rows[i].key, rows[i].defaultValue, kValueBuffer);
  }

  template <size_t N>
  void ReadNames(const char* section, const char* key, const char* defaultValue,
                 std::array<std::string, N>& out) const {
    std::vector<std::string> items = SplitList(Read(section, key, defaultValue, kListBuffer), " ,");
    for (size_t i = 0; i < N && i < items.size(); ++i) out[i] = std::move(items[i]);
  }

  HourList ReadHours(const char* key, const char* defaultValue) const {
    HourList hours;
    for (const std::string& item : SplitList(Read("intl", key, defaultValue, kListBuffer), " ;,")) {
      if (hours.count == hours.hours.size()) break;
      hours.hours[hours.count++] = static_cast<uint16_t>(LeadingNumber(item));
    }
    return hours;
  }

  uint16_t ReadCount(const char* section) const {
    return static_cast<uint16_t>(LeadingNumber(Read(section, "Count", "0", kValueBuffer)));
  }

  // "<prefix>1" .. "<prefix><Count>" of the section, a missing key read as empty. The keys
  // present are listed once, so a large Count costs no look-up per missing key.
  std::vector<std::string> ReadNumbered(const char* section, const char* prefix) const {
    uint16_t count = ReadCount(section);
    std::optional<std::unordered_set<std::string>> present = KeyNames(section);
    std::vector<std::string> values;
    values.reserve(count);
    char key[32];
    for (unsigned n = 1; n <= count; ++n) {
      std::snprintf(key, sizeof key, "%s%u", prefix, n);
      if (present && !present->count(qvp::ToLowerAscii(key)))
        values.emplace_back();
      else
        values.push_back(Read(section, key, "", kValueBuffer));
    }
    return values;
  }

  std::vector<NameEntry> ReadNameEntries(const char* section) const {
    std::vector<NameEntry> entries;
    for (const std::string& value : ReadNumbered(section, "Item")) entries.push_back(ParseNameEntry(value));
    return entries;
  }

  std::vector<IntervalScale> ReadScales() const {
    std::vector<IntervalScale> scales;
    for (const std::string& value : ReadNumbered("Interval", "Scale"))
      if (auto scale = ParseIntervalScale(value)) scales.push_back(std::move(*scale));
    return scales;
  }

  // The section's key names in lower case; empty when the list did not fit the buffer.
  std::optional<std::unordered_set<std::string>> KeyNames(const char* section) const {
    std::vector<char> buffer(kKeyListBuffer);
    DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), kKeyListBuffer, path_.c_str());
    if (n >= kKeyListBuffer - 2) return std::nullopt;
    std::unordered_set<std::string> names;
    for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) names.insert(qvp::ToLowerAscii(p));
    return names;
  }

 private:
  static constexpr DWORD kKeyListBuffer = 1 << 16;
  std::string path_;
};

}  // namespace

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
  if (out.size() > maxLength) out.resize(maxLength);
  return out;
}

std::string ExpandRplVariables(std::string_view text, size_t maxLength) {
  return ExpandPlaceholders(text, maxLength, [](std::string_view name) { return FindRplVariable(name); });
}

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
  char buffer[kListBuffer];
  GetPrivateProfileStringA("Defaults", key, defaultValue, buffer, kListBuffer, settingsFile.c_str());
  std::vector<std::string> items = SplitList(buffer, " ;,");
  if (items.empty() && emptyMeansDefault) items = SplitList(defaultValue ? defaultValue : "", " ;,");
  if (items.size() > kMaxDefaultsItems) items.resize(kMaxDefaultsItems);
  return items;
}

NameEntry ParseNameEntry(std::string_view value) {
  NameEntry e;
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
  try {
    auto v = std::make_unique<ReportVocabulary>();
    // A missing language file only leaves the placeholders empty.
    (void)ReadRplVariables(qvp::JoinPath(moduleFolder, "Template/" + languageName + ".RPL"));
    const ReportIni ini(qvp::JoinPath(moduleFolder, "REPORT.INI"));

    ini.ReadNames("Weekdays", "Short", "Sun, Mon, Tue, Wed, Thu, Fri, Sat", v->shortWeekdays);
    ini.ReadNames("Weekdays", "Long", "Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday",
                  v->longWeekdays);
    ini.ReadNames("Months", "Short", "Jan, Feb, Mar, Apr, May, Jun, Jul, Aug, Sep, Oct, Nov, Dec", v->shortMonths);
    ini.ReadNames("Months", "Long",
                  "January, February, March, April, May, June, July, August, September, October, November, December",
                  v->longMonths);
    ini.ReadRows("ReturnCodes", kReturnCodeRows, v->returnCodes);
    ini.ReadRows("Generic", kGenericRows, v->generic);
    ini.ReadRows("IP Types", kAddressTypeRows, v->addressTypes);
    ini.ReadRows("Suffixes", kSuffixRows, v->suffixLabels);
    ini.ReadRows("Legends", kLegendRows, v->legends);
    ini.ReadRows("intl", kIntlRows, v->intl);
    v->dateOrder = static_cast<uint16_t>(LeadingNumber(ini.Read("intl", "iDate", "0", kValueBuffer)));
    v->afterHours = ini.ReadHours("AfterHours", "1,2,3,4,5,6,7,17,18,19,20,21,22,23,0");
    v->workHours = ini.ReadHours("WorkHours", "8,9,10,11,12,13,14,15,16");
    v->scales = ini.ReadScales();
    if (v->scales.empty()) v->scales = BuiltInScales();
    v->countries = ini.ReadNameEntries("Countries");
    v->states = ini.ReadNameEntries("US States");
    return v;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<ReportVocabulary> CopyReportVocabulary(const ReportVocabulary& source) {
  try {
    auto v = std::make_unique<ReportVocabulary>(source);
    v->searchEngines.reset();
    return v;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const std::string* ReturnCodeTextOf(const ReportVocabulary& vocabulary, int status) {
  for (int i = 0; i < kRcUndefined; ++i)
    if (kReturnCodeStatus[i] == status) return &vocabulary.returnCodes[i];
  return nullptr;
}

size_t FormatUndefinedStatusTo(const ReportVocabulary& vocabulary, int status, char* out, size_t capacity) {
  // The format comes from an editable file: only one integer conversion is honoured, and
  // it is rebuilt from checked flags and width, never handed to printf as written.
  if (!out || capacity == 0) return 0;
  const std::string& format = vocabulary.returnCodes[kRcUndefined];
  size_t length = 0;
  auto put = [&](std::string_view text) {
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
    char conv[12] = "%";
    size_t convLength = 1;
    while (j < format.size() && std::string_view("-0 +").find(format[j]) != std::string_view::npos) {
      // Repeated flags mean nothing more; each is kept once so the conversion stays small.
      if (!std::memchr(conv + 1, format[j], convLength - 1)) conv[convLength++] = format[j];
      ++j;
    }
    const size_t widthStart = j;
    while (j < format.size() && j - widthStart < 2 && format[j] >= '0' && format[j] <= '9') conv[convLength++] = format[j++];
    if (!used && j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == 'u')) {
      conv[convLength++] = 'd';
      conv[convLength] = 0;
      char number[64];
      const int n = std::snprintf(number, sizeof number, conv, status);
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

std::string FormatUndefinedStatus(const ReportVocabulary& vocabulary, int status) {
  char buffer[kValueBuffer + 64];
  const size_t length = FormatUndefinedStatusTo(vocabulary, status, buffer, sizeof buffer);
  return std::string(buffer, length);
}

const std::string* FindNameEntry(const std::vector<NameEntry>& entries, std::string_view code) {
  for (const NameEntry& e : entries)
    if (qvp::EqualNoCase(e.code, code)) return &e.name;
  return nullptr;
}
