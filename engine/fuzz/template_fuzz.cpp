// Fuzzes the template readers: header, markers, section and item lists, graph settings, the
// working-template builder over the sections found, and the user-copy ranges.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph_settings.h"
#include "report_templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string_view header;
  hitcore::FindTemplateHeader(text, header);
  hitcore::ParseSectionKind(text);
  GraphSettings graph;
  hitcore::DefaultGraphSettings(&graph);
  // Only crashes and overruns count here; every result is fine.
  (void)hitcore::ParseGraphSettingsText(text, &graph, static_cast<int>(size % 9));

  // Every section selected, with small row and column counts so the output stays bounded.
  std::vector<TemplateSectionInfo> sections = hitcore::ScanSectionInfos(text);
  for (TemplateSectionInfo& s : sections) {
    s.Selected = 1;
    s.Count = std::min<WORD>(s.Count, 4);
    s.Columns = std::min<WORD>(s.Columns, 3);
  }
  hitcore::TemplateOutput working;
  hitcore::BuildWorkingText(text, sections.data(), static_cast<WORD>(std::min<size_t>(sections.size(), 0xFFFF)),
                            working);

  std::vector<TemplateSectionItem> items;
  if (hitcore::ScanSectionItems(text, "fuzz.var", items)) {
    std::string out;
    for (const TemplateSectionItem& item : items) {
      std::string settings;
      (void)hitcore::FormatItemSettings(item, settings);
      (void)hitcore::CopyTemplateRange(text, item.Start, item.SettingsOffset, "header", out);
      (void)hitcore::CopyTemplateRange(text, static_cast<size_t>(item.Start) + item.Length, hitcore::kCopyToEnd,
                                       nullptr, out);
      out.clear();
    }
  }
  return 0;
}
