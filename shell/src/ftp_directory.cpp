// The FTP folder listing of the network helpers and the texts of the FTP library's results.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qvshell/helpers.h"
#include "qvshell/net_libraries.h"
#include "qvshell/nethelp.h"
#include "qvshims/ftp4w32.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/qvpath.h"
#include "qvwin/scratch_folder.h"

namespace {

qvp::Mutex g_errorLock;
char g_lastError[256] GUARDED_BY(g_errorLock) = "";

template <typename P>
P Ftp(FtpFn fn) {
  return reinterpret_cast<P>(FtpProc(fn));
}

void CopyText(LPSTR out, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void SetLastFtpError(int code) {
  char text[256];
  GetFtpErrorString(code, text);
  qvp::MutexLock lock(&g_errorLock);
  std::strcpy(g_lastError, text);
}

// Lists the folder into a new file of the temporary folder, named for this call alone and
// readable by the user only, and hands back its path; the caller deletes it after reading.
int List(LPCSTR folder, const char* name, BOOL longForm, LPSTR out) {
  std::string path = qvp::TemporaryFolder() + "/qv-" + name + "-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0 || path.size() >= MAX_PATH) {
    if (fd >= 0) close(fd), unlink(path.c_str());
    return kFtpCannotWriteFile;
  }
  close(fd);
  int r = Ftp<FtpDirProc>(FtpFn::FtpDir)(folder, path.c_str(), longForm, nullptr, 0);
  if (r == kFtpOk) CopyText(out, MAX_PATH, path);
  else unlink(path.c_str());
  return r;
}

}  // namespace

namespace qvui {

UINT FtpErrorTextId(int code) {
  static const struct {
    int code;
    UINT id;
  } kTexts[] = {
      {1, 5540},    {2, 5541},    {-1, 5542},   {1000, 5543}, {1001, 5544}, {1002, 5545}, {1003, 5546}, {1004, 5547},
      {1005, 5548}, {1006, 5549}, {1007, 5550}, {1008, 5551}, {1009, 5552}, {1010, 5553}, {1011, 5554}, {1012, 5555},
      {1013, 5556}, {2001, 5557}, {2002, 5558}, {2003, 5559}, {2004, 5560}, {2005, 5561}, {2006, 5562}, {2007, 5563},
      {3001, 5564}, {3002, 5565}, {5002, 5566}, {5003, 5567}, {5004, 5568}, {5005, 5569},
  };
  for (const auto& t : kTexts)
    if (t.code == code) return t.id;
  return 0;
}

}  // namespace qvui

extern "C" {

void GetFtpErrorString(int code, LPSTR out) {
  UINT id = qvui::FtpErrorTextId(code);
  CopyText(out, 256, id ? LoadDllString(id) : "");
}

void GetLastFtpErrorText(LPSTR out) {
  qvp::MutexLock lock(&g_errorLock);
  std::strcpy(out, g_lastError);
}

int CVX_GetFTPDirectory(LPCSTR host, LPCSTR user, LPCSTR password, LPSTR folder, int folderSize, LPSTR shortPath,
                        LPSTR longPath) {
  if (!FtpProc(FtpFn::FtpLogin)) {
    SetLastFtpError(kFtpNotInitialized);
    return -1;
  }
  if (!folder || folderSize <= 0) {
    SetLastFtpError(kFtpBadParameters);
    return -1;
  }
  Ftp<FtpVoidProc>(FtpFn::FtpSetSynchronousMode)();
  if (int r = Ftp<FtpLoginProc>(FtpFn::FtpLogin)(host, user, password, nullptr, 0)) {
    SetLastFtpError(r);
    return -1;
  }
  auto pwd = Ftp<FtpPwdProc>(FtpFn::FtpPWD);
  if (!*folder || Ftp<FtpCwdProc>(FtpFn::FtpCWD)(folder) != kFtpOk) {
    if (pwd(folder, UINT(folderSize)) != kFtpOk) folder[0] = '\0';
  }
  // A refused listing is an error here, not an empty folder.
  int r = kFtpOk;
  if (shortPath) r = List(folder, "shortdir", FALSE, shortPath);
  if (r == kFtpOk && longPath) r = List(folder, "longdir", TRUE, longPath);
  if (Ftp<FtpVoidProc>(FtpFn::FtpCloseConnection)() != kFtpOk) Ftp<FtpVoidProc>(FtpFn::FtpLocalClose)();
  Ftp<FtpVoidProc>(FtpFn::FtpSetAsynchronousMode)();
  if (r != kFtpOk) {
    // No half of a listing is handed out (nor left behind).
    if (shortPath && *shortPath) unlink(shortPath), *shortPath = '\0';
    SetLastFtpError(r);
    return -1;
  }
  return 0;
}

}  // extern "C"
