// The charting kit as the report writer drives it: loaded by name, called by ordinal, its
// bitmaps converted by the imaging library.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qvwin/error.h"
#include "shims_support.h"

namespace {

using namespace shimtest;

// Members are initialised in declaration order, so `module` must stay first: each entry point
// below it is looked up through that handle.
struct Kit {
  HMODULE module = LoadLibraryA("GSWDLL32.DLL");
  qvgsw::GswStartProc start = Ordinal<qvgsw::GswStartProc>(module, qvgsw::kStartKit);
  qvgsw::GswVoidProc stop = Ordinal<qvgsw::GswVoidProc>(module, qvgsw::kStopKit);
  qvgsw::GswVoidProc attach = Ordinal<qvgsw::GswVoidProc>(module, qvgsw::kAttach);
  qvgsw::GswVoidProc detach = Ordinal<qvgsw::GswVoidProc>(module, qvgsw::kDetach);
  qvgsw::GswDoubleProc baseWidth = Ordinal<qvgsw::GswDoubleProc>(module, qvgsw::kBaseWidth);
  qvgsw::GswDoubleProc baseHeight = Ordinal<qvgsw::GswDoubleProc>(module, qvgsw::kBaseHeight);
  qvgsw::GswOpenProc open = Ordinal<qvgsw::GswOpenProc>(module, qvgsw::kOpenChart);
  qvgsw::GswCloseProc close = Ordinal<qvgsw::GswCloseProc>(module, qvgsw::kCloseChart);
  qvgsw::GswVoidProc redraw = Ordinal<qvgsw::GswVoidProc>(module, qvgsw::kRedraw);
  qvgsw::GswIntProc colors = Ordinal<qvgsw::GswIntProc>(module, qvgsw::kSetColorCount);
  qvgsw::GswIntProc frame = Ordinal<qvgsw::GswIntProc>(module, qvgsw::kSetFrame);
  qvgsw::GswFontProc font = Ordinal<qvgsw::GswFontProc>(module, qvgsw::kSetFont);
  qvgsw::GswTextProc title = Ordinal<qvgsw::GswTextProc>(module, qvgsw::kSetTitle);
  qvgsw::GswTextsProc itemLabels = Ordinal<qvgsw::GswTextsProc>(module, qvgsw::kSetItemLabels);
  qvgsw::GswDataProc data = Ordinal<qvgsw::GswDataProc>(module, qvgsw::kSetData);
  qvgsw::GswLegendProc legendLayout = Ordinal<qvgsw::GswLegendProc>(module, qvgsw::kSetLegendLayout);
  qvgsw::GswTextsProc legends = Ordinal<qvgsw::GswTextsProc>(module, qvgsw::kSetLegends);
  qvgsw::GswTextProc leftTitle = Ordinal<qvgsw::GswTextProc>(module, qvgsw::kSetLeftTitle);
  qvgsw::GswTextProc bottomTitle = Ordinal<qvgsw::GswTextProc>(module, qvgsw::kSetBottomTitle);
  qvgsw::GswStyleProc style = Ordinal<qvgsw::GswStyleProc>(module, qvgsw::kSetStyle);
  qvgsw::GswWriteProc write = Ordinal<qvgsw::GswWriteProc>(module, qvgsw::kWriteFile);
  qvgsw::GswPictureProc picture = Ordinal<qvgsw::GswPictureProc>(module, qvgsw::kGetPicture);

