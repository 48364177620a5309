/*
 * Checks how graph markers in a report template become chart files, from parsing the marker to
 * drawing, converting and naming the picture. One group of tests uses the chart libraries and
 * reads the size back from the file headers; another installs recording function tables and
 * compares the calls and arguments the writer hands over. The fixture builds a program folder,
 * registers the engine and fills a small documents table whose numbers the expected values derive
 * from. A test starts a run, expands markers through the fixture and then looks at the files, the
 * recorded calls, the status messages or the error text. Recorders, status list and registration
 * are process-wide, so they are reset around each test.
 */
#include <gtest/gtest.h>

#include "qvwin/replacing_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "chart_conversions.h"
#include "report_charts.h"
#include "report_writer.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace report_charts_test {
namespace {

using namespace hitcore;
using writertest::TestContext;

// Source text of a language module, written to disk and loaded by the fixture. Its wording
// matters: the tests compare error and status messages built from these strings character by
// character.
constexpr const char* kChartTexts = R"(qvr 1
library CHTEXTS
language 1033 ENGLISH
strings
  5591 "Failed to open %s"
  5593 "Failed to read!"
  5594 "Failed to write!"
  5596 "Failed to create %s"
  5597 "Error converting %s to .GIF"
  5598 "Section %s"
  5599 "Creating %s Graph -> %s"
end
)";

const std::string kWriterFixtures = std::string(QV_ENGINE_FIXTURES) + "/writer/";

// When the file is no readable picture, kind says why and both sizes stay 0, so a failed
// comparison shows the reason.
struct Picture {
  std::string kind;  // "GIF", "JPEG", "WMF" or what the file is not
  int width = 0;
  int height = 0;
  bool operator==(const Picture&) const = default;
};
// Lets a failed comparison print something like "GIF 808x403" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Picture& p) {
  return os << p.kind << " " << p.width << "x" << p.height;
}

// Low byte first, as GIF and metafile headers store it: 28 03 gives 0x0328, or 808. The casts keep
// bytes above 0x7F from becoming negative. The caller makes sure that at + 1 lies inside the
// string.
int Le16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
// High byte first, as JPEG stores its lengths and sizes: 03 28 gives 808.
int Be16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]);
}

// The kind and size of a picture file, read from its headers.
Picture ReadPicture(const std::string& path) {
  const std::string b = qvtest::ReadAll(path);
  // Ten bytes reach to the end of the height field. Asking for the trailer byte 0x3B at the end as
  // well keeps a file that was cut short from passing as a GIF.
  if (b.size() >= 10 && (b.compare(0, 6, "GIF89a") == 0 || b.compare(0, 6, "GIF87a") == 0) &&
      static_cast<unsigned char>(b.back()) == 0x3B)
    return {"GIF", Le16(b, 6), Le16(b, 8)};
  // A JPEG must open with its start marker and close with its end marker, so a half-written file
  // is not taken for one.
  if (b.size() > 4 && b.compare(0, 2, "\xFF\xD8") == 0 && b.compare(b.size() - 2, 2, "\xFF\xD9") == 0) {
    // Walks from segment to segment. The bound leaves room for the largest read below, the two
    // width bytes at at + 7 and at + 8.
    for (size_t at = 2; at + 9 < b.size();) {
      if (static_cast<unsigned char>(b[at]) != 0xFF) break;
      const int marker = static_cast<unsigned char>(b[at + 1]);
      // A frame header holds marker, length and one precision byte, then height before width,
      // which is why the width is read from the higher offset.
      if (marker >= 0xC0 && marker <= 0xC3) return {"JPEG", Be16(b, at + 7), Be16(b, at + 5)};
      // The stored length counts its own two bytes but not the two of the marker. A segment of
      // length 16 starting at 2 is thus followed by one at 20.
      at += 2 + static_cast<size_t>(Be16(b, at + 2));
    }
    return {"JPEG without frame"};
  }
  // A placeable metafile: key, handle, bounds (left, top, right, bottom).
  if (b.size() > 22 && b.compare(0, 4, "\xD7\xCD\xC6\x9A") == 0)
    return {"WMF", Le16(b, 10) - Le16(b, 6), Le16(b, 12) - Le16(b, 8)};
  return {b.empty() ? "missing" : "unknown"};
}

// One status message to the client. The callback's third argument is not kept, so no test depends
// on it.
struct StatusCall {
  int flag;
  std::string text;
  bool operator==(const StatusCall&) const = default;
};
std::vector<StatusCall> g_status;
void RecordStatus(int flag, LPSTR text, int) { g_status.push_back({flag, text ? text : ""}); }

// ---- A recording charting kit and imaging library ----

struct KitCall {
  // The kit function's number, or -1 for a call to the imaging library, whose first text then
  // names the operation. One list for both libraries lets a test check their order against each
  // other.
  int ordinal;
  std::vector<double> numbers;
  std::vector<std::string> texts;
};
std::vector<KitCall> g_calls;
std::mutex g_callsLock;  // charts drawn on the report's threads record from them
// What the recording kit returns from write and picture. Zero is success; a test sets another
// value to make drawing fail and sets it back if it goes on.
int g_writeResult = 0;

// Integer arguments arrive converted to double, so that one vector type can hold the arguments of
// any call and tests compare them with a plain list.
void Record(int ordinal, std::vector<double> numbers, std::vector<std::string> texts = {}) {
  std::lock_guard held(g_callsLock);
  g_calls.push_back({ordinal, std::move(numbers), std::move(texts)});
}
// Copies the strings, since the writer's pointers need not stay valid after the kit call returns.
std::vector<std::string> Texts(int32_t count, const char* const* texts) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < count; ++i) out.emplace_back(texts[i]);
  return out;
}

