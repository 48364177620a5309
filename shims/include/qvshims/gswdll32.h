// The charting kit "GSWDLL32.DLL" (gswdll32.so in the program folder), reached by ordinal
// through LoadLibraryA/GetProcAddress(MAKEINTRESOURCEA(n)). Calls other than open, close and
// the kit's start/stop act on the current chart: the one most recently opened and still open.
// Results are 0 for success unless said otherwise. Texts are UTF-8.
#pragma once

#include <cstdint>

namespace qvgsw {

// ---- Ordinals ----
constexpr uint16_t kStartKit = 1;           // GswStartProc: ("C") -> 0 when the kit can draw
constexpr uint16_t kStopKit = 2;            // GswVoidProc: closes every chart still open
constexpr uint16_t kOpenChart = 4;          // GswOpenProc -> chart handle, 0 on failure
constexpr uint16_t kCloseChart = 5;         // GswCloseProc
constexpr uint16_t kSetFrame = 11;          // GswIntProc: 1 frames the whole chart, 0 not
constexpr uint16_t kSetColorCount = 15;     // GswIntProc: series colours before the cycle repeats (1..kMaxLegends)
constexpr uint16_t kBaseWidth = 17;         // GswDoubleProc: the display width in pixels
constexpr uint16_t kBaseHeight = 18;        // GswDoubleProc: the display height in pixels
constexpr uint16_t kWriteFile = 99;         // GswWriteProc
constexpr uint16_t kGetPicture = 100;       // GswPictureProc
constexpr uint16_t kAttach = 124;           // GswVoidProc: a client starts using the started kit, else kErrNotStarted
constexpr uint16_t kDetach = 125;           // GswVoidProc: that client is done
constexpr uint16_t kRedraw = 126;           // GswVoidProc: 0 with a chart current (drawn when a picture is asked for)
constexpr uint16_t kSetData = 127;          // GswDataProc
constexpr uint16_t kSetItemLabels = 133;    // GswTextsProc: one label per point
constexpr uint16_t kSetLegends = 134;       // GswTextsProc: one legend per series (per point with 1 series)
constexpr uint16_t kSetTitle = 135;         // GswTextProc
constexpr uint16_t kSetBottomTitle = 136;   // GswTextProc: title under the horizontal axis
constexpr uint16_t kSetLeftTitle = 137;     // GswTextProc: title beside the vertical axis
constexpr uint16_t kSetStyle = 138;         // GswStyleProc
constexpr uint16_t kSetFont = 199;          // GswFontProc
constexpr uint16_t kSetLegendLayout = 200;  // GswLegendProc

// ---- Calling conventions ----
// 1: (engine's result area, receives 0 or an error code; mode text, "C").
typedef int (*GswStartProc)(uint32_t* resultArea, const char* mode);
// 2, 124, 125, 126.
typedef int (*GswVoidProc)(void);
// 17, 18.
typedef double (*GswDoubleProc)(void);
// 4: (window, x, y, reserved: 0 for an off-screen chart, the only kind this kit draws;
// width and height in pixels, rounded; text scale in thousandths (1000.0 = normal text);
// two option words kept with the chart (4595, 259); result area, receives 0 or an error code).
typedef int32_t (*GswOpenProc)(int32_t window, int32_t x, int32_t y, int32_t reserved, double width, double height,
                               double textScale, int32_t options, int32_t level, uint32_t* resultArea);
// 5: (chart handle from 4).
typedef int (*GswCloseProc)(int32_t chart);
// 11, 15.
typedef int (*GswIntProc)(int32_t value);
// 127: (points, series, values[point * series + series index]); NaN and infinities count as 0.
typedef int (*GswDataProc)(int32_t points, int32_t series, const double* values);
// 133, 134: (count, texts); a null text counts as empty.
typedef int (*GswTextsProc)(int32_t count, const char* const* texts);
// 135, 136, 137: (text); empty or null removes it.
typedef int (*GswTextProc)(const char* text);
// 138: (style, flag bits, reserved 0), see the kStyle and kFlag values.
typedef int (*GswStyleProc)(int32_t style, int32_t flags, int32_t reserved);
// 199: (text element, face, style bits, size in percent; 0 = 100).
typedef int (*GswFontProc)(int32_t element, int32_t face, int32_t styleBits, int32_t sizePercent);
// 200: (placement, swatch kind, swatch size in percent of the text height, most entries shown,
// frame kind). A legend lists every entry it is given up to that number, or, when they cannot
// all be shown in the picture even in the smallest text, none.
typedef int (*GswLegendProc)(int32_t placement, int32_t swatch, int32_t sizePercent, int32_t maxEntries, int32_t frame);
// 99: (eight reserved 0s, format, reserved 0, file path) -> 0 when the file is written.
typedef int (*GswWriteProc)(int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t r6, int32_t r7,
                            int32_t r8, int32_t format, int32_t r9, const char* path);
// 100: the current chart's picture, drawn first when it changed since it was last drawn.
// Rows top first, `stride` bytes apart (width * 4); each pixel a 32-bit 0x..RRGGBB whose top
// byte is not used. The pixels belong to the kit and stay valid until the chart is changed or
// closed.
struct GswPicture {
  int32_t width;
  int32_t height;
  int32_t stride;
  const uint32_t* pixels;
};
typedef int (*GswPictureProc)(GswPicture* picture);

// ---- Values ----
// Result-area and return codes of failures.
constexpr int kErrBadArgument = 1;
constexpr int kErrNoChart = 2;
constexpr int kErrNoMemory = 3;
constexpr int kErrWrite = 4;
constexpr int kErrNoFont = 5;
constexpr int kErrNotStarted = 6;

// Styles (ordinal 138).
constexpr int kStylePie = 1;
constexpr int kStylePie3D = 2;
constexpr int kStyleBars = 3;
constexpr int kStyleBars3D = 4;
constexpr int kStyleLines = 6;
constexpr int kStyleAreas = 8;
constexpr int kStyleLines3D = 13;  // ribbons, one row of depth per series
constexpr int kStyleAreas3D = 14;  // one row of depth per series

// Flag bits (ordinal 138).
constexpr int kFlagMarkers = 0x0004;      // points marked on lines, a dark edge along areas
constexpr int kFlagGrid = 0x0008;         // grid lines at the value ticks
constexpr int kFlagHorizontal = 0x0200;   // bars run sideways, items down the left
constexpr int kFlagDepthRows = 0x0400;    // 3-D bars: series one behind another
constexpr int kFlagValueLabels = 0x0800;  // values written at bar ends and on pie slices
constexpr int kFlagPercent = 0x1000;      // value labels as percent of the whole
constexpr int kFlagStacked = 0x2000;      // bars: the series of a point stack up (lines and areas ignore it)
constexpr int kFlagClockwise = 0x8000;    // pies start at 12 o'clock and run clockwise

// Text elements (ordinal 199).
constexpr int kTextTitle = 0;
constexpr int kTextAxisTitles = 1;
constexpr int kTextAxisLabels = 2;
constexpr int kTextLegends = 3;
// Faces (ordinal 199).
constexpr int kFaceSans = 2;
constexpr int kFaceSerif = 1;
constexpr int kFaceMono = 3;
// Font style bits (ordinal 199).
constexpr int kFontBold = 32;
constexpr int kFontItalic = 64;

// Legend placement, swatch and frame (ordinal 200).
constexpr int kLegendRight = 0;
constexpr int kLegendBelow = 1;
constexpr int kLegendHidden = 2;
constexpr int kSwatchLine = 1;
constexpr int kSwatchBox = 2;
constexpr int kLegendFrameNone = 0;
constexpr int kLegendFrameLine = 1;
constexpr int kLegendFrameShadow = 2;
constexpr int kMaxLegends = 51;  // a chart's items or series: 50 rows and their total

// Output formats (ordinal 99).
constexpr int kFormatMetafile = 2;  // placeable Windows metafile holding the picture
constexpr int kFormatBitmap = 4;    // 24-bit BMP

}  // namespace qvgsw
