// The link report templates: the marker language (unknown markers, case, repeats and their
// row counts, cursors, sorted sets, conditionals, colours) over the fixture database's
// summary, and the values of the figures the report pages show for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "link_report_support.h"
#include "link_summary.h"
#include "link_templates.h"
#include "qvwin/env.h"

namespace link_templates_test {
namespace {

// Expands template text against the summarized fixture database and compares the result with exact
// strings. SetUp writes the program settings, fixes the clock, loads and summarizes the database,
// and then resets the template module before naming the report pages. Expand feeds one piece of
// text through ExpandLinkTemplateText, which draws on the record, on the shared tallies and on
// module state such as the address prefix switch and the row colours. That state lasts from one
// call to the next, so tests set it in the template text or reset it between cases.
class LinkTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These two values come back in the tests as SD_USERNAME and SD_COMPANY_NAME.
    program.Write("quorvane.ini", "[Main]\r\nAuthor=Ann Example\r\nCompany=Example Ltd\r\n");
    qvp::SetProgramDir(program.path());
    // The clock takes milliseconds. The cast makes the product 64 bits wide, since
    // 1,200,000,000,000 does not fit in 32.
    env.SetFakeClock(uint64_t{1200000000} * 1000);  // Thu, Jan 10, 2008 at 21:20 UTC
    ASSERT_TRUE(fixture.saved);
    ASSERT_EQ(LoadLinkDatabase(&record()), 1);
    // The summary must go into the shared tallies: the expansion call is handed no tallies of its
    // own and would not see a local object.
    ASSERT_TRUE(SummarizeLinkItems(&record(), &LinkSummaryTallies(), nullptr));
    ResetLinkTemplateModuleState();
    SetLinkReportPageNames({"site_template.htm", "site", 25});
    record().unattended = 1;
    const std::string log = program.path() + "/SCHEDLOG.TXT";
    std::snprintf(record().schedulerLogPath, sizeof record().schedulerLogPath, "%s", log.c_str());
  }
  // The sorted sets and the program directory belong to the process, not to this object, and would
  // otherwise carry over into the next test.
  void TearDown() override {
    FreeLinkTemplateSets();
    qvp::SetProgramDir("");
  }
  LinkAnalysisDataStruct& record() { return fixture.record(); }
  // The expansion of `text`, with "!" appended when it stopped early.
  std::string Expand(const std::string& text) {
    std::string out;
    const int done = ExpandLinkTemplateText(&record(), text, &out, nullptr);
    // The mark lets one string comparison check both the text written before the stop and the stop
    // itself.
    return done != 0 ? out : out + "!";
  }
  std::string Log() { return qvtest::ReadAll(program.path() + "/SCHEDLOG.TXT"); }

  qvtest::TempDir program;
  qvp::Env env;
  // Declared after env, so it is built after it and destroyed before it, and the clock object
  // outlives its use here.
  qvp::ScopedEnv scopedEnv{env};
  FixtureDatabase fixture;
};

