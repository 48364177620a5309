// Reading a written HTML report back as tables and pictures, for the comma-delimited, text and
// spreadsheet forms: the markers the report templates put around each table (its statistics,
// its name, whether it has a title row), the title and data cells, the chart pictures; and the
// text those forms are made of. Pure text in, text out: the files are written elsewhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvmod {

constexpr int kElementPicture = 1;
constexpr int kElementTable = 2;
// At most this many tables and this many pictures are taken from one report.
constexpr int kMaxReportTables = 100;
constexpr int kMaxReportPictures = 100;

// A table or picture of the report: where its text starts and how long it is (the statistics
// text of a table, the file name of a picture), and for a table where its "</TABLE" is.
struct ReportElement {
  size_t start = 0;
  size_t length = 0;
  size_t tableEnd = 0;
  int kind = 0;
};

// The first position in [from, end) where `pattern` starts, or nothing.
std::optional<size_t> FindText(std::string_view text, size_t from, size_t end, std::string_view pattern);

// The text between `open` and the next `close` after it, searched from *cursor up to `end`;
// with `skipOpening` the result begins after `open`, else at it. An empty result counts as
// not found. When found, *cursor moves past `close`.
struct TextSpan {
  size_t start;
  size_t length;
};
std::optional<TextSpan> FindDelimitedText(std::string_view text, bool skipOpening, size_t* cursor,
                                          std::string_view open, std::string_view close, size_t end);

// The next field of a list separated by blanks, TABs, CR, LF and commas, cut to `maximum`
// characters, from *cursor (moved past it); nothing when no field is left.
std::optional<std::string> NextListField(std::string_view text, size_t* cursor, size_t maximum);
// The first field (at most 5 characters) as a decimal number; 0 without one.
int ParseIntField(std::string_view text);

// The report's tables (statistics markers closed by a "</TABLE") and its pictures (not the
// metafile ones), in the order they appear.
std::vector<ReportElement> FindReportElements(std::string_view html);

// A cell's text: tags removed (with `insideTag`, everything up to the first '>' is the rest of
// the cell's opening tag), TAB, CR, LF, commas and NULs dropped, "<BR>" as " - ", "&nbsp;" as a
// blank and the escapes the report writer makes ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;")
// as their characters, since these forms are plain text.
std::string CellText(std::string_view cell, bool insideTag);

// A table as read from the report.
struct ReportTable {
  std::string statistics;  // as written: the column count, then the column widths
  int columns = 0;
  bool titleRow = false;
  bool named = false;
  std::string name;
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;  // each of `columns` cells
};
// Reads the table `element` of `html`.
ReportTable ReadReportTable(std::string_view html, const ReportElement& element);

// The file name of a picture element, without its folder.
std::string PictureName(std::string_view html, const ReportElement& element);

// The comma-delimited file of a table: the title row (when there is one) and the data rows,
// cells separated by ", ", each line ending in CR LF.
std::string CommaDelimitedText(const ReportTable& table);
// The table's part of the text copy: its name line when named, the title row and the dash
// line, the data rows, and the blank lines that end every element.
std::string TableTextCopy(const ReportTable& table);
// What a picture adds to the text copy.
inline std::string PictureTextCopy() { return "\r\n\r\n"; }

// The name of the comma-delimited file of the element at 1-based `position` of the report
// `outputName` (no folder): its name without extension cut to 6 characters, the position as
// two digits, ".CMA".
std::string CommaFileName(const std::string& outputName, int position);

}  // namespace qvmod
