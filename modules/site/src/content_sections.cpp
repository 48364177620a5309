/*
 * Keeps the report template's sections in one shared state and matches them with memorized
 * reports. Loading fills a global memory block that later steps edit in place, together with an
 * untouched copy of the entries as the template gave them. Applying a report changes the block,
 * collecting writes its selected sections back into a report, and freeing resets everything.
 * Applying and collecting do little without a loaded block, so loading comes first.
 */
#include "content_sections.h"

#include <string>

#include "hitcore/settings.h"
#include "qvwin/qvpath.h"

namespace site {

ContentSections& Content() {
  static ContentSections sections;
  return sections;
}

// Can be called repeatedly, since the handle is cleared once it has been freed.
void FreeContentSections() {
  ContentSections& c = Content();
  if (c.block) GlobalFree(c.block);
  c.block = nullptr;
  c.count = 0;
  c.original.clear();
  c.rows.clear();
  c.lastShown = -1;
}

// Drops the earlier state first, so after a failure the block is null and the count is zero.
bool LoadContentSections() {
  FreeContentSections();
  ContentSections& c = Content();
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string path = qvp::JoinPath(program, "qvm_site/Template/Template.var");
  if (auto found = qvp::ResolveExisting(path)) path = *found;
  std::vector<char> header(65536);
  WORD count = 0;
  HGLOBAL block = nullptr;
  if (!CVX_ReadTemplateSectionList(path.c_str(), &count, &block, header.data()) || !block) {
    // The reader may have handed out a block and still have failed, so it is released here.
    if (block) GlobalFree(block);
    return false;
  }
  auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(block));
  // Copied before the loop below selects every section, so `original` keeps the template's own
  // Selected values.
  c.original.assign(list, list + count);
  for (WORD i = 0; i < count; ++i) list[i].Selected = 1;
  GlobalUnlock(block);
  c.block = block;
  c.count = count;
  c.rows.assign(count, -1);
  return true;
}

// `list` and `original` must both hold `count` entries in the same order, because a section
// without a match is restored by index.
void MergeMemorizedSections(TemplateSectionInfo* list, const TemplateSectionInfo* original, WORD count,
                            const MemorizedReport& report) {
  for (WORD i = 0; i < count; ++i) {
    TemplateSectionInfo& section = list[i];
    // Sections the user cannot edit always stay in the report.
    if (section.Kind != 1 && section.Kind != 2) continue;
    const TemplateSectionInfo* match = nullptr;
    // The first stored section with the same kind and marker name wins, and the array size bounds
    // the search even if ContentCount is larger.
    for (int m = 0; m < report.ContentCount && m < kMaxMemorizedSections && !match; ++m) {
      const TemplateSectionInfo& stored = report.Sections[m];
      if (stored.Kind == section.Kind && qvp::EqualNoCase(stored.MarkerName, section.MarkerName)) match = &stored;
    }
    if (match) {
      section.Kind = match->Kind;
      section.ChartType = match->ChartType;
      section.Count = match->Count;
      section.ThreeD = match->ThreeD;
      section.Selected = match->Selected;
      // 0xFFFF marks a column setting that was not stored, so the template's value stays.
      if (match->Columns != 0xFFFF) section.Columns = match->Columns;
    } else {
      // Going back to the original first removes settings left by a report applied earlier; then
      // the section is switched off.
      section = original[i];
      section.Selected = 0;
    }
  }
}

void ApplyMemorizedSections(const MemorizedReport& report) {
  ContentSections& c = Content();
  // A memorized report that names no section keeps the template's sections: a report without
  // any section would be an empty page.
  if (!c.block || report.ContentCount == 0) return;
  auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(c.block));
  MergeMemorizedSections(list, c.original.data(), c.count, report);
  GlobalUnlock(c.block);
}

void CollectSelectedSections(MemorizedReport* report) {
  ContentSections& c = Content();
  report->ContentCount = 0;
  if (!c.block) return;
  auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(c.block));
  for (WORD i = 0; i < c.count && report->ContentCount < 99; ++i)
    if (list[i].Selected && (list[i].Kind == 1 || list[i].Kind == 2)) report->Sections[report->ContentCount++] = list[i];
  GlobalUnlock(c.block);
}

}  // namespace site
