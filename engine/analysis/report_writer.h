// The report writer inside the engine: the state of one report write (ReportWrite), the
// services it asks of other areas (page titles, organisation names, database look-ups, charts),
// the template variables and table elements that replace the markers, the walk over the
// working template, and the writing of the report files.
//
// A marker's text is raw data unless it is marked as the writer's own markup; the walk escapes
// raw text for HTML reports (not for text and comma-delimited ones) as it writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hitcore/analysis.h"
#include "hitcore/client.h"
#include "hitcore/profile.h"
#include "hitcore/report_context.h"
#include "hitcore/templates.h"
#include "report_templates.h"  // LanguageSubstitutes
#include "qvwin/types.h"

struct ReportSession;

namespace qvp {
class ReplacingFile;
}  // namespace qvp

namespace hitcore {

// ---- Texts of the summary error (engine string ids) ----
enum : WORD {
  kTextFailedToOpen = 5591,    // "Failed to open %s"
  kTextFailedToRead = 5593,    // "Failed to read!"
  kTextFailedToWrite = 5594,   // "Failed to write!"
  kTextOutOfMemory = 5595,     // "Out of Memory!"
  kTextFailedToCreate = 5596,  // "Failed to create %s"
  kTextSection = 5598,         // "Section %s"
  kTextNotEnoughMemory = 8036,  // "There was not enough memory to finish the report..."
};

// Capacity of the summary error text and of the buffer given to CVX_GetSummaryErrMsg.
constexpr size_t kSummaryErrorSize = 512;
// Capacity of a variable's text (the longest text is one less).
constexpr size_t kVariableBufferSize = 4096;

struct ChartElement;
struct MarkerText;
struct ReportLookupServices;
// Fills `out` with the element's text (the chart file's name) or drops the line.
typedef void (*ReportChartWriter)(const ChartElement& element, MarkerText& out);

// What the writer takes from the report session.
struct ReportJob {
  const char* styleName = "";      // section of Style.ini
  const char* moduleFolder = "";   // the module folder (templates, .Rpl files, images/)
  const char* programFolder = "";  // the program folder (Base/Images/)
  const char* languageName = "";   // the report language's .Rpl name
  CorvexEntry* profile = nullptr;  // database look-ups; may be null
  const TemplateSectionInfo* sections = nullptr;  // selected sections, to rebuild the template
  WORD sectionCount = 0;
  // Reports progress (percent of the template walked) to the client; the answer is not used.
  void (*progress)(int percent) = nullptr;
  const ReportLookupServices* services = nullptr;  // page titles and database look-ups; null: none
  ReportChartWriter chartWriter = nullptr;         // draws "Graph" elements; null: their lines are dropped
};

// Settings read at the start of every report.
struct ReportRunSettings {
  int noHtmlTitles = 0;  // module [Defaults] NoHTMLTitles, for the page-title fetcher
  int debug = 0;         // main [Main] Debug: chart bitmaps are kept
  int fullPath = 0;      // main [Report] Full Path: charts are referred to by full path
  int graphType = 0;     // module [Report] Graph Type: 0 GIF, 1 JPEG, 2 metafile
};

// A file of the report written under a part name, renamed over its target with the page.
struct StagedFile {
  std::string part;
  std::string target;
  std::string shown;  // the name a failure shows, when not the target
};

// The rows of a table whose "Others" row is shown after its named rows (template_variables.cpp),
// made at the table's first element and kept while the report is written.
struct OthersLastRows {
  const SummaryTable* table = nullptr;  // the table, its rows and what was shown of them
  NameTableItem** rows = nullptr;
  DWORD named = 0;
  const NameTableItem* others = nullptr;
  std::vector<NameTableItem*> order;  // the named rows shown, then "Others"
};

// Charts being drawn and converted on other threads (chart_conversions.h).
class ChartConversions;
struct ChartConversionsRelease {
  void operator()(ChartConversions* conversions) const;  // waits for them
};

// The charting libraries one report loaded (report_charts.cpp); released with the report.
struct ChartLibraries;
struct ChartLibrariesRelease {
  void operator()(ChartLibraries* libraries) const;
};

// One report write: everything the walk over one template changes as it goes. WriteReportFile
// makes one per report and hands it to every step, so reports written at once keep apart.
struct ReportWrite {
  ReportWrite() = default;
  // A run of `job`: its services, chart writer and selected sections.
  explicit ReportWrite(const ReportJob& job);
  ReportRunSettings settings;
  bool escapeHtml = true;  // data-derived text is escaped (not in text and comma-delimited output)
  // Database look-ups of the template variables: current rows, running row counters and the
  // look-up texts.
  DWORD ipCurrentRow = 0;
  DWORD authCurrentRow = 0;
  DWORD ipCounter = 0;
  DWORD authCounter = 0;
  std::string ipLookupText;
  std::string authLookupText;
  // The family whose section text the status callback showed last, so that the cells of a table
  // do not show it again each (every call pumps the caller's messages); cleared whenever anything
  // else may have shown a text.
  std::string shownSection;
  std::vector<StagedFile> staged;  // chart files waiting for the page
  std::vector<OthersLastRows> othersLast;
  bool fileFailed = false;         // a file of the report (a chart) could not be written
  const ReportLookupServices* services = nullptr;  // null: none
  ReportChartWriter chartWriter = nullptr;         // null: graph lines are dropped
  const TemplateSectionInfo* sections = nullptr;   // the selected sections (chart settings)
  WORD sectionCount = 0;
  std::unique_ptr<ChartLibraries, ChartLibrariesRelease> charts;  // loaded at the first chart
  // Null: each chart is drawn and converted on the report's thread. Declared after the
  // libraries, so that it is destroyed (waiting for its threads) before they are unloaded.
  std::unique_ptr<ChartConversions, ChartConversionsRelease> conversions;
  // The services, or an empty set.
  const ReportLookupServices& Services() const;
};

// What the writers keep across reports: the text behind CVX_GetSummaryErrMsg and the one check
// of the organisation file.
struct ReportWriterState {
  char summaryError[kSummaryErrorSize] = {};  // last failure of the writers; never cleared
  bool organisationsChecked = false;          // the organisation file was checked (once per process)
};
ReportWriterState& WriterState();
// Restores the state of a freshly loaded engine (tests).
void ResetWriterState();
// Sets the summary error text to engine text `id`, with `argument` for its "%s".
void SetSummaryError(WORD id, const char* argument = nullptr);
// Sets the summary error text to `text` (cut to its capacity).
void SetSummaryErrorText(std::string_view text);

// ---- Services of other areas ----

// Which database look-up of a profile.
enum class TabulonKind { Address, AuthUser };

// What the writer asks of the page-title fetcher and the database look-ups. A missing function
// means the service is not there (no title, no look-up).
struct ReportLookupServices {
  // CVX_GetHTML_Title in mode 0 for a page name: true with its title.
  bool (*fetchPageTitle)(AnalysisContext* context, const char* name, std::string& title,
                         UpdateStatusProc status) = nullptr;
  // ConnectTabulonDatabase, Prepare...Query, Lookup... (the row's columns in report order,
  // unformatted by HTML) and CloseTabulonDatabase.
  bool (*connectTabulon)(TabulonStruct* lookup) = nullptr;
  bool (*prepareTabulon)(CorvexEntry* profile, TabulonKind kind) = nullptr;
  bool (*lookupTabulon)(CorvexEntry* profile, TabulonKind kind, const char* key,
                        std::vector<std::string>& columns) = nullptr;
  void (*closeTabulon)() = nullptr;
};

// ---- Marker texts ----

struct MarkerText {
  std::string text;
  int bookmark = 0;     // the marker's line is dropped, or the text is a bookmark command
  bool markup = false;  // the writer's own HTML, whose data parts are escaped already
  void Reset() {
    text.clear();
    bookmark = 0;
    markup = false;
  }
  // Sets an empty text with the bookmark flag: the line is dropped.
  void DropLine() {
    text.clear();
    bookmark = 1;
  }
};

// The chart of a "<family>Graph[settings]" element, drawn by the chart integration. It reads
// what every engine's context holds, and what differs by engine is handed to it.
struct ChartElement {
  ReportContextCommon* context;
  const VocabularyWords* words;  // the report's vocabulary; null: none
  const double* intervalBytes;   // the engine's bytes of each report interval (kMaxIntervals of them)
  int logKind;                   // the analysis log kind (the chart settings' defaults)
  const char* marker;
  const char* family;
  SummaryTable* table;
  int tableIndex;
  int firstRow;
  UpdateStatusProc status;
  ReportWrite* run;
};

// A document name beginning with "file:" as a file address: "file:///..\x" is placed behind
// the client's data folder, and backslashes behind the scheme become slashes.
std::string LocalFileAddress(const std::string& name);

// The element of a report table that the marker names (the marker begins with `family`);
// `tableIndex` is the table's entry in the report-table list (empty flag, rows asked for);
// `rowsAsked`, when not -1, gives the rows asked for instead.
void WriteReportTable(ReportWrite& run, AnalysisContext* context, MarkerText& out, const char* marker,
                      const char* family, SummaryTable* table, int tableIndex, int firstRow, UpdateStatusProc status,
                      int rowsAsked = -1);

// The text of template variable `name`. 1; 0 for an unknown name (empty text).
int GetTemplateVariable(ReportWrite& run, const ReportJob& job, AnalysisContext* context, const char* name,
                        MarkerText& out, UpdateStatusProc status);
// The "SummaryByDay..." variables.
void SummaryByDayVariable(AnalysisContext* context, const char* name, MarkerText& out);
// Hits of the hour rows of the vocabulary's work hours (after hours).
DWORD SumWorkHoursHits(AnalysisContext* context, const SummaryTable* hours);
DWORD SumAfterHoursHits(AnalysisContext* context, const SummaryTable* hours);

// ---- The walk over the working template ----

// Bookmark codes of a marker whose variable set the bookmark flag.
enum BookmarkCode : int {
  kMarkerText = -1,     // no bookmark: the text is written
  kDropLine = 0,        // any other text
  kBookMark = 1,        // "%%BookMark%%"
  kRemove = 2,          // "%%Remove%%"
  kBookMarkColumn = 3,  // "%%BookMarkColumn%%"
  kRemoveColumn = 4,    // "%%RemoveColumn%%"
  kBookMarkChapter = 5, // "%%BookMarkChapter%%"
  kRemoveChapter = 6,   // "%%RemoveChapter%%"
};
// The code of a bookmark text (compared without case).
int BookmarkCodeOf(std::string_view text);
// What the walk does with a variable's text: the bookmark code of a flagged text, else
// kMarkerText with a plain text cut to the variable capacity.
int MarkerTextCode(MarkerText& out);
// The text of the marker `name` into `out` (the web-log report's variables); kMarkerText, or
// the bookmark code.
int ProcessTemplateMarker(ReportWrite& run, const ReportJob& job, AnalysisContext* context, std::string_view name,
                          MarkerText& out, UpdateStatusProc status);

// Where the walk reads the working template from.
class TemplateSource {
 public:
  virtual ~TemplateSource() = default;
  // Exactly `length` bytes from `position`; false on a short read.
  [[nodiscard]] virtual bool Read(uint64_t position, char* buffer, size_t length) = 0;
};
// Where the walk writes the report: writes go to the write position, which only moves back.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  [[nodiscard]] virtual bool Write(const char* data, size_t length) = 0;
  // Moves the write position back to `position`; what follows overwrites.
  virtual bool MoveTo(uint64_t position) = 0;
  // Ends the report at the write position.
  [[nodiscard]] virtual bool Finish() = 0;
};
// Gives the text of one marker: kMarkerText or a bookmark code.
class MarkerSource {
 public:
  virtual ~MarkerSource() = default;
  virtual int Marker(std::string_view name, MarkerText& out) = 0;
};

