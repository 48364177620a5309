// A proxy report of stored days: where a profile's database lives, the report's interval choice,
// two stored days merged against one analysis of the same requests, the user-on-site pairs of
// both days, the organisations given up past the cutoff, and the table flags.
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "hitcore/settings.h"
#include "relay_context_support.h"
#include "relay_trend.h"

namespace relay_trend_merge_test {
namespace {

using namespace relay;
using relay::AnalysisContext;  // not the web-log engine's
using relay::TemplateTable;
using relaytest::kWeekStart;
using relaytest::ProxyContextTest;

// Runs synthetic requests or hand-added rows through the proxy engine and compares the resulting
// contexts by name, interval and user-on-site pair. The merge tests share one path: TwoDayContext
// lays out a context, AnalyzeInto fills it, Stored passes it through the database's byte form, and
// MergeAnalysis adds the result to a fresh report context. Expected figures come from a second
// context that saw the same requests directly, or from counts worked out by hand. The interval
// must be chosen before the first request is analysed, and days are merged in date order. The
// path, interval, flag and language tests need no stored day.
constexpr DWORD kDay = 86400;

// Kinds 0 to 4 each have a subfolder of the profile's .dat folder. Any other number, here 5 and
// -1, still fills the folder but leaves the file path empty.
TEST(ConstructSpindrelPathTest, TheDatabaseIsTheProfileNameDotDatInTheDataFolder) {
  char data[MAX_PATH];
  CVX_GetDatfilesPath(data);
  std::string base = data;
  // The data folder may come back with or without its final slash, so one is added here to make
  // the expected paths the same in both cases.
  if (!base.empty() && base.back() != '/') base += '/';
  ProxyProfile profile{};
  snprintf(profile.Name, sizeof profile.Name, "0000001A");
  char folder[MAX_PATH];
  char file[MAX_PATH];
  const struct {
    int kind;
    const char* folder;
  } kinds[] = {{0, "daily"}, {1, "weekly"}, {2, "monthly"}, {3, "quartrly"}, {4, "yearly"}, {5, ""}, {-1, ""}};
  for (const auto& k : kinds) {
    ConstructSpindrelPath(&profile, folder, file, k.kind);
    EXPECT_EQ(std::string(folder), base + "0000001A.dat");
    EXPECT_EQ(std::string(file), *k.folder ? base + "0000001A.dat/" + k.folder : "") << k.kind;
  }
  // The file argument is optional: a caller that needs just the database folder passes null.
  ConstructSpindrelPath(&profile, folder, nullptr, 0);
  EXPECT_EQ(std::string(folder), base + "0000001A.dat");
  // A stored name never leaves the data folder.
  snprintf(profile.Name, sizeof profile.Name, "../a/b");
  // Each slash in the name becomes an underscore, so "../a/b" ends up as the single folder name
  // ".._a_b.dat" instead of climbing out of the data folder.
  ConstructSpindrelPath(&profile, folder, file, 0);
  EXPECT_EQ(std::string(folder), base + ".._a_b.dat");
  // A name that is nothing but ".." has no slash to replace, so it is refused: both paths come
  // back empty, and a caller has to expect that.
  snprintf(profile.Name, sizeof profile.Name, "..");
  ConstructSpindrelPath(&profile, folder, file, 0);
  EXPECT_EQ(std::string(folder), "");
  EXPECT_EQ(std::string(file), "");
}

// Range ends are inclusive, hence the "- 1" in the cases: twelve hours from kWeekStart end at
// second 43199. Up to one day the cases give hourly intervals on scale 8, three to seven days give
// daily ones on scale 9, and ten to fourteen days give daily ones on scale 10.
TEST_F(ProxyContextTest, ReportIntervalsFollowTheRangeLength) {
  const struct {
    DWORD start, end;
    WORD scale, count;
    DWORD seconds, movedStart, movedEnd;
  } cases[] = {
      {kWeekStart, kWeekStart + 12 * 3600 - 1, 8, 12, 3600, kWeekStart, kWeekStart + 12 * 3600 - 1},
      {kWeekStart, kWeekStart + kDay - 1, 8, 24, 3600, kWeekStart, kWeekStart + kDay - 1},
      // Moved to whole hours: 10:30 .. 14:10 becomes 10:00 .. 14:59:59.
      {kWeekStart + 37800, kWeekStart + 51000, 8, 5, 3600, kWeekStart + 36000, kWeekStart + 53999},
      {kWeekStart, kWeekStart + 3 * kDay - 1, 9, 3, kDay, kWeekStart, kWeekStart + 3 * kDay - 1},
      // Moved to whole days: noon to noon three days later is four days.
      {kWeekStart + kDay / 2, kWeekStart + 3 * kDay + kDay / 2, 9, 4, kDay, kWeekStart, kWeekStart + 4 * kDay - 1},
      {kWeekStart, kWeekStart + 7 * kDay - 1, 9, 7, kDay, kWeekStart, kWeekStart + 7 * kDay - 1},
      {kWeekStart, kWeekStart + 10 * kDay - 1, 10, 10, kDay, kWeekStart, kWeekStart + 10 * kDay - 1},
      {kWeekStart, kWeekStart + 14 * kDay - 1, 10, 14, kDay, kWeekStart, kWeekStart + 14 * kDay - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start - kWeekStart << ".." << c.end - kWeekStart);
    // One context serves all cases, so each call has to overwrite every interval field the
    // previous case left behind.
    ChooseReportInterval(context_.get(), c.start, c.end);
    EXPECT_EQ(context_->intervalScale, c.scale);
    EXPECT_EQ(context_->intervalCount, c.count);
    EXPECT_EQ(context_->intervalSeconds, c.seconds);
    EXPECT_EQ(context_->reportStart, c.movedStart);
    // The intervals start exactly where the widened report starts. If the two differed, hits at
    // the edges would fall into the wrong interval.
    EXPECT_EQ(context_->intervalOrigin, c.movedStart);
    EXPECT_EQ(context_->reportEnd, c.movedEnd);
  }
  // Longer ranges take the report set-up's scale search.
  ChooseReportInterval(context_.get(), kWeekStart, kWeekStart + 60 * kDay - 1);
  // The expected values are taken from the scale search itself and not written out, so this part
  // checks that the long range is handed on unchanged, not which scale the search picks.
  const IntervalChoice choice = ChooseIntervalScale(*context_->vocabulary, kWeekStart,
                                                    kWeekStart + 60 * kDay - 1, IntervalLayout::ByRange);
  EXPECT_EQ(context_->intervalScale, choice.scale);
  EXPECT_EQ(context_->intervalCount, choice.count);
  EXPECT_EQ(context_->intervalSeconds, choice.seconds);
  // As in a web-log report, the two weeks are counted in whole days: noon to noon fourteen days
  // later is fifteen days, laid out by the scale search from midnight.
  ChooseReportInterval(context_.get(), kWeekStart + kDay / 2, kWeekStart + 14 * kDay + kDay / 2);
  // The given range is only fourteen days long, but it touches fifteen calendar days: half of the
  // first, thirteen whole ones and half of the last. The widening therefore has to come before the
  // fourteen-day limit is tested, otherwise scale 10 with its daily layout would be used.
  const IntervalChoice days = ChooseIntervalScale(*context_->vocabulary, kWeekStart, kWeekStart + 15 * kDay - 1,
                                                  IntervalLayout::ByRange);
  EXPECT_EQ(context_->intervalScale, days.scale);
  EXPECT_EQ(context_->intervalCount, days.count);
  EXPECT_EQ(context_->reportStart, kWeekStart);
  EXPECT_EQ(context_->intervalOrigin, kWeekStart);
  EXPECT_EQ(context_->reportEnd, kWeekStart + 15 * kDay - 1);
}

// Adds to the fixture what the merge tests need: contexts laid out for two days, analysis into a
// chosen context, the round trip through storage, and a comparable view of a table's rows.
class ProxyMergeTest : public ProxyContextTest {
 protected:
  // A context of the two-day report layout with every table needed.
  relaytest::ContextPtr TwoDayContext() {
    relaytest::ContextPtr context = NewContext();
    // Analysed days and the report they are merged into get the same two-day range, so their
    // interval numbers mean the same thing.
    ChooseReportInterval(context.get(), kWeekStart, kWeekStart + 2 * kDay - 1);
    for (DWORD id = 0; id < kProxyTableCount; ++id) context->reportTables[id].needed = 1;
    return context;
  }

