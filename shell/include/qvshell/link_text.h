// Output and log locations are kept as link texts: a prefix that names the transport and the
// location after it. The main program and the analysis modules share these rules.
#pragma once

#include <cstddef>
#include <string>

#include "qvshell/export.h"

// Link types, in the order of their prefixes.
enum LinkType : int { kLinkFile = 0, kLinkFtp = 1, kLinkHttp = 2, kLinkMail = 3, kLinkOdbc = 4 };

// Report kinds by file extension (16-bit in stored records).
enum ReportFileKind : int { kReportHtml = 0, kReportDoc = 1, kReportXls = 2, kReportCma = 3, kReportTxt = 4, kReportOther = 6 };

namespace qvui {
// The link text of `text` for `type`; false when an FTP, HTTP or mail location is malformed
// (the result then holds only the prefix).
[[nodiscard]] QVUI_API bool MakeLinkText(int type, const std::string& text, std::string* link);
// The link type of `link`; `rest` receives the location without its prefix.
QVUI_API int SplitLinkText(const std::string& link, std::string* rest);
}  // namespace qvui

// C forms for module code: `out` has room for `size` bytes and is always terminated.
extern "C" [[nodiscard]] QVUI_API int MakeLinkText(int type, const char* text, char* out, size_t size);
extern "C" QVUI_API int SplitLinkText(char* out, size_t size, const char* link);
// The report kind of a file name by its extension (see ReportFileKind).
extern "C" QVUI_API int GetReportFileType(const char* fileName);
