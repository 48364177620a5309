// Host names classified into domain, domain type and country with the tables the module ships,
// and the record-level rules: addresses keep the reader's texts, fields are cut to fit.
#include "host_classes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "hitcore/hit_record.h"
#include "qvwin.h"

namespace host_classes_test {
namespace {

// A class's display text and its code.
struct Pair {
  std::string display, code;
  bool operator==(const Pair&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pair& p) { return out << '"' << p.display << "\" / \"" << p.code << '"'; }

// The classes of `host` as the record's readers see them.
struct Classes {
  std::string domain;
  Pair domainType, country;
};
Classes Read(const HostClassRefs& c, const char* host) {
  return {ClassDomain(c, host),
          {std::string(ClassDomainType(c)), std::string(ClassDomainTypeCode(c, host))},
          {std::string(ClassCountry(c, host)), std::string(ClassCountryCode(c, host))}};
}
std::string Line(const HitRecord& r) {
  return std::string(RecordDomain(r)) + " | " + std::string(RecordDomainType(r)) + " | " + std::string(RecordCountry(r));
}
void SetReaderClasses(HitRecord& r) { r.classes = {"reader domain", "reader type", "reader country", 0, 0, 0}; }

// The engine registered with the module's shipped language pack.
class HostClassesTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::copy(std::string(QV_TEST_PROGRAM_DIR) + "/res/qvm_site", dir_ / "res/qvm_site",
                          std::filesystem::copy_options::recursive);
    pack_ = LoadLibraryExA("qvm_site.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(pack_, nullptr);
    ASSERT_NE(Register(pack_), CVX_FAILED);
    tables_ = LoadHostClassTables();
  }
  void TearDown() override {
    EngineTest::TearDown();
    if (pack_) FreeLibrary(pack_);
  }
  Classes Classify(const std::string& host) const {
    HostClasses out;
    std::memset(&out, 0x55, sizeof out);  // every byte must be written
    ClassifyHostName(tables_, host, out);
    return Read(out, host.c_str());
  }