// A function table whose entries note their arguments and report success; the comma expressions
// record first and then yield 0. The base size is fixed at 1024 x 768, from which the tests work
// out the expected chart sizes.
const ChartKitCalls kRecordingKit = [] {
  ChartKitCalls k;
  k.baseWidth = [] { return 1024.0; };
  k.baseHeight = [] { return 768.0; };
  k.open = [](int32_t window, int32_t x, int32_t y, int32_t reserved, double width, double height, double scale,
              int32_t options, int32_t level, uint32_t* area) -> int32_t {
    // An address differs from run to run, so the last argument is noted as 1 for a pointer and 0
    // for null.
    Record(4, {double(window), double(x), double(y), double(reserved), width, height, scale, double(options),
               double(level), area ? 1.0 : 0.0});
    // An arbitrary chart handle, not 0 or 1, so the test of close can tell that the handle from
    // open was passed on.
    return 77;
  };
  k.redraw = [] { return Record(126, {}), 0; };
  k.setColorCount = [](int32_t n) { return Record(15, {double(n)}), 0; };
  k.setFrame = [](int32_t n) { return Record(11, {double(n)}), 0; };
  k.setFont = [](int32_t a, int32_t b, int32_t c, int32_t d) {
    return Record(199, {double(a), double(b), double(c), double(d)}), 0;
  };
  k.setTitle = [](const char* t) { return Record(135, {}, {t}), 0; };
  k.setItemLabels = [](int32_t n, const char* const* t) { return Record(133, {double(n)}, Texts(n, t)), 0; };
  k.setData = [](int32_t points, int32_t series, const double* v) {
    // The two counts come first and then points * series values. The values run point by point:
    // all series of the first point, then all of the second.
    std::vector<double> numbers{double(points), double(series)};
    numbers.insert(numbers.end(), v, v + points * series);
    return Record(127, numbers), 0;
  };
  k.setLegendLayout = [](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    return Record(200, {double(a), double(b), double(c), double(d), double(e)}), 0;
  };
  k.setLegends = [](int32_t n, const char* const* t) { return Record(134, {double(n)}, Texts(n, t)), 0; };
  k.setLeftTitle = [](const char* t) { return Record(137, {}, {t}), 0; };
  k.setBottomTitle = [](const char* t) { return Record(136, {}, {t}), 0; };
  k.setStyle = [](int32_t s, int32_t f, int32_t r) { return Record(138, {double(s), double(f), double(r)}), 0; };
  // Keeps the format and the path and ignores the other arguments. The item test expects no call
  // here, because the writer takes the pixels through picture instead.
  k.write = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t format, int32_t,
               const char* path) { return Record(99, {double(format)}, {path}), g_writeResult; };
  k.picture = [](qvgsw::GswPicture* picture) {
    // Static, because the writer reads the pixels after this function has returned. Two wide and
    // three high, so that swapped sides would show in the recorded bitmap header.
    static const uint32_t pixels[2 * 3] = {};
    *picture = {2, 3, 8, pixels};
    return Record(100, {}), g_writeResult;
  };
  k.close = [](int32_t chart) { return Record(5, {double(chart)}), 0; };
  return k;
}();

// Notes the bitmap header and the path but writes no file. A test with these recorders can
// therefore check what would be saved, not what is on disk.
const ImagingCalls kRecordingImaging = [] {
  ImagingCalls v;
  v.saveGif = [](const char* path, const BITMAPINFOHEADER* h, const void*) {
    return Record(-1, {double(h->biWidth), double(h->biHeight), double(h->biBitCount)}, {"savegifbits", path}), 0;
  };
  v.saveJpg = [](const char* path, const BITMAPINFOHEADER* h, const void*, int32_t quality) {
    return Record(-1, {double(h->biWidth), double(h->biHeight), double(h->biBitCount), double(quality)},
                  {"savejpgbits", path}),
           0;
  };
  return v;
}();

// ---- The fixture: an engine registered in a program folder with the chart libraries ----

