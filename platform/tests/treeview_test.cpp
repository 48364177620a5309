// The tree view: building a tree, navigation, expanding and selecting with their notifications,
// deletion, callbacks, hit testing, mouse and keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/gdi.h"
#include "qvwin/testapi.h"
#include "qvwin/thread.h"
#include "qvwin/treeview.h"

namespace {

// One notification as the parent received it, copied by value so that tests can look at it after
// the message has returned.
struct Note {
  UINT code;
  // The action of a tree notification, the requested mask for TVN_GETDISPINFOA, and 0 for other
  // codes.
  UINT action;
  HTREEITEM oldItem, newItem;
  LPARAM param;  // itemNew's, or itemOld's for deletions
};

// What the parent window has seen and how it should answer; tests set the answers before they
// trigger the control.
struct ParentState {
  std::vector<Note> notes;
  bool vetoSelect = false;
  bool vetoExpand = false;
  int children = 1;  // answer to a children callback
};
// Global because the window procedure has no pointer to the fixture. SetUp replaces it, so nothing
// carries over between tests.
ParentState g;

// Records each WM_NOTIFY in order of arrival and answers it from `g`; other messages get the
// default handling.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_NOTIFY) return DefWindowProcA(h, m, w, l);
  auto* hdr = reinterpret_cast<NMHDR*>(l);
  switch (hdr->code) {
    case TVN_GETDISPINFOA: {
      auto* di = reinterpret_cast<NMTVDISPINFOA*>(l);
      // Writes into the buffer supplied with the request, within its stated size. Item data 42
      // gives the text "cb42".
      if (di->item.mask & TVIF_TEXT) snprintf(di->item.pszText, size_t(di->item.cchTextMax), "cb%ld", long(di->item.lParam));
      if (di->item.mask & TVIF_CHILDREN) di->item.cChildren = g.children;
      g.notes.push_back({hdr->code, di->item.mask, nullptr, di->item.hItem, di->item.lParam});
      return 0;
    }
    case TVN_SELCHANGINGA:
    case TVN_SELCHANGEDA:
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDEDA:
    case TVN_DELETEITEMA: {
      auto* nm = reinterpret_cast<NMTREEVIEWA*>(l);
      // A deletion describes its item in itemOld, the other notifications here in itemNew.
      LPARAM p = hdr->code == TVN_DELETEITEMA ? nm->itemOld.lParam : nm->itemNew.lParam;
      g.notes.push_back({hdr->code, nm->action, nm->itemOld.hItem, nm->itemNew.hItem, p});
      // A nonzero answer refuses the change. The "changed" and "expanded" notifications come too
      // late for that and get 0.
      if (hdr->code == TVN_SELCHANGINGA) return g.vetoSelect;
      if (hdr->code == TVN_ITEMEXPANDINGA) return g.vetoExpand;
      return 0;
    }
    default:
      // Clicks, keys and the like are kept by code alone, so tests can still check their place in
      // the sequence.
      g.notes.push_back({hdr->code, 0, nullptr, nullptr, 0});
      return 0;
  }
}

// Returning TRUE keeps the enumeration going to the next window.
BOOL CALLBACK DestroyOne(HWND h, LPARAM) {
  DestroyWindow(h);
  return TRUE;
}

