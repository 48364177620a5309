/*
 * Keeps the section list behind the Create Report dialog and carries choices between it and
 * memorized reports. Loading takes a pristine copy of the records and marks each one selected in
 * the global memory block; merging overwrites the block's editable records from stored ones;
 * collecting copies out those still selected. Calls that name no list work on the one from
 * Content(). The block is locked only while its records are being touched, so no record pointer
 * may be kept after the unlock.
 */
#include "content_sections.h"

#include <algorithm>
#include <string>

#include "hitcore/settings.h"
#include "qvwin/qvpath.h"

namespace qvmod {

ContentSections& Content() {
  static ContentSections sections;
  return sections;
}

void FreeContentSections() { FreeContentSections(Content()); }

void FreeContentSections(ContentSections& c) {
  if (c.block) GlobalFree(c.block);
  c.block = nullptr;
  c.count = 0;
  c.original.clear();
  c.rows.clear();
  c.lastShown = -1;
}

bool LoadContentSections() { return LoadContentSections(Content()); }

// The old list is freed before reading, so a failed load leaves an empty list and not the previous
// template's sections.
bool LoadContentSections(ContentSections& c) {
  FreeContentSections(c);
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string path = qvp::JoinPath(program, std::string(ThisModule().folderName) + "/Template/Template.var");
  if (auto found = qvp::ResolveExisting(path)) path = *found;
  std::vector<char> header(65536);
  WORD count = 0;
  HGLOBAL block = nullptr;
  // Success without a block counts as failure, and a block that comes with a failure is freed so
  // it does not leak.
  if (!CVX_ReadTemplateSectionList(path.c_str(), &count, &block, header.data()) || !block) {
    if (block) GlobalFree(block);
    return false;
  }
  auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(block));
  // Copied before the loop below sets Selected, so the copy keeps the template's own flags as well
  // as its chart settings.
  c.original.assign(list, list + count);
  for (WORD i = 0; i < count; ++i) list[i].Selected = 1;
  GlobalUnlock(block);
  c.block = block;
  c.count = count;
  c.rows.assign(count, -1);
  return true;
}

void MergeMemorizedSections(TemplateSectionInfo* list, const TemplateSectionInfo* original, WORD count,
                            const MemorizedReport& report) {
  MergeMemorizedSections(list, original, count, report.Sections, std::min<int>(report.ContentCount, kMaxMemorizedSections));
}

void MergeMemorizedSections(TemplateSectionInfo* list, const TemplateSectionInfo* original, WORD count,
                            const TemplateSectionInfo* stored, int storedCount) {
  for (WORD i = 0; i < count; ++i) {
    TemplateSectionInfo& section = list[i];
    // Sections the user cannot edit always stay in the report.
    if (section.Kind != 1 && section.Kind != 2) continue;
    // The first stored section of the same kind and name wins; later duplicates are ignored.
    const TemplateSectionInfo* match = nullptr;
    for (int m = 0; m < storedCount && !match; ++m) {
      if (stored[m].Kind == section.Kind && qvp::EqualNoCase(stored[m].MarkerName, section.MarkerName))
        match = &stored[m];
    }
    if (match) {
      section.Kind = match->Kind;
      section.ChartType = match->ChartType;
      section.Count = match->Count;
      section.ThreeD = match->ThreeD;
      section.Selected = match->Selected;
      // A stored 0xFFFF leaves the current value: with 5 in the list, 5 stays.
      if (match->Columns != 0xFFFF) section.Columns = match->Columns;
    } else {
      // The whole record is put back, not just deselected, so settings merged from an earlier
      // memorized report do not linger when another one is applied.
      section = original[i];
      section.Selected = 0;
    }
  }
}

void ApplyMemorizedSections(const MemorizedReport& report) {
  ApplyMemorizedSections(Content(), report.Sections, std::min<int>(report.ContentCount, kMaxMemorizedSections));
}

void ApplyMemorizedSections(ContentSections& c, const TemplateSectionInfo* stored, int storedCount) {
  // Memorized settings that name no section keep the template's sections: a report without
  // any section would be an empty page.
  if (!c.block || storedCount <= 0) return;
  auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(c.block));
  MergeMemorizedSections(list, c.original.data(), c.count, stored, storedCount);
  GlobalUnlock(c.block);
}

std::vector<TemplateSectionInfo> SelectedSections(const ContentSections& c) {
  std::vector<TemplateSectionInfo> chosen;
  if (!c.block) return chosen;
  auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(c.block));
  for (WORD i = 0; i < c.count && chosen.size() < 99; ++i)
    if (list[i].Selected && (list[i].Kind == 1 || list[i].Kind == 2)) chosen.push_back(list[i]);
  GlobalUnlock(c.block);
  return chosen;
}

void CollectSelectedSections(MemorizedReport* report) {
  std::vector<TemplateSectionInfo> chosen = SelectedSections(Content());
  report->ContentCount = static_cast<uint16_t>(chosen.size());
  std::copy(chosen.begin(), chosen.end(), report->Sections);
}

}  // namespace qvmod
