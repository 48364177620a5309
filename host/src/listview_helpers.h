// Report-style list-view helpers of the main program's dialogs: columns from a header text,
// rows from tab-separated text, selections, and the owner-drawn row of the profile list.
// Built where the platform has its common controls (qvwin/commctrl.h).
#pragma once

#include <string>

#include "qvwin/controls.h"
#include "qvwin/types.h"

namespace host {

// Fits the text into `width` pixels of the device context by replacing its last characters
// with "..." one at a time (down to just "..."); unchanged when it fits.
std::string ShortenToWidth(HDC dc, std::string text, int width);

// One left-aligned column per tab-separated field; a field starting with digits gives that
// width (the digits and the one character after them are not part of the title), else 100.
void AddListViewColumns(HWND list, const char* header);
void AddListViewColumnsFromArrays(HWND list, int count, const char* const* titles, const int* widths);
// Appends an item from tab-separated fields; the new item's index.
int AddListViewRow(HWND list, const char* row);
// The first selected or focused item, -1 when none.
int GetListViewSelection(HWND list);
// Selected or focused items in order, up to `maximum`; how many.
int GetListViewSelections(HWND list, int maximum, int* indexes);
WORD CountListViewSelections(HWND list);
int EnsureListViewItemVisible(HWND list, int index);
// Paints one whole row of an owner-drawn report list; 1 when it painted.
int DrawListViewItem(const DRAWITEMSTRUCT* item);

}  // namespace host
