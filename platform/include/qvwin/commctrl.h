// The common controls of the headless window layer: image lists, the header control, the
// list view ("SysListView32"), the tab control ("SysTabControl32") and the up-down control
// ("msctls_updown32"). They keep real state and tell their parent what happens through
// WM_NOTIFY (an NMHDR-led record) and, for the up-down control, WM_VSCROLL / WM_HSCROLL.
// Their styles (LVS_, HDS_, TCS_, UDS_) live in styles.h.
#pragma once

#include "qvwin/controls.h"
#include "qvwin/gdi_types.h"
#include "qvwin/message.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

// ---- Class names and InitCommonControlsEx ----
#define WC_LISTVIEWA "SysListView32"
// The plain names stand for the A forms, and this header declares no wide variants, so text in its
// records and messages is made of char bytes.
#define WC_LISTVIEW WC_LISTVIEWA
#define WC_HEADERA "SysHeader32"
#define WC_HEADER WC_HEADERA
#define WC_TABCONTROLA "SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLA
#define UPDOWN_CLASSA "msctls_updown32"
#define UPDOWN_CLASS UPDOWN_CLASSA

// Each class group has its own bit, so groups combine with OR. InitCommonControlsEx registers
// everything whatever is passed, so leaving a bit out here does not hold a class back.
#define ICC_LISTVIEW_CLASSES 0x00000001u
#define ICC_TREEVIEW_CLASSES 0x00000002u
#define ICC_BAR_CLASSES 0x00000004u
#define ICC_TAB_CLASSES 0x00000008u
#define ICC_UPDOWN_CLASS 0x00000010u
#define ICC_PROGRESS_CLASS 0x00000020u
#define ICC_HOTKEY_CLASS 0x00000040u
#define ICC_ANIMATE_CLASS 0x00000080u
// The union of the eight bits above: 0x01 through 0x80 add up to 0xFF. ICC_STANDARD_CLASSES lies
// outside it and has to be added separately.
#define ICC_WIN95_CLASSES 0x000000FFu
#define ICC_STANDARD_CLASSES 0x00004000u

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

// ---- Notifications (NMHDR and the NM_ codes are in message.h) ----
#define LVN_FIRST (0U - 100U)
// Notification codes are negative numbers held as unsigned: 0U - 300U wraps to 0xFFFFFED4. Each
// control counts downwards from its own base, so HDN_ITEMCHANGED is -301. Compare codes for
// equality or as signed values, since an unsigned comparison against a small number misleads.
#define HDN_FIRST (0U - 300U)
#define TCN_FIRST (0U - 550U)
#define UDN_FIRST (0U - 721U)

// Control kinds for owner drawing, which let a parent that receives one draw message for several
// controls tell which sort sent it.
#define ODT_HEADER 100
#define ODT_TAB 101
#define ODT_LISTVIEW 102

// Both values have a nonzero top byte, which an ordinary 0x00BBGGRR colour never has, so they
// cannot be mistaken for a real colour. White, for example, is 0x00FFFFFF and differs from
// CLR_NONE.
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u
#ifndef I_IMAGECALLBACK
// A marker in place of an image index: the control asks its parent for the image when it needs
// one. Real indexes start at 0, so the negative value is free for this.
#define I_IMAGECALLBACK (-1)
#endif
#define I_IMAGENONE (-2)
#ifndef LPSTR_TEXTCALLBACKA
// A marker pointer, not a string: its value is -1 and it must be compared, never read through. It
// tells the control that the parent supplies the text on request.
#define LPSTR_TEXTCALLBACKA ((LPSTR)(LONG_PTR)-1)
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKA
#endif

// ---- Image lists ----
struct _IMAGELIST;
// The structure is only declared here, so callers can hold and pass the handle but not look
// inside. The separate pointer type also stops another kind of handle from being passed by mistake
// without a cast.
typedef struct _IMAGELIST* HIMAGELIST;

// Bit 0 asks for a mask and the rest choose the colour format, so one depth is combined with
// ILC_MASK. The numbered depths are the bits per pixel themselves: ILC_COLOR24 is 0x18, which is
// 24. ILC_COLOR is 0 and therefore cannot be tested for with &.
#define ILC_MASK 0x0001u
#define ILC_COLOR 0x0000u
#define ILC_COLORDDB 0x00FEu
#define ILC_COLOR4 0x0004u
#define ILC_COLOR8 0x0008u
#define ILC_COLOR16 0x0010u
#define ILC_COLOR24 0x0018u
#define ILC_COLOR32 0x0020u
#define ILD_NORMAL 0x0000u
#define ILD_TRANSPARENT 0x0001u
#define ILD_BLEND25 0x0002u
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND50 0x0004u
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50
#define ILD_MASK 0x0010u
#define ILD_IMAGE 0x0020u
#define ILD_OVERLAYMASK 0x0F00u
// Moves a one-based overlay number into bits 8 to 11, the ones ILD_OVERLAYMASK covers: 2 becomes
// 0x0200. Numbers above 15 would spill out of that field.
#define INDEXTOOVERLAYMASK(i) ((i) << 8)

// One rectangle serves both bitmaps: rcImage marks the place of the image in the colour strip and
// in the mask alike. The bitmaps stay with the list, so a caller must not delete them.
typedef struct _IMAGEINFO {
  HBITMAP hbmImage;
  HBITMAP hbmMask;
  int Unused1;
  int Unused2;
  RECT rcImage;
} IMAGEINFO, *LPIMAGEINFO;