class ReportChartsTest : public ::testing::Test {
 protected:
  // The order matters: the program folder is set before the language module is loaded by name, the
  // module before the registration that receives it, and the folders exist before anything is
  // written to them.
  void SetUp() override {
    root_ = dir_.path() + "/";
    const char* dist = std::getenv("QV_PROGRAM_DIR");
    ASSERT_NE(dist, nullptr) << "QV_PROGRAM_DIR names the folder of gswdll32.so and vic32.so";
    // Links instead of copies: a test can remove one from its own folder to play a missing
    // library, and the installed file stays.
    for (const char* library : {"gswdll32.so", "vic32.so"}) {
      std::filesystem::create_symlink(std::string(dist) + "/" + library, root_ + library);
    }
    qvp::SetProgramDir(dir_.path());
    dir_.Write("res/chtexts/ENGLISH.qvr", kChartTexts);
    language_ = LoadLibraryA("chtexts");
    ASSERT_NE(language_, nullptr);
    std::filesystem::create_directories(root_ + "qvm_site/datfiles");
    std::filesystem::create_directories(root_ + "out");
    const std::string setFolder = root_ + "qvm_site/datfiles/";
    // 0xFFFF is the failure value; any other result is the slot. Teardown gives back slot 0, so no
    // other registration may be live when a test starts.
    ASSERT_NE(CVX_Register(setFolder.c_str(), 60, 1, nullptr, nullptr, language_, nullptr, nullptr), 0xFFFF);
    report_ = root_ + "out/site.report.htm";
    // The charts are named after the report file up to its first dot: site.report.htm gives
    // site00.gif, not site.report00.gif.
    std::snprintf(context_->sessionTemplatePath, MAX_PATH, "%s", report_.c_str());
    context_->reportStart = context_->intervalOrigin = 893980800;  // 1 May 1998
    // The last second of the fourth day, so the report spans 1 to 4 May and the default timeline
    // title reads "01 - 04 (Days)".
    context_->reportEnd = 893980800 + 4 * 86400 - 1;
    FillDocuments();
    g_status.clear();
    g_calls.clear();
    g_writeResult = 0;
  }
  // Runs even when setup stopped at a failed assertion, hence the test for a null module. The
  // recorders and the run go first; the module is freed only after the engine that was given it
  // has been deregistered and reset.
  void TearDown() override {
    SetChartCallsForTest(nullptr, nullptr);
    run_.reset();
    ResetWriterState();
    CVX_DeRegister(0);
    ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  // Three rows with 60, 30 and 10 hits. They add up to 100, so a row's percentage equals its hits.
  // The second address ends in a slash and so has no file name, which the legend tests rely on.
  void FillDocuments() {
    NameTableItem* a = context_.Add(TableDocuments, "http://site/index.htm", 60, 6, 4096);
    NameTableItem* b = context_.Add(TableDocuments, "http://site/dir/", 30, 3, 1);
    NameTableItem* c = context_.Add(TableDocuments, "file:///C:\\pages\\c.htm", 10, 1, 0);
    // Hits per row and day, each row adding up to its own total. The last two days are empty, so a
    // timeline should stop after two points. User sessions are a tenth of the hits.
    const DWORD hits[3][4] = {{20, 40, 0, 0}, {10, 20, 0, 0}, {10, 0, 0, 0}};
    NameTableItem* rows[] = {a, b, c};
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(AddItemIntervals(rows[r], static_cast<DWORD>(k), hits[r][k], hits[r][k] / 10));
      }
    }
  }

  // Draws the charts of this test's report: a run of the job with the chart writer a report has.
  void StartReport(const ReportJob& job = {}) {
    // A new run replaces the previous one, so changes a test made to the old run's settings are
    // gone. Tests set graph type or debug after this call.
    run_ = std::make_unique<ReportWrite>(job);
    run_->chartWriter = WriteReportChart;
  }
  // Installs both recording tables and remembers it, so that expanding a marker does not try to
  // rename chart files nobody wrote. Teardown puts the normal calls back.
  void UseRecorders() {
    SetChartCallsForTest(&kRecordingKit, &kRecordingImaging);
    recorders_ = true;
  }

  // The element's text with "|drop" when its line is dropped.
  // The chart files are renamed into place as the page does it: all when the chart was written,
  // none when it failed.
  std::string Chart(const std::string& marker) {
    MarkerText out;
    if (!run_) run_ = std::make_unique<ReportWrite>();  // no report: no chart writer
    // Cleared before each marker, so that the flag a test reads afterwards belongs to the chart
    // just drawn and not to an earlier one.
    run_->fileFailed = false;
    GetTemplateVariable(*run_, ReportJob{}, context_.get(), marker.c_str(), out, RecordStatus);
    if (run_->fileFailed || recorders_)  // the recorders write no files
      DiscardStagedFiles(*run_);
    else
      EXPECT_TRUE(CommitStagedFiles(*run_)) << ErrorText();
    return out.bookmark ? out.text + "|drop" : out.text;
  }
  // Names in the report folder, part files included.
  std::vector<std::string> OutFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "out"))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string ErrorText() {
    char text[SUMMARY_ERROR_SIZE];
    return CVX_GetSummaryErrMsg(text);
  }
  // Finds the nth call of an ordinal, counting from 0, or returns null when there were fewer. The
  // count goes down on a matching ordinal only, as && skips the second test otherwise. The pointer
  // leads into the list, so it must not be used after the list is cleared or grows.
  const KitCall* Call(int ordinal, int nth = 0) {
    for (const KitCall& call : g_calls) {
      if (call.ordinal == ordinal && nth-- == 0) return &call;
    }
    return nullptr;
  }
  // The operation names of the imaging calls in the order they came; an empty result means nothing
  // was converted.
  std::vector<std::string> ImagingSteps() {
    std::vector<std::string> steps;
    for (const KitCall& call : g_calls) {
      if (call.ordinal == -1) steps.push_back(call.texts[0]);
    }
    return steps;
  }

  // Declared first and so destroyed last, after the context and the run that work with paths
  // inside it.
  qvtest::TempDir dir_;
  std::string root_;
  std::string report_;
  HINSTANCE language_ = nullptr;
  TestContext context_;
  std::unique_ptr<ReportWrite> run_;
  bool recorders_ = false;
};

// ---- Real files from the stand-in libraries ----

TEST_F(ReportChartsTest, ReportWritesChartsOfEveryKindAsGifAndJpeg) {
  // Eight kinds in two modes make 16 charts; the half-size pie added below is number 16, the
  // seventeenth, counting from 0.
  const char* kinds[] = {"STACKEDBARS", "BARS", "ZBARS", "PIES", "AREAS", "LINES", "SIDEBARS", "SIDESTACKEDBARS"};
  std::string templateText;
  for (const char* mode : {"Timeline", "Items"}) {
    for (const char* kind : kinds) {
      templateText += std::string("<IMG SRC=\"%%TopDocumentsGraph[") + kind + ", {Pages}, 3D, " + mode +
                      " {}, Hits {}, 0-9:Total]%%\">\n";
    }
  }
  // Spelled PIE here and PIES in the list above; both must produce a chart. The =50 asks for half
  // the size.
  templateText += "<IMG SRC=\"%%TopDocumentsGraph[PIE=50, {Half}, 2D, Items {}, Users {}, 0-2]%%\">\n";
  const std::string working = dir_.Write("qvm_site/Template/TEMP0.HTM", templateText);
  std::snprintf(context_->workingTemplatePath, MAX_PATH, "%s", working.c_str());
  // Points at an image folder that does not exist in this test. The logo therefore cannot be
  // opened, and that message is the one expected at the end.
  std::snprintf(context_->imagePagePath, MAX_PATH, "%sBase/Images/TEMP0.HTM", root_.c_str());
  dir_.Write("qvm_site/Template/ENGLISH.RPL", qvtest::ReadAll(kWriterFixtures + "ENGLISH.RPL"));
  ReportJob job;
  const std::string moduleFolder = root_ + "qvm_site/";
  job.moduleFolder = moduleFolder.c_str();
  job.programFolder = root_.c_str();
  job.languageName = "ENGLISH";

  std::string expectedReport;
  int chart = 0;
  // The same template is written twice, first with GIF and then with JPEG charts. The type is
  // changed through the ini file, so this also shows that a new report reads it again.
  for (const char* graphType : {"0", "1"}) {
    dir_.Write("qvm_site/qvm_site.ini", std::string("[Report]\r\nGraph Type=") + graphType + "\r\n");
    // Without this the second report would go on at site17 and the expected names would not match.
    context_->chartCounter = 0;
    job.chartWriter = WriteReportChart;
    ASSERT_EQ(WriteReportFile(job, context_.get(), RecordStatus), 1) << ErrorText();
    const bool gif = graphType[0] == '0';
    expectedReport.clear();
    for (chart = 0; chart < 17; ++chart) {
      char name[32];
      std::snprintf(name, sizeof name, "site%02d.%s", chart, gif ? "gif" : "jpg");
      expectedReport += std::string("<IMG SRC=\"") + name + "\">\n";
      // Base 1024 x 768 on an 800-pixel screen: / 1.33 and / 2.0, a twentieth more, then the size.
      const Picture expected = chart == 16 ? Picture{gif ? "GIF" : "JPEG", 404, 202}
                                           : Picture{gif ? "GIF" : "JPEG", 808, 403};
      // Sizes are rounded to the nearest pixel: 1024 / 1.33 * 1.05 is 808.4 and gives 808, 768 / 2
      // * 1.05 is 403.2 and gives 403. At half size 404.2 gives 404 and 201.6 gives 202.
      EXPECT_EQ(ReadPicture(root_ + "out/" + name), expected) << name;
      std::snprintf(name, sizeof name, "site%02d.bmp", chart);
      // The intermediate bitmap name must be gone, whichever format was written.
      EXPECT_FALSE(std::filesystem::exists(root_ + "out/" + name)) << name;
    }
    EXPECT_EQ(qvtest::ReadAll(report_), expectedReport);
  }
  EXPECT_EQ(ErrorText(), "Failed to open " + root_ + "Base/Images/qvlogoss.gif");  // no chart failed
}

