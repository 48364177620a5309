// CWaitCursor: the hourglass for the length of a scope.
#include "qvshell/waitcursor.h"

#include "qvwin/window.h"

// SetCursor returns the cursor it replaces, which the destructor puts back.
CWaitCursor::CWaitCursor() : m_hOldCursor(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
CWaitCursor::CWaitCursor(const CWaitCursor& other) : m_hOldCursor(other.m_hOldCursor) {}
CWaitCursor::~CWaitCursor() { SetCursor(m_hOldCursor); }
// The cursor shown just before this call becomes the one the destructor puts back.
void CWaitCursor::Restore() { m_hOldCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }
CWaitCursor& CWaitCursor::operator=(const CWaitCursor& other) {
  m_hOldCursor = other.m_hOldCursor;
  return *this;
}
