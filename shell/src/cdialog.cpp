// CDialog: a modal dialog from a template of CWindow::hInstance, dispatched to its object.
#include "cwindow_internal.h"
#include "qvshell/assert_report.h"
#include "qvwin/dialog.h"

CDialog::CDialog(CWindow* parent, int templateId) : CWindow(parent, nullptr), m_nTemplateId(templateId) {}

CDialog::~CDialog() = default;

void CDialog::DoModal() {
  QVUI_ASSERT(m_pParent != nullptr);
  HWND owner = m_pParent ? m_pParent->GetHwnd() : nullptr;
  DialogBoxParamA(hInstance, MAKEINTRESOURCEA(LOWORD(m_nTemplateId)), owner, DialogProc,
                  reinterpret_cast<LPARAM>(this));
  // The dialog is gone; its handle must not be taken for a later window's.
  m_hWnd = nullptr;
}

LRESULT CDialog::OnCommand(WPARAM wParam, LPARAM) {
  switch (LOWORD(wParam)) {
    case IDOK:
      EndDialog(m_hWnd, 0);
      break;
    case IDCANCEL:
      EndDialog(m_hWnd, -1);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CDialog::OnPaint(HDC) { return 0; }
LRESULT CDialog::OnMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
LRESULT CDialog::OnInitDialog() { return 0; }

INT_PTR CALLBACK CDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
  // Before WM_INITDIALOG there is no object: not handled.
  auto* self = dynamic_cast<CDialog*>(qvui::LiveWindowObject(dialog));
  if (!self) return 0;
  const WORD keys = LOWORD(wParam);
  // Unlike a framework window, a dialog passes its mouse coordinates zero-extended.
  const int x = LOWORD(lParam), y = HIWORD(lParam);
  switch (message) {
    case WM_INITDIALOG:
      self->m_hWnd = dialog;
      return self->OnInitDialog();
    case WM_DESTROY:
      return self->OnDestroy();
    case WM_SIZE:
      return self->OnSize(LOWORD(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_PAINT:
      return self->OnPaint(reinterpret_cast<HDC>(wParam));
    case WM_CONTEXTMENU:
      return self->OnContextMenu(LOWORD(lParam), HIWORD(lParam));
    case WM_TIMER:
      return self->OnTimer(LOWORD(wParam));
    case WM_MOUSEMOVE:
      return self->OnMouseMove(keys, x, y);
    case WM_LBUTTONDOWN:
      return self->OnLButtonDown(keys, x, y);
    case WM_LBUTTONUP:
      return self->OnLButtonUp(keys, x, y);
    case WM_COMMAND:
      return self->OnCommand(wParam, lParam);
    default:
      return self->OnMessage(dialog, message, wParam, lParam);
  }
}
