/*
 * Checks the ad list reader at two levels: the parser that sorts one line into ad, bad format or
 * not an ad, and the file calls that open the list, fetch one line per call and close it. A fetch
 * returns 1 for a line it accepted, 0 at the end and -1 for a malformed line. The fixture points
 * the program directory at a temporary folder, while the last test reads the list in the real
 * program folder.
 */
#include "hitcore/adviews.h"

#include <gtest/gtest.h>

#include "qvwin.h"
#include "test_support.h"

namespace adviews_test {
namespace {

// Only the quotes delimit fields: "v""c""n" parses without commas, and text between or after the
// fields is ignored. A line end before the third field gives BadFormat, and one before the first
// quote gives NotAnAd, even if three quoted fields follow it.
TEST(AdViewsLine, Forms) {
  struct Case {
    const char* line;
    AdViewsLine kind;
    const char* view;
    const char* click;
    const char* name;
  } cases[] = {
      {"\"banner.gif\",\"click.cgi?ad=7\",\"Spring offer\"\r\n", AdViewsLine::Ad, "banner.gif", "click.cgi?ad=7",
       "Spring offer"},
      {"  \"a b\" , \"\" ,\"Empty click\" trailing\n", AdViewsLine::Ad, "a b", "", "Empty click"},
      {"\"v\"\"c\"\"n\"", AdViewsLine::Ad, "v", "c", "n"},
      {"\"v\",\"c\"\n\r\"n\"", AdViewsLine::BadFormat, "", "", ""},
      {"\"v\",\"c\"\r\n\"n\"", AdViewsLine::BadFormat, "", "", ""},
      {"\"banner.gif\",\"click.cgi\"\r\n", AdViewsLine::BadFormat, "", "", ""},
      {"\"unclosed\r\n", AdViewsLine::BadFormat, "", "", ""},
      {"\r\n", AdViewsLine::NotAnAd, "", "", ""},
      {"; a comment, no quotes\r\n", AdViewsLine::NotAnAd, "", "", ""},
      {"no quote before the line end\r\n\"a\",\"b\",\"c\"", AdViewsLine::NotAnAd, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AdViewsFields f;
    ASSERT_EQ(ParseAdViewsLine(c.line, f), c.kind);
    if (c.kind != AdViewsLine::Ad) continue;
    EXPECT_EQ(f.view, c.view);
    EXPECT_EQ(f.click, c.click);
    EXPECT_EQ(f.name, c.name);
  }
}

class AdViewsFile : public ::testing::Test {
 protected:
  void SetUp() override { qvp::SetProgramDir(dir.path()); }
  // Runs before dir is destroyed, so the program directory doesn't keep pointing at a removed
  // folder.
  void TearDown() override { qvp::SetProgramDir(""); }
  qvtest::TempDir dir;
};

TEST_F(AdViewsFile, ReadsEntriesUntilTheEnd) {
  std::string longName(150, 'n');
  dir.Write("ADVIEWS.TXT", "; ads\r\n\"banner.gif\",\"click.cgi?ad=7\",\"Spring offer\"\r\n\"" + std::string(80, 'v') +
                               "\",\"c\",\"" + longName + "\"\r\n");
  FILE* f = CVX_OpenAdViewsDataFile();
  ASSERT_NE(f, nullptr);
  char name[kAdNameBuffer] = "untouched", view[kAdTextBuffer] = "", click[kAdTextBuffer] = "";
  ASSERT_EQ(CVX_GetAdViewsEntry(f, name, view, click), 1);
  // The comment line counts as a successful read but writes no name, so a caller can't take 1 to
  // mean that an ad was found.
  EXPECT_STREQ(name, "untouched");
  ASSERT_EQ(CVX_GetAdViewsEntry(f, name, view, click), 1);
  EXPECT_STREQ(name, "Spring offer");
  EXPECT_STREQ(view, "banner.gif");
  EXPECT_STREQ(click, "click.cgi?ad=7");
  ASSERT_EQ(CVX_GetAdViewsEntry(f, name, view, click), 1);
  // Overlong fields are cut, not rejected: 150 characters become 99 in the name, and 80 become 51
  // in the view.
  EXPECT_EQ(std::string(name), std::string(99, 'n'));
  EXPECT_EQ(std::string(view), std::string(51, 'v'));
  EXPECT_EQ(CVX_GetAdViewsEntry(f, name, view, click), 0);
  EXPECT_EQ(CVX_CloseAdViewsDataFile(f), 0);
}

TEST_F(AdViewsFile, BadLineReportsAndClosesTheFile) {
  dir.Write("advIews.txt", "\"a\",\"b\",\"Good\"\r\n\"banner.gif\",\"click.cgi\"\r\n\"x\",\"y\",\"Later\"\r\n");
  qvp::MessageBoxRecorder boxes;
  FILE* f = CVX_OpenAdViewsDataFile();  // found without regard to case
  ASSERT_NE(f, nullptr);
  char name[kAdNameBuffer], view[kAdTextBuffer], click[kAdTextBuffer];
  ASSERT_EQ(CVX_GetAdViewsEntry(f, name, view, click), 1);
  EXPECT_STREQ(name, "Good");
  // The file is closed by this failing call, so the test must not close f again, and the "Later"
  // line is never reached.
  EXPECT_EQ(CVX_GetAdViewsEntry(f, name, view, click), -1);
  EXPECT_STREQ(name, "Good");
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Bad file format in advertising views and clicks file.");
  EXPECT_EQ(boxes.last().caption, "Temporary Message");
}

TEST_F(AdViewsFile, MissingFileGivesNone) { EXPECT_EQ(CVX_OpenAdViewsDataFile(), nullptr); }

TEST(ShippedAdViews, HoldsNoAd) {
  FILE* f = CVX_OpenAdViewsDataFile();  // the program folder holds a copy of content/
  ASSERT_NE(f, nullptr);
  char name[kAdNameBuffer] = "", view[kAdTextBuffer] = "", click[kAdTextBuffer] = "";
  int lines = 0, result;
  while ((result = CVX_GetAdViewsEntry(f, name, view, click)) == 1) ++lines;
  ASSERT_EQ(result, 0);  // -1 would have closed the file already
  EXPECT_GT(lines, 0);
  // Still empty after every line was read, so no line supplied an ad name.
  EXPECT_STREQ(name, "");
  CVX_CloseAdViewsDataFile(f);
}

}  // namespace
}  // namespace adviews_test