// Gives each test a visible parent window with an empty tree in it, and helpers that turn the
// tree's state into strings and lists that are easy to compare.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before the windows exist, since ParentProc writes to `g` as soon as the tree notifies.
    g = ParentState{};
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "QvTreeParent";
    ASSERT_NE(RegisterClassA(&wc), 0);
    parent = CreateWindowExA(0, "QvTreeParent", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                             nullptr, nullptr, nullptr);
    // The hit tests rely on this size of 200 by 160. For a child window the menu argument carries
    // the control id, here 77.
    tree = CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                           0, 0, 200, 160, parent, reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
  }
  void TearDown() override {
    // Destroying the parent takes the tree with it.
    EnumThreadWindows(GetCurrentThreadId(), DestroyOne, 0);
    qvtest::PumpUntilIdle();
    // A class can't be unregistered while a window of it exists, so this comes last; the next
    // SetUp registers the name again.
    UnregisterClassA("QvTreeParent", nullptr);
  }

  // Returns null if the control refuses the place, which some tests provoke on purpose.
  HTREEITEM Add(HTREEITEM under, const char* text, LPARAM param, HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTA is{};
    is.hParent = under;
    is.hInsertAfter = after;
    is.item.mask = TVIF_TEXT | TVIF_PARAM;
    is.item.pszText = const_cast<LPSTR>(text);
    is.item.lParam = param;
    return TreeView_InsertItem(tree, &is);
  }
  // Returns "?" if the item can't be read, to tell that from an empty text. For an item with
  // callback text this makes the control ask the parent and so adds a note.
  std::string Text(HTREEITEM it) {
    char buf[64] = "";
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = it;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    return TreeView_GetItem(tree, &item) ? buf : "?";
  }
  // The texts of the rows, in order.
  std::string Rows() {
    std::string out;
    // Starts at the first row in view, so in a scrolled tree the rows above it would be left out.
    for (HTREEITEM it = TreeView_GetFirstVisible(tree); it; it = TreeView_GetNextVisible(tree, it))
      out.append(out.empty() ? "" : " ").append(Text(it));
    return out;
  }
  std::vector<UINT> Codes() {
    std::vector<UINT> out;
    for (const Note& n : g.notes) out.push_back(n.code);
    return out;
  }
  // Three roots; "b" holds b1, b2 and b2 holds b21.
  void Build() {
    a = Add(TVI_ROOT, "a", 1);
    b = Add(TVI_ROOT, "b", 2);
    c = Add(TVI_ROOT, "c", 3);
    // The item data spells the path, 2 then 22 then 221, so a list of data values shows which
    // items were visited in which order.
    b1 = Add(b, "b1", 21);
    b2 = Add(b, "b2", 22);
    b21 = Add(b2, "b21", 221);
    // Drops notes from building, so a test sees just what its own steps cause.
    g.notes.clear();
  }

  HWND parent = nullptr, tree = nullptr;
  // Set by Build and null in tests that don't call it. A handle here is stale once its item is
  // deleted.
  HTREEITEM a = nullptr, b = nullptr, c = nullptr, b1 = nullptr, b2 = nullptr, b21 = nullptr;
};

TEST_F(Tree, BuildsAndNavigates) {
  Build();
  // Counts the hidden items too, unlike Rows.
  EXPECT_EQ(TreeView_GetCount(tree), 6u);
  EXPECT_EQ(Rows(), "a b c") << "children of collapsed items are not rows";
  EXPECT_EQ(TreeView_GetRoot(tree), a);
  EXPECT_EQ(TreeView_GetNextSibling(tree, a), b);
  EXPECT_EQ(TreeView_GetPrevSibling(tree, b), a);
  EXPECT_EQ(TreeView_GetChild(tree, b), b1);
  EXPECT_EQ(TreeView_GetParent(tree, b21), b2);
  EXPECT_EQ(TreeView_GetParent(tree, b), nullptr) << "a root item has no parent";
  EXPECT_EQ(TreeView_GetNextSibling(tree, c), nullptr);
  EXPECT_EQ(TreeView_GetChild(tree, TVI_ROOT), a);

  // Insertion places: first, after a sibling, sorted among texts without case.
  HTREEITEM first = Add(TVI_ROOT, "zero", 0, TVI_FIRST);
  HTREEITEM afterA = Add(TVI_ROOT, "a2", 0, a);
  // Without regard to case "B15" falls between "b1" and "b2", so it becomes the sibling after b1.
  // Its parent is collapsed, so Rows doesn't show it.
  HTREEITEM sorted = Add(b, "B15", 0, TVI_SORT);
  EXPECT_EQ(Rows(), "zero a a2 b c");
  EXPECT_EQ(TreeView_GetNextSibling(tree, b1), sorted);
  EXPECT_TRUE(first && afterA);
  EXPECT_EQ(Add(b, "x", 0, a), nullptr) << "after an item of another parent";
  EXPECT_EQ(Add(reinterpret_cast<HTREEITEM>(0x10), "x", 0), nullptr) << "unknown parent";

  TVITEMA item{};
  item.mask = TVIF_PARAM | TVIF_CHILDREN;
  item.hItem = b2;
  ASSERT_TRUE(TreeView_GetItem(tree, &item));
  EXPECT_EQ(item.lParam, 22);
  // No child count was given on insertion; the 1 comes from b21 being there.
  EXPECT_EQ(item.cChildren, 1);
  // `hItem` still names b2, so changing the mask and text is enough to rename it.
  item.mask = TVIF_TEXT;
  item.pszText = const_cast<LPSTR>("b-two");
  ASSERT_TRUE(TreeView_SetItem(tree, &item));
  EXPECT_EQ(Text(b2), "b-two");

  // Children first, each item once, with its own data.
  g.notes.clear();
  ASSERT_TRUE(TreeView_DeleteItem(tree, b));
  std::vector<LPARAM> gone;
  for (const Note& n : g.notes)
    if (n.code == TVN_DELETEITEMA) gone.push_back(n.param);
  // In order these are b1, B15, b21, b2 and b, each branch finished before its parent.
  EXPECT_EQ(gone, (std::vector<LPARAM>{21, 0, 221, 22, 2}));
  // Six built and three added make 9, less the 5 just deleted.
  EXPECT_EQ(TreeView_GetCount(tree), 4u);
  EXPECT_FALSE(TreeView_DeleteItem(tree, b)) << "a deleted handle is no longer valid";
  ASSERT_TRUE(TreeView_DeleteAllItems(tree));
  EXPECT_EQ(TreeView_GetCount(tree), 0u);
  EXPECT_EQ(TreeView_GetRoot(tree), nullptr);
}

