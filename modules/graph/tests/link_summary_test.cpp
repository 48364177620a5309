// The report summary over a small database: its tallies against a count made here from the
// fixture's own description, the flags and figures it writes into the items, and the database
// it writes back.
#include <gtest/gtest.h>

#include <map>

#include "link_report_support.h"
#include "link_summary.h"

namespace link_summary_test {
namespace {

// Checks what SummarizeLinkItems works out from the fixture's small link database. SetUp loads the
// saved files into the fixture's record and summarizes them once. The class tests then read both
// results of that pass: the sums in tallies, and the flags, counters and statuses written into
// record().items. Each step in SetUp is a fatal assertion, so no test body runs on a half-filled
// record. The tests outside the class build their own record, because they change a status before
// the summary runs.
class LinkSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture.saved);
    ASSERT_EQ(LoadLinkDatabase(&record()), 1);
    ASSERT_TRUE(SummarizeLinkItems(&record(), &tallies, nullptr));
  }
  LinkAnalysisDataStruct& record() { return fixture.record(); }
  // Goes through record() on each call, so it reads the current array even after a test has loaded
  // the database again.
  const LinkDatabaseItem& item(int i) { return record().items[i]; }

  FixtureDatabase fixture;
  LinkReportTallies tallies;
};

bool IsWebLink(const FixtureLink& l) { return l.urlType == kUrlHttp || l.urlType == kUrlHttps; }

TEST_F(LinkSummaryTest, LinkTalliesMatchAnIndependentCount) {
  // Times found, side and class of every link, straight from the fixture's description.
  const std::vector<FixtureLink> links = FixtureLinks();
  LinkTally all, bySide[2], ok[2], broken[2], redirected[2], unverified[2], other[2], images, okMail, invalid,
      syntax;
  // Indexed directly by fileType, as schemes is by urlType, so the sizes must cover each value the
  // fixture uses.
  LinkFileTypeRow types[15];
  LinkTally schemes[9];
  int siteFiles = 0, html = 0, insideHtml = 0, dated = 0;
  int64_t siteBytes = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    const FixtureLink& l = links[i];
    // The start page comes first and counts as found once whatever its parents; the other links
    // count one for each entry in parents.
    const int found = i == 0 ? 1 : static_cast<int>(l.parents.size());
    const int side = l.outside ? 1 : 0;
    // A link that was redirected is classed by its first answer, so one that gave 301 and then 200
    // counts as redirected, not as ok.
    const int32_t status = l.firstStatus != 0 ? l.firstStatus : l.status;
    all.Add(found);
    bySide[side].Add(found);
    if (status == 200) ok[side].Add(found);
    else if (status == 0) unverified[side].Add(found);
    else if (status == 404) broken[side].Add(found);
    else if (status >= 301 && status <= 303) redirected[side].Add(found);
    else if (status == kStatusBadEmail) invalid.Add(found);
    else if (status >= 50010 && status <= 50015) syntax.Add(found);
    else other[side].Add(found);
    if (l.fileType == kFileImage) images.Add(found);
    if (l.urlType == kUrlMailto && (status == 0 || status == 200)) okMail.Add(found);
    types[l.fileType].unique += 1;
    types[l.fileType].total += found;
    types[l.fileType].bytes += l.size;
    schemes[l.urlType].Add(found);
    // The comma joins both additions into one statement, so the if governs the byte count as well.
    if (!l.outside) siteFiles += 1, siteBytes += l.size;
    if (IsWebLink(l) && l.fileType == kFileHtml) {
      html += 1;
      if (!l.outside) insideHtml += 1, dated += l.lastModified != 0 ? 1 : 0;
    }
  }
  auto same = [](const LinkTally& a, const LinkTally& b) { return a.unique == b.unique && a.total == b.total; };
  EXPECT_TRUE(same(tallies.allLinks, all));
  // A literal beside the computed count, so that an empty or shortened fixture cannot pass by
  // agreeing with itself.
  EXPECT_EQ(tallies.allLinks.total, 19);
  for (int side = 0; side < 2; ++side) {
    EXPECT_TRUE(same(tallies.links[side], bySide[side])) << side;
    EXPECT_TRUE(same(tallies.ok[side], ok[side])) << side;
    EXPECT_TRUE(same(tallies.broken[side], broken[side])) << side;
    EXPECT_TRUE(same(tallies.redirected[side], redirected[side])) << side;
    EXPECT_TRUE(same(tallies.unverified[side], unverified[side])) << side;
    EXPECT_TRUE(same(tallies.other[side], other[side])) << side;
  }
  EXPECT_TRUE(same(tallies.images, images));
  EXPECT_TRUE(same(tallies.okEmail, okMail));
  EXPECT_TRUE(same(tallies.invalidEmail, invalid));
  EXPECT_TRUE(same(tallies.syntax, syntax));
  for (int t = 0; t < 15; ++t) {
    EXPECT_EQ(tallies.fileTypes[t].unique, types[t].unique) << t;
    EXPECT_EQ(tallies.fileTypes[t].total, types[t].total) << t;
    EXPECT_EQ(tallies.fileTypes[t].bytes, types[t].bytes) << t;
  }
  for (int s = 0; s < 9; ++s) EXPECT_TRUE(same(tallies.schemes[s], schemes[s])) << s;
  EXPECT_EQ(tallies.siteFiles, siteFiles);
  EXPECT_EQ(tallies.siteBytes, siteBytes);
  EXPECT_EQ(tallies.htmlPages, html);
  EXPECT_EQ(tallies.insideHtmlPages, insideHtml);
  EXPECT_EQ(tallies.datedPages, dated);
  // Inside links that could not be reached are also other errors; outside ones are not counted.
  EXPECT_EQ(tallies.noConnect.unique, 1);
  // Counts images, not pages: a.htm and c.htm both show the image without ALT, yet the figure is
  // 1.
  EXPECT_EQ(tallies.imageProblems, 1);
}

