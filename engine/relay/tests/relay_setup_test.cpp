// Setting a proxy analysis up from the settings and list files, copying the set-up, and the
// report order the finished tables take.
#include <filesystem>

#include "proxy_profile.h"
#include "proxy_profile_file.h"
#include "relay_context_support.h"
#include "relay_report.h"
#include "relay_variables.h"

namespace relay_setup_test {
namespace {

using namespace relay;
using relaytest::kWeekStart;

// Fixture for set-up tests. A test first writes its settings and list files into dir_ and adjusts
// template_ or profilePath_, then calls SetUpAnalysis, which puts its result in setup_. The
// inherited context_ is a separate analysis, used by the tests that feed records directly.
class ProxySetupTest : public relaytest::ProxyContextTest {
 protected:
  void SetUp() override {
    ProxyContextTest::SetUp();
    qvp::SetProgramDir(dir_.path());
    std::filesystem::create_directories(std::filesystem::path(dir_.path()) / "qvm_relay");
  }
  // Tests that work only on context_ arrive here with setup_ and copy_ still null. The program
  // folder is state outside the fixture, so it is put back to empty for the next test.
  void TearDown() override {
    FreeAnalysisContext(&setup_);
    FreeAnalysisContext(&copy_);
    qvp::SetProgramDir("");
    ProxyContextTest::TearDown();
  }

  // The inputs hold bare pointers into strings, so the module folder, template and profile paths
  // are members that outlive this call; CopyAnalysisSetup is later given the same inputs_. Changes
  // to template_ or profilePath_ must come before the call.
  BOOL SetUpAnalysis() {
    templatePath_ = dir_.Write("work/TEMP0.HTM", template_);
    inputs_.programFolder = dir_.path().c_str();
    moduleFolder_ = dir_.path() + "/qvm_relay/";
    inputs_.moduleFolder = moduleFolder_.c_str();
    inputs_.languageName = "ENGLISH";
    inputs_.profilePath = profilePath_.c_str();
    inputs_.rangeStart = kWeekStart;
    // The end is inclusive, hence the second taken off: seven days from 01/02/00 00:00:00 end at
    // 01/08/00 23:59:59.
    inputs_.rangeEnd = kWeekStart + 7 * 86400 - 1;
    inputs_.reportFilePath = "report.htm";
    // The lambda captures nothing and reaches the fixture through the user pointer, so
    // inputs_.user has to be this fixture. The path it stores is that of the file written above,
    // which is deleted when the set-up context is freed.
    inputs_.prepareReportFolders = [](relay::AnalysisContext* context, void* user) {
      snprintf(context->workingTemplatePath, sizeof context->workingTemplatePath, "%s",
               static_cast<ProxySetupTest*>(user)->templatePath_.c_str());
    };
    inputs_.user = this;
    return SetupAnalysis(inputs_, 1, &setup_);
  }

