// Window classes and the atom table of class names.
//
// A class is local to the module instance that registered it (a null instance means the
// program), or global (CS_GLOBALCLASS), or a system class registered by the layer. A window
// of instance I with class name N gets, in order: the local class N of I, the global class N,
// the system class N; a window made with a null instance then also takes a local class N of
// any module. Names compare without case; "#<number>" names the integer atom.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "qvwin/module.h"
#include "win_internal.h"

namespace qvp::win {
namespace {

// Keeps the process-wide list of window classes and the table that turns names into atoms, and
// serves class registration, lookup and class longs from them. A name is first reduced to an atom;
// classes are then matched by atom, scope and instance, not by text. Message names and window
// property names draw on the same atoms. The entry points hold a Guard around the table, and Guard
// must be re-entrant, since FindClass takes it again through EnsureBuiltins while its callers hold
// it. Windows share ownership of their class record.
struct ClassTable {
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::unordered_map<std::string, ATOM> atoms;  // lower-case name -> atom
  std::unordered_map<ATOM, std::string> names;
  ATOM nextAtom = 0xC000;
};

// Allocated once and never deleted, so the table stays usable by code that runs during static
// destruction at exit.
ClassTable& T() {
  static ClassTable* t = new ClassTable;
  return *t;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "#32770" is the integer atom 32770.
ATOM IntegerAtomName(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return 0;
  uint32_t v = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Testing after each digit keeps v below 0xC000 before the next multiplication, so a long
    // digit string cannot overflow. "#49152" stops here with 0, and the callers then treat it as
    // an ordinary string name.
    if (v >= 0xC000) return 0;
  }
  return static_cast<ATOM>(v);
}

// The atom of an existing name or integer atom; 0 when the name was never seen.
ATOM ExistingAtom(LPCSTR name) {
  if (!name) return 0;
  // A pointer value that fits in 16 bits is the atom itself and must not be read as text. It is
  // returned without a check that any class or name uses it.
  if (IS_INTRESOURCE(name)) return static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  if (ATOM a = IntegerAtomName(name)) return a;
  auto& t = T();
  // Searches without inserting, unlike AtomOf, so asking for an unknown name uses up no atom.
  auto it = t.atoms.find(Lower(name));
  return it == t.atoms.end() ? 0 : it->second;
}

// A null handle becomes the program's module handle, so registering with null and with the
// program's own handle gives the same instance.
HINSTANCE Normalise(HINSTANCE h) { return h ? h : reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr)); }

// Under the lock, so that a thread holding it never waits for another one's registration.
void EnsureBuiltins() {
  Guard g;
  static std::once_flag once;
  std::call_once(once, [] { RegisterBuiltinClasses(); });
}

// Returns the first match in registration order. The instance counts for local classes alone; for
// the other scopes it is ignored.
std::shared_ptr<WindowClass> FindRegistered(ATOM atom, HINSTANCE instance, ClassScope scope) {
  for (auto& c : T().classes) {
    if (c->atom == atom && c->scope == scope && (scope != ClassScope::Local || c->instance == instance)) return c;
  }
  return nullptr;
}

// Builds a record that is not yet listed; the callers set its scope and add it. The sizes must
// have passed ValidClassRecord, because a negative cbClsExtra would turn into a huge byte count in
// the cast below.
std::shared_ptr<WindowClass> MakeClass(const WNDCLASSEXA& wc, ATOM atom) {
  auto c = std::make_shared<WindowClass>();
  // Keeps the spelling of this registration, while the atom table keeps the first spelling it saw.
  // The integer atom 32770 is stored as "#32770".
  c->name = IS_INTRESOURCE(wc.lpszClassName) ? AtomName(atom) : std::string(wc.lpszClassName);
  c->atom = atom;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) {
    // The text is copied, so the caller's buffer need not outlive the call. menuName points into
    // that copy and has to be set again whenever menuNameText changes.
    c->menuNameText = wc.lpszMenuName;
    c->menuName = c->menuNameText.c_str();
  } else {
    c->menuName = wc.lpszMenuName;
  }
  c->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  return c;
}