TEST_F(Tree, ExpandingNotifiesUntilExpandedOnceButUsersAlways) {
  Build();
  ASSERT_TRUE(TreeView_Expand(tree, b, TVE_EXPAND));
  EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA}));
  EXPECT_EQ(g.notes[0].action, TVE_EXPAND);
  EXPECT_EQ(g.notes[0].newItem, b);
  EXPECT_EQ(Rows(), "a b b1 b2 c");
  EXPECT_EQ(TreeView_GetItemState(tree, b, TVIS_EXPANDED | TVIS_EXPANDEDONCE), TVIS_EXPANDED | TVIS_EXPANDEDONCE);

  g.notes.clear();
  ASSERT_TRUE(TreeView_Expand(tree, b, TVE_COLLAPSE));
  // The toggle opens b again, which the click below needs: b2 has to be a row.
  ASSERT_TRUE(TreeView_Expand(tree, b, TVE_TOGGLE));
  EXPECT_TRUE(g.notes.empty()) << "TVM_EXPAND is quiet once the item was expanded";
  EXPECT_FALSE(TreeView_Expand(tree, a, TVE_EXPAND)) << "no children";

  // A refused expansion leaves the branch closed.
  g.vetoExpand = true;
  // b2 has never been expanded, so the parent is still asked and can refuse.
  EXPECT_FALSE(TreeView_Expand(tree, b2, TVE_EXPAND));
  EXPECT_EQ(TreeView_GetItemState(tree, b2, TVIS_EXPANDED), 0u);
  g.vetoExpand = false;

  // The user's click on the button toggles and notifies every time.
  RECT r;
  ASSERT_TRUE(TreeView_GetItemRect(tree, b2, &r, TRUE));
  // `r` covers the label alone, so 10 pixels to its left at mid-height is on the button.
  TVHITTESTINFO ht{{r.left - 10, (r.top + r.bottom) / 2}, 0, nullptr};
  ASSERT_EQ(TreeView_HitTest(tree, &ht), b2);
  ASSERT_EQ(ht.flags, TVHT_ONITEMBUTTON);
  // Taken before the notes are cleared, so that no focus notification can get into the exact lists
  // compared below.
  SetFocus(tree);
  // The first click opens b2 and the second closes it, which leaves it closed for the expansion
  // after the loop.
  for (int i = 0; i < 2; ++i) {
    g.notes.clear();
    qvtest::ClickAt(tree, ht.pt.x, ht.pt.y);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA, NM_CLICK})) << i;
  }

  // Reset drops the children and the expanded-once mark.
  ASSERT_TRUE(TreeView_Expand(tree, b2, TVE_EXPAND));
  ASSERT_TRUE(TreeView_Expand(tree, b2, TVE_COLLAPSE | TVE_COLLAPSERESET));
  EXPECT_EQ(TreeView_GetChild(tree, b2), nullptr);
  EXPECT_EQ(TreeView_GetItemState(tree, b2, TVIS_EXPANDEDONCE), 0u);
}

