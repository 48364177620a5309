// The logical keyboard: one key-state table for the process, updated as key and mouse
// messages are retrieved (so a hook or dialog sees the state of the key being handled), and
// the US-layout translation of keys into characters.
#include <cstring>

#include "win_internal.h"

namespace qvp::win {
namespace {

// Indexed by virtual-key code. Bit 0x80 is set while a key is down and bit 0x01 is its toggle;
// GetKeyboardState and SetKeyboardState copy the table out and in whole with this layout.
BYTE g_keys[256];

// Indexed by digit: entry 1 is '!', the character of Shift+1. CharForKey reads it by key and
// KeyForChar searches it backwards, so an edit here changes both directions.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

struct OemKey {
  UINT vk;
  char plain;
  char shifted;
};
constexpr OemKey kOem[] = {
    {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},
};

// The mask keeps the index inside the 256 entries whatever int a caller of GetAsyncKeyState
// passes; -1 reads entry 255.
bool Down(int vk) { return (g_keys[vk & 0xFF] & 0x80) != 0; }

void Press(UINT vk, bool down) {
  BYTE& k = g_keys[vk & 0xFF];
  if (down) {
    // Auto-repeat sends further key-downs with 0x80 still set, and those must not flip the toggle,
    // so this test comes before 0x80 is set. Caps Lock starting at 0x00 becomes 0x81 on the press,
    // 0x01 on release, 0x80 on the next press and 0x00 after it.
    if (!(k & 0x80)) k ^= 1;  // the toggle flips on each new press
    k |= 0x80;
  } else {
    k &= static_cast<BYTE>(~0x80);
  }
}

// Left and right modifier keys also move the generic key.
void PressWithGeneric(UINT vk, bool down) {
  Press(vk, down);
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) Press(VK_SHIFT, down);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) Press(VK_CONTROL, down);
  if (vk == VK_LMENU || vk == VK_RMENU) Press(VK_MENU, down);
}

}  // namespace

bool IsKeyMessage(UINT msg) { return msg >= WM_KEYFIRST && msg <= WM_KEYLAST; }

bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST; }

// Alt combinations arrive as the SYSKEY messages, so they are handled like the plain ones;
// otherwise Alt and the keys held with it would be missing from the table. Mouse buttons have
// virtual-key codes too and share the same entries.
void NoteKeyMessage(const MSG& m) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: PressWithGeneric(static_cast<UINT>(m.wParam), true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: PressWithGeneric(static_cast<UINT>(m.wParam), false); break;
    case WM_LBUTTONDOWN: Press(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: Press(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: Press(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: Press(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: Press(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: Press(VK_MBUTTON, false); break;
    default: break;
  }
}

void SetKeyDown(UINT vk, bool down) {
  Guard g;
  PressWithGeneric(vk, down);
}

// Returns the character code, or -1 for a key that makes none. With ctrl set, shift and caps have
// no effect.
int CharForKey(UINT vk, bool shift, bool ctrl, bool caps) {
  if (ctrl) {
    // Control codes count from A: 'A' gives 1, 'C' gives 3, 'Z' gives 26.
    if (vk >= 'A' && vk <= 'Z') return static_cast<int>(vk - 'A' + 1);
    if (vk == VK_OEM_4) return 0x1B;
    if (vk == VK_OEM_5) return 0x1C;
    if (vk == VK_OEM_6) return 0x1D;
    if (vk == VK_RETURN) return '\n';
    if (vk == VK_BACK) return 0x7F;
    if (vk == VK_SPACE) return ' ';
    return -1;
  }
  // Shift and Caps Lock cancel each other: either one alone gives 'A', both together give 'a'.
  // Caps Lock affects letters and nothing below.
  if (vk >= 'A' && vk <= 'Z') return static_cast<int>((shift != caps) ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return shift ? kShiftedDigits[vk - '0'] : static_cast<int>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<int>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return '\b';
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: break;
  }
  for (const OemKey& k : kOem) {
    if (k.vk == vk) return shift ? k.shifted : k.plain;
  }
  return -1;
}

// The reverse of CharForKey with Ctrl up and Caps Lock off. When it returns false, *vk is left as
// it was and *shift is false.
bool KeyForChar(char c, UINT* vk, bool* shift) {
  *shift = false;
  if (c >= 'a' && c <= 'z') {
    *vk = static_cast<UINT>(c - 'a' + 'A');
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    *vk = static_cast<UINT>(c);
    *shift = true;
    return true;
  }
  if (c >= '0' && c <= '9') {
    *vk = static_cast<UINT>(c);
    return true;
  }
  // The bound of 10 keeps the string's terminating zero out of the search, so a zero c does not
  // match here. '*' is found as Shift+8, not as the numeric pad key.
  for (int d = 0; d < 10; ++d) {
    if (kShiftedDigits[d] == c) {
      *vk = static_cast<UINT>('0' + d);
      *shift = true;
      return true;
    }
  }
  switch (c) {
    case ' ': *vk = VK_SPACE; return true;
    case '\r':
    case '\n': *vk = VK_RETURN; return true;
    case '\t': *vk = VK_TAB; return true;
    case '\b': *vk = VK_BACK; return true;
    case 0x1B: *vk = VK_ESCAPE; return true;
    default: break;
  }
  for (const OemKey& k : kOem) {
    if (k.plain == c || k.shifted == c) {
      *vk = k.vk;
      *shift = k.shifted == c;
      return true;
    }
  }
  return false;
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

SHORT WINAPI GetKeyState(int nVirtKey) {
  Guard g;
  BYTE k = g_keys[nVirtKey & 0xFF];
  // A key that is down with its toggle on, 0x81, becomes 0x8001. The high bit makes the SHORT
  // negative, so a caller can test for "down" with a comparison below zero.
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
  Guard g;
  return static_cast<SHORT>(Down(vKey) ? 0x8000 : 0);
}

BOOL WINAPI GetKeyboardState(PBYTE lpKeyState) {
  if (!lpKeyState) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard g;
  std::memcpy(lpKeyState, g_keys, sizeof g_keys);
  return TRUE;
}

BOOL WINAPI SetKeyboardState(PBYTE lpKeyState) {
  if (!lpKeyState) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard g;
  std::memcpy(g_keys, lpKeyState, sizeof g_keys);
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg) return FALSE;
  UINT m = lpMsg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  // A key-up still counts as a translated key message, hence TRUE, but it makes no character.
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  // The modifiers come from the table as it stands now, not from lpMsg. They are copied out in a
  // block of their own so that Guard has ended before PostMessageA is called.
  bool shift, ctrl, alt, caps;
  {
    Guard g;
    shift = Down(VK_SHIFT);
    ctrl = Down(VK_CONTROL);
    alt = Down(VK_MENU);
    caps = (g_keys[VK_CAPITAL] & 1) != 0;
  }
  // Ctrl+Alt makes no character on the US layout.
  int ch = (ctrl && alt) ? -1 : CharForKey(static_cast<UINT>(lpMsg->wParam), shift, ctrl, caps);
  if (ch >= 0) {
    PostMessageA(lpMsg->hwnd, m == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch & 0xFF),
                 lpMsg->lParam);
  }
  return TRUE;
}

}  // extern "C"
