// CHandleObj: holds one handle value. It releases nothing itself; owners of a particular kind
// of handle derive from it and release theirs at destruction. Copies share the value, which is
// safe because this class never releases it. CMenuObj and CIcon own their menu or icon: they
// cannot be copied (two copies would destroy one handle twice), only moved.
#pragma once

#include "qvshell/export.h"
#include "qvwin/types.h"

class QVUI_API CHandleObj {
 public:
  // No handle.
  CHandleObj();
  // Releases nothing.
  virtual ~CHandleObj();
  // Copy the handle value.
  CHandleObj(const CHandleObj& other);
  CHandleObj& operator=(const CHandleObj& other);

  // The handle.
  operator void*() const;
  // Stores `handle` and returns the previous one, which it does not release.
  void* Attach(void* handle);
  // Attach(null): returns the handle and forgets it.
  void* Detach();
  // 1 when a handle is held.
  int IsValid();

 protected:
  void* m_hObject;
};

class QVUI_API CMenuObj : public CHandleObj {
 public:
  // No menu.
  CMenuObj();
  // Takes the menu with Attach.
  explicit CMenuObj(HMENU menu);
  // Load(module, id).
  CMenuObj(HINSTANCE module, UINT id);
  // Destroys the held menu, if any.
  ~CMenuObj() override;
  CMenuObj(const CMenuObj&) = delete;
  CMenuObj& operator=(const CMenuObj&) = delete;
  // The menu moves over; the source is left without one. Assignment destroys the menu held
  // before.
  CMenuObj(CMenuObj&& other) noexcept;
  CMenuObj& operator=(CMenuObj&& other) noexcept;

  // The menu resource `id` (low 16 bits) of `module`, attached; a menu held before is neither
  // destroyed nor returned. A missing resource leaves no menu.
  void Load(HINSTANCE module, UINT id);
  // Attaches a new empty popup menu; 1 when one was made.
  int CreatePopupMenu();
  // The sub-menu at `position` of the held menu (not owned), else null.
  HMENU GetSubMenu(int position);
};

class QVUI_API CIcon : public CHandleObj {
 public:
  // No icon.
  CIcon();
  // Takes the icon with Attach.
  explicit CIcon(HICON icon);
  // Load(module, id).
  CIcon(HINSTANCE module, UINT id);
  // Destroys the held icon, if any.
  ~CIcon() override;
  CIcon(const CIcon&) = delete;
  CIcon& operator=(const CIcon&) = delete;
  // The icon moves over; the source is left without one. Assignment destroys the icon held
  // before.
  CIcon(CIcon&& other) noexcept;
  CIcon& operator=(CIcon&& other) noexcept;

  // The icon resource `id` (low 16 bits) of `module`, attached; an icon held before is neither
  // destroyed nor returned. A missing resource leaves no icon.
  void Load(HINSTANCE module, UINT id);
};
