// Window helpers every deliverable links from qv_shell: pumping the queue, placing windows,
// combo texts, timers, the Tab-order keyboard hook and a few window and drawing-handle chores.
#pragma once

#include <cstdint>

#include "qvshell/export.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

extern "C" {

// Takes every waiting message of the calling thread off its queue, translating and
// dispatching each (WM_QUIT too), until the queue is empty.
QVUI_API void QVUI_MyPeekMessage(void);
// Centres the window on the screen, z-order unchanged: with width = right - left + 1 and
// height = bottom - top + 1 of its window rectangle, left = (screen width - width) / 2 and
// top = (screen height - height) / 2 (0 when it does not fit); it takes that width and height.
QVUI_API void QVUI_CenterDialog(HWND window);
// `out` = the child's window rectangle in the parent's client coordinates.
QVUI_API void QVUI_GetChildClientPosition(HWND parent, HWND child, RECT* out);
// The text of item `index` (-1: the selection) of combo box `id` of the dialog (0: the dialog
// itself is the combo box), cut to `size` - 1 bytes and a zero; 0 when there is no such item.
QVUI_API BOOL QVUI_GetSelectedComboText(HWND dialog, int id, LPSTR buffer, int size, int index);
// The platform's timer (the NT 3.x thread emulation is not needed here): the id, or 0.
QVUI_API UINT_PTR QVUI_SetTimerEx(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC proc);
// Stops the timer; non-zero when one was stopped.
QVUI_API BOOL QVUI_KillTimerEx(HWND window, UINT_PTR id);

// Keyboard hook: a Tab key going down while the Tab-order table is set, its first window
// exists and the focus is on a window of the table moves the focus to the next (Shift: the
// previous) enabled and visible window of the table, never wrapping, and swallows the key
// (1); everything else goes on to the next hook.
QVUI_API LRESULT CALLBACK TabOrderHookProc(int code, WPARAM wParam, LPARAM lParam);
// Sets the table the hook walks; kept as given, not copied. 0 or null switches walking off.
QVUI_API void QVUI_SetTabOrder(WORD count, HWND* windows);
// Installs TabOrderHookProc for every thread of the process; returns (and keeps) its handle.
QVUI_API HHOOK QVUI_SetKeyboardHook(HINSTANCE module);
// Removes the hook.
QVUI_API void QVUI_ReleaseKeyboardHook(HHOOK hook);

// Destroys the window the handle names and clears the handle, returning the destruction's
// result; 0 (handle left as it is) when it names no window.
QVUI_API BOOL QVUI_DestroyWindowAndHandle(HWND* window);
// Deletes each drawing object that is set and clears its handle.
QVUI_API void QVUI_DeleteBitmapObject(HGDIOBJ* first, HGDIOBJ* second);
// Window rectangle less client rectangle, in both directions.
QVUI_API void QVUI_GetNonClientSizes(HWND window, int* width, int* height);

}  // extern "C"
