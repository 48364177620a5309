// Dialogs: creation from classic DLGTEMPLATE blobs, modal loops, the dialog manager
// (DefDlgProc, IsDialogMessage, tab and group navigation) and the dialog-item helpers.
//
// Dialog units become pixels with fixed base units of 6 x 13 pixels for every dialog font:
// x pixels = MulDiv(x, 6, 4), y pixels = MulDiv(y, 13, 8). GetDialogBaseUnits reports the
// system font's 8 x 16.
//
// Nothing ever blocks on a user: a modal dialog whose loop handles no message for the modal
// time-out (30 s of real time by default, qvp::SetModalTimeoutMs) ends itself with IDCANCEL.
//
// The dialog manager talks to controls only through messages: WM_GETDLGCODE, BM_CLICK,
// BM_GETCHECK, BM_SETCHECK, BM_SETSTYLE, DM_GETDEFID, EM_SETSEL, WM_GETTEXT, WM_SETTEXT,
// WM_SETFONT, WM_COMMAND (BN_CLICKED).
#pragma once

#include "qvwin/message.h"
#include "qvwin/resource.h"
#include "qvwin/styles.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

#include "qvwin/msgbox.h"  // IDOK, IDCANCEL and the other standard command ids

// Dialog window longs: offsets into the dialog's window extra bytes.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + (int)sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + (int)sizeof(void*))
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DWL_DLGPROC DWLP_DLGPROC
#define DWL_USER DWLP_USER
#define DLGWINDOWEXTRA (DWLP_USER + (int)sizeof(LONG_PTR))

// Dialog messages.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Button messages, states and notifications the dialog manager uses.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

#define EM_SETSEL 0x00B1

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);


extern "C" {

// ---- Creation (dialog_create.cpp) ----
// Modeless: the template by id from hInstance's resources, or in memory. The dialog is
// created hidden, gets WM_SETFONT (DS_SETFONT), its controls, then WM_INITDIALOG with
// dwInitParam; the focus goes to the first tab stop unless WM_INITDIALOG returns FALSE; it
// is shown at the end when the template has WS_VISIBLE.
QVPLAT_API HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                          DLGPROC lpDialogFunc, LPARAM dwInitParam);
QVPLAT_API HWND WINAPI CreateDialogIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA lpTemplate,
                                                  HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Modal: the owner is disabled while the dialog's own loop runs; returns the EndDialog
// result, -1 when the dialog cannot be made, 0 for an invalid owner.
QVPLAT_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                          DLGPROC lpDialogFunc, LPARAM dwInitParam);
QVPLAT_API INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA hDialogTemplate,
                                                  HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Ends a modal dialog's loop with nResult: the owner is enabled again and the dialog hidden,
// then destroyed when its loop ends. A modeless dialog only keeps the result.
QVPLAT_API BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
QVPLAT_API BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
QVPLAT_API LONG WINAPI GetDialogBaseUnits(void);

// ---- Dialog manager (dialog_manager.cpp) ----
// Calls the dialog procedure; for a message it leaves unhandled does the default; returns
// DWLP_MSGRESULT when the procedure handled the message.
QVPLAT_API LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Offers a message to the dialog's keyboard interface: Tab/Shift+Tab, arrows in groups,
// Enter (focused push button, else the default id, else IDOK), Escape (IDCANCEL),
// mnemonics; every other message of the dialog is translated and dispatched. TRUE when the
// message was for the dialog or one of its controls.
QVPLAT_API BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg);
QVPLAT_API HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
QVPLAT_API HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);

// ---- Dialog items (dialog_items.cpp) ----
QVPLAT_API LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
QVPLAT_API UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
QVPLAT_API BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
// Optional blanks, a sign when bSigned, digits, optional blanks; *lpTranslated FALSE (and 0)
// for anything else or a value out of range.
QVPLAT_API UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
QVPLAT_API BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
QVPLAT_API BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
QVPLAT_API UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Checks nIDCheckButton and clears every other button of the id range.
QVPLAT_API BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
}

#define CreateDialogParam CreateDialogParamA
#define CreateDialogIndirectParam CreateDialogIndirectParamA
#define DialogBoxParam DialogBoxParamA
#define DialogBoxIndirectParam DialogBoxIndirectParamA
#define DefDlgProc DefDlgProcA
#define IsDialogMessage IsDialogMessageA
#define SendDlgItemMessage SendDlgItemMessageA
#define GetDlgItemText GetDlgItemTextA
#define SetDlgItemText SetDlgItemTextA
#define CreateDialogA(inst, name, parent, proc) CreateDialogParamA(inst, name, parent, proc, 0)
#define CreateDialog CreateDialogA
#define DialogBoxA(inst, name, parent, proc) DialogBoxParamA(inst, name, parent, proc, 0)
#define DialogBox DialogBoxA

namespace qvp {

// The real-time inactivity after which an undriven modal dialog ends with IDCANCEL; 0 never.
QVPLAT_API void SetModalTimeoutMs(uint32_t ms);
QVPLAT_API uint32_t ModalTimeoutMs();

// Notes which template id an in-memory template stands for, so that a dialog made from it
// (CreateDialogIndirectParam, DialogBoxIndirectParam) carries the id for the test driver.
// The resource layer calls it for the templates it hands out; id 0 forgets the template.
QVPLAT_API void TagDialogTemplate(const void* tmpl, int id);

// The template id a dialog was made from (by id or through TagDialogTemplate), else 0.
QVPLAT_API int DialogTemplateId(HWND dlg);

}  // namespace qvp
