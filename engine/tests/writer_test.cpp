/*
 * Drives the report writer at three depths. The first tests run the template walk in memory: a
 * string source gives the bytes, a fake marker source answers each name, and a sink that can move
 * back shows how text already written is withdrawn. The next ones build a program folder in a
 * temporary directory, fill an analysis by hand and have the report file written, checking the
 * files, status calls and error texts. The last ones read a small log through a real session
 * before asking for its summary. Global recorders collect the callbacks, so they have to be
 * cleared before a test counts on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvwin/env.h"
#include "engine_state.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "progress_plumbing.h"
#include "report_writer.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace writer_test {
namespace {

using namespace hitcore;
using writertest::TestContext;

// ---- The walk over an in-memory template ----

class StringSource : public TemplateSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  bool Read(uint64_t position, char* buffer, size_t length) override {
    // A read is all or nothing: one that would run past the end copies nothing and fails, so the
    // walk has to ask for exactly the bytes that are left.
    if (position + length > text_.size()) return false;
    std::memcpy(buffer, text_.data() + position, length);
    ++reads;
    return true;
  }
  int reads = 0;

 private:
  std::string text_;
};

// Stands in for an output file whose write position can go back. After a move back, the old bytes
// stay behind the position until they are overwritten or Finish cuts them off.
class StringSink : public ReportSink {
 public:
  bool Write(const char* data, size_t length) override {
    // Overwrites what lies behind the position and appends the rest. With "abcdef" and position 4,
    // writing "XYZ" replaces min(3, 2) = 2 characters and gives "abcdXYZ", position 7. The
    // position must not exceed the text's size, which MoveTo checks by letting it go back only.
    text.replace(position, std::min(length, text.size() - position), data, length);
    position += length;
    return true;
  }
  bool MoveTo(uint64_t to) override {
    EXPECT_LE(to, position);  // the write position only moves back
    position = to;
    return true;
  }
  bool Finish() override {
    // Without this cut, a walk that moved back and then wrote less than it had withdrawn would
    // leave the tail of the dropped text in the result.
    text.resize(position);
    return true;
  }
  std::string text;
  size_t position = 0;
};

// Marker texts by name; "count" counts its evaluations.
class FakeMarkers : public MarkerSource {
 public:
  int Marker(std::string_view name, MarkerText& out) override {
    // Clears what an earlier marker may have left in the same object: the branches below set only
    // the members they need, so an old markup or bookmark flag would otherwise stick.
    out.Reset();
    names.emplace_back(name);
    if (name == "count") {
      out.text = std::to_string(++count);
      return kMarkerText;
    }
    if (name == "html") {
      out.text = "<B>a&b</B>";
      out.markup = true;
      return kMarkerText;
    }
    // The transparent comparator lets find() take the string_view without building a std::string.
    // The empty text of "drop" is the case that removes the marker's whole line.
    static const std::map<std::string, std::string, std::less<>> kBookmarks = {
        {"drop", ""},
        {"bm", "%%BookMark%%"},
        {"rm", "%%Remove%%"},
        {"keep", "%%Keep%%"},
        {"bmc", "%%bookmarkcolumn%%"},
        {"rmc", "%%RemoveColumn%%"},
        {"bmch", "%%BookMarkChapter%%"},
        {"rmch", "%%RemoveChapter%%"},
    };
    if (auto it = kBookmarks.find(name); it != kBookmarks.end()) {
      out.text = it->second;
      out.bookmark = 1;
      // The return value tells the walk what to do with the marker; it is worked out from the text
      // by the engine's own function, so the fake does not repeat the mapping.
      return BookmarkCodeOf(out.text);
    }
    if (name == "raw") {
      out.text = "<script>\"x\"</script>";
      return kMarkerText;
    }
    // "vX" yields "X". A name that matches nothing leaves the text empty and still counts as text,
    // which is why "%%unknown%%" simply disappears from the output.
    if (name.starts_with("v")) out.text = std::string(name.substr(1));
    return kMarkerText;
  }
  std::vector<std::string> names;
  int count = 0;
};

// Walks a whole template and returns the output. Pass markers to look at their counters
// afterwards; otherwise a fresh set is used, so that counts do not carry over between calls.
std::string Walk(const std::string& text, bool escape = true, FakeMarkers* markers = nullptr) {
  StringSource in(text);
  StringSink out;
  FakeMarkers own;
  WORD failed = 0;
  EXPECT_TRUE(WalkTemplate(in, text.size(), out, markers ? *markers : own, escape, nullptr, &failed));
  return out.text;
}

TEST(TemplateWalk, ReplacesMarkersAndCarriesOutBookmarks) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The two length cases pin the limit: "v" and 218 letters, 219 in all, is still a name, while
  // 220 letters are text. In that second case the closing "%%" is then free to open the next
  // marker, so "vQ" is still replaced. A name does not run over a line feed either, so a stray
  // "%%" spoils only its own line.
  const Case cases[] = {
      {"text and markers", "a%%vX%%b%%unknown%%c\n", "aXbc\n"},
      {"line dropped with its text", "keep\nbefore %%drop%% after %%vY%%\nnext\n", "keep\nnext\n"},
      {"CR LF line dropped", "a\r\n%%drop%%\r\nb\r\n", "a\r\nb\r\n"},
      {"empty section vanishes", "top\n%%bm%%\nrow1\nrow2\n%%rm%%\nend\n", "top\nend\n"},
      {"filled section keeps its rows", "top\n%%bm%%\nrow1\nrow2\n%%keep%%\nend\n", "top\nrow1\nrow2\nend\n"},
      {"column removed", "<TR>%%bmc%%<TD>x</TD>%%rmc%%<TD>y</TD></TR>\n", "<TR><TD>y</TD></TR>\n"},
      {"column then line dropped", "a\n<TR>%%bmc%%<TD>x</TD>%%rmc%%<TD>y%%drop%%\nb\n", "a\nb\n"},
      {"chapter vanishes", "h\n%%bmch%%\n%%bm%%\nr\n%%keep%%\n%%rmch%%\nt\n", "h\nt\n"},
      {"row drop inside a kept section", "%%bm%%\n<TR>%%vA%%</TR>\n<TR>%%drop%%</TR>\n%%keep%%\n", "<TR>A</TR>\n"},
      {"last line without line feed dropped", "a\nb%%drop%%c", "a\n"},
      {"stray %% before a line feed", "100%% sure\n%%vZ%%\n", "100%% sure\nZ\n"},
      {"unclosed marker at the end", "tail %%open", "tail %%open"},
      {"percent signs", "50% off %%v1%%%\n", "50% off 1%\n"},
      {"name too long is text", "%%" + std::string(220, 'n') + "%%vQ%%", "%%" + std::string(220, 'n') + "Q"},
      {"longest name", "%%v" + std::string(218, 'n') + "%%", std::string(218, 'n')},
      {"empty name", "a%%%%b", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.in), c.out) << c.name;
}

// The second line shows the effect: had the "count" behind "drop" been evaluated, the output would
// be "2" instead of "1". Evaluating a marker can have side effects, so skipping it matters.
TEST(TemplateWalk, DroppedRestOfLineIsNotEvaluated) {
  FakeMarkers markers;
  EXPECT_EQ(Walk("%%drop%% %%count%%\n%%count%%\n", true, &markers), "1\n");
  EXPECT_EQ(markers.count, 1);
}

TEST(TemplateWalk, EscapesDataButNotMarkup) {
  // Both markers return text with special characters, but only "html" sets the markup flag, so its
  // "a&b" passes as it is while "raw" is escaped.
  EXPECT_EQ(Walk("<TD>%%raw%%</TD>%%html%%\n"), "<TD>&lt;script&gt;&quot;x&quot;&lt;/script&gt;</TD><B>a&b</B>\n");
  EXPECT_EQ(Walk("%%raw%%\n", false), "<script>\"x\"</script>\n");
}

// A marker, or a dropped line, placed so that it crosses the first block boundary.
TEST(TemplateWalk, MarkersAcrossTheBlockBoundary) {
  // "%%vVALUE%%" is 10 characters long. Starting 12 before the boundary it ends 2 short of it, at
  // 10 it ends exactly there, from 9 to 1 it is cut in two, and from 0 on it lies wholly in the
  // second block.
  for (size_t at = kTemplateBlockSize - 12; at <= kTemplateBlockSize + 2; ++at) {
    std::string filler(at, 'x');
    // Breaks the filler into lines of 100 characters, so that a dropped line starts shortly before
    // the marker and not at the beginning of the text.
    for (size_t i = 99; i < at; i += 100) filler[i] = '\n';
    const std::string before = filler + "%%vVALUE%% tail\nnext\n";
    EXPECT_EQ(Walk(before), filler + "VALUE tail\nnext\n") << at;

    // The marker drops its line, whose line feed may lie in the next block.
    const size_t lineStart = filler.rfind('\n') + 1;
    // The 0 to 6 extra characters shift the line feed against the boundary as well, so the end of
    // the dropped line is sometimes found in the same block as its marker and sometimes not.
    const std::string dropped = filler + "%%drop%%" + std::string(at % 7, 'y') + "\nnext\n";
    // All text since the line's start has to go, including what belongs to the block before; the
    // line feed in front of it must stay.
    EXPECT_EQ(Walk(dropped), filler.substr(0, lineStart) + "next\n") << at;
  }
  // A section whose end lies blocks away from its beginning.
  std::string rows;
  while (rows.size() < 3 * kTemplateBlockSize) rows += "<TR><TD>row</TD></TR>\r\n";
  // The closing marker decides about rows that were read more than three blocks earlier: "rm" must
  // withdraw them all, "keep" must leave them unchanged and take out only the two marker lines.
  EXPECT_EQ(Walk("top\n%%bm%%\n" + rows + "%%rm%%\nend\n"), "top\nend\n");
  EXPECT_EQ(Walk("top\n%%bm%%\n" + rows + "%%keep%%\nend\n"), "top\n" + rows + "end\n");
}

// A source that refuses every read, with a length of 10 so that there is something to ask for. The
// walk must return false and name the reason through its last parameter.
TEST(TemplateWalk, ShortReadFails) {
  class ShortSource : public TemplateSource {
   public:
    bool Read(uint64_t, char*, size_t) override { return false; }
  } in;
  StringSink out;
  FakeMarkers markers;
  WORD failed = 0;
  EXPECT_FALSE(WalkTemplate(in, 10, out, markers, true, nullptr, &failed));
  EXPECT_EQ(failed, kTextFailedToRead);
}

TEST(TemplateWalk, ProgressIsReportedPerMarker) {
  // Static, because a lambda without captures can still reach it and so convert to a plain
  // function pointer. It outlives the test, hence the clear() for a repeated run.
  static std::vector<int> percents;
  percents.clear();
  StringSource in("%%vA%%" + std::string(94, ' ') + "%%vB%%");
  StringSink out;
  FakeMarkers markers;
  EXPECT_TRUE(WalkTemplate(in, 106, out, markers, true, [](int percent) { percents.push_back(percent); }, nullptr));
  // The percentage is taken where a marker starts. The text has 6 + 94 + 6 = 106 characters and
  // the second marker starts at 100, so 100 * 100 / 106 gives 94.
  EXPECT_EQ(percents, (std::vector<int>{0, 94}));
}

TEST(TemplateWalk, ProgressRepeatsAPercentageOnlyEverySoManyMarkers) {
  // 300 markers within the first per cent, then one at the end: each call pumps the caller's
  // messages, so one per marker would cost more than the markers.
  static std::vector<int> percents;
  percents.clear();
  std::string text;
  for (int i = 0; i < 300; ++i) text += "%%vA%%";
  text += std::string(200000, ' ') + "%%vB%%";
  StringSource in(text);
  StringSink out;
  FakeMarkers markers;
  EXPECT_TRUE(WalkTemplate(in, text.size(), out, markers, true, [](int percent) { percents.push_back(percent); },
                           nullptr));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 99);
  // The last of the 300 markers starts at 1794 of 201806 characters, still 0 per cent. Of these
  // the first is reported and then every 64th: markers 0, 64, 128, 192 and 256, five calls, as 1 +
  // 299 / 64 says.
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 0), 1 + 299 / 64);
}

// ---- The report file ----

constexpr const char* kWriterTexts = R"(qvr 1
library WRTEXTS
language 1033 ENGLISH
strings
  5591 "Failed to open %s"
  5593 "Failed to read!"
  5594 "Failed to write!"
  5595 "Out of Memory!"
  5596 "Failed to create %s"
  5598 "Section %s"
end
)";

// "Framed" differs from "Test" in asking for a frame page; its width of 25 returns as "25%,*" in
// the expected FRAMESET.
constexpr const char* kStyles =
    "[Test]\r\nTable Columns=01\r\nPage Background Color=FFFFEE\r\nTitle Font=Serif\r\n"
    "[Framed]\r\nFrame Page=1\r\nTOC Width=25\r\n";

const std::string kFixtures = std::string(QV_ENGINE_FIXTURES) + "/writer/";

struct StatusCall {
  int flag;
  std::string text;
  int kind;
  // Lets EXPECT_EQ compare whole vectors of calls, so the order and number of calls are checked
  // along with their contents.
  bool operator==(const StatusCall&) const = default;
};
std::vector<StatusCall> g_status;
// Keeps only calls with flag 1 and drops the others, so the expected lists do not show every
// status call. A null text is stored as an empty one.
void RecordStatus(int flag, LPSTR text, int kind) {
  if (flag == 1) g_status.push_back({flag, text ? text : "", kind});
}

class ReportFileTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    // The program folder and the language file have to be in place before LoadLibraryA, which is
    // given only a bare name. The loaded handle is in turn needed for CVX_Register, so these steps
    // cannot change places.
    qvp::SetProgramDir(dir_.path());
    root_ = dir_.path() + "/";
    dir_.Write("res/wrtexts/ENGLISH.qvr", kWriterTexts);
    language_ = LoadLibraryA("wrtexts");
    ASSERT_NE(language_, nullptr);
    std::filesystem::create_directories(root_ + "qvm_site/datfiles");
    const std::string setFolder = root_ + "qvm_site/datfiles/";
    ASSERT_NE(CVX_Register(setFolder.c_str(), 60, 1, nullptr, nullptr, language_, nullptr, nullptr), 0xFFFF);
    dir_.Write("Style.ini", kStyles);
    dir_.Write("qvm_site/qvm_site.ini", "[defaults]\r\nReportFrameExt=html\r\n");
    dir_.Write("Base/Images/qvlogoss.gif", "logo");
    dir_.Write("qvm_site/images/loganlz.gif", "analyser");
    dir_.Write("qvm_site/Template/ENGLISH.RPL", qvtest::ReadAll(kFixtures + "ENGLISH.RPL"));
    std::filesystem::create_directories(root_ + "out");
    SetWorkingTemplate(qvtest::ReadAll(kFixtures + "report.htm"));
    std::snprintf(context_->imagePagePath, MAX_PATH, "%sBase/Images/TEMP0.HTM", root_.c_str());
    SetReport("out/site.report.htm");
    FillAnalysis();
    job_.styleName = "Test";
    moduleFolder_ = root_ + "qvm_site/";
    // The folder strings are members, not locals, so the pointers handed out here stay good for
    // the whole test as long as nobody changes the strings.
    job_.moduleFolder = moduleFolder_.c_str();
    job_.programFolder = root_.c_str();
    job_.languageName = "ENGLISH";
    g_status.clear();
  }
  void TearDown() override {
    // Undoes SetUp from the top down: the set that was registered with the language handle goes
    // before the library is freed. This also runs when an ASSERT in SetUp failed, so the handle
    // may still be null.
    ResetWriterState();
    CVX_DeRegister(0);
    ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  void SetWorkingTemplate(const std::string& text) {
    const std::string path = dir_.Write("qvm_site/Template/TEMP0.HTM", text);
    std::snprintf(context_->workingTemplatePath, MAX_PATH, "%s", path.c_str());
  }
  void SetReport(const std::string& name) {
    // The member and the context's path are set together, because the tests look for their output
    // under report_ while the writer is given the context.
    report_ = root_ + name;
    std::snprintf(context_->sessionTemplatePath, MAX_PATH, "%s", report_.c_str());
  }
  std::string ErrorText() {
    char text[SUMMARY_ERROR_SIZE];
    // The result becomes a std::string before the local buffer goes out of scope.
    return CVX_GetSummaryErrMsg(text);
  }

  // Every family the golden template shows, with a URL and an agent that hold markup.
  void FillAnalysis() {
    // The figures fit together: 900 + 100 hits less 40 failed ones leave 960, also the sum of the
    // three documents below (600 + 300 + 60), and the 90 weekend hits are Saturday's 60 and
    // Sunday's 30. Keep this when changing one of them.
    TemplateTable& s = context_->templateTable;
    s.hits[0] = 900;
    s.hits[1] = 100;
    s.failedHits[1] = 40;
    s.visits[0] = 30;
    s.domesticVisits[0] = 12;
    s.UserSessionsTime = 3000;
    s.UserSessionsTimeCount = 1;
    s.Failed404 = 40;
    s.FormHits = 3;
    s.FailedFormHits = 1;
    s.weekendDays = 2;
    s.weekendHits = 90;
    std::strcpy(s.busiestDayByHits.label, "Sat, May 2 1998");
    s.busiestDayByHits.value = 610;
    context_->reportStart = 893980800;
    // The range is four whole days from 1 May 1998, 00:00 GMT, so the end is the last second of 4
    // May, as in the range text below.
    context_->reportEnd = 893980800 + 4 * 86400 - 1;
    // The clock takes milliseconds; the ull suffix makes the product 64 bits wide, which a 32-bit
    // one could not hold.
    env_.SetFakeClock((893980800ull + 10 * 86400) * 1000);  // the range has passed
    std::strcpy(context_->reportTitle, "Site \"A\" & <B>");
    std::strcpy(context_->profileDescription, "Shop <main>");
    std::strcpy(context_->generatedOnText, "May 5 1998");
    std::strcpy(context_->reportRangeText, "05/01/98 - 05/04/98");
    std::strcpy(context_->homePage, "http://shop/");
    context_.Add(TableDocuments, "http://shop/index.htm", 600, 25, 4096000)->qvOriginalIndex = 3;
    context_.Add(TableDocuments, "http://shop/search?q=<script>alert('x')</script>", 300, 5, 1500);
    context_.Add(TableDocuments, "http://shop/a&b.htm", 60, 1, 0);
    ReportTableAt(context_.get(), TableDocuments).rows = 3;
    ReportTableAt(context_.get(), TableHours).empty = 1;
    ReportTableAt(context_.get(), TableStates).empty = 1;
    context_.Add(TableHours, "09:00-09:59", 100);
    context_.Add(TableHours, "14:00-14:59", 300);
    context_.Add(TableWeekdays, "Sat", 60);
    context_.Add(TableWeekdays, "Sun", 30);
    context_.Add(TableWeekdays, "Mon", 210);
    context_.Add(TableCountries, "DE", 7);
    context_.Add(TableCountries, "ZZ", 2);
    context_.Add(TableBrowsers, "Mozilla/4.0 (compatible; \"Quoted\" <b>)", 44);
    NameTableItem* engine = context_.Add(TableSearchEngines, "Finder", 9);
    engine->searchWords = static_cast<SearchWordEntry**>(std::calloc(1, sizeof(SearchWordEntry*)));
    engine->searchWords[0] = static_cast<SearchWordEntry*>(std::calloc(1, sizeof(SearchWordEntry)));
    engine->searchWords[0]->text = strdup("cheap & \"good\"");
    engine->searchWords[0]->qvHits = 9;
    engine->qvTopNamesCount = 1;
    context_.Add(TableClientHosts, "host.example", 12);
    context_.Add(context_->templateTable.TopUsersPtr, "visitor", 12);
    context_.Add(TableForms, "/order?<x>", 1)->qvOriginalIndex = 2;
    context_.Add(TablePaths, "0000000300010002", 1);
    context_.Add(TableAds, "Banner", 0);
    context_.Add(TableAdViews, "Banner", 200);
    context_.Add(TableAdClicks, "Banner", 10);
  }

  qvtest::TempDir dir_;
  std::string root_;
  std::string moduleFolder_;
  std::string report_;
  HINSTANCE language_ = nullptr;
  TestContext context_;
  ReportJob job_;
};

TEST_F(ReportFileTest, WritesTheGoldenReport) {
  ASSERT_EQ(WriteReportFile(job_, context_.get(), RecordStatus), 1) << ErrorText();
  const std::string written = qvtest::ReadAll(report_);
  // The variable's value is the path to write the new report to. The comparison below still runs
  // against the fixture, so the test keeps failing until the written file has been put in its
  // place. Binary mode keeps the line ends as they are.
  if (const char* regenerate = std::getenv("QV_WRITE_GOLDEN")) {
    std::ofstream(regenerate, std::ios::binary) << written;
  }
  EXPECT_EQ(written, qvtest::ReadAll(kFixtures + "report.golden.htm"));
  EXPECT_EQ(g_status, (std::vector<StatusCall>{{1, "qvlogoss.gif", 1},
                                               {1, root_ + "out/loganlz.gif", 1},
                                               {1, report_, 0}}));
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/qvlogoss.gif"), "logo");
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/loganlz.gif"), "analyser");
  EXPECT_FALSE(std::filesystem::exists(root_ + "out/site_b.html"));  // no frame page asked for
}

TEST_F(ReportFileTest, FramePageWithTableOfContents) {
  job_.styleName = "Framed";
  SetWorkingTemplate("<H1>%%ReportHeader%%</H1>\n");
  ASSERT_EQ(WriteReportFile(job_, context_.get(), RecordStatus), 1) << ErrorText();
  // With a frame page, the report's own path receives the frameset and the content moves to a file
  // beside it. Its name is the report's up to the first dot, "site" from "site.report.htm", plus
  // "_b" and the extension set as ReportFrameExt.
  EXPECT_EQ(qvtest::ReadAll(report_),
            "<HTML>\r\n<HEAD>\r\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\r\n"
            "<TITLE>Site &quot;A&quot; &amp; &lt;B&gt;</TITLE>\r\n</HEAD>\r\n"
            "<FRAMESET COLS=\"25%,*\" BORDER=2>\r\n"
            "<FRAME SRC=\"site_t.html\" NAME=TOC SCROLLING=AUTO>\r\n"
            "<FRAME SRC=\"site_b.html\" NAME=CONTENT SCROLLING=AUTO>\r\n"
            "</FRAMESET>\r\n<BODY>\r\n</BODY>\r\n</HTML>");
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/site_b.html"), "<H1>Site &quot;A&quot; &amp; &lt;B&gt;</H1>\n");
  EXPECT_TRUE(std::filesystem::exists(root_ + "out/site_t.html"));
  // Picture copies are reported before the pages, so only the last three calls are compared here.
  const std::vector<StatusCall> pages(g_status.end() - 3, g_status.end());
  EXPECT_EQ(pages, (std::vector<StatusCall>{{1, report_, 0},
                                            {1, root_ + "out/site_b.html", 0},
                                            {1, root_ + "out/site_t.html", 0}}));
}

TEST_F(ReportFileTest, TextReportsGetNoFramePageAndNoEscaping) {
  job_.styleName = "Framed";
  SetWorkingTemplate("%%TopDocumentsDesc[1]%%\n");
  // The extension is in capitals to show that its case does not matter. Index 1 is the second
  // document, the one whose URL holds markup.
  SetReport("out/site.TXT");
  ASSERT_EQ(WriteReportFile(job_, context_.get(), RecordStatus), 1);
  EXPECT_EQ(qvtest::ReadAll(report_), "http://shop/search?q=<script>alert('x')</script>\n");
  EXPECT_FALSE(std::filesystem::exists(root_ + "out/site_b.html"));
}

TEST_F(ReportFileTest, OfficeOutputCopiesNoPicturesAndFramesNothing) {
  job_.styleName = "Framed";
  SetWorkingTemplate("x\n");
  SetReport("out/REPORT.DOC");
  // This overload takes the run's state from the caller, so the settings derived from the ".DOC"
  // name can be read after the call.
  ReportWrite run(job_);
  ASSERT_EQ(WriteReportFile(run, job_, context_.get(), RecordStatus), 1);
  EXPECT_EQ(context_->wordProcessorFlag, 1);
  EXPECT_EQ(run.settings.graphType, 2);
  EXPECT_EQ(run.settings.fullPath, 1);
  EXPECT_EQ(g_status, (std::vector<StatusCall>{{1, report_, 0}}));
  EXPECT_EQ(qvtest::ReadAll(report_), "x\n");
  EXPECT_FALSE(std::filesystem::exists(root_ + "out/REPORT_b.html"));
}

TEST_F(ReportFileTest, FailedWriteFailsWithItsText) {
  const std::string report = report_;
  // Fails writes to this one path only, so the template and the pictures still get through. The
  // path is captured by value because env_ keeps the hook beyond this function's locals.
  env_.SetFaultHook([report](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Write && path == report ? ENOSPC : 0;
  });
  EXPECT_EQ(WriteReportFile(job_, context_.get(), RecordStatus), 0);
  EXPECT_EQ(ErrorText(), "Failed to create " + report_ + ": There is not enough space on the disk.");
  EXPECT_FALSE(std::filesystem::exists(report_));  // no half-written report stays
}

// The working template is rewritten in place with its language strings: when that write fails,
// no report is made from what is left of it.
TEST_F(ReportFileTest, FailedLanguageExpansionWritesNoReport) {
  SetWorkingTemplate("LANG_STR<Title>\n");
  const std::string working = context_->workingTemplatePath;
  env_.SetFaultHook([working](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Write && path == working ? ENOSPC : 0;
  });
  EXPECT_EQ(WriteReportFile(job_, context_.get(), RecordStatus), 0);
  EXPECT_EQ(ErrorText(), "Failed to write!");
  EXPECT_FALSE(std::filesystem::exists(report_));
}

TEST_F(ReportFileTest, MissingWorkingTemplateFailsBeforeTheReport) {
  std::filesystem::remove(context_->workingTemplatePath);
  EXPECT_EQ(WriteReportFile(job_, context_.get(), RecordStatus), 0);
  EXPECT_EQ(ErrorText(), std::string("Failed to open ") + context_->workingTemplatePath);
  EXPECT_FALSE(std::filesystem::exists(report_));
}

TEST_F(ReportFileTest, MissingPictureKeepsItsTextButTheReportIsWritten) {
  std::filesystem::remove(root_ + "Base/Images/qvlogoss.gif");
  SetWorkingTemplate("x\n");
  EXPECT_EQ(WriteReportFile(job_, context_.get(), RecordStatus), 1);
  // An error text alone does not mean that the report failed: the return value decides, and the
  // text here tells of the picture.
  EXPECT_EQ(ErrorText(), "Failed to open " + root_ + "Base/Images/qvlogoss.gif");
  EXPECT_EQ(qvtest::ReadAll(report_), "x\n");
}

TEST_F(ReportFileTest, ReferrerLogsRebuildTheirTemplateWithoutVisitTables) {
  dir_.Write("qvm_site/Template/referlog.var",
             "Referrers %%HeaderTotalHits%%\n%%TopReferersBeginSection%%\n<TR>%%HeaderTotalUsers%%</TR>\n"
             "%%TopReferersEndSection%%\n");
  TemplateSectionInfo section{};
  job_.sections = &section;
  job_.sectionCount = 1;
  context_->analysisLogKind = 7;
  ASSERT_EQ(WriteReportFile(job_, context_.get(), RecordStatus), 1) << ErrorText();
  // The output comes from referlog.var, not from the working template that SetUp wrote. The
  // analysis has no referrers, so the section vanishes with its row, and only the first line
  // remains.
  EXPECT_EQ(qvtest::ReadAll(report_), "Referrers 960\n");
  EXPECT_EQ(ReportTableAt(context_.get(), TableHours).empty, 1);
  // FillAnalysis did add a path, so this table was emptied by the writer.
  EXPECT_EQ(ReportTableAt(context_.get(), TablePaths).empty, 1);
  EXPECT_EQ(ReportTableAt(context_.get(), TableDocuments).empty, 0);
}

std::vector<int> g_continued;
int Continue(WORD percent) {
  g_continued.push_back(percent);
  return 0;  // asks to stop: the report is written to its end all the same
}
int g_idled = 0;
void Idle() { ++g_idled; }

TEST_F(ReportFileTest, SessionJobAndContinueCallback) {
  auto session = std::make_unique<ReportSession>();
  std::snprintf(session->StyleName, sizeof session->StyleName, "Test");
  std::snprintf(session->SetParentFolder, sizeof session->SetParentFolder, "%s", moduleFolder_.c_str());
  std::snprintf(session->SetRootFolder, sizeof session->SetRootFolder, "%s", root_.c_str());
  std::snprintf(session->LanguageName, sizeof session->LanguageName, "ENGLISH");
  session->TemplateSections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
  session->TemplateSectionCount = 1;
  {
    SessionReportJob source(session.get());
    EXPECT_STREQ(source.job.styleName, "Test");
    EXPECT_EQ(std::string(source.job.moduleFolder), moduleFolder_);
    EXPECT_EQ(std::string(source.job.programFolder), root_);
    EXPECT_EQ(source.job.sectionCount, 1);
    // The job object holds a lock on the section memory while it lives. The inner block ends its
    // life, so the count is back to 0 before the memory is freed.
    EXPECT_EQ(GlobalFlags(session->TemplateSections) & GMEM_LOCKCOUNT, 1u);

    dir_.Write("qvm_site/Template/template.var", "%%ReportHeader%%\n");
    ASSERT_TRUE(PrepareSessionWorkingFiles(context_.get(), session.get()));
    // Each folder is searched for its own free name: the image folder has no TEMP0 yet, so the
    // page there gets that number.
    EXPECT_EQ(std::string(context_->workingTemplatePath), moduleFolder_ + "Template/TEMP1.HTM");  // TEMP0 is taken
    EXPECT_EQ(std::string(context_->imagePagePath), root_ + "Base/Images/TEMP0.HTM");
    EXPECT_EQ(qvtest::ReadAll(context_->workingTemplatePath), "%%ReportHeader%%\n");
  }
  EXPECT_EQ(GlobalFlags(session->TemplateSections) & GMEM_LOCKCOUNT, 0u);
  GlobalFree(session->TemplateSections);

  ClientCallbacks& callbacks = Engine().Callbacks;
  callbacks.Idle = callbacks.SavedIdle = Idle;
  g_continued.clear();
  g_idled = 0;
  {
    ContinueCallbackScope scope(Continue);
    SetWorkingTemplate("<%%MSWordAutoExitOrNot%%>\n%%ReportHeader%%\n");
    SessionReportJob source(session.get());
    ASSERT_EQ(WriteReportFile(source.job, context_.get(), RecordStatus), 1);
  }
  // The template has 43 characters and its markers start at 1 and 26: 100 / 43 gives 2 and 2600 /
  // 43 gives 60.
  EXPECT_EQ(g_continued, (std::vector<int>{2, 60}));  // per marker, the answer not heeded
  EXPECT_EQ(qvtest::ReadAll(report_), "<>\nSite &quot;A&quot; &amp; &lt;B&gt;\n");
  EXPECT_EQ(callbacks.Continue, nullptr);
  // The scope puts the callbacks back as they were, and the idle callback did not run during the
  // report.
  EXPECT_EQ(callbacks.Idle, &Idle);
  EXPECT_EQ(g_idled, 0);
}

// ---- A summary session's report ----

constexpr DWORD kMarch4 = 1709510400;  // Monday, 4 March 2024

class SummaryReportTest : public ReportFileTest {
 protected:
  void TearDown() override {
    // The session is closed before the memory and the profile it was created with are released,
    // and the base class takes down the set last. Each handle is checked because RunSession may
    // have stopped half way.
    if (session_) CVX_CloseReport(0, session_, &error_);
    if (sections_) GlobalFree(sections_);
    if (profile_) {
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    ReportFileTest::TearDown();
  }

  // A type-6 session over a three-line log, read to its end.
  void RunSession(const std::string& reportName, const char* style) {
    // The third row asks for a document that the log below does not have; it is there to be
    // dropped. The first two show the two pages, requested twice and once.
    dir_.Write("qvm_site/Template/template.var",
               "<TITLE>%%ReportHeader%%</TITLE>\r\n"
               "%%TopDocumentsBeginSection[TABLE, {Pages}]%%\r\n"
               "<TR><TD>%%TopDocumentsDesc[0]%%</TD><TD>%%TopDocumentsHits[0]%%</TD></TR>\r\n"
               "<TR><TD>%%TopDocumentsDesc[1]%%</TD><TD>%%TopDocumentsHits[1]%%</TD></TR>\r\n"
               "<TR><TD>%%TopDocumentsDesc[2]%%</TD><TD>%%TopDocumentsHits[2]%%</TD></TR>\r\n"
               "%%TopDocumentsEndSection%%\r\n"
               "<P>%%TopBrowsersDesc[0]%%</P>\r\n");
    const char* agent = " \"-\" \"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)\"\n";
    const std::string log = dir_.Write(
        "access.log",
        std::string("10.0.0.1 - - [04/Mar/2024:10:00:00 +0000] \"GET /index.html HTTP/1.0\" 200 512") + agent +
            "10.0.0.1 - - [04/Mar/2024:10:00:05 +0000] \"GET /a&b<i>.html HTTP/1.0\" 200 99" + agent +
            "10.0.0.2 - - [04/Mar/2024:10:01:00 +0000] \"GET /index.html HTTP/1.0\" 200 64" + agent);
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", log.c_str());
    std::snprintf(profile_->HomePageName, sizeof profile_->HomePageName, "http://www.site.test/index.html");
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    // Read after CVX_CreateCorvexEntry, since the name is still empty from calloc before that
    // call.
    const std::string fileName = std::string(profile_->Name) + ".wlp";
    sections_ = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
    SetReport(reportName);
    char output[MAX_PATH];
    std::snprintf(output, sizeof output, "%s", report_.c_str());
    ASSERT_EQ(CVX_Cre8Report(nullptr, 0, profile_, fileName.c_str(), "Site", output, sizeof output, &session_, 76, 0,
                             kMarch4, static_cast<LONG>(kMarch4 + 7 * 86400 - 1), kReportSummary, 0, style, "ENGLISH",
                             "March & <more>", sections_, 1, &error_),
              0);
    // Each call does a part of the work and a result other than 0 ends the loop; the bound keeps a
    // session that does not finish from hanging the test. The loop ends the same way on an error,
    // so error_ is checked behind it.
    for (int steps = 0; steps < 100; ++steps) {
      int refresh = 0;
      if (CVX_PeekReport(0, session_, &refresh, &error_) != 0) break;
    }
    ASSERT_EQ(error_, 0);
  }

  HGLOBAL AnalysisHandle() {
    // The session is a global memory handle, not a pointer, so it is locked just long enough to
    // copy the member out.
    auto* s = static_cast<ReportSession*>(GlobalLock(session_));
    HGLOBAL handle = s->AnalysisHandle;
    GlobalUnlock(session_);
    return handle;
  }

  CorvexEntry* profile_ = nullptr;
  HGLOBAL sections_ = nullptr;
  HGLOBAL session_ = nullptr;
  WORD error_ = 0;
};

TEST_F(SummaryReportTest, WritesTheSessionsReportWithFramePage) {
  RunSession("out/site.report.htm", "Framed");
  g_continued.clear();
  EXPECT_EQ(CVX_DoSummary(session_, Continue, RecordStatus), AnalysisHandle());
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/site_b.html"),
            "<TITLE>March &amp; &lt;more&gt;</TITLE>\r\n"
            "<TR><TD>http://www.site.test/index.html</TD><TD>2</TD></TR>\r\n"
            "<TR><TD>http://www.site.test/a&amp;b&lt;i&gt;.html</TD><TD>1</TD></TR>\r\n"
            "<P>Microsoft Internet Explorer</P>\r\n");
  EXPECT_NE(qvtest::ReadAll(report_).find("<FRAME SRC=\"site_b.html\" NAME=CONTENT SCROLLING=AUTO>"),
            std::string::npos);
  // The template holds ten markers: the header, the section's two ends, six in the rows and the
  // browser. The third row is dropped at its first marker, so its second is not evaluated, which
  // leaves nine.
  EXPECT_EQ(g_continued.size(), 9u);  // one question per marker evaluated
  EXPECT_EQ(Engine().Callbacks.Continue, nullptr);
}

TEST_F(SummaryReportTest, FailedWriteReturnsNullWithItsText) {
  RunSession("out/site.txt", "Framed");
  const std::string report = report_;
  env_.SetFaultHook([report](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Write && path == report ? ENOSPC : 0;
  });
  // Success returns the session's analysis handle, so null is how the caller learns of the
  // failure; the text has to be fetched separately.
  EXPECT_EQ(CVX_DoSummary(session_, Continue, RecordStatus), nullptr);
  EXPECT_EQ(ErrorText(), "Failed to create " + report_ + ": There is not enough space on the disk.");
  EXPECT_FALSE(std::filesystem::exists(report_));
  EXPECT_FALSE(std::filesystem::exists(root_ + "out/site_b.html"));
}

}  // namespace
}  // namespace writer_test
