// The link report file set: the loader (frame page), body, summary, thumbnails, index and
// not-found pages and their pictures, assembled from the module's TEMPLATE and IMAGES folders,
// given the report language and style, expanded, and delivered to a folder (opened in the
// browser), an FTP server or mail recipients. Every file is built under a hidden part name
// beside its target and renamed over it only when the whole set is done, so a failed or
// cancelled report leaves the previous one as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link_types.h"
#include "qvwin/types.h"

// Kinds of the report file rows.
enum : int32_t {
  kReportFilePicture = 1,
  kReportFileBody = 2,
  kReportFileLoader = 3,
  kReportFileIndex = 4,
  kReportFileThumbnails = 5,
  kReportFileSummary = 6,
  kReportFileNotFound = 7,
  kReportFileLogo = 8,
  kReportFileBackground = 9,
};

// One fixed row: its kind and its source relative to the module folder.
struct LinkReportFileEntry {
  int32_t kind;
  const char* source;
};
// The 30 fixed rows; the style's logo and background follow as rows 31 and 32.
extern const LinkReportFileEntry kLinkReportFiles[30];
// The index of the first fixed row of `kind`; 0 when none.
int FindReportFileEntry(int32_t kind);

// Where a report goes.
struct LinkReportTarget {
  int32_t kind = 0;         // 0 folder, 1 FTP, 3 mail
  std::string folder;       // where the pages are built, ending in "/"
  std::string fileName;     // the main page's name
  std::string ftpTarget;    // kind 1: the target without "ftp://"
  std::string recipients;   // kind 3: without "mailto:"
};
// Works out the target from the record's save-to target and kind (an empty target becomes the
// data folder's TEMPLATE/LOADER.HTM and is stored back). False, reported, for a target of the
// web kind, which has nowhere to go.
bool ResolveLinkReportTarget(LinkAnalysisDataStruct* record, LinkReportTarget* target);

// The output paths of one report, rows 1 to 32 (empty for a missing logo or background).
std::vector<std::string> LinkReportOutputs(const LinkAnalysisDataStruct* record, const LinkReportTarget& target,
                                           const std::string& logo, const std::string& background);

// 1 when the folder of `reportPath` (up to its last "/") exists or was made; an interactive
// run asks first. Failures are reported.
int CheckReportDirectory(HWND window, LinkAnalysisDataStruct* record, const char* reportPath);

// Builds the whole set after a summary and delivers it; 1 when delivered.
int WriteLinkReportFiles(LinkAnalysisDataStruct* record, HWND progress, HWND status);
