/*
 * Finds a title in a file by scanning overlapping chunks for the start tag, then rereads from just
 * behind that tag and cleans the text. The two reads are separate so that a tag near the end of a
 * chunk still has a whole buffer of text after it.
 */
#include "title_scan.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "qvwin/qvpath.h"

namespace hitcore {

namespace {

constexpr size_t kChunk = 10240;
constexpr size_t kTagLength = 7;  // "<TITLE>" and "<QVHDR>"
constexpr size_t kTitleCapacity = 80;
constexpr long kSmallestPage = 16;

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view tag) {
  return at <= text.size() && qvp::StartsNoCase(text.substr(at), tag);
}

size_t ReadAt(std::FILE* f, long offset, std::vector<char>& buffer) {
  if (std::fseek(f, offset, SEEK_SET) != 0) return 0;
  return std::fread(buffer.data(), 1, buffer.size(), f);
}

// Leading line ends are skipped, so a title that starts on the line below its tag is still found;
// the next line end stops it.
std::string TitleText(std::string_view text, std::string_view endTag) {
  std::string title;
  size_t i = 0;
  while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
  for (; i < text.size() && text[i] != '\r' && text[i] != '\n' && title.size() < kTitleCapacity; ++i) {
    if (text[i] != '<') {
      title += text[i];
      continue;
    }
    // Tested before the general tag skipping, which would otherwise drop the end tag and run on
    // into the page.
    if (StartsWithNoCase(text, i, endTag)) break;
    size_t close = text.find('>', i);
    if (close == std::string_view::npos) break;
    i = close;
  }
  return title;
}

}  // namespace

TitleScan ScanTitleFile(const std::string& path, bool header, std::string* title) {
  title->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return TitleScan::kCannotOpen;
  const std::string_view startTag = header ? "<QVHDR>" : "<TITLE>";
  const std::string_view endTag = header ? "</QVHDR>" : "</TITLE>";
  std::vector<char> buffer(kChunk);
  TitleScan result = TitleScan::kNone;
  if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= kSmallestPage) {
    long offset = 0;
    long found = -1;
    for (;;) {
      const size_t length = ReadAt(f, offset, buffer);
      const std::string_view chunk(buffer.data(), length);
      // In a full chunk the last start tested is 10240 - 8 = 10232, and the next chunk begins at
      // 10233, so no position is missed or tested twice.
      for (size_t i = 0; length >= 8 && i <= length - 8 && found < 0; ++i)
        if (chunk[i] == '<' && StartsWithNoCase(chunk, i, startTag)) found = offset + static_cast<long>(i);
      if (found >= 0 || length < kChunk) break;
      // A tag cut by the chunk's end is found whole at the start of the next one.
      offset += static_cast<long>(length - kTagLength);
    }
    if (found >= 0) {
      const size_t length = ReadAt(f, found + static_cast<long>(kTagLength), buffer);
      *title = TitleText(std::string_view(buffer.data(), length), endTag);
      result = TitleScan::kFound;
    }
  }
  std::fclose(f);
  return result;
}

}  // namespace hitcore