  void AnalyzeInto(AnalysisContext* context, ProxyHitRecord& record) {
    HitSessionView session;
    session.programFolder = dir_.path().c_str();
    // A failed ASSERT in a helper leaves only the helper, not the calling test, so a rejected
    // request is reported here and the test runs on with one hit fewer.
    ASSERT_EQ(relay::AnalyzeHit(session, context, record), 1);
  }

  // The context's day as the database stores it: written and read back.
  relaytest::ContextPtr Stored(AnalysisContext* day) {
    MemoryPeriodSink sink;
    // EXPECT is used because ASSERT can't be used in a function that returns a value. A failed
    // write is reported and the read is still tried.
    EXPECT_TRUE(WriteTemplateTable(&day->templateTable, &sink));
    relaytest::ContextPtr stored = NewContext();
    // A new context already has its template table set up, so those items are released before the
    // stored ones are read into the same place.
    FreePeriodTableItems(&stored->templateTable);
    EXPECT_TRUE(RelocateTemplateTable(reinterpret_cast<const uint8_t*>(sink.bytes().data()), sink.bytes().size(),
                                      &stored->templateTable));
    // The context is a new one, without the needed flags that TwoDayContext set on the day. The
    // two error tables are switched on again here by hand.
    stored->reportTables[TopServerErrors].needed = stored->reportTables[TopClientErrors].needed = 1;
    return stored;
  }