TEST_F(ReportChartsTest, MetafilesAndTheDebugBitmap) {
  StartReport();
  // Type 2 selects a metafile, beside 0 for GIF and 1 for JPEG.
  run_->settings.graphType = 2;
  EXPECT_EQ(Chart("TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]"), "site00.wmf");
  EXPECT_EQ(ReadPicture(root_ + "out/site00.wmf"), (Picture{"WMF", 808, 403}));
  EXPECT_FALSE(std::filesystem::exists(root_ + "out/site00.bmp"));

  // Debug keeps the bitmap-named file: the metafile itself, or the bitmap beside the GIF.
  run_->settings.debug = 1;
  EXPECT_EQ(Chart("TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]"), "site01.wmf");
  EXPECT_EQ(ReadPicture(root_ + "out/site01.bmp").kind, "WMF");
  // With debug on, the metafile stays under its bitmap name, so no file has the name that was put
  // into the page.
  EXPECT_FALSE(std::filesystem::exists(root_ + "out/site01.wmf"));
  run_->settings.graphType = 0;
  EXPECT_EQ(Chart("TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]"), "site02.gif");
  EXPECT_EQ(ReadPicture(root_ + "out/site02.gif").kind, "GIF");
  // The two letters that open a Windows bitmap file show that this one is a real bitmap, unlike
  // the metafile kept under the same extension above.
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/site02.bmp").substr(0, 2), "BM");
}

TEST_F(ReportChartsTest, MissingChartKitStillNamesTheChart) {
  // Removes the link before the first chart is drawn; the marker must still give a name, since the
  // page text and the failure are reported separately.
  std::filesystem::remove(root_ + "gswdll32.so");
  StartReport();
  EXPECT_EQ(Chart("TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]"), "site00.gif");
  // The page would point at a missing picture: the report fails, naming the file and the reason.
  EXPECT_TRUE(run_->fileFailed);
  EXPECT_EQ(ErrorText(), "Failed to create " + root_ + "out/site00.bmp: the charting library is not loaded");
  EXPECT_EQ(OutFiles(), std::vector<std::string>{});
}

TEST_F(ReportChartsTest, MissingImagingLibraryFailsTheConversion) {
  std::filesystem::remove(root_ + "vic32.so");
  StartReport();
  run_->settings.graphType = 1;
  run_->settings.debug = 1;
  EXPECT_EQ(Chart("TopDocumentsGraph[PIES, {t}, 3D, Items {}, Hits {}, 0-9]"), "site00.jpg");
  EXPECT_TRUE(run_->fileFailed);
  // Also for JPEG; the debug bitmap goes with the failed report.
  EXPECT_EQ(ErrorText().rfind("Error converting " + root_ + "out/site00.bmp to .GIF", 0), 0u) << ErrorText();
  EXPECT_EQ(OutFiles(), std::vector<std::string>{});
}

// ---- What the writer hands the kit ----

TEST_F(ReportChartsTest, ItemsChartCallsInOrder) {
  UseRecorders();
  StartReport();
  EXPECT_EQ(Chart("TopDocumentsGraph[BARS=50, {Top pages}, 3D, Items {}, Percent {}, 0-9:Total]"), "site00.gif");
  // The whole sequence is compared, so an extra, missing or moved call fails the test. The -1 is
  // the save in the imaging library; it comes after the picture is taken and before the chart is
  // redrawn and closed.
  std::vector<int> ordinals;
  for (const KitCall& call : g_calls) ordinals.push_back(call.ordinal);
  EXPECT_EQ(ordinals, (std::vector<int>{4, 126, 15, 11, 199, 199, 199, 135, 133, 127, 200, 134, 199, 137, 136, 138, 100,
                                        -1, 126, 5}));
  const KitCall& open = *Call(4);
  EXPECT_EQ(std::vector<double>(open.numbers.begin(), open.numbers.begin() + 4), (std::vector<double>{0, 0, 0, 0}));
  // Base width, divisor for the default screen, a twentieth more, then half for the =50: about
  // 404.2. The height works out as 201.6, and the kit receives both unrounded.
  EXPECT_NEAR(open.numbers[4], 1024 / 1.33 * 1.05 / 2, 1e-9);
  EXPECT_NEAR(open.numbers[5], 768 / 2.0 * 1.05 / 2, 1e-9);
  EXPECT_EQ(std::vector<double>(open.numbers.begin() + 6, open.numbers.end()),
            (std::vector<double>{1000, 4595, 259, 1}));
  // A chart with few items still asks for 15 colours; the chart of 50 items further down asks for
  // 50.
  EXPECT_EQ(Call(15)->numbers, std::vector<double>{15});
  EXPECT_EQ(Call(11)->numbers, std::vector<double>{1});
  EXPECT_EQ(Call(199, 0)->numbers, (std::vector<double>{2, 2, 0, 100}));
  EXPECT_EQ(Call(199, 1)->numbers, (std::vector<double>{3, 2, 0, 100}));
  EXPECT_EQ(Call(199, 2)->numbers, (std::vector<double>{0, 2, 32, 0}));
  EXPECT_EQ(Call(199, 3)->numbers, (std::vector<double>{1, 2, 0, 100}));
  EXPECT_EQ(Call(135)->texts, std::vector<std::string>{"Top pages"});
  // The total takes the first place with its own label, and the rows keep numbering from 1 after
  // it.
  EXPECT_EQ(Call(133)->texts, (std::vector<std::string>{"Total", "1.", "2.", "3."}));
  // The total is the hits of all rows whatever the kind; the rows are percentages of them.
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{4, 1, 100, 60, 30, 10}));
  EXPECT_EQ(Call(200)->numbers, (std::vector<double>{0, 2, 100, 4, 2}));  // room for every legend
  // The legend shows what follows the last slash or backslash. For the address ending in a slash
  // nothing is left, so its entry is just the number.
  EXPECT_EQ(Call(134)->texts, (std::vector<std::string>{"1. Total", "1. index.htm", "2. ", "3. c.htm"}));
  // The marker gave empty braces, so the axis titles fall back to the name of the measure and,
  // below, to the default for items.
  EXPECT_EQ(Call(137)->texts, std::vector<std::string>{"Percent"});
  EXPECT_EQ(Call(136)->texts, std::vector<std::string>{"Top"});
  EXPECT_EQ(Call(138)->numbers, (std::vector<double>{4, 8, 0}));
  // The kit's pixels go to the imaging library as a top-down 32-bit bitmap, written into a part
  // file beside the chart's name; no bitmap file is written.
  EXPECT_EQ(Call(99), nullptr);
  ASSERT_EQ(ImagingSteps(), (std::vector<std::string>{"savegifbits"}));
  // The third call from the end: the save is followed by a redraw and the close.
  const KitCall& save = g_calls[g_calls.size() - 3];
  // The negative height marks rows stored from the top down.
  EXPECT_EQ(save.numbers, (std::vector<double>{2, -3, 32}));
  EXPECT_EQ(save.texts[1].rfind(root_ + "out/.site00.gif.", 0), 0u);
  // Skips the root folder and the four characters of "out/" to leave the bare file name.
  EXPECT_TRUE(qvp::IsPartFileName(save.texts[1].substr(root_.size() + 4)));
  EXPECT_EQ(Call(5)->numbers, std::vector<double>{77});
  // Flag 1 carries the path of the chart file to the client; flag 0 is progress text, and the
  // last, empty one clears it.
  EXPECT_EQ(g_status, (std::vector<StatusCall>{{0, "Section TopDocuments"},
                                               {1, root_ + "out/site00.gif"},
                                               {0, "Creating TopDocuments Graph -> " + root_ + "out/site00.gif"},
                                               {0, ""}}));
}

