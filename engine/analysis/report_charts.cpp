// The chart writer of the report tables: reads a graph element's settings, hands the table's
// rows (one value per row, or one series per row over the report's intervals) with labels,
// legends and titles to the charting kit, and has the picture written as a metafile by the kit
// or as GIF or JPEG by the imaging library, which takes the kit's pixels as they lie in memory.
#include "report_charts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "analysis_engine.h"
#include "chart_conversions.h"
#include "engine_description.h"
#include "engine_texts.h"
#include "graph_settings.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/settings.h"
#include "qvshell/helpers.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "table_access.h"
#include "report_dates.h"
#include "table_columns.h"

namespace hitcore {

namespace {

constexpr int kMaxChartItems = 50;   // rows drawn at most
constexpr int kKitColours = 15;      // series colours asked for at least
constexpr size_t kLegendSize = 310;  // characters of one legend, with its terminator
constexpr size_t kLegendNameLength = 80;
constexpr int kCompanyLegendWidth = 38;
// The screen width the chart sizes are taken for: main settings [Report] "Screen Width"; with no
// display to measure, 800 by default.
constexpr int kDefaultScreenWidth = 800;

}  // namespace

// The libraries one report loaded for its charts.
struct ChartLibraries {
  HMODULE kit = nullptr;
  HMODULE imaging = nullptr;
  bool kitLoaded = false;  // the load was tried
  bool imagingLoaded = false;
  ChartKitCalls kitCalls;
  ImagingCalls imagingCalls;
};

void ChartLibrariesRelease::operator()(ChartLibraries* libraries) const {
  if (!libraries) return;
  if (libraries->kit) FreeLibrary(libraries->kit);
  if (libraries->imaging) FreeLibrary(libraries->imaging);
  delete libraries;
}

namespace {

template <typename Proc>
Proc Ordinal(HMODULE module, WORD ordinal) {
  return module ? reinterpret_cast<Proc>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))) : nullptr;
}

template <typename Proc>
Proc Named(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Proc>(GetProcAddress(module, name)) : nullptr;
}

ChartLibraries& LibrariesOf(ReportWrite& run) {
  if (!run.charts) run.charts.reset(new ChartLibraries);
  return *run.charts;
}

const ChartKitCalls& Kit(ReportWrite& run) {
  if (const ChartKitCalls* test = DefaultAnalysisEngine().testKit) return *test;
  ChartLibraries& libraries = LibrariesOf(run);
  if (!libraries.kitLoaded) {
    libraries.kitLoaded = true;
    libraries.kit = LoadLibraryA("GSWDLL32.DLL");
    libraries.kitCalls = ChartKitCallsOf(libraries.kit);
  }
  return libraries.kitCalls;
}

const ImagingCalls& Imaging(ReportWrite& run) {
  if (const ImagingCalls* test = DefaultAnalysisEngine().testImaging) return *test;
  ChartLibraries& libraries = LibrariesOf(run);
  if (!libraries.imagingLoaded) {
    libraries.imagingLoaded = true;
    libraries.imaging = LoadLibraryA("VIC32.DLL");
    libraries.imagingCalls = ImagingCallsOf(libraries.imaging);
  }
  return libraries.imagingCalls;
}

bool IsFamily(const char* family, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (qvp::EqualNoCase(family, name)) return true;
  }
  return false;
}

// Families whose legends show the file part of a document name.
bool IsDocumentFamily(const char* family) {
  return IsFamily(family, {"TopDocuments", "TopBottom", "TopEntry", "TopExit", "TopSinglePage", "TopDownloads",
                           "TopDirectory", "TopForms"});
}

void ShowStatus(UpdateStatusProc status, int flag, std::string text) {
  if (status) status(flag, text.data(), 0);
}

std::string LegendWord(const VocabularyWords* words, LegendText word) {
  return words ? words->legends[word] : std::string();
}

