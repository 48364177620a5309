// Window utilities.
#include "window_utils.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "host_state.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/file.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/window.h"
#include "resources.h"
#include "settings.h"

namespace host {
namespace {

// Keeps the one current modeless dialog, its running flag and result word and the panel's
// minimised flag in globals that the functions below share. RunModelessDialog sets them up, and
// either pumps messages until the dialog is gone or leaves the caller to finish with
// CloseModelessDialog. A separate table remembers the original procedure of each subclassed
// control, which SubclassProc calls before it adds its own drawing or cursor. The remaining
// functions convert dialog units, read combo text, copy files and wrap timers.
HWND g_current = nullptr;
bool g_running = false;
int g_result = 0;
bool g_panelMinimised = false;

// In use while window and previous are both set. SubclassProc empties the slot when its window is
// destroyed, and SubclassControl also takes over a slot whose window no longer exists.
struct SubclassSlot {
  HWND window = nullptr;
  WNDPROC previous = nullptr;
  WORD kind = 0;
};
SubclassSlot g_slots[100];

SubclassSlot* SlotOf(HWND window) {
  for (SubclassSlot& s : g_slots) {
    if (s.window == window && s.previous) return &s;
  }
  return nullptr;
}

void PaintSunkenFrame(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return;
  RECT r;
  GetClientRect(window, &r);
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HGDIOBJ old = SelectObject(dc, shadow);
  // Each LineTo goes on from the last end point: shadow up the left edge and along the top, then
  // highlight down the right edge and back along the bottom.
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.left, r.top);
  LineTo(dc, r.right - 1, r.top);
  SelectObject(dc, light);
  LineTo(dc, r.right - 1, r.bottom - 1);
  LineTo(dc, r.left, r.bottom - 1);
  // The old pen goes back first, because a pen must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, old);
  DeleteObject(shadow);
  DeleteObject(light);
  ReleaseDC(window, dc);
}

void PaintGrowBox(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return;
  RECT r;
  GetClientRect(window, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HGDIOBJ old = SelectObject(dc, shadow);
  // Diagonals every 4 pixels out from the bottom right corner: a 16 by 16 box gets d = 3, 7, 11
  // and 15, each a highlight line with a shadow line one pixel nearer the corner.
  for (int d = 3; d < r.right && d < r.bottom; d += 4) {
    SelectObject(dc, light);
    MoveToEx(dc, r.right - d - 1, r.bottom, nullptr);
    LineTo(dc, r.right, r.bottom - d - 1);
    SelectObject(dc, shadow);
    MoveToEx(dc, r.right - d, r.bottom, nullptr);
    LineTo(dc, r.right, r.bottom - d);
  }
  SelectObject(dc, old);
  DeleteObject(shadow);
  DeleteObject(light);
  ReleaseDC(window, dc);
}

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SubclassSlot* slot = SlotOf(window);
  if (!slot) return DefWindowProcA(window, message, wParam, lParam);
  // Copied before the call: the original procedure may destroy the window, which re-enters this
  // function and empties the slot.
  WNDPROC previous = slot->previous;
  WORD kind = slot->kind;
  LRESULT result = CallWindowProcA(previous, window, message, wParam, lParam);
  if (message == WM_DESTROY || message == WM_NCDESTROY) {
    // After WM_DESTROY the original procedure is back in place, so the window's last messages go
    // directly to it.
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    *slot = SubclassSlot{};
    return result;
  }
  if (message == WM_MOUSEMOVE && kind == kSubclassSizeGrip) {
    HCURSOR grip = LoadCursorA(nullptr, IDC_SIZENWSE);
    if (GetCursor() != grip) SetCursor(grip);
  } else if (IsWindowVisible(window)) {
    // The original procedure has already drawn, so this lands on top. The etched frame is redrawn
    // after whatever message came; the other kind only after painting or erasing.
    if (kind == kSubclassEtchedFrame) PaintSunkenFrame(window);
    else if (message == WM_PAINT || message == WM_ERASEBKGND) PaintGrowBox(window);
  }
  return result;
}

// Despite the name, a small remainder is dropped: 3 x 4 / 8 gives 1 with remainder 4 and stays 1,
// while 5 x 8 / 16 gives 2 with remainder 8 and becomes 3.
int DivideRoundedUp(int64_t value, int64_t factor, int64_t base) {
  // value x factor / base, plus 1 when the remainder is 6 or more; 64 bits cannot overflow here.
  if (base <= 0) return 0;
  int64_t product = value * factor;
  return ClampWindowCoordinate(product / base + (product % base >= 6 ? 1 : 0));
}

}  // namespace