TEST_F(ReportChartsTest, TimelineChartOverTheUsedIntervals) {
  UseRecorders();
  StartReport();
  EXPECT_EQ(Chart("TopDocumentsGraph[LINES, {}, 2D, Timeline {}, %share {Share}, 0-1:Total]"), "site00.gif");
  // Intervals 2 and 3 hold nothing: two points; each row's share of its interval, the total first.
  EXPECT_EQ(Call(133)->texts, (std::vector<std::string>{"01", "02"}));
  // Total, first and second row for each day. The total covers the rows in the range: on day one
  // 20 and 10 make 30, so the shares are 66.7 and 33.3, and the third row's 10 hits are left out.
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{2, 3, 100, 20.0 * 100 / 30, 10.0 * 100 / 30, 100, 40.0 * 100 / 60,
                                                     20.0 * 100 / 60}));
  // Timeline legends have no numbers, and the address that ends in a slash shows as "/" here.
  EXPECT_EQ(Call(134)->texts, (std::vector<std::string>{"Total", "index.htm", "/"}));
  EXPECT_EQ(Call(137)->texts, std::vector<std::string>{"Share"});
  EXPECT_EQ(Call(136)->texts, std::vector<std::string>{"01 - 04 (Days)"});  // the report's range
  EXPECT_EQ(Call(138)->numbers, (std::vector<double>{6, 0x200C, 0}));

  // Kilobytes of a table other than bandwidth exist in the first interval only; two points stay.
  g_calls.clear();
  Chart("TopDocumentsGraph[AREAS, {}, 3D, Timeline {When}, Bytes {}, 0-0]");
  // Almost a whole kilobyte is added before dividing and the fraction is kept: 4096 bytes give
  // 5119 / 1024, about 4.999. The second day has a point with 0.
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{2, 1, (4096 + 1023) / 1024.0, 0}));
  EXPECT_EQ(Call(136)->texts, std::vector<std::string>{"When"});
  EXPECT_EQ(Call(137)->texts, std::vector<std::string>{"Bytes"});
  EXPECT_EQ(Call(138)->numbers, (std::vector<double>{14, 12, 0}));

  // The bandwidth table draws the report's bytes per interval.
  context_->templateTable.bytes[0] = 2048;
  context_->templateTable.bytes[1] = 512;
  context_.Add(TableBandwidth, "Bytes", 0);
  g_calls.clear();
  Chart("TopBandwidthGraph[BARS, {}, 3D, Timeline {}, Bytes {}, 0-0]");
  // Bandwidth over time is divided without that addition: 2048 and 512 bytes are exactly 2 and
  // 0.5.
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{2, 1, 2, 0.5}));
  g_calls.clear();
  Chart("TopBandwidthGraph[BARS, {}, 3D, Items {}, Bytes {}, 0-5]");
  // As items the table gives one value, taken from the first slot with the addition: 3071 / 1024,
  // about 2.999. The 512 bytes of the second slot are not in it.
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{1, 1, (2048 + 1023) / 1024.0}));

  // Monthly layouts label their points with the month of the slot.
  context_->intervalLayout = IntervalLayout::TwoYearMonthly;
  context_->intervalCount = 24;
  context_->vocabulary->shortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Slot 13 lies in the second year: 13 modulo 12 is 1, which is February. It becomes the last
  // used slot, so slots 0 to 13 make 14 points.
  ASSERT_TRUE(AddItemIntervals(context_.Table(TableDocuments)->items[0], 13, 5, 0));
  g_calls.clear();
  Chart("TopDocumentsGraph[BARS, {}, 3D, Timeline {}, Hits {}, 0-1]");
  // A reference into the recorded calls; it holds as long as no further chart is drawn.
  const std::vector<std::string>& months = Call(133)->texts;
  ASSERT_EQ(months.size(), 14u);  // up to the last slot with hits
  EXPECT_EQ(months[0], "Jan");
  EXPECT_EQ(months[13], "Feb");
}

