// Menus: a process-wide table of menu objects behind opaque handles.
#include "qvwin/menu.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvwin/error.h"

namespace {

// sub is set for MF_POPUP items alone. Popups and separators keep id 0, so lookup by id has to
// skip them by their flags. The text keeps its '&' marks.
struct Item {
  UINT flags = 0;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED
  UINT id = 0;
  HMENU sub = nullptr;
  std::string text;
};

struct Menu {
  std::vector<Item> items;
};

// Handles are small numbers above a tag, so they never collide with pointers or child ids.
constexpr uintptr_t kHandleBase = 0x4D450000u;

// mu guards the map and the menus in it. Pointers to a Menu survive the insertion of other menus,
// as unordered_map guarantees, but not the erasing of that menu; an Item pointer is also lost when
// its vector grows.
struct Table {
  std::recursive_mutex mu;
  std::unordered_map<uintptr_t, Menu> menus;
  // Counts up and is not wound back when a menu is destroyed, so a stale handle does not come to
  // name a newer menu. The first handle is kHandleBase + 1.
  uintptr_t next = 1;
};

Table& T() {
  static Table t;
  return t;
}

HMENU NewMenu() {
  Table& t = T();
  std::lock_guard lock(t.mu);
  uintptr_t h = kHandleBase + t.next++;
  t.menus.emplace(h, Menu{});
  return reinterpret_cast<HMENU>(h);
}

// The live menu behind a handle, or null with ERROR_INVALID_MENU_HANDLE; the caller holds
// the table lock.
Menu* FindMenu(HMENU h) {
  auto it = T().menus.find(reinterpret_cast<uintptr_t>(h));
  if (it == T().menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// The caller holds the table lock. The submenu handles are copied first, since the erase destroys
// the items that hold them. Erasing before descending means a submenu attached in two places is
// destroyed once; the second visit finds nothing and returns.
void DestroyTree(HMENU h) {
  Menu* m = FindMenu(h);
  if (!m) return;
  std::vector<HMENU> subs;
  for (const Item& it : m->items)
    if (it.sub) subs.push_back(it.sub);
  T().menus.erase(reinterpret_cast<uintptr_t>(h));
  for (HMENU s : subs) DestroyTree(s);
}

// The item by position or, with MF_BYCOMMAND, by id anywhere below the menu.
Item* Locate(Menu* m, UINT key, UINT flags) {
  // Accepts null so that callers can pass FindMenu's result straight in, with the last error
  // already set by it.
  if (!m) return nullptr;
  // A position counts the menu's own items and does not reach into submenus.
  if (flags & MF_BYPOSITION) return key < m->items.size() ? &m->items[key] : nullptr;
  // MF_BYCOMMAND is 0, so a call without MF_BYPOSITION ends up here. The search goes depth first
  // in item order and the first match wins: an id inside the first popup is found before the same
  // id on a later item.
  for (Item& it : m->items) {
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == key) return &it;
    if (it.sub)
      if (Item* found = Locate(FindMenu(it.sub), key, flags)) return found;
  }
  return nullptr;
}

// Each popup is filled before it is attached, and it must exist by then because AppendMenuA
// refuses a dead submenu handle. For a File popup holding Open, the submenu is created, Open is
// appended to it, and then File is appended to the parent.
void Build(HMENU menu, const std::vector<qvp::MenuItem>& items) {
  for (const qvp::MenuItem& mi : items) {
    // Just the state bits are taken from the decoded item; whether it is a popup or a separator is
    // settled by the branches below.
    UINT state = mi.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (mi.popup) {
      HMENU sub = CreatePopupMenu();
      Build(sub, mi.items);
      AppendMenuA(menu, MF_POPUP | state, reinterpret_cast<UINT_PTR>(sub), mi.text.c_str());
    } else if (mi.IsSeparator()) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(menu, MF_STRING | state, mi.id, mi.text.c_str());
    }
  }
}

}  // namespace

