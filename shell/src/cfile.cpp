// CFile over the platform's file handles. Members that need an open file report a closed one
// and then let the platform refuse the handle.
#include "qvshell/cfile.h"

#include <cstring>
#include <string>
#include <utility>

#include "qvshell/assert_report.h"
#include "qvwin/error.h"
#include "qvwin/file.h"

namespace {

bool IsNullOrEmpty(const char* s) { return !s || !*s; }

}  // namespace

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

CFile::~CFile() { Close(); }

CFile::CFile(CFile&& other) noexcept
    : m_hFile(std::exchange(other.m_hFile, INVALID_HANDLE_VALUE)), m_strFileName(std::move(other.m_strFileName)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_hFile = std::exchange(other.m_hFile, INVALID_HANDLE_VALUE);
    m_strFileName = std::move(other.m_strFileName);
  }
  return *this;
}

int CFile::Open(const char* name, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  Close();
  if (IsNullOrEmpty(name)) return 0;
  HANDLE h = CreateFileA(name, access, share, nullptr, creation, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  m_hFile = h;
  m_strFileName = name;
  return 1;
}

void CFile::Close() {
  if (m_hFile != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
  m_strFileName.Empty();
}

UINT CFile::Read(void* buffer, UINT count) {
  QVUI_ASSERT(m_hFile != INVALID_HANDLE_VALUE);
  if (!buffer) return 0;
  DWORD got = 0;
  return ReadFile(m_hFile, buffer, count, &got, nullptr) ? got : 0;
}

UINT CFile::Write(const void* buffer, UINT count) {
  QVUI_ASSERT(m_hFile != INVALID_HANDLE_VALUE);
  if (!buffer) return 0;
  DWORD written = 0;
  return WriteFile(m_hFile, buffer, count, &written, nullptr) ? written : 0;
}

int CFile::Flush() {
  QVUI_ASSERT(m_hFile != INVALID_HANDLE_VALUE);
  return FlushFileBuffers(m_hFile);
}

LONG CFile::Seek(LONG distance, UINT method) {
  QVUI_ASSERT(m_hFile != INVALID_HANDLE_VALUE);
  return static_cast<LONG>(SetFilePointer(m_hFile, distance, nullptr, method));
}

int CFile::SetLength(DWORD length) {
  QVUI_ASSERT(m_hFile != INVALID_HANDLE_VALUE);
  // The distance goes as 64 bits (high part 0), so lengths of 2 GiB and more are not negative.
  LONG high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(length), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
  if (low != length || high != 0) return 0;
  return SetEndOfFile(m_hFile);
}

DWORD CFile::GetLength() const {
  QVUI_ASSERT(m_hFile != INVALID_HANDLE_VALUE);
  return GetFileSize(m_hFile, nullptr);
}

DWORD CFile::GetPosition() const {
  QVUI_ASSERT(m_hFile != INVALID_HANDLE_VALUE);
  return SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
}

const char* CFile::GetFileName() const { return m_strFileName; }

int CFile::GetTime(FILETIME* created, FILETIME* accessed, FILETIME* written) {
  QVUI_ASSERT(m_hFile != INVALID_HANDLE_VALUE);
  return GetFileTime(m_hFile, created, accessed, written);
}

// The stream forms have no failure path; a writer that must know whether the bytes went out
// uses Write.
CFile& CFile::operator<<(const char* text) {
  if (text) (void)Write(text, static_cast<UINT>(std::strlen(text)));
  return *this;
}

CFile& CFile::operator<<(const CString& text) {
  (void)Write(static_cast<const char*>(text), static_cast<UINT>(text.GetLength()));
  return *this;
}

CFile& CFile::operator>>(CString& line) {
  // One byte per read, so the file position ends exactly behind the line; the bytes are
  // collected first so that a long line is not re-allocated at every byte.
  std::string got;
  char c;
  while (Read(&c, 1) == 1) {
    if (c != '\0') got += c;
    if (c == '\n') break;
  }
  if (!got.empty()) line += got.c_str();
  return *this;
}

int CFile::Rename(const char* from, const char* to) {
  if (IsNullOrEmpty(from) || IsNullOrEmpty(to)) return 0;
  return MoveFileA(from, to) ? 1 : 0;
}

int CFile::Remove(const char* name) {
  if (IsNullOrEmpty(name)) return 0;
  return DeleteFileA(name) ? 1 : 0;
}

DWORD CFile::GetAttributes(const char* name) {
  if (IsNullOrEmpty(name)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesA(name);
}

int CFile::SetAttributes(const char* name, DWORD attributes) {
  if (IsNullOrEmpty(name)) return 0;
  return SetFileAttributesA(name, attributes) ? 1 : 0;
}
