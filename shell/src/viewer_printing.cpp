// While the viewer prints: the "Printing..." dialog (template 160) with its Cancel, the abort
// procedure the printer calls between pages, and the hook of the print dialog.
#include "qvshell/viewer.h"
#include "viewer_internal.h"

namespace {

constexpr int kPrintingPage = 16320;
constexpr int kPrintingLast = 16310;

// One print runs at a time on a thread: its dialog and the flag its Cancel sets.
thread_local HWND t_printingDialog = nullptr;
thread_local bool t_abort = false;

void ShowPages(HWND dialog, LPARAM pages) {
  SetDlgItemInt(dialog, kPrintingPage, LOWORD(pages), FALSE);
  SetDlgItemInt(dialog, kPrintingLast, HIWORD(pages), FALSE);
}

void CentreOnScreen(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0,
               0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

INT_PTR CALLBACK QVUI_PrintingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_USER:
      ShowPages(dialog, lParam);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) t_abort = true;
      return LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == kViewHelp;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        t_abort = true;
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      t_abort = true;
      return FALSE;
  }
  return FALSE;
}

BOOL CALLBACK QVUI_AbortFunc(HDC, int code) {
  if (code != 0) {
    MessageBoxA(t_printingDialog, "AbortFunc != 0", "Error", MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  MSG msg;
  while (!t_abort && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The program is ending: stop printing and leave the quit for the loop outside.
      PostQuitMessage(static_cast<int>(msg.wParam));
      t_abort = true;
      break;
    }
    if (!t_printingDialog || !IsDialogMessageA(t_printingDialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return t_abort ? FALSE : TRUE;
}

UINT_PTR CALLBACK QVUI_PrintHookFunc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // Quality and collation are the printer's own. The copies stay: this printer has no
    // settings window of its own in which they could be chosen instead.
    for (int id : {1136, 1091, 1041}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    CentreOnScreen(dialog);
    return TRUE;
  }
  return message == WM_COMMAND && LOWORD(wParam) == kViewHelp;
}

HWND OpenPrintingDialog(HWND owner) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE));
  t_abort = false;
  t_printingDialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(160), owner, QVUI_PrintingProc, 0);
  EnableWindow(owner, FALSE);
  if (t_printingDialog) ShowWindow(t_printingDialog, SW_SHOW);
  t_abort = false;  // a dialog that could not be made has set it on its way out
  return t_printingDialog;
}

void ClosePrintingDialog(HWND owner) {
  EnableWindow(owner, TRUE);
  if (t_printingDialog) DestroyWindow(t_printingDialog);
  t_printingDialog = nullptr;
}

bool PrintingAborted() { return t_abort; }

void ShowPrintingPages(int page, int last) {
  if (t_printingDialog)
    SendMessageA(t_printingDialog, WM_USER, 0, MAKELPARAM(static_cast<WORD>(page), static_cast<WORD>(last)));
}