TEST_F(Tree, SelectionNotifiesAndFollowsCollapseAndDeletion) {
  Build();
  ASSERT_TRUE(TreeView_SelectItem(tree, a));
  // Fatal on mismatch, because the next lines index the second note.
  ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGINGA, TVN_SELCHANGEDA}));
  EXPECT_EQ(g.notes[1].oldItem, nullptr);
  EXPECT_EQ(g.notes[1].newItem, a);
  EXPECT_EQ(g.notes[1].action, TVC_UNKNOWN);
  EXPECT_EQ(g.notes[1].param, 1);

  g.vetoSelect = true;
  // The refusal comes at the "changing" stage, so the old selection stays.
  EXPECT_FALSE(TreeView_SelectItem(tree, c));
  EXPECT_EQ(TreeView_GetSelection(tree), a);
  g.vetoSelect = false;

  // Selecting a hidden item opens its branch.
  g.notes.clear();
  // b21 is two levels down, so both b and b2 have to open.
  ASSERT_TRUE(TreeView_SelectItem(tree, b21));
  EXPECT_EQ(Rows(), "a b b1 b2 b21 c");
  EXPECT_EQ(TreeView_GetItemState(tree, a, TVIS_SELECTED), 0u);
  EXPECT_EQ(TreeView_GetItemState(tree, b21, TVIS_SELECTED), TVIS_SELECTED);
  // Looks at the last note, since opening the branches may add notes of its own before it.
  EXPECT_EQ(g.notes.back().code, TVN_SELCHANGEDA);
  EXPECT_EQ(g.notes.back().oldItem, a);

  // Collapsing around the selection moves it to the collapsed item.
  ASSERT_TRUE(TreeView_Expand(tree, b, TVE_COLLAPSE));
  EXPECT_EQ(TreeView_GetSelection(tree), b);
  // Deleting the selection selects the next sibling, else the previous, else the parent.
  ASSERT_TRUE(TreeView_DeleteItem(tree, b));
  EXPECT_EQ(TreeView_GetSelection(tree), c);
  // c is the last root and has no next sibling, so the selection falls back to a.
  ASSERT_TRUE(TreeView_DeleteItem(tree, c));
  EXPECT_EQ(TreeView_GetSelection(tree), a);
  HTREEITEM kid = Add(a, "kid", 9);
  ASSERT_TRUE(TreeView_SelectItem(tree, kid));
  // An only child has no siblings, which leaves the parent.
  ASSERT_TRUE(TreeView_DeleteItem(tree, kid));
  EXPECT_EQ(TreeView_GetSelection(tree), a);
  ASSERT_TRUE(TreeView_SelectItem(tree, nullptr));
  EXPECT_EQ(TreeView_GetSelection(tree), nullptr);
}

