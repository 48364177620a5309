// Classification of a client host name by its suffix: the host's domain (its registered part),
// its domain type (a generic suffix, or a country code) and its country. Every record is
// classified once the host-name ring hands it on, before the filters and the analysis see it.
// The suffix table and the country list are data of the registered client's language module
// (TEXT 5627 and 5613), read once per report run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hitcore/hit_record.h"
#include "qvwin/types.h"

// TEXT resources of the language module.
enum : UINT {
  kCountryListResource = 5613,    // "name,code" per line, the first "World Wide,*"
  kGenericSuffixResource = 5627,  // "suffix,string id[,3]" per line, in search order
};

struct GenericSuffix {
  std::string suffix;
  std::string text;         // the domain type shown, "Company (.com)"
  bool threeLevel = false;  // names under it register three labels deep
};

struct CountryLine {
  std::string name;  // "United Kingdom (UK)"
  std::string code;  // "UK"
};

// `text` as a zero-terminated copy that stays unchanged while the engine is loaded, one per text:
// the classes' display texts, a few hundred per language.
const char* KeepClassText(std::string_view text);

// The tables and texts classification works from.
struct HostClassTables {
  std::string none;          // 5615 "None"
  std::string unknown;       // 5616 "Unknown"
  std::string countryCode;   // 5617 "Country Code"
  std::string unitedStates;  // 5626, the country of every generic suffix
  std::vector<GenericSuffix> suffixes;
  std::vector<CountryLine> countries;

  // Builds the look-up of the country list and keeps the display texts (KeepClassText), so
  // that classifying takes no lock; call after filling the tables.
  void IndexCountries();
  // The first line of the list whose code begins `label` (case-blind), or null.
  const CountryLine* FindCountry(std::string_view label) const;

  // The display texts cut to their fields and kept: those of IndexCountries, or kept now when
  // the tables were not indexed.
  const char* KeptNone() const { return Kept(kept_.none, none, kDomainTypeSize); }
  const char* KeptUnknown() const { return Kept(kept_.unknown, unknown, kCountrySize); }
  const char* KeptCountryCode() const { return Kept(kept_.countryCode, countryCode, kDomainTypeSize); }
  const char* KeptUnitedStates() const { return Kept(kept_.unitedStates, unitedStates, kCountrySize); }
  const char* KeptSuffixText(const GenericSuffix& s) const {
    const size_t n = static_cast<size_t>(&s - suffixes.data());
    return Kept(n < kept_.suffixTexts.size() ? kept_.suffixTexts[n] : nullptr, s.text, kDomainTypeSize);
  }
  const char* KeptCountryName(const CountryLine& c) const {
    const size_t n = static_cast<size_t>(&c - countries.data());
    return Kept(n < kept_.countryNames.size() ? kept_.countryNames[n] : nullptr, c.name, kCountrySize);
  }

 private:
  static const char* Kept(const char* kept, std::string_view text, size_t size);
  std::unordered_map<std::string, size_t> firstByCode_;  // upper-cased code -> first line
  std::vector<size_t> codeLengths_;                      // ascending, each once
  struct {
    const char *none = nullptr, *unknown = nullptr, *countryCode = nullptr, *unitedStates = nullptr;
    std::vector<const char*> suffixTexts, countryNames;  // by index
  } kept_;
};

// The lines "name,code" of a country list (CR LF or LF), split at the last comma; lines
// without a comma or with an empty code are left out (an empty code would match every label).
std::vector<CountryLine> ParseCountryList(std::string_view text);
// The lines "suffix,id[,3]" of a suffix table, each id's text from `textOf`; malformed lines
// are left out.
template <typename TextOf>
std::vector<GenericSuffix> ParseGenericSuffixes(std::string_view text, TextOf textOf);
// Tables from the engine's texts (the registered client's language module).
HostClassTables LoadHostClassTables();

// A host name as the reader and the ring leave it: true for an address that was not turned into
// a name (digits and dots only, or an IPv6 address), which keeps the reader's "Numeric IP",
// "None" and "Unknown".
bool IsNumericHost(std::string_view host);

// The classes of one host name as a record holds them (hit_record.h), read with the host.
using HostClasses = HostClassRefs;
// Classifies `host` (shorter than 256 bytes) into `out`; its display texts are kept while the
// engine is loaded (KeepClassText), so records in flight outlive the tables and the classifier.
void ClassifyHostName(const HostClassTables& tables, std::string_view host, HostClasses& out);

// One run's classifier: its tables, loaded when first needed and again when the engine's
// language module changes, and the hosts classified lately (a log's hits come in runs from the
// few clients visiting at a time, so most records need no work but a copy).
class HostClassifier {
 public:
  HostClassifier() = default;
  HostClassifier(const HostClassifier&) = delete;  // it points into its own slots
  HostClassifier& operator=(const HostClassifier&) = delete;
  // Fills the record's domain, domainType and country from its clientHost; a numeric address
  // keeps what the reader set.
  void Classify(HitRecord* record);
  // Drops the tables and the last host (a language module was unloaded, or tests).
  void Reset();
  // The tables of the engine's language now (loaded here if not yet) and that language, for
  // classifiers on other threads, which may not load the engine's texts themselves.
  std::shared_ptr<const HostClassTables> SharedTables(HINSTANCE* language);
  // From now on classifies with `tables` (of `language`) and never loads tables itself: the
  // caller compares `language` with the engine's when it uses the classes.
  void UseTables(std::shared_ptr<const HostClassTables> tables, HINSTANCE language);

 private:
  // A host seen lately, in the slot its hash picks (a newer host with the same slot replaces
  // it): an address, or a name with its classes (in classes_, at the same slot).
  struct Remembered {
    uint8_t length = 0;  // 0: empty (the empty host is not remembered)
    bool numeric = false;
    char host[kClientHostSize];
  };
  static constexpr size_t kRememberedHosts = 256;
  HostClasses& ClassesOf(const Remembered* slot) { return classes_[static_cast<size_t>(slot - remembered_.data())]; }

  bool loaded_ = false;
  bool fixed_ = false;  // the tables were given (UseTables)
  HINSTANCE language_ = nullptr;
  std::shared_ptr<const HostClassTables> tables_;
  std::vector<Remembered> remembered_;  // kRememberedHosts slots once a host was seen
  // The names' classes by slot, made at the first name: a log of addresses (a proxy's clients,
  // mostly) never needs them, and each classifier (one a parsing thread) kept 40 KB of them.
  std::vector<HostClasses> classes_;
  Remembered* last_ = nullptr;          // the slot of the last host seen
};

template <typename TextOf>
std::vector<GenericSuffix> ParseGenericSuffixes(std::string_view text, TextOf textOf) {
  std::vector<GenericSuffix> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t comma = line.find(',');
    if (comma == 0 || comma == std::string_view::npos) continue;
    std::string_view rest = line.substr(comma + 1);
    const size_t second = rest.find(',');
    const std::string_view idText = rest.substr(0, second);
    const std::string_view levels = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    UINT id = 0;
    bool number = !idText.empty() && idText.size() <= 5;
    for (char c : idText) {
      if (c < '0' || c > '9') number = false;
      id = id * 10 + static_cast<UINT>(c - '0');
    }
    if (!number || (!levels.empty() && levels != "2" && levels != "3")) continue;
    out.push_back({std::string(line.substr(0, comma)), std::string(textOf(id)), levels == "3"});
  }
  return out;
}