TEST_F(ReportChartsTest, PiesRangesAndLegends) {
  UseRecorders();
  StartReport();
  // Row i has 200 - i hits, so the rows are already in order and a value in a chart tells which
  // row it came from.
  for (int i = 0; i < 117; ++i) context_.Add(TableReferrers, ("http://r" + std::to_string(i)).c_str(), 200 - i);
  context_.Add(TableCountries, "DE", 5);
  // A code without a country name; its legend must show the code itself.
  context_.Add(TableCountries, "ZZ", 2);
  // Added first and with more hits than the named company, so only the overflow mark can move it
  // behind that row.
  context_.Add(TableOrganisations, "Others", 9)->qvOverflow = 1;
  context_.Add(TableOrganisations, "WWW.EXAMPLE-COMPANY.COM", 3);

  // A pie gets no item labels and its legends begin with a blank.
  Chart("TopCountriesGraph[PIES, {}, 3D, Items {}, Users {}, 0-9]");
  EXPECT_EQ(Call(133), nullptr);
  EXPECT_EQ(Call(134)->texts, (std::vector<std::string>{" Germany", " ZZ"}));
  EXPECT_EQ(Call(137)->texts, std::vector<std::string>{"User Sessions"});
  EXPECT_EQ(Call(138)->numbers, (std::vector<double>{2, 0x9800, 0}));

  // 0-99 of 117 rows draws 50 items, each with its own colour and its legend.
  g_calls.clear();
  Chart("TopReferersGraph[STACKEDBARS, {}, 3D, Items {}, Hits {}, 0-99]");
  EXPECT_EQ(Call(133)->numbers, std::vector<double>{50});
  EXPECT_EQ(Call(127)->numbers[0], 50);
  EXPECT_EQ(Call(15)->numbers, std::vector<double>{50});
  EXPECT_EQ(Call(200)->numbers[3], 50);
  EXPECT_EQ(Call(134)->numbers, std::vector<double>{50});
  EXPECT_EQ(Call(134)->texts[15], "16. http://r15");
  EXPECT_EQ(Call(134)->texts.back(), "50. http://r49");
  g_calls.clear();
  Chart("TopReferersGraph[BARS, {}, 3D, Items {}, Hits {}, 5-7]");
  // Ranges count from 0 and labels from 1: 5-7 draws the rows labelled 6 to 8, with 195, 194 and
  // 193 hits.
  EXPECT_EQ(Call(133)->texts, (std::vector<std::string>{"6.", "7.", "8."}));
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{3, 1, 195, 194, 193}));
  g_calls.clear();
  Chart("TopDocumentsGraph[BARS, {}, 3D, Items {}, Hits {}, 0-99]");
  // A range that goes past the table ends at its last row and gives no empty points.
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{3, 1, 60, 30, 10}));
  // The bottom list counts from the last row.
  g_calls.clear();
  Chart("TopBottomGraph[BARS, {}, 3D, Items {}, Hits {}, 0-1]");
  // The last row comes first: 10 hits, then 30, numbered again from 1.
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{2, 1, 10, 30}));
  EXPECT_EQ(Call(134)->texts, (std::vector<std::string>{"1. c.htm", "2. "}));

  // Organisation legends are cut by width; the named rows come first, "Others" after them.
  g_calls.clear();
  Chart("TopCompaniesGraph[BARS, {}, 3D, Items {}, Hits {}, 0-5]");
  EXPECT_EQ(Call(133)->texts, (std::vector<std::string>{"1.", "2."}));
  EXPECT_EQ(Call(134)->texts, (std::vector<std::string>{"1. WWW.EXAMPL", "2. Others"}));  // "E" would reach 39
}

