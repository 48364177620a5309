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
#define WC_LISTVIEW WC_LISTVIEWA
#define WC_HEADERA "SysHeader32"
#define WC_HEADER WC_HEADERA
#define WC_TABCONTROLA "SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLA
#define UPDOWN_CLASSA "msctls_updown32"
#define UPDOWN_CLASS UPDOWN_CLASSA

#define ICC_LISTVIEW_CLASSES 0x00000001u
#define ICC_TREEVIEW_CLASSES 0x00000002u
#define ICC_BAR_CLASSES 0x00000004u
#define ICC_TAB_CLASSES 0x00000008u
#define ICC_UPDOWN_CLASS 0x00000010u
#define ICC_PROGRESS_CLASS 0x00000020u
#define ICC_HOTKEY_CLASS 0x00000040u
#define ICC_ANIMATE_CLASS 0x00000080u
#define ICC_WIN95_CLASSES 0x000000FFu
#define ICC_STANDARD_CLASSES 0x00004000u

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

// ---- Notifications shared by all common controls ----
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

#define NM_FIRST (0U - 0U)
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)

#define LVN_FIRST (0U - 100U)
#define HDN_FIRST (0U - 300U)
#define TCN_FIRST (0U - 550U)
#define UDN_FIRST (0U - 721U)

#define ODT_HEADER 100
#define ODT_TAB 101
#define ODT_LISTVIEW 102

#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)
#define LPSTR_TEXTCALLBACKA ((LPSTR)(LONG_PTR)-1)
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKA

// ---- Image lists ----
typedef struct _IMAGELIST* HIMAGELIST;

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
#define INDEXTOOVERLAYMASK(i) ((i) << 8)

typedef struct _IMAGEINFO {
  HBITMAP hbmImage;
  HBITMAP hbmMask;
  int Unused1;
  int Unused2;
  RECT rcImage;
} IMAGEINFO, *LPIMAGEINFO;

// ---- Header control ----
#define HDM_FIRST 0x1200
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

typedef struct _HD_ITEMA {
  UINT mask;
  int cxy;
  LPSTR pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
} HDITEMA, *LPHDITEMA, HDITEM, *LPHDITEM, HD_ITEM;

typedef struct _HD_LAYOUT {
  RECT* prc;
  WINDOWPOS* pwpos;
} HDLAYOUT, *LPHDLAYOUT;

typedef struct _HD_HITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
} HDHITTESTINFO, *LPHDHITTESTINFO;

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
#define LVN_GETDISPINFOA (LVN_FIRST - 50)
#define LVN_SETDISPINFOA (LVN_FIRST - 51)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_GETDISPINFO LVN_GETDISPINFOA
#define LVN_SETDISPINFO LVN_SETDISPINFOA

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
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)

#define LVNI_ALL 0x0000u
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

#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

#define LVHT_NOWHERE 0x0001u
#define LVHT_ONITEMICON 0x0002u
#define LVHT_ONITEMLABEL 0x0004u
#define LVHT_ONITEMSTATEICON 0x0008u
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
#define LVHT_ABOVE 0x0008u
#define LVHT_BELOW 0x0010u
#define LVHT_TORIGHT 0x0020u
#define LVHT_TOLEFT 0x0040u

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

#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

#define LVA_DEFAULT 0x0000
#define LVA_ALIGNLEFT 0x0001
#define LVA_ALIGNTOP 0x0002
#define LVA_SNAPTOGRID 0x0005

#define LVKF_ALT 0x0001u
#define LVKF_CONTROL 0x0002u
#define LVKF_SHIFT 0x0004u

typedef struct tagLVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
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

