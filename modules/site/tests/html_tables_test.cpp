// Reading a report's tables and pictures back for the comma-delimited, text and spreadsheet
// forms: element order and numbering, the hand-over file, cell text, rows that are short or
// long, and reports with nothing to convert.
#include <gtest/gtest.h>

#include <filesystem>

#include "html_tables.h"
#include "office_output.h"
#include "qvshell/link_text.h"
#include "qvwin.h"
#include "site_test_support.h"

namespace html_tables_test {
namespace {

using namespace site;
namespace fs = std::filesystem;

// Wraps rows in the marks the reader looks for: the statistics comment directly before the table,
// its first number being the column count.
std::string Table(const std::string& stats, const std::string& inside) {
  return "<!-- QV_TABLE_STATS>" + stats + "</QV_TABLE_STATS --><TABLE>" + inside + "</TABLE>\r\n";
}

TEST(HtmlTables, CellTextIsPlain) {
  const struct {
    const char* cell;
    // True when the text starts in the middle of the cell's opening tag, so everything up to the
    // first > is attributes and is dropped.
    bool insideTag;
    const char* text;
  } cases[] = {
      {"A<BR>B&nbsp;C, D", false, "A - B C D"},
      {" CLASS=\"n\">1,234", true, "1234"},
      {"<A HREF=\"x\">a&amp;b &lt;c&gt;</A>\t\r\n", false, "a&b <c>"},
      {"x<br/>y<BRAVO>z", false, "x - yz"},
      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CellText(c.cell, c.insideTag), c.text) << c.cell;
}

TEST(HtmlTables, ElementsInReportOrderWithoutMetafilePictures) {
  std::string html = Table("2", "<TR><TD>a</TD><TD>1</TD></TR>") + "<IMG SRC=\"pics/chart1.WMF\"></IMG>" +
                     Table("1", "<TR><TD>b</TD></TR>") + "<IMG SRC=\"pics/chart.gif\"></IMG>" +
                     "<IMG SRC=\"logo.gif\" ALT=\"x\">" + Table("1", "<TR><TD>c</TD></TR>");
  std::vector<ReportElement> elements = FindReportElements(html);
  // Six pieces go in and four come out. The .WMF picture is left out, and so is the logo, which
  // has a further attribute and no closing IMG tag.
  ASSERT_EQ(elements.size(), 4u);
  const int kinds[] = {kElementTable, kElementTable, kElementPicture, kElementTable};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(elements[i].kind, kinds[i]) << i;
  EXPECT_EQ(PictureName(html, elements[2]), "chart.gif");
  // A plain table without the statistics mark is not a report element.
  EXPECT_TRUE(FindReportElements("<HTML><TABLE><TR><TD>x</TD></TR></TABLE></HTML>").empty());
  // A table whose end is missing is not one.
  EXPECT_TRUE(FindReportElements("<!-- QV_TABLE_STATS>1</QV_TABLE_STATS --><TD>x</TD>").empty());
}

TEST(HtmlTables, TitlesNameAndRows) {
  std::string html = Table("3, 20 10 10",
                           "<!-- QV_EXCEL_SHEET_NAME>Top &amp; pages</QV_EXCEL_SHEET_NAME -->"
                           "<TR><TH><B>#</B></TH><TH><B>Page</B></TH><TH><B>Hits</B></TH></TR>"
                           "<TR><TD>1</TD><TD>/a</TD><TD>5</TD></TR>"
                           "<TR><TD>2</TD><TD>/b</TD></TR>"                      // a short row is filled
                           "<TR><TD>3</TD><TD>/c</TD><TD>2</TD><TD>x</TD></TR>"  // a long one cut
                           "<TR CLASS=\"total\"><TD></TD><TD>Total</TD><TD>7</TD></TR>");
  ReportTable table = ReadReportTable(html, FindReportElements(html)[0]);
  EXPECT_EQ(table.statistics, "3, 20 10 10");
  EXPECT_EQ(table.columns, 3);
  EXPECT_TRUE(table.titleRow);
  EXPECT_EQ(table.name, "Top & pages");
  // Three columns give two separators a row. The short row therefore ends in ", " with an empty
  // cell, the long row loses its "x", and the total row opens with a separator because its first
  // cell is empty.
  EXPECT_EQ(CommaDelimitedText(table), "#, Page, Hits\r\n1, /a, 5\r\n2, /b, \r\n3, /c, 2\r\n, Total, 7\r\n");
  EXPECT_EQ(TableTextCopy(table), "-------->> Top & pages <<--------\r\n#, Page, Hits\r\n" + std::string(60, '-') +
                                      "\r\n1, /a, 5\r\n2, /b, \r\n3, /c, 2\r\n, Total, 7\r\n\r\n\r\n");

  // Without row ends, every `columns` cells are a row, and an incomplete last row is left out.
  std::string bare = Table("2", "<!-- QV_NO_COLUMN_TITLES --><TD>a</TD><TD>1</TD><TD>b</TD><TD>2</TD><TD>c</TD>");
  ReportTable plain = ReadReportTable(bare, FindReportElements(bare)[0]);
  EXPECT_FALSE(plain.titleRow);
  EXPECT_EQ(CommaDelimitedText(plain), "a, 1\r\nb, 2\r\n");
  EXPECT_EQ(TableTextCopy(plain), std::string(60, '-') + "\r\na, 1\r\nb, 2\r\n\r\n\r\n");
}

TEST(HtmlTables, CommaFileNames) {
  // The stem is cut to six characters and the element number takes two digits, so the name keeps
  // to eight characters before the extension. The dot in the folder "/r.d/" is not mistaken for
  // the start of an extension.
  EXPECT_EQ(CommaFileName("/r/summary.xls", 5), "summar05.CMA");
  EXPECT_EQ(CommaFileName("/r.d/ab.cma", 12), "ab12.CMA");
  EXPECT_EQ(CommaFileName("noext", 1), "noext01.CMA");
  // Leading blanks and commas are skipped and reading stops at the next one. At most five digits
  // are taken, so "123456" gives 12345, and an empty text gives 0.
  EXPECT_EQ(ParseIntField(" ,12 30"), 12);
  EXPECT_EQ(ParseIntField("123456 1"), 12345);
  EXPECT_EQ(ParseIntField(""), 0);
}

TEST(HtmlTables, ConversionWritesFilesAndHandOverByPosition) {
  sitetest::ProgramFolder folder;
  // The elements are a table, a table of no columns, a picture and another table. They share one
  // numbering, so the picture uses up 3 and the last table becomes summar04.CMA and section 4.
  std::string html = "<HTML>" +
                     Table("2", "<!-- QV_EXCEL_SHEET_NAME>Days</QV_EXCEL_SHEET_NAME --><TR><TH><B>Day</B></TH>"
                                "<TH><B>Hits</B></TH></TR><TR><TD>Mon</TD><TD>4</TD></TR>"
                                "<TR><TD>Tue</TD><TD>6</TD></TR>") +
                     Table("0 5", "<TR><TD>ignored</TD></TR>") + "<IMG SRC=\"chart.gif\"></IMG>" +
                     Table("1", "<!-- QV_NO_COLUMN_TITLES --><TR><TD>only</TD></TR>") + "</HTML>";
  folder.Write("out/summary.xls", html);
  folder.Write("over/keep", "");
  // A link planted at a name the conversion writes is replaced; the file it names stays.
  folder.Write("victim", "mine");
  fs::create_symlink(folder.Path("victim"), folder.Path("out/summary.TXT"));
  const std::string output = folder.Path("out/summary.xls");
  char handOver[MAX_PATH] = "";
  bool failed = false;
  EXPECT_EQ(ConvertHtmlReport(nullptr, output.c_str(), kReportXls, 1, folder.Path("over"), handOver, &failed),
            kReportXls);
  EXPECT_FALSE(failed);
  // The HTML first stood under the .xls name. It is moved to .HTM, which leaves the .xls name
  // free, while the hand-over file still gives that name as Output.
  EXPECT_EQ(folder.Read("out/summary.HTM"), html);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(folder.Read("out/summar01.CMA"), "Day, Hits\r\nMon, 4\r\nTue, 6\r\n");
  EXPECT_EQ(folder.Read("out/summar02.CMA"), "");
  EXPECT_FALSE(fs::exists(folder.Path("out/summar03.CMA")));
  EXPECT_EQ(folder.Read("out/summar04.CMA"), "only\r\n");
  // The table of no columns and the picture add no text of their own; between the two real tables
  // they leave just four line ends.
  EXPECT_EQ(folder.Read("out/summary.TXT"), "-------->> Days <<--------\r\nDay, Hits\r\n" + std::string(60, '-') +
                                                "\r\nMon, 4\r\nTue, 6\r\n\r\n\r\n" + "\r\n\r\n" + "\r\n\r\n" +
                                                std::string(60, '-') + "\r\nonly\r\n\r\n\r\n");
  EXPECT_FALSE(fs::is_symlink(folder.Path("out/summary.TXT")));
  EXPECT_EQ(folder.Read("victim"), "mine");

  ASSERT_EQ(std::string(handOver), folder.Path("over/QV_EXCEL.INI"));
  auto key = [&](const char* section, const char* name) {
    char value[300] = "";
    // The "(none)" default tells a key that is absent from one that is present but empty.
    GetPrivateProfileStringA(section, name, "(none)", value, sizeof value, handOver);
    return std::string(value);
  };
  EXPECT_EQ(key("Zovevevuv", "Output"), output);
  EXPECT_EQ(key("Zovevevuv", "fViewIt"), "1");
  // Pictures are counted as well, so this is the number of the last section, not the number of
  // .CMA files.
  EXPECT_EQ(key("Zovevevuv", "NumTables"), "4");
  EXPECT_EQ(key("Zovevevuv", "ReportsDir"), folder.Path("out/"));
  EXPECT_EQ(key("1", "File"), "summar01.CMA");
  EXPECT_EQ(key("1", "NumColumns"), "2");
  EXPECT_EQ(key("1", "BoldFaceHeader"), "1");
  EXPECT_EQ(key("1", "Table"), "Days");
  // The title row is not counted: of three rows, Mon and Tue remain.
  EXPECT_EQ(key("1", "NumRows"), "2");
  // A table of no columns is named and sized but has nothing else.
  EXPECT_EQ(key("2", "File"), "summar02.CMA");
  EXPECT_EQ(key("2", "ColumnWidths"), "0 5");
  EXPECT_EQ(key("2", "NumColumns"), "(none)");
  EXPECT_EQ(key("2", "NumRows"), "(none)");
  EXPECT_EQ(key("3", "Image"), "chart.gif");
  EXPECT_EQ(key("3", "File"), "(none)");
  EXPECT_EQ(key("4", "BoldFaceHeader"), "0");
  EXPECT_EQ(key("4", "Table"), "(none)");
  // This table is marked as having no titles, so its single row counts as data, unlike the first
  // row of table 1.
  EXPECT_EQ(key("4", "NumRows"), "1");
}

}  // namespace
}  // namespace html_tables_test
