// Report files put on an FTP server through the FTP client library of the process's network
// binding (qvshell/net_libraries.h).
#pragma once

#include "qvshell/export.h"
#include <string>

#include "qvwin/types.h"

extern "C" {

// Uploads each of the `count` local files into the folder of `url` ("ftp://host[:port]/folder/"
// or a file name in that folder, which is ignored), under its own name, in binary mode, showing
// progress on `progressBar` (the library's bar, or null). 1 when every file was sent; 0 after a
// box saying what failed (files sent before the failure stay on the server). The password is
// never shown or written anywhere.
QVUI_API int QVUI_FTPSendFiles(HWND progressBar, LPCSTR url, int count, LPCSTR* paths, LPCSTR user, LPCSTR password);

}  // extern "C"

namespace qvui {
// The host, port and target folder of an upload URL: "ftp://" (any case) dropped, the host up
// to the first "/" (with an optional ":port", else 21), the folder from that "/" up to and
// including the last "/" ("/" when there is none).
struct FtpTarget {
  std::string host;
  int port = 21;
  std::string folder;
};
QVUI_API FtpTarget ParseFtpTarget(const char* url);
}  // namespace qvui