TEST_F(Tree, MouseAndKeysSelectAndExpand) {
  Build();
  RECT r;
  ASSERT_TRUE(TreeView_GetItemRect(tree, c, &r, TRUE));
  // c is the third row, below a and b, so its top is two row heights down.
  EXPECT_EQ(r.top, 2 * TreeView_GetItemHeight(tree));
  RECT row;
  ASSERT_TRUE(TreeView_GetItemRect(tree, c, &row, FALSE));
  EXPECT_EQ(row.left, 0);
  EXPECT_FALSE(TreeView_GetItemRect(tree, b1, &row, FALSE)) << "hidden in a collapsed branch";

  // A point in the tree's client area with the flags and item expected there. The first three are
  // placed relative to c's label, the others relative to the tree's own edges.
  struct Hit {
    int x, y;
    UINT flags;
    HTREEITEM item;
  } hits[] = {
      {r.left + 3, r.top + 2, TVHT_ONITEMLABEL, c},
      {r.right + 5, r.top + 2, TVHT_ONITEMRIGHT, c},
      {2, r.top + 2, TVHT_ONITEMINDENT, c},
      {10, 150, TVHT_NOWHERE, nullptr},
      {10, -5, TVHT_ABOVE, nullptr},
      {250, 10, TVHT_TORIGHT, nullptr},
  };
  for (const Hit& h : hits) {
    TVHITTESTINFO ht{{h.x, h.y}, 0, nullptr};
    // The call returns the item and also fills in `ht.flags`, so it must run before the flags are
    // compared.
    EXPECT_EQ(TreeView_HitTest(tree, &ht), h.item) << h.x << "," << h.y;
    EXPECT_EQ(ht.flags, h.flags) << h.x << "," << h.y;
  }

  // The click also gives the tree the focus, which the key presses below depend on.
  qvtest::ClickAt(tree, r.left + 3, r.top + 2);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree), c);
  EXPECT_EQ(GetFocus(), tree);
  // Searched for and not indexed, because the click brings other notifications as well.
  auto changed = std::find_if(g.notes.begin(), g.notes.end(), [](const Note& n) { return n.code == TVN_SELCHANGEDA; });
  ASSERT_NE(changed, g.notes.end());
  EXPECT_EQ(changed->action, TVC_BYMOUSE);

  // Keys: Up to b, Right opens it, Right again goes to b1, Left to b, Left closes it.
  g.notes.clear();
  qvtest::PressKey(VK_UP);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree), b);
  // The key is reported before the selection change it causes.
  EXPECT_EQ(g.notes.front().code, UINT(TVN_KEYDOWN));
  qvtest::PressKey(VK_RIGHT);
  qvtest::PressKey(VK_RIGHT);
  qvtest::PumpUntilIdle();
  // b1 can be reached only if the first Right opened b and the second moved into it.
  EXPECT_EQ(TreeView_GetSelection(tree), b1);
  qvtest::PressKey(VK_LEFT);
  qvtest::PressKey(VK_LEFT);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree), b);
  EXPECT_EQ(Rows(), "a b c");
  // Searches from the end to get the latest selection change.
  auto sel = std::find_if(g.notes.rbegin(), g.notes.rend(), [](const Note& n) { return n.code == TVN_SELCHANGEDA; });
  EXPECT_EQ(sel->action, TVC_BYKEYBOARD);
  // A typed letter jumps to the next row starting with it.
  qvtest::TypeText("c");
  qvtest::PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree), c);
}

TEST_F(Tree, CallbacksAskTheParent) {
  TVINSERTSTRUCTA is{};
  is.hParent = TVI_ROOT;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  // No text is stored: the control asks the parent with TVN_GETDISPINFOA whenever it needs one.
  // The child count below works the same way.
  is.item.pszText = LPSTR_TEXTCALLBACKA;
  is.item.lParam = 42;
  is.item.cChildren = I_CHILDRENCALLBACK;
  HTREEITEM it = TreeView_InsertItem(tree, &is);
  ASSERT_NE(it, nullptr);
  g.notes.clear();
  EXPECT_EQ(Text(it), "cb42");
  ASSERT_FALSE(g.notes.empty());
  EXPECT_EQ(g.notes.back().code, TVN_GETDISPINFOA);
  EXPECT_EQ(g.notes.back().param, 42);

  // The children callback decides whether the item can open; with no children, it cannot.
  g.children = 0;
  EXPECT_FALSE(TreeView_Expand(tree, it, TVE_EXPAND));
  g.children = 1;
  g.notes.clear();
  EXPECT_TRUE(TreeView_Expand(tree, it, TVE_EXPAND));
  auto codes = Codes();
  // Searches the list instead of comparing it whole, since requests for text or children may be
  // mixed in.
  EXPECT_NE(std::find(codes.begin(), codes.end(), TVN_ITEMEXPANDINGA), codes.end());

  // Sorting by the callback's order (descending item data here).
  HTREEITEM x = Add(TVI_ROOT, "x", 1), y = Add(TVI_ROOT, "y", 50);
  // A positive result puts the first item later: data 1 against 50 gives 49, so 50 leads. With 42
  // for the callback item the order is y, it, x.
  TVSORTCB sort{TVI_ROOT, [](LPARAM p1, LPARAM p2, LPARAM) { return int(p2 - p1); }, 0};
  ASSERT_TRUE(TreeView_SortChildrenCB(tree, &sort, FALSE));
  EXPECT_EQ(TreeView_GetRoot(tree), y);
  EXPECT_EQ(TreeView_GetNextSibling(tree, y), it);
  EXPECT_EQ(TreeView_GetNextSibling(tree, it), x);
  // Sorting by text: "cb42" < "x" < "y".
  ASSERT_TRUE(TreeView_SortChildren(tree, TVI_ROOT, FALSE));
  // The callback item takes part in the text sort under the text supplied by the parent, "cb42".
  EXPECT_EQ(TreeView_GetRoot(tree), it);
}

