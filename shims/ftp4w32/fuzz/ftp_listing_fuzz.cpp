// Server listings and remote paths over arbitrary bytes: the first line is a name pattern, the
// rest a listing. Every filtered line ends in CR LF; a joined path is absolute and clean.
#include <cstdint>
#include <string>
#include <string_view>

#include "ftp4w32/ftp_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t end = bytes.find('\n');
  std::string pattern(bytes.substr(0, end == std::string_view::npos ? 0 : end));
  if (pattern.find('\0') != std::string::npos) return 0;
  std::string_view listing = end == std::string_view::npos ? bytes : bytes.substr(end + 1);
  for (bool longForm : {false, true}) {
    std::string out = ftp::FilterListing(listing, pattern, longForm);
    if (!out.empty() && (out.size() < 2 || out.substr(out.size() - 2) != "\r\n")) __builtin_trap();
  }
  std::string joined = ftp::JoinPath("/home", std::string(listing.substr(0, 300)));
  if (joined.empty() || joined[0] != '/' || joined.find("//") != std::string::npos ||
      joined.find("/../") != std::string::npos || (joined.size() > 1 && joined.back() == '/'))
    __builtin_trap();
  return 0;
}