  HINSTANCE pack_ = nullptr;
  HostClassTables tables_;
};

TEST_F(HostClassesTest, NamesByGenericSuffixAndCountryList) {
  const Pair us{"United States (.us)", "US"};
  const Pair ccType{"Country Code", ""};
  struct Case {
    const char* host;
    const char* domain;
    Pair type, country;
  } cases[] = {
      {"a.example.com", "example.com", {"Company (.com)", "com"}, us},
      {"www.a.b.Example.COM", "Example.COM", {"Company (.com)", "COM"}, us},
      {"example.org", "example.org", {"Organization (.org)", "org"}, us},
      {"lab5.cs.stanford.edu", "stanford.edu", {"Education (.edu)", "edu"}, us},
      {"ns.nic.mil", "nic.mil", {"Military (.mil)", "mil"}, us},
      {"x.in-addr.arpa", "in-addr.arpa", {"Arpanet (.arpa)", "arpa"}, us},
      // A label that only begins with a generic suffix is taken as that suffix.
      {"www.community", "www.community", {"Company (.com)", "community"}, us},
      {"a.b.network", "b.network", {"Network (.net)", "network"}, us},
      // Names under .us and under listed country codes register three labels deep.
      {"www.ci.boston.ma.us", "boston.ma.us", {"United States (.us)", "us"}, us},
      {"ma.us", "ma.us", {"United States (.us)", "us"}, us},
      {"a.shop.co.uk", "shop.co.uk", ccType, {"United Kingdom (UK)", "uk"}},
      {"shop.co.uk", "shop.co.uk", ccType, {"United Kingdom (UK)", "uk"}},
      {"co.uk", "co.uk", ccType, {"United Kingdom (UK)", "uk"}},
      {"pc17.lib.cam.ac.uk", "cam.ac.uk", ccType, {"United Kingdom (UK)", "uk"}},
      {"p1.dip0.t-ipconnect.DE", "dip0.t-ipconnect.DE", ccType, {"Germany (DE)", "DE"}},
      {"gw.unimi.it", "gw.unimi.it", ccType, {"Italy (IT)", "it"}},
      // A code the list does not have: the label is the country, two labels the domain.
      {"srv.mail.example.zz", "example.zz", ccType, {"zz", ""}},
      {"a.b.c.local", "c.local", ccType, {"local", ""}},
      // No dot: the whole name, no type, no country.
      {"intranetbox", "intranetbox", {"None", ""}, {"Unknown", ""}},
  };
  for (const Case& c : cases) {
    const Classes got = Classify(c.host);
    EXPECT_EQ(got.domain, c.domain) << c.host;
    EXPECT_EQ(got.domainType, c.type) << c.host;
    EXPECT_EQ(got.country, c.country) << c.host;
  }
}

TEST(HostClassTablesTest, CountryListFirstMatchOverTheCodeLength) {
  HostClassTables tables;
  // Commas inside names, LF or CR LF lines; a line without a code would match every label.
  tables.countries = ParseCountryList(
      "World Wide,*\r\nNo code,\r\nno comma\r\nVirgin Islands, British (VG),VG\nLong (ABC),ABC\r\nA (AB),AB\r\n"
      "Second A (AB),AB\r\nShort (A),A\r\n");
  tables.IndexCountries();
  ASSERT_EQ(tables.countries.size(), 6u);
  EXPECT_EQ(tables.countries[1].name, "Virgin Islands, British (VG)");
  struct Case {
    const char* label;
    const char* name;  // null: no line
  } cases[] = {
      {"vg", "Virgin Islands, British (VG)"},
      {"abcd", "Long (ABC)"},  // ABC, AB and A all begin it: the earliest line wins
      {"abx", "A (AB)"},       // not the later line with the same code
      {"Ax", "Short (A)"},
      {"*", "World Wide"},
      {"zz", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const CountryLine* line = tables.FindCountry(c.label);
    EXPECT_EQ(line ? line->name.c_str() : "(none)", std::string(c.name ? c.name : "(none)")) << c.label;
  }
}

TEST(HostClassTablesTest, SuffixTableLinesAndLevels) {
  const auto rows = ParseGenericSuffixes("gov,1\r\nus,2,3\r\n,3\r\nbad,x\r\nodd,4,7\r\nnet,5,2\n",
                                         [](UINT id) { return std::string("text ") + std::to_string(id); });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].suffix, "gov");
  EXPECT_EQ(rows[0].text, "text 1");
  EXPECT_FALSE(rows[0].threeLevel);
  EXPECT_EQ(rows[1].suffix, "us");
  EXPECT_TRUE(rows[1].threeLevel);
  EXPECT_EQ(rows[2].text, "text 5");
}

TEST(HostClassTablesTest, AddressesAreNumeric) {
  struct Case {
    const char* host;
    bool numeric;
  } cases[] = {
      {"192.0.2.7", true},      {"1.2.3", true},           {"2001:db8::5", true},       {"::ffff:192.0.2.7", true},
      {"a.example.com", false}, {"10-1-2-3.isp.de", false}, {"host:8080", false},       {"192.0.2.7.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNumericHost(c.host), c.numeric) << c.host;
}

// A resolved name may be 99 characters; the fields are 60, 50 and 50 with their zeros.
TEST_F(HostClassesTest, LongNamesAreCutToTheirFields) {
  const std::string label40(40, 'x'), label55(55, 'y');
  // Three labels under .us make a 40+1+55+1+2 = 99 character domain: whole labels from its end.
  Classes got = Classify("a." + label40 + "." + label55 + ".us");
  EXPECT_EQ(got.domain, label55 + ".us");
  // One label longer than the field keeps its end, where the suffix is read.
  got = Classify(std::string(70, 'z') + "com");
  EXPECT_EQ(got.domain, std::string(56, 'z') + "com");
  // An unlisted country label as long as the field: the display text fills it, no code.
  got = Classify("a.b." + std::string(60, 'q'));
  EXPECT_EQ(got.country, (Pair{std::string(49, 'q'), ""}));
  // A generic label too long for the code's room keeps what fits of it.
  got = Classify("a.b.com" + std::string(60, 'm'));
  const Pair type = got.domainType;
  EXPECT_EQ(type.display, "Company (.com)");
  EXPECT_EQ(type.code, ("com" + std::string(60, 'm')).substr(0, 50 - 15 - 1));
  // A cut never ends inside a UTF-8 sequence.
  std::string accented;
  for (int i = 0; i < 30; ++i) accented += "\xC3\xA9";  // 60 bytes
  got = Classify("a.b." + accented);
  EXPECT_EQ(got.country.display, accented.substr(0, 48));
}

TEST_F(HostClassesTest, RecordsKeepTheReaderTextsForAddresses) {
  HostClassifier classifier;
  HitRecord record{};
  auto run = [&](const char* host) {
    std::strcpy(record.clientHost, host);
    SetReaderClasses(record);
    classifier.Classify(&record);
    return Line(record);
  };
  // Hosts in turn, each repeated, so the last-host shortcut is crossed both ways; an address
  // first, so that the names' classes come after hosts were remembered.
  EXPECT_EQ(run("192.0.2.9"), "reader domain | reader type | reader country");
  EXPECT_EQ(run("a.shop.co.uk"), "shop.co.uk | Country Code | United Kingdom (UK)");
  EXPECT_EQ(run("a.shop.co.uk"), "shop.co.uk | Country Code | United Kingdom (UK)");
  EXPECT_EQ(run("192.0.2.7"), "reader domain | reader type | reader country");
  EXPECT_EQ(run("www.example.com"), "example.com | Company (.com) | United States (.us)");
  EXPECT_EQ(run("2001:db8::5"), "reader domain | reader type | reader country");
  EXPECT_EQ(run("a.shop.co.uk"), "shop.co.uk | Country Code | United Kingdom (UK)");
  EXPECT_EQ(ClassCountryCode(record.classes, record.clientHost), "uk");
}

// More hosts than the classifier remembers, visited in a shuffled order twice, so hosts share
// slots and replace each other: each record still gets its own host's classes.
TEST_F(HostClassesTest, RememberedHostsNeverAnswerForAnother) {
  HostClassifier classifier;
  std::vector<int> order;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 700; ++i) order.push_back((i * 337 + pass * 11) % 700);
  }
  // Every third host is an address, remembered as one: it must neither take a name's classes
  // nor keep a name from being classified.
  for (int i : order) {
    HitRecord record{};
    SetReaderClasses(record);
    if (i % 3 == 0) {
      std::snprintf(record.clientHost, sizeof record.clientHost, "10.%d.%d.7", i / 256, i % 256);
      classifier.Classify(&record);
      ASSERT_STREQ(RecordDomain(record), "reader domain") << i;
      continue;
    }
    const std::string site = "site" + std::to_string(i) + (i % 2 ? ".co.uk" : ".com");
    std::snprintf(record.clientHost, sizeof record.clientHost, "www.%s", site.c_str());
    classifier.Classify(&record);
    ASSERT_EQ(std::string(RecordDomain(record)), site) << i;
    ASSERT_EQ(ClassCountryCode(record.classes, record.clientHost), i % 2 ? "uk" : "US") << i;
  }
}

// A classifier on another thread works with the tables it is given and never loads the
// engine's own (whose text cache that thread may not touch): hand-made tables show which it used.
TEST_F(HostClassesTest, GivenTablesAreTheOnesUsed) {
  HostClassifier owner;
  HINSTANCE language = nullptr;
  const std::shared_ptr<const HostClassTables> shared = owner.SharedTables(&language);
  ASSERT_NE(shared, nullptr);
  HINSTANCE again = nullptr;
  EXPECT_EQ(owner.SharedTables(&again), shared);  // loaded once for the language
  EXPECT_EQ(again, language);

  auto own = std::make_shared<HostClassTables>();
  own->none = "no type";
  own->unknown = "nowhere";
  own->countryCode = "a code";
  own->unitedStates = "Stateside";
  own->suffixes.push_back({"com", "Trade (.com)", false});
  own->IndexCountries();
  HostClassifier given;
  given.UseTables(own, language);
  auto classes = [](HostClassifier& classifier, const char* host) {
    HitRecord record{};
    std::strcpy(record.clientHost, host);
    classifier.Classify(&record);
    return Line(record);
  };
  EXPECT_EQ(classes(given, "www.example.com"), "example.com | Trade (.com) | Stateside");
  // No country list: "uk" is no listed code, so the domain is two labels deep.
  EXPECT_EQ(classes(given, "a.shop.co.uk"), "co.uk | a code | uk");
  EXPECT_EQ(classes(owner, "a.shop.co.uk"), "shop.co.uk | Country Code | United Kingdom (UK)");
  // The owner's tables given to another classify as the owner does.
  HostClassifier alike;
  alike.UseTables(shared, language);
  for (const char* host : {"a.shop.co.uk", "lab5.cs.stanford.edu", "intranetbox", "a.shop.co.uk"})
    EXPECT_EQ(classes(alike, host), classes(owner, host)) << host;
}

// Records in flight outlive the classifier and the tables that classified them (a language
// change replaces both), and a copy of a record reads the classes of its own host.
TEST(HostClassRecordsTest, RecordsOutliveTheirClassifier) {
  HitRecord name{}, label{};
  std::strcpy(name.clientHost, "www.example.com");
  std::strcpy(label.clientHost, "a.b.zz");
  {
    auto tables = std::make_shared<HostClassTables>();
    tables->countryCode = "a country code made at run time";
    tables->unitedStates = "the United States, made at run time";
    tables->suffixes.push_back({"com", "Trade (.com), made at run time", false});
    tables->IndexCountries();
    HostClassifier classifier;
    classifier.UseTables(tables, nullptr);
    classifier.Classify(&name);
    classifier.Classify(&label);
  }
  const HitRecord copy = name;
  std::memset(&name, 0, sizeof name);
  EXPECT_EQ(Line(copy), "example.com | Trade (.com), made at run time | the United States, made at run time");
  EXPECT_EQ(ClassDomainTypeCode(copy.classes, copy.clientHost), "com");
  EXPECT_EQ(Line(label), "b.zz | a country code made at run time | zz");
}

}  // namespace
}  // namespace host_classes_test
