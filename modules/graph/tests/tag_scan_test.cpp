#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "file_types.h"
#include "graph_test_support.h"
#include "url_tools.h"

namespace {

// A record as the table below spells it: "host path", or "#status rest" for a link entered
// with a status under its pseudo path (the running number left out).
std::string Render(const LinkDatabaseItem& item) {
  const std::string path = item.path;
  // The pseudo path begins with 17 characters, "/QV_ERROR" and 8 more for the running number,
  // which are cut off so that the table need not know the number. What is left for a value "x
  // y.htm" is "/dir/x", rendered with its status as "#50012 /dir/x". A shorter pseudo path would
  // make substr throw.
  if (path.rfind("/QV_ERROR", 0) == 0) return "#" + std::to_string(item.status) + " " + path.substr(17);
  return std::string(item.host) + " " + path;
}

std::vector<std::string> Entered(CrawlRecord& crawl) {
  std::vector<std::string> out;
  // Starts at 1 because record 0 is the start page, which is there before any scan. The list keeps
  // the order of entry, so the comparisons check order as well as content.
  for (int32_t i = 1; i < crawl.record.items.count(); ++i) out.push_back(Render(crawl.record.items[i]));
  return out;
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. An empty list means that the page must enter nothing at all.
struct PageCase {
  const char* name;
  const char* page;
  std::vector<std::string> entered;
};

class PageLinks : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageLinks, EntersExactlyTheLinksOfThePage) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  ASSERT_TRUE(crawl.Scan(GetParam().page));
  EXPECT_EQ(Entered(crawl), GetParam().entered);
}