  // Hits of each named row of table n.
  static std::map<std::string, DWORD> Hits(AnalysisContext* context, int n) {
    std::map<std::string, DWORD> out;
    const SummaryTable* table = ContextTable(context, n);
    for (DWORD slot = 0; table && slot < SlotsInUse(table); ++slot) {
      const NameTableItem* row = table->items[slot];
      if (row && !row->qvDeleted && row->qvString) out[row->qvString] += row->qvTotalByHits;
    }
    return out;
  }
};

// Each request goes both into one context for the whole range and into the context of its own day.
// The two days are then stored and merged, and the report has to match the single analysis in
// rows, interval totals, error counters and pairs.
TEST_F(ProxyMergeTest, TwoStoredDaysAddUpToOneAnalysisOfTheSameRequests) {
  relaytest::ContextPtr one = TwoDayContext();
  relaytest::ContextPtr days[2] = {TwoDayContext(), TwoDayContext()};
  const char* sites[] = {"www.alpha.com", "news.beta.org", "cdn.gamma.net"};
  for (int day = 0; day < 2; ++day) {
    // The requests of a day run from 09:00:13 to 09:13:00, 60 steps of 13 seconds, so none comes
    // near midnight and each belongs clearly to its day.
    DWORD t = kWeekStart + day * kDay + 9 * 3600;
    for (int n = 0; n < 60; ++n) {
      t += 13;
      const std::string client = "10.0.0." + std::to_string(1 + n % 4);
      const std::string user = n % 3 == 0 ? "ann" : "";
      // In every ten requests one fails with 503 and one with 404, which makes six of each per day
      // and twelve of each after the merge.
      const int status = n % 10 == 9 ? 503 : n % 10 == 8 ? 404 : 200;
      ProxyHitRecord& a = Record(t, client, sites[(n + day) % 3], "http://x/" + std::to_string(n % 5) + ".htm",
                                 status, 100 + n, kMethodGet, user);
      ProxyHitRecord& b = Record(t, client, sites[(n + day) % 3], "http://x/" + std::to_string(n % 5) + ".htm",
                                 status, 100 + n, kMethodGet, user);
      AnalyzeInto(one.get(), a);
      AnalyzeInto(days[day].get(), b);
    }
  }
  // Only the single analysis is closed by hand. The stored days go to MergeAnalysis without these
  // two calls, and the visits compared below still have to agree.
  UpdateSummaryByDay(one.get(), 0);
  FinishVisitorSessions(one.get());
  relaytest::ContextPtr report = TwoDayContext();
  relaytest::ContextPtr stored[2] = {Stored(days[0].get()), Stored(days[1].get())};
  // The two flags mark the ends of the run: true, false for the first day and false, true for the
  // last. A report made of a single day, as in the cutoff test, passes true for both.
  ASSERT_TRUE(MergeAnalysis(report.get(), stored[0].get(), 0, 0, 50, true, false, 0, kWeekStart));
  ASSERT_TRUE(MergeAnalysis(report.get(), stored[1].get(), 1, 50, 100, false, true, 0, kWeekStart + kDay));

  for (int n : {TopVisitedSites, TopUsers, TopAuthUsers, TopDocuments, TopServerErrors, TopClientErrors, TopHours,
                TopWeekdays, DetailedProxyStatus}) {
    EXPECT_EQ(Hits(report.get(), n), Hits(one.get(), n)) << n;
  }
  const TemplateTable& r = report->templateTable;
  const TemplateTable& o = one->templateTable;
  for (DWORD k = 0; k < 2; ++k) {
    EXPECT_EQ(r.hits[k], o.hits[k]) << k;
    EXPECT_EQ(r.visits[k], o.visits[k]) << k;
    EXPECT_EQ(r.failedHits[k], o.failedHits[k]) << k;
    EXPECT_EQ(r.bytes[k], o.bytes[k]) << k;
  }
  EXPECT_EQ(r.Failed503, o.Failed503);
  EXPECT_EQ(r.Failed404, o.Failed404);
  // Each merged day adds one to the day count. It is checked against the number of merges and not
  // against the single analysis.
  EXPECT_EQ(r.daysCounted, 2u);
  const SummaryTable* sites2 = ContextTable(report.get(), TopVisitedSites);
  const NameTableItem* alpha = sites2->items[FindNameSlot(const_cast<SummaryTable*>(sites2), "www.alpha.com")];
  const NameTableItem* alphaOne =
      ContextTable(one.get(), TopVisitedSites)->items[FindNameSlot(ContextTable(one.get(), TopVisitedSites), "www.alpha.com")];
  // Equal totals could still hide hits booked to the wrong day, so the site's two intervals are
  // compared one by one.
  EXPECT_EQ(ItemIntervalHits(alpha, 0), ItemIntervalHits(alphaOne, 0));
  EXPECT_EQ(ItemIntervalHits(alpha, 1), ItemIntervalHits(alphaOne, 1));

  // A pair seen on both days: the sum of both days, the earlier first time, the later last time.
  ProxyHitRecord key;
  // The look-up needs a request as its key besides the two rows. Only the site and the client
  // address are filled in, the rest stays as initialised.
  InitProxyHitRecord(&key);
  snprintf(key.site, sizeof key.site, "www.alpha.com");
  snprintf(key.clientHost, sizeof key.clientHost, "10.0.0.1");
  auto pair = [&key](AnalysisContext* context) {
    NameTableItem* user = TableItem(ContextTable(context, TopUsers), FindNameSlot(ContextTable(context, TopUsers), "10.0.0.1"));
    NameTableItem* site =
        TableItem(ContextTable(context, TopVisitedSites), FindNameSlot(ContextTable(context, TopVisitedSites), "www.alpha.com"));
    // The look-up demands these two output arguments, but their values play no part in this test.
    DWORD a = 0, b = 0;
    return FindUserOnSiteRecord(user, site, key, &a, &b);
  };
  const UserOnSiteRecord* merged = pair(report.get());
  const UserOnSiteRecord* first = pair(stored[0].get());
  const UserOnSiteRecord* second = pair(stored[1].get());
  ASSERT_NE(merged, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(merged->hits, first->hits + second->hits);
  EXPECT_EQ(merged->visits, first->visits + second->visits);
  EXPECT_EQ(merged->bytes, first->bytes + second->bytes);
  EXPECT_EQ(merged->timeOnSite, first->timeOnSite + second->timeOnSite);
  // The first day is the earlier one, so its first time has to survive the second merge, while the
  // last time has to move on to the second day's.
  EXPECT_EQ(merged->firstTime, first->firstTime);
  EXPECT_EQ(LastTimeOf(*merged), LastTimeOf(*second));
  // The sums above are checked against the stored days. This line ties them to the single analysis
  // as well, so a pair lost in storage would show up here.
  EXPECT_EQ(merged->hits, pair(one.get())->hits);
}

// Pairs merged from a stored day are found again when counting goes on, through their lists
// first and then through the pair look-up (also after it grew past its first size).
TEST_F(ProxyMergeTest, PairsMergedFromAStoredDayCountOnWithoutDuplicates) {
  relaytest::ContextPtr day = TwoDayContext();
  DWORD t = kWeekStart + 9 * 3600;
  for (const char* site : {"www.a.com", "www.b.com", "www.a.com"}) {
    AnalyzeInto(day.get(), Record(t += 10, "10.0.0.1", site, "/", 200, 100, kMethodGet, "ann"));
  }
  relaytest::ContextPtr stored = Stored(day.get());
  relaytest::ContextPtr report = TwoDayContext();
  ASSERT_TRUE(MergeAnalysis(report.get(), stored.get(), 0, 0, 50, true, false, 0, kWeekStart));
  for (int n = 0; n < 1200; ++n) {
    const std::string site = n % 2 ? "WWW.A.COM" : "site" + std::to_string(n) + ".com";
    // Counting goes on in the merged report, not in the day. Its times carry on from the day's
    // last request and end before 11:00, well inside the first day.
    AnalyzeInto(report.get(), Record(t += 5, "10.0.0.1", site, "/", 200, 100, kMethodGet, "ann"));
  }
  for (int n : {TopUsers, TopAuthUsers}) {
    SummaryTable* table = ContextTable(report.get(), n);
    const UserSiteLists* lists = ListsOf(table->items[FindNameSlot(table, n == TopUsers ? "10.0.0.1" : "ann")]);
    ASSERT_NE(lists, nullptr);
    ASSERT_EQ(lists->siteCount, 602u) << n;
    for (DWORD k = 1; k < lists->siteCount; ++k) {
      // Each name must be strictly less than the next, which proves both the order of the list and
      // that no name occurs twice, even in another case.
      EXPECT_LT(CompareNamesNoCase(SiteOf(*lists->sites[k - 1], lists->names), SiteOf(*lists->sites[k], lists->names)), 0) << k;
    }
    SummaryTable* sites = ContextTable(report.get(), TopVisitedSites);
    const UserSiteLists* a = ListsOf(sites->items[FindNameSlot(sites, "www.a.com")]);
    ASSERT_NE(a, nullptr);
    // A site keeps separate lists for client addresses and for user names. All requests came from
    // one address and one name, so each list has exactly one entry, and entry 0 below is the pair
    // wanted.
    ASSERT_EQ(n == TopUsers ? a->userCount : a->authUserCount, 1u) << n;
    const UserOnSiteRecord* pair = n == TopUsers ? a->users[0] : a->authUsers[0];
    // Two hits come from the stored day and 600 from the odd requests of the loop.
    EXPECT_EQ(pair->hits, 2u + 600u) << n;
  }
}

TEST_F(ProxyMergeTest, OrganisationsPastTheCutoffAreGivenUp) {
  relaytest::ContextPtr day = TwoDayContext();
  NameTableItem* company = FindOrAddRow(day.get(), TopCompanies, "Example Corp");
  // No request was analysed for this row, so its hits are set by hand.
  company->qvTotalByHits = 5;
  for (DWORD limit : {10000u, 10001u}) {
    SCOPED_TRACE(limit);
    relaytest::ContextPtr report = TwoDayContext();
    SummaryTable* companies = ContextTable(report.get(), TopCompanies);
    // The report already holds `limit` organisations: at the cutoff it still merges.
    for (DWORD n = 0; companies->qvCount < limit; ++n) {
      ASSERT_NE(FindOrAddName(companies, ("org" + std::to_string(n)).c_str()), 0u);
    }
    // The merge succeeds in both runs. Giving up one table does not fail the report.
    ASSERT_TRUE(MergeAnalysis(report.get(), day.get(), 0, 0, 100, true, true, 0, kWeekStart));
    const bool merged = FindNameSlot(companies, "Example Corp") >= 0;
    // The size is judged before the day's rows go in: 10000 rows are still accepted and Example
    // Corp becomes row 10001, while a table that already has 10001 rows takes nothing more.
    EXPECT_EQ(merged, limit == 10000u);
    // A table that was given up loses its needed flag and is marked empty, so a short list is not
    // shown as if it were complete.
    EXPECT_EQ(report->reportTables[TopCompanies].needed, limit == 10000u ? 1 : 0);
    if (limit != 10000u) {
      EXPECT_EQ(report->reportTables[TopCompanies].empty, 1);
    }
  }
}

TEST_F(ProxyMergeTest, TableFlagsHideEmptyOneRowAndOversizedTables) {
  // Asking for TopBrowsers beforehand does not save it: its single row still hides it after the
  // flags are set.
  Need({TopBrowsers});
  FindOrAddRow(context_.get(), TopBrowsers, "Netscape 4.x");
  FindOrAddRow(context_.get(), TopPlatforms, "Linux");
  FindOrAddRow(context_.get(), TopPlatforms, "Windows");
  FindOrAddRow(context_.get(), TopDocuments, "/a.htm");
  // Search engine rows are stored under kEngineTable, but the report flag is read under
  // TopSearchEngines, so this row also checks the step from one number to the other.
  FindOrAddRow(context_.get(), kEngineTable, "AltaVista");  // the report's TopSearchEngines
  SetReportTableFlags(context_.get());
  // A table is shown only if both flags agree: needed is 1 and empty is 0.
  auto shown = [this](int id) { return context_->reportTables[id].needed == 1 && context_->reportTables[id].empty == 0; };
  EXPECT_FALSE(shown(TopBrowsers));  // one row
  EXPECT_TRUE(shown(TopPlatforms));
  // One row is enough for TopDocuments, unlike TopBrowsers, so the one-row rule depends on the
  // table.
  EXPECT_TRUE(shown(TopDocuments));
  EXPECT_FALSE(shown(TopForms));
  EXPECT_TRUE(shown(TopSearchEngines));
  EXPECT_FALSE(shown(TopSearchKeywords));
  // No rows were added for these three statistics sections, and they must be shown all the same.
  for (int id : {GeneralStats, TechnicalStats, ActivityStats}) EXPECT_TRUE(shown(id)) << id;
}

TEST_F(ProxyMergeTest, AMissingReportRowEndsTheMergeOfThatKind) {
  relaytest::ContextPtr day = TwoDayContext();
  NameTableItem* user = FindOrAddRow(day.get(), TopUsers, "10.0.0.1");
  NameTableItem* site = FindOrAddRow(day.get(), TopVisitedSites, "www.a.com");
  // The pair is counted directly on the two rows of the day, so the source holds exactly one hit
  // to merge.
  ASSERT_EQ(CountUserOnSite(user, site, 0, Record(kWeekStart, "10.0.0.1", "www.a.com", "/"), TopUsers), 1);
  // The report gets the site but not yet the user, so the first merge fails on the user's side.
  FindOrAddRow(context_.get(), TopVisitedSites, "www.a.com");
  MergeUserOnSiteRecords(Table(TopUsers), Table(TopVisitedSites), ContextTable(day.get(), TopUsers),
                         ContextTable(day.get(), TopVisitedSites), TopUsers);
  EXPECT_EQ(relaytest::g_lastText, "Could not find user when accumulating UserOnSite records");
  EXPECT_EQ(relaytest::g_lastCaption, "Error");
  FindOrAddRow(context_.get(), TopUsers, "10.0.0.1");
  // The same merge is repeated once the user row exists.
  MergeUserOnSiteRecords(Table(TopUsers), Table(TopVisitedSites), ContextTable(day.get(), TopUsers),
                         ContextTable(day.get(), TopVisitedSites), TopUsers);
  ASSERT_NE(ListsOf(Row(TopUsers, "10.0.0.1")), nullptr);
  // One hit, not two: the failed first attempt left nothing behind in the report.
  EXPECT_EQ(ListsOf(Row(TopUsers, "10.0.0.1"))->sites[0]->hits, 1u);
  // The pair has to be reachable from both ends, through the user's site list and through the
  // site's user list.
  EXPECT_EQ(ListsOf(Row(TopVisitedSites, "www.a.com"))->userCount, 1u);
}

// A report in another language renames the rows that are report words, keeps other rows and
// moves the month of the busiest day's label; the look-up index follows the new names.
TEST_F(ProxyContextTest, TableNamesFollowTheReportLanguage) {
  // The old words are loaded as a separate copy, because the context's own vocabulary is
  // overwritten below and the translation needs both sets to compare.
  const std::unique_ptr<relay::ReportVocabulary> oldWords = relay::LoadReportVocabulary(dir_.path(), "ENGLISH");
  ASSERT_TRUE(oldWords);
  ASSERT_FALSE(oldWords->legends[kLegendUnknown].empty() || oldWords->engineWords.summaryStatus[0].empty() ||
               oldWords->longMonths[2].empty());
  for (const char* day : {"Sun", "Mon"}) ASSERT_NE(FindOrAddRow(context_.get(), TopWeekdays, day), nullptr);
  // This name is no weekday word although it looks like one, so it has to come through unchanged.
  ASSERT_NE(FindOrAddRow(context_.get(), TopWeekdays, "Someday"), nullptr);
  ASSERT_NE(FindOrAddRow(context_.get(), TopVisitors, oldWords->legends[kLegendUnknown].c_str()), nullptr);
  ASSERT_NE(FindOrAddRow(context_.get(), SummaryProxyStatus, oldWords->engineWords.summaryStatus[0].c_str()), nullptr);
  const std::string month = oldWords->longMonths[2];
  std::snprintf(context_->templateTable.busiestDayByHits.label, 60, "Sun, %s 5 2000", month.c_str());
  // The new words are put in only after the rows were added, so the tables still hold the English
  // names when the translation starts.
  relay::ReportVocabulary& words = *context_->vocabulary;
  words.shortWeekdays = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  words.legends[kLegendUnknown] = "Unbekannt";
  words.engineWords.summaryStatus[0] = "Zwischenspeicher";
  words.longMonths[2] = "Maerz";

  EXPECT_TRUE(TranslateTableNames(context_.get(), *oldWords));
  const SummaryTable* weekdays = ContextTable(context_.get(), TopWeekdays);
  // Rows are renamed in place and keep their slots: Sun, Mon and Someday stay at 0, 1 and 2.
  EXPECT_STREQ(weekdays->items[0]->qvString, "So");
  EXPECT_STREQ(weekdays->items[1]->qvString, "Mo");
  EXPECT_STREQ(weekdays->items[2]->qvString, "Someday");
  EXPECT_STREQ(ContextTable(context_.get(), TopVisitors)->items[0]->qvString, "Unbekannt");
  EXPECT_STREQ(ContextTable(context_.get(), SummaryProxyStatus)->items[0]->qvString, "Zwischenspeicher");
  // Only the month in the label changes. "Sun" stays although the weekday is now called "So".
  EXPECT_STREQ(context_->templateTable.busiestDayByHits.label, "Sun, Maerz 5 2000");
  // Adding "Mo" has to find the renamed row. If the index still knew it as "Mon", a fourth row
  // would appear and the count below would be 4.
  EXPECT_NE(FindOrAddRow(context_.get(), TopWeekdays, "Mo"), nullptr);
  EXPECT_EQ(ContextTable(context_.get(), TopWeekdays)->qvCount, 3u);
}

}  // namespace

}  // namespace relay_trend_merge_test