// ---- Header control ----
#define HDM_FIRST 0x1200
// Message numbers are spelled out as offsets from a base per control. The list view starts at
// 0x1000 and its highest message here is 0x108F, the header starts at 0x1200 and the tab control
// at 0x1300, so the ranges do not meet.
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_INSERTITEMA (HDM_FIRST + 1)
#define HDM_DELETEITEM (HDM_FIRST + 2)
#define HDM_GETITEMA (HDM_FIRST + 3)
#define HDM_SETITEMA (HDM_FIRST + 4)
#define HDM_LAYOUT (HDM_FIRST + 5)
#define HDM_HITTEST (HDM_FIRST + 6)
#define HDM_GETITEMRECT (HDM_FIRST + 7)
#define HDM_SETIMAGELIST (HDM_FIRST + 8)
#define HDM_GETIMAGELIST (HDM_FIRST + 9)
#define HDM_INSERTITEM HDM_INSERTITEMA
#define HDM_GETITEM HDM_GETITEMA
#define HDM_SETITEM HDM_SETITEMA

#define HDI_WIDTH 0x0001u
// Width and height share one bit because HDITEMA has the single field cxy for both; which of the
// two it means depends on the direction of the header.
#define HDI_HEIGHT HDI_WIDTH
#define HDI_TEXT 0x0002u
#define HDI_FORMAT 0x0004u
#define HDI_LPARAM 0x0008u
#define HDI_BITMAP 0x0010u
#define HDI_IMAGE 0x0020u
#define HDI_ORDER 0x0080u
#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
// Justification is a two-bit number, not a set of flags, and HDF_LEFT is 0. Mask first and then
// compare, as in (fmt & HDF_JUSTIFYMASK) == HDF_LEFT; a test with & HDF_LEFT is false for every
// format.
#define HDF_JUSTIFYMASK 0x0003
#define HDF_IMAGE 0x0800
#define HDF_BITMAP 0x2000
#define HDF_STRING 0x4000
#define HDF_OWNERDRAW 0x8000

#define HHT_NOWHERE 0x0001u
#define HHT_ONHEADER 0x0002u
#define HHT_ONDIVIDER 0x0004u
#define HHT_ONDIVOPEN 0x0008u
#define HHT_ABOVE 0x0100u
#define HHT_BELOW 0x0200u
#define HHT_TORIGHT 0x0400u
#define HHT_TOLEFT 0x0800u

// Counting goes down from HDN_FIRST, so the divider double click is -305. Offset 4 is not defined
// here; the offsets are written out, so the gap does not shift the codes after it.
#define HDN_ITEMCHANGINGA (HDN_FIRST - 0)
#define HDN_ITEMCHANGEDA (HDN_FIRST - 1)
#define HDN_ITEMCLICKA (HDN_FIRST - 2)
#define HDN_ITEMDBLCLICKA (HDN_FIRST - 3)
#define HDN_DIVIDERDBLCLICKA (HDN_FIRST - 5)
#define HDN_BEGINTRACKA (HDN_FIRST - 6)
#define HDN_ENDTRACKA (HDN_FIRST - 7)
#define HDN_TRACKA (HDN_FIRST - 8)
#define HDN_ITEMCHANGING HDN_ITEMCHANGINGA
#define HDN_ITEMCHANGED HDN_ITEMCHANGEDA
#define HDN_ITEMCLICK HDN_ITEMCLICKA
#define HDN_ITEMDBLCLICK HDN_ITEMDBLCLICKA
#define HDN_DIVIDERDBLCLICK HDN_DIVIDERDBLCLICKA
#define HDN_BEGINTRACK HDN_BEGINTRACKA
#define HDN_ENDTRACK HDN_ENDTRACKA
#define HDN_TRACK HDN_TRACKA

// `mask` holds the HDI_ bits that say which other fields count. When setting, fields without their
// bit are to be left alone; when getting, the bits say what to fill in. A field set without its
// bit has no effect.
typedef struct _HD_ITEMA {
  UINT mask;
  int cxy;
  LPSTR pszText;
  HBITMAP hbm;
  // Size of the caller's buffer at pszText when text is read, the terminating zero included. It
  // plays no part when text is set, where pszText is an ordinary zero-terminated string.
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  // Position on screen counted from the left, which may differ from the item's index once columns
  // have been rearranged.
  int iOrder;
} HDITEMA, *LPHDITEMA, HDITEM, *LPHDITEM, HD_ITEM;

// Carries two pointers because the layout request works both ways: `prc` gives the space available
// and `pwpos` receives the size and place the header should take in it. Both must point at live
// storage during the call.
typedef struct _HD_LAYOUT {
  RECT* prc;
  WINDOWPOS* pwpos;
} HDLAYOUT, *LPHDLAYOUT;

// The caller fills in `pt`, in client coordinates of the header; `flags` (HHT_ bits) and `iItem`
// are the answer.
typedef struct _HD_HITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
} HDHITTESTINFO, *LPHDHITTESTINFO;

// `hdr` has to stay the first member: WM_NOTIFY passes one pointer, which the parent reads as an
// NMHDR to learn the sender and code before casting it to this larger record. The same layout rule
// holds for the other NM records below.
typedef struct tagNMHEADERA {
  NMHDR hdr;
  int iItem;
  int iButton;  // 0 left, 1 right, 2 middle
  HDITEMA* pitem;
} NMHEADERA, *LPNMHEADERA, NMHEADER, *LPNMHEADER;