extern "C" {

HMENU WINAPI CreateMenu(void) { return NewMenu(); }
HMENU WINAPI CreatePopupMenu(void) { return NewMenu(); }

// Takes every attached submenu down with the menu. The check up front makes an unknown handle
// return FALSE with the error set by FindMenu.
BOOL WINAPI DestroyMenu(HMENU hMenu) {
  std::lock_guard lock(T().mu);
  if (!FindMenu(hMenu)) return FALSE;
  DestroyTree(hMenu);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU hMenu) {
  std::lock_guard lock(T().mu);
  return T().menus.count(reinterpret_cast<uintptr_t>(hMenu)) ? TRUE : FALSE;
}

BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  std::lock_guard lock(T().mu);
  Menu* m = FindMenu(hMenu);
  if (!m) return FALSE;
  Item it;
  it.flags = uFlags & (MF_POPUP | MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if (uFlags & MF_POPUP) {
    HMENU sub = reinterpret_cast<HMENU>(uIDNewItem);
    // For a popup, uIDNewItem carries the submenu's handle, which must be live and must not be the
    // menu itself. Once attached, the submenu is destroyed along with this menu.
    if (!FindMenu(sub) || sub == hMenu) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    it.sub = sub;
  } else if (!(uFlags & MF_SEPARATOR)) {
    it.id = static_cast<UINT>(uIDNewItem);
  }
  // For bitmap and owner-drawn items lpNewItem is not a string, so it must not be read as one.
  if (lpNewItem && !(uFlags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) it.text = lpNewItem;
  m->items.push_back(std::move(it));
  return TRUE;
}

// An empty menu gives 0 and an invalid handle -1, so callers can tell them apart.
int WINAPI GetMenuItemCount(HMENU hMenu) {
  std::lock_guard lock(T().mu);
  Menu* m = FindMenu(hMenu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
  std::lock_guard lock(T().mu);
  Menu* m = FindMenu(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return static_cast<UINT>(-1);
  const Item& it = m->items[static_cast<size_t>(nPos)];
  // A popup has no command id and answers -1; a separator answers its stored 0.
  return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
  std::lock_guard lock(T().mu);
  Menu* m = FindMenu(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(nPos)].sub;
}

int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
  std::lock_guard lock(T().mu);
  Item* it = Locate(FindMenu(hMenu), uIDItem, flags);
  if (!it) return 0;
  int len = static_cast<int>(it->text.size());
  // A null buffer asks for the full length, without the terminator, and copies nothing.
  if (!lpString) return len;
  if (cchMax <= 0) return 0;
  // cchMax includes the terminator: "Open" with cchMax 3 is copied as "Op" and 2 is returned.
  int n = len < cchMax - 1 ? len : cchMax - 1;
  std::memcpy(lpString, it->text.data(), static_cast<size_t>(n));
  lpString[n] = '\0';
  return n;
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  std::lock_guard lock(T().mu);
  Item* it = Locate(FindMenu(hMenu), uId, uFlags);
  if (!it) return static_cast<UINT>(-1);
  UINT state = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
  // For a popup the item count goes into bits 8 to 15, above the flags: an enabled popup with 3
  // items gives 0x0310, as MF_POPUP is 0x10. If the submenu has been destroyed on its own, the
  // count bits stay 0.
  if (it->sub)
    if (Menu* sub = FindMenu(it->sub)) state |= static_cast<UINT>(sub->items.size() & 0xFF) << 8;
  return state;
}

// uEnable carries both the lookup mode and the new state. MF_ENABLED is 0, so passing it clears
// both bits. The result is the earlier state, or -1 when no item matches.
BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  std::lock_guard lock(T().mu);
  Item* it = Locate(FindMenu(hMenu), uIDEnableItem, uEnable);
  if (!it) return -1;
  UINT before = it->flags & (MF_GRAYED | MF_DISABLED);
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(before);
}

DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  std::lock_guard lock(T().mu);
  Item* it = Locate(FindMenu(hMenu), uIDCheckItem, uCheck);
  if (!it) return static_cast<DWORD>(-1);
  DWORD before = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return before;
}

HMENU WINAPI LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName) {
  HRSRC res = FindResourceA(reinterpret_cast<HMODULE>(hInstance), lpMenuName, RT_MENU);
  if (!res) return nullptr;
  const void* bytes = LockResource(LoadResource(reinterpret_cast<HMODULE>(hInstance), res));
  DWORD size = SizeofResource(reinterpret_cast<HMODULE>(hInstance), res);
  auto items = bytes ? qvp::DecodeMenuTemplate(bytes, size) : std::nullopt;
  if (!items) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Nothing enters the table until the template has been decoded, so a bad resource leaves no
  // half-built menu behind. The caller owns the result and releases it with DestroyMenu.
  HMENU menu = CreateMenu();
  Build(menu, *items);
  return menu;
}

}  // extern "C"
