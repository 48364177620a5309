// Menus as headless objects: menu bars and popups with command items, separators and
// sub-menus, built in code or loaded from MENUTEMPLATE resources. Nothing is ever shown;
// a menu only holds its items. Menus belong to the process, not to a thread.
#pragma once

#include <functional>

#include "qvwin/menutemplate.h"  // MF_* flags
#include "qvwin/resource.h"
#include "qvwin/types.h"

#ifndef ERROR_INVALID_MENU_HANDLE
#define ERROR_INVALID_MENU_HANDLE 1401L
#endif

extern "C" {

// An empty menu bar / popup menu; NULL only when the process runs out of handles.
QVPLAT_API HMENU WINAPI CreateMenu(void);
QVPLAT_API HMENU WINAPI CreatePopupMenu(void);
// Destroys the menu and, depth first, every sub-menu it holds; FALSE with
// ERROR_INVALID_MENU_HANDLE for a handle that is not a live menu.
QVPLAT_API BOOL WINAPI DestroyMenu(HMENU hMenu);
QVPLAT_API BOOL WINAPI IsMenu(HMENU hMenu);
// Appends a command (uIDNewItem is its id), a separator (MF_SEPARATOR) or a sub-menu
// (MF_POPUP: uIDNewItem is the sub-menu's handle, which the menu then owns).
QVPLAT_API BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
// -1 for an invalid menu.
QVPLAT_API int WINAPI GetMenuItemCount(HMENU hMenu);
// The command id at a position; -1 for a sub-menu, a bad position or an invalid menu.
QVPLAT_API UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos);
// The sub-menu at a position (still owned by the menu), else NULL.
QVPLAT_API HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos);
// The item's text (MF_BYCOMMAND searches sub-menus too), cut to the buffer; its length, 0
// when there is no such item. A null buffer gives the length only.
QVPLAT_API int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags);
// MF_GRAYED / MF_DISABLED / MF_CHECKED state of an item (with MF_POPUP and, in the high
// byte, the item count for a sub-menu); -1 when there is no such item.
QVPLAT_API UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
// Sets MF_GRAYED / MF_DISABLED of an item; the previous state, -1 when there is none.
QVPLAT_API BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
// Sets MF_CHECKED of an item; the previous check state, -1 when there is none.
QVPLAT_API DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
// A menu bar from the module's RT_MENU resource; NULL with the resource layer's error, or
// ERROR_INVALID_DATA for bytes that are not a menu template.
QVPLAT_API HMENU WINAPI LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName);
// Opens a popup menu at a screen point for `hWnd` (menu_track.cpp). Nothing is shown: the owner
// gets WM_INITMENUPOPUP, then the choice comes from the script of qvtest::OnPopupMenu (none:
// the menu is dismissed). A chosen enabled command is returned with TPM_RETURNCMD, else posted
// to the owner as WM_COMMAND; TPM_RETURNCMD gives 0 for no choice, otherwise TRUE for any
// valid menu and owner. FALSE with ERROR_INVALID_MENU_HANDLE / ERROR_INVALID_WINDOW_HANDLE.
QVPLAT_API BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                                      const RECT* prcRect);
}

namespace qvtest {

// Chooses a command of the next `times` popup menus (all of them when negative): the script
// gets the menu and the screen point and returns a command id, 0 for none.
using PopupMenuScript = std::function<UINT(HMENU menu, POINT at)>;
QVPLAT_API void OnPopupMenu(PopupMenuScript script, int times = 1);
QVPLAT_API void ClearPopupMenuScripts();

}  // namespace qvtest

#define AppendMenu AppendMenuA
#define GetMenuString GetMenuStringA
#define LoadMenu LoadMenuA

#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u
