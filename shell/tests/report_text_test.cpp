/*
 * Checks how report pages are made from text files: name and value pairs are parsed, sorted and
 * looked up, a style is read from an ini section, and both fill the markers of an HTML template. A
 * second part builds a table of contents from the anchors of finished pages. The loaded .Rpl table
 * outlives a call, so the tests that use it depend on the order of writes, loads and lookups.
 * Failed file calls return false and raise a message box, which a MessageBoxRecorder catches so
 * that its text can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qvshell/report_text.h"
#include "qvwin/msgbox.h"
#include "qvwin/strings.h"
#include "test_support.h"

namespace report_text_test {
namespace {

// Ends in a slash, so a bare file name can be appended to it.
const std::string kFixtures = std::string(QV_SHELL_FIXTURES) + "/report_text/";

// Asks for a section that the file does not have, so that each field falls back to its default.
// The tests that expect default colours and fonts depend on that name staying absent.
ReportStyle DefaultStyle() {
  ReportStyle style;
  ReadReportStyle(&style, "NoSuchStyle", (kFixtures + "Style.ini").c_str());
  return style;
}

// Turns the entries into plain pairs, in their order, so that one EXPECT_EQ can compare a whole
// list.
std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<qvui::RplEntry>& entries) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : entries) out.emplace_back(e.Name, e.Value);
  return out;
}

// After a name the parser goes to the next "{" and takes everything up to the first "}", line
// breaks and "<" included. It then goes on behind that brace. An entry lacking its ">", "{" or "}"
// is not added, and those before it stay.
TEST(RplFormat, ParsesEntriesAsTheyStand) {
  using P = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* text;
    P entries;
  } cases[] = {
      {"<A> {x}\r\n<B>{ y }\n", P{{"A", "x"}, {"B", " y "}}},
      {"<Empty> {}", P{{"Empty", ""}}},
      {"<Multi> {one\r\ntwo}", P{{"Multi", "one\r\ntwo"}}},
      {"<a b> junk {v}", P{{"a b", "v"}}},
      {"<A>\n<B> {v}", P{{"A", "v"}}},                   // the value is the next braces'
      {"<A> {x} > <B> {y}", P{{"A", "x"}, {"", "y"}}},   // a stray ">" breaks the pairing
      {"<A> {x}\n<B> no braces", P{{"A", "x"}}},
      {"<A> {unterminated\n<B> {y}", P{{"A", "unterminated\n<B> {y"}}},
      {"<A> {x}\n<B {y}", P{{"A", "x"}}},
      {"<A> {open", P{}},
  };
  for (const auto& c : cases) EXPECT_EQ(Pairs(qvui::ParseRplText(c.text)), c.entries) << c.text;
  // The engine's rule pairs each "<" with the next ">", so the stray ">" is skipped.
  EXPECT_EQ(Pairs(qvui::ParseRplText("<A> {x} > <B> {y}", qvui::RplNameEnd::FromOpen)), (P{{"A", "x"}, {"B", "y"}}));
  // A name that is never closed gives no entry under this rule either.
  EXPECT_EQ(Pairs(qvui::ParseRplText("<A> {x}\n<B {y}", qvui::RplNameEnd::FromOpen)), (P{{"A", "x"}}));
}

// The input has "b" twice, with the values 1 and 7. The lookup of "b" must give 1, so entries of
// equal name have to keep their file order when sorted.
TEST(RplFormat, SortedByWordSortAndFoundExactly) {
  auto entries = qvui::ParseRplText("<b>{1}<B>{2}<a-c>{3}<ab>{4}<A>{5}<9>{6}<b>{7}<_x>{8}");
  qvui::SortRplEntries(entries);
  // Tests the order with the compare function itself, apart from the literal list below. Equal
  // neighbours are allowed because of the doubled "b".
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LE(qvp::WordSortCompare(entries[i - 1].Name, entries[i].Name), 0) << i;
  }
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name);
  // The hyphen hardly counts in a word sort: "a-c" is placed as if it were "ac", so it follows
  // "ab". Lower case comes before upper case when the letters are the same.
  EXPECT_EQ(names, (std::vector<std::string>{"_x", "9", "A", "ab", "a-c", "b", "b", "B"}));
  const struct {
    const char* name;
    // A near match is no match: "ac" is not found although "a-c" sorts in its place, nor is "AB"
    // although "ab" exists.
    const char* value;
  } lookups[] = {{"b", "1"}, {"B", "2"}, {"a-c", "3"}, {"ac", nullptr}, {"AB", nullptr}, {"_x", "8"}, {"", nullptr}};
  for (const auto& l : lookups) {
    const qvui::RplEntry* found = qvui::FindRplEntry(entries, l.name);
    if (l.value) {
      ASSERT_NE(found, nullptr) << l.name;
      EXPECT_EQ(found->Value, l.value);
    } else {
      EXPECT_EQ(found, nullptr) << l.name;
    }
  }
}

// The first QVUI_GetVarData call that names a file loads it, and later calls answer from memory
// until another load. The test rewrites the file between calls to tell the two apart.
TEST(RplTable, LoadsOnDemandAndKeepsTheFileLoadedLast) {
  qvtest::TempDir dir;
  qvp::MessageBoxRecorder boxes;
  // The value of "Long" is five characters over the limit, so the lookup below has to cut it.
  const std::string rpl = dir.Write("Template/English.rpl", "<Hits> {Hits}\r\n<hits> {lower}\r\n<Long> {" +
                                                                std::string(QVUI_RPL_VALUE_MAX + 5, 'v') + "}");
  // One byte more than the longest value, for the terminator. The fill makes sure that the first
  // result was really written.
  std::vector<char> out(QVUI_RPL_VALUE_MAX + 1, 'x');
  EXPECT_TRUE(QVUI_GetVarData("Hits", out.data(), rpl.c_str()));
  EXPECT_STREQ(out.data(), "Hits");
  EXPECT_TRUE(QVUI_GetVarData("hits", out.data(), rpl.c_str()));
  EXPECT_STREQ(out.data(), "lower");
  // A failed lookup also empties the buffer, so "lower" from the call before is gone.
  EXPECT_FALSE(QVUI_GetVarData("HITS", out.data(), rpl.c_str()));
  EXPECT_STREQ(out.data(), "");
  EXPECT_TRUE(QVUI_GetVarData("Long", out.data(), rpl.c_str()));
  EXPECT_EQ(std::string(out.data()).size(), static_cast<size_t>(QVUI_RPL_VALUE_MAX));

  // "ENGLISH.RPL" names the same file: no reload.
  dir.Write("Template/English.rpl", "<Hits> {changed}");
  EXPECT_TRUE(QVUI_GetVarData("Hits", out.data(), (dir / "TEMPLATE/ENGLISH.RPL").c_str()));
  EXPECT_STREQ(out.data(), "Hits");
  // An explicit read goes to the disk even when the same file is already loaded, so the next
  // lookup sees the new value.
  EXPECT_TRUE(QVUI_ReadVarData(rpl.c_str()));
  EXPECT_TRUE(QVUI_GetVarData("Hits", out.data(), rpl.c_str()));
  EXPECT_STREQ(out.data(), "changed");
  EXPECT_TRUE(boxes.boxes().empty());

  EXPECT_FALSE(QVUI_ReadVarData((dir / "Missing.rpl").c_str()));
  EXPECT_EQ(boxes.last().text, "Can't Load .Rpl file");
  EXPECT_EQ(boxes.last().caption, "Load");
  EXPECT_EQ(boxes.last().type, static_cast<UINT>(MB_OK));
}

TEST(ReportStyleFile, MissingKeysGiveDefaults) {
  const ReportStyle d = DefaultStyle();
  // The order must match the expected list below, entry by entry, and the loop's 13 must change
  // along with both lists.
  const char* colours[] = {d.PageBackgroundColor,    d.PageTextColor,          d.SectionBackgroundColor,
                           d.SectionTextColor,       d.TitleBackgroundColor,   d.TitleTextColor,
                           d.SubTitleBackgroundColor, d.SubTitleTextColor,     d.OddRowBackgroundColor,
                           d.OddRowTextColor,        d.EvenRowBackgroundColor, d.EvenRowTextColor,
                           d.TableFrameColor};
  const char* expected[] = {"#80FFFF", "#000000", "#800080", "#FFFFFF", "#0000FF", "#00FF00", "#408080",
                            "#FFFF00", "#C0C0C0", "#000000", "#FFFFFF", "#000000", "#000000"};
  for (size_t i = 0; i < 13; ++i) EXPECT_STREQ(colours[i], expected[i]) << i;
  EXPECT_STREQ(d.BackgroundPicture, "");
  EXPECT_STREQ(d.LogoFile, "qvlogoss.gif");
  for (const char* font : {d.StandardFontName, d.SectionFontName, d.TitleFontName, d.SubTitleFontName,
                           d.TableFontName}) {
    EXPECT_STREQ(font, "Arial");
  }
  EXPECT_STREQ(d.NumberAlignment, "CENTER");
  EXPECT_EQ(d.FrameWidth, 1);
  EXPECT_EQ(d.LongDescription, 0);

  ReportStyle blue;
  // Both the section and the file name differ in case from "Blue" and "Style.ini" used elsewhere,
  // and are still found.
  ReadReportStyle(&blue, "blue", (kFixtures + "style.INI").c_str());
  EXPECT_STREQ(blue.PageBackgroundColor, "#0000FF");  // cut to six digits
  EXPECT_STREQ(blue.LogoFile, "qvlogoss.gif");        // present but empty
  EXPECT_STREQ(blue.NumberAlignment, "RIGHT");
  ReportStyle plain;
  ReadReportStyle(&plain, "Plain", (kFixtures + "Style.ini").c_str());
  EXPECT_STREQ(plain.NumberAlignment, "JUSTIFI");  // at most seven characters
}

// The flag selects which of the two blocks keeps its text, and the markers go in either case. With
// true, the fourth case loses "S" and keeps "L", giving "|L". A begin marker without its end is
// removed alone and the text after it stays, as in "arest". For a name that is neither Long nor
// Short, only the markers are dropped.
TEST(TemplateReplacement, DescriptionBlocks) {
  const struct {
    const char* text;
    bool longDescription;
    const char* out;
  } cases[] = {
      {"no markers at all", false, "no markers at all"},
      {"a%%BeginLongDescription%%long%%EndLongDescription%%b", false, "ab"},
      {"a%%BeginShortDescription%%short%%EndShortDescription%%b", false, "ashortb"},
      {"%%BeginShortDescription%%S%%EndShortDescription%%|%%BeginLongDescription%%L%%EndLongDescription%%", true,
       "|L"},
      {"a%%BeginLONGDescription%%x%%EndLongDescription%%b", false, "ab"},  // begin name without case
      {"a%%beginLongDescription%%x%%EndLongDescription%%b", false, "a%%beginLongDescription%%xb"},
      {"a%%BeginLongDescription%%x%%EndlongDescription%%b", false, "ax%%EndlongDescription%%b"},  // end with case
      {"a%%BeginLongDescription%%rest", false, "arest"},
      {"%%OtherDescription%%", false, "%%OtherDescription%%"},
      {"Description%%", false, "Description%%"},
      {"x%%BeginFooDescription%%y%%EndFooDescription%%z", false, "xyz"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvui::DropDescriptionBlocks(c.text, c.longDescription), c.out) << c.text;
}

TEST(TemplateReplacement, LanguageStringsAndStyleMarkers) {
  // Returns an empty string for an unknown name, so LANG_STR<B> vanishes and leaves the two
  // hyphens side by side. The last marker has no ">" and stays as it is.
  auto lookup = [](std::string_view name) { return name == "A" ? std::string("alpha") : std::string(); };
  EXPECT_EQ(qvui::ReplaceLanguageStrings("LANG_STR<A>-LANG_STR<B>-LANG_STR<A", lookup), "alpha--LANG_STR<A");

  ReportStyle style = DefaultStyle();
  // An even row index takes the EvenRow colours, an odd one the OddRow colours, and no index
  // counts as even: [2] gives #FFFFFF, [3] gives #C0C0C0. A name that merely contains a key, such
  // as MyNumberAlignment, gets that key's value, while an unknown key is replaced by nothing. A
  // single "%" is enough to end a marker.
  const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"%%Style_BackgroundColor%%", "#80FFFF"},
      {"%%Style_tabLEfontNAME%%", "Arial"},
      {"%%Style_RepeatRowTextColor[0]%%|%%Style_RepeatRowTextColor[7]%%", "#000000|#000000"},
      {"%%Style_RepeatRowBackgroundColor[2]%%|%%Style_RepeatRowBackgroundColor[3]%%", "#FFFFFF|#C0C0C0"},
      {"%%Style_RepeatRowBackgroundColor%%", "#FFFFFF"},
      {"[%%Style_FrameWidth%%]", "[1]"},
      {"%%Style_MyNumberAlignment%%", "CENTER"},
      {"a%%Style_NoSuchKey%%b", "ab"},
      {"%%Style_Open", "%%Style_Open"},
      {"%%Style_LogoFile%", "qvlogoss.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvui::ReplaceStyleMarkers(c.text, style), c.out) << c.text;
  // Both row text colours are #000000 by default, so the cases above cannot tell which one was
  // used. With a different odd colour, index 7 proves that it comes from OddRowTextColor.
  std::strcpy(style.OddRowTextColor, "#111111");
  EXPECT_EQ(qvui::ReplaceStyleMarkers("%%Style_RepeatRowTextColor[7]%%", style), "#111111");
}

// Runs the whole replacement on files, then the failures in turn: no language file, no template
// and no place for the output. One recorder serves them all, so the order of the calls matters to
// its counts.
TEST(TemplateReplacement, WritesTheReplacedTemplate) {
  qvtest::TempDir dir;
  qvp::MessageBoxRecorder boxes;
  const std::string out = dir / "out.htm";
  ASSERT_TRUE(QVUI_RplAndStyleReplacement((kFixtures + "template.htm").c_str(), (kFixtures + "English.rpl").c_str(),
                                          "Blue", (kFixtures + "Style.ini").c_str(), out.c_str()));
  EXPECT_EQ(qvtest::ReadAll(out),
            "<HTML><BODY BGCOLOR=\"#0000FF\">\r\n<FONT FACE=\"Arial\">Site report</FONT>\r\n\r\nLong text\r\n"
            "<TR BGCOLOR=\"#123456\"><TD>Hits</TD><TD></TD></TR>\r\n<TABLE BORDER=3 ALIGN=RIGHT></TABLE>\r\n"
            "</BODY></HTML>\r\n");
  EXPECT_TRUE(boxes.boxes().empty());

  // A .Rpl file that cannot be loaded empties every language string and is reported once.
  const std::string many = dir.Write("many.htm", "LANG_STR<A>LANG_STR<B>LANG_STR<C>!");
  ASSERT_TRUE(QVUI_RplAndStyleReplacement(many.c_str(), (dir / "none.rpl").c_str(), "Blue",
                                          (kFixtures + "Style.ini").c_str(), out.c_str()));
  EXPECT_EQ(qvtest::ReadAll(out), "!");
  // Three language strings were looked up, yet one box is all that appears. The count starts at
  // zero because the first replacement raised none.
  EXPECT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Can't Load .Rpl file");
  // The file loaded before the failed one is read again, not taken for the emptied table.
  ASSERT_TRUE(QVUI_RplAndStyleReplacement((kFixtures + "template.htm").c_str(), (kFixtures + "English.rpl").c_str(),
                                          "Blue", (kFixtures + "Style.ini").c_str(), out.c_str()));
  EXPECT_NE(qvtest::ReadAll(out).find("<TD>Hits</TD>"), std::string::npos);

  // Drops the earlier box, so that the next checks can only see new ones.
  boxes.Clear();
  EXPECT_FALSE(QVUI_RplAndStyleReplacement((dir / "missing.htm").c_str(), nullptr, "Blue", nullptr, out.c_str()));
  EXPECT_EQ(boxes.last().text, "Cannot Load " + (dir / "missing.htm") + " file");
  EXPECT_EQ(boxes.last().caption, "Load Error");
  // The template loads this time, but the folder of the output file does not exist. The caption
  // therefore changes from "Load Error" to "Open Error".
  EXPECT_FALSE(QVUI_RplAndStyleReplacement(many.c_str(), nullptr, "Blue", nullptr, (dir / "no/dir/o.htm").c_str()));
  EXPECT_EQ(boxes.last().text, "Cannot Open " + (dir / "no/dir/o.htm") + " file");
  EXPECT_EQ(boxes.last().caption, "Open Error");
}

// Builds the row expected for one anchor. The file is the bare page name without its folder, and
// the label is empty for an anchor that has no comment behind it.
std::string TocRow(const std::string& file, const std::string& anchor, const std::string& label) {
  return "<TR><TD VALIGN=TOP><FONT SIZE=1 FACE=\"ARIAL,HELVETICA\"><B>&#149</B></TD><TD><FONT SIZE=1 "
         "FACE=\"ARIAL,HELVETICA\"><A HREF=\"" +
         file + "#" + anchor + "\" TARGET=\"CONTENT\"><b>" + label + "</b></A></FONT></TD></TR>\r\n";
}

// The background is the default page colour, since the calls below name either a style file that
// does not exist or none at all.
const char kTocHead[] =
    "<HTML>\r\n<HEAD>\r\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\r\n"
    "<TITLE>Zovevevuv TOC of Report Page</TITLE>\r\n</HEAD>\r\n<BODY BGCOLOR=\"#80FFFF\">\r\n";

// The first page supplies the heading, and the <QV_TOC> element of the second is ignored. One
// anchor is taken from each line, so "skipped", which shares a line with "hits", gets no row. A
// name without quotes gets none either.
TEST(TableOfContents, ListsTheAnchorsOfEveryPage) {
  qvtest::TempDir dir;
  qvp::MessageBoxRecorder boxes;
  dir.Write("a_b.htm",
            "<QV_TOC>Site Stats</QV_TOC>\r\n<a name=\"top\"><!--Top of page-->\r\n<a name=\"hits\">Hits "
            "<a name=\"skipped\">\r\n<p><a name=\"late\"> <!--Late-->\r\n");
  dir.Write("sub/p2.htm", "<QV_TOC>Ignored</QV_TOC><a name=\"second\"><!--Second-->\r\n<a name=noquote>\r\n");
  // The list holds one path after another, each ended by a zero byte, with one more zero after the
  // last. The zeros are added as single characters because a "\0" literal would append nothing.
  // The backslash path must find the page written as sub/p2.htm.
  const std::string list = (dir / "a_b.htm") + '\0' + (dir / "sub\\p2.htm") + '\0' + '\0';
  const std::string out = dir / "toc.htm";
  ASSERT_TRUE(QVUI_GenerateTocHtml(list.data(), "CONTENT", "Default", (dir / "Style.ini").c_str(), out.c_str()));
  EXPECT_EQ(qvtest::ReadAll(out),
            std::string(kTocHead) +
                "<FONT SIZE=3 FACE=\"ARIAL,HELVETICA\" COLOR=\"#000000\" ><b>Site Stats</b></FONT>\r\n<BR>\r\n"
                "<BR>\r\n<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0>\r\n" +
                TocRow("a_b.htm", "top", "Top of page") + TocRow("a_b.htm", "hits", "") +
                TocRow("a_b.htm", "late", "Late") + TocRow("p2.htm", "second", "Second") +
                "</TABLE>\r\n</BODY>\r\n</HTML>");
  EXPECT_TRUE(boxes.boxes().empty());

  // A missing page fails the call and leaves the previous table of contents whole.
  const std::string previous = qvtest::ReadAll(out);
  dir.Write("plain.htm", "<a name=\"only\">\r\n");
  // The good page comes first, so the failure happens after one page could already have been
  // listed. The output must still be the old one, byte for byte.
  const std::string broken = (dir / "plain.htm") + '\0' + (dir / "gone.htm") + '\0' + '\0';
  EXPECT_FALSE(QVUI_GenerateTocHtml(broken.data(), "CONTENT", "Default", nullptr, out.c_str()));
  EXPECT_EQ(qvtest::ReadAll(out), previous);
  EXPECT_EQ(boxes.last().text, "Cannot Load " + (dir / "gone.htm") + " file");
  EXPECT_EQ(boxes.last().caption, "Load Error");

  // Without a title element the heading is the default.
  const std::string plain = (dir / "plain.htm") + '\0' + '\0';
  ASSERT_TRUE(QVUI_GenerateTocHtml(plain.data(), "CONTENT", "Default", nullptr, out.c_str()));
  EXPECT_EQ(qvtest::ReadAll(out),
            std::string(kTocHead) +
                "<FONT SIZE=3 FACE=\"ARIAL,HELVETICA\" COLOR=\"#000000\" ><b>Table of Contents</b></FONT>\r\n<BR>\r\n"
                "<BR>\r\n<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0>\r\n" +
                TocRow("plain.htm", "only", "") + "</TABLE>\r\n</BODY>\r\n</HTML>");

  // The same kind of missing folder gives the caption "Create Error" here, not the "Open Error" of
  // the template replacement.
  EXPECT_FALSE(QVUI_GenerateTocHtml(plain.data(), "CONTENT", "Default", nullptr, (dir / "no/dir/t.htm").c_str()));
  EXPECT_EQ(boxes.last().caption, "Create Error");
}

}  // namespace
}  // namespace report_text_test
