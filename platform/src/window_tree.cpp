// Parents, owners, siblings and the window look-ups and enumerations over the tree.
#include <algorithm>

#include "win_internal.h"

namespace qvp::win {
namespace {

// The children a program can see: message-only windows live apart from the desktop's.
std::vector<Window*> Visible(const Window* parent, bool messageOnly = false) {
  // Sibling order is kept because GetTopWindow, GW_CHILD and GW_HWNDFIRST take the front entry as
  // their answer.
  std::vector<Window*> out;
  for (Window* c : parent->children) {
    if (c->dead) continue;
    // The messageOnly argument matters only under the desktop. For another parent it is ignored
    // and its live children are all returned.
    if (parent->isDesktop && c->messageOnly != messageOnly) continue;
    out.push_back(c);
  }
  return out;
}

// Walks depth first, so a child is followed by its own subtree before its next sibling. A dead
// window is skipped together with everything below it.
void CollectDescendants(const Window* w, std::vector<HWND>& out) {
  for (Window* c : w->children) {
    if (c->dead) continue;
    out.push_back(c->handle);
    CollectDescendants(c, out);
  }
}

// A null class matches any window. An atom arrives as a small integer in the pointer, so it has to
// be recognised before the name comparison, which would read it as an address.
bool ClassMatches(const Window* w, LPCSTR cls) {
  if (!cls) return true;
  if (IS_INTRESOURCE(cls)) return w->cls->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(cls));
  return EqualNoCase(w->cls->name, cls);
}

// Works on a snapshot of handles after the caller's Guard has ended, so the callback can create or
// destroy windows without disturbing the loop. Returns FALSE as soon as the callback does; an
// empty list returns TRUE without a call.
BOOL EnumHandles(const std::vector<HWND>& handles, WNDENUMPROC proc, LPARAM l) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (HWND h : handles) {
    if (!IsWindow(h)) continue;  // destroyed by an earlier callback
    if (!proc(h, l)) return FALSE;
  }
  return TRUE;
}

}  // namespace
}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