template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The legend text of a row's name: country and state names, the file part of document names
// (in items charts a name ending in a separator gives nothing after it and forms keep their
// whole name; in timeline charts the separator itself is kept).
std::string LegendName(const VocabularyWords* words, const char* family, const std::string& name, bool items) {
  const std::string code = name.substr(0, kLegendNameLength);
  if (IsFamily(family, {"TopCountries", "TopVisitors"})) return CountryNameIn(words, code.c_str());
  if (qvp::EqualNoCase(family, "TopStates")) return StateNameIn(words, code.c_str());
  if (!IsDocumentFamily(family) || (items && qvp::EqualNoCase(family, "TopForms"))) return name;
  const size_t cut = name.find_last_of("\\/:");
  if (cut == std::string::npos) return name;
  if (cut + 1 == name.size()) return items ? std::string() : name.substr(cut);
  return name.substr(cut + 1);
}

// Cuts the legend where its width passes 38: 3 for a capital letter or a digit, 2 for others.
void CutCompanyLegend(std::string& legend) {
  int width = 0;
  for (size_t i = 0; i < legend.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(legend[i]);
    width += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? 3 : 2;
    if (width > kCompanyLegendWidth) {
      legend.resize(i);
      return;
    }
  }
}

double Kilobytes(double bytes) { return (bytes + 1023.0) / 1024.0; }

// What one chart draws: the table's rows from..to and the settings.
struct ChartData {
  ReportContextCommon* context;
  const VocabularyWords* words;
  const double* intervalBytes;
  const char* family;
  SummaryTable* table;
  int tableIndex;
  int firstRow;
  int fromEnd;
  GraphSettings* settings;
  int from;
  int rows;  // rows of the range (may be 0)

  const NameTableItem* Row(int i) const {
    return GetTableRow(table, fromEnd, static_cast<DWORD>(from + i));
  }
  bool Bandwidth() const { return hitcore::TableHasRole(hitcore::ThisEngine(), tableIndex, hitcore::kTableBytesChart); }
};

// One value per row; the item axis title is returned.
std::string SendItems(ChartJob& job, const ChartData& d, int series) {
  const GraphSettings& s = *d.settings;
  const VocabularyWords* words = d.words;
  job.labelled = s.ChartType != 3;
  if (job.labelled) {
    std::vector<std::string>& labels = job.itemLabels;
    if (s.Total) labels.push_back(LegendWord(words, kLegendTotal));
    for (int i = 0; i < d.rows; ++i) labels.push_back(std::to_string(d.from + i + 1 - d.firstRow) + ".");
  }

  const DWORD allHits = SumTableHits(d.table, d.table->qvCount, 0);
  std::vector<double>& values = job.values;
  if (s.Total) values.push_back(static_cast<double>(allHits));
  for (int i = 0; i < d.rows; ++i) {
    const NameTableItem* row = d.Row(i);
    const double hits = row ? row->qvTotalByHits : 0.0;
    double value = 0;
    switch (s.ValueKind) {
      case 0: value = hits; break;
      case 1: value = allHits ? hits * 100.0 / allHits : 0.0; break;
      case 2: value = row ? row->qvTotalByUsers : 0.0; break;
      default: {
        const int interval = d.from + i;
        const double bytes = d.Bandwidth() ? (interval < kMaxIntervals ? d.intervalBytes[interval] : 0.0)
                                           : (row ? row->qvTotalBytes : 0.0);
        value = Kilobytes(bytes);
      }
    }
    values.push_back(value);
  }
  job.points = static_cast<int32_t>(series);
  job.series = 1;
  return s.ItemLabel[0] ? s.ItemLabel : LegendWord(words, kLegendTopItems);
}

