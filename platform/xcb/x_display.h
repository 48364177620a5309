// What the window layer asks of the X display backend. Without a display (DISPLAY unset, or
// QV_HEADLESS=1, or no X server answering) every call is a cheap no-op and the layer stays
// headless. With one, each visible top-level window of the layer is an X window showing its
// client area: the layer still paints into its own off-screen surface, and the backend copies
// that surface to the screen when the owner thread goes idle, so the screen never shows a half-drawn
// frame. X input comes back as the Win32 messages the controls handle.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qvwin/types.h"

namespace qvp::xd {

// True once a display is connected (connects on first use when DISPLAY is set).
bool Active();
// The calling thread is about to wait or found its queue empty: brings its top-level windows
// on screen in line with the layer (shown, hidden, moved, titles) and copies changed surfaces.
// Called with the window lock released; `often` marks a caller that may come back at once
// (an empty PeekMessage), which is then served at most every few milliseconds.
void Idle(bool often);
// True when the backend has work for the thread's Idle (the event thread queued some).
// Never connects; safe under the window lock.
bool HasPending(DWORD tid);
// A top-level window's surface is gone (the window was destroyed or became a child).
void Forget(HWND top);
// The program asked for the window in front (SetForegroundWindow): the screen raises and
// focuses it at the next idle moment, even when the layer had it active all along.
void BringToFront(HWND top);
// The cursor shape the layer was asked to show.
void CursorChanged(HCURSOR cursor);
// Makes the program the owner of the X selection PRIMARY (or CLIPBOARD) holding `utf8` (LF line
// ends), for other programs to read; false without a display or when the server refused.
bool OwnSelection(bool primary, std::string utf8);
// The text of the X selection PRIMARY (or CLIPBOARD) from whichever program owns it; nothing
// without a display, or when no owner, no text or no answer in time.
std::optional<std::string> ReadSelection(bool primary);
// A message box shown as a dialog on screen; 0 when the backend cannot show it.
int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type);

}  // namespace qvp::xd
