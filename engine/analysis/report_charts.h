// The charts of a report: a "<family>Graph[settings]" element becomes a chart drawn by the
// charting kit ("GSWDLL32.DLL", by ordinal) over the table's rows, whose picture the imaging
// library ("VIC32.DLL", by name) writes as GIF or JPEG, or which the kit writes as a metafile. The element's text is the chart file's name; failures of the kit or the imaging
// library leave their text in the summary error and the report goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hitcore/templates.h"
#include "qvshims/gswdll32.h"
#include "qvshims/vic32.h"
#include "report_writer.h"

namespace hitcore {

// Engine texts of the chart writer.
enum : WORD {
  kTextConvertFailed = 5597,  // "Error converting %s to .GIF"
  kTextCreatingChart = 5599,  // "Creating %s Graph -> %s"
};

// The kit's entry points the writer calls; a missing one acts as a failed call.
struct ChartKitCalls {
  qvgsw::GswDoubleProc baseWidth = nullptr;         // 17
  qvgsw::GswDoubleProc baseHeight = nullptr;        // 18
  qvgsw::GswOpenProc open = nullptr;                // 4
  qvgsw::GswVoidProc redraw = nullptr;              // 126
  qvgsw::GswIntProc setColorCount = nullptr;        // 15
  qvgsw::GswIntProc setFrame = nullptr;             // 11
  qvgsw::GswFontProc setFont = nullptr;             // 199
  qvgsw::GswTextProc setTitle = nullptr;            // 135
  qvgsw::GswTextsProc setItemLabels = nullptr;      // 133
  qvgsw::GswDataProc setData = nullptr;             // 127
  qvgsw::GswLegendProc setLegendLayout = nullptr;   // 200
  qvgsw::GswTextsProc setLegends = nullptr;         // 134
  qvgsw::GswTextProc setLeftTitle = nullptr;        // 137, the value axis
  qvgsw::GswTextProc setBottomTitle = nullptr;      // 136, the item axis
  qvgsw::GswStyleProc setStyle = nullptr;           // 138
  qvgsw::GswWriteProc write = nullptr;              // 99
  qvgsw::GswPictureProc picture = nullptr;          // 100
  qvgsw::GswCloseProc close = nullptr;              // 5
};

constexpr int32_t kChartJpegQuality = 50;

// The imaging library's entry points the writer calls; a missing one fails the conversion.
struct ImagingCalls {
  VicSaveGifBitsProc saveGif = nullptr;
  VicSaveJpgBitsProc saveJpg = nullptr;
};

// The kit's entry points of a loaded module (null module: none).
ChartKitCalls ChartKitCallsOf(HMODULE kit);
// The imaging library's entry points of a loaded module (null module: none).
ImagingCalls ImagingCallsOf(HMODULE imaging);

// ParseGraphSettingsText, then, when the report write has selected template sections, the first
// section whose marker is `family` + "BeginSection" (no case) gives the chart type, the 3-D flag
// and the last row. True when parsed; false when malformed.
[[nodiscard]] bool ParseReportGraphSettings(const ReportWrite& run, const char* family, std::string_view text,
                              GraphSettings* settings, int logKind);

// The report path cut at the first '.' of its file name: "/out/site.report.htm" gives "/out/site".
std::string ChartFileStem(std::string_view reportPath);

struct ChartPixels {
  double width;
  double height;
};
// The chart's size from the kit's base size: the screen width (clamped to 640..1280 unless it is
// 640, 800, 1024, 1152 or 1280) picks the divisors, a twentieth is added, then `sizePercent`.
ChartPixels ChartSize(double baseWidth, double baseHeight, int screenWidth, int32_t sizePercent);

struct ChartStyle {
  int32_t style;
  int32_t flags;
};
// The kit's style and flag words of the settings' chart type, 3-D flag and timeline flag.
ChartStyle ChartStyleOf(const GraphSettings& settings);

// The chart writer (a job's chartWriter): fills `out` with the chart file's name (or full path)
// or drops the line. The libraries it loads stay with the element's run until the run ends.
void WriteReportChart(const ChartElement& element, MarkerText& out);

// Tests: the entry points used in place of the loaded libraries (null: load them by name).
void SetChartCallsForTest(const ChartKitCalls* kit, const ImagingCalls* imaging);

}  // namespace hitcore