TEST_F(ReportChartsTest, StylesAndSwappedTitles) {
  UseRecorders();
  StartReport();
  // Mode holds depth and layout as one piece of marker text; style is the three numbers expected
  // in the kit's style call.
  struct Case {
    const char* type;
    const char* mode;
    std::vector<double> style;
  };
  // The first number tells flat bars, 3, from solid ones, 4; ZBARS are solid even when 2D is asked
  // for. Stacked types carry 0x2000 in a timeline but not with items, so 0xA08 becomes 0x2A08.
  const Case cases[] = {
      {"STACKEDBARS", "3D, Timeline", {4, 0x2008, 0}}, {"STACKEDBARS", "2D, Items", {3, 8, 0}},
      {"BARS", "2D, Timeline", {3, 8, 0}},             {"ZBARS", "2D, Timeline", {4, 0x408, 0}},
      {"ZBARS", "3D, Items", {4, 8, 0}},               {"PIES", "2D, Items", {1, 0x9800, 0}},
      {"AREAS", "2D, Items", {8, 12, 0}},              {"LINES", "3D, Items", {13, 12, 0}},
      {"SIDEBARS", "2D, Timeline", {3, 0xA08, 0}},     {"SIDESTACKEDBARS", "3D, Items", {4, 0xA08, 0}},
      {"SIDESTACKEDBARS", "2D, Timeline", {3, 0x2A08, 0}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    Chart(std::string("TopDocumentsGraph[") + c.type + ", {}, " + c.mode + " {Pages}, Hits {Count}, 0-2]");
    // Stops the test with the failing type named, instead of reading through a null pointer on the
    // next line.
    ASSERT_NE(Call(138), nullptr) << c.type << " " << c.mode;
    EXPECT_EQ(Call(138)->numbers, c.style) << c.type << " " << c.mode;
    // Bars lying on their side swap the axes, so the title of the items goes to the left and that
    // of the measure to the bottom.
    const bool sideways = std::string(c.type).starts_with("SIDE");
    EXPECT_EQ(Call(137)->texts[0], sideways ? "Pages" : "Count") << c.type;
    EXPECT_EQ(Call(136)->texts[0], sideways ? "Count" : "Pages") << c.type;
  }
}

TEST_F(ReportChartsTest, ScreenWidthPicksTheDivisors) {
  UseRecorders();
  StartReport();
  struct Case {
    int screen;
    double width;
    double height;
  };
  // Divisors grow with the screen width. 900 and even 100 take the smallest pair, 1280 and 1600
  // the largest, so both ends are covered. The widths are out of order so that a value left over
  // from the previous case would show.
  const Case cases[] = {{1600, 1024 / 2.0, 768 / 3.0}, {900, 1024 / 1.33, 768 / 2.0}, {1024, 1024 / 1.5, 768 / 2.5},
                        {1152, 1024 / 1.75, 768 / 2.75}, {100, 1024 / 1.33, 768 / 2.0}, {1280, 1024 / 2.0, 768 / 3.0}};
  for (const Case& c : cases) {
    // The run was started once before the loop, so the new width must be read from the file when
    // the next chart is drawn.
    dir_.Write("quorvane.ini", "[Report]\r\nScreen Width=" + std::to_string(c.screen) + "\r\n");
    g_calls.clear();
    Chart("TopDocumentsGraph[BARS=5, {}, 3D, Items {}, Hits {}, 0-2]");  // below 10: 25 %
    // For a screen of 1600 this is 512 * 1.05 * 0.25, or 134.4.
    EXPECT_NEAR(Call(4)->numbers[4], c.width * 1.05 * 0.25, 1e-9) << c.screen;
    EXPECT_NEAR(Call(4)->numbers[5], c.height * 1.05 * 0.25, 1e-9) << c.screen;
  }
}

TEST_F(ReportChartsTest, ForcedSettingsAndSections) {
  UseRecorders();
  for (int i = 0; i < 12; ++i) context_.Add(TableReferrers, std::string("r").append(std::to_string(i)).c_str(), 100 - i);
  // Referrer and agent logs draw bars of hits of rows 0 to 9 without a timeline.
  context_->analysisLogKind = 7;
  StartReport();
  // Asks for pies of users over time for rows 2 and 3, and none of that is to be honoured: ten
  // rows starting with 100 hits come out as flat bars.
  Chart("TopReferersGraph[PIES, {}, 2D, Timeline {}, Users {}, 2-3]");
  EXPECT_EQ(Call(133)->texts.size(), 10u);
  EXPECT_EQ(Call(127)->numbers[2], 100);
  EXPECT_EQ(Call(138)->numbers, (std::vector<double>{3, 8, 0}));

  // The report's selected sections set type, depth and last row.
  context_->analysisLogKind = 1;
  // Zero-filled, so the first section would ask for type 0 and no rows. It is there to show that
  // the entry is picked by name.
  TemplateSectionInfo sections[2]{};
  std::strcpy(sections[0].MarkerName, "TopDocumentsBeginSection");
  // In lower case on purpose: the section must be found whatever the case of its name.
  std::strcpy(sections[1].MarkerName, "topreferersbeginsection");
  sections[1].ChartType = 3;
  sections[1].ThreeD = 1;
  // Becomes the last row of the range, counted from 0. The marker's start of 2 stays, so rows 2, 3
  // and 4 are drawn with 98, 97 and 96 hits.
  sections[1].Count = 4;
  ReportJob job;
  job.sections = sections;
  job.sectionCount = 2;
  StartReport(job);
  g_calls.clear();
  Chart("TopReferersGraph[BARS, {}, 2D, Items {}, Hits {}, 2-9]");
  EXPECT_EQ(Call(133), nullptr);  // a pie now
  EXPECT_EQ(Call(127)->numbers, (std::vector<double>{3, 1, 98, 97, 96}));
  EXPECT_EQ(Call(138)->numbers, (std::vector<double>{2, 0x9800, 0}));
}

TEST_F(ReportChartsTest, DroppedElementsDrawNothing) {
  UseRecorders();
  StartReport();
  for (const char* marker : {"TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}]",     // malformed
                             "TopDocumentsGraph BARS, {t}, 3D, Items {}, Hits {}, 0-9]",  // no '['
                             "TopBrowsersGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]",   // no rows
                             "TopDocumentsGraph"}) {
    EXPECT_EQ(Chart(marker), "|drop") << marker;
  }
  EXPECT_TRUE(g_calls.empty());
  // A dropped marker must not use up a number, or the names of later charts would have a gap.
  EXPECT_EQ(context_->chartCounter, 0);
  run_ = std::make_unique<ReportWrite>();  // a report without charts drops graph lines
  EXPECT_EQ(Chart("TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]"), "|drop");
}

// Charts converted on threads fail the report as charts converted at once: the error text is the
// last failure's in chart order (a refused picture names the bitmap, a failed save the chart),
// whatever order the threads end in; no part file is left.
TEST_F(ReportChartsTest, ChartsConvertedOnThreadsFailAsWhenConvertedAtOnce) {
  static const ImagingCalls kFailing = [] {
    ImagingCalls v;
    // Chart 1 is refused, chart 2 cannot be saved; the others are written.
    v.saveGif = [](const char* path, const BITMAPINFOHEADER*, const void*) {
      // The path is that of a part file, but it still contains the chart's name, so a search finds
      // which chart is being saved.
      const std::string name(path);
      if (name.find("site01") != std::string::npos) return kVicBadImage;
      // Set on every path that goes on, because the last error belongs to the thread and a value
      // from an earlier chart could end up in the message.
      SetLastError(name.find("site02") != std::string::npos ? ERROR_ACCESS_DENIED : 0);
      if (name.find("site02") != std::string::npos) return kVicWriteFailed;
      qvp::ReplacingFile file;
      // Creates a real file, so that the check for leftovers below has something to find if
      // cleaning up fails.
      return file.Create(path) && file.Write("GIF89a", 6) && file.Commit() ? kVicOk : kVicWriteFailed;
    };
    return v;
  }();
  const char* kMarker = "TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]";
  std::string errors[2];
  // The first pass converts each chart as it is drawn and the second hands the conversions to
  // threads. Their error texts are compared at the end.
  for (int threaded = 0; threaded < 2; ++threaded) {
    SetChartCallsForTest(&kRecordingKit, &kFailing);
    StartReport();
    if (threaded) run_->conversions.reset(new ChartConversions(2));
    // Both passes must draw site00 to site03 and start from the same writer state, or the failing
    // names and the error texts would not be comparable.
    context_->chartCounter = 0;
    ResetWriterState();
    for (int chart = 0; chart < 4; ++chart) {
      MarkerText out;
      // Called directly and not through the fixture's helper, which would discard or rename the
      // files after each chart. Here the four charts stay together as in one report.
      GetTemplateVariable(*run_, ReportJob{}, context_.get(), kMarker, out, RecordStatus);
    }
    // A threaded conversion can fail after the marker has been expanded, so the result of Finish
    // counts too when the run's flag is not set.
    const bool failed = run_->fileFailed || (run_->conversions && !run_->conversions->Finish());
    EXPECT_TRUE(failed) << threaded;
    errors[threaded] = ErrorText();
    DiscardStagedFiles(*run_);
    EXPECT_EQ(OutFiles(), std::vector<std::string>{}) << threaded;
  }
  // Charts 1 and 2 both fail, and the later one in chart order gives the text. It was a failed
  // save, so the chart file is named together with the system's reason.
  EXPECT_EQ(errors[0], "Failed to create " + root_ + "out/site02.gif: " + qvp::SystemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(errors[1], errors[0]);
}

TEST_F(ReportChartsTest, FullPathsWordProcessorAndFailedWrites) {
  UseRecorders();
  StartReport();
  run_->settings.fullPath = 1;
  run_->settings.graphType = 1;
  context_->wordProcessorFlag = 1;
  context_->chartCounter = 100;  // numbers simply grow past 99
  // A chart left by an earlier report under the same name; the failure below must not touch it.
  dir_.Write("out/site100.jpg", "old");
  // Any value but 0 makes the recording kit fail when its picture is taken.
  g_writeResult = 4;
  EXPECT_EQ(Chart("TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]"), root_ + "out/site100.jpg");
  // The failed chart fails the report; the old chart stays as it was, and nothing is converted.
  EXPECT_TRUE(run_->fileFailed);
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/site100.jpg"), "old");
  EXPECT_EQ(ErrorText(), "Failed to create " + root_ + "out/site100.bmp");
  EXPECT_EQ(ImagingSteps(), std::vector<std::string>{});
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"site100.jpg"});

  // A written chart converts as JPEG with quality 50.
  g_writeResult = 0;
  g_calls.clear();
  // Set back so that the second chart gets the same name as the failed one.
  context_->chartCounter = 100;
  Chart("TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]");
  EXPECT_EQ(ImagingSteps(), std::vector<std::string>{"savejpgbits"});
  EXPECT_EQ(g_calls[g_calls.size() - 3].numbers.back(), 50);  // JPEG quality
  // The list holds the messages of both charts. Cutting it to three keeps those of the first,
  // which are sent even though its drawing failed.
  g_status.resize(3);
  // No chart file is reported to the client of word-processor output.
  EXPECT_EQ(g_status, (std::vector<StatusCall>{{0, "Section TopDocuments"},
                                               {0, "Creating TopDocuments Graph -> " + root_ + "out/site100.jpg"},
                                               {0, ""}}));
}

