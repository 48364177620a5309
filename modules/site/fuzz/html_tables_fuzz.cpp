// Reading tables and pictures back from arbitrary report text: every element lies inside the
// text, every row has the table's columns, and the text forms can be made of whatever is read.
#include <cstdint>
#include <string_view>

#include "html_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  for (const qvmod::ReportElement& e : qvmod::FindReportElements(html)) {
    if (e.start > html.size() || e.length > html.size() - e.start) __builtin_trap();
    if (e.kind == qvmod::kElementPicture) {
      (void)qvmod::PictureName(html, e);
      continue;
    }
    if (e.tableEnd > html.size() || e.tableEnd < e.start + e.length) __builtin_trap();
    qvmod::ReportTable table = qvmod::ReadReportTable(html, e);
    if (table.titles.size() > static_cast<size_t>(table.columns)) __builtin_trap();
    for (const auto& row : table.rows)
      if (row.size() != static_cast<size_t>(table.columns)) __builtin_trap();
    (void)qvmod::CommaDelimitedText(table);
    (void)qvmod::TableTextCopy(table);
  }
  (void)qvmod::CellText(html, true);
  return 0;
}
