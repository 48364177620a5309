// The tree view control "SysTreeView32": items under parents with texts, images, states and
// item data; expanding, selecting, hit testing, sorting; WM_NOTIFY notifications to the parent
// (TVN_SELCHANGING/SELCHANGED, TVN_ITEMEXPANDING/EXPANDED, TVN_DELETEITEM, TVN_GETDISPINFO for
// callback texts and images, TVN_KEYDOWN, NM_CLICK, NM_DBLCLK, NM_RCLICK, NM_SETFOCUS,
// NM_KILLFOCUS). Styles TVS_* are in styles.h. The class is registered with the standard
// controls. Image lists are kept with their indexes; images are drawn once the image-list
// functions exist.
#pragma once

#include "qvwin/message.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

#define WC_TREEVIEWA "SysTreeView32"
#define WC_TREEVIEW WC_TREEVIEWA

// The struct is only declared, so a tree item handle is a distinct pointer type that code using
// this header can store, compare and pass on but not look into.
struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;
struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

// The four TVI_ values are markers, not addresses, so code must compare against them before it
// follows a handle. The negative int is sign-extended to pointer width: TVI_ROOT is 0xFFFF0000
// with 32-bit pointers and 0xFFFFFFFFFFFF0000 with 64-bit ones, and TVI_FIRST, TVI_LAST and
// TVI_SORT are the next three values up.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

// A pointer with all bits set, standing for "ask the parent for the text". Test for it before
// reading pszText as a string.
#define LPSTR_TEXTCALLBACKA ((LPSTR)(LONG_PTR)-1)
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKA
#ifndef I_IMAGECALLBACK
#define I_IMAGECALLBACK (-1)
#endif
// Goes in cChildren, where it leaves the question of whether the item has children to the parent.
#define I_CHILDRENCALLBACK (-1)

// Item fields (TVITEM mask).
#define TVIF_TEXT 0x0001u
#define TVIF_IMAGE 0x0002u
#define TVIF_PARAM 0x0004u
#define TVIF_STATE 0x0008u
#define TVIF_HANDLE 0x0010u
#define TVIF_SELECTEDIMAGE 0x0020u
#define TVIF_CHILDREN 0x0040u
#define TVIF_INTEGRAL 0x0080u
#define TVIF_DI_SETITEM 0x1000u

// Item states.
#define TVIS_SELECTED 0x0002u
#define TVIS_CUT 0x0004u
#define TVIS_DROPHILITED 0x0008u
#define TVIS_BOLD 0x0010u
#define TVIS_EXPANDED 0x0020u
#define TVIS_EXPANDEDONCE 0x0040u
#define TVIS_EXPANDPARTIAL 0x0080u
#define TVIS_OVERLAYMASK 0x0F00u
// Bits 12-15 hold a one-based state image index, with 0 for no image: index 2 is stored as 0x2000
// and read back as (state & 0xF000) >> 12. The field has room for indexes up to 15.
#define TVIS_STATEIMAGEMASK 0xF000u
// The same four bits as TVIS_STATEIMAGEMASK, so private state kept here and a state image index
// overwrite each other.
#define TVIS_USERMASK 0xF000u

// TVM_EXPAND actions.
#define TVE_COLLAPSE 0x0001u
#define TVE_EXPAND 0x0002u
// Equals TVE_COLLAPSE | TVE_EXPAND. A test such as `code & TVE_EXPAND` is therefore also true for
// a toggle; compare the two low bits as one value.
#define TVE_TOGGLE 0x0003u
#define TVE_EXPANDPARTIAL 0x4000u
// A modifier to combine with TVE_COLLAPSE, giving 0x8001: the children are removed as well as
// hidden.
#define TVE_COLLAPSERESET 0x8000u

// TVM_GETNEXTITEM / TVM_SELECTITEM relations.
#define TVGN_ROOT 0x0000u
#define TVGN_NEXT 0x0001u
#define TVGN_PREVIOUS 0x0002u
#define TVGN_PARENT 0x0003u
#define TVGN_CHILD 0x0004u
#define TVGN_FIRSTVISIBLE 0x0005u
#define TVGN_NEXTVISIBLE 0x0006u
#define TVGN_PREVIOUSVISIBLE 0x0007u
#define TVGN_DROPHILITE 0x0008u
#define TVGN_CARET 0x0009u
#define TVGN_LASTVISIBLE 0x000Au

