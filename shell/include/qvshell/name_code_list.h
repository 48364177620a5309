// The "display name,code" lines of a TEXT list resource (countries, states): one pair a line,
// split at the last comma; carriage returns and NULs dropped, lines without a comma skipped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvui {

inline std::vector<std::pair<std::string, std::string>> NameCodeLines(std::string_view all) {
  std::vector<std::pair<std::string, std::string>> lines;
  while (!all.empty()) {
    const size_t nl = all.find('\n');
    std::string line(all.substr(0, nl));
    all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
    std::erase(line, '\r');
    std::erase(line, '\0');
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) lines.emplace_back(line.substr(0, comma), line.substr(comma + 1));
  }
  return lines;
}

}  // namespace qvui
