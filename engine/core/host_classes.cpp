// Host classification by suffix and country.
#include "host_classes.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "byte_hash.h"
#include "engine_state.h"
#include "engine_texts.h"
#include "log_settings.h"

namespace {

enum : UINT {
  kTextCountryCodeType = 5617,
  kTextUnitedStates = 5626,
};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool BeginsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (UpperAscii(text[i]) != UpperAscii(prefix[i])) return false;
  }
  return true;
}

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the domain `host.substr(from)` starts once cut to its field: a domain longer than the
// field keeps its end, where the analysis reads the suffix: the longest tail of whole labels
// that fits, else the last bytes that fit.
size_t DomainStart(std::string_view host, size_t from) {
  const std::string_view domain = host.substr(from);
  const size_t room = kDomainSize - 1;
  if (domain.size() <= room) return from;
  size_t start = domain.size() - room;
  const size_t dot = domain.find('.', start == 0 ? 0 : start - 1);
  if (dot != std::string_view::npos && dot + 1 < domain.size()) {
    start = dot + 1;
  } else {
    while (start < domain.size() && Continuation(domain[start])) ++start;
  }
  return from + start;
}

}  // namespace

void HostClassTables::IndexCountries() {
  firstByCode_.clear();
  codeLengths_.clear();
  for (size_t n = 0; n < countries.size(); ++n) {
    std::string key = countries[n].code;
    std::transform(key.begin(), key.end(), key.begin(), UpperAscii);
    firstByCode_.try_emplace(key, n);
    if (std::find(codeLengths_.begin(), codeLengths_.end(), key.size()) == codeLengths_.end()) {
      codeLengths_.push_back(key.size());
    }
  }
  std::sort(codeLengths_.begin(), codeLengths_.end());
  kept_ = {};
  kept_.none = KeptNone();
  kept_.unknown = KeptUnknown();
  kept_.countryCode = KeptCountryCode();
  kept_.unitedStates = KeptUnitedStates();
  for (const GenericSuffix& s : suffixes) kept_.suffixTexts.push_back(KeptSuffixText(s));
  for (const CountryLine& c : countries) kept_.countryNames.push_back(KeptCountryName(c));
}

const char* HostClassTables::Kept(const char* kept, std::string_view text, size_t size) {
  return kept ? kept : KeepClassText(ClassTextHead(text, size - 1));
}

const CountryLine* HostClassTables::FindCountry(std::string_view label) const {
  // The list is walked in order and a code matches when the label begins with it, so the
  // answer is the earliest line among those whose code is one of the label's beginnings.
  size_t best = countries.size();
  std::string key;
  for (size_t length : codeLengths_) {
    if (length > label.size()) break;
    key.assign(label.substr(0, length));
    std::transform(key.begin(), key.end(), key.begin(), UpperAscii);
    const auto it = firstByCode_.find(key);
    if (it != firstByCode_.end()) best = std::min(best, it->second);
  }
  return best < countries.size() ? &countries[best] : nullptr;
}

namespace {

// The kept texts last as long as the engine's library, which no record outlives: one unloaded
// gives them back rather than leaving them unreachable.
struct KeptTexts {
  std::mutex lock;
  std::set<std::string, std::less<>> texts;
};

KeptTexts& KeptTextStore() {
  static KeptTexts kept;
  return kept;
}

}  // namespace

const char* KeepClassText(std::string_view text) {
  KeptTexts& kept = KeptTextStore();
  const std::lock_guard<std::mutex> hold(kept.lock);
  auto it = kept.texts.find(text);
  if (it == kept.texts.end()) it = kept.texts.emplace(text).first;
  return it->c_str();
}

std::vector<CountryLine> ParseCountryList(std::string_view text) {
  std::vector<CountryLine> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t comma = line.rfind(',');
    if (comma == std::string_view::npos || comma + 1 == line.size()) continue;
    out.push_back({std::string(line.substr(0, comma)), std::string(line.substr(comma + 1))});
  }
  return out;
}

HostClassTables LoadHostClassTables() {
  HostClassTables tables;
  tables.none = LoadEngineString(kTextNone);
  tables.unknown = LoadEngineString(kTextUnknown);
  tables.countryCode = LoadEngineString(kTextCountryCodeType);
  tables.unitedStates = LoadEngineString(kTextUnitedStates);
  // A missing table gives no lines rather than a line made of the "not found" text.
  const char* suffixes = LoadEngineTextResource(kGenericSuffixResource);
  if (std::strcmp(suffixes, ENGINE_TEXT_NOT_FOUND) != 0) {
    tables.suffixes = ParseGenericSuffixes(suffixes, [](UINT id) { return LoadEngineString(id); });
  }
  const char* countries = LoadEngineTextResource(kCountryListResource);
  if (std::strcmp(countries, ENGINE_TEXT_NOT_FOUND) != 0) tables.countries = ParseCountryList(countries);
  tables.IndexCountries();
  return tables;
}

