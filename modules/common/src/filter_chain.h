// The profile-sheet side of a profile's filter chain, for either module's filter record (a Name
// field and a Next link): names of new filters, positions in the list box, and adding or
// replacing a filter through the module's editor. The editor always works on a filter of its
// own; the chain changes only when it confirms.
#pragma once

#include <strings.h>

#include <cstdio>
#include <string>

#include "module_state.h"
#include "pick_filter.h"
#include "qvwin.h"
#include "sheet_support.h"

namespace qvmod {

// "Include Filter n" or "Exclude Filter n" with the smallest n from 1 that no filter of the
// chain is named (compared without case).
template <class F>
std::string NewFilterName(const F* chain, bool include) {
  for (int n = 1;; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "%s Filter %d", include ? "Include" : "Exclude", n);
    bool taken = false;
    for (const F* f = chain; f && !taken; f = f->Next) taken = strcasecmp(f->Name, name) == 0;
    if (!taken) return name;
  }
}

// The filter at `position` of the chain, or null.
template <class F>
F* FilterAt(F* chain, int position) {
  if (position < 0) return nullptr;
  F* f = chain;
  for (int i = 0; f && i < position; ++i) f = f->Next;
  return f;
}

// Refills `list` with the filter names in chain order, keeping the selection: the count.
template <class F>
int FillFilterListBox(HWND list, const F* chain) {
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  int count = 0;
  for (const F* f = chain; f; f = f->Next, ++count) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f->Name));
  if (selected == LB_ERR || selected >= count) selected = 0;
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  return count;
}

// A copy of every filter of the chain, in order, made by `copyOf`; null for an empty chain. When
// memory runs out nothing is kept, null comes back and `ok` turns false.
template <class F, class Copy, class Free>
F* CopyChainOf(const F* chain, Copy copyOf, Free freeOne, bool* ok) {
  F* head = nullptr;
  F** tail = &head;
  for (const F* f = chain; f; f = f->Next) {
    F* n = copyOf(f);
    if (!n) {
      for (F* g = head; g;) {
        F* next = g->Next;
        freeOne(g);
        g = next;
      }
      *ok = false;
      return nullptr;
    }
    n->Next = nullptr;
    *tail = n;
    tail = &n->Next;
  }
  return head;
}

// Names the new `filter` (null: out of memory, 0) and hands it to `edit`; confirmed, it becomes
// the chain's first filter (1), else it is freed (0).
template <class F, class Edit, class Free>
int AddChainFilter(F** chain, F* filter, bool include, Edit edit, Free freeOne) {
  if (!filter) return 0;
  CopyText(filter->Name, sizeof filter->Name, NewFilterName(*chain, include).c_str());
  if (!edit(filter)) {
    freeOne(filter);
    return 0;
  }
  filter->Next = *chain;
  *chain = filter;
  return 1;
}

// Hands `edit` a copy of `filter`; confirmed, the copy takes the filter's place in the chain
// (1; also 1 when the filter has left the chain meanwhile). 0 when cancelled or out of memory.
template <class F, class Copy, class Edit, class Free>
int ReplaceChainFilter(F** chain, F* filter, Copy copyOf, Edit edit, Free freeOne) {
  F* copy = copyOf(filter);
  if (!copy) return 0;
  if (!edit(copy)) {
    freeOne(copy);
    return 0;
  }
  for (F** link = chain; *link; link = &(*link)->Next) {
    if (*link != filter) continue;
    copy->Next = filter->Next;
    *link = copy;
    freeOne(filter);
    return 1;
  }
  freeOne(copy);
  return 1;
}

// Unlinks `filter` from the chain and frees it; false when it is not in the chain.
template <class F, class Free>
bool RemoveChainFilter(F** chain, F* filter, Free freeOne) {
  for (F** link = chain; *link; link = &(*link)->Next) {
    if (*link != filter) continue;
    *link = filter->Next;
    freeOne(filter);
    return true;
  }
  return false;
}

// The Filters page's buttons on the profile's chain: Add (`addId`) asks the kind and runs
// `add(include)`; Edit and Delete act on the list's selection (`listId`): Edit runs
// `edit(filter)`, Delete asks first and unlinks and frees it. Without a selection the user is
// told. A completed change calls `changed()`.
template <class F, class Add, class Edit, class Free, class Changed>
void FilterPageCommand(HWND page, int id, int listId, int addId, int editId, F** chain, Add add, Edit edit,
                       Free freeOne, Changed changed) {
  constexpr UINT kTextNoSelectionCaption = 9300, kTextNoSelection = 9301, kTextDeleteCaption = 9314,
                 kTextDelete = 9315;
  if (id == addId) {
    const INT_PTR kind = RunPickFilter(page);
    if (kind != IDCANCEL && kind >= 0 && add(kind == 1)) changed();
    return;
  }
  const LRESULT at = SendDlgItemMessageA(page, listId, LB_GETCURSEL, 0, 0);
  F* filter = FilterAt(*chain, static_cast<int>(at));
  if (!filter) {
    SheetBox(page, kTextNoSelection, kTextNoSelectionCaption, MB_OK);
    return;
  }
  if (id == editId) {
    if (edit(filter)) changed();
    return;
  }
  if (SheetBox(page, kTextDelete, kTextDeleteCaption, MB_YESNO) != IDYES) return;
  RemoveChainFilter(chain, filter, freeOne);
  changed();
}

}  // namespace qvmod