// The value of row i in interval k of a timeline chart (before percentages).
double IntervalValue(const ChartData& d, int i, int k) {
  const NameTableItem* row = d.Row(i);
  switch (d.settings->ValueKind) {
    case 2: return row ? ItemIntervalUsers(row, static_cast<DWORD>(k)) : 0.0;
    case 3:
      if (d.Bandwidth()) return d.intervalBytes[k] / 1024.0;
      return k == 0 && row ? Kilobytes(row->qvTotalBytes) : 0.0;
    default: return row ? ItemIntervalHits(row, static_cast<DWORD>(k)) : 0.0;
  }
}

// Whether any row of the range has a value in interval k.
bool IntervalHasValue(const ChartData& d, int k) {
  if (d.settings->ValueKind == 3 && d.Bandwidth()) return d.intervalBytes[k] != 0;
  for (int i = 0; i < d.rows; ++i) {
    const NameTableItem* row = d.Row(i);
    if (!row) continue;
    switch (d.settings->ValueKind) {
      case 2:
        if (ItemIntervalUsers(row, static_cast<DWORD>(k))) return true;
        break;
      case 3:
        if (k == 0 && row->qvTotalBytes != 0) return true;
        break;
      default:
        if (ItemIntervalHits(row, static_cast<DWORD>(k))) return true;
    }
  }
  return false;
}

// One series per row over the report's intervals; the item axis title is returned.
std::string SendTimeline(ChartJob& job, const ChartData& d, int series) {
  GraphSettings& s = *d.settings;
  ReportContextCommon* context = d.context;
  int points = std::min<int>(context->intervalCount, kMaxIntervals);
  while (points > 2 && !IntervalHasValue(d, points - 1)) --points;

  job.labelled = s.ChartType != 3;
  std::vector<std::string>& labels = job.itemLabels;
  for (int k = 0; job.labelled && k < points; ++k) {
    std::string label;
    if (context->intervalLayout != IntervalLayout::ByRange) {
      if (d.words) label = d.words->shortMonths[k % 12];
    } else {
      char text[64];
      if (!FormatIntervalLabel(context, d.words, static_cast<DWORD>(k), text, sizeof text)) text[0] = '\0';
      label = text;
    }
    labels.push_back(label.empty() ? " " : label);
  }

  const int first = s.Total ? 1 : 0;
  std::vector<double>& values = job.values;
  values.assign(static_cast<size_t>(points) * static_cast<size_t>(series), 0.0);
  for (int k = 0; k < points; ++k) {
    double* point = values.data() + static_cast<size_t>(k) * static_cast<size_t>(series);
    double intervalHits = 0;
    if (s.ValueKind == 1) {
      for (int i = 0; i < d.rows; ++i) intervalHits += IntervalValue(d, i, k);
    }
    double sum = 0;
    for (int i = 0; i < d.rows; ++i) {
      double value = IntervalValue(d, i, k);
      if (s.ValueKind == 1) value = intervalHits != 0 ? value * 100.0 / intervalHits : 0.0;
      point[first + i] = value;
      sum += value;
    }
    if (s.Total) point[0] = sum;
  }
  job.points = static_cast<int32_t>(points);
  job.series = static_cast<int32_t>(series);
  if (!s.ItemLabel[0]) {
    char range[sizeof s.ItemLabel];
    FormatReportRangeLabel(context, d.words, range, sizeof range);
    CopyField(s.ItemLabel, range);
  }
  return s.ItemLabel;
}

// The legends: the total first, then one per row of the range.
std::vector<std::string> ChartLegends(const ChartData& d) {
  const GraphSettings& s = *d.settings;
  const bool items = s.Timeline == 0;
  const bool pies = s.ChartType == 3;
  std::vector<std::string> legends;
  if (s.Total) legends.push_back((items ? "1. " : "") + LegendWord(d.words, kLegendTotal));
  for (int i = 0; i < d.rows; ++i) {
    const NameTableItem* row = d.Row(i);
    std::string legend;
    if (items) legend = pies ? " " : std::to_string(d.from + i + 1 - d.firstRow) + ". ";
    if (row && row->qvString) legend += LegendName(d.words, d.family, row->qvString, items);
    legends.push_back(std::move(legend));
  }
  for (std::string& legend : legends) {
    if (legend.size() >= kLegendSize) legend.resize(kLegendSize - 1);
    if (qvp::EqualNoCase(d.family, "TopCompanies")) CutCompanyLegend(legend);
    if (legend.empty()) legend = ' ';
  }
  return legends;
}

}  // namespace

