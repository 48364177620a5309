// The listing state file and the listings of a download: any bytes give a list whose local
// names lie inside the download folder, a size without overflow, and items from a listing
// with no control byte in their names or lines.
#include <cstdint>
#include <string>
#include <vector>

#include "download_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string folder = "/set/0000000A.ftp/";
  hitcore::DownloadList list = hitcore::DecodeDownloadList(text, folder);
  for (const hitcore::DownloadItem& item : list.items) {
    if (item.remote.empty()) __builtin_trap();
    if (!item.local.empty() && !hitcore::InsideFolder(item.local, folder)) __builtin_trap();
    (void)hitcore::ListingLineSize(item.listing);
  }
  hitcore::AssignLocalFileNames(list, folder);
  for (const hitcore::DownloadItem& item : list.items)
    if (!hitcore::InsideFolder(item.local, folder)) __builtin_trap();
  (void)hitcore::ListingLineSize(text);

  // The same bytes as a server's short and long listings.
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  hitcore::DownloadList listed;
  hitcore::AddListedItems(listed, "/logs", lines, lines);
  for (const hitcore::DownloadItem& item : listed.items)
    for (const std::string* field : {&item.remote, &item.listing})
      for (char c : *field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  return 0;
}