typedef struct tagLVFINDINFOA {
  UINT flags;
  LPCSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOA, *LPLVFINDINFOA, LVFINDINFO, LV_FINDINFO;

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
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW, NM_LISTVIEW;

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
#define UD_MINVAL (-UD_MAXVAL)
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
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UDN_DELTAPOS (UDN_FIRST - 1)

typedef struct _UDACCEL {
  UINT nSec;
  UINT nInc;
} UDACCEL, *LPUDACCEL;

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
QVPLAT_API BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP image, HBITMAP mask);
// Removes image `i`, or all images for -1.
QVPLAT_API BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
// Draws image `i` at (x, y): transparent pixels show what is under them unless the list has a
// background colour and ILD_TRANSPARENT is not given; ILD_SELECTED / ILD_FOCUS blend with the
// highlight colour; ILD_MASK draws the mask (black = opaque).
QVPLAT_API BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdc, int x, int y, UINT style);
QVPLAT_API BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdc, int x, int y, int dx, int dy, COLORREF bk,
                                        COLORREF fg, UINT style);
QVPLAT_API BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
// Changes the image size and removes every image.
QVPLAT_API BOOL WINAPI ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy);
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
#define ImageList_LoadBitmap(hi, lpbmp, cx, cGrow, crMask) \
  ImageList_LoadImageA(hi, lpbmp, cx, cGrow, crMask, IMAGE_BITMAP, 0)
#define ImageList_RemoveAll(himl) ImageList_Remove(himl, -1)

namespace qvp {

// Registers the classes of this header as system classes (called once by the layer).
QVPLAT_API void RegisterCommonControlClasses();

}  // namespace qvp

// ---- Message wrappers, as the platform's SDK has them ----
#define QV_SM(h, m, w, l) SendMessageA((h), (m), (WPARAM)(w), (LPARAM)(l))

#define ListView_GetItemCount(h) (int)QV_SM(h, LVM_GETITEMCOUNT, 0, 0)
#define ListView_GetItem(h, pitem) (BOOL)QV_SM(h, LVM_GETITEMA, 0, pitem)
#define ListView_SetItem(h, pitem) (BOOL)QV_SM(h, LVM_SETITEMA, 0, pitem)
#define ListView_InsertItem(h, pitem) (int)QV_SM(h, LVM_INSERTITEMA, 0, pitem)
#define ListView_DeleteItem(h, i) (BOOL)QV_SM(h, LVM_DELETEITEM, i, 0)
#define ListView_DeleteAllItems(h) (BOOL)QV_SM(h, LVM_DELETEALLITEMS, 0, 0)
#define ListView_GetNextItem(h, i, flags) (int)QV_SM(h, LVM_GETNEXTITEM, i, MAKELPARAM((flags), 0))
#define ListView_FindItem(h, start, plvfi) (int)QV_SM(h, LVM_FINDITEMA, start, plvfi)
#define ListView_GetItemRect(h, i, prc, code) \
  ((prc) ? ((prc)->left = (code), (BOOL)QV_SM(h, LVM_GETITEMRECT, i, prc)) : (BOOL)QV_SM(h, LVM_GETITEMRECT, i, 0))