// ---- List view ----
#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETCALLBACKMASK (LVM_FIRST + 10)
#define LVM_SETCALLBACKMASK (LVM_FIRST + 11)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_FINDITEMA (LVM_FIRST + 13)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_SETITEMPOSITION (LVM_FIRST + 15)
#define LVM_GETITEMPOSITION (LVM_FIRST + 16)
#define LVM_GETSTRINGWIDTHA (LVM_FIRST + 17)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_ARRANGE (LVM_FIRST + 22)
#define LVM_EDITLABELA (LVM_FIRST + 23)
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_SETCOLUMNA (LVM_FIRST + 26)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
// Offsets jump from 31 to 34 here, and again from 51 to 54 and from 67 to 142 further down. The
// numbers are part of the interface, so new messages must not be packed into the gaps by
// renumbering.
#define LVM_GETVIEWRECT (LVM_FIRST + 34)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_GETORIGIN (LVM_FIRST + 41)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_SETITEMPOSITION32 (LVM_FIRST + 49)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_GETITEMSPACING (LVM_FIRST + 51)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_SETVIEW (LVM_FIRST + 142)
#define LVM_GETVIEW (LVM_FIRST + 143)
#define LVM_GETITEM LVM_GETITEMA
#define LVM_SETITEM LVM_SETITEMA
#define LVM_INSERTITEM LVM_INSERTITEMA
#define LVM_FINDITEM LVM_FINDITEMA
#define LVM_GETSTRINGWIDTH LVM_GETSTRINGWIDTHA
#define LVM_GETCOLUMN LVM_GETCOLUMNA
#define LVM_SETCOLUMN LVM_SETCOLUMNA
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNA
#define LVM_GETITEMTEXT LVM_GETITEMTEXTA
#define LVM_SETITEMTEXT LVM_SETITEMTEXTA

// The pair around a change: ITEMCHANGING comes before it, when the parent can still refuse by
// answering TRUE, and ITEMCHANGED after it. As LVN_FIRST is -100, they are -100 and -101.
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_BEGINLABELEDITA (LVN_FIRST - 5)
#define LVN_ENDLABELEDITA (LVN_FIRST - 6)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_BEGINDRAG (LVN_FIRST - 9)
#define LVN_BEGINRDRAG (LVN_FIRST - 11)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
// Sent when the control needs something it does not store, such as text given as
// LPSTR_TEXTCALLBACK. The record is NMLVDISPINFOA, whose item the parent fills in.
#define LVN_GETDISPINFOA (LVN_FIRST - 50)
#define LVN_SETDISPINFOA (LVN_FIRST - 51)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_GETDISPINFO LVN_GETDISPINFOA
#define LVN_SETDISPINFO LVN_SETDISPINFOA

// Successive numbers and not bits: 3 is the list view, not details and small icons together.
// Compare with ==.
#define LV_VIEW_ICON 0x0000
#define LV_VIEW_DETAILS 0x0001
#define LV_VIEW_SMALLICON 0x0002
#define LV_VIEW_LIST 0x0003

#define LVS_EX_GRIDLINES 0x00000001u
#define LVS_EX_SUBITEMIMAGES 0x00000002u
#define LVS_EX_CHECKBOXES 0x00000004u
#define LVS_EX_TRACKSELECT 0x00000008u
#define LVS_EX_HEADERDRAGDROP 0x00000010u
#define LVS_EX_FULLROWSELECT 0x00000020u
#define LVS_EX_ONECLICKACTIVATE 0x00000040u

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVIF_TEXT 0x0001u
#define LVIF_IMAGE 0x0002u
#define LVIF_PARAM 0x0004u
#define LVIF_STATE 0x0008u
#define LVIF_INDENT 0x0010u
#define LVIF_NORECOMPUTE 0x0800u
#define LVIF_DI_SETITEM 0x1000u

#define LVIS_FOCUSED 0x0001u
#define LVIS_SELECTED 0x0002u
#define LVIS_CUT 0x0004u
#define LVIS_DROPHILITED 0x0008u
#define LVIS_OVERLAYMASK 0x0F00u
#define LVIS_STATEIMAGEMASK 0xF000u
// Puts a state image number into bits 12 to 15, the field LVIS_STATEIMAGEMASK covers: 2 gives
// 0x2000. State images count from 1, since 0 in this field means none, and 15 is the largest that
// fits. The cast makes the shift unsigned.
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)

#define LVNI_ALL 0x0000u
// The four state bits have the same values as the LVIS_ ones. The direction bits do not follow the
// header's order: to the left is 0x0400 here, while 0x0400 is to the right in the HHT_ set.
#define LVNI_FOCUSED 0x0001u
#define LVNI_SELECTED 0x0002u
#define LVNI_CUT 0x0004u
#define LVNI_DROPHILITED 0x0008u
#define LVNI_ABOVE 0x0100u
#define LVNI_BELOW 0x0200u
#define LVNI_TOLEFT 0x0400u
#define LVNI_TORIGHT 0x0800u

#define LVFI_PARAM 0x0001u
#define LVFI_STRING 0x0002u
#define LVFI_PARTIAL 0x0008u
#define LVFI_WRAP 0x0020u
#define LVFI_NEARESTXY 0x0040u

// Chooses which part of an item a rectangle is wanted for. The code travels to the control inside
// the RECT itself, as ListView_GetItemRect does it.
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