TEST_F(LinkTemplateTest, MarkersAndTheirValues) {
  // Percentages lose their fraction: 3 broken pages out of 8 HTML pages is 37.5 and shows as 37,
  // and 15 http links out of 19 is 78.9 and shows as 78. The 4 broken inside links are
  // missing.htm, found three times, and gone.jpg, found once.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      // A marker naming nothing stays as it is, percent signs included.
      {"a %%SD_NO_SUCH%% b %%SD_TOTAL%% 100%", "a %%SD_NO_SUCH%% b %%SD_TOTAL%% 100%"},
      {"%%sd_total_links%%/%%SD_Total_Links%%", "19/19"},
      {"%%SD_UNIQUE_404_INTERNAL_LINKS%% %%SD_TOTAL_404_INTERNAL_LINKS%% %%SD_404_PAGES%% %%SD_404_PAGES_AS_PERCENT%%",
       "2 4 3 37"},
      {"%%SD_UNIQUE_OTHER_EXTERNAL_LINKS%% %%SD_TOTAL_OTHER_ERRORS%% %%SD_UNIQUE_OTHER_ERRORS%%", "2 3 2"},
      {"%%SD_HTML_PAGES%% %%SD_HTML_PAGES_AS_PERCENT%% %%SD_IMAGES%% %%SD_IMAGES_SIZE%% %%SD_IMAGES_AS_PERCENT%%",
       "8 53 3 5 20"},
      {"%%SD_HTTP%% %%SD_HTTP_AS_PERCENT%% %%SD_EMAIL%% %%SD_FTP%% %%SD_FILE_AS_PERCENT%%", "15 78 2 1 0"},
      {"%%SD_SITE_FILES%% %%SD_SITE_SIZE%% %%SD_TOTAL_SUGGESTION_PAGES%% %%SD_TOTAL_SYNTAX_ERRORS%%", "10 10 4 1"},
      {"%%SD_UNIQUE_OK_EMAIL_LINKS%% %%SD_TOTAL_OK_EMAIL_PAGES%% %%SD_INVALID_EMAIL_PAGES%%", "1 1 1"},
      {"%%SD_WEB_SERVER_NAME%% %%SD_STARTING_URL%% %%SD_FULL_WEBSITE_URL%% %%SD_REDIRECTED_URL%%",
       "http://www.example.com/ http://www.example.com/dir/a.htm http://www.example.com/dir/a.htm "
       "http://www.example.com/dir/a.htm"},
      {"%%SD_HTTP_PREFIX_OFF%%%%SD_STARTING_URL%%", "/dir/a.htm"},
      {"%%SD_USERNAME%%, %%SD_COMPANY_NAME%%: %%SD_DATE_AND_TIME%%", "Ann Example, Example Ltd: Thu, Jan 10, 2008 at 21:20"},
      {"%%SD_REPORT_TITLE%%|%%SD_TITLE_LOG_DESCRIPTION%%|%%SD_TOC_WIDTH%%|%%SD_REPORT_FILENAME%%|%%SD_REPORT_PREFIX%%",
       "Link check|Example site|25|site_template.htm|site"},
      {"%%SD_ANALYSIS_TIME%% %%SD_TRANSFER_RATE%% %%SD_NOCONNECT%% %%SD_NOCONNECT_REASON%%", "00:00:00 N/A 0 OK"},
      // Row variables outside a row are empty; the commands write nothing.
      {"[%%SD_INTERNAL_BROKEN_LINK%%%%SD_NEW_LINK%%%%SD_FILES%%%%THEN%%%%SD_THUMBNAIL_IMAGE%%]", "[]"},
      // Conditionals write the chosen text as it stands.
      {"%%IF%%%%SD_TOTAL_BROKEN_LINKS%%%%THEN%%yes %%SD_DATE%%%%ELSE%%no%%ENDIF%%!", "yes %%SD_DATE%%!"},
      {"%%IF%% %%SD_TIMEOUT%% %%THEN%%slow%%ELSE%%quick%%ENDIF%%", "slow"},
      {"%%IF%%%%SD_INTERRUPT%%%%THEN%%cut%%ELSE%%whole%%ENDIF%%", "cut"},
      {"%%IF%%%%RT_GRAPHICS_IMAGES%%%%THEN%%pictures%%ELSE%%none%%ENDIF%%", "pictures"},
      {"%%IF%%%%SD_ROOT_REDIRECT_ERROR%%%%THEN%%moved%%ELSE%%home%%ENDIF%%", "home"},
      // Row colours: both toggles start at "even".
      {"%%ODDBGCOLOR[#112233]%%%%EVENBGCOLOR[#445566]%%%%BGCOLORCHANGE%%,%%BGCOLORCHANGE%%,%%BGCOLORKEEP%%,"
       "%%TEXTCOLORKEEP%%",
       "#112233,#445566,#445566,#000000"},
  };
  for (const auto& c : cases) {
    // Without the reset, a case that switches the prefix off or moves the row colours would change
    // what later cases write. The page names are given again after each reset.
    ResetLinkTemplateModuleState();
    SetLinkReportPageNames({"site_template.htm", "site", 25});
    EXPECT_EQ(Expand(c.text), c.expected) << c.text;
  }
  // SD_INTERRUPT tests true until this flag is set, which is why the same text gave "cut" in the
  // table above.
  record().flags |= kLinkFinishedByItself;
  EXPECT_EQ(Expand("%%IF%%%%SD_INTERRUPT%%%%THEN%%cut%%ELSE%%whole%%ENDIF%%"), "whole");
  // 200 seconds is 3 minutes 20. In that time 100 KB is 512 bytes a second, which shows as 1 and
  // not as 0; with no time measured the rate was N/A.
  record().analysisSeconds = 200;
  record().counters.bytesReceived = 100 * 1024;
  EXPECT_EQ(Expand("%%SD_ANALYSIS_TIME%% %%SD_TRANSFER_RATE%%"), "00:03:20 1");
  // 3725 is 3600 + 2 * 60 + 5, which fills all three fields.
  record().analysisSeconds = 3725;
  EXPECT_EQ(Expand("%%SD_ANALYSIS_TIME%%"), "01:02:05");
}

