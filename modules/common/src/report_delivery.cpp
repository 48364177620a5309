/*
 * Carries a finished report to its destination: a word processor, spreadsheet or viewer, a mail,
 * or an FTP folder. Calls to the viewer, mail and transfer services go through one table of
 * function pointers, either looked up in the loaded modules or set by SetTransport. Mail and
 * upload work from the list of generated files, whose entries are one mark character followed by a
 * file name. DeleteGeneratedFiles removes the entries marked '-' and empties the list, so the list
 * is of no use after it.
 */
#include "report_delivery.h"

// Before the engine headers: their progress-message macros share names with its constants.
#include "progress_window.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "qvwin.h"
// After qvwin.h: it needs the owner-drawn item records.
#include "qvshell/dialog_ui.h"
#include "qvshell/link_text.h"
#include "qvshell/mail.h"
#include "qvshell/winhelpers.h"
#include "qvwin/qvpath.h"
#include "office_converter.h"
#include "office_output.h"
#include "error_sink.h"
#include "module_state.h"

namespace qvmod {

namespace {

constexpr UINT kTextFtpCaption = 9381, kTextFtpFailed = 9382;
constexpr UINT kTextMailCaption = 9394, kTextMailFailed = 9395;
constexpr UINT kTextViewerFailed = 10166;
constexpr const char* kTextViewer = "xdg-open";
constexpr const char* kNoUpload = "Uploading by FTP is not available in this version.";
constexpr const char* kNoMail = "Sending reports by e-mail is not available in this version.";

// Null means the looked-up table is used. The pointer is borrowed, so a table set here must live
// until it is replaced.
const DeliveryTransport* g_transport = nullptr;

// A missing library or export gives null rather than an error, so these entries have to be tested
// before a call.
template <typename F>
F Lookup(HMODULE library, const char* name) {
  return library ? reinterpret_cast<F>(GetProcAddress(library, name)) : nullptr;
}

// The report kind of an output name; ".cvs" is the comma-delimited form too.
int OutputFileKind(const std::string& path) {
  // The dot counts as an extension only when no separator follows it, so "out.cvs/report" is not
  // taken for a comma-delimited file.
  size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && path.find_first_of("/\\:", dot) == std::string::npos &&
      qvp::EqualNoCase(path.substr(dot), ".cvs"))
    return kReportCma;
  return GetReportFileType(path.c_str());
}

// The failure of a delivery goes through the run's error routine: a box in an interactive run,
// the scheduler log or the remote status otherwise; the report itself stays (keep-output).
void ReportDeliveryFailure(HWND window, UINT caption, const std::string& text) {
  DisplayReportError(window, LangText(caption).c_str(), text.c_str(), 0, 0, 1);
}

// The transfer's own reason, else the given text.
std::string TransferErrorOr(UINT fallback) {
  char text[128] = "";
  if (Transport().urlErrorText) Transport().urlErrorText(text);
  return text[0] ? std::string(text) : LangText(fallback);
}

// The mail's own reason (the server's refusal, the refused connection), else the transfer's.
std::string MailErrorOr(UINT fallback) {
  char text[512] = "";
  if (QVUI_GetMailErrorText(text, sizeof text) > 0) return LangText(fallback) + " " + text;
  return TransferErrorOr(fallback);
}

// A folder of that name counts as missing.
bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An entry's name is one path component; anything else never reaches a path.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

}  // namespace

DeliveryTransport LoadedTransport() {
  DeliveryTransport t{};
  t.showDocument = &QVUI_ShowHTMDocument;
  t.startProgram = &QVUI_StartProgram;
  // GetModuleHandleA finds a module only if it is already loaded and takes no reference to it.
  HMODULE engine = GetModuleHandleA("hitcore");
  t.cre8Url = Lookup<decltype(t.cre8Url)>(engine, "CVX_Cre8URL");
  t.peekUrl = Lookup<decltype(t.peekUrl)>(engine, "CVX_PeekURL");
  t.urlDonePercent = Lookup<decltype(t.urlDonePercent)>(engine, "CVX_GetURLDonePercent");
  t.closeUrl = Lookup<decltype(t.closeUrl)>(engine, "CVX_CloseURL");
  // The error text is not among the calls an upload requires, so its users test it on their own; a
  // null cre8Url is what marks uploading as unavailable.
  t.urlErrorText = Lookup<decltype(t.urlErrorText)>(engine, "CVX_GetURLErrMsg");
  t.sendMail = Lookup<decltype(t.sendMail)>(GetModuleHandleA("qv_shell"), "QVUI_SendMail");
  // An upload needs the whole set of transfer calls.
  if (!t.cre8Url || !t.peekUrl || !t.urlDonePercent || !t.closeUrl) t.cre8Url = nullptr;
  return t;
}

