// Test driver helpers for choosing combo box, list box and list view items, tabs and
// up-down steps (qvwin/testapi.h). Mouse actions are sent to the control, so its own click
// handling runs.
#include "ctl_internal.h"
#include "win_internal.h"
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

LPARAM Point(const RECT& r) { return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

void ClickControl(HWND c, LPARAM at, bool dbl = false) {
  // The thread's message position is where this click is, as for a click taken from the queue:
  // a handler that asks GetMessagePos() must not see wherever an earlier test clicked last.
  POINT p{static_cast<SHORT>(LOWORD(at)), static_cast<SHORT>(HIWORD(at))};
  ClientToScreen(c, &p);
  qvp::win::CurrentQueue().msgPos = p;
  SendMessageA(c, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, at);
  if (IsWindow(c)) SendMessageA(c, WM_LBUTTONUP, 0, at);
}

bool PickListView(HWND c, int index, bool activate) {
  if (index < 0 || index >= static_cast<int>(SendMessageA(c, LVM_GETITEMCOUNT, 0, 0))) return false;
  SendMessageA(c, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
  // The label, not the state icon, so a check box keeps its state.
  RECT r{};
  r.left = LVIR_LABEL;
  if (!SendMessageA(c, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r))) return false;
  ClickControl(c, Point(r));
  if (!IsWindow(c) || !(SendMessageA(c, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_SELECTED) & LVIS_SELECTED)) {
    return false;
  }
  if (activate) ClickControl(c, Point(r), true);
  return true;
}

}  // namespace

bool SelectTab(HWND dlg, int id, int index) {
  HWND c = Usable(dlg, id);
  RECT r{};
  if (!c || !SendMessageA(c, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r))) return false;
  if (SendMessageA(c, TCM_GETCURSEL, 0, 0) == index) return true;
  ClickControl(c, Point(r));
  return IsWindow(c) && SendMessageA(c, TCM_GETCURSEL, 0, 0) == index;
}

bool ChooseListViewItem(HWND dlg, int id, const char* text, bool activate) {
  HWND c = Usable(dlg, id);
  if (!c || !text) return false;
  LVFINDINFOA fi{};
  fi.flags = LVFI_STRING;
  fi.psz = text;
  return PickListView(c, static_cast<int>(SendMessageA(c, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&fi))),
                      activate);
}

bool ChooseListViewItem(HWND dlg, int id, int index, bool activate) {
  HWND c = Usable(dlg, id);
  return c && PickListView(c, index, activate);
}

bool ClickListViewColumn(HWND dlg, int id, int col) {
  HWND c = Usable(dlg, id);
  HWND header = c ? reinterpret_cast<HWND>(SendMessageA(c, LVM_GETHEADER, 0, 0)) : nullptr;
  RECT r{};
  if (!header || !(qvp::ctl::StyleOf(header) & HDS_BUTTONS) ||
      !SendMessageA(header, HDM_GETITEMRECT, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&r))) {
    return false;
  }
  ClickControl(header, Point(r));
  return true;
}

bool ClickUpDown(HWND dlg, int id, int steps) {
  HWND c = Usable(dlg, id);
  if (!c) return false;
  RECT r;
  GetClientRect(c, &r);
  bool horz = qvp::ctl::StyleOf(c) & UDS_HORZ;
  // A quarter in from the edge that holds the arrow: top (right) for up, bottom (left) for down.
  int x = horz ? (steps > 0 ? r.right * 3 / 4 : r.right / 4) : r.right / 2;
  int y = horz ? r.bottom / 2 : (steps > 0 ? r.bottom / 4 : r.bottom * 3 / 4);
  for (int k = 0; k < (steps < 0 ? -steps : steps) && IsWindow(c); ++k) ClickControl(c, MAKELPARAM(x, y));
  return true;
}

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
