// Opening a finished report with the program that suits its kind (browser, office program or
// the built-in viewer), the office program search, and the About box.
#pragma once

#include "qvwin/types.h"

namespace host {

// The open-file dialog on the program's Reports folder (created when missing) with the
// default name REPORT.HTM; 1 with the chosen path in `path` (MAX_PATH), 0 when cancelled.
int SelectReportFile(HWND owner, char* path);
// Opens `path` by its report kind: a word-processor document or spreadsheet in the office
// program (boxes 10163 / 10168 when there is none), .htm/.html in the browser, anything else
// in the viewer (template 320).
void OpenReportFile(HWND panel, const char* path);
// The panel's open-report command: SelectReportFile, then OpenReportFile.
void OpenReport(HWND panel);

// The office program (`soffice` on PATH) that opens word-processor documents: 1 with its path
// (MAX_PATH) and version 1; 0 with an empty path.
int FindWordProgram(char* path, int* version);
// The same program for spreadsheets: 97 with its path, 0 with an empty path.
int FindExcelProgram(char* path);
// Starts the word processor on the report, as its own argument list (no shell).
void LaunchWordWithReport(const char* program, const char* report);

// The product library's About box over the panel.
void ShowAboutBox(HWND panel);

}  // namespace host
