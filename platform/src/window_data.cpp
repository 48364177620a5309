// Window longs and extra bytes, window texts (through their messages), properties and the
// menu slot of top-level windows.
//
// The 32-bit forms (GetWindowLongA/SetWindowLongA) cannot carry a procedure address on this
// 64-bit build: GWL_WNDPROC there fails with ERROR_INVALID_INDEX, as on 64-bit Windows; the
// other negative indices are truncated. On a dialog, DWLP_MSGRESULT and DWLP_USER written
// through SetWindowLongA are sign-extended to the full slot.
#include <cstring>

#include "win_internal.h"

namespace qvp::win {
namespace {

// Reads and writes the per-window data behind the window-long, text, property and menu calls. An
// index from 0 up is a byte offset into the window's extra bytes and passes this range check
// first; a negative one names a field and goes through ReadField or SetField. Plain data is
// handled under the Guard, while style changes, texts and property callbacks run code of the
// window or the caller and so happen with the lock released. Property names become atoms in the
// table shared with class names.
bool ExtraRange(const Window* w, int index, size_t size) {
  if (index < 0 || static_cast<size_t>(index) + size > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  return true;
}

template <class T>
T Read(const Window* w, int index) {
  T v{};
  // Copying bytes lets the index be unaligned for T. The range must already have been checked.
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

template <class T>
void Write(Window* w, int index, T v) {
  std::memcpy(w->extra.data() + index, &v, sizeof v);
}

// A field behind a negative index; false with ERROR_INVALID_INDEX for an unknown one.
bool ReadField(const Window* w, int index, LONG_PTR* out) {
  switch (index) {
    case GWLP_WNDPROC: *out = reinterpret_cast<LONG_PTR>(w->proc); return true;
    case GWLP_HINSTANCE: *out = reinterpret_cast<LONG_PTR>(w->instance); return true;
    case GWLP_HWNDPARENT: {
      // A child reports its parent and any other window its owner; the desktop is never reported
      // and gives 0.
      const Window* p = (w->style & WS_CHILD) ? w->parent : w->owner;
      *out = (p && !p->isDesktop) ? reinterpret_cast<LONG_PTR>(p->handle) : 0;
      return true;
    }
    case GWLP_ID: *out = w->id; return true;
    case GWL_STYLE: *out = static_cast<LONG_PTR>(w->style); return true;
    case GWL_EXSTYLE: *out = static_cast<LONG_PTR>(w->exStyle); return true;
    case GWLP_USERDATA: *out = w->userData; return true;
    default: SetLastError(ERROR_INVALID_INDEX); return false;
  }
}

// Style changes go through WM_STYLECHANGING (which may alter the new value) and
// WM_STYLECHANGED. No lock held.
LONG_PTR ChangeStyle(HWND h, int index, DWORD value) {
  // One record serves both messages, so a handler's change to styleNew is what gets stored and
  // what WM_STYLECHANGED reports.
  STYLESTRUCT ss{};
  {
    Guard g;
    Window* w = Get(h);
    if (!w) return 0;
    ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
  }
  ss.styleNew = value;
  Send(h, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
  {
    Guard g;
    // Looked up again because the WM_STYLECHANGING handler may have destroyed the window.
    Window* w = Find(h);
    if (!w) return 0;
    if (index == GWL_STYLE) {
      w->style = ss.styleNew;
    } else {
      // Topmost is a z-order matter; SetWindowPos changes it.
      w->exStyle = (ss.styleNew & ~WS_EX_TOPMOST) | (w->exStyle & WS_EX_TOPMOST);
    }
  }
  Send(h, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
  return static_cast<LONG_PTR>(ss.styleOld);
}

LONG_PTR SetField(HWND h, int index, LONG_PTR value) {
  // Styles branch off before the lock is taken, because ChangeStyle sends messages and must run
  // without it.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    {
      Guard g;
      if (!Get(h)) return 0;
    }
    return ChangeStyle(h, index, static_cast<DWORD>(value));
  }
  Guard g;
  Window* w = Get(h);
  if (!w) return 0;
  LONG_PTR old = 0;
  // Fetches the value to return and also rejects unknown indices, so the switch below sees only
  // known ones.
  if (!ReadField(w, index, &old)) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      // A null procedure is refused and the current one stays in place.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_HWNDPARENT:
      if (!(w->style & WS_CHILD)) {
        // An unknown handle clears the owner, just as 0 does, and sets no error here.
        Window* o = value ? Find(reinterpret_cast<HWND>(value)) : nullptr;
        w->owner = o ? TopLevelOf(o) : nullptr;
        // Passing the window itself or one of its children leads back to w; a window must not own
        // itself.
        if (w->owner == w) w->owner = nullptr;
      }
      break;
    case GWLP_ID: w->id = value; break;
    case GWLP_USERDATA: w->userData = value; break;
    default: break;
  }
  return old;
}

int Text(HWND h, LPSTR buf, int n) {
  if (!buf || n <= 0) return 0;
  // Leaves an empty string if the handler writes nothing.
  buf[0] = '\0';
  LRESULT r = Send(h, WM_GETTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buf));
  if (r < 0) r = 0;
  // The handler's count is not relied on: with n = 16 and a reply of 40, r becomes 15 and the
  // terminator goes into the last byte.
  if (r >= n) r = n - 1;
  buf[r] = '\0';
  return static_cast<int>(r);
}

// The pointer leads into the props vector, so it is good only under the lock and until a property
// is added or removed.
Prop* FindProp(Window* w, ATOM atom) {
  for (Prop& p : w->props) {
    if (p.atom == atom) return &p;
  }
  return nullptr;
}

// Snapshot of (name, data) newest first; names of string atoms are kept as text.
struct PropView {
  ATOM atom;
  std::string name;
  HANDLE data;
};

// Works on a copy so that the enumeration callbacks run without the lock and may set or remove
// properties themselves. *ok separates a bad window from one without properties.
std::vector<PropView> PropsOf(HWND h, bool* ok) {
  std::vector<PropView> out;
  Guard g;
  Window* w = Get(h);
  *ok = w != nullptr;
  if (!w) return out;
  for (auto it = w->props.rbegin(); it != w->props.rend(); ++it) {
    out.push_back({it->atom, it->atom >= 0xC000 ? AtomName(it->atom) : std::string(), it->data});
  }
  return out;
}

// The text belongs to the snapshot entry, so a callback that wants the name later has to copy it.
// Integer atoms are passed as the number in pointer form.
LPCSTR PropName(const PropView& p) { return p.atom >= 0xC000 ? p.name.c_str() : MAKEINTATOM(p.atom); }

}  // namespace
}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return 0;
  // A return of 0 can be a stored zero or a failure; a failed range check sets
  // ERROR_INVALID_INDEX.
  if (nIndex >= 0) return ExtraRange(w, nIndex, sizeof(LONG_PTR)) ? Read<LONG_PTR>(w, nIndex) : 0;
  LONG_PTR v = 0;
  return ReadField(w, nIndex, &v) ? v : 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  if (nIndex >= 0) {
    Guard g;
    Window* w = Get(hWnd);
    if (!w || !ExtraRange(w, nIndex, sizeof(LONG_PTR))) return 0;
    LONG_PTR old = Read<LONG_PTR>(w, nIndex);
    Write<LONG_PTR>(w, nIndex, dwNewLong);
    return old;
  }
  return SetField(hWnd, nIndex, dwNewLong);
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
  if (nIndex == GWL_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (nIndex >= 0) {
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return 0;
    return ExtraRange(w, nIndex, sizeof(LONG)) ? Read<LONG>(w, nIndex) : 0;
  }
  return static_cast<LONG>(GetWindowLongPtrA(hWnd, nIndex));
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (nIndex == GWL_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (nIndex >= 0) {
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return 0;
    // These slots are 8 bytes wide, so the whole slot is written: -1 is stored as eight 0xFF
    // bytes, and GetWindowLongPtrA reads -1 back. A 4-byte write would leave the old upper half in
    // place. The returned old value is the first 4 bytes.
    if (w->dlg && (nIndex == DWLP_MSGRESULT || nIndex == DWLP_USER) && ExtraRange(w, nIndex, sizeof(LONG_PTR))) {
      LONG old = Read<LONG>(w, nIndex);
      Write<LONG_PTR>(w, nIndex, dwNewLong);
      return old;
    }
    if (!ExtraRange(w, nIndex, sizeof(LONG))) return 0;
    LONG old = Read<LONG>(w, nIndex);
    Write<LONG>(w, nIndex, dwNewLong);
    return old;
  }
  // The value is widened with its sign on the way in, and the old one is cut to 32 bits on the way
  // out.
  return static_cast<LONG>(SetField(hWnd, nIndex, dwNewLong));
}

WORD WINAPI GetWindowWord(HWND hWnd, int nIndex) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w || !ExtraRange(w, nIndex, sizeof(WORD))) return 0;
  return Read<WORD>(w, nIndex);
}