TEST_F(LinkTemplateTest, RepeatsWalkTheirSets) {
  // The inner repeat walks the parents of the link the outer one stands on. References counts
  // different parents, 2 for missing.htm, while the instances, 2 in a.htm and 1 in b.htm, add up
  // to the 3 times it was found.
  const std::string links =
      "%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_INTERNAL_LINK]%%<%%SD_INTERNAL_BROKEN_LINK%% "
      "%%SD_INTERNAL_BROKEN_LINK_REFERENCES%%:%%SD_BEGIN_REPEAT[RT_PARENT]%% %%SD_INTERNAL_BROKEN_LINK_PARENT%%"
      "x%%SD_INTERNAL_BROKEN_LINK_INSTANCES%%%%SD_NEW_PARENT%%%%SD_END_REPEAT%%>%%SD_NEW_LINK%%%%SD_END_REPEAT%%.";
  EXPECT_EQ(Expand(links), "</dir/missing.htm 2: /dir/a.htmx2 /dir/b.htmx1></dir/gone.jpg 1: /dir/a.htmx1>.");
  // The table size bounds the rows; rows advance only where the block says so.
  record().tableSizes[0] = 1;
  EXPECT_EQ(Expand("%%SD_BEGIN_REPEAT[RT_INTERNAL_LINK]%%(%%SD_IS_BROKEN_LINK%%)%%SD_END_REPEAT%%"), "(1)");
  record().tableSizes[0] = 50;
  // Two broken links give two passes, but with no SD_NEW_LINK in the block both show the first
  // link. Spaces and lower case inside the brackets are accepted.
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_ON%%%%SD_BEGIN_REPEAT[ rt_internal_link ]%%(%%SD_INTERNAL_BROKEN_LINK%%)%%SD_END_REPEAT%%"),
            "(http://www.example.com/dir/missing.htm)(http://www.example.com/dir/missing.htm)");
  // A set without rows writes its fixed text once, with empty row variables.
  EXPECT_EQ(Expand("%%SD_BEGIN_REPEAT[RT_BIGGEST_PAGE_CHILDREN]%%[%%SD_BIGGEST_PAGE_CHILD%%]%%SD_END_REPEAT%%"), "[]");
  // A malformed mail address is listed with the outside errors here, although the summary keeps it
  // in a tally of its own. With the prefix off, an address on another host loses its scheme but
  // keeps the host name.
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_EXTERNAL_OTHER_ERROR]%%%%SD_EXTERNAL_OTHER_LINK%%="
                   "%%SD_EXTERNAL_OTHER_ERROR%%;%%SD_NEW_LINK%%%%SD_END_REPEAT%%"),
            "//other.org/y.htm=Unable to connect to the URL;mailto:bad@nodot=Malformed e-Mail address detected;");
  EXPECT_EQ(Expand("%%SD_BEGIN_REPEAT[RT_SYNTAX]%%%%SD_SYNTAX_LINK%% %%SD_SYNTAX_ERROR%%%%SD_END_REPEAT%%"),
            "bad&lt;x HTML syntax -- unexpected character found");
  // The child count takes in both sides, so a.htm shows 3 with its outside link. missing.htm is
  // listed once there although the page refers to it twice.
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_INTERNAL_PAGE]%%%%SD_INTERNAL_BROKEN_PAGE%% "
                   "'%%SD_INTERNAL_BROKEN_PAGE_TITLE%%' %%SD_INTERNAL_BROKEN_PAGE_CHILDREN%%:"
                   "%%SD_BEGIN_REPEAT[RT_BROKEN_CHILDREN]%% %%SD_BROKEN_CHILD%%%%SD_NEW_CHILD%%%%SD_END_REPEAT%%;"
                   "%%SD_NEW_PAGE%%%%SD_END_REPEAT%%"),
            "/dir/a.htm 'Home' 3: /dir/missing.htm /dir/gone.jpg //other.org/x.htm;"
            "/dir/b.htm 'Bee &amp; &lt;b&gt;' 1: /dir/missing.htm;");
  // The inner repeat gives one line for each problem of the current page. c.htm has both, the
  // missing title first.
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_SUGGESTION_PAGES]%%%%SD_SUGGESTION_PAGE%%"
                   "(%%SD_MISSING_TITLE%%)%%SD_BEGIN_REPEAT[RT_SUGGESTION_PROBLEMS]%% [%%SD_SUGGESTION_PROBLEM%%]"
                   "%%SD_NEW_PROBLEM%%%%SD_END_REPEAT%%;%%SD_NEW_PAGE%%%%SD_END_REPEAT%%"),
            "/dir/a.htm(0) [One or more image references on this page is missing the ALT, WIDTH, or HEIGHT tags];"
            "/dir/missing.htm(1) [This HTML page is missing the TITLE tag];"
            "/dir/c.htm(1) [This HTML page is missing the TITLE tag] [One or more image references on this page is "
            "missing the ALT, WIDTH, or HEIGHT tags];"
            "/dir/slow.htm(1) [This HTML page is missing the TITLE tag];");
}

