// Modal property sheets and wizards (PropertySheetA): pages made from dialog templates,
// shown one at a time under a tab strip ("SysTabControl32") with OK, Cancel, Apply and Help,
// or as a wizard with Back, Next, Finish, Cancel and Help. Pages are created when first shown
// and hear the sheet through WM_NOTIFY (PSHNOTIFY); a page refuses by leaving a nonzero
// result in DWLP_MSGRESULT. A modeless sheet (PSH_MODELESS, not a wizard) is a child window of
// hwndParent, whose handle PropertySheetA returns: after OK applied (or Cancel reset) its pages
// it sends its parent WM_COMMAND IDOK (IDCANCEL) and does nothing more; the parent destroys it.
// A forwarded IDOK that a page refused answers 1.
#pragma once

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/resource.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

struct _PSP;
typedef struct _PSP* HPROPSHEETPAGE;
struct _PROPSHEETPAGEA;

typedef UINT(CALLBACK* LPFNPSPCALLBACKA)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEA* ppsp);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

// A page: its template (by id from hInstance, or in memory with PSP_DLGINDIRECT) and its
// dialog procedure, which gets the address of the sheet's copy of this record as the
// WM_INITDIALOG parameter.
typedef struct _PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCSTR pszTemplate;
    LPCDLGTEMPLATEA pResource;
  };
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKA pfnCallback;
  UINT* pcRefParent;
} PROPSHEETPAGEA, *LPPROPSHEETPAGEA;
typedef const PROPSHEETPAGEA* LPCPROPSHEETPAGEA;

typedef struct _PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCSTR pStartPage;
  };
  union {
    LPCPROPSHEETPAGEA ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
} PROPSHEETHEADERA, *LPPROPSHEETHEADERA;
typedef const PROPSHEETHEADERA* LPCPROPSHEETHEADERA;

typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

// Header flags.
#define PSH_DEFAULT 0x00000000u
#define PSH_PROPTITLE 0x00000001u
#define PSH_USEHICON 0x00000002u
#define PSH_USEICONID 0x00000004u
#define PSH_PROPSHEETPAGE 0x00000008u
#define PSH_WIZARDHASFINISH 0x00000010u
#define PSH_WIZARD 0x00000020u
#define PSH_USEPSTARTPAGE 0x00000040u
#define PSH_NOAPPLYNOW 0x00000080u
#define PSH_USECALLBACK 0x00000100u
#define PSH_HASHELP 0x00000200u
#define PSH_MODELESS 0x00000400u
#define PSH_RTLREADING 0x00000800u
#define PSH_WIZARDCONTEXTHELP 0x00001000u

// Page flags.
#define PSP_DEFAULT 0x00000000u
#define PSP_DLGINDIRECT 0x00000001u
#define PSP_USEHICON 0x00000002u
#define PSP_USEICONID 0x00000004u
#define PSP_USETITLE 0x00000008u
#define PSP_RTLREADING 0x00000010u
#define PSP_HASHELP 0x00000020u
#define PSP_USEREFPARENT 0x00000040u
#define PSP_USECALLBACK 0x00000080u
#define PSP_PREMATURE 0x00000400u

// Page callback messages (PSP_USECALLBACK) and sheet callback messages (PSH_USECALLBACK).
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

// Notifications to pages.
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

// PSN_APPLY answers.
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

// Messages to the sheet.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLEA (WM_USER + 111)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_SETFINISHTEXTA (WM_USER + 115)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)
#define PSM_GETRESULT (WM_USER + 135)
#define PSM_SETTITLE PSM_SETTITLEA
#define PSM_SETFINISHTEXT PSM_SETFINISHTEXTA

// Wizard buttons (PSM_SETWIZBUTTONS) and buttons to press (PSM_PRESSBUTTON).
#define PSWIZB_BACK 0x00000001u
#define PSWIZB_NEXT 0x00000002u
#define PSWIZB_FINISH 0x00000004u
#define PSWIZB_DISABLEDFINISH 0x00000008u
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

// PropertySheet results beyond 1 (changes saved).
#define ID_PSRESTARTWINDOWS 0x2
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

// Control ids of the sheet's own windows.
#define QV_PSH_TAB_ID 0x3020
#define QV_PSH_APPLY_ID 0x3021
#define QV_PSH_BACK_ID 0x3023
#define QV_PSH_NEXT_ID 0x3024
#define QV_PSH_FINISH_ID 0x3025