  ~Kit() {
    if (module) FreeLibrary(module);
  }
  // Fills the arguments these tests leave at zero and passes only the format and the path. A test
  // that needs another value there, such as the non-zero first argument in
  // RefusesBadArgumentsAndUnwritableFiles, calls `write` directly.
  int Write(int format, const std::string& path) const {
    return write(0, 0, 0, 0, 0, 0, 0, 0, format, 0, path.c_str());
  }
};

// The writer's chart types, and the style and flags it hands over for each.
enum ChartType { kStackedBars, kBars, kZBars, kPies, kAreas, kLines, kSideBars, kSideStackedBars };

struct StyleWord {
  int32_t style, flags;
};

// Picks the pair that Draw() passes to `style`. Most types choose the style by `threeD`;
// `timeline` changes only the stacked bars, side stacked bars and z bars. For example, flat lines
// give {6, 0x200C} and 3-D lines {13, 12}, with or without a timeline.
StyleWord StyleFor(ChartType type, bool threeD, bool timeline) {
  int32_t bars = threeD ? 4 : 3;
  switch (type) {
    case kStackedBars:
      return {bars, timeline ? 0x2008 : 8};
    case kBars:
      return {bars, 8};
    case kZBars:
      // A timeline fixes style 4 even when `threeD` is false; without one, z bars are styled
      // exactly like kBars.
      return timeline ? StyleWord{4, 0x408} : StyleWord{bars, 8};
    case kPies:
      return {threeD ? 2 : 1, 0x9800};
    case kAreas:
      return {threeD ? 14 : 8, 12};
    case kLines:
      return threeD ? StyleWord{13, 12} : StyleWord{6, 0x200C};
    case kSideBars:
      return {bars, 0xA08};
    case kSideStackedBars:
      return {bars, timeline ? 0x2A08 : 0xA08};
  }
  return {bars, 8};
}

// `name` becomes part of the test name and the name of the saved picture, so it must be unique and
// hold only letters, digits and underscores.
struct ChartCase {
  const char* name;
  ChartType type;
  bool threeD;
  bool timeline;
};

// Tests below pick cases by position (0, 2, 5, 7, 9, 11, 12 and 15), so new cases belong at the
// end. An insertion higher up would silently give those tests another chart.
const ChartCase kCases[] = {
    {"stacked_bars_timeline", kStackedBars, false, true},
    {"stacked_bars_3d_timeline", kStackedBars, true, true},
    {"bars_items", kBars, false, false},
    {"bars_3d_items", kBars, true, false},
    {"bars_timeline", kBars, false, true},
    {"zbars_3d_timeline", kZBars, true, true},
    {"zbars_items", kZBars, true, false},
    {"pie_items", kPies, false, false},
    {"pie_3d_items", kPies, true, false},
    {"pie_3d_timeline", kPies, true, true},
    {"areas_timeline", kAreas, false, true},
    {"areas_3d_timeline", kAreas, true, true},
    {"lines_timeline", kLines, false, true},
    {"lines_3d_timeline", kLines, true, true},
    {"lines_items", kLines, false, false},
    {"side_bars_items", kSideBars, false, false},
    {"side_bars_3d_timeline", kSideBars, true, true},
    {"side_stacked_timeline", kSideStackedBars, false, true},
    {"side_stacked_3d_timeline", kSideStackedBars, true, true},
};

// The size in whole pixels that a chart drawn by Draw() must have once its file is decoded.
struct Drawn {
  int32_t width, height;
};

class ChartKitTest : public ::testing::Test {
 protected:
  // The fatal checks come first, because starting the kit calls through the looked-up pointers.
  // GoogleTest makes a new fixture for each test, so each one starts and attaches the kit afresh.
  void SetUp() override {
    ASSERT_NE(kit_.module, nullptr);
    ASSERT_TRUE(kit_.start && kit_.write && kit_.open && kit_.close && kit_.legendLayout && kit_.bottomTitle);
    ASSERT_TRUE(vic_.Complete());
    // 99 is a marker: the check for 0 below passes only if `start` really wrote the result.
    uint32_t result = 99;
    ASSERT_EQ(kit_.start(&result, "C"), 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(kit_.attach(), 0);
  }
  // GoogleTest runs this even after a fatal failure in SetUp(), when the pointers may be null,
  // hence the checks. It also runs after a test that has already stopped the kit itself.
  void TearDown() override {
    if (kit_.detach) kit_.detach();
    if (kit_.stop) kit_.stop();
  }

  // The report writer's call sequence for one chart, at `size` percent, written to `path`.
  Drawn Draw(const ChartCase& c, const std::string& path, int format = qvgsw::kFormatBitmap, int size = 100,
             int rows = 4) {
    // The base size is scaled down, enlarged by a twentieth, then taken at `size` percent. A base
    // height of 1000 gives 500, then 525, and 262.5 at 50 percent. The fraction goes to `open` as
    // it is; only the returned size is rounded, here to 263, so the kit has to round the same way.
    double w = kit_.baseWidth() / 1.33, h = kit_.baseHeight() / 2.0;
    w = (w + w / 20) * size / 100, h = (h + h / 20) * size / 100;
    uint32_t result = 99;
    int32_t handle = kit_.open(0, 0, 0, 0, w, h, 1000.0, 4595, 259, &result);
    // Draw() returns a value, so it can't use the ASSERT macros, which return nothing. After a
    // failed check the sequence carries on.
    EXPECT_NE(handle, 0);
    EXPECT_EQ(result, 0u);
    kit_.redraw();
    kit_.colors(15);
    kit_.frame(1);
    kit_.font(2, 2, 0, 100);
    kit_.font(3, 2, 0, 100);
    kit_.font(0, 2, 32, 0);
    // The space after \xFF matters: a hex escape takes in every hex digit that follows it, so a
    // "b" directly behind would become part of it.
    kit_.title("Top Pages \xC3\xBC\xFF by Hits");  // a malformed byte among valid UTF-8

    // A timeline has seven points with `rows` series each; an item chart has eight points and one
    // series, and ignores `rows`.
    int32_t points = c.timeline ? 7 : 8, series = c.timeline ? rows : 1;
    std::vector<std::string> labels, names;
    for (int32_t p = 0; p < points; ++p)
      labels.push_back(c.timeline ? "Day " + std::to_string(p + 1) : std::to_string(p + 1) + ".");
    std::vector<double> values;
    // Values are stored point by point, with all series of one point side by side. With four
    // series, point 2 of series 1 sits at index 2 * 4 + 1 = 9 and holds 3 * 3 * 10 + 14 % 13 = 91.
    for (int32_t p = 0; p < points; ++p)
      for (int32_t s = 0; s < series; ++s) values.push_back(double((p + 1) * (s + 2) * 10 + (p * s * 7) % 13));
    // Legends name the series of a timeline, but the single points of an item chart.
    int32_t legendCount = c.timeline ? series : points;
    for (int32_t i = 0; i < legendCount; ++i)
      names.push_back((c.type == kPies ? " " : std::to_string(i + 1) + ". ") + "/docs/page-" + std::to_string(i) +
                      ".html");
    // The pointers are collected only when both string vectors are complete. A later push_back
    // could move the strings and leave the pointers dangling.
    std::vector<const char*> labelPtrs, namePtrs;
    for (auto& l : labels) labelPtrs.push_back(l.c_str());
    for (auto& n : names) namePtrs.push_back(n.c_str());
    if (c.type != kPies) {
      EXPECT_EQ(kit_.itemLabels(points, labelPtrs.data()), 0);
    }
    EXPECT_EQ(kit_.data(points, series, values.data()), 0);
    EXPECT_EQ(kit_.legendLayout(0, 2, 100, 15, 2), 0);
    // At most 15 legends are handed over, the same number as the colours set above. With 20 rows
    // the data still has 20 series, so the kit gets more series than names.
    EXPECT_EQ(kit_.legends(std::min<int32_t>(legendCount, 15), namePtrs.data()), 0);
    kit_.font(1, 2, 0, 100);
    // Side bars run across, so the two axis titles change places.
    bool side = c.type == kSideBars || c.type == kSideStackedBars;
    kit_.leftTitle(side ? "Pages" : "Hits");
    kit_.bottomTitle(side ? "Hits" : "Pages");
    StyleWord sw = StyleFor(c.type, c.threeD, c.timeline);
    EXPECT_EQ(kit_.style(sw.style, sw.flags, 0), 0);
    EXPECT_EQ(kit_.Write(format, path), 0) << c.name;
    kit_.redraw();
    EXPECT_EQ(kit_.close(handle), 0);
    return {int32_t(std::lround(w)), int32_t(std::lround(h))};
  }

  Kit kit_;
  Vic vic_;
  qvtest::TempDir dir_;
};

// Pixels of the series colours (the furniture and the text are grey) in the plot region.
double DataShare(gdImagePtr im) {
  // Counts pixels whose strongest and weakest channels differ by at least 48; a pure grey differs
  // by 0. In a 200 by 100 picture the region is x 20 to 119 and y 15 to 84, or 7000 pixels, so a
  // share above 0.005 needs more than 35 coloured ones.
  int w = gdImageSX(im), h = gdImageSY(im), hits = 0, total = 0;
  for (int y = h * 15 / 100; y < h * 85 / 100; ++y)
    for (int x = w * 10 / 100; x < w * 60 / 100; ++x, ++total) {
      uint32_t c = Rgb(im, x, y);
      int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
      if (std::max({r, g, b}) - std::min({r, g, b}) >= 48) ++hits;
    }
  return double(hits) / total;
}

// A picture for people to look at, in "charts/" beside the test programs.
void SavePng(gdImagePtr im, const std::string& name) {
  std::filesystem::create_directories("charts");
  int bytes = 0;
  // gd allocates the encoded bytes and the caller owns them, so they go back through gdFree() once
  // written.
  void* png = gdImagePngPtr(im, &bytes);
  std::ofstream("charts/" + name + ".png", std::ios::binary).write(static_cast<char*>(png), bytes);
  gdFree(png);
}

class ChartKindTest : public ChartKitTest, public ::testing::WithParamInterface<ChartCase> {};

// Checks the bitmap itself first, then the GIF made from it. GIF stores palette indices, so an
// exact match also shows that the chart uses no more colours than one palette holds.
TEST_P(ChartKindTest, DrawsAndConvertsLosslesslyToGif) {
  const ChartCase& c = GetParam();
  std::string bmp = dir_ / "chart.bmp", gif = dir_ / "chart.gif";
  Drawn size = Draw(c, bmp);
  GdImage bitmap = Decode(bmp, Format::Bmp);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(gdImageSX(bitmap.get()), size.width);
  EXPECT_EQ(gdImageSY(bitmap.get()), size.height);
  // A blank chart of the right size would pass the checks above; this one demands some coloured
  // data.
  EXPECT_GT(DataShare(bitmap.get()), 0.005);

  ASSERT_EQ(vic_.ConvertBmp(bmp, gif, false), 0);
  GdImage picture = Decode(gif, Format::Gif);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(gdImageSX(picture.get()), size.width);
  ASSERT_EQ(gdImageSY(picture.get()), size.height);
  // Mismatches are added up and checked once, so a bad conversion gives one failure with a count
  // instead of one for each pixel.
  int differing = 0;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) differing += Rgb(bitmap.get(), x, y) != Rgb(picture.get(), x, y);
  EXPECT_EQ(differing, 0) << "a chart keeps to 256 colours";
  SavePng(picture.get(), c.name);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChartKindTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChartCase>& info) { return std::string(info.param.name); });

