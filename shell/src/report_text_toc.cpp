// The table-of-contents page of a framed report: every named anchor of the report's pages
// becomes a link into the content frame.
#include <new>
#include <string>
#include <vector>

#include "helpers_internal.h"
#include "qvshell/report_text.h"
#include "qvwin/file.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"

namespace qvui {

namespace {

// Builds a contents page with one table row for each line of a report page on which a named anchor
// is found. QVUI_GenerateTocHtml reads all the pages, TocHtmlText writes the frame of the
// document, and TocPageText adds the rows of one page. The heading and the opening table tag come
// from the first page's call, while the closing tag is written by TocHtmlText, so the two must be
// changed together. The output file is replaced only when the whole text is ready.
constexpr std::string_view kTocOpen = "QV_TOC>";
constexpr std::string_view kTocClose = "</QV_TOC";
constexpr std::string_view kAnchor = "<a name";

// The page's title from its <QV_TOC>title</QV_TOC> element, or the default heading.
std::string_view TocTitle(std::string_view page) {
  const size_t open = page.find(kTocOpen);
  if (open != std::string_view::npos) {
    const size_t start = open + kTocOpen.size();
    const size_t close = page.find(kTocClose, start);
    // An empty element counts as no title and gives the default heading. For
    // "<QV_TOC>Net</QV_TOC>" the start is 8 and the close 11, which gives "Net".
    if (close != std::string_view::npos && close > start) return page.substr(start, close - start);
  }
  return "Table of Contents";
}

}  // namespace

// A line such as <a name="cpu"></a><!--Processor--> in page1.htm becomes a row that links to
// page1.htm#cpu in the target frame and reads "Processor". The anchor text is matched with its
// case, and the name is whatever stands between the next two double quotes.
std::string TocPageText(std::string_view page, std::string_view fileName, std::string_view targetFrame,
                        const ReportStyle& style, bool first) {
  std::string out;
  if (first) {
    out += "<FONT SIZE=3 FACE=\"ARIAL,HELVETICA\" COLOR=\"";
    out += style.PageTextColor;
    out += "\" ><b>";
    out += TocTitle(page);
    out += "</b></FONT>\r\n<BR>\r\n<BR>\r\n<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0>\r\n";
  }
  size_t pos = 0;
  for (;;) {
    const size_t anchor = page.find(kAnchor, pos);
    if (anchor == std::string_view::npos) break;
    const size_t quote = page.find('"', anchor + kAnchor.size());
    if (quote == std::string_view::npos) break;
    const size_t endQuote = page.find('"', quote + 1);
    if (endQuote == std::string_view::npos) break;
    const std::string_view name = page.substr(quote + 1, endQuote - quote - 1);
    // The label is a comment on the rest of the anchor's line.
    size_t lineEnd = page.find('\n', endQuote + 1);
    if (lineEnd == std::string_view::npos) lineEnd = page.size();
    // Ends at the line break, so a comment on a later line is not taken as the label. Without a
    // comment the row is still written, with an empty label.
    const std::string_view rest = page.substr(endQuote + 1, lineEnd - endQuote - 1);
    std::string_view label;
    const size_t commentOpen = rest.find("<!--");
    if (commentOpen != std::string_view::npos) {
      const size_t commentClose = rest.find("-->", commentOpen + 4);
      if (commentClose != std::string_view::npos) label = rest.substr(commentOpen + 4, commentClose - commentOpen - 4);
    }
    out += "<TR><TD VALIGN=TOP><FONT SIZE=1 FACE=\"ARIAL,HELVETICA\"><B>&#149</B></TD><TD><FONT SIZE=1 "
           "FACE=\"ARIAL,HELVETICA\"><A HREF=\"";
    out += fileName;
    out += '#';
    out += name;
    out += "\" TARGET=\"";
    out += targetFrame;
    out += "\"><b>";
    out += label;
    out += "</b></A></FONT></TD></TR>\r\n";
    // Goes on with the next line, so a line gives at most one row. After a last line without a
    // line break this is one past the end, where find simply reports nothing.
    pos = lineEnd + 1;
  }
  return out;
}

}  // namespace qvui

namespace {

// The page's name in the links: the part after the last "/" or "\".
std::string_view PageFileName(std::string_view path) {
  // "C:\rep\page1.htm" gives "page1.htm". The links are therefore relative and work when the
  // contents page lies in the same folder as the report pages.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace qvui {

std::string TocHtmlText(const std::vector<TocPage>& pages, std::string_view targetFrame, const ReportStyle& style) {
  // The labels come from the report's pages, which are UTF-8.
  std::string out = std::string("<HTML>\r\n<HEAD>\r\n"
                                "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\r\n"
                                "<TITLE>Zovevevuv TOC of Report Page</TITLE>\r\n"
                                "</HEAD>\r\n<BODY BGCOLOR=\"") +
                    style.PageBackgroundColor + "\">\r\n";
  // True for the first page only, so the document gets one heading and one table that the rows of
  // all pages share.
  bool first = true;
  for (const TocPage& page : pages) {
    out += TocPageText(page.text, page.fileName, targetFrame, style, first);
    first = false;
  }
  out += "</TABLE>\r\n</BODY>\r\n</HTML>";
  return out;
}

}  // namespace qvui

// pageList holds paths one after another, each ended by a zero, with an empty path as the end
// mark: "a.htm", "b.htm", "". A page that cannot be read stops the whole run before anything is
// written.
extern "C" BOOL QVUI_GenerateTocHtml(LPCSTR pageList, LPCSTR targetFrame, LPCSTR styleSection, LPCSTR styleFile,
                                     LPCSTR outputPath) {
  if (!outputPath) return FALSE;
  ReportStyle style;
  ReadReportStyle(&style, styleSection, styleFile);
  std::string text;
  try {
    std::vector<std::string> texts;
    std::vector<qvui::TocPage> pages;
    for (const char* page = pageList; page && *page; page += std::string_view(page).size() + 1) {
      texts.emplace_back();
      if (!qvp::ReadWholeFile(page, texts.back())) {
        MessageBoxA(nullptr, qvui::FillText("Cannot Load %s file", {page}).c_str(), "Load Error", MB_OK);
        return FALSE;
      }
    }
    // The second walk starts again at the head of the list and moves one path per text, which
    // keeps names and texts paired. It waits until all the texts are read, because a growing
    // vector moves its strings and would break views into them.
    const char* page = pageList;
    for (const std::string& pageText : texts) {
      pages.push_back({pageText, PageFileName(page)});
      page += std::string_view(page).size() + 1;
    }
    text = qvui::TocHtmlText(pages, targetFrame ? targetFrame : "", style);
  } catch (const std::bad_alloc&) {
    // Large reports are held in memory in full, so running out is reported here and not passed as
    // an exception to a C caller.
    MessageBoxA(nullptr, qvui::FillText("Cannot Allocate Memory for %s file", {outputPath}).c_str(),
                "Memory Allocation Error", MB_OK);
    return FALSE;
  }
  // Written whole beside the old page and renamed over it; a link at the name is replaced.
  if (!qvp::ReplaceFileWhole(qvp::ResolveForCreate(outputPath), text)) {
    MessageBoxA(nullptr, qvui::FillText("Cannot Create %s file", {outputPath}).c_str(), "Create Error", MB_OK);
    return FALSE;
  }
  return TRUE;
}
