// Test driver helpers for choosing combo box and list box items (qvwin/testapi.h).
#include "ctl_internal.h"
#include "qvwin/testapi.h"

namespace qvtest {
namespace {

HWND Usable(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c && IsWindowVisible(c) && IsWindowEnabled(c) ? c : nullptr;
}

bool PickCombo(HWND c, int index) {
  if (index < 0 || index >= static_cast<int>(SendMessageA(c, CB_GETCOUNT, 0, 0))) return false;
  SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  qvp::ctl::Notify(c, CBN_SELCHANGE);
  qvp::ctl::Notify(c, CBN_SELENDOK);
  SendMessageA(c, CB_SHOWDROPDOWN, FALSE, 0);
  return true;
}

bool PickList(HWND c, int index) {
  if (index < 0 || index >= static_cast<int>(SendMessageA(c, LB_GETCOUNT, 0, 0))) return false;
  UINT style = qvp::ctl::StyleOf(c);
  if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
    SendMessageA(c, LB_SETSEL, TRUE, index);
  } else {
    SendMessageA(c, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  if (style & LBS_NOTIFY) qvp::ctl::Notify(c, LBN_SELCHANGE);
  return true;
}

}  // namespace

bool ChooseComboItem(HWND dlg, int id, const char* text) {
  HWND c = Usable(dlg, id);
  if (!c || !text) return false;
  return PickCombo(c, static_cast<int>(SendMessageA(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text))));
}

bool ChooseComboItem(HWND dlg, int id, int index) {
  HWND c = Usable(dlg, id);
  return c && PickCombo(c, index);
}

bool ChooseListItem(HWND dlg, int id, const char* text) {
  HWND c = Usable(dlg, id);
  if (!c || !text) return false;
  return PickList(c, static_cast<int>(SendMessageA(c, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text))));
}

bool ChooseListItem(HWND dlg, int id, int index) {
  HWND c = Usable(dlg, id);
  return c && PickList(c, index);
}

}  // namespace qvtest
