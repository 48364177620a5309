// How the module shows a link to people, and where it reports failures.
#include <string>

#include "link_database.h"
#include "qvshell/helpers.h"
#include "qvshell/schedlog.h"
#include "qvwin/msgbox.h"
#include "url_tools.h"

namespace {

// Serves both as the length above which FormatUrlForDisplay shortens a path and as the spacing of
// the wrap points.
constexpr size_t kDisplayWidth = 40;

// A blank after every full 40 characters, so long addresses can wrap in a table cell.
std::string BreakEvery40(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The test for 0 keeps a blank off the front, and none is added at the end: 80 characters get
    // one blank, after the 40th.
    if (i != 0 && i % kDisplayWidth == 0) out += ' ';
    out += text[i];
  }
  return out;
}

}  // namespace

std::string FormatUrlForDisplay(const LinkDatabaseItem& item, int full) {
  const bool web = item.urlType == kUrlHttp || item.urlType == kUrlHttps;
  const bool outside = (item.crawlFlags & kCrawlOutside) != 0;
  std::string text;
  if (web && (outside || full != 0)) {
    // A server on a port of its own is only reached with that port in the address.
    std::string host = item.host;
    // Port 0 counts as no port given. Plain http on 8080 yields "host:8080", while https on 443
    // keeps the bare host.
    if (item.port != 0 && item.port != (item.urlType == kUrlHttps ? 443 : 80)) host += ":" + std::to_string(item.port);
    text = BuildFullUrl(host, item.path, 0);
    // The full form leaves here unshortened and without blanks or markup; the steps below are for
    // display.
    if (full != 0) return text;
  } else {
    text = item.path;
  }
  if (web && !outside) {
    static const char* const kHttpsPrefixes[] = {"https://", nullptr};
    static const char* const kHttpPrefixes[] = {"http://", "//"};
    for (const char* prefix : item.urlType == kUrlHttps ? kHttpsPrefixes : kHttpPrefixes) {
      if (prefix != nullptr && StartsWithNoCase(text, prefix)) {
        text.erase(0, std::string_view(prefix).size());
        break;
      }
    }
  }
  if (web) {
    const size_t slash = text.find('/');
    if (slash != std::string::npos && slash != 0) text.erase(0, slash);
  }
  // The query is set aside so that its slashes do not count when the path is shortened.
  std::string query;
  const size_t question = text.find('?');
  if (question != std::string::npos) {
    query = text.substr(question);
    text.resize(question);
  }
  if (text.size() > kDisplayWidth) {
    // Skipping a leading "//" makes the first slash found the one after the host. The text up to
    // the second slash and from the last one is kept:
    // "/docs/2020/reports/annual/summary-of-results.htm" (48 characters) becomes
    // "/docs/.../summary-of-results.htm".
    const size_t start = text.compare(0, 2, "//") == 0 ? 2 : 0;
    const size_t first = text.find('/', start);
    const size_t second = first == std::string::npos ? first : text.find('/', first + 1);
    const size_t last = text.rfind('/');
    if (second != std::string::npos && last != std::string::npos && last > second) {
      text = text.substr(0, second + 1) + "..." + text.substr(last);
    }
    text = BreakEvery40(text);
  }
  if (!query.empty()) text += "<BR>" + BreakEvery40(query);
  return text;
}

void LinkAnalyzerError(LinkAnalysisDataStruct* record, const char* text) {
  // A message box would hold up an unattended run until someone answered it, so that case goes to
  // the scheduler log, or nowhere when the record has no log path.
  if (record->unattended == 0) {
    MessageBoxA(record->dialog, text, "Rida Vidozizi", MB_OK | MB_ICONERROR);
    return;
  }
  if (record->schedulerLogPath[0] == '\0') return;
  char when[128] = {};
  QVUI_GetDateTime(when);
  const std::string detail = std::string(when) + ", " + text + " -- " + record->webServerName;
  (void)QVUI_WriteSchedulerLogFile(nullptr, "Rida Vidozizi", detail.c_str());
}