TEST_F(LinkTemplateTest, SortedSetsAndTheirTies) {
  // Clean inside pages by weight; of two equal weights the later page comes first.
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_BIGGEST_PAGES]%%%%SD_BIGGEST_PAGE%% "
                   "%%SD_BIGGEST_PAGE_BYTES%%;%%SD_NEW_PAGE%%%%SD_END_REPEAT%%"),
            "/dir/c.htm 1;/dir/moved.htm 1;/dir/slow.htm 1;/dir/missing.htm 1;");
  // Of two pages changed at the same time the earlier one comes first.
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_NEWEST_PAGES]%%%%SD_NEWEST_PAGE%% "
                   "%%SD_NEWEST_PAGE_DATE_TIME%%%%SD_NEW_PAGE%%%%SD_END_REPEAT%%"
                   "%%SD_BEGIN_REPEAT[RT_OLDEST_PAGES]%%%%SD_OLDEST_PAGE%%;%%SD_NEW_PAGE%%%%SD_END_REPEAT%%"
                   "|%%SD_NEWEST_PAGE1%%|%%SD_NEWEST_PAGE1_DATE_TIME%%|%%SD_OLDEST_PAGE1_DATE_TIME%%"),
            "/dir/b.htm Tue Nov  9 11:33:20 2004\n/dir/a.htm Sun Sep  9 01:46:40 2001\n"
            "/dir/c.htm Sun Sep  9 01:46:40 2001\n/dir/a.htm;/dir/c.htm;/dir/b.htm;"
            "|/dir/b.htm|Tue Nov  9 11:33:20 2004\n|");
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_GRAPHICS_IMAGES]%%%%SD_GRAPHICS_IMAGE%% "
                   "%%SD_GRAPHICS_IMAGE_SIZE%%;%%SD_NEW_PAGE%%%%SD_END_REPEAT%%"),
            "/dir/pic.gif 4;/dir/noalt.gif 1;/dir/gone.jpg 1;");
  // Five thumbnails a row; past the last image the blank picture.
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_THUMBNAILS]%%<%%SD_THUMBNAIL_IMAGE%% "
                   "%%SD_THUMBNAIL_FILENAME%%%%SD_NEW_THUMBNAIL%% %%SD_THUMBNAIL_IMAGE%%%%SD_NEW_THUMBNAIL%% "
                   "%%SD_THUMBNAIL_IMAGE%%%%SD_NEW_THUMBNAIL%% %%SD_THUMBNAIL_IMAGE%%%%SD_NEW_THUMBNAIL%%>"
                   "%%SD_END_REPEAT%%"),
            "</dir/pic.gif pic.gif /dir/noalt.gif /dir/gone.jpg BLANK.GIF>");
  // The page's images, and the load times of a page of 394 KB.
  record().items[12].pageWeight = 394 * 1024;
  // One row is enough: c.htm led the list before its weight was raised, so its place does not
  // depend on the set being sorted again. The times fit 197, 16 and 3 KB a second: 394 / 197 =
  // 2.00, 394 / 16 = 24.62, 394 / 3 = 131.33.
  record().tableSizes[5] = 1;
  EXPECT_EQ(Expand("%%SD_HTTP_PREFIX_OFF%%%%SD_BEGIN_REPEAT[RT_BIGGEST_PAGES]%%%%SD_BIGGEST_PAGE%% %%SD_T1%% "
                   "%%SD_ISDN%% %%SD_288%% %%SD_BIGGEST_HTML_SIZE%% [%%SD_BEGIN_REPEAT[RT_BIGGEST_PAGE_CHILDREN]%%"
                   "%%SD_BIGGEST_PAGE_CHILD%% %%SD_BIGGEST_CHILD_BYTES%%%%SD_END_REPEAT%%]%%SD_END_REPEAT%%"),
            "/dir/c.htm 2.00 24.62 131.33 1 [/dir/noalt.gif 1]");
}

