// Menus as headless objects: menu bars and popups with command items, separators and
// sub-menus, built in code or loaded from MENUTEMPLATE resources. Nothing is ever shown;
// a menu only holds its items. Menus belong to the process, not to a thread.
#pragma once

#include <functional>

#include "qvwin/gdi_types.h"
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
}

// Flags of TrackPopupMenu (alignment and button flags are accepted and have no effect here).
#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_RETURNCMD 0x0100u

extern "C" {
// Opens a popup menu for the window. Headless, nobody picks an item unless a test chooser is
// set (qvtest::OnPopupMenu): the chosen command goes to the window as WM_COMMAND, or with
// TPM_RETURNCMD is the result. 0 when nothing was chosen (FALSE for a bad menu or window).
QVPLAT_API BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                                      const RECT* prcRect);
}

namespace qvtest {
// Chooses the item of the next popup menus (the menu is passed as it is shown, so states and
// checks can be read); returns the command id, or 0 for none. An empty chooser removes it.
QVPLAT_API void OnPopupMenu(std::function<UINT(HMENU)> chooser);
}  // namespace qvtest

#define AppendMenu AppendMenuA
#define GetMenuString GetMenuStringA
#define LoadMenu LoadMenuA
