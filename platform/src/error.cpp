/*
 * Keeps the last-error code of each thread, holds the message texts for the codes and turns errno
 * values into Win32 codes. FormatMessageA and ErrnoText both get their texts from one table
 * through SystemErrorText, and SetLastErrorFromErrno puts the mapped code in the slot that
 * GetLastError reads. A code added to the errno mapping needs a row in the table too, or its text
 * will be missing.
 */
#include "qvwin/error.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "qvwin/memory.h"

namespace {
// Every thread has its own slot, starting at 0, so a failure on one thread does not change what
// another one reads.
thread_local DWORD t_last_error = 0;

// The text carries no line end; FormatMessageA adds it, while ErrnoText hands the text out as it
// is.
struct ErrorText {
  DWORD code;
  const char* text;
};

// The texts Windows gives for the codes this layer produces.
constexpr ErrorText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT_ERROR, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_PARTIAL_COPY, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {ERROR_FILE_INVALID, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_INVALID_CURSOR_HANDLE, "Invalid cursor handle."},
    {ERROR_INVALID_HOOK_HANDLE, "Invalid hook handle."},
    {ERROR_TLW_WITH_WSCHILD, "Cannot create a top-level child window."},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
    {ERROR_WINDOW_OF_OTHER_THREAD, "Invalid window; it belongs to other thread."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
    {ERROR_CLASS_HAS_WINDOWS, "Class still has open windows."},
    {ERROR_INVALID_INDEX, "Invalid index."},
    {ERROR_WINDOW_NOT_DIALOG, "The window is not a valid dialog window."},
    {ERROR_CONTROL_ID_NOT_FOUND, "Control ID not found."},
    {ERROR_INVALID_HOOK_FILTER, "Invalid hook procedure type."},
    {ERROR_INVALID_FILTER_PROC, "Invalid hook procedure."},
    {ERROR_HOOK_NOT_INSTALLED, "The hook procedure is not installed."},
    {ERROR_INVALID_SPI_VALUE, "Invalid system-wide (SPI_*) parameter."},
    {ERROR_NOT_CHILD_WINDOW, "The window is not a child window."},
    {ERROR_INVALID_THREAD_ID, "Invalid thread identifier."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."},
    {ERROR_RESOURCE_LANG_NOT_FOUND,
     "The specified resource language ID cannot be found in the image file."},
};
}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) { return t_last_error; }

void WINAPI SetLastError(DWORD dwErrCode) { t_last_error = dwErrCode; }

// Builds the whole message in a string first, then puts it in a block it allocates or in the
// caller's buffer. The result is the length without the terminating null; a failure gives 0 with
// the last error set. Inserts such as %1 are copied as they stand, since the arguments are not
// used.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD /*dwLanguageId*/,
                            LPSTR lpBuffer, DWORD nSize, void* /*Arguments*/) {
  std::string text;
  // This flag is tested first, so it wins when the caller sets both source flags.
  if (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) {
    const char* t = qvp::SystemErrorText(dwMessageId);
    if (!t) {
      SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
      return 0;
    }
    text = t;
    // System messages end in a line break, as on Windows: "Access is denied." has 17 characters
    // and comes out as 19.
    text += "\r\n";
  } else if ((dwFlags & FORMAT_MESSAGE_FROM_STRING) && lpSource) {
    text = static_cast<const char*>(lpSource);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With this flag lpBuffer is the address of a pointer that receives the new block, and nSize is
  // the least size to allocate.
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    if (!lpBuffer) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The extra byte is for the terminating null. A text of 19 characters gets 20 bytes with nSize
    // 0, and 64 bytes with nSize 64.
    size_t need = text.size() + 1;
    if (need < nSize) need = nSize;
    // The block belongs to the caller afterwards, who frees it with LocalFree.
    char* p = static_cast<char*>(LocalAlloc(0x40 /*LMEM_ZEROINIT*/, need));
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    *reinterpret_cast<char**>(lpBuffer) = p;
    return static_cast<DWORD>(text.size());
  }
  // The comparison includes equality because the null needs a byte too: 19 characters need an
  // nSize of at least 20. A text that does not fit is not cut short; the caller gets an empty
  // string and an error.
  if (!lpBuffer || nSize <= text.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    if (lpBuffer && nSize) lpBuffer[0] = 0;
    return 0;
  }
  std::memcpy(lpBuffer, text.data(), text.size());
  lpBuffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // extern "C"

namespace qvp {

// Several errno values share one code, so the mapping cannot be turned round. Values not listed
// become ERROR_INVALID_FUNCTION, which ErrnoText takes as the sign that there was no match.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    // ENOENT does not say whether the file or a folder on the way is missing. Code that has the
    // path can find out with MissingPathError.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    // CreateFileA does not rely on this one: it reports EEXIST as ERROR_FILE_EXISTS itself.
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    // EIO does not tell reading from writing, so ReadFile sets ERROR_READ_FAULT itself and does
    // not come here for it.
    case EIO: return ERROR_WRITE_FAULT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Returns the code as well, so that a caller can pass it on without reading the last error back.
DWORD SetLastErrorFromErrno(int err) {
  DWORD code = ErrorFromErrno(err);
  SetLastError(code);
  return code;
}

// Gives null for a code without a row, so callers must test the result. The text is static and
// need not be freed.
const char* SystemErrorText(DWORD code) {
  for (const auto& t : kTexts)
    if (t.code == code) return t.text;
  return nullptr;
}

std::string ErrnoText(int err) {
  const DWORD code = ErrorFromErrno(err);
  // The fallback code's text would say nothing about err, so strerror describes it instead. ENOENT
  // gets its text from the table, while ELOOP, which has no mapping, gets the one from strerror.
  const char* text = code == ERROR_INVALID_FUNCTION ? nullptr : SystemErrorText(code);
  return text ? text : std::strerror(err);
}

}  // namespace qvp
