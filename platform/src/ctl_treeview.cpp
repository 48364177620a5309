// SysTreeView32: a tree of items under parents, shown as the rows of the expanded branches,
// with selection, expansion, hit testing, sorting and the parent notifications of a tree view.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ctl_base.h"
#include "qvwin/strings.h"
#include "qvwin/treeview.h"

namespace qvp::ctl {
namespace {

constexpr int kTextMax = 260;
// Stands for "no colour set"; Color then takes the system colour at paint time, so a change of the
// system colours is followed.
constexpr COLORREF kDefaultColor = CLR_INVALID;

// A node owned by its parent's kids vector. Its address serves as the HTREEITEM, so an Item must
// stay where it was allocated; sorting moves the owning pointers, not the items.
struct Item {
  Item* parent = nullptr;
  std::vector<std::unique_ptr<Item>> kids;
  std::string text;
  // The text is asked from the parent each time it is needed, and `text` stays empty until an
  // answer is kept.
  bool textCallback = false;
  int image = 0, selImage = 0;
  bool childrenSet = false;  // cChildren given: `children` counts instead of `kids`
  // May be I_CHILDRENCALLBACK, in which case HasChildren asks the parent.
  int children = 0;
  // TVIS_ bits, with the state image index in bits 12 to 15. TVIS_SELECTED follows Tree::sel and
  // is changed through Select.
  UINT state = 0;
  LPARAM param = 0;
};

struct Tree : ControlBase {
  // Invisible holder of the top-level items. It has no parent and is not in `live`, so it needs
  // its own test wherever an item may be the root.
  Item root;
  // The items whose handles are valid. Notifications let the parent delete items in the middle of
  // an operation, so code checks here before it uses an item again.
  std::unordered_set<const Item*> live;
  Item* sel = nullptr;
  Item* drop = nullptr;
  int top = 0;  // index of the first shown row
  int indent = 19;
  int itemHeight = 16;
  // Set when TVM_SETITEMHEIGHT gave the height; font and image changes then leave it alone.
  bool heightSet = false;
  COLORREF bk = kDefaultColor, fg = kDefaultColor;
  HIMAGELIST normal = nullptr, stateList = nullptr;
};

HTREEITEM Handle(const Item* it) { return reinterpret_cast<HTREEITEM>(const_cast<Item*>(it)); }

// The item behind a handle; TVI_ROOT and (when `rootForNull`) NULL name the invisible root.
Item* ItemOf(Tree* t, HTREEITEM h, bool rootForNull = false) {
  if (h == TVI_ROOT || (rootForNull && !h)) return &t->root;
  auto* it = reinterpret_cast<Item*>(h);
  // The handle is looked up by value and not dereferenced, so a stale or made-up one gives null.
  return t->live.count(it) ? it : nullptr;
}

// The root is -1 and its direct children are 0, which makes the level a direct factor for the
// indent.
int Level(const Item* it) {
  int n = -1;
  for (; it && it->parent; it = it->parent) ++n;
  return n;
}

// Needs an item with a parent, so not the root. The search is linear in the number of siblings.
int IndexIn(const Item* it) {
  const auto& k = it->parent->kids;
  for (size_t i = 0; i < k.size(); ++i)
    if (k[i].get() == it) return int(i);
  return -1;
}

// Gives null for the root and past either end of the sibling list.
Item* Sibling(const Item* it, int delta) {
  if (!it->parent) return nullptr;
  int i = IndexIn(it) + delta;
  const auto& k = it->parent->kids;
  return i >= 0 && i < int(k.size()) ? k[size_t(i)].get() : nullptr;
}

// An item counts as being within itself, which callers rely on when the selected item is the one
// deleted.
bool Within(const Item* it, const Item* ancestor) {
  for (; it; it = it->parent)
    if (it == ancestor) return true;
  return false;
}

// Goes depth first, a parent before its children, and does not enter collapsed branches.
void AddRows(Item* it, std::vector<Item*>& rows) {
  for (auto& k : it->kids) {
    rows.push_back(k.get());
    if (k->state & TVIS_EXPANDED) AddRows(k.get(), rows);
  }
}

// The rows of the tree: items whose ancestors are all expanded, in order.
std::vector<Item*> Rows(Tree* t) {
  // Built anew on each call, so a row number holds only until an item is added, removed, expanded
  // or collapsed.
  std::vector<Item*> rows;
  AddRows(&t->root, rows);
  return rows;
}

int RowOf(Tree* t, const Item* it) {
  auto rows = Rows(t);
  auto p = std::find(rows.begin(), rows.end(), it);
  // -1 means the item sits inside a collapsed branch or is not in the tree.
  return p == rows.end() ? -1 : int(p - rows.begin());
}

int VisibleCount(HWND h, Tree* t) {
  RECT r;
  GetClientRect(h, &r);
  // Counts whole rows: 100 pixels at height 16 give 6. The result can be 0 in a small window, so
  // callers that page or divide raise it to 1.
  return std::max<int>(0, (r.bottom - r.top) / std::max(1, t->itemHeight));
}

void ClampTop(HWND h, Tree* t) {
  int rows = int(Rows(t).size());
  // The last page stays filled: 20 rows with 6 visible allow a top of at most 14. Callers can
  // therefore set `top` freely and leave the bounds to this function.
  t->top = std::clamp(t->top, 0, std::max(0, rows - std::max(1, VisibleCount(h, t))));
  if (StyleOf(h) & WS_VSCROLL) {
    // The range ends at rows - 1 because the scroll bar subtracts the page itself: 19 - 6 + 1 =
    // 14, the same limit as above.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, rows - 1), UINT(VisibleCount(h, t)),
                  t->top, 0};
    SetScrollInfo(h, SB_VERT, &si, FALSE);
  }
  InvalidateRect(h, nullptr, TRUE);
}

// ---- Notifications ----

LRESULT Send(HWND h, NMHDR* nm, UINT code) {
  nm->hwndFrom = h;
  nm->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
  nm->code = code;
  HWND parent = GetParent(h);
  // Without a parent the answer is 0, which the callers read as consent.
  return parent ? SendMessageA(parent, WM_NOTIFY, nm->idFrom, reinterpret_cast<LPARAM>(nm)) : 0;
}

void Describe(const Item* it, TVITEMA& out) {
  out = {};
  // A missing item leaves the structure zeroed, as for the old side of a first selection.
  if (!it) return;
  out.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  out.hItem = Handle(it);
  out.state = it->state;
  out.stateMask = 0xFFFF;
  out.iImage = it->image;
  out.iSelectedImage = it->selImage;
  out.lParam = it->param;
}

LRESULT SendTree(HWND h, UINT code, UINT action, const Item* oldItem, const Item* newItem) {
  NMTREEVIEWA nm{};
  nm.action = action;
  Describe(oldItem, nm.itemOld);
  Describe(newItem, nm.itemNew);
  return Send(h, &nm.hdr, code);
}

// Asks the parent for callback fields (TVN_GETDISPINFO); TVIF_DI_SETITEM keeps the answer.
void AskParent(HWND h, Tree* t, Item* it, UINT mask, std::string* text, int* image, int* selImage, int* children) {
  // The parent may fill this buffer or point pszText at a string of its own; both are read below.
  char buf[kTextMax] = "";
  NMTVDISPINFOA di{};
  Describe(it, di.item);
  di.item.mask = mask;
  di.item.pszText = buf;
  di.item.cchTextMax = kTextMax;
  Send(h, &di.hdr, TVN_GETDISPINFOA);
  // The parent may have deleted the item while answering. The outputs then keep the values the
  // caller gave them.
  if (!t->live.count(it)) return;
  if ((mask & TVIF_TEXT) && text) {
    // A null pointer or the callback marker is no readable string and counts as empty text. The
    // length is capped because the parent's string may lack an end within the buffer size.
    const char* s = di.item.pszText && di.item.pszText != LPSTR_TEXTCALLBACKA ? di.item.pszText : "";
    *text = std::string(s, strnlen(s, kTextMax));
    if (di.item.mask & TVIF_DI_SETITEM) {
      it->text = *text;
      it->textCallback = false;
    }
  }
  // Describe filled these fields beforehand, so an unanswered image request returns the
  // I_IMAGECALLBACK value, which painting skips as negative.
  if ((mask & TVIF_IMAGE) && image) *image = di.item.iImage;
  if ((mask & TVIF_SELECTEDIMAGE) && selImage) *selImage = di.item.iSelectedImage;
  if ((mask & TVIF_CHILDREN) && children) *children = di.item.cChildren;
  if (di.item.mask & TVIF_DI_SETITEM) {
    // Stored just when the item still waits for a callback, so an image set meanwhile by the
    // parent is not overwritten.
    if ((mask & TVIF_IMAGE) && it->image == I_IMAGECALLBACK) it->image = di.item.iImage;
    if ((mask & TVIF_SELECTEDIMAGE) && it->selImage == I_IMAGECALLBACK) it->selImage = di.item.iSelectedImage;
  }
}

std::string TextOf(HWND h, Tree* t, Item* it) {
  // A callback item sends a notification here, so reading a text can run the parent's code.
  if (!it->textCallback) return it->text;
  std::string s;
  AskParent(h, t, it, TVIF_TEXT, &s, nullptr, nullptr, nullptr);
  return s;
}

bool HasChildren(HWND h, Tree* t, Item* it) {
  // Without cChildren the real children decide. With it the given value wins, so an item can show
  // a button before its children have been inserted.
  if (!it->childrenSet) return !it->kids.empty();
  if (it->children != I_CHILDRENCALLBACK) return it->children != 0;
  int n = 0;
  AskParent(h, t, it, TVIF_CHILDREN, nullptr, nullptr, nullptr, &n);
  return n != 0;
}

// ---- Operations ----

bool Select(HWND h, Tree* t, Item* it, UINT action);
// Declared ahead because Expand calls both, while Select expands ancestors through Expand.
bool Delete(HWND h, Tree* t, Item* it);

// TVM_EXPAND and the user's expanding: TVM_EXPAND notifies only until the item has been
// expanded once; the user's clicks and keys always notify.
bool Expand(HWND h, Tree* t, Item* it, UINT code, bool byUser) {
  if (it == &t->root) return FALSE;
  // TVE_TOGGLE is the collapse and expand bits together, so it also serves as the mask that drops
  // flags such as TVE_COLLAPSERESET.
  UINT op = code & TVE_TOGGLE;
  if (op == TVE_TOGGLE) op = (it->state & TVIS_EXPANDED) ? TVE_COLLAPSE : TVE_EXPAND;
  bool expanding = op == TVE_EXPAND;
  if (!op) return false;
  if (expanding && !HasChildren(h, t, it)) return false;
  if (!expanding && !(it->state & TVIS_EXPANDED) && !(code & TVE_COLLAPSERESET)) return false;
  // Expanding an item that is already expanded succeeds without notifications or a repaint.
  if (expanding == bool(it->state & TVIS_EXPANDED)) return true;
  bool notify = byUser || !(it->state & TVIS_EXPANDEDONCE);
  // The parent may refuse here, or use the moment to insert the children it announced through
  // cChildren. TVIS_EXPANDED is not yet set.
  if (notify && SendTree(h, TVN_ITEMEXPANDINGA, op, nullptr, it)) return false;
  // The parent may also have deleted the item instead.
  if (!t->live.count(it)) return false;
  if (expanding) {
    it->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  } else {
    it->state &= ~TVIS_EXPANDED;
    // The selection cannot stay hidden inside a collapsed branch.
    if (t->sel && t->sel != it && Within(t->sel, it)) Select(h, t, it, TVC_UNKNOWN);
  }
  // Checked again because moving the selection sends notifications of its own.
  if (notify && t->live.count(it)) SendTree(h, TVN_ITEMEXPANDEDA, op, nullptr, it);
  if ((code & TVE_COLLAPSERESET) && !expanding && t->live.count(it)) {
    // With the children gone the item counts as not yet expanded, so the next TVM_EXPAND notifies
    // again and the parent can refill it.
    it->state &= ~TVIS_EXPANDEDONCE;
    while (!it->kids.empty() && t->live.count(it)) Delete(h, t, it->kids[0].get());
  }
  ClampTop(h, t);
  return true;
}

void ExpandAncestors(HWND h, Tree* t, Item* it) {
  std::vector<Item*> chain;
  // Collected before anything expands, since the notifications could change the chain while it is
  // being walked.
  for (Item* p = it->parent; p && p != &t->root; p = p->parent) chain.push_back(p);
  // Opens the outermost ancestor first. If the parent refuses one, the item stays hidden and
  // ScrollTo does nothing.
  for (auto i = chain.rbegin(); i != chain.rend(); ++i)
    if (t->live.count(*i) && !((*i)->state & TVIS_EXPANDED)) Expand(h, t, *i, TVE_EXPAND, false);
}

void ScrollTo(HWND h, Tree* t, Item* it) {
  int row = RowOf(t, it);
  if (row < 0) return;
  int page = std::max(1, VisibleCount(h, t));
  // Scrolls as little as needed: with 6 rows visible from 0, row 8 moves the top to 3, and a row
  // already in view moves nothing.
  if (row < t->top) t->top = row;
  if (row >= t->top + page) t->top = row - page + 1;
  ClampTop(h, t);
}

bool Select(HWND h, Tree* t, Item* it, UINT action) {
  // Selecting the root means selecting nothing.
  if (it == &t->root) it = nullptr;
  // Choosing the current item again just brings it into view; the parent hears nothing.
  if (it == t->sel) {
    if (it) ScrollTo(h, t, it);
    return true;
  }
  Item* old = t->sel;
  // Nothing has changed yet, so a refusal needs no undoing.
  if (SendTree(h, TVN_SELCHANGINGA, action, old, it)) return false;
  // The handler may have deleted the new item, and the next line allows for the old one being gone
  // too.
  if (it && !t->live.count(it)) return false;
  if (old && t->live.count(old)) old->state &= ~TVIS_SELECTED;
  t->sel = it;
  if (it) {
    it->state |= TVIS_SELECTED;
    // Must come before ScrollTo, which needs the item to have a row.
    ExpandAncestors(h, t, it);
    ScrollTo(h, t, it);
  }
  InvalidateRect(h, nullptr, TRUE);
  // Reports t->sel and not `it`, because notifications sent while expanding may have changed the
  // selection.
  SendTree(h, TVN_SELCHANGEDA, action, old && t->live.count(old) ? old : nullptr, t->sel);
  return true;
}

// Tells the parent about a whole subtree, children before their parent, and retires the handles.
// The memory is freed by Delete afterwards, so the items are still readable during the
// notifications.
void Forget(HWND h, Tree* t, Item* it) {
  for (auto& k : it->kids) Forget(h, t, k.get());
  SendTree(h, TVN_DELETEITEMA, 0, it, nullptr);
  // Removed after its notification, so the handle still works while the parent handles it.
  t->live.erase(it);
  if (t->drop == it) t->drop = nullptr;
}

bool Delete(HWND h, Tree* t, Item* it) {
  if (it == &t->root) {
    while (!t->root.kids.empty()) {
      Item* k = t->root.kids.back().get();
      // The selection is dropped before the items are announced as deleted, and no replacement is
      // chosen while the tree is being emptied.
      if (t->sel && Within(t->sel, k)) t->sel = nullptr;
      Forget(h, t, k);
      t->root.kids.pop_back();
    }
    t->top = 0;
    ClampTop(h, t);
    return true;
  }
  Item* next = nullptr;
  if (t->sel && Within(t->sel, it)) {
    // The heir of the selection is the next sibling, else the previous one, else the parent unless
    // that is the root. Of A, B, C, deleting C selects B. It is found now because the deleted
    // item's place is needed for it.
    next = Sibling(it, 1);
    if (!next) next = Sibling(it, -1);
    if (!next && it->parent != &t->root) next = it->parent;
    t->sel = nullptr;
  }
  Item* parent = it->parent;
  Forget(h, t, it);
  // Looked up after the notifications, during which the parent may have changed the siblings.
  int i = IndexIn(it);
  if (i >= 0) parent->kids.erase(parent->kids.begin() + i);
  // An item that lost its last child is no longer expanded, unless its child count was given
  // through cChildren.
  if (parent != &t->root && parent->kids.empty() && !parent->childrenSet) parent->state &= ~TVIS_EXPANDED;
  // Selected after the erase, so the handlers see the tree without the deleted item. The heir may
  // itself have been deleted meanwhile.
  if (next && t->live.count(next)) Select(h, t, next, TVC_UNKNOWN);
  ClampTop(h, t);
  return true;
}

void ApplyTree(Item* it, const TVITEMA& in, bool inserting) {
  if (in.mask & TVIF_TEXT) {
    // The callback marker is tested before the pointer is read as a string, because it is not one.
    it->textCallback = in.pszText == LPSTR_TEXTCALLBACKA;
    it->text = it->textCallback || !in.pszText ? std::string() : std::string(in.pszText);
  }
  if (in.mask & TVIF_IMAGE) it->image = in.iImage;
  if (in.mask & TVIF_SELECTEDIMAGE) it->selImage = in.iSelectedImage;
  if (in.mask & TVIF_PARAM) it->param = in.lParam;
  if (in.mask & TVIF_CHILDREN) {
    it->childrenSet = true;
    it->children = in.cChildren;
  }
  if (in.mask & TVIF_STATE) {
    // A new item cannot arrive selected: the selection needs Select, with its notifications and
    // the removal of the old one. SetTreeItem handles the bit for existing items.
    UINT mask = in.stateMask & ~(inserting ? TVIS_SELECTED : 0u);
    it->state = (it->state & ~mask) | (in.state & mask);
  }
}

HTREEITEM Insert(HWND h, Tree* t, const TVINSERTSTRUCTA* is) {
  if (!is) return nullptr;
  Item* parent = ItemOf(t, is->hParent, true);
  if (!parent) return nullptr;
  // Owned here until it goes into the vector, so the early return below frees it.
  auto item = std::make_unique<Item>();
  item->parent = parent;
  ApplyTree(item.get(), is->item, true);
  auto& kids = parent->kids;
  // The end is the default, used for TVI_LAST, for null and for TVI_ROOT as the insert position.
  size_t at = kids.size();
  HTREEITEM after = is->hInsertAfter;
  if (after == TVI_FIRST) {
    at = 0;
  } else if (after == TVI_SORT) {
    std::string text = item->textCallback ? std::string() : item->text;
    at = 0;
    // Stops at the first sibling that sorts after the new text, so equal texts keep their order of
    // arrival: "b" among "a", "b", "c" goes to position 2. Siblings are taken to be sorted
    // already.
    while (at < kids.size() && !item->textCallback &&
           lstrcmpiA(TextOf(h, t, kids[at].get()).c_str(), text.c_str()) <= 0)
      ++at;
    // The parent is not asked for the new item's text during insertion; such an item goes last.
    if (item->textCallback) at = kids.size();
  } else if (after && after != TVI_LAST && after != TVI_ROOT) {
    Item* a = ItemOf(t, after);
    // The item to insert after must be a child of the same parent, otherwise nothing is inserted.
    if (!a || a->parent != parent) return nullptr;
    at = size_t(IndexIn(a)) + 1;
  }
  // Taken before the move, which empties `item`.
  Item* raw = item.get();
  kids.insert(kids.begin() + ptrdiff_t(at), std::move(item));
  t->live.insert(raw);
  ClampTop(h, t);
  return Handle(raw);
}

bool GetTreeItem(HWND h, Tree* t, TVITEMA* out) {
  if (!out) return false;
  Item* it = ItemOf(t, out->hItem);
  if (!it) return false;
  UINT mask = out->mask;
  // Gathers the requested fields that are left to the parent, so that one notification answers
  // them together.
  UINT ask = 0;
  if ((mask & TVIF_TEXT) && it->textCallback) ask |= TVIF_TEXT;
  if ((mask & TVIF_IMAGE) && it->image == I_IMAGECALLBACK) ask |= TVIF_IMAGE;
  if ((mask & TVIF_SELECTEDIMAGE) && it->selImage == I_IMAGECALLBACK) ask |= TVIF_SELECTEDIMAGE;
  if ((mask & TVIF_CHILDREN) && it->childrenSet && it->children == I_CHILDRENCALLBACK) ask |= TVIF_CHILDREN;
  std::string text = it->text;
  int image = it->image, selImage = it->selImage;
  // Without a given count the answer is 0 or 1, not the real number of children.
  int children = it->childrenSet ? it->children : (it->kids.empty() ? 0 : 1);
  if (ask) AskParent(h, t, it, ask, &text, &image, &selImage, &children);
  if ((mask & TVIF_TEXT) && out->pszText && out->cchTextMax > 0) CopyOut(text, WPARAM(out->cchTextMax), LPARAM(out->pszText));
  if (mask & TVIF_IMAGE) out->iImage = image;
  if (mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = selImage;
  if (mask & TVIF_PARAM) out->lParam = it->param;
  // The whole state is returned; stateMask does not filter it.
  if (mask & TVIF_STATE) out->state = it->state;
  if (mask & TVIF_CHILDREN) out->cChildren = children;
  return true;
}

bool SetTreeItem(HWND h, Tree* t, const TVITEMA* in) {
  if (!in) return false;
  Item* it = ItemOf(t, in->hItem);
  if (!it) return false;
  UINT before = it->state;
  ApplyTree(it, *in, false);
  // The selection bit belongs to the caret: setting it selects, clearing it deselects.
  if ((in->mask & TVIF_STATE) && (in->stateMask & TVIS_SELECTED) && ((before ^ it->state) & TVIS_SELECTED)) {
    // Puts the old bit back so that Select sees the true state before the change. Select then
    // notifies, may be refused, and sets or clears the bit itself.
    it->state = (it->state & ~TVIS_SELECTED) | (before & TVIS_SELECTED);
    Select(h, t, (in->state & TVIS_SELECTED) ? it : nullptr, TVC_UNKNOWN);
  }
  ClampTop(h, t);
  return true;
}

void SortKids(HWND h, Tree* t, Item* parent, bool recurse, const TVSORTCB* cb) {
  auto& k = parent->kids;
  if (cb) {
    // The caller's function sees the two lParam values, not the items. Being stable, the sort
    // keeps the order of those it calls equal.
    std::stable_sort(k.begin(), k.end(), [cb](const std::unique_ptr<Item>& a, const std::unique_ptr<Item>& b) {
      return cb->lpfnCompare(a->param, b->param, cb->lParam) < 0;
    });
  } else {
    // Texts are fetched once before sorting, so callback items send one request each and no
    // notification runs inside the comparison.
    std::vector<std::pair<std::string, Item*>> keyed;
    for (auto& c : k) keyed.push_back({TextOf(h, t, c.get()), c.get()});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return lstrcmpiA(a.first.c_str(), b.first.c_str()) < 0; });
    std::vector<std::unique_ptr<Item>> sorted;
    for (auto& [text, item] : keyed) {
      // Moves the owners into key order. An owner already moved is null and cannot match again.
      // The items keep their addresses, so handles stay valid.
      for (auto& c : k)
        if (c.get() == item) sorted.push_back(std::move(c));
    }
    k = std::move(sorted);
  }
  if (recurse)
    for (auto& c : k) SortKids(h, t, c.get(), true, cb);
  InvalidateRect(h, nullptr, TRUE);
}

