// Memorized reports: a user's saved report settings in a small text file of the data folder
// (".MSS" for summary reports, ".MR" for log views), their codec, names and look-ups.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "hitcore/templates.h"
#include "qvwin.h"
#include "stored_password.h"

namespace qvmod {

constexpr int kMaxMemorizedSections = 100;

struct MemorizedReport {
  char Description[40];
  char ReportStyle[260];
  char SaveReportAs[260];
  char SaveToUserName[41];
  char SaveToPassword[41];
  char ReportLanguage[64];
  uint16_t ViewType;  // never stored
  uint16_t OrderBy;
  uint16_t ReportRange;
  char StartTime[12];
  char StartDate[12];
  char StopTime[12];
  char StopDate[12];
  char ReportTitle[128];
  uint16_t ContentCount;
  TemplateSectionInfo Sections[kMaxMemorizedSections];
  // Not stored as such: a stored SaveReportAs longer than its field, whole (SaveReportAs is
  // then empty). Runs refuse it by name and never cut it.
  char OverlongSaveAs[PATH_MAX];
};

// File kinds: 0 log view, 1 and 2 accepted but never made, 3 summary report.
constexpr int kMemorizedLogView = 0;
constexpr int kMemorizedSummary = 3;
// Search pattern ("*.mss") and extension of new files (".MSS") of a kind (0-3; others as 3).
const char* MemorizedPattern(int kind);
const char* MemorizedExtension(int kind);

// The whole file text of a record (CRLF lines; the password scrambled).
std::string EncodeMemorizedReport(const MemorizedReport& record);
// Fills a zeroed record from a file text with the reader's defaults.
void DecodeMemorizedReport(std::string_view text, MemorizedReport* record);
// Value readers over a file text: the value after the first "=" following the key, found
// from the first occurrence of the section header; absent when no line end (LF or CR LF) ends it.
bool GetMemorizedString(std::string_view header, std::string_view key, char* out, size_t size, std::string_view text);
int GetMemorizedInt(std::string_view header, std::string_view key, std::string_view text);

// The memorized-report folder (created when missing, ending in "/"), and with the kind's pattern.
std::string GetMemorizedReportFolder(std::string* pattern, int kind);
// Full path of a new file of the kind: one above the highest hexadecimal name, "%08X" + extension.
std::string NewMemorizedReportFileName(int kind);
// Writes the record (replacing the file atomically, owner-only); 1 written, 0 not.
[[nodiscard]] int WriteMemorizedReport(const char* path, MemorizedReport* record);
// Reads a file into the record (zeroed first; stays zeroed when the file cannot be read); 1.
int ReadMemorizedReport(const char* path, MemorizedReport* record);
// The first file of the kind whose name (when `byFileName`) or description equals `name`
// without regard to case: 1 with the record read (when given) and its path, else 0.
int FindMemorizedReport(int kind, const char* name, bool byFileName, MemorizedReport* record, std::string* path);
// [General] Description and [SaveAs] SaveReportAs of a file (at most 259 characters); the length.
int GetMemorizedReportDescription(const char* path, char* out);
int GetMemorizedReportSaveAs(const char* path, char* out);
// The whole [SaveAs] SaveReportAs of a file, however long ("" when absent or unreadable).
std::string ReadMemorizedTarget(const char* path);

// List forms of ListMemorizedReports.
constexpr int kListComboWithNone = 0;  // combo box beginning with text 9257 "<< None Selected >>"
// True for the text of that first "none" entry, which names no memorized report.
bool IsNoneEntry(const std::string& text);
constexpr int kListBox = 1;
constexpr int kListCombo = 2;
// Fills `control` with the descriptions of the kind's files in directory order (forms 0 and 2
// select `selected`, exact but case-blind, else the first entry, and rebuild the output-type
// table); 1 when at least one file has a description.
int ListMemorizedReports(HWND control, int form, int kind, const char* selected);
// The kind-3 descriptions in a combo box without the "None" entry, `selected` chosen.
void FillMemorizedReportCombo(HWND combo, const char* selected);
// The output type (GetReportFileType of its target) of combo entry `index` of the last
// listing; -1 when there is no such entry.
int MemorizedOutputType(int index);

// The look-up of command-line and scheduled runs (kind, server, set name, set extension, its
// name, or its file name or path when `byFileName`): 1 with its name (41), server (40), output
// path (260) and the path of its own file (MAX_PATH); -1 the same with its stored output path
// too long to be held (the output path then empty: it is refused, never cut); 0 when none.
int FindMemorizedForRun(int kind, const char* server, const char* setName, const char* setExtension,
                        const char* text, bool byFileName, char* name, char* serverOut, char* outputPath,
                        char* reportFile);

}  // namespace qvmod
