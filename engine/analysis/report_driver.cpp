// Writing the files of a report, for either engine: the style and run settings, the pictures
// next to the report, the report file streamed from the working template, and the frame page
// with its table of contents. The engines differ only in the values they pass
// (ReportDriverValues). The report write (ReportWrite) and the summary error text live here.
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "allocation_faults.h"
#include "analysis_engine.h"
#include "chart_conversions.h"
#include "engine_settings.h"
#include "engine_state.h"
#include "engine_texts.h"
#include "error_display.h"
#include "io_helpers.h"
#include "memory_failure.h"
#include "hitcore/settings.h"
#include "qvshell/report_text.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"
#include "report_labels.h"
#include "report_templates.h"
#include "report_writer.h"

namespace hitcore {

namespace {

const ReportLookupServices kNoServices{};

std::atomic<bool> g_freedReadingPages{false};

// What a report's charts add to the memory in use after its page is walked: a picture and the
// encoder's tables, the page's buffers (about 2 MB), and some to spare.
constexpr long kChartsGrowthKb = 2560;

// The process's resident kilobytes now and at most so far; false when they cannot be read.
bool ResidentMemory(long* nowKb, long* peakKb) {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return false;
  char line[256];
  int found = 0;
  while (found < 2 && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld", peakKb) == 1 || std::sscanf(line, "VmRSS: %ld", nowKb) == 1) ++found;
  }
  std::fclose(status);
  return found == 2;
}

constexpr size_t kSinkFlushSize = 65536;
constexpr DWORD kFrameExtLength = 10;  // nine characters and the terminator

// The text after the file name's last '.', empty without one.
std::string_view ExtensionOf(std::string_view path) {
  const std::string_view name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

using qvp::StartsNoCase;

void Report(UpdateStatusProc status, int flag, const std::string& text, int kind) {
  if (!status) return;
  std::string copy = text;
  status(flag, copy.data(), kind);
}

// Reads the template from a file handle.
class FileTemplateSource : public TemplateSource {
 public:
  explicit FileTemplateSource(HANDLE file) : file_(file) {}
  [[nodiscard]] bool Read(uint64_t position, char* buffer, size_t length) override {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
    size_t done = 0;
    while (done < length) {
      DWORD got = 0;
      if (!ReadFile(file_, buffer + done, static_cast<DWORD>(length - done), &got, nullptr) || got == 0) return false;
      done += got;
    }
    return true;
  }

 private:
  HANDLE file_;
};

// Writes the report through a buffer into the page's part file: moving back within the buffer
// costs no system call, and nothing reaches the report's name before the page is whole.
class FileReportSink : public ReportSink {
 public:
  explicit FileReportSink(qvp::ReplacingFile& file) : file_(file) {}
  [[nodiscard]] bool Write(const char* data, size_t length) override {
    buffer_.append(data, length);
    return buffer_.size() < kSinkFlushSize || Flush();
  }
  bool MoveTo(uint64_t position) override {
    if (position >= base_) {
      buffer_.resize(static_cast<size_t>(position - base_));
      return true;
    }
    buffer_.clear();
    base_ = position;
    return file_.Seek(position);
  }
  [[nodiscard]] bool Finish() override { return Flush() && file_.Truncate(); }

 private:
  [[nodiscard]] bool Flush() {
    if (!file_.Write(buffer_.data(), buffer_.size())) return false;
    base_ += buffer_.size();
    buffer_.clear();
    return true;
  }

  qvp::ReplacingFile& file_;
  uint64_t base_ = 0;  // file position of the buffer's first byte
  std::string buffer_;
};

// The markers of the running report, answered by the engine's variables.
class MarkerCalls : public MarkerSource {
 public:
  explicit MarkerCalls(const std::function<int(std::string_view, MarkerText&)>& marker) : marker_(marker) {}
  int Marker(std::string_view name, MarkerText& out) override {
    CheckAllocationFault(AllocationPoint::ReportMarker);
    return marker_(name, out);
  }

 private:
  const std::function<int(std::string_view, MarkerText&)>& marker_;
};

// The pictures next to the report: the logo, the engine's product picture and the background. A
// missing picture only beeps (the product picture not even that); a copy that cannot be written
// fails the report.
bool CopyReportPictures(ReportWrite& run, const ReportJob& job, ReportContextCommon* context, const std::string& reportPath,
                        const char* productPicture, UpdateStatusProc status) {
  const ReportStyle& style = context->style;
  if (!context->wordProcessorFlag) {
    Report(status, 1, style.LogoFile, 1);
    const int logo = CopyReportImage(run, context->imagePagePath, style.LogoFile, reportPath.c_str());
    if (logo < 0) return false;
    if (logo == 0) MessageBeep(0xFFFFFFFF);
    const std::string source = qvp::JoinPath(qvp::NativePath(job.moduleFolder ? job.moduleFolder : ""),
                                             std::string("images/") + productPicture);
    const std::string target = FolderOf(reportPath) + productPicture;
    Report(status, 1, target, 1);
    // The suite's own picture is a courtesy: without it nothing is said.
    const std::string earlier = WriterState().summaryError;
    const int own = CopyPictureFile(run, source, target);
    if (own < 0) return false;
    if (own == 0) std::snprintf(WriterState().summaryError, sizeof WriterState().summaryError, "%s", earlier.c_str());
  }
  if (style.BackgroundPicture[0]) {
    Report(status, 1, style.BackgroundPicture, 1);
    const int background = CopyReportImage(run, context->imagePagePath, style.BackgroundPicture, reportPath.c_str());
    if (background < 0) return false;
    if (background == 0) MessageBeep(0xFFFFFFFF);
  }
  return true;
}

// Turns the written page into a body page beside a table of contents and a frame page under the
// report's name. All three are complete before any replaces its name, the frame page last.
[[nodiscard]] int WriteFramePages(ReportWrite& run, ReportContextCommon* context, const std::string& reportPath,
                    qvp::ReplacingFile& page, UpdateStatusProc status) {
  char extension[kFrameExtLength] = "";
  GetModuleProfileString("defaults", "ReportFrameExt", "htm", extension, sizeof extension);
  const std::string folder = FolderOf(reportPath);
  const std::string_view fileName = FileNameOf(reportPath);
  const std::string base(fileName.substr(0, fileName.find('.')));
  const std::string bodyName = base + "_b." + extension;
  const std::string tocName = base + "_t." + extension;
  const std::string body = folder + bodyName;
  const std::string toc = folder + tocName;

  std::string text;
  if (!qvp::ReadWholeFile(page.partPath(), text)) {
    SetSummaryError(kTextFailedToRead);
    return 0;
  }
  page.Abort();
  Report(status, 1, body, 0);
  qvp::ReplacingFile bodyFile;
  if (!bodyFile.Create(qvp::ResolveForCreate(body)) || !bodyFile.Write(text.data(), text.size())) {
    SetFileError(kTextFailedToCreate, body, bodyFile.error());
    return 0;
  }
  Report(status, 1, toc, 0);
  const std::string tocText = qvui::TocHtmlText({{text, bodyName}}, "CONTENT", context->style);
  qvp::ReplacingFile tocFile;
  if (!tocFile.Create(qvp::ResolveForCreate(toc)) || !tocFile.Write(tocText.data(), tocText.size())) {
    SetFileError(kTextFailedToCreate, toc, tocFile.error());
    return 0;
  }
  const std::string frame = FramePageText(context->reportTitle, context->style.TocWidth, tocName.c_str(),
                                          bodyName.c_str());
  qvp::ReplacingFile frameFile;
  if (!frameFile.Create(qvp::ResolveForCreate(reportPath)) || !frameFile.Write(frame.data(), frame.size())) {
    SetFileError(kTextFailedToCreate, reportPath, frameFile.error());
    return 0;
  }
  // Synced with the pictures and charts, renamed after them, the frame page last.
  if (!StageWrittenFile(run, bodyFile, body) || !StageWrittenFile(run, tocFile, toc) ||
      !StageWrittenFile(run, frameFile, reportPath))
    return 0;
  return CommitStagedFiles(run) ? 1 : 0;
}

}  // namespace

ReportWriterState& WriterState() { return DefaultAnalysisEngine().writer; }

void NoteFreedReadingPages() { g_freedReadingPages = true; }

void GiveBackFreedReadingPages() {
  if (!g_freedReadingPages.exchange(false)) return;
  // A run far below its peak so far (a large log's, at the end of its reading) stays below it
  // with the charts: the pages would go back for nothing, and the chart thread, whose address
  // space is flushed with each range given back, would be slowed meanwhile.
  long now = 0;
  long peak = 0;
  if (ResidentMemory(&now, &peak) && peak - now > kChartsGrowthKb) return;
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void WidenChartsWithRoom(ReportWrite& run) {
  long now = 0;
  long peak = 0;
  if (run.conversions && ResidentMemory(&now, &peak) && peak - now >= kWidenedRoomKb) run.conversions->Widen();
}

void ResetWriterState() {
  WriterState() = ReportWriterState{};
}

void SetSummaryError(WORD id, const char* argument) {
  SetSummaryErrorText(FormatEngineText(LoadEngineString(id), argument ? argument : ""));
}

void SetSummaryErrorText(std::string_view text) {
  const size_t n = std::min(text.size(), kSummaryErrorSize - 1);
  std::memcpy(WriterState().summaryError, text.data(), n);
  WriterState().summaryError[n] = '\0';
}

ReportWrite::ReportWrite(const ReportJob& job)
    : services(job.services),
      chartWriter(job.chartWriter),
      sections(job.sections),
      sectionCount(job.sections ? job.sectionCount : 0) {}

const ReportLookupServices& ReportWrite::Services() const { return services ? *services : kNoServices; }

void ReadStyleFields(ReportStyle* s, const char* section, const char* file, int longDescriptionDefault) {
  qvui::ReadReportStyle(s, section, file, longDescriptionDefault);
}

void ReadRunSettings(ReportWrite& report, const std::string& reportPath, ReportContextCommon* context,
                     const ReportDriverValues& values) {
  ReportRunSettings& run = report.settings;
  run.noHtmlTitles = GetModuleProfileInt("Defaults", "NoHTMLTitles", values.noHtmlTitlesDefault);
  run.debug = GetBaseProfileInt("Main", "Debug", 0);
  run.fullPath = values.fullPathInModuleFile ? GetModuleProfileInt("Report", "Full Path", 0)
                                             : GetBaseProfileInt("Report", "Full Path", 0);
  run.graphType = GetModuleProfileInt("Report", "Graph Type", 0);
  const std::string_view extension = ExtensionOf(reportPath);
  const bool office = StartsNoCase(extension, "doc") || StartsNoCase(extension, "xls");
  if (office) {
    run.graphType = 2;
    run.fullPath = 1;
  }
  context->wordProcessorFlag = office ? 1 : 0;
  // Text and comma-delimited reports carry the data as it stands.
  report.escapeHtml = !(qvp::EqualNoCase(extension, "txt") || qvp::EqualNoCase(extension, "cma") ||
                         qvp::EqualNoCase(extension, "cvs") || qvp::EqualNoCase(extension, "csv"));
}

std::string FramePageText(const char* title, int tocWidth, const char* tocName, const char* bodyName) {
  std::string page = "<HTML>\r\n<HEAD>\r\n" + std::string(kUtf8PageDeclaration) + "\r\n<TITLE>";
  AppendHtmlEscaped(page, title ? title : "");
  page += "</TITLE>\r\n</HEAD>\r\n";
  page += "<FRAMESET COLS=\"" + std::to_string(tocWidth) + "%,*\" BORDER=2>\r\n";
  page += std::string("<FRAME SRC=\"") + tocName + "\" NAME=TOC SCROLLING=AUTO>\r\n";
  page += std::string("<FRAME SRC=\"") + bodyName + "\" NAME=CONTENT SCROLLING=AUTO>\r\n";
  page += "</FRAMESET>\r\n";
  page += "<BODY>\r\n</BODY>\r\n</HTML>";
  return page;
}

ContinueCallbackScope::ContinueCallbackScope(SummaryPeekMessageProc continueProc) {
  ClientCallbacks& callbacks = Engine().Callbacks;
  callbacks.Progress = nullptr;
  callbacks.Idle = nullptr;
  callbacks.Continue = continueProc;
}

ContinueCallbackScope::~ContinueCallbackScope() {
  ClientCallbacks& callbacks = Engine().Callbacks;
  callbacks.Progress = nullptr;
  callbacks.Continue = nullptr;
  callbacks.Idle = callbacks.SavedIdle;
}

int GuardReportWrite(ReportWrite& run, const std::function<int()>& write) {
  try {
    return write();
  } catch (const std::bad_alloc&) {
    // The page being written goes with the unwinding; the staged pictures and frames go here,
    // so nothing of the report replaces the old one.
    NoteMemoryFailure();
    try {
      DiscardStagedFiles(run);
    } catch (const std::bad_alloc&) {
      // Left for the next run in this folder, which removes stale part files first.
    }
    SetSummaryError(kTextNotEnoughMemory);
    return 0;
  }
}

int WriteReportPages(ReportWrite& run, const ReportJob& job, ReportContextCommon* context,
                     const ReportDriverValues& values, UpdateStatusProc status) {
  const std::string reportPath = qvp::NativePath(context->sessionTemplatePath);
  ReadRunSettings(run, reportPath, context, values);
  const std::string styleFile = AppFolder() + "Style.ini";
  ReadStyleFields(&context->style, job.styleName ? job.styleName : "", styleFile.c_str(),
                  values.longDescriptionDefault);
  DiscardStagedFiles(run);
  // Part files of a run that crashed in this folder are cleared before the new ones are made.
  const std::string reportFolder = FolderOf(reportPath);
  qvp::RemoveStalePartFiles(reportFolder.empty() ? "." : qvp::ResolveForCreate(reportFolder));

  if (values.prepare && !values.prepare()) return 0;
  if (!CopyReportPictures(run, job, context, reportPath, values.productPicture, status)) {
    DiscardStagedFiles(run);
    return 0;
  }

  // A template whose language strings could not be put in (it is rewritten in place) would
  // give a report with markers in its text, or a cut one.
  if (!ExpandLanguageStrings(context->workingTemplatePath, job.moduleFolder, job.languageName, values.substitutes)) {
    if (GetFileAttributesA(context->workingTemplatePath) == INVALID_FILE_ATTRIBUTES)
      SetSummaryError(kTextFailedToOpen, context->workingTemplatePath);
    else
      SetSummaryError(kTextFailedToWrite);
    DiscardStagedFiles(run);
    return 0;
  }

  HANDLE working = CreateFileA(context->workingTemplatePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (working == INVALID_HANDLE_VALUE) {
    SetSummaryError(kTextFailedToOpen, context->workingTemplatePath);
    DiscardStagedFiles(run);
    return 0;
  }
  const uint64_t size = GetFileSize64(working);
  Report(status, 1, reportPath, 0);
  // The page is written beside the old report and renamed over it when whole: a crash or a
  // failure leaves the old report, and a link at the report's name is replaced, not followed.
  qvp::ReplacingFile page;
  if (!page.Create(qvp::ResolveForCreate(reportPath))) {
    SetFileError(kTextFailedToOpen, reportPath, page.error());
    CloseHandle(working);
    DiscardStagedFiles(run);
    return 0;
  }
  FileTemplateSource source(working);
  FileReportSink sink(page);
  MarkerCalls markers(values.marker);
  WORD failedText = 0;
  run.fileFailed = false;
  const bool walked = WalkTemplate(source, size, sink, markers, run.escapeHtml, job.progress, &failedText);
  // Before the wait for the charts, not before the walk: see NoteFreedReadingPages.
  GiveBackFreedReadingPages();
  WidenChartsWithRoom(run);
  // Charts still being converted have their results (and a failure its text) before the walk's.
  if (run.conversions && !run.conversions->Finish()) run.fileFailed = true;
  if (run.Services().closeTabulon) run.Services().closeTabulon();
  CloseHandle(working);
  if (!walked || run.fileFailed) {
    // A failed chart has set its own text (file and reason).
    if (!walked) {
      if (page.error())
        SetFileError(kTextFailedToCreate, reportPath, page.error());
      else
        SetSummaryError(failedText);
    }
    DiscardStagedFiles(run);
    return 0;
  }

  const bool framed = context->style.FramePage != 0 && !context->wordProcessorFlag &&
                      !qvp::EqualNoCase(ExtensionOf(reportPath), "txt") &&
                      (!values.framesNeedFolder || reportPath.find_first_of("/\\") != std::string::npos);
  if (framed) {
    const int written = WriteFramePages(run, context, reportPath, page, status);
    DiscardStagedFiles(run);
    return written;
  }
  // The page is synced with the pictures and charts and renamed after them.
  if (!StageWrittenFile(run, page, reportPath)) {
    DiscardStagedFiles(run);
    return 0;
  }
  return CommitStagedFiles(run) ? 1 : 0;
}

}  // namespace hitcore

extern "C" {

QV_EXPORT LPSTR CVX_GetSummaryErrMsg(LPSTR buffer) {
  if (buffer) std::strcpy(buffer, hitcore::WriterState().summaryError);
  return buffer;
}

}  // extern "C"
