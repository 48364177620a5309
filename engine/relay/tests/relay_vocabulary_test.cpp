// The report vocabulary of both engines through the shared loader (defaults, placeholders,
// missing keys, long values, the shipped files), and what only the proxy engine's has: its
// return codes, the cache-status legends and its language-string expansion.
#include "relay_vocabulary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_description.h"
#include "qvwin.h"
#include "rpl_variables.h"
#include "test_support.h"
#include "vocabulary_reader.h"

namespace relay_vocabulary_test {
namespace {

// What the shared loader fills, the same for either engine's record.
struct Words {
  // keyed[s][k] is the text of key k in section s, both counted from zero in the description's
  // order, so the record's sections and the description can be compared index by index.
  std::vector<std::vector<std::string>> keyed;  // by the description's sections
  std::vector<std::string> shortWeekdays;
  std::vector<std::string> longMonths;
  HourList workHours;
  HourList afterHours;
  uint16_t dateOrder = 0;
  size_t scaleCount = 0;
  std::vector<NameEntry> countries;
  std::vector<NameEntry> states;
};

// Takes the record over and copies out what the tests compare, so nothing in the result points
// into the record, which is freed on return. A null record, the loader's failure, becomes nullopt.
template <class Vocabulary>
std::optional<Words> WordsOf(std::unique_ptr<Vocabulary> v) {
  if (!v) return std::nullopt;
  Words w;
  for (std::span<std::string> texts : KeyedSections(*v)) w.keyed.emplace_back(texts.begin(), texts.end());
  w.shortWeekdays.assign(v->shortWeekdays.begin(), v->shortWeekdays.end());
  w.longMonths.assign(v->longMonths.begin(), v->longMonths.end());
  w.workHours = v->workHours;
  w.afterHours = v->afterHours;
  w.dateOrder = v->dateOrder;
  // Only the number of scales is kept; the tests compare it with the size of the built-in list.
  w.scaleCount = v->scales.size();
  w.countries = v->countries;
  w.states = v->states;
  return w;
}

struct Engine {
  const char* name;
  const char* moduleFolder;  // of the shipped files in the program folder
  // The two engines spell this folder with different case, which matters where file names are
  // case-sensitive.
  const char* templateFolder;
  const VocabularyDescription* description;
  // A 400-character value comes back cut to this length, 249 for one engine and 199 for the other;
  // the cut applies after placeholders are filled in.
  size_t valueLength;  // characters kept of a single value
  // The two loaders return different record types. Each lambda passes its record through WordsOf,
  // so that one set of tests can run over both.
  std::function<std::optional<Words>(const std::string& folder, const std::string& language)> load;
};

const Engine kEngines[] = {
    {"web", "qvm_site", "Template", &kWebVocabulary, 249,
     [](const std::string& folder, const std::string& language) {
       return WordsOf(LoadReportVocabulary(folder, language));
     }},
    {"proxy", "qvm_relay", "template", &relay::kProxyVocabulary, 199,
     [](const std::string& folder, const std::string& language) {
       return WordsOf(relay::LoadReportVocabulary(folder, language));
     }},
};

// GoogleTest finds this by the argument's type and prints the engine's name in messages instead of
// the bytes of the struct.
void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

class SharedVocabularyTest : public ::testing::TestWithParam<Engine> {
 protected:
  // The variables of a language file outlive a single load, so they are cleared before and after
  // each test; otherwise a word defined by one test could fill a placeholder in the next.
  void SetUp() override { ResetRplVariables(); }
  void TearDown() override { ResetRplVariables(); }

  const VocabularyDescription& description() const { return *GetParam().description; }

  // An empty argument writes no file, so Load("") runs with both files missing. The file is
  // written as English.rpl and asked for as ENGLISH, so the lookup has to ignore case. A failed
  // load is recorded as a test failure and gives empty Words, which is why callers check sizes
  // before they index.
  Words Load(const std::string& reportIni, const std::string& rpl = "") {
    if (!reportIni.empty()) dir.Write("REPORT.INI", reportIni);
    if (!rpl.empty()) dir.Write(std::string(GetParam().templateFolder) + "/English.rpl", rpl);
    std::optional<Words> w = GetParam().load(dir.path(), "ENGLISH");
    if (!w) ADD_FAILURE() << "not loaded";
    return w.value_or(Words{});
  }

