// The proxy report's template variables and header counters: figures of an analysed traffic
// counted independently in the test, the day count against an injected clock, and which
// section each table variable reaches.
#include <cstdio>
#include <new>
#include <string>

#include "relay_context_support.h"
#include "relay_report.h"
#include "relay_variables.h"
#include "report_writer.h"

namespace relay_variables_test {
namespace {

using namespace relay;
using relaytest::kWeekStart;

// Fills a context with analysed requests or hand-set totals and reads the figures back as text
// through GetTemplateVariable, the way a report template does. The header counters live outside
// the context and depend on its tables, its range and the clock, so the tests call
// ComputeHeaderCounters after changing these and before reading the counters. The fixture resets
// counters and clock around each test. The report run is shared by all tests, while the context
// and the job belong to one test.
DWORD g_now = 0;
// The header code takes its clock as a plain function, which can't carry state of its own. A test
// therefore moves the time by assigning g_now.
uint32_t TestClock() { return g_now; }

class ProxyVariablesTest : public relaytest::ProxyContextTest {
 protected:
  // The counters outlive a single context, so they are reset here to keep figures of an earlier
  // test out of this one.
  void SetUp() override {
    ProxyContextTest::SetUp();
    g_now = kWeekStart + 7 * 86400;  // the range is over
    SetHeaderClock(TestClock);
    ResetHeaderCounters();
  }
  // The test clock is taken out before the base fixture is torn down, so later tests do not go on
  // reading g_now.
  void TearDown() override {
    SetHeaderClock(nullptr);
    ResetHeaderCounters();
    ProxyContextTest::TearDown();
  }

  // The text of a variable; `result` takes GetTemplateVariable's result.
  std::string Text(const char* name, int* result = nullptr, int* bookmark = nullptr) {
    hitcore::MarkerText out;
    // The result tells whether the name was handled, and the text arrives separately in out. A
    // handled name can still give an empty text.
    const int r = relay::GetTemplateVariable(run_, job_, context_.get(), name, out, nullptr);
    if (result) *result = r;
    if (bookmark) *bookmark = out.bookmark;
    return out.text;
  }

  // The section the table writer announced for a variable (the family of its "Section %s"
  // status text).
  static void IgnoreStatus(int, LPSTR, int) {}
  std::string SectionOf(const char* name) {
    // The run is shared and remembers the last section. Without this reset, a variable that
    // reaches no section would appear to reach the previous one.
    run_.shownSection.clear();
    hitcore::MarkerText out;
    relay::GetTemplateVariable(run_, job_, context_.get(), name, out, IgnoreStatus);
    return run_.shownSection;
  }

  // The run is made in place once and never destroyed: it holds nothing here, and the release of
  // its chart libraries is the web-log engine's, not linked into the proxy engine.
  static hitcore::ReportWrite& Run() {
    alignas(hitcore::ReportWrite) static unsigned char storage[sizeof(hitcore::ReportWrite)];
    // The object is built on the first call in static bytes. Because the bytes have no destructor,
    // nothing is destroyed at program exit, as it would be with an ordinary static object.
    static hitcore::ReportWrite* run = new (storage) hitcore::ReportWrite();
    return *run;
  }

