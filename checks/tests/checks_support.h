// Helpers of the acceptance checks: a private program folder, running programs, qvreport.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcheck {

// The program folder the build writes (QV_PROGRAM_DIR when set).
std::string ProgramDir();

// Copies what a report run reads from the program folder (templates, settings, libraries) into `folder`.
void CopyReportProgramFolder(const std::string& folder);

struct RunResult {
  int status = -1;  // exit status; -1 when the program did not end normally or did not start
  std::string out, err;
};

// Runs `args` (args[0] a path or a command on PATH) with `env` ("NAME=value") added, stdout
// and stderr caught through files in `scratch`.
RunResult Run(std::vector<std::string> args, const std::string& scratch, const std::vector<std::string>& env = {});

// Writes the summary report of `log` into `outDir` with qvreport and the program folder
// `program`; the report page's path, or an empty text with qvreport's complaint in `error`.
std::string WriteReport(const std::string& program, const std::string& log, const std::string& outDir,
                        const std::string& scratch, std::string& error);

struct SiteReport {
  std::string html;    // the report page, empty when none was written
  std::string errors;  // what the program wrote to stderr
  int status = -1;     // its exit status
};

// Runs `quorvane /rf` on a copy of the program folder made in `dir` for a profile whose log path
// is `logFilePath` (a file, a wildcard or a "|" list of them) and a report of all dates.
SiteReport RunSiteReport(const std::string& dir, const std::string& logFilePath);

// A row of a report table: its name and the texts of the cells after the name.
struct TableRow {
  std::string name;
  std::vector<std::string> cells;
};
// The rows of the table of a chapter of our report (numbered rows; the total rows left out).
std::vector<TableRow> Rows(const std::string& chapter);

// The lines of `text`.
std::vector<std::string> Lines(const std::string& text);

// A figure as a report prints it ("1,234", up to the first blank); UINT64_MAX when it is not one.
uint64_t Number(const std::string& text);
// The value of a statistics row of our report, by its English label (the first row of it);
// UINT64_MAX when there is none.
uint64_t Statistic(const std::string& report, const std::string& label);
// The text of a chapter of our report, from its anchor to the next; empty when there is none.
std::string Chapter(const std::string& report, const std::string& family);

}  // namespace qvcheck
