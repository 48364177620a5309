// The report vocabulary: every word, format, interval scale and country or state name that the
// analysis and the report writer put into a report without taking it from the template. It is
// read from REPORT.INI in the module folder once per analysis; each value may hold placeholders
// "<name>" that take the value of that variable of the report language's .RPL file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// [ReturnCodes] texts, in the record's order; the last one is a format for any other status.
enum ReturnCodeText : uint8_t {
  kRc200, kRc201, kRc202, kRc203, kRc204, kRc205,
  kRc300, kRc301, kRc302, kRc303, kRc304,
  kRc400, kRc401, kRc402, kRc403, kRc404,
  kRc500, kRc501, kRc502, kRc503,
  kRcUndefined,
  kReturnCodeTextCount
};
// [Generic] texts.
enum GenericText : uint8_t { kNoReferrer, kUnknownBrowser, kOthers, kFailedForms, kSuccessfulForms, kGenericTextCount };
// [IP Types] texts.
enum AddressTypeText : uint8_t { kNumericIP, kNoAddressType, kUnknownAddressType, kCountryCodeType, kAddressTypeTextCount };
// [Suffixes] labels, in the order of the organisation-type lists.
enum SuffixLabel : uint8_t { kSuffixGov, kSuffixMil, kSuffixNet, kSuffixOrg, kSuffixInt, kSuffixArpa, kSuffixEdu,
                             kSuffixCom, kSuffixUs, kSuffixLabelCount };
// [Legends] texts.
enum LegendText : uint8_t { kLegendTotal, kLegendUnknown, kLegendInternational, kLegendDomestic, kLegendUserSessions,
                            kLegendPercent, kLegendHits, kLegendBytes, kLegendTopItems, kLegendTextCount };
// [intl] texts of REPORT.INI (the report's own, not the platform's regional settings).
enum IntlText : uint8_t { kDateSeparator, kTimeSeparator, kGeneratedOnFormat, kActivityFormat, kIntlTextCount };

// Most intervals a report range is divided into (the analysis keeps 32 counters).
inline constexpr uint16_t kMaxIntervals = 32;
// Scale numbers the fixed layouts refer to.
inline constexpr uint16_t kScaleOneYearMonthly = 17;
inline constexpr uint16_t kScaleTwoYearMonthly = 18;

// One way of dividing a report range: `intervals` x `seconds`, labelled with `labelFormat`
// and the range with `rangeFormat` (FormatDateTime syntax). Loaded scales always have
// 1..32 intervals and seconds > 0.
struct IntervalScale {
  uint32_t seconds = 0;
  uint16_t intervals = 0;
  std::string labelFormat;
  std::string name;
  std::string rangeFormat;
};

// A country or US state: its name and its code (at most 9 characters).
struct NameEntry {
  std::string name;
  std::string code;
};

// Hours of the day (0-23 as written in the file), at most 24.
struct HourList {
  uint16_t count = 0;
  std::array<uint16_t, 24> hours{};
};

// One search engine of keywords.ini: its name (also its section), the texts that identify it
// in a referrer and the texts after which its query words start, each in file order.
struct SearchEngineEntry {
  std::string name;
  std::vector<std::string> ids;
  std::vector<std::string> indicators;
};
using SearchEngineList = std::vector<SearchEngineEntry>;

// The words every engine's vocabulary holds, in the order they are read (the [ReturnCodes]
// texts, whose count differs by engine, come between the months and the generic texts): what
// the shared analysis and report code reads of any vocabulary.
struct VocabularyWords {
  std::array<std::string, 7> shortWeekdays;  // Sunday first, as the file lists them
  std::array<std::string, 7> longWeekdays;
  std::array<std::string, 12> shortMonths;  // January first
  std::array<std::string, 12> longMonths;
  std::array<std::string, kGenericTextCount> generic;
  std::array<std::string, kAddressTypeTextCount> addressTypes;
  std::array<std::string, kSuffixLabelCount> suffixLabels;
  std::array<std::string, kLegendTextCount> legends;
  std::array<std::string, kIntlTextCount> intl;
  uint16_t dateOrder = 0;  // [intl] iDate: 0 month-day-year, 1 day-month-year, 2 year-month-day
  HourList workHours;
  HourList afterHours;
  std::vector<IntervalScale> scales;  // never empty once loaded (built-in table as fallback)
  std::vector<NameEntry> countries;
  std::vector<NameEntry> states;
  // The engines of keywords.ini, loaded on first use by the search analysis; never copied.
  std::optional<SearchEngineList> searchEngines;
};

// A report vocabulary as an engine keeps it: the shared words, the engine's `ReturnCodeCount`
// [ReturnCodes] texts and the keyed texts only this engine reads (`EngineWords`).
template <size_t ReturnCodeCount, class EngineWords>
struct VocabularyRecord : VocabularyWords {
  std::array<std::string, ReturnCodeCount> returnCodes;
  [[no_unique_address]] EngineWords engineWords;
};