WORD WINAPI SetWindowWord(HWND hWnd, int nIndex, WORD wNewWord) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w || !ExtraRange(w, nIndex, sizeof(WORD))) return 0;
  WORD old = Read<WORD>(w, nIndex);
  Write<WORD>(w, nIndex, wNewWord);
  return old;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // The buffer is emptied on a bad handle too, so a caller that ignores the result does not read
    // stale text.
    if (lpString && nMaxCount > 0) lpString[0] = '\0';
    return 0;
  }
  return Text(hWnd, lpString, nMaxCount);
}

int WINAPI GetWindowTextLengthA(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(Send(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The pointer goes to the window as it is, null included; the window procedure decides what to
  // do with it.
  return Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

BOOL WINAPI SetPropA(HWND hWnd, LPCSTR lpString, HANDLE hData) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return FALSE;
  // Setting may create an atom, whereas GetPropA and RemovePropA only look one up. A null name
  // counts as an integer resource of value 0 and is refused below.
  ATOM atom = IS_INTRESOURCE(lpString) ? static_cast<ATOM>(reinterpret_cast<uintptr_t>(lpString))
                                       : (lpString ? AtomOf(lpString) : 0);
  if (!atom) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Keeps one entry per atom: setting an existing name replaces its data and leaves its place in
  // the enumeration order.
  if (Prop* p = FindProp(w, atom)) {
    p->data = hData;
  } else {
    w->props.push_back({atom, hData});
  }
  return TRUE;
}

HANDLE WINAPI GetPropA(HWND hWnd, LPCSTR lpString) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return nullptr;
  ATOM atom = FindAtom(lpString);
  Prop* p = atom ? FindProp(w, atom) : nullptr;
  // A property stored with null data looks the same as a missing one.
  return p ? p->data : nullptr;
}

HANDLE WINAPI RemovePropA(HWND hWnd, LPCSTR lpString) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return nullptr;
  ATOM atom = FindAtom(lpString);
  // Testing atom in the loop condition makes an unknown name skip the search. Erasing invalidates
  // the iterator, so the function returns at once.
  for (auto it = w->props.begin(); atom && it != w->props.end(); ++it) {
    if (it->atom == atom) {
      HANDLE d = it->data;
      w->props.erase(it);
      return d;
    }
  }
  return nullptr;
}

