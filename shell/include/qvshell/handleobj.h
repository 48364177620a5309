// CHandleObj: holds one handle value. It releases nothing itself; owners of a particular kind
// of handle derive from it and release theirs at destruction. Copies share the value, which is
// safe because this class never releases it.
#pragma once

#include "qvshell/export.h"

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
