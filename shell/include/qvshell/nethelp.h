// Network helpers shared by the main program, the engines and the modules: host names to IPv4
// addresses with a small cache, Base64 for HTTP and proxy logins, URL splitting, an
// asynchronous HTTP GET into a file, an FTP folder listing and the FTP library's error texts.
// The HTTP GET and the FTP listing work through the process's network binding
// (qvshell/net_libraries.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qvshell/export.h"
#include "qvwin/types.h"

extern "C" {

// 1 when the text holds only digits and "." (also for an empty text), else 0.
QVUI_API BOOL IsDottedAddress(LPCSTR text);
// *address = the IPv4 address of `name` in network byte order, or 0xFFFFFFFF (-1) when it
// cannot be resolved. Dotted names are converted by inet_addr rules and never cached; other
// names are resolved once and kept in a 20-entry cache (least recently used entry reused).
// A failed look-up is not cached. Always returns 0.
QVUI_API int GetHostByName(LPCSTR name, DWORD* address);
// `out` = the Base64 encoding of the text's bytes with "=" padding, zero-terminated; `out`
// holds 4 * ((length + 2) / 3) + 1 bytes.
QVUI_API void Base64Encode(LPCSTR text, LPSTR out);

// Splits an "http://" (2, port 80) or "ftp://" (1, port 21) URL, scheme compared without
// case: `path` (1024 bytes) gets the part from the first "/" or "\" after the host ("/" when
// there is none), `host` (60 bytes, may be null) the host, `port` (may be null) the number
// after a ":" that ends the host. 0, with path "/" and an empty host, for any other scheme, and
// for a URL whose host exceeds 59 or path 1023 characters, whose port is no number from 1 to
// 65535, or that holds CR or LF.
QVUI_API int SplitURL(LPSTR path, LPCSTR url, LPSTR host, int* port);

// The message of an HTTP GET's socket events to its hidden window.
#define HTTPGET_SOCKET_MESSAGE 1154
// wParam of the notify message when the response could not be stored.
#define HTTPGET_WRITE_FAILED 29
// Starts an HTTP/1.0 GET of `url` whose whole response (status line and headers included) is
// stored in `file`; 1 started, 0 failed at once (no WinSock, not http, name not resolved, a
// CR or LF in any text, a request over 1023 characters, window, file or socket failure). The
// end is posted to `window` (when given) as `message` with wParam 0, or the WinSock error of
// a failed connect or a broken connection, or HTTPGET_WRITE_FAILED; lParam 0. The caller's
// thread must pump messages.
QVUI_API int CVX_HTTP_Get(LPCSTR url, LPCSTR file, LPCSTR user, LPCSTR password, LPCSTR referrer, LPCSTR agent,
                          HWND window, UINT message);
// The window procedure of the hidden "HITCORE_GET" window ("URL Window").
QVUI_API LRESULT CALLBACK HttpGetWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Logs in to `host` and lists `folder` (in/out, `folderSize` bytes; empty or refused: the
// server's current folder is put there) into new files of the temporary folder, unique to the
// call and private to the user, when their out paths (MAX_PATH bytes) are given; the caller
// deletes them. 0, or -1 with the last FTP error text set when the FTP library is not bound,
// the log-on fails or a listing fails.
QVUI_API int CVX_GetFTPDirectory(LPCSTR host, LPCSTR user, LPCSTR password, LPSTR folder, int folderSize,
                                 LPSTR shortPath, LPSTR longPath);
// The text of an FTP library result (256 bytes), empty for an unknown code.
QVUI_API void GetFtpErrorString(int code, LPSTR out);
// The last FTP error text CVX_GetFTPDirectory stored (256 bytes).
QVUI_API void GetLastFtpErrorText(LPSTR out);

}  // extern "C"

namespace qvui {

// Looks up one host name: true with its first IPv4 address (network byte order), or false.
using HostResolver = std::function<bool(std::string_view name, uint32_t* address)>;

// Replaces the resolver GetHostByName uses (the system's getaddrinfo, IPv4 only) and empties
// the cache; an empty function restores the system resolver. For tests.
QVUI_API void SetHostResolver(HostResolver resolver);

// The Base64 text of `bytes` (standard alphabet, "=" padding).
QVUI_API std::string Base64(std::string_view bytes);

// The proxy CVX_HTTP_Get goes through: `proxy` is "host" or "host:port" (80 by default), and a
// non-empty `user` sends "user:password" as Basic proxy authorization. Its address is resolved
// at the first request and kept. Disabled or empty: requests go directly.
QVUI_API void SetHttpProxy(bool enabled, std::string_view proxy, std::string_view user, std::string_view password);

// The text id of an FTP library result, or 0 for an unknown code.
QVUI_API UINT FtpErrorTextId(int code);

}  // namespace qvui