// Size of one block of the working template.
constexpr size_t kTemplateBlockSize = 10240;
// Longest marker name; a longer "%%" pair is ordinary text.
constexpr size_t kMaxMarkerName = 219;

// Copies the template of `size` bytes to the sink with every marker replaced and the bookmark
// commands carried out. True when done; false with the failure's text id in *failedText.
[[nodiscard]] bool WalkTemplate(TemplateSource& in, uint64_t size, ReportSink& out, MarkerSource& markers, bool escapeHtml,
                  void (*progress)(int percent), WORD* failedText);

// ---- The report files ----

// The folder part of a path (up to and including its last separator, or a drive's ':'), empty
// without one.
std::string FolderOf(std::string_view path);
// The part of a path after its last separator.
std::string_view FileNameOf(std::string_view path);
// Reads the style from `section` of `styleFile` as the report writer takes it; "Long
// Description" is `longDescriptionDefault` unless the style says otherwise.
void ReadStyleFields(ReportStyle* style, const char* section, const char* styleFile, int longDescriptionDefault = 1);
// Copies picture `picture` from the folder of `imagesPath` to the folder of `reportPath`, staged
// to replace the old copy with the page. 1 copied; 0 the source could not be read; -1 the copy
// could not be written (the old copy stays). The summary error text is set on failure.
[[nodiscard]] int CopyReportImage(ReportWrite& run, const char* imagesPath, const char* picture, const char* reportPath);
// The same for one source file and one target path.
[[nodiscard]] int CopyPictureFile(ReportWrite& run, const std::string& source, const std::string& target);
// Sets the summary error text to engine text `id` with `path`, followed by the reason of `err`.
void SetFileError(WORD id, const std::string& path, int err);
// The same with the reason of the thread's last error (none when it is 0).
void SetFileErrorFromLastError(WORD id, const std::string& path);
void SetFileErrorText(WORD id, const std::string& path, const char* reason);
// A part-file name for `target`, renamed over it by CommitStagedFiles when the page is done.
std::string StageReportFile(ReportWrite& run, const std::string& target);
// Stages a whole written file the same way, to be synced with the others; false (summary error
// set with `shown`, the part removed) when it cannot be closed.
[[nodiscard]] bool StageWrittenFile(ReportWrite& run, qvp::ReplacingFile& file, const std::string& shown);
// Renames the write's staged files over their targets; false (summary error set, the rest
// removed) when one fails.
[[nodiscard]] bool CommitStagedFiles(ReportWrite& run);
// Removes the write's staged files; their targets stay as they were.
void DiscardStagedFiles(ReportWrite& run);
// What the pages the writer makes itself declare: report texts are UTF-8 (language files and
// the texts taken from logs alike).
inline constexpr const char kUtf8PageDeclaration[] = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">";
// The frame page of a framed report.
std::string FramePageText(const char* title, int tocWidth, const char* tocName, const char* bodyName);
// What the engines' report drivers differ in; everything else of writing a report file is the
// shared WriteReportPages.
struct ReportDriverValues {
  int noHtmlTitlesDefault = 0;        // module [Defaults] "NoHTMLTitles" when the key is missing
  bool fullPathInModuleFile = false;  // [Report] "Full Path" of the module settings, else the main ones
  int longDescriptionDefault = 1;     // the style's "Long Description" when missing
  const char* productPicture = "";    // copied from the module's "images/" next to the report
  bool framesNeedFolder = false;      // a frame page only for a report path with a folder part
  LanguageSubstitutes substitutes;    // for the working template's language strings
  // Run after the settings and style are read, before the pictures are copied; false fails the
  // report with the summary error text it set. Null: nothing to do.
  std::function<bool()> prepare;
  // The text of one marker: kMarkerText or a bookmark code.
  std::function<int(std::string_view name, MarkerText& out)> marker;
};
// The settings read at the start of a report (into run.settings, with its HTML escaping) and the
// office-output flag of the context: a report whose extension begins "doc" or "xls" (without
// case) is office output, with metafile charts referred to by full path.
void ReadRunSettings(ReportWrite& run, const std::string& reportPath, ReportContextCommon* context,
                     const ReportDriverValues& values);
