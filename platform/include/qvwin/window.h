// Headless windows: classes, window objects with styles, rectangles, texts, ids, parents,
// owners and window procedures; geometry on a fixed virtual screen; focus, activation,
// capture, cursors, system metrics and colours. No window ever appears on a display.
//
// Window handles keep a table index in their low 16 bits and a generation above it; a value
// whose high 16 bits are zero stands for the live window at that index, so handles "reduced
// to their low 16 bits" still work. Windows belong to the thread that created them.
//
// The virtual screen is 1024 x 768 pixels (qvp::SetScreenSize changes it) with a 28-pixel
// task bar at the bottom, so the work area is 1024 x 740. Frames follow the classic look:
// border 1, dialog frame 3, sizing frame 4, client edge 2, static edge 1, caption 19
// (tool windows 15), menu bar 19, scroll bars 16 pixels.
#pragma once

#include <cstdint>

#include "qvwin/gdi_types.h"  // COLOR_* and the drawing handles
#include "qvwin/message.h"
#include "qvwin/styles.h"
#include "qvwin/types.h"

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define CS_PARENTDC 0x0080u
#define CS_NOCLOSE 0x0200u
#define CS_SAVEBITS 0x0800u
#define CS_BYTEALIGNCLIENT 0x1000u
#define CS_BYTEALIGNWINDOW 0x2000u
#define CS_GLOBALCLASS 0x4000u

#define CW_USEDEFAULT ((int)0x80000000)

// Window and class longs.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)

#define GCL_MENUNAME (-8)
#define GCL_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)
#define GCL_HICONSM (-34)
#define GCLP_MENUNAME GCL_MENUNAME
#define GCLP_HBRBACKGROUND GCL_HBRBACKGROUND
#define GCLP_HCURSOR GCL_HCURSOR
#define GCLP_HICON GCL_HICON
#define GCLP_HMODULE GCL_HMODULE
#define GCLP_WNDPROC GCL_WNDPROC
#define GCLP_HICONSM GCL_HICONSM

// GetWindow / GetAncestor.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// SetWindowPos.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_NOSENDCHANGING 0x0400u
#define SWP_NOCLIENTSIZE 0x0800u
#define SWP_NOCLIENTMOVE 0x1000u
#define SWP_DEFERERASE 0x2000u
#define SWP_ASYNCWINDOWPOS 0x4000u

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_DESKTOP ((HWND)0)
#define HWND_BROADCAST ((HWND)0xffff)

// WM_SIZE / WM_ACTIVATE / WM_SYSCOMMAND / WM_NCHITTEST / WM_MOUSEACTIVATE values.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTBORDER 18
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3

// ChildWindowFromPointEx.
#define CWP_ALL 0x0000u
#define CWP_SKIPINVISIBLE 0x0001u
#define CWP_SKIPDISABLED 0x0002u
#define CWP_SKIPTRANSPARENT 0x0004u

// RedrawWindow.
#define RDW_INVALIDATE 0x0001u
#define RDW_INTERNALPAINT 0x0002u
#define RDW_ERASE 0x0004u
#define RDW_VALIDATE 0x0008u
#define RDW_NOINTERNALPAINT 0x0010u
#define RDW_NOERASE 0x0020u
#define RDW_NOCHILDREN 0x0040u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u
#define RDW_ERASENOW 0x0200u
#define RDW_FRAME 0x0400u
#define RDW_NOFRAME 0x0800u

// GetSystemMetrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYKANJIWINDOW 18
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_MENUDROPALIGNMENT 40
#define SM_DBCSENABLED 42
#define SM_CMOUSEBUTTONS 43
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_SECURE 44
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXMINSPACING 47
#define SM_CYMINSPACING 48
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXSMSIZE 52
#define SM_CYSMSIZE 53
#define SM_CXMENUSIZE 54
#define SM_CYMENUSIZE 55
#define SM_ARRANGE 56
#define SM_CXMINIMIZED 57
#define SM_CYMINIMIZED 58
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_NETWORK 63
#define SM_CLEANBOOT 67
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_SHOWSOUNDS 70
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_SLOWMACHINE 73
#define SM_MIDEASTENABLED 74
#define SM_MOUSEWHEELPRESENT 75
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_SAMEDISPLAYFORMAT 81

