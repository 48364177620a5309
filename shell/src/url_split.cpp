// URLs split into host, port and path for the HTTP and FTP clients.
#include <cstring>
#include <string_view>

#include "qvshell/nethelp.h"
#include "qvwin/qvpath.h"

namespace {

constexpr size_t kMaxHost = 59, kMaxPath = 1023;

}  // namespace

extern "C" int SplitURL(LPSTR path, LPCSTR url, LPSTR host, int* port) {
  std::strcpy(path, "/");
  if (host) host[0] = '\0';
  std::string_view u = url ? url : "";
  int result, number;
  if (qvp::StartsNoCase(u, "http://")) {
    result = 2, number = 80, u.remove_prefix(7);
  } else if (qvp::StartsNoCase(u, "ftp://")) {
    result = 1, number = 21, u.remove_prefix(6);
  } else {
    return 0;
  }
  if (u.find_first_of("\r\n") != std::string_view::npos) return 0;
  // The host ends at the first "/" or "\"; a ":" counts only before it, so a colon in the
  // path (a time in a query) is never taken for the port.
  size_t slash = u.find_first_of("/\\");
  std::string_view authority = u.substr(0, slash), rest = slash == std::string_view::npos ? "" : u.substr(slash);
  std::string_view name = authority;
  size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    name = authority.substr(0, colon);
    std::string_view digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return 0;
    number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return 0;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return 0;
  }
  if (name.size() > kMaxHost || rest.size() > kMaxPath) return 0;
  if (!rest.empty()) {
    std::memcpy(path, rest.data(), rest.size());
    path[rest.size()] = '\0';
  }
  if (host) {
    std::memcpy(host, name.data(), name.size());
    host[name.size()] = '\0';
  }
  if (port) *port = number;
  return result;
}
