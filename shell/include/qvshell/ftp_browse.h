// The FTP browser: a modal dialog that lists a server's folders and files through the FTP
// client library, lets the user walk the folders and hands the chosen file back.
#pragma once

#include <string>
#include <vector>

#include "qvshell/export.h"
#include "qvwin/types.h"

// What the caller hands to the browser. `path` is "[ftp://]host[:port]/folder/file" in a
// buffer of `pathSize` bytes; a picked file rewrites it as "host[:port]/folder/file".
struct FtpBrowseRecord {
  WORD reserved;
  char user[41];
  char password[41];
  LPSTR path;
  int pathSize;
};

// The folder listing the browser uses: CVX_GetFTPDirectory's form (host, user, password,
// folder in/out, folder size, short listing path out, long listing path out).
typedef int (*FtpListingProc)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPSTR, LPSTR);
// The reason of the listing's last failure, into a buffer of 256 bytes ("" when none).
typedef void (*FtpErrorTextProc)(LPSTR);

extern "C" {

// Runs the browser for `record` over CVX_GetFTPDirectory. 1 when the user picked a file (the
// record's path holds it), 0 on Cancel, when the first listing failed or the result does not
// fit the path buffer.
QVUI_API int QVUI_FtpBrowse(HWND owner, FtpBrowseRecord* record);
// The same with another listing function and the reason of its failures (the proxy module
// lists through its own engine); a null `errorText` reads the FTP client library's.
QVUI_API int QVUI_FtpBrowseWith(HWND owner, FtpBrowseRecord* record, FtpListingProc listing,
                                FtpErrorTextProc errorText);

// The browser's dialog procedure (template 12000): ends with 0 for a pick, 1 otherwise.
QVUI_API INT_PTR CALLBACK FtpBrowseDlg(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam);
// Lists the current folder into list 12001: 0, or -1 after a box when it could not be fetched.
QVUI_API int RefreshFtpBrowseList(HWND dlg);

}  // extern "C"

namespace qvui {

struct FtpBrowseEntry {
  std::string name;
  bool folder = false;
  bool operator==(const FtpBrowseEntry&) const = default;
};

// The entries of one listing: `shortText` has one name per line, `longText` the server's long
// listing. Folders first, then files, each in listing order. A name is a folder when the long
// line that ends in it (as its own last word) starts with a "d" permission text or holds
// "<dir>" (any case); a name without such a line is a file.
QVUI_API std::vector<FtpBrowseEntry> ParseFtpBrowseListing(const std::string& shortText, const std::string& longText);

}  // namespace qvui