TEST_F(LinkSummaryTest, PageTalliesCountEachPageOnceASide) {
  EXPECT_EQ(tallies.okPages.inside, 3);  // a, b, c
  EXPECT_EQ(tallies.okPages.outside, 0);
  EXPECT_EQ(tallies.brokenPages.inside, 2);  // a (twice over) and b
  // The sides are counted apart, so a.htm is in both figures: its missing.htm and gone.jpg are
  // inside, its other broken child is outside.
  EXPECT_EQ(tallies.brokenPages.outside, 1);
  EXPECT_EQ(tallies.redirectedPages.inside, 1);
  EXPECT_EQ(tallies.unverifiedPages.outside, 1);  // a holds two unchecked outside links
  EXPECT_EQ(tallies.otherPages.inside, 1);
  EXPECT_EQ(tallies.otherPages.outside, 1);
  EXPECT_EQ(tallies.invalidEmailPages.outside, 1);
  EXPECT_EQ(tallies.okEmailPages.outside, 1);
  // Pages without children are clean; untitled inside pages and the pages holding the image
  // without ALT are suggestions.
  EXPECT_EQ(tallies.cleanPages, 4);  // missing, moved, c, slow
  // c.htm has two problems, no title and the image without ALT, but adds one.
  EXPECT_EQ(tallies.suggestionPages, 4);  // a, missing, c, slow
}

TEST_F(LinkSummaryTest, ItemsCarryTheirFlagsAndFigures) {
  const LinkDatabaseItem& start = item(0);
  // Compares the whole flag word, so a flag set in excess fails as well as a missing one. Checks
  // further down that use a mask leave the other flags open.
  EXPECT_EQ(start.reportFlags, kReportHtmlPage | kReportAnswered200 | kReportHoldsBroken | kReportHoldsOtherError |
                                   kReportHoldsSyntaxError | kReportHoldsImageProblem | kReportHoldsUnchecked |
                                   kReportHoldsRedirected | kReportHoldsBadEmail);
  // The page's own 3000 bytes plus its images of 4096 and 1024 bytes make 8120. Its third image,
  // the broken one, adds nothing.
  EXPECT_EQ(start.pageWeight, 3000 + 4096 + 1024);
  // Slot 0 holds the broken children, each counted once: missing.htm is referred to twice by this
  // page, but with gone.jpg gives 2.
  EXPECT_EQ(start.insideCounters[0], 2);
  EXPECT_EQ(start.outsideCounters[0], 1);
  EXPECT_EQ(item(2).timesFound, 3);
  EXPECT_EQ(item(2).reportFlags, kReportHtmlPage | kReportBroken | kReportAllChildrenOk);
  EXPECT_NE(item(2).attributeFlags & kAttrNoTitle, 0u);
  // A redirected link is classified by its status before the redirect.
  EXPECT_EQ(item(3).status, 301);
  EXPECT_EQ(item(3).reportFlags & kReportRedirected, kReportRedirected);
  EXPECT_EQ(item(5).reportFlags, kReportAnswered200 | kReportImage | kReportImageOk | kReportImageLacksAttributes);
  EXPECT_EQ(item(6).reportFlags, kReportBroken | kReportImage | kReportImageFailed);
  EXPECT_EQ(item(12).pageWeight, 500 + 1024);
  // An image without its attributes still answered 200, so the page can have all its children ok
  // and hold an image problem.
  EXPECT_EQ(item(12).reportFlags & (kReportAllChildrenOk | kReportHoldsImageProblem),
            kReportAllChildrenOk | kReportHoldsImageProblem);
  EXPECT_EQ(item(8).reportFlags, kReportHtmlPage | kReportOtherError | kReportAllChildrenOk);
  EXPECT_EQ(item(9).reportFlags, kReportBadEmail);
  EXPECT_EQ(item(13).reportFlags, kReportHtmlPage | kReportOtherError | kReportAllChildrenOk);
  // The error marker of a link entered with a syntax error is taken out of its path.
  EXPECT_STREQ(item(11).path, "bad<x");
  EXPECT_EQ(CountImageChildren(&record(), &start), 3);
  EXPECT_EQ(CountImageChildren(&record(), nullptr), 0);
}