// ---- Geometry ----

SIZE ImageSize(HIMAGELIST list) {
  // A missing list has size 0 by 0, so its column in the row takes no room.
  int cx = 0, cy = 0;
  if (list) ImageList_GetIconSize(list, &cx, &cy);
  return {cx, cy};
}

// The column borders of one row in client x, from left to right. Painting, hit testing and
// TVM_GETITEMRECT share them, so they stay in step.
struct RowBox {
  int indentEnd;  // x where the item's own column starts
  int stateX, iconX, textX, textEnd;
};

RowBox BoxOf(HWND h, Tree* t, Item* it, HDC dc) {
  UINT style = StyleOf(h);
  bool atRoot = (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
  RowBox b{};
  // With indent 19 and lines at the root, a level 1 item starts at 2 * 19 = 38; without them at
  // 19.
  b.indentEnd = (Level(it) + (atRoot ? 1 : 0)) * t->indent;
  b.stateX = b.indentEnd;
  b.iconX = b.stateX + ImageSize(t->stateList).cx;
  // The 3 is the gap after the icon: from 38, a 16-pixel icon and no state images put the text at
  // 57.
  b.textX = b.iconX + (t->normal ? ImageSize(t->normal).cx + 3 : 0);
  std::string text = TextOf(h, t, it);
  SIZE sz{0, 0};
  // Painting passes its own context; other callers pass null and one is borrowed just for
  // measuring.
  bool own = !dc;
  if (own) dc = GetDC(h);
  HGDIOBJ old = UseFont(dc, t->font);
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &sz);
  SelectObject(dc, old);
  if (own) ReleaseDC(h, dc);
  // Room for the 2-pixel margin that PaintTree leaves before the text, and as much after it.
  b.textEnd = b.textX + sz.cx + 4;
  return b;
}

