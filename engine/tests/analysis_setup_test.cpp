// Setting up an analysis: built-in defaults without settings files, values from the settings,
// vocabulary and profile, the list files, the organisation-name file, the intranet match, the
// copy of a set-up, and that nothing in the set-up waits for a user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis_test_support.h"
#include "qvwin.h"

namespace analysis_setup_test {
namespace {

using analysistest::AnalysisTest;
using analysistest::kMonday;

// Copying the counted array into strings lets one EXPECT_EQ check the count, the order and the
// text of a list together.
std::vector<std::string> ListOf(const TextList& list) { return std::vector<std::string>(list.items, list.items + list.count); }

// Puts plain text through the engine's own byte scrambling, line breaks included, to make an
// organisation file as Setup reads it. Each byte gives one byte, so the scrambled file is as long
// as the plain text; the binary search test relies on that when it compares organisationFileSize
// with text.size().
std::string Scrambled(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(ScrambleOrganizationByte(static_cast<uint8_t>(c)));
  return out;
}

class SetupTest : public AnalysisTest {};

TEST_F(SetupTest, MissingFilesGiveTheBuiltInDefaults) {
  // The fixture's SetUp writes this language file for each test, so it has to be removed here to
  // reach the case without one. The test itself writes no settings, profile or list files.
  std::filesystem::remove(dir_ / "qvm_site/Template/ENGLISH.RPL");
  // The recorder must exist before Setup runs, because the notice it is to catch is raised during
  // Setup.
  qvp::MessageBoxRecorder boxes;
  ASSERT_TRUE(Setup(""));
  const AnalysisContext& c = *context_;
  EXPECT_EQ(ListOf(c.DocumentTypes), (std::vector<std::string>{"htm", "txt", "mdl", "shtml", "htmls", "html"}));
  EXPECT_EQ(c.DownloadTypes.count, 11);
  EXPECT_EQ(ListOf(c.USDomains), (std::vector<std::string>{"com", "edu", "net", "org", "gov", "mil", "int", "arpa"}));
  EXPECT_EQ(ListOf(c.FetchTitleTypes), (std::vector<std::string>{"htm", "html", "asp", "cfm", "shtml"}));
  ASSERT_EQ(c.suffixCount, 8);
  EXPECT_STREQ(c.suffixTexts[0], "gov");
  EXPECT_STREQ(c.suffixLabels[0], "Government (.gov)");
  EXPECT_STREQ(c.suffixTexts[7], "com");
  EXPECT_STREQ(c.suffixLabels[7], "Company (.com)");
  EXPECT_STREQ(c.country, "US");
  EXPECT_EQ(c.MaxTopCount, 500u);
  EXPECT_EQ(c.MaxCachedCount, 4000u);
  EXPECT_EQ(c.CachedTime, 1800u);
  EXPECT_EQ(c.adCount, 0);
  EXPECT_EQ(c.intranetCount, 0);
  EXPECT_EQ(c.organisationFile, nullptr);
  EXPECT_EQ(c.analysisLogKind, 1);
  EXPECT_NE(c.closeVisit, nullptr);
  EXPECT_STREQ(c.profileDescription, "");
  EXPECT_STREQ(c.siteRoot, "");
  EXPECT_EQ(c.templateTable.TopTablesCount, 41u);
  EXPECT_NE(c.templateTable.TopUsersPtr, nullptr);
  // The quietest day is a minimum, so it starts from a marker for "nothing yet"; a starting count
  // of 0 could not be told from a day without hits.
  EXPECT_EQ(c.templateTable.quietestDayByHits.value, kNoValueYet);
  EXPECT_EQ(c.templateTable.quietestDayByUsers.value, kNoValueYet);
  // A week from a Monday: one-day intervals.
  EXPECT_EQ(c.intervalCount, 7);
  // Setup's default range ends at kMonday + 7 * 86400 - 1, its last second included, so it spans
  // 604800 seconds: 7 intervals of 86400.
  EXPECT_EQ(c.intervalSeconds, 86400u);
  EXPECT_EQ(c.intervalScale, 9);
  EXPECT_EQ(c.reportStart, kMonday);
  EXPECT_STREQ(c.sessionTemplatePath, "session.var");
  // The end shown is the last second inside the range, Sunday 23:59:59, not the following
  // midnight.
  EXPECT_STREQ(c.reportRangeText, "03/04/24 00:00:00 - 03/10/24 23:59:59");
  // The one notice (no language file) asks nothing and waits for no one.
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Can't Load .Rpl file");
  // The low four bits of a message box type hold its button set. Masking with 0xF drops icon and
  // other flags, so the check is that there is just an OK button.
  EXPECT_EQ(boxes.last().type & 0xF, static_cast<UINT>(MB_OK));
}

TEST_F(SetupTest, SettingsVocabularyAndProfileReplaceTheDefaults) {
  // The list mixes ";" and ", " to show that both separate entries and that the blank is dropped.
  // "com co" puts two suffixes under the one organisation type.
  WriteModuleSettings("DocumentTypes=htm;php, asp\r\ncom_OrgType=com co\r\nCachedTime=600\r\nMaxTopCount=20\r\n"
                      "MaxCachedCount=\r\n");
  dir_.Write("quorvane.ini", "[Language]\r\nCountry=DE\r\n");
  // The language file maps markers to words, and REPORT.INI uses those markers in its values. So
  // "<Firm> (.com)" becomes "Firma (.com)", and Others=<Rest> becomes "Sonstige".
  dir_.Write("qvm_site/Template/ENGLISH.RPL", "<Firm>{Firma}<Rest>{Sonstige}");
  dir_.Write("qvm_site/REPORT.INI", "[Generic]\r\nOthers=<Rest>\r\n[Suffixes]\r\ncom=<Firm> (.com)\r\n"
                                    "[intl]\r\nReportGeneratedOnTimeFmt=%d.%m.%Y %H:%M\r\n");
  WriteProfile("http://www.shop.test/start/home.htm", "Shop");
  // The fake clock counts milliseconds. The seconds are widened to 64 bits before the
  // multiplication, since 1709546700 * 1000 does not fit in 32 bits. The clock is set before Setup
  // because the creation time and the "generated on" text are taken there.
  env_.SetFakeClock(uint64_t{kMonday + 10 * 3600 + 5 * 60} * 1000);
  ASSERT_TRUE(Setup("%%TopDocuments[20]%%"));
  const AnalysisContext& c = *context_;
  EXPECT_EQ(ListOf(c.DocumentTypes), (std::vector<std::string>{"htm", "php", "asp"}));
  // The 8 built-in suffixes stay and "co" is added behind them at index 8, while "com" keeps index
  // 7.
  ASSERT_EQ(c.suffixCount, 9);
  EXPECT_STREQ(c.suffixTexts[8], "co");
  EXPECT_STREQ(c.suffixLabels[7], "Firma (.com)");
  // On char pointers EXPECT_EQ compares addresses: both suffixes of the type share one label
  // string, not two equal ones.
  EXPECT_EQ(c.suffixLabels[8], c.suffixLabels[7]);
  EXPECT_STREQ(c.country, "DE");
  EXPECT_EQ(c.CachedTime, 600u);
  EXPECT_EQ(c.MaxTopCount, 20u);
  EXPECT_EQ(c.MaxCachedCount, 4000u);  // an empty value keeps the default
  EXPECT_EQ(c.vocabulary->generic[kOthers], "Sonstige");
  EXPECT_STREQ(c.profileDescription, "Shop");
  EXPECT_STREQ(c.homePage, "http://www.shop.test/start/home.htm");
  EXPECT_STREQ(c.siteRoot, "http://www.shop.test/start");
  EXPECT_STREQ(c.homePageFile, "home.htm");
  EXPECT_STREQ(c.generatedOnText, "04.03.2024 10:05");
  EXPECT_EQ(c.creationTime, kMonday + 10 * 3600 + 5 * 60);
  // The template text decides which tables are needed: %%TopDocuments[20]%% asks for the documents
  // table with 20 rows, and the forms table, which the template does not name, stays unneeded.
  EXPECT_EQ(ReportTableAt(context_, TableDocuments).needed, 1);
  EXPECT_EQ(ReportTableAt(context_, TableDocuments).rows, 20);
  EXPECT_EQ(ReportTableAt(context_, TableForms).needed, 0);
}

TEST(SiteRoot, SchemeHostAndLastComponent) {
  struct Case {
    const char* homePage;
    const char* root;
    const char* file;
  };
  // The home page is split at its last slash, which belongs to neither half: ".../shop/" gives the
  // root ".../shop" and an empty file name. Text without a scheme gives two empty strings.
  const Case cases[] = {
      {"http://www.x.test/index.html", "http://www.x.test", "index.html"},
      {"http://www.x.test/shop/", "http://www.x.test/shop", ""},
      {"http://www.x.test", "http://", ""},
      {"https://www.x.test", "https://", ""},
      {"https://www.x.test/index.html", "https://www.x.test", "index.html"},
      {"HTTP://www.x.test:8080", "HTTP://www.x.test:", "8080"},
      {"ftp://ftp.x.test/pub/readme.txt", "ftp://ftp.x.test/pub", "readme.txt"},
      {"file:///srv/www/index.htm", "file:///srv/www", "index.htm"},
      {"index.html", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char root[260], file[260];
    ComputeSiteRoot(c.homePage, root, sizeof root);
    ComputeHomePageFile(c.homePage, file, sizeof file);
    EXPECT_STREQ(root, c.root) << c.homePage;
    EXPECT_STREQ(file, c.file) << c.homePage;
  }
}

TEST(IntranetPattern, MatchesPartByPart) {
  struct Case {
    const char* pattern;
    const char* address;
    bool match;
  };
  const Case cases[] = {
      {"10.1.*.*", "10.1.5.7", true},     {"10.1.*.*", "10.1.5", false},    {"10.1.*.*", "10.2.5.7", false},
      {"*.b.c", "a.b.c", true},           {"*.b.c", "x.a.b.c", false},      {"*x.b", "ABX.B", true},
      {"*x.b", "ab.b", false},            {"ho*.lan", "host.lan", true},    {"ho*.lan", "h.lan", false},
      {"10.1.5.7", "10.1.5.7", true},     {"*", "", false},                 {"*", "anything", true},
  };
  for (const Case& c : cases) {
    SplitName name{};
    ASSERT_TRUE(SplitDottedName(&name, c.pattern));
    EXPECT_EQ(MatchDottedPattern(name, c.address), c.match) << c.pattern << " " << c.address;
    SplitName copy{};
    ASSERT_TRUE(CopySplitName(&copy, name));
    EXPECT_EQ(copy.count, name.count);
    EXPECT_EQ(MatchDottedPattern(copy, c.address), c.match);
    // The caller owns the parts of a split name and releases them with free. The copy must have
    // parts of its own, otherwise the second call would free the same block again.
    free(name.parts);
    free(copy.parts);
  }
}

TEST(OrganisationLine, FieldsFromTheEndAndCapitalised) {
  OrganizationRecord r;
  size_t next = 0;
  // The name itself holds a comma. The domain ends at the first comma, and country, state and city
  // are taken from the end, so what is left between them, "acme widgets, inc.", is the name.
  const std::string line = "acme.com,acme widgets, inc.,new york,ny,US\r\nnext.com,x,y,z,w\r\n";
  ASSERT_TRUE(ParseOrganizationLine(line.data(), line.size(), &r, &next));
  EXPECT_STREQ(r.line, "acme.com");
  EXPECT_STREQ(OrganizationName(r), "Acme Widgets, Inc.");
  EXPECT_STREQ(r.city, "New York");
  EXPECT_STREQ(r.state, "Ny");
  EXPECT_STREQ(r.country, "US");
  // The parser reports the offset where the following line starts, past the "\r\n", so a caller
  // can step through a buffer of many lines.
  EXPECT_EQ(next, line.find("next.com"));
  // The commas stand on the second line: parsing must stop at the line end and fail, not borrow
  // fields from the next line.
  const std::string noComma = "acme.com\r\nx,y";
  EXPECT_FALSE(ParseOrganizationLine(noComma.data(), noComma.size(), &r, &next));

  struct Case {
    const char* in;
    const char* out;
  };
  // A letter is raised before a "." with another "." two characters on: "u.s.a." gives "U.S.a.".
  const Case names[] = {{"u.s.a. steel & iron-works", "U.S.a. Steel & Iron-Works"},
                        {"vornado tools", "vornado Tools"},
                        {"already Fine", "Already Fine"}};
  for (const Case& c : names) {
    // The name is capitalised in place, so the literal is first copied into a writable buffer.
    char text[64];
    snprintf(text, sizeof text, "%s", c.in);
    CapitalizeOrganizationName(text);
    EXPECT_STREQ(text, c.out);
  }
}

TEST_F(SetupTest, OrganisationFileFoundByBinarySearch) {
  // Enough sorted lines that the search halves the file several times before reading lines.
  std::vector<std::string> domains;
  // The numbers run from 1000 to 1833, all four digits long, so sorting them as text gives the
  // same order as sorting by value. The search depends on the file being sorted by domain.
  for (int n = 0; n < 120; ++n) domains.push_back(std::string("d").append(std::to_string(1000 + n * 7)).append(".example"));
  domains.push_back("acme.com");
  std::sort(domains.begin(), domains.end());
  std::string text;
  for (const std::string& d : domains) {
    text += d + "," + (d == "acme.com" ? "acme widgets, inc.,new york,ny,US" : "org of " + d + ",city,st,DE") + "\r\n";
  }
  dir_.Write("COMPANY.SML", Scrambled(text));
  ASSERT_TRUE(Setup(""));
  ASSERT_NE(context_->organisationFile, nullptr);
  EXPECT_EQ(context_->organisationFileKind, 0);
  EXPECT_EQ(context_->organisationFileSize, text.size());
  // Looking up every domain covers the first and last lines of the file and whichever lines fall
  // where the search halves it.
  for (const std::string& d : domains) {
    OrganizationRecord r;
    ASSERT_TRUE(LookupOrganization(context_, context_->organisationFileSize, d.c_str(), &r)) << d;
    EXPECT_STREQ(r.line, d.c_str());
  }
  OrganizationRecord r;
  ASSERT_TRUE(LookupOrganization(context_, context_->organisationFileSize, "ACME.COM", &r));
  EXPECT_STREQ(OrganizationName(r), "Acme Widgets, Inc.");
  EXPECT_STREQ(r.country, "US");
  // The misses fall before the first line, between the neighbours d1000 and d1007, on a shortened
  // form of a domain that exists, behind the last line, and on an empty name. The shortened one
  // shows that the whole domain is compared.
  for (const char* missing : {"a.example", "d1001.example", "d1007.exampl", "zzz.example", ""}) {
    EXPECT_FALSE(LookupOrganization(context_, context_->organisationFileSize, missing, &r)) << missing;
  }
}

TEST_F(SetupTest, LargeOrganisationFileIsPreferredAndVerifiedWithoutQuestions) {
  // Out of order: the search cannot find "aaa.test" behind "zzz.test".
  dir_.Write("COMPANY.BIG", Scrambled("bbb.test,B,c,s,US\r\nzzz.test,Z,c,s,US\r\naaa.test,A,c,s,US\r\n"));
  // Both files are present, so organisationFileKind 1 below shows that COMPANY.BIG won; the test
  // above gets 0 with COMPANY.SML alone.
  dir_.Write("COMPANY.SML", Scrambled("small.test,S,c,s,US\r\n"));
  // The callbacks are lambdas without captures, so they can reach these lists only if the lists
  // are static. Static lists outlive a run of the test, hence the clearing before use.
  static std::vector<std::string> shown;
  static std::vector<std::string> status;
  shown.clear();
  status.clear();
  Register(Language(), [](HWND, LPCSTR, LPCSTR message, UINT, UINT, int) { shown.push_back(message ? message : ""); });
  qvp::MessageBoxRecorder boxes;
  ASSERT_TRUE(Setup(""));
  EXPECT_EQ(context_->organisationFileKind, 1);
  // Verification walks the lines in file order and looks each domain up with the search. The
  // number in the status text is the running line count, not a total.
  ASSERT_TRUE(VerifyOrganizationFile(context_, [](int, LPSTR text, int) { status.push_back(text); }));
  EXPECT_EQ(status, (std::vector<std::string>{"Looking for: bbb.test of 1", "Looking for: zzz.test of 2",
                                              "Looking for: aaa.test of 3"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"Couldn't find 1 domains."}));
  EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(SetupTest, ListFilesGiveAdsAndIntranetRanges) {
  // Of five lines two count: the line without quotes is skipped, and the unclosed quote ends the
  // reading, so "Never" is not reached.
  dir_.Write("ADVIEWS.TXT", "\"ban view\",\"ban click\",\"Banner\"\r\nno quotes here\r\n\"x\",\"y\",\"Other\"\r\n"
                            "\"broken\r\n\"z\",\"w\",\"Never\"\r\n");
  // A line with too few fields and an empty line are skipped without ending the list, and the last
  // line counts although no line break follows it.
  dir_.Write("QVINTRA.TXT", "lan.acme,Acme,City,ST,US,10.*.*.*\r\ntoo,few,fields\r\n\r\nwifi.acme,Acme,C,S,US,192.168.*.*");
  qvp::MessageBoxRecorder boxes;
  ASSERT_TRUE(Setup(""));
  // The bad line ends the ads read before it; its message does not wait for anyone.
  ASSERT_EQ(context_->adCount, 2);
  EXPECT_STREQ(context_->adEntries[0]->name, "Banner");
  EXPECT_EQ(context_->adEntries[0]->viewTokenCount, 2);
  EXPECT_STREQ(context_->adEntries[0]->viewTokens, "BAN");
  // The tokens are stored in upper case one after another, each with its terminator: "BAN" takes 4
  // bytes, so "VIEW" starts at offset 4.
  EXPECT_STREQ(context_->adEntries[0]->viewTokens + 4, "VIEW");
  EXPECT_STREQ(context_->adEntries[1]->name, "Other");
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().type & 0xF, static_cast<UINT>(MB_OK));
  ASSERT_EQ(context_->intranetCount, 2);
  char domain[60] = "unchanged";
  // Without a match the caller's buffer must stay as it was, which the preset text makes visible.
  EXPECT_FALSE(MatchIntranetAddress(context_, "11.0.0.1", domain, sizeof domain));
  EXPECT_STREQ(domain, "unchanged");
  EXPECT_TRUE(MatchIntranetAddress(context_, "192.168.0.9", domain, sizeof domain));
  EXPECT_STREQ(domain, "wifi.acme");
  OrganizationRecord r;
  // The test writes no organisation file and passes a size of 0, so the answer comes from the
  // intranet list. The domain is matched without regard to case.
  ASSERT_TRUE(LookupOrganization(context_, 0, "LAN.acme", &r));
  EXPECT_STREQ(OrganizationName(r), "Acme");
  EXPECT_STREQ(r.state, "ST");
}

TEST_F(SetupTest, CopyKeepsTheSetUpWithoutCounts) {
  WriteModuleSettings("net_OrgType=net nu\r\nCachedTime=900\r\n");
  dir_.Write("ADVIEWS.TXT", "\"a\",\"b\",\"Ad\"\r\n");
  dir_.Write("QVINTRA.TXT", "lan.acme,Acme,City,ST,US,10.*.*.*\r\n");
  WriteProfile("http://www.site.test/index.html");
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  analysistest::Request r;
  // One counted request gives the first context counts, so the check that the copy's documents
  // table is empty means something.
  ASSERT_EQ(Analyze(r), 1);

  HGLOBAL copyHandle = nullptr;
  AnalysisContext* copy = nullptr;
  // These are the inputs Setup kept from building the first context; the copy differs in its
  // session template path alone.
  AnalysisSetupInputs in = inputs_;
  in.sessionTemplatePath = "copy.var";
  ASSERT_TRUE(CopyAnalysisSetup(in, context_, 1, &copyHandle, &copy));
  EXPECT_EQ(ListOf(copy->DocumentTypes), ListOf(context_->DocumentTypes));
  ASSERT_EQ(copy->suffixCount, context_->suffixCount);
  for (WORD n = 0; n < copy->suffixCount; ++n) {
    EXPECT_STREQ(copy->suffixTexts[n], context_->suffixTexts[n]);
    EXPECT_STREQ(copy->suffixLabels[n], context_->suffixLabels[n]);
    EXPECT_NE(copy->suffixLabels[n], context_->suffixLabels[n]);  // the copy's own vocabulary words
  }
  EXPECT_EQ(copy->CachedTime, 900u);
  EXPECT_EQ(copy->intervalCount, context_->intervalCount);
  EXPECT_EQ(copy->intervalOrigin, context_->intervalOrigin);
  EXPECT_STREQ(copy->siteRoot, "http://www.site.test");
  EXPECT_STREQ(copy->sessionTemplatePath, "copy.var");
  EXPECT_STREQ(copy->workingTemplatePath, "");  // the template stays its first context's
  EXPECT_EQ(copy->adCount, 1);
  EXPECT_STREQ(copy->adEntries[0]->name, "Ad");
  ASSERT_EQ(copy->intranetCount, 1);
  EXPECT_EQ(copy->intranetPatterns[0]->pattern.count, 4);
  EXPECT_EQ(copy->analysisLogKind, 0);
  EXPECT_STREQ(copy->generatedOnText, "");
  EXPECT_EQ(copy->templateTable.quietestDayByHits.value, kNoValueYet);
  EXPECT_EQ(copy->templateTable.TopTablesCount, 41u);
  EXPECT_EQ(copy->templateTable.TopTablesPtr[TableDocuments].qvCount, 0u);
  EXPECT_FALSE(copy->vocabulary->searchEngines.has_value());
  // Freed alone, the copy leaves the working template to its first context.
  EXPECT_TRUE(FreeAnalysisContext(&copyHandle, &copy));
  EXPECT_TRUE(std::filesystem::exists(context_->workingTemplatePath));
  EXPECT_EQ(copyHandle, nullptr);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(SetupTest, FreeingTheContextDeletesItsWorkingTemplate) {
  ASSERT_TRUE(Setup("%%TopHours%%"));
  // The path lives inside the context, so it is copied out before the context is freed.
  const std::string path = context_->workingTemplatePath;
  ASSERT_EQ(GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES, true);
  // Freeing clears the fixture's own handle and pointer, so TearDown's later call does not get a
  // context that is already gone.
  EXPECT_TRUE(FreeAnalysisContext(&handle_, &context_));
  EXPECT_EQ(handle_, nullptr);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace analysis_setup_test
