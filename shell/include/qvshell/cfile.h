// CFile: an open file handle with the name it was opened under. Copying is refused (two copies
// would close one handle twice); moving hands the handle over.
#pragma once

#include "qvshell/cstring.h"
#include "qvshell/export.h"
#include "qvwin/types.h"

class QVUI_API CFile {
 public:
  // No file: INVALID_HANDLE_VALUE and an empty name.
  CFile();
  // Closes the file.
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // Takes over the handle and the name; the other is left closed.
  CFile(CFile&& other) noexcept;
  CFile& operator=(CFile&& other) noexcept;

  // Closes any open file, then CreateFileA(name, access, share, no security, creation, flags, no
  // template). 1 and the name kept on success; 0 and closed on failure, and for a null or empty
  // name without calling the platform (the last error then stays as it was).
  int Open(const char* name, DWORD access, DWORD share, DWORD creation, DWORD flags);
  // Closes the handle when open; the name becomes empty in any case.
  void Close();
  // Bytes read; 0 for a null buffer or a failed read.
  [[nodiscard]] UINT Read(void* buffer, UINT count);
  // Bytes written; 0 for a null buffer or a failed write.
  [[nodiscard]] UINT Write(const void* buffer, UINT count);
  // FlushFileBuffers; nonzero on success.
  [[nodiscard]] int Flush();
  // SetFilePointer (FILE_BEGIN / FILE_CURRENT / FILE_END): the new position, -1 on failure.
  LONG Seek(LONG distance, UINT method);
  // Cuts or extends the file to `length` and leaves the position there; nonzero on success.
  [[nodiscard]] int SetLength(DWORD length);
  // File size (low 32 bits).
  DWORD GetLength() const;
  // Current position (low 32 bits).
  DWORD GetPosition() const;
  // The name given to the successful Open; the empty text while closed, never null.
  const char* GetFileName() const;
  // GetFileTime; nonzero on success.
  int GetTime(FILETIME* created, FILETIME* accessed, FILETIME* written);

  // Writes the text without its NUL; a null text writes nothing.
  CFile& operator<<(const char* text);
  CFile& operator<<(const CString& text);
  // Reads one line and APPENDS it to `line`: every byte up to and including the next line feed
  // (a CR before it is kept), or up to the end of the file. NUL bytes are dropped. The position
  // ends just behind the line.
  CFile& operator>>(CString& line);

  // MoveFileA; 0 without trying for a null or empty name.
  [[nodiscard]] static int Rename(const char* from, const char* to);
  // DeleteFileA; 0 for a null or empty name.
  static int Remove(const char* name);
  // GetFileAttributesA; 0xFFFFFFFF for a null or empty name.
  static DWORD GetAttributes(const char* name);
  // SetFileAttributesA; 0 for a null or empty name.
  static int SetAttributes(const char* name, DWORD attributes);

  // The open handle; INVALID_HANDLE_VALUE while closed.
  HANDLE m_hFile;

 protected:
  CString m_strFileName;
};