HTREEITEM TreeHitTest(HWND h, Tree* t, TVHITTESTINFO* ht) {
  if (!ht) return nullptr;
  RECT c;
  GetClientRect(h, &c);
  ht->hItem = nullptr;
  ht->flags = 0;
  POINT p = ht->pt;
  if (p.y < 0) ht->flags |= TVHT_ABOVE;
  if (p.y >= c.bottom) ht->flags |= TVHT_BELOW;
  if (p.x < 0) ht->flags |= TVHT_TOLEFT;
  if (p.x >= c.right) ht->flags |= TVHT_TORIGHT;
  // Outside the client area the flags can combine, such as above and to the left, and no item is
  // reported.
  if (ht->flags) return nullptr;
  auto rows = Rows(t);
  // With the top at 3 and height 16, y = 40 falls on row 3 + 2 = 5.
  int row = t->top + p.y / std::max(1, t->itemHeight);
  if (row >= int(rows.size())) {
    ht->flags = TVHT_NOWHERE;
    return nullptr;
  }
  Item* it = rows[size_t(row)];
  RowBox b = BoxOf(h, t, it, nullptr);
  UINT style = StyleOf(h);
  if (p.x < b.indentEnd) {
    // The button fills the last indent column before the item; columns further left belong to the
    // ancestors and count as indent. Top-level items have a button only with TVS_LINESATROOT.
    bool button = (style & TVS_HASBUTTONS) && p.x >= b.indentEnd - t->indent && HasChildren(h, t, it) &&
                  (Level(it) > 0 || (style & TVS_LINESATROOT));
    ht->flags = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
  } else if (p.x < b.iconX) {
    ht->flags = TVHT_ONITEMSTATEICON;
  } else if (p.x < b.textX) {
    ht->flags = TVHT_ONITEMICON;
  } else if (p.x < b.textEnd) {
    ht->flags = TVHT_ONITEMLABEL;
  } else {
    ht->flags = TVHT_ONITEMRIGHT;
  }
  ht->hItem = Handle(it);
  return ht->hItem;
}

