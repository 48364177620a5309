#include "html_tables.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "qvwin/qvpath.h"

namespace qvmod {

namespace {

constexpr std::string_view kStatsOpen = "<!-- QV_TABLE_STATS>";
constexpr std::string_view kStatsClose = "</QV_TABLE_STATS -->";
constexpr std::string_view kTableEnd = "</TABLE";
constexpr std::string_view kNoTitlesOpen = "<!-- QV_NO_COLUMN_TITLES --";
constexpr std::string_view kNameOpen = "<!-- QV_EXCEL_SHEET_NAME>";
constexpr std::string_view kNameClose = "</QV_EXCEL_SHEET_NAME -->";
constexpr std::string_view kPictureOpen = "<IMG SRC=\"";
constexpr std::string_view kPictureClose = "\"></IMG>";
constexpr std::string_view kRowEnd = "</TR";
constexpr int kMaxFieldLength = 5;
// More columns than any report table has; a larger count is read as this many, so a damaged
// statistics text cannot make every row a hundred thousand cells.
constexpr int kMaxTableColumns = 256;
// No row end found. A constant of this file's own: value_or() binding std::string_view::npos by
// reference would make the module a library that can never be unloaded (a unique symbol).
constexpr size_t kNoRowEnd = static_cast<size_t>(-1);

bool ListSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

bool StartsNoCase(std::string_view text, size_t at, std::string_view prefix) {
  return at <= text.size() && qvp::StartsNoCase(text.substr(at), prefix);
}

// A tag starting at `at` ('<') is a line break: "<BR" followed by its end, a blank or '/'.
bool LineBreakTag(std::string_view text, size_t at) {
  if (!StartsNoCase(text, at, "<BR")) return false;
  if (at + 3 >= text.size()) return true;
  char next = text[at + 3];
  return next == '>' || next == ' ' || next == '/' || next == '\t' || next == '\r' || next == '\n';
}

std::string DecodeEscapes(const std::string& text) {
  static const struct {
    std::string_view escape;
    char character;
  } kEscapes[] = {{"&nbsp;", ' '}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : kEscapes) {
        if (text.compare(i, e.escape.size(), e.escape) == 0) {
          out += e.character;
          i += e.escape.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string JoinCells(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line += ", ";
    line += cells[i];
  }
  return line + "\r\n";
}

// The data rows of a table from `cursor` to `end`. A row starts at its first cell and, when the
// report closes its rows, ends at its "</TR": a row with fewer cells than the table's columns
// is filled with empty cells and the cells beyond them are left out, so one odd row never
// shifts the rows after it. Without row ends, each row is the next `columns` cells, and a
// row that cannot be completed ends the table.
std::vector<std::vector<std::string>> ReadRows(std::string_view html, size_t cursor, size_t end, int columns) {
  std::vector<std::vector<std::string>> rows;
  bool rowEnds = true;  // once no row end is left, none is searched for again
  for (;;) {
    auto first = FindText(html, cursor, end, "<TD");
    if (!first) break;
    // A plain offset rather than an optional: g++ 12 at -O3 takes the optional's value for unset
    // after the inner loop (a false maybe-uninitialized).
    const size_t rowEnd = rowEnds ? FindText(html, *first, end, kRowEnd).value_or(kNoRowEnd) : kNoRowEnd;
    rowEnds = rowEnd != kNoRowEnd;
    size_t limit = rowEnds ? rowEnd : end;
    size_t at = *first;
    std::vector<std::string> row;
    while (static_cast<int>(row.size()) < columns) {
      auto cell = FindDelimitedText(html, false, &at, "<TD", "</TD>", limit);
      if (!cell) break;
      row.push_back(CellText(html.substr(cell->start, cell->length), true));
    }
    if (row.empty()) break;
    if (!rowEnds && static_cast<int>(row.size()) < columns) break;
    row.resize(static_cast<size_t>(columns));
    rows.push_back(std::move(row));
    cursor = rowEnds ? rowEnd + kRowEnd.size() : at;
  }
  return rows;
}

}  // namespace

std::optional<size_t> FindText(std::string_view text, size_t from, size_t end, std::string_view pattern) {
  end = std::min(end, text.size());
  if (pattern.empty() || from >= end || end - from < pattern.size()) return std::nullopt;
  size_t at = text.substr(0, end).find(pattern, from);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::optional<TextSpan> FindDelimitedText(std::string_view text, bool skipOpening, size_t* cursor,
                                          std::string_view open, std::string_view close, size_t end) {
  end = std::min(end, text.size());
  if (*cursor >= end || end - *cursor < open.size() + close.size()) return std::nullopt;
  auto opened = FindText(text, *cursor, end, open);
  if (!opened) return std::nullopt;
  auto closed = FindText(text, *opened + open.size(), end, close);
  if (!closed) return std::nullopt;
  size_t start = skipOpening ? *opened + open.size() : *opened;
  if (*closed == start) return std::nullopt;
  *cursor = *closed + close.size();
  return TextSpan{start, *closed - start};
}

std::optional<std::string> NextListField(std::string_view text, size_t* cursor, size_t maximum) {
  size_t at = *cursor;
  while (at < text.size() && ListSeparator(text[at])) ++at;
  if (at >= text.size()) return std::nullopt;
  size_t fieldEnd = at;
  while (fieldEnd < text.size() && !ListSeparator(text[fieldEnd])) ++fieldEnd;
  *cursor = fieldEnd;
  return std::string(text.substr(at, std::min(fieldEnd - at, maximum)));
}

int ParseIntField(std::string_view text) {
  size_t cursor = 0;
  auto field = NextListField(text, &cursor, kMaxFieldLength);
  if (!field) return 0;
  int value = 0;
  for (char c : *field) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<ReportElement> FindReportElements(std::string_view html) {
  std::vector<ReportElement> elements;
  size_t cursor = 0;
  for (int tables = 0; tables < kMaxReportTables; ++tables) {
    auto stats = FindDelimitedText(html, true, &cursor, kStatsOpen, kStatsClose, html.size());
    if (!stats) break;
    auto end = FindDelimitedText(html, false, &cursor, kTableEnd, ">", html.size());
    if (!end) break;
    elements.push_back({stats->start, stats->length, end->start, kElementTable});
  }
  int pictures = 0;
  for (auto open = FindText(html, 0, html.size(), kPictureOpen); open && pictures < kMaxReportPictures;
       open = FindText(html, *open + kPictureOpen.size(), html.size(), kPictureOpen)) {
    size_t start = *open + kPictureOpen.size();
    size_t quote = html.find('"', start);
    if (quote == std::string_view::npos) break;  // no later picture can end either
    if (quote == start || html.compare(quote, kPictureClose.size(), kPictureClose) != 0) continue;
    std::string_view name = html.substr(start, quote - start);
    size_t dot = name.find('.');
    if (dot == std::string_view::npos || StartsNoCase(name, dot + 1, "WMF")) continue;
    elements.push_back({start, name.size(), 0, kElementPicture});
    ++pictures;
  }
  std::stable_sort(elements.begin(), elements.end(),
                   [](const ReportElement& a, const ReportElement& b) { return a.start < b.start; });
  return elements;
}

std::string CellText(std::string_view cell, bool insideTag) {
  size_t at = 0;
  if (insideTag) {
    size_t close = cell.find('>');
    at = close == std::string_view::npos ? cell.size() : close + 1;
  }
  std::string kept;
  while (at < cell.size()) {
    char c = cell[at];
    if (c == '<') {
      if (LineBreakTag(cell, at)) kept += " - ";
      size_t close = cell.find('>', at);
      at = close == std::string_view::npos ? cell.size() : close + 1;
      continue;
    }
    if (c != '\t' && c != '\r' && c != '\n' && c != ',' && c != '\0') kept += c;
    ++at;
  }
  return DecodeEscapes(kept);
}

ReportTable ReadReportTable(std::string_view html, const ReportElement& element) {
  ReportTable table;
  table.statistics = std::string(html.substr(element.start, element.length));
  table.columns = std::min(ParseIntField(table.statistics), kMaxTableColumns);
  if (table.columns == 0) return table;
  const size_t end = element.tableEnd;
  size_t cursor = element.start + element.length;
  size_t probe = cursor;
  table.titleRow = !FindDelimitedText(html, false, &probe, kNoTitlesOpen, ">", end);
  probe = cursor;
  if (auto name = FindDelimitedText(html, true, &probe, kNameOpen, kNameClose, end)) {
    table.named = true;
    table.name = CellText(html.substr(name->start, name->length), false);
    cursor = probe;
  }
  if (table.titleRow) {
    while (static_cast<int>(table.titles.size()) < table.columns) {
      auto title = FindDelimitedText(html, true, &cursor, "<B>", "</B>", end);
      if (!title) break;
      table.titles.push_back(CellText(html.substr(title->start, title->length), false));
    }
  }
  table.rows = ReadRows(html, cursor, end, table.columns);
  return table;
}

std::string PictureName(std::string_view html, const ReportElement& element) {
  std::string_view name = html.substr(element.start, element.length);
  size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string CommaDelimitedText(const ReportTable& table) {
  std::string text;
  if (table.columns == 0) return text;
  if (!table.titles.empty()) text += JoinCells(table.titles);
  for (const auto& row : table.rows) text += JoinCells(row);
  return text;
}

std::string TableTextCopy(const ReportTable& table) {
  std::string text;
  if (table.columns != 0) {
    if (table.named) text += "-------->> " + table.name + " <<--------\r\n";
    if (!table.titles.empty()) text += JoinCells(table.titles);
    text += std::string(60, '-') + "\r\n";
    for (const auto& row : table.rows) text += JoinCells(row);
  }
  return text + "\r\n\r\n";
}

std::string CommaFileName(const std::string& outputName, int position) {
  size_t slash = outputName.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? outputName : outputName.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 6) name.resize(6);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.CMA", position);
  return name + text;
}

}  // namespace qvmod