void ChartConversionsRelease::operator()(ChartConversions* conversions) const { delete conversions; }

ChartKitCalls ChartKitCallsOf(HMODULE kit) {
  ChartKitCalls c;
  c.baseWidth = Ordinal<qvgsw::GswDoubleProc>(kit, qvgsw::kBaseWidth);
  c.baseHeight = Ordinal<qvgsw::GswDoubleProc>(kit, qvgsw::kBaseHeight);
  c.open = Ordinal<qvgsw::GswOpenProc>(kit, qvgsw::kOpenChart);
  c.redraw = Ordinal<qvgsw::GswVoidProc>(kit, qvgsw::kRedraw);
  c.setColorCount = Ordinal<qvgsw::GswIntProc>(kit, qvgsw::kSetColorCount);
  c.setFrame = Ordinal<qvgsw::GswIntProc>(kit, qvgsw::kSetFrame);
  c.setFont = Ordinal<qvgsw::GswFontProc>(kit, qvgsw::kSetFont);
  c.setTitle = Ordinal<qvgsw::GswTextProc>(kit, qvgsw::kSetTitle);
  c.setItemLabels = Ordinal<qvgsw::GswTextsProc>(kit, qvgsw::kSetItemLabels);
  c.setData = Ordinal<qvgsw::GswDataProc>(kit, qvgsw::kSetData);
  c.setLegendLayout = Ordinal<qvgsw::GswLegendProc>(kit, qvgsw::kSetLegendLayout);
  c.setLegends = Ordinal<qvgsw::GswTextsProc>(kit, qvgsw::kSetLegends);
  c.setLeftTitle = Ordinal<qvgsw::GswTextProc>(kit, qvgsw::kSetLeftTitle);
  c.setBottomTitle = Ordinal<qvgsw::GswTextProc>(kit, qvgsw::kSetBottomTitle);
  c.setStyle = Ordinal<qvgsw::GswStyleProc>(kit, qvgsw::kSetStyle);
  c.write = Ordinal<qvgsw::GswWriteProc>(kit, qvgsw::kWriteFile);
  c.picture = Ordinal<qvgsw::GswPictureProc>(kit, qvgsw::kGetPicture);
  c.close = Ordinal<qvgsw::GswCloseProc>(kit, qvgsw::kCloseChart);
  return c;
}

ImagingCalls ImagingCallsOf(HMODULE imaging) {
  ImagingCalls c;
  c.saveGif = Named<VicSaveGifBitsProc>(imaging, "savegifbits");
  c.saveJpg = Named<VicSaveJpgBitsProc>(imaging, "savejpgbits");
  return c;
}

bool ParseReportGraphSettings(const ReportWrite& run, const char* family, std::string_view text,
                              GraphSettings* settings, int logKind) {
  if (!ParseGraphSettingsText(text, settings, logKind)) return false;
  if (!run.sections || run.sectionCount == 0) return true;
  const std::string marker = std::string(family ? family : "") + "BeginSection";
  for (WORD i = 0; i < run.sectionCount; ++i) {
    const TemplateSectionInfo& section = run.sections[i];
    if (!qvp::EqualNoCase(std::string_view(section.MarkerName, strnlen(section.MarkerName, sizeof section.MarkerName)),
                          marker))
      continue;
    settings->ChartType = static_cast<uint8_t>(section.ChartType);
    settings->ThreeD = section.ThreeD;
    settings->RangeTo = section.Count;
    break;
  }
  return true;
}