HWND RunModelessDialog(HWND owner, DLGPROC procedure, UINT templateId, LPARAM parameter, int showCommand, BOOL wait,
                       int* result) {
  if (owner && IsWindow(owner)) {
    UpdateWindow(owner);
    EnableWindow(owner, FALSE);
  } else {
    // A null or dead owner is treated as none, so the later steps skip it.
    owner = nullptr;
  }
  auto* tmpl = static_cast<LPCDLGTEMPLATEA>(LangDialogTemplate(templateId));
  if (tmpl) qvp::TagDialogTemplate(tmpl, static_cast<int>(templateId));
  HWND dialog = tmpl ? CreateDialogIndirectParamA(State().resourceInstance, tmpl, owner, procedure, parameter) : nullptr;
  if (!dialog || !IsWindow(dialog)) {
    if (owner) EnableWindow(owner, TRUE);
    return nullptr;
  }
  // The call records the dialog and returns the panel's minimised flag in one step; with the panel
  // minimised the dialog starts minimised too, whatever showCommand says.
  if (!SetCurrentModelessDialog(dialog)) ShowWindow(dialog, showCommand);
  else ShowWindow(dialog, SW_SHOWMINIMIZED);
  UpdateWindow(dialog);
  g_running = true;
  if (!wait) return dialog;
  MSG m;
  // Only the destruction of the dialog ends the wait normally; hiding it does not.
  while (IsWindow(dialog)) {
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      // WM_QUIT was taken from the queue here, so it is posted again for the outer message loop.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (!IsDialogMessageA(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  g_running = false;
  if (result) *result = g_result;
  if (owner) ReenableOwner(owner);
  return nullptr;
}

void CloseModelessDialog(HWND owner, HWND* holder) {
  // Enabled before the dialog is destroyed; with the owner still disabled, Windows would activate
  // some other window instead.
  if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
  g_running = false;
  if (holder && *holder) {
    if (IsWindow(*holder)) DestroyWindow(*holder);
    // Another dialog that has become current in the meantime stays current.
    if (g_current == *holder) g_current = nullptr;
    *holder = nullptr;
  }
}

// The IsWindow test gives null for a dialog that was destroyed without going through
// CloseModelessDialog.
HWND CurrentModelessDialogWindow() { return g_current && IsWindow(g_current) ? g_current : nullptr; }
void SetModelessResult(int result) { g_result = result; }
bool ModelessDialogRunning() { return g_running; }

BOOL SetCurrentModelessDialog(HWND window) {
  g_current = window;
  return g_panelMinimised;
}

BOOL ShowCurrentModelessDialog() {
  if (HWND d = CurrentModelessDialogWindow()) ShowWindow(d, g_panelMinimised ? SW_SHOWMINIMIZED : SW_SHOW);
  return g_panelMinimised;
}

void RestoreCurrentModelessDialog() {
  if (HWND d = CurrentModelessDialogWindow()) ShowWindow(d, SW_RESTORE);
}

void SetPanelMinimised(bool minimised) { g_panelMinimised = minimised; }

void ShowWindowChainNoActivate(HWND window, int flag) {
  if (flag != 0 || !g_panelMinimised || !g_running) return;
  // The window itself is shown even when hidden, but the climb stops at the first hidden ancestor.
  // For an owned popup GetParent gives the owner, so the chain runs on through owners.
  for (HWND w = window; w && w != GetDesktopWindow(); w = GetParent(w)) {
    if (w != window && !IsWindowVisible(w)) break;
    ShowWindow(w, SW_SHOWNOACTIVATE);
  }
}

void ReenableOwner(HWND window) {
  if (!window || !IsWindow(window)) return;
  EnableWindow(window, TRUE);
  SetFocus(window);
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

WNDPROC SubclassControl(HWND control, WORD kind) {
  auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC));
  for (SubclassSlot& s : g_slots) {
    if (s.window && IsWindow(s.window)) continue;
    if (kind == kSubclassSizeGrip) {
      SetClassLongPtrA(control, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_SIZENWSE)));
    }
    // The slot is filled before the procedure is swapped: SubclassProc looks up the original
    // there, and without a slot would pass messages to DefWindowProcA.
    s = SubclassSlot{control, previous, kind};
    SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc));
    return previous;
  }
  return previous;
}