int WINAPI EnumPropsA(HWND hWnd, PROPENUMPROCA lpEnumFunc) {
  bool ok = false;
  auto props = PropsOf(hWnd, &ok);
  // Returns -1 when nothing could be enumerated. Otherwise the result is that of the last
  // callback, and a callback returning 0 ends the loop early.
  if (!ok || !lpEnumFunc || props.empty()) return -1;
  int r = -1;
  for (const auto& p : props) {
    r = lpEnumFunc(hWnd, PropName(p), p.data);
    if (!r) break;
  }
  return r;
}

int WINAPI EnumPropsExA(HWND hWnd, PROPENUMPROCEXA lpEnumFunc, LPARAM lParam) {
  bool ok = false;
  auto props = PropsOf(hWnd, &ok);
  if (!ok || !lpEnumFunc || props.empty()) return -1;
  int r = -1;
  for (const auto& p : props) {
    // Differs from EnumPropsA in passing lParam through to the callback.
    r = lpEnumFunc(hWnd, const_cast<LPSTR>(PropName(p)), p.data, static_cast<ULONG_PTR>(lParam));
    if (!r) break;
  }
  return r;
}

HMENU WINAPI GetMenu(HWND hWnd) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w || (w->style & WS_CHILD)) return nullptr;
  // For windows that are not children, the id slot holds the menu handle given at creation or by
  // SetMenu. In a child the same slot is the control id, hence the refusal above.
  return reinterpret_cast<HMENU>(w->id);
}

BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu) {
  {
    // This scope ends before SetWindowPos, so the messages it sends go out without the lock.
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return FALSE;
    if (w->style & WS_CHILD) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    w->id = reinterpret_cast<LONG_PTR>(hMenu);
  }
  // The menu bar changes the client area.
  SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

}  // extern "C"