bool ItemRect(HWND h, Tree* t, bool textOnly, RECT* r) {
  if (!r) return false;
  HTREEITEM hi;
  // TVM_GETITEMRECT passes the handle in the first bytes of the rectangle that receives the
  // answer, so it must be read before anything is written.
  std::memcpy(&hi, r, sizeof hi);
  Item* it = ItemOf(t, hi);
  if (!it) return false;
  int row = RowOf(t, it);
  if (row < 0) return false;
  RECT c;
  GetClientRect(h, &c);
  // Rows scrolled out of view still get a rectangle, with a negative y above the window. Only
  // items in collapsed branches fail.
  int y = (row - t->top) * t->itemHeight;
  if (textOnly) {
    RowBox b = BoxOf(h, t, it, nullptr);
    *r = {b.textX, y, b.textEnd, y + t->itemHeight};
  } else {
    *r = {0, y, c.right, y + t->itemHeight};
  }
  return true;
}

// ---- Painting ----

COLORREF Color(COLORREF set, int sys) { return set == kDefaultColor ? GetSysColor(sys) : set; }

void DottedLine(HDC dc, int x0, int y0, int x1, int y1) {
  for (int x = x0, y = y0; x <= x1 && y <= y1; x += (x1 > x0 ? 2 : 0), y += (y1 > y0 ? 2 : 0)) {
    SetPixelV(dc, x, y, GetSysColor(COLOR_GRAYTEXT));
    // A line of one point has no step in either direction, so without this the loop would not end.
    if (x1 == x0 && y1 == y0) break;
  }
}

