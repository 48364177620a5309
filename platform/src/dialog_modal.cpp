// Modal dialogs: the owner is disabled while the dialog's own loop runs, EndDialog ends the
// loop, and a dialog that nothing drives ends itself: when its thread handles no message for
// the modal time-out (real time), the dialog ends with IDCANCEL and a line on stderr says so.
#include <atomic>

#include "qvwin/system.h"
#include "win_dialog.h"
#include "win_internal.h"

namespace qvp::win {
namespace {

std::atomic<uint32_t> g_modalTimeoutMs{30000};

bool Ended(HWND dlg) {
  Guard g;
  Window* w = Find(dlg);
  return !w || !w->dlg || w->dlg->ended;
}

void TimeOut(HWND dlg, uint32_t ms) {
  char caption[128] = "";
  GetWindowTextA(dlg, caption, sizeof caption);
  qvp::SayOnStderr("qvplatform: dialog %d \"%s\" ended with IDCANCEL after %u ms without input",
               qvp::DialogTemplateId(dlg), caption, ms);
  EndDialog(dlg, IDCANCEL);
}

void RunModalLoop(HWND dlg) {
  Queue& q = CurrentQueue();
  uint64_t seen = 0;
  {
    Guard g;
    seen = q.activity;
  }
  uint64_t last = SteadyMs();
  while (!Ended(dlg)) {
    MSG m;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // The program is ending: hand WM_QUIT on to the next loop out.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (!CallMsgFilterA(&m, MSGF_DIALOGBOX) && !DialogMessage(dlg, &m, false)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      continue;
    }
    {
      // Anything handled on this thread (also in nested loops and sent messages) is activity.
      Guard g;
      if (q.activity != seen) {
        seen = q.activity;
        last = SteadyMs();
      }
    }
    if (Ended(dlg)) break;
    uint32_t timeout = g_modalTimeoutMs.load();
    if (timeout && SteadyMs() - last >= timeout) {
      TimeOut(dlg, timeout);
      break;
    }
    WaitForWork(timeout ? last + timeout : UINT64_MAX);
  }
}

INT_PTR RunModal(HINSTANCE inst, const void* tmpl, size_t size, HWND parent, DLGPROC proc, LPARAM param, int id) {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  HWND dlg = CreateDialogFromMemory(inst, tmpl, size, owner, proc, param, id, true);
  if (!dlg) return -1;
  std::shared_ptr<Window> keep;
  bool ended = false;
  {
    Guard g;
    keep = Hold(Find(dlg));
    ended = keep && keep->dlg->ended;
  }
  if (!keep) return -1;
  if (!ended && owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    Guard g;
    if (keep->dlg->ended) {
      ended = true;
    } else {
      keep->dlg->disabledOwner = owner;
    }
    if (ended) owner = nullptr;
  }
  if (!ended && IsWindow(dlg) && !IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
  RunModalLoop(dlg);
  INT_PTR result = 0;
  HWND reenable = nullptr;
  {
    Guard g;
    result = keep->dlg->ended ? keep->dlg->result : 0;
    reenable = keep->dlg->disabledOwner;
    keep->dlg->disabledOwner = nullptr;
  }
  if (reenable && IsWindow(reenable)) EnableWindow(reenable, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

}  // namespace
}  // namespace qvp::win

using namespace qvp::win;

namespace qvp {

void SetModalTimeoutMs(uint32_t ms) { g_modalTimeoutMs.store(ms); }

uint32_t ModalTimeoutMs() { return g_modalTimeoutMs.load(); }

}  // namespace qvp

extern "C" {

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return RunModal(hInstance, hDialogTemplate, 0, hWndParent, lpDialogFunc, dwInitParam, 0);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
  size_t size = 0;
  const void* t = FindDialogTemplate(hInstance, lpTemplateName, &size);
  if (!t) return -1;
  return RunModal(hInstance, t, size, hWndParent, lpDialogFunc, dwInitParam, NameId(lpTemplateName));
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  HWND owner = nullptr;
  bool modal = false;
  {
    Guard g;
    Window* w = Get(hDlg);
    if (!w) return FALSE;
    DialogInfo* d = DialogOf(w);
    d->ended = true;
    d->result = nResult;
    modal = d->modal;
    owner = d->disabledOwner;
    d->disabledOwner = nullptr;
    if (w->queue) w->queue->cv.notify_all();
  }
  // The owner comes back before the dialog goes, so that it gets the activation.
  if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (modal && IsWindowVisible(hDlg)) ShowWindow(hDlg, SW_HIDE);
  return TRUE;
}

}  // extern "C"