// Writes the report file of the context (its sessionTemplatePath) from its working template:
// settings and style, pictures, language strings, markers, and the frame page with its table of
// contents when the style asks for one. 1 written; 0 failed with the summary error text set;
// nothing of a failed report replaces the previous one.
[[nodiscard]] int WriteReportPages(ReportWrite& run, const ReportJob& job, ReportContextCommon* context,
                                   const ReportDriverValues& values, UpdateStatusProc status);
// The pages of memory a split reading freed at its end (the records that were in flight between
// its threads) are noted there and given back to the system once the report's page is walked,
// with what the walk freed, while the charts are still being drawn: giving back many scattered
// ranges takes a while, and the report's thread would only wait for the charts then. The
// charts, a small report's peak, come on top of less.
void NoteFreedReadingPages();
// Gives the noted pages back, if any, when the memory in use is near the run's peak so far.
void GiveBackFreedReadingPages();
// Lets the run's charts be drawn two at a time when a second picture fits below the run's peak
// (kWidenedRoomKb), once the page is walked.
void WidenChartsWithRoom(ReportWrite& run);
// Runs `write`, a report write of `run`; when memory runs out on the way, its staged files are
// removed and the result is 0 with the not-enough-memory text.
[[nodiscard]] int GuardReportWrite(ReportWrite& run, const std::function<int()>& write);
// The web-log report: writes the report file of the context (its sessionTemplatePath) from its working template:
// pictures, language strings, markers, and the frame page with its table of contents when the
// style asks for one. 1 written; 0 failed with the summary error text set (a report whose
// template walk failed is deleted; one whose frame pages failed stays whole, unframed).
[[nodiscard]] int WriteReportFile(const ReportJob& job, AnalysisContext* context, UpdateStatusProc status);
// The same with the caller's run (made of the same job), which keeps what the write left.
[[nodiscard]] int WriteReportFile(ReportWrite& run, const ReportJob& job, AnalysisContext* context, UpdateStatusProc status);

// ---- The report session ----

// The job of a session's report; the session's template sections stay locked while it lives.
class SessionReportJob {
 public:
  explicit SessionReportJob(ReportSession* session);
  ~SessionReportJob();
  SessionReportJob(const SessionReportJob&) = delete;
  SessionReportJob& operator=(const SessionReportJob&) = delete;
  ReportJob job;

 private:
  HGLOBAL sectionsHandle_;
};

// While it lives, the client's continue callback is the one the engine's dispatcher asks (the
// other callbacks cleared); the plain idle callback is put back at its end.
class ContinueCallbackScope {
 public:
  explicit ContinueCallbackScope(SummaryPeekMessageProc continueProc);
  ~ContinueCallbackScope();
  ContinueCallbackScope(const ContinueCallbackScope&) = delete;
  ContinueCallbackScope& operator=(const ContinueCallbackScope&) = delete;
};

// The working files of a session's report (PrepareWorkingTemplate with the session's folders
// and sections); `session` is the ReportSession. For the analysis set-up.
[[nodiscard]] BOOL PrepareSessionWorkingFiles(AnalysisContext* context, void* session);
// Copies the report title into the session's locked analysis.
void SetSessionReportTitle(ReportSession* session, const char* title);

}  // namespace hitcore