TEST_F(ChartKitTest, AChartDrawnIntoAnEarlierChartsPixelsIsTheSameAsAlone) {
  // A closed chart's pixels are drawn over by the next chart of that size: nothing of it stays.
  const ChartCase& lines = kCases[12];
  const ChartCase& pie = kCases[9];
  Draw(lines, dir_ / "alone.bmp");
  Draw(pie, dir_ / "pie.bmp");
  Draw(lines, dir_ / "after.bmp");
  const std::string alone = ReadFile(dir_ / "alone.bmp");
  EXPECT_FALSE(alone.empty());
  // Shows that the chart in between really painted something else; otherwise the last comparison
  // would prove little.
  EXPECT_NE(ReadFile(dir_ / "pie.bmp"), alone);
  EXPECT_EQ(ReadFile(dir_ / "after.bmp"), alone);
}

TEST_F(ChartKitTest, AChartDrawnIntoASmallerChartsGrownPixelsIsTheSameAsAlone) {
  // The first chart of a started kit has pixels of its own; the next, larger one grows them:
  // the pages it keeps hold the small chart, the pages it adds are new, and all are painted.
  const ChartCase& lines = kCases[12];
  const ChartCase& pie = kCases[9];
  Draw(lines, dir_ / "alone.bmp");
  // Restarting drops what the full-size chart left behind, so the half-size pie is the first chart
  // of the new start.
  kit_.stop();
  uint32_t result = 99;
  ASSERT_EQ(kit_.start(&result, "C"), 0);
  ASSERT_EQ(kit_.attach(), 0);
  const Drawn small = Draw(pie, dir_ / "small.bmp", qvgsw::kFormatBitmap, 50);
  const Drawn large = Draw(lines, dir_ / "grown.bmp");
  // The test means something only if the second chart needs more pixels. The product is taken in
  // 64 bits so that it can't overflow.
  ASSERT_LT(int64_t(small.width) * small.height, int64_t(large.width) * large.height);
  const std::string alone = ReadFile(dir_ / "alone.bmp");
  EXPECT_FALSE(alone.empty());
  EXPECT_EQ(ReadFile(dir_ / "grown.bmp"), alone);
}