bool ValidClassRecord(const WNDCLASSEXA* wc) {
  // Null is ruled out first because IS_INTRESOURCE is true for it as well. The first character is
  // read only when the name is a real pointer.
  return wc && wc->lpszClassName && (IS_INTRESOURCE(wc->lpszClassName) || wc->lpszClassName[0]) &&
         wc->cbClsExtra >= 0 && wc->cbWndExtra >= 0 && wc->cbClsExtra <= 40000 && wc->cbWndExtra <= 40000;
}

// The plain record has no small icon, so hIconSm stays null from the zero initialisation.
WNDCLASSEXA FromPlain(const WNDCLASSA* wc) {
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return ex;
}

ATOM Register(const WNDCLASSEXA* wc) {
  if (!ValidClassRecord(wc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureBuiltins();
  Guard g;
  ATOM atom = IS_INTRESOURCE(wc->lpszClassName) ? static_cast<ATOM>(reinterpret_cast<uintptr_t>(wc->lpszClassName))
                                                : AtomOf(wc->lpszClassName);
  // AtomOf returns 0 once the string atoms are used up.
  if (!atom) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HINSTANCE inst = Normalise(wc->hInstance);
  bool global = (wc->style & CS_GLOBALCLASS) != 0;
  for (auto& c : T().classes) {
    if (c->atom != atom || c->scope == ClassScope::System) continue;
    // A global class clashes with any other non-system class of its name, a local one with a
    // global class or one of the same instance. Modules A and B may both register a local "Panel",
    // but a global "Panel" then fails. System classes were skipped above, so their names can be
    // reused.
    if (global || c->scope == ClassScope::Global || c->instance == inst) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = MakeClass(*wc, atom);
  // Replaces the raw handle copied by MakeClass, so that FindClass, which normalises its argument
  // too, can match a class registered with null.
  c->instance = inst;
  c->scope = global ? ClassScope::Global : ClassScope::Local;
  T().classes.push_back(c);
  return atom;
}

// The pointer is borrowed from the window's shared reference, so it should be used only while the
// lock is held.
WindowClass* ClassOf(HWND h) {
  Window* w = Get(h);
  return w ? w->cls.get() : nullptr;
}

bool ClassExtraRange(const WindowClass* c, int index, size_t size) {
  // With 12 extra bytes, index 8 passes for a 4-byte value (8 + 4 = 12) and fails for an 8-byte
  // one (16). Negative indices go first: -4 cast to size_t plus 8 would wrap round to 4 and pass.
  if (index < 0 || static_cast<size_t>(index) + size > c->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  return true;
}

// Reads or writes a class field; `set` null reads. Returns the old value.
bool ClassField(WindowClass* c, int index, const LONG_PTR* set, LONG_PTR* old) {
  // Each known field stores its current value in *old before any write. When this returns false,
  // the callers ignore *old and return 0.
  switch (index) {
    case GCL_MENUNAME:
      *old = reinterpret_cast<LONG_PTR>(c->menuName);
      if (set) {
        LPCSTR v = reinterpret_cast<LPCSTR>(*set);
        if (v && !IS_INTRESOURCE(v)) {
          c->menuNameText = v;
          c->menuName = c->menuNameText.c_str();
        } else {
          c->menuName = v;
        }
      }
      return true;
    case GCL_HBRBACKGROUND:
      *old = reinterpret_cast<LONG_PTR>(c->background);
      if (set) c->background = reinterpret_cast<HBRUSH>(*set);
      return true;
    case GCL_HCURSOR:
      *old = reinterpret_cast<LONG_PTR>(c->cursor);
      if (set) c->cursor = reinterpret_cast<HCURSOR>(*set);
      return true;
    case GCL_HICON:
      *old = reinterpret_cast<LONG_PTR>(c->icon);
      if (set) c->icon = reinterpret_cast<HICON>(*set);
      return true;
    case GCL_HICONSM:
      *old = reinterpret_cast<LONG_PTR>(c->iconSm);
      if (set) c->iconSm = reinterpret_cast<HICON>(*set);
      return true;
    case GCL_HMODULE:
      *old = reinterpret_cast<LONG_PTR>(c->instance);
      // FindRegistered matches local classes on this field, so a write changes which instance
      // finds the class.
      if (set) c->instance = reinterpret_cast<HINSTANCE>(*set);
      return true;
    case GCL_CBWNDEXTRA:
      *old = c->wndExtra;
      // Affects windows created later; existing ones keep the extra bytes they were given at
      // creation.
      if (set) c->wndExtra = static_cast<int>(std::clamp<LONG_PTR>(*set, 0, 40000));
      return true;
    case GCL_CBCLSEXTRA:
      *old = c->clsExtra;
      if (set) {  // cannot change after registration, as on Windows
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      return true;
    case GCL_WNDPROC:
      *old = reinterpret_cast<LONG_PTR>(c->proc);
      // Each window copies the procedure when it is created, so existing windows keep the old one.
      if (set) c->proc = reinterpret_cast<WNDPROC>(*set);
      return true;
    case GCL_STYLE:
      *old = static_cast<LONG_PTR>(c->style);
      // The scope was fixed at registration, so changing CS_GLOBALCLASS here does not make a class
      // global or local.
      if (set) c->style = static_cast<UINT>(*set);
      return true;
    case GCW_ATOM:
      *old = c->atom;
      if (set) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
      }
      return true;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return false;
  }
}

template <class T>
T ReadExtra(const WindowClass* c, int index) {
  T v{};
  // Copying bytes allows any index in range, including one not aligned for T. The caller must have
  // checked the range.
  std::memcpy(&v, c->extra.data() + index, sizeof v);
  return v;
}

template <class T>
void WriteExtra(WindowClass* c, int index, T v) {
  std::memcpy(c->extra.data() + index, &v, sizeof v);
}

}  // namespace

ATOM FindAtom(LPCSTR name) { return ExistingAtom(name); }

std::string IntegerAtomText(unsigned n) {
  std::string s = "#";
  s += std::to_string(n);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Finds or creates the atom of a name; the caller holds the lock. "MyProp" and then "MYPROP" give
// the same atom, and AtomName returns "MyProp" for it.
ATOM AtomOf(std::string_view name) {
  if (name.empty()) return 0;
  if (ATOM a = IntegerAtomName(name)) return a;
  auto& t = T();
  std::string key = Lower(name);
  auto it = t.atoms.find(key);
  if (it != t.atoms.end()) return it->second;
  // New atoms run from 0xC000 to 0xFFFE. Stopping here keeps the counter from wrapping to 0, the
  // failure value.
  if (t.nextAtom == 0xFFFF) return 0;
  ATOM a = t.nextAtom++;
  t.atoms[key] = a;
  t.names[a] = std::string(name);
  return a;
}

std::string AtomName(ATOM atom) {
  auto& t = T();
  auto it = t.names.find(atom);
  if (it != t.names.end()) return it->second;
  // Integer atoms are never entered in the table, so their text is made from the number.
  if (atom && atom < 0xC000) return IntegerAtomText(atom);
  return "";
}

// Call with the lock held, because the list is walked after EnsureBuiltins has released its own
// Guard. Returns null without setting an error; the callers do that.
std::shared_ptr<WindowClass> FindClass(LPCSTR name, HINSTANCE instance) {
  EnsureBuiltins();
  ATOM atom = ExistingAtom(name);
  if (!atom) return nullptr;
  HINSTANCE inst = Normalise(instance);
  if (auto c = FindRegistered(atom, inst, ClassScope::Local)) return c;
  if (auto c = FindRegistered(atom, inst, ClassScope::Global)) return c;
  if (auto c = FindRegistered(atom, inst, ClassScope::System)) return c;
  // Code that creates windows with a null instance finds a library's local class too, so
  // classes registered under a library's handle serve windows made without one.
  if (!instance) {
    for (auto& c : T().classes) {
      if (c->atom == atom && c->scope == ClassScope::Local) return c;
    }
  }
  return nullptr;
}

}  // namespace qvp::win

using namespace qvp::win;

namespace qvp {

ATOM RegisterSystemClass(const WNDCLASSEXA& wc) {
  if (!ValidClassRecord(&wc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Guard g;
  ATOM atom = IS_INTRESOURCE(wc.lpszClassName) ? static_cast<ATOM>(reinterpret_cast<uintptr_t>(wc.lpszClassName))
                                               : AtomOf(wc.lpszClassName);
  if (!atom) return 0;
  auto& cls = T().classes;
  // Registering a system class again replaces the earlier one instead of failing. Windows made
  // from the old record keep it alive through their own reference.
  cls.erase(std::remove_if(cls.begin(), cls.end(),
                           [&](const auto& c) { return c->atom == atom && c->scope == ClassScope::System; }),
            cls.end());
  auto c = MakeClass(wc, atom);
  c->scope = ClassScope::System;
  cls.push_back(c);
  return atom;
}

}  // namespace qvp

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
  if (!lpWndClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXA ex = FromPlain(lpWndClass);
  return Register(&ex);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass) {
  // The size must match exactly, as it tells this record apart from other layouts.
  if (!lpWndClass || lpWndClass->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(lpWndClass);
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
  EnsureBuiltins();
  Guard g;
  ATOM atom = ExistingAtom(lpClassName);
  HINSTANCE inst = Normalise(hInstance);
  auto& cls = T().classes;
  for (auto it = cls.begin(); it != cls.end(); ++it) {
    auto& c = *it;
    // A global class can be removed only through the instance that registered it, and a system
    // class not at all. An unknown name gives atom 0, matches nothing and ends in the error below
    // the loop.
    if (!atom || c->atom != atom || c->scope == ClassScope::System || c->instance != inst) continue;
    // CreateWindowInternal raises this count for each window it makes.
    if (c->windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    cls.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL WINAPI GetClassInfoExA(HINSTANCE hInstance, LPCSTR lpszClass, LPWNDCLASSEXA lpwcx) {
  Guard g;
  auto c = FindClass(lpszClass, hInstance);
  if (!c || !lpwcx) {
    SetLastError(c ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  lpwcx->style = c->style;
  lpwcx->lpfnWndProc = c->proc;
  lpwcx->cbClsExtra = c->clsExtra;
  lpwcx->cbWndExtra = c->wndExtra;
  lpwcx->hInstance = c->scope == ClassScope::System ? nullptr : c->instance;
  lpwcx->hIcon = c->icon;
  lpwcx->hCursor = c->cursor;
  lpwcx->hbrBackground = c->background;
  lpwcx->lpszMenuName = c->menuName;
  // Hands back the caller's own name pointer, while lpszMenuName above points into the class
  // record.
  lpwcx->lpszClassName = lpszClass;
  lpwcx->hIconSm = c->iconSm;
  // Success is reported as the class atom, which is nonzero; GetClassInfoA turns it into plain
  // TRUE.
  return static_cast<BOOL>(c->atom);
}

BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass) {
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex;
  if (!lpWndClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!GetClassInfoExA(hInstance, lpClassName, &ex)) return FALSE;
  lpWndClass->style = ex.style;
  lpWndClass->lpfnWndProc = ex.lpfnWndProc;
  lpWndClass->cbClsExtra = ex.cbClsExtra;
  lpWndClass->cbWndExtra = ex.cbWndExtra;
  lpWndClass->hInstance = ex.hInstance;
  lpWndClass->hIcon = ex.hIcon;
  lpWndClass->hCursor = ex.hCursor;
  lpWndClass->hbrBackground = ex.hbrBackground;
  lpWndClass->lpszMenuName = ex.lpszMenuName;
  lpWndClass->lpszClassName = ex.lpszClassName;
  return TRUE;
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  Guard g;
  WindowClass* c = ClassOf(hWnd);
  if (!c) return 0;
  if (!lpClassName || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One byte is kept for the terminator. With nMaxCount 5, "Button" is cut to "Butt" and 4 is
  // returned; with 1, the result is an empty string and 0.
  size_t n = std::min(c->name.size(), static_cast<size_t>(nMaxCount - 1));
  std::memcpy(lpClassName, c->name.data(), n);
  lpClassName[n] = '\0';
  return static_cast<int>(n);
}

ULONG_PTR WINAPI GetClassLongPtrA(HWND hWnd, int nIndex) {
  Guard g;
  WindowClass* c = ClassOf(hWnd);
  if (!c) return 0;
  // From 0 up the index is a byte offset into the class's extra bytes, which all its windows
  // share; negative ones name fields. A result of 0 may be a stored value or a failure.
  if (nIndex >= 0) return ClassExtraRange(c, nIndex, sizeof(LONG_PTR)) ? ReadExtra<ULONG_PTR>(c, nIndex) : 0;
  LONG_PTR old = 0;
  return ClassField(c, nIndex, nullptr, &old) ? static_cast<ULONG_PTR>(old) : 0;
}

DWORD WINAPI GetClassLongA(HWND hWnd, int nIndex) {
  if (nIndex >= 0) {
    Guard g;
    WindowClass* c = ClassOf(hWnd);
    if (!c) return 0;
    return ClassExtraRange(c, nIndex, sizeof(DWORD)) ? ReadExtra<DWORD>(c, nIndex) : 0;
  }
  return static_cast<DWORD>(GetClassLongPtrA(hWnd, nIndex));
}

ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  Guard g;
  WindowClass* c = ClassOf(hWnd);
  if (!c) return 0;
  if (nIndex >= 0) {
    if (!ClassExtraRange(c, nIndex, sizeof(LONG_PTR))) return 0;
    auto old = ReadExtra<ULONG_PTR>(c, nIndex);
    WriteExtra<LONG_PTR>(c, nIndex, dwNewLong);
    return old;
  }
  LONG_PTR old = 0;
  return ClassField(c, nIndex, &dwNewLong, &old) ? static_cast<ULONG_PTR>(old) : 0;
}

DWORD WINAPI SetClassLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (nIndex >= 0) {
    Guard g;
    WindowClass* c = ClassOf(hWnd);
    if (!c || !ClassExtraRange(c, nIndex, sizeof(DWORD))) return 0;
    auto old = ReadExtra<DWORD>(c, nIndex);
    WriteExtra<LONG>(c, nIndex, dwNewLong);
    return old;
  }
  return static_cast<DWORD>(SetClassLongPtrA(hWnd, nIndex, dwNewLong));
}

WORD WINAPI GetClassWord(HWND hWnd, int nIndex) {
  if (nIndex == GCW_ATOM) return static_cast<WORD>(GetClassLongPtrA(hWnd, GCW_ATOM));
  Guard g;
  WindowClass* c = ClassOf(hWnd);
  // GCW_ATOM was handled above, so any other negative index fails the range check.
  if (!c || !ClassExtraRange(c, nIndex, sizeof(WORD))) return 0;
  return ReadExtra<WORD>(c, nIndex);
}

UINT WINAPI RegisterWindowMessageA(LPCSTR lpString) {
  if (!lpString || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Guard g;
  // Names compare without case here too, so "Refresh" and "REFRESH" get one message number. A full
  // atom table gives 0, which the next test rejects.
  ATOM a = AtomOf(lpString);
  // Only string atoms make message numbers; "#12" style names are not registered messages.
  if (a < 0xC000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return a;
}

}  // extern "C"