  std::string template_ = "<html>%%GeneralStats%%</html>";
  std::string templatePath_, moduleFolder_, profilePath_;
  SetupInputs inputs_;
  relay::AnalysisContext* setup_ = nullptr;
  relay::AnalysisContext* copy_ = nullptr;
};

// Copies the entries into strings, so that lists compare by text and not by pointer.
std::vector<std::string> Items(const TextList& list) { return std::vector<std::string>(list.items, list.items + list.count); }

// Only the working template is written here and profilePath_ stays empty, so the values below come
// from no settings file.
TEST_F(ProxySetupTest, WithoutSettingsFilesTheBuiltInValuesHold) {
  ASSERT_EQ(SetUpAnalysis(), 1);
  relay::AnalysisContext* c = setup_;
  EXPECT_EQ(c->MaxTopCount, 500u);
  EXPECT_EQ(c->MaxCachedCount, 4000u);
  EXPECT_EQ(c->CachedTime, 1800u);
  EXPECT_EQ(Items(c->DocumentTypes), (std::vector<std::string>{"htm", "txt", "mdl", "shtml", "htmls", "html"}));
  EXPECT_EQ(Items(c->USDomains), (std::vector<std::string>{"com", "edu", "net", "org", "gov", "mil", "int", "arpa"}));
  EXPECT_EQ(Items(c->FetchTitleTypes), (std::vector<std::string>{"htm", "html", "asp", "cfm", "shtml"}));
  ASSERT_EQ(c->suffixCount, 8);
  EXPECT_STREQ(c->suffixTexts[0], "gov");
  EXPECT_STREQ(c->suffixLabels[0], "Government (.gov)");
  EXPECT_STREQ(c->suffixTexts[7], "com");
  EXPECT_STREQ(c->country, "US");
  EXPECT_EQ(c->organisationFile, INVALID_HANDLE_VALUE);  // no organisation files: set-up goes on
  EXPECT_EQ(c->intranetCount, 0);
  EXPECT_EQ(c->logFormat, 1);
  EXPECT_EQ(c->templateTable.TopTablesCount, 34u);
  EXPECT_NE(c->templateTable.TopUsersPtr, nullptr);
  EXPECT_EQ(c->templateTable.quietestDayByHits.value, 0xFFFFFFFFu);
  EXPECT_GE(c->intervalCount, 1);
  EXPECT_EQ(c->reportStart, kWeekStart);
  EXPECT_EQ(c->vocabulary->engineWords.summaryStatus[2], "From the Cache");
  // With the default template, tables 20, 21 and 22 are needed and the other 31 are not.
  for (int n = 0; n < 34; ++n) EXPECT_EQ(c->reportTables[n].needed, n >= 20 && n <= 22 ? 1 : 0) << n;
}

TEST_F(ProxySetupTest, SettingsListsProfileAndTemplateFillTheContext) {
  // MaxTopCount has a key but no value and must fall back to 500, while 20 replaces the built-in
  // 4000. The semicolon splits gov_OrgType into two suffixes, gov and mil.us.
  dir_.Write("qvm_relay/qvm_relay.ini",
             "[Defaults]\r\nMaxTopCount=\r\nMaxCachedCount=20\r\ngov_OrgType=gov;mil.us\r\nDownloadTypes=rar\r\n");
  // The first two lines have five commas each and become entries, the second with an empty
  // pattern. The last two have three commas and none, and are dropped, which leaves a count of 2.
  dir_.Write("QVINTRA.TXT",
             "corp.example,Head Office,Springfield,IL,US,10.1.*.*\r\n"
             "lab.example,Lab,Ames,IA,US,\r\n"
             "short,line,without,enough\r\n"
             "tail\r\n");
  auto profile = std::make_unique<ProxyProfile>();
  snprintf(profile->Description, sizeof profile->Description, "%s", "Branch proxy");
  profilePath_ = dir_.path() + "/00000001.prx";
  ASSERT_EQ(WriteProxyProfileFile(profilePath_.c_str(), *profile), 1);
  // TopUsers is named twice, with 25 and then 10, and must end with 25 rows. TopVisitedSites is
  // not named and must stay off.
  template_ = "%%TopUsers[25]%% %%TopUsers[10]%% %%TopSearchEngines%% %%SummaryProxyStatus[5]%%";
  ASSERT_EQ(SetUpAnalysis(), 1);
  relay::AnalysisContext* c = setup_;
  EXPECT_EQ(c->MaxTopCount, 500u);  // present but empty
  EXPECT_EQ(c->MaxCachedCount, 20u);
  EXPECT_EQ(Items(c->DownloadTypes), std::vector<std::string>{"rar"});
  ASSERT_GE(c->suffixCount, 2);
  EXPECT_STREQ(c->suffixTexts[1], "mil.us");
  // Compares the pointers, not the text: the two suffixes share one label string.
  EXPECT_EQ(c->suffixLabels[0], c->suffixLabels[1]);  // both words take the label of "gov"
  ASSERT_EQ(c->intranetCount, 2);
  EXPECT_STREQ(c->intranet[0]->organisation, "Head Office");
  EXPECT_EQ(c->intranet[0]->pattern.count, 4);
  EXPECT_STREQ(c->intranet[1]->domain, "lab.example");
  EXPECT_EQ(c->intranet[1]->pattern.count, 0);  // five commas and no pattern: kept
  EXPECT_STREQ(c->profileDescription, "Branch proxy");
  EXPECT_EQ(c->reportTables[TopUsers].needed, 1);
  EXPECT_EQ(c->reportTables[TopUsers].rows, 25);
  EXPECT_EQ(c->reportTables[TopSearchEngines].needed, 1);
  EXPECT_EQ(c->reportTables[SummaryProxyStatus].rows, 5);
  EXPECT_EQ(c->reportTables[TopVisitedSites].needed, 0);
  EXPECT_EQ(c->reportTables[GeneralStats].needed, 1);

  // The copy has its own words and lists, and leaves the source's working template alone.
  ASSERT_EQ(CopyAnalysisSetup(inputs_, setup_, 1, &copy_), 1);
  EXPECT_NE(copy_->vocabulary, setup_->vocabulary);
  EXPECT_EQ(Items(copy_->DownloadTypes), std::vector<std::string>{"rar"});
  ASSERT_EQ(copy_->suffixCount, c->suffixCount);
  EXPECT_STREQ(copy_->suffixLabels[0], c->suffixLabels[0]);
  EXPECT_NE(copy_->suffixLabels[0], c->suffixLabels[0]);  // its own vocabulary's text
  EXPECT_EQ(copy_->intranetCount, 2);
  EXPECT_EQ(copy_->intervalCount, c->intervalCount);
  EXPECT_EQ(copy_->MaxCachedCount, 20u);
  EXPECT_EQ(copy_->reportTables[TopUsers].needed, 1);
  EXPECT_STREQ(copy_->profileDescription, "Branch proxy");
  // The copy goes first, while setup_ still refers to the template file, to show that freeing a
  // copy does not delete it.
  FreeAnalysisContext(&copy_);
  EXPECT_TRUE(std::filesystem::exists(templatePath_));
  FreeAnalysisContext(&setup_);
  EXPECT_FALSE(std::filesystem::exists(templatePath_));  // the source's working template goes with it
}

// One line with four commas and no line break gives no entry, yet set-up still succeeds.
TEST_F(ProxySetupTest, AShortIntranetFileGivesNoEntries) {
  dir_.Write("QVINTRA.TXT", "a,b,c,d,e");
  ASSERT_EQ(SetUpAnalysis(), 1);
  EXPECT_EQ(setup_->intranetCount, 0);
}

TEST_F(ProxySetupTest, SearchWordsCountInTheirSwappedTables) {
  // Engine1 names the section that describes the engine: ID1 is matched by the host of the request
  // below, and q= stands before the search words in its URL.
  dir_.Write("keywords.ini",
             "[SearchEngines]\r\nEngine1=Finder\r\n[Finder]\r\nID1=find.example\r\nKeywordIndicator1=q=\r\n");
  Need({TopSearchEngines, TopSearchKeywords});
  // The query splits at the plus signs into five words. AND and or are left out whatever their
  // case, and the rest are counted in lower case: cheap, flights, orchid.
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", "find.example",
                           "http://find.example/s?q=Cheap+AND+Flights+orchid+or", 200)),
            1);
  SummaryTable* engines = Table(kEngineTable);
  SummaryTable* words = Table(kKeywordTable);
  ASSERT_EQ(engines->qvCount, 1u);
  EXPECT_STREQ(engines->items[0]->qvString, "Finder");
  std::vector<std::string> counted;
  for (DWORD n = 0; n < words->qvCount; ++n) counted.push_back(words->items[n]->qvString);
  // Sorted because this test checks which words are counted, not their row order.
  std::sort(counted.begin(), counted.end());
  EXPECT_EQ(counted, (std::vector<std::string>{"cheap", "flights", "orchid"}));
}