// Expected addresses follow from the start page's folder /dir/: "../page.htm" gives /page.htm, and
// the second ".." of "../../up.htm" has no folder left to leave, so the result is /up.htm.
// Malformed values are still entered, as "#status" records. Addresses that differ only in case
// count as one and keep the first spelling. The javascript row needs the longer raw string
// delimiter, because its text contains a parenthesis followed by a quote, which would end the
// plain form.
const PageCase kPageCases[] = {
    {"relative", R"(<a href="page.htm">x</a>)", {"www.example.com /dir/page.htm"}},
    {"parent_folder", R"(<a href="../page.htm">x</a>)", {"www.example.com /page.htm"}},
    {"two_parent_folders_stop_at_root", R"(<a href="../../up.htm">x</a>)", {"www.example.com /up.htm"}},
    {"current_folder", R"(<A HREF="./x/p.htm">x</A>)", {"www.example.com /dir/x/p.htm"}},
    {"root_relative", R"(<a href='/top.htm'>x</a>)", {"www.example.com /top.htm"}},
    {"query_kept", R"(<a href="q.htm?a=1&b=2">x</a>)", {"www.example.com /dir/q.htm?a=1&b=2"}},
    {"fragment_is_the_page", R"(<a href="missing.htm#part">x</a>)", {"www.example.com /dir/missing.htm"}},
    {"jump_inside_the_page_is_ignored", R"(<a href="#top">x</a>)", {}},
    {"absolute_inside", R"(<a href="http://www.example.com/abs.htm">x</a>)", {"www.example.com /abs.htm"}},
    {"other_label_of_the_domain", R"(<a href="http://shop.example.com">x</a>)", {"shop.example.com /"}},
    {"other_host", R"(<a href="http://other.org/x.htm">x</a>)", {"other.org /x.htm"}},
    {"scheme_less", R"(<a href="//cdn.other.org/lib.htm">x</a>)", {"cdn.other.org /lib.htm"}},
    {"mailto", R"(<a href="mailto:me@example.com">x</a>)", {"www.example.com mailto:me@example.com"}},
    {"unquoted_ends_at_close", R"(<a href=plain.htm>x</a>)", {"www.example.com /dir/plain.htm"}},
    {"comment_trap", R"(<!-- <a href="c.htm">x</a> --><a href="real.htm">r</a>)", {"www.example.com /dir/real.htm"}},
    {"comment_block_trap", R"(<COMMENT><a href="c.htm">x</a></COMMENT>)", {}},
    {"script_string_trap", R"(<script>var s = '<a href="s.htm">x</a>';</script><a href="after.htm">a</a>)",
     {"www.example.com /dir/after.htm"}},
    {"script_with_attributes_trap", R"(<SCRIPT LANGUAGE="JavaScript">document.write("<img src='t.gif'>")</SCRIPT>)", {}},
    {"closing_script_is_no_opening", R"(<script></script><a href="b.htm">b</a><script></script>)",
     {"www.example.com /dir/b.htm"}},
    {"applet_trap", R"(<APPLET CODE="x"><a href="ap.htm">x</a></APPLET>)", {}},
    {"image", R"(<img src="pic.gif" alt="p" width=1 height=2>)", {"www.example.com /dir/pic.gif"}},
    {"image_across_lines", "<IMG\nSRC=\"nl.gif\" ALT=\"n\">", {"www.example.com /dir/nl.gif"}},
    {"frame", R"(<frameset><frame src="left.htm"></frameset>)", {"www.example.com /dir/left.htm"}},
    {"image_map_area", R"(<map><area shape="rect" href="zone.htm"></map>)", {"www.example.com /dir/zone.htm"}},
    {"meta_refresh_unquoted_url", R"(<meta http-equiv="refresh" content="0; URL=next.htm">)", {"www.example.com /dir/next.htm"}},
    {"meta_refresh_none", R"(<meta http-equiv="refresh" content="0; URL=none">)", {}},
    {"body_background", R"(<body background="bg.jpg">)", {"www.example.com /dir/bg.jpg"}},
    {"table_background", R"(<table background="t.jpg"><tr></tr></table>)", {"www.example.com /dir/t.jpg"}},
    {"embed", R"(<embed src="movie.swf">)", {"www.example.com /dir/movie.swf"}},
    {"input_image", R"(<form action="go.cgi"><input type="image" src="btn.gif"></form>)",
     {"www.example.com /dir/go.cgi", "www.example.com /dir/btn.gif"}},
    {"blank_inside_quotes", R"(<a href="x y.htm">x</a>)", {"#50012 /dir/x"}},
    {"no_equals_sign", R"(<a href>x</a>)", {"#50010 >x</a>"}},
    {"angle_inside_value", R"(<a href="a<b.htm">x</a>)", {"#50013 /dir/a"}},
    {"javascript", R"~(<a href="javascript:go()">x</a>)~", {"#200 /dir/javascript:go()"}},
    {"href_outside_a_tag_is_text", R"(HREF="text.htm" </a>)", {}},
    {"attribute_of_another_tag", R"(<img alt="x"><p src="no.gif">)", {}},
    {"last_tag_of_the_page", R"(<frame src="last.htm">)", {"www.example.com /dir/last.htm"}},
    {"upper_and_lower_case_once", R"(<a href="Same.htm">1</a><A HREF="same.htm">2</A>)", {"www.example.com /dir/Same.htm"}},
};

INSTANTIATE_TEST_SUITE_P(Tags, PageLinks, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(PageLinks, QuotedSlashIsTheServersRoot) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  // Hands the quoted value straight to the function that enters links, without a page around it.
  // The result must be "/" on the same host, not something below /dir/, and status 0 shows that
  // the quotes were not taken for an error.
  ASSERT_EQ(AddFoundLink(&crawl.record, &crawl.thread, crawl.record.items[0], "\"/\"", 0, kTagAnchor), 1);
  EXPECT_EQ(crawl.Addresses(), std::vector<std::string>{"www.example.com /"});
  EXPECT_EQ(crawl.record.items[1].status, 0);
}

TEST(PageLinks, ImageReferenceFlagsTellWhatTheTagLacks) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  ASSERT_TRUE(crawl.Scan(R"(<img src="all.gif" alt="a" width="1" height="2"><IMG SRC="none.gif"><img width=3 src="w.gif">)"));
  ASSERT_EQ(crawl.record.items.count(), 4);
  EXPECT_EQ(crawl.record.items[1].attributeFlags, 0u);
  EXPECT_EQ(crawl.record.items[2].attributeFlags, kAttrNoAlt | kAttrNoWidth | kAttrNoHeight);
  // The width stands before src in the third tag, so the flags must come from the whole tag and
  // not only from what follows the address.
  EXPECT_EQ(crawl.record.items[3].attributeFlags, kAttrNoAlt | kAttrNoHeight);
  EXPECT_EQ(crawl.record.items[1].fileType, kFileImage);  // no extension lists: an image by its tag
}

TEST(PageLinks, StartPageIsItsOwnParentAndChild) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  ASSERT_EQ(crawl.record.items.count(), 1);
  const LinkDatabaseItem& start = crawl.record.items[0];
  EXPECT_STREQ(start.host, "www.example.com");
  EXPECT_STREQ(start.path, "/dir/a.htm");
  EXPECT_EQ(start.crawlFlags, kCrawlEntered);
  EXPECT_EQ(start.urlType, kUrlHttp);
  // The start page is entered with a reference to itself, before any scan. Other tests count on
  // this: its list of children has the page itself at position 0 and the first found link at
  // position 1.
  const LinkReferenceLists& lists = crawl.record.items.refs(0);
  ASSERT_EQ(lists.parents.size(), 1u);
  ASSERT_EQ(lists.children.size(), 1u);
  EXPECT_EQ(lists.parents[0].index, 0);
  EXPECT_EQ(lists.parents[0].occurrences, 1);
  EXPECT_EQ(lists.children[0].index, 0);
}

TEST(PageLinks, RepeatedLinkIsOneChildWithTwoOccurrences) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  // All three links resolve to /dir/x.htm, two from the relative form and one from the root. They
  // make one record, whose reference is counted 3 times on both the parent's and the child's side.
  ASSERT_TRUE(crawl.Scan(R"(<a href="x.htm">1</a> <a href="x.htm">2</a> <a href="/dir/x.htm">3</a>)"));
  ASSERT_EQ(crawl.record.items.count(), 2);
  const auto& children = crawl.record.items.refs(0).children;
  ASSERT_EQ(children.size(), 2u);  // itself (the seed) and x.htm
  EXPECT_EQ(children[1].index, 1);
  EXPECT_EQ(children[1].occurrences, 3);
  EXPECT_EQ(crawl.record.items.refs(1).parents.size(), 1u);
  EXPECT_EQ(crawl.record.items.refs(1).parents[0].occurrences, 3);
  EXPECT_EQ(crawl.record.counters.linksFound.load(), 4);  // the seed and three links
}

TEST(PageLinks, AddressWithQueryIsEnteredUntilItPassesTheRedirectCutoff) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  crawl.record.redirectCutoff = 20;
  std::string page;
  for (int i = 0; i < 30; ++i) page += R"(<a href="list.cgi?page=1">n</a>)";
  ASSERT_TRUE(crawl.Scan(page));
  // With a cutoff of 20, the first 22 finds of the same address each get a record of their own,
  // unlike an address without a query, which is entered once. From the 23rd find on no record is
  // added and the first one carries the status for too many redirects.
  ASSERT_EQ(crawl.record.items.count(), 1 + 22);
  EXPECT_EQ(crawl.record.items[1].status, kStatusTooManyRedirects);
  for (int32_t i = 2; i <= 22; ++i) EXPECT_EQ(crawl.record.items[i].status, 0) << i;
  // The first record took the references of the 23rd to 30th finds.
  EXPECT_EQ(crawl.record.items.refs(1).parents[0].occurrences, 1 + 8);
}

// Each case scans one link with its own flags, depth and filter. Depth is measured by the slashes
// of the path: at depth 1, /a/b.htm with two is entered and /a/b/c.htm with three is not, unless
// all inside links are searched. A filter leaves out the exact address, or with the subdirectory
// flag everything below it.
TEST(PageLinks, ScopeRulesLeaveLinksOut) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t depth;
    const char* filter;
    int32_t filterFlags;
    const char* link;
    bool entered;
  };
  const Case cases[] = {
      {"stay_below_keeps_the_folder", kLinkStayBelow, 0, "", 0, "/dir/sub/in.htm", true},
      {"stay_below_drops_pages_above", kLinkStayBelow, 0, "", 0, "/up.htm", false},
      {"stay_below_keeps_images_above", kLinkStayBelow, 0, "", 0, "/up.gif", true},
      {"depth_one_allows_two_slashes", 0, 1, "", 0, "/a/b.htm", true},
      {"depth_one_drops_three_slashes", 0, 1, "", 0, "/a/b/c.htm", false},
      {"depth_ignored_when_searching_all", kLinkSearchAllInsideLinks, 1, "", 0, "/a/b/c.htm", true},
      {"filter_exact_address", 0, 0, "http://www.example.com/private.htm", 0, "/private.htm", false},
      {"filter_exact_leaves_others", 0, 0, "http://www.example.com/private.htm", 0, "/private2.htm", true},
      {"filter_folder_and_below", 0, 0, "http://www.example.com/priv/", kFilterSubdirectories, "/priv/x/y.htm", false},
  };
  // The links are entered through an anchor, which does not tell what they point to, so /up.gif
  // can be known as an image only by its extension. The lists are shared by the whole program and
  // are freed after the loop, since another test expects to run without them.
  ASSERT_EQ(LoadFileExtensionListsFrom(QV_GRAPH_FIXTURES "/ZIROVEDA.INI", nullptr, 0, -1), 1);
  for (const Case& c : cases) {
    CrawlRecord crawl("/dir/a.htm");
    ASSERT_TRUE(crawl.ok);
    crawl.record.flags = c.flags;
    crawl.record.insideSearchDepth = c.depth;
    if (c.filter[0] != '\0') {
      LinkFilterEntry filter{};
      std::snprintf(filter.url, sizeof filter.url, "%s", c.filter);
      filter.flags = c.filterFlags;
      crawl.record.filters.push_back(filter);
    }
    ASSERT_TRUE(crawl.Scan(std::string("<a href=\"") + c.link + "\">x</a>"));
    // A count of 2 is the start page and the link, and a count of 1 means that the rule left the
    // link out.
    EXPECT_EQ(crawl.record.items.count() == 2, c.entered) << c.name;
  }
  FreeFileExtensionLists(-1);
}

