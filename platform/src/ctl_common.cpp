// The common controls' registration (InitCommonControls and the layer's built-in classes) and
// the helpers they share: WM_NOTIFY to the parent and font measures.
#include "ctl_internal.h"
#include "qvwin/error.h"

namespace qvp::ctl {

LRESULT SendNotify(HWND ctl, UINT code, NMHDR* hdr) {
  hdr->hwndFrom = ctl;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(ctl));
  hdr->code = code;
  HWND parent = GetParent(ctl);
  if (!parent) return 0;
  return SendMessageA(parent, WM_NOTIFY, static_cast<WPARAM>(hdr->idFrom), reinterpret_cast<LPARAM>(hdr));
}

int TextWidth(HWND h, HFONT font, const std::string& text) {
  HDC dc = GetDC(h);
  if (!dc) return static_cast<int>(text.size()) * 6;
  HGDIOBJ old = UseFont(dc, font);
  SIZE sz{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &sz);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return sz.cx;
}

int FontHeight(HWND h, HFONT font) {
  HDC dc = GetDC(h);
  if (!dc) return 13;
  HGDIOBJ old = UseFont(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

}  // namespace qvp::ctl

namespace qvp {

void RegisterCommonControlClasses() {
  ctl::RegisterHeader();
  ctl::RegisterListView();
  ctl::RegisterTab();
  ctl::RegisterUpDown();
}

}  // namespace qvp

extern "C" {

void WINAPI InitCommonControls(void) {
  // The layer registers these classes with its built-in ones on the first class look-up;
  // a look-up makes sure that has happened.
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  GetClassInfoExA(nullptr, WC_LISTVIEWA, &wc);
}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  InitCommonControls();
  return TRUE;
}

}  // extern "C"