bool IsNumericHost(std::string_view host) {
  if (std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return true;
  // An IPv6 address has no suffix to classify; its dotted IPv4 tail would read as labels.
  if (host.find(':') == std::string_view::npos || host.size() >= INET6_ADDRSTRLEN) return false;
  char text[INET6_ADDRSTRLEN];
  std::memcpy(text, host.data(), host.size());
  text[host.size()] = 0;
  in6_addr address;
  return inet_pton(AF_INET6, text, &address) == 1;
}

void ClassifyHostName(const HostClassTables& tables, std::string_view host, HostClasses& out) {
  out = HostClasses{};
  out.form = kClassDomainInHost;
  const size_t last = host.rfind('.');
  if (last == std::string_view::npos) {
    out.domainAt = static_cast<uint8_t>(DomainStart(host, 0));
    out.labelAt = static_cast<uint8_t>(host.size());
    out.typeText = tables.KeptNone();
    out.countryText = tables.KeptUnknown();
    return;
  }
  out.labelAt = static_cast<uint8_t>(last + 1);
  const std::string_view label = host.substr(last + 1);
  int levels = 2;
  const auto generic = std::find_if(tables.suffixes.begin(), tables.suffixes.end(),
                                    [&](const GenericSuffix& s) { return BeginsNoCase(label, s.suffix); });
  if (generic != tables.suffixes.end()) {
    out.typeText = tables.KeptSuffixText(*generic);
    out.countryText = tables.KeptUnitedStates();
    out.form |= kClassTypeCodeIsLabel | kClassCountryCodeIsUS;
    if (generic->threeLevel) levels = 3;
  } else {
    out.typeText = tables.KeptCountryCode();
    if (const CountryLine* country = tables.FindCountry(label)) {
      out.countryText = tables.KeptCountryName(*country);
      out.form |= kClassCountryCodeIsLabel;
      levels = 3;
    } else {
      out.form |= kClassCountryIsLabel;
    }
  }
  // The domain is the last `levels` labels; a name with no more labels than that is its own.
  size_t start = last;
  for (int dots = 1; dots < levels && start != std::string_view::npos; ++dots) {
    start = start == 0 ? std::string_view::npos : host.rfind('.', start - 1);
  }
  out.domainAt = static_cast<uint8_t>(DomainStart(host, start == std::string_view::npos ? 0 : start + 1));
}

void HostClassifier::Classify(HitRecord* record) {
  // The client of the record before, most often: it is known without measuring the host. The
  // remembered host holds no zero byte, so one at its length ends the record's host there.
  // Classes of a name are the language's whose tables were loaded: when it changed, the
  // remembered hosts are dropped below.
  if (last_ && last_->length != 0 && record->clientHost[last_->length] == 0 &&
      std::memcmp(last_->host, record->clientHost, last_->length) == 0 &&
      (fixed_ || !loaded_ || hitcore::Engine().Language == language_)) {
    if (last_->numeric) return;
    record->classes = ClassesOf(last_);
    return;
  }
  const size_t length = strnlen(record->clientHost, sizeof record->clientHost);
  // The empty host is an address to the reader's texts, and never remembered.
  if (length == 0) return;
  const std::string_view host(record->clientHost, length);
  HINSTANCE language = fixed_ ? language_ : hitcore::Engine().Language;
  if (loaded_ && language != language_) {
    // Remembered classes are texts of the module before.
    loaded_ = false;
    remembered_.clear();
    last_ = nullptr;
  }
  // The client of the record before, most often: no address check and no hashing. Addresses
  // are remembered as well (as such), so a run of hits from one address costs no check either.
  if (remembered_.empty()) remembered_.assign(kRememberedHosts, Remembered{});
  bool held = false;
  Remembered* const slot = &RecentSlot(
      remembered_.data(), kRememberedHosts, last_, host,
      [&](const Remembered& r) { return r.length == length && std::memcmp(r.host, host.data(), length) == 0; }, &held);
  if (!held) {
    slot->numeric = IsNumericHost(host);
    if (!slot->numeric) {
      if (!loaded_) {
        tables_ = std::make_shared<const HostClassTables>(LoadHostClassTables());
        language_ = language;
        loaded_ = true;
      }
      if (classes_.empty()) classes_.resize(kRememberedHosts);
      ClassifyHostName(*tables_, host, ClassesOf(slot));
    }
    // clientHost holds fewer than kClientHostSize bytes before its zero, so the length fits.
    slot->length = static_cast<uint8_t>(length);
    std::memcpy(slot->host, host.data(), length);
  }
  if (slot->numeric) return;
  record->classes = ClassesOf(slot);
}

void HostClassifier::Reset() {
  loaded_ = false;
  fixed_ = false;
  language_ = nullptr;
  tables_.reset();
  remembered_.clear();
  last_ = nullptr;
}

std::shared_ptr<const HostClassTables> HostClassifier::SharedTables(HINSTANCE* language) {
  const HINSTANCE now = fixed_ ? language_ : hitcore::Engine().Language;
  if (!loaded_ || now != language_) {
    tables_ = std::make_shared<const HostClassTables>(LoadHostClassTables());
    language_ = now;
    loaded_ = true;
    remembered_.clear();
    last_ = nullptr;
  }
  *language = language_;
  return tables_;
}

void HostClassifier::UseTables(std::shared_ptr<const HostClassTables> tables, HINSTANCE language) {
  Reset();
  tables_ = std::move(tables);
  language_ = language;
  loaded_ = true;
  fixed_ = true;
}