const DeliveryTransport& Transport() {
  // The lookup happens once, at the first call. A module loaded after that is not noticed.
  static DeliveryTransport loaded = LoadedTransport();
  return g_transport ? *g_transport : loaded;
}

void SetTransport(const DeliveryTransport* transport) { g_transport = transport; }

// "out/report.doc" with ".HTM" gives "out/report.HTM", and "out.d/report" gives "out.d/report.HTM"
// because its dot belongs to the folder. A path that already has the extension in another letter
// case comes back unchanged, since the file may exist under just that spelling.
std::string ReplaceExtension(const std::string& path, const char* extension) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\:");
  std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
  if (base.size() != path.size() && qvp::EqualNoCase(path.substr(base.size()), extension)) return path;
  return base + extension;
}

// The separator stays on the folder so that a file name can be appended directly; a bare name
// gives "".
std::string OutputFolderOf(const std::string& path) {
  size_t at = path.find_last_of("/\\:");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// Returns the show flag for the caller to go on with: unchanged for a kind not handled here, 0
// once the report has been dealt with. The failed flag may be null and is not cleared here, so the
// caller sets it to false first. The output path must be a buffer of MAX_PATH characters, as it
// can be rewritten.
int DeliverReportOutput(char* outputPath, HWND progress, int show, char* work, int outputKind,
                        const char* textExtension, bool* failed) {
  int kind = OutputFileKind(outputPath);
  // The range test relies on the kinds from kReportDoc to kReportTxt having consecutive values.
  if (kind < kReportDoc || kind > kReportTxt) return show;
  if (kind == kReportDoc) {
    if (!OpenWordReport(progress, outputPath, show) && failed) *failed = true;
    return 0;
  }
  // The spreadsheet's hand-over file and the converter's profile live in a folder of this
  // delivery, which goes with it.
  ConverterFolder folder;
  // The folder is created only when a converter was found; without one an empty path is passed on.
  bool handOver = !FindOfficeConverter().empty() && folder.Create();
  int result = ConvertHtmlReport(progress, outputPath, kind, show, handOver ? folder.Path() : std::string(), work, failed);
  if (result == kReportXls) {
    if (!OpenExcelReport(progress, outputPath, show, folder.Path()) && failed) *failed = true;
  } else {
    ChooseReportViewStyle(result, progress, outputPath, show);
  }
  // This follows the viewer choice, which may have changed the path to ".HTM" or ".TXT"; a mailed
  // report has to end up with the text extension again.
  if (result == kReportCma && outputKind == kOutputMail)
    std::snprintf(outputPath, MAX_PATH, "%s", ReplaceExtension(outputPath, textExtension).c_str());
  return 0;
}

// Besides opening the chosen form, this changes the caller's path to it, so code that runs
// afterwards sees the new extension.
void ChooseReportViewStyle(int conversion, HWND window, char* reportPath, int show) {
  if (!show || (conversion != kViewAsHtml && conversion != kReportCma && conversion != kViewAsText)) return;
  // The dialog is taken from the language library when there is one, else from the module itself.
  HINSTANCE library = Module().language ? Module().language : Module().instance;
  INT_PTR choice = DialogBoxParamA(library, MAKEINTRESOURCEA(kReportStyleDialog), window, &ReportStyleDlg, 0);
  if (choice == kViewAsHtml) {
    std::snprintf(reportPath, MAX_PATH, "%s", ReplaceExtension(reportPath, ".HTM").c_str());
    if (Transport().showDocument) Transport().showDocument(window, reportPath);
  } else if (choice == kViewAsText) {
    std::snprintf(reportPath, MAX_PATH, "%s", ReplaceExtension(reportPath, ".TXT").c_str());
    if (!Transport().startProgram || !Transport().startProgram(kTextViewer, qvp::NativePath(reportPath).c_str())) {
      std::string text = LangText(kTextViewerFailed);
      // A run started by an event or in real time reports through the error routine, since a
      // message box would hold it until somebody answered.
      const RunRouting run = ThisModule().currentRun();
      if (run.hasEvent || run.realtime)
        DisplayReportError(window, "Zovevevuv", text.c_str(), 0, 0, 1);
      else
        MessageBoxA(window, text.c_str(), "Zovevevuv", MB_OK | MB_ICONERROR);
    }
  }
}

// Only the first 349 characters are used. A %date-N% macro writes nothing but moves the date for
// the macros after it, and several add up: on 10 March "log%date-7%%mm%%dd%" gives "log0303". The
// %ymonth%, %yday% and %yyear% macros count one day back from now and ignore that shift.
std::string ExpandDateMacros(const std::string& input, int64_t now) {
  constexpr int64_t kOneDay = 86400;
  std::string text = input.substr(0, 349);
  int64_t reference = now;
  auto format = [](int64_t when, const char* pattern) {
    time_t t = static_cast<time_t>(when);
    struct tm local{};
    localtime_r(&t, &local);
    char out[20] = "";
    std::strftime(out, sizeof out, pattern, &local);
    return std::string(out);
  };
  struct Macro {
    const char* name;
    const char* pattern;
    bool yesterday;
  };
  // The names must be lower case to match the lowered text. Each ends at its closing percent sign,
  // so none is the beginning of another and their order does not matter.
  static const Macro kMacros[] = {{"%hour%", "%H", false},  {"%minute%", "%M", false}, {"%second%", "%S", false},
                                  {"%month%", "%m", false}, {"%mm%", "%m", false},     {"%mon%", "%b", false},
                                  {"%day%", "%d", false},   {"%dd%", "%d", false},     {"%year%", "%y", false},
                                  {"%yy%", "%y", false},    {"%yyyy%", "%Y", false},   {"%ymonth%", "%m", true},
                                  {"%yday%", "%d", true},   {"%yyear%", "%y", true}};
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out.push_back(text[i++]);
      continue;
    }
    // The lowered copy serves for matching only; other characters are copied from text and keep
    // their case.
    std::string rest = qvp::ToLowerAscii(text.substr(i));
    if (rest.rfind("%date-", 0) == 0) {
      // 6 is the length of "%date-". For "%date-7%" digits stops at 7, the closing percent sign,
      // and 8 characters are skipped. Without a digit or that sign the text is left as it is.
      size_t digits = 6;
      while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
      if (digits > 6 && digits < rest.size() && rest[digits] == '%') {
        reference -= static_cast<int64_t>(std::atoll(rest.substr(6, digits - 6).c_str())) * kOneDay;
        i += digits + 1;
        continue;
      }
    }
    bool matched = false;
    for (const Macro& m : kMacros) {
      size_t n = std::strlen(m.name);
      if (rest.compare(0, n, m.name) == 0) {
        out += format(m.yesterday ? now - kOneDay : reference, m.pattern);
        i += n;
        matched = true;
        break;
      }
    }
    // Just the one percent sign is copied, so a macro may begin right after it: "100%%dd%" gives
    // "100%" and the day.
    if (!matched) out.push_back(text[i++]);
  }
  return out;
}