// JPEG is lossy, so only the size is compared, not the pixels.
TEST_F(ChartKitTest, JpegConversionKeepsTheSize) {
  std::string bmp = dir_ / "c.bmp", jpg = dir_ / "c.jpg";
  Drawn size = Draw(kCases[5], bmp);
  ASSERT_EQ(vic_.ConvertBmp(bmp, jpg, true), 0);
  GdImage picture = Decode(jpg, Format::Jpeg);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(gdImageSX(picture.get()), size.width);
  EXPECT_EQ(gdImageSY(picture.get()), size.height);
}

// At a quarter of the size and with 20 rows, timelines have far more series and legends than room.
// Item charts keep their eight points and are only made smaller.
TEST_F(ChartKitTest, SmallChartsWithManyLegendsStillDraw) {
  for (const ChartCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bmp = dir_ / "small.bmp";
    Drawn size = Draw(c, bmp, qvgsw::kFormatBitmap, 25, 20);
    GdImage bitmap = Decode(bmp, Format::Bmp);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(gdImageSX(bitmap.get()), size.width);
    EXPECT_EQ(gdImageSY(bitmap.get()), size.height);
    SavePng(bitmap.get(), std::string(c.name) + "_small");
  }
}

// Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its sign
// over the higher bytes. The bytes D7 CD C6 9A read as 0x9AC6CDD7. The caller makes sure that four
// bytes exist at `at`.
uint32_t Le32(const std::string& b, size_t at) {
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Walks the file by fixed offsets: a 22-byte placeable header, the 18-byte metafile header, one
// bitmap record with 28 bytes before its bitmap, and a 6-byte end record.
TEST_F(ChartKitTest, MetafileIsPlaceableWithOneStretchedBitmap) {
  std::string wmf = dir_ / "c.wmf", bmp = dir_ / "c.bmp";
  Drawn size = Draw(kCases[2], wmf, qvgsw::kFormatMetafile);
  Draw(kCases[2], bmp);
  std::string m = ReadFile(wmf), b = ReadFile(bmp);
  // Fatal, because the reads below index into the string without checks of their own.
  ASSERT_GT(m.size(), 22u + 18u + 28u + 6u);
  EXPECT_EQ(Le32(m, 0), 0x9AC6CDD7u);
  uint16_t sum = 0;
  // The checksum is the XOR of the ten 16-bit words before it, bytes 0 to 19, and is stored at
  // byte 20.
  for (size_t i = 0; i < 20; i += 2) sum ^= Le16(m, i);
  EXPECT_EQ(Le16(m, 20), sum);
  EXPECT_EQ(Le16(m, 10), size.width);   // bounds right
  EXPECT_EQ(Le16(m, 12), size.height);  // bounds bottom
  EXPECT_EQ(Le16(m, 22 + 2), 9);        // header words
  // The metafile header gives its size in 16-bit words and doesn't count the placeable header,
  // hence times 2 plus 22.
  EXPECT_EQ(size_t(Le32(m, 22 + 6)) * 2 + 22, m.size());
  size_t record = 22 + 18;
  EXPECT_EQ(Le16(m, record + 4), 0x0F43);
  EXPECT_EQ(Le32(m, record + 6), 0x00CC0020u);
  EXPECT_EQ(Le32(m, 22 + 12), Le32(m, record));  // the largest record is that one
  // The record holds the bitmap without the 14-byte file header that a .bmp begins with, so both
  // sides leave those bytes out.
  EXPECT_EQ(m.substr(record + 28, b.size() - 14), b.substr(14)) << "the record holds the chart bitmap";
  // The length is given explicitly, as the string would otherwise end at its first zero byte. The
  // record is three words long with function 0.
  EXPECT_EQ(m.substr(m.size() - 6), std::string("\x03\x00\x00\x00\x00\x00", 6));
}

// The two widths, 120 and 200, tell which chart a call reached. Once the newer one is closed, the
// older is current again.
TEST_F(ChartKitTest, CallsActOnTheNewestOpenChart) {
  uint32_t result = 0;
  int32_t first = kit_.open(0, 0, 0, 0, 120, 60, 1000.0, 4595, 259, &result);
  int32_t second = kit_.open(0, 0, 0, 0, 200, 100, 1000.0, 4595, 259, &result);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, first);
  EXPECT_EQ(kit_.close(second), 0);
  std::string bmp = dir_ / "first.bmp";
  ASSERT_EQ(kit_.Write(qvgsw::kFormatBitmap, bmp), 0);
  GdImage bitmap = Decode(bmp, Format::Bmp);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(gdImageSX(bitmap.get()), 120);
  EXPECT_EQ(kit_.close(first), 0);
  EXPECT_EQ(kit_.title("late"), qvgsw::kErrNoChart);
  // A handle is good for one close; the second must be refused.
  EXPECT_NE(kit_.close(first), 0);
}