// The web-log engine reads no keyed section of its own.
struct NoEngineWords {};

struct ReportVocabulary : VocabularyRecord<kReturnCodeTextCount, NoEngineWords> {};

// Reads "<moduleFolder>/REPORT.INI" (missing file or keys: the built-in defaults) after loading
// "<moduleFolder>/Template/<languageName>.RPL" for the placeholders; null when memory runs out.
std::unique_ptr<ReportVocabulary> LoadReportVocabulary(const std::string& moduleFolder, const std::string& languageName);
// A deep copy of every text, scale and name; the search-engine list is left to load anew.
// Null when memory runs out.
std::unique_ptr<ReportVocabulary> CopyReportVocabulary(const ReportVocabulary& source);

// Looks a placeholder name up: its value, or null when the variable is unknown.
using RplLookup = std::function<const std::string*(std::string_view name)>;
// `text` with every "<name>" replaced by its value (unknown: nothing), a ">" without an open
// name and a name left open at the end dropped; cut to `maxLength` characters.
std::string ExpandPlaceholders(std::string_view text, size_t maxLength, const RplLookup& lookup);
// ExpandPlaceholders with the variables of the .RPL file loaded last.
std::string ExpandRplVariables(std::string_view text, size_t maxLength);

// Items of `text` split at any of `separators` (runs of separators give no empty items).
std::vector<std::string> SplitList(std::string_view text, std::string_view separators);
// [section Defaults] `key` of the module settings file split at blanks, semicolons and commas;
// at most 100 items. A missing key gives `defaultValue` split alike; so does a key holding no
// item when `emptyMeansDefault`, else that gives no items.
std::vector<std::string> ReadDefaultsList(const std::string& settingsFile, const char* key, const char* defaultValue,
                                          bool emptyMeansDefault = false);

// A "Scale%d" value: name, intervals, seconds, label format, range format; the interval count
// clamped to 32. Empty when the scale is unusable (0 seconds or 0 intervals).
[[nodiscard]] std::optional<IntervalScale> ParseIntervalScale(std::string_view value);
// A [Countries] / [US States] item: the code is the text behind the last comma (at most 9
// characters), the name the text before it; both trimmed of blanks. No comma: name only.
NameEntry ParseNameEntry(std::string_view value);

// The built-in interval scales, identical to the shipped REPORT.INI scales 0-23: their
// "Scale%d" values, and the parsed table.
const std::array<const char*, 24>& BuiltInScaleValues();
const std::vector<IntervalScale>& BuiltInScales();
// Scale `n` of the vocabulary, or the built-in scale `n` (the last built-in one beyond them)
// when the vocabulary holds fewer scales, so every scale number the layouts use exists.
const IntervalScale& ScaleAt(const VocabularyWords& vocabulary, uint16_t n);

// How the report range is laid out: by the range, or by calendar month over one or two years.
enum class IntervalLayout : uint8_t { ByRange, OneYearMonthly, TwoYearMonthly };
struct IntervalChoice {
  uint16_t count = 0;    // intervals of the report range, 1..32
  uint16_t scale = 0;    // scale number (labels, header sums)
  uint32_t seconds = 0;  // one interval
  uint32_t origin = 0;   // start of interval 0
};
// The interval layout of the report range `start`..`end` (engine times).
IntervalChoice ChooseIntervalScale(const VocabularyWords& vocabulary, uint32_t start, uint32_t end,
                                   IntervalLayout layout);

// The interval of time `t` in a range divided evenly from `origin`: ((t - origin) mod (count x
// seconds)) div seconds, with t - origin in unsigned 32-bit arithmetic so earlier times wrap
// into the range; always below min(count, 32); 0 for 0 seconds or 0 intervals.
uint32_t RangeIntervalOf(uint32_t origin, uint32_t intervals, uint32_t seconds, uint32_t t);
// The month slot of `t` in a monthly layout, counted from January of the report start's year
// (earlier times 0, later ones the last slot: 11 or 23).
uint32_t MonthIntervalOf(IntervalLayout layout, uint32_t reportStart, uint32_t t);

// The [ReturnCodes] text of a listed status (200-205, 300-304, 400-404, 500-503), else null.
const std::string* ReturnCodeTextOf(const ReportVocabulary& vocabulary, int status);
// The [ReturnCodes] UK format filled with `status`: its first integer conversion ("%d", "%03d",
// ...) takes the status, "%%" gives "%", any other "%" stays as it is.
std::string FormatUndefinedStatus(const ReportVocabulary& vocabulary, int status);
// The same into `out` (at most capacity - 1 characters and a NUL); returns the length.
size_t FormatUndefinedStatusTo(const ReportVocabulary& vocabulary, int status, char* out, size_t capacity);
// The name of the first entry whose code equals `code` (case ignored), else null.
const std::string* FindNameEntry(const std::vector<NameEntry>& entries, std::string_view code);