std::string ReportOutputAddress(int outputKind, const std::string& outputPath, const std::string& target,
                                int64_t now) {
  // Date macros are expanded for an FTP address only; a local path is used as it stands.
  if (outputKind == kLinkFile) return outputPath;
  return ExpandDateMacros("ftp://" + target, now);
}

int ShowReportOutput(HWND window, int outputKind, const char* outputPath, const char* target, const void*) {
  std::string address =
      ReportOutputAddress(outputKind, outputPath ? outputPath : "", target ? target : "", qvp::UnixNow());
  return Transport().showDocument && Transport().showDocument(window, address.c_str()) ? 1 : 0;
}

int MailReportFiles(HWND window, HWND progress, const char* outputPath, GeneratedFileList* files,
                    const std::string& recipients, const void*, bool keepFiles) {
  PumpMessages();
  std::string output = outputPath ? outputPath : "";
  int kind = OutputFileKind(output);
  std::vector<std::string> paths;
  if (kind >= kReportDoc && kind <= kReportTxt) {
    paths.push_back(output);
  } else if (kind == kReportHtml && files) {
    // The pages first, then the pictures, each in list order.
    std::string folder = OutputFolderOf(output);
    for (int pages = 1; pages >= 0; --pages)
      for (const std::string& entry : *files) {
        std::string name = entry.substr(1);
        if (PlainName(name) && qvp::ContainsNoCase(name, ".HTM") == (pages == 1)) paths.push_back(folder + name);
      }
  }
  // Nothing to attach counts as success, and the file list is left alone.
  if (paths.empty()) return 1;
  // Any value but 0 means not sent, so -1 also covers the case where no mail call is available.
  int sent = -1;
  std::string reason;
  if (!Transport().sendMail) {
    reason = LangText(kTextMailFailed) + " " + kNoMail;
  } else {
    std::vector<LPCSTR> list;
    std::vector<std::string> native;
    // All strings are in place before their pointers are taken in the next loop; a vector that
    // grew in between could move them and leave the pointers dangling.
    for (const std::string& p : paths) native.push_back(qvp::NativePath(p));
    for (const std::string& p : native) list.push_back(p.c_str());
    sent = Transport().sendMail(progress, recipients.c_str(), static_cast<int>(list.size()), list.data());
    if (sent != 0) reason = MailErrorOr(kTextMailFailed);
  }
  // Pages and pictures are deleted whether or not the mail went out, unless the caller keeps them.
  // A report in a single file stays.
  if (kind == kReportHtml && !keepFiles) DeleteGeneratedFiles(files, outputPath);
  if (sent == 0) return 1;
  ReportDeliveryFailure(window, kTextMailCaption, reason);
  return 0;
}

