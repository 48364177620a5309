/*
 * Tests the template half of the report engine, from raw .var text to the working template that
 * the report is built from. The helpers turn the global memory blocks returned by the CVX_ readers
 * into vectors, and build such blocks again for the writer, so the tests can edit records between
 * a read and a write. The first tests cover section parsing, user copies and graph settings. The
 * later ones expand repeat blocks, keep or drop sections, and fill in language strings, first in
 * memory and then through files in a temporary folder. The language table is state shared by the
 * whole process: a load must come before any lookup, and the file tests reset it before and after
 * each run.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "graph_settings.h"
#include "hitcore/engine.h"
#include "hitcore/templates.h"
#include "qvwin.h"
#include "qvwin/env.h"
#include "qvwin/qvfault.h"
#include "report_templates.h"
#include "rpl_variables.h"
#include "test_support.h"

namespace report_templates_test {
namespace {

using namespace hitcore;

const std::string kFixture = std::string(QV_ENGINE_FIXTURES) + "/templates/report.var";

std::string FixtureText() { return qvtest::ReadAll(kFixture); }

// Copies the records out of a list block after checking that it is an unlocked movable block
// that belongs to the caller, then frees it as a client does.
template <class Record>
std::vector<Record> TakeBlock(HGLOBAL block, WORD count) {
  std::vector<Record> records(count);
  if (count == 0) {
    // An empty list comes with a null handle and not a zero-sized block, so there is nothing to
    // lock or free.
    EXPECT_EQ(block, nullptr);
    return records;
  }
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
  // GlobalSize may report more than was asked for, so the size is only checked from below.
  EXPECT_GE(GlobalSize(block), count * sizeof(Record));
  void* data = GlobalLock(block);
  EXPECT_NE(data, static_cast<void*>(block));  // movable: the handle is not the address
  std::memcpy(records.data(), data, count * sizeof(Record));
  GlobalUnlock(block);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), nullptr);
  return records;
}

std::vector<TemplateSectionInfo> ReadSections(const std::string& path, std::string* header = nullptr) {
  // Starts at a value that no template here yields, so a reader that failed to store its count
  // could not pass for one that found nothing.
  WORD count = 0xFFFF;
  HGLOBAL block = nullptr;
  // The reader leaves this text alone when the template has no complete <QVHDR>...</QVHDR> pair.
  // The malformed cases look for it to tell "no header" from an empty one.
  char buffer[TEMPLATE_HEADER_SIZE] = "untouched";
  EXPECT_TRUE(CVX_ReadTemplateSectionList(path.c_str(), &count, &block, buffer));
  if (header) *header = buffer;
  return TakeBlock<TemplateSectionInfo>(block, count);
}

// A null user path reads the template alone; otherwise matching sections are taken from the user
// copy. The header text is dropped here.
std::vector<TemplateSectionItem> ReadItems(const std::string& path, const char* user = nullptr) {
  WORD count = 0;
  HGLOBAL block = nullptr;
  char header[TEMPLATE_HEADER_SIZE] = "";
  EXPECT_TRUE(CVX_ReadTemplateItemList(path.c_str(), user, &count, &block, header));
  return TakeBlock<TemplateSectionItem>(block, count);
}

// GHND gives a movable, zeroed block, so it has to be locked to get an address and unlocked again
// before it is handed on. The block stays with the caller, who frees it after the write.
HGLOBAL MakeItemBlock(const std::vector<TemplateSectionItem>& items) {
  HGLOBAL block = GlobalAlloc(GHND, items.size() * sizeof(TemplateSectionItem));
  std::memcpy(GlobalLock(block), items.data(), items.size() * sizeof(TemplateSectionItem));
  GlobalUnlock(block);
  return block;
}

TEST(TemplateSections, ParseSectionKindReadsTheLeadingKeywordWithoutCase) {
  // The keyword is matched as a prefix, so "GRAPHS" still gives 1, but it must start at the first
  // character: " TABLE" gives 0, the value for no known kind.
  const struct {
    const char* text;
    WORD kind;
  } cases[] = {{"GRAPH, {x}", 1}, {"GRAPHS", 1},   {"TABLE", 2},     {"NOEDITGRAPH", 3}, {"noeditgraph", 3},
               {"NoEditTable", 4}, {" TABLE", 0},  {"PIE", 0},       {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseSectionKind(c.text), c.kind) << c.text;
}

TEST(TemplateSections, SectionListOfTheFixture) {
  std::string header;
  const auto sections = ReadSections(kFixture, &header);
  EXPECT_EQ(header, "Small test report");
  ASSERT_EQ(sections.size(), 3u);
  // For charts, RepeatStart and Count are the two ends of the range: "0-9" gives 0 and 9, not ten
  // rows. Titles are stored without their wrapper, so LANG_STR<TopPagesGC> becomes TopPagesGC. The
  // first two sections share one marker name and differ only in kind.
  const struct {
    const char* title;
    const char* marker;
    WORD kind, chartType, repeatStart, count, columns;
    int32_t threeD;
  } expected[] = {{"TopPagesGC", "TopPagesBeginSection", 1, 1, 0, 9, 0, 1},
                  {"TopPagesTC", "TopPagesBeginSection", 2, 0, 0, 3, 0, 0},
                  {"TopHoursGC", "TopHoursBeginSection", 3, 5, 0, 23, 0, 0}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sections[i].Selected, 0);
    EXPECT_STREQ(sections[i].Title, expected[i].title);
    EXPECT_STREQ(sections[i].MarkerName, expected[i].marker);
    EXPECT_EQ(sections[i].Kind, expected[i].kind);
    EXPECT_EQ(sections[i].ChartType, expected[i].chartType);
    EXPECT_EQ(sections[i].RepeatStart, expected[i].repeatStart);
    EXPECT_EQ(sections[i].Count, expected[i].count);
    EXPECT_EQ(sections[i].Columns, expected[i].columns);
    EXPECT_EQ(sections[i].ThreeD, expected[i].threeD);
  }
}

TEST(TemplateSections, ItemListSpansPointIntoTheTemplate) {
  const std::string text = FixtureText();
  const auto items = ReadItems(kFixture);
  ASSERT_EQ(items.size(), 3u);
  const char* kinds[] = {"[GRAPH", "[TABLE", "[NOEDITGRAPH"};
  // For a chart the settings span is the text between "[GRAPH"-style marker brackets of its graph
  // marker, without the closing bracket. For a table it is just the row count, the 3 in
  // EndRepeat[0,3], so an edit replaces that number and leaves the rest of the marker.
  const char* settings[] = {"BARS=50, {Pages}, 3D, Items {Page}, Hits {Hits}, 0-9,ff0f:Total", "3",
                            "LINE, {Hours}, 2D, Timeline {}, Users {}, 0-23"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TemplateSectionItem& item = items[i];
    EXPECT_EQ(item.Selected, i < 2 ? 1 : 0);  // NOEDIT sections are not selected by default
    EXPECT_EQ(item.Edited, 0);
    EXPECT_EQ(std::string(item.FileName), kFixture);
    const std::string section = text.substr(item.Start, item.Length);
    // A section starts at the beginning of the line that holds its begin marker. The bracket in
    // the search text matters: "[GRAPH" does not match inside "[NOEDITGRAPH".
    EXPECT_EQ(item.Start, text.rfind('\n', text.find(kinds[i])) + 1);
    EXPECT_TRUE(section.starts_with("%%Top")) << section;
    // The span includes the line end after the end marker, so a section can be cut out or copied
    // as whole lines.
    EXPECT_TRUE(section.ends_with("EndSection%%\r\n")) << section;
    // SettingsOffset counts from the start of the section, not of the file.
    EXPECT_EQ(section.substr(item.SettingsOffset, item.SettingsLength), settings[i]);
  }
  // Unlike the section list, the item list keeps the LANG_STR wrapper around the title.
  EXPECT_STREQ(items[0].Title, "LANG_STR<TopPagesGC>");
  EXPECT_EQ(items[0].Graph.ChartType, 1);
  EXPECT_EQ(items[0].Graph.Size, 50);
  EXPECT_EQ(items[0].Graph.Total, 1);
  // The colour is read as hexadecimal digits without a prefix, here from "ff0f".
  EXPECT_EQ(items[0].Graph.Colour, 0xFF0Fu);
  EXPECT_STREQ(items[0].Graph.ItemLabel, "Page");
  EXPECT_EQ(items[1].RowCount, 3);
  EXPECT_EQ(items[2].Graph.RangeTo, 23);
}

TEST(TemplateSections, MalformedTemplatesGiveTheirResultsWithoutOverrun) {
  qvtest::TempDir dir;
  // Each case gives the number of sections that survive and the header expected. A section counts
  // once its begin marker is closed by %% and its end line finishes with a line feed; a second
  // begin marker discards the section still open, so A followed by B and B's end gives one
  // section.
  const struct {
    const char* name;
    std::string text;
    size_t sections;
    const char* header;
  } cases[] = {
      {"no header", "%%ABeginSection[TABLE, {<t>}]%%\n%%AEndSection%%\n", 1, "untouched"},
      {"open header", "<QVHDR>x\n%%ABeginSection[TABLE, {<t>}]%%\n%%AEndSection%%\n", 1, "untouched"},
      {"header any case", "<qvhdr>Hi</QvHdr>", 0, "Hi"},
      {"unterminated marker", "<QVHDR>h</QVHDR>%%ABeginSection[TABLE, {<t>}]\n%%AEndSection%%\n", 0, "h"},
      {"end line without line feed", "%%ABeginSection[TABLE]%%\n%%AEndSection%%", 0, "untouched"},
      {"begin replaces open section", "%%ABeginSection[GRAPH]%%\n%%BBeginSection[TABLE, {<b>}]%%\n%%BEndSection%%\n",
       1, "untouched"},
      {"end without begin", "%%AEndSection%%\n%%TopXGraph[PIE%%\n", 0, "untouched"},
      {"brackets and braces missing", "%%ABeginSection[TABLE, {<t%%\n%%%EndRepeat[%%%\n%%AEndSection%%\n", 1,
       "untouched"},
      {"lone percent pairs", "%%%%%%%%%%\n%%", 0, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("t.var", c.text);
    std::string header;
    const auto sections = ReadSections(path, &header);
    EXPECT_EQ(sections.size(), c.sections);
    EXPECT_EQ(header, c.header);
    // Both readers must agree on what counts as a section, since their lists are used for the same
    // template.
    EXPECT_EQ(ReadItems(path).size(), c.sections);
  }
  // Names of at most 9 characters are no markers: the short graph marker changes nothing.
  const auto shortName = ReadSections(dir.Write("short.var", "%%ABeginSection[GRAPH]%%\n"
                                                             "%%AlphaGraph[PIE, {}, 2D, Items {}, Hits {}, 0-7]%%\n"
                                                             "%%XGraph[BARS, {}, 3D, Items {}, Hits {}, 0-5]%%\n"
                                                             "%%AEndSection%%\n"));
  ASSERT_EQ(shortName.size(), 1u);
  // These values come from AlphaGraph, whose name has 10 characters: PIE is 3, the range ends at 7
  // and 2D gives 0. Had the 6-character XGraph counted, they would be 1, 5 and 1.
  EXPECT_EQ(shortName[0].ChartType, 3);
  EXPECT_EQ(shortName[0].Count, 7);
  EXPECT_EQ(shortName[0].ThreeD, 0);

  // Both outputs start out non-zero, so the checks below prove that a failed read clears them. The
  // made-up handle is only compared, never used.
  WORD count = 1;
  HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
  char header[TEMPLATE_HEADER_SIZE] = "";
  EXPECT_FALSE(CVX_ReadTemplateSectionList((dir / "missing.var").c_str(), &count, &block, header));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(block, nullptr);
}

TEST(TemplateSections, ASectionBeyondSixteenBitLengthsFailsOnlyTheItemList) {
  qvtest::TempDir dir;
  const std::string path =
      dir.Write("big.var", "%%ABeginSection[TABLE, {<t>}]%%\n" + std::string(70000, 'x') + "\n%%AEndSection%%\n");
  // The filler of 70000 bytes makes the section longer than 65535. The section list holds no
  // offsets or lengths and still succeeds, while the item list has to store the length and fails
  // as a whole, with no block.
  EXPECT_EQ(ReadSections(path).size(), 1u);
  WORD count = 0;
  HGLOBAL block = nullptr;
  char header[TEMPLATE_HEADER_SIZE] = "";
  EXPECT_FALSE(CVX_ReadTemplateItemList(path.c_str(), nullptr, &count, &block, header));
  EXPECT_EQ(block, nullptr);
}

TEST(TemplateSections, UserCopyWrittenAndMergedBack) {
  qvtest::TempDir dir;
  const std::string text = FixtureText();
  auto items = ReadItems(kFixture);
  ASSERT_EQ(items.size(), 3u);
  items[0].Selected = 0;  // drop the chart
  items[1].Edited = 1;    // five rows instead of three
  items[1].RowCount = 5;
  const std::string user = dir / "user.var";
  HGLOBAL block = MakeItemBlock(items);
  ASSERT_TRUE(CVX_WriteTemplateItemList(user.c_str(), 3, block, "Mine"));
  GlobalFree(block);

  // The expected copy is the text before the first section with the new header in it, then the
  // selected sections, then the text after the last section. Chapter lines between sections are
  // not carried over, and neither is the unselected NOEDIT section. The 17 is the length of "Small
  // test report".
  const std::string table = text.substr(items[1].Start, items[1].Length);
  std::string expected = text.substr(0, items[0].Start);
  expected.replace(expected.find("Small test report"), 17, "Mine");
  expected += table.substr(0, items[1].SettingsOffset) + "5" +
              table.substr(items[1].SettingsOffset + items[1].SettingsLength);
  expected += text.substr(items[2].Start + items[2].Length);
  EXPECT_EQ(qvtest::ReadAll(user), expected);

  // Merged: the table section now comes from the user copy and is selected; the chart has no
  // partner, and the NOEDIT section is never replaced.
  auto merged = ReadItems(kFixture, user.c_str());
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].Selected, 0);
  EXPECT_EQ(std::string(merged[0].FileName), kFixture);
  EXPECT_EQ(merged[1].Selected, 1);
  EXPECT_EQ(std::string(merged[1].FileName), user);
  EXPECT_EQ(merged[1].RowCount, 5);
  EXPECT_EQ(merged[2].Selected, 0);

  // A user copy rewritten from itself, now with the chart back in and edited.
  merged[0].Selected = 1;
  merged[0].Edited = 1;
  merged[0].Graph.ChartType = 3;
  merged[0].Graph.Total = 0;
  merged[0].Graph.RangeTo = 4;
  block = MakeItemBlock(merged);
  ASSERT_TRUE(CVX_WriteTemplateItemList(user.c_str(), 3, block, "Mine"));
  GlobalFree(block);
  const std::string rewritten = qvtest::ReadAll(user);
  // The edited record is turned back into text: type 3 becomes PIE and is written without the old
  // "=50", "0-9" becomes "0-4", and ":Total" goes while the colour stays.
  EXPECT_NE(rewritten.find("%%TopPagesGraph[PIE, {Pages}, 3D, Items {Page}, Hits {Hits}, 0-4,ff0f]%%"),
            std::string::npos)
      << rewritten;
  // The table gets no new edit in this round; its 5 is carried over from the text of the first
  // user copy.
  EXPECT_NE(rewritten.find("%%%EndRepeat[0,5]%%%"), std::string::npos);
}

TEST(TemplateSections, FailedUserCopyWriteKeepsTheOldCopy) {
  qvp::InstalledEnv env;
  qvtest::TempDir dir;
  auto items = ReadItems(kFixture);
  const std::string user = dir.Write("user.var", "old copy");
  HGLOBAL block = MakeItemBlock(items);
  // The hook returns an errno value to make a step fail and 0 to let it go on. Failing the rename
  // stops the write at the point where the new text would take the old copy's place.
  env.SetFaultHook([](qvp::FaultPoint p, std::string_view) { return p == qvp::FaultPoint::Rename ? ENOSPC : 0; });
  EXPECT_FALSE(CVX_WriteTemplateItemList(user.c_str(), 3, block, nullptr));
  // The hook has to go before the next write, or that one would fail at the rename too and prove
  // nothing about the settings check.
  env.SetFaultHook(nullptr);
  EXPECT_EQ(qvtest::ReadAll(user), "old copy");

  // An edited section whose settings lie outside it is refused.
  items[1].Edited = 1;
  // With the offset equal to the section length, even one character of settings ends one byte past
  // the section.
  items[1].SettingsOffset = items[1].Length;
  items[1].SettingsLength = 1;
  // The block holds its own copy of the records, so the changed items have to be copied in again.
  std::memcpy(GlobalLock(block), items.data(), items.size() * sizeof(TemplateSectionItem));
  GlobalUnlock(block);
  EXPECT_FALSE(CVX_WriteTemplateItemList(user.c_str(), 3, block, nullptr));
  EXPECT_EQ(qvtest::ReadAll(user), "old copy");
  GlobalFree(block);
}

TEST(GraphSettingsText, ParsesTokensAndDefaults) {
  // Text is parsed from left to right, and a failure keeps what was read before it: with
  // "ff:Maybe" the range 0-9 and colour 0xFF stay although the result is false. Fields not reached
  // keep their defaults, such as 0xFFFF for both range ends and 2 for the chart type after the
  // unknown DONUT. A size of 5 is raised to 25. For an agent log the text gives way to fixed
  // choices: PIES with Users and 5-60 ends up as type 1, value kind 0 and range 0-9.
  const struct {
    const char* text;
    int logKind;
    bool ok;
    int chartType, size, threeD, timeline, valueKind, from, to, total;
    unsigned colour;
    const char* title;
  } cases[] = {
      {"ZBARS, {T}, 3D, Timeline {I}, Hits {V}, 0-9]", 0, true, 2, 100, 1, 1, 0, 0, 9, 0, 0xFF0F, "T"},
      {"STACKEDBARS=5 , { A B } , 2d , items {} , Percent {} , 3 - 7 , 1a2b : Total ]", 0, true, 0, 25, 0, 0, 1, 3, 7,
       1, 0x1A2B, "A B"},
      {"SIDESTACKEDBARS, {}, 3D, Items {}, % {}, 0-1,ff:No Total]", 0, true, 7, 100, 1, 0, 1, 0, 1, 0, 0xFF, ""},
      {"sidebar, {}, 3D, Items {}, Bytes {}, 0-1:Total]", 0, true, 6, 100, 1, 0, 3, 0, 1, 1, 0xFF0F, ""},
      {"TAPE, {}, 3D, Items {}, Users {}, 2-4,ab]", 0, true, 5, 100, 1, 0, 2, 2, 4, 0, 0xAB, ""},
      {"PIES, {}, 3D, Timeline {}, Users {}, 5-60]", hitcore::kLogKindAgent, true, 1, 100, 1, 0, 0, 0, 9, 0, 0xFF0F,
       ""},
      {"DONUT, {}, 3D, Items {}, Hits {}, 0-9]", 0, false, 2, 100, 1, 1, 0, 0xFFFF, 0xFFFF, 0, 0xFF0F, ""},
      {"BARS, {}, 4D, Items {}, Hits {}, 0-9]", 0, false, 1, 100, 1, 1, 0, 0xFFFF, 0xFFFF, 0, 0xFF0F, ""},
      {"BARS, {}, 3D, Items {}, Kilo {}, 0-9]", 0, false, 1, 100, 1, 0, 0, 0xFFFF, 0xFFFF, 0, 0xFF0F, ""},
      {"BARS, {}, 3D, Items {}, Hits {}, 0-9,ff:Maybe]", 0, false, 1, 100, 1, 0, 0, 0, 9, 0, 0xFF, ""},
      {"BARS, {unclosed", 0, false, 1, 100, 1, 1, 0, 0xFFFF, 0xFFFF, 0, 0xFF0F, ""},
      {"BARS, {}, 3D, Items {}, Hits {}, 7", 0, false, 1, 100, 1, 0, 0, 0xFFFF, 0xFFFF, 0, 0xFF0F, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GraphSettings g;
    // The defaults must be filled in before parsing, because the parser leaves fields it does not
    // reach as they are.
    DefaultGraphSettings(&g);
    EXPECT_EQ(ParseGraphSettingsText(c.text, &g, c.logKind), c.ok);
    EXPECT_EQ(g.ChartType, c.chartType);
    EXPECT_EQ(g.Size, c.size);
    EXPECT_EQ(g.ThreeD, c.threeD);
    EXPECT_EQ(g.Timeline, c.timeline);
    EXPECT_EQ(g.ValueKind, c.valueKind);
    EXPECT_EQ(g.RangeFrom, c.from);
    EXPECT_EQ(g.RangeTo, c.to);
    EXPECT_EQ(g.Total, c.total);
    EXPECT_EQ(g.Colour, c.colour);
    EXPECT_STREQ(g.Title, c.title);
  }
}

TEST(WorkingTemplate, RepeatBlocksWriteOneLinePerRowAndColumn) {
  TemplateSectionInfo rows{};
  rows.RepeatStart = 1;
  rows.Count = 3;
  TemplateOutput out;
  EXPECT_TRUE(ExpandRepeatBlocks(&rows, out,
                                 "<table>\r\n%%%BeginRepeat%%%\r\n<td>^</td><td>Row~</td>\r\n%%%EndRepeat[1,3]%%%\r\n"
                                 "</table>"));
  // Here ^ and ~ give the same numbers because the rows start at 1. Each row ends with its own
  // line end, and the one after the EndRepeat marker stays as well, which gives the empty line
  // before </table>.
  EXPECT_EQ(out.Text(),
            "<table>\r\n<td>1</td><td>Row1</td>\r\n<td>2</td><td>Row2</td>\r\n<td>3</td><td>Row3</td>\r\n\r\n</table>");

  // With rows starting at 0, ~ gives "row,column" from 0 while ^ still counts rows from 1. The
  // numbers come from the record and not from the marker: the second block says [0,2] without
  // columns, yet it is written for two columns too, giving 1, 1, 2, 2.
  TemplateSectionInfo grid{};
  grid.Count = 2;
  grid.Columns = 2;
  TemplateOutput gridOut;
  EXPECT_TRUE(ExpandRepeatBlocks(&grid, gridOut, "%%%BeginRepeat%%%\n~\n%%%EndRepeat[0,2,2]%%%|"
                                                 "%%%BeginRepeat%%%^%%%EndRepeat[0,2]%%%"));
  EXPECT_EQ(gridOut.Text(), "0,0\r\n0,1\r\n1,0\r\n1,1\r\n|1\r\n1\r\n2\r\n2\r\n");

  // Without a repeat block the result is false, but the text is still copied, with ~ and ^ left as
  // plain characters.
  TemplateOutput plain;
  EXPECT_FALSE(ExpandRepeatBlocks(&rows, plain, "no block ~ ^"));
  EXPECT_EQ(plain.Text(), "no block ~ ^");
  TemplateOutput noRecord;
  // Without a record a block yields no rows, and the cut-off end marker is swallowed along with
  // it, so only the text before the block is left.
  EXPECT_TRUE(ExpandRepeatBlocks(nullptr, noRecord, "a%%%BeginRepeat%%%^%%%EndRepeat"));
  EXPECT_EQ(noRecord.Text(), "a");
}

// The fixture's sections with the given selection; the table section repeats two rows from 1.
std::vector<TemplateSectionInfo> Selection(bool graph, bool table, bool hours) {
  auto sections = ReadSections(kFixture);
  sections[0].Selected = graph;
  sections[1].Selected = table;
  // The fixture itself asks for three rows from 0. Other values here show that the expanded rows
  // follow the record and not the template text.
  sections[1].RepeatStart = 1;
  sections[1].Count = 2;
  sections[2].Selected = hours;
  return sections;
}

TEST(WorkingTemplate, KeepsSelectedSectionsAndDropsEmptyChapters) {
  const std::string text = FixtureText();
  const auto sections = Selection(false, true, false);
  TemplateOutput out;
  BuildWorkingText(text, sections.data(), static_cast<WORD>(sections.size()), out);
  // Only the table is selected, so its chapter stays without the chart, and the hours chapter goes
  // completely because none of its sections is kept.
  EXPECT_EQ(out.Text(),
            "<HTML>\r\n<HEAD><QVHDR>Small test report</QVHDR></HEAD>\r\n<BODY>\r\n\r\n"
            "%%GeneralBeginChapter%%\r\n<H1>LANG_STR<GeneralTC></H1>\r\n\r\n"
            "%%TopPagesBeginSection[TABLE, {LANG_STR<TopPagesTC>}]%%\r\n<TABLE>\r\n"
            "<TR><TD>1</TD><TD>%%TopPagesDesc[1]%%</TD></TR>\r\n<TR><TD>2</TD><TD>%%TopPagesDesc[2]%%</TD></TR>\r\n"
            "\r\n</TABLE>\r\n%%TopPagesEndSection%%\r\n%%GeneralEndChapter%%\r\n</BODY>\r\n</HTML>\r\n");

  const auto all = Selection(true, true, true);
  TemplateOutput full;
  BuildWorkingText(text, all.data(), static_cast<WORD>(all.size()), full);
  const std::string& f = full.Text();
  EXPECT_NE(f.find("%%TopPagesEndSection%%\r\n\r\n%%TopPagesBeginSection[TABLE"), std::string::npos);
  EXPECT_NE(f.find("%%TopHoursEndSection%%\r\n%%HoursEndChapter%%"), std::string::npos);

  // Kind must match too: a record of the table's name with the graph's kind selects the graph only.
  auto byKind = Selection(false, false, false);
  // The chart and the table both have the marker name TopPagesBeginSection, so a match by name
  // alone would let the table in as well.
  byKind[0].Selected = 1;
  TemplateOutput graphOnly;
  BuildWorkingText(text, byKind.data(), static_cast<WORD>(byKind.size()), graphOnly);
  EXPECT_NE(graphOnly.Text().find("[GRAPH"), std::string::npos);
  EXPECT_EQ(graphOnly.Text().find("[TABLE"), std::string::npos);
}

// A section left out after a kept one takes no part in the kept section's rows.
TEST(WorkingTemplate, RepeatRowsComeFromTheLastKeptSection) {
  const std::string text =
      "%%ABeginChapter%%\r\n%%AlphaBeginSection[TABLE]%%\r\n%%%BeginRepeat%%%\r\n~\r\n%%%EndRepeat[0,2]%%%\r\n"
      "%%AlphaEndSection%%\r\n%%BetaBeginSection[TABLE]%%\r\nb\r\n%%BetaEndSection%%\r\n%%AEndChapter%%\r\n";
  // The records start zeroed, so rows begin at 0 and there are no columns unless set below.
  std::vector<TemplateSectionInfo> sections(2);
  std::strcpy(sections[0].MarkerName, "AlphaBeginSection");
  std::strcpy(sections[1].MarkerName, "BetaBeginSection");
  for (TemplateSectionInfo& s : sections) s.Kind = ParseSectionKind("TABLE]");
  sections[0].Selected = 1;
  // Beta keeps a count of 0. If its record were used for Alpha's repeat block, the rows 0 and 1
  // expected below would be absent.
  sections[0].Count = 2;
  TemplateOutput out;
  BuildWorkingText(text, sections.data(), 2, out);
  EXPECT_NE(out.Text().find("%%AlphaBeginSection[TABLE]%%\r\n0\r\n1\r\n"), std::string::npos) << out.Text();
  EXPECT_EQ(out.Text().find("Beta"), std::string::npos);
}

TEST(WorkingTemplate, LineFeedOnlyTemplatesLoseNoText) {
  TemplateSectionInfo a{};
  std::strcpy(a.MarkerName, "AlphaBeginSection");
  a.Kind = 2;
  a.Selected = 1;
  TemplateOutput out;
  // Line ends are a single byte here, so stepping over a fixed two bytes after a marker would eat
  // the first character of the next line, such as the < of </DIV>. The builder still puts its own
  // CR LF before the chapter and the section.
  BuildWorkingText("<P>\n%%ABeginChapter%%\n%%AlphaBeginSection[TABLE]%%\n%%AlphaEndSection%%\n</DIV>\n"
                   "%%AEndChapter%%\n</BODY>\n",
                   &a, 1, out);
  EXPECT_EQ(out.Text(),
            "<P>\n\r\n%%ABeginChapter%%\n\r\n%%AlphaBeginSection[TABLE]%%\n%%AlphaEndSection%%\n</DIV>\n"
            "%%AEndChapter%%\n</BODY>\n");

  TemplateOutput noChapter;
  // A template without chapters is passed through whole, whatever the selection.
  BuildWorkingText("just text\n", &a, 1, noChapter);
  EXPECT_EQ(noChapter.Text(), "just text\n");
}

// Sets up a small module folder, with a template and a language file below Template/, in a
// temporary directory. The module path ends with a slash, and message boxes are recorded so that
// tests can check which text a failure shows. Members are destroyed in reverse order, so the
// environment outlives the directory and the recorder.
class TemplateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language table outlives a single test, so strings loaded by an earlier one would
    // otherwise still be found here.
    ResetRplVariables();
    module = dir.path() + "/qvm_site/";
    dir.Write("qvm_site/Template/Report.var", FixtureText());
    dir.Write("qvm_site/Template/English.rpl",
              "<GeneralTC> {General}\r\n<TopPagesTC> {Top pages}\r\n<TopUsersTC> {Users}\r\n"
              "<TopUsersTabulonTC> {Users by name}\r\n");
  }
  void TearDown() override { ResetRplVariables(); }
  // The test's own fault hook, the real one again when the test ends.
  qvp::InstalledEnv env;
  qvtest::TempDir dir;
  std::string module;
  qvp::MessageBoxRecorder boxes;
};

TEST_F(TemplateFilesTest, BuildsAndExpandsTheWorkingTemplate) {
  const auto sections = Selection(false, true, false);
  const std::string working = dir / "qvm_site/Template/TEMP0.HTM";
  // The template is stored as Report.var; asking for "report.VAR" checks that the name is found in
  // any case.
  ASSERT_TRUE(BuildWorkingTemplate(working.c_str(), module.c_str(), sections.data(), 3, "report.VAR"));
  TemplateOutput expected;
  BuildWorkingText(FixtureText(), sections.data(), 3, expected);
  EXPECT_EQ(qvtest::ReadAll(working), expected.Text());

  // Expands the file in place and loads English.rpl on the way. The in-memory expansions further
  // down take no file name and rely on the strings loaded here.
  ASSERT_TRUE(ExpandLanguageStrings(working.c_str(), module.c_str(), "ENGLISH", LanguageSubstitutes{}));
  const std::string expanded = qvtest::ReadAll(working);
  EXPECT_NE(expanded.find("<H1>General</H1>"), std::string::npos);
  EXPECT_NE(expanded.find("[TABLE, {Top pages}]"), std::string::npos);
  EXPECT_EQ(expanded.find("LANG_STR"), std::string::npos);
  EXPECT_TRUE(boxes.boxes().empty());

  LanguageSubstitutes tabulon;
  // With this flag TopUsersTC is looked up as TopUsersTabulonTC, giving "Users by name". An
  // unknown name expands to nothing, and a LANG_STR< without its closing bracket stays as text.
  tabulon.TabulonIP = true;
  EXPECT_EQ(ExpandLanguageText("LANG_STR<TopUsersTC>/LANG_STR<Unknown>/LANG_STR<open", tabulon),
            "Users by name//LANG_STR<open");
  EXPECT_EQ(ExpandLanguageText("LANG_STR<TopUsersTC>", LanguageSubstitutes{}), "Users");
}

// The expansion is written back over the template a block at a time, growing and shrinking it:
// pieces that fill blocks, a literal longer than a block, a last shorter block.
TEST_F(TemplateFilesTest, ExpandsATemplateLongerThanItsWriteBlocks) {
  // The run of 70000 characters stands for the long literal, and the loop then adds 20000 short
  // pieces, so that replacements fall at many different places relative to the block ends.
  std::string text = "<P>LANG_STR<TopUsersTC>" + std::string(70000, 'x') + "LANG_STR<Unknown>";
  for (int i = 0; i < 20000; ++i) text += i % 3 ? "LANG_STR<GeneralTC>|" : "LANG_STR<TopPagesTC>;";
  text += "tail LANG_STR<open";
  const std::string working = dir / "qvm_site/Template/TEMP2.HTM";
  dir.Write("qvm_site/Template/TEMP2.HTM", text);
  ASSERT_TRUE(ExpandLanguageStrings(working.c_str(), module.c_str(), "English", LanguageSubstitutes{}));
  const std::string expanded = qvtest::ReadAll(working);
  // The in-memory expansion serves as the reference, using the strings that the call above has
  // just loaded.
  EXPECT_EQ(expanded, ExpandLanguageText(text, LanguageSubstitutes{}));
  EXPECT_EQ(expanded.substr(0, 8), "<P>Users");
  EXPECT_EQ(expanded.substr(expanded.size() - 18), "tail LANG_STR<open");

  // Shorter than before: the file ends where the expansion does.
  dir.Write("qvm_site/Template/TEMP2.HTM", "LANG_STR<Unknown>" + std::string(100000, 'y') + "LANG_STR<Unknown>");
  // Two unknown strings of 17 characters vanish, so the file shrinks from 100034 to 100000 bytes.
  // If it were not cut at the new end, 34 old bytes would remain.
  ASSERT_TRUE(ExpandLanguageStrings(working.c_str(), module.c_str(), "English", LanguageSubstitutes{}));
  EXPECT_EQ(qvtest::ReadAll(working), std::string(100000, 'y'));
}

TEST_F(TemplateFilesTest, FailuresShowTheirMessages) {
  const auto sections = Selection(true, true, true);
  const std::string working = dir / "qvm_site/Template/TEMP1.HTM";
  // Having no section list at all is a silent failure: the result is false, but the user sees no
  // message.
  EXPECT_FALSE(BuildWorkingTemplate(working.c_str(), module.c_str(), nullptr, 0, "Report.var"));
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_FALSE(BuildWorkingTemplate(working.c_str(), module.c_str(), sections.data(), 3, "Missing.var"));
  EXPECT_EQ(boxes.last().text, "Can't Load template file");
  EXPECT_EQ(boxes.last().caption, "Load");
  // The template loads this time, but the target folder does not exist, so the failure is reported
  // as a save.
  EXPECT_FALSE(BuildWorkingTemplate((dir / "no/such/dir/T.HTM").c_str(), module.c_str(), sections.data(), 3,
                                    "Report.var"));
  EXPECT_EQ(boxes.last().text, "Cannot Save template file!");
  EXPECT_EQ(boxes.last().caption, "Save");
  // Neither build above got as far as writing TEMP1.HTM, so there is no file to expand. This
  // wording differs from the one for a template that cannot be loaded.
  EXPECT_FALSE(ExpandLanguageStrings(working.c_str(), module.c_str(), "English", LanguageSubstitutes{}));
  EXPECT_EQ(boxes.last().text, "Cannot Load template file");
  EXPECT_EQ(boxes.last().caption, "Load");

  // With a registered error display (which logs in unattended runs) no box is shown.
  static std::string shown;
  // The display is a plain function pointer, so the lambda can't capture anything and passes its
  // text out through the static string.
  glpfnDisplayReportError = [](HWND, LPCSTR caption, LPCSTR text, UINT, UINT, int) {
    shown = std::string(caption) + ": " + text;
  };
  // Drops the boxes recorded above; otherwise the check for no boxes at the end could not hold.
  boxes.Clear();
  EXPECT_FALSE(BuildWorkingTemplate(working.c_str(), module.c_str(), sections.data(), 3, "Missing.var"));
  // The pointer is global and has to be cleared again, or later tests would send their messages
  // here instead of to a box.
  glpfnDisplayReportError = nullptr;
  EXPECT_EQ(shown, "Load: Can't Load template file");
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(TemplateFilesTest, VariableFileIsReadOnceAndLookedUpExactly) {
  const std::string rpl = dir.Write("vars/French.rpl", "<Name> {un}\r\n<name> {deux}\r\n<Name> {trois}\r\n<Empty>{}");
  ASSERT_TRUE(fetchvar_ReadVarData(rpl.c_str()));
  char value[FETCHVAR_VALUE_SIZE];
  EXPECT_TRUE(fetchvar_GetVarData("Name", value));
  EXPECT_STREQ(value, "un");  // of two equal names the first read stays
  EXPECT_TRUE(fetchvar_GetVarData("name", value));
  EXPECT_STREQ(value, "deux");
  // Lookups are case-sensitive, unlike file names. A miss also empties the buffer, so it can't
  // leave the previous value behind; only the result tells it from a name whose text is empty, as
  // with "Empty" below.
  EXPECT_FALSE(fetchvar_GetVarData("NAME", value));
  EXPECT_STREQ(value, "");
  EXPECT_TRUE(fetchvar_GetVarData("Empty", value));
  EXPECT_STREQ(value, "");

  // The same file (in any case) is not read again while it is unchanged, and read again once
  // edited: the next report has the text as it is now.
  int opens = 0;
  // Counts how often the file is opened and returns 0, so the opens go ahead. The search is
  // case-sensitive and still has to match when the file is asked for as FRENCH.RPL, so it relies
  // on the path arriving in its on-disk spelling.
  env.SetFaultHook([&](qvp::FaultPoint at, std::string_view path) {
    if (at == qvp::FaultPoint::Open && path.find("French.rpl") != std::string_view::npos) ++opens;
    return 0;
  });
  ASSERT_TRUE(fetchvar_ReadVarData((dir / "VARS/FRENCH.RPL").c_str()));
  EXPECT_EQ(opens, 0);
  dir.Write("vars/French.rpl", "<Name> {changed}");
  ASSERT_TRUE(fetchvar_ReadVarData((dir / "VARS/FRENCH.RPL").c_str()));
  // The hook refers to the local counter and must not stay installed beyond this point.
  env.SetFaultHook({});
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(fetchvar_GetVarData("Name", value));
  EXPECT_STREQ(value, "changed");

  EXPECT_FALSE(fetchvar_ReadVarData((dir / "vars/Missing.rpl").c_str()));
  EXPECT_EQ(boxes.last().text, "Can't Load .Rpl file");
  // A failed load leaves no old strings behind, so a report can't be filled with texts from
  // another language file.
  EXPECT_FALSE(fetchvar_GetVarData("Name", value));
  // After a failed load the earlier file is read afresh.
  ASSERT_TRUE(fetchvar_ReadVarData(rpl.c_str()));
  EXPECT_TRUE(fetchvar_GetVarData("Name", value));
  EXPECT_STREQ(value, "changed");
}

}  // namespace
}  // namespace report_templates_test
