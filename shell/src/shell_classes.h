// Window procedures of qv_shell's own classes (not exported), as start-up registers them.
#pragma once

#include "qvwin/window.h"

namespace qvui {

LRESULT CALLBACK ProgressBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PopupWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ClickableWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace qvui

// The picture-button bar (button_bar.cpp) and the slider (slider.cpp).
extern "C" LRESULT CALLBACK IEButtonsWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
extern "C" LRESULT CALLBACK SliderWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