std::string ChartFileStem(std::string_view reportPath) {
  size_t end = reportPath.size();
  for (size_t i = reportPath.size(); i-- > 0;) {
    const char c = reportPath[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') end = i;
  }
  return std::string(reportPath.substr(0, end));
}

ChartPixels ChartSize(double baseWidth, double baseHeight, int screenWidth, int32_t sizePercent) {
  int screen = screenWidth;
  if (screen != 640 && screen != 800 && screen != 1024 && screen != 1152 && screen != 1280)
    screen = std::clamp(screen, 640, 1280);
  double dw = 1.33;
  double dh = 2.0;
  if (screen == 1024) {
    dw = 1.5;
    dh = 2.5;
  } else if (screen == 1152) {
    dw = 1.75;
    dh = 2.75;
  } else if (screen == 1280) {
    dw = 2.0;
    dh = 3.0;
  }
  double width = baseWidth / dw;
  double height = baseHeight / dh;
  width += width / 20.0;
  height += height / 20.0;
  return {width * sizePercent / 100.0, height * sizePercent / 100.0};
}

ChartStyle ChartStyleOf(const GraphSettings& s) {
  const bool flat = s.ThreeD == 0;
  const bool timeline = s.Timeline != 0;
  const int32_t bars = flat ? qvgsw::kStyleBars : qvgsw::kStyleBars3D;
  switch (s.ChartType) {
    case 0: return {bars, timeline ? 0x2008 : 8};
    case 1: return {bars, 8};
    case 2: return timeline ? ChartStyle{qvgsw::kStyleBars3D, 0x408} : ChartStyle{bars, 8};
    case 3: return {flat ? qvgsw::kStylePie : qvgsw::kStylePie3D, 0x9800};
    case 4: return {flat ? qvgsw::kStyleAreas : qvgsw::kStyleAreas3D, 12};
    case 5: return flat ? ChartStyle{qvgsw::kStyleLines, 0x200C} : ChartStyle{qvgsw::kStyleLines3D, 12};
    case 6: return {bars, 0xA08};
    case 7: return {bars, timeline ? 0x2A08 : 0xA08};
    default: return {bars, 8};
  }
}

void WriteReportChart(const ChartElement& element, MarkerText& out) {
  out.Reset();
  ReportContextCommon* context = element.context;
  SummaryTable* table = element.table;
  const std::string_view marker(element.marker ? element.marker : "");
  // Behind "Graph" (or "NoeditGraph", a graph the report's editor does not offer to change).
  size_t settingsAt = std::min(marker.size(), std::strlen(element.family));
  if (qvp::StartsNoCase(marker.substr(settingsAt), "Noedit")) settingsAt += 6;
  settingsAt += 5;
  GraphSettings settings;
  DefaultGraphSettings(&settings);
  if (!element.run || !table || table->qvCount <= static_cast<DWORD>(std::max(element.firstRow, 0)) ||
      settingsAt >= marker.size() || marker[settingsAt] != '[' ||
      !ParseReportGraphSettings(*element.run, element.family, marker.substr(settingsAt + 1), &settings,
                                element.logKind)) {
    out.DropLine();
    return;
  }

  // The files: the report's name with the chart number.
  ReportWrite& report = *element.run;
  const ReportRunSettings& run = report.settings;
  char number[16];
  std::snprintf(number, sizeof number, "%02u.", static_cast<unsigned>(context->chartCounter));
  ++context->chartCounter;
  const std::string stem = ChartFileStem(qvp::NativePath(context->sessionTemplatePath)) + number;
  const std::string chartPath = stem + (run.graphType == 2 ? "wmf" : run.graphType == 1 ? "jpg" : "gif");
  const std::string bitmapPath = stem + "bmp";
  if (run.fullPath == 1) {
    out.text = chartPath;
  } else {
    const size_t cut = chartPath.find_last_of("/\\");
    out.text = cut == std::string::npos ? chartPath : chartPath.substr(cut + 1);
  }
  // The chart is drawn under part names and renamed over its name with the page, so the old
  // report keeps its charts until the new one is whole.
  const std::string chartPart =
      StageReportFile(report, qvp::ResolveForCreate(run.graphType == 2 && run.debug ? bitmapPath : chartPath));
  // A bitmap file is written for Debug only, where it stays beside the chart.
  const std::string bitmapPart = run.graphType == 2 ? chartPart
                                 : run.debug       ? StageReportFile(report, qvp::ResolveForCreate(bitmapPath))
                                                   : std::string();
  if (!context->wordProcessorFlag) ShowStatus(element.status, 1, chartPath);
  ShowStatus(element.status, 0, qvui::FillText(LoadEngineString(kTextCreatingChart), {element.family, chartPath}));

  // The rows drawn.
  const int count = static_cast<int>(std::min<DWORD>(table->qvCount, 0x7FFFFFFF));
  const int from = settings.RangeFrom;
  int to = settings.RangeTo;
  if (to - from + 1 > count) to = from + count - 1;
  if (to - from + 1 > kMaxChartItems) to = from + kMaxChartItems - 1;
  ChartData data{context, element.words, element.intervalBytes, element.family, table, element.tableIndex, element.firstRow,
                 qvp::EqualNoCase(element.family, "TopBottom") ? 1 : 0, &settings, from, std::max(0, to - from + 1)};
  const int series = data.rows + (settings.Total ? 1 : 0);

  // What the chart shows, worked out here; the kit draws it here or on a thread of the report.
  ChartJob job;
  job.kit = Kit(report);
  if (run.graphType != 2) job.imaging = Imaging(report);  // a metafile is the kit's own
  const ChartKitCalls& kit = job.kit;
  const ChartPixels size = ChartSize(kit.baseWidth ? kit.baseWidth() : 0.0, kit.baseHeight ? kit.baseHeight() : 0.0,
                                     GetBaseProfileInt("Report", "Screen Width", kDefaultScreenWidth), settings.Size);
  job.width = size.width;
  job.height = size.height;
  // A colour for every item or series, so that each legend names one thing drawn.
  job.colorCount = std::max(kKitColours, series);
  job.title = settings.Title;

  std::string itemTitle = settings.Timeline == 0 ? SendItems(job, data, series) : SendTimeline(job, data, series);
  job.legends = ChartLegends(data);

  // Axis titles; sideways bars swap them.
  static constexpr LegendText kValueWords[] = {kLegendHits, kLegendPercent, kLegendUserSessions, kLegendBytes};
  std::string valueTitle = settings.ValueLabel[0] ? std::string(settings.ValueLabel)
                                                  : LegendWord(element.words, kValueWords[std::min<int>(settings.ValueKind, 3)]);
  if (settings.ChartType == 6 || settings.ChartType == 7) std::swap(valueTitle, itemTitle);
  job.valueTitle = std::move(valueTitle);
  job.itemTitle = std::move(itemTitle);
  job.style = ChartStyleOf(settings);

  // The picture: a metafile the kit writes, or the kit's pixels written as GIF or JPEG.
  // A chart that is not written fails the report: the page would point at a missing picture.
  job.graphType = run.graphType;
  job.chartPart = chartPart;
  job.bitmapPart = bitmapPart;
  job.chartPath = chartPath;
  job.bitmapPath = bitmapPath;
  if (!report.conversions || !report.conversions->Add(job)) {
    const ChartResult result = DrawChartJob(job);
    if (result.outcome != ChartResult::Written) {
      ReportChartFailure(job, result);
      report.fileFailed = true;
    }
  }
  ShowStatus(element.status, 0, std::string());
}

void SetChartCallsForTest(const ChartKitCalls* kit, const ImagingCalls* imaging) {
  DefaultAnalysisEngine().testKit = kit;
  DefaultAnalysisEngine().testImaging = imaging;
}

}  // namespace hitcore