TEST_F(Tree, ImagesComeFromTheImageLists) {
  // Two 16-pixel images: 0 red, 1 blue; the rows grow to the images' height.
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 2, 0);
  // One strip of 32 by 16 pixels, which the list cuts into two 16-pixel images.
  HBITMAP strip = CreateBitmap(32, 16, 1, 32, nullptr);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, strip);
  RECT left{0, 0, 16, 16}, right{16, 0, 32, 16};
  // A COLORREF has red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
  HBRUSH red = CreateSolidBrush(0x0000FF), blue = CreateSolidBrush(0xFF0000);
  FillRect(mem, &left, red);
  FillRect(mem, &right, blue);
  // The strip has to leave the device context before the image list may use it and before the
  // context is deleted.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(red);
  DeleteObject(blue);
  // Returns the index of the first image added. The list keeps its own copy, so the strip can be
  // deleted right after.
  ASSERT_EQ(ImageList_Add(list, strip, nullptr), 0);
  DeleteObject(strip);
  // -1 asks for the default height, which lets the control fit the rows to the images.
  TreeView_SetItemHeight(tree, -1);
  EXPECT_EQ(TreeView_SetImageList(tree, list, TVSIL_NORMAL), nullptr);
  EXPECT_EQ(TreeView_GetImageList(tree, TVSIL_NORMAL), list);
  EXPECT_GE(TreeView_GetItemHeight(tree), 16);

  TVINSERTSTRUCTA is{};
  is.hParent = TVI_ROOT;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  is.item.pszText = const_cast<LPSTR>("one");
  is.item.iImage = 0;
  is.item.iSelectedImage = 1;
  HTREEITEM first = TreeView_InsertItem(tree, &is);
  // Both items are inserted from the same data, so a difference in colour can come only from the
  // selection.
  HTREEITEM second = TreeView_InsertItem(tree, &is);
  TreeView_SelectItem(tree, second);
  auto pixelLeftOfText = [&](HTREEITEM it) {
    RECT r;
    TreeView_GetItemRect(tree, it, &r, TRUE);
    UpdateWindow(parent);
    HDC dc = GetDC(tree);
    // The image lies just left of the label, so 10 pixels to the left falls within its 16.
    COLORREF c = GetPixel(dc, r.left - 10, (r.top + r.bottom) / 2);
    ReleaseDC(tree, dc);
    return c;
  };
  // Paints at once, because the colours are read back from the window itself.
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(pixelLeftOfText(first), COLORREF(0x0000FF)) << "the image";
  EXPECT_EQ(pixelLeftOfText(second), COLORREF(0xFF0000)) << "the selected image";
  // Detached before it is destroyed, so the tree isn't left with a dead list; the list belongs to
  // the test and not to the control.
  TreeView_SetImageList(tree, nullptr, TVSIL_NORMAL);
  ImageList_Destroy(list);
}

}  // namespace