#define ListView_HitTest(h, pinfo) (int)QV_SM(h, LVM_HITTEST, 0, pinfo)
#define ListView_SubItemHitTest(h, pinfo) (int)QV_SM(h, LVM_SUBITEMHITTEST, 0, pinfo)
#define ListView_EnsureVisible(h, i, partialOK) (BOOL)QV_SM(h, LVM_ENSUREVISIBLE, i, MAKELPARAM((partialOK), 0))
#define ListView_Scroll(h, dx, dy) (BOOL)QV_SM(h, LVM_SCROLL, dx, dy)
#define ListView_RedrawItems(h, first, last) (BOOL)QV_SM(h, LVM_REDRAWITEMS, first, last)
#define ListView_Arrange(h, code) (BOOL)QV_SM(h, LVM_ARRANGE, code, 0)
#define ListView_GetColumn(h, i, pcol) (BOOL)QV_SM(h, LVM_GETCOLUMNA, i, pcol)
#define ListView_SetColumn(h, i, pcol) (BOOL)QV_SM(h, LVM_SETCOLUMNA, i, pcol)
#define ListView_InsertColumn(h, i, pcol) (int)QV_SM(h, LVM_INSERTCOLUMNA, i, pcol)
#define ListView_DeleteColumn(h, i) (BOOL)QV_SM(h, LVM_DELETECOLUMN, i, 0)
#define ListView_GetColumnWidth(h, i) (int)QV_SM(h, LVM_GETCOLUMNWIDTH, i, 0)
#define ListView_SetColumnWidth(h, i, cx) (BOOL)QV_SM(h, LVM_SETCOLUMNWIDTH, i, MAKELPARAM((cx), 0))
#define ListView_GetHeader(h) (HWND)QV_SM(h, LVM_GETHEADER, 0, 0)
#define ListView_GetTopIndex(h) (int)QV_SM(h, LVM_GETTOPINDEX, 0, 0)
#define ListView_GetCountPerPage(h) (int)QV_SM(h, LVM_GETCOUNTPERPAGE, 0, 0)
#define ListView_Update(h, i) (BOOL)QV_SM(h, LVM_UPDATE, i, 0)
#define ListView_GetImageList(h, which) (HIMAGELIST)QV_SM(h, LVM_GETIMAGELIST, which, 0)
#define ListView_SetImageList(h, himl, which) (HIMAGELIST)QV_SM(h, LVM_SETIMAGELIST, which, himl)
#define ListView_GetItemState(h, i, mask) (UINT)QV_SM(h, LVM_GETITEMSTATE, i, mask)
#define ListView_SetItemState(h, i, data, mask)        \
  do {                                                 \
    LVITEMA qv_lvi_{};                                 \
    qv_lvi_.stateMask = (mask);                        \
    qv_lvi_.state = (data);                            \
    QV_SM(h, LVM_SETITEMSTATE, i, &qv_lvi_);           \
  } while (0)
#define ListView_SetCheckState(h, i, check) \
  ListView_SetItemState(h, i, INDEXTOSTATEIMAGEMASK((check) ? 2 : 1), LVIS_STATEIMAGEMASK)
#define ListView_GetCheckState(h, i) \
  ((((UINT)QV_SM(h, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK)) >> 12) - 1)
#define ListView_GetItemText(h, i, sub, text, max)   \
  do {                                               \
    LVITEMA qv_lvi_{};                               \
    qv_lvi_.iSubItem = (sub);                        \
    qv_lvi_.cchTextMax = (max);                      \
    qv_lvi_.pszText = (text);                        \
    QV_SM(h, LVM_GETITEMTEXTA, i, &qv_lvi_);         \
  } while (0)
#define ListView_SetItemText(h, i, sub, text)        \
  do {                                               \
    LVITEMA qv_lvi_{};                               \
    qv_lvi_.iSubItem = (sub);                        \
    qv_lvi_.pszText = (text);                        \
    QV_SM(h, LVM_SETITEMTEXTA, i, &qv_lvi_);         \
  } while (0)
#define ListView_SortItems(h, fn, lp) (BOOL)QV_SM(h, LVM_SORTITEMS, lp, (PFNLVCOMPARE)(fn))
#define ListView_GetSelectedCount(h) (UINT)QV_SM(h, LVM_GETSELECTEDCOUNT, 0, 0)
#define ListView_GetSelectionMark(h) (int)QV_SM(h, LVM_GETSELECTIONMARK, 0, 0)
#define ListView_SetSelectionMark(h, i) (int)QV_SM(h, LVM_SETSELECTIONMARK, 0, i)
#define ListView_SetExtendedListViewStyle(h, ex) (DWORD)QV_SM(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex)
#define ListView_SetExtendedListViewStyleEx(h, mask, ex) (DWORD)QV_SM(h, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, ex)
#define ListView_GetExtendedListViewStyle(h) (DWORD)QV_SM(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)
#define ListView_SetBkColor(h, c) (BOOL)QV_SM(h, LVM_SETBKCOLOR, 0, c)
#define ListView_SetTextColor(h, c) (BOOL)QV_SM(h, LVM_SETTEXTCOLOR, 0, c)
#define ListView_SetTextBkColor(h, c) (BOOL)QV_SM(h, LVM_SETTEXTBKCOLOR, 0, c)
#define ListView_GetStringWidth(h, s) (int)QV_SM(h, LVM_GETSTRINGWIDTHA, 0, s)
#define ListView_SetView(h, v) (int)QV_SM(h, LVM_SETVIEW, v, 0)
#define ListView_GetView(h) (DWORD)QV_SM(h, LVM_GETVIEW, 0, 0)
#define ListView_SetCallbackMask(h, m) (BOOL)QV_SM(h, LVM_SETCALLBACKMASK, m, 0)