extern "C" {
// Runs a modal sheet over the header's pages (PSH_PROPSHEETPAGE: an array of records stepped
// by their dwSize; otherwise handles from CreatePropertySheetPageA, which the sheet destroys).
// Returns 1 when changes were applied (OK, Apply or Finish accepted), 0 when none were,
// ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM when a page asked for them, -1 on error. A modeless
// sheet returns its window handle (-1 on error).
QVPLAT_API INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA header);
// A page handle holding a copy of the record (dwSize bytes).
QVPLAT_API HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA page);
QVPLAT_API BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page);
}

#define PropertySheet PropertySheetA
#define CreatePropertySheetPage CreatePropertySheetPageA
#define PROPSHEETPAGE PROPSHEETPAGEA
#define LPPROPSHEETPAGE LPPROPSHEETPAGEA
#define LPCPROPSHEETPAGE LPCPROPSHEETPAGEA
#define PROPSHEETHEADER PROPSHEETHEADERA
#define LPPROPSHEETHEADER LPPROPSHEETHEADERA
#define LPCPROPSHEETHEADER LPCPROPSHEETHEADERA
#define LPFNPSPCALLBACK LPFNPSPCALLBACKA

// Message wrappers, as the suite's code calls them (PSM_SETWIZBUTTONS, PSM_CANCELTOCLOSE and
// PSM_PRESSBUTTON are posted).
inline BOOL PropSheet_SetCurSel(HWND sheet, HPROPSHEETPAGE page, int index) {
  return (BOOL)SendMessageA(sheet, PSM_SETCURSEL, (WPARAM)index, (LPARAM)page);
}
inline BOOL PropSheet_SetCurSelByID(HWND sheet, int id) {
  return (BOOL)SendMessageA(sheet, PSM_SETCURSELID, 0, (LPARAM)id);
}
inline void PropSheet_Changed(HWND sheet, HWND page) { SendMessageA(sheet, PSM_CHANGED, (WPARAM)page, 0); }
inline void PropSheet_UnChanged(HWND sheet, HWND page) { SendMessageA(sheet, PSM_UNCHANGED, (WPARAM)page, 0); }
inline void PropSheet_CancelToClose(HWND sheet) { PostMessageA(sheet, PSM_CANCELTOCLOSE, 0, 0); }
inline void PropSheet_RestartWindows(HWND sheet) { SendMessageA(sheet, PSM_RESTARTWINDOWS, 0, 0); }
inline void PropSheet_RebootSystem(HWND sheet) { SendMessageA(sheet, PSM_REBOOTSYSTEM, 0, 0); }
inline LRESULT PropSheet_QuerySiblings(HWND sheet, WPARAM w, LPARAM l) {
  return SendMessageA(sheet, PSM_QUERYSIBLINGS, w, l);
}
inline BOOL PropSheet_Apply(HWND sheet) { return (BOOL)SendMessageA(sheet, PSM_APPLY, 0, 0); }
inline void PropSheet_SetTitle(HWND sheet, DWORD style, LPCSTR text) {
  SendMessageA(sheet, PSM_SETTITLEA, (WPARAM)style, (LPARAM)text);
}
inline void PropSheet_SetWizButtons(HWND sheet, DWORD flags) {
  PostMessageA(sheet, PSM_SETWIZBUTTONS, 0, (LPARAM)flags);
}
inline void PropSheet_PressButton(HWND sheet, int button) { PostMessageA(sheet, PSM_PRESSBUTTON, (WPARAM)button, 0); }
inline void PropSheet_SetFinishText(HWND sheet, LPCSTR text) {
  SendMessageA(sheet, PSM_SETFINISHTEXTA, 0, (LPARAM)text);
}
inline HWND PropSheet_GetTabControl(HWND sheet) { return (HWND)SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0); }
inline BOOL PropSheet_IsDialogMessage(HWND sheet, MSG* msg) {
  return (BOOL)SendMessageA(sheet, PSM_ISDIALOGMESSAGE, 0, (LPARAM)msg);
}
inline HWND PropSheet_GetCurrentPageHwnd(HWND sheet) {
  return (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
}
inline int PropSheet_HwndToIndex(HWND sheet, HWND page) {
  return (int)SendMessageA(sheet, PSM_HWNDTOINDEX, (WPARAM)page, 0);
}
inline HWND PropSheet_IndexToHwnd(HWND sheet, int index) {
  return (HWND)SendMessageA(sheet, PSM_INDEXTOHWND, (WPARAM)index, 0);
}
inline int PropSheet_IdToIndex(HWND sheet, int id) { return (int)SendMessageA(sheet, PSM_IDTOINDEX, 0, (LPARAM)id); }
inline LRESULT PropSheet_IndexToId(HWND sheet, int index) {
  return SendMessageA(sheet, PSM_INDEXTOID, (WPARAM)index, 0);
}
inline LRESULT PropSheet_GetResult(HWND sheet) { return SendMessageA(sheet, PSM_GETRESULT, 0, 0); }
