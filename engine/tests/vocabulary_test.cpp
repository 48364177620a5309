/*
 * Checks how the report's words and time scales are loaded and then used. Loading reads REPORT.INI
 * from a site folder, fills <name> placeholders from a language file and falls back to built-in
 * values for what is absent; the fixture writes such files into a temporary folder. The other
 * tests call the parts directly: placeholder expansion, the language file parser, the choice of a
 * time scale for a report range, status texts and the default lists. Language variables outlive a
 * single load, so tests that load a vocabulary reset them before and after.
 */
#include "hitcore/vocabulary.h"

#include <gtest/gtest.h>

#include <map>

#include "qvwin.h"
#include "rpl_variables.h"
#include "test_support.h"

namespace vocabulary_test {
namespace {

// The program folder holds a copy of content/.
std::string ContentDir() { return qvp::ProgramDir(); }

class VocabularyTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRplVariables(); }
  void TearDown() override { ResetRplVariables(); }

  // Empty text writes no file, which is how a test gets the case of a missing REPORT.INI. Later
  // calls in the same test overwrite the file, so each load sees only its own text.
  std::unique_ptr<ReportVocabulary> Load(const std::string& reportIni) {
    if (!reportIni.empty()) dir.Write("REPORT.INI", reportIni);
    return LoadReportVocabulary(dir.path(), "ENGLISH");
  }

  qvtest::TempDir dir;
  qvp::MessageBoxRecorder boxes;  // the missing language file
};

// With neither file present, loading still succeeds and every list of fixed size has its default,
// while countries and states stay empty because they have none. Only the missing language file
// raises a message box; a missing REPORT.INI does so silently.
TEST_F(VocabularyTest, MissingFilesGiveDefaultsAndBuiltInScales) {
  auto v = Load("");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->shortWeekdays[0], "Sun");
  EXPECT_EQ(v->longWeekdays[6], "Saturday");
  EXPECT_EQ(v->shortMonths[11], "Dec");
  EXPECT_EQ(v->longMonths[0], "January");
  EXPECT_EQ(v->returnCodes[kRc404], "404 Page or File Not Found");
  EXPECT_EQ(v->returnCodes[kRcUndefined], "%03d Incomplete / Undefined");
  EXPECT_EQ(v->generic[kOthers], "Others");
  EXPECT_EQ(v->addressTypes[kNumericIP], "Numeric IP");
  EXPECT_EQ(v->suffixLabels[kSuffixUs], "United States (.us)");
  EXPECT_EQ(v->legends[kLegendBytes], "Total K Bytes");
  EXPECT_EQ(v->intl[kGeneratedOnFormat], "%A %B %d, %Y - %T");
  EXPECT_EQ(v->dateOrder, 0);
  ASSERT_EQ(v->workHours.count, 9);
  EXPECT_EQ(v->workHours.hours[0], 8);
  ASSERT_EQ(v->afterHours.count, 15);
  EXPECT_EQ(v->afterHours.hours[14], 0);
  ASSERT_EQ(v->scales.size(), BuiltInScales().size());
  EXPECT_EQ(v->scales[8].seconds, 3600u);
  EXPECT_TRUE(v->countries.empty());
  EXPECT_TRUE(v->states.empty());
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Can't Load .Rpl file");
}

