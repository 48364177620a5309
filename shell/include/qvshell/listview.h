// Report-style list-view helpers of the program's and the modules' dialogs: columns from a header text,
// rows from tab-separated text, selections, and the owner-drawn row of the profile list.
#pragma once

#include <string>

#include "qvshell/export.h"
#include "qvwin/controls.h"
#include "qvwin/types.h"

namespace qvui {

// Fits the text into `width` pixels of the device context by replacing its last characters
// with "..." one at a time (down to just "..."); unchanged when it fits.
QVUI_API std::string ShortenToWidth(HDC dc, std::string text, int width);

// One left-aligned column per tab-separated field; a field starting with digits gives that
// width (the digits and the one character after them are not part of the title), else 100.
QVUI_API void AddListViewColumns(HWND list, const char* header);
QVUI_API void AddListViewColumnsFromArrays(HWND list, int count, const char* const* titles, const int* widths);
// Appends an item from tab-separated fields; the new item's index.
QVUI_API int AddListViewRow(HWND list, const char* row);
// The first selected or focused item, -1 when none.
QVUI_API int GetListViewSelection(HWND list);
// Selected or focused items in order, up to `maximum`; how many.
QVUI_API int GetListViewSelections(HWND list, int maximum, int* indexes);
QVUI_API WORD CountListViewSelections(HWND list);
QVUI_API int EnsureListViewItemVisible(HWND list, int index);
// Paints one whole row of an owner-drawn report list; 1 when it painted.
QVUI_API int DrawListViewItem(const DRAWITEMSTRUCT* item);
// The modules' form: any list style; the item's state image (its number - 1, none for 0) at
// the left and the text always the state image width + 4 further right.
QVUI_API int DrawStateListViewItem(const DRAWITEMSTRUCT* item);

}  // namespace qvui
