#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "hitcore/report.h"
#include "report_writer.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace {

using namespace hitcore;
using writertest::TestContext;

// ---- The walk over an in-memory template ----

class StringSource : public TemplateSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  bool Read(uint64_t position, char* buffer, size_t length) override {
    if (position + length > text_.size()) return false;
    std::memcpy(buffer, text_.data() + position, length);
    ++reads;
    return true;
  }
  int reads = 0;

 private:
  std::string text_;
};

class StringSink : public ReportSink {
 public:
  bool Write(const char* data, size_t length) override {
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
      return BookmarkCodeOf(out.text);
    }
    if (name == "raw") {
      out.text = "<script>\"x\"</script>";
      return kMarkerText;
    }
    if (name.starts_with("v")) out.text = std::string(name.substr(1));
    return kMarkerText;
  }
  std::vector<std::string> names;
  int count = 0;
};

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

TEST(TemplateWalk, DroppedRestOfLineIsNotEvaluated) {
  FakeMarkers markers;
  EXPECT_EQ(Walk("%%drop%% %%count%%\n%%count%%\n", true, &markers), "1\n");
  EXPECT_EQ(markers.count, 1);
}

TEST(TemplateWalk, EscapesDataButNotMarkup) {
  EXPECT_EQ(Walk("<TD>%%raw%%</TD>%%html%%\n"), "<TD>&lt;script&gt;&quot;x&quot;&lt;/script&gt;</TD><B>a&b</B>\n");
  EXPECT_EQ(Walk("%%raw%%\n", false), "<script>\"x\"</script>\n");
}

// A marker, or a dropped line, placed so that it crosses the first block boundary.
TEST(TemplateWalk, MarkersAcrossTheBlockBoundary) {
  for (size_t at = kTemplateBlockSize - 12; at <= kTemplateBlockSize + 2; ++at) {
    std::string filler(at, 'x');
    for (size_t i = 99; i < at; i += 100) filler[i] = '\n';
    const std::string before = filler + "%%vVALUE%% tail\nnext\n";
    EXPECT_EQ(Walk(before), filler + "VALUE tail\nnext\n") << at;

    // The marker drops its line, whose line feed may lie in the next block.
    const size_t lineStart = filler.rfind('\n') + 1;
    const std::string dropped = filler + "%%drop%%" + std::string(at % 7, 'y') + "\nnext\n";
    EXPECT_EQ(Walk(dropped), filler.substr(0, lineStart) + "next\n") << at;
  }
  // A section whose end lies blocks away from its beginning.
  std::string rows;
  while (rows.size() < 3 * kTemplateBlockSize) rows += "<TR><TD>row</TD></TR>\r\n";
  EXPECT_EQ(Walk("top\n%%bm%%\n" + rows + "%%rm%%\nend\n"), "top\nend\n");
  EXPECT_EQ(Walk("top\n%%bm%%\n" + rows + "%%keep%%\nend\n"), "top\n" + rows + "end\n");
}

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
  static std::vector<int> percents;
  percents.clear();
  StringSource in("%%vA%%" + std::string(94, ' ') + "%%vB%%");
  StringSink out;
  FakeMarkers markers;
  WalkTemplate(in, 106, out, markers, true, [](int percent) { percents.push_back(percent); }, nullptr);
  EXPECT_EQ(percents, (std::vector<int>{0, 94}));
}

}  // namespace
