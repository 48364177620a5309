// What the modules' profile sheets share: running a sheet or wizard from the pages' dialog
// templates, and the small steps every page takes (replies to the sheet, refusals, boxes,
// its picture and bold headings).
#pragma once

#include <initializer_list>
#include <string>

#include "qvwin.h"

namespace qvmod {

// One page a sheet may hold: its template and its dialog procedure.
struct SheetPageSlot {
  int templateId;  // 0: the page is not wanted
  DLGPROC proc;
};

// Runs a modal sheet (a wizard with `wizard`) of the pages whose templates load from the
// language library; a page whose template does not load is left out, and `present[i]` (one per
// slot) tells which are shown. The sheet starts on the page of slot `startIndex` when it is
// shown, else on the first. PropertySheet's result, or -1 when no page loaded.
INT_PTR RunTemplateSheet(HWND owner, const std::string& caption, bool wizard, const SheetPageSlot* slots, int count,
                         int startIndex, bool* present);
// A bold copy of the owner's font for the pages' headings, or null (no owner, or no bold face).
HFONT SheetBoldFont(HWND owner);

// The text of a control, at most `size` - 1 characters.
std::string DialogField(HWND page, int id, int size);
// A page's answer to a sheet notification.
INT_PTR SheetReply(HWND page, LRESULT reply);
// The answer that keeps the sheet on the page after a refused take-over.
INT_PTR RefuseTakeOver(HWND page, UINT code);
// The notifications every page answers alike: a cancel (query or reset) sets `result` to 0;
// leaving the page is allowed. True when `code` is one of them, with the answer in `reply`.
bool SheetCancelNotify(HWND page, UINT code, int* result, INT_PTR* reply);
// Shows the page of slot `index`, counting only the pages that are present.
void ShowSheetPageOf(HWND page, int index, const bool* present);
// A box with texts of the module's pack (caption 0: "Zovevevuv").
int SheetBox(HWND owner, UINT textId, UINT captionId, UINT flags);
// The page's picture (dialog picture 11 on control 1123) and its bold headings; and its removal.
void InitSheetPage(HWND page, HFONT bold, std::initializer_list<int> boldIds);
void EndSheetPage(HWND page);

}  // namespace qvmod
