// The report template's section list of one Create Report dialog: the engine's block with
// the user's choices written into it, the pristine copy that restores sections a memorized
// report leaves out, and the map from sections to content-list rows.
#pragma once

#include <vector>

#include "hitcore/templates.h"
#include "memorized.h"
#include "qvwin/memory.h"
#include "module_description.h"

namespace qvmod {

struct ContentSections {
  HGLOBAL block = nullptr;  // the engine's records, as CVX_ReadTemplateSectionList returned them
  WORD count = 0;
  std::vector<TemplateSectionInfo> original;  // copy of the records as read
  std::vector<int> rows;                      // list row of each section, -1 when not listed
  int lastShown = -1;                         // section last shown in the chart controls
};

// The module-wide list (the dialog is modal and never open twice).
ContentSections& Content();

// Frees any list left from before and reads the install folder's
// "<module folder>/Template/Template.var"; every section selected. False (empty list) when unreadable.
bool LoadContentSections();
bool LoadContentSections(ContentSections& sections);
// Frees the engine's block and the copies; the count becomes 0.
void FreeContentSections();
void FreeContentSections(ContentSections& sections);

// Merges memorized sections into `list`: a section of kind 1 or 2 with a memorized section of
// the same kind and name (case-blind) takes its settings (its sub-items unless 0xFFFF); any
// other listed section is restored from `original` and left out.
void MergeMemorizedSections(TemplateSectionInfo* list, const TemplateSectionInfo* original, WORD count,
                            const MemorizedReport& report);
void MergeMemorizedSections(TemplateSectionInfo* list, const TemplateSectionInfo* original, WORD count,
                            const TemplateSectionInfo* stored, int storedCount);
// MergeMemorizedSections on the module-wide list; a report naming no section changes nothing.
void ApplyMemorizedSections(const MemorizedReport& report);
// MergeMemorizedSections of `storedCount` memorized sections on `sections`; none changes nothing.
void ApplyMemorizedSections(ContentSections& sections, const TemplateSectionInfo* stored, int storedCount);
// The selected sections of kind 1 or 2 in list order (at most 99).
std::vector<TemplateSectionInfo> SelectedSections(const ContentSections& sections);
// The selected sections of kind 1 or 2 in list order (at most 99) into `report`.
void CollectSelectedSections(MemorizedReport* report);

}  // namespace qvmod
