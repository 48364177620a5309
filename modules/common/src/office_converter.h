// The office converter (LibreOffice's soffice, started headless) that turns a written HTML
// report into a word-processor document or a spreadsheet: finding it, a private folder for
// each conversion, and one run of it that the progress window watches like a macro: started,
// then finished, failed, timed out by the watchdog or cancelled; a run that does not finish is
// killed with every process it started.
#pragma once

#include <string>
#include <vector>

#include "qvwin/types.h"
#include "module_state.h"

namespace qvmod {

// The converter's path: the module settings file's [Defaults] OfficeProgram when set (a path, or a name
// looked up on PATH), else "soffice" on PATH; "" when there is none that can be run.
std::string FindOfficeConverter();

// A folder of its own for one conversion (under the system's temporary folder), holding the
// converter's user profile, the input copy and the output; removed with everything in it.
// Creating one also removes what conversions of programs that were killed left behind.
class ConverterFolder {
 public:
  ConverterFolder() = default;
  ~ConverterFolder();
  ConverterFolder(const ConverterFolder&) = delete;
  ConverterFolder& operator=(const ConverterFolder&) = delete;
  [[nodiscard]] bool Create();
  // The folder (without a trailing "/"); "" before Create succeeded.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A file URL of a local path, with every byte outside the unreserved set and "/" escaped.
std::string FileUrl(const std::string& path);

// What the converter is asked to make.
struct ConversionRequest {
  std::string program;  // FindOfficeConverter()
  std::string folder;   // ConverterFolder::Path()
  std::string input;    // the file to convert, inside the folder
  std::string filter;   // the --convert-to target, "doc:MS Word 97"
  std::string importFilter;  // the --infilter, "" for the converter's own choice
};
// The argument list of a conversion: the converter with its own user profile in the folder,
// headless, writing into the folder's "out".
std::vector<std::string> ConverterArguments(const ConversionRequest& request);
// Where the conversion's result lands: "out/" + the input's name with `extension`.
std::string ConvertedPath(const ConversionRequest& request, const char* extension);

enum class ConverterOutcome { kDone, kFailed, kTimedOut, kCancelled, kNotStarted };

// Runs the converter and waits for it, pumping messages: the macro result is 1 meanwhile; the
// progress window (when there is one) gets PDM_WORDSTARTED, which starts its watchdog, and
// then the end (PDM_WORDPERCENT 100 for a converter that ended with status 0, else
// PDM_WORDFAILED). A watchdog time-out, Cancel, a stop of the run or the program's end kills
// the converter's whole process group. Without a progress window the WordTimeout setting is kept here. The
// converter's output goes to `logPath`. The macro result is 0 again afterwards.
ConverterOutcome RunOfficeConverter(HWND progress, const std::vector<std::string>& argv, const std::string& logPath);

}  // namespace qvmod
