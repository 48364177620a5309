// CHandleObj: a plain holder of one handle value.
#include "qvshell/handleobj.h"

CHandleObj::CHandleObj() : m_hObject(nullptr) {}
CHandleObj::~CHandleObj() = default;
CHandleObj::CHandleObj(const CHandleObj& other) : m_hObject(other.m_hObject) {}
CHandleObj& CHandleObj::operator=(const CHandleObj& other) {
  m_hObject = other.m_hObject;
  return *this;
}
CHandleObj::operator void*() const { return m_hObject; }
void* CHandleObj::Attach(void* handle) {
  void* previous = m_hObject;
  m_hObject = handle;
  return previous;
}
void* CHandleObj::Detach() { return Attach(nullptr); }
int CHandleObj::IsValid() { return m_hObject ? 1 : 0; }