// How a selection changed (NMTREEVIEW action).
#define TVC_UNKNOWN 0x0000u
#define TVC_BYMOUSE 0x0001u
#define TVC_BYKEYBOARD 0x0002u

#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

// Hit test results.
#define TVHT_NOWHERE 0x0001u
#define TVHT_ONITEMICON 0x0002u
#define TVHT_ONITEMLABEL 0x0004u
#define TVHT_ONITEMINDENT 0x0008u
#define TVHT_ONITEMBUTTON 0x0010u
#define TVHT_ONITEMRIGHT 0x0020u
#define TVHT_ONITEMSTATEICON 0x0040u
// Comes to 0x0046: icon, label or state icon. The indent, the expand button (0x0010) and the space
// right of the label do not count as on the item, so a click that only expands a branch fails this
// test.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
// The four outside directions are separate bits, so a point above and to the left can be reported
// as 0x0900.
#define TVHT_ABOVE 0x0100u
#define TVHT_BELOW 0x0200u
#define TVHT_TORIGHT 0x0400u
#define TVHT_TOLEFT 0x0800u

// Messages.
#define TV_FIRST 0x1100u
// Message numbers are fixed offsets from TV_FIRST, for example 0x110A for TVM_GETNEXTITEM. Offsets
// such as 3 and 18 are skipped here, so the list must not be renumbered to close the gaps.
#define TVM_INSERTITEMA (TV_FIRST + 0)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETITEMA (TV_FIRST + 12)
#define TVM_SETITEMA (TV_FIRST + 13)
#define TVM_EDITLABELA (TV_FIRST + 14)
#define TVM_GETEDITCONTROL (TV_FIRST + 15)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SORTCHILDRENCB (TV_FIRST + 21)
#define TVM_ENDEDITLABELNOW (TV_FIRST + 22)
#define TVM_SETITEMHEIGHT (TV_FIRST + 27)
#define TVM_GETITEMHEIGHT (TV_FIRST + 28)
#define TVM_SETBKCOLOR (TV_FIRST + 29)
#define TVM_SETTEXTCOLOR (TV_FIRST + 30)
#define TVM_GETBKCOLOR (TV_FIRST + 31)
#define TVM_GETTEXTCOLOR (TV_FIRST + 32)
#define TVM_GETITEMSTATE (TV_FIRST + 39)
#define TVM_INSERTITEM TVM_INSERTITEMA
#define TVM_GETITEM TVM_GETITEMA
#define TVM_SETITEM TVM_SETITEMA
#define TVM_EDITLABEL TVM_EDITLABELA

// Notifications (WM_NOTIFY codes).
#define TVN_FIRST (0U - 400U)
// Codes count down from TVN_FIRST in unsigned arithmetic, which wraps: TVN_FIRST is 0xFFFFFE70 and
// this one 0xFFFFFE6F, or -401 when read as signed. Compare them as UINT to avoid mixing signs.
#define TVN_SELCHANGINGA (TVN_FIRST - 1)
#define TVN_SELCHANGEDA (TVN_FIRST - 2)
#define TVN_GETDISPINFOA (TVN_FIRST - 3)
#define TVN_SETDISPINFOA (TVN_FIRST - 4)
#define TVN_ITEMEXPANDINGA (TVN_FIRST - 5)
#define TVN_ITEMEXPANDEDA (TVN_FIRST - 6)
#define TVN_BEGINDRAGA (TVN_FIRST - 7)
#define TVN_BEGINRDRAGA (TVN_FIRST - 8)
#define TVN_DELETEITEMA (TVN_FIRST - 9)
#define TVN_BEGINLABELEDITA (TVN_FIRST - 10)
#define TVN_ENDLABELEDITA (TVN_FIRST - 11)
#define TVN_KEYDOWN (TVN_FIRST - 12)
#define TVN_SELCHANGING TVN_SELCHANGINGA
#define TVN_SELCHANGED TVN_SELCHANGEDA
#define TVN_GETDISPINFO TVN_GETDISPINFOA
#define TVN_SETDISPINFO TVN_SETDISPINFOA
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGA
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDA
#define TVN_DELETEITEM TVN_DELETEITEMA

