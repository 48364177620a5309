/*
 * Checks the text helpers behind report labels and the renaming of table rows when a report
 * changes its language. The first tests cover numbers, HTML escaping, trimming, splitting and
 * temporary file names, each on its own. The last two belong together: ReplaceMonthName swaps a
 * month inside a label, and TranslateTableNames replaces the words of the old vocabulary in a
 * whole context by those of the new one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qvwin/env.h"
#include "report_labels.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace labels_test {
namespace {

using namespace hitcore;
using writertest::TestContext;

// Hundredths are cut, not rounded, and zeros at the end are dropped: 2/3 gives 66.66%, 1/8 gives
// 12.5%, and 1/20000, which is 0.005%, gives 0%. A zero divisor gives 0%. The largest result is
// 4294967295 hundredths, hence 42949672.95%.
TEST(FormatPercent, TruncatesToHundredths) {
  struct Case {
    DWORD a, b;
    const char* text;
  };
  const Case cases[] = {
      {2, 3, "66.66%"},  {1, 3, "33.33%"},       {1, 8, "12.5%"},      {1, 4, "25%"},
      {1, 1000, "0.1%"}, {1, 20000, "0%"},        {7, 0, "0%"},         {5, 5, "100%"},
      {0, 9, "0%"},      {101, 2000, "5.05%"},    {0xFFFFFFFF, 1, "42949672.95%"},  // clamped, not wrapped
  };
  for (const Case& c : cases) EXPECT_EQ(FormatPercent(c.a, c.b), c.text) << c.a << "/" << c.b;
}

// The fraction is cut towards zero, so -1234.7 becomes -1,234. Values too large for a signed
// 32-bit number stop at its maximum.
TEST(FormatNumberWithCommas, GroupsThousands) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0, "0"},          {999.9, "999"},          {1000, "1,000"},
                        {12345, "12,345"}, {100000, "100,000"},     {1234567, "1,234,567"},
                        {-1234.7, "-1,234"}, {1e12, "2,147,483,647"}};
  for (const Case& c : cases) EXPECT_EQ(FormatNumberWithCommas(c.value), c.text) << c.value;
}

// Only the added text is escaped; the "<B>" already in `out` stays markup. Single quotes are left
// alone.
TEST(AppendHtmlEscaped, EscapesMarkupCharacters) {
  std::string out = "<B>";
  AppendHtmlEscaped(out, "a<script>\"x\"&'y'");
  EXPECT_EQ(out, "<B>a&lt;script&gt;&quot;x&quot;&amp;'y'");
}

TEST(TrimBlanks, StripsBothEnds) {
  char text[] = " \t Bars = 50 \t";
  EXPECT_STREQ(TrimBlanks(text), "Bars = 50");
  char blanks[] = " \t \t";
  EXPECT_STREQ(TrimBlanks(blanks), "");
}

// The text is passed only on the first call, and null goes on from `at`. A list must therefore end
// with a delimiter, or its last token is lost. Passing a new text starts afresh with the same
// `at`.
TEST(NextToken, NeedsADelimiterBehindEachToken) {
  char text[] = "PIES,{Title},,rest";
  char* at = nullptr;
  EXPECT_STREQ(NextToken(text, ",", &at), "PIES");
  EXPECT_STREQ(NextToken(nullptr, ",", &at), "{Title}");
  EXPECT_STREQ(NextToken(nullptr, ",", &at), "");  // consecutive delimiters: an empty token
  EXPECT_EQ(NextToken(nullptr, ",", &at), nullptr);   // "rest" has no delimiter behind it
  EXPECT_EQ(NextToken(nullptr, ",", &at), nullptr);
  char two[] = "first,second";
  EXPECT_STREQ(NextToken(two, ",", &at), "first");
  EXPECT_EQ(NextToken(nullptr, ",", &at), nullptr);
}

TEST(MakeTempHtmlName, TakesTheFirstFreeNumber) {
  qvtest::TempDir dir;
  dir.Write("TEMP0.HTM", "");
  std::filesystem::create_directory(dir / "temp1.htm");  // a folder, found without case
  std::string path = dir.path() + "/";
  ASSERT_TRUE(MakeTempHtmlName(path));
  EXPECT_EQ(path, dir / "TEMP2.HTM");

  std::filesystem::remove(dir / "TEMP0.HTM");
  // The call has put the file name behind the folder, so the path is set back to the bare folder.
  // Number 0 is free again and is taken although 1 is still in use.
  path = dir.path() + "/";
  ASSERT_TRUE(MakeTempHtmlName(path));
  EXPECT_EQ(path, dir / "TEMP0.HTM");
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing is created
}

TEST(ReplaceMonthName, KeepsTheTextAroundTheMonth) {
  auto oldWords = writertest::TestVocabulary();
  auto newWords = writertest::TestVocabulary();
  // Month indexes start at 0, so 2 is March and 4 is May.
  newWords->longMonths[2] = "Maerz";
  newWords->longMonths[4] = "Mai";
  struct Case {
    const char* label;
    const char* expected;
  };
  // The months are tried in calendar order, not by their place in the text, and the first one
  // found is the only one replaced.
  const Case cases[] = {
      {"Tue, March 3 1998", "Tue, Maerz 3 1998"},
      {"3 March", "3 Maerz"},                   // the month ends the label
      {"May/March 1998", "May/Maerz 1998"},     // January first: March is taken before May
      {"Marching on", "Maerz on"},              // up to the first blank behind the occurrence
      {"12/03/1998", "12/03/1998"},             // no month: unchanged
  };
  for (const Case& c : cases) {
    char label[60];
    std::snprintf(label, sizeof label, "%s", c.label);
    ReplaceMonthName(label, *newWords, *oldWords);
    EXPECT_STREQ(label, c.expected) << c.label;
  }
  // A longer month name never makes the label overflow its field.
  newWords->longMonths[2] = std::string(80, 'M');
  char label[60] = "March 1998";
  ReplaceMonthName(label, *newWords, *oldWords);
  // 59 characters and the terminator fill the 60-byte field exactly.
  EXPECT_EQ(std::strlen(label), 59u);
}

TEST(TranslateTableNames, RenamesVocabularyRowsIntoTheNewLanguage) {
  qvp::InstalledEnv env;
  TestContext context;
  auto oldWords = writertest::TestVocabulary();
  // The rows are added while the context still has the old words. Its vocabulary is changed
  // afterwards, so the call sees old names in the tables, `oldWords` to recognise them by, and the
  // new words to put in their place.
  for (const char* day : {"Sun", "Mon", "Tue"}) context.Add(TableWeekdays, day, 1);
  context.Add(TableWeekdays, "Someday", 1);
  context.Add(TableVisitorOrigin, "Domestic", 3);
  context.Add(TableFormResults, "failed forms", 2);  // names compare without case
  std::snprintf(context->templateTable.busiestDayByHits.label, 60, "%s", "Sun, March 1 1998");
  context->vocabulary->shortWeekdays = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  context->vocabulary->legends[kLegendDomestic] = "Inland";
  context->vocabulary->generic[kFailedForms] = "Fehlgeschlagen";
  context->vocabulary->longMonths[2] = "Maerz";
  context->vocabulary->intl[kGeneratedOnFormat] = "%Y";
  // Set before the translation, which also writes the "generated on" text anew; with the format
  // "%Y" that is the clock's year.
  env.SetFakeClock(893980800000ull);  // 1998-05-01

  EXPECT_TRUE(TranslateTableNames(context.get(), *oldWords));
  const SummaryTable* weekdays = context.Table(TableWeekdays);
  EXPECT_STREQ(weekdays->items[0]->qvString, "So");
  EXPECT_STREQ(weekdays->items[2]->qvString, "Di");
  EXPECT_STREQ(weekdays->items[3]->qvString, "Someday");  // no old word: kept
  EXPECT_STREQ(context.Table(TableVisitorOrigin)->items[0]->qvString, "Inland");
  EXPECT_STREQ(context.Table(TableFormResults)->items[0]->qvString, "Fehlgeschlagen");
  EXPECT_STREQ(context->templateTable.busiestDayByHits.label, "Sun, Maerz 1 1998");
  EXPECT_STREQ(context->generatedOnText, "1998");
  // Row 1 was added as "Mon". Finding it as "Mo" needs an index rebuilt from the new names, since
  // one left over from the old names would miss it.
  EXPECT_EQ(FindNameSlot(context.Table(TableWeekdays), "Mo"), 1);  // the look-up index follows the names
}

}  // namespace
}  // namespace labels_test
