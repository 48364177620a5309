// The listing state file and long-listing lines of a download: any bytes give a list whose
// local names lie inside the download folder, and a size without overflow.
#include <cstdint>
#include <string>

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
  return 0;
}