#define LVHT_NOWHERE 0x0001u
#define LVHT_ONITEMICON 0x0002u
#define LVHT_ONITEMLABEL 0x0004u
#define LVHT_ONITEMSTATEICON 0x0008u
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
// Has the same value as LVHT_ONITEMSTATEICON, so a point above the items also passes a test with &
// LVHT_ONITEM (0x000E). The flags alone cannot separate the two cases; iItem can, being -1 when no
// item was hit.
#define LVHT_ABOVE 0x0008u
#define LVHT_BELOW 0x0010u
#define LVHT_TORIGHT 0x0020u
#define LVHT_TOLEFT 0x0040u

// Bits for LVCOLUMNA only. Similar names have other values in the other mask sets: text is 0x0004
// here but 0x0001 in LVIF_ and TCIF_ and 0x0002 in HDI_, so a mask must come from the set of its
// own record.
#define LVCF_FMT 0x0001u
#define LVCF_WIDTH 0x0002u
#define LVCF_TEXT 0x0004u
#define LVCF_SUBITEM 0x0008u
#define LVCF_IMAGE 0x0010u
#define LVCF_ORDER 0x0020u
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003

// Negative widths are requests, not sizes: fit the contents, or fit the contents and the header
// text.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

#define LVA_DEFAULT 0x0000
#define LVA_ALIGNLEFT 0x0001
#define LVA_ALIGNTOP 0x0002
#define LVA_SNAPTOGRID 0x0005

// Modifier keys held during an activation, as found in NMITEMACTIVATE::uKeyFlags.
#define LVKF_ALT 0x0001u
#define LVKF_CONTROL 0x0002u
#define LVKF_SHIFT 0x0004u

// `mask` (LVIF_ bits) selects the fields that count. A cell is addressed by iItem and iSubItem
// together, subitem 0 being the item's own first column.
typedef struct tagLVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  // Selects the bits of `state` that take part; the others keep their value. With state 0 and
  // stateMask LVIS_SELECTED an item is deselected while its focus and check mark stay.
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
} LVITEMA, *LPLVITEMA, LVITEM, *LPLVITEM, LV_ITEM;

typedef struct tagLVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  LPSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
} LVCOLUMNA, *LPLVCOLUMNA, LVCOLUMN, *LPLVCOLUMN, LV_COLUMN;

// `flags` decides which search field is used: psz for LVFI_STRING, lParam for LVFI_PARAM, and pt
// with vkDirection for LVFI_NEARESTXY.
typedef struct tagLVFINDINFOA {
  UINT flags;
  LPCSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOA, *LPLVFINDINFOA, LVFINDINFO, LV_FINDINFO;

// `pt` goes in and the rest comes back. iSubItem belongs to LVM_SUBITEMHITTEST; a caller of the
// plain hit test should not rely on it.
typedef struct tagLVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
} LVHITTESTINFO, *LPLVHITTESTINFO, LV_HITTESTINFO;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  // New and old state are whole sets of LVIS_ bits, so what happened is their difference. Going
  // from 0x0001 to 0x0003, uNewState & ~uOldState is 0x0002: the item kept the focus and became
  // selected. uChanged says with LVIF_ bits what kind of data changed.
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW, NM_LISTVIEW;

// Begins with the same members in the same order as NMLISTVIEW and adds the modifier keys at the
// end; keep the two in step.
typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

// A request and its answer in one record: item.mask tells the parent what is wanted, and the
// parent writes it into `item` before returning.
typedef struct tagLVDISPINFOA {
  NMHDR hdr;
  LVITEMA item;
} NMLVDISPINFOA, *LPNMLVDISPINFOA, NMLVDISPINFO, LV_DISPINFO;

typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN, LV_KEYDOWN;

// Compares the item parameters of two items; below zero puts the first before the second.
typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// ---- Tab control ----
#define TCM_FIRST 0x1300
// Starts at offset 2 and jumps from 14 to 40 below; as with the other controls, the offsets are
// fixed numbers.
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMA (TCM_FIRST + 5)
#define TCM_SETITEMA (TCM_FIRST + 6)
#define TCM_INSERTITEMA (TCM_FIRST + 7)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_SETITEMEXTRA (TCM_FIRST + 14)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_REMOVEIMAGE (TCM_FIRST + 42)
#define TCM_SETPADDING (TCM_FIRST + 43)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETTOOLTIPS (TCM_FIRST + 45)
#define TCM_SETTOOLTIPS (TCM_FIRST + 46)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_SETMINTABWIDTH (TCM_FIRST + 49)
#define TCM_DESELECTALL (TCM_FIRST + 50)
#define TCM_GETITEM TCM_GETITEMA
#define TCM_SETITEM TCM_SETITEMA
#define TCM_INSERTITEM TCM_INSERTITEMA

#define TCN_KEYDOWN (TCN_FIRST - 0)
// The numbers run against the order of events: SELCHANGING (-552) comes before the selection moves
// and can be refused by answering TRUE, while SELCHANGE (-551) follows once it has moved.
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

#define TCIF_TEXT 0x0001u
#define TCIF_IMAGE 0x0002u
#define TCIF_RTLREADING 0x0004u
#define TCIF_PARAM 0x0008u
#define TCIF_STATE 0x0010u
#define TCIS_BUTTONPRESSED 0x0001u
#define TCIS_HIGHLIGHTED 0x0002u

#define TCHT_NOWHERE 0x0001u
#define TCHT_ONITEMICON 0x0002u
#define TCHT_ONITEMLABEL 0x0004u
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

