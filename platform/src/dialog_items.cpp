// Dialog items addressed by id: texts, numbers and button states, all through the messages
// the controls answer (WM_GETTEXT, WM_SETTEXT, BM_GETCHECK, BM_SETCHECK).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "win_internal.h"

namespace {

// Reads and sets the text, number or check state of a dialog's controls by id. Single controls are
// found through GetDlgItem, and a missing one gives zero or FALSE; CheckRadioButton walks the
// dialog's children instead. GetDlgItemInt hands the control's text to ParseInt, and SetDlgItemInt
// formats its number and passes it on to SetDlgItemTextA.
bool Blank(char c) { return c == ' ' || c == '\t'; }

// Optional blanks, a sign when signed, digits, optional blanks; nothing else.
[[nodiscard]] bool ParseInt(const std::string& s, bool isSigned, UINT* out) {
  // *out is written only on success. In unsigned mode a sign is not skipped, so "-5" fails for
  // want of a leading digit.
  size_t i = 0, n = s.size();
  while (i < n && Blank(s[i])) ++i;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+') && isSigned) {
    negative = s[i] == '-';
    ++i;
  }
  size_t digits = i;
  uint64_t v = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    // Checked after each digit, so v stays below 2^32 and the next multiplication cannot overflow
    // 64 bits, however long the text is.
    if (v > 0xFFFFFFFFull) return false;
    ++i;
  }
  if (i == digits) return false;
  while (i < n && Blank(s[i])) ++i;
  if (i != n) return false;
  if (isSigned) {
    // The negative range reaches one further: -2147483648 passes, 2147483648 does not.
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return false;
    *out = static_cast<UINT>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  } else {
    *out = static_cast<UINT>(v);
  }
  return true;
}

}  // namespace

extern "C" {

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c ? SendMessageA(c, Msg, wParam, lParam) : 0;
}

UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  if (!c) {
    // Leaves an empty string instead of the buffer's old contents.
    if (lpString && cchMax > 0) lpString[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, lpString, cchMax));
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c ? SetWindowTextA(c, lpString) : FALSE;
}

UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  // Cleared first, so each failing return reports it; a returned 0 alone could also be a real
  // value.
  if (lpTranslated) *lpTranslated = FALSE;
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  if (!c) return 0;
  int len = GetWindowTextLengthA(c);
  // One byte more than the length, for the terminator; the resize then cuts the string to the
  // count actually copied.
  std::string text(static_cast<size_t>(len) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(c, text.data(), len + 1)));
  UINT v = 0;
  if (!ParseInt(text, bSigned != FALSE, &v)) return 0;
  if (lpTranslated) *lpTranslated = TRUE;
  return v;
}

BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // The longest text, -2147483648, needs 12 bytes with its terminator.
  char buf[16];
  if (bSigned) {
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(uValue));
  } else {
    std::snprintf(buf, sizeof buf, "%u", uValue);
  }
  return SetDlgItemTextA(hDlg, nIDDlgItem, buf);
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The dialog's children in the id range, however wide the range is.
  for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(c);
    // Ids outside the range are left alone. If nIDCheckButton lies outside it, the whole range
    // ends up unchecked.
    if (id >= nIDFirstButton && id <= nIDLastButton)
      SendMessageA(c, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

}  // extern "C"