// Sends the listed files one by one and stops at the first failure. The result is 1 when no
// transfer failed, which includes a null or empty list. The generated files are deleted in either
// case.
int UploadReportFiles(HWND window, HWND progress, GeneratedFileList* files, const char* outputPath,
                      const std::string& folder, const void* job, const char* user, const char* password) {
  PumpMessages();
  const DeliveryTransport& t = Transport();
  std::string localFolder = OutputFolderOf(outputPath ? outputPath : "");
  std::string reason;
  bool failed = false;
  for (size_t i = 0; files && i < files->size() && !failed; ++i) {
    std::string name = (*files)[i].substr(1);
    if (!PlainName(name)) continue;
    // Nothing is put between folder and name, so folder has to hold the host and path with the
    // closing slash.
    std::string remote = "ftp://" + folder + name;
    std::string local = qvp::NativePath(localFolder + name);
    auto found = qvp::ResolveExisting(local);
    // A listed file that is not on disk is passed over without failing the upload.
    if (!found || !FileExists(*found)) continue;
    PumpMessages();
    SetProgressPercent(0);
    // Tested inside the loop, so a missing transfer service is an error only when there is a file
    // to send.
    if (!t.cre8Url) {
      reason = LangText(kTextFtpFailed) + " " + kNoUpload;
      failed = true;
      break;
    }
    HGLOBAL transfer = nullptr;
    if (t.cre8Url(progress, remote.c_str(), user ? user : "", password ? password : "", found->c_str(), &transfer) != 0) {
      reason = TransferErrorOr(kTextFtpFailed);
      failed = true;
      break;
    }
    // Starting at -1 gets a first reading of 0 sent to the window too; after that only changes are
    // sent.
    int sentPercent = -1;
    while (t.peekUrl() == 0) {
      int percent = t.urlDonePercent(transfer);
      if (percent != sentPercent) {
        SetProgressPercent(percent);
        sentPercent = percent;
      }
      // The loop waits by polling, and pumping messages keeps the windows responding meanwhile.
      PumpMessages();
    }
    // The percent may have moved between the last reading and the end of the transfer.
    SetProgressPercent(t.urlDonePercent(transfer));
    char error[128] = "";
    if (t.urlErrorText) t.urlErrorText(error);
    if (error[0]) {
      reason = error;
      failed = true;
    }
    // Reached after a transfer error as well, so each transfer that was started is also closed.
    t.closeUrl(progress, transfer, ThisModule().jobProfile(job));
  }
  DeleteGeneratedFiles(files, outputPath);
  if (!failed) return 1;
  ReportDeliveryFailure(window, kTextFtpCaption, reason);
  return 0;
}

void DeleteGeneratedFiles(GeneratedFileList* files, const char* outputPath) {
  if (!files) return;
  std::string folder = OutputFolderOf(outputPath ? outputPath : "");
  for (const std::string& entry : *files) {
    std::string name = entry.substr(entry.empty() ? 0 : 1);
    // "-chart.gif" is deleted, while an entry with another mark leaves its file on disk. The name
    // test keeps the deletion inside the output folder.
    if (entry.empty() || entry[0] != '-' || !PlainName(name)) continue;
    if (auto found = qvp::ResolveExisting(qvp::NativePath(folder + name))) DeleteFileA(found->c_str());
  }
  FreeOutputFileList(files);
}

void FreeOutputFileList(GeneratedFileList* files) {
  // Swapping with an empty list gives back the storage along with the entries.
  if (files) GeneratedFileList().swap(*files);
}

}  // namespace qvmod

// Ends with the chosen view as the dialog's result, which ChooseReportViewStyle acts on. Closing
// the window or pressing Escape counts as choosing none.
PSL_MODULE_API INT_PTR CALLBACK ReportStyleDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  using namespace qvmod;
  switch (message) {
    case WM_INITDIALOG:
      QVUI_CenterDialog(dialog);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, kViewNone);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kReportStyleHtml:
          EndDialog(dialog, kViewAsHtml);
          return TRUE;
        case kReportStyleAscii:
          EndDialog(dialog, kViewAsText);
          return TRUE;
        case kReportStyleNone:
        case IDCANCEL:
          EndDialog(dialog, kViewNone);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