// `mask` takes TCIF_ bits, and dwStateMask limits which TCIS_ bits of dwState count, in the way
// stateMask does for list view items.
typedef struct tagTCITEMA {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMA, *LPTCITEMA, TCITEM, *LPTCITEM, TC_ITEM;

typedef struct tagTCHITTESTINFO {
  POINT pt;
  UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO, TC_HITTESTINFO;

typedef struct tagTCKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMTCKEYDOWN, TC_KEYDOWN;

// ---- Up-down control ----
#define UD_MAXVAL 0x7fff
// The limits are symmetric, -32767 to 32767, so -32768 is left out although a 16-bit number could
// hold it. Wider ranges need the messages ending in 32.
#define UD_MINVAL (-UD_MAXVAL)
// Numbers from WM_USER up belong to the window class that defines them, so these mean something
// else, or nothing, to a window that is not an up-down control.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
// The older UDM_SETRANGE packs both limits as 16-bit halves of one parameter; this one gives each
// limit a parameter of its own, so 100000 can be passed without being cut.
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UDN_DELTAPOS (UDN_FIRST - 1)

// One step of acceleration: once the button has been held for nSec seconds, the position moves by
// nInc at a time.
typedef struct _UDACCEL {
  UINT nSec;
  UINT nInc;
} UDACCEL, *LPUDACCEL;

// Sent before the position changes: iPos is still the present value and iDelta the proposed step.
// The parent can alter iDelta, or answer nonzero to stop the change.
typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN, NM_UPDOWN;

extern "C" {

// Registers the common control classes (all of them whatever the flags; always TRUE). The
// layer registers them with its other built-in classes too, so dialogs can name them at once.
QVPLAT_API void WINAPI InitCommonControls(void);
QVPLAT_API BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

// Creates an up-down control and sets its buddy, range and position.
QVPLAT_API HWND WINAPI CreateUpDownControl(DWORD style, int x, int y, int cx, int cy, HWND parent, int id,
                                           HINSTANCE inst, HWND buddy, int upper, int lower, int pos);

// An image list: `cx` x `cy` images kept in order, with a mask when `flags` has ILC_MASK.
// NULL for a size of 0 or less.
QVPLAT_API HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// FALSE for NULL or a list already destroyed.
QVPLAT_API BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
QVPLAT_API int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
// Grows (with empty images) or shrinks the list.
QVPLAT_API BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT count);
// Appends the images a bitmap holds side by side (its width / cx of them); a monochrome
// `mask` (white = transparent) applies to lists with ILC_MASK. The first new index, or -1.
QVPLAT_API int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP image, HBITMAP mask);
// As ImageList_Add, pixels of colour `maskColor` becoming transparent (ILC_MASK lists).
QVPLAT_API int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP image, COLORREF maskColor);
// The image keeps its place, so indexes stored in items go on pointing at the right picture;
// removing and adding again would move the images behind it.
QVPLAT_API BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP image, HBITMAP mask);
// Removes image `i`, or all images for -1.
QVPLAT_API BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
// Draws image `i` at (x, y): transparent pixels show what is under them unless the list has a
// background colour and ILD_TRANSPARENT is not given; ILD_SELECTED / ILD_FOCUS blend with the
// highlight colour; ILD_MASK draws the mask (black = opaque).
QVPLAT_API BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdc, int x, int y, UINT style);
// `dx` and `dy` give the size of the part to draw, 0 meaning the full image size. `bk` and `fg`
// also accept CLR_NONE and CLR_DEFAULT in place of a colour.
QVPLAT_API BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdc, int x, int y, int dx, int dy, COLORREF bk,
                                        COLORREF fg, UINT style);
QVPLAT_API BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
// Changes the image size and removes every image.
QVPLAT_API BOOL WINAPI ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy);
// Answers with the previous colour, so a caller can put it back. CLR_NONE means no background,
// which is the case in which ImageList_Draw lets the pixels underneath show.
QVPLAT_API COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF bk);
QVPLAT_API COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl);
// The list's image strip and mask as bitmaps owned by the list, and the image's rectangle in them.
QVPLAT_API BOOL WINAPI ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* info);
// A list of images `cx` wide made from bitmap resource `name` of `inst` (IMAGE_BITMAP only);
// `mask` CLR_NONE gives no mask, CLR_DEFAULT takes the top-left pixel's colour.
QVPLAT_API HIMAGELIST WINAPI ImageList_LoadImageA(HINSTANCE inst, LPCSTR name, int cx, int grow, COLORREF mask,
                                                  UINT type, UINT flags);
// A new list with the same images.
QVPLAT_API HIMAGELIST WINAPI ImageList_Duplicate(HIMAGELIST himl);
}

#define ImageList_LoadImage ImageList_LoadImageA
// Fixes the type to IMAGE_BITMAP, the one kind ImageList_LoadImageA takes, and passes no load
// flags.
#define ImageList_LoadBitmap(hi, lpbmp, cx, cGrow, crMask) \
  ImageList_LoadImageA(hi, lpbmp, cx, cGrow, crMask, IMAGE_BITMAP, 0)
#define ImageList_RemoveAll(himl) ImageList_Remove(himl, -1)

namespace qvp {

// Registers the classes of this header as system classes (called once by the layer).
QVPLAT_API void RegisterCommonControlClasses();

}  // namespace qvp

// ---- Message wrappers, as the platform's SDK has them ----
namespace qvp::detail {
// Lets the wrappers below pass integers, handles, data pointers and function pointers alike.
// Because the casts accept nearly anything, the parameter types of each wrapper are the only check
// that a message gets the right kind of record.
template <class W, class L>
inline LRESULT Send(HWND h, UINT m, W w, L l) {
  // The C-style casts also drop const, which is how a const LVITEMA* gets through. Negative
  // integers are sign-extended, so an index of -1 arrives with all bits set and reads back as -1.
  return SendMessageA(h, m, (WPARAM)(w), (LPARAM)(l));
}
}  // namespace qvp::detail