TEST(PageLinks, HostilePagesEndWithoutOverrun) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  // Deep nesting, unclosed tags and attribute names without tags, one megabyte each.
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<div>";
  nested += R"(<a href="deep.htm">d</a>)";
  EXPECT_TRUE(crawl.Scan(nested));
  std::string unclosed(1 << 20, '<');
  EXPECT_TRUE(crawl.Scan(unclosed));
  std::string words;
  while (words.size() < (1u << 20)) words += "HREF IMG SRC <!-- SCRIPT ";
  EXPECT_TRUE(crawl.Scan(words));
  std::string binary(1 << 16, '\0');
  // Because 131 is odd, any 256 bytes in a row hold each byte value once, including quotes, angle
  // brackets and zero. The very first byte is zero, so the link behind this block is found only if
  // the scan goes by the length and not up to a terminator.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131);
  EXPECT_TRUE(crawl.Scan(binary + R"(<a href="bin.htm">b</a>)"));
  // All four pages were scanned into the same record, so the list also shows that the two in the
  // middle entered nothing.
  EXPECT_EQ(Entered(crawl), (std::vector<std::string>{"www.example.com /dir/deep.htm", "www.example.com /dir/bin.htm"}));
}

TEST(PageLinks, LongValueIsASyntaxErrorNotAnOverrun) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  ASSERT_TRUE(crawl.Scan("<a href=\"" + std::string(5000, 'x') + ".htm\">x</a>"));
  ASSERT_EQ(crawl.record.items.count(), 2);
  // An overlong value is not dropped: it gets a record with its own status, and the stored path is
  // kept below 512 characters.
  EXPECT_EQ(crawl.record.items[1].status, kStatusUrlTooLong);
  EXPECT_LT(std::string(crawl.record.items[1].path).size(), 512u);
}

