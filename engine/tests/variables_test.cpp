/*
 * Checks the text that report template variables turn into, using figures small enough to work out
 * by hand. A fixture fills the context with one week of May 1998 and stops the clock inside it; a
 * test then adds table rows or changes settings and hands pairs of name and expected text to
 * Check, which evaluates them one by one through Var. The pairs run in order, and that matters
 * where one variable picks a row and a later one shows the look-up text of that row. Some totals
 * also depend on which rows the template asks for, so a few tests scan marker text first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qvwin/env.h"
#include "hitcore/profile.h"
#include "log_settings.h"
#include "report_labels.h"
#include "report_writer.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace variables_test {
namespace {

using namespace hitcore;
using writertest::TestContext;
using writertest::Var;

constexpr DWORD kDay = 86400;
constexpr DWORD kStart = 893980800;  // 1998-05-01, a Friday

// The text is compared whole, so "%%Remove%%|drop" demands both the marker text and the flag, and
// a bare "|drop" demands the flag with no text at all.
struct Case {
  const char* name;
  const char* text;  // "|drop": the bookmark flag is set
};

class VariablesTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  // The figures are picked to divide evenly: 600 + 400 = 1000 hits, 40 of them failed, leave 960;
  // the 8 + 2 = 10 visits split into 5 domestic, 3 international and 2 numeric. Changing one
  // number here shifts expected texts in several tests.
  void SetUp() override {
    TemplateTable& s = context_->templateTable;
    s.hits[0] = 600;
    s.hits[1] = 400;
    s.hits[5] = 999;  // beyond the scale's four intervals: not summed
    s.failedHits[0] = 40;
    s.cachedHits[2] = 250;
    s.visits[0] = 8;
    s.visits[1] = 2;
    s.domesticVisits[0] = 5;
    s.internationalVisits[0] = 3;
    s.numericVisits[1] = 2;
    s.homePageHits[3] = 12;
    s.DocumentHits = 70;
    s.UserSessionsTime = 7322;
    s.UserSessionsTimeCount = 2;
    s.FormHits = 8;
    s.FailedFormHits = 2;
    s.Failed404 = 7;
    s.Failed501 = 3;
    context_->reportStart = kStart;
    // The end is the last second of the seventh day, not the first second of the eighth.
    context_->reportEnd = kStart + 7 * kDay - 1;
    std::strcpy(context_->country, "DE");
    std::strcpy(context_->imagePagePath, "/prog/Base/Images/TEMP0.HTM");
    std::strcpy(context_->reportTitle, "Weekly <site>");
    // The fake clock is set in milliseconds. The ull factor lifts the product to 64 bits; as a
    // DWORD, 893980800 * 1000 would wrap.
    env_.SetFakeClock((kStart + kDay + kDay / 2) * 1000ull);  // one and a half days into the range
  }
  // The writer state is cleared through a free function, so it lives outside the context and would
  // otherwise carry over from one test to the next.
  void TearDown() override {
    ResetWriterState();
  }

  // EXPECT rather than ASSERT lets the remaining pairs run after a mismatch, and the variable's
  // name is printed with it. Cases that need a look-up pass their own job.
  void Check(const std::vector<Case>& cases, const ReportJob& job = {}) {
    for (const Case& c : cases) EXPECT_EQ(Var(context_, c.name, job), c.text) << c.name;
  }

  // Declared after env_, so it is built once the test environment is in place and destroyed before
  // the real one returns.
  TestContext context_;
};

// Total hits in the header leave out failures (1000 - 40 = 960), while the failed and cached
// percentages are taken of all 1000. Daily averages divide by the days begun so far, not by the
// seven of the range: at one and a half days that is 2, so 960 / 2 = 480. The average visit is
// 7322 / 2 = 3661 seconds, or 01:01:01. The lower-case name shows that names match without case,
// and the title keeps its angle brackets unescaped.
TEST_F(VariablesTest, HeaderAndTechnicalFigures) {
  Check({
      {"HeaderTotalHits", "960"},
      {"TechnicalStatsTotalHits", "1000"},
      {"TechnicalStatsSuccessfulHits", "960"},
      {"TechnicalStatsFailedHits", "40"},
      {"TechnicalStatsFailedHitsAsPercent", "4%"},
      {"TechnicalStatsCachedHits", "250"},
      {"TechnicalStatsCachedHitsAsPercent", "25%"},
      {"HeaderTotalUsers", "10"},
      {"HeaderUSAUsersPercent", "50%"},
      {"HeaderInternationalUsersPercent", "30%"},
      {"HeaderOriginUnknownUsersPercent", "20%"},
      {"HeaderHomePageHits", "12"},
      {"HeaderPageTotalPageImpressions", "70"},
      {"HeaderAveragePageImprPerDay", "35"},  // two days have begun
      {"HeaderAverageHitsPerDay", "480"},
      {"HeaderAverageUsersPerDay", "5"},
      {"HeaderAverageUsersTime", "01:01:01"},
      {"HeaderCountry", "Germany"},
      {"headertotalhits", "960"},
      {"FormsSubmittedSuccess", "6"},  // of 8 forms, 2 failed
      {"FormsSubmittedFailed", "2"},
      {"FormsSubmittedFailedAsPercent", "25%"},
      {"WebClientError_404", "7"},
      {"WebServerError_501", "3"},
      {"ZovevevuvPath", "/prog/Base/Images"},
      {"MSWordAutoExitOrNot", ""},
      {"MSWordAutoPrintOrNot", "|drop"},
      {"ReportHeader", "Weekly <site>"},
  });
  EXPECT_TRUE(Var(context_, "ZovevevuvINIFile").ends_with("qvm_site/qvm_site.ini"));

  env_.SetFakeClock((kStart - kDay) * 1000ull);  // the range lies ahead: no day yet
  // With no timed visits there is nothing to divide by, and the average time reads "N/A"; with no
  // day begun, the daily average reads "0" instead.
  context_->templateTable.UserSessionsTimeCount = 0;
  Check({{"HeaderAverageHitsPerDay", "0"}, {"HeaderAverageUsersTime", "N/A"}});
}

// The return value tells a known name (1) from an unknown one (0). A familiar prefix such as
// "Style_" is not enough: the field after it must exist too.
TEST_F(VariablesTest, UnknownNamesGiveNothing) {
  MarkerText out;
  ReportWrite& run = context_.Run();
  EXPECT_EQ(GetTemplateVariable(run, {}, context_.get(), "NoSuchVariable", out, nullptr), 0);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(GetTemplateVariable(run, {}, context_.get(), "Style_NoSuchField", out, nullptr), 0);
  EXPECT_EQ(GetTemplateVariable(run, {}, context_.get(), "HeaderTotalHits", out, nullptr), 1);
}

// For log kinds 7 and 8, figures on visits, failures, the date range and day averages give way to
// the removal marker, while the plain hit count stays.
TEST_F(VariablesTest, ReferrerAndAgentLogsRemoveVisitFigures) {
  for (WORD kind : {7, 8}) {
    context_->analysisLogKind = kind;
    Check({{"HeaderTotalUsers", "%%Remove%%|drop"},
           {"HeaderReportRange", "%%Remove%%|drop"},
           {"TechnicalStatsFailedHits", "%%Remove%%|drop"},
           {"SummaryByDayAvgHitsOnWeekends", "%%Remove%%|drop"},
           {"HeaderTotalHits", "960"}});
  }
}

// Averages are whole numbers with the fraction cut off: 41 / 4 gives 10 and 7 / 2 gives 3. Weekend
// figures are divided by weekends, with an odd day counted as one more: 3 days make 2 weekends, so
// 10 / 2 = 5. An unknown summary name, or a table without rows, gives empty text.
TEST_F(VariablesTest, DaySummaries) {
  TemplateTable& s = context_->templateTable;
  s.weekendDays = 3;
  s.weekendHits = 10;
  s.weekendUsers = 7;
  s.weekdayDays = 4;
  s.weekdayHits = 41;
  std::strcpy(s.busiestDayByHits.label, "Fri, May 1 1998");
  s.busiestDayByHits.value = 300;
  // This marks a day that was never recorded, so the text must be "N/A" and not the number itself.
  s.quietestDayByHits.value = kNoValueYet;
  context_.Add(TableWeekdays, "Sun", 5);
  context_.Add(TableWeekdays, "Mon", 9);
  context_.Add(TableWeekdays, "Tue", 9);
  Check({
      {"SummaryByDayAvgHitsOnWeekends", "5"},  // three weekend days count as two weekends
      {"SummaryByDayAvgUsersOnWeekends", "3"},
      {"SummaryByDayAvgHitsOnWeekdays", "10"},
      {"SummaryByDayAvgUsersOnWeekdays", "0"},
      {"SummaryByDayMostActiveDayOfWeek", "Mon"},  // the first of equal rows
      {"SummaryByDayLeastActiveDayOfWeek", "Sun"},
      {"SummaryByDayMostActiveDayEver", "Fri, May 1 1998"},
      {"SummaryByDayMostActiveDayEverHits", "300"},
      {"SummaryByDayLeastActiveDayEverHits", "N/A"},
      {"SummaryByDayOther", ""},
      {"SummaryByHourMostActiveHour", ""},  // no hour rows
  });
  // A lone weekend day still counts as one weekend, giving 10 / 1; a plain halving would end in a
  // division by zero.
  s.weekendDays = 1;
  Check({{"SummaryByDayAvgHitsOnWeekends", "10"}});
}

// Rows are sorted into groups by their label. Of 40 weekday hits, 20 + 10 are on Mon and Fri,
// hence 75%. Of 11 hourly hits, 4 + 6 fall into working hours: 10 / 11 = 90.909... is shown as
// 90.9%, and 1 / 11 as 9.09%.
TEST_F(VariablesTest, WeekdayAndHourShares) {
  context_.Add(TableWeekdays, "Sun", 10);
  context_.Add(TableWeekdays, "mon", 20);  // names compare without case
  context_.Add(TableWeekdays, "Fri", 10);
  context_.Add(TableHours, "09:00-09:59", 4, 1);
  context_.Add(TableHours, "10:00-10:59", 6, 2);
  context_.Add(TableHours, "22:00-22:59", 1, 1);
  Check({
      {"TopWeekdaysWeekdayHits", "30"},
      {"TopWeekdaysWeekdayAsPercent", "75%"},
      {"TopWeekdaysWeekendHits", "10"},
      {"TopWeekdaysWeekendAsPercent", "25%"},
      {"TopHoursWorkHoursHits", "10"},
      {"TopHoursWorkHoursAsPercent", "90.9%"},
      {"TopHoursWorkHoursUsers", "3"},
      {"TopHoursAfterHoursHits", "1"},
      {"TopHoursAfterHoursAsPercent", "9.09%"},
      {"TopWeekdaysHits[1]", "20"},
      {"SummaryByHourMostActiveHour", "10:00-10:59"},
  });
  // With Sunday at zero the weekend share is a bare "0" without the percent sign.
  context_.Table(TableWeekdays)->items[0]->qvTotalByHits = 0;
  Check({{"TopWeekdaysWeekendAsPercent", "0"}});
}

// Switches the optional columns off, then reads a section that is not there to see them return. A
// column that is off marks its end for removal, and the counts follow: out of 5, HPU loses two and
// HP one, because the hits column stays in either case. The long and the short description exclude
// each other, so exactly one of their end markers asks for removal.
TEST_F(VariablesTest, StyleColumnsAndDescriptions) {
  qvtest::TempDir dir;
  const std::string file = dir.Write("Style.ini",
                                     "[Plain]\r\nTable Columns=0\r\nOdd Row Background Color=123456789\r\n"
                                     "Logo Filename=\r\nLong Description=0\r\nFrame Width=3\r\n");
  ReadStyleFields(&context_->style, "Plain", file.c_str());
  Check({
      {"Style_RepeatRowBackgroundColor[0]", "#123456"},  // at most six digits
      {"Style_RepeatRowBackgroundColor[1]", "#FFFFFF"},
      {"Style_RepeatRowTextColor[2]", "#000000"},
      {"Style_LogoPicture", "qvlogoss.gif"},  // also for an empty value
      {"Style_BackgroundColor", "#80FFFF"},
      {"Style_TableFontName", "Arial"},
      {"Style_NumberAlignment", "CENTER"},
      {"Style_FrameWidth", "3"},
      {"ColumnCount_HPU[5]", "3"},
      {"ColumnCount_HP[5]", "4"},
      {"ColumnCount_Other[5]", "5"},
      {"BeginColumn_Hits", "%%BookMarkColumn%%|drop"},
      {"EndColumn_Hits", ""},
      {"EndColumn_PercentOfTotal", "%%RemoveColumn%%|drop"},
      {"EndColumn_UserSessions", "%%RemoveColumn%%|drop"},
      {"EndColumn_TabulonDomain", "%%RemoveColumn%%|drop"},
      {"EndColumn_Other", ""},
      {"EndShortDescription", ""},
      {"EndLongDescription", "%%RemoveColumn%%|drop"},
  });
  // A section that does not exist gives every default.
  ReadStyleFields(&context_->style, "Missing", file.c_str());
  // Refers to the style in the context, which the second read has just overwritten; nothing from
  // "Plain" may survive in it.
  const ReportStyle& s = context_->style;
  EXPECT_STREQ(s.SectionBackgroundColor, "#800080");
  EXPECT_STREQ(s.LogoFile, "qvlogoss.gif");
  // The sum is 3 only if the default switches on the optional columns, which is why the HPU count
  // below is back at the full 5.
  EXPECT_EQ(s.TableColumns[0] + s.TableColumns[1] + s.TableColumns[2] + s.TableColumns[3], 3);
  EXPECT_EQ(s.FramePage, 0);
  EXPECT_EQ(s.TocWidth, 20);
  EXPECT_EQ(s.SortBy, 1);
  Check({{"EndShortDescription", "%%RemoveColumn%%|drop"}, {"ColumnCount_HPU[5]", "5"}});
}

// Globals, because the look-up functions below are free functions with no object to record into.
// The test has to reset them itself.
std::vector<std::string> g_lookedUp;
int g_closed = 0;
bool Connect(TabulonStruct*) { return true; }
bool Prepare(CorvexEntry*, TabulonKind) { return true; }
// An unknown key is not a failure: the function still returns true and just leaves the columns
// alone. Only "h2" and "h5" get data, and "<room>" is there to show that the text is escaped for
// HTML.
bool Lookup(CorvexEntry*, TabulonKind, const char* key, std::vector<std::string>& columns) {
  g_lookedUp.push_back(key);
  if (std::strcmp(key, "h2") == 0 || std::strcmp(key, "h5") == 0) columns = {std::string("Owner of ") + key, "<room>"};
  return true;
}
void Close() { ++g_closed; }

// With ShowOnly set, hosts the database does not know are skipped and the rest move up: row 0 is
// h2 with 10 + 2 = 12 hits, row 1 is h5 with 15. The data variable has no index and shows the row
// last described, so it must follow that row's Desc. Several columns are joined by <BR>.
TEST_F(VariablesTest, ShowOnlyLookupShowsTheRowsTheDatabaseKnows) {
  for (int n = 0; n < 7; ++n) context_.Add(TableClientHosts, std::string("h").append(std::to_string(n)).c_str(), 10 + n);
  CorvexEntry profile{};
  TabulonStruct lookup{};
  lookup.Enabled = 1;
  lookup.ShowOnly = 1;
  std::strcpy(lookup.ReportTitle, "Owner");
  // The job reaches the look-up through two pointers, so later changes to the local variable take
  // effect without building the job again.
  profile.TabulonIP = &lookup;
  ReportJob job;
  job.profile = &profile;
  ReportLookupServices services;
  services.connectTabulon = Connect;
  services.prepareTabulon = Prepare;
  services.lookupTabulon = Lookup;
  services.closeTabulon = Close;
  context_.Run().services = &services;
  g_closed = 0;
  Check({
      {"TopUsersDesc[0]", "h2"},
      {"TopUsersHits[0]", "12"},
      {"TopUserTabulonData", "Owner of h2<BR>&lt;room&gt;"},
      {"TopUsersDesc[1]", "h5"},
      {"TopUsersHits[1]", "15"},
      {"TopUserTabulonTitle", "Owner"},
      {"TopUsersDesc[2]", "|drop"},  // the database knows no further row
      {"EndColumn_TabulonDomain", ""},
      {"Close_TabulonDomain", ""},
      {"TopAuthUsersTabulonTitle", ""},  // no user look-up
      {"EndColumn_TabulonAuthUsers", "%%RemoveColumn%%|drop"},
  },
        job);
  EXPECT_EQ(g_closed, 1);

  lookup.ShowOnly = 0;  // every row, with its look-up text
  // Cleared so that the comparison below sees only this step: showing row 3 must ask for h3 once,
  // and not again for its data or its hits.
  g_lookedUp.clear();
  Check({{"TopUsersDesc[3]", "h3"}, {"TopUserTabulonData", ""}, {"TopUsersHits[3]", "13"}}, job);
  EXPECT_EQ(g_lookedUp, std::vector<std::string>{"h3"});

  lookup.Enabled = 0;  // a disabled look-up: the plain table
  Check({{"TopUsersDesc[4]", "h4"}, {"TopUserTabulonTitle", ""}}, job);
}

// In spite of the field's name, TopUsersPtr feeds the TopUserSessions variables, while the
// TopUsers ones read the client hosts. The different counts, 42 and 1, would expose a mix-up.
TEST_F(VariablesTest, UserSessionsReadTheVisitorTable) {
  context_.Add(context_->templateTable.TopUsersPtr, "visitor", 42);
  context_.Add(TableClientHosts, "host", 1);
  Check({{"TopUserSessionsHits[0]", "42"}, {"TopUsersHits[0]", "1"}, {"TopUserSessionsDesc[0]", "visitor"}});
}

// The visitors' section stands or falls with the visitors, whatever the weekdays behind entry 0
// hold; an "Others" row or a visitor that counted nothing is no row.
TEST_F(VariablesTest, UserSessionsSectionFollowsTheVisitors) {
  // The weekday row is a decoy: with no visitors yet, the section must be removed although this
  // table has something in it.
  context_.Add(TableWeekdays, "Mon", 5);
  SummaryTable* visitors = context_->templateTable.TopUsersPtr;
  Check({{"TopUserSessionsEndSection", "%%Remove%%|drop"}, {"TopUserSessionsEndChapter", "%%RemoveChapter%%|drop"}});
  ASSERT_EQ(InitNameTable(context_.get(), visitors, 1), 1);  // "Others" in row 0
  context_.Add(visitors, "10.0.0.9", 0);
  Check({{"TopUserSessionsEndSection", "%%Remove%%|drop"}, {"TopUserSessionsDesc[0]", "|drop"}});
  context_.Add(visitors, "10.0.0.7", 4, 2);
  context_.Add(visitors, "10.0.0.8", 3, 1);
  context_.Add(visitors, "10.0.0.6", 1, 1);
  // Report order, by hits.
  NameTableItem** rows = visitors->items;
  // Three swaps carry the empty visitor from row 1 to row 4, past the counts 4, 3 and 1, while
  // "Others" stays in row 0. Variable index 0 thus means items[1], and 4 of 8 hits make 50%.
  std::swap(rows[1], rows[2]);
  std::swap(rows[2], rows[3]);
  std::swap(rows[3], rows[4]);
  Check({{"TopUserSessionsEndSection", "%%Keep%%|drop"},
         {"TopUserSessionsDesc[0]", "10.0.0.7"},
         {"TopUserSessionsUsers[0]", "2"},
         {"TopUserSessionsAsPercent[0]", "50%"},
         {"TopUserSessionsDesc[2]", "10.0.0.6"},
         {"TopUserSessionsDesc[3]", "|drop"}});
  // The total of the rows shown is that of the rows the template shows of the visitors.
  const std::string markers = "%%TopWeekdaysDesc[6]%%%%TopUserSessionsHits[1]%%";
  // Only rows 0 and 1 are asked of the visitors, so the totals are 4 + 3 = 7 hits and 2 + 1 = 3
  // users. Using the weekdays' index 6 would bring in the third visitor and give 8 and 4.
  ScanMarkersInText(context_.get(), markers.c_str(), markers.size());
  Check({{"TopUserSessionsTotalHits", "7"}, {"TopUserSessionsTotalUsers", "3"}});
}

// A table whose first item is its "Others" row (organisations; client hosts and visitors of a
// stored day past its limit) lists its named rows from row 0 and "Others" after them with its
// count; an "Others" that holds nothing is no row.
TEST_F(VariablesTest, OthersRowFollowsTheNamedRows) {
  struct Family {
    const char* family;
    SummaryTable* table;
  };
  const Family families[] = {{"TopCompanies", context_.Table(TableOrganisations)},
                             {"TopUsers", context_.Table(TableClientHosts)},
                             {"TopUserSessions", context_->templateTable.TopUsersPtr}};
  for (const Family& f : families) {
    SCOPED_TRACE(f.family);
    const std::string family = f.family;
    auto check = [&](const std::vector<std::pair<std::string, std::string>>& cases) {
      for (const auto& [element, text] : cases) {
        const std::string marker = family + element;
        EXPECT_EQ(Var(context_, marker.c_str()), text) << marker;
      }
    };
    ASSERT_EQ(InitNameTable(context_.get(), f.table, 1), 1);
    context_.Add(f.table, "a.example.com", 3, 1);
    context_.Add(f.table, "b.example.org", 7, 2);
    // Sorting puts b.example.org, with 7 hits, ahead of the other name but leaves "Others" at
    // items[0], as the check on qvOverflow further down confirms.
    SortTableItems(f.table, SortByHits, 0);
    // Asks for rows 0 to 4, more than the table can fill, so that the total takes in "Others" as
    // soon as it has a count.
    const std::string markers = "%%" + family + "Desc[4]%%";
    ScanMarkersInText(context_.get(), markers.c_str(), markers.size());
    check({{"Desc[0]", "b.example.org"},
           {"Hits[0]", "7"},
           {"Desc[1]", "a.example.com"},
           {"Desc[2]", "|drop"},
           {"Hits[2]", "|drop"},
           {"TotalHits", "10"},
           {"AsPercent[0]", "70%"}});
    NameTableItem* others = f.table->items[0];
    ASSERT_EQ(others->qvOverflow, 1u);
    others->qvTotalByHits = 10;
    others->qvTotalByUsers = 4;
    // "Others" now follows the two names as row 2. It also enters the totals: 7 + 3 + 10 = 20 hits
    // and 2 + 1 + 4 = 7 users, which makes its share 10 / 20 = 50%.
    check({{"Desc[0]", "b.example.org"},
           {"Desc[1]", "a.example.com"},
           {"Desc[2]", "Others"},
           {"Hits[2]", "10"},
           {"Users[2]", "4"},
           {"AsPercent[2]", "50%"},
           {"Desc[3]", "|drop"},
           {"TotalHits", "20"},
           {"TotalUsers", "7"}});
  }
}

// Each search table's total covers the rows the template asks of it, although the list keeps
// those of the keywords under the engines' number and the other way round.
TEST_F(VariablesTest, SearchTotalsCoverTheRowsShown) {
  for (const char* word : {"red", "shoes", "cheap"}) context_.Add(TableSearchKeywords, word, 5);
  for (const char* engine : {"Finder", "Seeker"}) context_.Add(TableSearchEngines, engine, 4);
  // Three keyword rows and one engine row: 3 * 5 = 15 is all keyword hits, and 4 of 8 is half the
  // engine hits. With the two row counts exchanged, the totals would be 5 and 8.
  const std::string markers = "%%TopSearchKeywordsHits[2]%%%%TopSearchEnginesHits[0]%%";
  ScanMarkersInText(context_.get(), markers.c_str(), markers.size());
  Check({{"TopSearchKeywordsTotalHits", "15"},
         {"TopSearchKeywordsTotalAsPercent", "100%"},
         {"TopSearchEnginesTotalHits", "4"},
         {"TopSearchEnginesTotalAsPercent", "50%"}});
}

// The ads table supplies the names and their order; views and clicks are found by name in their
// own tables, without regard to case ("banner"). Click-through is clicks over views: 5 / 100 = 5%
// for hits, 4 / 40 = 10% for users. An ad without clicks reads "0%", whereas a row past the last
// ad is dropped. Percentages are cut, not rounded: 100 / 150 shows as 66.66%.
TEST_F(VariablesTest, AdFigures) {
  context_.Add(TableAds, "Banner", 0);
  context_.Add(TableAds, "Button", 0);
  context_.Add(TableAdViews, "Banner", 100, 40);
  context_.Add(TableAdViews, "Button", 50, 10);
  context_.Add(TableAdClicks, "banner", 5, 4);
  // Holds the last row's index, so 0 means one row. It limits the totals only; row 1 can still be
  // read by its index.
  ReportTableAt(context_.get(), TableAds).rows = 0;
  Check({
      {"TopAds_Views_TotalHits", "100"},  // rows 0 .. 0
      {"TopAds_Views_TotalUsers", "40"},
      {"TopAds_Views_TotalAsPercent", "66.66%"},
      {"TopAds_Clicks_TotalHits", "5"},
      {"TopAds_ClickThru_TotalHits", "5%"},
      {"TopAds_ClickThru_TotalUsers", "10%"},
      {"TopAds_Views_Hits[1]", "50"},
      {"TopAds_Views_AsPercent[1]", "33.33%"},
      {"TopAds_Clicks_Users[0]", "4"},
      {"TopAds_ClickThru_Hits[0]", "5%"},
      {"TopAds_ClickThru_Hits[1]", "0%"},
      {"TopAds_ClickThru_Other[0]", "0%"},
      {"TopAds_Name[1]", "Button"},
      {"TopAds_Views_Hits[2]", "|drop"},  // no such ad
      {"TopAdsDesc[0]", "Banner"},
      {"TopAdViewsHits[1]", "50"},
  });
}

// The three items sit in different tables, so the counts must run over all of them. The name size
// includes a terminating zero for each: 4 + 3 + 2 = 9.
TEST_F(VariablesTest, TotalsOverAllTablesAndProcessTime) {
  context_.Add(TableDocuments, "abc", 1);
  context_.Add(TableHours, "de", 1);
  context_.Add(context_->templateTable.TopUsersPtr, "f", 1);
  // 3661 seconds are one hour, one minute and one second, so each field of the time is tested.
  context_->creationTime = EngineNow() - 3661;
  Check({
      {"TopTotalsDebugElemCount", "3"},
      {"TopTotalsDebugElemNameSize", "9"},
      {"TopTotalsDebugElemSize", "1044"},
      {"ReportProcessTime", "01:01:01"},
  });
}

// Bytes are shown in units of 1024, so 4096 reads "4". The second row is neither shown nor added
// to the total, which stays 3 instead of 4.
TEST_F(VariablesTest, BandwidthTableShowsOneRow) {
  SummaryTable* bandwidth = context_.Table(TableBandwidth);
  context_.Add(bandwidth, "all", 3, 0, 4096);
  context_.Add(bandwidth, "stale", 1);
  Check({{"TopBandwidthBytes[0]", "4"}, {"TopBandwidthHits[1]", "|drop"}, {"TopBandwidthTotalHits", "3"}});
  EXPECT_EQ(bandwidth->qvCount, 2u);  // the table itself keeps its rows
}

}  // namespace
}  // namespace variables_test