// SystemParametersInfo.
#define SPI_GETWORKAREA 0x0030u


// Built-in cursors (LoadCursor with a null instance).
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_UPARROW MAKEINTRESOURCEA(32516)
#define IDC_SIZE MAKEINTRESOURCEA(32640)
#define IDC_ICON MAKEINTRESOURCEA(32641)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
#define IDC_HELP MAKEINTRESOURCEA(32651)

#define MAKEINTATOM(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))

// GDI handles as the GDI layer declares them; repeatable declarations, so either header may
// come first.
struct HBRUSH__;
typedef struct HBRUSH__* HBRUSH;
struct HFONT__;
typedef struct HFONT__* HFONT;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
typedef BOOL(CALLBACK* PROPENUMPROCA)(HWND, LPCSTR, HANDLE);
typedef BOOL(CALLBACK* PROPENUMPROCEXA)(HWND, LPSTR, HANDLE, ULONG_PTR);

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagSTYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

#ifndef RGB
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#endif

extern "C" {

// ---- Classes (window_class.cpp) ----
// Registers a class local to its hInstance (global with CS_GLOBALCLASS); 0 with
// ERROR_CLASS_ALREADY_EXISTS when the name is taken there. Names compare without case.
QVPLAT_API ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
QVPLAT_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
QVPLAT_API BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
// The class a window of hInstance would get for this name (local, then global, then system;
// a null instance then also finds another module's local class).
QVPLAT_API BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass);
// Returns the class atom (as a BOOL-sized value) like Windows.
QVPLAT_API BOOL WINAPI GetClassInfoExA(HINSTANCE hInstance, LPCSTR lpszClass, LPWNDCLASSEXA lpwcx);
QVPLAT_API int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
QVPLAT_API DWORD WINAPI GetClassLongA(HWND hWnd, int nIndex);
QVPLAT_API ULONG_PTR WINAPI GetClassLongPtrA(HWND hWnd, int nIndex);
QVPLAT_API DWORD WINAPI SetClassLongA(HWND hWnd, int nIndex, LONG dwNewLong);
QVPLAT_API ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
QVPLAT_API WORD WINAPI GetClassWord(HWND hWnd, int nIndex);

// ---- Creation and destruction (window_create.cpp) ----
// WM_NCCREATE returning 0 or WM_CREATE returning -1 fails the creation (NULL).
QVPLAT_API HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                                       int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                       HINSTANCE hInstance, LPVOID lpParam);
// Owned windows go first; then WM_DESTROY parent before children, WM_NCDESTROY children
// before parent. Only the owner thread may destroy a window (ERROR_ACCESS_DENIED).
QVPLAT_API BOOL WINAPI DestroyWindow(HWND hWnd);
QVPLAT_API BOOL WINAPI IsWindow(HWND hWnd);
QVPLAT_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
QVPLAT_API BOOL WINAPI IsWindowUnicode(HWND hWnd);

// ---- Tree, z-order and look-ups (window_tree.cpp) ----
// The parent of a child window, the owner of a popup, else NULL.
QVPLAT_API HWND WINAPI GetParent(HWND hWnd);
QVPLAT_API HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent);
QVPLAT_API HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
QVPLAT_API HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
QVPLAT_API HWND WINAPI GetTopWindow(HWND hWnd);
QVPLAT_API HWND WINAPI GetDesktopWindow(void);
QVPLAT_API BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
QVPLAT_API int WINAPI GetDlgCtrlID(HWND hWnd);
// The child (not deeper) with that id; NULL with ERROR_CONTROL_ID_NOT_FOUND.
QVPLAT_API HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
// Top-level windows by class and/or title, both compared without case.
QVPLAT_API HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
QVPLAT_API HWND WINAPI FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow);
QVPLAT_API BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// Depth first, in z-order.
QVPLAT_API BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
QVPLAT_API BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam);

