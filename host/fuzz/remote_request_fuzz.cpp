// Remote requests over arbitrary bytes (a head, then after the first NUL a posted body): a
// request that parses maps to a path inside its root with no ".." segment, and its heads and
// log line never carry a line break from the request.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "remote_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RemoteServerSettings settings = [] {
    RemoteServerSettings s{};
    std::strcpy(s.WebRootFolder, "/nonexistent/root/wwwroot");
    std::strcpy(s.UsersFolder, "/nonexistent/root/users");
    return s;
  }();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view head = input.substr(0, split), body = split == std::string_view::npos ? "" : input.substr(split + 1);
  host::ServerRequest r(&settings, -1);
  r.SetReceived(head, body);
  if (r.Parse()) {
    std::string_view local = r.LocalPath;
    if (local.rfind("/nonexistent/root/wwwroot/", 0) != 0) __builtin_trap();
    if (local.find("/../") != std::string_view::npos || local.size() >= sizeof r.LocalPath) __builtin_trap();
    if (local.size() >= 3 && local.substr(local.size() - 3) == "/..") __builtin_trap();
  }
  for (uint16_t status : {uint16_t{200}, uint16_t{301}, uint16_t{404}}) {
    r.Status = status;
    r.SendHeader();
  }
  const std::string& sent = r.Sent();
  // Every line break of the heads is the server's own: header lines end in CR LF.
  for (size_t at = sent.find('\n'); at != std::string::npos; at = sent.find('\n', at + 1)) {
    if (at == 0 || sent[at - 1] != '\r') __builtin_trap();
  }
  std::string line = r.FormatLogLine();
  if (line.find('\n') != line.size() - 1) __builtin_trap();
  return 0;
}
