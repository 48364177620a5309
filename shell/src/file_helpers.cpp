// Whole files in and out of movable blocks, finding, copying and counting files.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "helpers_internal.h"
#include "qvshell/helpers.h"
#include "qvwin/atomic_file.h"
#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"

namespace {

// Looks up, loads, stores, copies and counts files. QVUI_ReadEntireFile checks the path through
// QVUI_FindFile and returns the contents in a locked block, which the caller releases with
// QVUI_UnlockAndFree; QVUI_MyCopyFile chains that with QVUI_WriteEntireFile. Failures come back as
// FALSE, null or 0, and some also show an error box.
UINT AttributesOf(DWORD file_attributes) {
  UINT a = QVUI_A_NORMAL;
  if (file_attributes & FILE_ATTRIBUTE_READONLY) a |= QVUI_A_RDONLY;
  if (file_attributes & FILE_ATTRIBUTE_HIDDEN) a |= QVUI_A_HIDDEN;
  if (file_attributes & FILE_ATTRIBUTE_DIRECTORY) a |= QVUI_A_SUBDIR;
  if (file_attributes & FILE_ATTRIBUTE_ARCHIVE) a |= QVUI_A_ARCH;
  return a;
}

// Errors that mean the file could not be created at all: no box, as for a failed open.
bool IsCreateError(DWORD error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED ||
         error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY;
}

}  // namespace

extern "C" {

BOOL QVUI_FindFile(LPCSTR path, QVUI_FINDDATA* record) {
  // Cleared first, so the record is all zeros when nothing is found.
  std::memset(record, 0, sizeof *record);
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(path, &fd);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  // Only the first match is used, so the search can end at once.
  FindClose(find);
  record->attrib = AttributesOf(fd.dwFileAttributes);
  record->time_create = qvp::UnixFromFileTime(fd.ftCreationTime);
  record->time_access = qvp::UnixFromFileTime(fd.ftLastAccessTime);
  record->time_write = qvp::UnixFromFileTime(fd.ftLastWriteTime);
  record->size = fd.nFileSizeLow;
  // Cuts a name that is too long for the field and still ends it with a zero.
  std::snprintf(record->name, sizeof record->name, "%s", fd.cFileName);
  return TRUE;
}

// Directories count as existing too.
int FileExists(LPCSTR path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0; }

// The open mode is ignored. `*size` is set only on success, so callers should give it a starting
// value.
LPSTR QVUI_ReadEntireFile(LPCSTR path, HGLOBAL* handle, BOOL showErrors, UINT /*openMode*/, int* size) {
  QVUI_FINDDATA found;
  // A path that is not found returns null without a box, even when showErrors is set.
  if (!QVUI_FindFile(path, &found)) return nullptr;
  std::string bytes;
  switch (qvp::ReadWholeFile(path, bytes).status) {
    case qvp::ReadStatus::Ok: break;
    case qvp::ReadStatus::Missing:
    case qvp::ReadStatus::CannotOpen:
      if (showErrors) qvui::ErrorBox(qvui::FillText("Unable to open %s.", {path}));
      return nullptr;
    case qvp::ReadStatus::TooLarge:
    case qvp::ReadStatus::ReadError:
      // Unlike the open failure above, this box appears whatever showErrors says.
      qvui::ErrorBox(qvui::FillText("Unable to read from %s.", {path}));
      return nullptr;
  }
  LPSTR data = QVUI_AllocAndLock(handle, static_cast<DWORD>(bytes.size()));
  if (!data) return nullptr;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *size = static_cast<int>(bytes.size());
  return data;
}

BOOL QVUI_WriteEntireFile(LPCSTR path, LPCVOID data, DWORD size) {
  // The old file is replaced only once the new one is complete on disk.
  std::string target = qvp::ResolveForCreate(path);
  if (qvp::WriteFileAtomic(target, std::string_view(static_cast<const char*>(data), size))) return TRUE;
  // The error code is read straight after the failed write, before another call can replace it.
  if (!IsCreateError(GetLastError())) qvui::ErrorBox(qvui::FillText("Unable to write to %s.", {path}));
  return FALSE;
}

BOOL QVUI_MyCopyFile(LPCSTR source, LPCSTR target) {
  HGLOBAL handle = nullptr;
  int size = 0;
  LPSTR data = QVUI_ReadEntireFile(source, &handle, TRUE, OF_READ | OF_SHARE_DENY_NONE, &size);
  if (!data) return FALSE;
  // An empty source gives FALSE, and the target is not touched.
  BOOL ok = size > 0 && QVUI_WriteEntireFile(target, data, static_cast<DWORD>(size));
  // The block is released whether or not the write succeeded.
  QVUI_UnlockAndFree(&handle);
  return ok;
}

int QVUI_CountFiles(LPCSTR directory, LPCSTR pattern) {
  std::string search = std::string(directory) + pattern;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(search.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return count;
}

}  // extern "C"
