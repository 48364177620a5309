// Delivery of a written report (a job argument is the module's report job, or null): the office and text forms, the choice of how to view a converted report, opening it,
// uploading or mailing the generated files, and removing the temporary ones.
#pragma once

#include <string>
#include <vector>

#include "common/plugin.h"
#include "qvwin/types.h"
#include "module_resource_ids.h"
#include "module_state.h"
#include "module_state.h"

namespace qvmod {

// Output kinds of a run.
constexpr int kOutputFile = 0;
constexpr int kOutputFtp = 1;
constexpr int kOutputMail = 3;

// What the dialog ends with (the report kinds of the three choices).
constexpr int kViewAsHtml = 0;
constexpr int kViewAsText = 4;
constexpr int kViewNone = 6;

// The generated-file list of a run: '+' report files, '-' temporary ones, then a bare name.
using GeneratedFileList = std::vector<std::string>;

// What delivery hands reports to: the browser and text-viewer starts of qv_shell, and the
// late-bound transfer functions (the engine's FTP upload, qv_shell's mail), looked up by name
// because they come with a later part of the suite; a null transfer member is a transfer this
// build cannot make, and delivery fails with a text that says so.
struct DeliveryTransport {
  BOOL (*showDocument)(HWND window, LPCSTR address);
  BOOL (*startProgram)(LPCSTR program, LPCSTR argument);
  WORD (*cre8Url)(HWND status, LPCSTR url, LPCSTR user, LPCSTR password, LPCSTR localFile, HGLOBAL* handle);
  WORD (*peekUrl)();
  WORD (*urlDonePercent)(HGLOBAL handle);
  WORD (*closeUrl)(HWND status, HGLOBAL handle, void* profile);  // the module's profile record
  void (*urlErrorText)(LPSTR text);  // at most 103 characters and the terminator
  int (*sendMail)(HWND progress, LPCSTR recipients, int count, LPCSTR* paths);  // 0 sent
};
// qv_shell's starts, and the transfer functions looked up by name in the loaded engine and
// qv_shell libraries.
DeliveryTransport LoadedTransport();
// The transport delivery uses: LoadedTransport() unless a test installed its own.
const DeliveryTransport& Transport();
void SetTransport(const DeliveryTransport* transport);  // null: back to the loaded one

// `path` with its extension (from the last '.' after the last separator) replaced by
// `extension` (with its dot); an extension equal to it without case keeps its spelling.
std::string ReplaceExtension(const std::string& path, const char* extension);
// The folder part of `path` up to and including its last '\', '/' or ':' ("" without one).
std::string OutputFolderOf(const std::string& path);

// Turns the written report into the form its extension asks for and returns the show flag for
// the rest of delivery (0 for the office and text forms). A form that cannot be made leaves
// the HTML report under the output name with ".HTM" (`outputPath` is updated), is reported and
// sets `*failed`. A comma-delimited report mailed (`outputKind` 3) goes as its text copy, named
// with `textExtension`. `work` (MAX_PATH bytes) receives the hand-over file's path.
int DeliverReportOutput(char* outputPath, HWND progress, int show, char* work, int outputKind,
                        const char* textExtension, bool* failed);
// With `show` set and a conversion result of 0, 3 or 4: asks with dialog 30000 how to look at
// the report, then opens its ".HTM" in the browser or its ".TXT" in the text viewer.
void ChooseReportViewStyle(int conversion, HWND window, char* reportPath, int show);
// The address ShowReportOutput opens: the path for output kind 0, else "ftp://" + target with
// its date macros expanded at `now`.
std::string ReportOutputAddress(int outputKind, const std::string& outputPath, const std::string& target,
                                int64_t now);
// Replaces the date macros of an output name (at most 349 characters) in place; `now` is the
// reference time (seconds since 1970, broken down in local time).
std::string ExpandDateMacros(const std::string& text, int64_t now);
// Opens the delivered report in the browser; 1 when it could be started.
int ShowReportOutput(HWND window, int outputKind, const char* outputPath, const char* target, const void* job);
// Mails the report to `recipients`: an office or text report alone, an HTML report with every
// generated file (pages first), whose temporary ones are then deleted unless `keepFiles` (the
// report is also the output). 1 sent or nothing to send, 0 failed (reported: a box in an
// interactive run, else through the run's error routine).
[[nodiscard]] int MailReportFiles(HWND window, HWND progress, const char* outputPath, GeneratedFileList* files,
                    const std::string& recipients, const void* job, bool keepFiles = false);
// Uploads every generated file that exists beside `outputPath` to "ftp://" + `folder` + name,
// then deletes the temporary ones. 1 every file went up, 0 failed (reported as for mail).
[[nodiscard]] int UploadReportFiles(HWND window, HWND progress, GeneratedFileList* files, const char* outputPath,
                      const std::string& folder, const void* job, const char* user, const char* password);
// Deletes the '-' entries' files beside `outputPath` and empties the list.
void DeleteGeneratedFiles(GeneratedFileList* files, const char* outputPath);
// Releases the list's entries.
void FreeOutputFileList(GeneratedFileList* files);

}  // namespace qvmod

// Dialog procedure of dialog 30000: centred; ends with kViewAsHtml, kViewAsText or kViewNone
// (also for closing).
PSL_MODULE_API INT_PTR CALLBACK ReportStyleDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
