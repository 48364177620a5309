/*
 * Evaluates template markers against a small hand-filled report and compares the text each one
 * yields. The fixture fills a documents table in its context, single tests add further tables or
 * hooks, and Check sends each marker through Var. Where the markup flag, the bookmark or the
 * status calls matter, WriteReportTable is called directly instead. Engine settings and writer
 * state live outside the context, so TearDown resets both for the next test. Character decoding is
 * tested on its own, without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_state.h"
#include "report_writer.h"
#include "text_utf8.h"
#include "writer_test_support.h"

namespace html_tables_test {
namespace {

using namespace hitcore;
using writertest::TestContext;
using writertest::Var;

// One marker and the exact text expected for it. An empty text means the line stays with nothing
// in it, which is not the same as "|drop"; the suffix can also follow other text, as in
// "%%Keep%%|drop".
struct Case {
  const char* marker;
  const char* text;  // "|drop": the line is dropped
};

class HtmlTablesTest : public ::testing::Test {
 protected:
  // Three documents with 10, 0 and 5 hits. The value 1 in `rows` limits totals to rows 0 and 1,
  // while percentages still count all 15 hits. The odd sizes force rounding: 2049 bytes is just
  // over 2 KB, and 1.5e9 / 1024 = 1464843.75 becomes 1,464,844. The time 3725 is 3600 + 120 + 5
  // seconds, shown as 01:02:05. Changing any of these numbers changes expectations in several
  // tests.
  void SetUp() override {
    auto* a = context_.Add(TableDocuments, "http://site/a.htm", 10, 4, 2048);
    a->qvNonCachedTotalByHits = 5;
    a->qvTimeOnPages = 3725;
    a->qvTimeOnPagesCount = 1;
    context_.Add(TableDocuments, "http://site/b.gif", 0, 0, 2049);
    context_.Add(TableDocuments, "http://site/<c>.htm", 5, 1, 1.5e9);
    ReportTableAt(context_.get(), TableDocuments).rows = 1;
    std::strcpy(context_->homePage, "http://site/index.htm");
  }
  void TearDown() override {
    ResetWriterState();
    ResetEngineState();
  }

  // The marker is streamed into the failure message because every case fails at this same line.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Var(context_, c.marker), c.text) << c.marker;
  }

  TestContext context_;
};

// Percentages are cut, not rounded: 10 of 15 hits is 66.666..., shown as 66.66%. TotalHits is 10
// because the third document lies past the row limit, yet Hits[2] can still be read by its index.
TEST_F(HtmlTablesTest, RowElementsAndTotals) {
  Check({
      {"TopDocumentsHits[0]", "10"},
      {"TopDocumentsHits[1]", "0"},         // the row exists
      {"TopDocumentsHits[5]", "|drop"},     // the row does not
      {"topdocumentsHITS[2]", "5"},         // families and elements without case
      {"TopDocumentsAsPercent[0]", "66.66%"},
      {"TopDocumentsUsers[0]", "4"},
      {"TopDocumentsBytes[0]", "2"},
      {"TopDocumentsBytes[1]", "3"},        // kilobytes rounded up
      {"TopDocumentsBytes[2]", "1,464,844"},
      {"TopDocumentsNonCachedBytes[1]", "3"},
      {"TopDocumentsNonCachedAsPercent[0]", "50%"},
      {"TopDocumentsTime[0]", "01:02:05"},
      {"TopDocumentsTime[1]", ""},          // no time: empty, the line stays
      {"TopDocumentsTime[3]", "|drop"},
      {"TopDocumentsTotalHits", "10"},      // rows 0 .. 1, the most the template asks for
      {"TopDocumentsTotalUsers", "4"},
      {"TopDocumentsTotalAsPercent", "66.66%"},
      {"TopDocumentsTotalBytes", "5"},      // 4097 bytes
      {"TopBottomHits[0]", "5"},            // from the end
      {"TopBottomDesc[2]", "http://site/a.htm"},
      {"TopDocumentsDebugTableName", "TopDocuments"},
      {"TopDocumentsDebugElemCount", "3"},
      {"TopDocumentsDebugElemSize", "1044"},
      {"TopDocumentsDebugElemNameSize", "56"},
      {"TopDocumentsNoeditGraph[PIES]", "|drop"},
      {"TopDocumentsGraph[PIES, {t}, 3D, Items {}, Hits {}, 0-9]", "|drop"},  // no chart writer
      {"TopDocumentsWhatever[0]", ""},
  });
}

// The begin marker gives a bookmark text, and the end marker answers with keep or remove according
// to the table's `empty` flag. Hours is flagged empty here and documents is not, so both outcomes
// are seen for sections and chapters.
TEST_F(HtmlTablesTest, SectionAndChapterBookmarks) {
  ReportTableAt(context_.get(), TableHours).empty = 1;
  Check({
      {"TopDocumentsBeginSection[TABLE, {<TC>}]", "%%BookMark%%|drop"},
      {"TopDocumentsEndSection", "%%Keep%%|drop"},
      {"TopHoursEndSection", "%%Remove%%|drop"},
      {"TopDocumentsBeginChapter", "%%BookMarkChapter%%|drop"},
      {"TopDocumentsEndChapter", "%%Keep%%|drop"},
      {"TopHoursEndChapter", "%%RemoveChapter%%|drop"},
  });
}

// Names passed to FetchTitle, in call order. It outlives a single check, so it is cleared before
// each one that looks at it.
std::vector<std::string> g_fetched;
// Fills in a title even when it reports failure for b.gif, so an empty result there shows that the
// return value decides and not the text left behind.
bool FetchTitle(AnalysisContext*, const char* name, std::string& title, UpdateStatusProc) {
  g_fetched.push_back(name);
  title = std::string("Title of ") + name + " &amp; co &#x2013;";  // a title is HTML text
  return std::strstr(name, "b.gif") == nullptr;
}

TEST_F(HtmlTablesTest, PageTitlesAreFetchedForHomePageNames) {
  // Becomes row 3 and thereby the last document, so TopBottomTitle[1] counts back to the <c> page.
  context_.Add(TableDocuments, "file:///tmp/x.htm", 1);
  context_.Add(TableDirectories, "http://site/dir/", 1);
  ReportLookupServices services;
  services.fetchPageTitle = FetchTitle;
  // The run keeps a pointer to this local, so `services` has to stay in scope for every later
  // Check.
  context_.Run().services = &services;
  g_fetched.clear();
  Check({
      {"TopDocumentsTitle[0]", "Title of http://site/a.htm & co \u2013"},
      {"TopDocumentsTitle[1]", ""},       // the fetch failed: empty, the line stays
      {"TopDocumentsTitle[3]", ""},       // "file" is not the home page's scheme: not fetched
      {"TopDocumentsTitle[7]", "|drop"},  // no row
      {"TopBottomTitle[1]", "Title of http://site/<c>.htm & co \u2013"},
      {"TopDirectoryTitle[0]", "http://site/dir/"},  // other families show the name
  });
  // The calls are for a.htm, b.gif and <c>.htm. The failed fetch counts too; the file name, the
  // missing row and the directory cause none.
  EXPECT_EQ(g_fetched.size(), 3u);

  // With this setting on, the extension must be in FetchTitleTypes. "HTM" matches a.htm, so case
  // is ignored.
  Engine().Settings.UseHTMLTitleExtensions = 1;
  char htm[] = "HTM";
  char* types[] = {htm};
  context_->FetchTitleTypes = TextList{1, types};
  g_fetched.clear();
  Check({{"TopDocumentsTitle[0]", "Title of http://site/a.htm & co \u2013"}, {"TopDocumentsTitle[1]", ""}});
  EXPECT_EQ(g_fetched, std::vector<std::string>{"http://site/a.htm"});  // b.gif is not a title type
  // context_ outlives the local arrays the list was built from, so the list is emptied before they
  // go.
  context_->FetchTitleTypes = TextList{};

  context_->titleFailure = 1;  // a failed fetch stops the fetching for the report
  g_fetched.clear();
  Check({{"TopDocumentsTitle[0]", ""}});
  EXPECT_TRUE(g_fetched.empty());
}

// What a page's title references is decoded once; what names no character stays as written.
TEST(HtmlCharactersTest, ReferencesBecomeTheirCharacters) {
  // The numeric references left as written are a surrogate (D800), zero, 1114112, which is one
  // past the last code point 10FFFF hex, one without digits and one with a letter among decimal
  // digits. A named reference needs its closing semicolon.
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"Fish &amp; Chips", "Fish & Chips"},
      {"&lt;b&gt; &quot;x&quot; &apos;y&#39;", "<b> \"x\" 'y'"},
      {"Caf&eacute; &nbsp;&yuml;&copy;", "Caf\u00e9 \u00a0\u00ff\u00a9"},
      {"&#8211;&#x2014;&#X41;&mdash;&hellip;", "\u2013\u2014A\u2014\u2026"},
      {"&#128512;", "\U0001F600"},
      {"&amp;amp;", "&amp;"},  // one decoding only
      {"&#xD800; &#0; &#1114112; &#x; &#12a;", "&#xD800; &#0; &#1114112; &#x; &#12a;"},
      {"AT&T &bogus; &amp &ampersandandmore;", "AT&T &bogus; &amp &ampersandandmore;"},
      {"&", "&"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHtmlCharacters(c.html), c.text) << c.html;
}

TEST_F(HtmlTablesTest, OrganisationNamesFallBackToTheLastTwoLabels) {
  context_.Add(TableOrganisations, "www.sales.example.com", 3);
  context_.Add(TableOrganisations, "example.org", 2);
  // An intranet entry names the organisation of example.com (no organisation file is open).
  auto* pattern = static_cast<IntranetPattern*>(std::calloc(1, sizeof(IntranetPattern)));
  // Fields with no value get empty strings rather than null; calloc leaves whatever is not set
  // here zero.
  pattern->domain = strdup("example.com");
  pattern->organisation = strdup("Example & Sons");
  pattern->city = strdup("");
  pattern->state = strdup("");
  pattern->country = strdup("US");
  context_->intranetPatterns = static_cast<IntranetPattern**>(std::calloc(1, sizeof(IntranetPattern*)));
  context_->intranetPatterns[0] = pattern;
  context_->intranetCount = 1;
  Check({{"TopCompaniesTitle[0]", "Example & Sons"},
         {"TopCompaniesTitle[1]", ""},  // unknown: empty, the line stays
         {"TopCompaniesDesc[0]", "www.sales.example.com"}});
  // This flag belongs to the writer's state, not to context_, so it would carry over into the next
  // test without the reset in TearDown.
  EXPECT_TRUE(WriterState().organisationsChecked);
}

// Codes become names, and download addresses get forward slashes. A relative path is put behind
// the client folder with its ".." kept, while one with a drive letter keeps its place and the case
// of its scheme.
TEST_F(HtmlTablesTest, DescriptionsByFamily) {
  context_.Add(TableCountries, "DE", 1);
  context_.Add(TableCountries, "XX", 1);
  context_.Add(TableStates, "OR", 1);
  context_.Add(TableDownloads, "file:///..\\pages\\a.zip", 1);
  context_.Add(TableDownloads, "FILE:///C:\\x\\y.zip", 1);
  std::strcpy(Engine().Clients[0].ClientFolder, "/prog/qvm_site/datfiles/");
  Check({
      {"TopCountriesDesc[0]", "Germany"},
      {"TopCountriesDesc[1]", "XX"},  // no such code: the code itself
      {"TopStatesDesc[0]", "Oregon"},
      {"TopDownloadsDesc[0]", "file:///prog/qvm_site/datfiles/../pages/a.zip"},
      {"TopDownloadsDesc[1]", "FILE:///C:/x/y.zip"},
      {"TopDownloadsDesc[2]", "|drop"},
  });
  // This folder has no trailing separator and starts with a drive, unlike the one above; the join
  // must add one slash here and double none there.
  std::strcpy(Engine().Clients[0].ClientFolder, "C:\\prog\\datfiles");
  EXPECT_EQ(LocalFileAddress("file:///..\\pages\\a.htm"), "file:///C:/prog/datfiles/../pages/a.htm");
}

// Each step of a path name is eight digits: four choose the table (0000 documents, 0001 forms) and
// four the page. So 00010004 is the form, found by its qvOriginalIndex of 4 although it is the
// first row of its table. The second path shows only the page before the one that does not exist.
TEST_F(HtmlTablesTest, PathsListTheirPagesAsMarkup) {
  context_.Add(TableForms, "/cgi?q=<y>", 1)->qvOriginalIndex = 4;
  context_.Add(TablePaths, "000000000001000400000002", 3);  // a.htm, the form, <c>.htm
  context_.Add(TablePaths, "00000000000000090000000", 1);   // a.htm, then no such page
  // Called directly because Var returns only text, and the markup flag and bookmark are checked
  // too.
  MarkerText out;
  WriteReportTable(context_.Run(), context_.get(), out, "TopPathsPath[0]", "TopPaths", context_.Table(TablePaths),
                   TablePaths, 0, nullptr);
  EXPECT_EQ(out.text,
            "<B>1. http://site/a.htm</B><BR><I>2. /cgi?q=&lt;y&gt;</I><BR><I>3. http://site/&lt;c&gt;.htm</I><BR>");
  // The text is already HTML, which is why the page names inside it are escaped; the Desc element
  // gives the same names unescaped, separated by CR LF.
  EXPECT_TRUE(out.markup);
  EXPECT_EQ(out.bookmark, 0);
  Check({
      {"TopPathsDesc[0]", "http://site/a.htm\r\n/cgi?q=<y>\r\nhttp://site/<c>.htm"},
      {"TopPathsDesc[1]", "http://site/a.htm"},
      {"TopPathsPath[2]", "|drop"},
  });
}

std::vector<std::string> g_shown;
// Keeps only calls with zero flag and kind and a text, so other status traffic does not disturb
// the count.
void RecordStatus(int flag, LPSTR text, int kind) {
  if (!flag && !kind && text) g_shown.emplace_back(text);
}

// Five cells give three calls: one for the first three documents cells, one for paths, one for
// documents again. Only the section shown last is remembered, not every section seen so far.
TEST_F(HtmlTablesTest, ASectionIsShownOncePerRunOfItsCells) {
  // Each status call pumps the caller's messages: the cells of one table show its section once.
  context_.Add(TablePaths, "000000000001", 3);
  g_shown.clear();
  // Every cell gets a new MarkerText, so what was shown last cannot be remembered in the output
  // object.
  const auto cell = [&](const char* marker, const char* family, int table) {
    MarkerText out;
    WriteReportTable(context_.Run(), context_.get(), out, marker, family, context_.Table(table), table, 0,
                     RecordStatus);
  };
  for (const char* marker : {"TopDocumentsHits[0]", "TopDocumentsUsers[0]", "TopDocumentsHits[1]"})
    cell(marker, "TopDocuments", TableDocuments);
  cell("TopPathsHits[0]", "TopPaths", TablePaths);
  cell("TopDocumentsHits[2]", "TopDocuments", TableDocuments);
  EXPECT_EQ(g_shown.size(), 3u) << "TopDocuments, TopPaths, TopDocuments again";
}

SearchWordEntry* Word(const char* text, DWORD hits, DWORD sessions) {
  auto* entry = static_cast<SearchWordEntry*>(std::calloc(1, sizeof(SearchWordEntry)));
  entry->text = strdup(text);
  entry->qvHits = hits;
  entry->qvSessions = sessions;
  return entry;
}

// Marker indexes are engine, then word. The words go in with the fewest hits first, so "cats" at
// [0,0] shows the sorting; its 3 of 4 hits make 75%.
TEST_F(HtmlTablesTest, SearchDetails) {
  NameTableItem* engine = context_.Add(TableSearchEngines, "Finder", 4);
  engine->searchWords = static_cast<SearchWordEntry**>(std::calloc(2, sizeof(SearchWordEntry*)));
  engine->searchWords[0] = Word("dogs", 1, 0);
  engine->searchWords[1] = Word("cats", 3, 2);
  // Must equal the number of entries in searchWords, which was allocated for two.
  engine->qvTopNamesCount = 2;
  Check({
      {"TopSearchEnginesKeywordDetailEngineName[0,0]", "Finder"},
      {"TopSearchEnginesKeywordDetailEngineName[0,1]", ""},  // shown on the first detail line only
      {"TopSearchEnginesKeywordDetailEngineName[1,0]", "|drop"},
      {"TopSearchEnginesKeywordDetailKeywordName[0,0]", "cats"},  // sorted by hits
      {"TopSearchEnginesKeywordDetailKeywordName[0,2]", "|drop"},
      {"TopSearchEnginesKeywordDetailHits[0,1]", "1"},
      {"TopSearchEnginesKeywordDetailAsPercent[0,0]", "75%"},
      {"TopSearchEnginesKeywordDetailUsers[0,0]", "2"},
      {"TopSearchEnginesKeywordDetailUsers[0,1]", "|drop"},  // no sessions
      {"TopSearchEnginesHits[0]", "4"},
      {"GeneralStatsHeaderSearchEnginesHits", "4"},
      {"GeneralStatsSearchKeywordsHits", "0"},
  });
}

std::string g_chartFamily;
// Stands in for the chart writer: it notes the family it was asked for, and its text becomes the
// marker's result.
void FakeChart(const ChartElement& element, MarkerText& out) {
  g_chartFamily = element.family;
  out.text = "site00.gif";
  EXPECT_EQ(element.tableIndex, TableDocuments);
}

// The same kind of graph marker drops its line when no chart writer is set. The hook sits in this
// test's own run, so other tests do not see it.
TEST_F(HtmlTablesTest, ChartsGoToTheChartWriter) {
  context_.Run().chartWriter = FakeChart;
  EXPECT_EQ(Var(context_, "TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]"), "site00.gif");
  EXPECT_EQ(g_chartFamily, "TopDocuments");
}

}  // namespace
}  // namespace html_tables_test
