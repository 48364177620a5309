// The 16-bit style HFILE calls, as thin shims over the handle calls. An HFILE is the handle's
// number, so both families can be mixed on one open file.
#include <climits>
#include <cstring>

#include "file_internal.h"
#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"

namespace {

// Turns an open handle into an HFILE. The number must fit a positive int, so a larger one is
// closed here; the caller gets only HFILE_ERROR and would have no means to close it. The error is
// set after CloseHandle so that the close cannot replace it.
HFILE ToHFile(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return HFILE_ERROR;
  auto v = reinterpret_cast<uintptr_t>(h);
  if (v > static_cast<uintptr_t>(INT_MAX)) {
    CloseHandle(h);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return HFILE_ERROR;
  }
  return static_cast<HFILE>(v);
}

// Widening through intptr_t keeps the sign, so HFILE_ERROR (-1) becomes INVALID_HANDLE_VALUE and
// not some large positive number.
HANDLE FromHFile(HFILE hf) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(hf)); }

// Only the low two bits choose the access, so other OF_ flags may be present in `mode`. Everything
// but OF_WRITE and OF_READWRITE reads.
DWORD AccessOf(UINT mode) {
  switch (mode & 3) {
    case OF_WRITE: return GENERIC_WRITE;
    case OF_READWRITE: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
  }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

extern "C" {

HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite) {
  return ToHFile(
      CreateFileA(lpPathName, AccessOf(static_cast<UINT>(iReadWrite)), kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
}

HFILE WINAPI _lcreat(LPCSTR lpPathName, int iAttribute) {
  DWORD attrs = (iAttribute & 1) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  return ToHFile(CreateFileA(lpPathName, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, attrs, nullptr));
}

UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) {
  DWORD got = 0;
  if (!ReadFile(FromHFile(hFile), lpBuffer, uBytes, &got, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return got;
}

UINT WINAPI _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes) {
  // A zero-byte write is a request to cut or extend the file at the current pointer, so it must
  // not reach WriteFile, which would leave the length alone.
  if (uBytes == 0) return SetEndOfFile(FromHFile(hFile)) ? 0 : static_cast<UINT>(HFILE_ERROR);
  DWORD put = 0;
  if (!WriteFile(FromHFile(hFile), lpBuffer, uBytes, &put, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return put;
}

LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin) {
  DWORD pos = SetFilePointer(FromHFile(hFile), lOffset, nullptr, static_cast<DWORD>(iOrigin));
  if (pos == INVALID_SET_FILE_POINTER) return HFILE_ERROR;
  return static_cast<LONG>(pos);
}

HFILE WINAPI _lclose(HFILE hFile) {
  HANDLE h = FromHFile(hFile);
  // Handle numbers are shared with other kernel objects; this check keeps a file call from closing
  // one that is not a file.
  if (!qvp::GetHandleObject<qvp::FileObject>(h)) return HFILE_ERROR;
  return CloseHandle(h) ? 0 : HFILE_ERROR;
}

HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) {
  if (!lpReOpenBuff) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  OFSTRUCT& of = *lpReOpenBuff;
  // OF_REOPEN takes the name kept by an earlier call; copy it before the record is rewritten.
  std::string name = (uStyle & OF_REOPEN) ? std::string(of.szPathName, strnlen(of.szPathName, sizeof of.szPathName))
                                          : std::string(lpFileName ? lpFileName : "");
  of.cBytes = static_cast<BYTE>(sizeof(OFSTRUCT) > 255 ? 255 : sizeof(OFSTRUCT));
  of.fFixedDisk = 1;
  of.nErrCode = 0;
  // Reports a failure in both places a caller may look: the last error and nErrCode in the record.
  auto fail = [&](DWORD code) {
    SetLastError(code);
    of.nErrCode = static_cast<WORD>(code);
    return HFILE_ERROR;
  };
  if (name.empty()) return fail(ERROR_FILE_NOT_FOUND);

  auto existing = qvp::ResolveExisting(name);
  // A name that does not exist yet still gets a full path, which OF_CREATE and OF_PARSE need.
  std::string full = qvp::FullPath(existing ? *existing : qvp::ResolveForCreate(name));
  // Using >= leaves room for the terminating zero copied below.
  if (full.size() >= sizeof of.szPathName) return fail(ERROR_BUFFER_OVERFLOW);
  std::memcpy(of.szPathName, full.c_str(), full.size() + 1);
  if (uStyle & OF_PARSE) return 0;

  if (uStyle & OF_DELETE) return DeleteFileA(full.c_str()) ? 1 : fail(GetLastError());

  HANDLE h;
  if (uStyle & OF_CREATE) {
    // Creating always includes write access: OF_READ with OF_CREATE opens for both reading and
    // writing.
    DWORD access = (uStyle & 3) == OF_WRITE ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    h = CreateFileA(full.c_str(), access, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  } else {
    h = CreateFileA(full.c_str(), AccessOf(uStyle), kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  // OF_EXIST tests by really opening the file, then closes it, so the returned 1 is a success mark
  // and not a handle.
  if (uStyle & OF_EXIST) {
    CloseHandle(h);
    SetLastError(NO_ERROR);
    return 1;
  }
  return ToHFile(h);
}

}  // extern "C"
