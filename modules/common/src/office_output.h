// The word-processor, spreadsheet, comma-delimited and text forms of a written HTML report.
// The comma-delimited and text forms are made here from the report's tables; the document and
// the spreadsheet by the office converter. A form that cannot be made leaves the report as
// HTML under its name with ".HTM" and says why through the run's error routine.
#pragma once

#include <string>

#include "qvwin/types.h"
#include "module_state.h"

namespace qvmod {

// Texts of these forms.
constexpr UINT kTextCopyReportFailed = 10034;   // "Unable to copy the report %s to %s..."
constexpr UINT kTextNoWordConverter = 10163;
constexpr UINT kTextTableStatus = 10165;         // "%s: %s..."
constexpr UINT kTextCannotCreate = 10167;        // "Unable to create %s."
constexpr UINT kTextNoSpreadsheetConverter = 10168;
constexpr UINT kTextCopyForSpreadsheetFailed = 10169;
constexpr UINT kTextStartingSpreadsheet = 10170;
constexpr UINT kTextSpreadsheetCaption = 10171;
constexpr UINT kTextCommaCaption = 10173;
constexpr UINT kTextAsciiCaption = 10174;
constexpr UINT kTextConverterFailed = 10180;     // "...could not convert the report (%s)..."
constexpr UINT kTextConverterTimedOut = 10181;   // "...did not finish within %s seconds..."
constexpr UINT kTextCannotReadReport = 10182;    // "Unable to read the report %s."
constexpr UINT kTextConverterCancelled = 10183;
constexpr UINT kTextKeptAs = 10184;              // "The report is kept as %s."
constexpr UINT kTextNoConverterFolder = 10185;   // "...folder for the converter (%s)..."

// Moves the HTML report at `outputPath` to the same name with ".HTM" and updates the path
// (the buffer holds at least as many bytes as the path); returns the name it is kept under.
std::string KeepReportAsHtml(char* outputPath);

// Converts the HTML report at `outputPath` (kind 2 ".XLS", 3 ".CMA" or ".cvs", 4 ".TXT") into
// one comma-delimited file per table and a text copy (the output name with ".TXT"; a ".cvs"
// name gets the text copy too); the HTML moves to ".HTM". With a `handOverFolder`, the
// hand-over file QV_EXCEL.INI is written there and its path stored in `handOverPath`
// (MAX_PATH bytes). Returns `kind` when every element was converted, else 6: nothing to
// convert (the HTML stays under the output name), or a failure, which is reported and sets
// *failed.
int ConvertHtmlReport(HWND progress, const char* outputPath, int kind, int show, const std::string& handOverFolder,
                      char* handOverPath, bool* failed);

// Turns the HTML report at `outputPath` into a word-processor document under the same name;
// with `show`, opens it. 1 done; 0 failed (reported; the HTML is kept as ".HTM" and the path
// updated).
[[nodiscard]] int OpenWordReport(HWND progress, char* outputPath, int show);

// Makes the spreadsheet at `outputPath` from the report that ConvertHtmlReport left under
// ".HTM", in the conversion's `folder` (which holds the hand-over file); with `show`, opens
// it. 1 done; 0 failed (reported; the path is updated to the ".HTM").
[[nodiscard]] int OpenExcelReport(HWND progress, char* outputPath, int show, const std::string& folder);

}  // namespace qvmod
