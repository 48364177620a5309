// The Create Report dialog's Content page: which template sections go into a summary report and
// how each is drawn (chart type, 2D or 3D, elements, sub-items). The page reads the template's
// section list into the module-wide list (content_sections.h) when it opens and writes the
// user's choices into it; the report run reads that list.
#pragma once

#include "qvwin/types.h"
#include "module_resource_ids.h"
#include "module_state.h"
#include "module_texts.h"

namespace qvmod {

// Row check states (state images 1-4).
constexpr int kStateGraphOff = 1, kStateGraphOn = 2, kStateTableOff = 3, kStateTableOn = 4;
// Largest element counts of graph and table sections, largest sub-items.
constexpr int kMaxGraphElements = 24, kMaxTableElements = 5000, kMaxSubItems = 99;

// Page procedure; created as a child of the Create Report dialog's tab control with the
// ReportJob as its parameter. Reads the section list on WM_INITDIALOG and frees it, saving the
// column widths, on WM_DESTROY.
INT_PTR CALLBACK ReportContentDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Refills the list view from the module-wide section list (kinds 1 and 2, English titles),
// then selects row 0 and shows its section in the chart controls.
void FillContentList(HWND page, LPCSTR reportLanguage);

// The context menu's commands on every listed row and its section's selected flag.
void SelectAllContentItems(HWND page);
void UnselectAllContentItems(HWND page);
void ReverseAllContentItems(HWND page);

// Position of the first of `count` ints equal to `value`; -1 when absent.
int FindIntIndex(const int* array, int value, int count);

}  // namespace qvmod
