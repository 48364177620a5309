// Window procedures of qv_shell's own classes (not exported), as start-up registers them.
#pragma once

#include "qvwin/window.h"

namespace qvui {

LRESULT CALLBACK ProgressBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PopupWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ClickableWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace qvui

// The picture-button bar and the slider live in their own sources; until one is linked in,
// windows of its class act as plain windows.
extern "C" LRESULT CALLBACK IEButtonsWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    __attribute__((weak));
extern "C" LRESULT CALLBACK SliderWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) __attribute__((weak));