TEST_F(ProxySetupTest, FinishedTablesAreInReportOrder) {
  NeedAll();
  // Three hits for b.com against one for a.com: order by hits puts b.com first, where order by
  // name would put it second.
  for (int n = 0; n < 3; ++n) ASSERT_EQ(Analyze(Record(kWeekStart + 10, "10.0.0.2", "b.com", "/")), 1);
  ASSERT_EQ(Analyze(Record(kWeekStart + 20, "10.0.0.1", "a.com", "/")), 1);
  ASSERT_TRUE(FinishAnalysis(context_.get()));
  SummaryTable* sites = Table(TopVisitedSites);
  EXPECT_STREQ(sites->rowOrder[0]->qvString, "b.com");
  EXPECT_STREQ(sites->rowOrder[1]->qvString, "a.com");
  SummaryTable* companies = Table(TopCompanies);
  EXPECT_TRUE(companies->items[0]->qvOverflow);  // "Others" stays first
  EXPECT_STREQ(companies->rowOrder[1]->qvString, "10.0.0.2");
}

}  // namespace

namespace {

TEST_F(ProxySetupTest, SetUpClearsTheHeaderCountersAndWritesTheHeaderTexts) {
  // The header counters are shared, not kept per context, so figures computed from context_ would
  // still show after another analysis is set up unless set-up clears them.
  context_->templateTable.visits[0] = 9;
  ComputeHeaderCounters(context_.get());
  ASSERT_EQ(CurrentHeaderCounters().surfSessions, 9u);
  ASSERT_EQ(SetUpAnalysis(), 1);
  EXPECT_EQ(CurrentHeaderCounters().surfSessions, 0u);
  EXPECT_STREQ(setup_->reportRangeText, "01/02/00 00:00:00 - 01/08/00 23:59:59");
  EXPECT_NE(setup_->generatedOnText[0], '\0');
  // Fills the counters again; without this they would already be zero and the check after the copy
  // would prove nothing.
  ComputeHeaderCounters(context_.get());
  ASSERT_EQ(CopyAnalysisSetup(inputs_, setup_, 1, &copy_), 1);
  EXPECT_EQ(CurrentHeaderCounters().surfSessions, 0u);
}

}  // namespace

}  // namespace relay_setup_test
