// What the generator tests share: a whole generated log as one string, and its lines.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "traffic.h"

namespace qvbench {

inline bool AppendToString(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return true;
}

// The log `generate` writes for `options`.
inline std::string Generated(bool (*generate)(const LoggenOptions&, LogSink, void*), const LoggenOptions& options) {
  std::string out;
  EXPECT_TRUE(generate(options, AppendToString, &out));
  return out;
}

// A small log of `lines` over `days`: 150 clients, 120 paths, seed 42.
inline LoggenOptions SmallLog(uint64_t lines, uint32_t days) {
  LoggenOptions o;
  o.lines = lines;
  o.days = days;
  o.hosts = 150;
  o.urls = 120;
  o.seed = 42;
  return o;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qvbench