// ---- Longs, texts and properties (window_data.cpp) ----
QVPLAT_API LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
QVPLAT_API LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
QVPLAT_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
QVPLAT_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
QVPLAT_API WORD WINAPI GetWindowWord(HWND hWnd, int nIndex);
QVPLAT_API WORD WINAPI SetWindowWord(HWND hWnd, int nIndex, WORD wNewWord);
// Through WM_GETTEXT / WM_SETTEXT / WM_GETTEXTLENGTH.
QVPLAT_API int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
QVPLAT_API int WINAPI GetWindowTextLengthA(HWND hWnd);
QVPLAT_API BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
// Property names are strings (compared without case) or atoms.
QVPLAT_API BOOL WINAPI SetPropA(HWND hWnd, LPCSTR lpString, HANDLE hData);
QVPLAT_API HANDLE WINAPI GetPropA(HWND hWnd, LPCSTR lpString);
QVPLAT_API HANDLE WINAPI RemovePropA(HWND hWnd, LPCSTR lpString);
// Newest first; -1 when there are none, else the callback's last result.
QVPLAT_API int WINAPI EnumPropsA(HWND hWnd, PROPENUMPROCA lpEnumFunc);
QVPLAT_API int WINAPI EnumPropsExA(HWND hWnd, PROPENUMPROCEXA lpEnumFunc, LPARAM lParam);
QVPLAT_API HMENU WINAPI GetMenu(HWND hWnd);
QVPLAT_API BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu);

// ---- Window procedures (window_defproc.cpp) ----
QVPLAT_API LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QVPLAT_API LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// ---- Geometry and visibility (window_geometry.cpp) ----
QVPLAT_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
QVPLAT_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
QVPLAT_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
QVPLAT_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
QVPLAT_API BOOL WINAPI BringWindowToTop(HWND hWnd);
// Returns whether the window was visible before.
QVPLAT_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
QVPLAT_API BOOL WINAPI IsWindowVisible(HWND hWnd);
QVPLAT_API BOOL WINAPI IsIconic(HWND hWnd);
QVPLAT_API BOOL WINAPI IsZoomed(HWND hWnd);
QVPLAT_API BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
QVPLAT_API BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// Returns the horizontal offset in the low word and the vertical in the high word.
QVPLAT_API int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
QVPLAT_API BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
QVPLAT_API BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
// The deepest visible, enabled window under a screen point.
QVPLAT_API HWND WINAPI WindowFromPoint(POINT Point);
// The child of hWndParent under a client point (hidden and disabled ones too), hWndParent
// when no child is there, NULL outside the parent.
QVPLAT_API HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);
QVPLAT_API HWND WINAPI ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags);

// ---- Rectangles (window_geometry.cpp) ----
QVPLAT_API BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
QVPLAT_API BOOL WINAPI SetRectEmpty(LPRECT lprc);
QVPLAT_API BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
QVPLAT_API BOOL WINAPI IsRectEmpty(const RECT* lprc);
QVPLAT_API BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
QVPLAT_API BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
QVPLAT_API BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
QVPLAT_API BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
QVPLAT_API BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
QVPLAT_API BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2);

// ---- Enabling, focus, activation, capture (window_focus.cpp) ----
// Returns whether the window was disabled before; sends WM_ENABLE on a change.
QVPLAT_API BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
QVPLAT_API BOOL WINAPI IsWindowEnabled(HWND hWnd);
// WM_KILLFOCUS to the old window, WM_SETFOCUS to the new; returns the old focus.
QVPLAT_API HWND WINAPI SetFocus(HWND hWnd);
QVPLAT_API HWND WINAPI GetFocus(void);
QVPLAT_API HWND WINAPI SetActiveWindow(HWND hWnd);
QVPLAT_API HWND WINAPI GetActiveWindow(void);
QVPLAT_API BOOL WINAPI SetForegroundWindow(HWND hWnd);
QVPLAT_API HWND WINAPI GetForegroundWindow(void);
QVPLAT_API HWND WINAPI SetCapture(HWND hWnd);
QVPLAT_API BOOL WINAPI ReleaseCapture(void);
QVPLAT_API HWND WINAPI GetCapture(void);

