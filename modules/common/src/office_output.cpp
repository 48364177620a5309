/*
 * Derives the other forms of a finished HTML report. ConvertHtmlReport parses the report's tables,
 * writes them as text and moves the HTML to ".HTM"; OpenExcelReport reads it from there, so it has
 * to come second. OpenWordReport stands alone and starts from the HTML under the output name. Both
 * go through Convert, which lets the converter work on a copy in the conversion's folder and
 * writes the target only once a whole result has been read. The caller's path buffer is state that
 * the steps share: after a failed conversion it is changed in place to the ".HTM" name.
 */
#include "office_output.h"

// Before the engine headers: their progress-message macros share names with its constants.
#include "progress_window.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "hitcore/settings.h"
#include "html_tables.h"
#include "office_converter.h"
#include "qvwin.h"
#include "qvwin/atomic_file.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"
#include "qvshell/helpers.h"
#include "qvshell/link_text.h"
#include "report_delivery.h"
#include "error_sink.h"
#include "module_state.h"
#include "module_settings.h"

namespace qvmod {

namespace {

constexpr const char* kViewer = "xdg-open";
constexpr const char* kHandOverName = "QV_EXCEL.INI";
constexpr const char* kHandOverSection = "Zovevevuv";

// A text of the language library with its "%s" filled in order.
std::string TextWith(UINT id, std::initializer_list<std::string_view> values) {
  return qvui::FillText(LangText(id), values);
}

void Report(const std::string& text) { DisplayReportError(nullptr, "Zovevevuv", text.c_str(), 0, 0, 1); }

bool ReadWhole(const std::string& path, std::string* bytes) {
  return static_cast<bool>(qvp::ReadWholeFile(path, *bytes));
}

// Falls back to the plain native path when nothing is found, so a missing report shows up as a
// failed read in the caller, which has the text to report it.
std::string ExistingPath(const std::string& path) {
  std::string native = qvp::NativePath(path);
  auto found = qvp::ResolveExisting(native);
  return found ? *found : native;
}

// A file of the report is written whole, and a link at its name is replaced, not written through.
[[nodiscard]] bool WriteReportFile(const std::string& path, const std::string& bytes) {
  // Mode 0644 lets other users read the finished file; the converter's input copy and the
  // hand-over file get 0600 instead.
  return qvp::ReplaceFileWhole(qvp::ResolveForCreate(qvp::NativePath(path)), bytes, 0644);
}

// The report as the converter reads it: a copy in the conversion's folder whose pictures
// still come from the report's own folder.
[[nodiscard]] bool CopyReportForConverter(const std::string& report, const std::string& copy) {
  std::string html;
  if (!ReadWhole(report, &html)) return false;
  // The final "/" stays in the folder, because a base URL without it would lose its last part:
  // against "/out/rep" a picture "a.gif" would be looked up in "/out".
  std::string folder = report.substr(0, report.find_last_of('/') + 1);
  std::string base = "<BASE HREF=\"" + FileUrl(folder) + "\">";
  // Lower-casing ASCII keeps the length, so the offset found in the lowered copy also fits `html`.
  // Only the first 4096 bytes are searched; when "<head>" is not there, the tag goes to the very
  // front. Otherwise it goes right behind "<head>", which is 6 characters long.
  size_t head = qvp::ToLowerAscii(html.substr(0, 4096)).find("<head>");
  if (head == std::string::npos)
    html.insert(0, base);
  else
    html.insert(head + 6, base);
  return qvp::WriteFileAtomic(copy, html, 0600);
}

// Why a conversion came to nothing, for the run's error routine.
std::string ConverterFailure(ConverterOutcome outcome, const std::string& program, const std::string& logPath) {
  // Time-out and cancel have texts of their own; the default branch serves kFailed and kNotStarted
  // alike and quotes the log.
  switch (outcome) {
    case ConverterOutcome::kTimedOut:
      return TextWith(kTextConverterTimedOut, {program, std::to_string(GetWordTimeoutSetting())});
    case ConverterOutcome::kCancelled:
      return LangText(kTextConverterCancelled);
    default: {
      std::string said;
      // A log that can't be read counts as an empty one and ends up as "no output" below.
      if (!ReadWhole(logPath, &said)) said.clear();
      // The converter's last line says most; it is told without its line breaks.
      while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
      // Keeps what follows the last line break: "a\nb" has it at 1, so the text from 2 on, "b",
      // remains. Without a break the whole text stays. The trailing breaks have to be gone by now,
      // or the result would be empty.
      said = said.substr(said.find_last_of("\r\n") == std::string::npos ? 0 : said.find_last_of("\r\n") + 1);
      if (said.size() > 200) said.resize(200);
      // Tabs and other control bytes become blanks. The cast matters where char is signed: bytes
      // from 0x80 up would be negative there and be blanked as well.
      for (char& c : said)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
      return TextWith(kTextConverterFailed, {program, said.empty() ? "no output" : said});
    }
  }
}

// Runs one conversion of `source` (an HTML report) into `target`. True when `target` holds the
// converted file; otherwise the reason has been reported.
bool Convert(HWND progress, const std::string& program, const std::string& folder, const std::string& source,
             const std::string& target, const char* filter, const char* importFilter, const char* extension,
             UINT copyFailedText) {
  // The values are matched to ConversionRequest by position, so they follow its field order. The
  // fixed input name also fixes the result's name, which ConvertedPath builds from it.
  ConversionRequest request{program, folder, folder + "/report.html", filter, importFilter};
  if (!CopyReportForConverter(source, request.input)) {
    Report(TextWith(copyFailedText, {source, request.input}));
    return false;
  }
  const std::string log = folder + "/converter.log";
  ConverterOutcome outcome = RunOfficeConverter(progress, ConverterArguments(request), log);
  std::string converted;
  // A converter that ended with status 0 but left no readable result counts as failed, so
  // `converted` is complete whenever the outcome is still kDone.
  if (outcome == ConverterOutcome::kDone && !ReadWhole(ConvertedPath(request, extension), &converted))
    outcome = ConverterOutcome::kFailed;
  if (outcome != ConverterOutcome::kDone) {
    Report(ConverterFailure(outcome, program, log));
    return false;
  }
  // The target is touched here for the first time. For a word-processor document it is the HTML
  // report itself, so each earlier failure leaves that report whole for the caller to keep.
  if (!WriteReportFile(target, converted)) {
    Report(TextWith(kTextCannotCreate, {target}));
    return false;
  }
  return true;
}

// Does nothing when the transport has no way to start programs; the report is still made and
// counts as done.
void Open(const std::string& path) {
  if (Transport().startProgram) Transport().startProgram(kViewer, qvp::NativePath(path).c_str());
}

// The hand-over file: a private-profile text written whole; a value that could break a line
// is left out rather than written.
class HandOver {
 public:
  void Section(const std::string& name) { text_ += "[" + name + "]\r\n"; }
  void Key(const char* key, const std::string& value) {
    // The length 3 is given explicitly because the set contains a NUL, at which a plain C string
    // would end. A refused value drops its whole key, and the keys after it are still written.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return;
    text_ += std::string(key) + "=" + value + "\r\n";
  }
  void Key(const char* key, unsigned long value) { Key(key, std::to_string(value)); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

// Has three ends. After a move, the ".HTM" name is returned and stored in the buffer. If the
// report exists but can't be moved, its old name is returned and the buffer stays. If there is no
// report, the ".HTM" name is returned and the buffer stays too.
std::string KeepReportAsHtml(char* outputPath) {
  std::string html = ReplaceExtension(outputPath, ".HTM");
  std::string written = qvp::NativePath(outputPath);
  std::string target = qvp::NativePath(html);
  auto existing = qvp::ResolveExisting(written);
  // A report that already stands under the ".HTM" name counts as moved and is not moved onto
  // itself.
  bool moved = existing && (*existing == target || MoveFileExA(existing->c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
  if (!moved) return existing ? written : html;
  // ".HTM" is never longer than the extension it replaces.
  if (html.size() <= std::strlen(outputPath)) std::memcpy(outputPath, html.c_str(), html.size() + 1);
  return html;
}

int ConvertHtmlReport(HWND progress, const char* outputPath, int kind, int show, const std::string& handOverFolder,
                      char* handOverPath, bool* failed) {
  // Ends the conversion with a reported reason. What was done before stays: table files already
  // written are not removed, and once the move below has happened the HTML remains under ".HTM".
  auto fail = [&](const std::string& text) {
    Report(text);
    if (failed) *failed = true;
    return kReportOther;
  };
  const std::string output = outputPath;
  const std::string source = ExistingPath(output);
  std::string html;
  if (!ReadWhole(source, &html)) return fail(TextWith(kTextCannotReadReport, {output}));
  std::vector<ReportElement> elements = FindReportElements(html);
  if (elements.empty()) return kReportOther;

  // Filled in both cases to keep the loop simple; without a `handOverFolder` the collected text is
  // just dropped at the end.
  HandOver handOver;
  if (!handOverFolder.empty()) {
    handOver.Section(kHandOverSection);
    handOver.Key("Output", output);
    handOver.Key("fViewIt", show ? 1ul : 0ul);
    // The window handles of the original hand-over are an opaque token of this run here.
    handOver.Key("HWND", static_cast<unsigned long>(getpid()));
    handOver.Key("STATIC", static_cast<unsigned long>(kStatusText));
    handOver.Key("NumTables", static_cast<unsigned long>(elements.size()));
    handOver.Key("Graphs", static_cast<unsigned long>(GetModuleProfileInt("Defaults", "ExcelGraphs", 1)));
    handOver.Key("ReportsDir", OutputFolderOf(output));
  }

  const std::string htmlPath = ReplaceExtension(output, ".HTM");
  // The HTML has to leave the output name before anything is written: a ".TXT" or ".cvs" output
  // has the same name as the text copy and would be overwritten by it. The parsing below works on
  // `html` in memory and doesn't need the file any more.
  if (!MoveFileExA(source.c_str(), qvp::ResolveForCreate(qvp::NativePath(htmlPath)).c_str(), MOVEFILE_REPLACE_EXISTING))
    return fail(TextWith(kTextCannotCreate, {htmlPath}));
  const std::string textPath = ReplaceExtension(output, ".TXT");
  std::string caption = LangText(kind == kReportTxt ? kTextAsciiCaption : kTextCommaCaption);
  if (progress) SendMessageA(progress, PDM_SETCAPTION, 0, reinterpret_cast<LPARAM>(caption.c_str()));
  // Clears an old result, since a 3 left from an earlier step would end the loop below on its
  // first pass.
  SetMacroResult(0);

  const std::string folder = OutputFolderOf(output);
  std::string textCopy;
  const int count = static_cast<int>(elements.size());
  for (int i = 0; i < count; ++i) {
    // Handling waiting messages first gives a click in the progress window the chance to set the
    // macro result. A 3 stops before the next element, sets *failed and reports no text.
    PumpMessages();
    if (MacroResult() == 3) {
      SetMacroResult(0);
      if (failed) *failed = true;
      return kReportOther;
    }
    const ReportElement& element = elements[static_cast<size_t>(i)];
    // Sections and file names share one count from 1, and pictures use up a number too: for a
    // picture followed by a table, the table is section 2 and its file gets number 2.
    handOver.Section(std::to_string(i + 1));
    if (element.kind == kElementPicture) {
      handOver.Key("Image", PictureName(html, element));
      textCopy += PictureTextCopy();
    } else {
      ReportTable table = ReadReportTable(html, element);
      const std::string file = CommaFileName(output, i + 1);
      if (table.named && progress) {
        std::string status = TextWith(kTextTableStatus, {file, table.name});
        SetDlgItemTextA(progress, kStatusText, status.c_str());
      }
      if (!WriteReportFile(folder + file, CommaDelimitedText(table)))
        return fail(TextWith(kTextCannotCreate, {folder + file}));
      handOver.Key("File", file);
      handOver.Key("ColumnWidths", table.statistics);
      // A table without columns keeps its file and widths but gets none of the keys that describe
      // its shape.
      if (table.columns) {
        handOver.Key("NumColumns", static_cast<unsigned long>(table.columns));
        handOver.Key("BoldFaceHeader", table.titleRow ? 1ul : 0ul);
        if (table.named) handOver.Key("Table", table.name);
        handOver.Key("NumRows", static_cast<unsigned long>(table.rows.size()));
      }
      textCopy += TableTextCopy(table);
    }
    // Whole-number division: three elements give 33, 66 and 100, so the last one always lands on
    // 100.
    if (progress) PostMessageA(progress, PDM_WORDPERCENT, static_cast<WPARAM>((i + 1) * 100 / count), 0);
    PumpMessages();
  }
  if (!WriteReportFile(textPath, textCopy)) return fail(TextWith(kTextCannotCreate, {textPath}));
  // A ".cvs" report is asked for under its own name: it holds the comma-separated text.
  if (qvp::EndsNoCase(output, ".cvs") && !WriteReportFile(output, textCopy))
    return fail(TextWith(kTextCannotCreate, {output}));
  // Written after all table files, so a reader that is given the path in `handOverPath` finds each
  // file it names.
  if (!handOverFolder.empty()) {
    std::string path = handOverFolder + "/" + kHandOverName;
    if (!qvp::WriteFileAtomic(path, handOver.Text(), 0600)) return fail(TextWith(kTextCannotCreate, {path}));
    if (handOverPath) CopyText(handOverPath, MAX_PATH, path.c_str());
  }
  if (progress) PostMessageA(progress, PDM_WORDPERCENT, 100, 1);
  PumpMessages();
  SetMacroResult(0);
  return kind;
}

int OpenWordReport(HWND progress, char* outputPath, int show) {
  // The converter is found before the report is touched: without one the report stays whole.
  const std::string program = FindOfficeConverter();
  const std::string output = outputPath;
  if (program.empty()) {
    std::string kept = KeepReportAsHtml(outputPath);
    Report(LangText(kTextNoWordConverter) + " " + TextWith(kTextKeptAs, {kept}));
    return 0;
  }
  ConverterFolder folder;
  if (!folder.Create()) {
    std::string kept = KeepReportAsHtml(outputPath);
    Report(TextWith(kTextNoConverterFolder, {qvp::ErrnoText(errno)}) + " " + TextWith(kTextKeptAs, {kept}));
    return 0;
  }
  // Source and target are the same name here. That works because the converter reads its own copy
  // and the result replaces the HTML only at the end.
  if (!Convert(progress, program, folder.Path(), ExistingPath(output), output, "doc:MS Word 97", "", ".doc",
               kTextCopyReportFailed)) {
    KeepReportAsHtml(outputPath);
    return 0;
  }
  // Opens only for exactly 1, not for other nonzero values.
  if (show == 1) Open(output);
  return 1;
}

int OpenExcelReport(HWND progress, char* outputPath, int show, const std::string& folder) {
  std::string caption = LangText(kTextSpreadsheetCaption);
  if (progress) SendMessageA(progress, PDM_SETCAPTION, 0, reinterpret_cast<LPARAM>(caption.c_str()));
  const std::string program = FindOfficeConverter();
  const std::string output = outputPath;
  const std::string html = ExistingPath(ReplaceExtension(output, ".HTM"));
  // Only the caller's buffer changes: the HTML was already moved to ".HTM" by ConvertHtmlReport,
  // so there is nothing left to move, unlike in KeepReportAsHtml.
  auto keep = [&] {
    std::string htm = ReplaceExtension(output, ".HTM");
    if (htm.size() <= std::strlen(outputPath)) std::memcpy(outputPath, htm.c_str(), htm.size() + 1);
    return 0;
  };
  // Both are checked before any message about a start goes to the progress window. An empty
  // `folder` ends the same way as a missing converter, as there is no place for the input copy.
  if (program.empty() || folder.empty()) {
    Report(LangText(kTextNoSpreadsheetConverter) + " " + TextWith(kTextKeptAs, {ReplaceExtension(output, ".HTM")}));
    return keep();
  }
  if (progress) {
    SendMessageA(progress, PDM_WORDSTARTED, 0, 0);
    SendMessageA(progress, PDM_WORDPERCENT, 0, 0);
    SetDlgItemTextA(progress, kStatusText, LangText(kTextStartingSpreadsheet).c_str());
  }
  PumpMessages();
  // The import filter is named here, while the word-processor conversion leaves that choice to the
  // converter.
  if (!Convert(progress, program, folder, html, output, "xls:MS Excel 97", "HTML (StarCalc)", ".xls",
               kTextCopyForSpreadsheetFailed))
    return keep();
  if (show == 1) Open(output);
  return 1;
}

}  // namespace qvmod