// A report draws its charts on several threads at once: each thread's calls act on the chart it
// opened, whatever the others open, set and close meanwhile.
TEST_F(ChartKitTest, ChartsDrawnOnSeveralThreadsAtOnceAreAsDrawnAlone) {
  const ChartCase* cases[] = {&kCases[0], &kCases[7], &kCases[11], &kCases[15]};
  std::vector<std::string> alone;
  for (size_t t = 0; t < std::size(cases); ++t) {
    const std::string path = dir_ / ("alone" + std::to_string(t) + ".bmp");
    // The reference files are drawn one after another before any thread starts.
    Draw(*cases[t], path);
    alone.push_back(ReadFile(path));
    ASSERT_FALSE(alone.back().empty());
  }
  constexpr int kRounds = 3;
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::size(cases); ++t) {
    // `t` is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives them, since they are joined below. Thread and round are both in
    // the file name, so no two draws share a file.
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) Draw(*cases[t], dir_ / ("t" + std::to_string(t) + "_" + std::to_string(r) + ".bmp"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < std::size(cases); ++t) {
    for (int r = 0; r < kRounds; ++r) {
      // Compared inside EXPECT_TRUE so that a failure doesn't print two whole bitmaps, as
      // EXPECT_EQ would.
      EXPECT_TRUE(ReadFile(dir_ / ("t" + std::to_string(t) + "_" + std::to_string(r) + ".bmp")) == alone[t])
          << cases[t]->name << " round " << r;
    }
  }
  // A thread with no chart of its own has none current, whatever other threads have open.
  uint32_t result = 0;
  const int32_t handle = kit_.open(0, 0, 0, 0, 120, 60, 1000.0, 4595, 259, &result);
  ASSERT_NE(handle, 0);
  // Joined at once, so the other thread makes its call while this thread's chart is still open.
  std::thread([&] { EXPECT_EQ(kit_.title("other"), qvgsw::kErrNoChart); }).join();
  EXPECT_EQ(kit_.title("own"), 0);
  EXPECT_EQ(kit_.close(handle), 0);
}