TEST_F(VocabularyTest, IntervalSectionForms) {
  struct Case {
    const char* section;
    size_t scales;  // 0: the built-in table
    uint16_t intervals;
    uint32_t seconds;
    const char* name;
    const char* label;
  };
  // A count that is zero or no number, or a list without one usable scale, gives the built-in
  // table. Entries with zero intervals or zero seconds are skipped and later ones move up, so
  // "Day" lands at index 0. Intervals are capped at 32, and -1 ends there too. A count of -1 still
  // reads the one scale present. Blanks, tabs and quotes around a field are stripped, and a sixth
  // field is ignored.
  const Case cases[] = {
      {"Count=0\r\nScale1=Hour, 12, 300, %H:%M, %D\r\n", 0, 0, 0, "", ""},
      {"Count=many\r\nScale1=Hour, 12, 300, %H:%M, %D\r\n", 0, 0, 0, "", ""},
      {"Count=3\r\n", 0, 0, 0, "", ""},
      {"Count=2\r\nScale1=None, 10, 0, %H, %D\r\nScale2=Day, 24, 3600, %H:%M, %D\r\n", 1, 24, 3600, "Day", "%H:%M"},
      {"Count=1\r\nScale1=Empty, 0, 60, %H, %D\r\n", 0, 0, 0, "", ""},
      {"Count=1\r\nScale1=Huge, 100, 60, %M, %D\r\n", 1, 32, 60, "Huge", "%M"},
      {"Count=1\r\nScale1=Wrapped, -1, 60, %M, %D\r\n", 1, 32, 60, "Wrapped", "%M"},
      {"Count=1\r\nScale1=\t\"Quoted\" ,\t7 , 86400 , \"%a\", %D, ignored\r\n", 1, 7, 86400, "Quoted", "%a"},
      {"Count=-1\r\nScale1=Only, 4, 900, %H:%M, %D\r\n", 1, 4, 900, "Only", "%H:%M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    auto v = Load(std::string("[Interval]\r\n") + c.section);
    ASSERT_TRUE(v);
    // Falling back is recognised by the table's size alone; the other fields of such a case are
    // unused.
    if (c.scales == 0) {
      EXPECT_EQ(v->scales.size(), BuiltInScales().size());
      continue;
    }
    ASSERT_EQ(v->scales.size(), c.scales);
    EXPECT_EQ(v->scales[0].intervals, c.intervals);
    EXPECT_EQ(v->scales[0].seconds, c.seconds);
    EXPECT_EQ(v->scales[0].name, c.name);
    EXPECT_EQ(v->scales[0].labelFormat, c.label);
    EXPECT_EQ(v->scales[0].rangeFormat, "%D");
  }
}

TEST_F(VocabularyTest, ValuesTakePlaceholdersFromTheLanguageFile) {
  // The second <Mo> is there to lose: the first entry of a name counts. <Left> and <Right> show
  // that two entries may share a line.
  dir.Write("Template/English.rpl",
            "<Mo>{Montag}\r\n<Tu>{Dienstag}\r\n<Other>{Andere}\r\n<Left>{links}<Right>{rechts}\r\n<Mo>{second}\r\n");
  // Names without an entry, <Missing> and <Order>, vanish and leave the text around them. In iDate
  // that leaves "1", so numbers are read after the placeholders have been replaced.
  auto v = Load(
      "[Weekdays]\r\nShort=<Mo>, <Tu>, Mi, Do, Fr, Sa, So, Extra\r\n"
      "[Generic]\r\nOthers=<Other>\r\nNoReferrer=<Left> und <Right>\r\nUnknownBrowser=<Missing>x\r\n"
      "[intl]\r\niDate=<Order>1\r\n");
  ASSERT_TRUE(v);
  EXPECT_EQ(boxes.count(), 0u);
  // Seven names kept in the file's order: the first is still taken as Sunday's.
  EXPECT_EQ(v->shortWeekdays[0], "Montag");
  EXPECT_EQ(v->shortWeekdays[1], "Dienstag");
  EXPECT_EQ(v->shortWeekdays[6], "So");
  EXPECT_EQ(v->generic[kOthers], "Andere");
  EXPECT_EQ(v->generic[kNoReferrer], "links und rechts");
  EXPECT_EQ(v->generic[kUnknownBrowser], "x");
  EXPECT_EQ(v->dateOrder, 1);
}

// A stray ">" is dropped, an unclosed "<" swallows the rest of the text, and a second "<" starts
// the name afresh, so "<<a>>" gives "x". The limit applies to the result and not to the input:
// three times "yy" is cut to four characters.
TEST(Placeholders, Expansion) {
  const std::map<std::string, std::string, std::less<>> vars = {{"a", "x"}, {"b", "yy"}, {"", "empty"}};
  // Returns a pointer into the map, or null for an unknown name; the map must therefore outlive
  // the look-up. The std::less<> in its type allows a search by string_view without building a
  // string.
  RplLookup lookup = [&](std::string_view name) -> const std::string* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : &it->second;
  };
  struct Case {
    const char* text;
    size_t max;
    const char* expected;
  } cases[] = {
      {"<a> and <b>", 249, "x and yy"}, {"<unknown>rest", 249, "rest"}, {"1 > 0", 249, "1  0"},
      {"open <a", 249, "open "},        {"<>", 249, "empty"},           {"<b><b><b>", 4, "yyyy"},
      {"abcdef", 3, "abc"},             {"<<a>>", 249, "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPlaceholders(c.text, c.max, lookup), c.expected) << c.text;
}

// Blanks and line ends may stand between a name and its brace, and a value may run over several
// lines. The value of c lacks its closing brace and so runs on to the next one, taking <d> with
// it: three entries remain, and d is not among them.
TEST(RplFile, ParsesEntriesAsTheFormatSays) {
  auto vars = ParseRplVariables("<a>{1}\n<b> \r\n {two\nlines}<a>{dup}<c>{open <d>{4}");
  EXPECT_EQ(vars.at("a"), "1");
  EXPECT_EQ(vars.at("b"), "two\nlines");
  EXPECT_EQ(vars.at("c"), "open <d>{4");
  EXPECT_EQ(vars.size(), 3u);
}

// Hours may be separated by commas, semicolons or blanks, and empty places are skipped, so the
// first list holds four. The second names 25 hours, of which 24 are kept.
TEST_F(VocabularyTest, HoursCountriesAndStates) {
  auto v = Load(
      "[intl]\r\nWorkHours=9; 10,,11 12\r\n"
      "AfterHours=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,99\r\n"
      "[Countries]\r\nCount=4\r\nItem1=Korea, Republic of,KR\r\nItem2=Nowhere\r\nItem3=Long,ABCDEFGHIJKL\r\n"
      "[US States]\r\nCount=1\r\nItem1=Texas, TX\r\n");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->workHours.count, 4);
  EXPECT_EQ(v->workHours.hours[3], 12);
  EXPECT_EQ(v->afterHours.count, 24);
  EXPECT_EQ(v->afterHours.hours[23], 23);
  // The size follows Count, not the items found, so the absent fourth item is a blank entry. An
  // item is split at its last comma, which keeps "Korea, Republic of" whole; without a comma it is
  // all name. Codes are cut to nine characters.
  ASSERT_EQ(v->countries.size(), 4u);
  EXPECT_EQ(v->countries[0].name, "Korea, Republic of");
  EXPECT_EQ(v->countries[0].code, "KR");
  EXPECT_EQ(v->countries[1].name, "Nowhere");
  EXPECT_EQ(v->countries[1].code, "");
  EXPECT_EQ(v->countries[2].code, "ABCDEFGHI");
  EXPECT_EQ(v->countries[3].name, "");  // counted but missing
  ASSERT_EQ(v->states.size(), 1u);
  // Codes match without case, and the blank before "TX" in the file is not part of the code. A
  // code that is not listed gives null, so callers must test before they dereference.
  EXPECT_EQ(*FindNameEntry(v->states, "tx"), "Texas");
  EXPECT_EQ(FindNameEntry(v->states, "ZZ"), nullptr);
}

TEST_F(VocabularyTest, CopyIsDeepAndLeavesTheEngineListBehind) {
  auto v = Load("[Generic]\r\nOthers=Rest\r\n[Countries]\r\nCount=1\r\nItem1=Chile,CL\r\n");
  ASSERT_TRUE(v);
  // Set by hand after loading, so that there is something the copy could wrongly take along.
  v->searchEngines = SearchEngineList{{"Finder", {"finder."}, {"q="}}};
  auto copy = CopyReportVocabulary(*v);
  ASSERT_TRUE(copy);
  // Changing the source after the copy shows that the two share no strings or lists.
  v->generic[kOthers] = "changed";
  v->countries[0].name = "changed";
  EXPECT_EQ(copy->generic[kOthers], "Rest");
  EXPECT_EQ(copy->countries[0].name, "Chile");
  EXPECT_EQ(copy->scales.size(), v->scales.size());
  EXPECT_FALSE(copy->searchEngines.has_value());
}

TEST(IntervalChoice, LayoutsForReportRanges) {
  ReportVocabulary v;
  v.scales = BuiltInScales();
  constexpr uint32_t kMidnight = 1700006400;  // a multiple of 86400
  constexpr uint32_t kDay = 86400;
  // The count need not be the scale's own. Daily scales start at the midnight before the range and
  // use as many days as it touches: ten days from noon touch 11. The two-day scale keeps its full
  // 31 intervals for forty days. Shorter scales start at the range's own start, as in the
  // three-hour case, where 16 * 900 seconds cover 10800. Monthly layouts ignore the length and
  // also keep the start. A range too long for every scale ends at scale 0.
  struct Case {
    const char* what;
    uint32_t start, end;
    IntervalLayout layout;
    uint16_t count, scale;
    uint32_t seconds, origin;
  } cases[] = {
      {"exactly one day", kMidnight, kMidnight + kDay, IntervalLayout::ByRange, 24, 8, 3600, kMidnight},
      {"three hours", kMidnight + 100, kMidnight + 100 + 3 * 3600, IntervalLayout::ByRange, 16, 3, 900,
       kMidnight + 100},
      {"ten days from midnight", kMidnight, kMidnight + 10 * kDay, IntervalLayout::ByRange, 10, 10, kDay, kMidnight},
      {"ten days from noon", kMidnight + kDay / 2, kMidnight + kDay / 2 + 10 * kDay, IntervalLayout::ByRange, 11, 10,
       kDay, kMidnight},
      {"six days", kMidnight, kMidnight + 6 * kDay - 1, IntervalLayout::ByRange, 6, 9, kDay, kMidnight},
      {"thirty-one days less a second from noon", kMidnight + kDay / 2, kMidnight + kDay / 2 + 31 * kDay - 1,
       IntervalLayout::ByRange, 32, 12, kDay, kMidnight},
      {"forty days", kMidnight, kMidnight + 40 * kDay, IntervalLayout::ByRange, 31, 13, 2 * kDay, kMidnight},
      {"one-year monthly", kMidnight, kMidnight + 300 * kDay, IntervalLayout::OneYearMonthly, 12, 17, 31 * kDay,
       kMidnight},
      {"two-year monthly", kMidnight + 5, kMidnight + 600 * kDay, IntervalLayout::TwoYearMonthly, 24, 18, 31 * kDay,
       kMidnight + 5},
      {"beyond every scale", kMidnight, kMidnight + 900 * kDay, IntervalLayout::ByRange, 30, 0, 60, kMidnight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntervalChoice got = ChooseIntervalScale(v, c.start, c.end, c.layout);
    EXPECT_EQ(got.count, c.count);
    EXPECT_EQ(got.scale, c.scale);
    EXPECT_EQ(got.seconds, c.seconds);
    EXPECT_EQ(got.origin, c.origin);
  }
}

// An index past the loaded scales is answered from the built-in table at the same index, and one
// past both gives the last built-in scale. The monthly layouts rely on this, since they ask for a
// fixed index (17 for one year) however few scales a site defines.
TEST(IntervalChoice, MissingScalesFallBackToTheBuiltInOnes) {
  ReportVocabulary v;
  // The result is dereferenced unchecked, so this text must stay a valid scale with intervals and
  // seconds above zero.
  v.scales = {*ParseIntervalScale("Only, 2, 60, %M, %D")};
  EXPECT_EQ(ScaleAt(v, 0).name, "Only");
  EXPECT_EQ(ScaleAt(v, 17).seconds, BuiltInScales()[17].seconds);
  EXPECT_EQ(ScaleAt(v, 500).name, BuiltInScales().back().name);
  IntervalChoice monthly = ChooseIntervalScale(v, 0, 1000, IntervalLayout::OneYearMonthly);
  EXPECT_EQ(monthly.seconds, BuiltInScales()[17].seconds);
  ReportVocabulary empty;  // never loaded: the built-in table
  EXPECT_EQ(ChooseIntervalScale(empty, 0, 86400, IntervalLayout::ByRange).scale, 8);
}

// The scales exist twice, in the program and in the REPORT.INI that goes with it. They are
// compared as raw text first and then as loaded values, so a change to one has to be made in the
// other as well. Keys count from Scale1, the table from 0.
TEST(ShippedReportIni, ScalesMatchTheBuiltInTable) {
  const std::string ini = ContentDir() + "/qvm_site/REPORT.INI";
  ASSERT_TRUE(qvp::FileExists(ini));
  char value[250];
  for (size_t n = 0; n < BuiltInScaleValues().size(); ++n) {
    GetPrivateProfileStringA("Interval", ("Scale" + std::to_string(n + 1)).c_str(), "", value, sizeof value,
                             ini.c_str());
    EXPECT_STREQ(value, BuiltInScaleValues()[n]) << "Scale" << n + 1;
  }
  // This test does not use the fixture, so it has to drop variables left by earlier tests itself,
  // and its own at the end.
  ResetRplVariables();
  qvp::MessageBoxRecorder boxes;
  auto v = LoadReportVocabulary(ContentDir() + "/qvm_site", "English");
  ASSERT_TRUE(v);
  // Stops here on a difference in size, because the loop below indexes both tables with the same
  // number.
  ASSERT_EQ(v->scales.size(), BuiltInScales().size());
  for (size_t n = 0; n < v->scales.size(); ++n) {
    EXPECT_EQ(v->scales[n].intervals, BuiltInScales()[n].intervals);
    EXPECT_EQ(v->scales[n].seconds, BuiltInScales()[n].seconds);
  }
  EXPECT_EQ(*FindNameEntry(v->countries, "UK"), "United Kingdom");
  EXPECT_EQ(*FindNameEntry(v->states, "CA"), "California");
  ResetRplVariables();
}

// A listed code gives its own text; any other gives null, and the text is then built from the
// "undefined" format.
TEST(StatusTexts, ListedCodesAndTheUndefinedFormat) {
  ReportVocabulary v;
  v.returnCodes[kRc503] = "503 Busy";
  EXPECT_EQ(*ReturnCodeTextOf(v, 503), "503 Busy");
  EXPECT_EQ(ReturnCodeTextOf(v, 299), nullptr);
  // The format comes from a file, so only one number is filled in: the first %d, with its flags
  // and width. Other conversions such as %s and %n, a second %d, an overlong width and a lone % at
  // the end stay as written, and %% becomes one %.
  struct Case {
    const char* format;
    int status;
    const char* expected;
  } cases[] = {
      {"%03d Incomplete / Undefined", 42, "042 Incomplete / Undefined"},
      {"Status %d", 599, "Status 599"},
      {"%s %n %d", 7, "%s %n 7"},
      {"100%% %d %d", 7, "100% 7 %d"},
      {"%-5d|", 12, "12   |"},
      {"%123456789d", 1, "%123456789d"},
      {"no number", 1, "no number"},
      {"trailing %", 1, "trailing %"},
  };
  for (const Case& c : cases) {
    v.returnCodes[kRcUndefined] = c.format;
    EXPECT_EQ(FormatUndefinedStatus(v, c.status), c.expected) << c.format;
  }
}

// Commas, semicolons and blanks all separate, and runs of them yield no empty entries. The default
// text is split in the same way, and a list of 150 entries is cut to 100.
TEST(DefaultsList, SplitsAndKeepsAtMostOneHundred) {
  qvtest::TempDir dir;
  std::string many;
  for (int i = 0; i < 150; ++i) many += "a ";
  const std::string file =
      dir.Write("qvm_site.ini", "[Defaults]\r\nDocumentTypes=htm;txt, shtml  html\r\nMany=" + many + "\r\n");
  EXPECT_EQ(ReadDefaultsList(file, "DocumentTypes", "x"), (std::vector<std::string>{"htm", "txt", "shtml", "html"}));
  EXPECT_EQ(ReadDefaultsList(file, "Missing", "exe zip"), (std::vector<std::string>{"exe", "zip"}));
  EXPECT_EQ(ReadDefaultsList(file, "Many", "").size(), 100u);
}

// An absent key always takes the default, but a key present without entries means an empty list,
// unless the last argument asks for the default. " ; " holds separators only and so counts as
// empty.
TEST(DefaultsList, AnEmptiedListIsTheDefaultOnlyWhereAskedFor) {
  qvtest::TempDir dir;
  const std::string file = dir.Write("qvm_site.ini", "[Defaults]\r\nDocumentTypes=\r\nDownloadTypes= ; \r\n");
  EXPECT_EQ(ReadDefaultsList(file, "DocumentTypes", "htm txt", true), (std::vector<std::string>{"htm", "txt"}));
  EXPECT_TRUE(ReadDefaultsList(file, "DownloadTypes", "exe zip").empty());
}

}  // namespace
}  // namespace vocabulary_test