typedef struct tagTVITEMA {
  // TVIF_ bits saying which of the fields below count. A field whose bit is clear is not part of
  // the request, whatever it contains.
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  // Limits which bits of `state` take part. With state and stateMask both TVIS_BOLD, a set makes
  // the item bold and leaves its selected and expanded bits alone.
  UINT stateMask;
  // When setting, a NUL-terminated string or LPSTR_TEXTCALLBACK; when getting, a buffer supplied
  // by the caller with its size in cchTextMax.
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
} TVITEMA, *LPTVITEMA;

// Repeats the fields of TVITEMA in the same order and adds one at the end. Keep the two in step,
// since TVINSERTSTRUCTA overlays them.
typedef struct tagTVITEMEXA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  // Counts only with TVIF_INTEGRAL in mask: the item's height as a multiple of the standard row
  // height.
  int iIntegral;
} TVITEMEXA, *LPTVITEMEXA;

typedef struct tagTVINSERTSTRUCTA {
  HTREEITEM hParent;
  // The sibling to insert behind, or TVI_FIRST, TVI_LAST or TVI_SORT to have the position chosen.
  HTREEITEM hInsertAfter;
  // Both views start at the same address and agree up to lParam. A caller that fills `item` leaves
  // iIntegral unset, so it may be read only when the mask has TVIF_INTEGRAL.
  union {
    TVITEMEXA itemex;
    TVITEMA item;
  };
} TVINSERTSTRUCTA, *LPTVINSERTSTRUCTA;

typedef struct tagNMTREEVIEWA {
  // Must stay first: a WM_NOTIFY handler receives an NMHDR pointer, checks its code, and then
  // casts that pointer to this structure.
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag;
} NMTREEVIEWA, *LPNMTREEVIEWA;

typedef struct tagTVDISPINFOA {
  NMHDR hdr;
  // Carries the question and the answer: mask names the fields wanted, and the parent writes them
  // into this same item before returning.
  TVITEMA item;
} NMTVDISPINFOA, *LPNMTVDISPINFOA;

#pragma pack(push, 1)
// Packed to one byte, so flags follows wVKey directly, two bytes after it, with no padding. Copy
// flags out by value, because a UINT pointer to it may be misaligned.
typedef struct tagTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMTVKEYDOWN, *LPNMTVKEYDOWN;
#pragma pack(pop)

typedef struct tagTVHITTESTINFO {
  // The caller fills in this point, in client coordinates; flags and hItem are the results.
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;

// Receives the lParam values of two items, not their handles, so items need meaningful item data
// before such a sort. A negative result puts the first item ahead, a positive one the second.
typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
typedef struct tagTVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  // Handed unchanged to each comparison as lParamSort, for example to pass a sort direction.
  LPARAM lParam;
} TVSORTCB, *LPTVSORTCB;

#define TVITEM TVITEMA
#define LPTVITEM LPTVITEMA
#define TV_ITEM TVITEMA
#define TVITEMEX TVITEMEXA
#define TVINSERTSTRUCT TVINSERTSTRUCTA
#define LPTVINSERTSTRUCT LPTVINSERTSTRUCTA
#define TV_INSERTSTRUCT TVINSERTSTRUCTA
#define NMTREEVIEW NMTREEVIEWA
#define LPNMTREEVIEW LPNMTREEVIEWA
#define NM_TREEVIEW NMTREEVIEWA
#define NMTVDISPINFO NMTVDISPINFOA
#define LPNMTVDISPINFO LPNMTVDISPINFOA
#define TV_DISPINFO NMTVDISPINFOA
#define TV_HITTESTINFO TVHITTESTINFO
#define TV_KEYDOWN NMTVKEYDOWN