TEST_F(LinkTemplateTest, BrokenTemplatesStopTheFile) {
  const struct {
    const char* text;
    const char* expected;
    // Null means that the case must add nothing to the log.
    const char* logged;
  } cases[] = {
      {"a%%IF%%%%SD_404_PAGES%%%%THEN%%x%%ENDIF%%y%%ELSE%%z", "a!",
       "Incorrect operator order for the IF THEN ELSE ENDIF conditional statement inside the template file."},
      {"a%%IF%%%%SD_404_PAGES%%%%THEN%%x", "a!",
       "Incomplete IF THEN ELSE ENDIF conditional statement inside the template file."},
      {"a%%IF%% %%THEN%%x%%ELSE%%y%%ENDIF%%", "a!",
       "Missing item-to-test in an IF THEN ELSE ENDIF conditional statement inside the template file."},
      // Unattended, an unknown item and an unknown repeat type only stop the file.
      {"a%%IF%%%%SD_DATE%%%%THEN%%x%%ELSE%%y%%ENDIF%%", "a!", nullptr},
      {"b%%SD_BEGIN_REPEAT[RT_NOTHING]%%x%%SD_END_REPEAT%%", "b!", nullptr},
      {"b%%SD_BEGIN_REPEAT%%x%%SD_END_REPEAT%%", "b!", nullptr},
  };
  std::string nested;
  // Opening markers alone, with no matching ends, enough to go past the permitted depth.
  for (int i = 0; i < 40; ++i) nested += "%%SD_BEGIN_REPEAT[RT_PARENT]%%";
  for (const auto& c : cases) {
    // The log grows from case to case, so only the text added after the old length is examined; an
    // earlier message cannot satisfy a later case.
    const std::string before = Log();
    EXPECT_EQ(Expand(c.text), c.expected) << c.text;
    const std::string added = Log().substr(before.size());
    if (c.logged != nullptr) EXPECT_NE(added.find(c.logged), std::string::npos) << c.text << "\n" << added;
    else EXPECT_EQ(added, "") << c.text;
  }
  EXPECT_EQ(Expand("n" + nested), "n!");
  // None of the cases above expects this message, so searching the whole log is enough.
  EXPECT_NE(Log().find("Repeat blocks are nested too deeply in the report template file."), std::string::npos);
}

TEST(LinkTemplateText, StripBlocksAndAngleBrackets) {
  EXPECT_EQ(RemoveStripBlocksText("a<!-- STRIP -->x<!-- END STRIP -->b<!-- strip -->y<!-- end strip -->c"), "abc");
  // A block that is opened but not closed is left in place, marker and text alike.
  EXPECT_EQ(RemoveStripBlocksText("a<!-- STRIP -->x"), "a<!-- STRIP -->x");
  EXPECT_EQ(EscapeAngleBrackets("<a href=x>"), "&lt;a href=x&gt;");
  EXPECT_EQ(LookupReportVariable("sd_total_links", false), kSdTotalLinks);
  // Names must match in full apart from case. The last argument chooses the table: repeat types
  // are found with true, and the same name gives -1 with false.
  EXPECT_EQ(LookupReportVariable("SD_TOTAL_LINK", false), -1);
  EXPECT_EQ(LookupReportVariable("RT_THUMBNAILS", false), -1);
  EXPECT_EQ(LookupReportVariable("rt_thumbnails", true), kRtThumbnails);
  int type = 0;
  int remaining = 15;
  const char* text = "X[ RT_SYNTAX]%%";
  // The result points at the closing bracket: X, the bracket and a space take 0 to 2, the nine
  // letters of the name 3 to 11. The 15 in remaining is the length of the whole text.
  EXPECT_EQ(ParseRepeatType(text, &type, &remaining, true), text + 12);
  EXPECT_EQ(type, kRtSyntax);
  // The opening bracket is the fourth character, so a limit of 3 ends the search before it,
  // although the string itself goes on.
  remaining = 3;
  EXPECT_EQ(ParseRepeatType("abc[RT_SYNTAX]", &type, &remaining, true), nullptr);
}

}  // namespace
}  // namespace link_templates_test