TEST_F(LinkSummaryTest, SecondSummaryGivesTheSameAndTheDatabaseKeepsItsResults) {
  ASSERT_EQ(WriteLinkDatabaseItems(&record()), 1);
  ASSERT_EQ(LoadLinkDatabase(&record()), 1);
  // Read before the second summary, so these flags come from the file and not from a new
  // calculation.
  EXPECT_EQ(item(0).reportFlags & kReportHoldsBroken, kReportHoldsBroken);
  EXPECT_EQ(item(2).timesFound, 3);
  LinkReportTallies again;
  ASSERT_TRUE(SummarizeLinkItems(&record(), &again, nullptr));
  EXPECT_EQ(again.allLinks.total, tallies.allLinks.total);
  EXPECT_EQ(again.suggestionPages, tallies.suggestionPages);
  EXPECT_EQ(again.brokenPages.inside, tallies.brokenPages.inside);
  // The first summary put 301 into the item's status and that was saved, so the second pass must
  // still see a redirect.
  EXPECT_EQ(again.redirected[kInside].unique, 1);
}

TEST(LinkSummaryRedirects, RedirectToAMissingPageIsBroken) {
  FixtureDatabase fixture;
  LinkAnalysisDataStruct& r = fixture.record();
  ASSERT_TRUE(fixture.saved);
  ASSERT_EQ(LoadLinkDatabase(&r), 1);
  // Changed in memory after loading and before the summary; a later load would bring the old
  // status back.
  r.items[3].status = 404;  // moved.htm answered 301, and its new address 404
  LinkReportTallies tallies;
  ASSERT_TRUE(SummarizeLinkItems(&r, &tallies, nullptr));
  EXPECT_EQ(r.items[3].status, 404);
  EXPECT_EQ(r.items[3].reportFlags & (kReportBroken | kReportRedirected), kReportBroken);
  // missing.htm and gone.jpg are the usual two; moved.htm makes the third and leaves the
  // redirected tally empty.
  EXPECT_EQ(tallies.broken[kInside].unique, 3);
  EXPECT_EQ(tallies.redirected[kInside].unique, 0);
}

TEST(LinkSummaryRun, OnlyTheStartPageUnreachable) {
  FixtureDatabase fixture;
  LinkAnalysisDataStruct& r = fixture.record();
  ASSERT_TRUE(fixture.saved);
  // A database of the start page alone, which could not be reached.
  CrawlRecord alone;
  ASSERT_TRUE(alone.ok);
  alone.record.items[0].status = kStatusConnectError;
  // The lone record takes over the fixture's three file names, so the save below replaces that
  // database with the one-page one.
  std::snprintf(alone.record.databaseFile, sizeof alone.record.databaseFile, "%s", r.databaseFile);
  std::snprintf(alone.record.referenceFile, sizeof alone.record.referenceFile, "%s", r.referenceFile);
  std::snprintf(alone.record.dynamicDataFile, sizeof alone.record.dynamicDataFile, "%s", r.dynamicDataFile);
  ASSERT_EQ(SaveDatabaseFiles(&alone.record), 1);
  alone.record.unattended = 1;
  ASSERT_EQ(QVLA_GenerateLinkAnalysisSummary(nullptr, &alone.record, nullptr, nullptr), 0);
  ASSERT_EQ(LoadLinkDatabase(&alone.record), 1);
  // The whole run fills the shared tallies, not a local object. The single page has no parents and
  // still counts once.
  EXPECT_EQ(LinkSummaryTallies().allLinks.total, 1);
  EXPECT_EQ(alone.record.items[0].reportFlags & kReportAnswered200, 0u);
  EXPECT_EQ(LinkSummaryTallies().noConnect.unique, 1);
}

}  // namespace
}  // namespace link_summary_test