// These wrappers are functions and not macros, so each argument is evaluated once. The casts on
// the result only narrow LRESULT to the type that the message answers with.
inline int ListView_GetItemCount(HWND h) { return (int)qvp::detail::Send(h, LVM_GETITEMCOUNT, 0, 0); }
inline BOOL ListView_GetItem(HWND h, LVITEMA* it) { return (BOOL)qvp::detail::Send(h, LVM_GETITEMA, 0, it); }
inline BOOL ListView_SetItem(HWND h, const LVITEMA* it) { return (BOOL)qvp::detail::Send(h, LVM_SETITEMA, 0, it); }
// The position comes from it->iItem, so wParam is 0; ListView_InsertColumn differs and passes its
// index separately. Use the returned index, since a sorted list may place the item elsewhere.
inline int ListView_InsertItem(HWND h, const LVITEMA* it) { return (int)qvp::detail::Send(h, LVM_INSERTITEMA, 0, it); }
inline BOOL ListView_DeleteItem(HWND h, int i) { return (BOOL)qvp::detail::Send(h, LVM_DELETEITEM, i, 0); }
inline BOOL ListView_DeleteAllItems(HWND h) { return (BOOL)qvp::detail::Send(h, LVM_DELETEALLITEMS, 0, 0); }
// The search starts after item `i`, so -1 includes item 0. To visit the selected items, begin with
// -1, pass LVNI_SELECTED and feed each result back in until -1 comes back. The flags fit in the
// low word that MAKELPARAM gives them.
inline int ListView_GetNextItem(HWND h, int i, UINT flags) {
  return (int)qvp::detail::Send(h, LVM_GETNEXTITEM, i, MAKELPARAM(flags, 0));
}
// As with ListView_GetNextItem, the search begins after `start`, and -1 covers the whole list.
inline int ListView_FindItem(HWND h, int start, const LVFINDINFOA* fi) {
  return (int)qvp::detail::Send(h, LVM_FINDITEMA, start, fi);
}
inline BOOL ListView_GetItemRect(HWND h, int i, RECT* r, int code) {
  // The rectangle is input as well as output: the control reads the LVIR_ code from `left` before
  // overwriting it. Setting it after the send would ask for whatever part the old value happened
  // to name.
  if (r) r->left = code;
  return (BOOL)qvp::detail::Send(h, LVM_GETITEMRECT, i, r);
}
inline BOOL ListView_GetSubItemRect(HWND h, int i, int sub, int code, RECT* r) {
  if (r) {
    // Two inputs travel in the rectangle here: for column 3 and LVIR_LABEL, `top` is 3 and `left`
    // is 2 when the message goes out. Anything the caller had in these two members is lost.
    r->top = sub;
    r->left = code;
  }
  return (BOOL)qvp::detail::Send(h, LVM_GETSUBITEMRECT, i, r);
}
inline int ListView_HitTest(HWND h, LVHITTESTINFO* info) { return (int)qvp::detail::Send(h, LVM_HITTEST, 0, info); }
inline int ListView_SubItemHitTest(HWND h, LVHITTESTINFO* info) {
  return (int)qvp::detail::Send(h, LVM_SUBITEMHITTEST, 0, info);
}
inline BOOL ListView_EnsureVisible(HWND h, int i, BOOL partialOK) {
  return (BOOL)qvp::detail::Send(h, LVM_ENSUREVISIBLE, i, MAKELPARAM(partialOK, 0));
}
// Each distance has a whole parameter to itself, so negative values keep their sign without any
// packing into 16 bits.
inline BOOL ListView_Scroll(HWND h, int dx, int dy) { return (BOOL)qvp::detail::Send(h, LVM_SCROLL, dx, dy); }
inline BOOL ListView_RedrawItems(HWND h, int first, int last) {
  return (BOOL)qvp::detail::Send(h, LVM_REDRAWITEMS, first, last);
}
inline BOOL ListView_Arrange(HWND h, UINT code) { return (BOOL)qvp::detail::Send(h, LVM_ARRANGE, code, 0); }
inline BOOL ListView_GetColumn(HWND h, int i, LVCOLUMNA* c) { return (BOOL)qvp::detail::Send(h, LVM_GETCOLUMNA, i, c); }
inline BOOL ListView_SetColumn(HWND h, int i, const LVCOLUMNA* c) {
  return (BOOL)qvp::detail::Send(h, LVM_SETCOLUMNA, i, c);
}
inline int ListView_InsertColumn(HWND h, int i, const LVCOLUMNA* c) {
  return (int)qvp::detail::Send(h, LVM_INSERTCOLUMNA, i, c);
}
inline BOOL ListView_DeleteColumn(HWND h, int i) { return (BOOL)qvp::detail::Send(h, LVM_DELETECOLUMN, i, 0); }
inline int ListView_GetColumnWidth(HWND h, int i) { return (int)qvp::detail::Send(h, LVM_GETCOLUMNWIDTH, i, 0); }
inline BOOL ListView_SetColumnWidth(HWND h, int i, int cx) {
  // Only the low 16 bits of the width are sent. LVSCW_AUTOSIZE (-1) arrives as 0x0000FFFF, so it
  // is a negative number only when the low word is read as signed 16-bit.
  return (BOOL)qvp::detail::Send(h, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(cx, 0));
}
// The result is a header control window, so the Header_ wrappers below can be used on it.
inline HWND ListView_GetHeader(HWND h) { return (HWND)qvp::detail::Send(h, LVM_GETHEADER, 0, 0); }
inline int ListView_GetTopIndex(HWND h) { return (int)qvp::detail::Send(h, LVM_GETTOPINDEX, 0, 0); }
inline int ListView_GetCountPerPage(HWND h) { return (int)qvp::detail::Send(h, LVM_GETCOUNTPERPAGE, 0, 0); }
inline BOOL ListView_Update(HWND h, int i) { return (BOOL)qvp::detail::Send(h, LVM_UPDATE, i, 0); }
inline HIMAGELIST ListView_GetImageList(HWND h, int which) {
  return (HIMAGELIST)qvp::detail::Send(h, LVM_GETIMAGELIST, which, 0);
}
// `which` is an LVSIL_ value and goes in wParam, with the list in lParam. The answer is the list
// that was set before, or NULL if there was none.
inline HIMAGELIST ListView_SetImageList(HWND h, HIMAGELIST il, int which) {
  return (HIMAGELIST)qvp::detail::Send(h, LVM_SETIMAGELIST, which, il);
}
inline UINT ListView_GetItemState(HWND h, int i, UINT mask) {
  return (UINT)qvp::detail::Send(h, LVM_GETITEMSTATE, i, mask);
}
// Item -1 sets the state of every item.
inline BOOL ListView_SetItemState(HWND h, int i, UINT state, UINT mask) {
  // Zeroing the record leaves its `mask` and iItem at 0: this message takes the index from wParam
  // and looks at state and stateMask only.
  LVITEMA it{};
  it.stateMask = mask;
  it.state = state;
  return (BOOL)qvp::detail::Send(h, LVM_SETITEMSTATE, i, &it);
}
inline BOOL ListView_SetCheckState(HWND h, int i, BOOL check) {
  // A check box is a state image: 1 is the empty box and 2 the ticked one, giving 0x1000 or
  // 0x2000. Any nonzero `check` counts as ticked. The mask confines the change to that field, so
  // selection and focus are untouched.
  return ListView_SetItemState(h, i, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}
// 1 checked, 0 unchecked (UINT_MAX without check boxes).
inline UINT ListView_GetCheckState(HWND h, int i) {
  // Undoes the mapping above: 0x2000 shifts down to 2 and gives 1, 0x1000 gives 0. With no state
  // image, 0 - 1 wraps round, so compare the result with 1 instead of testing it for nonzero.
  return (ListView_GetItemState(h, i, LVIS_STATEIMAGEMASK) >> 12) - 1;
}
inline int ListView_GetItemText(HWND h, int i, int sub, LPSTR text, int max) {
  // The item index goes in wParam, while the record carries the column and the buffer. `text` must
  // have room for `max` characters, the terminating zero included.
  LVITEMA it{};
  it.iSubItem = sub;
  it.cchTextMax = max;
  it.pszText = text;
  return (int)qvp::detail::Send(h, LVM_GETITEMTEXTA, i, &it);
}
// `text` is not const because LVITEMA::pszText serves reading as well. LPSTR_TEXTCALLBACK may be
// passed to have the parent supply the text.
inline BOOL ListView_SetItemText(HWND h, int i, int sub, LPSTR text) {
  LVITEMA it{};
  it.iSubItem = sub;
  it.pszText = text;
  return (BOOL)qvp::detail::Send(h, LVM_SETITEMTEXTA, i, &it);
}
inline BOOL ListView_SortItems(HWND h, PFNLVCOMPARE fn, LPARAM data) {
  // The arguments swap places: `data` goes in wParam and the function in lParam. `fn` gets the
  // lParam values of two items and then `data`, so items that were inserted without a useful
  // lParam cannot be told apart by it.
  return (BOOL)qvp::detail::Send(h, LVM_SORTITEMS, data, fn);
}
inline UINT ListView_GetSelectedCount(HWND h) { return (UINT)qvp::detail::Send(h, LVM_GETSELECTEDCOUNT, 0, 0); }
inline int ListView_GetSelectionMark(HWND h) { return (int)qvp::detail::Send(h, LVM_GETSELECTIONMARK, 0, 0); }
inline int ListView_SetSelectionMark(HWND h, int i) { return (int)qvp::detail::Send(h, LVM_SETSELECTIONMARK, 0, i); }
inline DWORD ListView_SetExtendedListViewStyle(HWND h, DWORD ex) {
  // A mask of 0 means every extended style is taken from `ex`, so styles not named in it are
  // switched off. To add one this way, OR it with the result of ListView_GetExtendedListViewStyle.
  return (DWORD)qvp::detail::Send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex);
}
// Changes only the styles in `mask`: LVS_EX_CHECKBOXES for both arguments adds check boxes, and
// the same mask with `ex` 0 takes them away, other styles staying as they are.
inline DWORD ListView_SetExtendedListViewStyleEx(HWND h, DWORD mask, DWORD ex) {
  return (DWORD)qvp::detail::Send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, ex);
}
inline DWORD ListView_GetExtendedListViewStyle(HWND h) {
  return (DWORD)qvp::detail::Send(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
}
inline BOOL ListView_SetBkColor(HWND h, COLORREF c) { return (BOOL)qvp::detail::Send(h, LVM_SETBKCOLOR, 0, c); }
inline BOOL ListView_SetTextColor(HWND h, COLORREF c) { return (BOOL)qvp::detail::Send(h, LVM_SETTEXTCOLOR, 0, c); }
inline BOOL ListView_SetTextBkColor(HWND h, COLORREF c) {
  return (BOOL)qvp::detail::Send(h, LVM_SETTEXTBKCOLOR, 0, c);
}
inline int ListView_GetStringWidth(HWND h, LPCSTR s) { return (int)qvp::detail::Send(h, LVM_GETSTRINGWIDTHA, 0, s); }
// The answer is 1 for success and -1 for failure, so it must not be tested as a BOOL.
inline int ListView_SetView(HWND h, DWORD view) { return (int)qvp::detail::Send(h, LVM_SETVIEW, view, 0); }
inline DWORD ListView_GetView(HWND h) { return (DWORD)qvp::detail::Send(h, LVM_GETVIEW, 0, 0); }
// `mask` names the LVIS_ bits that the parent keeps track of itself; the control asks for those
// instead of storing them.
inline BOOL ListView_SetCallbackMask(HWND h, UINT mask) {
  return (BOOL)qvp::detail::Send(h, LVM_SETCALLBACKMASK, mask, 0);
}

inline int Header_GetItemCount(HWND h) { return (int)qvp::detail::Send(h, HDM_GETITEMCOUNT, 0, 0); }
inline int Header_InsertItem(HWND h, int i, const HDITEMA* it) {
  return (int)qvp::detail::Send(h, HDM_INSERTITEMA, i, it);
}
inline BOOL Header_DeleteItem(HWND h, int i) { return (BOOL)qvp::detail::Send(h, HDM_DELETEITEM, i, 0); }
inline BOOL Header_GetItem(HWND h, int i, HDITEMA* it) { return (BOOL)qvp::detail::Send(h, HDM_GETITEMA, i, it); }
inline BOOL Header_SetItem(HWND h, int i, HDITEMA* it) { return (BOOL)qvp::detail::Send(h, HDM_SETITEMA, i, it); }
// Both pointers inside `lay` must be set before the call, as the results are written through them.
inline BOOL Header_Layout(HWND h, HDLAYOUT* lay) { return (BOOL)qvp::detail::Send(h, HDM_LAYOUT, 0, lay); }
inline BOOL Header_GetItemRect(HWND h, int i, RECT* r) { return (BOOL)qvp::detail::Send(h, HDM_GETITEMRECT, i, r); }

inline int TabCtrl_GetItemCount(HWND h) { return (int)qvp::detail::Send(h, TCM_GETITEMCOUNT, 0, 0); }
inline BOOL TabCtrl_GetItem(HWND h, int i, TCITEMA* it) { return (BOOL)qvp::detail::Send(h, TCM_GETITEMA, i, it); }
inline BOOL TabCtrl_SetItem(HWND h, int i, const TCITEMA* it) {
  return (BOOL)qvp::detail::Send(h, TCM_SETITEMA, i, it);
}
inline int TabCtrl_InsertItem(HWND h, int i, const TCITEMA* it) {
  return (int)qvp::detail::Send(h, TCM_INSERTITEMA, i, it);
}
inline BOOL TabCtrl_DeleteItem(HWND h, int i) { return (BOOL)qvp::detail::Send(h, TCM_DELETEITEM, i, 0); }
inline BOOL TabCtrl_DeleteAllItems(HWND h) { return (BOOL)qvp::detail::Send(h, TCM_DELETEALLITEMS, 0, 0); }
inline BOOL TabCtrl_GetItemRect(HWND h, int i, RECT* r) { return (BOOL)qvp::detail::Send(h, TCM_GETITEMRECT, i, r); }
inline int TabCtrl_GetCurSel(HWND h) { return (int)qvp::detail::Send(h, TCM_GETCURSEL, 0, 0); }
inline int TabCtrl_SetCurSel(HWND h, int i) { return (int)qvp::detail::Send(h, TCM_SETCURSEL, i, 0); }
inline int TabCtrl_HitTest(HWND h, TCHITTESTINFO* info) { return (int)qvp::detail::Send(h, TCM_HITTEST, 0, info); }
// `r` is changed in place. TRUE turns a wanted display area into the window rectangle that holds
// it, FALSE turns a window rectangle into the display area left beside the tabs.
inline void TabCtrl_AdjustRect(HWND h, BOOL larger, RECT* r) { qvp::detail::Send(h, TCM_ADJUSTRECT, larger, r); }
inline DWORD TabCtrl_SetItemSize(HWND h, int x, int y) {
  // Width goes in the low word and height in the high word: 80 by 20 is sent as 0x00140050. The
  // previous size comes back packed in the same way.
  return (DWORD)qvp::detail::Send(h, TCM_SETITEMSIZE, 0, MAKELPARAM(x, y));
}
inline int TabCtrl_GetRowCount(HWND h) { return (int)qvp::detail::Send(h, TCM_GETROWCOUNT, 0, 0); }
inline int TabCtrl_GetCurFocus(HWND h) { return (int)qvp::detail::Send(h, TCM_GETCURFOCUS, 0, 0); }
inline void TabCtrl_SetCurFocus(HWND h, int i) { qvp::detail::Send(h, TCM_SETCURFOCUS, i, 0); }
// A tab control has a single image list, so there is no LVSIL_ kind to pass as there is for a list
// view. The previous list is returned.
inline HIMAGELIST TabCtrl_SetImageList(HWND h, HIMAGELIST il) {
  return (HIMAGELIST)qvp::detail::Send(h, TCM_SETIMAGELIST, 0, il);
}
inline HIMAGELIST TabCtrl_GetImageList(HWND h) { return (HIMAGELIST)qvp::detail::Send(h, TCM_GETIMAGELIST, 0, 0); }