// Draws the shown rows from `top` down. In a row come lines, button, state image, icon and text,
// with the x positions taken from BoxOf.
void PaintTree(HWND h, Tree* t, HDC dc) {
  RECT c;
  GetClientRect(h, &c);
  HBRUSH bk = CreateSolidBrush(Color(t->bk, COLOR_WINDOW));
  FillRect(dc, &c, bk);
  DeleteObject(bk);
  UINT style = StyleOf(h);
  bool enabled = IsWindowEnabled(h);
  HGDIOBJ oldFont = UseFont(dc, t->font);
  auto rows = Rows(t);
  int ih = t->itemHeight;
  for (int row = t->top; row < int(rows.size()); ++row) {
    int y = (row - t->top) * ih;
    // A last row that is cut off is still painted, although VisibleCount does not count it.
    if (y >= c.bottom) break;
    Item* it = rows[size_t(row)];
    RowBox b = BoxOf(h, t, it, dc);
    int mid = y + ih / 2;
    bool rootLines = (style & TVS_LINESATROOT) != 0;
    if (style & TVS_HASLINES) {
      // Lines through the columns of ancestors that have later siblings, then the item's own.
      for (Item* a = it->parent; a && a->parent; a = a->parent) {
        if ((Level(a) > 0 || rootLines) && Sibling(a, 1)) {
          // The middle of the ancestor's own column: level 0 with root lines and indent 19 gives
          // 19 - 9 = 10.
          int x = (Level(a) + (rootLines ? 1 : 0)) * t->indent - t->indent / 2;
          DottedLine(dc, x, y, x, y + ih - 1);
        }
      }
      if (Level(it) > 0 || rootLines) {
        int x = b.indentEnd - t->indent / 2;
        bool above = Sibling(it, -1) || Level(it) > 0;
        // The line reaches up to a previous sibling or parent and down to a next sibling. The
        // first top-level item therefore starts at its middle, and a last sibling ends there.
        DottedLine(dc, x, above ? y : mid, x, Sibling(it, 1) ? y + ih - 1 : mid);
        DottedLine(dc, x, mid, b.indentEnd - 1, mid);
      }
    }
    if ((style & TVS_HASBUTTONS) && (Level(it) > 0 || rootLines) && HasChildren(h, t, it)) {
      int x = b.indentEnd - t->indent / 2;
      RECT box{x - 4, mid - 4, x + 5, mid + 5};
      FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
      FrameRect(dc, &box, GetSysColorBrush(COLOR_GRAYTEXT));
      RECT dash{x - 2, mid, x + 3, mid + 1};
      FillRect(dc, &dash, GetSysColorBrush(COLOR_WINDOWTEXT));
      // The dash alone means expanded; the added bar makes it a plus for a collapsed item.
      if (!(it->state & TVIS_EXPANDED)) {
        RECT bar{x, mid - 2, x + 1, mid + 3};
        FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
      }
    }
    if (t->stateList) {
      // The index starts at 1 and 0 means no state image: state 0x2000 draws image 2.
      int index = int((it->state & TVIS_STATEIMAGEMASK) >> 12);
      if (index > 0) ImageList_Draw(t->stateList, index, dc, b.stateX, y + (ih - ImageSize(t->stateList).cy) / 2, ILD_TRANSPARENT);
    }
    if (t->normal) {
      bool selected = it == t->sel;
      int image = selected ? it->selImage : it->image;
      if (image == I_IMAGECALLBACK)
        AskParent(h, t, it, selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE, nullptr, &image, &image, nullptr);
      // The request may have deleted the item, and an unanswered one leaves a negative index.
      if (t->live.count(it) && image >= 0)
        ImageList_Draw(t->normal, image, dc, b.iconX, y + (ih - ImageSize(t->normal).cy) / 2, ILD_TRANSPARENT);
    }
    std::string text = TextOf(h, t, it);
    // Without the focus, the selection shows just with TVS_SHOWSELALWAYS, and then in the button
    // colour. A drop target keeps the highlight colour either way.
    bool hot = (it == t->sel && (t->focused || (style & TVS_SHOWSELALWAYS))) || (it->state & TVIS_DROPHILITED) ||
               it == t->drop;
    RECT tr{b.textX, y, b.textEnd, y + ih};
    if (hot) FillRect(dc, &tr, GetSysColorBrush(t->focused || it == t->drop ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    COLORREF fg = !enabled ? GetSysColor(COLOR_GRAYTEXT)
                  : hot && (t->focused || it == t->drop) ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                                         : Color(t->fg, COLOR_WINDOWTEXT);
    SetTextColor(dc, fg);
    RECT text_r{tr.left + 2, tr.top, tr.right, tr.bottom};
    // DT_NOPREFIX draws an ampersand as it is, matching the width that BoxOf measured from the
    // plain text.
    DrawTextA(dc, text.c_str(), int(text.size()), &text_r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (it == t->sel && t->focused) DrawFocusRect(dc, &tr);
  }
  SelectObject(dc, oldFont);
}

// ---- Input ----

void ToggleCheck(HWND h, Tree* t, Item* it) {
  // State image 2 is the checked box and 1 the empty one. An item with no state image yet goes to
  // 2.
  UINT img = (it->state & TVIS_STATEIMAGEMASK) >> 12;
  it->state = (it->state & ~TVIS_STATEIMAGEMASK) | ((img == 2 ? 1u : 2u) << 12);
  InvalidateRect(h, nullptr, TRUE);
  (void)t;
}

void Click(HWND h, Tree* t, LPARAM l, bool dbl) {
  if (GetFocus() != h) SetFocus(h);
  TVHITTESTINFO ht{{short(LOWORD(l)), short(HIWORD(l))}, 0, nullptr};
  Item* it = ItemOf(t, TreeHitTest(h, t, &ht));
  NMHDR nm{};
  if (dbl) {
    // A non-zero answer to NM_DBLCLK keeps the branch as it is.
    if (Send(h, &nm, NM_DBLCLK) == 0 && it && (ht.flags & TVHT_ONITEM) && t->live.count(it))
      Expand(h, t, it, TVE_TOGGLE, true);
    return;
  }
  // The button opens or closes a branch without selecting the item.
  if (it && (ht.flags & TVHT_ONITEMBUTTON)) {
    Expand(h, t, it, TVE_TOGGLE, true);
  } else if (it && ((ht.flags & TVHT_ONITEM) || (StyleOf(h) & TVS_FULLROWSELECT))) {
    // The check changes first, and then the click selects the item as it would on the label.
    if ((ht.flags & TVHT_ONITEMSTATEICON) && (StyleOf(h) & TVS_CHECKBOXES)) ToggleCheck(h, t, it);
    Select(h, t, it, TVC_BYMOUSE);
  }
  Send(h, &nm, NM_CLICK);
}

void ExpandAll(HWND h, Tree* t, Item* it) {
  Expand(h, t, it, TVE_EXPAND, true);
  // The size is read again in each round because the parent may insert children while an item
  // expands.
  for (size_t i = 0; i < it->kids.size(); ++i) ExpandAll(h, t, it->kids[i].get());
}

void Key(HWND h, Tree* t, UINT vk) {
  NMTVKEYDOWN kd{};
  kd.wVKey = WORD(vk);
  // Sent before the rows are read, so changes the parent makes in its handler are taken into
  // account.
  Send(h, &kd.hdr, TVN_KEYDOWN);
  auto rows = Rows(t);
  if (rows.empty()) return;
  // With no selection this is -1, so Down goes to row 0 and Up is held at 0.
  int cur = t->sel ? RowOf(t, t->sel) : -1;
  int page = std::max(1, VisibleCount(h, t));
  int to = -1;
  Item* it = t->sel;
  switch (vk) {
    case VK_UP: to = std::max(0, cur - 1); break;
    case VK_DOWN: to = std::min(int(rows.size()) - 1, cur + 1); break;
    case VK_PRIOR: to = std::max(0, cur - page); break;
    case VK_NEXT: to = std::min(int(rows.size()) - 1, cur + page); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = int(rows.size()) - 1; break;
    case VK_LEFT:
      if (!it) break;
      // Left closes an open item first; on a closed one it goes to the parent, stopping at the top
      // level.
      if (it->state & TVIS_EXPANDED) {
        Expand(h, t, it, TVE_COLLAPSE, true);
      } else if (it->parent != &t->root) {
        Select(h, t, it->parent, TVC_BYKEYBOARD);
      }
      return;
    case VK_RIGHT:
      if (!it || !HasChildren(h, t, it)) break;
      // Right opens a closed item first; on an open one it goes to the first child.
      if (!(it->state & TVIS_EXPANDED)) {
        Expand(h, t, it, TVE_EXPAND, true);
      } else if (!it->kids.empty()) {
        Select(h, t, it->kids[0].get(), TVC_BYKEYBOARD);
      }
      return;
    case VK_ADD:
      if (it) Expand(h, t, it, TVE_EXPAND, true);
      return;
    case VK_SUBTRACT:
      if (it) Expand(h, t, it, TVE_COLLAPSE, true);
      return;
    case VK_MULTIPLY:
      if (it) ExpandAll(h, t, it);
      return;
    case VK_SPACE:
      if (it && (StyleOf(h) & TVS_CHECKBOXES)) ToggleCheck(h, t, it);
      return;
    case VK_RETURN: {
      NMHDR nm{};
      Send(h, &nm, NM_RETURN);
      return;
    }
    default:
      return;
  }
  // Keys that found nothing to do leave `to` at -1 and end here without effect.
  if (to >= 0 && to < int(rows.size())) Select(h, t, rows[size_t(to)], TVC_BYKEYBOARD);
}

// Typing a letter selects the next shown item whose text starts with it.
void Search(HWND h, Tree* t, char ch) {
  auto rows = Rows(t);
  if (rows.empty()) return;
  int start = t->sel ? RowOf(t, t->sel) : -1;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  for (size_t n = 1; n <= rows.size(); ++n) {
    // Starts below the selection and wraps, trying the selected item last: with 5 rows and row 3
    // selected the order is 4, 0, 1, 2, 3.
    Item* it = rows[(size_t(start + 1) + n - 1) % rows.size()];
    std::string text = TextOf(h, t, it);
    if (!text.empty() && upper(text[0]) == upper(ch)) {
      Select(h, t, it, TVC_BYKEYBOARD);
      return;
    }
  }
}

void SetFont(HWND h, Tree* t, HFONT font) {
  t->font = font;
  // Also called with the unchanged font to work out the height again after the images change or a
  // set height is dropped.
  if (!t->heightSet) {
    HDC dc = GetDC(h);
    HGDIOBJ old = UseFont(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    // Never below 16: a font 13 high plus 3 gives 16, while 32-pixel icons raise the rows to 32.
    t->itemHeight = std::max<int>({16, tm.tmHeight + 3, int(ImageSize(t->normal).cy), int(ImageSize(t->stateList).cy)});
  }
}

// What a tree view adds to the shared control handling.
struct TreeHooks {
  HWND h;
  Tree* t;
  static constexpr bool kPaintsBackground = true;
  void FontSet(WPARAM w, LPARAM) { SetFont(h, t, reinterpret_cast<HFONT>(w)); }
  void FocusChanged() {
    NMHDR nm{};
    Send(h, &nm, t->focused ? NM_SETFOCUS : NM_KILLFOCUS);
  }
  void PaintClient(HDC dc) { PaintTree(h, t, dc); }
};

LRESULT CALLBACK TreeProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* t = StateOf<Tree>(h);
  if (t) {
    if (const auto answer = ControlBasics(h, msg, w, l, *t, TreeHooks{h, t})) return *answer;
  }
  // Some messages arrive before WM_NCCREATE has stored the state; the cases below may rely on it.
  if (!t && msg != WM_NCCREATE) return DefWindowProcA(h, msg, w, l);
  switch (msg) {
    case WM_NCCREATE:
      SetState(h, new Tree);
      break;
    case WM_CREATE:
      // Works out the first row height from the default font.
      SetFont(h, t, nullptr);
      return 0;
    case WM_DESTROY:
      // Done while the window still exists, so that the parent gets TVN_DELETEITEM for the
      // remaining items and can free what their lParam refers to.
      Delete(h, t, &t->root);
      return 0;
    case WM_NCDESTROY:
      delete t;
      SetState<Tree>(h, nullptr);
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SIZE:
      ClampTop(h, t);
      return 0;
    case WM_LBUTTONDOWN:
      Click(h, t, l, false);
      return 0;
    case WM_LBUTTONDBLCLK:
      Click(h, t, l, true);
      return 0;
    case WM_RBUTTONDOWN: {
      NMHDR nm{};
      Send(h, &nm, NM_RCLICK);
      return 0;
    }
    case WM_KEYDOWN:
      Key(h, t, UINT(w));
      return 0;
    case WM_CHAR:
      // Control characters and the space are left out; WM_KEYDOWN deals with the keys that matter
      // there.
      if (w > ' ' && w < 0x100) Search(h, t, char(w));
      return 0;
    case WM_VSCROLL: {
      int page = std::max(1, VisibleCount(h, t));
      switch (LOWORD(w)) {
        // The cases may step outside the range, as ClampTop corrects the result below.
        case SB_LINEUP: --t->top; break;
        case SB_LINEDOWN: ++t->top; break;
        case SB_PAGEUP: t->top -= page; break;
        case SB_PAGEDOWN: t->top += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: t->top = short(HIWORD(w)); break;
        case SB_TOP: t->top = 0; break;
        // Far more than the expected number of rows, so ClampTop brings it back to the last page.
        case SB_BOTTOM: t->top = 1 << 20; break;
        default: break;
      }
      ClampTop(h, t);
      return 0;
    }
    case TVM_INSERTITEMA:
      return reinterpret_cast<LRESULT>(Insert(h, t, reinterpret_cast<const TVINSERTSTRUCTA*>(l)));
    case TVM_DELETEITEM: {
      Item* it = ItemOf(t, reinterpret_cast<HTREEITEM>(l));
      return it ? Delete(h, t, it) : FALSE;
    }
    case TVM_EXPAND: {
      Item* it = ItemOf(t, reinterpret_cast<HTREEITEM>(l));
      return it ? Expand(h, t, it, UINT(w), false) : FALSE;
    }
    case TVM_GETITEMRECT:
      return ItemRect(h, t, w != 0, reinterpret_cast<RECT*>(l));
    case TVM_GETCOUNT:
      // The root is not in `live`, so it is not counted.
      return LRESULT(t->live.size());
    case TVM_GETINDENT:
      return t->indent;
    case TVM_SETINDENT:
      t->indent = std::max(int(w), 2);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TVM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(w == TVSIL_STATE ? t->stateList : t->normal);
    case TVM_SETIMAGELIST: {
      HIMAGELIST& slot = w == TVSIL_STATE ? t->stateList : t->normal;
      HIMAGELIST old = slot;
      slot = reinterpret_cast<HIMAGELIST>(l);
      SetFont(h, t, t->font);  // rows are as high as the images
      ClampTop(h, t);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: {
      // For TVGN_CHILD a null handle means the root, giving the first top-level item.
      Item* it = ItemOf(t, reinterpret_cast<HTREEITEM>(l), w == TVGN_CHILD);
      auto rows = Rows(t);
      Item* out = nullptr;
      switch (w) {
        case TVGN_ROOT: out = t->root.kids.empty() ? nullptr : t->root.kids[0].get(); break;
        case TVGN_CHILD: out = it && !it->kids.empty() ? it->kids[0].get() : nullptr; break;
        case TVGN_NEXT: out = it ? Sibling(it, 1) : nullptr; break;
        case TVGN_PREVIOUS: out = it ? Sibling(it, -1) : nullptr; break;
        case TVGN_PARENT: out = it && it->parent != &t->root ? it->parent : nullptr; break;
        case TVGN_FIRSTVISIBLE: out = t->top < int(rows.size()) ? rows[size_t(t->top)] : nullptr; break;
        // The last row of the expanded tree, whether or not it is scrolled into view.
        case TVGN_LASTVISIBLE: out = rows.empty() ? nullptr : rows.back(); break;
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
          int r = it ? RowOf(t, it) : -1;
          // A hidden item must be caught here, or -1 + 1 would name the first row as its
          // successor.
          int n = r < 0 ? -1 : r + (w == TVGN_NEXTVISIBLE ? 1 : -1);
          out = n >= 0 && n < int(rows.size()) ? rows[size_t(n)] : nullptr;
          break;
        }
        case TVGN_CARET: out = t->sel; break;
        case TVGN_DROPHILITE: out = t->drop; break;
        default: break;
      }
      return reinterpret_cast<LRESULT>(out ? Handle(out) : nullptr);
    }
    case TVM_SELECTITEM: {
      Item* it = l ? ItemOf(t, reinterpret_cast<HTREEITEM>(l)) : nullptr;
      // A null handle clears the selection or drop target, while a handle that is no longer valid
      // is an error.
      if (l && !it) return FALSE;
      switch (w) {
        case TVGN_CARET: return Select(h, t, it, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
          t->drop = it;
          InvalidateRect(h, nullptr, TRUE);
          return TRUE;
        case TVGN_FIRSTVISIBLE:
          if (!it) return FALSE;
          ExpandAncestors(h, t, it);
          // Read after the ancestors are expanded, which gives the item its row. Near the end of
          // the tree ClampTop may keep it below the top line.
          t->top = RowOf(t, it);
          ClampTop(h, t);
          return TRUE;
        default: return FALSE;
      }
    }
    case TVM_GETITEMA:
      return GetTreeItem(h, t, reinterpret_cast<TVITEMA*>(l));
    case TVM_SETITEMA:
      return SetTreeItem(h, t, reinterpret_cast<const TVITEMA*>(l));
    case TVM_EDITLABELA:
    case TVM_GETEDITCONTROL:
    case TVM_ENDEDITLABELNOW:
      return 0;  // labels are not edited in place
    case TVM_GETVISIBLECOUNT:
      return VisibleCount(h, t);
    case TVM_HITTEST:
      return reinterpret_cast<LRESULT>(TreeHitTest(h, t, reinterpret_cast<TVHITTESTINFO*>(l)));
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
      const TVSORTCB* cb = msg == TVM_SORTCHILDRENCB ? reinterpret_cast<const TVSORTCB*>(l) : nullptr;
      // The comparison function is required here because SortKids calls it without a check.
      if (msg == TVM_SORTCHILDRENCB && (!cb || !cb->lpfnCompare)) return FALSE;
      Item* it = ItemOf(t, cb ? cb->hParent : reinterpret_cast<HTREEITEM>(l), true);
      if (!it) return FALSE;
      SortKids(h, t, it, w != 0, cb);
      return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
      Item* it = ItemOf(t, reinterpret_cast<HTREEITEM>(l));
      if (!it) return FALSE;
      ExpandAncestors(h, t, it);
      ScrollTo(h, t, it);
      return TRUE;
    }
    case TVM_SETITEMHEIGHT: {
      int old = t->itemHeight;
      // -1 returns to the height derived from font and images.
      if (int(w) == -1) {
        t->heightSet = false;
        SetFont(h, t, t->font);
      } else {
        t->itemHeight = std::max(1, int(w));
        t->heightSet = true;
      }
      ClampTop(h, t);
      return old;
    }
    case TVM_GETITEMHEIGHT:
      return t->itemHeight;
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR: {
      COLORREF& slot = msg == TVM_SETBKCOLOR ? t->bk : t->fg;
      COLORREF old = slot;
      slot = COLORREF(l);
      InvalidateRect(h, nullptr, TRUE);
      // Sign extension makes CLR_INVALID come back as -1 in a 64-bit result too.
      return LRESULT(int32_t(old));
    }
    case TVM_GETBKCOLOR:
      return LRESULT(int32_t(t->bk));
    case TVM_GETTEXTCOLOR:
      return LRESULT(int32_t(t->fg));
    case TVM_GETITEMSTATE: {
      Item* it = ItemOf(t, reinterpret_cast<HTREEITEM>(w));
      // Here the handle is in w and the mask of wanted bits in l.
      return it ? LRESULT(it->state & UINT(l)) : 0;
    }
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterTreeView() { RegisterControl(WC_TREEVIEWA, TreeProc, 0); }

}  // namespace qvp::ctl
