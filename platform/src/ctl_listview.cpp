// SysListView32: items with sub-items, columns (through its header), image lists, selection
// and focus states, sorting and searching. It tells its parent through WM_NOTIFY: state
// changes are asked (LVN_ITEMCHANGING, refused by a non-zero answer) and told
// (LVN_ITEMCHANGED); insertions and deletions, column clicks, keys, clicks and double clicks
// are told; callback texts, images and states are asked with LVN_GETDISPINFO.
#include <algorithm>
#include <cstring>

#include "ctl_listview.h"
#include "qvwin/strings.h"

namespace qvp::ctl::lv {
namespace {

// Keeps the rows, columns and look of a list view in one State per window and answers the LVM_
// messages from it. ListViewProc lets ControlBasics go first, handles window messages, then tries
// three message groups in turn; a group returns nullopt for what it does not know. Clicks, keys
// and LVM_SETITEMSTATE change item state through ChangeState, which consults the parent.
// Notifications run the parent's code, which may delete items or destroy the window, so a State
// pointer or index held across one has to be fetched and checked again with Of(h). Changes end in
// Invalidate or TextsChanged, which also keep the scroll bars right.
constexpr int kDispTextMax = 1024;

// An index outside the list, such as the -1 used for column clicks and LVN_DELETEALLITEMS, is
// passed on with an lParam of 0.
NMLISTVIEW ListNote(const State* s, int i) {
  NMLISTVIEW nm{};
  nm.iItem = i;
  if (s->Valid(i)) nm.lParam = s->items[static_cast<size_t>(i)].param;
  return nm;
}

// Asks the parent for what `mask` names of a cell (LVN_GETDISPINFO); stores the answer when
// the parent sets LVIF_DI_SETITEM.
NMLVDISPINFOA AskDispInfo(HWND h, int i, int sub, UINT mask, char* buf) {
  State* s = Of(h);
  NMLVDISPINFOA di{};
  di.item.mask = mask;
  di.item.iItem = i;
  di.item.iSubItem = sub;
  // Names the state bits the parent keeps itself, which are the ones it should fill in.
  di.item.stateMask = s->callbackMask;
  di.item.pszText = buf;
  di.item.cchTextMax = kDispTextMax;
  di.item.lParam = s->items[static_cast<size_t>(i)].param;
  // A parent that does not answer thus leaves an empty text.
  buf[0] = '\0';
  SendNotify(h, LVN_GETDISPINFOA, &di.hdr);
  // The parent's handler has just run, so both the state and the index are looked up afresh before
  // anything is stored.
  s = Of(h);
  if (s && s->Valid(i) && (di.item.mask & LVIF_DI_SETITEM)) {
    Item& it = s->items[static_cast<size_t>(i)];
    if (it.cells.size() <= static_cast<size_t>(sub)) it.cells.resize(static_cast<size_t>(sub) + 1);
    Cell& c = it.cells[static_cast<size_t>(sub)];
    if ((mask & LVIF_TEXT) && di.item.pszText && di.item.pszText != LPSTR_TEXTCALLBACKA) {
      c.text = di.item.pszText;
      // From now on the stored text is used and the parent is not asked for this cell again. The
      // widest label may have changed with it.
      c.callback = false;
      s->labelWidth = -1;
    }
    if ((mask & LVIF_IMAGE) && di.item.iImage != I_IMAGECALLBACK) c.image = di.item.iImage;
  }
  return di;
}

// A row holds cells only as far as they have been set, so a null result means nothing was stored
// for that column. The pointer does not survive a change to the row's cells, which a notification
// can cause.
const Cell* CellOf(const State* s, int i, int sub) {
  const Item& it = s->items[static_cast<size_t>(i)];
  return static_cast<size_t>(sub) < it.cells.size() ? &it.cells[static_cast<size_t>(sub)] : nullptr;
}

// Repainting and updating the scroll bars go together here, so a change that adds, removes or
// resizes items needs just this one call.
void Invalidate(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  if (State* s = Of(h)) SyncScrollBars(h, s);
}

// Texts changed: the widest label is measured again when next needed.
void TextsChanged(HWND h) {
  if (State* s = Of(h)) s->labelWidth = -1;
  Invalidate(h);
}

// Sets `mask` bits of item `i` to `value`, asking and telling the parent; false when the parent
// refuses. Focus is unique, and so is the selection of a LVS_SINGLESEL list.
bool ChangeState(HWND h, int i, UINT value, UINT mask) {
  State* s = Of(h);
  if (!s || !s->Valid(i)) return false;
  UINT old = s->items[static_cast<size_t>(i)].state;
  // Bits outside `mask` are kept. With a state of 3 (focused and selected), `value` 0 and `mask`
  // LVIS_SELECTED (2), the result is 1, still focused.
  UINT now = (old & ~mask) | (value & mask);
  // Nothing changes, so the parent is neither asked nor told. Loops over all items depend on this
  // to stay quiet for items that already have the wanted state.
  if (now == old) return true;
  NMLISTVIEW nm = ListNote(s, i);
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  if (SendNotify(h, LVN_ITEMCHANGING, &nm.hdr)) return false;
  // The parent may have deleted the item or the window while answering.
  if (!(s = Of(h)) || !s->Valid(i)) return false;
  bool gainsFocus = (now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED);
  bool gainsSel = (now & LVIS_SELECTED) && !(old & LVIS_SELECTED);
  for (int k = 0; k < s->Count(); ++k) {
    if (k == i) continue;
    UINT drop = 0;
    if (gainsFocus && (s->items[static_cast<size_t>(k)].state & LVIS_FOCUSED)) drop |= LVIS_FOCUSED;
    if (gainsSel && (StyleOf(h) & LVS_SINGLESEL) && (s->items[static_cast<size_t>(k)].state & LVIS_SELECTED))
      drop |= LVIS_SELECTED;
    if (drop) {
      // The nested call only takes bits away, so it gains neither focus nor selection and goes no
      // deeper. It asks and tells the parent about the other item, hence the new lookup after it.
      ChangeState(h, k, 0, drop);
      if (!(s = Of(h)) || !s->Valid(i)) return false;
    }
  }
  // Computed again from the stored state rather than taken from `now`, because the notifications
  // sent in the loop may have changed other bits of this item.
  s->items[static_cast<size_t>(i)].state = (s->items[static_cast<size_t>(i)].state & ~mask) | (value & mask);
  nm = ListNote(s, i);
  nm.uNewState = s->items[static_cast<size_t>(i)].state;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  Invalidate(h);
  // Sent after the new state is stored, so a handler that queries the item sees it. `s` is not
  // touched afterwards.
  SendNotify(h, LVN_ITEMCHANGED, &nm.hdr);
  return true;
}

bool Checkboxes(const State* s) { return (s->ex & LVS_EX_CHECKBOXES) != 0; }

void ToggleCheck(HWND h, int i) {
  if (!Of(h) || !Of(h)->Valid(i)) return;
  // The state image number sits in bits 12 to 15, where 1 is the empty box and 2 the ticked one.
  // 0x2000 gives 2 and turns into 1; anything else turns into 2. ChangeState lets the parent
  // refuse the tick.
  UINT img = (Of(h)->items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
  ChangeState(h, i, INDEXTOSTATEIMAGEMASK(img == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// A user's choice of one item: every other item loses its selection, `i` is selected and focused.
void SelectOnly(HWND h, int i) {
  // State and count are read anew on each pass because ChangeState may run code that alters the
  // list.
  for (int k = 0; Of(h) && k < Of(h)->Count(); ++k) {
    if (k != i && (Of(h)->items[static_cast<size_t>(k)].state & LVIS_SELECTED)) ChangeState(h, k, 0, LVIS_SELECTED);
  }
  State* s = Of(h);
  if (!s || !s->Valid(i)) return;
  // Selection and focus change in one call, so the parent gets a single pair of notifications for
  // the item.
  ChangeState(h, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  if ((s = Of(h)) && s->Valid(i)) {
    // The mark is the anchor from which a later Shift pick spans its range.
    s->mark = i;
    EnsureVisible(h, s, i, false);
  }
}

// The item a user's click or key acts on, with Ctrl and Shift as a multi-selection list reads them.
void UserPick(HWND h, int i, bool ctrl, bool shift) {
  State* s = Of(h);
  if (!s || !s->Valid(i)) return;
  bool multi = !(StyleOf(h) & LVS_SINGLESEL);
  // Ctrl wins when Shift is held too. It flips the selection of this item alone, gives it the
  // focus in either case and moves the mark here.
  if (multi && ctrl) {
    UINT st = s->items[static_cast<size_t>(i)].state;
    ChangeState(h, i, (st & LVIS_SELECTED) ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if ((s = Of(h))) s->mark = i;
    return;
  }
  if (multi && shift && s->Valid(s->mark)) {
    // The mark stays where it is, so repeated Shift picks pivot on it. With the mark at 2, picking
    // 5 selects 2 to 5, and then picking 0 selects 0 to 2 and clears 3 to 5.
    int a = std::min(s->mark, i), b = std::max(s->mark, i);
    for (int k = 0; Of(h) && k < Of(h)->Count(); ++k) {
      ChangeState(h, k, (k >= a && k <= b) ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    ChangeState(h, i, LVIS_FOCUSED, LVIS_FOCUSED);
    if ((s = Of(h))) EnsureVisible(h, s, i, false);
    return;
  }
  // Reached for a plain pick, for a single-selection list whatever keys are held, and for Shift
  // without a valid mark.
  SelectOnly(h, i);
}

// Clears the selection but leaves the focus, so the keyboard continues from the same item.
void DeselectAll(HWND h) {
  for (int k = 0; Of(h) && k < Of(h)->Count(); ++k) {
    if (Of(h)->items[static_cast<size_t>(k)].state & LVIS_SELECTED) ChangeState(h, k, 0, LVIS_SELECTED);
  }
}

// `item` may be -1 for a click on empty space, which leaves lParam 0. Keyboard callers pass the
// point 0, 0. The modifier keys are read at the time of sending.
LRESULT Activate(HWND h, UINT code, int item, int sub, POINT p) {
  if (!Of(h)) return 0;
  NMITEMACTIVATE nm{};
  nm.iItem = item;
  nm.iSubItem = sub;
  nm.ptAction = p;
  State* s = Of(h);
  if (s->Valid(item)) nm.lParam = s->items[static_cast<size_t>(item)].param;
  if (GetKeyState(VK_CONTROL) < 0) nm.uKeyFlags |= LVKF_CONTROL;
  if (GetKeyState(VK_SHIFT) < 0) nm.uKeyFlags |= LVKF_SHIFT;
  return SendNotify(h, code, &nm.hdr);
}

void MeasureOwnerRows(HWND h) {
  if (!(StyleOf(h) & LVS_OWNERDRAWFIXED)) return;
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ODT_LISTVIEW;
  mis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  // The list's own row height is filled in first, so it stands if the parent leaves the structure
  // alone.
  mis.itemHeight = static_cast<UINT>(LineHeight(h, Of(h)) + 3);
  RECT rc;
  GetClientRect(h, &rc);
  mis.itemWidth = static_cast<UINT>(rc.right);
  SendMessageA(GetParent(h), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  // Looked up again because the parent's code ran during the message.
  if (State* s = Of(h)) s->ownerRowHeight = static_cast<int>(mis.itemHeight);
}

// ---- items ----

void SetCellText(Item& it, int sub, LPCSTR text) {
  if (it.cells.size() <= static_cast<size_t>(sub)) it.cells.resize(static_cast<size_t>(sub) + 1);
  Cell& c = it.cells[static_cast<size_t>(sub)];
  c.callback = text == LPSTR_TEXTCALLBACKA;
  c.text = c.callback || !text ? std::string() : std::string(text);
}

// Expects the items to be in order already and every row to have a first cell, which InsertItem
// sees to. The scan breaks only on a strict difference, so equal texts keep their order of
// insertion in both directions.
int SortedPosition(const State* s, const std::string& text, bool descending) {
  int at = 0;
  while (at < s->Count()) {
    int c = lstrcmpiA(s->items[static_cast<size_t>(at)].cells[0].text.c_str(), text.c_str());
    if (descending ? c < 0 : c > 0) break;
    ++at;
  }
  return at;
}

LRESULT InsertItem(HWND h, const LVITEMA* in) {
  State* s = Of(h);
  // Only whole items can be inserted; texts for further columns are set afterwards on the existing
  // item.
  if (!in || in->iItem < 0 || in->iSubItem != 0) return -1;
  Item it;
  it.cells.resize(1);
  // An item inserted without LVIF_IMAGE shows image 0.
  it.cells[0].image = 0;
  if (in->mask & LVIF_TEXT) SetCellText(it, 0, in->pszText);
  if (in->mask & LVIF_IMAGE) it.cells[0].image = in->iImage;
  if (in->mask & LVIF_PARAM) it.param = in->lParam;
  if (in->mask & LVIF_INDENT) it.indent = std::max(0, in->iIndent);
  if (in->mask & LVIF_STATE) it.state = in->state & in->stateMask;
  // In a check box list an item that brings no state image starts with the empty box.
  if (Checkboxes(s) && !(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
  UINT style = StyleOf(h);
  // An index past the end appends: 1000 in a list of three becomes 3.
  int at = std::min(in->iItem, s->Count());
  // A sorting style overrides the requested place. Callback text is not known here, so such an
  // item keeps the requested one.
  if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && !it.cells[0].callback) {
    at = SortedPosition(s, it.cells[0].text, style & LVS_SORTDESCENDING);
  }
  // Focus is unique; so is the selection of a single-selection list.
  for (Item& other : s->items) {
    // Done before the insertion, so the new item is not among the others and keeps its own bits.
    if (it.state & LVIS_FOCUSED) other.state &= ~LVIS_FOCUSED;
    if ((it.state & LVIS_SELECTED) && (style & LVS_SINGLESEL)) other.state &= ~LVIS_SELECTED;
  }
  s->items.insert(s->items.begin() + at, std::move(it));
  // The mark follows its item when that moves down by one. A mark of -1 is below any place and
  // stays.
  if (s->mark >= at) ++s->mark;
  TextsChanged(h);
  NMLISTVIEW nm = ListNote(s, at);
  SendNotify(h, LVN_INSERTITEM, &nm.hdr);
  return at;
}

LRESULT SetItem(HWND h, const LVITEMA* in) {
  State* s = Of(h);
  if (!in || !s->Valid(in->iItem) || in->iSubItem < 0) return FALSE;
  Item& it = s->items[static_cast<size_t>(in->iItem)];
  // A sub-item has just a text and an image; param, indent and state belong to the item, so those
  // mask bits have no effect here.
  if (in->iSubItem > 0) {
    if (in->mask & LVIF_TEXT) SetCellText(it, in->iSubItem, in->pszText);
    if (in->mask & LVIF_IMAGE) {
      if (it.cells.size() <= static_cast<size_t>(in->iSubItem)) it.cells.resize(static_cast<size_t>(in->iSubItem) + 1);
      it.cells[static_cast<size_t>(in->iSubItem)].image = in->iImage;
    }
    TextsChanged(h);
    return TRUE;
  }
  if (in->mask & LVIF_TEXT) SetCellText(it, 0, in->pszText);
  if (in->mask & LVIF_IMAGE) it.cells[0].image = in->iImage;
  if (in->mask & LVIF_PARAM) it.param = in->lParam;
  if (in->mask & LVIF_INDENT) it.indent = std::max(0, in->iIndent);
  TextsChanged(h);
  // Handled last because ChangeState runs the parent's code, after which `it` may no longer refer
  // to a live item. If the parent refuses, the result is FALSE although the other fields are
  // already stored.
  if (in->mask & LVIF_STATE) return ChangeState(h, in->iItem, in->state, in->stateMask) ? TRUE : FALSE;
  return TRUE;
}

LRESULT GetItem(HWND h, LVITEMA* out) {
  State* s = Of(h);
  if (!out || !s->Valid(out->iItem) || out->iSubItem < 0) return FALSE;
  int i = out->iItem, sub = out->iSubItem;
  if ((out->mask & LVIF_TEXT) && out->pszText && out->cchTextMax > 0) {
    CopyOut(CellText(h, i, sub), static_cast<WPARAM>(out->cchTextMax), reinterpret_cast<LPARAM>(out->pszText));
  }
  if (out->mask & LVIF_IMAGE) out->iImage = CellImage(h, i, sub);
  // Reading callback text or image may have run the parent's code, so the item is checked again
  // before its fields are read.
  if (!(s = Of(h)) || !s->Valid(i)) return FALSE;
  if (sub == 0) {
    const Item& it = s->items[static_cast<size_t>(i)];
    if (out->mask & LVIF_PARAM) out->lParam = it.param;
    if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
    // ItemState may ask the parent as well, so it comes after the other reads through `it`.
    if (out->mask & LVIF_STATE) out->state = ItemState(h, i) & out->stateMask;
  }
  return TRUE;
}

LRESULT DeleteItem(HWND h, int i) {
  State* s = Of(h);
  if (!s->Valid(i)) return FALSE;
  NMLISTVIEW nm = ListNote(s, i);
  // Sent while the item is still in the list, so the parent can query it and release what its
  // lParam refers to.
  SendNotify(h, LVN_DELETEITEM, &nm.hdr);
  if (!(s = Of(h)) || !s->Valid(i)) return FALSE;
  s->items.erase(s->items.begin() + i);
  // Deleting the marked item clears the mark; deleting an earlier one moves it along, for example
  // from 4 to 3 when item 2 goes.
  if (s->mark == i) {
    s->mark = -1;
  } else if (s->mark > i) {
    --s->mark;
  }
  // Keeps the scroll position within the shorter list; an empty list gives 0.
  s->top = std::clamp(s->top, 0, std::max(0, s->Count() - 1));
  TextsChanged(h);
  return TRUE;
}

LRESULT DeleteAll(HWND h) {
  State* s = Of(h);
  if (s->items.empty()) return TRUE;
  NMLISTVIEW nm = ListNote(s, -1);
  // The parent answers TRUE to forgo the per-item notifications.
  if (!SendNotify(h, LVN_DELETEALLITEMS, &nm.hdr)) {
    // The items stay in place until all have been announced, so indexes remain meaningful to the
    // parent's handler. They are cleared together below.
    for (int i = 0; Of(h) && i < Of(h)->Count(); ++i) {
      NMLISTVIEW one = ListNote(Of(h), i);
      SendNotify(h, LVN_DELETEITEM, &one.hdr);
    }
  }
  if (!(s = Of(h))) return FALSE;
  s->items.clear();
  s->top = s->scrollY = 0;
  s->mark = -1;
  TextsChanged(h);
  return TRUE;
}

LRESULT NextItem(HWND h, int start, UINT flags) {
  State* s = Of(h);
  // These LVNI_ flags have the same values as the matching LVIS_ states, which is why they can be
  // compared with the state directly. With several set an item needs all of them; with none, every
  // item matches.
  UINT want = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
  UINT direction = flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT);
  // Goes through ItemState, so states that the parent keeps count too.
  auto matches = [&](int i) { return (ItemState(h, i) & want) == want; };
  if (direction) {
    // Walks from neighbour to neighbour in the given direction until one matches or Neighbour
    // gives a negative index for no further item.
    for (int i = Neighbour(h, s, start, direction); i >= 0; i = Neighbour(h, s, i, direction)) {
      if (matches(i)) return i;
    }
    return -1;
  }
  // The start item itself is not considered; -1 begins with item 0.
  for (int i = start < 0 ? 0 : start + 1; i < s->Count(); ++i) {
    if (matches(i)) return i;
  }
  return -1;
}

LRESULT FindItem(HWND h, int start, const LVFINDINFOA* fi) {
  State* s = Of(h);
  if (!fi || s->items.empty()) return -1;
  int n = s->Count();
  int first = start < 0 ? 0 : start + 1;
  // A search by position ignores `start` and the text. It takes the item whose upper left corner
  // is closest, and the lower index on a tie because the comparison is strict.
  if (fi->flags & LVFI_NEARESTXY) {
    int best = -1;
    int64_t bestD = INT64_MAX;
    for (int i = 0; i < n; ++i) {
      RECT b = ItemRect(h, s, i, LVIR_BOUNDS);
      // The 64-bit type keeps the squares from overflowing: a distance of 100000 squares to ten
      // thousand million, beyond 32 bits.
      int64_t dx = b.left - fi->pt.x, dy = b.top - fi->pt.y;
      if (dx * dx + dy * dy < bestD) {
        bestD = dx * dx + dy * dy;
        best = i;
      }
    }
    return best;
  }
  // LVFI_PARTIAL alone is enough for a text search; LVFI_STRING need not be set with it.
  std::string want = ((fi->flags & (LVFI_STRING | LVFI_PARTIAL)) && fi->psz) ? fi->psz : "";
  auto matches = [&](int i) {
    // A search by lParam goes before any text comparison and so never asks the parent for a text.
    if (fi->flags & LVFI_PARAM) return Of(h)->items[static_cast<size_t>(i)].param == fi->lParam;
    std::string text = CellText(h, i, 0);
    if (fi->flags & LVFI_PARTIAL) {
      return text.size() >= want.size() && lstrcmpiA(text.substr(0, want.size()).c_str(), want.c_str()) == 0;
    }
    return lstrcmpiA(text.c_str(), want.c_str()) == 0;
  };
  // With five items and `start` 2, `first` is 3: without wrapping the span is 2 and covers 3 and
  // 4; with it the span is 5 and covers 3, 4, 0, 1, 2. A start at or past the last item leaves
  // nothing unless the search wraps.
  int span = (fi->flags & LVFI_WRAP) ? n : n - std::min(first, n);
  for (int k = 0; k < span; ++k) {
    int i = (first + k) % n;
    // Fetching callback texts may shorten the list during the search, so the index is checked on
    // each step although `n` was fixed before.
    if (Of(h) && Of(h)->Valid(i) && matches(i)) return i;
  }
  return -1;
}

// Sorts by the compare callback, stably; an item goes after another only when the callback
// says it is greater, so a callback that answers only 1 or 0 still sorts ascending. The items
// stay in place while the callback runs, so it may look them up.
LRESULT SortItems(HWND h, LPARAM data, PFNLVCOMPARE cmp) {
  State* s = Of(h);
  if (!cmp) return FALSE;
  const size_t n = s->items.size();
  // The callback receives the items' lParam values, not their indexes. They are copied up front so
  // that the merge does not reach into the items while foreign code runs.
  std::vector<LPARAM> params(n);
  for (size_t k = 0; k < n; ++k) params[k] = s->items[k].param;
  // `a` holds item indexes in their current order and `b` receives each merged pass.
  std::vector<size_t> a(n), b(n);
  for (size_t k = 0; k < n; ++k) a[k] = k;
  // A bottom-up merge over runs of 1, 2, 4 and so on. Five items take three passes, with the fifth
  // copied along alone until the run width is 4. Lists of none or one skip the loop and succeed.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Clipping to `n` handles the tail; when `mid` equals `hi` the second run is empty and the
      // first is simply copied.
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t x = lo, y = mid, o = lo;
      while (x < mid && y < hi) b[o++] = cmp(params[a[x]], params[a[y]], data) > 0 ? a[y++] : a[x++];
      while (x < mid) b[o++] = a[x++];
      while (y < hi) b[o++] = a[y++];
    }
    // After the swap `a` is the latest order again, whichever vector holds it.
    std::swap(a, b);
  }
  // If the callback added or removed items, the indexes no longer fit, so the new order is
  // dropped.
  if (!(s = Of(h)) || s->items.size() != n) return FALSE;
  std::vector<Item> sorted;
  sorted.reserve(n);
  // Each index occurs once in `a`, so no item is moved from twice.
  for (size_t k : a) sorted.push_back(std::move(s->items[k]));
  s->items = std::move(sorted);
  Invalidate(h);
  return TRUE;
}

// ---- columns ----

void SyncHeaderItem(HWND h, int i, bool insert) {
  State* s = Of(h);
  if (!s->header) return;
  const Column& c = s->cols[static_cast<size_t>(i)];
  HDITEMA hd{};
  hd.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_LPARAM;
  hd.pszText = const_cast<char*>(c.text.c_str());
  hd.cxy = c.cx;
  // Only the alignment bits pass over, as they have the same values in column and header formats.
  hd.fmt = HDF_STRING | (c.fmt & HDF_JUSTIFYMASK);
  hd.lParam = c.sub;
  SendMessageA(s->header, insert ? HDM_INSERTITEMA : HDM_SETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&hd));
}

// Touches just the fields that the mask names. That lets it fill a fresh column over its defaults
// and also alter an existing one in part. Negative widths become 0.
void ApplyColumn(Column& c, const LVCOLUMNA* in) {
  if (in->mask & LVCF_FMT) c.fmt = in->fmt;
  if (in->mask & LVCF_WIDTH) c.cx = std::max(0, in->cx);
  if ((in->mask & LVCF_TEXT) && in->pszText) c.text = in->pszText;
  if (in->mask & LVCF_SUBITEM) c.sub = in->iSubItem;
  if (in->mask & LVCF_IMAGE) c.image = in->iImage;
}

// The width that fits a column's texts (and its title with LVSCW_AUTOSIZE_USEHEADER).
int AutoWidth(HWND h, int col, bool useHeader) {
  State* s = Of(h);
  // A copy, because reading callback texts below may run parent code that changes the columns.
  const Column c = s->cols[static_cast<size_t>(col)];
  int w = useHeader ? TextWidth(h, s->font, c.text) + 12 : 0;
  int icons = 0;
  // Icons stand only in the first column, so only its texts need the extra room for them.
  if (col == 0) {
    int cx = 0, cy = 0;
    if (s->lists[LVSIL_SMALL] && ImageList_GetIconSize(s->lists[LVSIL_SMALL], &cx, &cy)) icons += cx;
    if (s->lists[LVSIL_STATE] && ImageList_GetIconSize(s->lists[LVSIL_STATE], &cx, &cy)) icons += cx;
  }
  // Texts are read by the column's sub-item number, which can differ from its position.
  for (int i = 0; i < s->Count(); ++i) w = std::max(w, TextWidth(h, s->font, CellText(h, i, c.sub)) + icons + 12);
  if (useHeader && col == static_cast<int>(s->cols.size()) - 1) {
    // The last column reaches the right edge.
    RECT rc;
    GetClientRect(h, &rc);
    int left = 0;
    for (int k = 0; k < col; ++k) left += s->cols[static_cast<size_t>(k)].cx;
    // In a client area 300 wide with 180 taken by the columns before, the last one becomes at
    // least 120.
    w = std::max(w, static_cast<int>(rc.right) - left);
  }
  return w;
}

LRESULT SetColumnWidth(HWND h, int col, int cx) {
  State* s = Of(h);
  // The list view has one width for all its columns, addressed as column 0. The autosize codes are
  // negative and so are refused here.
  if (View(h) == LVS_LIST) {
    if (col != 0 || cx < 0) return FALSE;
    s->listColumnWidth = cx;
    Invalidate(h);
    return TRUE;
  }
  if (col < 0 || col >= static_cast<int>(s->cols.size())) return FALSE;
  if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) cx = AutoWidth(h, col, cx == LVSCW_AUTOSIZE_USEHEADER);
  // Measuring may have run the parent's code, so the window's state is fetched again.
  if (!(s = Of(h))) return FALSE;
  s->cols[static_cast<size_t>(col)].cx = std::max(0, cx);
  // Keeps the header's divider in line with the stored width.
  SyncHeaderItem(h, col, false);
  Invalidate(h);
  return TRUE;
}

// The header's notifications: a title click becomes LVN_COLUMNCLICK, width changes are
// taken over; all of them then go on to the parent.
LRESULT FromHeader(HWND h, NMHDR* hdr) {
  State* s = Of(h);
  auto* nm = reinterpret_cast<NMHEADERA*>(hdr);
  switch (hdr->code) {
    case HDN_ITEMCLICKA: {
      // No item is involved, so iItem is -1 and the clicked column goes into iSubItem.
      NMLISTVIEW cl = ListNote(s, -1);
      cl.iSubItem = nm->iItem;
      SendNotify(h, LVN_COLUMNCLICK, &cl.hdr);
      break;
    }
    case HDN_ITEMCHANGEDA:
      // The header item is read only if it is present and says that its width is set; other
      // changes need no new layout.
      if (nm->pitem && (nm->pitem->mask & HDI_WIDTH) && nm->iItem >= 0 && nm->iItem < static_cast<int>(s->cols.size())) {
        s->cols[static_cast<size_t>(nm->iItem)].cx = nm->pitem->cxy;
        Invalidate(h);
      }
      break;
    case HDN_DIVIDERDBLCLICKA:
      if (nm->iItem >= 0 && nm->iItem < static_cast<int>(s->cols.size())) SetColumnWidth(h, nm->iItem, LVSCW_AUTOSIZE);
      break;
    default:
      break;
  }
  HWND parent = GetParent(h);
  // The parent's answer goes back to the header as the answer to its own notification.
  return parent ? SendMessageA(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
}

LRESULT SetImageList(HWND h, int which, HIMAGELIST il) {
  State* s = Of(h);
  // The three places are the normal, small and state image lists.
  if (which < 0 || which > 2) return 0;
  HIMAGELIST old = s->lists[which];
  // The check box list was made by this control, so it must be destroyed here when another list
  // takes its place. Lists supplied by callers are not destroyed on replacement.
  if (which == LVSIL_STATE && s->checkList && old == s->checkList) {
    ImageList_Destroy(s->checkList);
    s->checkList = nullptr;
  }
  s->lists[which] = il;
  if (which == LVSIL_SMALL && s->header) SendMessageA(s->header, HDM_SETIMAGELIST, 0, 0);
  Invalidate(h);
  return reinterpret_cast<LRESULT>(old);
}

LRESULT SetExtendedStyle(HWND h, DWORD mask, DWORD style) {
  State* s = Of(h);
  DWORD old = s->ex;
  // A mask of 0 means that all styles are replaced.
  if (!mask) mask = 0xFFFFFFFFu;
  // With old styles 0x20, a mask of 4 and a style of 4, the result is 0x24: bits outside the mask
  // stay.
  s->ex = (old & ~mask) | (style & mask);
  bool had = old & LVS_EX_CHECKBOXES, has = s->ex & LVS_EX_CHECKBOXES;
  // Acts only when the check box style is switched on, so setting it again does not make a second
  // image list or touch the ticks.
  if (has && !had) {
    s->checkList = MakeCheckList();
    s->lists[LVSIL_STATE] = s->checkList;
    for (Item& it : s->items) {
      if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
    }
  } else if (had && !has) {
    // The slot is cleared before the list is destroyed so that it does not keep a dead handle. A
    // state list set by the caller is left in place.
    if (s->checkList && s->lists[LVSIL_STATE] == s->checkList) s->lists[LVSIL_STATE] = nullptr;
    if (s->checkList) ImageList_Destroy(s->checkList);
    s->checkList = nullptr;
    for (Item& it : s->items) it.state &= ~LVIS_STATEIMAGEMASK;
  }
  Invalidate(h);
  return old;
}

// The list view destroys the callers' image lists with itself unless LVS_SHAREIMAGELISTS says that
// they are shared. This is the last step of the window's life; nothing may use the State after it.
void Destroy(HWND h) {
  State* s = Of(h);
  if (!(StyleOf(h) & LVS_SHAREIMAGELISTS)) {
    for (HIMAGELIST& il : s->lists) {
      // The check box list is skipped here because it is destroyed on its own below, also when
      // lists are shared; otherwise it would be destroyed twice.
      if (il && il != s->checkList) ImageList_Destroy(il);
      il = nullptr;
    }
  }
  if (s->checkList) ImageList_Destroy(s->checkList);
  delete s;
  SetState<State>(h, nullptr);
}

// Both halves are signed 16-bit values: 0xFFFF is -1, a point just outside the left or upper edge.
POINT PointOf(LPARAM l) { return POINT{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))}; }

void OnButtonDown(HWND h, WPARAM w, LPARAM l, bool right) {
  SetFocus(h);
  // Read after SetFocus, since the focus change notifies the parent.
  State* s = Of(h);
  if (!s) return;
  POINT p = PointOf(l);
  UINT flags = 0;
  int sub = 0;
  int i = HitTest(h, s, p, &flags, &sub);
  if (right) {
    // A right click on an item that is already selected keeps the whole selection, so a context
    // menu can act on all of it. On any other item it selects that one alone.
    if (i >= 0 && !(s->items[static_cast<size_t>(i)].state & LVIS_SELECTED)) SelectOnly(h, i);
    if (i >= 0 && Of(h)) ChangeState(h, i, LVIS_FOCUSED, LVIS_FOCUSED);
    if (Of(h)) Activate(h, NM_RCLICK, i, sub, p);
    return;
  }
  if (i < 0) {
    // A click on empty space clears the selection, unless Ctrl is held to keep building it.
    if (!(w & MK_CONTROL)) DeselectAll(h);
  } else {
    // A click on the check box flips it and then still picks the item like any other click.
    if ((flags & LVHT_ONITEMSTATEICON) && Checkboxes(s)) ToggleCheck(h, i);
    if (Of(h) && Of(h)->Valid(i)) UserPick(h, i, (w & MK_CONTROL) != 0, (w & MK_SHIFT) != 0);
  }
  // Sent after the selection has changed, so the parent's handler sees the new one. `i` is -1 when
  // no item was hit.
  if (Of(h)) Activate(h, NM_CLICK, i, sub, p);
}

void OnKey(HWND h, WPARAM vk) {
  NMLVKEYDOWN kd{};
  kd.wVKey = static_cast<WORD>(vk);
  // The parent hears of the key before the list acts on it, and the state is read afterwards so
  // that its changes count.
  SendNotify(h, LVN_KEYDOWN, &kd.hdr);
  State* s = Of(h);
  if (!s || s->items.empty()) return;
  // The focused item is where the keyboard starts from. With none, `cur` is -1 and the arrow keys
  // go to item 0.
  int cur = static_cast<int>(NextItem(h, -1, LVNI_FOCUSED));
  int target = -1;
  switch (vk) {
    case VK_UP: target = cur < 0 ? 0 : Neighbour(h, s, cur, LVNI_ABOVE); break;
    case VK_DOWN: target = cur < 0 ? 0 : Neighbour(h, s, cur, LVNI_BELOW); break;
    case VK_LEFT: target = cur < 0 ? 0 : Neighbour(h, s, cur, LVNI_TOLEFT); break;
    case VK_RIGHT: target = cur < 0 ? 0 : Neighbour(h, s, cur, LVNI_TORIGHT); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = s->Count() - 1; break;
    // A page moves one item less than fits, so one stays in view: with ten per page, 25 goes to
    // 16. The inner maximum of 1 keeps the key working when hardly anything fits.
    case VK_PRIOR: target = std::max(0, cur - std::max(1, CountPerPage(h, s) - 1)); break;
    case VK_NEXT: target = std::min(s->Count() - 1, std::max(0, cur) + std::max(1, CountPerPage(h, s) - 1)); break;
    case VK_SPACE:
      if (cur >= 0 && Checkboxes(s)) ToggleCheck(h, cur);
      return;
    case VK_RETURN: {
      POINT none{0, 0};
      Activate(h, NM_RETURN, cur, 0, none);
      // Enter is reported as NM_RETURN even without a focused item, while LVN_ITEMACTIVATE needs
      // one.
      if (Of(h) && cur >= 0) Activate(h, LVN_ITEMACTIVATE, cur, 0, none);
      return;
    }
    default:
      return;
  }
  // A negative target means there is no neighbour that way, so the key does nothing.
  if (target < 0 || !s->Valid(target)) return;
  bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  if (ctrl && !(StyleOf(h) & LVS_SINGLESEL)) {
    // Ctrl with a movement key moves the focus and leaves the selection alone, so Space or Ctrl
    // and a click can extend it elsewhere.
    ChangeState(h, target, LVIS_FOCUSED, LVIS_FOCUSED);
    if ((s = Of(h))) EnsureVisible(h, s, target, false);
  } else {
    // Ctrl is passed as false because here it is either up or held in a single-selection list,
    // where it has no meaning.
    UserPick(h, target, false, shift);
  }
}

// The item messages: items, their texts and states, the selection.
std::optional<LRESULT> ItemMessage(HWND h, State* s, UINT msg, WPARAM w, LPARAM l) {
  int i = static_cast<int>(w);
  switch (msg) {
    case LVM_GETITEMCOUNT:
      return s->Count();
    case LVM_SETITEMCOUNT:
      // Only reserves memory for items to come; the number of items does not change.
      s->items.reserve(static_cast<size_t>(std::max(0, i)));
      return TRUE;
    case LVM_INSERTITEMA:
      return InsertItem(h, reinterpret_cast<const LVITEMA*>(l));
    case LVM_SETITEMA:
      return SetItem(h, reinterpret_cast<const LVITEMA*>(l));
    case LVM_GETITEMA:
      return GetItem(h, reinterpret_cast<LVITEMA*>(l));
    case LVM_DELETEITEM:
      return DeleteItem(h, i);
    case LVM_DELETEALLITEMS:
      return DeleteAll(h);
    case LVM_GETITEMTEXTA: {
      auto* it = reinterpret_cast<LVITEMA*>(l);
      if (!it || !s->Valid(i) || !it->pszText || it->cchTextMax <= 0) return 0;
      // The item comes from WPARAM and the column from the structure. The result is the length
      // without the terminator, cut to fit the buffer.
      return CopyOut(CellText(h, i, it->iSubItem), static_cast<WPARAM>(it->cchTextMax), reinterpret_cast<LPARAM>(it->pszText));
    }
    case LVM_SETITEMTEXTA: {
      auto* it = reinterpret_cast<const LVITEMA*>(l);
      if (!it || !s->Valid(i) || it->iSubItem < 0) return FALSE;
      SetCellText(s->items[static_cast<size_t>(i)], it->iSubItem, it->pszText);
      TextsChanged(h);
      return TRUE;
    }
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<const LVITEMA*>(l);
      if (!it) return FALSE;
      if (i == -1) {
        bool ok = true;
        // ChangeState stands before `&& ok` so that it runs for each item even after one was
        // refused.
        for (int k = 0; Of(h) && k < Of(h)->Count(); ++k) ok = ChangeState(h, k, it->state, it->stateMask) && ok;
        return ok ? TRUE : FALSE;
      }
      return ChangeState(h, i, it->state, it->stateMask) ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE:
      return s->Valid(i) ? static_cast<LRESULT>(ItemState(h, i) & static_cast<UINT>(l)) : 0;
    case LVM_GETSELECTEDCOUNT: {
      int n = 0;
      // Asks through ItemState, so a selection kept by the parent is counted as well.
      for (int k = 0; k < s->Count(); ++k) n += (ItemState(h, k) & LVIS_SELECTED) ? 1 : 0;
      return n;
    }
    case LVM_GETNEXTITEM:
      return NextItem(h, i, LOWORD(l));
    case LVM_FINDITEMA:
      return FindItem(h, i, reinterpret_cast<const LVFINDINFOA*>(l));
    case LVM_SORTITEMS:
      // WPARAM carries the caller's own value for the callback and LPARAM the callback itself.
      return SortItems(h, static_cast<LPARAM>(w), reinterpret_cast<PFNLVCOMPARE>(l));
    case LVM_GETSELECTIONMARK:
      return s->mark;
    case LVM_SETSELECTIONMARK: {
      int old = s->mark;
      // Any index outside the list clears the mark.
      s->mark = s->Valid(static_cast<int>(l)) ? static_cast<int>(l) : -1;
      return old;
    }
    case LVM_GETCALLBACKMASK:
      return s->callbackMask;
    case LVM_SETCALLBACKMASK:
      s->callbackMask = static_cast<UINT>(w);
      Invalidate(h);
      return TRUE;
    default:
      return std::nullopt;
  }
}

// Where items lie, scrolling to them and hit tests.
std::optional<LRESULT> GeometryMessage(HWND h, State* s, UINT msg, WPARAM w, LPARAM l) {
  int i = static_cast<int>(w);
  switch (msg) {
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r || !s->Valid(i)) return FALSE;
      // The caller passes its request inside the rectangle that receives the result: the part
      // wanted in `left` and, for a sub-item, the column in `top`. Both are read before the result
      // overwrites them.
      int code = r->left;
      if (code < LVIR_BOUNDS || code > LVIR_SELECTBOUNDS) return FALSE;
      *r = msg == LVM_GETITEMRECT ? ItemRect(h, s, i, code) : SubItemRect(h, s, i, r->top, code);
      return TRUE;
    }
    case LVM_GETITEMPOSITION: {
      auto* p = reinterpret_cast<POINT*>(l);
      if (!p || !s->Valid(i)) return FALSE;
      RECT b = ItemRect(h, s, i, LVIR_BOUNDS);
      *p = POINT{b.left, b.top};
      return TRUE;
    }
    case LVM_SETITEMPOSITION:
    case LVM_SETITEMPOSITION32: {
      // Items have free positions only in the icon views; in report and list view the order
      // decides where they lie.
      if (!s->Valid(i) || View(h) == LVS_REPORT || View(h) == LVS_LIST) return FALSE;
      // The older message packs two signed 16-bit coordinates into LPARAM, while the other passes
      // a pointer to a POINT.
      POINT p = msg == LVM_SETITEMPOSITION ? PointOf(l) : *reinterpret_cast<const POINT*>(l);
      Item& it = s->items[static_cast<size_t>(i)];
      it.placed = true;
      // Adding the scroll offset stores a place in the whole view rather than in the window: y 20
      // with the view scrolled by 100 is kept as 120.
      it.pos = POINT{p.x + s->scrollX, p.y + s->scrollY};
      Invalidate(h);
      return TRUE;
    }
    case LVM_ARRANGE:
      // Forgets the positions set by hand.
      for (Item& it : s->items) it.placed = false;
      Invalidate(h);
      return TRUE;
    case LVM_GETORIGIN: {
      auto* p = reinterpret_cast<POINT*>(l);
      if (!p || View(h) == LVS_REPORT || View(h) == LVS_LIST) return FALSE;
      *p = POINT{s->scrollX, s->scrollY};
      return TRUE;
    }
    case LVM_GETVIEWRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r || View(h) == LVS_REPORT) return FALSE;
      *r = RECT{0, 0, 0, 0};
      for (int k = 0; k < s->Count(); ++k) {
        RECT b = ItemRect(h, s, k, LVIR_BOUNDS);
        // UnionRect ignores an empty rectangle, so the zero start value does not pull the result
        // towards the origin.
        UnionRect(r, r, &b);
      }
      return TRUE;
    }
    case LVM_GETITEMSPACING: {
      SIZE cell = CellSize(h, s);
      return MAKELONG(cell.cx, cell.cy);
    }
    case LVM_GETSTRINGWIDTHA:
      return l ? TextWidth(h, s->font, reinterpret_cast<const char*>(l)) : 0;
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(l);
      if (!info) return -1;
      int sub = 0;
      info->iItem = HitTest(h, s, info->pt, &info->flags, &sub);
      // LVM_HITTEST leaves iSubItem as the caller had it.
      if (msg == LVM_SUBITEMHITTEST) info->iSubItem = info->iItem >= 0 ? sub : -1;
      return info->iItem;
    }
    case LVM_ENSUREVISIBLE:
      if (!s->Valid(i)) return FALSE;
      EnsureVisible(h, s, i, LOWORD(l) != 0);
      return TRUE;
    case LVM_SCROLL:
      Scroll(h, s, static_cast<int>(w), static_cast<int>(l));
      return TRUE;
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
      Invalidate(h);
      return TRUE;
    case LVM_GETTOPINDEX:
      if (View(h) == LVS_REPORT) return s->top;
      // In list view `top` counts columns of items, so 2 with ten items per column means item 20.
      if (View(h) == LVS_LIST) return s->top * PerLine(h, s);
      return 0;
    case LVM_GETCOUNTPERPAGE:
      return CountPerPage(h, s);
    case LVM_EDITLABELA:
    case LVM_GETEDITCONTROL:
      return 0;  // no in-place label editing
    default:
      return std::nullopt;
  }
}

// Columns, image lists, extended styles, colours and the view.
std::optional<LRESULT> ColumnAndViewMessage(HWND h, State* s, UINT msg, WPARAM w, LPARAM l) {
  int i = static_cast<int>(w);
  switch (msg) {
    case LVM_INSERTCOLUMNA: {
      auto* in = reinterpret_cast<const LVCOLUMNA*>(l);
      if (!in || i < 0) return -1;
      int at = std::min(i, static_cast<int>(s->cols.size()));
      Column c;
      // A column shows the sub-item of its own position unless LVCF_SUBITEM names another.
      c.sub = at;
      ApplyColumn(c, in);
      s->cols.insert(s->cols.begin() + at, c);
      SyncHeaderItem(h, at, true);
      Invalidate(h);
      return at;
    }
    case LVM_SETCOLUMNA: {
      auto* in = reinterpret_cast<const LVCOLUMNA*>(l);
      if (!in || i < 0 || i >= static_cast<int>(s->cols.size())) return FALSE;
      ApplyColumn(s->cols[static_cast<size_t>(i)], in);
      SyncHeaderItem(h, i, false);
      Invalidate(h);
      return TRUE;
    }
    case LVM_GETCOLUMNA: {
      auto* out = reinterpret_cast<LVCOLUMNA*>(l);
      if (!out || i < 0 || i >= static_cast<int>(s->cols.size())) return FALSE;
      const Column& c = s->cols[static_cast<size_t>(i)];
      if (out->mask & LVCF_FMT) out->fmt = c.fmt;
      if (out->mask & LVCF_WIDTH) out->cx = c.cx;
      if ((out->mask & LVCF_TEXT) && out->pszText && out->cchTextMax > 0)
        CopyOut(c.text, static_cast<WPARAM>(out->cchTextMax), reinterpret_cast<LPARAM>(out->pszText));
      if (out->mask & LVCF_SUBITEM) out->iSubItem = c.sub;
      if (out->mask & LVCF_IMAGE) out->iImage = c.image;
      if (out->mask & LVCF_ORDER) out->iOrder = i;
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (i < 0 || i >= static_cast<int>(s->cols.size())) return FALSE;
      // The rows keep their cells, and the remaining columns keep their sub-item numbers, so they
      // still show the same texts after moving left.
      s->cols.erase(s->cols.begin() + i);
      if (s->header) SendMessageA(s->header, HDM_DELETEITEM, w, 0);
      Invalidate(h);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      if (View(h) == LVS_LIST) return i == 0 ? CellSize(h, s).cx : 0;
      return i >= 0 && i < static_cast<int>(s->cols.size()) ? s->cols[static_cast<size_t>(i)].cx : 0;
    case LVM_SETCOLUMNWIDTH:
      // The low word is widened with its sign, so 0xFFFF and 0xFFFE arrive as -1 and -2, the two
      // autosize codes.
      return SetColumnWidth(h, i, static_cast<int16_t>(LOWORD(l)));
    case LVM_GETHEADER:
      return reinterpret_cast<LRESULT>(s->header);
    case LVM_SETIMAGELIST:
      return SetImageList(h, i, reinterpret_cast<HIMAGELIST>(l));
    case LVM_GETIMAGELIST:
      return i >= 0 && i <= 2 ? reinterpret_cast<LRESULT>(s->lists[i]) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
      return SetExtendedStyle(h, static_cast<DWORD>(w), static_cast<DWORD>(l));
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return s->ex;
    case LVM_GETBKCOLOR:
      // CLR_DEFAULT is resolved when read, so a list without its own colour follows a change of
      // the system colours.
      return s->bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->bk;
    case LVM_SETBKCOLOR:
      s->bk = static_cast<COLORREF>(l);
      Invalidate(h);
      return TRUE;
    case LVM_GETTEXTCOLOR:
      return s->text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : s->text;
    case LVM_SETTEXTCOLOR:
      s->text = static_cast<COLORREF>(l);
      Invalidate(h);
      return TRUE;
    case LVM_GETTEXTBKCOLOR:
      return s->textBk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->textBk;
    case LVM_SETTEXTBKCOLOR:
      s->textBk = static_cast<COLORREF>(l);
      Invalidate(h);
      return TRUE;
    case LVM_SETVIEW: {
      if (w > LV_VIEW_LIST) return -1;
      LONG st = GetWindowLongA(h, GWL_STYLE);
      // The LV_VIEW_ numbers up to LV_VIEW_LIST equal the LVS_ view bits, so the value goes
      // straight into the style. The style change then sends WM_STYLECHANGED, which lays the view
      // out again.
      SetWindowLongA(h, GWL_STYLE, (st & ~static_cast<LONG>(LVS_TYPEMASK)) | static_cast<LONG>(w));
      return 1;
    }
    case LVM_GETVIEW:
      return View(h);
    default:
      return std::nullopt;
  }
}
// What the list view adds to the shared control handling: a new font forgets the measures
// and lays the view out again; every redraw also brings the scroll bars up to date.
struct ListViewHooks {
  HWND h;
  State* s;
  static constexpr bool kPaintsBackground = true;
  void FontSet(WPARAM w, LPARAM l) {
    s->fontHeight = 0;
    s->labelWidth = -1;
    // The header gets the font before the layout, since its height can depend on it.
    if (s->header) SendMessageA(s->header, WM_SETFONT, w, l);
    MeasureOwnerRows(h);
    // The state is looked up again because measuring owner-drawn rows sends a message to the
    // parent. Layout needs the new row height, so it comes after.
    Layout(h, Of(h));
  }
  void Redraw() { Invalidate(h); }
  void FocusChanged() {
    NMHDR hdr{};
    SendNotify(h, s->focused ? NM_SETFOCUS : NM_KILLFOCUS, &hdr);
  }
  void PaintClient(HDC dc) { Paint(h, s, dc); }
};

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  State* s = Of(h);
  // There is no state before WM_NCCREATE and after WM_NCDESTROY; messages at those times must not
  // reach code that uses it.
  if (s) {
    if (const auto answer = ControlBasics(h, msg, w, l, *s, ListViewHooks{h, s})) return *answer;
  }
  switch (msg) {
    case WM_NCCREATE:
      SetState(h, new State);
      break;
    case WM_CREATE: {
      UINT hs = WS_CHILD | HDS_HORZ | HDS_FULLDRAG | ((StyleOf(h) & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
      // Created with no size, because Layout places it afterwards. Its id is 0, and WM_NOTIFY
      // below recognises it by its window handle.
      s->header = CreateWindowExA(0, WC_HEADERA, "", hs, 0, 0, 0, 0, h, nullptr, nullptr, nullptr);
      MeasureOwnerRows(h);
      Layout(h, Of(h));
      return 0;
    }
    case WM_DESTROY:
      // Done while the State still exists, so the parent gets its deletion notifications and can
      // release item data. The State itself goes later, in WM_NCDESTROY.
      DeleteAll(h);
      break;
    case WM_NCDESTROY:
      Destroy(h);
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SIZE:
    case WM_STYLECHANGED:
      Layout(h, s);
      Invalidate(h);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      OnButtonDown(h, w, l, msg == WM_RBUTTONDOWN);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      UINT flags = 0;
      int sub = 0;
      POINT p = PointOf(l);
      int at = HitTest(h, s, p, &flags, &sub);
      // The second press of a double click comes here rather than as a button down, so it must
      // flip the check box too; two quick clicks then give two flips.
      if (msg == WM_LBUTTONDBLCLK && at >= 0 && (flags & LVHT_ONITEMSTATEICON) && Checkboxes(s)) ToggleCheck(h, at);
      if (!Of(h)) return 0;
      Activate(h, msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK, at, sub, p);
      if (msg == WM_LBUTTONDBLCLK && at >= 0 && Of(h)) Activate(h, LVN_ITEMACTIVATE, at, sub, p);
      return 0;
    }
    case WM_KEYDOWN:
      OnKey(h, w);
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      // Scroll positions count report rows down, list columns across, pixels otherwise.
      bool vert = msg == WM_VSCROLL;
      int unit = vert && View(h) == LVS_REPORT   ? RowHeight(h, s)
                 : !vert && View(h) == LVS_LIST ? static_cast<int>(CellSize(h, s).cx)
                                                : 1;
      // The unit is a divisor below, so it may not be 0.
      unit = std::max(1, unit);
      int pos = GetScrollPos(h, vert ? SB_VERT : SB_HORZ);
      RECT rc;
      GetClientRect(h, &rc);
      // The page is counted in scroll units: a client height of 300 with a header of 20 and rows
      // of 20 gives 14 rows.
      int page = std::max(1, static_cast<int>(vert ? rc.bottom - HeaderHeight(h, s) : rc.right) / unit);
      // Where positions are pixels a single line step would hardly be visible, so it moves 10.
      int step = unit == 1 ? 10 : 1;
      int target = pos;
      switch (LOWORD(w)) {
        case SB_LINEUP: target -= step; break;
        case SB_LINEDOWN: target += step; break;
        case SB_PAGEUP: target -= page; break;
        case SB_PAGEDOWN: target += page; break;
        case SB_TOP: target = 0; break;
        case SB_BOTTOM: target = 1000000; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: target = static_cast<int16_t>(HIWORD(w)); break;
        default: break;
      }
      // Scroll takes pixels, so the difference in positions is multiplied back: one row down with
      // rows of 20 gives 20.
      int d = (target - pos) * unit;
      if (d) Scroll(h, s, vert ? 0 : d, vert ? d : 0);
      return 0;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(l);
      if (hdr && s->header && hdr->hwndFrom == s->header) return FromHeader(h, hdr);
      break;
    }
    default:
      if (!s) break;
      // The groups are tried in order and the first answer ends the message, so a message handled
      // in two of them would only reach the earlier one.
      if (const auto answer = ItemMessage(h, s, msg, w, l)) return *answer;
      if (const auto answer = GeometryMessage(h, s, msg, w, l)) return *answer;
      if (const auto answer = ColumnAndViewMessage(h, s, msg, w, l)) return *answer;
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

// Gives empty text for a missing window state, item or cell. For a callback cell it runs the
// parent's code, so callers must not rely on State pointers or item references across it.
std::string CellText(HWND h, int item, int sub) {
  State* s = Of(h);
  if (!s || !s->Valid(item) || sub < 0) return {};
  const Cell* c = CellOf(s, item, sub);
  if (!c) return {};
  if (!c->callback) return c->text;
  // The buffer lives here because the answer's pszText may point into it after AskDispInfo has
  // returned.
  char buf[kDispTextMax];
  NMLVDISPINFOA di = AskDispInfo(h, item, sub, LVIF_TEXT, buf);
  if (!di.item.pszText || di.item.pszText == LPSTR_TEXTCALLBACKA) return {};
  // The parent may have supplied its own string, so the length is limited to 1023 characters
  // instead of trusting its terminator.
  return std::string(di.item.pszText, strnlen(di.item.pszText, kDispTextMax - 1));
}

int CellImage(HWND h, int item, int sub) {
  State* s = Of(h);
  if (!s || !s->Valid(item) || sub < 0) return -1;
  const Cell* c = CellOf(s, item, sub);
  // A missing cell means image 0 for the item itself and no image for a sub-item.
  if (!c) return sub == 0 ? 0 : -1;
  if (c->image != I_IMAGECALLBACK) return c->image;
  char buf[kDispTextMax];
  NMLVDISPINFOA di = AskDispInfo(h, item, sub, LVIF_IMAGE, buf);
  // If the parent does not answer, this is the 0 that the request started with.
  return di.item.iImage;
}

UINT ItemState(HWND h, int item) {
  State* s = Of(h);
  if (!s || !s->Valid(item)) return 0;
  UINT st = s->items[static_cast<size_t>(item)].state;
  // Without a callback mask the stored state is complete, which spares a message to the parent for
  // each item in loops such as NextItem.
  if (!s->callbackMask) return st;
  char buf[kDispTextMax];
  NMLVDISPINFOA di = AskDispInfo(h, item, 0, LVIF_STATE, buf);
  // Takes the parent's word for the masked bits and the stored state for the rest. With
  // LVIS_SELECTED (2) in the mask, a stored 1 and an answer of 2 give 3, focused and selected.
  return (st & ~s->callbackMask) | (di.item.state & s->callbackMask);
}

}  // namespace qvp::ctl::lv

namespace qvp::ctl {

void RegisterListView() { RegisterControl(WC_LISTVIEWA, lv::ListViewProc, 0); }

}  // namespace qvp::ctl