// ---- Painting (window_paint.cpp); DCs come from the GDI layer ----
QVPLAT_API BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
QVPLAT_API BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
QVPLAT_API BOOL WINAPI UpdateWindow(HWND hWnd);
QVPLAT_API BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, void* hrgnUpdate, UINT flags);
// The bounding rectangle of the update region in client coordinates; FALSE when empty.
QVPLAT_API BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
QVPLAT_API HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
QVPLAT_API BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A DC on the client area (GetDC) or the whole window (GetWindowDC); NULL gives the screen.
QVPLAT_API HDC WINAPI GetDC(HWND hWnd);
QVPLAT_API HDC WINAPI GetWindowDC(HWND hWnd);
QVPLAT_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC);

// ---- System facts (window_system.cpp) ----
QVPLAT_API int WINAPI GetSystemMetrics(int nIndex);
// SPI_GETWORKAREA only; other actions fail with ERROR_INVALID_SPI_VALUE.
QVPLAT_API BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
// GetSysColor and GetSysColorBrush (the classic colour scheme) are GDI's: qvwin/gdi.h.

// ---- Cursors (window_system.cpp); a cursor is an icon object (qvwin/icon.h) ----
// Shared IDC_* cursors for a null instance, else a new cursor from the module's resources (icon.cpp).
QVPLAT_API HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
// Only remembered: the headless screen shows no cursor.
QVPLAT_API HCURSOR WINAPI SetCursor(HCURSOR hCursor);
QVPLAT_API HCURSOR WINAPI GetCursor(void);
QVPLAT_API int WINAPI ShowCursor(BOOL bShow);
QVPLAT_API BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
// Kept inside the clipping rectangle.
QVPLAT_API BOOL WINAPI SetCursorPos(int X, int Y);
QVPLAT_API BOOL WINAPI ClipCursor(const RECT* lpRect);
QVPLAT_API BOOL WINAPI GetClipCursor(LPRECT lpRect);
}

#define RegisterClass RegisterClassA
#define RegisterClassEx RegisterClassExA
#define UnregisterClass UnregisterClassA
#define GetClassInfo GetClassInfoA
#define GetClassInfoEx GetClassInfoExA
#define GetClassName GetClassNameA
#define GetClassLong GetClassLongA
#define GetClassLongPtr GetClassLongPtrA
#define SetClassLong SetClassLongA
#define SetClassLongPtr SetClassLongPtrA
#define WNDCLASS WNDCLASSA
#define WNDCLASSEX WNDCLASSEXA
#define CREATESTRUCT CREATESTRUCTA
#define LPCREATESTRUCT LPCREATESTRUCTA
#define CreateWindowEx CreateWindowExA
#define CreateWindowA(cls, name, style, x, y, w, h, parent, menu, inst, param) \
  CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, inst, param)
#define CreateWindow CreateWindowA
#define FindWindow FindWindowA
#define FindWindowEx FindWindowExA
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define GetWindowText GetWindowTextA
#define GetWindowTextLength GetWindowTextLengthA
#define SetWindowText SetWindowTextA
#define SetProp SetPropA
#define GetProp GetPropA
#define RemoveProp RemovePropA
#define EnumProps EnumPropsA
#define DefWindowProc DefWindowProcA
#define CallWindowProc CallWindowProcA
#define SystemParametersInfo SystemParametersInfoA
#define LoadCursor LoadCursorA

namespace qvp {

// Changes the virtual screen (desktop window, metrics, work area); the task bar takes
// `taskbarHeight` pixels at the bottom of the work area.
QVPLAT_API void SetScreenSize(int width, int height, int taskbarHeight = 28);

// Registers a class every module sees after its own classes (the standard and common
// controls). Replaces an earlier system class of the same name; returns its atom, 0 on error.
QVPLAT_API ATOM RegisterSystemClass(const WNDCLASSEXA& wc);

}  // namespace qvp