#define Header_GetItemCount(h) (int)QV_SM(h, HDM_GETITEMCOUNT, 0, 0)
#define Header_InsertItem(h, i, phdi) (int)QV_SM(h, HDM_INSERTITEMA, i, phdi)
#define Header_DeleteItem(h, i) (BOOL)QV_SM(h, HDM_DELETEITEM, i, 0)
#define Header_GetItem(h, i, phdi) (BOOL)QV_SM(h, HDM_GETITEMA, i, phdi)
#define Header_SetItem(h, i, phdi) (BOOL)QV_SM(h, HDM_SETITEMA, i, phdi)
#define Header_Layout(h, playout) (BOOL)QV_SM(h, HDM_LAYOUT, 0, playout)
#define Header_GetItemRect(h, i, prc) (BOOL)QV_SM(h, HDM_GETITEMRECT, i, prc)

#define TabCtrl_GetItemCount(h) (int)QV_SM(h, TCM_GETITEMCOUNT, 0, 0)
#define TabCtrl_GetItem(h, i, pitem) (BOOL)QV_SM(h, TCM_GETITEMA, i, pitem)
#define TabCtrl_SetItem(h, i, pitem) (BOOL)QV_SM(h, TCM_SETITEMA, i, pitem)
#define TabCtrl_InsertItem(h, i, pitem) (int)QV_SM(h, TCM_INSERTITEMA, i, pitem)
#define TabCtrl_DeleteItem(h, i) (BOOL)QV_SM(h, TCM_DELETEITEM, i, 0)
#define TabCtrl_DeleteAllItems(h) (BOOL)QV_SM(h, TCM_DELETEALLITEMS, 0, 0)
#define TabCtrl_GetItemRect(h, i, prc) (BOOL)QV_SM(h, TCM_GETITEMRECT, i, prc)
#define TabCtrl_GetCurSel(h) (int)QV_SM(h, TCM_GETCURSEL, 0, 0)
#define TabCtrl_SetCurSel(h, i) (int)QV_SM(h, TCM_SETCURSEL, i, 0)
#define TabCtrl_HitTest(h, pinfo) (int)QV_SM(h, TCM_HITTEST, 0, pinfo)
#define TabCtrl_AdjustRect(h, larger, prc) (void)QV_SM(h, TCM_ADJUSTRECT, larger, prc)
#define TabCtrl_SetItemSize(h, x, y) (DWORD)QV_SM(h, TCM_SETITEMSIZE, 0, MAKELPARAM(x, y))
#define TabCtrl_GetRowCount(h) (int)QV_SM(h, TCM_GETROWCOUNT, 0, 0)
#define TabCtrl_GetCurFocus(h) (int)QV_SM(h, TCM_GETCURFOCUS, 0, 0)
#define TabCtrl_SetCurFocus(h, i) QV_SM(h, TCM_SETCURFOCUS, i, 0)
#define TabCtrl_SetImageList(h, himl) (HIMAGELIST)QV_SM(h, TCM_SETIMAGELIST, 0, himl)
#define TabCtrl_GetImageList(h) (HIMAGELIST)QV_SM(h, TCM_GETIMAGELIST, 0, 0)