TEST(PageLinks, StoppedRunEndsTheScan) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  // The stop flag is set before the scan begins, so false is the sign of an ended run and not of a
  // bad page, and the valid link is not entered.
  crawl.record.flags |= kLinkStopRequested;
  EXPECT_FALSE(crawl.Scan(R"(<a href="x.htm">x</a>)"));
  EXPECT_EQ(crawl.record.items.count(), 1);
}

// The incoming error tells the copy how the value began. With kStatusNoLeadingQuote it is
// unquoted: a blank or ">" ends it properly and clears the error, while a quote leaves the error
// standing. With 0 it is quoted: either kind of quote ends it, and a blank, line break or ">"
// before that counts as a missing trailing quote. Control characters, bytes above ASCII and the
// end of the text stop both the copy and the value, with a status of their own.
TEST(AttributeValues, CopyStopsWhereTheValueEnds) {
  struct Case {
    const char* text;  // from the value's first character
    int errorIn;
    const char* copied;
    int errorOut;
  };
  const Case cases[] = {
      {"abc\" rest", 0, "abc", 0},
      {"abc' rest", 0, "abc", 0},
      {"abc>", kStatusNoLeadingQuote, "abc", 0},
      {"abc def>", kStatusNoLeadingQuote, "abc", 0},
      {"abc def\"", 0, "abc", kStatusNoTrailingQuote},
      {"abc>\"", 0, "abc", kStatusNoTrailingQuote},
      {"a\x01z\"", 0, "a", kStatusUnexpectedChar},
      {"caf\xC3\xA9\"", 0, "caf", kStatusUnexpectedChar},
      {"abc", 0, "abc", kStatusUnexpectedEnd},
      {"abc\"", kStatusNoLeadingQuote, "abc", kStatusNoLeadingQuote},
      {"a\r\nb\"", 0, "a", kStatusNoTrailingQuote},
  };
  for (const Case& c : cases) {
    std::string out;
    int error = c.errorIn;
    CopyAttributeValue(c.text, 0, &out, 512, &error, '"', '\'');
    EXPECT_EQ(out, c.copied) << c.text;
    EXPECT_EQ(error, c.errorOut) << c.text;
  }
  std::string out;
  int error = 0;
  // The size counts one place more than the characters kept: with 4, "abcdef" is cut to "abc" and
  // reported as too long.
  CopyAttributeValue("abcdef\"", 0, &out, 4, &error, '"', '\'');
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(error, kStatusUrlTooLong);
}