// WS_CHILD is tested before WS_POPUP. A child placed directly on the desktop yields null, and so
// does a window with neither style, even if it has an owner.
HWND WINAPI GetParent(HWND hWnd) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent && !w->parent->isDesktop ? w->parent->handle : nullptr;
  if (w->style & WS_POPUP) return w->owner ? w->owner->handle : nullptr;
  return nullptr;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
  Guard g;
  Window* w = Get(hwnd);
  if (!w || w->isDesktop) return nullptr;
  switch (gaFlags) {
    // Unlike GetParent, this hands out the desktop's handle for a top-level window.
    case GA_PARENT: return w->parent ? w->parent->handle : nullptr;
    case GA_ROOT: return TopLevelOf(w)->handle;
    case GA_ROOTOWNER: {
      // Owners are followed from the top-level window, so a button in a dialog owned by a main
      // window leads to that main window.
      Window* r = TopLevelOf(w);
      while (r->owner) r = r->owner;
      return r->handle;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent) {
  HWND old = nullptr;
  bool visible = false;
  {
    Guard g;
    Window* w = Get(hWndChild);
    if (!w) return nullptr;
    Window* np = hWndNewParent ? Get(hWndNewParent) : Desktop();
    if (!np) return nullptr;
    // Linking a window under itself or under one of its descendants would close a loop, and the
    // walks up and down the tree would not end.
    if (w->isDesktop || np == w || IsDescendant(w, np)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    old = w->parent ? w->parent->handle : nullptr;
    // Taken before LinkAt, because the surface is dropped or set up only when the window changes
    // between top-level and nested.
    bool wasTop = IsTopLevel(w);
    // Must come before LinkAt, while the window still hangs in its old parent and that parent's
    // area can be found.
    InvalidateParentArea(w);
    LinkAt(w, np, HWND_TOP);
    // A window nested under another window keeps no owner; one moved to the desktop keeps the
    // owner it had.
    if (!np->isDesktop) w->owner = nullptr;
    bool isTop = IsTopLevel(w);
    if (wasTop && !isTop) SurfaceDropped(w);
    if (isTop && !wasTop) SurfaceResized(w);
    visible = (w->style & WS_VISIBLE) != 0;
    if (visible) InvalidateLocked(w, nullptr, true, true, true);
  }
  return old;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return nullptr;
  if (uCmd == GW_CHILD) {
    auto kids = Visible(w);
    return kids.empty() ? nullptr : kids.front()->handle;
  }
  if (uCmd == GW_OWNER) return w->owner ? w->owner->handle : nullptr;
  // Picks the first visible, enabled top-level window owned directly by this one; owners further
  // up the chain are not considered.
  if (uCmd == GW_ENABLEDPOPUP) {
    for (Window* o : Visible(Desktop())) {
      if (o->owner == w && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return o->handle;
    }
    return nullptr;
  }
  if (!w->parent) return nullptr;
  // Passing the window's own messageOnly flag keeps message-only and ordinary windows from
  // appearing as each other's siblings.
  auto sib = Visible(w->parent, w->messageOnly);
  // A dead window is absent from the list. The iterator is then at the end, and both next and
  // previous give null.
  auto it = std::find(sib.begin(), sib.end(), w);
  switch (uCmd) {
    case GW_HWNDFIRST: return sib.empty() ? nullptr : sib.front()->handle;
    case GW_HWNDLAST: return sib.empty() ? nullptr : sib.back()->handle;
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : (*(it + 1))->handle;
    case GW_HWNDPREV: return (it == sib.end() || it == sib.begin()) ? nullptr : (*(it - 1))->handle;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HWND WINAPI GetTopWindow(HWND hWnd) {
  Guard g;
  Window* w = hWnd ? Get(hWnd) : Desktop();
  if (!w) return nullptr;
  auto kids = Visible(w);
  return kids.empty() ? nullptr : kids.front()->handle;
}

HWND WINAPI GetDesktopWindow(void) {
  Guard g;
  return Desktop()->handle;
}

// Climbs only through WS_CHILD windows, so a popup ends the search. The comparison starts at the
// parent, so a window is not its own child.
BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  Guard g;
  Window* p = Find(hWndParent);
  Window* w = Find(hWnd);
  if (!p || !w) return FALSE;
  for (Window* x = w; x && (x->style & WS_CHILD); x = x->parent) {
    if (x->parent == p) return TRUE;
  }
  return FALSE;
}

// Zero means failure, a window that is no child, or a child whose id is 0.
int WINAPI GetDlgCtrlID(HWND hWnd) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w || !(w->style & WS_CHILD)) return 0;
  return static_cast<int>(w->id);
}

// Looks at direct children only; with duplicate ids the first live one in sibling order wins.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Guard g;
  Window* d = Get(hDlg);
  if (!d) return nullptr;
  for (Window* c : d->children) {
    if (!c->dead && static_cast<int>(c->id) == nIDDlgItem) return c->handle;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

HWND WINAPI FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow) {
  Guard g;
  bool messageOnly = hWndParent == HWND_MESSAGE;
  Window* p = (!hWndParent || messageOnly) ? Desktop() : Get(hWndParent);
  if (!p) return nullptr;
  auto kids = Visible(p, messageOnly);
  auto it = kids.begin();
  if (hWndChildAfter) {
    Window* after = Find(hWndChildAfter);
    // The search resumes behind the given window. If that is not among the candidates, the result
    // is null at once and the last error is not reset here.
    it = std::find(kids.begin(), kids.end(), after);
    if (it == kids.end()) return nullptr;
    ++it;
  }
  for (; it != kids.end(); ++it) {
    Window* c = *it;
    if (ClassMatches(c, lpszClass) && (!lpszWindow || EqualNoCase(c->text, lpszWindow))) return c->handle;
  }
  SetLastError(ERROR_SUCCESS);
  return nullptr;
}

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  return FindWindowExA(nullptr, nullptr, lpClassName, lpWindowName);
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  std::vector<HWND> handles;
  {
    Guard g;
    for (Window* c : Visible(Desktop())) handles.push_back(c->handle);
  }
  return EnumHandles(handles, lpEnumFunc, lParam);
}

// Without a parent this lists the top-level windows only, not their descendants.
BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!hWndParent) return EnumWindows(lpEnumFunc, lParam);
  std::vector<HWND> handles;
  {
    Guard g;
    Window* p = Get(hWndParent);
    if (!p) return FALSE;
    CollectDescendants(p, handles);
  }
  return EnumHandles(handles, lpEnumFunc, lParam);
}

BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
  std::vector<HWND> handles;
  {
    Guard g;
    for (Window* c : Visible(Desktop())) {
      if (c->tid == dwThreadId) handles.push_back(c->handle);
    }
  }
  return EnumHandles(handles, lpfn, lParam);
}

}  // extern "C"