  qvtest::TempDir dir;
  qvp::MessageBoxRecorder boxes;  // the missing language file
};

TEST_P(SharedVocabularyTest, TheDescriptionMatchesTheRecord) {
  ASSERT_NE(GetParam().description, nullptr);
  const Words w = Load("");
  // Fatal on purpose: the loop below indexes the description with the record's section numbers.
  ASSERT_EQ(w.keyed.size(), description().sections.size());
  for (size_t s = 0; s < w.keyed.size(); ++s)
    EXPECT_EQ(w.keyed[s].size(), description().sections[s].keys.size()) << description().sections[s].name;
  // The proxy's return code test depends on this layout: UK, the last key of the first section,
  // holds the format for codes that are not listed.
  EXPECT_STREQ(description().sections[0].name, "ReturnCodes");
  EXPECT_STREQ(description().sections[0].keys.back().key, "UK");
}

TEST_P(SharedVocabularyTest, MissingFilesGiveEveryDefault) {
  const Words w = Load("");
  for (size_t s = 0; s < description().sections.size(); ++s)
    for (size_t k = 0; k < description().sections[s].keys.size(); ++k)
      EXPECT_EQ(w.keyed[s][k], description().sections[s].keys[k].defaultValue)
          << description().sections[s].name << " " << description().sections[s].keys[k].key;
  EXPECT_EQ(w.shortWeekdays, (std::vector<std::string>{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
  EXPECT_EQ(w.longMonths[11], "December");
  EXPECT_EQ(w.dateOrder, 0);
  // The fifteen hours here and the nine working hours make up 24. Midnight is stored as 0, not 24,
  // and stands last in this list.
  ASSERT_EQ(w.afterHours.count, 15);
  EXPECT_EQ(w.afterHours.hours[14], 0);
  ASSERT_EQ(w.workHours.count, 9);
  EXPECT_EQ(w.workHours.hours[8], 16);
  EXPECT_EQ(w.scaleCount, BuiltInScales().size());
  EXPECT_TRUE(w.countries.empty());
  EXPECT_TRUE(w.states.empty());
  // Both files are missing, yet only the language file is reported; a missing REPORT.INI falls
  // back to the defaults silently.
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Can't Load .Rpl file");
}

TEST_P(SharedVocabularyTest, EveryKeyIsReadFromItsSectionWithItsPlaceholders) {
  // Each key names itself through a variable of the language file; a missing key of a present
  // section keeps its default.
  std::string ini;
  for (const VocabularySection& section : description().sections) {
    ini += std::string("[") + section.name + "]\r\n";
    // Starts at 1 so that the first key of each section is left out and must keep its default. A
    // key such as Others gets the line Others=<Word>:Others and must read back as Wort:Others,
    // which would expose a value taken from the wrong key.
    for (size_t k = 1; k < section.keys.size(); ++k) ini += std::string(section.keys[k].key) + "=<Word>:" + section.keys[k].key + "\r\n";
  }
  const Words w = Load(ini, "<Word>{Wort}\r\n");
  EXPECT_EQ(boxes.count(), 0u);
  for (size_t s = 0; s < description().sections.size(); ++s) {
    const VocabularySection& section = description().sections[s];
    EXPECT_EQ(w.keyed[s][0], section.keys[0].defaultValue) << section.name;
    for (size_t k = 1; k < section.keys.size(); ++k)
      EXPECT_EQ(w.keyed[s][k], std::string("Wort:") + section.keys[k].key) << section.name;
  }
}

TEST_P(SharedVocabularyTest, ValueForms) {
  const size_t valueLength = GetParam().valueLength;
  const std::string longValue(400, 'x');
  // One load covers many value forms: placeholders, over-long texts, stray angle brackets, an
  // empty value, hour lists with mixed separators and a name that itself holds a comma.
  const Words w = Load(
      "[Weekdays]\r\nShort=<A>, Mo, Tu, We, Th, Fr, Sa, Eighth\r\n"
      "[Generic]\r\nNoReferrer=" + longValue + "\r\nUnknownBrowser=<Long><Long>\r\nOthers=<Unknown>rest\r\n"
      "FailedForms=kept <open\r\nSuccessfulForms=1 > 0\r\n"
      "[Legends]\r\nTotal=\r\n"
      "[intl]\r\niDate=<B>\r\n"
      "WorkHours=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29\r\n"
      "AfterHours=9; 10,,11 12\r\n"
      "[Countries]\r\nCount=2\r\nItem1=Korea, Republic of,KR\r\nItem2=<A>land,AL\r\n",
      "<A>{Su}\r\n<B>{2}\r\n<Long>{" + std::string(150, 'y') + "}\r\n");
  ASSERT_EQ(w.keyed.size(), description().sections.size());
  const std::vector<std::string>& generic = w.keyed[1];
  // The placeholder <A> is filled in before the list is split into names.
  EXPECT_EQ(w.shortWeekdays[0], "Su");
  EXPECT_EQ(w.shortWeekdays[6], "Sa");  // the eighth name is ignored
  EXPECT_EQ(generic[kNoReferrer], std::string(valueLength, 'x'));
  // Two placeholders of 150 characters expand to 300, so the limit of 249 or 199 cuts the expanded
  // text.
  EXPECT_EQ(generic[kUnknownBrowser], std::string(std::min<size_t>(300, valueLength), 'y'));
  // A placeholder the language file does not define vanishes and the text after it stays.
  EXPECT_EQ(generic[kOthers], "rest");
  // An opening bracket that is never closed drops the rest of the value; the blank before it is
  // kept.
  EXPECT_EQ(generic[kFailedForms], "kept ");
  // A closing bracket on its own is dropped, which leaves the two blanks around it side by side.
  EXPECT_EQ(generic[kSuccessfulForms], "1  0");
  EXPECT_EQ(w.keyed[4][kLegendTotal], "");  // present but empty is not missing
  // The order is given as <B>, which becomes the text 2 before it is read as a number.
  EXPECT_EQ(w.dateOrder, 2);
  ASSERT_EQ(w.workHours.count, 24);  // thirty listed, twenty-four kept
  EXPECT_EQ(w.workHours.hours[23], 23);
  // Semicolons, commas and blanks all separate hours, and the doubled comma adds no entry: "9;
  // 10,,11 12" gives 9, 10, 11 and 12.
  ASSERT_EQ(w.afterHours.count, 4);
  EXPECT_EQ(w.afterHours.hours[3], 12);
  ASSERT_EQ(w.countries.size(), 2u);
  // The code is what follows the last comma, so the comma inside the name survives.
  EXPECT_EQ(w.countries[0].name, "Korea, Republic of");
  EXPECT_EQ(w.countries[1].name, "Suland");
}

TEST_P(SharedVocabularyTest, TheShippedFileHoldsEveryKeyAndTheBuiltInScales) {
  const std::string folder = qvp::JoinPath(qvp::ProgramDir(), GetParam().moduleFolder);
  const std::string ini = qvp::JoinPath(folder, "REPORT.INI");
  ASSERT_TRUE(qvp::FileExists(ini));
  char value[300];
  // The profile call returns the number of characters copied. With an empty default, zero means
  // the key is absent or empty, so both cases fail here.
  for (const VocabularySection& section : description().sections)
    for (const VocabularyKey& key : section.keys)
      EXPECT_GT(GetPrivateProfileStringA(section.name, key.key, "", value, sizeof value, ini.c_str()), 0u)
          << section.name << " " << key.key;
  // The file numbers its scales from 1 while the built-in list starts at 0, so Scale1 is compared
  // with entry 0.
  for (size_t n = 0; n < BuiltInScaleValues().size(); ++n) {
    GetPrivateProfileStringA("Interval", ("Scale" + std::to_string(n + 1)).c_str(), "", value, sizeof value,
                             ini.c_str());
    EXPECT_STREQ(value, BuiltInScaleValues()[n]) << "Scale" << n + 1;
  }
  const Words w = GetParam().load(folder, "English").value_or(Words{});
  EXPECT_EQ(w.scaleCount, BuiltInScales().size());
  // Entries are looked up by their code and give the name.
  EXPECT_EQ(*FindNameEntry(w.countries, "UK"), "United Kingdom");
  EXPECT_EQ(*FindNameEntry(w.states, "CA"), "California");
}

INSTANTIATE_TEST_SUITE_P(BothEngines, SharedVocabularyTest, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

class ProxyVocabularyTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRplVariables(); }
  void TearDown() override { ResetRplVariables(); }

  // Writes both files on every call, unlike the shared fixture's Load, and returns the proxy
  // record itself because these tests reach members that Words does not carry.
  std::unique_ptr<relay::ReportVocabulary> Load(const std::string& reportIni, const std::string& rpl) {
    dir.Write("REPORT.INI", reportIni);
    dir.Write("template/ENGLISH.RPL", rpl);
    return relay::LoadReportVocabulary(dir.path(), "ENGLISH");
  }

  qvtest::TempDir dir;
  qvp::MessageBoxRecorder boxes;
};

TEST_F(ProxyVocabularyTest, CacheLegendsTakeTheLanguageFilesWords) {
  // Only FromCache is given, so the other legends checked below are the defaults.
  auto v = Load("[proxysummary]\r\nFromCache=<CacheWord>\r\n", "<CacheWord>{Aus dem Cache}\r\n");
  ASSERT_TRUE(v);
  EXPECT_EQ(*relay::SummaryStatusLegend(*v, relay::kCacheSummaryCache), "Aus dem Cache");
  EXPECT_EQ(*relay::SummaryStatusLegend(*v, relay::kCacheSummaryInternet), "From the Internet");
  EXPECT_EQ(*relay::SummaryStatusLegend(*v, relay::kCacheSummaryError), "Cache Error");
  EXPECT_EQ(*relay::DetailedStatusLegend(*v, relay::kCacheNoDetails), "Detailed status not available");
  EXPECT_EQ(*relay::DetailedStatusLegend(*v, relay::kCacheFromUpstream), "Returned from upstream cache");
  // Numbers outside the list, above or below it, give null instead of a text.
  EXPECT_EQ(relay::DetailedStatusLegend(*v, 9), nullptr);
  EXPECT_EQ(relay::DetailedStatusLegend(*v, -1), nullptr);
  EXPECT_EQ(relay::SummaryStatusLegend(*v, 4), nullptr);
  EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(ProxyVocabularyTest, ReturnCodesOfTheProxyList) {
  // The file overrides 407 and the format for unlisted codes; the remaining texts in the table
  // come from the proxy's defaults.
  auto v = Load("[ReturnCodes]\r\n407=407 Anmeldung am Proxy\r\nUK=Status %d\r\n", "");
  ASSERT_TRUE(v);
  struct Case {
    int status;
    const char* text;  // null: not listed
  } cases[] = {
      {200, "200 OK"},
      {404, "404 Page or File Not Found"},
      {405, "405 Method Not Allowed"},
      {407, "407 Anmeldung am Proxy"},
      {503, "503 Service Unavailable"},  // the web-log engine's list calls it a gateway time-out
      {504, "504 Gateway Timeout"},
      {505, "505 HTTP Version Not Supported"},
      {1000, "1000 Connection Timed Out"},
      {10061, "10061 Connection Refused By Destination"},
      {10065, "10065 Host Unreachable"},
      {11001, "11001 Host Not Found"},
      {408, nullptr},
      {299, nullptr},
      {0, nullptr},
  };
  for (const Case& c : cases) {
    // The lookup gives null for an unlisted code. The comparison below substitutes "(none)", so a
    // text that should be there but is not shows up as a plain mismatch.
    const std::string* text = relay::ReturnCodeTextOf(*v, c.status);
    if (c.text)
      EXPECT_EQ(text ? *text : "(none)", c.text) << c.status;
    else
      EXPECT_EQ(text, nullptr) << c.status;
  }
  // The same folder read through the web engine's loader: its default for 503 differs, so the two
  // lists must stay separate.
  EXPECT_EQ(*ReturnCodeTextOf(*LoadReportVocabulary(dir.path(), "ENGLISH"), 503), "503 Gateway Timeout");
  char out[64];
  // The return value is the length without the terminator: "Status 418" has 10 characters.
  EXPECT_EQ(relay::FormatUndefinedStatusTo(*v, 418, out, sizeof out), 10u);
  EXPECT_STREQ(out, "Status 418");
}

TEST_F(ProxyVocabularyTest, CopiesAreDeepAndFreeingTakesNull) {
  auto v = Load("[proxydetailed]\r\nMember=Nachbar\r\n[US States]\r\nCount=1\r\nItem1=Texas,TX\r\n", "");
  ASSERT_TRUE(v);
  // Set on the source only, to show below that a copy starts without the search engine list.
  v->searchEngines = SearchEngineList{{"Finder", {"finder."}, {"q="}}};
  std::unique_ptr<relay::ReportVocabulary> copy = relay::CopyReportVocabulary(*v);
  ASSERT_TRUE(copy);
  // The source is changed after copying; a copy that shared its strings or entries would show the
  // new text.
  v->engineWords.detailedStatus[relay::kCacheFromMember] = "changed";
  v->states[0].name = "changed";
  EXPECT_EQ(copy->engineWords.detailedStatus[relay::kCacheFromMember], "Nachbar");
  EXPECT_EQ(copy->states[0].name, "Texas");
  EXPECT_EQ(copy->scales.size(), v->scales.size());
  EXPECT_FALSE(copy->searchEngines.has_value());
  // release() hands the record over, so the unique_ptr does not free it a second time.
  relay::FreeReportVocabulary(copy.release());
  relay::FreeReportVocabulary(nullptr);
}

// A record whose keyed sections cannot be had, as when memory runs out half-way.
struct StarvedVocabulary : relay::ReportVocabulary {};
// For this type the overload is a closer match than the one for its base, so the loader template
// picks it and the exception is raised in the middle of a load.
std::array<std::span<std::string>, 8> KeyedSections(StarvedVocabulary&) { throw std::bad_alloc(); }

TEST_F(ProxyVocabularyTest, AnAllocationFailureGivesNoVocabulary) {
  // Missing files would still give a vocabulary of defaults, so the null result below can only
  // come from the failed allocation.
  dir.Write("REPORT.INI", "[Generic]\r\nOthers=Rest\r\n");
  EXPECT_EQ(LoadVocabulary<StarvedVocabulary>(dir / "REPORT.INI", dir / "template/ENGLISH.RPL",
                                              relay::kProxyVocabulary),
            nullptr);
}

TEST_F(ProxyVocabularyTest, LanguageStringsAreLookedUpAsTheyStand) {
  // Two of the names begin alike, so a lookup that stopped at a shared prefix could return the
  // wrong text.
  dir.Write("template/English.rpl", "<TopUsersTC>{Users}\r\n<TopUsersTabulonTC>{Users by name}\r\n<Title>{Proxy}\r\n");
  struct Case {
    const char* working;
    const char* expected;
  } cases[] = {
      {"<H1>LANG_STR<Title></H1>LANG_STR<TopUsersTC>", "<H1>Proxy</H1>Users"},
      {"no language strings\r\n%%TopUsers%%\r\n", "no language strings\r\n%%TopUsers%%\r\n"},
      {"LANG_STR<Unknown>|LANG_STR<Title>|LANG_STR<open rest", "|Proxy|LANG_STR<open rest"},
      {"", ""},
  };
  const std::string working = dir / "template/TEMP0.HTM";
  // The working file is expanded in place, so each case writes it anew and reads the result back
  // from the same path. An unknown name leaves nothing, an unclosed marker stays as written, and a
  // text with nothing to replace still returns 1.
  for (const Case& c : cases) {
    dir.Write("template/TEMP0.HTM", c.working);
    EXPECT_EQ(relay::ExpandLanguageStrings(working.c_str(), dir.path().c_str(), "English"), 1);
    EXPECT_EQ(qvtest::ReadAll(working), c.expected);
  }
  EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(ProxyVocabularyTest, AMissingWorkingTemplateIsReported) {
  EXPECT_EQ(relay::ExpandLanguageStrings((dir / "template/NONE.HTM").c_str(), dir.path().c_str(), "English"), 0);
  // The language file is absent here too, so more than one box may appear; only the last one is
  // compared.
  ASSERT_GE(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Cannot Load template file");
  EXPECT_EQ(boxes.last().caption, "Load");
}

}  // namespace
}  // namespace relay_vocabulary_test