TEST_F(ChartKitTest, PictureInMemoryIsTheBitmapsPixels) {
  qvgsw::GswPicture picture{};
  EXPECT_EQ(kit_.picture(&picture), qvgsw::kErrNoChart);
  uint32_t result = 0;
  const int32_t handle = kit_.open(0, 0, 0, 0, 161, 77, 1000.0, 4595, 259, &result);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(kit_.picture(nullptr), qvgsw::kErrBadArgument);
  kit_.title("Pages");
  const double values[] = {3, 9, 4};
  kit_.data(3, 1, values);
  const std::string bmp = dir_ / "c.bmp";
  ASSERT_EQ(kit_.Write(qvgsw::kFormatBitmap, bmp), 0);
  ASSERT_EQ(kit_.picture(&picture), 0);
  ASSERT_EQ(picture.width, 161);
  ASSERT_EQ(picture.height, 77);
  // The stride is in bytes, 161 * 4 = 644, while the loop below indexes `pixels` by whole 32-bit
  // pixels, 161 to a row.
  ASSERT_EQ(picture.stride, 161 * 4);
  GdImage bitmap = Decode(bmp, Format::Bmp);
  ASSERT_NE(bitmap, nullptr);
  int differing = 0;
  // Rows run from the top down, as in gd. The mask drops the high byte, which Rgb() has no
  // counterpart for.
  for (int y = 0; y < 77; ++y)
    for (int x = 0; x < 161; ++x) differing += (picture.pixels[y * 161 + x] & 0xFFFFFF) != Rgb(bitmap.get(), x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(kit_.close(handle), 0);
  EXPECT_EQ(kit_.picture(&picture), qvgsw::kErrNoChart);
}

TEST_F(ChartKitTest, RefusesBadArgumentsAndUnwritableFiles) {
  uint32_t result = 0;
  EXPECT_EQ(kit_.open(0, 0, 0, 0, 0.0, 100, 1000.0, 4595, 259, &result), 0);
  EXPECT_EQ(result, uint32_t(qvgsw::kErrBadArgument));
  EXPECT_EQ(kit_.open(0, 0, 0, 0, 1e9, 100, 1000.0, 4595, 259, &result), 0);
  int32_t handle = kit_.open(0, 0, 0, 0, 100, 50, 1000.0, 4595, 259, &result);
  ASSERT_NE(handle, 0);
  EXPECT_NE(kit_.Write(3, dir_ / "x.bin"), 0);
  EXPECT_NE(kit_.Write(qvgsw::kFormatBitmap, dir_ / "missing/folder/x.bmp"), 0);
  // Bypasses Write(), which always passes 0 first. The refusal must come before the file is
  // created, as the next check shows.
  EXPECT_NE(kit_.write(1, 0, 0, 0, 0, 0, 0, 0, qvgsw::kFormatBitmap, 0, (dir_ / "y.bmp").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "y.bmp"));
  // A negative count is refused, and so are positive counts without values.
  EXPECT_NE(kit_.data(-1, 1, nullptr), 0);
  EXPECT_NE(kit_.data(3, 2, nullptr), 0);
  EXPECT_NE(kit_.font(7, 2, 0, 100), 0);
  // TearDown() will detach and stop again after this, so the kit has to put up with both calls
  // when already stopped.
  EXPECT_EQ(kit_.stop(), 0);  // stopping closes what is still open
  EXPECT_NE(kit_.close(handle), 0);
}

// A plain TEST, as the fixture would load and start the real kit. The last error is cleared first,
// so the code read afterwards comes from this load.
TEST(ChartKitLoading, MissingKitFailsCleanly) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("GSWNONE32.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

}  // namespace
