// Opening and closing modeless dialogs, optionally with a local message loop.
#include "qvshell/progress.h"
#include "qvshell/rescache.h"

extern "C" {

HWND QVUI_CreateModeless(HWND parent, DLGPROC proc, UINT templateId, HMODULE module, LPARAM initParam,
                         int showCommand, BOOL runLoop, BOOL disableParent) {
  if (parent && !IsWindow(parent)) parent = nullptr;
  const bool disabled = disableParent && parent;
  if (disabled) {
    EnableWindow(parent, FALSE);
    UpdateWindow(parent);
  }
  auto* tmpl = static_cast<LPCDLGTEMPLATEA>(QVUI_LANGDLGBOX_MAKEINTRESOURCE(LOWORD(templateId), module));
  HWND dialog =
      tmpl ? CreateDialogIndirectParamA(module, tmpl, disableParent ? parent : nullptr, proc, initParam) : nullptr;
  if (!dialog) {
    if (disabled) EnableWindow(parent, TRUE);
    return nullptr;
  }
  ShowWindow(dialog, showCommand);
  UpdateWindow(dialog);
  if (!runLoop) return dialog;

  // The dialog's own loop: waits for work instead of spinning, which is the same to callers.
  MSG msg;
  while (IsWindow(dialog)) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (IsWindow(dialog)) WaitMessage();  // a test script run by the look-up may have ended it
      continue;
    }
    if (IsWindow(dialog) && IsDialogMessageA(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (parent && IsWindow(parent)) {
    EnableWindow(parent, TRUE);
    UpdateWindow(parent);
  }
  return nullptr;
}

BOOL QVUI_DestroyModeless(HWND parent, HWND* dialog) {
  if (parent && IsWindow(parent)) EnableWindow(parent, TRUE);
  if (dialog && *dialog && IsWindow(*dialog)) {
    DestroyWindow(*dialog);
    *dialog = nullptr;
  }
  SetFocus(parent);
  return UpdateWindow(parent);
}

}  // extern "C"
