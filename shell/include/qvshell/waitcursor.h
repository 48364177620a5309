// CWaitCursor: shows the hourglass while the object lives and puts back the cursor it replaced.
#pragma once

#include "qvshell/export.h"
#include "qvwin/types.h"

class QVUI_API CWaitCursor {
 public:
  // Sets the wait cursor and keeps the one it replaced.
  CWaitCursor();
  CWaitCursor(const CWaitCursor& other);
  // Sets the kept cursor again.
  ~CWaitCursor();
  // Sets the wait cursor again and keeps the cursor it now replaced (after a dialog or a
  // message box changed the cursor).
  void Restore();
  // Copies the kept cursor.
  CWaitCursor& operator=(const CWaitCursor& other);

 private:
  HCURSOR m_hOldCursor;
};
