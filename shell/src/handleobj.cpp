// CHandleObj: a plain holder of one handle value.
#include "qvshell/handleobj.h"

#include "qvwin/menu.h"

// Holds a handle, and lets the menu and icon classes built on it own theirs. The base class never
// closes anything, so its copies share one handle. CMenuObj and CIcon destroy what they hold in
// their destructors and on move assignment. They take the handle out through Detach, which leaves
// null behind, so a handle that was moved on is not destroyed twice.
CHandleObj::CHandleObj() : m_hObject(nullptr) {}
CHandleObj::~CHandleObj() = default;
CHandleObj::CHandleObj(const CHandleObj& other) : m_hObject(other.m_hObject) {}
CHandleObj& CHandleObj::operator=(const CHandleObj& other) {
  m_hObject = other.m_hObject;
  return *this;
}
CHandleObj::operator void*() const { return m_hObject; }
// Swaps the handle and returns the old one without destroying it; the caller decides what becomes
// of it.
void* CHandleObj::Attach(void* handle) {
  void* previous = m_hObject;
  m_hObject = handle;
  return previous;
}
void* CHandleObj::Detach() { return Attach(nullptr); }
int CHandleObj::IsValid() { return m_hObject ? 1 : 0; }

// ---- CMenuObj ----

CMenuObj::CMenuObj() = default;
CMenuObj::CMenuObj(HMENU menu) { Attach(menu); }
CMenuObj::CMenuObj(HINSTANCE module, UINT id) { Load(module, id); }
CMenuObj::~CMenuObj() {
  if (void* menu = Detach()) DestroyMenu(static_cast<HMENU>(menu));
}
CMenuObj::CMenuObj(CMenuObj&& other) noexcept { Attach(other.Detach()); }
// The source is left empty, and the menu held here before is destroyed.
CMenuObj& CMenuObj::operator=(CMenuObj&& other) noexcept {
  if (this != &other)
    if (void* previous = Attach(other.Detach())) DestroyMenu(static_cast<HMENU>(previous));
  return *this;
}
// Integer resource names are 16 bits wide, hence LOWORD. A failed load leaves a null handle, which
// IsValid reports as 0.
void CMenuObj::Load(HINSTANCE module, UINT id) { Attach(LoadMenuA(module, MAKEINTRESOURCEA(LOWORD(id)))); }
int CMenuObj::CreatePopupMenu() {
  HMENU menu = ::CreatePopupMenu();
  Attach(menu);
  return menu ? 1 : 0;
}
// The submenu still belongs to this menu and is destroyed along with it.
HMENU CMenuObj::GetSubMenu(int position) { return ::GetSubMenu(static_cast<HMENU>(m_hObject), position); }

// ---- CIcon ----
// Icons come with the platform's icon layer; until a build has it, CIcon has no members.
#if __has_include("qvwin/icon.h")
#include "qvwin/icon.h"

CIcon::CIcon() = default;
CIcon::CIcon(HICON icon) { Attach(icon); }
CIcon::CIcon(HINSTANCE module, UINT id) { Load(module, id); }
CIcon::~CIcon() {
  if (void* icon = Detach()) DestroyIcon(static_cast<HICON>(icon));
}
CIcon::CIcon(CIcon&& other) noexcept { Attach(other.Detach()); }
// Follows the same rule as the menu: one owner afterwards, and the icon replaced here is
// destroyed.
CIcon& CIcon::operator=(CIcon&& other) noexcept {
  if (this != &other)
    if (void* previous = Attach(other.Detach())) DestroyIcon(static_cast<HICON>(previous));
  return *this;
}
void CIcon::Load(HINSTANCE module, UINT id) { Attach(LoadIconA(module, MAKEINTRESOURCEA(LOWORD(id)))); }
#endif
