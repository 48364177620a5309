// Finding a page's title (or a template's header text) in a fetched file.
#pragma once

#include <string>

namespace hitcore {

enum class TitleScan { kFound, kNone, kCannotOpen };

// Looks for "<TITLE>" (or "<QVHDR>" with `header`) in 10240-byte chunks that overlap by 7
// bytes, then takes the text up to the end tag, a line end or the end of the chunk, dropping
// tags inside it; at most 80 characters. Files under 16 bytes hold no title.
TitleScan ScanTitleFile(const std::string& path, bool header, std::string* title);

}  // namespace hitcore
