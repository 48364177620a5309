// Host classification of arbitrary host names (each input line one, as a resolver or a log may
// give it), with a fixed suffix table and the input itself also read as a country list: every
// class fits the width of its field and the domain is always a part of the host's end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host_classes.h"

namespace {

constexpr std::string_view kCountries = "World Wide,*\r\nGermany (DE),DE\r\nUnited Kingdom (UK),UK\r\nLong (ABC),ABC\r\n";
constexpr std::string_view kSuffixes = "gov,1\r\nnet,1\r\ncom,1\r\nus,2,3\r\n";

HostClassTables Tables(std::string_view extraCountries) {
  HostClassTables tables;
  tables.none = "None";
  tables.unknown = "Unknown";
  tables.countryCode = "Country Code";
  tables.unitedStates = "United States (.us)";
  tables.suffixes = ParseGenericSuffixes(kSuffixes, [](UINT id) { return id == 1 ? "Generic" : "United States (.us)"; });
  tables.countries = ParseCountryList(std::string(kCountries) + std::string(extraCountries));
  tables.IndexCountries();
  return tables;
}

// A display text fits its field with its zero; so does a code behind it, and a code is there
// only when the field has room for it.
void CheckPair(std::string_view shown, std::string_view code, size_t size) {
  if (shown.size() >= size || shown.find('\0') != std::string_view::npos) std::abort();
  if (!code.empty() && shown.size() + 1 + code.size() + 1 > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const HostClassTables tables = Tables(input.substr(0, 4096));
  std::string_view rest = input;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view host = rest.substr(0, std::min<size_t>(end, kClientHostSize - 1));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    host = host.substr(0, std::min(host.find('\0'), host.size()));
    if (IsNumericHost(host)) continue;
    HostClasses out;
    ClassifyHostName(tables, host, out);
    const std::string name(host);
    const std::string_view domain = ClassDomain(out, name.c_str());
    if (domain.size() >= kDomainSize) std::abort();
    if (domain.size() > host.size() || host.substr(host.size() - domain.size()) != domain) std::abort();
    CheckPair(ClassDomainType(out), ClassDomainTypeCode(out, name.c_str()), kDomainTypeSize);
    CheckPair(ClassCountry(out, name.c_str()), ClassCountryCode(out, name.c_str()), kCountrySize);
  }
  return 0;
}