// Message wrappers, as the suite's code calls them.
inline HTREEITEM TreeView_InsertItem(HWND hwnd, const TVINSERTSTRUCTA* is) {
  // SendMessageA returns only after the control has handled the message, so a structure passed by
  // pointer, here and in the wrappers below, may live on the caller's stack. The cast drops const
  // only to fit the pointer into LPARAM.
  return (HTREEITEM)SendMessageA(hwnd, TVM_INSERTITEMA, 0, (LPARAM)is);
}
// Deleting an item takes its descendants with it, so stored handles to any of them become stale.
inline BOOL TreeView_DeleteItem(HWND hwnd, HTREEITEM item) {
  return (BOOL)SendMessageA(hwnd, TVM_DELETEITEM, 0, (LPARAM)item);
}
// TVI_ROOT in place of an item handle means the whole tree.
inline BOOL TreeView_DeleteAllItems(HWND hwnd) { return (BOOL)SendMessageA(hwnd, TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT); }
inline BOOL TreeView_Expand(HWND hwnd, HTREEITEM item, UINT code) {
  return (BOOL)SendMessageA(hwnd, TVM_EXPAND, (WPARAM)code, (LPARAM)item);
}
inline UINT TreeView_GetCount(HWND hwnd) { return (UINT)SendMessageA(hwnd, TVM_GETCOUNT, 0, 0); }
inline UINT TreeView_GetIndent(HWND hwnd) { return (UINT)SendMessageA(hwnd, TVM_GETINDENT, 0, 0); }
inline BOOL TreeView_SetIndent(HWND hwnd, UINT indent) {
  return (BOOL)SendMessageA(hwnd, TVM_SETINDENT, (WPARAM)indent, 0);
}
inline HIMAGELIST TreeView_GetImageList(HWND hwnd, int which) {
  return (HIMAGELIST)SendMessageA(hwnd, TVM_GETIMAGELIST, (WPARAM)which, 0);
}
inline HIMAGELIST TreeView_SetImageList(HWND hwnd, HIMAGELIST list, int which) {
  return (HIMAGELIST)SendMessageA(hwnd, TVM_SETIMAGELIST, (WPARAM)which, (LPARAM)list);
}
inline HTREEITEM TreeView_GetNextItem(HWND hwnd, HTREEITEM item, UINT code) {
  // The relation goes in wParam and the starting item in lParam; the navigation wrappers below
  // differ only in these two. To walk a level, start with TreeView_GetRoot or TreeView_GetChild
  // and follow TreeView_GetNextSibling until NULL. When deleting on the way, fetch the next
  // sibling first.
  return (HTREEITEM)SendMessageA(hwnd, TVM_GETNEXTITEM, (WPARAM)code, (LPARAM)item);
}
inline HTREEITEM TreeView_GetChild(HWND hwnd, HTREEITEM item) { return TreeView_GetNextItem(hwnd, item, TVGN_CHILD); }
inline HTREEITEM TreeView_GetNextSibling(HWND hwnd, HTREEITEM item) {
  return TreeView_GetNextItem(hwnd, item, TVGN_NEXT);
}
inline HTREEITEM TreeView_GetPrevSibling(HWND hwnd, HTREEITEM item) {
  return TreeView_GetNextItem(hwnd, item, TVGN_PREVIOUS);
}
inline HTREEITEM TreeView_GetParent(HWND hwnd, HTREEITEM item) { return TreeView_GetNextItem(hwnd, item, TVGN_PARENT); }
// No starting item is needed, because the answer depends on the control's state alone; the other
// wrappers that pass nullptr do so for the same reason.
inline HTREEITEM TreeView_GetFirstVisible(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_FIRSTVISIBLE); }
inline HTREEITEM TreeView_GetNextVisible(HWND hwnd, HTREEITEM item) {
  return TreeView_GetNextItem(hwnd, item, TVGN_NEXTVISIBLE);
}
inline HTREEITEM TreeView_GetPrevVisible(HWND hwnd, HTREEITEM item) {
  return TreeView_GetNextItem(hwnd, item, TVGN_PREVIOUSVISIBLE);
}
inline HTREEITEM TreeView_GetLastVisible(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_LASTVISIBLE); }
inline HTREEITEM TreeView_GetSelection(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_CARET); }
inline HTREEITEM TreeView_GetDropHilight(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_DROPHILITE); }
inline HTREEITEM TreeView_GetRoot(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_ROOT); }
inline BOOL TreeView_Select(HWND hwnd, HTREEITEM item, UINT code) {
  // One message serves three purposes by its code: moving the selection (TVGN_CARET), marking a
  // drop target (TVGN_DROPHILITE) and scrolling an item to the top (TVGN_FIRSTVISIBLE).
  return (BOOL)SendMessageA(hwnd, TVM_SELECTITEM, (WPARAM)code, (LPARAM)item);
}
inline BOOL TreeView_SelectItem(HWND hwnd, HTREEITEM item) { return TreeView_Select(hwnd, item, TVGN_CARET); }
inline BOOL TreeView_SelectDropTarget(HWND hwnd, HTREEITEM item) { return TreeView_Select(hwnd, item, TVGN_DROPHILITE); }
inline BOOL TreeView_SelectSetFirstVisible(HWND hwnd, HTREEITEM item) {
  return TreeView_Select(hwnd, item, TVGN_FIRSTVISIBLE);
}
// The item is both input and output: set mask and hItem first, and for TVIF_TEXT also pszText and
// cchTextMax.
inline BOOL TreeView_GetItem(HWND hwnd, TVITEMA* item) { return (BOOL)SendMessageA(hwnd, TVM_GETITEMA, 0, (LPARAM)item); }
inline BOOL TreeView_SetItem(HWND hwnd, const TVITEMA* item) {
  return (BOOL)SendMessageA(hwnd, TVM_SETITEMA, 0, (LPARAM)item);
}
// The rectangle of an item's row (code FALSE) or text (TRUE); FALSE when the item is not shown.
inline BOOL TreeView_GetItemRect(HWND hwnd, HTREEITEM item, RECT* rect, BOOL code) {
  *(HTREEITEM*)rect = item;
  // The rectangle's own memory carries the item handle in, and the answer overwrites it. After
  // FALSE the first bytes may still be the handle, so do not use rect as coordinates.
  return (BOOL)SendMessageA(hwnd, TVM_GETITEMRECT, (WPARAM)code, (LPARAM)rect);
}
inline UINT TreeView_GetVisibleCount(HWND hwnd) { return (UINT)SendMessageA(hwnd, TVM_GETVISIBLECOUNT, 0, 0); }
// The item hit comes back both as the result and in ht->hItem; ht->flags tells which part of it
// was hit.
inline HTREEITEM TreeView_HitTest(HWND hwnd, TVHITTESTINFO* ht) {
  return (HTREEITEM)SendMessageA(hwnd, TVM_HITTEST, 0, (LPARAM)ht);
}
inline BOOL TreeView_SortChildren(HWND hwnd, HTREEITEM item, BOOL recurse) {
  return (BOOL)SendMessageA(hwnd, TVM_SORTCHILDREN, (WPARAM)recurse, (LPARAM)item);
}
// The parent whose children are sorted comes from sort->hParent, which is why there is no item
// argument as in TreeView_SortChildren.
inline BOOL TreeView_SortChildrenCB(HWND hwnd, const TVSORTCB* sort, BOOL recurse) {
  return (BOOL)SendMessageA(hwnd, TVM_SORTCHILDRENCB, (WPARAM)recurse, (LPARAM)sort);
}
inline BOOL TreeView_EnsureVisible(HWND hwnd, HTREEITEM item) {
  return (BOOL)SendMessageA(hwnd, TVM_ENSUREVISIBLE, 0, (LPARAM)item);
}
inline int TreeView_SetItemHeight(HWND hwnd, int cy) { return (int)SendMessageA(hwnd, TVM_SETITEMHEIGHT, (WPARAM)cy, 0); }
inline int TreeView_GetItemHeight(HWND hwnd) { return (int)SendMessageA(hwnd, TVM_GETITEMHEIGHT, 0, 0); }
inline COLORREF TreeView_SetBkColor(HWND hwnd, COLORREF c) {
  // Colours travel in lParam with wParam 0, unlike the indent and item height, which travel in
  // wParam.
  return (COLORREF)SendMessageA(hwnd, TVM_SETBKCOLOR, 0, (LPARAM)c);
}
inline COLORREF TreeView_SetTextColor(HWND hwnd, COLORREF c) {
  return (COLORREF)SendMessageA(hwnd, TVM_SETTEXTCOLOR, 0, (LPARAM)c);
}
inline UINT TreeView_GetItemState(HWND hwnd, HTREEITEM item, UINT mask) {
  // Here the item is in wParam and the mask in lParam, the reverse of the wrappers that pass a
  // code with an item.
  return (UINT)SendMessageA(hwnd, TVM_GETITEMSTATE, (WPARAM)item, (LPARAM)mask);
}