  hitcore::ReportJob job_;
  hitcore::ReportWrite& run_ = Run();
};

TEST_F(ProxyVariablesTest, HeaderCountersOfAnAnalysedTraffic) {
  NeedAll();
  struct Line {
    DWORD at;
    const char* client;
    const char* site;
    const char* user;
    DWORD bytes;
  };
  const Line lines[] = {
      {kWeekStart + 100, "10.0.0.1", "www.a.com", "", 1000},
      {kWeekStart + 200, "10.0.0.1", "www.b.com", "ann", 2000},
      {kWeekStart + 86400 + 5, "10.0.0.2", "www.a.com", "ann", 300},
      {kWeekStart + 86400 + 9, "10.0.0.2", "www.a.com", "", 400},
      {kWeekStart + 3 * 86400, "10.0.0.3", "www.c.com", "bob", 50},
  };
  double bytes = 0;
  for (const Line& l : lines) {
    ASSERT_EQ(Analyze(Record(l.at, l.client, l.site, std::string("http://") + l.site + "/", 200, l.bytes, kMethodGet,
                             l.user)),
              1);
    bytes += l.bytes;
  }
  // The counters are worked out once, after all requests are in. Requests analysed later would not
  // show in h.
  ComputeHeaderCounters(context_.get());
  const HeaderCounters& h = CurrentHeaderCounters();
  // Every request counted once, by its client address, though three also count for a user name.
  EXPECT_EQ(h.hits, 5u);
  // The tables' rows with their "Others" row: three addresses, three sites, one more each.
  for (const char* client : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) EXPECT_NE(Row(TopUsers, client), nullptr);
  EXPECT_EQ(h.uniqueUsers, 4u);
  EXPECT_EQ(h.sitesVisited, 4u);
  EXPECT_EQ(h.bytes, bytes);
  uint64_t visits = 0;
  // All interval slots are added up, so the expected number does not depend on the scale the
  // report uses.
  for (DWORD k = 0; k < kMaxIntervals; ++k) visits += context_->templateTable.visits[k];
  EXPECT_EQ(h.surfSessions, visits);
  // The clock stands at the end of the week, so all seven days count. This is whole-number
  // division: 5 / 7 and 4 / 7 both give 0.
  EXPECT_EQ(h.avgHits, 5u / 7);
  EXPECT_EQ(h.avgUniqueUsers, 4u / 7);
  EXPECT_EQ(Text("HeaderTotalHits"), "5");
  // The name is written in lower case on purpose: variable names are matched without regard to
  // case.
  EXPECT_EQ(Text("headertotaluniqueusers"), "4");
  EXPECT_EQ(Text("HeaderTotalSitesVisited"), "4");
  EXPECT_EQ(Text("HeaderTotalBytesTransferred"), "3750");
  // The fraction is cut, not rounded: 3750 / 7 is 535.7 and 535 is written.
  EXPECT_EQ(Text("HeaderAvgBytesTransferred"), "535");  // 3750 / 7
  EXPECT_EQ(Text("HeaderTotalSurfSessions"), std::to_string(visits));
}

TEST_F(ProxyVariablesTest, DaysRunUpToNowAndAPartDayCountsWhole) {
  NeedAll();
  // The six hits fall in the first six minutes, so they lie inside even the one-hour range tried
  // below.
  for (int n = 0; n < 6; ++n) ASSERT_EQ(Analyze(Record(kWeekStart + 60 * n, "10.0.0.1", "a.com", "/")), 1);
  struct Case {
    DWORD end;
    DWORD now;
    DWORD days;
  };
  // Days are counted from the range's start to its end or to now, whichever comes first, and a
  // begun day counts whole. Two and a half days give 3, and one hour gives 1 even when now is 30
  // days on. With now at the very start nothing has run, which gives 0.
  const Case cases[] = {
      {kWeekStart + 7 * 86400 - 1, kWeekStart + 2 * 86400 + 43200, 3},  // the range ends in the future
      {kWeekStart + 3599, kWeekStart + 30 * 86400, 1},                  // a report of one hour
      {kWeekStart + 7 * 86400 - 1, kWeekStart, 0},                      // not begun: no averages
  };
  for (const Case& c : cases) {
    context_->reportEnd = c.end;
    g_now = c.now;
    ComputeHeaderCounters(context_.get());
    const HeaderCounters& h = CurrentHeaderCounters();
    // The 1 keeps a zero divisor out of the expressions below. For the range that has not begun,
    // each check expects 0 instead of a quotient.
    const DWORD days = c.days ? c.days : 1;
    EXPECT_EQ(h.avgHits, c.days ? h.hits / days : 0) << c.days;
    EXPECT_EQ(h.avgSurfSessions, c.days ? h.surfSessions / days : 0) << c.days;
    EXPECT_EQ(h.avgUniqueUsers, c.days ? h.uniqueUsers / days : 0) << c.days;
    EXPECT_EQ(h.avgSitesVisited, c.days ? h.sitesVisited / days : 0) << c.days;
    EXPECT_EQ(h.avgBytes, c.days ? h.bytes / days : 0) << c.days;
    // With a single day the average has to read exactly like the total.
    if (c.days == 1) {
      EXPECT_EQ(Text("HeaderAvgHits"), Text("HeaderTotalHits"));
      EXPECT_EQ(Text("HeaderAvgBytesTransferred"), Text("HeaderTotalBytesTransferred"));
    }
    hitcore::MarkerText out;
    FormatHeaderAverage(context_.get(), "HeaderAverageHitsPerDay", out, 32);
    // The six hits give "2" over three days, "6" over one day and "0" when no day has run.
    EXPECT_EQ(out.text, c.days ? std::to_string(6 / days) : "0");
    // The day count is also left in the template table, where it must agree with the divisor used
    // for the averages.
    EXPECT_EQ(context_->templateTable.daysCounted, c.days);
  }
}

TEST_F(ProxyVariablesTest, ByteTotalsAreWrittenWholeBeyond32Bits) {
  // Each amount fits into 32 bits but the sum of 5000000000 does not, as the limit is 4294967295.
  // Slots 0 and 31 are used so that the total has to reach beyond the first slots, and the text
  // must show all digits without an exponent.
  context_->templateTable.bytes[0] = 3000000000.0;
  context_->templateTable.bytes[31] = 2000000000.0;
  ComputeHeaderCounters(context_.get());
  EXPECT_EQ(Text("HeaderTotalBytesTransferred"), "5000000000");
}

TEST_F(ProxyVariablesTest, EveryErrorCounterHasItsVariable) {
  relay::TemplateTable& t = context_->templateTable;
  const struct {
    const char* name;
    DWORD* counter;
  } counters[] = {{"WebServerError_500", &t.Failed500}, {"WebServerError_501", &t.Failed501},
                  {"WebServerError_502", &t.Failed502}, {"WebServerError_503", &t.Failed503},
                  {"WebServerError_504", &t.Failed504}, {"WebServerError_505", &t.Failed505},
                  {"WebClientError_400", &t.Failed400}, {"WebClientError_401", &t.Failed401},
                  {"WebClientError_402", &t.Failed402}, {"WebClientError_403", &t.Failed403},
                  {"WebClientError_404", &t.Failed404}, {"WebClientError_405", &t.Failed405},
                  {"WebClientError_406", &t.Failed406}, {"WebClientError_407", &t.Failed407}};
  DWORD value = 11;
  // The counters get different values, 11 to 24, and all are set before the first is read. A
  // variable wired to its neighbour's counter would then show the wrong number.
  for (const auto& c : counters) *c.counter = value++;
  value = 11;
  for (const auto& c : counters) EXPECT_EQ(Text(c.name), std::to_string(value++)) << c.name;
}

TEST_F(ProxyVariablesTest, TableVariablesReachTheSectionTheirNameNames) {
  // A name that extends another section's name reaches its own section, and the session
  // summary's variables are not taken for TopUsers'.
  const struct {
    const char* name;
    const char* section;
  } cases[] = {
      {"TopAuthUsersSiteDetailBeginSection", "TopAuthUsersSiteDetail"},
      {"TopAuthUsersDesc[0]", "TopAuthUsers"},
      {"TopUserSessionsTitle[0]", "TopUserSessions"},
      {"TopUsersSiteDetailSiteName[1,0]", "TopUsersSiteDetail"},
      {"TopUsersHits[2]", "TopUsers"},
      {"TopVisitedSitesAuthUsersDetailBeginSection", "TopVisitedSitesAuthUsersDetail"},
      {"TopVisitedSitesUserDetailUserName[0,0]", "TopVisitedSitesUserDetail"},
      {"TopVisitedSitesDesc[0]", "TopVisitedSites"},
      {"TopSearchEnginesDesc[0]", "TopSearchEngines"},
      {"TopSearchKeywordsDesc[0]", "TopSearchKeywords"},
      {"TopCompaniesDesc[1]", "TopCompanies"},
      {"TopWeekdaysDesc[0]", "TopWeekdays"},
      {"TopExtensionsHits[0]", "TopExtensions"},
      {"DetailedProxyStatusDesc[3]", "DetailedProxyStatus"},
      {"SummaryProxyStatusBeginSection", "SummaryProxyStatus"},
      {"TopUploadsEndSection", "TopUploads"},
      {"TopBandwidthDesc[0]", "TopBandwidth"},
  };
  for (const auto& c : cases) {
    // No request is analysed in this test, so the section has to be found from the name alone,
    // with empty tables.
    EXPECT_EQ(SectionOf(c.name), c.section) << c.name;
  }
}

TEST_F(ProxyVariablesTest, NamesNoEntryHandles) {
  struct Case {
    const char* name;
    int result;
  };
  // Result 0 means that no entry took the name. Result 1 with an empty text means that an entry
  // took it by its beginning, as with "HeaderAverage", but has no figure for the rest.
  for (const Case& c : {Case{"TopForms[0]", 0}, Case{"TopReferersDesc[0]", 0}, Case{"NoSuchVariable", 0},
                        Case{"HeaderAverageFoo", 1}, Case{"SummaryByDayFoo", 1}, Case{"HeaderWebDomain", 1},
                        Case{"Style_NoSuchStyle", 0}}) {
    int result = -1;
    EXPECT_EQ(Text(c.name, &result), "") << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
  hitcore::MarkerText out;
  // Without a context even a known name is answered with 0, and the call has to return without
  // reading any figures.
  EXPECT_EQ(relay::GetTemplateVariable(run_, job_, nullptr, "HeaderTotalHits", out, nullptr), 0);
}

TEST_F(ProxyVariablesTest, SummaryFiguresOverTheIntervalsOfTheScale) {
  relay::TemplateTable& t = context_->templateTable;
  context_->intervalScale = 0;
  const DWORD summed = std::min<DWORD>(ScaleAt(*context_->vocabulary, 0).intervals, kMaxIntervals);
  // Some slots must lie outside the scale. If the scale covered all of them, a sum over too many
  // slots would look the same as the right one.
  ASSERT_LT(summed, kMaxIntervals);
  // Every slot is filled, including those past the scale, so totals that run too far come out too
  // large.
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    t.hits[k] = 10;
    t.failedHits[k] = 2;
    t.cachedHits[k] = 5;
    t.visits[k] = 4;
    t.domesticVisits[k] = 1;
  }
  t.UserSessionsTime = 7322;
  t.UserSessionsTimeCount = 2;
  EXPECT_EQ(Text("TechnicalStatsTotalHits"), std::to_string(10 * summed));
  // Successful hits are all hits less the failed ones, 10 - 2 = 8 for each interval.
  EXPECT_EQ(Text("TechnicalStatsSuccessfulHits"), std::to_string(8 * summed));
  // The shares follow from the values of one slot: 2 of 10 hits failed, 5 of 10 were cached and 1
  // of 4 visits was domestic, whatever the number of intervals.
  EXPECT_EQ(Text("TechnicalStatsFailedHitsAsPercent"), "20%");
  EXPECT_EQ(Text("TechnicalStatsCachedHitsAsPercent"), "50%");
  EXPECT_EQ(Text("HeaderTotalUsers"), std::to_string(4 * summed));
  EXPECT_EQ(Text("HeaderUSAUsersPercent"), "25%");
  // 7322 seconds over 2 sessions are 3661 seconds, which is one hour, one minute and one second.
  EXPECT_EQ(Text("HeaderAverageUsersTime"), "01:01:01");
  t.UserSessionsTimeCount = 0;
  // With no session timed there is nothing to divide by, so the text is "N/A" and not a zero time.
  EXPECT_EQ(Text("HeaderAverageUsersTime"), "N/A");
  // The totals were put straight into the slots and no day was recorded as the least active, so
  // this figure is "N/A" too.
  EXPECT_EQ(Text("SummaryByDayLeastActiveDayEverHits"), "N/A");
}

}  // namespace

}  // namespace relay_variables_test