// The position returned is that of the value's first character: in the text = "x" the equals sign,
// the blank and the quote take 0 to 2, so it is 3. On failure it is where the search stopped, such
// as 1 for the ">" met before any equals sign. A missing leading quote still gives a usable
// position, and its status is the one the copy accepts as the mark of an unquoted value.
TEST(AttributeValues, FindMovesPastEqualsBlanksAndQuote) {
  struct Case {
    const char* text;
    size_t position;
    int error;
  };
  const Case cases[] = {
      {"= \"x\"", 3, 0},      {" =\r\n'x'", 5, 0}, {"=x>", 1, kStatusNoLeadingQuote},
      {" >=\"x\"", 1, kStatusNoEquals}, {"", 0, kStatusUnexpectedEnd}, {"=   ", 4, kStatusUnexpectedEnd},
  };
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_EQ(FindAttributeValue(c.text, 0, true, &error), c.position) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace

namespace {

TEST(PageLinks, FolderModeReadsBackslashesAsSlashes) {
  CrawlRecord crawl("/site/index.htm", "");
  ASSERT_TRUE(crawl.ok);
  crawl.record.searchMode = 1;
  ASSERT_TRUE(crawl.Scan(R"(<a href="sub\page.htm">x</a><a href="..\up.htm">y</a>)"));
  // The host is empty in this mode, so each rendered entry begins with the blank that separates
  // host and path.
  EXPECT_EQ(Entered(crawl), (std::vector<std::string>{" /site/sub/page.htm", " /up.htm"}));
  // Here the limit is the number of characters copied, so 4 gives "a/b/". A second bound of 511
  // holds whatever limit is passed, as the 600 character call shows.
  EXPECT_EQ(CopyReplacingChar("a\\b\\c", '\\', '/', 4), "a/b/");
  EXPECT_EQ(CopyReplacingChar(std::string(600, 'x'), 'x', 'y', 600), std::string(511, 'y'));
}

TEST(PageLinks, WorkersScanningAtOnceEnterEachLinkOnce) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  std::string page;
  for (int i = 0; i < 300; ++i) page += "<a href=\"/shared" + std::to_string(i) + ".htm\">s</a>";
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 4; ++w) {
    // The worker's number is captured by value because the loop goes on changing it. The crawl,
    // the page and the failure count are shared by reference and outlive the threads, which are
    // joined below.
    workers.emplace_back([&, w] {
      LinkAnalysisThreadStruct thread;
      thread.number = w;
      // Each worker scans from its own copy of the start page's record, since the other workers
      // are adding records to the same list at the time.
      const LinkDatabaseItem start = [&] {
        LinkDatabaseItem copy{};
        QVLA_ReadDatabaseItem(&crawl.record, 0, &copy);
        return copy;
      }();
      const std::string own = "<img src=\"/own" + std::to_string(w) + ".gif\">";
      if (!ScanPageForLinks(&crawl.record, &thread, start, page + own)) ++failures;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(crawl.record.items.count(), 1 + 300 + 4);
  EXPECT_EQ(crawl.record.itemCount.load(), 1 + 300 + 4);
  // Records 1 to 300 are the shared links whatever the timing: a worker reaches its own image only
  // after all 300 shared links have been entered, by itself or by others. Each has the start page
  // as its one parent, counted once per worker, hence 4.
  for (int32_t i = 1; i <= 300; ++i) {
    ASSERT_EQ(crawl.record.items.refs(i).parents.size(), 1u);
    EXPECT_EQ(crawl.record.items.refs(i).parents[0].occurrences, 4);
  }
}

}  // namespace

namespace {

// A base with only a path replaces the folder /dir/ but keeps the host, so "../y.htm" under
// /other/ becomes /y.htm. A base that is a full address replaces the host as well, and an empty
// one leaves the page's own folder in force.
TEST(PageLinks, RelativeLinksFollowThePagesBase) {
  struct Case {
    const char* base;
    const char* link;
    const char* entered;
  };
  const Case cases[] = {
      {"/other/", "x.htm", "www.example.com /other/x.htm"},
      {"/other/", "../y.htm", "www.example.com /y.htm"},
      {"http://mirror.example.com/m/", "z.htm", "mirror.example.com /m/z.htm"},
      {"", "w.htm", "www.example.com /dir/w.htm"},
  };
  for (const Case& c : cases) {
    CrawlRecord crawl;
    ASSERT_TRUE(crawl.ok);
    // The base is set on record 0 before the scan, because the links are resolved while they are
    // being entered.
    SetLinkText(&crawl.record, &crawl.record.items[0], LinkTextField::Base, c.base);
    ASSERT_TRUE(crawl.Scan(std::string("<a href=\"") + c.link + "\">x</a>"));
    EXPECT_EQ(crawl.Addresses(), std::vector<std::string>{c.entered}) << c.base << " " << c.link;
  }
}

}  // namespace