// ---- A summary session's report draws its charts ----

constexpr DWORD kMarch4 = 1709510400;  // Monday, 4 March 2024

TEST_F(ReportChartsTest, SummaryReportDrawsItsCharts) {
  // The graph line sits in a section. The expected page holds only the image line, so the lines
  // that begin and end the section must leave nothing behind.
  dir_.Write("qvm_site/Template/template.var",
             "%%TopDocumentsBeginSection[GRAPH, {Pages}]%%\r\n"
             "<IMG SRC=\"%%TopDocumentsGraph[ZBARS, {Pages}, 3D, Timeline {}, Hits {}, 0-9]%%\">\r\n"
             "%%TopDocumentsEndSection%%\r\n");
  dir_.Write("qvm_site/Template/ENGLISH.RPL", qvtest::ReadAll(kWriterFixtures + "ENGLISH.RPL"));
  dir_.Write("qvm_site/qvm_site.ini", "[Report]\r\nGraph Type=1\r\n");
  // One hit on each of two days, both inside the week reported on, so the timeline has two points
  // to draw.
  const std::string log = dir_.Write(
      "access.log", "10.0.0.1 - - [04/Mar/2024:10:00:00 +0000] \"GET /index.html HTTP/1.0\" 200 512\n"
                    "10.0.0.2 - - [05/Mar/2024:10:01:00 +0000] \"GET /a.html HTTP/1.0\" 200 64\n");
  // Zero-filled, so fields not set here are empty. It comes from calloc and is therefore released
  // with free at the end.
  auto* profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  std::snprintf(profile->LogFilePath, sizeof profile->LogFilePath, "%s", log.c_str());
  std::snprintf(profile->HomePageName, sizeof profile->HomePageName, "http://www.site.test/index.html");
  // Creating the entry gives the profile its name, which the set's file name on the next line is
  // made from.
  ASSERT_EQ(CVX_CreateCorvexEntry(profile), 0);
  const std::string fileName = std::string(profile->Name) + ".wlp";
  // Zero-filled memory for one section entry. The handle stays with the test, which frees it after
  // the report is closed.
  HGLOBAL sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
  char output[MAX_PATH];
  std::snprintf(output, sizeof output, "%s", (root_ + "out/week.htm").c_str());
  HGLOBAL session = nullptr;
  WORD error = 0;
  // The period is seven whole days from 4 March, ending one second before the eighth begins.
  ASSERT_EQ(CVX_Cre8Report(nullptr, 0, profile, fileName.c_str(), "Site", output, sizeof output, &session, 76, 0,
                           kMarch4, static_cast<LONG>(kMarch4 + 7 * 86400 - 1), kReportSummary, 0, "Plain", "ENGLISH",
                           "Week", sections, 1, &error),
            0);
  // Zero means there is more to do. The loop has an upper limit, so a report that never finishes
  // leads to a failed test and not to an endless one.
  for (int steps = 0; steps < 100; ++steps) {
    int refresh = 0;
    if (CVX_PeekReport(0, session, &refresh, &error) != 0) break;
  }
  EXPECT_NE(CVX_DoSummary(session, [](WORD) { return 1; }, RecordStatus), nullptr) << ErrorText();
  // The chart takes its name from the output file, week.htm, and JPEG comes from the ini file
  // written above.
  EXPECT_EQ(qvtest::ReadAll(root_ + "out/week.htm"), "<IMG SRC=\"week00.jpg\">\r\n");
  EXPECT_EQ(ReadPicture(root_ + "out/week00.jpg"), (Picture{"JPEG", 808, 403}));
  EXPECT_FALSE(std::filesystem::exists(root_ + "out/week00.bmp"));
  // The session was created from the profile and the sections, so it is closed before either of
  // them is freed.
  CVX_CloseReport(0, session, &error);
  GlobalFree(sections);
  FreeFiltersForProfile(profile);
  std::free(profile);
  // Outside the report graph lines are dropped again.
  EXPECT_EQ(Chart("TopDocumentsGraph[BARS, {t}, 3D, Items {}, Hits {}, 0-9]"), "|drop");
}

}  // namespace
}  // namespace report_charts_test