// Heights gain a pixel at a remainder of 6 or more, widths are cut: at base 7 by 13, a height of 6
// is 78 / 8 = 9 remainder 6, so 10, and a width of 5 is 35 / 4 = 8.
void DialogUnitsToPixelsWith(RECT* r, int bw, int bh) {
  // In 64 bits and clamped: the rectangle may come from a stored size.
  auto vertical = [bh](int64_t v) { return ClampWindowCoordinate(v * bh / 8 + ((bh * v) % 8 >= 6 ? 1 : 0)); };
  auto horizontal = [bw](int64_t v) { return ClampWindowCoordinate(v * bw / 4); };
  r->left = horizontal(r->left);
  r->right = horizontal(r->right);
  r->top = vertical(r->top);
  r->bottom = vertical(r->bottom);
}

// Not an exact inverse: at base width 7, 5 units become 8 pixels, and these give 32 / 7 = 4 units
// back. A base of 0 yields 0.
void PixelsToDialogUnitsWith(RECT* r, int bw, int bh) {
  r->left = DivideRoundedUp(r->left, 4, bw);
  r->right = DivideRoundedUp(r->right, 4, bw);
  r->top = DivideRoundedUp(r->top, 8, bh);
  r->bottom = DivideRoundedUp(r->bottom, 8, bh);
}

void DialogUnitsToPixels(RECT* rect) {
  LONG units = GetDialogBaseUnits();
  DialogUnitsToPixelsWith(rect, LOWORD(units), HIWORD(units));
}

void PixelsToDialogUnits(RECT* rect) {
  LONG units = GetDialogBaseUnits();
  PixelsToDialogUnitsWith(rect, LOWORD(units), HIWORD(units));
}

void GetChildClientPosition(HWND parent, HWND child, RECT* rect) {
  GetWindowRect(child, rect);
  // The rectangle is mapped as its two corner points; the null source window stands for screen
  // coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(rect), 2);
}

int GetSelectedComboText(HWND dialog, int comboId, char* buffer, int size, int item) {
  // With comboId 0, `dialog` is the combo itself.
  HWND combo = comboId ? GetDlgItem(dialog, comboId) : dialog;
  if (!combo || size <= 0) return 0;
  if (item == -1) item = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  if (item < 0) return 0;
  LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, item, 0);
  if (length <= 0) return 0;
  // CB_GETLBTEXT takes no buffer size, so the text is read into a string of the reported length
  // and cut afterwards: size 5 keeps "Stan" of "Standard". When 0 is returned the caller's buffer
  // is left untouched.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(combo, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  if (text.empty()) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 1;
}

BOOL CALLBACK SetWindowFont(HWND window, LPARAM font) {
  SendMessageA(window, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return 1;
}

DWORD DisplayColorCount(HWND window) {
  static DWORD colours = 0;
  if (colours == 0) {
    HDC dc = GetDC(window);
    // Without a device context 24 bits are assumed. The first answer is kept for later calls,
    // whichever window they pass.
    int bits = dc ? GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL) : 24;
    if (dc) ReleaseDC(window, dc);
    // 32 bits per pixel counts as true colour, as 24 does.
    colours = bits >= 24 ? (1u << 24) : (1u << bits);
  }
  return colours;
}

int CopyFileInBlocks(const char* source, const char* destination) {
  HANDLE in = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 0;
  HANDLE out = CreateFileA(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return 0;
  }
  char block[2048];
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in, block, sizeof block, &got, nullptr)) {
      ok = false;
      break;
    }
    // Reached for an empty source or one that is a multiple of the block: 4096 bytes take two full
    // reads and a third that gets 0.
    if (got == 0) break;
    if (!WriteFile(out, block, got, &put, nullptr) || put != got) {
      ok = false;
      break;
    }
    if (got < sizeof block) break;  // the end of the source
  }
  CloseHandle(in);
  CloseHandle(out);
  // Deleted only after both handles are closed, since an open file without delete sharing cannot
  // be removed. CREATE_ALWAYS has already emptied any earlier destination, so a failed copy does
  // not bring it back.
  if (!ok) DeleteFileA(destination);
  return ok ? 1 : 0;
}

UINT_PTR SetTimerEx(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure) {
  return SetTimer(window, id, milliseconds, procedure);
}

BOOL KillTimerEx(HWND window, UINT_PTR id) { return KillTimer(window, id); }

}  // namespace host
